#pragma once
// Helpers the interpreter's files share: every object kind, the metamethod lookup on a value,
// truth, type names and the integer formatter.
#include "bsarray.h"
#include "bsclass.h"
#include "bsclosure.h"
#include "bsfuncproto.h"
#include "bsgenerator.h"
#include "bsstate.h"
#include "bsstring.h"
#include "bstable.h"
#include "bsuserdata.h"
#include "bsvm.h"

// The longest string concatenation makes: doubling a string in a loop would otherwise reach
// a request that ends the process in the allocator within a few dozen steps.
constexpr BSInteger BS_MAX_STRING_LENGTH = BSInteger(1) << 28;

// A float is false when it equals 0.0 or is NaN; anything else when its payload is zero.
inline bool bs_is_false(const HBSOBJECT &o)
{
  if (o._type == OT_FLOAT)
    return !(o._val.flt < 0.0f || o._val.flt > 0.0f);
  return o._val.raw == 0;
}

// A number as a 32-bit float (integers round to nearest).
inline BSFloat bs_num_as_float(const HBSOBJECT &o) { return o._type == OT_INTEGER ? BSFloat(o._val.integer) : o._val.flt; }

// The relational result of a comparison code on a three-way result; false for the
// three-way code itself and for codes outside the list.
inline bool bs_compare_code(BSInteger code, BSInteger r, bool &res)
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

// The type name for messages; never null.
inline const BSChar *bs_type_name(const HBSOBJECT &o)
{
  const BSChar *n = GetTypeName(o);
  return n ? n : "unknown";
}
inline const BSChar *bs_type_name(BSObjectType t)
{
  const BSChar *n = GetTypeName(t);
  return n ? n : "unknown";
}

// The metamethod of a table, userdata or instance that has a delegate (for instances, the
// class's slot); false for every other value.
bool bs_get_metamethod(BSVM *v, const HBSOBJECT &o, BSMetaMethod mm, BSObjectPtr &closure);

// "%lld" of v into buf (at least 21 bytes); the length written.
int bs_format_integer(BSChar *buf, BSInteger v);

// A numeric key as an index: integers as they are, floats truncated toward zero.
inline BSInteger bs_numeric_index(const HBSOBJECT &k)
{
  if (k._type == OT_INTEGER)
    return k._val.integer;
  BSFloat f = k._val.flt;
  if (f >= -9223372036854775808.0f && f < 9223372036854775808.0f)
    return BSInteger(f);
  return INT64_MIN;
}

// Makes room for n more values above the top, growing the stack outside metamethods;
// false with the error raised when it cannot.
bool bs_reserve_slots(BSVM *v, BSInteger n);

// The slot of a C API stack index; an index outside the stack goes to the fatal path.
BSObjectPtr &bs_stack_at(HBRINSELVM v, BSInteger idx);

// The default delegate of a type (a table, or null before the shared state made it); null
// for the types that have none.
inline const BSObjectPtr *bs_default_delegate(BSSharedState *ss, BSObjectType t)
{
  switch (t)
  {
    case OT_TABLE: return &ss->DefaultDelegate(BS_DELEGATE_TABLE);
    case OT_ARRAY: return &ss->DefaultDelegate(BS_DELEGATE_ARRAY);
    case OT_STRING: return &ss->DefaultDelegate(BS_DELEGATE_STRING);
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL: return &ss->DefaultDelegate(BS_DELEGATE_NUMBER);
    case OT_GENERATOR: return &ss->DefaultDelegate(BS_DELEGATE_GENERATOR);
    case OT_CLOSURE:
    case OT_NATIVECLOSURE: return &ss->DefaultDelegate(BS_DELEGATE_CLOSURE);
    case OT_THREAD: return &ss->DefaultDelegate(BS_DELEGATE_THREAD);
    case OT_CLASS: return &ss->DefaultDelegate(BS_DELEGATE_CLASS);
    case OT_INSTANCE: return &ss->DefaultDelegate(BS_DELEGATE_INSTANCE);
    case OT_WEAKREF: return &ss->DefaultDelegate(BS_DELEGATE_WEAKREF);
    case OT_USERDATA: return &ss->DefaultDelegate(BS_DELEGATE_USERDATA);
    default: return nullptr;
  }
}

