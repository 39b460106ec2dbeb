// Calls that enter the interpreter from outside its loop (host calls, metamethods, the error
// handler), outer variables and closure creation, tail calls from native functions and the
// suspension of a VM.
#include "bsinterp.h"

void bs_keep_pool_chunks(BSAllocPools *pools)
{
  // One block of every pooled class stays allocated for the life of the family, so the
  // first chunk of a class is never released and made again (with all its free-list links)
  // when a script creates and drops one object of that size at a time; the pool set's
  // destruction takes the blocks back with their chunks.
  for (int k = 1; k < BS_ALLOC_POOL_CLASSES; k++)
    bs_vm_malloc(pools,
      BSUnsignedInteger(k * 8) < BS_ALLOC_POOL_MAX_SIZE ? BSUnsignedInteger(k * 8) : BS_ALLOC_POOL_MAX_SIZE);
}

bool bs_reserve_slots(BSVM *v, BSInteger n)
{
  BSInteger need = v->_top + n;
  if (need <= BSInteger(v->_stack.size()))
    return true;
  if (v->_nmetamethodscall)
  {
    v->Raise_Error("stack overflow, cannot resize stack while in a metamethod");
    return false;
  }
  if (need + MIN_STACK_OVERHEAD > v->_maxslots)
  {
    v->Raise_Error("stack overflow");
    return false;
  }
  BSUnsignedInteger doubled = v->_stack.size() * 2;
  v->_stack.resize(
    BSUnsignedInteger(need + MIN_STACK_OVERHEAD) > doubled ? BSUnsignedInteger(need + MIN_STACK_OVERHEAD) : doubled);
  v->RelocateOuters();
  return true;
}

bool BSVM::Call(BSObjectPtr &closure, BSInteger nparams, BSInteger stackbase, BSObjectPtr &outres, BSBool raiseerror)
{
  switch (closure._type)
  {
    case OT_CLOSURE: return Execute(closure, nparams, stackbase, outres, raiseerror);
    case OT_NATIVECLOSURE:
    {
      bool suspend, tailcall;
      BSObjectPtr nc(closure);
      return CallNative(bs_nativeclosure(nc), nparams, stackbase, outres, -1, suspend, tailcall, true);
    }
    case OT_CLASS:
    {
      BSObjectPtr cls(closure), constr, inst, temp;
      CreateClassInstance(bs_class(cls), inst, constr);
      outres = inst;
      if (constr._type == OT_CLOSURE || constr._type == OT_NATIVECLOSURE)
      {
        _stack[BSUnsignedInteger(stackbase)] = inst;
        return Call(constr, nparams, stackbase, temp, raiseerror);
      }
      return true;
    }
    default: return false;
  }
}

bool BSVM::CallMetaMethod(BSObjectPtr &closure, BSInteger nparams, BSObjectPtr &outres)
{
  _nmetamethodscall++;
  bool ok = Call(closure, nparams, _top - nparams, outres, BSFalse);
  _nmetamethodscall--;
  Pop(nparams);
  return ok;
}

void BSVM::CallErrorHandler(BSObjectPtr &error)
{
  if (_debughook_native && ci)
  {
    const BSChar *text = error._type == OT_STRING ? bs_stringval(error) : nullptr;
    if (ci->_closure._type == OT_CLOSURE)
    {
      BSFunctionProto *f = bs_closure(ci->_closure)->_function;
      const BSChar *src = f->_sourcename._type == OT_STRING ? bs_stringval(f->_sourcename) : nullptr;
      _debughook_native(this, 'e', src, f->GetLine(ci->_ip), text);
    }
    else
      _debughook_native(this, 'e', "", 0, text);
  }
  if (_errorhandler._type == OT_NULL)
    return;
  // The handler runs on a reserve above the slot bound and the top: the error may be that
  // the stack is full (frames entered in place may fill the storage past the bound).
  BSInteger maxslots = _maxslots;
  _maxslots = (_top > maxslots ? _top : maxslots) + BS_ERROR_HANDLER_SLOTS;
  if (bs_reserve_slots(this, 2))
  {
    BSObjectPtr handler(_errorhandler), err(error), dummy;
    Push(_roottable);
    Push(err);
    Call(handler, 2, _top - 2, dummy, BSFalse);
    Pop(2);
  }
  _maxslots = maxslots;
}

void BSVM::FindOuter(BSObjectPtr &target, BSInteger slot)
{
  BSOuter **pp = &_openouters;
  BSOuter *p;
  while ((p = *pp) != nullptr && p->_index >= slot)
  {
    if (p->_index == slot)
    {
      target = p;
      return;
    }
    pp = &p->_next;
  }
  BSOuter *o = BSOuter::Create(_sharedstate, &_stack[BSUnsignedInteger(slot)]);
  o->_index = slot;
  bs_addref(o); // the list's reference
  o->_next = *pp;
  *pp = o;
  target = o;
}

bool BSVM::MakeClosure(BSObjectPtr &target, BSFunctionProto *func)
{
  BSWeakRef *root;
  if (_roottable._type == OT_TABLE)
    root = bs_table(_roottable)->GetWeakRef(_sharedstate->_pools, OT_TABLE);
  else if (ci && ci->_closure._type == OT_CLOSURE)
    root = bs_closure(ci->_closure)->_root; // no root table: the running closure's root
  else
  {
    Raise_Error("cannot create a closure without a root table");
    return false;
  }
  BSObjectPtr cl(BSClosure::Create(_sharedstate, func, root));
  BSClosure *c = bs_closure(cl);
  for (BSInteger i = 0; i < func->_noutervalues; i++)
  {
    const BSOuterVar &v = func->_outervalues[i];
    BSInteger src = bs_integer(v.src);
    if (v.type == BS_OUTER_LOCAL)
      FindOuter(c->_outers[i], _stackbase + src);
    else
      c->_outers[i] = bs_closure(ci->_closure)->_outers[src];
  }
  for (BSInteger i = 0; i < func->_ndefaultparams; i++)
    c->_defaults[i] = _stack[BSUnsignedInteger(_stackbase + func->_defaultparams[i])];
  target = static_cast<BSObjectPtr &&>(cl);
  return true;
}

bool BSVM::TailCall(BSClosure *closure, BSInteger parambase, BSInteger nparams)
{
  BSInteger last_top = _top;
  BSObjectPtr clo(closure);
  if (ci->_root)
  {
    Raise_Error("root calls cannot invoke tailcalls");
    return false;
  }
  for (BSInteger i = 0; i < nparams; i++)
    _stack[BSUnsignedInteger(_stackbase + i)] = _stack[BSUnsignedInteger(parambase + i)];
  if (!StartCall(closure, ci->_target, nparams, _stackbase, true))
    return false;
  if (last_top >= _top)
    _top = last_top;
  return true;
}

BSRESULT BSVM::Suspend()
{
  if (_suspended)
  {
    Raise_Error("cannot suspend an already suspended vm");
    return BS_ERROR;
  }
  if (_nnativecalls != 2)
  {
    Raise_Error("cannot suspend through native calls/metamethods");
    return BS_ERROR;
  }
  return BS_SUSPEND_FLAG;
}
