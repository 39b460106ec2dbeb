// The C API: VM family life cycle and the family's allocator.
#include <brinsel.h>
#include "bsallocpools.h"
#include "bsstate.h"
#include "bsvm.h"

void bs_keep_pool_chunks(BSAllocPools *pools);

HBRINSELVM bs_open(BSInteger initialstacksize)
{
  BSAllocPools *pools = nullptr;
  bs_vm_init_alloc_pools(&pools);
  BSSharedState *ss = bs_new<BSSharedState>(pools, pools);
  ss->Init();
  BSVM *v = bs_new<BSVM>(pools, ss);
  ss->_rootvm = v;
  bs_keep_pool_chunks(pools);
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

// ---- Stack, values, calls and errors ----
#include "bsinterp.h"
#include <debug/vx_fatal.h>
#include <string.h>

BSObjectPtr &bs_stack_at(HBRINSELVM v, BSInteger idx)
{
  BSInteger slot = idx >= 0 ? v->_stackbase + idx - 1 : v->_top + idx;
  if (slot < 0 || slot >= v->_top)
    fatal_error("Brinsel: stack index %lld is outside the stack (%lld values, frame from %lld)", (long long)idx,
      (long long)v->_top, (long long)v->_stackbase);
  return v->_stack[BSUnsignedInteger(slot)];
}

namespace
{
void checked_push(HBRINSELVM v, const HBSOBJECT &o)
{
  if (v->_top >= BSInteger(v->_stack.size()))
    fatal_error("Brinsel: push past the end of the stack (%lld slots); reserve stack first", (long long)v->_top);
  v->Push(o);
}

BSRESULT type_error(HBRINSELVM v, BSObjectType expected, const HBSOBJECT &got)
{
  BSObjectPtr printed = v->PrintObjVal(got);
  v->Raise_Error("wrong argument type, expected '%s' got '%.50s'", bs_type_name(expected), bs_stringval(printed));
  return BS_ERROR;
}
} // namespace

BSInteger bs_gettop(HBRINSELVM v) { return v->_top - v->_stackbase; }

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
  if (n < 0 || n > v->_top)
    fatal_error("Brinsel: popping %lld values from a stack of %lld", (long long)n, (long long)v->_top);
  v->Pop(n);
}

void bs_poptop(HBRINSELVM v) { bs_pop(v, 1); }

void bs_push(HBRINSELVM v, BSInteger idx)
{
  BSObjectPtr o(bs_stack_at(v, idx));
  checked_push(v, o);
}

void bs_remove(HBRINSELVM v, BSInteger idx)
{
  BSInteger slot = &bs_stack_at(v, idx) - v->_stack._data;
  for (BSInteger i = slot; i < v->_top - 1; i++)
    v->_stack[BSUnsignedInteger(i)] = v->_stack[BSUnsignedInteger(i + 1)];
  v->Pop();
}

BSRESULT bs_reservestack(HBRINSELVM v, BSInteger nsize)
{
  if (v->_top + nsize <= BSInteger(v->_stack.size()))
    return BS_OK;
  if (v->_nmetamethodscall)
    return bs_throwerror(v, "cannot resize stack while in a metamethod");
  if (v->_top + nsize > BS_MAX_STACK_SLOTS)
    return bs_throwerror(v, "stack overflow");
  v->_stack.resize(BSUnsignedInteger(v->_top + nsize));
  v->RelocateOuters();
  return BS_OK;
}

void bs_pushnull(HBRINSELVM v) { checked_push(v, bs_null_object); }
void bs_pushbool(HBRINSELVM v, BSBool b) { checked_push(v, BSObjectPtr(b != 0)); }
void bs_pushinteger(HBRINSELVM v, BSInteger n) { checked_push(v, BSObjectPtr(n)); }
void bs_pushfloat(HBRINSELVM v, BSFloat f) { checked_push(v, BSObjectPtr(f)); }
void bs_pushuserpointer(HBRINSELVM v, BSUserPointer p) { checked_push(v, BSObjectPtr(p)); }
void bs_pushobject(HBRINSELVM v, HBSOBJECT obj) { checked_push(v, obj); }
void bs_pushroottable(HBRINSELVM v) { checked_push(v, v->_roottable); }
void bs_newtable(HBRINSELVM v) { checked_push(v, BSObjectPtr(BSTable::Create(v->_sharedstate, 0))); }
void bs_newarray(HBRINSELVM v, BSInteger size)
{
  checked_push(v, BSObjectPtr(BSArray::Create(v->_sharedstate, size < 0 ? 0 : size)));
}

void bs_pushstring(HBRINSELVM v, const BSChar *s, BSInteger len)
{
  if (!s)
  {
    if (len != 0)
      bs_pushnull(v);
    else
      checked_push(v, BSObjectPtr(BSString::Create(v->_sharedstate, "", 0)));
    return;
  }
  checked_push(v, BSObjectPtr(BSString::Create(v->_sharedstate, s, len)));
}

