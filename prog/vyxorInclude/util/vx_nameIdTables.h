#pragma once
// Name tables of the localization layer that fonts, textures and the GUI use too: interned
// names with dense ids, names with texts, and packing many texts into one block.
#include <generic/vx_tab.h>
#include <util/vx_nameMap.h>

// Names kept sorted for search, ids dense from 0 in order of first addition, and the
// stored names also kept in id order.
class SortedNameIdTable
{
public:
  explicit SortedNameIdTable(IMemAlloc *allocator = nullptr, bool case_insensitive = false);

  // Id of name, adding a copy when new; -1 for null.
  int addNameId(const char *name);
  // -1 when absent.
  int getNameId(const char *name) const { return map.getNameId(name); }
  // The stored copy for an id; null out of range.
  const char *getName(int id) const { return id >= 0 && id < names.size() ? names[id] : nullptr; }
  int nameCount() const { return int(names.size()); }
  // The stored names in id order.
  const Tab<const char *> &getNames() const { return names; }
  void clear();

private:
  SortedNameMap map;
  Tab<const char *> names;
};

struct SortedNameTextRecord
{
  char *name;
  char *text; // may be null
};

// Names with a text each, kept sorted by name (strcmp) for binary search; copies of both.
class SortedNameTextMap
{
public:
  explicit SortedNameTextMap(IMemAlloc *allocator = nullptr) : recs(allocator) {}
  SortedNameTextMap(const SortedNameTextMap &) = delete;
  SortedNameTextMap &operator=(const SortedNameTextMap &) = delete;
  ~SortedNameTextMap() { clear(); }

  // The stored text when name has a non-null one; otherwise stores a copy of text (null
  // stays null) for name and returns the stored copy.
  const char *addNameText(const char *name, const char *text);
  // Record of name, null when absent.
  const SortedNameTextRecord *find(const char *name) const;
  int count() const { return int(recs.size()); }
  const SortedNameTextRecord &getRecord(int index) const { return recs[index]; }
  void clear();

private:
  Tab<SortedNameTextRecord> recs;
};

// One block of zero-terminated texts.
struct PackedStrings
{
  char *data = nullptr;
  size_t size = 0;

  bool contains(const void *p) const { return data && (const char *)p >= data && (const char *)p < data + size; }
};

// Copies the text of every listed slot (*slots[i], each non-null) one after another into a
// new block from allocator, points the slot at its copy, frees the old texts that were not
// inside the old block, then the old block. pool becomes the new block.
void pack_string_list(PackedStrings &pool, char **const *slots, int64_t count, IMemAlloc *allocator);
