// The C API: calls, tail calls, generators, suspension and wake-up, the last error, strong
// references held by the host and the collector, the closure stream, the scratch pad, the
// family's allocator and the variable-trace query.
#include "bsallocpools.h"
#include "internal/bsapi.h"
#include <debug/vx_fatal.h>

// ---- Calls ----

BSRESULT bs_call(HBRINSELVM v, BSInteger params, BSBool retval, BSBool raiseerror)
{
  if (params < 0)
    fatal_error("Brinsel: a call with %lld parameters", (long long)params);
  // The callee's slot lies below the new frame and Call takes its own references before
  // the stack can move, so the slot itself is handed over.
  BSObjectPtr res;
  BSObjectPtr &callee = bs_api_at(v, -(params + 1));
  BSInteger base = v->_top - params;
  if (callee._type == OT_CLOSURE ? v->ExecuteTo<true>(callee, params, base, res, raiseerror)
                                 : v->Call(callee, params, base, res, raiseerror))
  {
    if (v->_suspended)
    {
      if (retval)
        bs_api_push_move(v, res);
      return BS_OK;
    }
    if (retval && params > 0)
    {
      // the result takes the first parameter's slot, released last as the pops would
      v->Pop(params - 1);
      v->_stack._data[v->_top - 1] = static_cast<BSObjectPtr &&>(res);
      return BS_OK;
    }
    v->Pop(params);
    if (retval)
      bs_api_push_move(v, res);
    return BS_OK;
  }
  v->Pop(params);
  return BS_ERROR;
}

BSRESULT bs_tailcall(HBRINSELVM v, BSInteger nparams)
{
  BSObjectPtr callee(bs_api_at(v, -(nparams + 1)));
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
  BSObjectPtr gen(bs_api_at(v, -1));
  if (gen._type != OT_GENERATOR)
    return bs_throwerror(v, "only generators can be resumed");
  bs_pushnull(v);
  // The run may move the stack, so the result lands in a local first; the resumed frame is
  // a root frame, whose result never goes through a stack slot.
  BSObjectPtr res;
  if (!v->Execute(gen, 0, v->_top, res, raiseerror, ET_RESUME_GENERATOR))
  {
    v->Pop();
    return BS_ERROR;
  }
  v->Top() = res;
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
    BSObjectPtr value(bs_api_at(v, -1));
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
    bs_api_push(v, ret);
  return BS_OK;
}

BSRESULT bs_getcallee(HBRINSELVM v)
{
  if (v->_callsstacksize < 2)
    return bs_throwerror(v, "no closure in the calls stack");
  bs_api_push(v, v->_callsstack[v->_callsstacksize - 2]._closure);
  return BS_OK;
}

// ---- Errors ----

BSRESULT bs_throwerror(HBRINSELVM v, const BSChar *err)
{
  v->_lasterror = BSString::Create(v->_sharedstate, err);
  return BS_ERROR;
}

BSRESULT bs_throwobject(HBRINSELVM v)
{
  v->_lasterror = bs_api_at(v, -1);
  v->Pop();
  return BS_ERROR;
}

void bs_reseterror(HBRINSELVM v) { v->_lasterror.Null(); }
void bs_getlasterror(HBRINSELVM v) { bs_api_push(v, v->_lasterror); }

// ---- References and the collector ----

void bs_addref(HBRINSELVM v, HBSOBJECT *po)
{
  if (bs_is_refcounted(po->_type))
    v->_sharedstate->_refs.AddRef(*po);
}

BSBool bs_release(HBRINSELVM v, HBSOBJECT *po)
{
  if (!bs_is_refcounted(po->_type))
    return BSTrue;
  return v->_sharedstate->_refs.Release(*po) ? BSTrue : BSFalse;
}

BSUnsignedInteger bs_getrefcount(HBRINSELVM v, HBSOBJECT *po)
{
  if (!bs_is_refcounted(po->_type))
    return 0;
  return v->_sharedstate->_refs.GetRefCount(*po);
}

BSUnsignedInteger bs_getvmrefcount(HBRINSELVM, const HBSOBJECT *po)
{
  if (!bs_is_refcounted(po->_type))
    return 0;
  return po->_val.refCounted->_refcount & ~BS_GC_MARK;
}

BSInteger bs_collectgarbage(HBRINSELVM v) { return v->_sharedstate->CollectGarbage(v); }

BSRESULT bs_resurrectunreachable(HBRINSELVM v)
{
  if (v->_top >= BSInteger(v->_stack.size()))
    fatal_error("Brinsel: push past the end of the stack (%lld slots); reserve stack first", (long long)v->_top);
  v->_sharedstate->ResurrectUnreachable(v);
  // Unreachable prototypes and captured-variable cells are left out of the array; when they
  // are all there was, there is nothing to hand out.
  if (v->Top()._type == OT_ARRAY && bs_array(v->Top())->Size() == 0)
    v->Top().Null();
  return BS_OK;
}

// ---- The closure stream ----

BSRESULT bs_writeclosure(HBRINSELVM v, BSWRITEFUNC writef, BSUserPointer up)
{
  BSObjectPtr *o = bs_api_typed(v, -1, OT_CLOSURE);
  if (!o)
    return BS_ERROR;
  BSObjectPtr closure(*o);
  BSClosure *c = bs_closure(closure);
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
  if (int16_t(tag) != int16_t(BS_BYTECODE_STREAM_TAG))
    return bs_throwerror(v, "invalid stream");
  BSObjectPtr closure;
  if (!BSClosure::Load(v, up, readf, closure))
    return BS_ERROR;
  bs_api_push(v, closure);
  return BS_OK;
}

// ---- Shared buffers, memory and tracing ----

BSChar *bs_getscratchpad(HBRINSELVM v, BSInteger minsize) { return v->_sharedstate->GetScratchPad(minsize); }

BSAllocPools *bs_getallocpools(HBRINSELVM v) { return v->_sharedstate->_pools; }
void *bs_malloc(BSAllocPools *pools, BSUnsignedInteger size) { return bs_vm_malloc(pools, size); }
void *bs_realloc(BSAllocPools *pools, void *p, BSUnsignedInteger oldsize, BSUnsignedInteger newsize)
{
  return bs_vm_realloc(pools, p, oldsize, newsize);
}
void bs_free(BSAllocPools *pools, void *p, BSUnsignedInteger size) { bs_vm_free(pools, p, size); }

BSBool bs_getvartrace(HBRINSELVM v, const HBSOBJECT *self, const HBSOBJECT *key, BSChar *buf, int bufsize)
{
  if (bufsize < 1)
    fatal_error("Brinsel: a variable-trace buffer of %d bytes", bufsize);
  BSObjectPtr s(*self), k(*key); // held for the duration
  return v->GetVarTrace(s, k, buf, bufsize) ? BSTrue : BSFalse;
}
