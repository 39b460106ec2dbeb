#include <foundation/KyHttpTransport.h>
#include <foundation/KyLog.h>
#include <foundation/KyStringUtils.h>

#include "internal/KyCurlBoundary.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace KyHttp
{
namespace
{
size_t appendTo(Bytes &to, HttpReq *req, const char *data, size_t size, size_t count)
{
  if (req->isCancelled())
  {
    KyLog::print("Download of %s terminated", KyLog::maskSecrets(req->url).c_str());
    return 0; // libcurl ends the transfer with its write error
  }
  const size_t n = size * count;
  to.insert(to.end(), reinterpret_cast<const uint8_t *>(data), reinterpret_cast<const uint8_t *>(data) + n);
  return n;
}

bool startsNoCase(const char *line, size_t len, const char *prefix)
{
  const size_t n = strlen(prefix);
  return len >= n && strncasecmp(line, prefix, n) == 0;
}

// Room for an announced body in one piece, so a large download is not copied as it grows.
// The announcement comes from outside: it is capped (by the reply cap too), and only ever a hint.
void reserveForLength(Bytes &body, const char *line, size_t len, uint64_t replyCap)
{
  static const char name[] = "content-length:";
  constexpr size_t nameLen = sizeof(name) - 1;
  const uint64_t cap = replyCap && replyCap < (256ull << 20) ? replyCap : 256ull << 20;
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

// A guarded request (one with credentials) follows a redirect only within its own scheme, host
// and port. Seen at the Location line of a reply that libcurl would follow, before it does.
bool redirectAllowed(HttpReq &req, const char *line, size_t len)
{
  HttpReq::ReplyState &r = req.reply;
  if (startsNoCase(line, len, "HTTP/"))
  {
    const char *sp = static_cast<const char *>(memchr(line, ' ', len));
    r.status = sp ? atoi(sp + 1) : 0;
    return true;
  }
  const bool follows = r.status == 301 || r.status == 302 || r.status == 303 || r.status == 307 || r.status == 308;
  if (!follows || !startsNoCase(line, len, "location:"))
    return true;
  const std::string target = KyStr::trim(line + 9, len - 9);
  const std::string next = KyCurl::resolveUrl(r.current, target);
  if (r.origin.empty())
  {
    r.current = next; // unguarded: only the place of the next reply is kept
    return true;
  }
  if (!next.empty() && KyCurl::originOf(next) == r.origin)
  {
    r.current = next;
    return true;
  }
  r.refusedRedirect = next.empty() ? target : next;
  KyLog::print("Refused the redirect of %s to %s: the request carries credentials", KyLog::maskSecrets(req.url).c_str(),
    KyLog::maskSecrets(r.refusedRedirect).c_str());
  return false;
}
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
  if (!req)
    return 0;
  const uint64_t cap = req->maxReplyBytes;
  if (cap && uint64_t(req->replyBody.size()) + uint64_t(size) * count > cap)
  {
    KyLog::print("Reply of %s is larger than %llu bytes: refused", KyLog::maskSecrets(req->url).c_str(),
      (unsigned long long)cap);
    req->reply.tooLarge = true;
    Bytes().swap(req->replyBody); // the memory goes now, not when the request does
    return 0;                     // libcurl ends the transfer with its write error
  }
  return appendTo(req->replyBody, req, data, size, count);
}

size_t writeHeaders(char *data, size_t size, size_t count, void *r)
{
  HttpReq *req = static_cast<HttpReq *>(r);
  if (!req)
    return 0;
  const size_t n = appendTo(req->replyHeaders, req, data, size, count);
  if (!n)
    return 0;
  if (!redirectAllowed(*req, data, n))
    return 0; // libcurl ends the transfer with its write error before it follows
  reserveForLength(req->replyBody, data, n, req->maxReplyBytes);
  return n;
}

int reportProgress(void *r, double dlTotal, double dlNow)
{
  HttpReq *req = static_cast<HttpReq *>(r);
  if (!req)
    return 0;
  if (req->isCancelled())
  {
    KyLog::print("Download of %s terminated", KyLog::maskSecrets(req->url).c_str());
    return 1; // libcurl aborts with code 42
  }
  const int32_t percent = dlTotal >= 1.0 ? int32_t(dlNow / dlTotal * 100.0) : 0;
  if (req->callback)
    req->callback->onProgress(req->url, percent);
  return 0;
}

void traceCurl(const char *text, size_t len) { KyLog::dumpRaw(text, uint32_t(len)); }

} // namespace KyHttp
