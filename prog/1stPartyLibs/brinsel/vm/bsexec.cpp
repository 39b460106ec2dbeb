// The execute loop: fetches and dispatches the instructions of the running frame, enters
// and leaves script and native frames, and unwinds errors to the innermost try block.
// Script-to-script calls stay inside one loop; only calls from outside (host, metamethods,
// native functions) start a new one.
#include "internal/bsbaselib.h"
#include "internal/bsexecops.h"
#include "internal/bsprepared.h"

namespace
{
// Counts one running Execute in the native-call depth for as long as it runs.
struct NativeDepth
{
  // Refers to the VM's own counter, so the destructor lowers it again on whichever return path
  // leaves the scope.
  BSInteger &n;
  explicit NativeDepth(BSInteger &depth) : n(depth) { n++; }
  ~NativeDepth() { n--; }
};

// The three-way comparison of two numbers without going through ObjCmp; false for any
// other pair.
inline bool cmp_numbers(const HBSOBJECT &a, const HBSOBJECT &b, BSInteger &r)
{
  if (__builtin_expect(a._type == OT_INTEGER && b._type == OT_INTEGER, 1))
  {
    // Compared rather than subtracted, because the difference of two 64-bit integers can overflow,
    // for example INT64_MIN against 1.
    r = a._val.integer == b._val.integer ? 0 : a._val.integer > b._val.integer ? 1 : -1;
    return true;
  }
  if (!((a._type & BSOBJECT_NUMERIC) && (b._type & BSOBJECT_NUMERIC)))
    return false;
  // A NaN equals another float only when their payloads are identical; otherwise both tests fail
  // and the result is -1.
  if (a._type == b._type) // both floats: identical payloads or equal values are equal (0.0, -0.0)
    r = a._val.raw == b._val.raw || a._val.flt == b._val.flt ? 0 : a._val.flt > b._val.flt ? 1 : -1;
  else
  {
    // An integer against a float is compared as a float, so large integers are rounded first:
    // 16777217 compares equal to 16777216.0.
    BSFloat x = bs_num_as_float(a), y = bs_num_as_float(b);
    r = x < y ? -1 : x > y ? 1 : 0;
  }
  return true;
}

inline bool values_equal(const HBSOBJECT &a, const HBSOBJECT &b)
{
  // Same type and not float: the raw payload decides. For reference types, strings included, that
  // means equal only when both handles name the same object.
  if (a._type == b._type && a._type != OT_FLOAT)
    return a._val.raw == b._val.raw;
  bool r;
  BSVM::IsEqual(a, b, r);
  return r;
}

// A member of an instance through its class's member table: the field or method handle.
inline const BSObjectPtr *instance_member(BSInstance *inst, const HBSOBJECT &key)
{
  const BSObjectPtr *n = inst->_class->_members->_Get(key);
  if (!n)
    return nullptr;
  // The member handle packs an index with a flag. A field's index leads into the instance's own
  // values, a method's into the class's shared method list.
  BSInteger idx = bs_member_idx(*n);
  return bs_isfield(*n) ? &inst->_values[idx] : &inst->_class->_methods[BSUnsignedInteger(idx)];
}

// The same through a member cache of the running code: the class's member table is read
// only when the cache names another class.
[[gnu::always_inline]] inline const BSObjectPtr *cached_member(BSInstance *inst, const HBSOBJECT &key, BSMemberCache &e)
{
  BSClass *cls = inst->_class;
  BSInteger member;
  // A hit costs one comparison and reads no table. It relies on a class's serial standing for one
  // fixed layout of members.
  if (__builtin_expect(e.serial == cls->_serial, 1))
    member = e.member;
  else
  {
    const BSObjectPtr *n = cls->_members ? cls->_members->_Get(key) : nullptr;
    if (!n)
      return nullptr;
    member = n->_val.integer;
    // A class that carries the reserved serial is not entered in the cache, so its member table is
    // searched on each access and the entry keeps describing the earlier class.
    if (cls->_serial != BSClass::FINALIZED_SERIAL)
    {
      e.serial = cls->_serial;
      e.member = member;
    }
  }
  BSInteger idx = member & BS_MEMBER_INDEX_MASK;
  return (member & BS_MEMBER_FIELD) ? &inst->_values[idx] : &cls->_methods[BSUnsignedInteger(idx)];
}

inline BSMemberCache &member_cache(const CallInfo *ci, const BSInstruction &i)
{
  // The caches belong to the prototype, so all closures made from the same function share and
  // overwrite the same entries.
  return bs_closure(ci->_closure)->_function->_caches[px_cache(i)];
}

// The callee into R(A) and `this` into R(D): the callee first, unless A is the register of
// the object, which then lives on in R(D).
[[gnu::always_inline]] inline void store_callee(BSObjectPtr &a, BSObjectPtr &d, BSObjectPtr &self, const HBSOBJECT &callee,
  bool selfisa)
{
  // The callee may be a reference into the object's own storage, so the object has to stay held
  // until the callee is copied. With the object in r3 and A = 3, D = 4, r4 takes the object first
  // and r3 is overwritten second.
  if (!selfisa)
  {
    a = callee;
    d = self;
  }
  else
  {
    d = self;
    a = callee;
  }
}

// The frame must be a script frame, since its closure is read without a type test.
inline BSUnsignedInteger features_of(const CallInfo *ci) { return bs_closure(ci->_closure)->_function->lang_features; }

// Scalar stores into a register: the old value is looked at only when it holds a reference.
inline void put_int(BSObjectPtr &t, BSInteger v)
{
  // Writing the two fields directly would lose the count of a referenced old value, so that case
  // goes through the assignment operator, which releases it.
  if (__builtin_expect(bs_is_refcounted(t._type), 0))
  {
    t = v;
    return;
  }
  t._type = OT_INTEGER;
  t._val.integer = v;
}
inline void put_float(BSObjectPtr &t, BSFloat f)
{
  if (__builtin_expect(bs_is_refcounted(t._type), 0))
  {
    t = f;
    return;
  }
  t._type = OT_FLOAT;
  // The payload is wider than a float. Clearing it first gives equal floats equal raw payloads,
  // which cmp_numbers tests before it compares the values.
  t._val.raw = 0;
  t._val.flt = f;
}
inline void put_bool(BSObjectPtr &t, bool b)
{
  if (__builtin_expect(bs_is_refcounted(t._type), 0))
  {
    t = b;
    return;
  }
  t._type = OT_BOOL;
  // Stored as exactly 0 or 1, because values_equal compares bools by their raw payload.
  t._val.integer = b ? 1 : 0;
}

// A copy into a register; scalars over scalars need no count.
inline void put(BSObjectPtr &t, const HBSOBJECT &v)
{
  // Being counted is a bit of the type, so or-ing the two types answers in a single test whether
  // either side holds a reference.
  if (__builtin_expect(!bs_is_refcounted(BSObjectType(t._type | v._type)), 1))
  {
    t._type = v._type;
    t._val = v._val;
    return;
  }
  t = v;
}

[[gnu::noinline]] void raise_native_count(BSVM *v, BSInteger nargs, BSInteger check)
{
  // A positive check is an exact count and a negative one a minimum: 2 accepts two values only, -2
  // accepts two or more. The count includes `this`.
  if (check > 0)
    v->Raise_Error("wrong number of parameters (%d passed, %d required)", int(nargs), int(check));
  else
    v->Raise_Error("wrong number of parameters (%d passed, at least %d required)", int(nargs), int(-check));
}

// Whether enter_native would enter a call of nc at newbase with nargs values without an
// error and without growing anything (a native function the loop runs itself must fail
// where the call would).
inline bool native_call_fits(const BSVM *v, const BSNativeClosure *nc, BSInteger newbase, BSInteger nargs)
{
  // Repeats the conditions of enter_native, and the two have to stay in step: a call accepted here
  // but refused there would succeed where it ought to raise an error.
  BSInteger check = nc->_paramscheck;
  if (check && (check > 0 ? check != nargs : nargs < -check))
    return false;
  BSInteger nmasks = BSInteger(nc->_typemasks._size);
  for (BSInteger i = 0; i < nargs && i < nmasks; i++)
  {
    BSInteger mask = nc->_typemasks._data[i];
    if (mask != -1 && !(BSInteger(v->_stack._data[newbase + i]._type) & mask))
      return false;
  }
  // The three limits are the native-call depth, a free call record, and stack room for arguments,
  // captured values and the fixed reserve.
  return v->_nnativecalls + 1 <= v->_nativelimit && v->_callsstacksize < v->_alloccallsstacksize &&
         newbase + nargs + BSInteger(nc->_nouters) + MIN_STACK_OVERHEAD <= BSInteger(v->_stack._size);
}

// The checks and the frame of a native call, up to the call itself; false with the error
// raised and nothing entered.
[[gnu::always_inline]] inline bool enter_native(BSVM *v, BSNativeClosure *nc, BSInteger nargs, BSInteger newbase,
  int32_t target, bool rootcall)
{
  if (v->_nnativecalls + 1 > v->_nativelimit)
  {
    v->Raise_Error("Native stack overflow");
    return false;
  }
  BSInteger check = nc->_paramscheck;
  // Zero means the function checks its own argument count.
  if (check && (check > 0 ? check != nargs : nargs < -check))
  {
    raise_native_count(v, nargs, check);
    return false;
  }
  BSInteger nmasks = BSInteger(nc->_typemasks._size);
  // Stops at the shorter of the two lists: arguments beyond the masks are not checked, and neither
  // are masks without an argument. A mask of -1 accepts every type. Index 0 is `this`, so the
  // reported number counts from there.
  for (BSInteger i = 0; i < nargs && i < nmasks; i++)
  {
    BSInteger mask = nc->_typemasks._data[i];
    BSObjectType t = v->_stack._data[newbase + i]._type;
    if (mask != -1 && !(BSInteger(t) & mask))
    {
      v->Raise_ParamTypeError(i, mask, t);
      return false;
    }
  }
  // Until the frame holds the closure, the caller's register does: nothing in between
  // releases a value.
  BSInteger nouters = BSInteger(nc->_nouters);
  BSInteger newtop = newbase + nargs + nouters;
  // The short entry is tried first and the general one does the rest, which may move the stack.
  // That is why slots are reached through v->_stack from here on, and not through pointers taken
  // earlier.
  if (!v->EnterFrameInPlace(newbase, newtop) && !v->EnterFrame(newbase, newtop, false))
    return false;
  CallInfo *ci = v->ci;
  ci->_closure._type = OT_NATIVECLOSURE; // a free record holds no closure
  ci->_closure._val.refCounted = nc;
  // Raised by hand because the handle's fields were written directly, without an assignment
  // operator that would count.
  nc->_refcount++;
  ci->_target = target;
  ci->_root = rootcall ? BSTrue : BSFalse;
  // Captured values go right behind the arguments. With newbase 20, two arguments and one captured
  // value, that value sits in slot 22 and the top is 23.
  for (BSInteger i = 0; i < nouters; i++)
    v->_stack._data[newbase + nargs + i] = nc->_outers[i];
  // A bound environment replaces whatever `this` the caller put in the first slot. This comes
  // after the type checks, so those looked at the caller's value.
  if (nc->_environment)
    v->_stack._data[newbase] = nc->_environment->_obj;
  return true;
}

// Takes the result of a native function that answered ret >= 0 into retval and leaves its
// frame. The top slot is moved rather than copied when leaving would release it anyway.
[[gnu::always_inline]] inline void take_native_result(BSVM *v, BSInteger ret, BSObjectPtr &retval)
{
  // Any nonzero value means there is a result on top of the stack. NativeFlagResult relies on this
  // when it passes the negative suspend flag.
  if (ret)
  {
    BSObjectPtr &top = v->_stack._data[v->_top - 1];
    // The top that leaving the frame restores. With base 30, distance 10 and previous top 12 it is
    // 32: a result in slot 33 is about to be released and can be moved, one in slot 31 still
    // belongs to the caller and has to be copied.
    BSInteger callertop = v->_stackbase - v->ci->_prevstkbase + v->ci->_prevtop;
    if (v->_top - 1 >= callertop)
      retval = static_cast<BSObjectPtr &&>(top);
    else
      retval = top;
  }
  else
    retval.Null();
  // Left only after the result was taken, because leaving gives up the slot that held it.
  v->LeaveFrame();
}

// + - * of two numbers into a scalar handle; false for other operands or operators.
inline bool arith_numbers(BSInteger op, const HBSOBJECT &a, const HBSOBJECT &b, HBSOBJECT &r)
{
  if (__builtin_expect(a._type == OT_INTEGER && b._type == OT_INTEGER, 1))
  {
    // Computed unsigned so that overflow wraps, which signed arithmetic in C++ does not define:
    // INT64_MAX + 1 gives INT64_MIN.
    BSUnsignedInteger x = BSUnsignedInteger(a._val.integer), y = BSUnsignedInteger(b._val.integer);
    r._type = OT_INTEGER;
    switch (op)
    {
      case '+': r._val.integer = BSInteger(x + y); return true;
      case '-': r._val.integer = BSInteger(x - y); return true;
      case '*': r._val.integer = BSInteger(x * y); return true;
      // The type of r is already set at this point, so r means something only when the answer is
      // true.
      default: return false;
    }
  }
  if (!((a._type & BSOBJECT_NUMERIC) && (b._type & BSOBJECT_NUMERIC)))
    return false;
  BSFloat x = bs_num_as_float(a), y = bs_num_as_float(b), f;
  switch (op)
  {
    case '+': f = x + y; break;
    case '-': f = x - y; break;
    case '*': f = x * y; break;
    default: return false;
  }
  r._type = OT_FLOAT;
  r._val.raw = 0;
  r._val.flt = f;
  return true;
}

// Leaves an error to the innermost try block of this loop's frames: true when one caught
// it (the loop goes on in its frame), false when every frame of the loop was left.
[[gnu::noinline]] bool unwind(BSVM *v, BSInteger &traps, BSBool raiseerror)
{
  // A handle of its own keeps the error value while the handler, debug hooks and releases run, any
  // of which may replace _lasterror. It is put back before a failed return.
  BSObjectPtr currerror(v->_lasterror);
  BSInteger last_top = v->_top;
  // The handler is called before any frame is left, so it can still look at the whole call stack.
  // Without the notify-all setting it hears only of errors that no try block of this loop will
  // catch, and only when the caller asked for errors to be raised.
  if (currerror._type != OT_NULL && (v->_sharedstate->_notifyallexceptions || (!traps && raiseerror)))
    v->CallErrorHandler(currerror);
  while (v->ci)
  {
    CallInfo *ci = v->ci;
    if (ci->_etraps > 0)
    {
      // Copied out before the pop. The trap belongs to the current frame, so v->ci stays as it is
      // and only the instruction pointer, top and base go back to what PUSH_TRAP recorded.
      BSExceptionTrap et = v->_etraps.top();
      v->_etraps.pop_back();
      traps--;
      ci->_etraps--;
      ci->_ip = et._ip;
      v->_top = et._stacksize;
      v->_stackbase = et._stackbase;
      // The catch variable's register is relative to the restored base. It has to lie below the
      // restored top, or the clearing loop that follows would empty it again.
      v->_stack[BSUnsignedInteger(v->_stackbase + et._extarget)] = currerror;
      // Releases what the abandoned code left above the restored top: with last_top 50 and a top
      // of 40, slots 50 down to 40 are emptied.
      while (last_top >= v->_top)
        v->_stack[BSUnsignedInteger(last_top--)].Null();
      return true;
    }
    // Tail calls reuse a record and count themselves in _ncalls, so the hook gets one return event
    // for each call folded into it.
    if (v->_debughook)
      for (int32_t n = 0; n < ci->_ncalls; n++)
        v->CallDebugHook('r');
    // An error ends a generator for good, since its frame is left without being stored back for
    // another resume.
    if (ci->_generator)
      ci->_generator->Kill();
    // Read before LeaveFrame, which gives the record up. The root frame is the one this loop was
    // started with; frames below it belong to another loop or to the host.
    bool mustbreak = ci->_root != 0;
    v->LeaveFrame();
    if (mustbreak)
      break;
  }
  v->_lasterror = currerror;
  return false;
}

// The loop's entry for each kind of execution: false when nothing runs (the error set),
// with done set when the call finished without a frame (a generator function).
bool enter(BSVM *v, BSObjectPtr &closure, BSInteger nargs, BSInteger stackbase, BSObjectPtr &outres, ExecutionType et,
  BSInteger &traps, bool &done)
{
  done = false;
  switch (et)
  {
    case ET_CALL:
    {
      // Remembered in order to tell afterwards whether StartCall left a frame running.
      BSInteger entrydepth = v->_callsstacksize;
      // The VM's scratch register holds the closure during the call setup, independent of the
      // handle the caller passed.
      v->temp_reg = closure;
      // a generator called from here lands in the `this` slot of the call
      BSInteger target = stackbase - v->_stackbase;
      if (!v->StartCall(bs_closure(v->temp_reg), target, nargs, stackbase, false))
      {
        // With no frame at all unwind will not run for this error, so the handler is told here.
        if (!v->ci)
          v->CallErrorHandler(v->_lasterror);
        return false;
      }
      // An unchanged depth means a generator function: StartCall built the generator, left the
      // frame again and put the generator into slot stackbase, from where it is handed out.
      if (v->_callsstacksize == entrydepth)
      {
        outres = v->_stack[BSUnsignedInteger(stackbase)];
        done = true;
        return true;
      }
      // Marks the frame at which RunLoop returns to its caller instead of going on in the frame
      // below.
      v->ci->_root = BSTrue;
      return true;
    }
    case ET_RESUME_GENERATOR:
    {
      BSObjectPtr gen(closure);
      if (gen._type != OT_GENERATOR || !bs_generator(gen)->Resume(v, outres))
        return false;
      v->ci->_root = BSTrue;
      // A resumed generator can bring its own open try blocks along. They join this loop's count
      // so that unwind and POP_TRAP keep it right.
      traps += v->ci->_etraps;
      return true;
    }
    case ET_RESUME_VM:
    case ET_RESUME_THROW_VM:
      // Takes back what op_CALL stored when the VM was suspended. Resuming with a throw differs
      // only later, where ExecuteGeneral tells RunLoop to start in its error path.
      traps = v->_suspended_traps;
      v->ci->_root = v->_suspended_root;
      v->_suspended = BSFalse;
      return true;
  }
  return false;
}
} // namespace

