// Member access of the interpreter: reading with delegates, _get, the default delegates and
// the root fallback; writing with _set and the root table; new and deleted slots; cloning;
// one foreach step over every iterable kind; read-modify-write of members; classes.
#include "bsinterp.h"
#include <string.h>

namespace
{
// Counts one level of nested delegate lookup; false with "stack overflow" beyond the limit.
struct LookupDepth
{
  BSVM *v;
  bool ok;
  // The count rises before the test, so a refused level is counted too. The destructor takes one
  // off either way, which keeps the VM's count balanced on every path out of the scope.
  explicit LookupDepth(BSVM *vm) : v(vm), ok(++vm->_nlookups <= BS_MAX_NESTED_LOOKUPS)
  {
    if (!ok)
      v->Raise_Error("stack overflow");
  }
  ~LookupDepth() { v->_nlookups--; }
};

// Stores into an instance field; false when the key names no field.
bool set_instance_field(BSInstance *inst, const HBSOBJECT &key, const HBSOBJECT &val)
{
  // The class's member table maps a key to an entry that packs a kind and an index. Only an entry
  // marked as a field leads to a slot in this instance's own values, so a write to any other
  // member is refused here.
  const BSObjectPtr *n = inst->_class->_members ? inst->_class->_members->_Get(key) : nullptr;
  if (!n || !bs_isfield(*n))
    return false;
  inst->_values[bs_member_idx(*n)] = val;
  return true;
}
} // namespace

// Tries the value's own members, then its delegate and _get, then the default delegate of its
// type, and last the running closure's root table. A break in the switch means a miss that moves
// on to the next stage, while a return settles the lookup. GET_NO_ERROR makes the final miss
// silent.
bool BSVM::Get(const BSObjectPtr &self, const BSObjectPtr &key, BSObjectPtr &dest, BSUnsignedInteger flags,
  BSInteger selfidx)
{
  switch (self._type)
  {
    case OT_TABLE:
      if (bs_table(self)->Get(key, dest))
        return true;
      break;
    case OT_ARRAY:
      if (key._type & BSOBJECT_NUMERIC)
      {
        // A numeric key on an array is settled here: an index out of range never reaches the
        // delegates or the root. A float key is truncated first, so 2.9 reads element 2.
        if (bs_array(self)->Get(bs_numeric_index(key), dest))
          return true;
        if (!(flags & GET_NO_ERROR))
          Raise_IdxError(key);
        return false;
      }
      break;
    case OT_INSTANCE:
      if (bs_instance(self)->Get(key, dest))
        return true;
      break;
    case OT_CLASS:
      if (bs_class(self)->Get(key, dest))
        return true;
      break;
    case OT_STRING:
      if (key._type & BSOBJECT_NUMERIC)
      {
        BSInteger n = bs_numeric_index(key);
        BSInteger len = bs_string(self)->_len;
        // Negative indexes count from the end: with length 5, -1 becomes 4, while -6 becomes -1
        // and fails the range test. INT64_MIN is what bs_numeric_index gives for NaN or an
        // oversized float, so it stays as it is and fails too.
        if (n < 0 && n != INT64_MIN)
          n += len;
        if (n >= 0 && n < len)
        {
          // Characters read as signed bytes, so byte 0xFF gives -1, not 255.
          dest = BSInteger(int8_t(bs_stringval(self)[n]));
          return true;
        }
        if (!(flags & GET_NO_ERROR))
          Raise_IdxError(key);
        return false;
      }
      break;
    default: break;
  }
  // GET_RAW skips the delegates and _get only; the root fallback further down depends on selfidx
  // alone.
  if (!(flags & GET_RAW))
  {
    switch (FallBackGet(self, key, dest))
    {
      case FALLBACK_OK: return true;
      // The lookup stops without an index error, so the error from the delegate depth or from _get
      // stays the one reported.
      case FALLBACK_ERROR: return false;
      default: break;
    }
    if (!(flags & GET_NO_DEFAULT_DELEGATE) && InvokeDefaultDelegate(self, key, dest))
      return true;
  }
  if (selfidx == 0 && ci && ci->_closure._type == OT_CLOSURE)
  {
    BSClosure *c = bs_closure(ci->_closure);
    if (!(c->_function->lang_features & LF_NO_ROOT_FALLBACK) && c->_root && c->_root->_obj._type != OT_NULL)
    {
      // The weak reference does not keep the root table alive, so this handle owns it during the
      // nested lookup, which may run script.
      BSObjectPtr root(c->_root->_obj);
      LookupDepth depth(this);
      if (!depth.ok)
        return false;
      // The probe is quiet so that a miss is reported once, below, and it passes NO_ROOT_FALLBACK
      // so that the root lookup does not start another one.
      if (Get(root, key, dest, GET_NO_ERROR, NO_ROOT_FALLBACK))
        return true;
    }
  }
  if (!(flags & GET_NO_ERROR))
    Raise_IdxError(key);
  return false;
}

