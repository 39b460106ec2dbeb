// The C API: VM family life cycle and configuration, the stack, pushing and reading values,
// raw handles, type tags, instance pointers, release hooks and native closures.
#include <brinsel.h>
#include "bsallocpools.h"
#include "internal/bsapi.h"
#include <debug/vx_fatal.h>
#include <stdio.h>
#include <string.h>

// ---- Shared by the API's files ----

void bs_api_bad_index(HBRINSELVM v, BSInteger idx)
{
  fatal_error("Brinsel: stack index %lld is outside the stack (%lld values, frame from %lld)", (long long)idx,
    (long long)v->_top, (long long)v->_stackbase);
}

void bs_api_stack_full(HBRINSELVM v)
{
  fatal_error("Brinsel: push past the end of the stack (%lld slots); reserve stack first", (long long)v->_top);
}

BSObjectPtr &bs_stack_at(HBRINSELVM v, BSInteger idx) { return bs_api_at(v, idx); }

// Returns a pointer into the VM's stack, or null with the type error already raised, so callers
// just pass BS_ERROR on. A stack resize can move the slot, so don't hold the pointer across one.
BSObjectPtr *bs_api_typed(HBRINSELVM v, BSInteger idx, BSObjectType t)
{
  BSObjectPtr &o = bs_api_at(v, idx);
  if (o._type == t)
    return &o;
  // The message shows the value's own text rather than its type name, cut to 50 characters. The
  // local object keeps that text alive until the message has been formatted.
  BSObjectPtr printed = v->PrintObjVal(o);
  v->Raise_Error("wrong argument type, expected '%s' got '%.50s'", bs_type_name(t), bs_stringval(printed));
  return nullptr;
}

// Returns -1 so that a size getter can raise the error and hand back its failure value in one
// statement.
BSInteger bs_api_unexpected_type(HBRINSELVM v, BSObjectType t)
{
  v->Raise_Error("unexpected type %s", bs_type_name(t));
  return -1;
}

// Counts only the values of the current frame: with _top at 12 and _stackbase at 10, a need of 3
// fails although the whole stack holds 12 values.
bool bs_api_frame_needs(HBRINSELVM v, BSInteger n)
{
  if (v->_top - v->_stackbase >= n)
    return true;
  v->Raise_Error("not enough params in the stack");
  return false;
}

// ---- VM family life cycle ----

void bs_keep_pool_chunks(BSAllocPools *pools);

// Builds from the bottom up: the pools come first because the shared state and the root VM are
// both allocated from them. Returns null if the VM's stack cannot be set up.
HBRINSELVM bs_open(BSInteger initialstacksize)
{
  BSAllocPools *pools = nullptr;
  bs_vm_init_alloc_pools(&pools);
  // The first argument is where the object is allocated; the second goes to its constructor, so
  // the shared state knows the pools it lives in.
  BSSharedState *ss = bs_new<BSSharedState>(pools, pools);
  ss->Init();
  BSVM *v = bs_new<BSVM>(pools, ss);
  // From here the shared state holds the root VM, which is why neither the failure path below nor
  // bs_close deletes the VM by itself.
  ss->_rootvm = v;
  bs_keep_pool_chunks(pools);
  if (!v->Init(nullptr, initialstacksize))
  {
    // The pools must go last, since bs_delete still returns the shared state's block to them.
    bs_delete(pools, ss);
    bs_vm_destroy_alloc_pools(&pools);
    return nullptr;
  }
  return v;
}

// The new VM joins the friend's family by using the same shared state. On success it is left on
// the friend's stack, and that reference is what keeps it alive after the local handle goes:
// popping it without holding another one ends the thread. On failure nothing is pushed.
HBRINSELVM bs_newthread(HBRINSELVM friendvm, BSInteger initialstacksize)
{
  BSSharedState *ss = friendvm->_sharedstate;
  BSObjectPtr thread(bs_new<BSVM>(ss->_pools, ss));
  BSVM *t = bs_thread(thread);
  if (!t->Init(friendvm, initialstacksize))
    return nullptr; // the handle's release destroys it
  bs_api_push(friendvm, thread);
  return t;
}