BSObjectType bs_gettype(HBRINSELVM v, BSInteger idx) { return bs_stack_at(v, idx)._type; }

namespace
{
// Pushes what a conversion of the value at idx gives; nothing when it fails.
BSRESULT push_converted(HBRINSELVM v, BSInteger idx, bool (BSVM::*convert)(const BSObjectPtr &, BSObjectPtr &))
{
  BSObjectPtr o(bs_stack_at(v, idx)), res;
  if (!(v->*convert)(o, res))
    return BS_ERROR;
  checked_push(v, res);
  return BS_OK;
}
} // namespace

BSRESULT bs_typeof(HBRINSELVM v, BSInteger idx) { return push_converted(v, idx, &BSVM::TypeOf); }
BSRESULT bs_tostring(HBRINSELVM v, BSInteger idx) { return push_converted(v, idx, &BSVM::ToString); }

void bs_tobool(HBRINSELVM v, BSInteger idx, BSBool *b) { *b = bs_is_false(bs_stack_at(v, idx)) ? BSFalse : BSTrue; }

BSRESULT bs_getinteger(HBRINSELVM v, BSInteger idx, BSInteger *i)
{
  const BSObjectPtr &o = bs_stack_at(v, idx);
  switch (o._type)
  {
    case OT_INTEGER:
    case OT_BOOL: *i = o._val.integer; return BS_OK;
    case OT_FLOAT: *i = bs_numeric_index(o); return BS_OK;
    default: return BS_ERROR;
  }
}

BSRESULT bs_getfloat(HBRINSELVM v, BSInteger idx, BSFloat *f)
{
  const BSObjectPtr &o = bs_stack_at(v, idx);
  switch (o._type)
  {
    case OT_INTEGER: *f = BSFloat(o._val.integer); return BS_OK;
    case OT_FLOAT: *f = o._val.flt; return BS_OK;
    default: return BS_ERROR;
  }
}

BSRESULT bs_getbool(HBRINSELVM v, BSInteger idx, BSBool *b)
{
  const BSObjectPtr &o = bs_stack_at(v, idx);
  if (o._type != OT_BOOL)
    return BS_ERROR;
  *b = o._val.integer ? BSTrue : BSFalse;
  return BS_OK;
}

BSRESULT bs_getstringandsize(HBRINSELVM v, BSInteger idx, const BSChar **c, BSInteger *size)
{
  const BSObjectPtr &o = bs_stack_at(v, idx);
  if (o._type != OT_STRING)
    return type_error(v, OT_STRING, o);
  *c = bs_stringval(o);
  if (size)
    *size = bs_string(o)->_len;
  return BS_OK;
}

BSRESULT bs_getstring(HBRINSELVM v, BSInteger idx, const BSChar **c) { return bs_getstringandsize(v, idx, c, nullptr); }

BSRESULT bs_getstackobj(HBRINSELVM v, BSInteger idx, HBSOBJECT *po)
{
  *po = bs_stack_at(v, idx);
  return BS_OK;
}

BSInteger bs_getsize(HBRINSELVM v, BSInteger idx)
{
  const BSObjectPtr &o = bs_stack_at(v, idx);
  switch (o._type)
  {
    case OT_STRING: return bs_string(o)->_len;
    case OT_TABLE: return bs_table(o)->CountUsed();
    case OT_ARRAY: return bs_array(o)->Size();
    case OT_USERDATA: return bs_userdata(o)->_size;
    case OT_CLASS: return bs_class(o)->_udsize;
    case OT_INSTANCE: return bs_instance(o)->_class->_udsize;
    default:
    {
      BSChar *pad = v->_sharedstate->GetScratchPad(100);
      snprintf(pad, 100, "unexpected type %s", bs_type_name(o));
      v->Raise_Error(BSObjectPtr(BSString::Create(v->_sharedstate, pad)));
      return -1;
    }
  }
}

void bs_newclosure(HBRINSELVM v, BSFUNCTION func, BSUnsignedInteger nfreevars)
{
  if (nfreevars > BSUnsignedInteger(bs_gettop(v)))
    fatal_error("Brinsel: a native closure of %llu free variables over a frame of %lld values",
      (unsigned long long)nfreevars, (long long)bs_gettop(v));
  BSObjectPtr nc(BSNativeClosure::Create(v->_sharedstate, func, BSInteger(nfreevars)));
  for (BSUnsignedInteger i = 0; i < nfreevars; i++)
  {
    bs_nativeclosure(nc)->_outers[i] = v->Top();
    v->Pop();
  }
  checked_push(v, nc);
}