int BSVM::FallBackGet(const BSObjectPtr &self, const BSObjectPtr &key, BSObjectPtr &dest)
{
  switch (self._type)
  {
    case OT_TABLE:
    case OT_USERDATA:
    {
      // Tables and userdata share the BSDelegable base, so one cast reads the delegate of either.
      BSTable *d = static_cast<BSDelegable *>(self._val.refCounted)->_delegate;
      if (!d)
        return FALLBACK_NO_MATCH;
      // Owns the delegate while it is searched, since a _get run on the way could replace it on
      // self.
      BSObjectPtr delegate(d);
      {
        // The inner block ends this level before self's own _get is called, so that call does not
        // run with the level still counted.
        LookupDepth depth(this);
        if (!depth.ok)
          return FALLBACK_ERROR;
        // a probe: a miss here is reported, if at all, by the lookup that asked
        if (Get(delegate, key, dest, GET_NO_ERROR, NO_ROOT_FALLBACK))
          return FALLBACK_OK;
      }
    }
      // When the delegate has no such key, the table or userdata still gets its _get. Instances
      // start here because Get has already searched their members.
      [[fallthrough]];
    case OT_INSTANCE:
    {
      BSObjectPtr closure;
      if (bs_get_metamethod(this, self, MT_GET, closure))
      {
        if (bs_call_metamethod(this, closure, dest, self, key))
          return FALLBACK_OK;
        // a _get that throws null reports a plain miss
        return _lasterror._type == OT_NULL ? FALLBACK_NO_MATCH : FALLBACK_ERROR;
      }
      return FALLBACK_NO_MATCH;
    }
    default: return FALLBACK_NO_MATCH;
  }
}

// Looks only at the default delegate's own slots, with no further delegates and no _get. The tag
// test covers the time before the shared state has made the table.
bool BSVM::InvokeDefaultDelegate(const BSObjectPtr &self, const BSObjectPtr &key, BSObjectPtr &dest)
{
  const BSObjectPtr *d = bs_default_delegate(_sharedstate, self._type);
  return d && d->_type == OT_TABLE && bs_table(*d)->Get(key, dest);
}

// Assigns to something that exists and does not create a slot; NewSlot does that. Arrays finish
// inside the switch with success or an error. Tables and instances that lack the key go on to
// FallBackSet, as does every userdata, which has no slots of its own to write.
bool BSVM::Set(const BSObjectPtr &self, const BSObjectPtr &key, const BSObjectPtr &val, BSInteger selfidx)
{
  switch (self._type)
  {
    case OT_TABLE:
      if (bs_table(self)->Set(key, val))
        return true;
      break;
    case OT_INSTANCE:
      if (set_instance_field(bs_instance(self), key, val))
        return true;
      break;
    case OT_ARRAY:
      if (!(key._type & BSOBJECT_NUMERIC))
      {
        Raise_Error("indexing %s with %s", bs_type_name(self), bs_type_name(key));
        return false;
      }
      if (!bs_array(self)->Set(bs_numeric_index(key), val))
      {
        Raise_IdxError(key);
        return false;
      }
      return true;
    case OT_USERDATA: break;
    default: Raise_Error("trying to set '%s'", bs_type_name(self)); return false;
  }
  switch (FallBackSet(self, key, val))
  {
    case FALLBACK_OK: return true;
    case FALLBACK_ERROR: return false;
    default: break;
  }
  // The last resort for self index 0 is the VM's root table, whereas Get reads the root bound to
  // the running closure.
  if (selfidx == 0 && _roottable._type == OT_TABLE && bs_table(_roottable)->Set(key, val))
    return true;
  Raise_IdxError(key);
  return false;
}

