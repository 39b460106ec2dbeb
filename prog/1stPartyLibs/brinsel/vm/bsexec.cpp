// The execute loop: fetches and dispatches the instructions of the running frame, enters
// and leaves script and native frames, and unwinds errors to the innermost try block.
// Script-to-script calls stay inside one loop; only calls from outside (host, metamethods,
// native functions) start a new one.
#include "bsinterp.h"
#include <math.h>

namespace
{
// Counts one running Execute in the native-call depth for as long as it runs.
struct NativeDepth
{
  BSInteger &n;
  explicit NativeDepth(BSInteger &depth) : n(depth) { n++; }
  ~NativeDepth() { n--; }
};

inline BSFloat num_as_float(const HBSOBJECT &o) { return o._type == OT_INTEGER ? BSFloat(o._val.integer) : o._val.flt; }

// The three-way comparison of two numbers without going through ObjCmp; false for any
// other pair.
inline bool cmp_numbers(const HBSOBJECT &a, const HBSOBJECT &b, BSInteger &r)
{
  if (a._type == OT_INTEGER && b._type == OT_INTEGER)
  {
    r = a._val.integer == b._val.integer ? 0 : a._val.integer > b._val.integer ? 1 : -1;
    return true;
  }
  if (!((a._type & BSOBJECT_NUMERIC) && (b._type & BSOBJECT_NUMERIC)))
    return false;
  if (a._type == b._type) // both floats: identical payloads are equal, else by >=
    r = a._val.raw == b._val.raw ? 0 : a._val.flt >= b._val.flt ? 1 : -1;
  else
  {
    BSFloat x = num_as_float(a), y = num_as_float(b);
    r = x < y ? -1 : x > y ? 1 : 0;
  }
  return true;
}

inline bool cmp_code(BSInteger code, BSInteger r, bool &res)
{
  switch (code)
  {
    case BS_CMP_GREATER: res = r > 0; return true;
    case BS_CMP_GREATER_EQUAL: res = r >= 0; return true;
    case BS_CMP_LESS: res = r < 0; return true;
    case BS_CMP_LESS_EQUAL: res = r <= 0; return true;
    default: return false;
  }
}

inline bool values_equal(const HBSOBJECT &a, const HBSOBJECT &b)
{
  if (a._type == b._type && a._type != OT_FLOAT)
    return a._val.raw == b._val.raw;
  bool r;
  BSVM::IsEqual(a, b, r);
  return r;
}

// A member of an instance by its class's member table, without the slow lookup.
inline bool instance_member(BSInstance *inst, const HBSOBJECT &key, BSObjectPtr &dest)
{
  const BSTable::Node *n = inst->_class->_members->_Get(key);
  if (!n)
    return false;
  BSInteger idx = bs_member_idx(n->val);
  if (bs_isfield(n->val))
    dest = bs_resolve_weakref(inst->_values[idx]);
  else
    dest = inst->_class->_methods[BSUnsignedInteger(idx)];
  return true;
}

inline BSUnsignedInteger features_of(const CallInfo *ci) { return bs_closure(ci->_closure)->_function->lang_features; }
} // namespace

bool BSVM::StartCall(BSClosure *closure, BSInteger target, BSInteger nargs, BSInteger stackbase, bool tailcall)
{
  BSFunctionProto *func = closure->_function;
  BSInteger paramssize = func->_nparameters;
  BSInteger ndefaults = 0;
  if (func->_varparams)
  {
    if (nargs < paramssize - 1)
    {
      Raise_Error("wrong number of parameters (%d passed, at least %d required)", int(nargs), int(paramssize - 1));
      return false;
    }
  }
  else if (paramssize != nargs)
  {
    ndefaults = func->_ndefaultparams;
    if (!ndefaults || nargs > paramssize || paramssize - nargs > ndefaults)
    {
      Raise_Error("wrong number of parameters (%d passed, %d required)", int(nargs), int(paramssize));
      return false;
    }
  }
  // The frame is entered first so that the slots the defaults go to exist.
  if (!EnterFrame(stackbase, stackbase + func->_stacksize, tailcall))
    return false;
  // The frame holds the closure before any slot (the callee's own, maybe) is overwritten.
  ci->_closure = closure;
  BSObjectPtr *base = &_stack._data[stackbase];
  if (func->_varparams)
  {
    BSInteger fixed = paramssize - 1, nvargs = nargs - fixed;
    BSArray *arr = BSArray::Create(_sharedstate, 0);
    BSObjectPtr holder(arr);
    arr->Reserve(nvargs);
    for (BSInteger n = 0; n < nvargs; n++)
    {
      arr->Append(base[fixed + n]);
      base[fixed + n].Null();
    }
    base[fixed] = static_cast<BSObjectPtr &&>(holder);
  }
  else if (ndefaults)
  {
    for (BSInteger n = ndefaults - (paramssize - nargs); n < ndefaults; n++)
      base[nargs++] = closure->_defaults[n];
  }
  if (closure->_environment)
    base[0] = closure->_environment->_obj;
  ci->_literals = func->_literals;
  ci->_ip = func->_instructions;
  ci->_target = int32_t(target);
  if (_debughook)
    CallDebugHook('c');
  if (func->_bgenerator)
  {
    // The generator takes the frame before any of its instructions ran.
    BSObjectPtr gen(BSGenerator::Create(_sharedstate, closure));
    if (!bs_generator(gen)->Yield(this, func->_stacksize))
    {
      LeaveFrame();
      return false;
    }
    BSObjectPtr none;
    Return(BS_NO_REGISTER, 0, none);
    if (target != -1)
      _stack[BSUnsignedInteger(_stackbase + target)] = gen;
  }
  return true;
}

