#include <foundation/KyBencode.h>

#include <foundation/KyDigest.h>
#include "internal/KyTreeWriter.h"

#include <cstring>

namespace
{
using Bytes = KyParserVal::Bytes;

inline bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The entries of a list or dictionary up to its 'e'; entry() reads one. The cursor is left at
// the 'e'.
template <class Entry>
bool readEntries(const uint8_t *&p, uint32_t &r, Entry entry)
{
  for (;;)
  {
    if (!r)
      return false;
    if (*p == 'e')
      return true;
    if (!entry(p, r))
      return false;
  }
}

void writeBytes(std::string &out, const void *data, size_t len)
{
  KyTreeWriter::appendDecimal(out, len);
  out.push_back(':');
  out.append(static_cast<const char *>(data), len);
}

struct BencodeSyntax
{
  static constexpr const char *name = "bencode";
  static constexpr const char *listOpen = "l";
  static constexpr const char *listClose = "e";
  static constexpr const char *dictOpen = "d";
  static constexpr const char *dictClose = "e";
  static constexpr const char *separator = "";
  static void writeInt(std::string &out, int64_t v)
  {
    out.push_back('i');
    KyTreeWriter::appendDecimal(out, v);
    out.push_back('e');
  }
  static void writeBool(std::string &out, bool v) { out += v ? "i1e" : "i0e"; }
  static void writeString(std::string &out, const Bytes &b) { writeBytes(out, b.data(), b.size()); }
  static void writeKey(std::string &out, const std::string &key) { writeBytes(out, key.data(), key.size()); }
};
} // namespace

bool KyBencode::parse(const Bytes &data, Bytes *infoDigest)
{
  if (data.empty() || data.size() > UINT32_MAX)
    return false;
  const uint8_t *cursor = data.data();
  uint32_t remaining = static_cast<uint32_t>(data.size());
  return parseFrom(cursor, remaining, result, infoDigest);
}

bool KyBencode::parseFrom(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out, Bytes *infoDigest)
{
  if (!cursor || remaining == 0)
    return false;
  if (*cursor == 'd')
    return parseDict(cursor, remaining, out, infoDigest);
  return parseValue(cursor, remaining, out);
}

bool KyBencode::parseValue(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out)
{
  if (!cursor || remaining == 0)
    return false;
  uint8_t c = *cursor;
  if (isDigit(c))
    return parseString(cursor, remaining, out);
  if (c == 'i')
    return parseInt(cursor, remaining, out);
  if (c == 'l')
    return parseList(cursor, remaining, out);
  if (c == 'd')
    return parseDict(cursor, remaining, out, nullptr);
  return false;
}

bool KyBencode::parseInt(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out)
{
  if (!cursor || remaining == 0 || *cursor != 'i')
    return false;
  const uint8_t *p = cursor + 1;
  uint32_t r = remaining - 1;
  if (!r)
    return false;
  bool neg = false;
  if (*p == '-')
  {
    neg = true;
    ++p;
    --r;
    if (!r)
      return false;
  }
  // A value outside the signed 64-bit range is an error, never a wrapped number.
  const uint64_t limit = neg ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  uint64_t mag = 0;
  for (;;)
  {
    if (!r)
      return false;
    uint8_t c = *p;
    if (c == 'e')
      break;
    if (!isDigit(c))
      return false;
    uint64_t d = c - '0';
    if (mag > (limit - d) / 10)
      return false;
    mag = mag * 10 + d;
    ++p;
    --r;
  }
  int64_t v = neg ? (mag == uint64_t(1) << 63 ? INT64_MIN : -static_cast<int64_t>(mag)) : static_cast<int64_t>(mag);
  out.setInt(v);
  cursor = p + 1;
  remaining = r - 1;
  return true;
}

bool KyBencode::parseStringHeader(const uint8_t *&cursor, uint32_t &remaining, const uint8_t *&str, uint32_t &len)
{
  if (!cursor)
    return false;
  const uint8_t *p = cursor;
  uint32_t r = remaining;
  uint32_t n = 0;
  bool any = false;
  while (r && *p != ':')
  {
    if (!isDigit(*p))
      return false;
    uint32_t d = *p - '0';
    if (n > (UINT32_MAX - d) / 10)
      return false; // the length overflows 32 bits
    n = n * 10 + d;
    any = true;
    ++p;
    --r;
  }
  // r counts the colon too; the length must fit in what follows it.
  if (!r || !any || r - 1 < n)
    return false;
  str = p + 1;
  len = n;
  cursor = p + 1 + n;
  remaining = r - 1 - n;
  return true;
}

bool KyBencode::parseString(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out)
{
  const uint8_t *str = nullptr;
  uint32_t len = 0;
  const uint8_t *p = cursor;
  uint32_t r = remaining;
  if (!r || !parseStringHeader(p, r, str, len))
    return false;
  out.setString(std::make_shared<Bytes>(str, str + len));
  cursor = p;
  remaining = r;
  return true;
}

bool KyBencode::parseList(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out)
{
  Container c(*this, cursor, remaining, 'l');
  if (!c.entered())
    return false;
  auto arr = std::make_shared<KyParserVal::Array>();
  const bool read = readEntries(c.p, c.r, [&](const uint8_t *&p, uint32_t &r) { return appendValue(p, r, *arr); });
  if (!read)
    return false;
  out.setArray(arr);
  return c.finish(cursor, remaining);
}

bool KyBencode::parseDict(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out, Bytes *infoDigest)
{
  Container c(*this, cursor, remaining, 'd');
  if (!c.entered())
    return false;
  auto dict = std::make_shared<KyParserVal::Dict>();
  uint8_t digest[KyDigest::sha1Size];
  bool haveDigest = false;
  const bool read = readEntries(c.p, c.r, [&](const uint8_t *&p, uint32_t &r) {
    const uint8_t *key = nullptr;
    uint32_t keyLen = 0;
    if (!parseStringHeader(p, r, key, keyLen) || !r)
      return false;
    const uint8_t *valueStart = p;
    KyParserVal val;
    if (!parseValue(p, r, val))
      return false;
    if (infoDigest && keyLen == 4 && memcmp(key, "info", 4) == 0)
    {
      if (!KyDigest::sha1(valueStart, static_cast<size_t>(p - valueStart), digest))
        return false;
      haveDigest = true;
    }
    storeEntry(*dict, std::string(key, key + keyLen), std::move(val));
    return true;
  });
  if (!read)
    return false;
  out.setDict(dict);
  // The caller's digest changes only once the whole dictionary has been read.
  if (haveDigest)
    infoDigest->assign(digest, digest + sizeof(digest));
  return c.finish(cursor, remaining);
}

bool KyBencoder::writeValue(std::string &out, const KyParserVal &value)
{
  return KyTreeWriter::write<BencodeSyntax>(out, value, 0);
}
