// BrinselObject: reference holding, keyed reads and writes, arrays, delegates, instances
// and iteration, each leaving the VM stack as it found it (pushSlot and beginIteration
// excepted, whose pushes belong to the caller).
#include "brinselObject.h"
#include "brinselVM.h"
#include "bsplus.h"
#include <bsstdblob.h>
#include <string.h>

namespace
{
HBSOBJECT null_handle()
{
  // Clearing raw as well gives the whole value a defined content, not only the type.
  HBSOBJECT h;
  h._type = OT_NULL;
  h._val.raw = 0;
  return h;
}

// The type word itself carries the flag, so integers, floats, bools and null are told apart from
// counted objects without asking the VM.
bool ref_counted(const HBSOBJECT &h) { return (h._type & BSOBJECT_REF_COUNTED) != 0; }

// Saves the stack top and restores it on every way out.
struct StackGuard
{
  // Must be created before the first push of an operation. Its destructor runs after the return
  // value has been built, so a result read from the stack is complete before the stack is cut
  // back.
  HBRINSELVM v;
  BSInteger top;
  explicit StackGuard(HBRINSELVM vm) : v(vm), top(bs_gettop(vm)) {}
  ~StackGuard() { bs_settop(v, top); }
};

void push_key(HBRINSELVM v, BSInteger idx) { bs_pushinteger(v, idx); }
// A null key is replaced, so bs_pushstring never receives a null pointer; the length -1 makes it
// measure the text itself.
void push_key(HBRINSELVM v, const char *key) { bs_pushstring(v, key ? key : "", -1); }
} // namespace

BrinselObject::BrinselObject() : o(null_handle()) {}

BrinselObject::BrinselObject(const BrinselObject &src) : o(src.o)
{
  // The bits of src were copied as they are, so this handle needs a count of its own: both
  // destructors will release one.
  if (ref_counted(o))
    if (HBRINSELVM v = BrinselVM::GetVMPtr())
      bs_addref(v, &o);
}

BrinselObject::BrinselObject(const HBSOBJECT &src) : o(src)
{
  if (ref_counted(o))
    if (HBRINSELVM v = BrinselVM::GetVMPtr())
      bs_addref(v, &o);
}

BrinselObject::~BrinselObject() { reset(); }

void BrinselObject::reset()
{
  // After BrinselVM::Shutdown the VM pointer is null, so a handle that outlives the VM only clears
  // itself and does not call into a closed VM.
  if (ref_counted(o))
    if (HBRINSELVM v = BrinselVM::GetVMPtr())
      bs_release(v, &o);
  o = null_handle();
}

void BrinselObject::take(const HBSOBJECT &n)
{
  // The copy keeps the new value usable even when n is this handle's own o. Adding before
  // releasing protects self-assignment: a count of 1 goes to 2 and back to 1, while the other
  // order would reach 0 and free the object still in use.
  HBSOBJECT keep = n;
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (v && ref_counted(keep))
    bs_addref(v, &keep);
  if (v && ref_counted(o))
    bs_release(v, &o);
  o = keep;
}

BrinselObject &BrinselObject::operator=(const BrinselObject &src)
{
  take(src.o);
  return *this;
}

void BrinselObject::setFromStack(BSInteger idx)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  HBSOBJECT h;
  // With no VM or a bad index the handle keeps its earlier value; it is not reset to null.
  if (!v || BS_FAILED(bs_getstackobj(v, idx, &h)))
    return;
  take(h);
}

void BrinselObject::assignInt(BSInteger i)
{
  HBSOBJECT h;
  h._type = OT_INTEGER;
  // Clears the full value first, so no stray bits remain if the integer member is narrower than
  // raw.
  h._val.raw = 0;
  h._val.integer = i;
  take(h);
}

BrinselObject BrinselObject::clone() const
{
  BrinselObject r;
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (!v || (o._type != OT_TABLE && o._type != OT_ARRAY))
    return r;
  // The guard removes both the original and its clone; r has its own reference to the clone by
  // then.
  StackGuard g(v);
  bs_pushobject(v, o);
  if (BS_SUCCEEDED(bs_clone(v, -1)))
    r.setFromStack(-1);
  return r;
}

