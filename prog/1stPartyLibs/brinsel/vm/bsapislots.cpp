// The C API: slots of tables, classes, instances and arrays (with and without metamethods),
// iteration, delegates, weak references, arrays, classes and member handles, and closures
// with their environments, roots and free variables.
#include "internal/bsapi.h"
#include <debug/vx_fatal.h>
#include <stdio.h>

namespace
{
// The popping contracts differ per function, so each states its own; these only hold the
// values they work on, because metamethods may push and pop around them.
BSObjectPtr key_at_top(HBRINSELVM v) { return BSObjectPtr(bs_api_at(v, -1)); }

// bs_newmember and bs_rawnewmember: key and value go after the attempt.
BSRESULT new_member(HBRINSELVM v, BSInteger idx, bool bstatic, bool raw)
{
  BSObjectPtr self(bs_api_at(v, idx));
  if (self._type != OT_CLASS)
    return bs_throwerror(v, "new member only works with classes");
  BSObjectPtr key(bs_api_at(v, -2)), val(bs_api_at(v, -1));
  if (key._type == OT_NULL)
    return bs_throwerror(v, "null key");
  bool ok = v->NewSlotA(self, key, val, bstatic, raw);
  v->Pop(2);
  return ok ? BS_OK : BS_ERROR;
}

// The raw lookup of bs_rawget and bs_tryrawget: true with the value; on a miss false with
// miss set; on a type error false with the error raised.
bool raw_lookup(HBRINSELVM v, const BSObjectPtr &self, const BSObjectPtr &key, BSObjectPtr &res, bool &miss)
{
  miss = false;
  switch (self._type)
  {
    case OT_TABLE:
      if (bs_table(self)->Get(key, res))
        return true;
      break;
    case OT_CLASS:
      if (bs_class(self)->Get(key, res))
        return true;
      break;
    case OT_INSTANCE:
      if (bs_instance(self)->Get(key, res))
        return true;
      break;
    case OT_ARRAY:
      if (!(key._type & BSOBJECT_NUMERIC))
      {
        v->Raise_Error("invalid index type for an array");
        return false;
      }
      if (bs_array(self)->Get(bs_numeric_index(key), res))
        return true;
      break;
    default: v->Raise_Error("rawget works only on array/table/instance and class"); return false;
  }
  miss = true;
  return false;
}

BSRESULT rawget(HBRINSELVM v, BSInteger idx, bool raise_miss)
{
  BSObjectPtr self(bs_api_at(v, idx)), key(key_at_top(v)), res;
  bool miss;
  if (!raw_lookup(v, self, key, res, miss))
  {
    v->Pop();
    if (miss && raise_miss)
      v->Raise_Error("the index doesn't exist");
    return BS_ERROR;
  }
  v->Top() = res;
  return BS_OK;
}

BSRESULT get(HBRINSELVM v, BSInteger idx, BSUnsignedInteger flags)
{
  BSObjectPtr self(bs_api_at(v, idx)), key(key_at_top(v)), res;
  if (!v->Get(self, key, res, flags, NO_ROOT_FALLBACK))
  {
    v->Pop();
    return BS_ERROR;
  }
  v->Top() = res;
  return BS_OK;
}

BSArray *array_at(HBRINSELVM v, BSInteger idx, BSInteger needs)
{
  if (!bs_api_frame_needs(v, needs))
    return nullptr;
  BSObjectPtr *o = bs_api_typed(v, idx, OT_ARRAY);
  return o ? bs_array(*o) : nullptr;
}

// The member slot a handle addresses; null with the error raised for a value that is no
// class or instance. A handle that does not fit the class is the host's mistake: fatal.
BSObjectPtr *member_slot(HBRINSELVM v, BSInteger idx, const HBSMEMBERHANDLE *handle)
{
  BSObjectPtr &o = bs_api_at(v, idx);
  BSClass *cls;
  BSObjectPtr *fields;
  switch (o._type)
  {
    case OT_CLASS:
      cls = bs_class(o);
      fields = cls->_defaults._data;
      break;
    case OT_INSTANCE:
      cls = bs_instance(o)->_class;
      fields = bs_instance(o)->_values;
      break;
    default: v->Raise_Error("wrong type(expected class or instance)"); return nullptr;
  }
  BSUnsignedInteger count = handle->_static ? cls->_methods.size() : cls->_defaults.size();
  if (handle->_index < 0 || BSUnsignedInteger(handle->_index) >= count)
    fatal_error("Brinsel: member handle %lld outside its class (%llu members)", (long long)handle->_index,
      (unsigned long long)count);
  if (handle->_static)
    return &cls->_methods[BSUnsignedInteger(handle->_index)];
  return &fields[handle->_index];
}
} // namespace

