// The scene's string table: a sorted array of (hash, string) over one pool block with an
// open-addressed table for the lookups, the keyword values at fixed offsets of every pool.
#include <vxGUI/vxGuiProps.h>
#include <vxGUI/vxGuiScene.h>

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <memory/vx_memBase.h>

#include <mutex>
#include <string.h>

namespace vxgui
{
void (*str_pool_retire_hook)(const char *bytes, uint32_t size) = nullptr;

namespace
{
// In this order every fresh pool receives them, so each lands at its KeywordOfs offset.
const char *const keyword_values[] = {"~", "0", "1", "#", "!#", "no", "yes", "all", "none", "hide", "auto", "scroll",
  "hidden", "v-flow", "h-flow", "vertical", "horizontal", "static", "table", "absolute", "relative", "fixed", "root",
  "stretch", "expand", "repeat", "no-repeat", "pw-w", "ph-h", "sw-w", "sh-h", "(sw-w)/2,(sh-h)/2", "(pw-w)/2,(ph-h)/2",
  "w/2,h/2", "tr", "td", "reverse", "center", "top", "left", "bottom", "right", "repeat-x", "repeat-y", "aspect-ratio",
  "inside", "part", "expand-svg", "repeat-svg"};
static_assert(sizeof(keyword_values) / sizeof(keyword_values[0]) == 49);

constexpr uint32_t ANY_HASH = 0xFEF016E8u; // str_hash("*")
constexpr uint32_t VXUI_TAG = make_log_tag('V', 'X', 'U', 'I');

} // namespace

uint32_t str_hash(const char *text)
{
  // h = h * M + b for every byte, four bytes a step: h * M^4 + (b0 M^3 + b1 M^2 + b2 M + b3)
  // is the same number, and the inner sum does not wait for h.
  constexpr uint32_t M = 2147059363u, M2 = M * M, M3 = M2 * M, M4 = M3 * M;
  const unsigned char *p = (const unsigned char *)text;
  size_t n = strlen(text);
  uint32_t h = p[0];
  auto sb = [](unsigned char c) { return uint32_t(int32_t(int8_t(c))); };
  for (; n >= 4; n -= 4, p += 4)
    h = h * M4 + (sb(p[0]) * M3 + sb(p[1]) * M2 + sb(p[2]) * M + sb(p[3]));
  for (; n; n--, p++)
    h = h * M + sb(*p);
  return h;
}

StrPool *StrTable::allocPool(int pool_size)
{
  // Room for the keywords at least, so that their offsets hold in every pool.
  if (pool_size < KW_END)
    pool_size = KW_END;
  size_t block = (size_t(pool_size) + 15) & ~size_t(7);
  StrPool *p = (StrPool *)gui_allocator->alloc(block);
  p->capacity = uint32_t(block - sizeof(StrPool));
  p->used = 1;
  memset(p->bytes(), 0, p->capacity);
  return p;
}

void StrTable::retirePool(StrPool *old)
{
  if (!old)
    return;
#ifndef NDEBUG
  // Whoever still reads the old pool reads the marker instead of text that looks right.
  memset(old->bytes(), STR_POOL_RETIRED_BYTE, old->capacity);
  if (str_pool_retire_hook)
    str_pool_retire_hook(old->bytes(), old->capacity);
#endif
  gui_allocator->free(old);
}

StrTable::StrTable(ObjScene *owner, int pool_size, int reserve_entries) : scene(owner)
{
  entries.reserve(reserve_entries > 16 ? reserve_entries : 16);
  installPool(allocPool(pool_size));
  rebuildBuckets();
  registerKeywordValues();
}

void StrTable::rebuildBuckets()
{
  int64_t n = entries.size();
  int bits = MIN_BUCKET_BITS;
  while ((int64_t(2) << bits) < n)
    bits++;
  bucketBits = bits;
  int64_t count = int64_t(1) << bits;
  bucketStart.resize(count + 1);
  int shift = 32 - bits;
  int64_t i = 0;
  for (int64_t b = 0; b <= count; b++)
  {
    while (i < n && (int64_t(entries[i].hash >> shift)) < b)
      i++;
    bucketStart[b] = uint32_t(i);
  }
}

void StrTable::rebuildSlots()
{
  int64_t n = 64;
  while (n < entries.size() * 2 + 2)
    n *= 2;
  slots.resize(n);
  memset(slots.data(), 0, size_t(n) * sizeof(uint64_t));
  for (const Entry &e : entries)
    if (e.str)
      addSlot(e.hash, e.str);
}

void StrTable::addSlot(uint32_t h, const char *str)
{
  const int64_t mask = slots.size() - 1;
  uint64_t *s = slots.data();
  for (int64_t i = int64_t(h) & mask;; i = (i + 1) & mask)
    if (!uint32_t(s[i]))
    {
      s[i] = uint64_t(h) << 32 | uint32_t(str - poolBegin);
      return;
    }
}

const char *StrTable::lookup(const char *text, uint32_t h) const
{
  const int64_t mask = slots.size() - 1;
  const uint64_t *s = slots.data();
  for (int64_t i = int64_t(h) & mask;; i = (i + 1) & mask)
  {
    const uint64_t slot = s[i];
    const uint32_t ofs = uint32_t(slot);
    if (!ofs)
      return nullptr;
    if (uint32_t(slot >> 32) == h && strcmp(poolBegin + ofs, text) == 0)
      return poolBegin + ofs;
  }
}

int64_t StrTable::lowerBound(uint32_t h) const
{
  uint32_t b = h >> (32 - bucketBits);
  int64_t lo = bucketStart[b], hi = bucketStart[b + 1];
  const Entry *e = entries.data();
  while (hi - lo > 8)
  {
    int64_t mid = lo + (hi - lo) / 2;
    if (e[mid].hash < h)
      lo = mid + 1;
    else
      hi = mid;
  }
  while (lo < hi && e[lo].hash < h)
    lo++;
  return lo;
}

StrTable::~StrTable()
{
  if (pool)
    gui_allocator->free(pool);
}

void StrTable::installPool(StrPool *p)
{
  pool = p;
  poolBegin = p->bytes();
  poolEnd = poolBegin + p->capacity;
}

StrPool *StrTable::renewPool(int pool_size)
{
  StrPool *old = pool;
  installPool(allocPool(pool_size));
  entries.clear();
  rebuildBuckets();
  registerKeywordValues();
  return old;
}

void StrTable::registerKeywordValues()
{
  // "*" goes in first without a search: the table is empty, and every lookup relies on it
  // being there.
  Entry any{ANY_HASH, nullptr};
  if (pool->used + 2 <= pool->capacity)
  {
    char *dst = poolBegin + pool->used;
    dst[0] = '*';
    dst[1] = 0;
    pool->used += 2;
    any.str = dst;
  }
  entries.push_back(any);
  rebuildBuckets();
  rebuildSlots();
  for (const char *kw : keyword_values)
    addString(kw);
}

const char *StrTable::addString(const char *text)
{
  // A change of the scene's table: under its lock (a detached job interns too).
  std::unique_lock<CriticalSection> lock;
  if (scene)
    lock = std::unique_lock<CriticalSection>(scene->sceneLock);
  if (!text || !*text)
    return poolBegin;
  if (contains(text))
    return text;
  const uint32_t h = str_hash(text);
  if (const char *found = lookup(text, h))
    return found;
  size_t len = strlen(text);
  if (uint64_t(pool->used) + len + 1 > pool->capacity)
    return nullptr;
  char *dst = poolBegin + pool->used;
  memcpy(dst, text, len + 1);
  pool->used += uint32_t(len + 1);
  // Equal hashes stay adjacent in the sorted entries: a new one goes after those there.
  int64_t i = lowerBound(h);
  while (i < entries.size() && entries[i].hash == h)
    i++;
  entries.insert(i, Entry{h, dst});
  if ((entries.size() + 1) * 2 > slots.size())
    rebuildSlots();
  else
    addSlot(h, dst);
  // Every bucket after the new entry's starts one later.
  uint32_t *starts = bucketStart.data();
  for (int64_t b = int64_t(h >> (32 - bucketBits)) + 1, end = bucketStart.size(); b < end; b++)
    starts[b]++;
  if (entries.size() > (int64_t(2) << bucketBits))
    rebuildBuckets();
  return dst;
}

const char *StrTable::find(const char *text) const
{
  if (!text || !*text)
    return poolBegin;
  return lookup(text, str_hash(text));
}

void StrTable::reserve(int needed)
{
  logmessage(VXUI_TAG, "strTable mem shortage: poolSize=%d, usedSize=%d, reqSz=%d", pool->capacity, pool->used, needed);
  if (!scene)
    VX_FATAL("string table full (%d bytes) and no scene to make room", pool->capacity);
  scene->regatherStrTable(0);
  if (uint64_t(pool->capacity) < uint64_t(needed) + pool->used)
    scene->regatherStrTable(needed);
}
} // namespace vxgui
