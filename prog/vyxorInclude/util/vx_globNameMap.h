#pragma once
// Reference-counted name ids: an id whose count drops to zero goes to a free list and is
// reused (the id freed last first) by the next new name. No lock: one thread uses it.
#include <generic/vx_tab.h>

class GlobalNameMap
{
public:
  // map_name is not copied; it names the map in the fatal message of delRef.
  GlobalNameMap(const char *map_name, IMemAlloc *allocator = nullptr);
  GlobalNameMap(const GlobalNameMap &) = delete;
  GlobalNameMap &operator=(const GlobalNameMap &) = delete;
  ~GlobalNameMap();

  // The id of the live name (its count raised by one), else a new or reused id with
  // count 1; -1 for a null or empty name.
  int addNameRef(const char *name);
  // The id of a live name, its count raised by one; -1 when absent. Never adds.
  int findNameRef(const char *name);
  // Raises the count of a live id; other ids are ignored.
  void addRefById(int id);
  // Lowers the count; at zero the id goes to the free list. Ids out of range are ignored;
  // a dead id is a fatal error.
  void delRef(int id);
  // "" for a dead or out-of-range id.
  const char *getName(int id) const;
  // 0 for an id out of range.
  int getRefCount(int id) const;

  int idCount() const { return int(entries.size()); }
  int freeIdCount() const { return int(freeIds.size()); }

private:
  struct Entry
  {
    char *name; // on string_allocator, kept while dead until the id is reused
    int refCount;
  };
  const char *mapName;
  Tab<Entry> entries;
  Tab<int> freeIds; // a stack
};
