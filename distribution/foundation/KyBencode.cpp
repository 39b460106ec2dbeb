#include <foundation/KyBencode.h>

#include <foundation/KyDigest.h>
#include "internal/KyParserLazy.h"
#include "internal/KyTreeWriter.h"

#include <cstring>
#include <vector>

namespace
{
using Bytes = KyParserVal::Bytes;

inline bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// One list or dictionary of a checked document: the offsets of its first byte and of its
// 'e', and the index of the container that follows its contents (containers are listed in
// document order, so a container's own children come right after it).
struct Span
{
  uint32_t begin, end, next;
};

// The "<digits>:" header at p (r bytes left) as the reader accepts it: at least one digit,
// the length within 32 bits, and the bytes there. Gives the length and the offset after it.
inline bool stringAt(const uint8_t *p, uint32_t r, uint32_t pos, uint32_t &len, uint32_t &after)
{
  uint32_t n = 0;
  uint32_t i = pos;
  for (; i < r && p[i] != ':'; ++i)
  {
    if (!isDigit(p[i]))
      return false;
    uint32_t d = p[i] - '0';
    if (n > (UINT32_MAX - d) / 10)
      return false;
    n = n * 10 + d;
  }
  if (i == r || i == pos || r - i - 1 < n)
    return false;
  len = n;
  after = i + 1 + n;
  return true;
}

// An integer "i[-]<digits>e" at pos, within the signed 64-bit range; gives the offset after it.
inline bool intAt(const uint8_t *p, uint32_t r, uint32_t pos, int64_t &value, uint32_t &after)
{
  uint32_t i = pos + 1;
  if (i >= r)
    return false;
  const bool neg = p[i] == '-';
  if (neg && ++i >= r)
    return false;
  const uint64_t limit = neg ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  uint64_t mag = 0;
  for (;; ++i)
  {
    if (i >= r)
      return false;
    uint8_t c = p[i];
    if (c == 'e')
      break;
    if (!isDigit(c))
      return false;
    uint64_t d = c - '0';
    if (mag > (limit - d) / 10)
      return false;
    mag = mag * 10 + d;
  }
  value = neg ? (mag == uint64_t(1) << 63 ? INT64_MIN : -static_cast<int64_t>(mag)) : static_cast<int64_t>(mag);
  after = i + 1;
  return true;
}

// Checks the list or dictionary at p whole, as reading it entry by entry would (the same
// errors, the same depth limit), and lists its containers. With wantInfo, info receives the
// span of the last value of the key "info" at its top level. Gives the container's length,
// 0 when it is malformed.
uint32_t scanContainer(const uint8_t *p, uint32_t r, int maxDepth, bool wantInfo, std::vector<Span> &spans,
  uint32_t (&info)[2], bool &haveInfo)
{
  struct Frame
  {
    uint32_t span;
    bool dict;
  };
  std::vector<Frame> open;
  uint32_t pos = 0, valueStart = 0;
  bool infoKey = false;
  for (;;)
  {
    // A value starts at pos (the caller or the step below made sure a byte is there).
    const uint8_t c = p[pos];
    if (c == 'l' || c == 'd')
    {
      if (int(open.size()) >= maxDepth)
        return 0;
      open.push_back({static_cast<uint32_t>(spans.size()), c == 'd'});
      spans.push_back({pos, 0, 0});
      ++pos;
    }
    else
    {
      uint32_t len, after;
      int64_t v;
      if (isDigit(c) ? !stringAt(p, r, pos, len, after) : c != 'i' || !intAt(p, r, pos, v, after))
        return 0;
      pos = after;
      if (open.size() == 1 && infoKey)
        info[0] = valueStart, info[1] = pos, haveInfo = true;
    }
    // Close what ends here, then find where the next value starts.
    for (;;)
    {
      if (pos >= r)
        return 0;
      Frame &f = open.back();
      if (p[pos] == 'e')
      {
        spans[f.span].end = pos;
        spans[f.span].next = static_cast<uint32_t>(spans.size());
        ++pos;
        open.pop_back();
        if (open.empty())
          return pos;
        if (open.size() == 1 && infoKey)
          info[0] = valueStart, info[1] = pos, haveInfo = true;
        continue;
      }
      if (f.dict)
      {
        uint32_t len, after;
        if (!stringAt(p, r, pos, len, after) || after >= r)
          return 0;
        if (open.size() == 1)
        {
          infoKey = wantInfo && len == 4 && memcmp(p + after - 4, "info", 4) == 0;
          valueStart = after;
        }
        pos = after;
      }
      break;
    }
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

// The checked bytes of one list or dictionary with the list of its containers; it makes the
// contents of each on first access.
class KyBencode::LazySource final : public KyParserLazySource
{
public:
  LazySource(const uint8_t *p, uint32_t n, std::vector<Span> &&s) : copy(new uint8_t[n]), spans(std::move(s))
  {
    memcpy(copy.get(), p, n);
  }
  const uint8_t *bytes() const override { return copy.get(); }

  void fillDict(uint32_t at, KyParserVal::Dict &out, const Ptr &self) const override
  {
    const uint8_t *p = copy.get();
    uint32_t pos = spans[at].begin + 1, child = at + 1;
    while (pos < spans[at].end)
    {
      uint32_t len = 0, after = pos;
      stringAt(p, spans[at].end, pos, len, after);
      std::string key(reinterpret_cast<const char *>(p) + after - len, len);
      KyParserVal value;
      pos = make(after, child, value, self);
      storeEntry(out, std::move(key), std::move(value));
    }
  }
  void fillArray(uint32_t at, KyParserVal::Array &out, const Ptr &self) const override
  {
    uint32_t pos = spans[at].begin + 1, child = at + 1;
    while (pos < spans[at].end)
    {
      out.emplace_back();
      pos = make(pos, child, out.back(), self);
    }
  }

private:
  // The value at pos into out; child is the index of the next container. Gives the offset
  // after the value.
  uint32_t make(uint32_t pos, uint32_t &child, KyParserVal &out, const Ptr &self) const
  {
    const uint8_t *p = copy.get();
    const uint32_t end = spans[0].end + 1;
    uint32_t len = 0, after = pos;
    switch (p[pos])
    {
      case 'i':
      {
        int64_t v = 0;
        intAt(p, end, pos, v, after);
        out.setInt(v);
        return after;
      }
      case 'l':
      case 'd':
        if (p[pos] == 'l')
          KyParserLazy::setArray(out, self, child);
        else
          KyParserLazy::setDict(out, self, child);
        after = spans[child].end + 1;
        child = spans[child].next;
        return after;
      default:
        stringAt(p, end, pos, len, after);
        KyParserLazy::setString(out, self, after - len, len);
        return after;
    }
  }

  std::unique_ptr<uint8_t[]> copy;
  std::vector<Span> spans;
};

bool KyBencode::parseContainer(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out, Bytes *infoDigest)
{
  if (!cursor || !remaining || (*cursor != 'l' && *cursor != 'd'))
    return false;
  std::vector<Span> spans;
  uint32_t info[2] = {0, 0};
  bool haveInfo = false;
  const uint32_t n = scanContainer(cursor, remaining, maxDepth, infoDigest && *cursor == 'd', spans, info, haveInfo);
  if (!n)
    return false;
  uint8_t digest[KyDigest::sha1Size];
  if (haveInfo && !KyDigest::sha1(cursor + info[0], info[1] - info[0], digest))
    return false;
  spans.shrink_to_fit();
  auto src = std::make_shared<const LazySource>(cursor, n, std::move(spans));
  if (*cursor == 'd')
    KyParserLazy::setDict(out, src, 0);
  else
    KyParserLazy::setArray(out, src, 0);
  // The caller's digest changes only once the whole dictionary has been read.
  if (haveInfo)
    infoDigest->assign(digest, digest + sizeof(digest));
  cursor += n;
  remaining -= n;
  return true;
}

bool KyBencode::parseList(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out)
{
  return cursor && remaining && *cursor == 'l' && parseContainer(cursor, remaining, out, nullptr);
}

bool KyBencode::parseDict(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out, Bytes *infoDigest)
{
  return cursor && remaining && *cursor == 'd' && parseContainer(cursor, remaining, out, infoDigest);
}

bool KyBencoder::writeValue(std::string &out, const KyParserVal &value)
{
  return KyTreeWriter::write<BencodeSyntax>(out, value, 0);
}
