#include <foundation/KyStringUtils.h>
#include <foundation/KyDigest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace
{
std::string fieldOf(const char *p, size_t len)
{
  // a field ends at its first zero byte
  const void *zero = memchr(p, 0, len);
  return std::string(p, zero ? size_t(static_cast<const char *>(zero) - p) : len);
}

template <typename C>
std::string joinAny(const C &items, const std::string &sep)
{
  std::string out;
  for (const std::string &s : items)
  {
    if (!out.empty())
      out += sep;
    out += s;
  }
  return out;
}

std::string joinRange(const KyStr::Strings &items, const std::string &sep, uint32_t first, uint32_t count)
{
  std::string out;
  if (first >= items.size())
    return out;
  size_t n = items.size() - first;
  if (count != KyStr::allElements && count < n)
    n = count;
  for (size_t i = first; i < first + n; i++)
  {
    if (!out.empty())
      out += sep;
    out += items[i];
  }
  return out;
}

template <typename S>
S replaceText(const S &text, const S &find, const S &repl)
{
  S out = text;
  if (find.empty() || out.size() < find.size())
    return out;
  size_t pos = 0;
  while ((pos = out.find(find, pos)) != S::npos)
  {
    out.replace(pos, find.size(), repl);
    pos += repl.size();
  }
  return out;
}

// Fields between separators, resuming after each whole separator; a separator at the very end
// gives no empty last field. An empty separator gives the whole input as one field.
KyStr::Strings splitAt(const char *data, size_t len, std::string_view sep)
{
  KyStr::Strings out;
  const std::string_view text(data, len);
  if (sep.empty())
  {
    if (len)
      out.push_back(fieldOf(data, len));
    return out;
  }
  size_t pos = 0;
  while (pos < len)
  {
    size_t end = text.find(sep, pos);
    if (end == std::string_view::npos)
      end = len;
    out.push_back(fieldOf(data + pos, end - pos));
    pos = end + sep.size();
  }
  return out;
}

KyStr::StringSet asSet(const KyStr::Strings &fields) { return KyStr::StringSet(fields.begin(), fields.end()); }

template <typename S>
S replaceEach(const S &text, typename S::value_type find, typename S::value_type repl)
{
  S out = text;
  for (auto &c : out)
    if (c == find)
      c = repl;
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
} // namespace

namespace KyStr
{
std::string formatV(const char *fmt, va_list args)
{
  std::string out;
  if (!fmt)
    return out;
  va_list probe;
  va_copy(probe, args);
  int n = vsnprintf(nullptr, 0, fmt, probe);
  va_end(probe);
  if (n > 0)
  {
    out.resize(size_t(n));
    vsnprintf(out.data(), size_t(n) + 1, fmt, args);
  }
  return out;
}

std::string format(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  std::string out = formatV(fmt, args);
  va_end(args);
  return out;
}

StringMap parseKeyValues(const Bytes &buf)
{
  StringMap out;
  const size_t n = buf.size();
  if (n < 2)
    return out;
  const char *p = reinterpret_cast<const char *>(buf.data());
  size_t lineStart = 0;
  size_t eq = std::string::npos;
  // the first byte always belongs to the first key
  for (size_t i = 1; i < n; i++)
  {
    const char c = p[i];
    if (c == '=' && eq == std::string::npos)
      eq = i;
    if (c != '\n' && i != n - 1)
      continue;
    if (eq != std::string::npos)
    {
      const size_t valueEnd = c == '\n' ? i : n;
      std::string value(p + eq + 1, eq + 1 <= valueEnd ? valueEnd - eq - 1 : 0);
      if (!value.empty() && value.back() == '\r')
        value.pop_back();
      out[std::string(p + lineStart, eq - lineStart)] = value;
    }
    lineStart = i + 1;
    eq = std::string::npos;
  }
  return out;
}

Table parseTable(const Bytes &buf)
{
  Table rows;
  const size_t n = buf.size();
  const char *p = reinterpret_cast<const char *>(buf.data());
  Strings row;
  size_t cellStart = 0;
  for (size_t i = 0; i < n; i++)
  {
    const char c = p[i];
    const bool last = i == n - 1;
    if (c == ';' || c == '\n')
    {
      row.emplace_back(p + cellStart, i - cellStart);
      cellStart = i + 1;
      if (c == '\n' || last)
      {
        rows.push_back(std::move(row));
        row.clear();
      }
    }
    else if (last)
    {
      row.emplace_back(p + cellStart, n - cellStart);
      rows.push_back(std::move(row));
      row.clear();
    }
  }
  return rows;
}

bool startsWith(const Bytes &buf, const char *prefix)
{
  if (!prefix || buf.empty())
    return false;
  const size_t len = strlen(prefix);
  return buf.size() >= len && memcmp(buf.data(), prefix, len) == 0;
}

bool startsWith(const char *text, const char *prefix)
{
  if (!text || !prefix)
    return false;
  const size_t len = strlen(prefix);
  return strlen(text) >= len && memcmp(text, prefix, len) == 0;
}

bool setIndexedValues(StringMap &map, const char *name, const char *const *values, uint32_t count)
{
  for (uint32_t i = 0; i < count; i++)
  {
    if (!values || !values[i])
      return false;
    map[format("%s[%u]", name ? name : "", i)] = values[i];
  }
  return true;
}

Strings split(const char *data, size_t len, char sep) { return splitAt(data, len, std::string_view(&sep, 1)); }
Strings split(const std::string &text, char sep) { return splitAt(text.data(), text.size(), std::string_view(&sep, 1)); }
Strings split(const std::string &text, const std::string &sep) { return splitAt(text.data(), text.size(), sep); }
StringSet splitToSet(const std::string &text, char sep) { return asSet(split(text, sep)); }
StringSet splitToSet(const std::string &text, const std::string &sep) { return asSet(split(text, sep)); }

std::string join(const Strings &items, const std::string &sep) { return joinAny(items, sep); }
std::string join(const Strings &items, const std::string &sep, uint32_t first, uint32_t count)
{
  return joinRange(items, sep, first, count);
}
std::string join(const StringList &items, const std::string &sep) { return joinAny(items, sep); }
std::string joinWithChar(const Strings &items, char sep) { return joinAny(items, std::string(1, sep)); }
std::string joinWithChar(const Strings &items, char sep, uint32_t first, uint32_t count)
{
  return joinRange(items, std::string(1, sep), first, count);
}
std::string joinWithChar(const StringList &items, char sep) { return joinAny(items, std::string(1, sep)); }
std::string joinSet(const StringSet &items, const std::string &sep) { return joinAny(items, sep); }
std::string joinSetWithChar(const StringSet &items, char sep) { return joinAny(items, std::string(1, sep)); }

std::string trim(const char *data, size_t len)
{
  size_t b = 0, e = len;
  while (b < e && isBlank(data[b]))
    b++;
  while (e > b && isBlank(data[e - 1]))
    e--;
  return std::string(data + b, e - b);
}

std::string trim(const std::string &text) { return trim(text.data(), text.size()); }

std::string replaceAll(const std::string &text, const std::string &find, const std::string &repl)
{
  return replaceText(text, find, repl);
}
std::string replaceAll(const std::string &text, char find, const std::string &repl)
{
  return replaceText(text, std::string(1, find), repl);
}
std::string replaceChar(const std::string &text, char find, char repl) { return replaceEach(text, find, repl); }
std::wstring replaceAll(const std::wstring &text, const std::wstring &find, const std::wstring &repl)
{
  return replaceText(text, find, repl);
}
std::wstring replaceAll(const std::wstring &text, wchar_t find, const std::wstring &repl)
{
  return replaceText(text, std::wstring(1, find), repl);
}
std::wstring replaceChar(const std::wstring &text, wchar_t find, wchar_t repl) { return replaceEach(text, find, repl); }

const uint8_t *sha1(const void *data, size_t len, Bytes &out)
{
  out.resize(KyDigest::sha1Size);
  if (!KyDigest::sha1(data, len, out.data()))
    return nullptr;
  return out.data();
}

std::string toHex(const void *data, size_t len)
{
  static const char digits[] = "0123456789abcdef";
  const uint8_t *p = static_cast<const uint8_t *>(data);
  std::string out;
  out.reserve(len * 2);
  for (size_t i = 0; i < len; i++)
  {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

std::string sha1Hex(const void *data, size_t len) { return KyDigest::sha1Hex(data, len); }

std::string formatSize(int64_t count, const char *gb, const char *mb, const char *kb, const char *b)
{
  double v = double(count) / 1073741824.0;
  if (v > 0.5)
    return format("%.1f%s", v, gb);
  v = double(count) / 1048576.0;
  if (v > 0.5)
    return format("%.1f%s", v, mb);
  v = double(count) / 1024.0;
  if (v > 0.5)
    return format("%.1f%s", v, kb);
  return format("%.1f%s", double(count), b);
}

bool equalNoCase(const std::string &a, const std::string &b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); i++)
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i]))
      return false;
  return true;
}

bool lessNoCase(const std::string &a, const std::string &b)
{
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; i++)
  {
    const unsigned ca = (unsigned char)tolower((unsigned char)a[i]);
    const unsigned cb = (unsigned char)tolower((unsigned char)b[i]);
    if (ca != cb)
      return ca < cb;
  }
  return a.size() < b.size();
}
} // namespace KyStr
