// Script closures, native closures and outers. A closure's outer and default values sit in
// the closure's own block, so making one is a single allocation.
#include "bsclosure.h"
#include "bsclass.h"
#include "bsfuncproto.h"
#include "bsstate.h"

namespace
{
// Placement new is needed because the memory behind a closure is raw: assigning to a handle there
// would treat leftover bytes as an old value.
void construct_nulls(BSObjectPtr *p, BSInteger n)
{
  for (BSInteger i = 0; i < n; i++)
    new (&p[i]) BSObjectPtr();
}

void destroy_handles(BSObjectPtr *p, BSInteger n)
{
  for (BSInteger i = 0; i < n; i++)
    p[i].~BSObjectPtr();
}
} // namespace

BSUnsignedInteger BSClosure::AllocSize(BSInteger nouters, BSInteger ndefaults)
{
  return sizeof(BSClosure) + BSUnsignedInteger(nouters + ndefaults) * sizeof(BSObjectPtr);
}

BSClosure::BSClosure(BSSharedState *ss, BSFunctionProto *func, BSWeakRef *root) :
  BSCollectable(ss), _root(root), _function(func)
{
  bs_addref(func);
  bs_addref(root);
  // The block holds the object, then the outer values, then the defaults: with two outers and one
  // default, _defaults is _outers + 2. The counts must be those AllocSize was given.
  _outers = reinterpret_cast<BSObjectPtr *>(this + 1);
  _defaults = _outers + func->_noutervalues;
  construct_nulls(_outers, func->_noutervalues);
  construct_nulls(_defaults, func->_ndefaultparams);
}

BSClosure *BSClosure::Create(BSSharedState *ss, BSFunctionProto *func, BSWeakRef *root)
{
  return bs_new_sized<BSClosure>(ss->_pools, AllocSize(func->_noutervalues, func->_ndefaultparams), ss, func, root);
}

BSClosure::~BSClosure()
{
  // Only the root, environment and base references are dropped here; Release has already dealt
  // with the handles and the prototype.
  bs_set_owned(_root, nullptr);
  bs_set_owned(_environment, nullptr);
  SetBase(nullptr);
}

void BSClosure::Release()
{
  BSReleaseScope scope(this);
  if (scope.Later())
    return;
  // The prototype holds the pools and both counts, and dropping it may free it, so they are copied
  // out first. The same counts must size the bs_vm_free call, since the block was allocated with
  // them.
  BSFunctionProto *f = _function;
  BSAllocPools *pools = f->_pools;
  BSInteger nouters = f->_noutervalues, ndefaults = f->_ndefaultparams;
  destroy_handles(_outers, nouters);
  destroy_handles(_defaults, ndefaults);
  _function = nullptr;
  bs_decref(f);
  this->~BSClosure();
  bs_vm_free(pools, this, AllocSize(nouters, ndefaults));
}

BSClosure *BSClosure::Clone()
{
  BSClosure *c = Create(_sharedstate, _function, _root);
  c->SetEnv(_environment);
  for (BSInteger i = 0; i < _function->_noutervalues; i++)
    c->_outers[i] = _outers[i];
  for (BSInteger i = 0; i < _function->_ndefaultparams; i++)
    c->_defaults[i] = _defaults[i];
  return c;
}

void BSClosure::SetRoot(BSWeakRef *r) { bs_set_owned(_root, r); }
void BSClosure::SetEnv(BSWeakRef *e) { bs_set_owned(_environment, e); }

void BSClosure::SetBase(BSClass *b) { bs_set_owned(_base, b); }

// The prototype stays, because Release still needs its counts to destroy the handles and compute
// the block size.
void BSClosure::Finalize()
{
  for (BSInteger i = 0; i < _function->_noutervalues; i++)
    _outers[i].Null();
  for (BSInteger i = 0; i < _function->_ndefaultparams; i++)
    _defaults[i].Null();
}

