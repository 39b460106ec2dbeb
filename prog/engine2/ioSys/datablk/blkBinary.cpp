// BLK binary form (formats 1 to 3 read, 3 written) and the recognition of stream contents.
// The payload is read into memory first and then taken apart with bounds checks on every
// field, so a truncated or lying file is a read error, never a fatal stream read, and no
// count from the file sizes an allocation before the data for it is known to be there.
#include "blkReader.h"

#include <ioSys/vx_fileIo.h>
#include <ioSys/vx_memIo.h>
#include <osApiWrappers/vx_files.h>
#include <util/vx_nameMap.h>

#include <algorithm>
#include <typeinfo>
#include <stdio.h>
#include <string.h>

namespace
{
constexpr uint32_t SIG_BBF = 0x46424200u; // "\0BBF" read as a little-endian word
constexpr uint32_t SIG_BBZ = 0x5A424200u;
constexpr uint32_t SIG_BBz = 0x7A424200u;

inline uint16_t bswap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
inline uint32_t bswap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t bswap64(uint64_t v) { return __builtin_bswap64(v); }

// The compact length prefix of names and strings: 1, 2 or 3 bytes by the top bits of the
// first (0xxxxxxx: 7 bits; 10xxxxxx: 14 bits; 11xxxxxx: 22 bits, high byte first). With avail
// bytes at p: the prefix's size and the length in len, or 0 when the prefix does not fit.
inline uint32_t decode_length_prefix(const uint8_t *p, uint64_t avail, uint32_t &len)
{
  if (avail < 1)
    return 0;
  const uint8_t b0 = p[0];
  const uint32_t plen = b0 < 0x80 ? 1 : b0 < 0xC0 ? 2 : 3;
  if (avail < plen)
    return 0;
  if (plen == 1)
    len = b0;
  else if (plen == 2)
    len = (uint32_t(b0 & 0x3F) << 8) | p[1];
  else
    len = (uint32_t(b0 & 0x3F) << 16) | (uint32_t(p[1]) << 8) | p[2];
  return plen;
}

struct BinIn
{
  const uint8_t *p, *e;
  bool rev;

  bool has(uint64_t n) const { return uint64_t(e - p) >= n; }
  bool u8(uint32_t &v)
  {
    if (!has(1))
      return false;
    v = *p++;
    return true;
  }
  bool u16(uint32_t &v)
  {
    if (!has(2))
      return false;
    uint16_t x;
    memcpy(&x, p, 2);
    p += 2;
    v = rev ? bswap16(x) : x;
    return true;
  }
  bool u32(uint32_t &v)
  {
    if (!has(4))
      return false;
    memcpy(&v, p, 4);
    p += 4;
    if (rev)
      v = bswap32(v);
    return true;
  }
  bool u64(uint64_t &v)
  {
    if (!has(8))
      return false;
    memcpy(&v, p, 8);
    p += 8;
    if (rev)
      v = bswap64(v);
    return true;
  }
  bool skip(uint64_t n)
  {
    if (!has(n))
      return false;
    p += n;
    return true;
  }
  bool uw(int width, uint32_t &v)
  {
    switch (width)
    {
      case 0: v = 0; return true;
      case 1: return u8(v);
      case 2: return u16(v);
      default: return u32(v);
    }
  }
  // The compact length prefix (decode_length_prefix).
  bool prefix(uint32_t &len, uint32_t &plen)
  {
    plen = decode_length_prefix(p, uint64_t(e - p), len);
    p += plen;
    return plen != 0;
  }
};

// Stored name ids -> ids in the tree's map.
struct Remap
{
  Tab<Tab<int>> rows;
  const Tab<Tab<int>> *ext = nullptr; // a caller's table in place of rows
  Tab<const char *> slots;            // format 1: names by slot index
  int version = 3;
  bool identity = true;

  int map(uint32_t id) const
  {
    if (version == 1)
      return -2; // resolved through slots
    if (identity)
      return int(id);
    const Tab<Tab<int>> &r = ext ? *ext : rows;
    int64_t nrows = r.size();
    if (!nrows)
      return -1;
    int64_t b = id % nrows, k = id / nrows;
    return k < r[b].size() ? r[b][k] : -1;
  }
};

struct Ctx
{
  BinIn in;
  Remap remap;
  // Stored id -> the tree's id (or -1 when the file names nothing there), filled once the
  // name table is read, so a parameter costs one look-up instead of a remap and a check.
  Tab<int> resolved;
  // String values by index: terminated strings (formats 1 and 2, a caller's table), or for
  // the format-3 table where it lies in the payload (strTable set) the offset of each entry's
  // length prefix, with the top bit set when its text holds a zero byte (which ends it).
  Tab<const char *> strings;
  const uint8_t *strTable = nullptr;
  Tab<uint32_t> strAt;
  Tab<char> nameTmp;
  // The look-ahead over the blocks still to read (format 3 with its own table), so that the
  // cache misses of string values overlap instead of stalling the reader one by one: aheadAt
  // is the next block it steps over, fetching the table entries its strings name and queueing
  // them in ring (with where each value lies); the strings themselves are fetched from the
  // queue once the reader comes nearer.
  struct Pending
  {
    uint32_t idx, at;
  };
  static constexpr uint32_t RING = 512;
  const uint8_t *aheadAt = nullptr;
  Pending ring[RING];
  uint32_t ringHead = 0, ringTail = 0;
  int version;
  // Each block trims its storage to its contents once read (what compaction would do later).
  bool trim = false;

