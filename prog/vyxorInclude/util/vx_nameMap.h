#pragma once
// Name tables that give every distinct string a small integer id and the string back for
// the id. None of them locks: each instance is used by one thread at a time.
#include <generic/vx_tab.h>
#include <generic/vx_tabSorted.h>

class IGenLoad;
class IGenSave;

// Owned names whose ids are slot indices; a deleted slot is reused by a later add. Names
// are private copies on string_allocator, the slot array lives on the given allocator.
class NameMap
{
public:
  explicit NameMap(IMemAlloc *allocator = nullptr);
  NameMap(const NameMap &other);
  ~NameMap();
  NameMap &operator=(const NameMap &other);

  // Frees every name and the slot array.
  void clear();

  // -1 for null or absent; deleted slots are skipped.
  int getNameId(const char *name) const;
  int addNameId(const char *name);
  // Null for an id out of range or deleted.
  const char *getName(int id) const;
  // Returns id, or -1 when out of range or already deleted. Deleting the last live name
  // clears the map, so the next name gets id 0.
  int delNameId(int id);
  int delName(const char *name);

  int nameCount() const { return int(names.size()); } // slots, deleted ones included
  int liveCount() const { return live; }

  // The NameMap stream layout: a u32 slot count, a u16 length per slot (0 for a deleted
  // one), the names' bytes, zero padding to a multiple of 4. native_order is false when
  // the stream holds its integers byte-reversed.
  void save(IGenSave &cb, bool native_order = true) const;
  // Replaces the content by the stored one; false (and an empty map) for bad data.
  bool load(IGenLoad &cb, bool native_order = true);

protected:
  Tab<char *> names;
  int live = 0;
};

// The same table with case-insensitive names (str_icmp).
class NameMapNoCase : public NameMap
{
public:
  using NameMap::NameMap;

  int getNameId(const char *name) const;
  int addNameId(const char *name);
  int delName(const char *name);
};

// Name records {name, id} kept sorted by name (strcmp, or str_icmp when case-insensitive)
// for binary search; ids are sequential or given by the caller. The records' allocator
// holds both the record array and the name copies.
class SortedNameMap
{
public:
  explicit SortedNameMap(IMemAlloc *allocator = nullptr, bool case_insensitive = false);
  SortedNameMap(const SortedNameMap &) = delete;
  SortedNameMap &operator=(const SortedNameMap &) = delete;
  ~SortedNameMap();

  // The stored id; an absent name is added with id = the record count before the insert.
  int addNameId(const char *name);
  // The stored id when present (id is then ignored); else the name is added with id.
  int addNameWithId(const char *name, int id);
  // -1 when absent.
  int getNameId(const char *name) const;
  // The name stored with this id (a linear scan), null when none.
  const char *getName(int id) const;
  // The record at a sorted position.
  const SortedNameRecord &getRecord(int index) const { return recs[index]; }
  int nameCount() const { return int(count); }
  int64_t capacity() const { return cap; }
  bool isCaseInsensitive() const { return caseInsensitive; }
  void clear();

  // Insert rec at its sorted position (before an equal name); return the position.
  static int64_t insertSorted(SortedNameRecord *&recs, int64_t &capacity, int64_t &count, IMemAlloc *allocator,
    const SortedNameRecord &rec, int64_t step);
  static int64_t insertSortedCI(SortedNameRecord *&recs, int64_t &capacity, int64_t &count, IMemAlloc *allocator,
    const SortedNameRecord &rec, int64_t step);

protected:
  const SortedNameRecord *find(const char *name) const;

  // A Tab's parts (data, count, allocator, capacity), kept raw for the untyped insert.
  SortedNameRecord *recs = nullptr;
  int64_t count = 0;
  IMemAlloc *mem;
  int64_t cap = 0;
  bool caseInsensitive;
};
