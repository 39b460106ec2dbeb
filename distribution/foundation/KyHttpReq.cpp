#include <foundation/KyHttpReq.h>
#include <foundation/KyHttpBody.h>
#include <foundation/KyHttpResults.h>
#include <foundation/KyHttpTransport.h>
#include <foundation/KyLog.h>
#include <foundation/KySystem.h>
#include <foundation/KyUrl.h>

#include "internal/KyAresBoundary.h"
#include "internal/KyCurlBoundary.h"

#include <algorithm>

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

const std::string &deviceIdLine()
{
  // never destroyed: transfers may still start while the process exits
  static const std::string *line = new std::string("X-Client-Id: " + KySys::getDeviceId());
  return *line;
}

bool credentialName(const std::string &name)
{
  // isSecretKey covers password, token, jwt, secret and login names; these carry one-time
  // codes and sign-in tickets
  return KyLog::isSecretKey(name.c_str(), uint32_t(name.size())) || name == "2step" || name == "code" || name == "ticket";
}

bool credentialHeader(const std::string &name)
{
  return sameNameNoCase(name, "authorization") || sameNameNoCase(name, "proxy-authorization") ||
         sameNameNoCase(name, "cookie") || credentialName(name);
}

// Keys of the query's name=value pairs, escapes left as they are.
bool queryHasCredentials(const std::string &url)
{
  const size_t q = url.find('?');
  if (q == std::string::npos)
    return false;
  const size_t end = url.find('#', q);
  const std::string query = url.substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1);
  size_t at = 0;
  while (at <= query.size())
  {
    size_t amp = query.find('&', at);
    if (amp == std::string::npos)
      amp = query.size();
    const std::string pair = query.substr(at, amp - at);
    if (credentialName(pair.substr(0, pair.find('='))))
      return true;
    at = amp + 1;
  }
  return false;
}

// CR or LF would end the header line and start one of the caller's choosing; libcurl's lists
// are C strings, so a NUL would cut the line short.
bool breaksLine(const std::string &text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }
} // namespace

const char *resultText(int32_t code)
{
  if (code == codeRedirectRefused)
    return "Redirect to another scheme, host or port refused: the request carries credentials";
  return KyCurl::strerror(code);
}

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