// ---- Slots ----

BSRESULT bs_newslot(HBRINSELVM v, BSInteger idx, BSBool bstatic)
{
  if (!bs_api_frame_needs(v, 3))
    return BS_ERROR;
  BSObjectPtr self(bs_api_at(v, idx));
  // Only tables and classes take new slots; for anything else the slot cannot be made.
  if (self._type != OT_TABLE && self._type != OT_CLASS)
    return BS_ERROR;
  BSObjectPtr key(bs_api_at(v, -2)), val(bs_api_at(v, -1));
  if (key._type == OT_NULL)
    return bs_throwerror(v, "null is not a valid key");
  bool ok = v->NewSlot(self, key, val, bstatic != 0);
  v->Pop(2);
  return ok ? BS_OK : BS_ERROR;
}

namespace
{
// The table at idx of the deleting functions, whose key lies on top; null with the error
// raised when the frame is too small or the value is no table.
BSObjectPtr *deleting_table(HBRINSELVM v, BSInteger idx)
{
  return bs_api_frame_needs(v, 2) ? bs_api_typed(v, idx, OT_TABLE) : nullptr;
}

// The removed value (or null) replaces the key when asked for, else the key goes.
void finish_delete(HBRINSELVM v, BSBool pushval, const BSObjectPtr &res)
{
  if (pushval)
    v->Top() = res;
  else
    v->Pop();
}
} // namespace

BSRESULT bs_deleteslot(HBRINSELVM v, BSInteger idx, BSBool pushval)
{
  BSObjectPtr *t = deleting_table(v, idx);
  if (!t)
    return BS_ERROR;
  BSObjectPtr self(*t), key(key_at_top(v)), res;
  if (key._type == OT_NULL)
    return bs_throwerror(v, "null is not a valid key");
  if (!v->DeleteSlot(self, key, res))
  {
    v->Pop();
    return BS_ERROR;
  }
  finish_delete(v, pushval, res);
  return BS_OK;
}

BSRESULT bs_set(HBRINSELVM v, BSInteger idx)
{
  BSObjectPtr self(bs_api_at(v, idx)), key(bs_api_at(v, -2)), val(bs_api_at(v, -1));
  if (!v->Set(self, key, val, NO_ROOT_FALLBACK))
    return BS_ERROR;
  v->Pop(2);
  return BS_OK;
}

BSRESULT bs_get(HBRINSELVM v, BSInteger idx) { return get(v, idx, 0); }
BSRESULT bs_tryget(HBRINSELVM v, BSInteger idx) { return get(v, idx, GET_NO_ERROR); }

BSRESULT bs_rawset(HBRINSELVM v, BSInteger idx)
{
  BSObjectPtr self(bs_api_at(v, idx)), key(bs_api_at(v, -2)), val(bs_api_at(v, -1));
  if (key._type == OT_NULL)
  {
    v->Pop(2);
    return bs_throwerror(v, "null key");
  }
  switch (self._type)
  {
    case OT_TABLE: bs_table(self)->NewSlot(key, val); break;
    case OT_CLASS: bs_class(self)->NewSlot(v->_sharedstate, key, val, false); break; // a refusal is not reported
    case OT_INSTANCE:
    {
      BSInstance *inst = bs_instance(self);
      const BSObjectPtr *n = inst->_class->_members ? inst->_class->_members->_Get(key) : nullptr;
      if (!n || !bs_isfield(*n))
      {
        v->Raise_IdxError(key);
        return BS_ERROR;
      }
      inst->_values[bs_member_idx(*n)] = val;
      break;
    }
    case OT_ARRAY:
      if (!(key._type & BSOBJECT_NUMERIC) || !bs_array(self)->Set(bs_numeric_index(key), val))
      {
        v->Raise_IdxError(key);
        return BS_ERROR;
      }
      break;
    default: v->Pop(2); return bs_throwerror(v, "rawset works only on array/table/class and instance");
  }
  v->Pop(2);
  return BS_OK;
}

