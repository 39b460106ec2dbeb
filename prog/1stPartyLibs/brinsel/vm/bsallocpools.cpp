// The VM's pooled allocator. Classes 8 to 11 (64 to 88 bytes: tables, arrays, outers and
// most closures) start with large chunks because they are the busiest.
#include "bsallocpools.h"
#include <memory/vx_memBase.h>
#include <string.h>

namespace
{
uint16_t first_chunk_blocks(int size_class) { return size_class >= 8 && size_class <= 11 ? 512 : 16; }

bool pooled(BSAllocPools *pools, BSUnsignedInteger size) { return pools && size <= BS_ALLOC_POOL_MAX_SIZE; }
} // namespace

void bs_vm_init_alloc_pools(BSAllocPools **out_pools)
{
  void *mem = general_allocator->alloc(sizeof(FixedBlockPool) * BS_ALLOC_POOL_CLASSES);
  FixedBlockPool *records = static_cast<FixedBlockPool *>(mem);
  for (int k = 0; k < BS_ALLOC_POOL_CLASSES; k++)
    new (&records[k]) FixedBlockPool(uint32_t(k * 8), first_chunk_blocks(k)); // class 0 gets 4-byte blocks
  *out_pools = static_cast<BSAllocPools *>(mem);
}

void bs_vm_destroy_alloc_pools(BSAllocPools **pools)
{
  if (!*pools)
    return;
  for (int k = 0; k < BS_ALLOC_POOL_CLASSES; k++)
    (*pools)->pool(k).~FixedBlockPool();
  general_allocator->free(*pools);
  *pools = nullptr;
}

void *bs_vm_malloc(BSAllocPools *pools, BSUnsignedInteger size)
{
  if (!pooled(pools, size))
    return script_allocator->alloc(size);
  return pools->pool(bs_alloc_pool_class(size)).allocate();
}

void bs_vm_free(BSAllocPools *pools, void *p, BSUnsignedInteger size)
{
  if (!p)
    return;
  if (!pooled(pools, size))
    script_allocator->free(p);
  else
    pools->pool(bs_alloc_pool_class(size)).free(p);
}

void *bs_vm_realloc(BSAllocPools *pools, void *p, BSUnsignedInteger oldsize, BSUnsignedInteger newsize)
{
  if (!p)
    return bs_vm_malloc(pools, newsize);
  if (!pools || (oldsize > BS_ALLOC_POOL_MAX_SIZE && newsize > BS_ALLOC_POOL_MAX_SIZE))
    return script_allocator->realloc(p, newsize);
  // 327 and 328 share a class number but not a server: only two pooled sizes stay put
  if (oldsize <= BS_ALLOC_POOL_MAX_SIZE && newsize <= BS_ALLOC_POOL_MAX_SIZE &&
      bs_alloc_pool_class(oldsize) == bs_alloc_pool_class(newsize))
    return p;
  void *np = bs_vm_malloc(pools, newsize);
  memcpy(np, p, oldsize < newsize ? oldsize : newsize);
  bs_vm_free(pools, p, oldsize);
  return np;
}