// Closes the whole family, whichever of its VMs is passed, because everything is reached through
// the shared state. Every handle to a VM or object of the family is dead afterwards.
void bs_close(HBRINSELVM v)
{
  BSSharedState *ss = v->_sharedstate;
  // The root VM is finalized while the shared state and the pools still exist.
  if (ss->_rootvm._type == OT_THREAD)
    bs_thread(ss->_rootvm)->Finalize();
  // The pointer is copied out because the shared state that holds it is deleted first, and
  // destroying the pools also writes null through the address it is given.
  BSAllocPools *pools = ss->_pools;
  bs_delete(pools, ss);
  bs_vm_destroy_alloc_pools(&pools);
}

BSInteger bs_getvmstate(HBRINSELVM v)
{
  // Tested before the call stack, so a suspended VM that still has call frames reports suspended
  // and not running.
  if (v->_suspended)
    return BS_VMSTATE_SUSPENDED;
  return v->_callsstacksize ? BS_VMSTATE_RUNNING : BS_VMSTATE_IDLE;
}

BSInteger bs_getversion() { return 400; }

// ---- Configuration ----

namespace
{
// Null counts as a handler because pushing null is how a script handler is removed.
bool is_handler(const HBSOBJECT &o) { return o._type == OT_CLOSURE || o._type == OT_NATIVECLOSURE || o._type == OT_NULL; }
} // namespace

// Takes the handler from the top of the stack. A value of another type is ignored without an error
// and stays on the stack; only an accepted one is popped.
void bs_seterrorhandler(HBRINSELVM v)
{
  BSObjectPtr &o = bs_api_at(v, -1);
  if (!is_handler(o))
    return;
  // The reference points at the stack slot, so the value has to be copied before the pop.
  v->_errorhandler = o;
  v->Pop();
}

HBSOBJECT bs_geterrorhandler(HBRINSELVM v) { return v->_errorhandler; }

// Script and native hooks replace each other: setting either one clears the other, and _debughook
// records whether there is a hook at all. As with the error handler, a value of the wrong type is
// left on the stack.
void bs_setdebughook(HBRINSELVM v)
{
  BSObjectPtr &o = bs_api_at(v, -1);
  if (!is_handler(o))
    return;
  v->_debughook_closure = o;
  v->_debughook_native = nullptr;
  v->_debughook = o._type != OT_NULL;
  v->Pop();
}

void bs_setnativedebughook(HBRINSELVM v, BSDEBUGHOOK hook)
{
  v->_debughook_native = hook;
  v->_debughook_closure.Null();
  v->_debughook = hook != nullptr;
}

// These switches, like the print and compiler error functions below, live in the shared state, so
// setting them through one VM changes them for the whole family.
void bs_enabledebuginfo(HBRINSELVM v, BSBool enable) { v->_sharedstate->_debuginfo = enable != 0; }
void bs_notifyallexceptions(HBRINSELVM v, BSBool enable) { v->_sharedstate->_notifyallexceptions = enable != 0; }
void bs_enableexprlineinfo(HBRINSELVM v, BSBool enable) { v->_sharedstate->_exprlineinfo = enable != 0; }