bool BSVM::CallNative(BSNativeClosure *nclosure, BSInteger nargs, BSInteger newbase, BSObjectPtr &retval,
  int32_t target, bool &suspend, bool &tailcall, bool rootcall)
{
  suspend = false;
  tailcall = false;
  if (_nnativecalls + 1 > MAX_NATIVE_CALLS)
  {
    Raise_Error("Native stack overflow");
    return false;
  }
  BSInteger check = nclosure->_paramscheck;
  if (check > 0 && check != nargs)
  {
    Raise_Error("wrong number of parameters (%d passed, %d required)", int(nargs), int(check));
    return false;
  }
  if (check < 0 && nargs < -check)
  {
    Raise_Error("wrong number of parameters (%d passed, at least %d required)", int(nargs), int(-check));
    return false;
  }
  BSInteger nmasks = BSInteger(nclosure->_typemasks.size());
  for (BSInteger i = 0; i < nargs && i < nmasks; i++)
  {
    BSInteger mask = nclosure->_typemasks[BSUnsignedInteger(i)];
    BSObjectType t = _stack[BSUnsignedInteger(newbase + i)]._type;
    if (mask != -1 && !(BSInteger(t) & mask))
    {
      Raise_ParamTypeError(i, mask, t);
      return false;
    }
  }
  BSObjectPtr holder(nclosure);
  BSInteger nouters = BSInteger(nclosure->_nouters);
  if (!EnterFrame(newbase, newbase + nargs + nouters, false))
    return false;
  ci->_closure = nclosure;
  ci->_target = target;
  ci->_root = rootcall ? BSTrue : BSFalse;
  for (BSInteger i = 0; i < nouters; i++)
    _stack[BSUnsignedInteger(newbase + nargs + i)] = nclosure->_outers[i];
  if (nclosure->_environment)
    _stack[BSUnsignedInteger(newbase)] = nclosure->_environment->_obj;
  _nnativecalls++;
  BSInteger ret = nclosure->_function(this);
  _nnativecalls--;
  if (ret == BS_TAILCALL_FLAG)
  {
    tailcall = true;
    return true;
  }
  if (ret == BS_SUSPEND_FLAG)
    suspend = true;
  else if (ret < 0)
  {
    LeaveFrame();
    return false;
  }
  if (ret)
    retval = _stack[BSUnsignedInteger(_top - 1)];
  else
    retval.Null();
  LeaveFrame();
  return true;
}

bool BSVM::Return(BSInteger marker, BSInteger reg, BSObjectPtr &retval)
{
  if (_debughook)
    for (int32_t i = 0; i < ci->_ncalls; i++)
      CallDebugHook('r');
  bool root = ci->_root != 0;
  BSObjectPtr *dest = nullptr;
  if (root)
    dest = &retval;
  else if (ci->_target != -1)
    dest = &_stack[BSUnsignedInteger(_stackbase - ci->_prevstkbase + ci->_target)];
  if (dest)
  {
    if (marker != BS_NO_REGISTER)
      *dest = _stack[BSUnsignedInteger(_stackbase + reg)];
    else
      dest->Null();
  }
  LeaveFrame();
  return root;
}

