/*
 * Works by byte offsets: hostStart and findHost locate the host, and the get, replace and remove
 * functions cut or splice the string at those offsets. Functions that return a reference change
 * the caller's string and hand it back, so calls can be chained. The host span is missing only for
 * an empty URL, which the replace functions leave empty. findHost stops at the ':' inside
 * "user:pw@h", so removeUserPart has to run before any host or port call on such a URL.
 */
#include <foundation/KyUrl.h>

#include <algorithm>
#include <cstdio>

namespace
{
const char schemeSep[] = "://";

int64_t hostStart(const std::string &url)
{
  if (url.size() > 2)
  {
    const size_t sep = url.find(schemeSep);
    if (sep != std::string::npos)
      return int64_t(sep + 3);
  }
  return 0;
}

bool isAsciiAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
} // namespace

namespace KyUrl
{
std::string getScheme(const std::string &url)
{
  const size_t colon = url.find(':');
  return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

std::string &setScheme(std::string &url, const std::string &scheme)
{
  std::string prefix = scheme;
  if (prefix.size() < 3 || prefix.compare(prefix.size() - 3, 3, schemeSep) != 0)
    prefix += schemeSep;
  const size_t sep = url.size() > 2 ? url.find(schemeSep) : std::string::npos;
  if (sep != std::string::npos)
    url.replace(0, sep + 3, prefix);
  else
    url.insert(0, prefix);
  return url;
}

std::string &appendPath(std::string &url, const std::string &path)
{
  if (path.empty())
    return url;
  // A slash is added only when neither side has one: "a" + "b" gives "a/b", while "a/" + "/b"
  // keeps both. An empty URL becomes the path as it is.
  if (!url.empty() && url.back() != '/' && path[0] != '/')
    url += '/';
  url += path;
  return url;
}

std::string joinPath(const std::string &base, const std::string &path)
{
  std::string out = base;
  return appendPath(out, path);
}

Span findHost(const std::string &url)
{
  Span s;
  if (url.empty())
    return s;
  s.start = hostStart(url);
  const size_t end = url.find_first_of(":/", size_t(s.start));
  s.end = end == std::string::npos ? int64_t(url.size()) : int64_t(end);
  return s;
}

std::string getHost(const std::string &url)
{
  const Span h = findHost(url);
  return h.found() ? url.substr(size_t(h.start), size_t(h.end - h.start)) : std::string();
}

std::string &replaceHost(std::string &url, const std::string &host)
{
  const Span h = findHost(url);
  if (h.found())
    url.replace(size_t(h.start), size_t(h.end - h.start), host);
  return url;
}

std::string getSchemeAndHost(const std::string &url)
{
  const Span h = findHost(url);
  return h.found() ? url.substr(0, size_t(h.end)) : std::string();
}

std::string &replaceSchemeAndHost(std::string &url, const std::string &prefix)
{
  const Span h = findHost(url);
  if (h.found())
    url.replace(0, size_t(h.end), prefix);
  return url;
}

std::string getAfterHost(const std::string &url)
{
  const Span h = findHost(url);
  return h.found() ? url.substr(size_t(h.end)) : std::string();
}

// The old port goes too, and the tail is put in verbatim, so it must bring its own ':' or '/'.
std::string &replaceAfterHost(std::string &url, const std::string &tail)
{
  const Span h = findHost(url);
  if (h.found())
    url.replace(size_t(h.end), std::string::npos, tail);
  return url;
}

std::string removeScheme(const std::string &url)
{
  const Span h = findHost(url);
  return h.found() ? url.substr(size_t(h.start)) : std::string();
}

std::string removeUserPart(const std::string &url)
{
  const size_t start = size_t(hostStart(url));
  const size_t end = url.find_first_of("/?#", start);
  const size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < start)
    return url;
  return url.substr(0, start) + url.substr(at + 1);
}

Span findPort(const std::string &url)
{
  Span p;
  const Span h = findHost(url);
  // only a ':' right at host end introduces a port; one further on lies in the path
  if (!h.found() || size_t(h.end) >= url.size() || url[size_t(h.end)] != ':')
    return p;
  const size_t first = size_t(h.end) + 1;
  size_t end = first;
  while (end < url.size() && url[end] >= '0' && url[end] <= '9')
    end++;
  // "h:" yields the empty span 2 to 2, so setPort can write digits behind the existing colon;
  // "h:/x" or "h:x" has no port.
  if (end == first && first != url.size())
    return p;
  p.start = int64_t(first);
  p.end = int64_t(end);
  return p;
}

unsigned getPort(const std::string &url, unsigned defaultPort)
{
  const Span p = findPort(url);
  if (!p.found())
    return defaultPort;
  // atoi's value for every real port; a longer run of digits saturates rather than wrapping
  // (atoi of 4294967376 would give 80, a port the URL never named)
  uint64_t v = 0;
  // Clamping at each step keeps v * 10 + 9 far inside 64 bits, however many digits follow.
  for (int64_t i = p.start; i < p.end; i++)
    v = std::min<uint64_t>(v * 10 + uint64_t(url[size_t(i)] - '0'), UINT32_MAX);
  return unsigned(v);
}

std::string &setPort(std::string &url, unsigned port)
{
  if (url.empty())
    return url;
  char digits[16];
  const Span p = findPort(url);
  if (p.found())
  {
    snprintf(digits, sizeof(digits), "%u", port);
    url.replace(size_t(p.start), size_t(p.end - p.start), digits);
  }
  else
  {
    snprintf(digits, sizeof(digits), ":%u", port);
    url.insert(size_t(findHost(url).end), digits);
  }
  return url;
}

std::string encode(const std::string &text)
{
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text)
  {
    // Without the cast a byte from 0x80 up could be negative and index hex out of range. The bytes
    // c3 a9 become "%c3%a9".
    const unsigned char c = (unsigned char)ch;
    if (isAsciiAlnum(c) || c == '.')
      out += ch;
    else if (c == ' ')
      out += '+';
    else
    {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}
} // namespace KyUrl
