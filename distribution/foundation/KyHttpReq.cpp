#include <foundation/KyHttpReq.h>

namespace KyHttp
{
namespace
{
bool sameNameNoCase(const std::string &key, const std::string &name)
{
  if (key.size() != name.size())
    return false;
  for (size_t i = 0; i < key.size(); i++)
  {
    unsigned char a = (unsigned char)key[i], b = (unsigned char)name[i];
    if (a >= 'A' && a <= 'Z')
      a = (unsigned char)(a + 32);
    if (b >= 'A' && b <= 'Z')
      b = (unsigned char)(b + 32);
    if (a != b)
      return false;
  }
  return true;
}
} // namespace

const char *methodName(Method method)
{
  switch (method)
  {
    case POST: return "POST";
    case GET: return "GET";
    case HEAD: return "HEAD";
  }
  return "";
}

HttpReq::HttpReq(const std::string &url, Method method, int32_t connectTimeout, int32_t totalTimeout,
  IHttpCallback *callback) :
  method(method), url(url), callback(callback), connectTimeout(connectTimeout), totalTimeout(totalTimeout)
{}

// The other kinds are the plain one with their containers filled in.
HttpReq::HttpReq(const std::string &url, const StringMap &fields, Method method, int32_t connectTimeout,
  int32_t totalTimeout, IHttpCallback *callback) :
  HttpReq(url, method, connectTimeout, totalTimeout, callback)
{
  this->fields = fields;
}

HttpReq::HttpReq(const std::string &url, const StringMap &fields, Method method, int32_t connectTimeout,
  int32_t totalTimeout, int32_t lowSpeedTime, IHttpCallback *callback) :
  HttpReq(url, fields, method, connectTimeout, totalTimeout, callback)
{
  this->lowSpeedTime = lowSpeedTime;
}

HttpReq::HttpReq(const std::string &url, const PartMap &parts, int32_t connectTimeout, int32_t totalTimeout,
  IHttpCallback *callback) :
  HttpReq(url, POST, connectTimeout, totalTimeout, callback)
{
  this->parts = parts;
}

HttpReq::HttpReq(const std::string &url, const Bytes &body, int32_t connectTimeout, int32_t totalTimeout,
  IHttpCallback *callback) :
  HttpReq(url, POST, connectTimeout, totalTimeout, callback)
{
  this->body = body;
}

HttpReq::HttpReq(const std::string &url, const StringMap &fields, const StringMap &headers, Method method,
  int32_t connectTimeout, int32_t totalTimeout, IHttpCallback *callback) :
  HttpReq(url, fields, method, connectTimeout, totalTimeout, callback)
{
  this->headers = headers;
}

HttpReq::HttpReq(const std::string &url, const PartMap &parts, const StringMap &headers, int32_t connectTimeout,
  int32_t totalTimeout, IHttpCallback *callback) :
  HttpReq(url, parts, connectTimeout, totalTimeout, callback)
{
  this->headers = headers;
}

HttpReq::HttpReq(const std::string &url, const Bytes &body, const StringMap &headers, int32_t connectTimeout,
  int32_t totalTimeout, IHttpCallback *callback) :
  HttpReq(url, body, connectTimeout, totalTimeout, callback)
{
  this->headers = headers;
}

void HttpReq::run()
{
  if (!callback || callback->onStart(url))
    perform();
  if (callback)
    callback->onFinished(url);
}

bool HttpReq::hasHeader(const std::string &name) const
{
  for (const auto &h : headers)
    if (sameNameNoCase(h.first, name))
      return true;
  return false;
}

void HttpReq::removeHeader(const std::string &name)
{
  for (auto it = headers.begin(); it != headers.end();)
    it = sameNameNoCase(it->first, name) ? headers.erase(it) : std::next(it);
}
} // namespace KyHttp
