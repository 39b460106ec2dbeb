#pragma once
// Per-VM small-block pools: 42 size classes of 8-byte steps; class k serves requests of
// 8k-7 .. 8k bytes (class 0 the empty ones). Larger requests, and requests made without a
// pool set, go to the engine allocator. Blocks carry no header: callers free and resize with
// the size they allocated.
#include <brinsel.h>
#include <memory/vx_fixedBlockPool.h>
#include <new>
#include <utility>

constexpr int BS_ALLOC_POOL_CLASSES = 42;
constexpr BSUnsignedInteger BS_ALLOC_POOL_MAX_SIZE = 327; // largest pooled request

inline int bs_alloc_pool_class(BSUnsignedInteger size) { return int((size + 7) / 8); }

// The 42 pool records, one per class, in one block from the engine's general allocator.
struct BSAllocPools
{
  FixedBlockPool &pool(int size_class) { return reinterpret_cast<FixedBlockPool *>(this)[size_class]; }
};

void bs_vm_init_alloc_pools(BSAllocPools **out_pools);
// Frees every chunk and the records; blocks still handed out become invalid.
void bs_vm_destroy_alloc_pools(BSAllocPools **pools);
void *bs_vm_malloc(BSAllocPools *pools, BSUnsignedInteger size);
void *bs_vm_realloc(BSAllocPools *pools, void *p, BSUnsignedInteger oldsize, BSUnsignedInteger newsize);
void bs_vm_free(BSAllocPools *pools, void *p, BSUnsignedInteger size);

// Objects constructed in pooled memory; the size given to bs_delete must be the one bs_new
// (or the caller's own size rule) allocated.
template <class T, class... Args>
inline T *bs_new_sized(BSAllocPools *pools, BSUnsignedInteger size, Args &&...args)
{
  return new (bs_vm_malloc(pools, size)) T(std::forward<Args>(args)...);
}

template <class T, class... Args>
inline T *bs_new(BSAllocPools *pools, Args &&...args)
{
  return bs_new_sized<T>(pools, sizeof(T), std::forward<Args>(args)...);
}

template <class T>
inline void bs_delete(BSAllocPools *pools, T *p, BSUnsignedInteger size = sizeof(T))
{
  p->~T();
  bs_vm_free(pools, p, size);
}
