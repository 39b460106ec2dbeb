#include <foundation/KyHttpTransport.h>
#include <foundation/KyHttpBody.h>
#include <foundation/KyHttpManager.h>
#include <foundation/KyLog.h>
#include <foundation/KyStringUtils.h>
#include <foundation/KySystem.h>
#include <foundation/KyUrl.h>

#include "internal/KyAresBoundary.h"
#include "internal/KyCurlBoundary.h"

#include <algorithm>
#include <set>
#include <strings.h>

namespace KyHttp
{
namespace
{
const std::string &deviceIdLine()
{
  // never destroyed: transfers may still start while the process exits
  static const std::string *line = new std::string("X-Client-Id: " + KySys::getDeviceId());
  return *line;
}

size_t appendTo(Bytes &to, HttpReq *req, const char *data, size_t size, size_t count)
{
  if (req->isCancelled())
  {
    KyLog::print("Download of %s terminated", req->url.c_str());
    return 0; // libcurl ends the transfer with its write error
  }
  const size_t n = size * count;
  to.insert(to.end(), reinterpret_cast<const uint8_t *>(data), reinterpret_cast<const uint8_t *>(data) + n);
  return n;
}

// Room for an announced body in one piece, so a large download is not copied as it grows.
// The announcement comes from outside: it is capped, and only ever a hint.
void reserveForLength(Bytes &body, const char *line, size_t len)
{
  static const char name[] = "content-length:";
  constexpr size_t nameLen = sizeof(name) - 1;
  constexpr uint64_t cap = 256ull << 20;
  if (!body.empty() || len <= nameLen || strncasecmp(line, name, nameLen) != 0)
    return;
  uint64_t value = 0;
  size_t i = nameLen;
  while (i < len && (line[i] == ' ' || line[i] == '\t'))
    i++;
  for (; i < len && line[i] >= '0' && line[i] <= '9' && value <= cap; i++)
    value = value * 10 + uint64_t(line[i] - '0');
  if (value > body.capacity())
    body.reserve(size_t(std::min(value, cap)));
}

// CR or LF would end the header line and start one of the caller's choosing; libcurl's lists
// are C strings, so a NUL would cut the line short.
bool breaksLine(const std::string &text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

} // namespace

std::string userAgent(const std::string &suffix)
{
  return suffix.empty() ? std::string("kyvane2 lib") : "kyvane2 lib / " + suffix;
}

StringMap parseReplyHeaders(const Bytes &raw)
{
  StringMap map;
  const std::string text(raw.begin(), raw.end());
  for (const std::string &line : KyStr::split(text, std::string("\r\n")))
  {
    if (line.empty())
      continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
      map[KyStr::trim(line)] = std::string();
    else
      map[KyStr::trim(line.substr(0, colon))] = KyStr::trim(line.substr(colon + 1));
  }
  return map;
}

void logReplyBody(const void *data, uint32_t len, const char *)
{
  // every body goes through the masking dump, whatever type the server names: JSON sent as
  // text/plain or without a type still hides its credentials, and other text reads as raw
  KyLog::print("=======");
  static const KyLog::MaskedKey keys[] = {{"jwt", 0}, {"login", 0}, {"token", 2}};
  KyLog::dumpJsonMasked(static_cast<const char *>(data), len, keys, 3);
  KyLog::print("=======");
}

size_t writeBody(char *data, size_t size, size_t count, void *r)
{
  HttpReq *req = static_cast<HttpReq *>(r);
  return req ? appendTo(req->replyBody, req, data, size, count) : 0;
}

size_t writeHeaders(char *data, size_t size, size_t count, void *r)
{
  HttpReq *req = static_cast<HttpReq *>(r);
  if (!req)
    return 0;
  const size_t n = appendTo(req->replyHeaders, req, data, size, count);
  if (n)
    reserveForLength(req->replyBody, data, n);
  return n;
}

int reportProgress(void *r, double dlTotal, double dlNow)
{
  HttpReq *req = static_cast<HttpReq *>(r);
  if (!req)
    return 0;
  if (req->isCancelled())
  {
    KyLog::print("Download of %s terminated", req->url.c_str());
    return 1; // libcurl aborts with code 42
  }
  const int32_t percent = dlTotal >= 1.0 ? int32_t(dlNow / dlTotal * 100.0) : 0;
  if (req->callback)
    req->callback->onProgress(req->url, percent);
  return 0;
}

void traceCurl(const char *text, size_t len) { KyLog::dumpRaw(text, uint32_t(len)); }

void HttpReq::perform()
{
  if (isCancelled())
  {
    KyLog::print("Download of %s terminated", url.c_str());
    if (callback)
      callback->onError(url, KyCurl::abortedByCallback);
    return;
  }
  KyLog::print("Sending %s request to %s", methodName(method), url.c_str());
  for (const auto &h : headers)
    if (breaksLine(h.first) || breaksLine(h.second))
    {
      // neither name nor value is logged: either may carry a credential
      KyLog::print("Refused request to %s: a header holds a line break or NUL byte", url.c_str());
      if (callback)
        callback->onError(url, KyCurl::badArgument);
      return;
    }
  // the manager first: it owns libcurl's global set-up, which must precede every handle
  Manager &manager = Manager::instance();
  KyCurl::Easy curl;
  if (!curl.valid())
  {
    KyLog::print("Couldn't create CURL");
    if (callback)
      callback->onError(url, KyCurl::failedInit);
    return;
  }

  curl.setUrl(url);
  curl.setWriteFunction(&writeBody, this);
  curl.setHeaderFunction(&writeHeaders, this);
  curl.setCommon(url, connectTimeout, totalTimeout, 64, lowSpeedTime, userAgent(manager.getUserAgentSuffix()));
  const std::string caFile = manager.getCaFile(KyUrl::getHost(url));
  if (!caFile.empty())
    curl.setCaFile(caFile);
  const std::set<std::string> dns = manager.getDnsServers();
  if (!dns.empty())
  {
    const std::vector<std::string> entries =
      resolveHosts(std::set<std::string>{url}, dns, [this] { return isCancelled(); });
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
  if (manager.verbose)
    curl.setVerbose(&traceCurl);

  if (isCancelled())
  {
    KyLog::print("Download of %s terminated", url.c_str());
    if (callback)
      callback->onError(url, KyCurl::abortedByCallback);
    return;
  }

  const int result = curl.perform();
  const std::string ip = curl.primaryIp();
  if (result != KyCurl::ok)
  {
    KyLog::print("Couldn't send request to %s (IP: %s). Error code %d (%s)", url.c_str(),
      ip.empty() ? "empty string" : ip.c_str(), result, KyCurl::strerror(result));
    if (callback)
      callback->onError(url, result);
    return;
  }
  const long status = curl.responseCode();
  const std::string type = curl.contentType();
  KyLog::print("%s loaded from IP %s with HTTP status code %d (%g seconds, %zu bytes %s):", url.c_str(),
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
    callback->onError(url, 22);
}
} // namespace KyHttp