// On success either a new script frame is ready to run or, for a generator function, the frame is
// already gone and the generator lies in the caller's target register. Arguments are expected in
// place from stackbase, with `this` first.
bool BSVM::StartCall(BSClosure *closure, BSInteger target, BSInteger nargs, BSInteger stackbase, bool tailcall)
{
  BSFunctionProto *func = closure->_function;
  BSInteger paramssize = func->_nparameters;
  BSInteger ndefaults = 0;
  if (func->_varparams)
  {
    // The parameter count includes the array for the extra arguments, so one less is required:
    // with three declared parameters, two passed values are enough.
    if (nargs < paramssize - 1)
    {
      Raise_Error("wrong number of parameters (%d passed, at least %d required)", int(nargs), int(paramssize - 1));
      return false;
    }
  }
  else if (paramssize != nargs)
  {
    ndefaults = func->_ndefaultparams;
    // Omitted arguments have to be covered by defaults. With four parameters and two defaults, two
    // to four values are accepted; one would leave three to fill and is refused.
    if (!ndefaults || nargs > paramssize || paramssize - nargs > ndefaults)
    {
      Raise_Error("wrong number of parameters (%d passed, %d required)", int(nargs), int(paramssize));
      return false;
    }
  }
  // The frame is entered first so that the slots the defaults go to exist.
  BSInteger newtop = stackbase + func->_stacksize;
  if ((tailcall || !EnterFrameInPlace(stackbase, newtop)) && !EnterFrame(stackbase, newtop, tailcall))
    return false;
  // The frame holds the closure before any slot (the callee's own, maybe) is overwritten.
  ci->_closure = closure;
  // Taken only now, because entering the frame may have moved the stack.
  BSObjectPtr *base = &_stack._data[stackbase];
  if (func->_varparams)
  {
    // With three parameters and five passed values, slots 2 to 4 go into the array and the array
    // goes into slot 2. With exactly two passed values the array is empty.
    BSInteger fixed = paramssize - 1, nvargs = nargs - fixed;
    BSArray *arr = BSArray::Create(_sharedstate, 0);
    BSObjectPtr holder(arr);
    arr->Reserve(nvargs);
    for (BSInteger n = 0; n < nvargs; n++)
    {
      arr->Append(base[fixed + n]);
      // The slots are emptied because they are now the function's ordinary registers and must not
      // keep the arguments alive.
      base[fixed + n].Null();
    }
    base[fixed] = static_cast<BSObjectPtr &&>(holder);
  }
  else if (ndefaults)
  {
    // Defaults belong to the last parameters, so filling starts as many before their end as
    // arguments are lacking. With four parameters, two defaults and three passed values, only
    // defaults[1] is copied, into slot 3.
    for (BSInteger n = ndefaults - (paramssize - nargs); n < ndefaults; n++)
      base[nargs++] = closure->_defaults[n];
  }
  // The bound environment overrides the passed `this`, after the arguments have been dealt with.
  if (closure->_environment)
    base[0] = closure->_environment->_obj;
  ci->_literals = func->_literals;
  ci->_ip = func->Code();
  ci->_target = int32_t(target);
  // The hook runs once closure, literals, instruction pointer and target are set, so it finds a
  // complete frame.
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
    // The frame is left with a null result first. Only then is _stackbase the caller's again, so
    // that the target register can be found for the generator. A target of -1 drops it.
    Return(BS_NO_REGISTER, 0, none);
    if (target != -1)
      _stack[BSUnsignedInteger(_stackbase + target)] = gen;
  }
  return true;
}