void bs_setprintfunc(HBRINSELVM v, BSPRINTFUNCTION printfunc, BSPRINTFUNCTION errfunc)
{
  v->_sharedstate->_printfunc = printfunc;
  v->_sharedstate->_errorfunc = errfunc;
}
BSPRINTFUNCTION bs_getprintfunc(HBRINSELVM v) { return v->_sharedstate->_printfunc; }
BSPRINTFUNCTION bs_geterrorfunc(HBRINSELVM v) { return v->_sharedstate->_errorfunc; }
void bs_setcompilererrorhandler(HBRINSELVM v, BSCOMPILERERROR f) { v->_sharedstate->_compilererrorhandler = f; }
BSCOMPILERERROR bs_getcompilererrorhandler(HBRINSELVM v) { return v->_sharedstate->_compilererrorhandler; }
// The foreign pointer and the release hook exist twice, once per VM and once per family; the
// "shared" variants use the family's copy.
void bs_setforeignptr(HBRINSELVM v, BSUserPointer p) { v->_foreignptr = p; }
BSUserPointer bs_getforeignptr(HBRINSELVM v) { return v->_foreignptr; }
void bs_setsharedforeignptr(HBRINSELVM v, BSUserPointer p) { v->_sharedstate->_foreignptr = p; }
BSUserPointer bs_getsharedforeignptr(HBRINSELVM v) { return v->_sharedstate->_foreignptr; }
void bs_setvmreleasehook(HBRINSELVM v, BSRELEASEHOOK hook) { v->_releasehook = hook; }
BSRELEASEHOOK bs_getvmreleasehook(HBRINSELVM v) { return v->_releasehook; }
void bs_setsharedreleasehook(HBRINSELVM v, BSRELEASEHOOK hook) { v->_sharedstate->_releasehook = hook; }
BSRELEASEHOOK bs_getsharedreleasehook(HBRINSELVM v) { return v->_sharedstate->_releasehook; }

// ---- Stack ----

BSInteger bs_gettop(HBRINSELVM v) { return v->_top - v->_stackbase; }

// newtop counts from the frame base. With 3 values in the frame, a newtop of 5 pushes two nulls, a
// newtop of 1 pops two values, and 3 changes nothing.
void bs_settop(HBRINSELVM v, BSInteger newtop)
{
  BSInteger top = bs_gettop(v);
  if (top > newtop)
    bs_pop(v, top - newtop);
  else
    while (top++ < newtop)
      bs_pushnull(v);
}

void bs_pop(HBRINSELVM v, BSInteger n)
{
  // _top is the absolute depth of the stack, not the size of the current frame. Popping zero
  // values is allowed.
  if (n < 0 || n > v->_top)
    fatal_error("Brinsel: popping %lld values from a stack of %lld", (long long)n, (long long)v->_top);
  v->Pop(n);
}

void bs_poptop(HBRINSELVM v) { bs_pop(v, 1); }

void bs_remove(HBRINSELVM v, BSInteger idx)
{
  // Turns the index into an absolute slot number, so the loop no longer depends on whether it was
  // given from the top or the base.
  BSInteger slot = &bs_api_at(v, idx) - v->_stack._data;
  // Closes the gap by moving each later value down one slot. Removing slot 5 with _top at 8 moves
  // 6 to 5 and 7 to 6, and the pop then drops slot 7.
  for (BSInteger i = slot; i < v->_top - 1; i++)
    v->_stack[BSUnsignedInteger(i)] = static_cast<BSObjectPtr &&>(v->_stack[BSUnsignedInteger(i + 1)]);
  v->Pop();
}

// The push writes the slot above the top, never the one it reads.
void bs_push(HBRINSELVM v, BSInteger idx) { bs_api_push(v, bs_api_at(v, idx)); }

// Copies despite its name: the source stack keeps its value.
void bs_move(HBRINSELVM dest, HBRINSELVM src, BSInteger idx) { bs_api_push(dest, BSObjectPtr(bs_api_at(src, idx))); }

// Makes room for nsize slots above the current top. With _top at 100 and 128 slots, asking for 20
// returns at once, while asking for 50 grows the stack to 150. The metamethod and _maxslots limits
// are checked only when it really has to grow.
BSRESULT bs_reservestack(HBRINSELVM v, BSInteger nsize)
{
  if (nsize < 0)
    fatal_error("Brinsel: reserving %lld stack slots", (long long)nsize);
  if (v->_top + nsize <= BSInteger(v->_stack.size()))
    return BS_OK;
  if (v->_nmetamethodscall)
    return bs_throwerror(v, "cannot resize stack while in a metamethod");
  if (v->_top + nsize > v->_maxslots)
    return bs_throwerror(v, "stack overflow");
  v->_stack.resize(BSUnsignedInteger(v->_top + nsize));
  // Resizing can move the slots, so outers that still point into the stack must be redirected
  // before any script code runs again. References from bs_api_at taken before this call are stale
  // too.
  v->RelocateOuters();
  return BS_OK;
}

