#include <foundation/KyJson.h>

#include "internal/KyNumberConv.h"
#include "internal/KyTreeWriter.h"

#include <charconv>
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
bool appendUnicode(const uint8_t *p, Bytes &out)
{
  unsigned v = 0;
  for (int i = 0; i < 4; ++i)
  {
    int h = hexVal(p[i]);
    if (h < 0)
      return false;
    v = v << 4 | static_cast<unsigned>(h);
  }
  if (v < 0x80)
    out.push_back(static_cast<uint8_t>(v));
  else if (v < 0x800)
  {
    out.push_back(static_cast<uint8_t>(0xC0 | v >> 6));
    out.push_back(static_cast<uint8_t>(0x80 | (v & 0x3F)));
  }
  else
  {
    out.push_back(static_cast<uint8_t>(0xE0 | v >> 12));
    out.push_back(static_cast<uint8_t>(0x80 | (v >> 6 & 0x3F)));
    out.push_back(static_cast<uint8_t>(0x80 | (v & 0x3F)));
  }
  return true;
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

bool KyJson::parseValue(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out)
{
  if (!cursor || remaining == 0)
    return false;
  while (remaining)
  {
    switch (*cursor)
    {
    case '"':
      return parseString(cursor, remaining, out);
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
    case '9':
      return parseNumber(cursor, remaining, out);
    case '[':
      return parseArray(cursor, remaining, out);
    case '{':
      return parseObject(cursor, remaining, out);
    case 'n':
      return parseNull(cursor, remaining, out);
    case 't':
    case 'f':
      return parseBool(cursor, remaining, out);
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
    out.setInt(strtoll(std::string(b, n).c_str(), nullptr, 10)); // atoll, saturating on overflow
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
  auto bytes = std::make_shared<Bytes>();
  Bytes &b = *bytes;
  while (r)
  {
    // Copy a run of plain bytes at once.
    uint32_t run = 0;
    while (run < r && p[run] != '"' && p[run] != '\\')
      ++run;
    b.insert(b.end(), p, p + run);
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
    switch (e)
    {
    case '"':
    case '\'':
    case '/':
    case '\\':
      b.push_back(e);
      break;
    case 'b':
      b.push_back(0x08);
      break;
    case 'f':
      b.push_back(0x0C);
      break;
    case 'n':
      b.push_back(0x0A);
      break;
    case 'r':
      b.push_back(0x0D);
      break;
    case 't':
      b.push_back(0x09);
      break;
    case 'v':
      b.push_back(0x0B);
      break;
    case 'u':
      if (!parseUnicodeEscape(p, r, b))
        return false;
      break;
    default:
      break; // an unknown escape vanishes
    }
  }
  cursor = p;
  remaining = r;
  // Fresh storage, so a handle that shared an earlier result keeps its text.
  out.setString(bytes);
  return true;
}

bool KyJson::parseObject(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out)
{
  Container c(*this, cursor, remaining, '{');
  if (!c.entered())
    return false;
  auto dict = std::make_shared<KyParserVal::Dict>();
  const bool read = readEntries(c.p, c.r, '}', [&](const uint8_t *&p, uint32_t &r) {
    KyParserVal key;
    if (!parseValue(p, r, key) || !key.isString() || !r)
      return false;
    skip(p, r, ':');
    KyParserVal val;
    if (!r || !parseValue(p, r, val))
      return false;
    const Bytes &k = key.getString();
    storeEntry(*dict, std::string(k.begin(), k.end()), std::move(val));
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
  auto arr = std::make_shared<KyParserVal::Array>();
  const bool read = readEntries(c.p, c.r, ']', [&](const uint8_t *&p, uint32_t &r) { return appendValue(p, r, *arr); });
  if (!read)
    return false;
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
    case 0x08:
      esc = "\\b";
      break;
    case 0x09:
      esc = "\\t";
      break;
    case 0x0A:
      esc = "\\n";
      break;
    case 0x0C:
      esc = "\\f";
      break;
    case 0x0D:
      esc = "\\r";
      break;
    case '"':
      esc = "\\\"";
      break;
    case '/':
      esc = "\\/";
      break;
    case '\\':
      esc = "\\\\";
      break;
    default:
      continue;
    }
    out.append(reinterpret_cast<const char *>(p + start), i - start);
    out.append(esc, 2);
    start = i + 1;
  }
  out.append(reinterpret_cast<const char *>(p + start), len - start);
  out.push_back('"');
}

bool KyJson::writeValue(std::string &out, const KyParserVal &value) { return KyTreeWriter::write<JsonSyntax>(out, value, 0); }