bool BSVM::CallNative(BSNativeClosure *nclosure, BSInteger nargs, BSInteger newbase, BSObjectPtr &retval, int32_t target,
  bool &suspend, bool &tailcall, bool rootcall)
{
  suspend = false;
  tailcall = false;
  if (!enter_native(this, nclosure, nargs, newbase, target, rootcall))
    return false;
  // Counted only around the function itself, so that anything it calls back into sees one more
  // native level.
  _nnativecalls++;
  BSInteger ret = nclosure->_function(this);
  _nnativecalls--;
  if (ret >= 0)
  {
    take_native_result(this, ret, retval);
    return true;
  }
  return NativeFlagResult(ret, retval, suspend, tailcall);
}

// Handles the negative answers of a native function. For a tail call nothing is left here: the
// loop reloads its state from the current frame record and continues there.
bool BSVM::NativeFlagResult(BSInteger ret, BSObjectPtr &retval, bool &suspend, bool &tailcall)
{
  suspend = false;
  tailcall = false;
  if (ret == BS_TAILCALL_FLAG)
  {
    tailcall = true;
    return true;
  }
  if (ret != BS_SUSPEND_FLAG)
  {
    // Any other negative answer is a failure. The native frame is left here, and the caller takes
    // the error path with whatever error was set.
    LeaveFrame();
    return false;
  }
  suspend = true;
  // The suspend flag is nonzero, so the top of the stack is taken as the value handed out to the
  // host.
  take_native_result(this, ret, retval);
  return true;
}

