// The managed textures' name map and the normalised form of texture names.
#include <3d/vx_texMetaData.h>
#include <memory/vx_memBase.h>
#include <util/vx_fileName.h>

#include "internal/texNameMap.h"

#include <string.h>

namespace texmgr
{
namespace
{
// Characters that may take a name off the one-pass path: a suffix mark, separators and
// quotes simplify_file_name changes, and the two that start "//" or a "." component.
enum : uint8_t
{
  KIND_NONE,
  KIND_ALWAYS,
  KIND_SLASH,
  KIND_DOT,
};
// Filled at compile time, so classifying a character is one table read. Characters not listed stay
// KIND_NONE, which is zero and lets the copying loop pass them with a single test.
struct CharKinds
{
  uint8_t t[256] = {};
  constexpr CharKinds()
  {
    t[uint8_t('?')] = t[uint8_t('\\')] = t[uint8_t('"')] = t[uint8_t('\'')] = KIND_ALWAYS;
    t[uint8_t('/')] = KIND_SLASH;
    t[uint8_t('.')] = KIND_DOT;
  }
  constexpr uint8_t operator[](unsigned char c) const { return t[c]; }
};
constexpr CharKinds char_kind;

// Whether simplify_file_name could change the text: separators to turn or merge, blanks or
// quotes to trim, "." and ".." components.
bool may_simplify(const char *s, int len)
{
  if (len == 0)
    return false;
  if ((unsigned char)s[0] <= ' ' || (unsigned char)s[len - 1] <= ' ')
    return true;
  for (int i = 0; i < len; i++)
  {
    char c = s[i];
    if (c == '\\' || c == '"' || c == '\'')
      return true;
    if (c == '/' && i + 1 < len && s[i + 1] == '/')
      return true;
    // A dot matters only at the start of a component. "a/./b" and "a/.." are caught, while "a/.b"
    // and "a/..b" are ordinary names because other text follows the dots.
    if (c == '.' && (i == 0 || s[i - 1] == '/'))
    {
      int j = i + 1;
      if (j < len && s[j] == '.')
        j++;
      if (j == len || s[j] == '/')
        return true;
    }
  }
  return false;
}

inline uint64_t mix(uint64_t h, uint64_t w)
{
  h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 31);
}
} // namespace

uint32_t name_hash(const char *s, int len)
{
  // The length seeds the hash because the last block is padded with zeros, which alone could not
  // tell a short tail from one ending in zero bytes.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ uint64_t(len);
  int i = 0;
  for (; i + 8 <= len; i += 8)
  {
    uint64_t w;
    // memcpy reads eight bytes from any address, where a cast pointer would need alignment.
    memcpy(&w, s + i, 8);
    h = mix(h, w);
  }
  if (i < len)
  {
    uint64_t w = 0;
    memcpy(&w, s + i, size_t(len - i));
    h = mix(h, w);
  }
  h ^= h >> 29;
  h *= 0x94D049BB133111EBull;
  return uint32_t(h ^ (h >> 32));
}

NormName::~NormName()
{
  if (heap)
    string_allocator->free(heap);
}

// Quality ends as 1 for a full mark, 0 for a reduced one and -1 when the name gives none. Both
// paths below must produce the same text and hash for the same name, or lookups would miss. False
// for a null or empty name, a suffix that does not decode, or an empty base.
bool NormName::set(const char *s)
{
  if (!s || !*s)
    return false;
  quality = -1;
  // The common name: short, no suffix, nothing to simplify; copied lower-case in one pass.
  {
    const unsigned char *u = (const unsigned char *)s;
    bool plain = u[0] > ' ';
    int i = 0;
    // Starting with a slash makes a leading dot count as the start of a component; the test of i
    // still lets one leading slash pass.
    unsigned char prev = '/';
    for (; plain && u[i] && i < int(sizeof(local)) - 1; i++)
    {
      unsigned char c = u[i];
      if (uint8_t k = char_kind[c])
        plain = !(k == KIND_ALWAYS || (k == KIND_SLASH && prev == '/' && i) || (k == KIND_DOT && prev == '/'));
      local[i] = char(lower_case_table[c]);
      prev = c;
    }
    // u[i] is non-zero when the loop stopped early or the name did not fit in local. Such names,
    // and those ending in a blank, take the longer path.
    if (plain && !u[i] && prev > ' ')
    {
      local[i] = 0;
      str = local;
      len = i;
      hash = name_hash(local, i);
      return true;
    }
  }
  const char *q = strrchr(s, '?');
  int base_len;
  if (q)
  {
    TextureMetaData md;
    if (!md.decodeData(s, false))
      return false;
    base_len = int(q - s);
    if (md.qualityMarks & TextureMetaData::QMARK_FULL)
      quality = 1;
    else if (md.qualityMarks & TextureMetaData::QMARK_REDUCED)
      quality = 0;
  }
  else
    base_len = int(strlen(s));

  char *buf = local;
  if (base_len >= int(sizeof(local)))
    buf = heap = (char *)string_allocator->alloc(size_t(base_len) + 1);
  memcpy(buf, s, size_t(base_len));
  buf[base_len] = 0;
  if (may_simplify(buf, base_len))
  {
    // Works in place in a buffer of base_len + 1 bytes, so the simplified text must not be longer
    // than the input.
    simplify_file_name(buf);
    base_len = int(strlen(buf));
  }
  for (int i = 0; i < base_len; i++)
    buf[i] = char(lower_case_table[(unsigned char)buf[i]]);
  str = buf;
  len = base_len;
  hash = name_hash(buf, base_len);
  return len > 0;
}