// The environment and root are weak references and are not marked, so a closure alone does not
// keep those objects reachable.
void BSClosure::Mark(BSCollectable **chain)
{
  // An object already marked is not walked again, which ends the walk on cycles such as a closure
  // held by its own outer.
  if (!SetMark())
    return;
  if (_base)
    BSSharedState::MarkLater(_base);
  BSSharedState::MarkLater(_function);
  for (BSInteger i = 0; i < _function->_noutervalues; i++)
    BSSharedState::MarkObject(_outers[i], chain);
  for (BSInteger i = 0; i < _function->_ndefaultparams; i++)
    BSSharedState::MarkObject(_defaults[i], chain);
  MoveToChain(chain);
}

BSNativeClosure::BSNativeClosure(BSSharedState *ss, BSFUNCTION func, BSInteger nouters) :
  BSCollectable(ss), _typemasks(ss->_pools), _nouters(BSUnsignedInteger(nouters)), _function(func)
{
  _outers = reinterpret_cast<BSObjectPtr *>(this + 1);
  construct_nulls(_outers, nouters);
}

BSNativeClosure *BSNativeClosure::Create(BSSharedState *ss, BSFUNCTION func, BSInteger nouters)
{
  return bs_new_sized<BSNativeClosure>(ss->_pools, AllocSize(nouters), ss, func, nouters);
}

BSNativeClosure::~BSNativeClosure() { bs_set_owned(_environment, nullptr); }

void BSNativeClosure::Release()
{
  BSReleaseScope scope(this);
  if (scope.Later())
    return;
  // The count and the pools pointer sit inside the object, the latter in _typemasks, so both are
  // saved before the destructor runs.
  BSInteger nouters = BSInteger(_nouters);
  BSAllocPools *pools = _typemasks._pools;
  destroy_handles(_outers, nouters);
  this->~BSNativeClosure();
  bs_vm_free(pools, this, AllocSize(nouters));
}

BSNativeClosure *BSNativeClosure::Clone()
{
  BSNativeClosure *c = Create(_sharedstate, _function, BSInteger(_nouters));
  c->SetEnv(_environment);
  c->_name = _name;
  for (BSUnsignedInteger i = 0; i < _nouters; i++)
    c->_outers[i] = _outers[i];
  c->_typemasks.copy(_typemasks);
  c->_paramscheck = _paramscheck;
  return c;
}

void BSNativeClosure::SetEnv(BSWeakRef *e) { bs_set_owned(_environment, e); }

void BSNativeClosure::Finalize()
{
  for (BSUnsignedInteger i = 0; i < _nouters; i++)
    _outers[i].Null();
}

void BSNativeClosure::Mark(BSCollectable **chain)
{
  if (!SetMark())
    return;
  for (BSUnsignedInteger i = 0; i < _nouters; i++)
    BSSharedState::MarkObject(_outers[i], chain);
  MoveToChain(chain);
}

// An outer starts open, with _value null until Close copies the slot into it. Since _slot points
// into the VM's stack, it must be set again when that storage moves, which is why bs_reserve_slots
// calls RelocateOuters after a resize.
BSOuter::BSOuter(BSSharedState *ss, BSObjectPtr *outer) : BSCollectable(ss), _slot(outer) {}

BSOuter *BSOuter::Create(BSSharedState *ss, BSObjectPtr *outer) { return bs_new<BSOuter>(ss->_pools, ss, outer); }

void BSOuter::Release()
{
  BSReleaseScope scope(this);
  if (scope.Later())
    return;
  bs_delete(_sharedstate->_pools, this);
}

void BSOuter::Mark(BSCollectable **chain)
{
  if (!SetMark())
    return;
  // While the outer is open the captured value still lives in the stack slot, so it has nothing of
  // its own to mark.
  if (IsClosed())
    BSSharedState::MarkObject(_value, chain);
  MoveToChain(chain);
}
