// The instructions' out-of-line paths (the execute loop handles the common operands
// inline and comes here for the rest).
#include "internal/bsexecops.h"

namespace bsexec
{
namespace
{
// Flags are read from the running function's prototype, so two functions on one VM can follow
// different language rules.
BSUnsignedInteger features(BSVM *v) { return bs_closure(v->ci->_closure)->_function->lang_features; }

bool refuse_string_plus(BSVM *v)
{
  v->Raise_Error("'+' cannot be applied to string");
  return false;
}
} // namespace

// The left operand is R(C) and the right one R(B), so for '/' R(B) is the divisor. Both are copied
// first because R(A) may be the same register as either.
bool arith(BSVM *v, const BSInstruction &i, BSInteger op)
{
  BSObjectPtr *R = regs(v);
  BSObjectPtr a(R[i.C]), b(R[i.B]);
  // One string operand is enough to refuse the '+'. Functions without the flag go on to ArithOp.
  if (op == '+' && (features(v) & LF_NO_PLUS_CONCAT) && (a._type == OT_STRING || b._type == OT_STRING))
    return refuse_string_plus(v);
  if (op == '/' && (a._type & BSOBJECT_NUMERIC) && (b._type & BSOBJECT_NUMERIC))
  {
    // the instruction's own messages for numbers; ArithOp has its own for the library
    bool zero = b._type == OT_INTEGER ? b._val.integer == 0 : (b._val.flt == 0.0f || b._val.flt != b._val.flt);
    // A float divisor that differs from itself is NaN, and it is refused like 0.0.
    if (zero)
    {
      v->Raise_Error("division by zero");
      return false;
    }
  }
  return v->ArithOp(op, regs(v)[i.A], a, b);
}

bool bitwise(BSVM *v, const BSInstruction &i)
{
  BSObjectPtr *R = regs(v);
  BSObjectPtr a(R[i.C]), b(R[i.B]);
  return v->BitwiseOp(i.D, R[i.A], a, b);
}

// The result goes through a temporary, so a failed comparison leaves R(A) as it was. The registers
// are fetched again for the store, since the comparison may run script code and move the stack.
bool compare(BSVM *v, const BSInstruction &i)
{
  BSObjectPtr *R = regs(v);
  BSObjectPtr a(R[i.C]), b(R[i.B]), t;
  if (!v->CompareOp(i.D, a, b, t))
    return false;
  regs(v)[i.A] = static_cast<BSObjectPtr &&>(t);
  return true;
}

// Here A names the right operand, not a target: no register is written and the outcome leaves only
// through isfalse, which is not set on failure.
bool compare_jump(BSVM *v, const BSInstruction &i, bool &isfalse)
{
  BSObjectPtr *R = regs(v);
  BSObjectPtr a(R[i.C]), b(R[i.A]), t;
  if (!v->CompareOp(i.D, a, b, t))
    return false;
  if (t._type == OT_BOOL)
    isfalse = t._val.integer == 0;
  else
  {
    // Reached when the comparison gave something other than a bool. Strict functions raise an
    // error, the others use the value's truthiness.
    if (features(v) & LF_STRICT_BOOL)
    {
      v->Raise_Error("Expression type is %s, not bool as expected", bs_type_name(t));
      return false;
    }
    isfalse = bs_is_false(t);
  }
  return true;
}

// The step is the low byte of D taken as signed, so 255 means -1. With a local of 5 and that step,
// the postfix form leaves 5 in R(A) and 4 in R(B).
bool local_inc(BSVM *v, const BSInstruction &i, bool post)
{
  BSObjectPtr *R = regs(v);
  BSObjectPtr old(R[i.B]), step(BSInteger(int8_t(i.D))), t;
  if (old._type == OT_STRING && (features(v) & LF_NO_PLUS_CONCAT))
    return refuse_string_plus(v);
  if (!v->ArithOp('+', t, old, step))
    return false;
  // The old value is stored before the new one, so if A and B are the same register the
  // incremented value remains. The prefix form does not touch R(A).
  R = regs(v);
  if (post)
    R[i.A] = old;
  R[i.B] = static_cast<BSObjectPtr &&>(t);
  return true;
}

bool negate(BSVM *v, const BSInstruction &i)
{
  BSObjectPtr a(regs(v)[i.B]);
  return v->NegOp(regs(v)[i.A], a);
}

// With a literal key, B indexes the literals and C holds the object; otherwise B holds the object
// and C the key. selfreg follows the object.
bool get(BSVM *v, const BSInstruction &i)
{
  BSObjectPtr *R = regs(v);
  bool literal = i.op == OP_GETK;
  BSObjectPtr key(literal ? v->ci->_literals[i.B] : R[i.C]);
  BSObjectPtr self(literal ? R[i.C] : R[i.B]);
  BSInteger selfreg = literal ? i.C : i.B;
  BSUnsignedInteger flags = (i.D & BS_GET_DEFAULT_DELEGATE) ? 0 : GET_NO_DEFAULT_DELEGATE;
  BSObjectPtr found;
  if (!(i.D & BS_GET_NULL_SAFE))
  {
    if (!v->Get(self, key, found, flags, selfreg))
      return false;
    regs(v)[i.A] = static_cast<BSObjectPtr &&>(found);
    return true;
  }
  // A null-safe miss is not an error. The target becomes null, or keeps its old value if the
  // instruction asks for that, and the instruction succeeds either way.
  if (v->Get(self, key, found, flags | GET_NO_ERROR, NO_ROOT_FALLBACK))
    regs(v)[i.A] = static_cast<BSObjectPtr &&>(found);
  else if (!(i.D & BS_GET_KEEP_ON_MISS))
    regs(v)[i.A].Null();
  return true;
}

// Fetches the callee into R(A) and the object into R(D) for the call that follows. Nothing is
// written when the lookup fails.
bool prepare_call(BSVM *v, const BSInstruction &i)
{
  BSObjectPtr *R = regs(v);
  BSObjectPtr key(i.op == OP_PREPCALLK ? v->ci->_literals[i.B] : R[i.B]), self(R[i.C]), found;
  if (!v->Get(self, key, found, 0, i.C))
    return false;
  R = regs(v);
  R[i.D] = self;
  R[i.A] = static_cast<BSObjectPtr &&>(found);
  return true;
}

bool set(BSVM *v, const BSInstruction &i)
{
  BSObjectPtr *R = regs(v);
  BSObjectPtr self(R[i.B]), key(R[i.C]), val(R[i.D]);
  if (!v->Set(self, key, val, i.B))
    return false;
  // An assignment is also an expression: its value is the one assigned, stored only if the
  // instruction names a target.
  if (i.A != BS_NO_REGISTER)
    regs(v)[i.A] = val;
  return true;
}

bool new_slot(BSVM *v, const BSInstruction &i)
{
  BSObjectPtr *R = regs(v);
  BSObjectPtr self(R[i.B]), key(R[i.C]), val(R[i.D]);
  if (!v->NewSlot(self, key, val, false))
    return false;
  if (i.A != BS_NO_REGISTER)
    regs(v)[i.A] = val;
  return true;
}

bool delete_slot(BSVM *v, const BSInstruction &i)
{
  BSObjectPtr *R = regs(v);
  BSObjectPtr self(R[i.B]), key(R[i.C]), res;
  if (!v->DeleteSlot(self, key, res))
    return false;
  regs(v)[i.A] = static_cast<BSObjectPtr &&>(res);
  return true;
}

// The lookup's success is the answer, so a missing key gives false and the instruction itself does
// not fail. Default delegates do not count.
bool exists(BSVM *v, const BSInstruction &i)
{
  BSObjectPtr *R = regs(v);
  BSObjectPtr self(R[i.B]), key(R[i.C]), tmp;
  bool found = v->Get(self, key, tmp, GET_NO_ERROR | GET_NO_DEFAULT_DELEGATE, NO_ROOT_FALLBACK);
  regs(v)[i.A] = found;
  return true;
}

namespace
{
// R(A) = an operation of R(B), stored only on success.
bool unary(BSVM *v, const BSInstruction &i, bool (BSVM::*op)(const BSObjectPtr &, BSObjectPtr &))
{
  BSObjectPtr self(regs(v)[i.B]), res;
  if (!(v->*op)(self, res))
    return false;
  regs(v)[i.A] = static_cast<BSObjectPtr &&>(res);
  return true;
}
} // namespace

bool clone(BSVM *v, const BSInstruction &i) { return unary(v, i, &BSVM::Clone); }
bool type_of(BSVM *v, const BSInstruction &i) { return unary(v, i, &BSVM::TypeOf); }

// A carries flag bits here, not a register, and no result is stored.
bool new_member(BSVM *v, const BSInstruction &i)
{
  BSObjectPtr *R = regs(v);
  BSObjectPtr self(R[i.B]), key(R[i.C]), val(R[i.D]);
  return v->NewSlotA(self, key, val, (i.A & BS_MEMBER_STATIC) != 0, false);
}

bool member_arith(BSVM *v, const BSInstruction &i)
{
  // B packs two registers: 0x00030005 means the object is in register 3 and the operand in
  // register 5. D holds the operator.
  BSInteger selfreg = (uint32_t(i.B) >> 16) & 0xFFFF, valreg = uint32_t(i.B) & 0xFFFF;
  BSObjectPtr *R = regs(v);
  return v->DerefInc(i.D, R[i.A], R[selfreg], R[i.C], R[valreg], false, selfreg);
}

bool member_inc(BSVM *v, const BSInstruction &i)
{
  BSObjectPtr step(BSInteger(int8_t(i.D)));
  BSObjectPtr *R = regs(v);
  // OP_PINC selects the postfix result. The last argument passes on the running function's ban on
  // '+' with strings.
  return v->DerefInc('+', R[i.A], R[i.B], R[i.C], step, i.op == OP_PINC, i.B, (features(v) & LF_NO_PLUS_CONCAT) != 0);
}

bool make_closure(BSVM *v, const BSInstruction &i)
{
  BSFunctionProto *f = bs_funcproto(bs_closure(v->ci->_closure)->_function->_functions[i.B]);
  BSObjectPtr c;
  if (!v->MakeClosure(c, f))
    return false;
  regs(v)[i.A] = static_cast<BSObjectPtr &&>(c);
  return true;
}

bool new_class(BSVM *v, const BSInstruction &i)
{
  BSObjectPtr baseclass, cls;
  // B is -1 for a class without a base.
  if (i.B != -1)
    baseclass = regs(v)[i.B];
  bool ok = v->MakeClass(cls, i.B != -1 ? &baseclass : nullptr);
  // the class is the target's also when its _inherited failed
  if (cls._type == OT_CLASS)
    regs(v)[i.A] = static_cast<BSObjectPtr &&>(cls);
  return ok;
}

// C tells how to read B: as a register, a literal index or the value itself.
bool array_append(BSVM *v, const BSInstruction &i)
{
  BSObjectPtr *R = regs(v);
  BSObjectPtr &arr = R[i.A];
  if (arr._type != OT_ARRAY)
  {
    v->Raise_Error("internal vm error, appending to a %s", bs_type_name(arr));
    return false;
  }
  BSArray *a = bs_array(arr);
  switch (i.C)
  {
    case BS_APPEND_REGISTER: a->Append(R[i.B]); break;
    case BS_APPEND_LITERAL: a->Append(v->ci->_literals[i.B]); break;
    case BS_APPEND_INT: a->Append(BSObjectPtr(BSInteger(i.B))); break;
    case BS_APPEND_FLOAT:
    {
      BSObjectValue val;
      // B holds the float's bit pattern, not a number to convert: 0x3F800000 appends 1.0.
      val.raw = uint32_t(i.B);
      a->Append(BSObjectPtr(val.flt));
      break;
    }
    case BS_APPEND_BOOL: a->Append(BSObjectPtr(i.B != 0)); break;
    default: a->Append(BSObjectPtr(BSInteger(0))); break;
  }
  return true;
}

// STEP_FRAME tells the caller that the current frame changed, STEP_NEXT that the call is already
// finished, and STEP_RETURN that execution leaves with outres.
Step call(BSVM *v, const BSInstruction &i, BSInteger traps, BSObjectPtr &outres)
{
  BSObjectPtr *R = regs(v);
  BSObjectPtr clo(R[i.B]);
  // Only plain script closures reuse the frame. Generators and other callees of a tail call take
  // the ordinary path below.
  if (i.op == OP_TAILCALL && clo._type == OT_CLOSURE && !bs_closure(clo)->_function->_bgenerator)
  {
    // Captured variables must be detached before the arguments overwrite the registers they live
    // in.
    v->CloseOuters(v->_stackbase);
    // Copying upwards from k = 0 works even if the ranges overlap: with C = 1 and D = 3, R(1) is
    // read into R(0) before R(2) replaces it.
    for (BSInteger k = 0; k < i.D; k++)
      R[k] = R[i.C + k];
    BSInteger last_top = v->_top;
    if (!v->StartCall(bs_closure(clo), v->ci->_target, i.D, v->_stackbase, true))
      return STEP_FAIL;
    if (last_top >= v->_top)
      v->_top = last_top;
    return STEP_FRAME;
  }
  int32_t target = i.A == BS_NO_REGISTER ? -1 : int32_t(i.A);
  switch (clo._type)
  {
    case OT_CLOSURE:
      if (!v->StartCall(bs_closure(clo), target, i.D, v->_stackbase + i.C, false))
        return STEP_FAIL;
      return STEP_FRAME;
    case OT_NATIVECLOSURE:
    {
      bool suspend, tailcall;
      BSObjectPtr ret;
      if (!v->CallNative(bs_nativeclosure(clo), i.D, v->_stackbase + i.C, ret, target, suspend, tailcall))
        return STEP_FAIL;
      if (tailcall)
        return STEP_FRAME;
      // Target, root flag and traps are kept in the VM, because this activation of the loop ends
      // here and its local state would be lost.
      if (suspend)
      {
        v->_suspended = BSTrue;
        v->_suspended_target = target;
        v->_suspended_root = v->ci->_root;
        v->_suspended_traps = traps;
        outres = static_cast<BSObjectPtr &&>(ret);
        return STEP_RETURN;
      }
      if (target != -1)
        regs(v)[target] = static_cast<BSObjectPtr &&>(ret);
      return STEP_NEXT;
    }
    case OT_CLASS:
    {
      BSObjectPtr inst, ctor;
      v->CreateClassInstance(bs_class(clo), inst, ctor);
      if (target != -1)
        R[target] = inst;
      // The instance takes the slot of `this`, the first argument of the constructor. Both
      // constructor calls pass -1 as target, so a returned value cannot replace the instance.
      R[i.C] = inst;
      if (ctor._type == OT_CLOSURE)
      {
        if (!v->StartCall(bs_closure(ctor), -1, i.D, v->_stackbase + i.C, false))
          return STEP_FAIL;
        return STEP_FRAME;
      }
      if (ctor._type == OT_NATIVECLOSURE)
      {
        bool suspend, tailcall;
        BSObjectPtr ret;
        if (!v->CallNative(bs_nativeclosure(ctor), i.D, v->_stackbase + i.C, ret, -1, suspend, tailcall))
          return STEP_FAIL;
        if (tailcall)
          return STEP_FRAME;
      }
      return STEP_NEXT;
    }
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE:
    {
      BSObjectPtr mm;
      // Without a call metamethod the object ends at the error below the switch.
      if (!bs_get_metamethod(v, clo, MT_CALL, mm))
        break;
      // the called object becomes `this`, the call's own arguments follow it
      if (!bs_reserve_slots(v, BSInteger(i.D) + 1))
        return STEP_FAIL;
      R = regs(v);
      // A call with D = 2 pushes three values, hence the D + 1 in the reserve and in the call. R
      // is fetched again above because reserving may move the stack.
      v->Push(clo);
      for (BSInteger k = 0; k < i.D; k++)
        v->Push(R[i.C + k]);
      BSObjectPtr res;
      if (!v->CallMetaMethod(mm, BSInteger(i.D) + 1, res))
        return STEP_FAIL;
      if (target != -1)
        regs(v)[target] = static_cast<BSObjectPtr &&>(res);
      return STEP_NEXT;
    }
    default: break;
  }
  // A null-safe call of null gives null instead of an error.
  if (i.op == OP_NULLCALL && clo._type == OT_NULL)
  {
    if (target != -1)
      R[target].Null();
    return STEP_NEXT;
  }
  v->Raise_Error("attempt to call '%s'", bs_type_name(clo));
  return STEP_FAIL;
}

Step ret(BSVM *v, const BSInstruction &i, BSObjectPtr &outres)
{
  // A generator that returns is finished, so it is killed before its frame is left.
  if (v->ci->_generator)
    v->ci->_generator->Kill();
  // A true result means execution leaves the loop with the value in temp_reg; otherwise it goes on
  // in the caller's frame.
  if (v->Return(i.A, i.B, v->temp_reg))
  {
    outres = static_cast<BSObjectPtr &&>(v->temp_reg);
    return STEP_RETURN;
  }
  return STEP_FRAME;
}

Step yield(BSVM *v, const BSInstruction &i, BSInteger &traps, BSObjectPtr &outres)
{
  if (!v->ci->_generator)
  {
    v->Raise_Error("trying to yield a '%s',only genenerator can be yielded", GetTypeName(OT_GENERATOR));
    return STEP_FAIL;
  }
  // The value is saved before Yield vacates the frame's registers.
  if (i.B != BS_NO_REGISTER)
    v->temp_reg = regs(v)[i.B];
  v->CloseOuters(v->_stackbase);
  if (!v->ci->_generator->Yield(v, i.C))
    return STEP_FAIL;
  // Undoes what resume added: a loop with 1 trap that resumes a generator holding 2 counts 3, and
  // 1 again after the yield. It must come before Return, while ci is still the generator's frame.
  traps -= v->ci->_etraps;
  if (i.B != BS_NO_REGISTER)
  {
    // the yielded value is back in its register of the vacated frame
    BSObjectPtr &slot = regs(v)[i.B];
    BSObjectPtr t(static_cast<BSObjectPtr &&>(v->temp_reg));
    v->temp_reg = static_cast<BSObjectPtr &&>(slot);
    slot = static_cast<BSObjectPtr &&>(t);
  }
  if (v->Return(i.A, i.B, v->temp_reg))
  {
    outres = static_cast<BSObjectPtr &&>(v->temp_reg);
    return STEP_RETURN;
  }
  return STEP_FRAME;
}

Step resume(BSVM *v, const BSInstruction &i, BSInteger &traps)
{
  BSObjectPtr gen(regs(v)[i.B]);
  if (gen._type != OT_GENERATOR)
  {
    v->Raise_Error("trying to resume a '%s',only genenerator can be resumed", bs_type_name(gen));
    return STEP_FAIL;
  }
  if (!bs_generator(gen)->Resume(v, regs(v)[i.A]))
    return STEP_FAIL;
  // After Resume, ci is the generator's frame, so these are the generator's traps.
  traps += v->ci->_etraps;
  return STEP_FRAME;
}

Step foreach_step(BSVM *v, const BSInstruction &i, BSInteger &traps, int &jump)
{
  BSObjectPtr *R = regs(v);
  // The call depth before the step shows afterwards whether a generator's frame was entered.
  BSInteger depth = v->_callsstacksize;
  BSObjectPtr container(R[i.A]);
  if (!v->ForeachStep(container, R[i.C], R[i.C + 1], R[i.C + 2], i.B, jump))
    return STEP_FAIL;
  if (v->_callsstacksize == depth)
    return STEP_NEXT;
  // a generator was resumed: the loop goes on in its frame
  traps += v->ci->_etraps;
  return STEP_FRAME;
}
} // namespace bsexec
