// Sorted search and insert over name records ({name, id}), by strcmp or str_icmp.
#include <generic/vx_tabSorted.h>
#include <util/vx_fileName.h>
#include <string.h>

namespace
{
typedef int (*name_cmp_t)(const char *a, const char *b);

const SortedNameRecord *find_name(const char *key, const SortedNameRecord *recs, int64_t count, name_cmp_t cmp)
{
  if (!key || !recs || count <= 0)
    return nullptr;
  if (count <= 4)
  {
    for (int64_t i = 0; i < count; i++)
      if (cmp(key, recs[i].name) == 0)
        return recs + i;
    return nullptr;
  }
  int c = cmp(key, recs[0].name);
  if (c == 0)
    return recs;
  if (c < 0)
    return nullptr;
  c = cmp(key, recs[count - 1].name);
  if (c == 0)
    return recs + count - 1;
  if (c > 0)
    return nullptr;
  int64_t lo = 0, hi = count - 1;
  while (lo <= hi)
  {
    int64_t mid = (lo + hi) / 2;
    if (mid == lo)
      return cmp(key, recs[lo].name) == 0 ? recs + lo : nullptr;
    c = cmp(key, recs[mid].name);
    if (c == 0)
      return recs + mid;
    if (c < 0)
      hi = mid;
    else
      lo = mid;
  }
  return nullptr;
}

int64_t insert_name(SortedNameRecord *&recs, int64_t &capacity, int64_t &count, IMemAlloc *allocator,
  const SortedNameRecord &rec, int64_t step, name_cmp_t cmp)
{
  int64_t pos = count;
  if (count > 0 && recs)
  {
    if (cmp(rec.name, recs[0].name) <= 0)
      pos = 0;
    else if (cmp(recs[count - 1].name, rec.name) <= 0)
      pos = count;
    else if (count == 1)
      pos = 1;
    else
    {
      int64_t lo = 0, hi = count - 1;
      for (;;)
      {
        int64_t mid = (lo + hi) / 2;
        if (mid == lo)
        {
          pos = lo + 1;
          break;
        }
        int c = cmp(rec.name, recs[mid].name);
        if (c == 0)
        {
          pos = mid;
          break;
        }
        if (c < 0)
          hi = mid;
        else
          lo = mid;
      }
    }
  }
  recs = (SortedNameRecord *)tab_insert_items(recs, capacity, count, allocator, pos, 1, sizeof(SortedNameRecord), &rec,
    step, &pos);
  return pos;
}
} // namespace

const SortedNameRecord *bsearch_by_name(const char *key, const SortedNameRecord *recs, int64_t count)
{
  return find_name(key, recs, count, strcmp);
}

const SortedNameRecord *bsearch_by_name_ci(const char *key, const SortedNameRecord *recs, int64_t count)
{
  return find_name(key, recs, count, str_icmp);
}

int64_t name_records_insert_sorted(SortedNameRecord *&recs, int64_t &capacity, int64_t &count, IMemAlloc *allocator,
  const SortedNameRecord &rec, int64_t step)
{
  return insert_name(recs, capacity, count, allocator, rec, step, strcmp);
}

int64_t name_records_insert_sorted_ci(SortedNameRecord *&recs, int64_t &capacity, int64_t &count,
  IMemAlloc *allocator, const SortedNameRecord &rec, int64_t step)
{
  return insert_name(recs, capacity, count, allocator, rec, step, str_icmp);
}
