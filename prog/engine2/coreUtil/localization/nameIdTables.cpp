// SortedNameIdTable, SortedNameTextMap and pack_string_list.
#include <util/vx_nameIdTables.h>

#include <algorithm>
#include <string.h>

// Keeps names sorted for lookup, with ids or texts attached, and packs separate strings into one
// block. The id table leaves copying and searching to its map and adds an array of the same
// pointers in id order, so the two must change together. The text map keeps its own copies and
// frees them on clear.
SortedNameIdTable::SortedNameIdTable(IMemAlloc *allocator, bool case_insensitive) :
  map(allocator, case_insensitive), names(allocator)
{}

int SortedNameIdTable::addNameId(const char *name)
{
  if (!name)
    return -1;
  int id = map.getNameId(name);
  if (id >= 0)
    return id;
  // Ids are dense: the first name gets 0, the next 1, matching its index in names.
  id = map.addNameWithId(name, int(names.size()));
  // the map stores the copy: keep that pointer in id order
  const SortedNameRecord *recs = &map.getRecord(0);
  const SortedNameRecord *r =
    map.isCaseInsensitive() ? bsearch_by_name_ci(name, recs, map.nameCount()) : bsearch_by_name(name, recs, map.nameCount());
  names.push_back(r->name);
  return id;
}

void SortedNameIdTable::clear()
{
  // These pointers belong to the map's copies, so they are dropped before the map goes.
  names.reset();
  map.clear();
}

namespace
{
bool name_less(const SortedNameTextRecord &r, const char *name) { return strcmp(r.name, name) < 0; }
} // namespace

const SortedNameTextRecord *SortedNameTextMap::find(const char *name) const
{
  if (!name)
    return nullptr;
  const SortedNameTextRecord *it = std::lower_bound(recs.begin(), recs.end(), name, name_less);
  return it != recs.end() && strcmp(it->name, name) == 0 ? it : nullptr;
}

const char *SortedNameTextMap::addNameText(const char *name, const char *text)
{
  if (!name)
    return nullptr;
  IMemAlloc *mem = recs.getAllocator();
  SortedNameTextRecord *it = std::lower_bound(recs.begin(), recs.end(), name, name_less);
  if (it != recs.end() && strcmp(it->name, name) == 0)
  {
    if (!it->text && text) // a name stored without a text takes the first real one
      it->text = str_dup(text, mem);
    // The first non-null text wins; later ones for that name are ignored.
    return it->text;
  }
  SortedNameTextRecord rec{str_dup(name, mem), text ? str_dup(text, mem) : nullptr};
  return recs[recs.insert(it - recs.begin(), rec)].text;
}

void SortedNameTextMap::clear()
{
  IMemAlloc *mem = recs.getAllocator();
  for (SortedNameTextRecord &r : recs)
  {
    mem->free(r.name);
    if (r.text)
      mem->free(r.text);
  }
  recs.reset();
}

void pack_string_list(PackedStrings &pool, char **const *slots, int64_t count, IMemAlloc *allocator)
{
  // Terminators count: "ab" and "c" need 3 + 2 = 5 bytes. Slots must not hold null.
  size_t total = 0;
  for (int64_t i = 0; i < count; i++)
    total += strlen(*slots[i]) + 1;
  PackedStrings fresh;
  if (total)
  {
    fresh.data = (char *)allocator->alloc(total);
    fresh.size = total;
  }
  char *at = fresh.data;
  for (int64_t i = 0; i < count; i++)
  {
    char *old = *slots[i];
    size_t n = strlen(old) + 1;
    memcpy(at, old, n);
    // Strings inside the old pool are not separate allocations; they go with its block.
    if (!pool.contains(old))
      allocator->free(old);
    *slots[i] = at;
    at += n;
  }
  // Freed only after the loop, which still copies from it.
  if (pool.data)
    allocator->free(pool.data);
  pool = fresh;
}