BSInteger BrinselObject::len() const
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  // The type is checked first because bs_getsize is only asked about the three kinds this method
  // answers for; the others give 0 and push nothing.
  if (!v || (o._type != OT_STRING && o._type != OT_ARRAY && o._type != OT_TABLE))
    return 0;
  StackGuard g(v);
  bs_pushobject(v, o);
  return bs_getsize(v, -1);
}

const BSChar *BrinselObject::getStringValue() const { return o._type == OT_STRING ? bs_objtostring(&o) : nullptr; }

BSInteger BrinselObject::toInt() const
{
  if (o._type == OT_INTEGER)
    return o._val.integer;
  // The cast drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. Types other than
  // integer and float, bool among them, answer 0.
  if (o._type == OT_FLOAT)
    return BSInteger(o._val.flt);
  return 0;
}

BSFloat BrinselObject::toFloat() const
{
  if (o._type == OT_INTEGER)
    return BSFloat(o._val.integer);
  if (o._type == OT_FLOAT)
    return o._val.flt;
  return 0;
}

bool BrinselObject::toBool() const
{
  switch (o._type)
  {
    case OT_NULL: return false;
    case OT_BOOL: return o._val.integer != 0;
    case OT_INTEGER: return o._val.integer != 0;
    // NaN is the one value that differs from itself, so the first comparison filters it out.
    case OT_FLOAT: return o._val.flt == o._val.flt && o._val.flt != 0; // NaN is false too
    // Strings, tables, arrays and other objects count as true whatever they contain, even an empty
    // table.
    default: return true;
  }
}

bool BrinselObject::getTypeTag(BSUserPointer *tag) const
{
  // Only these three kinds are passed on; for the others tag is left untouched.
  if (o._type != OT_CLASS && o._type != OT_USERDATA && o._type != OT_INSTANCE)
    return false;
  return BS_SUCCEEDED(bs_getobjtypetag(&o, tag));
}

const char *BrinselObject::getVarTypeName(const char *name) const
{
  const ScriptVarRecord *r = bsplus_lookup_var_record(*this, name, false);
  return r ? r->typeName : nullptr;
}

// Shared body of the keyed writes. The callbacks push exactly one value each, which puts the
// object at -3, the key at -2 and the value at -1 for bs_rawset. Whatever a failed set leaves
// behind is removed by the guard.
template <typename PushKey, typename PushValue>
bool BrinselObject::rawSet(PushKey push_key_fn, PushValue push_value_fn)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (!v)
    return false;
  StackGuard g(v);
  bs_pushobject(v, o);
  push_key_fn(v);
  push_value_fn(v);
  return BS_SUCCEEDED(bs_rawset(v, -3));
}

// Each use defines two methods, one by index and one by text key. The push argument is pasted into
// a lambda, so it must use the names v for the VM and val for the value: setInt, for instance,
// yields setIntByIndex and setInt, both pushing with bs_pushinteger(v, val).
#define BSPLUS_SETTERS(Name, Type, push)                                                 \
  bool BrinselObject::Name##ByIndex(BSInteger idx, Type val)                             \
  {                                                                                      \
    return rawSet([&](HBRINSELVM v) { push_key(v, idx); }, [&](HBRINSELVM v) { push; }); \
  }                                                                                      \
  bool BrinselObject::Name(const char *key, Type val)                                    \
  {                                                                                      \
    return rawSet([&](HBRINSELVM v) { push_key(v, key); }, [&](HBRINSELVM v) { push; }); \
  }
BSPLUS_SETTERS(setValue, const BrinselObject &, bs_pushobject(v, val.o))
BSPLUS_SETTERS(setInt, int32_t, bs_pushinteger(v, val))
BSPLUS_SETTERS(setInt64, int64_t, bs_pushinteger(v, val))
BSPLUS_SETTERS(setFloat, float, bs_pushfloat(v, val))
BSPLUS_SETTERS(setString, const char *, val ? bs_pushstring(v, val, -1) : bs_pushnull(v))
BSPLUS_SETTERS(setBool, bool, bs_pushbool(v, val))
BSPLUS_SETTERS(setUserPointer, BSUserPointer, bs_pushuserpointer(v, val))
#undef BSPLUS_SETTERS

