#include <foundation/KyJson.h>

#include "internal/KyNumberConv.h"
#include "internal/KyParserLazy.h"
#include "internal/KyTreeWriter.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <iterator>
#include <cstdlib>
#include <cstring>

namespace
{
using Bytes = KyParserVal::Bytes;

inline bool isWs(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

inline void skip(const uint8_t *&p, uint32_t &r, uint8_t extra)
{
  while (r && (isWs(*p) || *p == extra))
  {
    ++p;
    --r;
  }
}

int hexVal(uint8_t c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at p as UTF-8 (surrogate halves encoded one by one).
template <class Out>
bool appendUnicode(const uint8_t *p, Out &out)
{
  unsigned v = 0;
  for (int i = 0; i < 4; ++i)
  {
    int h = hexVal(p[i]);
    if (h < 0)
      return false;
    v = v << 4 | static_cast<unsigned>(h);
  }
  using C = typename Out::value_type;
  if (v < 0x80)
    out.push_back(static_cast<C>(v));
  else if (v < 0x800)
  {
    out.push_back(static_cast<C>(0xC0 | v >> 6));
    out.push_back(static_cast<C>(0x80 | (v & 0x3F)));
  }
  else
  {
    out.push_back(static_cast<C>(0xE0 | v >> 12));
    out.push_back(static_cast<C>(0x80 | (v >> 6 & 0x3F)));
    out.push_back(static_cast<C>(0x80 | (v & 0x3F)));
  }
  return true;
}

// atoll of "[-]digits" without the C library's copy: saturates on overflow as strtoll does.
int64_t toInt(const uint8_t *p, uint32_t n)
{
  const bool neg = n && *p == '-';
  uint64_t limit = neg ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX), v = 0;
  for (uint32_t i = neg; i < n; ++i)
  {
    uint64_t d = p[i] - '0';
    if (v > (limit - d) / 10)
      return neg ? INT64_MIN : INT64_MAX;
    v = v * 10 + d;
  }
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

// The byte each one-letter escape stands for; 0 for the escapes that vanish.
struct EscapeTable
{
  uint8_t byte[256] = {};
  constexpr EscapeTable()
  {
    for (uint8_t c : {'"', '\'', '/', '\\'})
      byte[c] = c;
    const uint8_t letters[][2] = {{'b', 0x08}, {'f', 0x0C}, {'n', 0x0A}, {'r', 0x0D}, {'t', 0x09}, {'v', 0x0B}};
    for (const auto &l : letters)
      byte[l[0]] = l[1];
  }
};
constexpr EscapeTable escapes;

// The body of a string whose opening quote is behind p (r bytes left), escapes decoded, into
// out; stops after the closing quote or at the end of input (what was collected is the
// string). False for a backslash as the last byte or a bad \u escape.
template <class Out>
bool readStringBody(const uint8_t *&p, uint32_t &r, Out &out)
{
  using C = typename Out::value_type;
  while (r)
  {
    // Copy a run of plain bytes at once.
    uint32_t run = 0;
    while (run < r && p[run] != '"' && p[run] != '\\')
      ++run;
    out.insert(out.end(), reinterpret_cast<const C *>(p), reinterpret_cast<const C *>(p + run));
    p += run;
    r -= run;
    if (!r)
      break; // unterminated: what was collected is the string
    if (*p == '"')
    {
      ++p;
      --r;
      break;
    }
    if (r < 2)
      return false; // a backslash as the last byte
    uint8_t e = p[1];
    p += 2;
    r -= 2;
    if (e == 'u')
    {
      if (r < 4 || !appendUnicode(p, out))
        return false;
      p += 4;
      r -= 4;
    }
    else if (uint8_t b = escapes.byte[e])
      out.push_back(static_cast<C>(b));
    // any other escape vanishes
  }
  return true;
}

// An object key as parseValue followed by a string test would take it: bytes that cannot
// start a value are skipped, and only a string is a key (any other value fails the object).
bool readKey(const uint8_t *&p, uint32_t &r, std::string &key)
{
  for (; r; ++p, --r)
  {
    const uint8_t c = *p;
    if (c == '"')
    {
      ++p;
      --r;
      return readStringBody(p, r, key);
    }
    if (c == '-' || isDigit(c) || c == '[' || c == '{' || c == 'n' || c == 't' || c == 'f')
      return false;
  }
  return false; // only skippable bytes: no key
}

// atof without the locale: the decimal point is always '.'.
double toDouble(const char *b, const char *e)
{
  double d = 0;
  auto [ptr, ec] = std::from_chars(b, e, d);
  if (ec == std::errc::result_out_of_range)
    return strtod(std::string(b, e).c_str(), nullptr);
  (void)ptr;
  return ec == std::errc() ? d : 0.0;
}

// The entries of an object or array up to its closing byte, separated by any run of blanks and
// commas (none is fine); entry() reads one. The cursor is left at the closing byte.
template <class Entry>
bool readEntries(const uint8_t *&p, uint32_t &r, uint8_t close, Entry entry)
{
  skip(p, r, ' ');
  if (!r)
    return false;
  if (*p == close)
    return true;
  for (;;)
  {
    if (!entry(p, r) || !r)
      return false;
    skip(p, r, ',');
    if (!r)
      return false;
    if (*p == close)
      return true;
  }
}

struct JsonSyntax
{
  static constexpr const char *name = "JSON";
  static constexpr const char *listOpen = "[";
  static constexpr const char *listClose = "]";
  static constexpr const char *dictOpen = "{";
  static constexpr const char *dictClose = "}";
  static constexpr const char *separator = ",";
  static void writeInt(std::string &out, int64_t v) { KyTreeWriter::appendDecimal(out, v); }
  static void writeBool(std::string &out, bool v) { out += v ? "true" : "false"; }
  static void writeString(std::string &out, const Bytes &b) { KyJson::writeString(out, b.data(), b.size()); }
  static void writeKey(std::string &out, const std::string &key)
  {
    KyJson::writeString(out, key.data(), key.size());
    out.push_back(':');
  }
};
} // namespace

// The decoded text of the strings of one parse; leaves made from it hold it.
class KyJson::StringStore final : public KyParserLazySource
{
public:
  Bytes text;
  const uint8_t *bytes() const override { return text.data(); }
  // It holds no containers.
  void fillDict(uint32_t, KyParserVal::Dict &, const Ptr &) const override {}
  void fillArray(uint32_t, KyParserVal::Array &, const Ptr &) const override {}
};

bool KyJson::parseValue(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out)
{
  if (strings)
    return parseAny(cursor, remaining, out);
  // The outermost value: its strings share one store, which is complete once it is read.
  strings = std::make_shared<StringStore>();
  struct Done
  {
    std::shared_ptr<StringStore> &s;
    ~Done() { s.reset(); }
  } done{strings};
  return parseAny(cursor, remaining, out);
}

bool KyJson::parseAny(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out)
{
  if (!cursor || remaining == 0)
    return false;
  while (remaining)
  {
    switch (*cursor)
    {
      case '"': return parseString(cursor, remaining, out);
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': return parseNumber(cursor, remaining, out);
      case '[': return parseArray(cursor, remaining, out);
      case '{': return parseObject(cursor, remaining, out);
      case 'n': return parseNull(cursor, remaining, out);
      case 't':
      case 'f': return parseBool(cursor, remaining, out);
      default:
        ++cursor; // a byte that cannot start a value
        --remaining;
    }
  }
  return true;
}

bool KyJson::parseNull(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out)
{
  if (!cursor || remaining < 4 || memcmp(cursor, "null", 4) != 0)
    return false;
  cursor += 4;
  remaining -= 4;
  out.clear();
  return true;
}

bool KyJson::parseBool(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out)
{
  if (!cursor || remaining == 0)
    return false;
  if (remaining >= 4 && memcmp(cursor, "true", 4) == 0)
  {
    cursor += 4;
    remaining -= 4;
    out.setBool(true);
    return true;
  }
  if (remaining >= 5 && memcmp(cursor, "false", 5) == 0)
  {
    cursor += 5;
    remaining -= 5;
    out.setBool(false);
    return true;
  }
  return false;
}

bool KyJson::parseNumber(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out)
{
  if (!cursor || remaining == 0 || !(isDigit(*cursor) || *cursor == '-'))
    return false;
  uint32_t n = 1;
  bool dot = false;
  while (n < remaining)
  {
    uint8_t c = cursor[n];
    if (isDigit(c))
      ++n;
    else if (c == '.' && !dot)
    {
      dot = true;
      ++n;
    }
    else
      break;
  }
  const char *b = reinterpret_cast<const char *>(cursor);
  if (dot)
    out.setFloat(KyNumberConv::narrowToFloat(toDouble(b, b + n)));
  else
    out.setInt(toInt(cursor, n));
  cursor += n;
  remaining -= n;
  return true;
}

bool KyJson::parseUnicodeEscape(const uint8_t *&cursor, uint32_t &remaining, KyParserVal::Bytes &out)
{
  if (!cursor || remaining < 4 || !appendUnicode(cursor, out))
    return false;
  cursor += 4;
  remaining -= 4;
  return true;
}

bool KyJson::parseString(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out)
{
  if (!cursor || remaining == 0 || *cursor != '"')
    return false;
  const uint8_t *p = cursor + 1;
  uint32_t r = remaining - 1;
  if (strings)
  {
    Bytes &text = strings->text;
    const size_t at = text.size();
    if (!readStringBody(p, r, text) || text.size() - at > UINT32_MAX || at > UINT32_MAX)
    {
      text.resize(at);
      return false;
    }
    KyParserLazy::setString(out, strings, static_cast<uint32_t>(at), static_cast<uint32_t>(text.size() - at));
  }
  else
  {
    auto bytes = std::make_shared<Bytes>();
    if (!readStringBody(p, r, *bytes))
      return false;
    // Fresh storage, so a handle that shared an earlier result keeps its text.
    out.setString(bytes);
  }
  cursor = p;
  remaining = r;
  return true;
}

bool KyJson::parseObject(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out)
{
  Container c(*this, cursor, remaining, '{');
  if (!c.entered())
    return false;
  auto dict = std::make_shared<KyParserVal::Dict>();
  const bool read = readEntries(c.p, c.r, '}', [&](const uint8_t *&p, uint32_t &r) {
    std::string key;
    if (!readKey(p, r, key) || !r)
      return false;
    skip(p, r, ':');
    KyParserVal val;
    if (!r || !parseValue(p, r, val))
      return false;
    storeEntry(*dict, std::move(key), std::move(val));
    return true;
  });
  if (!read)
    return false;
  out.setDict(dict);
  return c.finish(cursor, remaining);
}

bool KyJson::parseArray(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out)
{
  Container c(*this, cursor, remaining, '[');
  if (!c.entered())
    return false;
  // The elements are collected in this thread's scratch list of the nesting level and then
  // moved into an array of exactly their number, so a short array takes one allocation.
  thread_local std::deque<KyParserVal::Array> scratch; // deeper levels never move the outer ones
  thread_local size_t level = 0;
  if (scratch.size() <= level)
    scratch.resize(level + 1);
  struct Level
  {
    size_t &l;
    ~Level() { --l; }
  } nested{++level};
  KyParserVal::Array &tmp = scratch[level - 1];
  tmp.clear();
  const bool read = readEntries(c.p, c.r, ']', [&](const uint8_t *&p, uint32_t &r) { return appendValue(p, r, tmp); });
  if (!read)
  {
    tmp.clear();
    return false;
  }
  auto arr = std::make_shared<KyParserVal::Array>();
  arr->reserve(tmp.size());
  std::move(tmp.begin(), tmp.end(), std::back_inserter(*arr));
  tmp.clear();
  if (tmp.capacity() > 4096)
    KyParserVal::Array().swap(tmp); // a huge array's room is not kept for the thread's life
  out.setArray(arr);
  return c.finish(cursor, remaining);
}

void KyJson::writeString(std::string &out, const void *data, size_t len)
{
  const uint8_t *p = static_cast<const uint8_t *>(data);
  out.push_back('"');
  size_t start = 0;
  for (size_t i = 0; i < len; ++i)
  {
    const char *esc = nullptr;
    switch (p[i])
    {
      case 0x08: esc = "\\b"; break;
      case 0x09: esc = "\\t"; break;
      case 0x0A: esc = "\\n"; break;
      case 0x0C: esc = "\\f"; break;
      case 0x0D: esc = "\\r"; break;
      case '"': esc = "\\\""; break;
      case '/': esc = "\\/"; break;
      case '\\': esc = "\\\\"; break;
      default: continue;
    }
    out.append(reinterpret_cast<const char *>(p + start), i - start);
    out.append(esc, 2);
    start = i + 1;
  }
  out.append(reinterpret_cast<const char *>(p + start), len - start);
  out.push_back('"');
}

bool KyJson::writeValue(std::string &out, const KyParserVal &value)
{
  return KyTreeWriter::write<JsonSyntax>(out, value, 0);
}