bool BSVM::Return(BSInteger marker, BSInteger reg, BSObjectPtr &retval)
{
  if (_debughook)
    for (int32_t i = 0; i < ci->_ncalls; i++)
      CallDebugHook('r');
  // Read before LeaveFrame. True tells the loop that its own first frame has returned; retval is
  // written only in that case.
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

bool BSVM::ExecuteGeneral(BSObjectPtr &closure, BSInteger nargs, BSInteger stackbase, BSObjectPtr &outres, BSBool raiseerror,
  ExecutionType et)
{
  // Tested before the guard below raises the counter, so a refused call leaves the depth as it
  // was.
  if (_nnativecalls + 1 > _nativelimit)
  {
    Raise_Error("Native stack overflow");
    return false;
  }
  NativeDepth depth(_nnativecalls);
  BSInteger traps = 0;
  bool done;
  if (!enter(this, closure, nargs, stackbase, outres, et, traps, done))
    return false;
  // A generator function has produced its result without any instruction to run.
  if (done)
    return true;
  return RunLoopTo(outres, raiseerror, traps, et == ET_RESUME_THROW_VM);
}

bool BSVM::RunLoopToSlot(BSUnsignedInteger slot, BSBool raiseerror, BSInteger traps, bool throwfirst)
{
  // The result goes into a local first because the stack can move while the loop runs. The slot is
  // looked up by index afterwards, and it stays untouched when the loop fails.
  BSObjectPtr res;
  bool ok = RunLoop(res, raiseerror, traps, throwfirst);
  if (ok)
    _stack[slot] = static_cast<BSObjectPtr &&>(res);
  return ok;
}

// Every instruction ends in a dispatch of its own: merged into one, the indirect jumps
// would share a single prediction (gcc merges them unless told not to).
#if defined(__GNUC__) && !defined(__clang__)
#define BS_OWN_DISPATCHES __attribute__((optimize("no-crossjumping", "no-gcse")))
#else
#define BS_OWN_DISPATCHES
#endif
// The current frame is mirrored in three locals: ip, base and lits. ip goes back into the record
// before anything that raises, calls out or looks at the frame, and base is read again after
// anything that may move the stack. Inside a handler ip already points past its instruction, hence
// ip[-1]. traps counts the open try blocks of this loop's frames. The answer is true with outres
// set, or false once an error has left those frames.
BS_OWN_DISPATCHES bool BSVM::RunLoop(BSObjectPtr &outres, BSBool raiseerror, BSInteger traps, bool throwfirst)
{
  const BSInstruction *ip;
  BSObjectPtr *base;
  BSObjectPtr *lits;

// Needed whenever ci may have changed: after entering, leaving or replacing a frame and after a
// caught error.
#define BS_RELOAD()                   \
  do                                  \
  {                                   \
    ip = ci->_ip;                     \
    lits = ci->_literals;             \
    base = _stack._data + _stackbase; \
  } while (0)
// Enough when the frame is the same but its stack may have been moved.
#define BS_SYNC() (base = _stack._data + _stackbase)
// A saved ip serves two ends: it is where a caller goes on when its callee returns, and where
// debug information takes the current line from.
#define BS_SAVE() (ci->_ip = ip)
#ifdef BS_STEP_BOUND
// The test comes before the fetch, so with three steps left three more instructions run and the
// fourth dispatch raises the error. The counter lies in the shared state, so nested loops draw on
// the same budget.
#define BS_NEXT()                        \
  do                                     \
  {                                      \
    if (_sharedstate->_stepsleft <= 0)   \
    {                                    \
      BS_SAVE();                         \
      Raise_Error("step bound reached"); \
      BS_FAIL();                         \
    }                                    \
    _sharedstate->_stepsleft--;          \
    goto *table[(ip++)->op];             \
  } while (0)
#else
#define BS_NEXT() goto *table[(ip++)->op]
#endif
#define BS_FAIL() goto exception_trap
#define R(n) base[n]
// An out-of-line path of the running instruction that stays in the frame.
#define BS_SLOW(call) \
  do                  \
  {                   \
    BS_SAVE();        \
    if (!(call))      \
      BS_FAIL();      \
    BS_SYNC();        \
    BS_NEXT();        \
  } while (0)
// An out-of-line path that may leave or enter frames.
#define BS_STEP(call)                                  \
  do                                                   \
  {                                                    \
    BS_SAVE();                                         \
    switch (call)                                      \
    {                                                  \
      case bsexec::STEP_FAIL: BS_FAIL();               \
      case bsexec::STEP_NEXT: BS_SYNC(); BS_NEXT();    \
      case bsexec::STEP_FRAME: BS_RELOAD(); BS_NEXT(); \
      case bsexec::STEP_RETURN: return true;           \
    }                                                  \
  } while (0)

  // Indexed by the opcode byte, so the order here has to match the opcode numbering exactly.
  static void *const dispatch[] = {
    &&op_LINE,
    &&op_LOAD_LITERAL,
    &&op_LOAD_INT,
    &&op_LOAD_FLOAT,
    &&op_LOAD_LITERAL_PAIR,
    &&op_TAIL_CALL,
    &&op_CALL,
    &&op_PREPARE_CALL,
    &&op_PREPARE_CALL_LITERAL,
    &&op_GET_LITERAL,
    &&op_MOVE,
    &&op_NEW_SLOT,
    &&op_DELETE_SLOT,
    &&op_SET,
    &&op_GET,
    &&op_EQUAL,
    &&op_NOT_EQUAL,
    &&op_ADD,
    &&op_SUB,
    &&op_MUL,
    &&op_DIV,
    &&op_MOD,
    &&op_BITWISE,
    &&op_RETURN,
    &&op_LOAD_NULLS,
    &&op_LOAD_ROOT,
    &&op_LOAD_BOOL,
    &&op_MOVE_PAIR,
    &&op_JUMP,
    &&op_COMPARE_JUMP,
    &&op_JUMP_IF_FALSE,
    &&op_SET_OUTER,
    &&op_GET_OUTER,
    &&op_NEW_OBJECT,
    &&op_ARRAY_APPEND,
    &&op_MEMBER_ARITH,
    &&op_MEMBER_INC,
    &&op_LOCAL_INC,
    &&op_MEMBER_POST_INC,
    &&op_LOCAL_POST_INC,
    &&op_COMPARE,
    &&op_EXISTS,
    &&op_INSTANCEOF,
    &&op_AND_JUMP,
    &&op_OR_JUMP,
    &&op_NEGATE,
    &&op_NOT,
    &&op_BITWISE_NOT,
    &&op_MAKE_CLOSURE,
    &&op_YIELD,
    &&op_RESUME,
    &&op_FOREACH,
    &&op_FOREACH_END,
    &&op_CLONE,
    &&op_TYPEOF,
    &&op_PUSH_TRAP,
    &&op_POP_TRAP,
    &&op_THROW,
    &&op_NEW_MEMBER,
    &&op_GET_BASE,
    &&op_CLOSE_OUTERS,
    &&op_NULL_COALESCE_JUMP,
    &&op_NULL_SAFE_CALL,
    &&op_LOAD_CALLEE,
    // the prepared pairs (internal/bsprepared.h), in their order from 64
    &&px_LOADK_ADD,
    &&px_LOADK_SUB,
    &&px_LOADK_MUL,
    &&px_LOADK_DIV,
    &&px_LOADK_MOD,
    &&px_LOADK_AND,
    &&px_LOADK_OR,
    &&px_LOADK_XOR,
    &&px_LOADK_SHL,
    &&px_LOADK_SHR,
    &&px_LOADK_USHR,
    &&px_LOADK_JGT,
    &&px_LOADK_JGE,
    &&px_LOADK_JLT,
    &&px_LOADK_JLE,
    &&px_LOADF_ADD,
    &&px_LOADF_SUB,
    &&px_LOADF_MUL,
    &&px_LOADF_DIV,
    &&px_LOADF_JGT,
    &&px_LOADF_JGE,
    &&px_LOADF_JLT,
    &&px_LOADF_JLE,
    &&px_CALLEE_MOVE,
    &&px_FORLOOP_K,
    &&px_FORLOOP_R,
    &&px_INCLOOP_K,
    &&px_INCLOOP_R,
    &&px_INCLOOP_K_LT,
    &&px_INCLOOP_R_LT,
    &&px_GETK_CACHED,
    &&px_PREPCALLK_CACHED,
    &&px_SELFCALL_ADD,
    &&px_SELFCALL_SUB,
  // the rest do nothing (stored opcodes of 64 and above run as PX_NOP)
#define BS_NOP4 &&op_NOP, &&op_NOP, &&op_NOP, &&op_NOP
#define BS_NOP16 BS_NOP4, BS_NOP4, BS_NOP4, BS_NOP4
    BS_NOP4,
    BS_NOP4,
    BS_NOP4,
    &&op_NOP,
    &&op_NOP,
    BS_NOP16,
    BS_NOP16,
    BS_NOP16,
    BS_NOP16,
    BS_NOP16,
    BS_NOP16,
    BS_NOP16,
    BS_NOP16,
    BS_NOP16,
#undef BS_NOP16
#undef BS_NOP4
  };
  // 98 named entries and 158 that do nothing make 256. Both assertions look at numbers alone; two
  // labels in the wrong order would pass them.
  static_assert(PX_SELFCALL_SUB == 97, "the prepared steps fill 64 .. 97 of the table");
  static_assert(sizeof(dispatch) == 256 * sizeof(void *), "one entry for each opcode byte");

  // kept in a register rather than formed again at every dispatch
  void *const *table = dispatch;
  // The empty asm claims to read and change the pointer, so its value cannot be assumed to be the
  // known address of the array.
  asm("" : "+r"(table));

  // The error to throw is already in _lasterror. Jumping before the frame is loaded is fine
  // because the error path reads the VM's state and not the three locals.
  if (throwfirst)
    goto exception_trap;

// Reached by falling in at the start as well as after a caught error; both need the frame's state
// loaded from its record.
exception_restore:
  BS_RELOAD();
  BS_NEXT();

op_NOP:
  BS_NEXT();

op_LINE:
  if (_debughook)
  {
    // The hook can inspect the frame and may run code that grows the stack, hence the save before
    // it and the new base after it.
    BS_SAVE();
    CallDebugHook('l', ip[-1].B);
    BS_SYNC();
  }
  BS_NEXT();

op_LOAD_LITERAL:
{
  const BSInstruction &i = ip[-1];
  put(R(i.A), lits[i.B]);
  BS_NEXT();
}
op_LOAD_INT:
{
  const BSInstruction &i = ip[-1];
  put_int(R(i.A), i.B);
  BS_NEXT();
}
op_LOAD_FLOAT:
{
  const BSInstruction &i = ip[-1];
  BSObjectValue v;
  // B carries the bits of the float and not a number to convert: 0x3F800000 loads 1.0.
  v.raw = uint32_t(i.B);
  put_float(R(i.A), v.flt);
  BS_NEXT();
}
op_LOAD_LITERAL_PAIR:
{
  const BSInstruction &i = ip[-1];
  put(R(i.A), lits[i.B]);
  put(R(i.C), lits[i.D]);
  BS_NEXT();
}
op_TAIL_CALL:
{
  const BSInstruction &i = ip[-1];
  BSObjectPtr &clo = R(i.B);
  if (clo._type == OT_CLOSURE && bs_plain_script_call(this, bs_closure(clo), i.D))
  {
    // The plain call in the running frame's place: its outers closed, the arguments copied
    // down to its base, the record reused (one more call folded into it) and the top kept
    // where the larger of the two frames needs it.
    BSClosure *c = bs_closure(clo);
    BSFunctionProto *f = c->_function;
    // The callee starts at the running frame's base instead of above it, which is why a chain of
    // tail calls does not use up the stack.
    BSInteger oldbase = _stackbase, newtop = oldbase + f->_stacksize;
    if (__builtin_expect(newtop + MIN_STACK_OVERHEAD <= BSInteger(_stack._size), 1))
    {
      // Counted first, because closing outers and copying arguments can overwrite the register
      // that held the callee.
      c->_refcount++; // the frame's reference from here on
      // Captured variables still living in this frame's registers get storage of their own before
      // the arguments are written over them.
      if (_openouters && _openouters->_index >= oldbase)
        CloseOuters(oldbase);
      // Copying upward is right although the ranges may overlap, as a source never lies below its
      // destination. With C = 5 and D = 2, r0 takes r5 and r1 takes r6.
      for (BSInteger k = 0; k < i.D; k++)
        R(k) = R(i.C + k);
      CallInfo *frame = ci;
      frame->_ncalls++;
      BSClosure *old = frame->_closure._val.closure;
      frame->_closure._val.closure = c;
      frame->_literals = f->_literals;
      frame->_ip = f->_code;
      if (newtop > _top)
        _top = newtop;
      // The old closure is dropped last, when the record already describes the new call, since
      // releasing it can run other code. The reload that follows picks up a stack moved by that.
      if (--old->_refcount == 0)
        old->Release();
      BS_RELOAD();
      BS_NEXT();
    }
  }
  BS_STEP(bsexec::call(this, i, traps, outres));
}
op_NULL_SAFE_CALL:
  // Has no inline path; bsexec::call looks at the instruction itself to tell this form from the
  // others.
  BS_STEP(bsexec::call(this, ip[-1], traps, outres));
op_CALL:
{
  const BSInstruction &i = ip[-1];
  BSObjectPtr &clo = R(i.B);
  if (clo._type == OT_CLOSURE)
  {
    // The common call (exact arguments, no environment, no generator, no hook, room on the
    // stack and in the frame records) is entered here; StartCall does every other.
    BSClosure *c = bs_closure(clo);
    BSFunctionProto *f = c->_function;
    // The callee's registers begin where the caller laid out the arguments, so nothing is copied.
    // With base 100, C = 7 and D = 3, the values in slots 107 to 109 are the callee's r0 to r2.
    BSInteger newbase = _stackbase + i.C;
    // The saved ip stands behind the call, which is where RETURN takes the caller up again.
    BS_SAVE();
    if (__builtin_expect(bs_plain_script_call(this, c, i.D) && EnterFrameInPlace(newbase, newbase + f->_stacksize), 1))
    {
      // When the result goes to the callee's register, that register's reference moves to
      // the frame record: nothing reads the register before the result replaces it.
      bool moved = i.A == i.B;
      bs_begin_script_frame(this, c, i.A == BS_NO_REGISTER ? -1 : int32_t(i.A), moved);
      // Emptied without lowering a count, because the reference itself now belongs to the frame
      // record.
      if (moved)
        clo._type = OT_NULL;
      ip = f->_code;
      lits = f->_literals;
      base = _stack._data + newbase;
      BS_NEXT();
    }
  }
  else if (clo._type == OT_NATIVECLOSURE)
  {
    // The result comes back in the scratch register: a native function may move the stack.
    int32_t target = i.A == BS_NO_REGISTER ? -1 : int32_t(i.A);
    BSNativeClosure *nc = bs_nativeclosure(clo);
    BS_SAVE();
    // Two values are `this` and the element. A call that would fail its checks does not fit and
    // takes the ordinary way below, which raises the error the function call would raise.
    if (nc->_function == bs_array_append && i.D == 2 && R(i.C)._type == OT_ARRAY && !nc->_environment &&
        native_call_fits(this, nc, _stackbase + i.C, i.D))
    {
      // array.append(x), the way arrays are filled, without a native frame: what the
      // function does (the value appended, a full array doubled, the array as result)
      BSArray *a = bs_array(R(i.C));
      BSInteger cap = BSInteger(a->_values.capacity());
      // An empty array gets room for four elements, then eight, sixteen and so on, so filling one
      // element at a time copies each only a few times on average.
      if (a->Size() == cap)
        a->Reserve(cap ? cap * 2 : 4);
      a->Append(R(i.C + 1));
      if (target != -1)
        R(target) = R(i.C);
      BS_NEXT();
    }
    // On failure no native frame was entered, so the error is handled in the calling frame.
    if (!enter_native(this, nc, i.D, _stackbase + i.C, target, false))
      BS_FAIL();
    _nnativecalls++;
    BSInteger ret = nc->_function(this);
    _nnativecalls--;
    if (__builtin_expect(ret >= 0, 1))
    {
      take_native_result(this, ret, temp_reg);
      // The function may have made the stack grow, so base is renewed before the target register
      // is written.
      BS_SYNC();
      if (target != -1)
        R(target) = static_cast<BSObjectPtr &&>(temp_reg);
      else
        temp_reg.Null();
      BS_NEXT();
    }
    bool suspend, tailcall;
    if (!NativeFlagResult(ret, temp_reg, suspend, tailcall))
      BS_FAIL();
    if (tailcall)
    {
      // The frame the loop was in is no longer the one to run; everything is taken from the
      // current record.
      BS_RELOAD();
      BS_NEXT();
    }
    // Suspending ends this RunLoop while its frames stay on the call stack. The target, root mark
    // and trap count are stored because they live in this loop's locals or record and a later
    // resume has to restore them.
    _suspended = BSTrue;
    _suspended_target = target;
    _suspended_root = ci->_root;
    _suspended_traps = traps;
    outres = static_cast<BSObjectPtr &&>(temp_reg);
    return true;
  }
  // Reached by script calls that the inline path declined and by callees that are neither kind of
  // function.
  BS_STEP(bsexec::call(this, i, traps, outres));
}
// A call's callee and `this` from a member, with the lookup inline for tables, instances
// and the default delegates; pi is the instruction as stored.
#define BS_PREPCALL(pi)                                                                              \
  {                                                                                                  \
    const BSInstruction &in = pi;                                                                    \
    const BSObjectPtr &key = in.op == OP_PREPCALLK ? lits[in.B] : R(in.B);                           \
    BSObjectPtr &self = R(in.C);                                                                     \
    const HBSOBJECT *found = nullptr;                                                                \
    if (self._type == OT_TABLE)                                                                      \
    {                                                                                                \
      const BSObjectPtr *n = bs_table(self)->_Get(key);                                              \
      if (n)                                                                                         \
        found = &bs_resolve_weakref(*n);                                                             \
    }                                                                                                \
    else if (self._type == OT_INSTANCE)                                                              \
    {                                                                                                \
      const BSObjectPtr *m = instance_member(bs_instance(self), key);                                \
      if (m)                                                                                         \
        found = &bs_resolve_weakref(*m);                                                             \
    }                                                                                                \
    else if (!(self._type & BSOBJECT_DELEGABLE) && self._type != OT_CLASS && key._type == OT_STRING) \
    {                                                                                                \
      /* an array, a string, a number ... has only its default delegate's members by name */         \
      const BSObjectPtr *d = bs_default_delegate(_sharedstate, self._type);                          \
      const BSObjectPtr *n = d && d->_type == OT_TABLE ? bs_table(*d)->_Get(key) : nullptr;          \
      if (n)                                                                                         \
        found = &bs_resolve_weakref(*n);                                                             \
    }                                                                                                \
    if (!found)                                                                                      \
      BS_SLOW(bsexec::prepare_call(this, in));                                                       \
    store_callee(R(in.A), R(in.D), R(in.C), *found, in.A == in.C);                                   \
    BS_NEXT();                                                                                       \
  }
op_PREPARE_CALL:
op_PREPARE_CALL_LITERAL:
  // Both opcodes share one body, which takes the key from the literals or from a register
  // according to the opcode. When the inline lookup finds nothing, bsexec::prepare_call decides
  // what happens.
  BS_PREPCALL(ip[-1])
// A member read with the lookup inline for tables, arrays with integer keys and instances;
// pi is the instruction as stored.
#define BS_GET(key, self, pi)                                                           \
  {                                                                                     \
    const BSInstruction &i = pi;                                                        \
    const BSObjectPtr &k = key;                                                         \
    BSObjectPtr &o = self;                                                              \
    if (o._type == OT_TABLE)                                                            \
    {                                                                                   \
      const BSObjectPtr *n = bs_table(o)->_Get(k);                                      \
      if (n)                                                                            \
      {                                                                                 \
        put(R(i.A), bs_resolve_weakref(*n));                                            \
        BS_NEXT();                                                                      \
      }                                                                                 \
    }                                                                                   \
    else if (o._type == OT_ARRAY && k._type == OT_INTEGER)                              \
    {                                                                                   \
      BSArray *a = bs_array(o);                                                         \
      if (BSUnsignedInteger(k._val.integer) < BSUnsignedInteger(a->Size()))             \
      {                                                                                 \
        put(R(i.A), bs_resolve_weakref(a->_values[BSUnsignedInteger(k._val.integer)])); \
        BS_NEXT();                                                                      \
      }                                                                                 \
    }                                                                                   \
    else if (o._type == OT_INSTANCE)                                                    \
    {                                                                                   \
      const BSObjectPtr *m = instance_member(bs_instance(o), k);                        \
      if (m)                                                                            \
      {                                                                                 \
        put(R(i.A), bs_resolve_weakref(*m));                                            \
        BS_NEXT();                                                                      \
      }                                                                                 \
    }                                                                                   \
    BS_SLOW(bsexec::get(this, i));                                                      \
  }
op_GET_LITERAL:
  // The operand order differs between the two reads: here B is the literal key and C the object,
  // while GET has the object in B and the key in C.
  BS_GET(lits[ip[-1].B], R(ip[-1].C), ip[-1])
op_GET:
  // Array indices are compared as unsigned, so one test rejects both ends: -1 becomes a huge
  // number and fails like an index past the end. Such reads go to bsexec::get.
  BS_GET(R(ip[-1].C), R(ip[-1].B), ip[-1])
// The member reads of a literal name with a cache for instances; anything else as stored.
px_GETK_CACHED:
{
  const BSInstruction &i = ip[-1];
  BSObjectPtr &o = R(i.C);
  // Only instances use the cache. A name the class does not have falls through as well, so the
  // slow path can deal with it.
  if (o._type == OT_INSTANCE)
  {
    const BSObjectPtr *m = cached_member(bs_instance(o), lits[px_literal(i)], member_cache(ci, i));
    if (m)
    {
      put(R(i.A), bs_resolve_weakref(*m));
      BS_NEXT();
    }
  }
  // The prepared form uses other values for the opcode and B. A local copy in the stored form is
  // built because the general lookup and bsexec::get read those fields.
  BSInstruction stored = i;
  stored.op = OP_GETK;
  stored.B = px_literal(i);
  BS_GET(lits[stored.B], R(stored.C), stored)
}
px_PREPCALLK_CACHED:
{
  const BSInstruction &i = ip[-1];
  BSObjectPtr &self = R(i.C);
  if (self._type == OT_INSTANCE)
  {
    const BSObjectPtr *m = cached_member(bs_instance(self), lits[px_literal(i)], member_cache(ci, i));
    if (m)
    {
      // Same register order as in the uncached form, including the case where the callee replaces
      // the object.
      store_callee(R(i.A), R(i.D), R(i.C), bs_resolve_weakref(*m), i.A == i.C);
      BS_NEXT();
    }
  }
  // Rebuilt for the same reason as in the cached read; here the opcode also tells the macro that
  // the key is a literal.
  BSInstruction stored = i;
  stored.op = OP_PREPCALLK;
  stored.B = px_literal(i);
  BS_PREPCALL(stored)
}
#undef BS_PREPCALL
#undef BS_GET
op_MOVE:
{
  const BSInstruction &i = ip[-1];
  put(R(i.A), R(i.B));
  BS_NEXT();
}
op_NEW_SLOT:
{
  const BSInstruction &i = ip[-1];
  BSObjectPtr &self = R(i.B);
  // The inline path needs a plain table without a delegate and a key that is not null. The rest,
  // such as new members of a class, is left to bsexec::new_slot.
  if (self._type != OT_TABLE || bs_table(self)->_delegate || R(i.C)._type == OT_NULL)
    BS_SLOW(bsexec::new_slot(this, i));
  bs_table(self)->NewSlot(R(i.C), R(i.D));
  // An assignment is also an expression, and its value is wanted only when A names a register.
  if (i.A != BS_NO_REGISTER)
    R(i.A) = R(i.D);
  BS_NEXT();
}
op_DELETE_SLOT:
  BS_SLOW(bsexec::delete_slot(this, ip[-1]));
op_SET:
{
  const BSInstruction &i = ip[-1];
  BSObjectPtr &self = R(i.B);
  if (self._type == OT_TABLE)
  {
    // Only an existing slot is overwritten here. SET does not create slots, so an absent key goes
    // to bsexec::set.
    BSObjectPtr *n = bs_table(self)->_Get(R(i.C));
    if (!n)
      BS_SLOW(bsexec::set(this, i));
    *n = R(i.D);
  }
  else if (self._type == OT_ARRAY && R(i.C)._type == OT_INTEGER &&
           BSUnsignedInteger(R(i.C)._val.integer) < BSUnsignedInteger(bs_array(self)->Size()))
    bs_array(self)->_values[BSUnsignedInteger(R(i.C)._val.integer)] = R(i.D);
  else if (self._type == OT_INSTANCE)
  {
    // a field of the instance's class; anything else (a method, a missing name) as stored
    BSInstance *inst = bs_instance(self);
    // Assigning to a method or an unknown name is not done inline, because methods are shared by
    // the instances of the class.
    const BSObjectPtr *n = inst->_class->_members ? inst->_class->_members->_Get(R(i.C)) : nullptr;
    if (!n || !bs_isfield(*n))
      BS_SLOW(bsexec::set(this, i));
    inst->_values[bs_member_idx(*n)] = R(i.D);
  }
  else
    BS_SLOW(bsexec::set(this, i));
  if (i.A != BS_NO_REGISTER)
    R(i.A) = R(i.D);
  BS_NEXT();
}
op_EQUAL:
{
  const BSInstruction &i = ip[-1];
  // D selects where the right side comes from: the literals when it is nonzero, else a register.
  const BSObjectPtr &x = i.D ? lits[i.B] : R(i.B);
  put_bool(R(i.A), values_equal(R(i.C), x));
  BS_NEXT();
}
op_NOT_EQUAL:
{
  const BSInstruction &i = ip[-1];
  const BSObjectPtr &x = i.D ? lits[i.B] : R(i.B);
  put_bool(R(i.A), !values_equal(R(i.C), x));
  BS_NEXT();
}

#define BS_ARITH(opch, iexpr, fexpr)                                                                  \
  {                                                                                                   \
    const BSInstruction &i = ip[-1];                                                                  \
    const BSObjectPtr &a = R(i.C), &b = R(i.B);                                                       \
    if (__builtin_expect(a._type == OT_INTEGER && b._type == OT_INTEGER, 1))                          \
    {                                                                                                 \
      BSUnsignedInteger x = BSUnsignedInteger(a._val.integer), y = BSUnsignedInteger(b._val.integer); \
      put_int(R(i.A), iexpr);                                                                         \
      BS_NEXT();                                                                                      \
    }                                                                                                 \
    if ((a._type & BSOBJECT_NUMERIC) && (b._type & BSOBJECT_NUMERIC))                                 \
    {                                                                                                 \
      BSFloat fx = bs_num_as_float(a), fy = bs_num_as_float(b);                                       \
      put_float(R(i.A), fexpr);                                                                       \
      BS_NEXT();                                                                                      \
    }                                                                                                 \
    BS_SLOW(bsexec::arith(this, i, opch));                                                            \
  }

op_ADD:
  // The left operand is in C and the right one in B, which matters for subtraction: r[C] = 7 and
  // r[B] = 2 give 5. Integers wrap on overflow, one float operand makes the result a float, and
  // other types go to bsexec::arith.
  BS_ARITH('+', x + y, fx + fy)
op_SUB:
  BS_ARITH('-', x - y, fx - fy)
op_MUL:
  BS_ARITH('*', x * y, fx * fy)
#undef BS_ARITH
op_MOD:
{
  const BSInstruction &i = ip[-1];
  const BSObjectPtr &a = R(i.C), &b = R(i.B);
  // Restricted to positive divisors, which excludes both zero and INT64_MIN % -1. The result takes
  // the sign of the left side: -7 % 3 is -1.
  if (__builtin_expect(a._type == OT_INTEGER && b._type == OT_INTEGER && b._val.integer > 0, 1))
  {
    put_int(R(i.A), a._val.integer % b._val.integer);
    BS_NEXT();
  }
  BS_SLOW(bsexec::arith(this, i, '%'));
}
op_DIV:
{
  const BSInstruction &i = ip[-1];
  const BSObjectPtr &a = R(i.C), &b = R(i.B);
  // Integer division truncates, so 7 / 2 is 3. The two cases the processor cannot compute are
  // excluded: a zero divisor and INT64_MIN / -1.
  if (a._type == OT_INTEGER && b._type == OT_INTEGER && b._val.integer != 0 &&
      !(b._val.integer == -1 && a._val.integer == INT64_MIN))
  {
    put_int(R(i.A), a._val.integer / b._val.integer);
    BS_NEXT();
  }
  // Other dividends were served above, so a divisor of -1 here can only mean INT64_MIN, whose
  // negation does not fit.
  if (a._type == OT_INTEGER && b._type == OT_INTEGER && b._val.integer == -1)
  {
    BS_SAVE();
    Raise_Error("integer overflow");
    BS_FAIL();
  }
  if ((a._type & BSOBJECT_NUMERIC) && (b._type & BSOBJECT_NUMERIC))
  {
    BSFloat fx = bs_num_as_float(a), fy = bs_num_as_float(b);
    // A zero divisor, or a float one that is NaN (the only value unequal to itself), is left to
    // bsexec::arith. Mixed operands divide as floats: 7 / 2.0 is 3.5.
    if (!(b._type == OT_INTEGER ? b._val.integer == 0 : (fy == 0.0f || fy != fy)))
    {
      put_float(R(i.A), fx / fy);
      BS_NEXT();
    }
  }
  BS_SLOW(bsexec::arith(this, i, '/'));
}
op_BITWISE:
{
  const BSInstruction &i = ip[-1];
  const BSObjectPtr &a = R(i.C), &b = R(i.B);
  if (__builtin_expect(a._type == OT_INTEGER && b._type == OT_INTEGER, 1))
  {
    BSUnsignedInteger x = BSUnsignedInteger(a._val.integer), y = BSUnsignedInteger(b._val.integer);
    // Shift counts are taken modulo 64, as C++ does not define larger ones: 1 << 65 gives 2. The
    // signed right shift keeps the sign, so -8 >> 1 is -4, while the unsigned one fills with
    // zeros.
    switch (i.D)
    {
      case BS_BIT_AND: put_int(R(i.A), x & y); BS_NEXT();
      case BS_BIT_OR: put_int(R(i.A), x | y); BS_NEXT();
      case BS_BIT_XOR: put_int(R(i.A), x ^ y); BS_NEXT();
      case BS_BIT_SHIFT_LEFT: put_int(R(i.A), x << (y & 63)); BS_NEXT();
      case BS_BIT_SHIFT_RIGHT: put_int(R(i.A), a._val.integer >> (y & 63)); BS_NEXT();
      case BS_BIT_SHIFT_RIGHT_UNSIGNED: put_int(R(i.A), x >> (y & 63)); BS_NEXT();
      default: break;
    }
  }
  BS_SLOW(bsexec::bitwise(this, i));
}
op_RETURN:
{
  const BSInstruction &i = ip[-1];
  CallInfo *c = ci;
  // One combined test for three rare conditions: the loop's first frame, a generator's frame and
  // an active debug hook.
  if (__builtin_expect(((c->_root | BSBool(uintptr_t(c->_generator))) == 0) & !_debughook, 1))
  {
    // Back to the calling script frame: outers are closed first, so the returned value can
    // then be moved out of the dying frame. What the frame record says is read before the
    // stores; a release may run a hook, after which the stack is read again.
    BSInteger oldbase = _stackbase, oldtop = _top;
    // Captured variables in the dying frame receive their own storage while the registers still
    // hold their values.
    if (_openouters && _openouters->_index >= oldbase)
      CloseOuters(oldbase);
    // With a base of 120, a stored distance of 20 and a previous top of 30, the caller's base is
    // 100 and its top 130.
    BSInteger callerbase = oldbase - c->_prevstkbase, callertop = callerbase + c->_prevtop;
    int32_t target = c->_target;
    BSClosure *cl = c->_closure._val.closure;
    BSObjectPtr *stack = _stack._data;
    if (__builtin_expect(target != -1, 1))
    {
      BSObjectPtr &dest = stack[callerbase + target];
      if (__builtin_expect(i.A != BS_NO_REGISTER, 1))
      {
        // a move that is right also when both are one slot: the source is emptied first
        BSObjectPtr &src = stack[oldbase + i.B];
        // Plain handles without counting. The returned value's reference moves from source to
        // destination, and the old destination value is released only after the register holds its
        // new one.
        HBSOBJECT value = src, old;
        src._type = OT_NULL;
        src._val.raw = 0;
        old = dest;
        dest._type = value._type;
        dest._val = value._val;
        if (__builtin_expect(bs_is_refcounted(old._type), 0) && --old._val.refCounted->_refcount == 0)
        {
          old._val.refCounted->Release();
          // Releasing an object can run code that moves the stack, so the pointer is renewed.
          stack = _stack._data;
        }
      }
      else
        dest.Null();
    }
    // LeaveFrame of a script frame called by another one
    _stackbase = callerbase;
    _top = callertop;
    _callsstacksize--;
    // Records lie next to each other, and a frame that is not a root was entered from the record
    // just before it.
    CallInfo *caller = c - 1;
    ci = caller;
    // Emptied by hand because a free record must hold no closure; enter_native writes into it
    // without releasing anything. The reference it held is dropped just below.
    c->_closure._type = OT_NULL;
    c->_closure._val.raw = 0;
    if (__builtin_expect(--cl->_refcount == 0, 0))
    {
      cl->Release();
      stack = _stack._data;
    }
    // The frame's own slots: a script frame's top lies inside the stack, and nothing is left
    // at its top (pushes above a script frame are popped, native frames above it left).
    for (BSObjectPtr *from = stack + callertop, *to = stack + oldtop; from < to; from++)
      if (__builtin_expect(bs_is_refcounted(from->_type), 0))
      {
        // The position is kept as an index across the release, since the stack may be somewhere
        // else afterwards and both pointers have to be formed again.
        BSInteger k = from - stack;
        from->Null();
        stack = _stack._data;
        from = stack + k;
        to = stack + oldtop;
      }
    // The caller saved this ip when it made the call, so it goes on with the instruction after it.
    ip = caller->_ip;
    lits = caller->_literals;
    base = _stack._data + callerbase;
    BS_NEXT();
  }
  if (__builtin_expect(!c->_generator && !_debughook, 1))
  {
    // The loop's own frame: its value goes straight to the caller's handle (outres never
    // lies in the stack). The scratch register ends empty, as when the value passes
    // through it.
    if (__builtin_expect(temp_reg._type != OT_NULL, 0))
      temp_reg.Null();
    if (i.A == BS_NO_REGISTER)
      outres.Null();
    else
      put(outres, R(i.B));
    // Comes after the value was read from a register of the frame being left.
    LeaveFrame();
    return true;
  }
  // Generator frames and active hooks need the extra work of Return and of ending the generator,
  // and may continue in a calling frame.
  BS_STEP(bsexec::ret(this, i, outres));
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
  // A function runs against the root table it was created with, as long as that table exists; the
  // VM's own is the fallback.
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
  put_bool(R(i.A), i.B != 0);
  BS_NEXT();
}
op_MOVE_PAIR:
{
  const BSInstruction &i = ip[-1];
  // The moves happen in order, so the second one sees the effect of the first when D equals A.
  put(R(i.A), R(i.B));
  put(R(i.C), R(i.D));
  BS_NEXT();
}
op_JUMP:
  // Offsets count from the following instruction: 0 goes straight on, and -3 lands two
  // instructions before the jump.
  ip += ip[-1].B;
  BS_NEXT();

// The truth of a condition; a non-bool under strict-bool is an error.
#define BS_TRUTH(v, outfalse)                                                      \
  if (v._type == OT_BOOL)                                                          \
    outfalse = v._val.integer == 0;                                                \
  else                                                                             \
  {                                                                                \
    if (features_of(ci) & LF_STRICT_BOOL)                                          \
    {                                                                              \
      BS_SAVE();                                                                   \
      Raise_Error("Expression type is %s, not bool as expected", bs_type_name(v)); \
      BS_FAIL();                                                                   \
    }                                                                              \
    outfalse = bs_is_false(v);                                                     \
  }

op_COMPARE_JUMP:
{
  const BSInstruction &i = ip[-1];
  BSInteger r;
  bool isfalse;
  // The left side is r[C] and the right side r[A]. isfalse first receives the comparison's truth
  // and is then inverted. Operands that are not numbers, or a code bs_compare_code does not know,
  // go to bsexec::compare_jump.
  if (__builtin_expect(cmp_numbers(R(i.C), R(i.A), r) && bs_compare_code(i.D, r, isfalse), 1))
    isfalse = !isfalse;
  else
  {
    BS_SAVE();
    if (!bsexec::compare_jump(this, i, isfalse))
      BS_FAIL();
    BS_SYNC();
  }
  // The jump is taken when the comparison fails; a true one falls through.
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
    // The operand itself becomes the result and not a bool, so 0 && x yields 0. When no jump is
    // taken A is left for the right-hand side to fill.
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
    // The mirror image of AND: a true left side is the result and skips the evaluation of the
    // right one.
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
  put_bool(R(i.A), isfalse);
  BS_NEXT();
}
#undef BS_TRUTH

op_SET_OUTER:
{
  const BSInstruction &i = ip[-1];
  // An outer is a cell whose _slot points to wherever the variable currently lives, so closures
  // sharing the variable see each other's writes.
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
  put(R(i.A), *bs_outer(o)->_slot);
  BS_NEXT();
}
bad_outer:
  // only a hand-made closure stream can lack a captured variable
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
      // The register takes ownership before memory is reserved, so the new array is held from the
      // start. Without a size hint there is room for four elements.
      R(i.A) = a;
      a->Reserve(i.B ? i.B : 4);
      break;
    }
    case BS_NEWOBJ_CLASS: BS_SLOW(bsexec::new_class(this, i));
    default: break;
  }
  BS_NEXT();
}
op_ARRAY_APPEND:
  BS_SLOW(bsexec::array_append(this, ip[-1]));