  int64_t stringCount() const { return strTable ? strAt.size() : strings.size(); }
};

constexpr uint32_t STR_HAS_ZERO = 0x80000000u;

// The text and length of string idx (below stringCount()).
inline const char *string_at(const Ctx &c, uint32_t idx, uint32_t &len)
{
  if (!c.strTable)
  {
    const char *s = c.strings[idx];
    len = uint32_t(strlen(s));
    return s;
  }
  uint32_t e = c.strAt[idx];
  const uint8_t *q = c.strTable + (e & ~STR_HAS_ZERO);
  // the table was checked when it was read: each prefix and its text lie inside it
  q += decode_length_prefix(q, 3, len);
  if (e & STR_HAS_ZERO)
    len = uint32_t(strnlen((const char *)q, len));
  return (const char *)q;
}

const char *tmp_name(Ctx &c, const uint8_t *s, uint32_t len)
{
  c.nameTmp.resize(int64_t(len) + 1);
  memcpy(c.nameTmp.data(), s, len);
  c.nameTmp[len] = 0;
  return c.nameTmp.data();
}

// Compact hashed layout (format 3).
bool read_names_compact(Ctx &c, DataBlock &root)
{
  BinIn &in = c.in;
  uint32_t hdr;
  if (!in.u16(hdr))
    return false;
  int code = int(hdr >> 14);
  uint32_t S = hdr & 0x3FFF;
  if (code == 0)
    return in.skip(2);
  int width = code == 3 ? 4 : code;
  uint32_t total;
  if (!in.uw(width, total) || total > 0x200000)
    return false;
  if (S == 0 || (S & (S - 1)))
    return false;
  if (!in.has(total)) // every entry has at least its prefix byte
    return false;
  int mapBuckets = blkio::name_bucket_count(root);
  c.remap.identity = int(S) == mapBuckets;
  c.remap.rows.resize(S);
  uint64_t running = 2 + width;
  for (uint32_t i = 0; i < total; i++)
  {
    uint32_t len, plen;
    if (!in.prefix(len, plen) || !in.has(len))
      return false;
    const char *nm = tmp_name(c, in.p, len);
    in.p += len;
    running += plen + len;
    int id = root.addNameId(nm);
    Tab<int> &row = c.remap.rows[str_hash_djb2(nm) % S];
    if (c.remap.identity && id != int(str_hash_djb2(nm) % S) + int(row.size()) * int(S))
      c.remap.identity = false;
    row.push_back(id);
  }
  uint32_t pad = (4 - running % 4) % 4;
  return in.skip(pad);
}

// NameMap layout (formats 1 and 2): slot names into out.
bool read_namemap_layout(Ctx &c, Tab<const char *> &out, Tab<char> &store)
{
  BinIn &in = c.in;
  uint32_t count;
  if (!in.u32(count) || count >= 65536 || !in.has(uint64_t(count) * 2))
    return false;
  Tab<uint32_t> lens;
  lens.resize(count);
  uint64_t sum = 0;
  for (uint32_t i = 0; i < count; i++)
  {
    if (!in.u16(lens[i]) || lens[i] > 32766)
      return false;
    sum += lens[i];
  }
  if (!in.has(sum))
    return false;
  store.resize(int64_t(sum + count));
  char *w = store.data();
  Tab<int64_t> offs;
  offs.resize(count);
  for (uint32_t i = 0; i < count; i++)
  {
    offs[i] = w - store.data();
    memcpy(w, in.p, lens[i]);
    in.p += lens[i];
    w += lens[i];
    *w++ = 0;
  }
  out.resize(count);
  for (uint32_t i = 0; i < count; i++)
    out[i] = store.data() + offs[i];
  uint32_t pad = uint32_t((4 - (count * 2 + sum) % 4) % 4);
  return in.skip(pad);
}

// Legacy hashed layout (format 2).
bool read_names_legacy(Ctx &c, DataBlock &root)
{
  BinIn &in = c.in;
  uint32_t total, S;
  if (!in.u32(total) || total >= 65536 || !in.u16(S) || S == 0)
    return false;
  uint64_t field = 2;
  Tab<Tab<uint32_t>> lens;
  lens.resize(S);
  uint32_t counted = 0;
  for (uint32_t b = 0; b < S; b++)
  {
    uint32_t n;
    if (!in.u16(n) || counted + n > total || !in.has(uint64_t(n) * 2))
      return false;
    counted += n;
    field += 2 + 2 * n;
    lens[b].resize(n);
    for (uint32_t k = 0; k < n; k++)
      if (!in.u16(lens[b][k]) || lens[b][k] > 32766)
        return false;
  }
  c.remap.rows.resize(S);
  c.remap.identity = false;
  for (uint32_t b = 0; b < S; b++)
    for (int64_t k = 0; k < lens[b].size(); k++)
    {
      uint32_t len = lens[b][k];
      if (!in.has(len))
        return false;
      const char *nm = tmp_name(c, in.p, len);
      in.p += len;
      field += len;
      c.remap.rows[b].push_back(root.addNameId(nm));
    }
  return in.skip((4 - field % 4) % 4);
}

// Format 3 string table. The entries stay where they lie in the payload; strAt notes where
// each one starts.
bool read_strings_v3(Ctx &c)
{
  BinIn &in = c.in;
  uint32_t head;
  if (!in.u32(head))
    return false;
  if (head == 0)
    return true;
  uint32_t S = head & 0x3FFFFFFF;
  int code = int(head >> 30);
  int width = code == 3 ? 4 : code;
  if (S > (1u << 28))
    return false;
  uint32_t count;
  if (!in.uw(width, count) || count > (1u << 26) || count > S || !in.has(S))
    return false;
  const uint8_t *d = in.p;
  in.p += S;
  uint32_t pad = (4 - (uint32_t(width) + S) % 4) % 4;
  if (!in.skip(pad))
    return false;
  c.strTable = d;
  c.strAt.resize(count);
  uint32_t *at = c.strAt.data();
  // The next zero byte at or after the text being looked at: a string's text ends at the
  // first zero in it, as a terminated string would.
  auto next_zero = [&](uint32_t from) {
    const void *z = memchr(d + from, 0, S - from);
    return z ? uint32_t((const uint8_t *)z - d) : S;
  };
  uint32_t zero = S ? next_zero(0) : 0;
  uint32_t pos = 0;
  for (uint32_t i = 0; i < count; i++)
  {
    if (pos >= S)
      return false;
    uint32_t len;
    const uint32_t plen = decode_length_prefix(d + pos, S - pos, len);
    if (!plen)
      return false;
    uint32_t text = pos + plen;
    if (uint64_t(text) + len > S)
      return false;
    at[i] = pos;
    pos = text + len;
    while (zero < text)
      zero = next_zero(zero + 1);
    if (zero < pos)
      at[i] |= STR_HAS_ZERO;
  }
  return true;
}

// The tree's id of a stored name id; -1 when the file names nothing there.
__attribute__((noinline)) int resolve_id_unlisted(Ctx &c, DataBlock &blk, uint32_t id)
{
  if (c.version == 1)
  {
    if (id >= c.remap.slots.size())
      return -1;
    return blk.addNameId(c.remap.slots[id]);
  }
  int nid = c.remap.map(id);
  return nid >= 0 && blk.getName(nid) ? nid : -1;
}

inline int resolve_id(Ctx &c, DataBlock &blk, uint32_t id)
{
  return id < uint64_t(c.resolved.size()) ? c.resolved[id] : resolve_id_unlisted(c, blk, id);
}

// Fills c.resolved for every stored id the name table can produce, when that range is not
// much larger than the table itself (a hostile table could spread its ids thinly).
void resolve_all_ids(Ctx &c, DataBlock &root)
{
  if (c.version == 1 || c.remap.ext)
    return;
  uint64_t span = 0, names = 0;
  const Tab<Tab<int>> &rows = c.remap.rows;
  uint64_t S = uint64_t(rows.size());
  for (int64_t b = 0; b < rows.size(); b++)
  {
    names += uint64_t(rows[b].size());
    if (rows[b].size())
      span = std::max<uint64_t>(span, uint64_t(b) + uint64_t(rows[b].size() - 1) * S + 1);
  }
  if (span > 4 * names + 4096)
    return;
  c.resolved.resize(int64_t(span));
  for (uint64_t id = 0; id < span; id++)
  {
    int nid = c.remap.map(uint32_t(id));
    c.resolved[int64_t(id)] = nid >= 0 && root.getName(nid) ? nid : -1;
  }
}

bool read_value(Ctx &c, DataBlock &blk, int nid, uint32_t hdr)
{
  BinIn &in = c.in;
  blkio::Value v;
  v.type = int((hdr >> 24) & 15);
  uint32_t *w = (uint32_t *)&v.i64;
  auto words = [&](int n) {
    for (int k = 0; k < n; k++)
      if (!in.u32(w[k]))
        return false;
    return true;
  };
  switch (v.type)
  {
    case DataBlock::TYPE_STRING:
    {
      uint32_t idx;
      if (!in.u32(idx))
        return false;
      if (idx < uint64_t(c.stringCount()))
      {
        uint32_t len;
        const char *s = string_at(c, idx, len);
        v.str = c.strTable ? tmp_name(c, (const uint8_t *)s, len) : s;
      }
      else if (c.version < 3 && idx == 0xFFFFFFFFu)
        v.str = "";
      else
        return false;
      break;
    }
    case DataBlock::TYPE_INT:
    case DataBlock::TYPE_REAL:
      if (!words(1))
        return false;
      break;
    case DataBlock::TYPE_POINT2:
    case DataBlock::TYPE_IPOINT2:
      if (!words(2))
        return false;
      break;
    case DataBlock::TYPE_POINT3:
    case DataBlock::TYPE_IPOINT3:
      if (!words(3))
        return false;
      break;
    case DataBlock::TYPE_POINT4:
      if (!words(4))
        return false;
      break;
    case DataBlock::TYPE_MATRIX:
      if (!words(12))
        return false;
      break;
    case DataBlock::TYPE_BOOL: v.b = (hdr >> 31) != 0; break;
    case DataBlock::TYPE_E3DCOLOR:
      if (!words(1))
        return false;
      v.c = (w[0] >> 8) | (w[0] << 24);
      break;
    case DataBlock::TYPE_INT64:
    {
      uint64_t x;
      if (!in.u64(x))
        return false;
      v.i64 = int64_t(x);
      break;
    }
    default: return false;
  }
  return blkio::add_value_id(blk, nid, v) >= 0;
}

// File bytes of a value of each type (-1: no such type).
constexpr int8_t VALUE_BYTES[16] = {-1, 4, 4, 4, 8, 12, 16, 8, 12, 0, 4, 48, 8, -1, -1, -1};
// The block's slot words of each type, looked up once per parameter.
struct SlotWords
{
  int8_t w[16];
  SlotWords()
  {
    for (int t = 0; t < 16; t++)
      w[t] = int8_t(DataBlock::valueSlotWords(t));
  }
  int operator[](int type) const { return w[type & 15]; }
};
const SlotWords &slot_words()
{
  static const SlotWords words;
  return words;
}

// What a format-3 block's parameter headers say of its values: the words its buffer-typed
// values take (counting only values whose bytes are there) and whether every value has a
// known type and lies within the payload.
struct ValueScan
{
  int64_t words = 0;
  bool whole = true;
};
ValueScan scan_values(const Ctx &c, const uint8_t *hdrs, uint32_t P, const SlotWords &slots)
{
  uint64_t left = uint64_t(c.in.e - c.in.p);
  ValueScan s;
  for (uint32_t i = 0; i < P; i++)
  {
    uint32_t h;
    memcpy(&h, hdrs + i * 4, 4);
    if (c.in.rev)
      h = bswap32(h);
    int type = int((h >> 24) & 15);
    int n = VALUE_BYTES[type];
    if (n < 0 || uint64_t(n) > left)
    {
      s.whole = false;
      break;
    }
    s.words += slots[type];
    left -= uint64_t(n);
  }
  return s;
}

// How far ahead of the reader, in payload bytes, the table entries and the strings are fetched.
constexpr ptrdiff_t LOOK_FAR = 16384, LOOK_NEAR = 4096;

// Steps over the block whose header is at q without reading it, to the next block's header in
// file order (a block's values are followed by its first sub-block, or a later one, each after
// its 4-byte name id), fetching the table entries its string values name and queueing them.
// Null past the end or at anything it cannot step over; it only steers the cache, so bad data
// costs nothing but the look-ahead.
const uint8_t *look_ahead_block(Ctx &c, const uint8_t *q)
{
  const uint8_t *e = c.in.e;
  if (e - q < 4)
    return nullptr;
  uint16_t P;
  memcpy(&P, q, 2);
  if (c.in.rev)
    P = bswap16(P);
  const uint8_t *h = q + 4;
  if (uint64_t(e - h) < uint64_t(P) * 4)
    return nullptr;
  const uint8_t *v = h + size_t(P) * 4;
  uint64_t count = uint64_t(c.strAt.size());
  for (uint32_t i = 0; i < P; i++)
  {
    uint32_t hdr;
    memcpy(&hdr, h + i * 4, 4);
    if (c.in.rev)
      hdr = bswap32(hdr);
    int type = int((hdr >> 24) & 15);
    int n = VALUE_BYTES[type];
    if (n < 0 || e - v < n)
      return nullptr;
    if (type == DataBlock::TYPE_STRING)
    {
      uint32_t idx;
      memcpy(&idx, v, 4);
      if (c.in.rev)
        idx = bswap32(idx);
      if (idx < count && c.ringTail - c.ringHead < Ctx::RING)
      {
        __builtin_prefetch(&c.strAt[idx]);
        c.ring[c.ringTail++ % Ctx::RING] = {idx, uint32_t(v - c.strTable)};
      }
    }
    v += n;
  }
  return e - v > 4 ? v + 4 : nullptr;
}

void look_ahead(Ctx &c)
{
  const uint8_t *p = c.in.p;
  while (c.aheadAt && c.aheadAt - p < LOOK_FAR && c.ringTail - c.ringHead < Ctx::RING)
    c.aheadAt = look_ahead_block(c, c.aheadAt);
  uint32_t nearEnd = uint32_t(std::min<ptrdiff_t>(p + LOOK_NEAR - c.strTable, UINT32_MAX));
  while (c.ringHead != c.ringTail && c.ring[c.ringHead % Ctx::RING].at < nearEnd)
  {
    __builtin_prefetch(c.strTable + (c.strAt[c.ring[c.ringHead % Ctx::RING].idx] & ~STR_HAS_ZERO));
    c.ringHead++;
  }
}

// One format-3 value straight into the block: the parameter goes into reserved room and a
// buffer-typed value into the block's value buffer vals at index at, which moves past its
// slot of words words.
// The same checks and results as read_value.
bool read_value_direct(Ctx &c, DataBlock &blk, int nid, uint32_t hdr, uint32_t *vals, int64_t &at, int words)
{
  BinIn &in = c.in;
  int type = int((hdr >> 24) & 15);
  int n = VALUE_BYTES[type];
  if (n < 0 || !in.has(uint64_t(n)))
    return false;
  uint32_t w = 0;
  switch (type)
  {
    case DataBlock::TYPE_STRING:
    {
      uint32_t idx = 0;
      in.u32(idx);
      if (idx >= uint64_t(c.stringCount()))
        return false;
      uint32_t len;
      const char *s = string_at(c, idx, len);
      w = DataBlockParser::nameMapOf(blk).addString(s, len);
      break;
    }
    case DataBlock::TYPE_INT:
    case DataBlock::TYPE_REAL: in.u32(w); break;
    case DataBlock::TYPE_E3DCOLOR:
      in.u32(w);
      w = (w >> 8) | (w << 24);
      break;
    case DataBlock::TYPE_BOOL: w = (hdr >> 31) != 0; break;
    case DataBlock::TYPE_INT64:
    {
      uint64_t x = 0;
      in.u64(x);
      memcpy(vals + at, &x, 8);
      w = uint32_t(at);
      break;
    }
    default:
      // the other buffer types: n / 4 words in file order into their slot
      for (int k = 0; k < n / 4; k++)
        in.u32(vals[at + k]);
      w = uint32_t(at);
      break;
  }
  at += words;
  DataBlockParser::appendReserved(blk, nid, type, w);
  return true;
}

// A format-3 block's values when scan_values found them all there with known types, and the
// block has room for every parameter and the words of its values: only name ids and string
// indices are left to check. The same results as read_value_direct one by one; i ends at
// the parameter that failed (or P).
bool read_values_checked(Ctx &c, DataBlock &blk, const uint8_t *hdrs, uint32_t P, uint32_t *vals, int64_t &at, uint32_t &i)
{
  const bool rev = c.in.rev;
  const uint8_t *v = c.in.p;
  auto word = [rev](const uint8_t *q) {
    uint32_t x;
    memcpy(&x, q, 4);
    return rev ? bswap32(x) : x;
  };
  const uint64_t strings = uint64_t(c.stringCount());
  DataBlockNM &nm = DataBlockParser::nameMapOf(blk);
  const SlotWords &slots = slot_words();
  bool ok = true;
  for (i = 0; i < P; i++)
  {
    uint32_t h = word(hdrs + i * 4);
    int nid = resolve_id(c, blk, h & 0xFFFFFF);
    if (nid < 0)
    {
      ok = false;
      break;
    }
    int type = int((h >> 24) & 15);
    uint32_t w;
    switch (type)
    {
      case DataBlock::TYPE_STRING:
      {
        uint32_t idx = word(v);
        if (idx >= strings)
        {
          ok = false;
          break;
        }
        uint32_t len;
        const char *s = string_at(c, idx, len);
        w = nm.addString(s, len);
        break;
      }
      case DataBlock::TYPE_INT:
      case DataBlock::TYPE_REAL: w = word(v); break;
      case DataBlock::TYPE_E3DCOLOR:
        w = word(v);
        w = (w >> 8) | (w << 24);
        break;
      case DataBlock::TYPE_BOOL: w = (h >> 31) != 0; break;
      case DataBlock::TYPE_INT64:
      {
        uint64_t x;
        memcpy(&x, v, 8);
        if (rev)
          x = bswap64(x);
        memcpy(vals + at, &x, 8);
        w = uint32_t(at);
        break;
      }
      default:
        // the other buffer types: their words in file order into their slot
        for (int k = 0, n = VALUE_BYTES[type] / 4; k < n; k++)
          vals[at + k] = word(v + k * 4);
        w = uint32_t(at);
        break;
    }
    if (!ok)
      break;
    at += slots[type];
    v += VALUE_BYTES[type];
    DataBlockParser::appendReserved(blk, nid, type, w);
  }
  c.in.p = v;
  return ok;
}

bool read_block(Ctx &c, DataBlock &blk, int depth)
{
  if (depth > blkio::MAX_BLOCK_DEPTH)
    return false;
  BinIn &in = c.in;
  uint32_t P, B;
  if (!in.u16(P) || !in.u16(B))
    return false;
  bool ok = true;
  if (in.has(uint64_t(P) * 4 + uint64_t(B) * 8))
  {
    DataBlockParser::reserveParams(blk, int(P));
    DataBlockParser::reserveBlocks(blk, int(B));
  }
  if (c.version >= 3)
  {
    if (!in.has(uint64_t(P) * 4))
      ok = false;
    else
    {
      if (c.strTable)
        look_ahead(c);
      const uint8_t *hdrs = in.p;
      in.p += size_t(P) * 4;
      // Buffer-typed values go into words appended for the whole block at once; valAt is the
      // next free one, and what is left over is trimmed afterwards.
      Tab<uint32_t> &vals = DataBlockParser::valuesOf(blk);
      int64_t valAt = vals.size();
      const SlotWords &slotWords = slot_words();
      ValueScan scan = scan_values(c, hdrs, P, slotWords);
      DataBlockParser::reserveValues(blk, scan.words);
      vals.resize(vals.capacity());
      uint32_t i = 0;
      if (scan.whole && DataBlockParser::paramRoom(blk) >= int64_t(P) && valAt + scan.words <= vals.size())
        ok = read_values_checked(c, blk, hdrs, P, vals.data(), valAt, i);
      for (; ok && i < P; i++)
      {
        uint32_t h;
        memcpy(&h, hdrs + i * 4, 4);
        if (in.rev)
          h = bswap32(h);
        int nid = resolve_id(c, blk, h & 0xFFFFFF);
        if (nid < 0)
          ok = false;
        else if (int words = slotWords[int(h >> 24)]; DataBlockParser::hasParamRoom(blk) && valAt + words <= vals.size())
          ok = read_value_direct(c, blk, nid, h, vals.data(), valAt, words);
        else
        {
          vals.resize(valAt); // the general path appends its own words
          ok = read_value(c, blk, nid, h);
          valAt = vals.size();
          vals.resize(vals.capacity());
        }
      }
      vals.resize(valAt);
    }
  }
  else
    for (uint32_t i = 0; ok && i < P; i++)
    {
      uint32_t h;
      int nid = in.u32(h) ? resolve_id(c, blk, h & 0xFFFFFF) : -1;
      ok = nid >= 0 && read_value(c, blk, nid, h);
    }
  for (uint32_t i = 0; ok && i < B; i++)
  {
    uint32_t id;
    int nid = in.u32(id) ? resolve_id(c, blk, id) : -1;
    ok = nid >= 0 && read_block(c, *DataBlockParser::addBlockById(blk, nid), depth + 1);
  }
  if (!ok)
    blk.setValid(false);
  else if (c.trim)
    DataBlockParser::trimStorage(blk);
  return ok;
}

// data stays untouched and alive until the tree is read (string values are copied out of it);
// trim: each block is compacted as it is read.
bool read_payload(DataBlock &blk, const uint8_t *data, uint32_t size, bool native, int version, bool trim)
{
  Ctx c;
  c.in = BinIn{data, data + size, !native};
  c.version = version;
  c.remap.version = version;
  c.trim = trim;
  Tab<char> v1Names;
  bool ok;
  if (version == 1)
  {
    Tab<char> strStore;
    ok =
      read_namemap_layout(c, c.remap.slots, v1Names) && read_namemap_layout(c, c.strings, strStore) && read_block(c, blk, 0);
  }
  else if (version == 2)
  {
    Tab<char> strStore;
    ok = read_names_legacy(c, blk) && read_namemap_layout(c, c.strings, strStore);
    if (ok)
      resolve_all_ids(c, blk);
    ok = ok && read_block(c, blk, 0);
  }
  else
  {
    ok = read_names_compact(c, blk) && read_strings_v3(c);
    if (ok)
    {
      resolve_all_ids(c, blk);
      c.aheadAt = c.in.p;
    }
    ok = ok && read_block(c, blk, 0);
  }
  // the payload size must be exact
  return ok && c.in.p == c.in.e;
}

// Reads up to n bytes in pieces, growing the buffer only as data actually arrives beyond a
// first reservation of at most 64 MB (address space, which a short stream never touches).
int64_t read_bounded(IGenLoad &crd, Tab<uint8_t> &out, uint32_t n)
{
  out.clear();
  out.reserve(std::min<uint32_t>(n, 64u << 20));
  uint32_t got = 0;
  while (got < n)
  {
    uint32_t piece = std::min<uint32_t>(n - got, 1u << 20);
    if (int64_t(got) + piece > out.capacity())
      out.reserve(std::max<int64_t>(int64_t(got) + piece, out.capacity() * 2));
    int r = crd.tryRead(out.append_uninitialized(piece), int(piece));
    got += uint32_t(r > 0 ? r : 0);
    out.resize(got);
    if (r <= 0 || uint32_t(r) < piece)
      break;
  }
  return got;
}

const char *nz(const char *s) { return s ? s : ""; }
} // namespace