// Compares the top value with the one below it, in that order, and leaves both on the stack. The
// result stays 0 if ObjCmp does not set it.
BSInteger bs_cmp(HBRINSELVM v)
{
  BSObjectPtr a(bs_api_at(v, -1)), b(bs_api_at(v, -2));
  BSInteger r = 0;
  v->ObjCmp(a, b, r);
  return r;
}

// ---- Pushing values ----

void bs_pushnull(HBRINSELVM v) { bs_api_push(v, bs_null_object); }
// Comparing with 0 turns any non-zero BSBool into true and gives a C++ bool, which selects the
// boolean constructor rather than the integer one.
void bs_pushbool(HBRINSELVM v, BSBool b) { bs_api_push(v, BSObjectPtr(b != 0)); }
void bs_pushinteger(HBRINSELVM v, BSInteger n) { bs_api_push(v, BSObjectPtr(n)); }
void bs_pushfloat(HBRINSELVM v, BSFloat f) { bs_api_push(v, BSObjectPtr(f)); }
void bs_pushuserpointer(HBRINSELVM v, BSUserPointer p) { bs_api_push(v, BSObjectPtr(p)); }
void bs_pushthread(HBRINSELVM v, HBRINSELVM thread) { bs_api_push(v, BSObjectPtr(thread)); }
void bs_pushobject(HBRINSELVM v, HBSOBJECT obj) { bs_api_push(v, obj); }

// A null text becomes an empty string when len is 0 and a script null for any other length.
void bs_pushstring(HBRINSELVM v, const BSChar *s, BSInteger len)
{
  if (!s)
  {
    if (len != 0)
      bs_pushnull(v);
    else
      bs_api_push(v, BSObjectPtr(BSString::Create(v->_sharedstate, "", 0)));
    return;
  }
  bs_api_push(v, BSObjectPtr(BSString::Create(v->_sharedstate, s, len)));
}

void bs_newtable(HBRINSELVM v) { bs_api_push(v, BSObjectPtr(BSTable::Create(v->_sharedstate, 0))); }

void bs_newtableex(HBRINSELVM v, BSInteger initialcapacity)
{
  bs_api_push(v, BSObjectPtr(BSTable::Create(v->_sharedstate, initialcapacity)));
}

void bs_newarray(HBRINSELVM v, BSInteger size)
{
  if (size < 0)
    fatal_error("Brinsel: an array of %lld elements", (long long)size);
  bs_api_push(v, BSObjectPtr(BSArray::Create(v->_sharedstate, size)));
}

BSUserPointer bs_newuserdata(HBRINSELVM v, BSUnsignedInteger size)
{
  BSUserData *ud = BSUserData::Create(v->_sharedstate, BSInteger(size));
  bs_api_push(v, BSObjectPtr(ud));
  // The payload is part of the userdata object, so the pointer is good only while something, at
  // first this stack slot, references that object.
  return ud->Payload();
}

// The root table belongs to the VM, while the registry and the constant table are shared by the
// family.
void bs_pushroottable(HBRINSELVM v) { bs_api_push(v, v->_roottable); }
void bs_pushregistrytable(HBRINSELVM v) { bs_api_push(v, v->_sharedstate->_registry); }
void bs_pushconsttable(HBRINSELVM v) { bs_api_push(v, v->_sharedstate->_consts); }

// Null is accepted here and leaves the VM without a root table; the constant table below must be a
// real table. In both setters a rejected value stays on the stack.
BSRESULT bs_setroottable(HBRINSELVM v)
{
  BSObjectPtr &o = bs_api_at(v, -1);
  if (o._type != OT_TABLE && o._type != OT_NULL)
    return bs_throwerror(v, "invalid type");
  v->_roottable = o;
  v->Pop();
  return BS_OK;
}

