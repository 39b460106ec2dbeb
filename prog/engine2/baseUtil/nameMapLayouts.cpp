// The stream layouts of the name maps: the NameMap layout (NameMap, SeqHashNameMap), the
// legacy and the compact hashed layouts (HashNameMap), and the id remap of the hashed
// readers. Written and read through IGenSave / IGenLoad only. The readers use the
// non-fatal try-read throughout, so a table cut short or lying about its sizes is refused
// with false instead of ending the process, and nothing is allocated beyond the bytes
// the stream really holds (plus one name).
#include <util/vx_nameMap.h>
#include <util/vx_seqHashNameMap.h>
#include <ioSys/vx_genIo.h>
#include <debug/vx_fatal.h>
#include <string.h>

namespace
{
// Writers stop with VX_FATAL on a larger count, while readers return false before they read any
// name.
constexpr uint32_t MAX_SLOTS = 65535;            // the NameMap and legacy layouts
constexpr uint32_t MAX_U16_NAME_LEN = 32766;     // names in the u16-length layouts
constexpr uint32_t MAX_COMPACT_TOTAL = 0x200000; // names in the compact layout
constexpr uint32_t MAX_COMPACT_NAME_LEN = 0x2FFFFF;
// The bucket count shares a 16-bit header with a 2-bit code, which leaves it 14 bits.
constexpr int MAX_COMPACT_BUCKETS = 0x3FFF;

uint16_t swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

const uint8_t ZERO_PAD[4] = {0, 0, 0, 0};

// Puts integers out in native or swapped byte order, depending on the flag. Single bytes and name
// characters are the same in both orders.
struct Writer
{
  IGenSave &cb;
  bool native;

  void u8(uint8_t v) { cb.write(&v, 1); }
  void u16(uint16_t v)
  {
    v = native ? v : swap16(v);
    cb.write(&v, 2);
  }
  void u32(uint32_t v)
  {
    v = native ? v : swap32(v);
    cb.write(&v, 4);
  }
  void bytes(const void *p, uint32_t n)
  {
    if (n)
      cb.write(p, int(n));
  }
  // Zero bytes that make a run of n bytes a multiple of 4.
  void pad(uint64_t n)
  {
    // A run of 10 bytes gets 2 more, a run of 12 none.
    if (n % 4)
      cb.write(ZERO_PAD, int(4 - n % 4));
  }
};

// Mirror of Writer. Its reads report a short stream through their result, so callers can chain
// them and stop at the first failure.
struct Reader
{
  IGenLoad &cb;
  bool native;

  // A zero length succeeds without touching the stream, so an empty name is not mistaken for a
  // short read.
  bool bytes(void *p, uint32_t n) { return n == 0 || cb.tryRead(p, int(n)) == int(n); }
  bool u8(uint8_t &v) { return bytes(&v, 1); }
  bool u16(uint16_t &v)
  {
    if (!bytes(&v, 2))
      return false;
    v = native ? v : swap16(v);
    return true;
  }
  bool u32(uint32_t &v)
  {
    if (!bytes(&v, 4))
      return false;
    v = native ? v : swap32(v);
    return true;
  }
  // Skips the zero bytes that make a run of n bytes a multiple of 4.
  bool pad(uint64_t n)
  {
    uint8_t buf[4];
    return n % 4 == 0 || bytes(buf, uint32_t(4 - n % 4));
  }
  // A name of len bytes as a terminated copy on mem; null on a short read.
  char *name(uint32_t len, IMemAlloc *mem)
  {
    char *s = (char *)mem->alloc(len + 1);
    if (!bytes(s, len))
    {
      mem->free(s);
      return nullptr;
    }
    // The stream holds no terminators, since lengths are stored separately, so the terminator is
    // added here.
    s[len] = 0;
    return s;
  }
  // A run of n u16 values.
  bool u16s(Tab<uint16_t> &out, uint32_t n)
  {
    out.resize(n);
    if (!bytes(out.data(), n * 2))
      return false;
    if (!native)
      for (uint16_t &v : out)
        v = swap16(v);
    return true;
  }
};

uint32_t u16_name_len(const char *s, const char *what)
{
  // A null slot is stored with length 0 to keep later ids in place. NameMap::load turns it into an
  // empty string that counts as live.
  size_t len = s ? strlen(s) : 0;
  if (len > MAX_U16_NAME_LEN)
    VX_FATAL("%s: a name of %d bytes does not fit the layout (at most %d)", what, int(len), int(MAX_U16_NAME_LEN));
  return uint32_t(len);
}

// The NameMap layout of n names given by get(i).
template <typename Get>
void save_name_map_layout(Writer &w, uint32_t n, Get get, const char *what)
{
  if (n > MAX_SLOTS)
    VX_FATAL("%s: %d names do not fit the layout (at most %d)", what, int(n), int(MAX_SLOTS));
  w.u32(n);
  // The run leaves out the 4-byte count, which cannot change the remainder by 4. For "ab" and
  // "bcd" it is 4 + 5 = 9, so 3 padding bytes follow.
  uint64_t run = uint64_t(n) * 2;
  for (uint32_t i = 0; i < n; i++)
    w.u16(uint16_t(u16_name_len(get(i), what)));
  // Characters come in a second pass, after the whole length table, because the reader takes all
  // the lengths before the first name.
  for (uint32_t i = 0; i < n; i++)
    if (const char *s = get(i))
    {
      uint32_t len = uint32_t(strlen(s));
      w.bytes(s, len);
      run += len;
    }
  w.pad(run);
}
} // namespace