BSRESULT bs_setnativeclosurename(HBRINSELVM v, BSInteger idx, const BSChar *name)
{
  BSObjectPtr &o = bs_stack_at(v, idx);
  if (o._type != OT_NATIVECLOSURE)
    return bs_throwerror(v, "the object is not a nativeclosure");
  bs_nativeclosure(o)->_name = BSString::Create(v->_sharedstate, name);
  return BS_OK;
}

BSRESULT bs_setparamscheck(HBRINSELVM v, BSInteger nparamscheck, const BSChar *typemask)
{
  BSObjectPtr &o = bs_stack_at(v, -1);
  if (o._type != OT_NATIVECLOSURE)
    return bs_throwerror(v, "native closure expected");
  BSNativeClosure *nc = bs_nativeclosure(o);
  nc->_paramscheck = nparamscheck;
  if (!typemask)
    nc->_typemasks.resize(0);
  else
  {
    BSVector<BSInteger> masks(v->_sharedstate->_pools);
    if (!CompileTypemask(masks, typemask))
      return bs_throwerror(v, "invalid typemask");
    nc->_typemasks.copy(masks);
  }
  if (nparamscheck == BS_MATCHTYPEMASKSTRING)
    nc->_paramscheck = BSInteger(nc->_typemasks.size());
  return BS_OK;
}

BSRESULT bs_newslot(HBRINSELVM v, BSInteger idx, BSBool bstatic)
{
  BSObjectPtr self(bs_stack_at(v, idx));
  if (bs_gettop(v) < 3)
    fatal_error("Brinsel: bs_newslot needs a key and a value above the container");
  BSObjectPtr key(v->GetUp(-2)), val(v->GetUp(-1));
  if (key._type == OT_NULL)
  {
    v->Pop(2);
    return bs_throwerror(v, "null is not a valid key");
  }
  bool ok = v->NewSlot(self, key, val, bstatic != 0);
  v->Pop(2);
  return ok ? BS_OK : BS_ERROR;
}

BSRESULT bs_get(HBRINSELVM v, BSInteger idx)
{
  BSObjectPtr self(bs_stack_at(v, idx)), key(bs_stack_at(v, -1)), res;
  if (!v->Get(self, key, res, 0, NO_ROOT_FALLBACK))
  {
    v->Pop();
    return BS_ERROR;
  }
  v->Top() = res;
  return BS_OK;
}

BSRESULT bs_set(HBRINSELVM v, BSInteger idx)
{
  BSObjectPtr self(bs_stack_at(v, idx));
  if (bs_gettop(v) < 3)
    fatal_error("Brinsel: bs_set needs a key and a value above the container");
  BSObjectPtr key(v->GetUp(-2)), val(v->GetUp(-1));
  bool ok = v->Set(self, key, val, NO_ROOT_FALLBACK);
  v->Pop(2);
  return ok ? BS_OK : BS_ERROR;
}

BSRESULT bs_arrayappend(HBRINSELVM v, BSInteger idx)
{
  const BSObjectPtr &arr = bs_stack_at(v, idx);
  if (arr._type != OT_ARRAY)
    return type_error(v, OT_ARRAY, arr);
  if (bs_gettop(v) < 2)
    fatal_error("Brinsel: bs_arrayappend needs a value above the array");
  // the value moves from the top into the array (the array, lower in the stack, stays)
  bs_array(arr)->_values.push_back(static_cast<BSObjectPtr &&>(v->PopGet()));
  return BS_OK;
}

void bs_seterrorhandler(HBRINSELVM v)
{
  BSObjectPtr &o = bs_stack_at(v, -1);
  if (o._type == OT_CLOSURE || o._type == OT_NATIVECLOSURE || o._type == OT_NULL)
  {
    v->_errorhandler = o;
    v->Pop();
  }
}

void bs_setnativedebughook(HBRINSELVM v, BSDEBUGHOOK hook)
{
  v->_debughook_native = hook;
  v->_debughook_closure.Null();
  v->_debughook = hook != nullptr;
}

void bs_setprintfunc(HBRINSELVM v, BSPRINTFUNCTION printfunc, BSPRINTFUNCTION errfunc)
{
  v->_sharedstate->_printfunc = printfunc;
  v->_sharedstate->_errorfunc = errfunc;
}
BSPRINTFUNCTION bs_getprintfunc(HBRINSELVM v) { return v->_sharedstate->_printfunc; }
BSPRINTFUNCTION bs_geterrorfunc(HBRINSELVM v) { return v->_sharedstate->_errorfunc; }
void bs_setcompilererrorhandler(HBRINSELVM v, BSCOMPILERERROR f) { v->_sharedstate->_compilererrorhandler = f; }
void bs_enabledebuginfo(HBRINSELVM v, BSBool enable) { v->_sharedstate->_debuginfo = enable != 0; }
void bs_notifyallexceptions(HBRINSELVM v, BSBool enable) { v->_sharedstate->_notifyallexceptions = enable != 0; }