BSRESULT bs_setconsttable(HBRINSELVM v)
{
  BSObjectPtr &o = bs_api_at(v, -1);
  if (o._type != OT_TABLE)
    return bs_throwerror(v, "invalid type, expected table");
  // Replaces the constants for every VM of the family, not just this one.
  v->_sharedstate->_consts = o;
  v->Pop();
  return BS_OK;
}

// ---- Reading values ----

BSObjectType bs_gettype(HBRINSELVM v, BSInteger idx) { return bs_api_at(v, idx)._type; }

namespace
{
// Pushes what a conversion of the value at idx gives; nothing when it fails.
BSRESULT push_converted(HBRINSELVM v, BSInteger idx, bool (BSVM::*convert)(const BSObjectPtr &, BSObjectPtr &))
{
  // Works on a copy, so the conversion does not depend on the stack slot staying where it is.
  BSObjectPtr o(bs_api_at(v, idx)), res;
  if (!(v->*convert)(o, res))
    return BS_ERROR;
  bs_api_push_move(v, res);
  return BS_OK;
}
} // namespace

BSRESULT bs_typeof(HBRINSELVM v, BSInteger idx) { return push_converted(v, idx, &BSVM::TypeOf); }
BSRESULT bs_tostring(HBRINSELVM v, BSInteger idx) { return push_converted(v, idx, &BSVM::ToString); }

// Applies the script's truth rule to a value of any type, whereas bs_getbool accepts only real
// booleans.
void bs_tobool(HBRINSELVM v, BSInteger idx, BSBool *b) { *b = bs_is_false(bs_api_at(v, idx)) ? BSFalse : BSTrue; }

// Accepts booleans as 0 or 1 and converts floats. On any other type it returns BS_ERROR without
// raising a message and leaves *i untouched, unlike the getters built on bs_api_typed.
BSRESULT bs_getinteger(HBRINSELVM v, BSInteger idx, BSInteger *i)
{
  const BSObjectPtr &o = bs_api_at(v, idx);
  switch (o._type)
  {
    case OT_INTEGER:
    case OT_BOOL: *i = o._val.integer; return BS_OK;
    case OT_FLOAT: *i = bs_numeric_index(o); return BS_OK;
    default: return BS_ERROR;
  }
}

// Booleans are refused here, although bs_getinteger takes them.
BSRESULT bs_getfloat(HBRINSELVM v, BSInteger idx, BSFloat *f)
{
  const BSObjectPtr &o = bs_api_at(v, idx);
  switch (o._type)
  {
    case OT_INTEGER: *f = BSFloat(o._val.integer); return BS_OK;
    case OT_FLOAT: *f = o._val.flt; return BS_OK;
    default: return BS_ERROR;
  }
}

BSRESULT bs_getbool(HBRINSELVM v, BSInteger idx, BSBool *b)
{
  const BSObjectPtr &o = bs_api_at(v, idx);
  if (o._type != OT_BOOL)
    return BS_ERROR;
  *b = o._val.integer ? BSTrue : BSFalse;
  return BS_OK;
}

// The text is not copied: *c points at the string object's own characters and lasts only as long
// as that string is referenced. size may be null.
BSRESULT bs_getstringandsize(HBRINSELVM v, BSInteger idx, const BSChar **c, BSInteger *size)
{
  BSObjectPtr *o = bs_api_typed(v, idx, OT_STRING);
  if (!o)
    return BS_ERROR;
  *c = bs_stringval(*o);
  if (size)
    *size = bs_string(*o)->_len;
  return BS_OK;
}

BSRESULT bs_getstring(HBRINSELVM v, BSInteger idx, const BSChar **c) { return bs_getstringandsize(v, idx, c, nullptr); }

BSRESULT bs_getthread(HBRINSELVM v, BSInteger idx, HBRINSELVM *thread)
{
  BSObjectPtr *o = bs_api_typed(v, idx, OT_THREAD);
  if (!o)
    return BS_ERROR;
  *thread = bs_thread(*o);
  return BS_OK;
}

