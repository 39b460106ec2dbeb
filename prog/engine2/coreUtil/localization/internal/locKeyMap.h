#pragma once
// LocKeyMap: the localization table's key -> id map. Buckets chosen by the DJB2 hash of the
// name hold records sorted by name (binary search); ids are given in insertion order and the
// map keeps its own copy of every name. The bucket count doubles whenever the map holds more
// than four names per bucket, so large tables keep short buckets.
#include <generic/vx_tab.h>
#include <generic/vx_tabSorted.h>

uint32_t loc_key_hash(const char *name);

class LocKeyMap
{
public:
  LocKeyMap(int bucket_count, IMemAlloc *allocator);
  LocKeyMap(const LocKeyMap &) = delete;
  LocKeyMap &operator=(const LocKeyMap &) = delete;
  ~LocKeyMap();

  // -1 when absent or for null.
  int getNameId(const char *name) const;
  // The existing id, or the next id after inserting a copy; -1 for null.
  int addNameId(const char *name);
  // Null out of range.
  const char *getName(int id) const { return id >= 0 && id < names.size() ? names[id] : nullptr; }
  int nameCount() const { return int(names.size()); }
  int bucketCount() const { return int(mask + 1); }
  // Frees every name; the bucket count stays.
  void clear();

private:
  struct Bucket
  {
    SortedNameRecord *recs;
    int64_t count, cap;
  };
  void allocBuckets(uint32_t count);
  void freeBuckets();
  void insert(Bucket *into, uint32_t into_mask, const SortedNameRecord &rec);
  void grow();

  IMemAlloc *mem;
  Bucket *buckets = nullptr;
  uint32_t mask = 0;
  Tab<char *> names; // by id
};