void HttpReq::run(TransferSettings &settings)
{
  if (!callback || callback->onStart(url))
    perform(settings);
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

bool HttpReq::hasCredentials() const
{
  if (carriesCredentials || KyUrl::removeUserPart(url) != url || queryHasCredentials(url))
    return true;
  for (const auto &f : fields)
    if (credentialName(f.first))
      return true;
  for (const auto &p : parts)
    if (credentialName(p.first))
      return true;
  for (const auto &h : headers)
    if (credentialHeader(h.first))
      return true;
  return false;
}

bool HttpReq::endIfCancelled()
{
  if (!isCancelled())
    return false;
  KyLog::print("Download of %s terminated", KyLog::maskSecrets(url).c_str());
  if (callback)
    callback->onError(url, KyCurl::abortedByCallback);
  return true;
}

void HttpReq::perform(TransferSettings &settings)
{
  if (endIfCancelled())
    return;
  KyLog::print("Sending %s request to %s", methodName(method), KyLog::maskSecrets(url).c_str());
  for (const auto &h : headers)
    if (breaksLine(h.first) || breaksLine(h.second))
    {
      // neither name nor value is logged: either may carry a credential
      KyLog::print("Refused request to %s: a header holds a line break or NUL byte", KyLog::maskSecrets(url).c_str());
      if (callback)
        callback->onError(url, KyCurl::badArgument);
      return;
    }
  // The library is set up by the first transfer, not by whoever made the settings.
  const bool ready = settings.prepareLibrary();
  KyCurl::Easy curl(ready);
  if (!curl.valid())
  {
    KyLog::print("Couldn't create CURL");
    if (callback)
      callback->onError(url, KyCurl::failedInit);
    return;
  }

  // read before the body is made: making it empties fields, parts and body
  const bool guarded = hasCredentials();
  if (!maxReplyBytes)
    maxReplyBytes = settings.getMaxReplyBody();
  curl.setUrl(url);
  curl.setWriteFunction(&writeBody, this);
  curl.setHeaderFunction(&writeHeaders, this);
  curl.setCommon(url, connectTimeout, totalTimeout, 64, lowSpeedTime, userAgent(settings.getUserAgentSuffix()));
  const std::string caFile = settings.getCaFile(KyUrl::getHost(KyUrl::removeUserPart(url)));
  if (!caFile.empty())
    curl.setCaFile(caFile);
  const std::set<std::string> dns = settings.getDnsServers();
  if (!dns.empty())
  {
    const std::vector<std::string> entries = resolveHosts(std::set<std::string>{url}, dns, [this] { return isCancelled(); });
    if (!entries.empty())
      curl.setResolve(entries);
  }
  if (!clientCert.empty())
    curl.setClientCert(clientCert.data(), clientCert.size());
  if (!keyPassword.empty())
    curl.setKeyPassword(keyPassword);
  if (!clientKey.empty())
    curl.setClientKey(clientKey.data(), clientKey.size());
  // also without a callback: the progress function is where a stop is noticed while no data flows
  curl.setProgress(&reportProgress, this);
  curl.setMaxFileSize(maxReplyBytes);

  std::set<std::string> headerSet{deviceIdLine()};
  Bytes sendBody;
  if (!parts.empty())
  {
    std::string boundary;
    buildMultipart(parts, sendBody, boundary);
    headerSet.insert("Content-Type: multipart/form-data; boundary=" + boundary);
    removeHeader("Content-Type");
  }
  else if (!body.empty())
  {
    sendBody = body;
    if (!hasHeader("Content-Type"))
      headerSet.insert("Content-Type: application/octet-stream");
  }
  else
  {
    sendBody = encodeForm(*this);
    if (method == POST)
    {
      headerSet.insert("Content-Type: application/x-www-form-urlencoded");
      removeHeader("Content-Type");
    }
  }
  parts.clear();
  body.clear();
  body.shrink_to_fit();
  fields.clear();
  for (const auto &h : headers)
    headerSet.insert(h.first + ": " + h.second);
  curl.setHeaders(std::vector<std::string>(headerSet.begin(), headerSet.end()));

  std::string getUrl;
  switch (method)
  {
    case POST: curl.setPost(sendBody.data(), sendBody.size()); break;
    case GET:
      curl.setGet();
      if (!sendBody.empty())
      {
        getUrl = url + "?" + std::string(sendBody.begin(), sendBody.end());
        curl.setUrl(getUrl);
      }
      break;
    case HEAD: curl.setNoBody(); break;
  }
  if (settings.isVerbose())
    curl.setVerbose(&traceCurl);
  reply = ReplyState();
  reply.current = getUrl.empty() ? url : getUrl;
  if (guarded)
  {
    reply.origin = KyCurl::originOf(reply.current);
    if (reply.origin.empty())
      reply.origin = "(unreadable)"; // libcurl cannot read it either: no redirect can match
  }

  if (endIfCancelled())
    return;

  int result = curl.perform();
  const std::string ip = curl.primaryIp();
  // the write error of our own refusals is told as what it was
  if (result == KyCurl::writeError && reply.tooLarge)
    result = codeReplyTooLarge;
  else if (result == KyCurl::writeError && !reply.refusedRedirect.empty())
    result = codeRedirectRefused;
  if (result == codeReplyTooLarge)
    Bytes().swap(replyBody);
  if (result != KyCurl::ok)
  {
    KyLog::print("Couldn't send request to %s (IP: %s). Error code %d (%s)", KyLog::maskSecrets(url).c_str(),
      ip.empty() ? "empty string" : ip.c_str(), result, resultText(result));
    if (callback)
      callback->onError(url, result);
    return;
  }
  const long status = curl.responseCode();
  const std::string type = curl.contentType();
  KyLog::print("%s loaded from IP %s with HTTP status code %d (%g seconds, %zu bytes %s):", KyLog::maskSecrets(url).c_str(),
    ip.empty() ? "(empty string)" : ip.c_str(), int(status), curl.totalTime(), replyBody.size(), type.c_str());
  logReplyBody(replyBody.data(), uint32_t(std::min<size_t>(replyBody.size(), 0xffffffffu)),
    type.empty() ? nullptr : type.c_str());
  if (!callback)
    return;
  if (status == 200)
  {
    if (callback->onHeaders(url, parseReplyHeaders(replyHeaders)))
      callback->onData(url, replyBody);
  }
  else
    callback->onError(url, KyHttpResult::statusNotOk);
}
} // namespace KyHttp