TexNameMap::~TexNameMap()
{
  forEachKey([this](char *&k) { freeKey(k); });
  default_allocator->free(slots);
  slots = nullptr;
  mask = 0;
  live = 0;
}

// Keys that isPacked recognises were not allocated one by one and must not be freed here.
void TexNameMap::freeKey(char *k)
{
  if (k && !(isPacked && isPacked(k)))
    string_allocator->free(k);
}

int TexNameMap::find(const NormName &n) const
{
  if (!slots)
    return -1;
  // Linear probing ends at the first empty slot. add keeps at least three tenths of the table
  // free, so there is one to reach.
  for (uint32_t i = n.hash & mask;; i = (i + 1) & mask)
  {
    const Slot &s = slots[i];
    if (s.idx == EMPTY)
      return -1;
    if (s.idx >= 0 && s.hash == n.hash && s.len == n.len && memcmp(s.key, n.str, size_t(n.len)) == 0)
      return s.idx;
  }
}

// cap must be a power of two, since mask replaces a division, and larger than the number of live
// entries. The entries move with their key pointers, so no key is copied or freed.
void TexNameMap::rehash(uint32_t cap)
{
  uint32_t old_cap = slots ? mask + 1 : 0;
  Slot *old = slots;
  slots = (Slot *)default_allocator->alloc(sizeof(Slot) * cap);
  for (uint32_t i = 0; i < cap; i++)
    slots[i] = Slot{0, EMPTY, nullptr, 0};
  mask = cap - 1;
  for (uint32_t j = 0; j < old_cap; j++)
    if (old[j].idx >= 0)
    {
      uint32_t i = old[j].hash & mask;
      while (slots[i].idx != EMPTY)
        i = (i + 1) & mask;
      slots[i] = old[j];
    }
  default_allocator->free(old);
}

void TexNameMap::add(const NormName &n, int idx)
{
  // Grows before the load passes 70%: 64 slots take 44 entries, and the 45th (450 > 448) doubles
  // the table first. Duplicates are not looked for, so the caller must know the name is new.
  if (!slots || uint64_t(live + 1) * 10 > uint64_t(mask + 1) * 7)
    rehash(slots ? (mask + 1) * 2 : 64);
  uint32_t i = n.hash & mask;
  while (slots[i].idx != EMPTY)
    i = (i + 1) & mask;
  char *k = (char *)string_allocator->alloc(size_t(n.len) + 1);
  memcpy(k, n.str, size_t(n.len) + 1);
  slots[i] = Slot{n.hash, idx, k, n.len};
  live++;
}

// hash must be the one the entry was added with, as it gives the slot where the probe starts; the
// index alone then identifies the entry.
bool TexNameMap::remove(uint32_t hash, int idx)
{
  if (!slots)
    return false;
  uint32_t i = hash & mask;
  for (;; i = (i + 1) & mask)
  {
    if (slots[i].idx == EMPTY)
      return false;
    if (slots[i].idx == idx)
      break;
  }
  freeKey(slots[i].key);
  live--;
  // Shift back every following entry whose home slot does not lie between the hole and it.
  for (uint32_t j = (i + 1) & mask;; j = (j + 1) & mask)
  {
    if (slots[j].idx == EMPTY)
      break;
    uint32_t home = slots[j].hash & mask;
    // With the hole at 5 and an entry at 7, home 6 stays and home 5 moves back. The second form is
    // for a probe that wraps: hole 62, entry 1, home 63 stays, home 62 moves. Leaving a plain gap
    // would hide later entries from find.
    bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (stays)
      continue;
    slots[i] = slots[j];
    i = j;
  }
  slots[i] = Slot{0, EMPTY, nullptr, 0};
  // A table mostly emptied shrinks, so its probes stay within the cache.
  if (mask + 1 > 16384 && uint64_t(live) * 8 < uint64_t(mask + 1))
    rehash((mask + 1) / 2);
  return true;
}
} // namespace texmgr