void NameMap::save(IGenSave &cb, bool native_order) const
{
  Writer w{cb, native_order};
  save_name_map_layout(
    w, uint32_t(names.size()), [this](uint32_t i) { return names[i]; }, "NameMap::save");
}

bool NameMap::load(IGenLoad &cb, bool native_order)
{
  // Clearing first, and again on later failures, means that a refused stream leaves the map empty.
  clear();
  Reader r{cb, native_order};
  uint32_t n;
  if (!r.u32(n) || n > MAX_SLOTS)
    return false;
  Tab<uint16_t> lens;
  if (!r.u16s(lens, n))
    return false;
  uint64_t run = uint64_t(n) * 2;
  for (uint16_t len : lens)
    if (len > MAX_U16_NAME_LEN)
      return false;
  names.reserve(n);
  for (uint16_t len : lens)
  {
    char *s = r.name(len, string_allocator);
    if (!s)
    {
      // Names already pushed are released here although the live count is not set yet, because
      // clear() walks the slots.
      clear();
      return false;
    }
    names.push_back(s);
    run += len;
  }
  live = int(n);
  if (!r.pad(run))
  {
    clear();
    return false;
  }
  return true;
}

// Translates an id from a hashed table stored with another bucket count. An old id is bucket +
// position * rows: with 4 rows, id 9 is bucket 1, position 2, so the answer is remap[1][2]. The
// readers leave the remap empty when the bucket counts match; this then returns -1, and callers
// must keep the old ids as they are.
int remap_name_id(const NameIdRemap &remap, int old_id)
{
  int64_t rows = remap.size();
  if (old_id < 0 || rows == 0)
    return -1;
  const Tab<int> &row = remap[old_id % rows];
  int64_t k = old_id / rows;
  return k < row.size() ? row[k] : -1;
}

// Appends an owned name to a bucket list (capacity in steps of 8, as the map's own adds);
// returns its position.
static int append_to_bucket(Tab<char *> &list, char *name, int &name_count)
{
  if (list.size() == list.capacity())
    list.reserve((list.size() / 8 + 1) * 8);
  list.push_back(name);
  name_count++;
  return int(list.size() - 1);
}

static uint32_t stored_total(const Tab<Tab<char *>> &buckets)
{
  uint64_t n = 0;
  for (const Tab<char *> &bk : buckets)
    n += uint64_t(bk.size());
  // Clamped and not wrapped, so that a huge total still fails the limit test in saveLegacy.
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n);
}

void HashNameMap::saveLegacy(IGenSave &cb, bool native_order) const
{
  static const char *what = "HashNameMap::saveLegacy";
  Writer w{cb, native_order};
  uint32_t total_names = stored_total(buckets);
  if (total_names > MAX_SLOTS || buckets.size() > 0xFFFF)
    VX_FATAL("%s: %d names in %d buckets do not fit the layout", what, int(total_names), int(buckets.size()));
  w.u32(total_names);
  w.u16(uint16_t(buckets.size()));
  // Starts at 2 for the bucket count; the 4-byte total before it does not affect the padding. Each
  // bucket then adds its own count and its lengths.
  uint64_t run = 2;
  for (const Tab<char *> &bk : buckets)
  {
    w.u16(uint16_t(bk.size()));
    for (const char *s : bk)
      w.u16(uint16_t(u16_name_len(s, what)));
    run += 2 + uint64_t(bk.size()) * 2;
  }
  // Must visit names in the same order as the lengths above, since the reader matches the two by
  // order alone.
  for (const Tab<char *> &bk : buckets)
    for (const char *s : bk)
      if (s)
      {
        uint32_t len = uint32_t(strlen(s));
        w.bytes(s, len);
        run += len;
      }
  w.pad(run);
}

