// Classes and instances.
#include "bsclass.h"
#include "bsclosure.h"
#include "bsstate.h"
#include "bstable.h"

// A derived class gets its own vectors and name table, so members added later to either class do
// not show in the other. The lock is not inherited: a class derived from a locked base still
// accepts new fields.
BSClass::BSClass(BSSharedState *ss, BSClass *base) :
  BSCollectable(ss), _base(base), _defaults(ss->_pools), _methods(ss->_pools), _serial(++ss->_classserials)
{
  if (base)
  {
    _constructoridx = base->_constructoridx;
    _udsize = base->_udsize;
    _defaults.copy(base->_defaults);
    _methods.copy(base->_methods);
    for (int i = 0; i < MT_LAST; i++)
      _metamethods[i] = base->_metamethods[i];
    bs_addref(base);
    _members = base->_members->Clone();
  }
  else
    _members = BSTable::Create(ss, 0);
  bs_addref(_members);
}

BSClass *BSClass::Create(BSSharedState *ss, BSClass *base) { return bs_new<BSClass>(ss->_pools, ss, base); }

BSClass::~BSClass() { Finalize(); }

void BSClass::Release()
{
  BSReleaseScope scope(this);
  if (scope.Later())
    return;
  if (_hook)
    _hook(_typetag, 0);
  bs_delete(_methods._pools, this);
}

// The _defaults entries are nulled but the vector keeps its size, because instances still take
// their number of values from it when they are marked or finalized.
void BSClass::Finalize()
{
  _serial = FINALIZED_SERIAL;
  for (BSUnsignedInteger i = 0; i < _defaults.size(); i++)
    _defaults[i].Null();
  _methods.resize(0);
  for (int i = 0; i < MT_LAST; i++)
    _metamethods[i].Null();
  if (BSTable *m = _members)
  {
    _members = nullptr;
    bs_decref(m);
  }
  if (BSClass *b = _base)
  {
    _base = nullptr;
    bs_decref(b);
  }
}

void BSClass::Lock()
{
  if (_locked)
    return;
  for (BSClass *c = this; c; c = c->_base)
    c->_locked = true;
}

// Sorts a member in this order: existing field, new field, metamethod, then method or static
// value. Closures count as static even when bstatic is false, so methods can be added or replaced
// after the lock, while a plain value is refused even for a field that exists.
bool BSClass::NewSlot(BSSharedState *ss, const HBSOBJECT &key, const HBSOBJECT &val, bool bstatic)
{
  bool isclosure = val._type == OT_CLOSURE || val._type == OT_NATIVECLOSURE;
  bool staticlike = isclosure || bstatic;
  if (_locked && !staticlike)
    return false;
  BSObjectPtr member;
  bool present = _members->Get(key, member);
  if (present && bs_isfield(member))
  {
    // The name keeps its index and only the default changes; instances made earlier keep the value
    // they copied.
    _defaults[BSUnsignedInteger(bs_member_idx(member))] = val;
    return true;
  }
  if (!staticlike)
  {
    // The index is the vector's size before the push: with two fields present the new one gets
    // 0x02000002, and masking gives back 2.
    _members->NewSlot(key, bs_make_field_idx(BSInteger(_defaults.size())));
    _defaults.push_back(BSObjectPtr(val));
    return true;
  }

  // A closure named like a metamethod goes only into its slot and adds no entry to _members.
  BSInteger mm = isclosure ? ss->GetMetaMethodIdxByName(key) : -1;
  if (mm != -1)
  {
    _metamethods[mm] = val;
    return true;
  }
  BSObjectPtr theval(val);
  if (_base && val._type == OT_CLOSURE)
  {
    // a method of a derived class reaches the parent's members through `base`
    BSClosure *c = bs_closure(val)->Clone();
    // Binding a copy leaves the caller's closure with its own base, so one function can be put
    // into several classes.
    theval = c;
    c->SetBase(_base);
  }
  // A new name is appended; a known one is replaced in its slot. An inherited constructor at index
  // 0 is thus overwritten at index 0, and the copied _constructoridx still points at it.
  if (!present)
  {
    if (bs_same_key(key, ss->_constructorname))
      _constructoridx = BSInteger(_methods.size());
    _members->NewSlot(key, bs_make_method_idx(BSInteger(_methods.size())));
    _methods.push_back(static_cast<BSObjectPtr &&>(theval));
  }
  else
    _methods[BSUnsignedInteger(bs_member_idx(member))] = theval;
  return true;
}

bool BSClass::Get(const HBSOBJECT &key, BSObjectPtr &val)
{
  BSObjectPtr idx;
  if (!_members || !_members->Get(key, idx))
    return false;
  if (bs_isfield(idx))
    val = bs_resolve_weakref(_defaults[BSUnsignedInteger(bs_member_idx(idx))]);
  else
    val = _methods[BSUnsignedInteger(bs_member_idx(idx))];
  return true;
}

BSInteger BSClass::Next(const HBSOBJECT &refpos, BSObjectPtr &outkey, BSObjectPtr &outval)
{
  if (!_members)
    return -1;
  BSObjectPtr idx;
  BSInteger pos = _members->Next(true, refpos, outkey, idx);
  if (pos == -1)
    return -1;
  if (bs_ismethod(idx))
    outval = _methods[BSUnsignedInteger(bs_member_idx(idx))];
  else
    outval = bs_resolve_weakref(_defaults[BSUnsignedInteger(bs_member_idx(idx))]);
  return pos;
}

BSInstance *BSClass::CreateInstance()
{
  // Locking comes first: the block is sized for the present number of fields, and a field added
  // afterwards would make later loops over _defaults.size() run past the instance's values.
  Lock();
  BSUnsignedInteger size = BSInstance::AllocSize(_defaults.size(), _udsize);
  return bs_new_sized<BSInstance>(_sharedstate->_pools, size, _sharedstate, this, size);
}