BSInteger bs_getvmstate(HBRINSELVM v)
{
  if (v->_suspended)
    return BS_VMSTATE_SUSPENDED;
  return v->_callsstacksize ? BS_VMSTATE_RUNNING : BS_VMSTATE_IDLE;
}

BSRESULT bs_call(HBRINSELVM v, BSInteger params, BSBool retval, BSBool raiseerror)
{
  BSObjectPtr callee(bs_stack_at(v, -(params + 1))), res;
  if (v->Call(callee, params, v->_top - params, res, raiseerror))
  {
    if (!v->_suspended)
      v->Pop(params);
    if (retval)
      checked_push(v, res);
    return BS_OK;
  }
  v->Pop(params);
  return BS_ERROR;
}

BSRESULT bs_tailcall(HBRINSELVM v, BSInteger nparams)
{
  BSObjectPtr callee(bs_stack_at(v, -(nparams + 1)));
  if (callee._type != OT_CLOSURE)
    return bs_throwerror(v, "only closure can be tail called");
  if (bs_closure(callee)->_function->_bgenerator)
    return bs_throwerror(v, "generators cannot be tail called");
  if (!v->TailCall(bs_closure(callee), v->_top - nparams, nparams))
    return BS_ERROR;
  return BS_TAILCALL_FLAG;
}

BSRESULT bs_resume(HBRINSELVM v, BSBool retval, BSBool raiseerror)
{
  BSObjectPtr gen(bs_stack_at(v, -1));
  if (gen._type != OT_GENERATOR)
    return bs_throwerror(v, "only generators can be resumed");
  bs_pushnull(v);
  BSInteger slot = v->_top - 1;
  if (!v->Execute(gen, 0, v->_top, v->_stack[BSUnsignedInteger(slot)], raiseerror, ET_RESUME_GENERATOR))
  {
    v->Pop();
    return BS_ERROR;
  }
  if (!retval)
    v->Pop();
  return BS_OK;
}

BSRESULT bs_suspendvm(HBRINSELVM v) { return v->Suspend(); }

BSRESULT bs_wakeupvm(HBRINSELVM v, BSBool resumedret, BSBool retval, BSBool raiseerror, BSBool throwerror)
{
  if (!v->_suspended)
    return bs_throwerror(v, "cannot resume a vm that is not running any code");
  BSInteger target = v->_suspended_target;
  if (resumedret)
  {
    BSObjectPtr value(bs_stack_at(v, -1));
    if (target != -1)
      v->_stack[BSUnsignedInteger(v->_stackbase + target)] = value;
    v->Pop();
  }
  else if (target != -1)
    v->_stack[BSUnsignedInteger(v->_stackbase + target)].Null();
  BSObjectPtr none, ret;
  if (!v->Execute(none, -1, -1, ret, raiseerror, throwerror ? ET_RESUME_THROW_VM : ET_RESUME_VM))
    return BS_ERROR;
  if (retval)
    checked_push(v, ret);
  return BS_OK;
}

BSRESULT bs_throwerror(HBRINSELVM v, const BSChar *err)
{
  v->_lasterror = BSString::Create(v->_sharedstate, err);
  return BS_ERROR;
}

BSRESULT bs_throwobject(HBRINSELVM v)
{
  v->_lasterror = bs_stack_at(v, -1);
  v->Pop();
  return BS_ERROR;
}

void bs_reseterror(HBRINSELVM v) { v->_lasterror.Null(); }
void bs_getlasterror(HBRINSELVM v) { checked_push(v, v->_lasterror); }

BSRESULT bs_writeclosure(HBRINSELVM v, BSWRITEFUNC writef, BSUserPointer up)
{
  BSObjectPtr &o = bs_stack_at(v, -1);
  if (o._type != OT_CLOSURE)
    return type_error(v, OT_CLOSURE, o);
  BSClosure *c = bs_closure(o);
  if (c->_function->_noutervalues)
    return bs_throwerror(v, "a closure with free variables bound cannot be serialized");
  uint16_t tag = BS_BYTECODE_STREAM_TAG;
  if (writef(up, &tag, 2) != 2)
    return bs_throwerror(v, "io error");
  return c->Save(v, up, writef) ? BS_OK : BS_ERROR;
}

BSRESULT bs_readclosure(HBRINSELVM v, BSREADFUNC readf, BSUserPointer up)
{
  uint16_t tag;
  if (readf(up, &tag, 2) != 2)
    return bs_throwerror(v, "io error");
  if (tag != BS_BYTECODE_STREAM_TAG)
    return bs_throwerror(v, "invalid stream");
  BSObjectPtr closure;
  if (!BSClosure::Load(v, up, readf, closure))
    return BS_ERROR;
  checked_push(v, closure);
  return BS_OK;
}