bool DataBlock::loadFromBinaryStream(IGenLoad &crd, bool native_order, int version)
{
  // The rest of the stream is the payload; it is read whole, then parsed with bounds checks.
  Tab<uint8_t> data;
  Tab<uint8_t> piece;
  for (;;)
  {
    int64_t got = read_bounded(crd, piece, 1u << 20);
    data.append(piece.data(), got);
    if (got < (1 << 20) || data.size() > 0x7FFFFFFF)
      break;
  }
  if (!read_payload(*this, data.data(), uint32_t(data.size()), native_order, version, false))
  {
    setValid(false);
    return false;
  }
  return true;
}

bool DataBlock::readBinaryBlock(DataBlock &blk, IGenLoad &crd, const char *const *strings, int string_count,
  const NameMap *names_v1, bool native_order, const NameIdRemap &remap, int version)
{
  // The rest of the stream is taken into memory and the stream left right after the block.
  int start = crd.tell();
  Tab<uint8_t> data, piece;
  for (;;)
  {
    int64_t got = read_bounded(crd, piece, 1u << 20);
    data.append(piece.data(), got);
    if (got < (1 << 20) || data.size() > 0x7FFFFFFF)
      break;
  }
  Ctx c;
  c.in = BinIn{data.data(), data.data() + data.size(), !native_order};
  c.version = c.remap.version = version;
  for (int i = 0; i < string_count; i++)
    c.strings.push_back(strings[i] ? strings[i] : "");
  if (version == 1 && names_v1)
    for (int i = 0, n = names_v1->nameCount(); i < n; i++)
    {
      const char *nm = names_v1->getName(i);
      c.remap.slots.push_back(nm ? nm : "");
    }
  if (!remap.empty())
  {
    c.remap.ext = &remap;
    c.remap.identity = false;
  }
  bool ok = read_block(c, blk, 0);
  crd.seekTo(start + int(c.in.p - data.data()));
  return ok;
}

