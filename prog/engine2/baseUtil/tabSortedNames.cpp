// Sorted search and insert over name records ({name, id}), by strcmp or str_icmp.
#include <generic/vx_tabSorted.h>
#include <util/vx_fileName.h>
#include <string.h>

namespace
{
// Passed as a template argument, so each comparison gets its own cmp_records with the plain
// signature the untyped routines need.
typedef int (*name_cmp_t)(const char *a, const char *b);

// Record comparators for the untyped sorted routines: by name, case-sensitive or not.
template <name_cmp_t Cmp>
int cmp_records(const void *a, const void *b)
{
  return Cmp(static_cast<const SortedNameRecord *>(a)->name, static_cast<const SortedNameRecord *>(b)->name);
}

template <name_cmp_t Cmp>
const SortedNameRecord *find_name(const char *key, const SortedNameRecord *recs, int64_t count)
{
  if (!key || !recs || count <= 0)
    return nullptr;
  // Up to four records are scanned in turn, which works whatever their order; longer arrays must
  // already be sorted by the same Cmp.
  if (count <= 4)
  {
    for (int64_t i = 0; i < count; i++)
      if (Cmp(key, recs[i].name) == 0)
        return recs + i;
    return nullptr;
  }
  // The comparator reads a name from both sides, so the key is wrapped in a record. The const_cast
  // only fits the field type, and the id 0 is not compared.
  const SortedNameRecord k{const_cast<char *>(key), 0};
  return static_cast<const SortedNameRecord *>(tab_find_sorted(&k, recs, count, sizeof(SortedNameRecord), cmp_records<Cmp>));
}

template <name_cmp_t Cmp>
int64_t insert_name(SortedNameRecord *&recs, int64_t &capacity, int64_t &count, IMemAlloc *allocator,
  const SortedNameRecord &rec, int64_t step)
{
  int64_t pos = count;
  // recs is a reference, so the caller's pointer follows the array if the insert returns a new
  // address.
  recs = (SortedNameRecord *)tab_insert_sorted(recs, capacity, count, allocator, sizeof(SortedNameRecord), &rec, step,
    cmp_records<Cmp>, &pos);
  return pos;
}
} // namespace

// Use only on arrays ordered by strcmp: it puts "Zeta" before "alpha", while str_icmp puts it
// after.
const SortedNameRecord *bsearch_by_name(const char *key, const SortedNameRecord *recs, int64_t count)
{
  return find_name<strcmp>(key, recs, count);
}

const SortedNameRecord *bsearch_by_name_ci(const char *key, const SortedNameRecord *recs, int64_t count)
{
  return find_name<str_icmp>(key, recs, count);
}

int64_t name_records_insert_sorted(SortedNameRecord *&recs, int64_t &capacity, int64_t &count, IMemAlloc *allocator,
  const SortedNameRecord &rec, int64_t step)
{
  return insert_name<strcmp>(recs, capacity, count, allocator, rec, step);
}

int64_t name_records_insert_sorted_ci(SortedNameRecord *&recs, int64_t &capacity, int64_t &count, IMemAlloc *allocator,
  const SortedNameRecord &rec, int64_t step)
{
  return insert_name<str_icmp>(recs, capacity, count, allocator, rec, step);
}