BSRESULT bs_rawget(HBRINSELVM v, BSInteger idx) { return rawget(v, idx, true); }
BSRESULT bs_tryrawget(HBRINSELVM v, BSInteger idx) { return rawget(v, idx, false); }

BSRESULT bs_rawdeleteslot(HBRINSELVM v, BSInteger idx, BSBool pushval)
{
  BSObjectPtr *t = deleting_table(v, idx);
  if (!t)
    return BS_ERROR;
  BSObjectPtr self(*t), key(key_at_top(v)), res;
  if (bs_table(self)->Get(key, res))
    bs_table(self)->Remove(key);
  finish_delete(v, pushval, res);
  return BS_OK;
}

BSRESULT bs_next(HBRINSELVM v, BSInteger idx)
{
  BSObjectPtr self(bs_api_at(v, idx)), itr(bs_api_at(v, -1)), key, val;
  if (self._type == OT_GENERATOR)
    return bs_throwerror(v, "cannot iterate a generator");
  const int ended = 2;
  int jump = 0;
  if (!v->ForeachStep(self, key, val, itr, ended, jump) || jump == ended)
    return BS_ERROR;
  v->Top() = itr;
  bs_api_push(v, key);
  bs_api_push(v, val);
  return BS_OK;
}

BSRESULT bs_clear(HBRINSELVM v, BSInteger idx)
{
  BSObjectPtr o(bs_api_at(v, idx));
  switch (o._type)
  {
    case OT_ARRAY: bs_array(o)->Resize(0); return BS_OK;
    case OT_TABLE: bs_table(o)->Clear(); return BS_OK;
    default: return bs_throwerror(v, "clear only works on table and array");
  }
}

// ---- Delegates and weak references ----

BSRESULT bs_setdelegate(HBRINSELVM v, BSInteger idx)
{
  BSObjectPtr self(bs_api_at(v, idx)), mt(bs_api_at(v, -1));
  if (self._type != OT_TABLE && self._type != OT_USERDATA)
    return bs_api_unexpected_type(v, self._type);
  if (mt._type != OT_TABLE && mt._type != OT_NULL)
    return bs_api_unexpected_type(v, self._type);
  BSTable *d = mt._type == OT_TABLE ? bs_table(mt) : nullptr;
  if (!static_cast<BSDelegable *>(bs_refcounted(self))->SetDelegate(d))
    return bs_throwerror(v, "delagate cycle");
  v->Pop();
  return BS_OK;
}

BSRESULT bs_getdelegate(HBRINSELVM v, BSInteger idx)
{
  BSObjectPtr &o = bs_api_at(v, idx);
  if (o._type != OT_TABLE && o._type != OT_USERDATA)
    return bs_throwerror(v, "wrong type");
  bs_api_push(v, BSObjectPtr(static_cast<BSDelegable *>(bs_refcounted(o))->_delegate));
  return BS_OK;
}

BSRESULT bs_getdefaultdelegate(HBRINSELVM v, BSObjectType t)
{
  BSDefaultDelegate d;
  switch (t)
  {
    case OT_TABLE: d = BS_DELEGATE_TABLE; break;
    case OT_ARRAY: d = BS_DELEGATE_ARRAY; break;
    case OT_STRING: d = BS_DELEGATE_STRING; break;
    case OT_INTEGER:
    case OT_FLOAT: d = BS_DELEGATE_NUMBER; break;
    case OT_GENERATOR: d = BS_DELEGATE_GENERATOR; break;
    case OT_CLOSURE:
    case OT_NATIVECLOSURE: d = BS_DELEGATE_CLOSURE; break;
    case OT_THREAD: d = BS_DELEGATE_THREAD; break;
    case OT_CLASS: d = BS_DELEGATE_CLASS; break;
    case OT_INSTANCE: d = BS_DELEGATE_INSTANCE; break;
    case OT_WEAKREF: d = BS_DELEGATE_WEAKREF; break;
    default: return bs_throwerror(v, "the type doesn't have a default delegate");
  }
  bs_api_push(v, v->_sharedstate->DefaultDelegate(d));
  return BS_OK;
}

