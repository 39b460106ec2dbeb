// SortedNameMap: name records kept sorted for binary search, ids sequential or given.
#include <util/vx_nameMap.h>

// Keeps name and id records in one array ordered by name, so a name is found by binary search and
// an id by a linear scan. The case flag set at construction picks both the search and the
// insertion routine; they must agree, because a search is valid only in the order used to insert.
// The strings and the array come from the same allocator and are released together.
static constexpr int64_t RECORD_STEP = 32;

SortedNameMap::SortedNameMap(IMemAlloc *allocator, bool case_insensitive) :
  mem(allocator ? allocator : default_allocator), caseInsensitive(case_insensitive)
{}

SortedNameMap::~SortedNameMap() { clear(); }

void SortedNameMap::clear()
{
  for (int64_t i = 0; i < count; i++)
    mem->free(recs[i].name);
  if (recs)
    mem->free(recs);
  recs = nullptr;
  count = cap = 0;
}

const SortedNameRecord *SortedNameMap::find(const char *name) const
{
  return caseInsensitive ? bsearch_by_name_ci(name, recs, count) : bsearch_by_name(name, recs, count);
}

int SortedNameMap::getNameId(const char *name) const
{
  const SortedNameRecord *r = find(name);
  return r ? int(r->id) : -1;
}

const char *SortedNameMap::getName(int id) const
{
  for (int64_t i = 0; i < count; i++)
    if (int(recs[i].id) == id)
      return recs[i].name;
  return nullptr;
}

int SortedNameMap::addNameWithId(const char *name, int id)
{
  if (!name)
    return -1;
  const SortedNameRecord *r = find(name);
  // An existing name keeps its id and the one passed in is ignored. A stored -1 is treated as
  // absent, as getNameId returns -1 for both.
  if (r && int(r->id) != -1)
    return int(r->id);
  SortedNameRecord rec{str_dup(name, mem), uint32_t(id)};
  if (caseInsensitive)
    insertSortedCI(recs, cap, count, mem, rec, RECORD_STEP);
  else
    insertSorted(recs, cap, count, mem, rec, RECORD_STEP);
  return id;
}

// Gives 0, 1, 2 when used alone. Mixed with chosen ids it can repeat one: after a first name added
// with id 1, the count is 1 and the next name gets 1 too.
int SortedNameMap::addNameId(const char *name) { return addNameWithId(name, int(count)); }

int64_t SortedNameMap::insertSorted(SortedNameRecord *&recs, int64_t &capacity, int64_t &count, IMemAlloc *allocator,
  const SortedNameRecord &rec, int64_t step)
{
  return name_records_insert_sorted(recs, capacity, count, allocator, rec, step);
}

int64_t SortedNameMap::insertSortedCI(SortedNameRecord *&recs, int64_t &capacity, int64_t &count, IMemAlloc *allocator,
  const SortedNameRecord &rec, int64_t step)
{
  return name_records_insert_sorted_ci(recs, capacity, count, allocator, rec, step);
}
