#pragma once
// A hashed name map written in the NameMap layout with its slots in bucket order, so that
// after a save getNameId gives a name's slot index in the stream written.
#include <util/vx_hashNameMap.h>

class SeqHashNameMap : public HashNameMap
{
public:
  SeqHashNameMap(IMemAlloc *base, IMemAlloc *names_alloc, int bucket_count) :
    HashNameMap(base, names_alloc, bucket_count), bucketStart(base)
  {}

  // The NameMap layout (see NameMap::save); fills the bucket start table.
  void save(IGenSave &cwr, bool native = true);
  // The slot index of name in the stream last written by save; -1 for null, absent, or
  // before the first save.
  int getNameId(const char *name) const;
  // The hashed id (bucket + position x bucket count).
  int getHashedNameId(const char *name) const { return HashNameMap::getNameId(name); }

private:
  Tab<int> bucketStart; // entry b: the names in all buckets before b
};