bool BSVM::Execute(BSObjectPtr &closure, BSInteger nargs, BSInteger stackbase, BSObjectPtr &outres, BSBool raiseerror,
  ExecutionType et)
{
  if (_nnativecalls + 1 > MAX_NATIVE_CALLS)
  {
    Raise_Error("Native stack overflow");
    return false;
  }
  NativeDepth depth(_nnativecalls);
  BSInteger traps = 0;
  BSInteger entrydepth = _callsstacksize;

  switch (et)
  {
    case ET_CALL:
    {
      temp_reg = closure;
      // a generator called from here lands in the `this` slot of the call
      BSInteger target = stackbase - _stackbase;
      if (!StartCall(bs_closure(temp_reg), target, nargs, stackbase, false))
      {
        if (!ci)
          CallErrorHandler(_lasterror);
        return false;
      }
      if (_callsstacksize == entrydepth)
      {
        outres = _stack[BSUnsignedInteger(stackbase)];
        return true;
      }
      ci->_root = BSTrue;
      break;
    }
    case ET_RESUME_GENERATOR:
    {
      BSObjectPtr gen(closure);
      if (gen._type != OT_GENERATOR || !bs_generator(gen)->Resume(this, outres))
        return false;
      ci->_root = BSTrue;
      traps += ci->_etraps;
      break;
    }
    case ET_RESUME_VM:
    case ET_RESUME_THROW_VM:
      traps = _suspended_traps;
      ci->_root = _suspended_root;
      _suspended = BSFalse;
      if (et == ET_RESUME_THROW_VM)
        goto exception_trap;
      break;
  }

  {
    const BSInstruction *ip;
    BSObjectPtr *base;
    BSObjectPtr *lits;

#define BS_RELOAD() \
  do \
  { \
    ip = ci->_ip; \
    lits = ci->_literals; \
    base = _stack._data + _stackbase; \
  } while (0)
#define BS_SYNC() (base = _stack._data + _stackbase)
#define BS_SAVE() (ci->_ip = ip)
#define BS_NEXT() goto *dispatch[(ip++)->op]
#define BS_FAIL() goto exception_trap
#define R(n) base[n]

    static void *const dispatch[256] = {
#define BS_OPLABEL(n) &&op_##n
      &&op_LINE, &&op_LOAD_LITERAL, &&op_LOAD_INT, &&op_LOAD_FLOAT, &&op_LOAD_LITERAL_PAIR, &&op_TAIL_CALL, &&op_CALL,
      &&op_PREPARE_CALL, &&op_PREPARE_CALL_LITERAL, &&op_GET_LITERAL, &&op_MOVE, &&op_NEW_SLOT, &&op_DELETE_SLOT,
      &&op_SET, &&op_GET, &&op_EQUAL, &&op_NOT_EQUAL, &&op_ADD, &&op_SUB, &&op_MUL, &&op_DIV, &&op_MOD, &&op_BITWISE,
      &&op_RETURN, &&op_LOAD_NULLS, &&op_LOAD_ROOT, &&op_LOAD_BOOL, &&op_MOVE_PAIR, &&op_JUMP, &&op_COMPARE_JUMP,
      &&op_JUMP_IF_FALSE, &&op_SET_OUTER, &&op_GET_OUTER, &&op_NEW_OBJECT, &&op_ARRAY_APPEND, &&op_MEMBER_ARITH,
      &&op_MEMBER_INC, &&op_LOCAL_INC, &&op_MEMBER_POST_INC, &&op_LOCAL_POST_INC, &&op_COMPARE, &&op_EXISTS,
      &&op_INSTANCEOF, &&op_AND_JUMP, &&op_OR_JUMP, &&op_NEGATE, &&op_NOT, &&op_BITWISE_NOT, &&op_MAKE_CLOSURE,
      &&op_YIELD, &&op_RESUME, &&op_FOREACH, &&op_FOREACH_END, &&op_CLONE, &&op_TYPEOF, &&op_PUSH_TRAP, &&op_POP_TRAP,
      &&op_THROW, &&op_NEW_MEMBER, &&op_GET_BASE, &&op_CLOSE_OUTERS, &&op_NULL_COALESCE_JUMP, &&op_NULL_SAFE_CALL,
      &&op_LOAD_CALLEE,
      // 64 .. 255 do nothing
#define BS_NOP4 &&op_NOP, &&op_NOP, &&op_NOP, &&op_NOP
#define BS_NOP16 BS_NOP4, BS_NOP4, BS_NOP4, BS_NOP4
      BS_NOP16, BS_NOP16, BS_NOP16, BS_NOP16, BS_NOP16, BS_NOP16, BS_NOP16, BS_NOP16, BS_NOP16, BS_NOP16, BS_NOP16,
      BS_NOP16,
#undef BS_NOP16
#undef BS_NOP4
#undef BS_OPLABEL
    };

  exception_restore:
    BS_RELOAD();
    BS_NEXT();

  op_NOP:
    BS_NEXT();

  op_LINE:
    if (_debughook)
    {
      BS_SAVE();
      CallDebugHook('l', ip[-1].B);
      BS_SYNC();
    }
    BS_NEXT();

  op_LOAD_LITERAL:
  {
    const BSInstruction &i = ip[-1];
    R(i.A) = lits[i.B];
    BS_NEXT();
  }
  op_LOAD_INT:
  {
    const BSInstruction &i = ip[-1];
    R(i.A) = BSInteger(i.B);
    BS_NEXT();
  }
  op_LOAD_FLOAT:
  {
    const BSInstruction &i = ip[-1];
    BSObjectValue v;
    v.raw = uint32_t(i.B);
    R(i.A) = v.flt;
    BS_NEXT();
  }
  op_LOAD_LITERAL_PAIR:
  {
    const BSInstruction &i = ip[-1];
    R(i.A) = lits[i.B];
    R(i.C) = lits[i.D];
    BS_NEXT();
  }
  op_TAIL_CALL:
  {
    const BSInstruction &i = ip[-1];
    BSObjectPtr &clo = R(i.B);
    if (clo._type == OT_CLOSURE && !bs_closure(clo)->_function->_bgenerator)
    {
      BSObjectPtr t(clo);
      BS_SAVE();
      CloseOuters(_stackbase);
      for (BSInteger k = 0; k < i.D; k++)
        R(k) = R(i.C + k);
      BSInteger last_top = _top;
      if (!StartCall(bs_closure(t), ci->_target, i.D, _stackbase, true))
        BS_FAIL();
      if (last_top >= _top)
        _top = last_top;
      BS_RELOAD();
      BS_NEXT();
    }
    goto do_call;
  }
  op_NULL_SAFE_CALL:
  op_CALL:
  do_call:
  {
    const BSInstruction &i = ip[-1];
    BS_SAVE();
    int32_t target = i.A == BS_NO_REGISTER ? -1 : int32_t(i.A);
    BSObjectPtr &clo = R(i.B);
    switch (clo._type)
    {
      case OT_CLOSURE:
        if (!StartCall(bs_closure(clo), target, i.D, _stackbase + i.C, false))
          BS_FAIL();
        BS_RELOAD();
        BS_NEXT();
      case OT_NATIVECLOSURE:
      {
        bool suspend, tailcall;
        BSObjectPtr ret;
        if (!CallNative(bs_nativeclosure(clo), i.D, _stackbase + i.C, ret, target, suspend, tailcall))
          BS_FAIL();
        if (tailcall)
        {
          BS_RELOAD();
          BS_NEXT();
        }
        if (suspend)
        {
          _suspended = BSTrue;
          _suspended_target = target;
          _suspended_root = ci->_root;
          _suspended_traps = traps;
          outres = static_cast<BSObjectPtr &&>(ret);
          return true;
        }
        BS_SYNC();
        if (target != -1)
          R(target) = static_cast<BSObjectPtr &&>(ret);
        BS_NEXT();
      }
      case OT_CLASS:
      {
        BSObjectPtr inst, ctor;
        CreateClassInstance(bs_class(clo), inst, ctor);
        if (target != -1)
          R(target) = inst;
        R(i.C) = inst;
        if (ctor._type == OT_CLOSURE)
        {
          if (!StartCall(bs_closure(ctor), -1, i.D, _stackbase + i.C, false))
            BS_FAIL();
          BS_RELOAD();
          BS_NEXT();
        }
        if (ctor._type == OT_NATIVECLOSURE)
        {
          bool suspend, tailcall;
          BSObjectPtr ret;
          if (!CallNative(bs_nativeclosure(ctor), i.D, _stackbase + i.C, ret, -1, suspend, tailcall))
            BS_FAIL();
          if (tailcall)
          {
            BS_RELOAD();
            BS_NEXT();
          }
          BS_SYNC();
        }
        BS_NEXT();
      }
      case OT_TABLE:
      case OT_USERDATA:
      case OT_INSTANCE:
      {
        BSObjectPtr mm;
        if (bs_get_metamethod(this, clo, MT_CALL, mm))
        {
          if (!bs_reserve_slots(this, BSInteger(i.D) + 1))
            BS_FAIL();
          BS_SYNC();
          Push(R(i.B));
          for (BSInteger k = 0; k < i.D; k++)
            Push(R(i.C + k));
          BSObjectPtr res;
          if (!CallMetaMethod(mm, BSInteger(i.D) + 1, res))
            BS_FAIL();
          BS_SYNC();
          if (target != -1)
            R(target) = static_cast<BSObjectPtr &&>(res);
          BS_NEXT();
        }
        break;
      }
      default: break;
    }
    if (i.op == OP_NULLCALL && clo._type == OT_NULL)
    {
      if (target != -1)
        R(target).Null();
      BS_NEXT();
    }
    Raise_Error("attempt to call '%s'", bs_type_name(clo));
    BS_FAIL();
  }
  op_PREPARE_CALL:
  op_PREPARE_CALL_LITERAL:
  {
    const BSInstruction &i = ip[-1];
    const BSObjectPtr &key = i.op == OP_PREPCALLK ? lits[i.B] : R(i.B);
    BSObjectPtr &self = R(i.C);
    BSObjectPtr found;
    if (self._type == OT_TABLE)
    {
      const BSTable::Node *n = bs_table(self)->_Get(key);
      if (n)
      {
        found = bs_resolve_weakref(n->val);
        goto prepcall_found;
      }
    }
    else if (self._type == OT_INSTANCE && instance_member(bs_instance(self), key, found))
      goto prepcall_found;
    {
      BSObjectPtr k(key);
      BS_SAVE();
      if (!Get(self, k, found, 0, i.C))
        BS_FAIL();
      BS_SYNC();
    }
  prepcall_found:
    R(i.D) = R(i.C);
    R(i.A) = static_cast<BSObjectPtr &&>(found);
    BS_NEXT();
  }
  op_GET_LITERAL:
  op_GET:
  {
    const BSInstruction &i = ip[-1];
    bool literal = i.op == OP_GETK;
    const BSObjectPtr &key = literal ? lits[i.B] : R(i.C);
    BSObjectPtr &self = literal ? R(i.C) : R(i.B);
    BSInteger selfreg = literal ? i.C : i.B;
    if (self._type == OT_TABLE)
    {
      const BSTable::Node *n = bs_table(self)->_Get(key);
      if (n)
      {
        R(i.A) = bs_resolve_weakref(n->val);
        BS_NEXT();
      }
    }
    else if (self._type == OT_ARRAY && key._type == OT_INTEGER)
    {
      BSArray *a = bs_array(self);
      BSInteger idx = key._val.integer;
      if (BSUnsignedInteger(idx) < BSUnsignedInteger(a->Size()))
      {
        R(i.A) = bs_resolve_weakref(a->_values[BSUnsignedInteger(idx)]);
        BS_NEXT();
      }
    }
    else if (self._type == OT_INSTANCE)
    {
      BSObjectPtr found;
      if (instance_member(bs_instance(self), key, found))
      {
        R(i.A) = static_cast<BSObjectPtr &&>(found);
        BS_NEXT();
      }
    }
    {
      BS_SAVE();
      BSUnsignedInteger flags = (i.D & BS_GET_DEFAULT_DELEGATE) ? 0 : GET_NO_DEFAULT_DELEGATE;
      BSObjectPtr k(key), s(self), found;
      if (!(i.D & BS_GET_NULL_SAFE))
      {
        if (!Get(s, k, found, flags, selfreg))
          BS_FAIL();
        BS_SYNC();
        R(i.A) = static_cast<BSObjectPtr &&>(found);
      }
      else
      {
        bool ok = Get(s, k, found, flags | GET_NO_ERROR, NO_ROOT_FALLBACK);
        BS_SYNC();
        if (ok)
          R(i.A) = static_cast<BSObjectPtr &&>(found);
        else if (!(i.D & BS_GET_KEEP_ON_MISS))
          R(i.A).Null();
      }
    }
    BS_NEXT();
  }
  op_MOVE:
  {
    const BSInstruction &i = ip[-1];
    R(i.A) = R(i.B);
    BS_NEXT();
  }
  op_NEW_SLOT:
  {
    const BSInstruction &i = ip[-1];
    BSObjectPtr &self = R(i.B);
    if (self._type == OT_TABLE && !bs_table(self)->_delegate && R(i.C)._type != OT_NULL)
      bs_table(self)->NewSlot(R(i.C), R(i.D));
    else
    {
      BS_SAVE();
      BSObjectPtr s(self), k(R(i.C)), v(R(i.D));
      if (!NewSlot(s, k, v, false))
        BS_FAIL();
      BS_SYNC();
    }
    if (i.A != BS_NO_REGISTER)
      R(i.A) = R(i.D);
    BS_NEXT();
  }
  op_DELETE_SLOT:
  {
    const BSInstruction &i = ip[-1];
    BS_SAVE();
    BSObjectPtr s(R(i.B)), k(R(i.C)), res;
    if (!DeleteSlot(s, k, res))
      BS_FAIL();
    BS_SYNC();
    R(i.A) = static_cast<BSObjectPtr &&>(res);
    BS_NEXT();
  }
  op_SET:
  {
    const BSInstruction &i = ip[-1];
    BSObjectPtr &self = R(i.B);
    if (self._type == OT_TABLE)
    {
      BSTable::Node *n = bs_table(self)->_Get(R(i.C));
      if (n)
      {
        n->val = R(i.D);
        goto set_done;
      }
    }
    else if (self._type == OT_ARRAY && R(i.C)._type == OT_INTEGER)
    {
      BSArray *a = bs_array(self);
      BSInteger idx = R(i.C)._val.integer;
      if (BSUnsignedInteger(idx) < BSUnsignedInteger(a->Size()))
      {
        a->_values[BSUnsignedInteger(idx)] = R(i.D);
        goto set_done;
      }
    }
    {
      BS_SAVE();
      BSObjectPtr s(self), k(R(i.C)), v(R(i.D));
      if (!Set(s, k, v, i.B))
        BS_FAIL();
      BS_SYNC();
    }
  set_done:
    if (i.A != BS_NO_REGISTER)
      R(i.A) = R(i.D);
    BS_NEXT();
  }
  op_EQUAL:
  {
    const BSInstruction &i = ip[-1];
    const BSObjectPtr &x = i.D ? lits[i.B] : R(i.B);
    R(i.A) = values_equal(R(i.C), x);
    BS_NEXT();
  }
  op_NOT_EQUAL:
  {
    const BSInstruction &i = ip[-1];
    const BSObjectPtr &x = i.D ? lits[i.B] : R(i.B);
    R(i.A) = !values_equal(R(i.C), x);
    BS_NEXT();
  }

#define BS_ARITH_INT(expr) \
  { \
    const BSInstruction &i = ip[-1]; \
    const BSObjectPtr &a = R(i.C), &b = R(i.B); \
    if (a._type == OT_INTEGER && b._type == OT_INTEGER) \
    { \
      BSUnsignedInteger x = BSUnsignedInteger(a._val.integer), y = BSUnsignedInteger(b._val.integer); \
      R(i.A) = BSInteger(expr); \
      BS_NEXT(); \
    }
#define BS_ARITH_FLOAT(fexpr) \
  if ((a._type & BSOBJECT_NUMERIC) && (b._type & BSOBJECT_NUMERIC)) \
  { \
    BSFloat fx = num_as_float(a), fy = num_as_float(b); \
    R(i.A) = BSFloat(fexpr); \
    BS_NEXT(); \
  }
#define BS_ARITH_SLOW(opch) \
  BS_SAVE(); \
  { \
    BSObjectPtr sa(a), sb(b); \
    if (!ArithOp(opch, R(i.A), sa, sb)) \
      BS_FAIL(); \
  } \
  BS_SYNC(); \
  BS_NEXT(); \
  }

  op_ADD:
    BS_ARITH_INT(x + y)
    BS_ARITH_FLOAT(fx + fy)
    if ((features_of(ci) & LF_NO_PLUS_CONCAT) && (a._type == OT_STRING || b._type == OT_STRING))
    {
      BS_SAVE();
      Raise_Error("'+' cannot be applied to string");
      BS_FAIL();
    }
    BS_ARITH_SLOW('+')
  op_SUB:
    BS_ARITH_INT(x - y)
    BS_ARITH_FLOAT(fx - fy)
    BS_ARITH_SLOW('-')
  op_MUL:
    BS_ARITH_INT(x * y)
    BS_ARITH_FLOAT(fx * fy)
    BS_ARITH_SLOW('*')
  op_MOD:
  {
    const BSInstruction &i = ip[-1];
    const BSObjectPtr &a = R(i.C), &b = R(i.B);
    if (a._type == OT_INTEGER && b._type == OT_INTEGER && b._val.integer > 0)
    {
      R(i.A) = a._val.integer % b._val.integer;
      BS_NEXT();
    }
    BS_ARITH_SLOW('%')
  op_DIV:
  {
    const BSInstruction &i = ip[-1];
    const BSObjectPtr &a = R(i.C), &b = R(i.B);
    if (a._type == OT_INTEGER && b._type == OT_INTEGER)
    {
      BSInteger x = a._val.integer, y = b._val.integer;
      if (y == 0)
      {
        BS_SAVE();
        Raise_Error("division by zero");
        BS_FAIL();
      }
      if (y == -1 && x == INT64_MIN)
      {
        BS_SAVE();
        Raise_Error("integer overflow");
        BS_FAIL();
      }
      R(i.A) = x / y;
      BS_NEXT();
    }
    if ((a._type & BSOBJECT_NUMERIC) && (b._type & BSOBJECT_NUMERIC))
    {
      BSFloat fx = num_as_float(a), fy = num_as_float(b);
      if (fy == 0.0f || fy != fy)
      {
        BS_SAVE();
        Raise_Error("division by zero");
        BS_FAIL();
      }
      R(i.A) = BSFloat(fx / fy);
      BS_NEXT();
    }
    BS_ARITH_SLOW('/')
#undef BS_ARITH_INT
#undef BS_ARITH_FLOAT
#undef BS_ARITH_SLOW

  op_BITWISE:
  {
    const BSInstruction &i = ip[-1];
    BS_SAVE();
    BSObjectPtr a(R(i.C)), b(R(i.B));
    if (!BitwiseOp(i.D, R(i.A), a, b))
      BS_FAIL();
    BS_NEXT();
  }
  op_RETURN:
  {
    const BSInstruction &i = ip[-1];
    BS_SAVE();
    if (ci->_generator)
      ci->_generator->Kill();
    if (Return(i.A, i.B, temp_reg))
    {
      outres = static_cast<BSObjectPtr &&>(temp_reg);
      return true;
    }
    BS_RELOAD();
    BS_NEXT();
  }
  op_LOAD_NULLS:
  {
    const BSInstruction &i = ip[-1];
    for (int32_t n = 0; n < i.B; n++)
      R(i.A + n).Null();
    BS_NEXT();
  }
  op_LOAD_ROOT:
  {
    const BSInstruction &i = ip[-1];
    BSWeakRef *root = bs_closure(ci->_closure)->_root;
    if (root && root->_obj._type != OT_NULL)
      R(i.A) = root->_obj;
    else
      R(i.A) = _roottable;
    BS_NEXT();
  }
  op_LOAD_BOOL:
  {
    const BSInstruction &i = ip[-1];
    R(i.A) = i.B != 0;
    BS_NEXT();
  }
  op_MOVE_PAIR:
  {
    const BSInstruction &i = ip[-1];
    R(i.A) = R(i.B);
    R(i.C) = R(i.D);
    BS_NEXT();
  }
  op_JUMP:
    ip += ip[-1].B;
    BS_NEXT();

#define BS_TRUTH(v, outfalse) \
  if (v._type == OT_BOOL) \
    outfalse = v._val.integer == 0; \
  else \
  { \
    if (features_of(ci) & LF_STRICT_BOOL) \
    { \
      BS_SAVE(); \
      Raise_Error("Expression type is %s, not bool as expected", bs_type_name(v)); \
      BS_FAIL(); \
    } \
    outfalse = bs_is_false(v); \
  }

  op_COMPARE_JUMP:
  {
    const BSInstruction &i = ip[-1];
    BSInteger r;
    bool isfalse;
    if (cmp_numbers(R(i.C), R(i.A), r) && cmp_code(i.D, r, isfalse))
      isfalse = !isfalse;
    else
    {
      BS_SAVE();
      BSObjectPtr a(R(i.C)), b(R(i.A)), t;
      if (!CompareOp(i.D, a, b, t))
        BS_FAIL();
      BS_SYNC();
      BS_TRUTH(t, isfalse)
    }
    if (isfalse)
      ip += i.B;
    BS_NEXT();
  }
  op_JUMP_IF_FALSE:
  {
    const BSInstruction &i = ip[-1];
    const BSObjectPtr &v = R(i.A);
    bool isfalse;
    BS_TRUTH(v, isfalse)
    if (isfalse)
      ip += i.B;
    BS_NEXT();
  }
  op_AND_JUMP:
  {
    const BSInstruction &i = ip[-1];
    const BSObjectPtr &v = R(i.C);
    bool isfalse;
    BS_TRUTH(v, isfalse)
    if (isfalse)
    {
      R(i.A) = R(i.C);
      ip += i.B;
    }
    BS_NEXT();
  }
  op_OR_JUMP:
  {
    const BSInstruction &i = ip[-1];
    const BSObjectPtr &v = R(i.C);
    bool isfalse;
    BS_TRUTH(v, isfalse)
    if (!isfalse)
    {
      R(i.A) = R(i.C);
      ip += i.B;
    }
    BS_NEXT();
  }
  op_NOT:
  {
    const BSInstruction &i = ip[-1];
    const BSObjectPtr &v = R(i.B);
    bool isfalse;
    BS_TRUTH(v, isfalse)
    R(i.A) = isfalse;
    BS_NEXT();
  }
#undef BS_TRUTH

  op_SET_OUTER:
  {
    const BSInstruction &i = ip[-1];
    BSObjectPtr &o = bs_closure(ci->_closure)->_outers[i.B];
    if (o._type != OT_OUTER)
      goto bad_outer;
    *bs_outer(o)->_slot = R(i.C);
    if (i.A != BS_NO_REGISTER)
      R(i.A) = R(i.C);
    BS_NEXT();
  }
  op_GET_OUTER:
  {
    const BSInstruction &i = ip[-1];
    BSObjectPtr &o = bs_closure(ci->_closure)->_outers[i.B];
    if (o._type != OT_OUTER)
      goto bad_outer;
    R(i.A) = *bs_outer(o)->_slot;
    BS_NEXT();
  }
  bad_outer:
    // only a closure read from a stream can lack its captured variables
    BS_SAVE();
    Raise_Error("the function has no captured variable %d", int(ip[-1].B));
    BS_FAIL();

  op_NEW_OBJECT:
  {
    const BSInstruction &i = ip[-1];
    switch (i.D)
    {
      case BS_NEWOBJ_TABLE: R(i.A) = BSTable::Create(_sharedstate, i.B); break;
      case BS_NEWOBJ_ARRAY:
      {
        BSArray *a = BSArray::Create(_sharedstate, 0);
        R(i.A) = a;
        a->Reserve(i.B ? i.B : 4);
        break;
      }
      case BS_NEWOBJ_CLASS:
      {
        BS_SAVE();
        BSObjectPtr baseclass;
        if (i.B != -1)
          baseclass = R(i.B);
        if (!MakeClass(R(i.A), i.B != -1 ? &baseclass : nullptr))
          BS_FAIL();
        BS_SYNC();
        break;
      }
      default: break;
    }
    BS_NEXT();
  }
  op_ARRAY_APPEND:
  {
    const BSInstruction &i = ip[-1];
    BSObjectPtr &arr = R(i.A);
    if (arr._type != OT_ARRAY)
    {
      BS_SAVE();
      Raise_Error("internal vm error, appending to a %s", bs_type_name(arr));
      BS_FAIL();
    }
    BSArray *a = bs_array(arr);
    switch (i.C)
    {
      case BS_APPEND_REGISTER: a->Append(R(i.B)); break;
      case BS_APPEND_LITERAL: a->Append(lits[i.B]); break;
      case BS_APPEND_INT: a->Append(BSObjectPtr(BSInteger(i.B))); break;
      case BS_APPEND_FLOAT:
      {
        BSObjectValue v;
        v.raw = uint32_t(i.B);
        a->Append(BSObjectPtr(v.flt));
        break;
      }
      case BS_APPEND_BOOL: a->Append(BSObjectPtr(i.B != 0)); break;
      default: a->Append(BSObjectPtr(BSInteger(0))); break;
    }
    BS_NEXT();
  }
  op_MEMBER_ARITH:
  {
    const BSInstruction &i = ip[-1];
    BSInteger selfreg = (uint32_t(i.B) >> 16) & 0xFFFF, valreg = uint32_t(i.B) & 0xFFFF;
    BS_SAVE();
    if (!DerefInc(i.D, R(i.A), R(selfreg), R(i.C), R(valreg), false, selfreg))
      BS_FAIL();
    BS_SYNC();
    BS_NEXT();
  }
  op_MEMBER_INC:
  op_MEMBER_POST_INC:
  {
    const BSInstruction &i = ip[-1];
    BSObjectPtr step(BSInteger(int8_t(i.D)));
    BS_SAVE();
    if (!DerefInc('+', R(i.A), R(i.B), R(i.C), step, i.op == OP_PINC, i.B, (features_of(ci) & LF_NO_PLUS_CONCAT) != 0))
      BS_FAIL();
    BS_SYNC();
    BS_NEXT();
  }
  op_LOCAL_INC:
  {
    const BSInstruction &i = ip[-1];
    BSObjectPtr &v = R(i.B);
    if (v._type == OT_INTEGER)
    {
      v._val.integer = BSInteger(BSUnsignedInteger(v._val.integer) + BSUnsignedInteger(BSInteger(int8_t(i.D))));
      BS_NEXT();
    }
    BS_SAVE();
    if (v._type == OT_STRING && (features_of(ci) & LF_NO_PLUS_CONCAT))
    {
      Raise_Error("'+' cannot be applied to string");
      BS_FAIL();
    }
    {
      BSObjectPtr old(v), step(BSInteger(int8_t(i.D)));
      if (!ArithOp('+', R(i.B), old, step))
        BS_FAIL();
    }
    BS_SYNC();
    BS_NEXT();
  }
  op_LOCAL_POST_INC:
  {
    const BSInstruction &i = ip[-1];
    BSObjectPtr &v = R(i.B);
    if (v._type == OT_INTEGER)
    {
      BSInteger old = v._val.integer;
      R(i.A) = old;
      R(i.B) = BSInteger(BSUnsignedInteger(old) + BSUnsignedInteger(BSInteger(int8_t(i.D))));
      BS_NEXT();
    }
    BS_SAVE();
    if (v._type == OT_STRING && (features_of(ci) & LF_NO_PLUS_CONCAT))
    {
      Raise_Error("'+' cannot be applied to string");
      BS_FAIL();
    }
    {
      BSObjectPtr old(v), step(BSInteger(int8_t(i.D))), t;
      if (!ArithOp('+', t, old, step))
        BS_FAIL();
      BS_SYNC();
      R(i.A) = old;
      R(i.B) = static_cast<BSObjectPtr &&>(t);
    }
    BS_NEXT();
  }
  op_COMPARE:
  {
    const BSInstruction &i = ip[-1];
    BSInteger r;
    bool res;
    if (cmp_numbers(R(i.C), R(i.B), r))
    {
      if (cmp_code(i.D, r, res))
        R(i.A) = res;
      else if (i.D == BS_CMP_THREE_WAY)
        R(i.A) = r;
      else
      {
        BS_SAVE();
        goto compare_slow;
      }
      BS_NEXT();
    }
    BS_SAVE();
  compare_slow:
  {
    BSObjectPtr a(R(i.C)), b(R(i.B)), t;
    if (!CompareOp(i.D, a, b, t))
      BS_FAIL();
    BS_SYNC();
    R(i.A) = static_cast<BSObjectPtr &&>(t);
  }
    BS_NEXT();
  }
  op_EXISTS:
  {
    const BSInstruction &i = ip[-1];
    BS_SAVE();
    BSObjectPtr s(R(i.B)), k(R(i.C)), tmp;
    bool ok = Get(s, k, tmp, GET_NO_ERROR | GET_NO_DEFAULT_DELEGATE, NO_ROOT_FALLBACK);
    BS_SYNC();
    R(i.A) = ok;
    BS_NEXT();
  }
  op_INSTANCEOF:
  {
    const BSInstruction &i = ip[-1];
    const BSObjectPtr &cls = R(i.B), &val = R(i.C);
    if (cls._type != OT_CLASS)
    {
      BS_SAVE();
      Raise_Error("cannot apply instanceof between a %s and a %s", bs_type_name(cls), bs_type_name(val));
      BS_FAIL();
    }
    R(i.A) = val._type == OT_INSTANCE && bs_instance(val)->InstanceOf(bs_class(cls));
    BS_NEXT();
  }
  op_NEGATE:
  {
    const BSInstruction &i = ip[-1];
    const BSObjectPtr &a = R(i.B);
    if (a._type == OT_INTEGER)
    {
      R(i.A) = BSInteger(BSUnsignedInteger(0) - BSUnsignedInteger(a._val.integer));
      BS_NEXT();
    }
    BS_SAVE();
    BSObjectPtr sa(a);
    if (!NegOp(R(i.A), sa))
      BS_FAIL();
    BS_SYNC();
    BS_NEXT();
  }
  op_BITWISE_NOT:
  {
    const BSInstruction &i = ip[-1];
    const BSObjectPtr &a = R(i.B);
    if (a._type != OT_INTEGER)
    {
      BS_SAVE();
      Raise_Error("attempt to perform a bitwise op on a %s", bs_type_name(a));
      BS_FAIL();
    }
    R(i.A) = BSInteger(~a._val.integer);
    BS_NEXT();
  }
  op_MAKE_CLOSURE:
  {
    const BSInstruction &i = ip[-1];
    BS_SAVE();
    BSFunctionProto *f = bs_funcproto(bs_closure(ci->_closure)->_function->_functions[i.B]);
    BSObjectPtr c;
    if (!MakeClosure(c, f))
      BS_FAIL();
    R(i.A) = static_cast<BSObjectPtr &&>(c);
    BS_NEXT();
  }
  op_YIELD:
  {
    const BSInstruction &i = ip[-1];
    BS_SAVE();
    if (!ci->_generator)
    {
      Raise_Error("trying to yield a '%s',only genenerator can be yielded", GetTypeName(OT_GENERATOR));
      BS_FAIL();
    }
    if (i.B != BS_NO_REGISTER)
      temp_reg = R(i.B);
    CloseOuters(_stackbase);
    if (!ci->_generator->Yield(this, i.C))
      BS_FAIL();
    traps -= ci->_etraps;
    BS_SYNC();
    if (i.B != BS_NO_REGISTER)
    {
      BSObjectPtr t(static_cast<BSObjectPtr &&>(temp_reg));
      temp_reg = static_cast<BSObjectPtr &&>(R(i.B));
      R(i.B) = static_cast<BSObjectPtr &&>(t);
    }
    if (Return(i.A, i.B, temp_reg))
    {
      outres = static_cast<BSObjectPtr &&>(temp_reg);
      return true;
    }
    BS_RELOAD();
    BS_NEXT();
  }
  op_RESUME:
  {
    const BSInstruction &i = ip[-1];
    BS_SAVE();
    if (R(i.B)._type != OT_GENERATOR)
    {
      Raise_Error("trying to resume a '%s',only genenerator can be resumed", bs_type_name(R(i.B)));
      BS_FAIL();
    }
    BSObjectPtr gen(R(i.B));
    if (!bs_generator(gen)->Resume(this, R(i.A)))
      BS_FAIL();
    traps += ci->_etraps;
    BS_RELOAD();
    BS_NEXT();
  }
  op_FOREACH:
  {
    const BSInstruction &i = ip[-1];
    BS_SAVE();
    BSInteger depthnow = _callsstacksize;
    int jump;
    BSObjectPtr container(R(i.A));
    if (!ForeachStep(container, R(i.C), R(i.C + 1), R(i.C + 2), i.B, jump))
      BS_FAIL();
    if (_callsstacksize != depthnow)
    {
      // a generator was resumed: the loop goes on in its frame
      traps += ci->_etraps;
      BS_RELOAD();
      BS_NEXT();
    }
    BS_SYNC();
    ip += jump;
    BS_NEXT();
  }
  op_FOREACH_END:
  {
    const BSInstruction &i = ip[-1];
    const BSObjectPtr &g = R(i.A);
    if (g._type == OT_GENERATOR && bs_generator(g)->_state == BSGenerator::eDead)
      ip += i.B - 1;
    BS_NEXT();
  }
  op_CLONE:
  {
    const BSInstruction &i = ip[-1];
    BS_SAVE();
    BSObjectPtr s(R(i.B)), res;
    if (!Clone(s, res))
      BS_FAIL();
    BS_SYNC();
    R(i.A) = static_cast<BSObjectPtr &&>(res);
    BS_NEXT();
  }
  op_TYPEOF:
  {
    const BSInstruction &i = ip[-1];
    BS_SAVE();
    BSObjectPtr s(R(i.B)), res;
    if (!TypeOf(s, res))
      BS_FAIL();
    BS_SYNC();
    R(i.A) = static_cast<BSObjectPtr &&>(res);
    BS_NEXT();
  }
  op_PUSH_TRAP:
  {
    const BSInstruction &i = ip[-1];
    _etraps.push_back(BSExceptionTrap(_stackbase, _top, ip + i.B, i.A));
    traps++;
    ci->_etraps++;
    BS_NEXT();
  }
  op_POP_TRAP:
  {
    const BSInstruction &i = ip[-1];
    for (int n = 0; n < i.A && ci->_etraps > 0; n++)
    {
      _etraps.pop_back();
      traps--;
      ci->_etraps--;
    }
    BS_NEXT();
  }
  op_THROW:
  {
    const BSInstruction &i = ip[-1];
    BS_SAVE();
    Raise_Error(R(i.A));
    BS_FAIL();
  }
  op_NEW_MEMBER:
  {
    const BSInstruction &i = ip[-1];
    BS_SAVE();
    BSObjectPtr s(R(i.B)), k(R(i.C)), v(R(i.D));
    if (!NewSlotA(s, k, v, (i.A & BS_MEMBER_STATIC) != 0, false))
      BS_FAIL();
    BS_SYNC();
    BS_NEXT();
  }
  op_GET_BASE:
  {
    const BSInstruction &i = ip[-1];
    BSClass *b = bs_closure(ci->_closure)->_base;
    if (b)
      R(i.A) = b;
    else
      R(i.A).Null();
    BS_NEXT();
  }
  op_CLOSE_OUTERS:
    CloseOuters(_stackbase + ip[-1].B);
    BS_NEXT();
  op_NULL_COALESCE_JUMP:
  {
    const BSInstruction &i = ip[-1];
    if (R(i.C)._type != OT_NULL)
    {
      R(i.A) = R(i.C);
      ip += i.B;
    }
    BS_NEXT();
  }
  op_LOAD_CALLEE:
  {
    const BSInstruction &i = ip[-1];
    R(i.A) = ci->_closure;
    BS_NEXT();
  }

#undef R
#undef BS_FAIL
#undef BS_NEXT
#undef BS_SAVE
#undef BS_SYNC
#undef BS_RELOAD

  exception_trap:
  {
    BSObjectPtr currerror(_lasterror);
    BSInteger last_top = _top;
    if (currerror._type != OT_NULL && (_sharedstate->_notifyallexceptions || (!traps && raiseerror)))
      CallErrorHandler(currerror);
    while (ci)
    {
      if (ci->_etraps > 0)
      {
        BSExceptionTrap et = _etraps.top();
        _etraps.pop_back();
        traps--;
        ci->_etraps--;
        ci->_ip = et._ip;
        _top = et._stacksize;
        _stackbase = et._stackbase;
        _stack[BSUnsignedInteger(_stackbase + et._extarget)] = currerror;
        while (last_top >= _top)
          _stack[BSUnsignedInteger(last_top--)].Null();
        goto exception_restore;
      }
      if (_debughook)
        for (int32_t n = 0; n < ci->_ncalls; n++)
          CallDebugHook('r');
      if (ci->_generator)
        ci->_generator->Kill();
      bool mustbreak = ci->_root != 0;
      LeaveFrame();
      if (mustbreak)
        break;
    }
    _lasterror = currerror;
    return false;
  }
  }
}