void HashNameMap::save(IGenSave &cb, bool native_order) const
{
  Writer w{cb, native_order};
  uint32_t total_names = stored_total(buckets);
  // The code tells the reader how wide the total is: none, 1, 2 or 4 bytes. 300 names give code 2,
  // and with 64 buckets the header is 64 | 0x8000 = 0x8040.
  int code = total_names == 0 ? 0 : total_names <= 0xFF ? 1 : total_names <= 0xFFFF ? 2 : 3;
  if (buckets.size() > MAX_COMPACT_BUCKETS)
    VX_FATAL("HashNameMap::save: %d buckets do not fit the layout", int(buckets.size()));
  w.u16(uint16_t(buckets.size() | (code << 14)));
  uint64_t run = 2;
  switch (code)
  {
    case 1: w.u8(uint8_t(total_names)), run += 1; break;
    case 2: w.u16(uint16_t(total_names)), run += 2; break;
    case 3: w.u32(total_names), run += 4; break;
    default: break;
  }
  for (const Tab<char *> &bk : buckets)
    for (const char *s : bk)
    {
      size_t len = s ? strlen(s) : 0;
      if (len > MAX_COMPACT_NAME_LEN)
        VX_FATAL("HashNameMap::save: a name of %d bytes does not fit the layout", int(len));
      // The top bits of the first byte give the prefix size: below 0x80 one byte, 0x80 to 0xBF
      // two, from 0xC0 three. A length of 300 (0x12C) becomes 0x81 0x2C. The high byte goes first
      // regardless of the native flag.
      if (len <= 0x7F)
        w.u8(uint8_t(len)), run += 1;
      else if (len <= 0x3FFF)
      {
        uint8_t p[2] = {uint8_t(0x80 | (len >> 8)), uint8_t(len & 0xFF)};
        w.bytes(p, 2), run += 2;
      }
      else
      {
        uint8_t p[3] = {uint8_t(0xC0 | (len >> 16)), uint8_t((len >> 8) & 0xFF), uint8_t(len & 0xFF)};
        w.bytes(p, 3), run += 3;
      }
      // For a null name the length is 0, and bytes() returns without using the pointer.
      w.bytes(s, uint32_t(len));
      run += len;
    }
  w.pad(run);
}

bool HashNameMap::loadLegacy(IGenLoad &cb, bool native_order, NameIdRemap &remap)
{
  freeNames();
  remap.reset();
  Reader r{cb, native_order};
  uint32_t stored;
  uint16_t s_buckets;
  if (!r.u32(stored) || stored > MAX_SLOTS || !r.u16(s_buckets))
    return false;
  const int own = bucketCount();
  const bool same = s_buckets == own;
  if (own == 0 || s_buckets == 0) // a map without buckets holds no names
    return same && stored == 0 && r.pad(2);

  // Every count and length first, checked against the total, then the names.
  Tab<uint16_t> counts, lens;
  uint64_t run = 2, counted = 0;
  counts.reserve(s_buckets);
  for (int b = 0; b < s_buckets; b++)
  {
    uint16_t n;
    // Tested before the lengths are read, so that the buckets together cannot claim more names
    // than the stored total.
    if (!r.u16(n) || counted + n > stored)
      return false;
    Tab<uint16_t> l;
    if (!r.u16s(l, n))
      return false;
    for (uint16_t len : l)
      if (len > MAX_U16_NAME_LEN)
        return false;
    // The lengths of all buckets go into one flat list, which li later walks in the same bucket
    // and position order.
    lens.append(l.data(), l.size());
    counts.push_back(n);
    counted += n;
    run += 2 + uint64_t(n) * 2;
  }

  if (!same)
  {
    // One row per stored bucket. With equal bucket counts no rows are made, because the ids do not
    // change.
    remap.reserve(s_buckets);
    for (int b = 0; b < s_buckets; b++)
    {
      remap.push_back(Tab<int>(general_allocator));
      remap.back().reserve(counts[b]);
    }
  }
  int64_t li = 0;
  for (int b = 0; b < s_buckets; b++)
    for (int k = 0; k < counts[b]; k++, li++)
    {
      char *s = r.name(lens[li], nameAlloc);
      if (!s)
        return false;
      run += lens[li];
      if (same) // stored bucket and position: every id stays as it was
        append_to_bucket(buckets[b], s, nameCount);
      else
      {
        // Another bucket count means rehashing. With 8 own buckets, a hash of 13 goes to bucket 5,
        // and at position 2 the new id is 5 + 2 * 8 = 21. Appending to row b in stored order makes
        // the row index equal the old position.
        int nb = int(str_hash_djb2(s) % uint32_t(own));
        int p = append_to_bucket(buckets[nb], s, nameCount);
        remap[b].push_back(nb + p * own);
      }
    }
  return r.pad(run);
}