void bs_weakref(HBRINSELVM v, BSInteger idx)
{
  BSObjectPtr o(bs_api_at(v, idx));
  if (bs_is_refcounted(o._type))
    bs_api_push(v, BSObjectPtr(bs_refcounted(o)->GetWeakRef(v->_sharedstate->_pools, o._type)));
  else
    bs_api_push(v, o);
}

BSRESULT bs_getweakrefval(HBRINSELVM v, BSInteger idx)
{
  BSObjectPtr &o = bs_api_at(v, idx);
  if (o._type != OT_WEAKREF)
    return bs_throwerror(v, "the object must be a weakref");
  bs_api_push(v, BSObjectPtr(bs_weakref(o)->_obj));
  return BS_OK;
}

// ---- Arrays ----

BSRESULT bs_arrayappend(HBRINSELVM v, BSInteger idx)
{
  BSArray *a = array_at(v, idx, 2);
  if (!a)
    return BS_ERROR;
  // the value moves from the top into the array (the array, lower in the stack, stays)
  a->_values.push_back(static_cast<BSObjectPtr &&>(v->PopGet()));
  return BS_OK;
}

BSRESULT bs_arraypop(HBRINSELVM v, BSInteger idx, BSBool pushval)
{
  BSArray *a = array_at(v, idx, 1);
  if (!a)
    return BS_ERROR;
  if (a->Size() == 0)
    return bs_throwerror(v, "empty array");
  if (pushval)
    bs_api_push(v, a->_values.back());
  a->Pop();
  return BS_OK;
}

BSRESULT bs_arrayresize(HBRINSELVM v, BSInteger idx, BSInteger newsize)
{
  BSArray *a = array_at(v, idx, 1);
  if (!a)
    return BS_ERROR;
  if (newsize < 0)
    return bs_throwerror(v, "negative size");
  a->Resize(newsize);
  return BS_OK;
}

BSRESULT bs_arrayreverse(HBRINSELVM v, BSInteger idx)
{
  BSArray *a = array_at(v, idx, 1);
  if (!a)
    return BS_ERROR;
  BSInteger n = a->Size();
  for (BSInteger i = 0; i < n / 2; i++)
  {
    BSObjectPtr t(static_cast<BSObjectPtr &&>(a->_values[BSUnsignedInteger(i)]));
    a->_values[BSUnsignedInteger(i)] = static_cast<BSObjectPtr &&>(a->_values[BSUnsignedInteger(n - 1 - i)]);
    a->_values[BSUnsignedInteger(n - 1 - i)] = static_cast<BSObjectPtr &&>(t);
  }
  return BS_OK;
}

BSRESULT bs_arrayremove(HBRINSELVM v, BSInteger idx, BSInteger itemidx)
{
  BSArray *a = array_at(v, idx, 1);
  if (!a)
    return BS_ERROR;
  return a->Remove(itemidx) ? BS_OK : bs_throwerror(v, "index out of range");
}

BSRESULT bs_arrayinsert(HBRINSELVM v, BSInteger idx, BSInteger destpos)
{
  BSArray *a = array_at(v, idx, 1);
  if (!a)
    return BS_ERROR;
  BSObjectPtr val(bs_api_at(v, -1));
  v->Pop();
  return a->Insert(destpos, val) ? BS_OK : bs_throwerror(v, "index out of range");
}

// ---- Classes, instances and member handles ----

BSRESULT bs_newclass(HBRINSELVM v, BSBool hasbase)
{
  BSObjectPtr base, cls;
  if (hasbase)
  {
    base = bs_api_at(v, -1);
    if (base._type != OT_CLASS)
      return bs_throwerror(v, "invalid base type");
  }
  if (!v->MakeClass(cls, hasbase ? &base : nullptr))
    return BS_ERROR;
  if (hasbase)
    v->Pop();
  bs_api_push(v, cls);
  return BS_OK;
}

