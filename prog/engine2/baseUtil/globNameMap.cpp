// GlobalNameMap: reference-counted ids with a free list.
#include <util/vx_globNameMap.h>
#include <debug/vx_fatal.h>
#include <string.h>

// Interns names and hands out array indices as ids, with a reference count per id. Adding looks
// for a live equal name first, then takes an id from the free list, and appends only when that
// list is empty, so an id keeps its name while it has references. Dropping the last reference
// merely queues the id; the string stays in its entry until the id is reused or the map is
// destroyed.
GlobalNameMap::GlobalNameMap(const char *map_name, IMemAlloc *allocator) :
  mapName(map_name), entries(allocator), freeIds(allocator)
{}

GlobalNameMap::~GlobalNameMap()
{
  freeIds.reset();
  for (Entry &e : entries)
    if (e.name)
      string_allocator->free(e.name);
  entries.reset();
}

int GlobalNameMap::addNameRef(const char *name)
{
  int found = findNameRef(name); // a live name gains a reference there
  if (found >= 0 || !name || !*name)
    return found;
  if (!freeIds.empty())
  {
    int id = freeIds.back();
    freeIds.pop_back();
    Entry &e = entries[id];
    // The caller may pass the very pointer this released entry still holds. The stored string is
    // then kept, since freeing it would destroy the text about to be copied.
    if (e.name != name)
    {
      if (e.name)
        string_allocator->free(e.name);
      e.name = str_dup(name, string_allocator);
    }
    e.refCount++;
    return id;
  }
  if (entries.size() == entries.capacity())
  {
    // From a capacity of 4 the next request is 6. From 1 the half rounds down to 0, and the size +
    // 1 floor still asks for 2.
    int64_t cap = entries.capacity() ? entries.capacity() + entries.capacity() / 2 : 4;
    entries.reserve(cap > entries.size() + 1 ? cap : entries.size() + 1);
  }
  entries.push_back(Entry{str_dup(name, string_allocator), 1});
  return int(entries.size() - 1);
}

int GlobalNameMap::findNameRef(const char *name)
{
  if (!name || !*name)
    return -1;
  for (int64_t i = 0; i < entries.size(); i++)
  {
    Entry &e = entries[i];
    // Released entries keep their old text, so the count must be tested as well as the name.
    if (e.refCount != 0 && strcmp(e.name ? e.name : "", name) == 0)
    {
      e.refCount++;
      return int(i);
    }
  }
  return -1;
}

void GlobalNameMap::addRefById(int id)
{
  if (id >= 0 && id < entries.size() && entries[id].refCount > 0)
    entries[id].refCount++;
}

void GlobalNameMap::delRef(int id)
{
  if (id < 0 || id >= entries.size())
    return;
  Entry &e = entries[id];
  // A count of 0 is fatal here because a second release would queue the id twice, and two
  // different names could then be given the same id.
  if (e.refCount <= 0)
    VX_FATAL("attempt to decrement refcount %d of name='%s', id=%d in global name map %s", e.refCount, e.name ? e.name : "",
      id, mapName ? mapName : "");
  if (--e.refCount == 0)
  {
    if (freeIds.size() == freeIds.capacity())
      freeIds.reserve(freeIds.capacity() ? freeIds.capacity() + freeIds.capacity() / 2 : 16);
    freeIds.push_back(id);
  }
}

const char *GlobalNameMap::getName(int id) const
{
  if (id < 0 || id >= entries.size() || entries[id].refCount == 0 || !entries[id].name)
    return "";
  return entries[id].name;
}

int GlobalNameMap::getRefCount(int id) const { return id >= 0 && id < entries.size() ? entries[id].refCount : 0; }