bool HashNameMap::load(IGenLoad &cb, bool native_order, NameIdRemap &remap)
{
  freeNames();
  remap.reset();
  Reader r{cb, native_order};
  uint16_t header;
  if (!r.u16(header))
    return false;
  const int code = header >> 14;
  // Code 0 is an empty table: no total follows, just the 2 bytes that pad the header, and the
  // remap stays empty.
  if (code == 0)
    return r.pad(2);
  uint32_t stored = 0;
  uint64_t run = 2;
  if (code == 1)
  {
    uint8_t v;
    if (!r.u8(v))
      return false;
    stored = v, run += 1;
  }
  else if (code == 2)
  {
    uint16_t v;
    if (!r.u16(v))
      return false;
    stored = v, run += 2;
  }
  else
  {
    if (!r.u32(stored))
      return false;
    run += 4;
  }
  if (stored > MAX_COMPACT_TOTAL)
    return false;
  const int s_buckets = header & 0x3FFF;
  // Only a non-zero power of two passes: 64 & 63 is 0, while 48 & 47 is 32 and is refused.
  if (s_buckets == 0 || (s_buckets & (s_buckets - 1)) != 0)
    return false;
  const int own = bucketCount();
  if (own == 0) // a map without buckets holds no names
    return false;
  const bool same = s_buckets == own;
  if (!same)
  {
    remap.reserve(s_buckets);
    for (int b = 0; b < s_buckets; b++)
      remap.push_back(Tab<int>(general_allocator));
  }

  for (uint32_t i = 0; i < stored; i++)
  {
    uint8_t p[3];
    if (!r.u8(p[0]))
      return false;
    uint32_t len = p[0], prefix = 1;
    if (p[0] >= 0x80)
    {
      prefix = p[0] >= 0xC0 ? 3 : 2;
      if (!r.bytes(p + 1, prefix - 1))
        return false;
      // Drops the two size bits, then appends the remaining bytes, high first: 0x81 0x2C gives (1
      // << 8) | 0x2C = 300.
      len = p[0] & 0x3F;
      for (uint32_t j = 1; j < prefix; j++)
        len = (len << 8) | p[j];
    }
    char *s = r.name(len, nameAlloc);
    if (!s)
      return false;
    run += prefix + len;
    uint32_t h = str_hash_djb2(s);
    int nb = int(h % uint32_t(own));
    int pos = append_to_bucket(buckets[nb], s, nameCount);
    // This layout stores no bucket for a name, so the old one is recomputed from the hash. Names
    // were written bucket by bucket, so the row index again equals the old position.
    if (!same)
      remap[h % uint32_t(s_buckets)].push_back(nb + pos * own);
  }
  if (!same)
  {
    for (Tab<char *> &bk : buckets)
      bk.shrink_to_fit();
    for (Tab<int> &row : remap)
      row.shrink_to_fit();
  }
  return r.pad(run);
}

void SeqHashNameMap::save(IGenSave &cb, bool native_order)
{
  // Saving also fixes the numbering getNameId answers with, so it has to run before ids are asked
  // for. Buckets of 2, 0 and 3 names start at 0, 2 and 2, which makes the second name of the third
  // bucket id 3.
  bucketStart.resize(buckets.size());
  Tab<const char *> order(buckets.getAllocator());
  order.reserve(nameCount);
  for (int64_t b = 0; b < buckets.size(); b++)
  {
    bucketStart[b] = int(order.size());
    // Gathers pointers only; the strings still belong to the buckets.
    order.append((const char *const *)buckets[b].data(), buckets[b].size());
  }
  Writer w{cb, native_order};
  save_name_map_layout(
    w, uint32_t(order.size()), [&order](uint32_t i) { return order[i]; }, "SeqHashNameMap::save");
}

int SeqHashNameMap::getNameId(const char *name) const
{
  // Without a start index for each bucket there is no numbering yet, so the answer is -1 even for
  // a name that is present.
  if (!name || buckets.empty() || bucketStart.size() != buckets.size())
    return -1;
  int b = int(str_hash_djb2(name) % uint32_t(buckets.size()));
  const Tab<char *> &bk = buckets[b];
  for (int64_t p = 0; p < bk.size(); p++)
    if (strcmp(bk[p], name) == 0)
      return bucketStart[b] + int(p);
  return -1;
}
