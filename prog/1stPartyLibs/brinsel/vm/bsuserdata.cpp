// Userdata blocks.
#include "bsuserdata.h"
#include "bsstate.h"
#include "bstable.h"

// Allocates object and payload as one pooled block; the recorded size, 8 over the request, sizes
// both the allocation and the free, so _size must stay unchanged.
BSUserData *BSUserData::Create(BSSharedState *ss, BSInteger size)
{
  BSInteger recorded = size + 8;
  return bs_new_sized<BSUserData>(ss->_pools, PayloadOffset() + BSUnsignedInteger(recorded), ss, recorded);
}

BSUserData::~BSUserData() { SetDelegate(nullptr); }

void BSUserData::Release()
{
  BSReleaseScope scope(this);
  if (scope.Later())
    return;
  if (_hook)
    _hook(Payload(), _size);
  // Both are read first, because the destructor ends the members they come from.
  BSAllocPools *pools = _sharedstate->_pools;
  BSUnsignedInteger memsize = PayloadOffset() + BSUnsignedInteger(_size);
  this->~BSUserData();
  bs_vm_free(pools, this, memsize);
}

void BSUserData::Mark(BSCollectable **chain)
{
  if (!SetMark())
    return;
  if (_delegate)
    BSSharedState::MarkLater(_delegate);
  MoveToChain(chain);
}