int BSVM::FallBackSet(const BSObjectPtr &self, const BSObjectPtr &key, const BSObjectPtr &val)
{
  // A key missing in the table but present in its delegate is written in the delegate, so every
  // table that shares the delegate sees the new value. Only when that fails is _set tried.
  if (self._type == OT_TABLE && bs_table(self)->_delegate)
  {
    BSObjectPtr delegate(bs_table(self)->_delegate);
    LookupDepth depth(this);
    if (!depth.ok)
      return FALLBACK_ERROR;
    if (Set(delegate, key, val, NO_ROOT_FALLBACK))
      return FALLBACK_OK;
  }
  BSObjectPtr closure;
  if (bs_get_metamethod(this, self, MT_SET, closure))
  {
    BSObjectPtr res;
    if (bs_call_metamethod(this, closure, res, self, key, val))
      return FALLBACK_OK;
    // A _set that throws null declines the key, so Set goes on to the root table or the index
    // error. Any other thrown value ends the write.
    return _lasterror._type == OT_NULL ? FALLBACK_NO_MATCH : FALLBACK_ERROR;
  }
  return FALLBACK_NO_MATCH;
}

bool BSVM::NewSlot(const BSObjectPtr &self, const BSObjectPtr &key, const BSObjectPtr &val, bool bstatic)
{
  if (key._type == OT_NULL)
  {
    Raise_Error("null cannot be used as index");
    return false;
  }
  switch (self._type)
  {
    case OT_TABLE:
    {
      BSTable *t = bs_table(self);
      // Only a key that the table itself lacks goes to _newslot; an existing one is overwritten
      // directly.
      if (t->_delegate && !t->_Get(key))
      {
        BSObjectPtr closure;
        if (t->GetMetaMethod(this, MT_NEWSLOT, closure))
        {
          BSObjectPtr res;
          // The metamethod replaces the store: nothing is added to the table unless _newslot does
          // it.
          return bs_call_metamethod(this, closure, res, self, key, val);
        }
      }
      t->NewSlot(key, val);
      return true;
    }
    case OT_INSTANCE:
    {
      BSObjectPtr closure;
      if (bs_get_metamethod(this, self, MT_NEWSLOT, closure))
      {
        BSObjectPtr res;
        return bs_call_metamethod(this, closure, res, self, key, val);
      }
      Raise_Error("class instances do not support the new slot operator");
      return false;
    }
    case OT_CLASS:
      if (!bs_class(self)->NewSlot(_sharedstate, key, val, bstatic))
      {
        // The class refuses for two reasons, and the lock flag tells which message applies.
        if (bs_class(self)->_locked)
          Raise_Error("trying to modify a class that has already been instantiated");
        else
        {
          // The handle keeps the printed string alive while its characters are formatted into the
          // message.
          BSObjectPtr printed = PrintObjVal(key);
          Raise_Error("the property '%s' already exists", bs_stringval(printed));
        }
        return false;
      }
      return true;
    default: Raise_Error("indexing %s with %s", bs_type_name(self), bs_type_name(key)); return false;
  }
}

bool BSVM::NewSlotA(const BSObjectPtr &self, const BSObjectPtr &key, const BSObjectPtr &val, bool bstatic, bool raw)
{
  if (self._type != OT_CLASS)
  {
    Raise_Error("object must be a class");
    return false;
  }
  BSClass *c = bs_class(self);
  // With _newmember defined and raw unset, the metamethod receives the class, key, value and
  // static flag and takes over the store completely. Otherwise the member is added through
  // NewSlot.
  if (!raw && c->_metamethods[MT_NEWMEMBER]._type != OT_NULL)
  {
    BSObjectPtr closure(c->_metamethods[MT_NEWMEMBER]);
    BSObjectPtr res;
    return bs_call_metamethod(this, closure, res, self, key, val, BSObjectPtr(bstatic));
  }
  return NewSlot(self, key, val, bstatic);
}

bool BSVM::DeleteSlot(const BSObjectPtr &self, const BSObjectPtr &key, BSObjectPtr &res)
{
  switch (self._type)
  {
    case OT_TABLE:
    case OT_INSTANCE:
    case OT_USERDATA:
    {
      BSObjectPtr closure;
      // A _delslot handler takes over the whole deletion, and its return value becomes the result.
      // Instances and userdata can delete only this way.
      if (bs_get_metamethod(this, self, MT_DELSLOT, closure))
      {
        return bs_call_metamethod(this, closure, res, self, key);
      }
      if (self._type != OT_TABLE)
      {
        Raise_Error("cannot delete a slot from %s", bs_type_name(self));
        return false;
      }
      // Holds the removed value, so it outlives its slot and can be returned as the result.
      BSObjectPtr t;
      if (!bs_table(self)->Get(key, t))
      {
        Raise_IdxError(key);
        return false;
      }
      BSObjectPtr holder(self); // res may be the slot that holds the table
      bs_table(holder)->Remove(key);
      res = static_cast<BSObjectPtr &&>(t);
      return true;
    }
    default: Raise_Error("attempt to delete a slot from a %s", bs_type_name(self)); return false;
  }
}

