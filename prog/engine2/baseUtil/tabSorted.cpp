// Untyped insert and sorted search shared by every Tab instantiation and the name maps.
#include <generic/vx_tabSorted.h>
#include <stdint.h>
#include <string.h>

namespace
{
// Inserts raw elements into a growable array and finds places in sorted ones, moving items
// bytewise without running constructors. Insertion updates capacity and count by reference, and
// its returned pointer must replace the caller's, since growth frees the old block. Sorted
// insertion searches for the position first and then uses the plain insertion. Release works from
// an untyped pointer, so the field order here must match the real objects.
struct TabFields // the layout every Tab<T> and String share
{
  void *data;
  int64_t count;
  IMemAlloc *allocator;
  int64_t capacity;
};
} // namespace

void *tab_insert_items(void *data, int64_t &capacity, int64_t &count, IMemAlloc *allocator, int64_t at, int64_t n,
  int64_t elem_size, const void *src, int64_t step, int64_t *out_at)
{
  if (n <= 0 || elem_size <= 0)
  {
    if (out_at)
      *out_at = at;
    return data;
  }
  if (at > count)
    at = count;
  if (at < 0)
    at = 0;
  // A count that overflows is as unrepresentable as a byte size that does: it becomes a
  // request the allocator refuses, never a wrapped count with no room behind it.
  int64_t needed;
  if (__builtin_add_overflow(count, n, &needed))
    needed = INT64_MAX;
  char *p = (char *)data;
  if (capacity < needed)
  {
    int64_t new_cap;
    int64_t rounded_up;
    // With a step the capacity is rounded up to a multiple of it: 10 needed with step 8 gives 16.
    // Otherwise it grows by half, as from 64 to 96, or to the needed count if that is larger; a
    // first block aims at 64 bytes.
    if (step > 0)
      new_cap = __builtin_add_overflow(needed, step - 1, &rounded_up) ? INT64_MAX : rounded_up / step * step;
    else
    {
      int64_t grown = capacity > 0 ? capacity + capacity / 2 : 64 / elem_size;
      new_cap = needed > grown ? needed : grown;
    }
    // a size that cannot be represented is an allocation failure, never a short block
    size_t bytes = new_cap > INT64_MAX / elem_size ? SIZE_MAX : (size_t)(new_cap * elem_size);
    char *np = (char *)allocator->alloc(bytes);
    if (p)
      memcpy(np, p, (size_t)(at * elem_size));
    // The old block is still alive here, so src may lie inside it; the in-place branch below
    // shifts the tail first and needs a src outside that tail.
    if (src)
      memcpy(np + at * elem_size, src, (size_t)(n * elem_size));
    if (p)
    {
      memcpy(np + (at + n) * elem_size, p + at * elem_size, (size_t)((count - at) * elem_size));
      allocator->free(p);
    }
    p = np;
    capacity = new_cap;
  }
  else
  {
    memmove(p + (at + n) * elem_size, p + at * elem_size, (size_t)((count - at) * elem_size));
    // A null src leaves the gap unset for the caller to fill.
    if (src)
      memcpy(p + at * elem_size, src, (size_t)(n * elem_size));
  }
  count += n;
  if (out_at)
    *out_at = at;
  return p;
}

// Frees the block but leaves the fields as they are, so an object that lives on must have them
// reset by the caller.
void tab_release_storage(void *tab)
{
  TabFields *t = (TabFields *)tab;
  if (t->data)
    t->allocator->free(t->data);
}

namespace
{
// The untyped comparators of the plain forms, called through the context form.
int call_plain(const void *a, const void *b, const void *ctx) { return (*static_cast<const tab_cmp_t *>(ctx))(a, b); }
} // namespace

int64_t tab_sorted_insert_pos_ctx(const void *data, int64_t count, int64_t elem_size, const void *elem, tab_cmp_ctx_t cmp,
  const void *ctx)
{
  if (count <= 0 || !data || !elem || !cmp)
    return count < 0 ? 0 : count;
  const char *e = (const char *)data;
  if (cmp(elem, e, ctx) <= 0)
    return 0;
  if (cmp(e + (count - 1) * elem_size, elem, ctx) <= 0)
    return count;
  if (count == 1)
    return 1;
  int64_t lo = 0, hi = count - 1;
  // Here elem sorts after e[lo] and before e[hi], and the search stops once they are neighbours.
  // For 25 in 10, 20, 30, 40, lo becomes 1, then hi 2, and the result is 2. An equal element met
  // at mid yields its own index.
  for (;;)
  {
    int64_t mid = (lo + hi) / 2;
    if (mid == lo)
      return lo + 1;
    int c = cmp(elem, e + mid * elem_size, ctx);
    if (c == 0)
      return mid;
    if (c < 0)
      hi = mid;
    else
      lo = mid;
  }
}

int64_t tab_sorted_insert_pos(const void *data, int64_t count, int64_t elem_size, const void *elem, tab_cmp_t cmp)
{
  // A null cmp must stay null, so that the context form returns count instead of calling through
  // it.
  return tab_sorted_insert_pos_ctx(data, count, elem_size, elem, cmp ? &call_plain : nullptr, &cmp);
}

void *tab_insert_sorted(void *data, int64_t &capacity, int64_t &count, IMemAlloc *allocator, int64_t elem_size,
  const void *elem, int64_t step, tab_cmp_t cmp, int64_t *out_at)
{
  int64_t pos = tab_sorted_insert_pos(data, count, elem_size, elem, cmp);
  return tab_insert_items(data, capacity, count, allocator, pos, 1, elem_size, elem, step, out_at);
}

const void *tab_find_sorted_ctx(const void *key, const void *data, int64_t count, int64_t elem_size, tab_cmp_ctx_t cmp,
  const void *ctx)
{
  if (!key || !data || count <= 0)
    return nullptr;
  const char *e = (const char *)data;
  if (!cmp)
  {
    // With no order to rely on, the bytes are compared element by element and the first match
    // wins.
    for (int64_t i = 0; i < count; i++)
      if (memcmp(key, e + i * elem_size, (size_t)elem_size) == 0)
        return e + i * elem_size;
    return nullptr;
  }
  int c = cmp(key, e, ctx);
  if (c == 0)
    return e;
  if (c < 0)
    return nullptr;
  const char *last = e + (count - 1) * elem_size;
  c = cmp(key, last, ctx);
  if (c == 0)
    return last;
  if (c > 0)
    return nullptr;
  int64_t lo = 0, hi = count - 1;
  while (lo <= hi)
  {
    int64_t mid = (lo + hi) / 2;
    if (mid == lo)
      return cmp(key, e + lo * elem_size, ctx) == 0 ? e + lo * elem_size : nullptr;
    c = cmp(key, e + mid * elem_size, ctx);
    if (c == 0)
      return e + mid * elem_size;
    if (c < 0)
      hi = mid;
    else
      lo = mid;
  }
  return nullptr;
}

const void *tab_find_sorted(const void *key, const void *data, int64_t count, int64_t elem_size, tab_cmp_t cmp)
{
  return tab_find_sorted_ctx(key, data, count, elem_size, cmp ? &call_plain : nullptr, &cmp);
}
