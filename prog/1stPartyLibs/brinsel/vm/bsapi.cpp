// The C API: VM family life cycle and the family's allocator.
#include <brinsel.h>
#include "bsallocpools.h"
#include "bsstate.h"
#include "bsvm.h"

HBRINSELVM bs_open(BSInteger initialstacksize)
{
  BSAllocPools *pools = nullptr;
  bs_vm_init_alloc_pools(&pools);
  BSSharedState *ss = bs_new<BSSharedState>(pools, pools);
  ss->Init();
  BSVM *v = bs_new<BSVM>(pools, ss);
  ss->_rootvm = v;
  if (!v->Init(nullptr, initialstacksize))
  {
    bs_delete(pools, ss);
    bs_vm_destroy_alloc_pools(&pools);
    return nullptr;
  }
  return v;
}

void bs_close(HBRINSELVM v)
{
  BSSharedState *ss = v->_sharedstate;
  if (ss->_rootvm._type == OT_THREAD)
    bs_thread(ss->_rootvm)->Finalize();
  BSAllocPools *pools = ss->_pools;
  bs_delete(pools, ss);
  bs_vm_destroy_alloc_pools(&pools);
}

BSInteger bs_getversion() { return 400; }

BSAllocPools *bs_getallocpools(HBRINSELVM v) { return v->_sharedstate->_pools; }
void *bs_malloc(BSAllocPools *pools, BSUnsignedInteger size) { return bs_vm_malloc(pools, size); }
void *bs_realloc(BSAllocPools *pools, void *p, BSUnsignedInteger oldsize, BSUnsignedInteger newsize)
{
  return bs_vm_realloc(pools, p, oldsize, newsize);
}
void bs_free(BSAllocPools *pools, void *p, BSUnsignedInteger size) { bs_vm_free(pools, p, size); }