// Tables, instances and arrays are copied, and userdata and classes are refused. Any other value
// is handed back itself, so strings and functions are shared, not duplicated.
bool BSVM::Clone(const BSObjectPtr &self, BSObjectPtr &target)
{
  BSObjectPtr newobj;
  switch (self._type)
  {
    case OT_TABLE: newobj = bs_table(self)->Clone(); break;
    case OT_INSTANCE: newobj = bs_instance(self)->Clone(_sharedstate); break;
    case OT_ARRAY: target = bs_array(self)->Clone(); return true;
    case OT_USERDATA:
    case OT_CLASS: Raise_Error("cloning a %s", bs_type_name(self)); return false;
    default: target = self; return true;
  }
  BSObjectPtr closure;
  // The copy is the metamethod's `this` and the original its parameter. The target is written only
  // after this succeeds, so a failing _cloned leaves it unchanged.
  if (bs_get_metamethod(this, newobj, MT_CLONED, closure))
  {
    BSObjectPtr res;
    if (!bs_call_metamethod(this, closure, res, newobj, self))
      return false;
  }
  target = static_cast<BSObjectPtr &&>(newobj);
  return true;
}

// Advances one step over o1: o2 receives the key, o3 the value, and o4 carries the position
// between steps. The end of the walk is a success too, with jump set to exitpos; false means a
// failure.
bool BSVM::ForeachStep(const BSObjectPtr &o1, BSObjectPtr &o2, BSObjectPtr &o3, BSObjectPtr &o4, BSInteger exitpos,
  int &jump)
{
  BSInteger next;
  switch (o1._type)
  {
    case OT_TABLE: next = bs_table(o1)->Next(false, o4, o2, o3); break;
    case OT_ARRAY:
    {
      BSInteger pos = TranslateIndex(o4);
      BSArray *a = bs_array(o1);
      // The unsigned comparison rejects negative positions and those past the end in one test. The
      // size is read again at each step, so the loop follows an array that changes: with 3
      // elements, position 2 stores 3 in o4 and the next step exits.
      if (BSUnsignedInteger(pos) < BSUnsignedInteger(a->Size()))
      {
        o2 = pos;
        o3 = bs_resolve_weakref(a->_values[BSUnsignedInteger(pos)]);
        o4 = pos + 1;
        jump = 1;
        return true;
      }
      jump = int(exitpos);
      return true;
    }
    case OT_STRING: next = bs_string(o1)->Next(o4, o2, o3); break;
    case OT_CLASS: next = bs_class(o1)->Next(o4, o2, o3); break;
    case OT_USERDATA:
    case OT_INSTANCE:
    {
      BSObjectPtr closure;
      if (bs_get_metamethod(this, o1, MT_NEXTI, closure))
      {
        BSObjectPtr itr;
        // _nexti receives the previous index and returns the next one; null ends the loop. The
        // returned index is then looked up on the object to get the value.
        if (!bs_call_metamethod(this, closure, itr, o1, o4))
          return false;
        o4 = itr;
        o2 = itr;
        if (itr._type == OT_NULL)
        {
          jump = int(exitpos);
          return true;
        }
        if (!Get(o1, itr, o3, 0, NO_ROOT_FALLBACK))
        {
          Raise_Error("_nexti returned an invalid idx");
          return false;
        }
        jump = 1;
        return true;
      }
      if (o1._type == OT_INSTANCE)
      {
        BSInstance *inst = bs_instance(o1);
        BSObjectPtr member;
        // The keys come from the instance's delegate table. The entry found there goes into a
        // throwaway handle, and the value is read from the instance instead.
        next = inst->_delegate ? inst->_delegate->Next(false, o4, o2, member) : -1;
        if (next != -1 && !inst->Get(o2, o3))
          o3.Null();
        break;
      }
      // a userdata has no members of its own to walk
      Raise_Error("cannot iterate %s", bs_type_name(o1));
      return false;
    }
    case OT_GENERATOR:
    {
      BSGenerator *g = bs_generator(o1);
      if (g->_state == BSGenerator::eDead)
      {
        jump = int(exitpos);
        return true;
      }
      if (g->_state == BSGenerator::eSuspended)
      {
        // The key is a running count: o4 holds no integer at first, which gives 0, then 1, 2 and
        // so on.
        BSInteger idx = o4._type == OT_INTEGER ? o4._val.integer + 1 : 0;
        o2 = idx;
        o4 = idx;
        // Keeps the generator alive while its body runs, even if that body drops the last other
        // reference.
        BSObjectPtr hold(o1);
        jump = 0;
        return g->Resume(this, o3);
      }
      Raise_Error("cannot iterate %s", bs_type_name(o1));
      return false;
    }
    default: Raise_Error("cannot iterate %s", bs_type_name(o1)); return false;
  }
  // Next returns -1 at the end; any other result is the position to continue from.
  if (next == -1)
  {
    jump = int(exitpos);
    return true;
  }
  o4 = next;
  jump = 1;
  return true;
}

