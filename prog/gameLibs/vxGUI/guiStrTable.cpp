// The scene's string table: a sorted array of (hash, string) over one pool block, the keyword
// values at fixed offsets of every pool.
#include <vxGuiProps.h>
#include <vxGuiScene.h>

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <memory/vx_memBase.h>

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

// The first entry whose hash is not below h. Hashes are spread evenly over 32 bits, so the
// position is guessed from the value first; a guess that does not halve the range is followed
// by a plain halving step, which keeps the worst case logarithmic.
int64_t lower_bound_hash(const StrTable::Entry *e, int64_t n, uint32_t h)
{
  // Every entry below lo hashes below h, every entry from hi on does not.
  int64_t lo = 0, hi = n;
  while (hi - lo > 8)
  {
    uint32_t a = e[lo].hash, b = e[hi - 1].hash;
    if (h <= a)
      return lo;
    if (h > b)
      return hi;
    int64_t span = hi - lo;
    int64_t guess = lo + int64_t(double(h - a) / double(b - a) * double(span - 1));
    if (guess < lo)
      guess = lo;
    if (guess > hi - 1)
      guess = hi - 1;
    if (e[guess].hash < h)
      lo = guess + 1;
    else
      hi = guess;
    if (hi - lo > span / 2)
    {
      int64_t mid = lo + (hi - lo) / 2;
      if (e[mid].hash < h)
        lo = mid + 1;
      else
        hi = mid;
    }
  }
  while (lo < hi && e[lo].hash < h)
    lo++;
  return lo;
}
} // namespace

uint32_t str_hash(const char *text)
{
  const unsigned char *p = (const unsigned char *)text;
  uint32_t h = p[0];
  for (; *p; p++)
    h = h * 2147059363u + uint32_t(int32_t(int8_t(*p)));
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
  registerKeywordValues();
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
  for (const char *kw : keyword_values)
    addString(kw);
}

const char *StrTable::addString(const char *text)
{
  if (!text || !*text)
    return poolBegin;
  if (contains(text))
    return text;
  uint32_t h = str_hash(text);
  int64_t n = entries.size();
  const Entry *e = entries.data();
  int64_t i = lower_bound_hash(e, n, h);
  for (; i < n && e[i].hash == h; i++)
    if (e[i].str && strcmp(e[i].str, text) == 0)
      return e[i].str;
  size_t len = strlen(text);
  if (uint64_t(pool->used) + len + 1 > pool->capacity)
    return nullptr;
  char *dst = poolBegin + pool->used;
  memcpy(dst, text, len + 1);
  pool->used += uint32_t(len + 1);
  entries.insert(i, Entry{h, dst});
  return dst;
}

const char *StrTable::find(const char *text) const
{
  if (!text || !*text)
    return poolBegin;
  uint32_t h = str_hash(text);
  int64_t n = entries.size();
  const Entry *e = entries.data();
  for (int64_t i = lower_bound_hash(e, n, h); i < n && e[i].hash == h; i++)
    if (e[i].str && strcmp(e[i].str, text) == 0)
      return e[i].str;
  return nullptr;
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
