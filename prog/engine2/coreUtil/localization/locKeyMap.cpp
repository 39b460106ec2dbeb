// LocKeyMap: hashed buckets of sorted name records.
#include "internal/locKeyMap.h"

#include <string.h>

// Maps strings to dense ids through a power-of-two array of hashed buckets, each searched by name.
// An add looks the name up first, then may double the buckets, then files a private copy. That one
// copy is shared by the bucket record and the id-indexed array, and only the array frees it.
static constexpr int64_t NAMES_PER_BUCKET = 4;

uint32_t loc_key_hash(const char *name)
{
  uint32_t h = 5381;
  for (const unsigned char *p = (const unsigned char *)name; *p; p++)
    h = h * 33 + *p;
  return h;
}

LocKeyMap::LocKeyMap(int bucket_count, IMemAlloc *allocator) : mem(allocator ? allocator : default_allocator), names(mem)
{
  // Rounds up to a power of two so that count - 1 works as a bit mask: 5 gives 8 buckets, zero or
  // less gives 1.
  uint32_t n = 1;
  while (n < uint32_t(bucket_count > 1 ? bucket_count : 1) && n < (1u << 30))
    n <<= 1;
  allocBuckets(n);
}

LocKeyMap::~LocKeyMap()
{
  clear();
  freeBuckets();
}

void LocKeyMap::allocBuckets(uint32_t count)
{
  buckets = (Bucket *)mem->alloc(sizeof(Bucket) * count);
  memset((void *)buckets, 0, sizeof(Bucket) * count);
  mask = count - 1;
}

void LocKeyMap::freeBuckets()
{
  for (uint32_t i = 0; i <= mask; i++)
    if (buckets[i].recs)
      mem->free(buckets[i].recs);
  mem->free(buckets);
  buckets = nullptr;
}

int LocKeyMap::getNameId(const char *name) const
{
  if (!name)
    return -1;
  const Bucket &b = buckets[loc_key_hash(name) & mask];
  const SortedNameRecord *r = bsearch_by_name(name, b.recs, b.count);
  return r ? int(r->id) : -1;
}

void LocKeyMap::insert(Bucket *into, uint32_t into_mask, const SortedNameRecord &rec)
{
  Bucket &b = into[loc_key_hash(rec.name) & into_mask];
  name_records_insert_sorted(b.recs, b.cap, b.count, mem, rec, 0);
}

int LocKeyMap::addNameId(const char *name)
{
  if (!name)
    return -1;
  int id = getNameId(name);
  if (id >= 0)
    return id;
  // Growth comes before the insert, which needs the final mask: with 4 buckets, the 17th name
  // doubles them to 8.
  if (names.size() >= NAMES_PER_BUCKET * (int64_t(mask) + 1) && mask < (1u << 30) - 1)
    grow();
  char *copy = str_dup(name, mem);
  id = int(names.size());
  insert(buckets, mask, SortedNameRecord{copy, uint32_t(id)});
  names.push_back(copy);
  return id;
}

void LocKeyMap::grow()
{
  Bucket *old = buckets;
  uint32_t oldMask = mask;
  allocBuckets((mask + 1) * 2);
  for (uint32_t i = 0; i <= oldMask; i++)
  {
    // Records move with their name pointers and ids unchanged, so pointers from getName survive
    // growth.
    for (int64_t j = 0; j < old[i].count; j++)
      insert(buckets, mask, old[i].recs[j]);
    if (old[i].recs)
      mem->free(old[i].recs);
  }
  mem->free(old);
}

void LocKeyMap::clear()
{
  for (uint32_t i = 0; i <= mask; i++)
  {
    if (buckets[i].recs)
      mem->free(buckets[i].recs);
    // Nulling recs keeps freeBuckets from freeing it again and leaves the map ready for new names.
    buckets[i] = Bucket{};
  }
  for (char *n : names)
    mem->free(n);
  names.reset();
}
