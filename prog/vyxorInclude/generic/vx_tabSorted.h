#pragma once
// Sorted insert and search over untyped arrays, shared by Tab, the name maps and DataBlock.
#include <generic/vx_tab.h>

// Orders a against b: negative, zero or positive. For searches a is the key.
typedef int (*tab_cmp_t)(const void *a, const void *b);

// Inserts elem (elem_size bytes) at its sorted position (before an equal element, after an
// equal last one) through tab_insert_items; returns the new data pointer. A null array,
// element or comparator appends at the end. *out_at receives the position.
void *tab_insert_sorted(void *data, int64_t &capacity, int64_t &count, IMemAlloc *allocator, int64_t elem_size,
  const void *elem, int64_t step, tab_cmp_t cmp, int64_t *out_at = nullptr);

// Finds an element for which cmp(key, element) is 0 in a sorted array; without a
// comparator, the first element equal byte for byte (the array need not be sorted then).
const void *tab_find_sorted(const void *key, const void *data, int64_t count, int64_t elem_size, tab_cmp_t cmp);

// The record of SortedNameMap and the file-name map.
struct SortedNameRecord
{
  char *name;
  uint32_t id;
};

// Search by strcmp (or str_icmp) of the names; tables of 4 records or fewer are scanned.
const SortedNameRecord *bsearch_by_name(const char *key, const SortedNameRecord *recs, int64_t count);
const SortedNameRecord *bsearch_by_name_ci(const char *key, const SortedNameRecord *recs, int64_t count);

// The sorted insert of SortedNameMap::insertSorted / insertSortedCI: inserts rec at its
// sorted position with the given growth step (the maps pass 32); returns the position.
int64_t name_records_insert_sorted(SortedNameRecord *&recs, int64_t &capacity, int64_t &count, IMemAlloc *allocator,
  const SortedNameRecord &rec, int64_t step);
int64_t name_records_insert_sorted_ci(SortedNameRecord *&recs, int64_t &capacity, int64_t &count, IMemAlloc *allocator,
  const SortedNameRecord &rec, int64_t step);

// The position at which tab_insert_sorted would insert elem.
int64_t tab_sorted_insert_pos(const void *data, int64_t count, int64_t elem_size, const void *elem, tab_cmp_t cmp);

// The same searches with a comparator that also gets a context. The typed helpers below pass
// a trampoline that calls the caller's typed comparator as what it is: calling a function
// through a pointer of another type is undefined.
typedef int (*tab_cmp_ctx_t)(const void *a, const void *b, const void *ctx);
int64_t tab_sorted_insert_pos_ctx(const void *data, int64_t count, int64_t elem_size, const void *elem, tab_cmp_ctx_t cmp,
  const void *ctx);
const void *tab_find_sorted_ctx(const void *key, const void *data, int64_t count, int64_t elem_size, tab_cmp_ctx_t cmp,
  const void *ctx);

template <typename T>
struct TabTypedCmp
{
  int (*cmp)(const T *a, const T *b);
  static int call(const void *a, const void *b, const void *self)
  {
    return static_cast<const TabTypedCmp *>(self)->cmp(static_cast<const T *>(a), static_cast<const T *>(b));
  }
  tab_cmp_ctx_t trampoline() const { return cmp ? &TabTypedCmp::call : nullptr; }
};

// Typed helpers over Tab<T>.
template <typename T>
inline int64_t tab_insert_sorted(Tab<T> &tab, const T &v, int (*cmp)(const T *a, const T *b))
{
  const TabTypedCmp<T> c{cmp};
  return tab.insert(tab_sorted_insert_pos_ctx(tab.data(), tab.size(), sizeof(T), &v, c.trampoline(), &c), v);
}

template <typename T>
inline const T *tab_find_sorted(const Tab<T> &tab, const T &key, int (*cmp)(const T *key, const T *elem))
{
  const TabTypedCmp<T> c{cmp};
  return (const T *)tab_find_sorted_ctx(&key, tab.data(), tab.size(), sizeof(T), c.trampoline(), &c);
}