bool BrinselObject::setValueByKey(const BrinselObject &key, const BrinselObject &val)
{
  // The key may be of any script type here, because the handle is pushed as it is.
  return rawSet([&](HBRINSELVM v) { bs_pushobject(v, key.o); }, [&](HBRINSELVM v) { bs_pushobject(v, val.o); });
}

bool BrinselObject::newUserData(const char *key, BSInteger size, BSUserPointer tag)
{
  return rawSet([&](HBRINSELVM v) { push_key(v, key); },
    [&](HBRINSELVM v) {
      // A negative size is taken as 0; cast directly to unsigned it would become a huge request.
      bs_newuserdata(v, BSUnsignedInteger(size < 0 ? 0 : size));
      // The tag is set while the userdata is still on top of the stack, before rawSet stores it
      // under the key.
      if (tag)
        bs_settypetag(v, -1, tag);
    });
}

namespace
{
template <typename K>
bool new_blob(BrinselObject &self, K key, BSInteger size)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (!v)
    return false;
  StackGuard g(v);
  // A null buffer counts as failure only for a size above 0, as an empty blob may have no buffer
  // at all. The type check that follows then decides whether an instance was really pushed.
  if (!bsstd_createblob(v, size) && size > 0)
    return false;
  if (bs_gettype(v, -1) != OT_INSTANCE)
    return false;
  // The handle holds the blob while the setter pushes it again as a value; the setter has its own
  // guard inside this one.
  BrinselObject blob;
  blob.setFromStack(-1);
  // Chosen at compile time from the key's type: only the branch that fits is compiled, so an index
  // never reaches the text overload nor a text the index overload.
  if constexpr (std::is_same_v<K, BSInteger>)
    return self.setValueByIndex(key, blob);
  else
    return self.setValue(key, blob);
}
} // namespace

bool BrinselObject::newBlob(BSInteger idx, BSInteger size) { return new_blob(*this, idx, size); }
bool BrinselObject::newBlob(const char *key, BSInteger size) { return new_blob(*this, key, size); }

// Pushes this object and looks the key up; on success the value is on top of it.
template <typename PushKey>
bool BrinselObject::get(PushKey push_key_fn, bool raw) const
{
  // There is no guard here on purpose of the contract with pushSlot, whose callers need the pushed
  // values. On success the stack holds the object and the value in the key's place; on a miss only
  // the object stays. Other callers go through read_keyed, which cleans up.
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (!v)
    return false;
  bs_pushobject(v, o);
  push_key_fn(v);
  return BS_SUCCEEDED(raw ? bs_rawget(v, -2) : bs_get(v, -2));
}

namespace
{
// The value of a keyed read, taken by fetch from the stack top; def on a miss.
template <typename T, typename Get, typename Fetch>
T read_keyed(Get get, Fetch fetch, T def)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (!v)
    return def;
  // Covers get and fetch together: the pushes of get are undone on a hit and on a miss alike.
  // fetch must therefore return something that does not depend on the stack slot, which is why
  // object reads take a handle with its own reference.
  StackGuard g(v);
  if (!get())
    return def;
  return fetch(v);
}
} // namespace

BrinselObject BrinselObject::getValue(BSInteger idx) const
{
  return read_keyed<BrinselObject>([&] { return get([&](HBRINSELVM v) { push_key(v, idx); }, false); },
    [](HBRINSELVM) {
      // A fresh handle is filled while the value is on top, so the value stays alive after the
      // guard has popped it, even if the table drops it later.
      BrinselObject r;
      r.setFromStack(-1);
      return r;
    },
    BrinselObject());
}

BrinselObject BrinselObject::getValue(const char *key) const
{
  return read_keyed<BrinselObject>([&] { return get([&](HBRINSELVM v) { push_key(v, key); }, false); },
    [](HBRINSELVM) {
      BrinselObject r;
      r.setFromStack(-1);
      return r;
    },
    BrinselObject());
}

