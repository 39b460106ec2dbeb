#pragma once
// The managed texture table's records, shared by the files of the texture manager. Records sit
// in pages that never move, so an acquire on one thread may run beside a registration that
// grows the table on another.
#include <3d/vx_texMgr.h>
#include <osApiWrappers/vx_spinLock.h>

#include <atomic>
#include <stdint.h>

namespace texmgr
{
struct ManagedTexRec
{
  char *name;                            // as first registered; null = free record
  std::atomic<TextureFactory *> factory; // null = none
  std::atomic<D3dResource *> d3dRes;     // null = not created
  std::atomic<int> qualityRefs[2];
  std::atomic<int> refCount;
  std::atomic<uint32_t> tagMask;
  std::atomic<int16_t> loadPrio;
  std::atomic<int16_t> ldState; // -1 none
  std::atomic<uint8_t> ldPending;
  std::atomic<uint8_t> removed; // unregistration waits for the last reference
  int nextFree;                 // free list link (-1 ends it)
  uint32_t keyHash;             // of the name's key in the name map
};

inline constexpr int PAGE_BITS = 10;
inline constexpr int PAGE_SIZE = 1 << PAGE_BITS;
inline constexpr int MAX_PAGES = 4096;

extern ManagedTexRec *pages[MAX_PAGES];
extern std::atomic<int> rec_count;
extern SpinLock registry_lock;

inline ManagedTexRec &rec(int idx) { return pages[idx >> PAGE_BITS][idx & (PAGE_SIZE - 1)]; }
inline int count() { return rec_count.load(std::memory_order_acquire); }
inline bool valid_index(int idx) { return idx >= 0 && idx < count(); }
inline bool has_name(const ManagedTexRec &r) { return r.name && r.name[0]; }

struct RegistryAutoLock
{
  RegistryAutoLock() { spin_lock(&registry_lock, "texMgrRex"); }
  ~RegistryAutoLock() { spin_unlock(&registry_lock); }
  RegistryAutoLock(const RegistryAutoLock &) = delete;
  RegistryAutoLock &operator=(const RegistryAutoLock &) = delete;
};

// The texture of a resource, null for none or another kind.
inline BaseTexture *as_texture(D3dResource *r)
{
  return r && is_texture_restype(r->restype()) ? static_cast<BaseTexture *>(r) : nullptr;
}
} // namespace texmgr