BSRESULT bs_newmember(HBRINSELVM v, BSInteger idx, BSBool bstatic) { return new_member(v, idx, bstatic != 0, false); }
BSRESULT bs_rawnewmember(HBRINSELVM v, BSInteger idx, BSBool bstatic) { return new_member(v, idx, bstatic != 0, true); }

BSRESULT bs_setclassudsize(HBRINSELVM v, BSInteger idx, BSInteger udsize)
{
  BSObjectPtr &o = bs_api_at(v, idx);
  if (o._type != OT_CLASS)
    return bs_throwerror(v, "the object is not a class");
  if (bs_class(o)->_locked)
    return bs_throwerror(v, "the class is locked");
  if (udsize < 0)
    fatal_error("Brinsel: a class user-data size of %lld bytes", (long long)udsize);
  bs_class(o)->_udsize = udsize;
  return BS_OK;
}

namespace
{
// Pushes what get reads from the value at idx, which must have the tag t.
template <class F>
BSRESULT push_from_typed(HBRINSELVM v, BSInteger idx, BSObjectType t, F get)
{
  BSObjectPtr *o = bs_api_typed(v, idx, t);
  if (!o)
    return BS_ERROR;
  BSObjectPtr res(get(*o));
  bs_api_push(v, res);
  return BS_OK;
}
} // namespace

BSRESULT bs_createinstance(HBRINSELVM v, BSInteger idx)
{
  return push_from_typed(v, idx, OT_CLASS, [](const HBSOBJECT &c) { return BSObjectPtr(bs_class(c)->CreateInstance()); });
}

BSRESULT bs_getclass(HBRINSELVM v, BSInteger idx)
{
  return push_from_typed(v, idx, OT_INSTANCE, [](const HBSOBJECT &i) { return BSObjectPtr(bs_instance(i)->_class); });
}

BSRESULT bs_getbase(HBRINSELVM v, BSInteger idx)
{
  return push_from_typed(v, idx, OT_CLASS, [](const HBSOBJECT &c) { return BSObjectPtr(bs_class(c)->_base); });
}

BSRESULT bs_instanceof(HBRINSELVM v)
{
  BSObjectPtr &inst = bs_api_at(v, -1), &cls = bs_api_at(v, -2);
  if (inst._type != OT_INSTANCE || cls._type != OT_CLASS)
    return bs_throwerror(v, "invalid param type");
  return bs_instance(inst)->InstanceOf(bs_class(cls)) ? 1 : 0;
}

BSRESULT bs_getmemberhandle(HBRINSELVM v, BSInteger idx, HBSMEMBERHANDLE *handle)
{
  BSObjectPtr *c = bs_api_typed(v, idx, OT_CLASS);
  if (!c)
    return BS_ERROR;
  BSObjectPtr key(key_at_top(v)), member;
  if (!bs_class(*c)->_members->Get(key, member))
    return bs_throwerror(v, "wrong index");
  handle->_static = bs_ismethod(member) ? BSTrue : BSFalse;
  handle->_index = bs_member_idx(member);
  v->Pop();
  return BS_OK;
}

BSRESULT bs_getbyhandle(HBRINSELVM v, BSInteger idx, const HBSMEMBERHANDLE *handle)
{
  BSObjectPtr *slot = member_slot(v, idx, handle);
  if (!slot)
    return BS_ERROR;
  bs_api_push(v, BSObjectPtr(bs_resolve_weakref(*slot)));
  return BS_OK;
}

BSRESULT bs_setbyhandle(HBRINSELVM v, BSInteger idx, const HBSMEMBERHANDLE *handle)
{
  BSObjectPtr *slot = member_slot(v, idx, handle);
  if (!slot)
    return BS_ERROR;
  *slot = bs_api_at(v, -1);
  v->Pop();
  return BS_OK;
}

// ---- Closures ----