namespace
{
BSInteger fetch_int(HBRINSELVM v, BSInteger def)
{
  BSInteger i = def;
  // Two cases end in the default: a key that is missing, handled by read_keyed, and a value that
  // bs_getinteger refuses, handled here. So getInt("n", 5) gives 5 for both.
  return BS_SUCCEEDED(bs_getinteger(v, -1, &i)) ? i : def;
}
BSFloat fetch_float(HBRINSELVM v, BSFloat def)
{
  BSFloat f = def;
  return BS_SUCCEEDED(bs_getfloat(v, -1, &f)) ? f : def;
}
const BSChar *fetch_string(HBRINSELVM v, const BSChar *def)
{
  const BSChar *s = def;
  // The pointer outlives the stack slot but carries no reference, so a caller who keeps it must
  // make sure the string itself stays alive.
  return BS_SUCCEEDED(bs_getstring(v, -1, &s)) ? s : def;
}
bool fetch_bool(HBRINSELVM v)
{
  // Starts as false so that the answer is defined even if the conversion writes nothing.
  BSBool b = BSFalse;
  bs_tobool(v, -1, &b);
  return b != 0;
}
BSUserPointer fetch_userpointer(HBRINSELVM v)
{
  BSUserPointer p = nullptr;
  return BS_SUCCEEDED(bs_getuserpointer(v, -1, &p)) ? p : nullptr;
}
} // namespace

// The index form has no default parameter: missing serves both for an absent index and for a value
// of the wrong type. In the key form the caller's def plays both parts, so the lambda captures it
// by reference.
#define BSPLUS_GETTERS(Type, Name, fetch, missing)                                               \
  Type BrinselObject::Name(BSInteger idx) const                                                  \
  {                                                                                              \
    return read_keyed<Type>([&] { return get([&](HBRINSELVM v) { push_key(v, idx); }, false); }, \
      [](HBRINSELVM v) { return fetch(v, missing); }, missing);                                  \
  }                                                                                              \
  Type BrinselObject::Name(const char *key, Type def) const                                      \
  {                                                                                              \
    return read_keyed<Type>([&] { return get([&](HBRINSELVM v) { push_key(v, key); }, false); }, \
      [&](HBRINSELVM v) { return fetch(v, def); }, def);                                         \
  }
BSPLUS_GETTERS(BSInteger, getInt, fetch_int, BSInteger(0))
BSPLUS_GETTERS(BSFloat, getFloat, fetch_float, BSFloat(0))
BSPLUS_GETTERS(const BSChar *, getString, fetch_string, (const BSChar *)nullptr)
#undef BSPLUS_GETTERS

bool BrinselObject::getBool(BSInteger idx) const
{
  return read_keyed<bool>([&] { return get([&](HBRINSELVM v) { push_key(v, idx); }, false); }, fetch_bool, false);
}

bool BrinselObject::getBool(const char *key, bool def) const
{
  // def answers only for a missing key. A value that is found goes through fetch_bool, so its
  // result may be false even when def is true.
  return read_keyed<bool>([&] { return get([&](HBRINSELVM v) { push_key(v, key); }, false); }, fetch_bool, def);
}

bool BrinselObject::exists(const char *key) const
{
  // A slot that holds null still exists, since only the success of the lookup counts. The lookup
  // is not raw, so a key found through a delegate counts too.
  return read_keyed<bool>([&] { return get([&](HBRINSELVM v) { push_key(v, key); }, false); },
    [](HBRINSELVM) { return true; }, false);
}

BSUserPointer BrinselObject::getUserPointer(BSInteger idx) const
{
  return read_keyed<BSUserPointer>([&] { return get([&](HBRINSELVM v) { push_key(v, idx); }, false); }, fetch_userpointer,
    nullptr);
}

BSUserPointer BrinselObject::getUserPointer(const char *key) const
{
  return read_keyed<BSUserPointer>([&] { return get([&](HBRINSELVM v) { push_key(v, key); }, false); }, fetch_userpointer,
    nullptr);
}

namespace
{
bool fetch_userdata(HBRINSELVM v, BSUserPointer *payload, BSUserPointer *tag)
{
  BSUserPointer p = nullptr, t = nullptr;
  // The type is tested before the read, and payload and tag are written only after both have
  // succeeded; on false the caller's variables keep their values. Either pointer may be null when
  // that part is not wanted.
  if (bs_gettype(v, -1) != OT_USERDATA || BS_FAILED(bs_getuserdata(v, -1, &p, &t)))
    return false;
  if (payload)
    *payload = p;
  if (tag)
    *tag = t;
  return true;
}
} // namespace

