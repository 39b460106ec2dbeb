// The scene's string table: (hash, string) entries over one pool block with an open-addressed
// table for the lookups, the keyword values at fixed offsets of every pool.
#include <vxGUI/vxGuiProps.h>
#include <vxGUI/vxGuiScene.h>

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <memory/vx_memBase.h>

#include <algorithm>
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

namespace
{
// str_hash over text's n bytes.
uint32_t hash_bytes(const char *text, size_t n)
{
  // h = h * M + b for every byte, four bytes a step: h * M^4 + (b0 M^3 + b1 M^2 + b2 M + b3)
  // is the same number, and the inner sum does not wait for h.
  constexpr uint32_t M = 2147059363u, M2 = M * M, M3 = M2 * M, M4 = M3 * M;
  const unsigned char *p = (const unsigned char *)text;
  uint32_t h = p[0];
  auto sb = [](unsigned char c) { return uint32_t(int32_t(int8_t(c))); };
  for (; n >= 4; n -= 4, p += 4)
    h = h * M4 + (sb(p[0]) * M3 + sb(p[1]) * M2 + sb(p[2]) * M + sb(p[3]));
  for (; n; n--, p++)
    h = h * M + sb(*p);
  return h;
}
} // namespace

uint32_t str_hash(const char *text) { return hash_bytes(text, strlen(text)); }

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
  registerKeywordValues();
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

Tab<StrTable::Entry> StrTable::sortedEntries() const
{
  Tab<Entry> sorted(entries);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entry &a, const Entry &b) { return a.hash < b.hash; });
  return sorted;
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
  renewals++;
  entries.clear();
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
  rebuildSlots();
  for (const char *kw : keyword_values)
    addString(kw);
}

namespace
{
// Its address names the thread.
thread_local char this_thread_marker;
} // namespace

StrTable::LockHeld::LockHeld(StrTable &t) : table(t)
{
  // Only the scope that named its thread clears the name: a thread is named only while it is
  // inside its own scope, and so inside its own lock. A name already there (this thread's
  // outer scope, or another thread's) costs a plain read and changes nothing.
  const void *holder = table.lockHolder.load(std::memory_order_relaxed);
  if (holder)
    return;
  named = table.lockHolder.compare_exchange_strong(holder, &this_thread_marker, std::memory_order_relaxed);
}

StrTable::LockHeld::~LockHeld()
{
  if (named)
    table.lockHolder.store(nullptr, std::memory_order_relaxed);
}

const char *StrTable::addString(const char *text)
{
  // A change of the scene's table: under its lock (a detached job interns too). Only this
  // thread writes its own marker here, and only while it holds the lock.
  std::unique_lock<CriticalSection> lock;
  if (scene && lockHolder.load(std::memory_order_relaxed) != &this_thread_marker)
    lock = std::unique_lock<CriticalSection>(scene->sceneLock);
  if (!text || !*text)
    return poolBegin;
  if (contains(text))
    return text;
  const size_t len = strlen(text);
  const uint32_t h = hash_bytes(text, len);
  if (const char *found = lookup(text, h))
    return found;
  if (uint64_t(pool->used) + len + 1 > pool->capacity)
    return nullptr;
  char *dst = poolBegin + pool->used;
  memcpy(dst, text, len + 1);
  pool->used += uint32_t(len + 1);
  entries.push_back(Entry{h, dst});
  if ((entries.size() + 1) * 2 > slots.size())
    rebuildSlots();
  else
    addSlot(h, dst);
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