op_MEMBER_ARITH:
{
  const BSInstruction &i = ip[-1];
  // B packs two registers, the object in the high half and the operand in the low one: 0x00050009
  // means object r5, operand r9. The unsigned cast keeps a set top bit from spreading.
  BSInteger selfreg = (uint32_t(i.B) >> 16) & 0xFFFF, valreg = uint32_t(i.B) & 0xFFFF;
  BSObjectPtr &self = R(selfreg);
  if (self._type == OT_INSTANCE)
  {
    // a number field of an instance is updated in place
    BSInstance *inst = bs_instance(self);
    const BSObjectPtr *n = inst->_class->_members->_Get(R(i.C));
    if (n && bs_isfield(*n))
    {
      BSObjectPtr &field = inst->_values[bs_member_idx(*n)];
      HBSOBJECT r;
      // Serves +, - and * on numbers. An integer field combined with a float becomes a float
      // field. Other operators and types are left to bsexec::member_arith, with nothing changed
      // yet.
      if (arith_numbers(i.D, field, R(valreg), r))
      {
        field = r;
        R(i.A) = r; // last: the target may be the register that holds the instance
        BS_NEXT();
      }
    }
  }
  BS_SLOW(bsexec::member_arith(this, i));
}
op_MEMBER_INC:
op_MEMBER_POST_INC:
  BS_SLOW(bsexec::member_inc(this, ip[-1]));