bool BrinselObject::getUserData(const char *key, BSUserPointer *payload, BSUserPointer *tag) const
{
  return read_keyed<bool>([&] { return get([&](HBRINSELVM v) { push_key(v, key); }, false); },
    [&](HBRINSELVM v) { return fetch_userdata(v, payload, tag); }, false);
}

bool BrinselObject::rawGetUserData(const char *key, BSUserPointer *payload, BSUserPointer *tag) const
{
  // The only difference from getUserData is the raw flag, which keeps the lookup to the object's
  // own slots.
  return read_keyed<bool>([&] { return get([&](HBRINSELVM v) { push_key(v, key); }, true); },
    [&](HBRINSELVM v) { return fetch_userdata(v, payload, tag); }, false);
}

namespace
{
bool fetch_blob(HBRINSELVM v, BSUserPointer *data, BSInteger *size)
{
  BSUserPointer p = nullptr;
  if (BS_FAILED(bsstd_getblob(v, -1, &p)))
  {
    // A found value that is not a blob is an ordinary answer here, so its error is cleared. A
    // missing key never gets this far, and the error from that lookup stays set.
    bs_reseterror(v);
    return false;
  }
  if (data)
    *data = p;
  // The size is asked for only once bsstd_getblob has accepted the value as a blob.
  if (size)
    *size = bsstd_getblobsize(v, -1);
  return true;
}
} // namespace

bool BrinselObject::getBlob(BSInteger idx, BSUserPointer *data, BSInteger *size) const
{
  return read_keyed<bool>([&] { return get([&](HBRINSELVM v) { push_key(v, idx); }, false); },
    [&](HBRINSELVM v) { return fetch_blob(v, data, size); }, false);
}

bool BrinselObject::getBlob(const char *key, BSUserPointer *data, BSInteger *size) const
{
  return read_keyed<bool>([&] { return get([&](HBRINSELVM v) { push_key(v, key); }, false); },
    [&](HBRINSELVM v) { return fetch_blob(v, data, size); }, false);
}

bool BrinselObject::pushSlot(BSInteger idx) const
{
  // The caller pops two values after true and one after a failed lookup; with no VM nothing was
  // pushed. Saving the top beforehand and restoring it covers all three cases.
  return get([&](HBRINSELVM v) { push_key(v, idx); }, false);
}
bool BrinselObject::pushSlot(const char *key) const
{
  return get([&](HBRINSELVM v) { push_key(v, key); }, false);
}
bool BrinselObject::rawPushSlot(const char *key) const
{
  return get([&](HBRINSELVM v) { push_key(v, key); }, true);
}

namespace
{
// Common path of the arrayAppend overloads: push must add exactly one value, which leaves the
// array at -2 where bs_arrayappend expects it.
template <typename Push>
void append(const HBSOBJECT &arr, Push push)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (!v || arr._type != OT_ARRAY)
    return;
  StackGuard g(v);
  bs_pushobject(v, arr);
  push(v);
  bs_arrayappend(v, -2);
}

// Runs op on the array pushed at -1; false for other types.
template <typename Op>
bool array_op(const HBSOBJECT &arr, Op op)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (!v || arr._type != OT_ARRAY)
    return false;
  StackGuard g(v);
  bs_pushobject(v, arr);
  // The result of op is computed before the guard restores the stack, so op may leave values
  // behind.
  return op(v);
}
} // namespace

void BrinselObject::arrayAppend(const BrinselObject &val)
{
  append(o, [&](HBRINSELVM v) { bs_pushobject(v, val.o); });
}
void BrinselObject::arrayAppend(bool val)
{
  append(o, [&](HBRINSELVM v) { bs_pushbool(v, val); });
}
void BrinselObject::arrayAppend(int32_t val)
{
  append(o, [&](HBRINSELVM v) { bs_pushinteger(v, val); });
}
void BrinselObject::arrayAppend(int64_t val)
{
  append(o, [&](HBRINSELVM v) { bs_pushinteger(v, val); });
}
void BrinselObject::arrayAppend(float val)
{
  append(o, [&](HBRINSELVM v) { bs_pushfloat(v, val); });
}
void BrinselObject::arrayAppend(const char *val)
{
  // A null text is appended as a script null, so the array still grows by one element.
  append(o, [&](HBRINSELVM v) { val ? bs_pushstring(v, val, -1) : bs_pushnull(v); });
}

