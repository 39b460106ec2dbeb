#include <foundation/KyJson.h>

#include <foundation/KyLog.h>

#include <charconv>
#include <cfloat>
#include <cmath>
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

float narrowToFloat(double d)
{
  if (d > FLT_MAX)
    return HUGE_VALF;
  if (d < -FLT_MAX)
    return -HUGE_VALF;
  return static_cast<float>(d);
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

template <class M, class V>
void storeEntry(M &map, std::string &&key, V &&val)
{
  size_t before = map.size();
  auto it = map.try_emplace(map.end(), std::move(key), std::move(val));
  if (map.size() == before)
    it->second = std::move(val); // a repeated key: the later value wins
}

bool writeJson(std::string &out, const KyParserVal &value, int depth);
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
    out.setFloat(narrowToFloat(toDouble(b, b + n)));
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
  if (!cursor || remaining == 0 || *cursor != '{')
    return false;
  DepthGuard guard(*this);
  if (!guard.entered())
    return false;
  const uint8_t *p = cursor + 1;
  uint32_t r = remaining - 1;
  skip(p, r, ' ');
  if (!r)
    return false;
  auto dict = std::make_shared<KyParserVal::Dict>();
  if (*p != '}')
  {
    for (;;)
    {
      KyParserVal key;
      if (!parseValue(p, r, key) || !key.isString() || !r)
        return false;
      skip(p, r, ':');
      if (!r)
        return false;
      KyParserVal val;
      if (!parseValue(p, r, val))
        return false;
      const Bytes &k = key.getString();
      storeEntry(*dict, std::string(k.begin(), k.end()), std::move(val));
      if (!r)
        return false;
      skip(p, r, ',');
      if (!r)
        return false;
      if (*p == '}')
        break;
    }
  }
  cursor = p + 1;
  remaining = r - 1;
  out.setDict(dict);
  return true;
}

bool KyJson::parseArray(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out)
{
  if (!cursor || remaining == 0 || *cursor != '[')
    return false;
  DepthGuard guard(*this);
  if (!guard.entered())
    return false;
  const uint8_t *p = cursor + 1;
  uint32_t r = remaining - 1;
  skip(p, r, ' ');
  if (!r)
    return false;
  auto arr = std::make_shared<KyParserVal::Array>();
  if (*p != ']')
  {
    for (;;)
    {
      KyParserVal val;
      if (!parseValue(p, r, val))
        return false;
      arr->push_back(std::move(val));
      if (!r)
        return false;
      skip(p, r, ',');
      if (!r)
        return false;
      if (*p == ']')
        break;
    }
  }
  cursor = p + 1;
  remaining = r - 1;
  out.setArray(arr);
  return true;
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

namespace
{
bool writeJson(std::string &out, const KyParserVal &value, int depth)
{
  const KyParserVal::Value *n = value.get();
  if (!n || n->isFloat())
  {
    KyLog::print("Value type incompatible with JSON");
    return false;
  }
  if (n->isInt())
  {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof(buf), n->getInt());
    out.append(buf, res.ptr);
    return true;
  }
  if (n->isBool())
  {
    out += n->getBool() ? "true" : "false";
    return true;
  }
  if (n->isString())
  {
    const Bytes &b = n->getString();
    KyJson::writeString(out, b.data(), b.size());
    return true;
  }
  // Trees made in code can be deeper than any reader accepts, or even cyclic.
  if (depth >= KyParser::maxDepth)
  {
    KyLog::print("Value nesting too deep for JSON");
    return false;
  }
  if (n->isArray())
  {
    out.push_back('[');
    bool first = true;
    for (const KyParserVal &e : n->getArray())
    {
      if (!first)
        out.push_back(',');
      first = false;
      if (!writeJson(out, e, depth + 1))
        return false;
    }
    out.push_back(']');
    return true;
  }
  if (n->isDict())
  {
    out.push_back('{');
    bool first = true;
    for (const auto &kv : n->getDict())
    {
      if (!first)
        out.push_back(',');
      first = false;
      KyJson::writeString(out, kv.first.data(), kv.first.size());
      out.push_back(':');
      if (!writeJson(out, kv.second, depth + 1))
        return false;
    }
    out.push_back('}');
    return true;
  }
  KyLog::print("Value type incompatible with JSON");
  return false;
}
} // namespace

bool KyJson::writeValue(std::string &out, const KyParserVal &value) { return writeJson(out, value, 0); }