bool DataBlock::loadFromStream(IGenLoad &crd, const char *fname, unsigned hint_size)
{
  return loadFromStream(crd, fname, hint_size, globalReadOptions());
}

bool DataBlock::loadFromStream(IGenLoad &crd, const char *fname, unsigned hint_size, const ReadOptions &opts)
{
  blkio::reset_for_load(*this);
  if (fname)
    blkio::set_source_file(*this, fname);
  const bool fatal = opts.fatalOnLoadError;
  const bool q = isQuiet();

  uint8_t hdr[12];
  int n = crd.tryRead(hdr, 12);
  if (n < 0)
    n = 0;
  bool bom = n >= 3 && hdr[0] == 0xEF && hdr[1] == 0xBB && hdr[2] == 0xBF;
  if (n < 12)
  {
    if (isBinaryOnly())
      return false;
    int skip = bom ? 3 : 0;
    return loadFromText((const char *)hdr + skip, n - skip, fname, opts);
  }
  uint32_t w0, w1, w2;
  memcpy(&w0, hdr, 4);
  memcpy(&w1, hdr + 4, 4);
  memcpy(&w2, hdr + 8, 4);

  if (w0 == SIG_BBF)
  {
    int version = int(w1 & 0xFFFF);
    bool rev = (w1 >> 31) != 0;
    uint32_t payload = rev ? bswap32(w2) : w2;
    if (version < 1 || version > 3)
    {
      if (!q)
        blkio::report(fatal, "wrong format: %d, required %d, <%s>", version, 3, nz(fname));
      setValid(false);
      return false;
    }
    // A stream over memory is read where its bytes lie; any other is copied in first.
    Tab<uint8_t> data;
    const uint8_t *bytes = nullptr;
    bool ok;
    MemGeneralLoadCB *mem = typeid(crd) == typeid(InPlaceMemLoadCB) || typeid(crd) == typeid(MemGeneralLoadCB)
                              ? static_cast<MemGeneralLoadCB *>(&crd)
                              : nullptr;
    if (mem && uint64_t(mem->getSize()) - uint64_t(mem->tell()) >= payload)
    {
      bytes = mem->getData() + mem->tell();
      mem->seekRel(int(payload));
      ok = true;
    }
    else
    {
      ok = read_bounded(crd, data, payload) == payload;
      bytes = data.data();
    }
    if (ok && version == 3 && isRoot() && !isSharedNameMap() && getNameMap())
    {
      // The arena hint sizes the new arena, bounded by what the payload can hold.
      uint64_t hint = uint64_t((w1 >> 16) & 0x7FFF) * 1024;
      hint = std::min<uint64_t>(hint, uint64_t(payload) + 1024);
      getNameMap()->reset(int(std::max<uint64_t>(hint, 1024)));
      if (fname)
        blkio::set_source_file(*this, fname);
    }
    ok = ok && read_payload(*this, bytes, payload, !rev, version, true);
    if (ok)
    {
      // The blocks were compacted as they were read.
      setValid(true);
      DataBlockParser::compactNameMap(*this);
      return true;
    }
    setValid(false);
    if (!q)
      blkio::report(fatal, "BLK read error: '%s'", nz(fname));
    return false;
  }
  if (memcmp(hdr,
        "blk \0"
        "1.1",
        8) == 0)
  {
    if (!q)
      blkio::report(fatal, "obsolete binary BLK: format 1.1, <%s>", nz(fname));
    setValid(false);
    return false;
  }
  if (w0 == SIG_BBZ || w0 == SIG_BBz)
  {
    if (!q)
    {
      char s[4];
      for (int i = 0; i < 4; i++)
        s[i] = hdr[i] ? char(hdr[i]) : ' ';
      blkio::report(fatal, "wrong format: %c%c%c%c, unpackHandler not installed", s[0], s[1], s[2], s[3]);
    }
    setValid(false);
    return false;
  }
  if (memcmp(hdr, "\0\0SB", 4) == 0 && memcmp(hdr + 8, "\0blk", 4) == 0)
  {
    if (isBinaryOnly())
      return false;
    Tab<uint8_t> data;
    if (read_bounded(crd, data, w1) != w1)
      return false;
    return loadFromText((const char *)data.data(), int(data.size()), fname, opts);
  }

  if (isBinaryOnly())
    return false;
  Tab<char> text(default_allocator);
  text.reserve(int64_t(std::min<unsigned>(hint_size, 64u << 20)) + 12);
  int skip = bom ? 3 : 0;
  text.append((const char *)hdr + skip, 12 - skip);
  for (;;)
  {
    int64_t at = text.size();
    text.resize(at + 65536);
    int r = crd.tryRead(text.data() + at, 65536);
    if (r < 0)
      r = 0;
    text.resize(at + r);
    if (r < 65536)
      break;
  }
  return loadText(text, fname, opts);
}