op_LOCAL_INC:
{
  const BSInstruction &i = ip[-1];
  BSObjectPtr &v = R(i.B);
  if (v._type == OT_INTEGER)
  {
    // D holds a signed step in one byte, so 0xFF means -1. The addition is unsigned to wrap on
    // overflow, and the register stays an integer, so no count is touched.
    v._val.integer = BSInteger(BSUnsignedInteger(v._val.integer) + BSUnsignedInteger(BSInteger(int8_t(i.D))));
    BS_NEXT();
  }
  BS_SLOW(bsexec::local_inc(this, i, false));
}
op_LOCAL_POST_INC:
{
  const BSInstruction &i = ip[-1];
  BSObjectPtr &v = R(i.B);
  if (v._type == OT_INTEGER)
  {
    BSInteger old = v._val.integer;
    // The old value is written first and the new one second, so the increment wins if both
    // registers are the same.
    put_int(R(i.A), old);
    put_int(R(i.B), BSUnsignedInteger(old) + BSUnsignedInteger(BSInteger(int8_t(i.D))));
    BS_NEXT();
  }
  BS_SLOW(bsexec::local_inc(this, i, true));
}
op_COMPARE:
{
  const BSInstruction &i = ip[-1];
  BSInteger r;
  bool res;
  if (cmp_numbers(R(i.C), R(i.B), r))
  {
    if (bs_compare_code(i.D, r, res))
    {
      put_bool(R(i.A), res);
      BS_NEXT();
    }
    // The three-way operator returns the ordering itself, -1, 0 or 1, as an integer.
    if (i.D == BS_CMP_THREE_WAY)
    {
      put_int(R(i.A), r);
      BS_NEXT();
    }
  }
  BS_SLOW(bsexec::compare(this, i));
}
op_EXISTS:
  BS_SLOW(bsexec::exists(this, ip[-1]));
