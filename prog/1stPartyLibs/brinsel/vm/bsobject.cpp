// Heap-object roots: weak references, the collector chain links, delegates and type names.
#include "bsobject.h"
#include "bsallocpools.h"
#include "bsstate.h"
#include "bstable.h"

const HBSOBJECT bs_null_object = {OT_NULL, {0}};

const BSChar *GetTypeName(BSObjectType type)
{
  // The mask removes the flag bits, so only the type bits select the name.
  switch (bs_raw_type(type))
  {
    case BS_RT_NULL: return "null";
    case BS_RT_INTEGER: return "integer";
    case BS_RT_FLOAT: return "float";
    case BS_RT_BOOL: return "bool";
    case BS_RT_STRING: return "string";
    case BS_RT_TABLE: return "table";
    case BS_RT_ARRAY: return "array";
    case BS_RT_USERDATA:
    case BS_RT_USERPOINTER: return "userdata";
    case BS_RT_CLOSURE:
    case BS_RT_NATIVECLOSURE:
    case BS_RT_FUNCPROTO: return "function";
    case BS_RT_GENERATOR: return "generator";
    case BS_RT_THREAD: return "thread";
    case BS_RT_CLASS: return "class";
    case BS_RT_INSTANCE: return "instance";
    case BS_RT_WEAKREF: return "weakref";
    case BS_RT_OUTER: return "outer";
    default: return nullptr;
  }
}

const BSChar *GetTypeName(const HBSOBJECT &obj) { return GetTypeName(obj._type); }

BSRefCounted::~BSRefCounted()
{
  if (_weakref)
  {
    // Nulling the tag also tells BSWeakRef::Release that there is no target left to write to.
    _weakref->_obj._type = OT_NULL;
    _weakref->_obj._val.raw = 0;
  }
}

BSWeakRef *BSRefCounted::GetWeakRef(BSAllocPools *pools, BSObjectType type)
{
  if (!_weakref)
  {
    // The pools serve twice: to allocate the weak reference, and to be stored in it so that
    // Release returns the memory to the same place.
    _weakref = bs_new<BSWeakRef>(pools, pools);
    _weakref->_obj._type = type;
    _weakref->_obj._val.refCounted = this;
  }
  return _weakref;
}

void BSWeakRef::Release()
{
  if (bs_is_refcounted(_obj._type))
    _obj._val.refCounted->_weakref = nullptr; // the target lives on and may make a new one
  bs_delete(_pools, this);
}

BSCollectable::BSCollectable(BSSharedState *ss) : _sharedstate(ss) { AddToChain(&ss->_chain, this); }

BSCollectable::~BSCollectable()
{
  if (!IsMarked())
    RemoveFromChain(&_sharedstate->_chain, this);
}

void BSCollectable::AddToChain(BSCollectable **chain, BSCollectable *c)
{
  c->_prev = nullptr;
  c->_next = *chain;
  if (*chain)
    (*chain)->_prev = c;
  *chain = c;
}

void BSCollectable::RemoveFromChain(BSCollectable **chain, BSCollectable *c)
{
  if (c->_prev)
    c->_prev->_next = c->_next;
  else if (*chain == c)
    *chain = c->_next;
  if (c->_next)
    c->_next->_prev = c->_prev;
  // Cleared links make a second removal harmless.
  c->_next = nullptr;
  c->_prev = nullptr;
}

void BSCollectable::MoveToChain(BSCollectable **chain)
{
  // The object must still be on the shared state's chain, because that is the head updated here.
  RemoveFromChain(&_sharedstate->_chain, this);
  AddToChain(chain, this);
}

bool BSDelegable::GetMetaMethod(BSVM *, BSMetaMethod mm, BSObjectPtr &res)
{
  if (!_delegate)
    return false;
  // The enum value indexes the shared name list, so both must keep the same order.
  return _delegate->Get(_sharedstate->_metamethodnames[BSUnsignedInteger(mm)], res);
}

bool BSDelegable::SetDelegate(BSTable *t)
{
  // If A already delegates to B, giving B the delegate A walks from A to B, finds this object and
  // refuses. A null table skips the loop and clears the delegate.
  for (BSTable *d = t; d; d = d->_delegate)
    if (static_cast<BSDelegable *>(d) == this)
      return false;
  bs_set_owned(_delegate, t);
  return true;
}