// ---- writing format 3 ----

namespace
{
struct BinOut
{
  Tab<uint8_t> buf;
  bool rev;
  void bytes(const void *p, size_t n) { buf.append((const uint8_t *)p, int64_t(n)); }
  void u8(uint32_t v)
  {
    uint8_t b = uint8_t(v);
    bytes(&b, 1);
  }
  void u16(uint32_t v)
  {
    uint16_t x = uint16_t(v);
    if (rev)
      x = bswap16(x);
    bytes(&x, 2);
  }
  void u32(uint32_t v)
  {
    if (rev)
      v = bswap32(v);
    bytes(&v, 4);
  }
  void u64(uint64_t v)
  {
    if (rev)
      v = bswap64(v);
    bytes(&v, 8);
  }
  void prefix(uint32_t len)
  {
    if (len <= 127)
      u8(len);
    else if (len <= 16383)
    {
      u8(0x80 | (len >> 8));
      u8(len & 0xFF);
    }
    else
    {
      u8(0xC0 | (len >> 16));
      u8((len >> 8) & 0xFF);
      u8(len & 0xFF);
    }
  }
  void pad(uint64_t counted)
  {
    for (uint64_t k = (4 - counted % 4) % 4; k; k--)
      u8(0);
  }
};

inline uint32_t prefix_len(uint32_t len) { return len <= 127 ? 1 : len <= 16383 ? 2 : 3; }
constexpr uint32_t MAX_STR = 3145727;

bool str_less(const char *a, const char *b) { return strcmp(a, b) < 0; }

// Collects string values and checks the limits of the format.
bool collect(const DataBlock &b, Tab<const char *> &strs)
{
  if (b.paramCount() > 65535 || b.blockCount() > 65535)
    return false;
  for (int i = 0, n = b.paramCount(); i < n; i++)
  {
    if (b.getParamNameId(i) < 0 || b.getParamNameId(i) >= (1 << 24))
      return false;
    if (b.getParamType(i) == DataBlock::TYPE_STRING)
    {
      const char *s = b.getStrAt(i);
      if (strlen(s) > MAX_STR)
        return false;
      strs.push_back(s);
    }
  }
  for (int i = 0, n = b.blockCount(); i < n; i++)
  {
    const DataBlock *sb = b.getBlock(i);
    if (sb->getBlockNameId() < 0 || sb->getBlockNameId() >= (1 << 24))
      return false;
    if (!collect(*sb, strs))
      return false;
  }
  return true;
}

void write_block(BinOut &o, const DataBlock &b, const Tab<const char *> &strs)
{
  int P = b.paramCount(), B = b.blockCount();
  o.u16(P);
  o.u16(B);
  for (int i = 0; i < P; i++)
  {
    int t = b.getParamType(i);
    uint32_t h = (uint32_t(b.getParamNameId(i)) & 0xFFFFFF) | (uint32_t(t) << 24);
    if (t == DataBlock::TYPE_BOOL && b.getBoolAt(i))
      h |= 0x80000000u;
    o.u32(h);
  }
  for (int i = 0; i < P; i++)
  {
    auto f = [&](float v) {
      uint32_t w;
      memcpy(&w, &v, 4);
      o.u32(w);
    };
    switch (b.getParamType(i))
    {
      case DataBlock::TYPE_STRING:
      {
        const char *s = b.getStrAt(i);
        const char *const *it = std::lower_bound(strs.begin(), strs.end(), s, str_less);
        o.u32(uint32_t(it - strs.begin()));
        break;
      }
      case DataBlock::TYPE_INT: o.u32(uint32_t(b.getIntAt(i))); break;
      case DataBlock::TYPE_REAL: f(b.getRealAt(i)); break;
      case DataBlock::TYPE_POINT2:
      {
        Point2 p = b.getPoint2At(i);
        f(p.x), f(p.y);
        break;
      }
      case DataBlock::TYPE_POINT3:
      {
        Point3 p = b.getPoint3At(i);
        f(p.x), f(p.y), f(p.z);
        break;
      }
      case DataBlock::TYPE_POINT4:
      {
        Point4 p = b.getPoint4At(i);
        f(p.x), f(p.y), f(p.z), f(p.w);
        break;
      }
      case DataBlock::TYPE_IPOINT2:
      {
        IPoint2 p = b.getIPoint2At(i);
        o.u32(uint32_t(p.x)), o.u32(uint32_t(p.y));
        break;
      }
      case DataBlock::TYPE_IPOINT3:
      {
        IPoint3 p = b.getIPoint3At(i);
        o.u32(uint32_t(p.x)), o.u32(uint32_t(p.y)), o.u32(uint32_t(p.z));
        break;
      }
      case DataBlock::TYPE_E3DCOLOR:
      {
        uint32_t c = b.getE3dcolorAt(i).u;
        o.u32((c << 8) | (c >> 24));
        break;
      }
      case DataBlock::TYPE_MATRIX:
      {
        TMatrix m = b.getTmAt(i);
        for (int k = 0; k < 12; k++)
          f((&m.m[0][0])[k]);
        break;
      }
      case DataBlock::TYPE_INT64: o.u64(uint64_t(b.getInt64At(i))); break;
      default: break;
    }
  }
  for (int i = 0; i < B; i++)
  {
    const DataBlock *sb = b.getBlock(i);
    o.u32(uint32_t(sb->getBlockNameId()));
    write_block(o, *sb, strs);
  }
}
} // namespace