op_INSTANCEOF:
{
  const BSInstruction &i = ip[-1];
  const BSObjectPtr &cls = R(i.B), &val = R(i.C);
  // Only the right side has to be a class. A left side that is no instance is not an error and
  // simply answers false.
  if (cls._type != OT_CLASS)
  {
    BS_SAVE();
    Raise_Error("cannot apply instanceof between a %s and a %s", bs_type_name(cls), bs_type_name(val));
    BS_FAIL();
  }
  put_bool(R(i.A), val._type == OT_INSTANCE && bs_instance(val)->InstanceOf(bs_class(cls)));
  BS_NEXT();
}
op_NEGATE:
{
  const BSInstruction &i = ip[-1];
  const BSObjectPtr &a = R(i.B);
  if (a._type == OT_INTEGER)
  {
    // Subtracted from zero as unsigned, so negating INT64_MIN wraps to itself. Floats and other
    // types take the slow path.
    put_int(R(i.A), BSUnsignedInteger(0) - BSUnsignedInteger(a._val.integer));
    BS_NEXT();
  }
  BS_SLOW(bsexec::negate(this, i));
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
  put_int(R(i.A), ~a._val.integer);
  BS_NEXT();
}
op_MAKE_CLOSURE:
  BS_SLOW(bsexec::make_closure(this, ip[-1]));
op_YIELD:
  // Yielding leaves the generator's frame, so the loop either goes on in the frame that resumed it
  // or returns; the trap count is passed along because the frame's try blocks go with it.
  BS_STEP(bsexec::yield(this, ip[-1], traps, outres));
op_RESUME:
  BS_STEP(bsexec::resume(this, ip[-1], traps));
op_FOREACH:
{
  int jump = 0;
  BS_SAVE();
  // Three outcomes: an error, a newly entered frame to run first, or a finished step. The jump
  // offset is applied only in the last case, since in the second ip has to come from the other
  // frame.
  switch (bsexec::foreach_step(this, ip[-1], traps, jump))
  {
    case bsexec::STEP_FAIL: BS_FAIL();
    case bsexec::STEP_FRAME: BS_RELOAD(); BS_NEXT();
    default: break;
  }
  BS_SYNC();
  ip += jump;
  BS_NEXT();
}
op_FOREACH_END:
{
  const BSInstruction &i = ip[-1];
  const BSObjectPtr &g = R(i.A);
  // Leaves the loop once the generator is dead. The offset is one less than B, so B = 5 skips four
  // instructions; for other containers this does nothing.
  if (g._type == OT_GENERATOR && bs_generator(g)->_state == BSGenerator::eDead)
    ip += i.B - 1;
  BS_NEXT();
}
op_CLONE:
  BS_SLOW(bsexec::clone(this, ip[-1]));
op_TYPEOF:
  BS_SLOW(bsexec::type_of(this, ip[-1]));
op_PUSH_TRAP:
{
  const BSInstruction &i = ip[-1];
  // Records all that unwind needs to continue in the catch block: base, top, its first instruction
  // and the register for the error. The trap stack, the loop's count and the frame's count rise
  // together and have to fall together.
  _etraps.push_back(BSExceptionTrap(_stackbase, _top, ip + i.B, i.A));
  traps++;
  ci->_etraps++;
  BS_NEXT();
}
op_POP_TRAP:
{
  const BSInstruction &i = ip[-1];
  // Stops when the frame has no traps left, so a frame cannot remove those of its callers.
  for (int n = 0; n < i.A && ci->_etraps > 0; n++)
  {
    _etraps.pop_back();
    traps--;
    ci->_etraps--;
  }
  BS_NEXT();
}
op_THROW:
  BS_SAVE();
  // This form takes a value and not a format string, so a script can throw any object and catch
  // the same one.
  Raise_Error(R(ip[-1].A));
  BS_FAIL();
op_NEW_MEMBER:
  BS_SLOW(bsexec::new_member(this, ip[-1]));
op_GET_BASE:
{
  const BSInstruction &i = ip[-1];
  // A closure that is not tied to a class with a base gives null.
  BSClass *b = bs_closure(ci->_closure)->_base;
  if (b)
    R(i.A) = b;
  else
    R(i.A).Null();
  BS_NEXT();
}
op_CLOSE_OUTERS:
  // Closes the captured variables from register B upward, for instance at the end of a block, so
  // that closures made there keep their values when the registers are reused.
  CloseOuters(_stackbase + ip[-1].B);
  BS_NEXT();