BSRESULT bs_getuserpointer(HBRINSELVM v, BSInteger idx, BSUserPointer *p)
{
  BSObjectPtr *o = bs_api_typed(v, idx, OT_USERPOINTER);
  if (!o)
    return BS_ERROR;
  *p = bs_userpointer(*o);
  return BS_OK;
}

// Hands the type tag out without checking it; comparing it is up to the caller. typetag may be
// null.
BSRESULT bs_getuserdata(HBRINSELVM v, BSInteger idx, BSUserPointer *p, BSUserPointer *typetag)
{
  BSObjectPtr *o = bs_api_typed(v, idx, OT_USERDATA);
  if (!o)
    return BS_ERROR;
  *p = bs_userdata(*o)->Payload();
  if (typetag)
    *typetag = bs_userdata(*o)->_typetag;
  return BS_OK;
}

// Gives out a raw handle, which is good only while something else keeps the object alive.
BSRESULT bs_getstackobj(HBRINSELVM v, BSInteger idx, HBSOBJECT *po)
{
  *po = bs_api_at(v, idx);
  return BS_OK;
}

// For classes and instances this is the size of the native user data set on the class, not a
// member count. Tables count only used entries. Types without a size raise an error and give -1.
BSInteger bs_getsize(HBRINSELVM v, BSInteger idx)
{
  const BSObjectPtr &o = bs_api_at(v, idx);
  switch (o._type)
  {
    case OT_STRING: return bs_string(o)->_len;
    case OT_TABLE: return bs_table(o)->CountUsed();
    case OT_ARRAY: return bs_array(o)->Size();
    case OT_USERDATA: return bs_userdata(o)->_size;
    case OT_CLASS: return bs_class(o)->_udsize;
    case OT_INSTANCE: return bs_instance(o)->_class->_udsize;
    default: return bs_api_unexpected_type(v, o._type);
  }
}

BSHash bs_gethash(HBRINSELVM v, BSInteger idx)
{
  const BSObjectPtr &o = bs_api_at(v, idx);
  switch (o._type)
  {
    case OT_BOOL:
    case OT_INTEGER: return BSHash(o._val.integer);
    // Uses the same conversion as bs_getinteger, so a float hashes like the integer it converts
    // to.
    case OT_FLOAT: return BSHash(bs_numeric_index(o));
    case OT_STRING: return bs_string(o)->_hash;
    // Other values hash by their raw bits without the lowest four: 0x1230 gives 0x123.
    default: return BSHash(BSInteger(o._val.raw) >> 4);
  }
}

BSRESULT bs_clone(HBRINSELVM v, BSInteger idx)
{
  // Copied before the placeholder is pushed, since the push shifts indices counted from the top:
  // -1 would then name the null itself.
  BSObjectPtr o(bs_api_at(v, idx));
  bs_pushnull(v);
  BSObjectPtr copy;
  if (!v->Clone(o, copy))
  {
    // Takes the placeholder off again, so a failed clone leaves the stack as it was.
    v->Pop();
    return BS_ERROR;
  }
  v->Top() = copy;
  return BS_OK;
}

// ---- Raw object handles ----

void bs_resetobject(HBSOBJECT *po)
{
  // Overwrites the handle without releasing what it held, so it is meant for handles that own
  // nothing.
  po->_type = OT_NULL;
  po->_val.raw = 0;
}

const BSChar *bs_objtostring(const HBSOBJECT *o) { return o->_type == OT_STRING ? bs_stringval(*o) : nullptr; }

// Any type but integer and float gives 0, booleans included, so the result alone cannot tell a
// zero from a wrong type.
BSInteger bs_objtointeger(const HBSOBJECT *o)
{
  switch (o->_type)
  {
    case OT_INTEGER: return o->_val.integer;
    case OT_FLOAT: return bs_numeric_index(*o);
    default: return 0;
  }
}

BSFloat bs_objtofloat(const HBSOBJECT *o)
{
  switch (o->_type)
  {
    case OT_FLOAT: return o->_val.flt;
    case OT_INTEGER: return BSFloat(o->_val.integer);
    default: return 0;
  }
}