void DataBlock::writeBinaryBlock(const DataBlock &blk, IGenSave &cwr, const Tab<const char *> &sorted_strings,
  bool native_order)
{
  BinOut o;
  o.rev = !native_order;
  write_block(o, blk, sorted_strings);
  cwr.write(o.buf.data(), int(o.buf.size()));
}

bool DataBlock::saveToBinaryStream(IGenSave &cwr, bool native_order) const
{
  if (!isRoot() || isSharedNameMap() || !getNameMap())
  {
    // A sub-block becomes a file of its own holding only the names it uses.
    DataBlock tmp(default_allocator, hashBits());
    tmp.setFrom(this);
    return tmp.saveToBinaryStream(cwr, native_order);
  }
  const DataBlockNM &nm = *getNameMap();
  Tab<const char *> strs;
  if (!collect(*this, strs))
    return false;
  std::sort(strs.begin(), strs.end(), str_less);
  strs.resize(
    std::unique(strs.begin(), strs.end(), [](const char *a, const char *b) { return strcmp(a, b) == 0; }) - strs.begin());

  int S = nm.bucketCount();
  uint32_t total = 0;
  for (int b = 0; b < S; b++)
  {
    total += uint32_t(nm.bucket(b).size());
    for (const char *n : nm.bucket(b))
      if (strlen(n) > MAX_STR)
        return false;
  }
  if (S <= 0 || S > 0x3FFF)
    return false;

  BinOut o;
  o.rev = !native_order;
  o.buf.reserve(4096);
  // name table, compact hashed layout
  int code = total == 0 ? 0 : total <= 255 ? 1 : total <= 65535 ? 2 : 3;
  o.u16(uint32_t(S) | (uint32_t(code) << 14));
  uint64_t counted = 2;
  if (code == 1)
    o.u8(total), counted += 1;
  else if (code == 2)
    o.u16(total), counted += 2;
  else if (code == 3)
    o.u32(total), counted += 4;
  for (int b = 0; b < S; b++)
    for (const char *n : nm.bucket(b))
    {
      uint32_t len = uint32_t(strlen(n));
      o.prefix(len);
      o.bytes(n, len);
      counted += prefix_len(len) + len;
    }
  o.pad(counted);

  // string table
  if (strs.empty())
    o.u32(0);
  else
  {
    uint64_t Ssum = 0;
    for (const char *s : strs)
    {
      uint32_t len = uint32_t(strlen(s));
      Ssum += prefix_len(len) + len;
    }
    if (Ssum > (1u << 28))
      return false;
    uint32_t cnt = uint32_t(strs.size());
    int scode = cnt <= 255 ? 1 : cnt <= 65535 ? 2 : 3;
    int width = scode == 3 ? 4 : scode;
    o.u32(uint32_t(Ssum) | (uint32_t(scode) << 30));
    if (scode == 1)
      o.u8(cnt);
    else if (scode == 2)
      o.u16(cnt);
    else
      o.u32(cnt);
    for (const char *s : strs)
    {
      uint32_t len = uint32_t(strlen(s));
      o.prefix(len);
      o.bytes(s, len);
    }
    o.pad(uint64_t(width) + Ssum);
  }
  write_block(o, *this, strs);

  uint32_t hintKb = (blkio::arena_used_bytes(*this) + 1023) / 1024;
  if (hintKb > 0x7FFF)
    hintKb = 0x7FFF;
  uint32_t hdr[3] = {SIG_BBF, 3u | (hintKb << 16) | (native_order ? 0u : 0x80000000u), uint32_t(o.buf.size())};
  if (!native_order)
    hdr[2] = bswap32(hdr[2]);
  cwr.write(hdr, 12);
  cwr.write(o.buf.data(), int(o.buf.size()));
  return true;
}

bool DataBlock::saveToBinaryFile(const char *fname, bool native_order) const
{
  return blkio::save_replacing(fname, [&](IGenSave &cb) { return saveToBinaryStream(cb, native_order); });
}