bool BrinselObject::arrayResize(BSInteger size)
{
  return array_op(o, [&](HBRINSELVM v) { return BS_SUCCEEDED(bs_arrayresize(v, -1, size)); });
}

bool BrinselObject::arrayReverse()
{
  return array_op(o, [](HBRINSELVM v) { return BS_SUCCEEDED(bs_arrayreverse(v, -1)); });
}

// The count is relative: 3 elements extended by 2 become 5, and a count of -1 leaves 2. For a
// string or table len() may be above 0, but arrayResize still answers false.
bool BrinselObject::arrayExtend(BSInteger count) { return arrayResize(len() + count); }

BrinselObject BrinselObject::arrayPop(bool return_value)
{
  BrinselObject r;
  array_op(o, [&](HBRINSELVM v) {
    // The element is left on the stack only when asked for. An empty handle can mean a failed pop,
    // a popped null or a value not requested, so the result alone does not tell them apart.
    if (BS_FAILED(bs_arraypop(v, -1, return_value ? BSTrue : BSFalse)))
      return false;
    if (return_value)
      r.setFromStack(-1);
    return true;
  });
  return r;
}

bool BrinselObject::setDelegate(const BrinselObject &delegate)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  // Both types are checked before anything is pushed; a null handle is accepted as the delegate as
  // well as a table.
  if (!v || (o._type != OT_TABLE && o._type != OT_USERDATA) || (delegate.o._type != OT_TABLE && delegate.o._type != OT_NULL))
    return false;
  StackGuard g(v);
  bs_pushobject(v, o);
  bs_pushobject(v, delegate.o);
  return BS_SUCCEEDED(bs_setdelegate(v, -2));
}

BrinselObject BrinselObject::getDelegate() const
{
  BrinselObject r;
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (!v || (o._type != OT_TABLE && o._type != OT_USERDATA))
    return r;
  StackGuard g(v);
  bs_pushobject(v, o);
  if (BS_SUCCEEDED(bs_getdelegate(v, -1)))
    r.setFromStack(-1);
  return r;
}

BSUserPointer BrinselObject::getInstanceUP(BSUserPointer tag) const
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (!v)
    return nullptr;
  StackGuard g(v);
  bs_pushobject(v, o);
  BSUserPointer p = nullptr;
  // No type check is needed beforehand: a value that is not an instance or lacks the tag makes the
  // call fail, and its error is cleared so that probing several tags leaves no trace.
  if (BS_FAILED(bs_getinstanceup(v, -1, &p, tag)))
  {
    bs_reseterror(v);
    return nullptr;
  }
  return p;
}

bool BrinselObject::setInstanceUP(BSUserPointer p)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (!v || o._type != OT_INSTANCE)
    return false;
  StackGuard g(v);
  bs_pushobject(v, o);
  return BS_SUCCEEDED(bs_setinstanceup(v, -1, p));
}

bool BrinselObject::beginIteration() const
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  // A false answer means nothing was pushed, so endIteration must be called only after true.
  if (!v || (o._type != OT_ARRAY && o._type != OT_CLASS && o._type != OT_TABLE))
    return false;
  bs_pushobject(v, o);
  // The null is the iterator's starting state; bs_next updates it in place on each step.
  bs_pushnull(v);
  return true;
}

bool BrinselObject::next(BrinselObject &key, BrinselObject &value) const
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  // Expects the container at -2 and the iterator at -1, so the loop body must leave the stack as
  // it found it between calls. At the end key and value keep their last contents.
  if (!v || BS_FAILED(bs_next(v, -2)))
    return false;
  key.setFromStack(-2);
  value.setFromStack(-1);
  // Removes the key and value only, which brings the iterator back to the top for the next step.
  bs_pop(v, 2);
  return true;
}

void BrinselObject::endIteration() const
{
  // Takes off the iterator and the container pushed by beginIteration; it is needed after an early
  // break as well as after the last element.
  if (HBRINSELVM v = BrinselVM::GetVMPtr())
    bs_pop(v, 2);
}