// Calls a metamethod with the values as its parameters (the first is its `this`).
template <class... Values>
inline bool bs_call_metamethod(BSVM *v, BSObjectPtr &closure, BSObjectPtr &out, const Values &...values)
{
  (v->Push(values), ...);
  return v->CallMetaMethod(closure, BSInteger(sizeof...(values)), out);
}

// A call the loop and Execute enter themselves: exact arguments, no environment, no
// generator and no debug hook; StartCall does every other (and the first call of a
// function, which makes its running code).
[[gnu::always_inline]] inline bool bs_plain_script_call(const BSVM *v, const BSClosure *c, BSInteger nargs)
{
  return c->_function->_callparams == nargs && !c->_environment && !v->_debughook;
}

// Points the frame just entered at the closure's first instruction (a plain call's
// function has its running code). The record takes a reference of its own to the closure,
// or, with `moved`, the caller's register's one.
[[gnu::always_inline]] inline void bs_begin_script_frame(BSVM *v, BSClosure *c, int32_t target, bool moved = false)
{
  CallInfo *ci = v->ci;
  // a free frame record holds no closure (leaving a frame drops it)
  ci->_closure._type = OT_CLOSURE;
  ci->_closure._val.closure = c;
  if (!moved)
    c->_refcount++;
  ci->_literals = c->_function->_literals;
  ci->_ip = c->_function->_code;
  ci->_target = target;
}

[[gnu::always_inline]] inline bool BSVM::RunLoopTo(BSObjectPtr &outres, BSBool raiseerror, BSInteger traps, bool throwfirst)
{
  uintptr_t at = uintptr_t(&outres) - uintptr_t(_stack._data);
  if (__builtin_expect(at < _stack._size * sizeof(BSObjectPtr), 0))
    return RunLoopToSlot(at / sizeof(BSObjectPtr), raiseerror, traps, throwfirst);
  return RunLoop(outres, raiseerror, traps, throwfirst);
}

[[gnu::always_inline]] inline bool BSVM::Execute(BSObjectPtr &closure, BSInteger nargs, BSInteger stackbase,
  BSObjectPtr &outres, BSBool raiseerror, ExecutionType et)
{
  return ExecuteTo<false>(closure, nargs, stackbase, outres, raiseerror, et);
}

template <bool OUTRES_OFF_STACK>
[[gnu::always_inline]] inline bool BSVM::ExecuteTo(BSObjectPtr &closure, BSInteger nargs, BSInteger stackbase,
  BSObjectPtr &outres, BSBool raiseerror, ExecutionType et)
{
  if (et == ET_CALL && _nnativecalls < _nativelimit)
  {
    // The frame record holds the closure from here on; the general entry also parks it in
    // the scratch register while it sets the frame up.
    BSClosure *c = closure._val.closure;
    BSInteger target = stackbase - _stackbase;
    if (bs_plain_script_call(this, c, nargs) && EnterFrameInPlace(stackbase, stackbase + c->_function->_stacksize))
    {
      bs_begin_script_frame(this, c, int32_t(target));
      ci->_root = BSTrue;
      _nnativecalls++;
      // a handle known to lie outside the stack needs no test for a move of the stack
      bool ok = OUTRES_OFF_STACK ? RunLoop(outres, raiseerror, 0, false) : RunLoopTo(outres, raiseerror, 0, false);
      _nnativecalls--;
      return ok;
    }
  }
  return ExecuteGeneral(closure, nargs, stackbase, outres, raiseerror, et);
}