void BSClass::Mark(BSCollectable **chain)
{
  if (!SetMark())
    return;
  if (_members)
    BSSharedState::MarkLater(_members);
  if (_base)
    BSSharedState::MarkLater(_base);
  for (BSUnsignedInteger i = 0; i < _defaults.size(); i++)
    BSSharedState::MarkObject(_defaults[i], chain);
  for (BSUnsignedInteger i = 0; i < _methods.size(); i++)
    BSSharedState::MarkObject(_methods[i], chain);
  for (int i = 0; i < MT_LAST; i++)
    BSSharedState::MarkObject(_metamethods[i], chain);
  MoveToChain(chain);
}

// One value is already part of sizeof(BSInstance). Three fields and 16 native bytes need two extra
// handles plus 16 bytes; the test for zero keeps nfields - 1 from wrapping to a huge unsigned
// count.
BSUnsignedInteger BSInstance::AllocSize(BSUnsignedInteger nfields, BSInteger udsize)
{
  BSUnsignedInteger extra = nfields > 0 ? nfields - 1 : 0;
  return sizeof(BSInstance) + extra * sizeof(BSObjectPtr) + BSUnsignedInteger(udsize);
}

BSInstance::BSInstance(BSSharedState *ss, BSClass *c, BSUnsignedInteger memsize) :
  BSDelegable(ss), _class(c), _pools(ss->_pools), _memsize(memsize)
{
  BSObjectPtr *vals = _values;
  BSUnsignedInteger n = c->_defaults.size();
  // _values[0] is already built as a member; the rest is raw memory and needs placement new before
  // it can be assigned.
  for (BSUnsignedInteger i = 1; i < n; i++)
    new (&vals[i]) BSObjectPtr();
  for (BSUnsignedInteger i = 0; i < n; i++)
    vals[i] = c->_defaults[i];
  bs_addref(c);
  _delegate = c->_members;
  if (c->_udsize)
    _userpointer = UserDataArea();
}

BSInstance::BSInstance(BSSharedState *ss, BSInstance *src, BSUnsignedInteger memsize) :
  BSDelegable(ss), _class(src->_class), _pools(ss->_pools), _memsize(memsize)
{
  BSObjectPtr *vals = _values;
  const BSObjectPtr *srcvals = src->_values;
  BSUnsignedInteger n = _class->_defaults.size();
  for (BSUnsignedInteger i = 1; i < n; i++)
    new (&vals[i]) BSObjectPtr();
  for (BSUnsignedInteger i = 0; i < n; i++)
    vals[i] = srcvals[i];
  bs_addref(_class);
  _delegate = _class->_members;
  if (_class->_udsize)
    _userpointer = UserDataArea();
}

BSInstance *BSInstance::Clone(BSSharedState *ss)
{
  BSUnsignedInteger size = AllocSize(_class->_defaults.size(), _class->_udsize);
  return bs_new_sized<BSInstance>(ss->_pools, size, ss, this, size);
}

BSInstance::~BSInstance()
{
  // Finalize leaves the inline values null, so those behind _values[0], which get no destructor
  // call, hold no reference.
  if (_class)
    Finalize();
  _delegate = nullptr; // the class's table, not ours
}

void BSInstance::Release()
{
  BSReleaseScope scope(this);
  if (scope.Later())
    return;
  // This extra reference keeps the count above zero while the hook runs. A hook that stores the
  // instance raises it from 1 to 2, the decrement leaves 1, and the instance lives on.
  _refcount++;
  if (_hook)
    _hook(_userpointer, 0);
  if (--_refcount > 0)
    return; // the hook stored a new reference
  BSAllocPools *pools = _pools;
  BSUnsignedInteger size = _memsize;
  this->~BSInstance();
  bs_vm_free(pools, this, size);
}

void BSInstance::Finalize()
{
  if (!_class)
    return;
  // The count must be read first, as dropping the reference may free the class.
  BSUnsignedInteger n = _class->_defaults.size();
  BSClass *c = _class;
  _class = nullptr;
  bs_decref(c);
  BSObjectPtr *vals = _values;
  for (BSUnsignedInteger i = 0; i < n; i++)
    vals[i].Null();
}

bool BSInstance::Get(const HBSOBJECT &key, BSObjectPtr &val)
{
  BSObjectPtr idx;
  if (!_class || !_class->_members || !_class->_members->Get(key, idx))
    return false;
  if (bs_isfield(idx))
  {
    const BSObjectPtr *vals = _values;
    val = bs_resolve_weakref(vals[bs_member_idx(idx)]);
  }
  else
    val = _class->_methods[BSUnsignedInteger(bs_member_idx(idx))];
  return true;
}

bool BSInstance::InstanceOf(BSClass *cls) const
{
  for (BSClass *c = _class; c; c = c->_base)
    if (c == cls)
      return true;
  return false;
}

bool BSInstance::GetMetaMethod(BSVM *, BSMetaMethod mm, BSObjectPtr &res)
{
  if (!_class || bs_isnull(_class->_metamethods[mm]))
    return false;
  res = _class->_metamethods[mm];
  return true;
}

void BSInstance::Mark(BSCollectable **chain)
{
  if (!SetMark())
    return;
  // Without a class the number of values is unknown, and Finalize has already nulled them.
  if (_class)
  {
    BSUnsignedInteger n = _class->_defaults.size();
    BSSharedState::MarkLater(_class);
    BSObjectPtr *vals = _values;
    for (BSUnsignedInteger i = 0; i < n; i++)
      BSSharedState::MarkObject(vals[i], chain);
  }
  MoveToChain(chain);
}
