#pragma once
// Hashed name table: every distinct name gets an id from its DJB2 bucket and its position in
// that bucket (id = bucket + position * bucket count). The bucket count is fixed when the map
// is made, names are never removed singly, so ids stay stable for the life of the map (they
// are not dense). The DataBlock tree keeps its names in one of these (DataBlockNM).
// The stream layouts (save, load, saveLegacy, loadLegacy, remap_name_id) are defined with
// the other name map layouts in baseUtil.
#include <memory/vx_dobject.h>
#include <generic/vx_tab.h>
#include <stdint.h>
#include <string.h>

class IGenLoad;
class IGenSave;

// Bernstein's hash over the bytes taken as unsigned: h = h * 33 + byte from 5381.
inline uint32_t str_hash_djb2(const char *s)
{
  uint32_t h = 5381;
  for (const unsigned char *p = (const unsigned char *)s; *p; p++)
    h = h * 33u + *p;
  return h;
}

// STEP: growth step of a bucket list (capacity goes to the next multiple of STEP).
template <int STEP>
class HashNameMapT : public DObject
{
public:
  // bucket_count buckets, bucket arrays on base; names copied with str_dup on names_alloc.
  HashNameMapT(IMemAlloc *base, IMemAlloc *names_alloc, int bucket_count) : buckets(base), nameAlloc(names_alloc)
  {
    buckets.reserve(bucket_count);
    for (int i = 0; i < bucket_count; i++)
      buckets.push_back(Tab<char *>(base));
  }
  ~HashNameMapT() override { freeNames(); }

  const char *getClassName() override { return "HashNameMapT"; }

  // -1 for null or absent; never adds.
  int getNameId(const char *name) const
  {
    if (!name || buckets.empty())
      return -1;
    int bc = bucketCount();
    int b = int(str_hash_djb2(name) % uint32_t(bc));
    const Tab<char *> &list = buckets[b];
    for (int64_t p = 0; p < list.size(); p++)
      if (strcmp(list[p], name) == 0)
        return b + int(p) * bc;
    return -1;
  }
  // The id of name, added when absent; -1 (nothing added) for null.
  int addNameId(const char *name)
  {
    if (!name || buckets.empty())
      return -1;
    int bc = bucketCount();
    int b = int(str_hash_djb2(name) % uint32_t(bc));
    Tab<char *> &list = buckets[b];
    for (int64_t p = 0; p < list.size(); p++)
      if (strcmp(list[p], name) == 0)
        return b + int(p) * bc;
    if (list.size() == list.capacity())
      list.reserve((list.size() / STEP + 1) * STEP);
    list.push_back(str_dup(name, nameAlloc));
    nameCount++;
    return b + int(list.size() - 1) * bc;
  }
  // Null for a negative id or a position beyond its bucket.
  const char *getName(int id) const
  {
    if (id < 0 || buckets.empty())
      return nullptr;
    int bc = bucketCount();
    const Tab<char *> &list = buckets[id % bc];
    int64_t p = id / bc;
    return p < list.size() ? list[p] : nullptr;
  }

  int bucketCount() const { return int(buckets.size()); }
  int nameCountTotal() const { return nameCount; }
  const Tab<char *> &bucket(int b) const { return buckets[b]; }
  IMemAlloc *getNameAllocator() const { return nameAlloc; }

  // Capacity of every bucket list and of the bucket array becomes its count.
  void shrinkToFit()
  {
    for (Tab<char *> &list : buckets)
      list.shrink_to_fit();
    buckets.shrink_to_fit();
  }
  // Frees every name through the name allocator and empties the lists; buckets stay.
  void freeNames()
  {
    for (Tab<char *> &list : buckets)
    {
      for (char *n : list)
        nameAlloc->free(n);
      list.reset();
    }
    nameCount = 0;
  }

protected:
  Tab<Tab<char *>> buckets;
  IMemAlloc *nameAlloc;
  int nameCount = 0;
};

// For each bucket b of a stored table, row b entry k is the loaded map's id of the k-th stored
// name of bucket b; empty when the stored bucket count equals the map's.
typedef Tab<Tab<int>> NameIdRemap;
// The id of old_id in the loaded map; -1 when its position lies beyond its row.
int remap_name_id(const NameIdRemap &remap, int old_id);

class HashNameMap : public HashNameMapT<8>
{
public:
  using HashNameMapT<8>::HashNameMapT;

  // Stream layouts of the table: the compact hashed layout (save/load) and the legacy one.
  // native: integers in the machine's own order.
  void save(IGenSave &cwr, bool native) const;
  void saveLegacy(IGenSave &cwr, bool native) const;
  bool load(IGenLoad &crd, bool native, NameIdRemap &remap);
  bool loadLegacy(IGenLoad &crd, bool native, NameIdRemap &remap);
};