// True only for a boolean that is true; an integer 1 gives false.
BSBool bs_objtobool(const HBSOBJECT *o) { return o->_type == OT_BOOL && o->_val.integer ? BSTrue : BSFalse; }

BSUserPointer bs_objtouserpointer(const HBSOBJECT *o) { return o->_type == OT_USERPOINTER ? o->_val.userPointer : nullptr; }

// ---- Type tags, instance pointers and release hooks ----

BSRESULT bs_settypetag(HBRINSELVM v, BSInteger idx, BSUserPointer typetag)
{
  // Instances cannot be tagged on their own: they take the tag of their class, as bs_getobjtypetag
  // shows.
  BSObjectPtr &o = bs_api_at(v, idx);
  switch (o._type)
  {
    case OT_CLASS: bs_class(o)->_typetag = typetag; return BS_OK;
    case OT_USERDATA: bs_userdata(o)->_typetag = typetag; return BS_OK;
    default: return bs_throwerror(v, "invalid object type");
  }
}

BSRESULT bs_getobjtypetag(const HBSOBJECT *o, BSUserPointer *typetag)
{
  switch (o->_type)
  {
    case OT_CLASS: *typetag = bs_class(*o)->_typetag; return BS_OK;
    case OT_USERDATA: *typetag = bs_userdata(*o)->_typetag; return BS_OK;
    // Only the instance's own class is asked. bs_getinstanceup is the one that also searches the
    // base classes.
    case OT_INSTANCE: *typetag = bs_instance(*o)->_class->_typetag; return BS_OK;
    default: return BS_ERROR;
  }
}

BSRESULT bs_gettypetag(HBRINSELVM v, BSInteger idx, BSUserPointer *typetag)
{
  return bs_getobjtypetag(&bs_api_at(v, idx), typetag);
}

BSRESULT bs_setinstanceup(HBRINSELVM v, BSInteger idx, BSUserPointer p)
{
  BSObjectPtr &o = bs_api_at(v, idx);
  if (o._type != OT_INSTANCE)
    return bs_throwerror(v, "the object is not a class instance");
  bs_instance(o)->_userpointer = p;
  return BS_OK;
}

// *p is written before the tag is checked, so it is set even when the call fails with an invalid
// tag; rely on the return value. A null typetag skips the check.
BSRESULT bs_getinstanceup(HBRINSELVM v, BSInteger idx, BSUserPointer *p, BSUserPointer typetag)
{
  BSObjectPtr &o = bs_api_at(v, idx);
  if (o._type != OT_INSTANCE)
    return bs_throwerror(v, "the object is not a class instance");
  *p = bs_instance(o)->_userpointer;
  if (!typetag)
    return BS_OK;
  // Walks from the instance's class up to the root, so an object of a derived class passes for the
  // tag of any ancestor. If C derives from B and B from A, A's tag matches on the third step.
  for (BSClass *c = bs_instance(o)->_class; c; c = c->_base)
    if (c->_typetag == typetag)
      return BS_OK;
  return bs_throwerror(v, "invalid type tag");
}

// Objects of other types are ignored without an error, and bs_getreleasehook answers null for
// them. A null hook removes the present one.
void bs_setreleasehook(HBRINSELVM v, BSInteger idx, BSRELEASEHOOK hook)
{
  BSObjectPtr &o = bs_api_at(v, idx);
  switch (o._type)
  {
    case OT_CLASS: bs_class(o)->_hook = hook; break;
    case OT_INSTANCE: bs_instance(o)->_hook = hook; break;
    case OT_USERDATA: bs_userdata(o)->_hook = hook; break;
    default: break;
  }
}

BSRELEASEHOOK bs_getreleasehook(HBRINSELVM v, BSInteger idx)
{
  BSObjectPtr &o = bs_api_at(v, idx);
  switch (o._type)
  {
    case OT_CLASS: return bs_class(o)->_hook;
    case OT_INSTANCE: return bs_instance(o)->_hook;
    case OT_USERDATA: return bs_userdata(o)->_hook;
    default: return nullptr;
  }
}