op_NULL_COALESCE_JUMP:
{
  const BSInstruction &i = ip[-1];
  // Only null counts as absent here; false and 0 are kept and skip the right-hand side.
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

// ---- The prepared pairs (internal/bsprepared.h). i is the pair's first instruction, n the
// second, which ip points at. Where the operands are not the expected ones, only the first
// is done, and the second then runs as itself. ----

// LOAD_INT r, k; then R(n.A) = R(n.C) op k. The constant's register is set as the load sets
// it, unless the result goes there too (the load's value would be replaced at once).
#define PX_LOADK(iexpr, fexpr, withfloat)                                     \
  {                                                                           \
    const BSInstruction &i = ip[-1], &n = *ip;                                \
    const BSObjectPtr &a = R(n.C);                                            \
    if (__builtin_expect(a._type == OT_INTEGER, 1))                           \
    {                                                                         \
      BSInteger sx = a._val.integer, sy = BSInteger(i.B);                     \
      BSUnsignedInteger x = BSUnsignedInteger(sx), y = BSUnsignedInteger(sy); \
      (void)sx;                                                               \
      (void)x;                                                                \
      (void)y;                                                                \
      BSInteger res = BSInteger(iexpr);                                       \
      if (n.A != i.A)                                                         \
        put_int(R(i.A), i.B);                                                 \
      put_int(R(n.A), res);                                                   \
      ip++;                                                                   \
      BS_NEXT();                                                              \
    }                                                                         \
    if (withfloat && a._type == OT_FLOAT)                                     \
    {                                                                         \
      BSFloat fx = a._val.flt, fy = BSFloat(BSInteger(i.B));                  \
      (void)fx;                                                               \
      (void)fy;                                                               \
      BSFloat res = fexpr;                                                    \
      if (n.A != i.A)                                                         \
        put_int(R(i.A), i.B);                                                 \
      put_float(R(n.A), res);                                                 \
      ip++;                                                                   \
      BS_NEXT();                                                              \
    }                                                                         \
    put_int(R(i.A), i.B);                                                     \
    BS_NEXT();                                                                \
  }
px_LOADK_ADD:
  // For LOAD_INT r5, 3 and ADD r6 = r2 + r5 with r2 = 10, both registers are set in one step and
  // ip skips the second instruction. The left operand is read before the constant is stored, so a
  // pair must not have the constant's register on its left.
  PX_LOADK(x + y, fx + fy, true)
px_LOADK_SUB:
  PX_LOADK(x - y, fx - fy, true)
px_LOADK_MUL:
  PX_LOADK(x * y, fx * fy, true)
px_LOADK_DIV:
  // The divisor is not tested at run time as op_DIV does it, so the pair presumes a constant other
  // than 0 and -1.
  PX_LOADK(sx / sy, fx / fy, true)
px_LOADK_MOD:
  // Floats are switched off from here on: for a float operand only the load is done and the stored
  // instruction then handles it.
  PX_LOADK(sx % sy, 0.0f, false)
px_LOADK_AND:
  PX_LOADK(x & y, 0.0f, false)
px_LOADK_OR:
  PX_LOADK(x | y, 0.0f, false)
px_LOADK_XOR:
  PX_LOADK(x ^ y, 0.0f, false)
px_LOADK_SHL:
  // The count is masked as in op_BITWISE, so both forms of a shift agree.
  PX_LOADK(x << (y & 63), 0.0f, false)
px_LOADK_SHR:
  PX_LOADK(sx >> (y & 63), 0.0f, false)
px_LOADK_USHR:
  PX_LOADK(x >> (y & 63), 0.0f, false)
#undef PX_LOADK

// LOAD_FLOAT r, f; then R(n.A) = R(n.C) op f.
#define PX_LOADF(fexpr)                                                    \
  {                                                                        \
    const BSInstruction &i = ip[-1], &n = *ip;                             \
    BSObjectValue c;                                                       \
    c.raw = uint32_t(i.B);                                                 \
    const BSObjectPtr &a = R(n.C);                                         \
    if (__builtin_expect(a._type == OT_FLOAT || a._type == OT_INTEGER, 1)) \
    {                                                                      \
      BSFloat fx = bs_num_as_float(a), fy = c.flt;                         \
      BSFloat res = fexpr;                                                 \
      if (n.A != i.A)                                                      \
        put_float(R(i.A), c.flt);                                          \
      put_float(R(n.A), res);                                              \
      ip++;                                                                \
      BS_NEXT();                                                           \
    }                                                                      \
    put_float(R(i.A), c.flt);                                              \
    BS_NEXT();                                                             \
  }
px_LOADF_ADD:
  // An integer on the left is converted, so the result is a float in each case. Operands that are
  // not numbers leave the arithmetic to its own instruction.
  PX_LOADF(fx + fy)
px_LOADF_SUB:
  PX_LOADF(fx - fy)
px_LOADF_MUL:
  PX_LOADF(fx * fy)
px_LOADF_DIV:
  // No test for a zero or NaN divisor is made here, so the pair presumes a constant that is
  // neither.
  PX_LOADF(fx / fy)
#undef PX_LOADF

// A constant load, then COMPARE_JUMP of R(n.C) against it (code: the comparison code); an
// integer against an integer constant is compared without reading the constant back.
#define PX_CONST_JUMP(load, intconst, code)                     \
  {                                                             \
    const BSInstruction &i = ip[-1], &n = *ip;                  \
    load;                                                       \
    const BSObjectPtr &a = R(n.C);                              \
    BSInteger r;                                                \
    bool res = false;                                           \
    if (intconst && __builtin_expect(a._type == OT_INTEGER, 1)) \
    {                                                           \
      BSInteger x = a._val.integer, y = i.B;                    \
      bs_compare_code(code, x == y ? 0 : x > y ? 1 : -1, res);  \
      ip += res ? 1 : 1 + n.B;                                  \
    }                                                           \
    else if (__builtin_expect(cmp_numbers(a, R(i.A), r), 1))    \
    {                                                           \
      bs_compare_code(code, r, res);                            \
      ip += res ? 1 : 1 + n.B;                                  \
    }                                                           \
    BS_NEXT();                                                  \
  }
#define PX_LOAD_INT() put_int(R(i.A), i.B)
#define PX_LOAD_FLOAT()  \
  BSObjectValue c;       \
  c.raw = uint32_t(i.B); \
  put_float(R(i.A), c.flt)
px_LOADK_JGT:
  // The constant is loaded in any case, as later code may read its register. With k = 10 and r[C]
  // = 12 the comparison holds and ip moves by 1, past the jump; with r[C] = 8 it moves by 1 + B.
  // If r[C] is no number, ip stays and COMPARE_JUMP runs itself.
  PX_CONST_JUMP(PX_LOAD_INT(), true, BS_CMP_GREATER)
px_LOADK_JGE:
  PX_CONST_JUMP(PX_LOAD_INT(), true, BS_CMP_GREATER_EQUAL)
px_LOADK_JLT:
  PX_CONST_JUMP(PX_LOAD_INT(), true, BS_CMP_LESS)
px_LOADK_JLE:
  PX_CONST_JUMP(PX_LOAD_INT(), true, BS_CMP_LESS_EQUAL)
px_LOADF_JGT:
  // With a float constant the shortcut for integers is off, so the operand goes through
  // cmp_numbers against the register just loaded.
  PX_CONST_JUMP(PX_LOAD_FLOAT(), false, BS_CMP_GREATER)
px_LOADF_JGE:
  PX_CONST_JUMP(PX_LOAD_FLOAT(), false, BS_CMP_GREATER_EQUAL)
px_LOADF_JLT:
  PX_CONST_JUMP(PX_LOAD_FLOAT(), false, BS_CMP_LESS)
px_LOADF_JLE:
  PX_CONST_JUMP(PX_LOAD_FLOAT(), false, BS_CMP_LESS_EQUAL)
#undef PX_LOAD_FLOAT
#undef PX_LOAD_INT
#undef PX_CONST_JUMP

// LOAD_CALLEE; MOVE: a call of the running function loads it and its `this` together.
px_CALLEE_MOVE:
{
  const BSInstruction &i = ip[-1], &n = *ip;
  // a script frame's closure
  BSClosure *self = ci->_closure._val.closure;
  // Raised before the old register value is dropped, because that may be the same closure.
  self->_refcount++;
  BSObjectPtr &t = R(i.A);
  HBSOBJECT old = t;
  t._type = OT_CLOSURE;
  t._val.closure = self;
  bs_decref(old._type, old._val.refCounted);
  put(R(n.A), R(n.B));
  // Skips the MOVE, whose work is done.
  ip++;
  BS_NEXT();
}

// The running function called with one computed integer (internal/bsprepared.h): i is the
// callee's load, then come the move of `this`, the constant, the arithmetic and the call.
// The callee's register ends null, as a call that moves its callee's reference to the frame
// leaves it; anything else (not an integer, a call StartCall has to make, no room) runs the
// five as stored.
#define PX_SELFCALL(opch)                                                                                \
  {                                                                                                      \
    const BSInstruction &i = ip[-1], &mv = ip[0], &kl = ip[1], &ar = ip[2], &cl = ip[3];                 \
    BSClosure *self = ci->_closure._val.closure;                                                         \
    BSFunctionProto *f = self->_function;                                                                \
    const BSObjectPtr &x = R(ar.C);                                                                      \
    BSInteger newbase = _stackbase + cl.C, newtop = newbase + f->_stacksize;                             \
    if (__builtin_expect(x._type == OT_INTEGER && bs_plain_script_call(this, self, 2) &&                 \
                           _callsstacksize < _alloccallsstacksize &&                                     \
                           newtop + MIN_STACK_OVERHEAD <= BSInteger(_stack._size),                       \
          1))                                                                                            \
    {                                                                                                    \
      BSUnsignedInteger xv = BSUnsignedInteger(x._val.integer), kv = BSUnsignedInteger(BSInteger(kl.B)); \
      BSInteger arg = BSInteger(opch == '+' ? xv + kv : xv - kv);                                        \
      BSObjectPtr &callee = R(i.A);                                                                      \
      HBSOBJECT old = callee;                                                                            \
      callee._type = OT_NULL;                                                                            \
      callee._val.raw = 0;                                                                               \
      bs_decref(old._type, old._val.refCounted);                                                         \
      put(R(mv.A), R(mv.B));                                                                             \
      put_int(R(kl.A), arg);                                                                             \
      ip += 4;                                                                                           \
      BS_SAVE();                                                                                         \
      EnterFrameInPlace(newbase, newtop);                                                                \
      bs_begin_script_frame(this, self, int32_t(cl.A));                                                  \
      ip = f->_code;                                                                                     \
      lits = f->_literals;                                                                               \
      base = _stack._data + newbase;                                                                     \
      BS_NEXT();                                                                                         \
    }                                                                                                    \
    R(i.A) = ci->_closure;                                                                               \
    BS_NEXT();                                                                                           \
  }
px_SELFCALL_ADD:
  // Covers a call such as f(n + 1) from within f. Room and a free record are tested up front, so
  // EnterFrameInPlace is called without looking at its answer. The saved ip lies behind all five
  // instructions.
  PX_SELFCALL('+')
px_SELFCALL_SUB:
  // For f(n - 1) with n = 5 the value 4 goes straight into the constant's register, which thus has
  // to be the argument's register too; the constant itself is not stored. In the fallback only the
  // callee is loaded and the other four instructions follow one by one.
  PX_SELFCALL('-')
#undef PX_SELFCALL

// LOCAL_POST_INC (post) or LOCAL_INC of the counter; JUMP to the condition; the condition:
// LOAD_INT u, k and COMPARE_JUMP of the counter against R(u) (constbound), or COMPARE_JUMP
// against a register. With lt the comparison is <, else its code decides.
#define PX_LOOP(post, constbound, lt)                                                              \
  {                                                                                                \
    const BSInstruction &i = ip[-1];                                                               \
    BSObjectPtr &v = R(i.B);                                                                       \
    if (__builtin_expect(v._type != OT_INTEGER, 0))                                                \
      BS_SLOW(bsexec::local_inc(this, i, post));                                                   \
    BSInteger old = v._val.integer;                                                                \
    BSInteger cur = BSInteger(BSUnsignedInteger(old) + BSUnsignedInteger(BSInteger(int8_t(i.D)))); \
    if (post)                                                                                      \
    {                                                                                              \
      put_int(R(i.A), old);                                                                        \
      put_int(R(i.B), cur);                                                                        \
    }                                                                                              \
    else                                                                                           \
      v._val.integer = cur;                                                                        \
    const BSInstruction *t = ip + 1 + ip->B, *cond = t;                                            \
    BSInteger bound;                                                                               \
    if (constbound)                                                                                \
    {                                                                                              \
      put_int(R(t->A), t->B);                                                                      \
      bound = t->B;                                                                                \
      cond = t + 1;                                                                                \
    }                                                                                              \
    else if (__builtin_expect(R(cond->A)._type == OT_INTEGER, 1))                                  \
      bound = R(cond->A)._val.integer;                                                             \
    else                                                                                           \
    {                                                                                              \
      ip = cond; /* the comparison runs as itself */                                               \
      BS_NEXT();                                                                                   \
    }                                                                                              \
    bool res = false;                                                                              \
    if (lt)                                                                                        \
      res = cur < bound;                                                                           \
    else                                                                                           \
      bs_compare_code(cond->D, cur == bound ? 0 : cur > bound ? 1 : -1, res);                      \
    ip = cond + 1;                                                                                 \
    if (!res)                                                                                      \
      ip += cond->B;                                                                               \
    BS_NEXT();                                                                                     \
  }
px_FORLOOP_K:
  // Joins the step, the jump back and the condition. With a counter of 8 and i < 10, the counter
  // becomes 9 and ip goes to the instruction after the condition; at 9 it becomes 10, the test
  // fails and the condition's own offset is added. A counter that is no integer is stepped by
  // bsexec::local_inc, and the jump then runs itself.
  PX_LOOP(true, true, false)
px_FORLOOP_R:
  // The bound is read from its register on each round, so the body may change it. If it is not an
  // integer, ip is set to the comparison, which then runs by itself with the counter already
  // stepped.
  PX_LOOP(true, false, false)
px_INCLOOP_K:
  // The plain increment has no use for the old value, so the counter is changed in place and the A
  // register is not written.
  PX_LOOP(false, true, false)
px_INCLOOP_R:
  PX_LOOP(false, false, false)
px_INCLOOP_K_LT:
  // Here the comparison is fixed as <, which saves decoding the comparison code on each round.
  PX_LOOP(false, true, true)
px_INCLOOP_R_LT:
  PX_LOOP(false, false, true)
#undef PX_LOOP

exception_trap:
  // All failing paths of the loop meet here. A caught error has changed the frame record, so the
  // loop starts again from it; otherwise the loop's frames are gone and the error stays in
  // _lasterror for the caller.
  if (unwind(this, traps, raiseerror))
    goto exception_restore;
  return false;

#undef BS_STEP
#undef BS_SLOW
#undef R
#undef BS_FAIL
#undef BS_NEXT
#undef BS_SAVE
#undef BS_SYNC
#undef BS_RELOAD
}