bool BSVM::DerefInc(BSInteger op, BSObjectPtr &target, const BSObjectPtr &self, const BSObjectPtr &key,
  const BSObjectPtr &incr, bool postfix, BSInteger selfidx, bool noconcat)
{
  // The target may be the same handle as an operand. ArithOp writes it before Set runs, so without
  // these copies the result could replace the container or key that Set still needs.
  BSObjectPtr tself(self), tkey(key), tincr(incr), old;
  if (!Get(tself, tkey, old, 0, selfidx))
    return false;
  if (noconcat && old._type == OT_STRING)
  {
    Raise_Error("'+' cannot be applied to string");
    return false;
  }
  if (!ArithOp(op, target, old, tincr))
    return false;
  if (!Set(tself, tkey, target, selfidx))
    return false;
  // For a member holding 5 and an increment of 1, 6 is stored in both forms; the prefix form
  // returns 6 and the postfix form puts 5 back in target.
  if (postfix)
    target = old;
  return true;
}

bool BSVM::MakeClass(BSObjectPtr &target, const BSObjectPtr *base)
{
  BSClass *baseclass = nullptr;
  if (base)
  {
    if (base->_type != OT_CLASS)
    {
      Raise_Error("trying to inherit from a %s", bs_type_name(*base));
      return false;
    }
    baseclass = bs_class(*base);
  }
  BSObjectPtr cls(BSClass::Create(_sharedstate, baseclass));
  // The target receives the class before _inherited runs, so it holds the class even when that
  // call fails.
  target = cls;
  BSClass *c = bs_class(cls);
  if (c->_metamethods[MT_INHERITED]._type != OT_NULL)
  {
    BSObjectPtr mm(c->_metamethods[MT_INHERITED]);
    if (!bs_reserve_slots(this, 1))
      return false;
    Push(cls);
    BSObjectPtr ret;
    // The pushed class is the only argument, and its slot is the call's base: with the top at 10
    // it lands in slot 10, the top becomes 11, and _top - 1 is 10 again. Pop then removes it
    // whether or not the call succeeded.
    bool ok = Call(mm, 1, _top - 1, ret, BSFalse);
    Pop(1);
    return ok;
  }
  return true;
}

// Only creates the instance and hands back the constructor, or null if the class has none; running
// it is left to the caller.
void BSVM::CreateClassInstance(BSClass *theclass, BSObjectPtr &inst, BSObjectPtr &constructor)
{
  inst = theclass->CreateInstance();
  if (theclass->_constructoridx != -1)
    constructor = theclass->_methods[BSUnsignedInteger(theclass->_constructoridx)];
  else
    constructor.Null();
}

bool BSVM::GetVarTrace(const HBSOBJECT &, const HBSOBJECT &, BSChar *buf, int bufsize)
{
  static const char msg[] = "vartrace is disabled - use build with BS_VAR_TRACE_ENABLED=1 option set";
  if (bufsize < 1)
    return false;
  size_t n = strlen(msg);
  // Cuts the message to leave room for the terminator: a buffer of 10 gets 9 characters and a
  // zero. The size test above keeps the subtraction from wrapping.
  if (n > size_t(bufsize) - 1)
    n = size_t(bufsize) - 1;
  memcpy(buf, msg, n);
  buf[n] = 0;
  return false;
}

BSInteger bs_obj_tryget(HBRINSELVM v, const HBSOBJECT *self, const HBSOBJECT *key, HBSOBJECT *out, BSInteger raw)
{
  // Owning copies keep the object and key alive if the lookup runs a _get.
  BSObjectPtr s(*self), k(*key), res;
  if (!v->Get(s, k, res, GET_NO_ERROR | (raw ? GET_RAW : 0), NO_ROOT_FALLBACK))
    return -1;
  *out = res; // no reference of its own: valid while something else keeps the value
  return 0;
}

BSInteger bs_obj_getuserdata(const HBSOBJECT *o, BSUserPointer *p, BSUserPointer *typetag)
{
  // On any other type both outputs are left untouched.
  if (o->_type != OT_USERDATA)
    return -1;
  *p = bs_userdata(*o)->Payload();
  if (typetag)
    *typetag = bs_userdata(*o)->_typetag;
  return 0;
}