BSRESULT bs_bindenv(HBRINSELVM v, BSInteger idx)
{
  BSObjectPtr o(bs_api_at(v, idx)), env(bs_api_at(v, -1));
  if (o._type != OT_CLOSURE && o._type != OT_NATIVECLOSURE)
    return bs_throwerror(v, "the target is not a closure");
  if (env._type != OT_TABLE && env._type != OT_CLASS && env._type != OT_INSTANCE && env._type != OT_ARRAY)
    return bs_throwerror(v, "invalid environment");
  BSWeakRef *w = bs_refcounted(env)->GetWeakRef(v->_sharedstate->_pools, env._type);
  BSObjectPtr copy;
  if (o._type == OT_CLOSURE)
  {
    BSClosure *c = bs_closure(o)->Clone();
    copy = c;
    if (bs_closure(o)->_base)
      c->SetBase(bs_closure(o)->_base);
    c->SetEnv(w);
  }
  else
  {
    BSNativeClosure *c = bs_nativeclosure(o)->Clone();
    copy = c;
    c->SetEnv(w);
  }
  v->Pop();
  bs_api_push(v, copy);
  return BS_OK;
}

BSRESULT bs_setclosureroot(HBRINSELVM v, BSInteger idx)
{
  BSObjectPtr &c = bs_api_at(v, idx), &t = bs_api_at(v, -1);
  if (c._type != OT_CLOSURE)
    return bs_throwerror(v, "closure expected");
  if (t._type != OT_TABLE)
    return bs_throwerror(v, "invalid type");
  bs_closure(c)->SetRoot(bs_table(t)->GetWeakRef(v->_sharedstate->_pools, OT_TABLE));
  v->Pop();
  return BS_OK;
}

BSRESULT bs_getclosureroot(HBRINSELVM v, BSInteger idx)
{
  BSObjectPtr &c = bs_api_at(v, idx);
  if (c._type != OT_CLOSURE)
    return bs_throwerror(v, "closure expected");
  bs_api_push(v, BSObjectPtr(bs_closure(c)->_root->_obj));
  return BS_OK;
}

const BSChar *bs_getfreevariable(HBRINSELVM v, BSInteger idx, BSUnsignedInteger nval)
{
  BSObjectPtr o(bs_api_at(v, idx));
  switch (o._type)
  {
    case OT_CLOSURE:
    {
      BSClosure *c = bs_closure(o);
      BSFunctionProto *f = c->_function;
      if (nval >= BSUnsignedInteger(f->_noutervalues))
        return nullptr;
      const BSObjectPtr &outer = c->_outers[nval];
      bs_api_push(v, outer._type == OT_OUTER ? *bs_outer(outer)->_slot : outer);
      const BSObjectPtr &name = f->_outervalues[nval].name;
      return name._type == OT_STRING ? bs_stringval(name) : nullptr;
    }
    case OT_NATIVECLOSURE:
    {
      BSNativeClosure *c = bs_nativeclosure(o);
      if (nval >= c->_nouters)
        return nullptr;
      bs_api_push(v, c->_outers[nval]);
      return "@NATIVE";
    }
    default: return nullptr;
  }
}

BSRESULT bs_setfreevariable(HBRINSELVM v, BSInteger idx, BSUnsignedInteger nval)
{
  BSObjectPtr o(bs_api_at(v, idx)), val(bs_api_at(v, -1));
  switch (o._type)
  {
    case OT_CLOSURE:
    {
      BSClosure *c = bs_closure(o);
      if (nval >= BSUnsignedInteger(c->_function->_noutervalues))
        return bs_throwerror(v, "invalid free var index");
      BSObjectPtr &outer = c->_outers[nval];
      if (outer._type == OT_OUTER)
        *bs_outer(outer)->_slot = val;
      else
        outer = val;
      break;
    }
    case OT_NATIVECLOSURE:
    {
      BSNativeClosure *c = bs_nativeclosure(o);
      if (nval >= c->_nouters)
        return bs_throwerror(v, "invalid free var index");
      c->_outers[nval] = val;
      break;
    }
    default: return bs_api_unexpected_type(v, o._type);
  }
  v->Pop();
  return BS_OK;
}