// ---- Native closures and parameter checks ----

void bs_newclosure(HBRINSELVM v, BSFUNCTION func, BSUnsignedInteger nfreevars)
{
  // The free variables must all lie in the current frame, so that the closure cannot take values
  // from its caller's.
  if (nfreevars > BSUnsignedInteger(bs_gettop(v)))
    fatal_error("Brinsel: a native closure of %llu free variables over a frame of %lld values",
      (unsigned long long)nfreevars, (long long)bs_gettop(v));
  BSObjectPtr nc(BSNativeClosure::Create(v->_sharedstate, func, BSInteger(nfreevars)));
  // Popping fills _outers from the top down, which reverses the push order: after pushing a, b and
  // c, _outers holds c, b, a.
  for (BSUnsignedInteger i = 0; i < nfreevars; i++)
  {
    bs_nativeclosure(nc)->_outers[i] = v->Top();
    v->Pop();
  }
  bs_api_push(v, nc);
}

BSRESULT bs_setnativeclosurename(HBRINSELVM v, BSInteger idx, const BSChar *name)
{
  BSObjectPtr &o = bs_api_at(v, idx);
  if (o._type != OT_NATIVECLOSURE)
    return bs_throwerror(v, "the object is not a nativeclosure");
  bs_nativeclosure(o)->_name = BSString::Create(v->_sharedstate, name);
  return BS_OK;
}

// Works on the native closure at the top of the stack and leaves it there.
BSRESULT bs_setparamscheck(HBRINSELVM v, BSInteger nparamscheck, const BSChar *typemask)
{
  BSObjectPtr &o = bs_api_at(v, -1);
  if (o._type != OT_NATIVECLOSURE)
    return bs_throwerror(v, "native closure expected");
  BSNativeClosure *nc = bs_nativeclosure(o);
  nc->_paramscheck = nparamscheck;
  // Without a mask text the old masks are dropped, so no type masks remain on the closure.
  if (!typemask)
    nc->_typemasks.resize(0);
  else
  {
    // compiled aside, so a bad text leaves the old masks in place
    BSVector<BSInteger> masks(v->_sharedstate->_pools);
    if (!CompileTypemask(masks, typemask))
      return bs_throwerror(v, "invalid typemask");
    nc->_typemasks.copy(masks);
  }
  // Here the parameter count comes from the mask: three compiled entries set _paramscheck to 3.
  if (nparamscheck == BS_MATCHTYPEMASKSTRING)
    nc->_paramscheck = BSInteger(nc->_typemasks.size());
  return BS_OK;
}

// nparams differs by kind: a native closure gives the count set through bs_setparamscheck, a
// script closure the number of parameters of its function.
BSRESULT bs_getclosureinfo(HBRINSELVM v, BSInteger idx, BSInteger *nparams, BSInteger *nfreevars)
{
  BSObjectPtr &o = bs_api_at(v, idx);
  switch (o._type)
  {
    case OT_NATIVECLOSURE:
      *nparams = bs_nativeclosure(o)->_paramscheck;
      *nfreevars = BSInteger(bs_nativeclosure(o)->_nouters);
      return BS_OK;
    case OT_CLOSURE:
      *nparams = bs_closure(o)->_function->_nparameters;
      *nfreevars = bs_closure(o)->_function->_noutervalues;
      return BS_OK;
    default: return bs_throwerror(v, "the object is not a closure");
  }
}

// Pushes the name and leaves the closure in place, so an index counted from the top shifts by one
// after success. On failure nothing is pushed.
BSRESULT bs_getclosurename(HBRINSELVM v, BSInteger idx)
{
  BSObjectPtr &o = bs_api_at(v, idx);
  switch (o._type)
  {
    case OT_NATIVECLOSURE: bs_api_push(v, BSObjectPtr(bs_nativeclosure(o)->_name)); return BS_OK;
    case OT_CLOSURE: bs_api_push(v, BSObjectPtr(bs_closure(o)->_function->_name)); return BS_OK;
    default: return bs_throwerror(v, "the target is not a closure");
  }
}
