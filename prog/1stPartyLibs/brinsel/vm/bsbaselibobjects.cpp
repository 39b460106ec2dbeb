// The default delegates of functions, generators, threads, classes, instances, weak
// references and userdata: calls with an explicit `this` or an argument array, environments
// and roots, free variables, generator and thread states, running and waking threads, raw
// class and instance members, member addition and metamethod lookup.
#include "internal/bsbaselib.h"

// ---- Calls shared by functions and classes ----

namespace
{
// pcall and pacall: the call without the error handler; call and acall: with it.
BSInteger plain_call(HBRINSELVM v, BSInteger nvalues, BSBool raiseerror)
{
  // The value bs_call leaves on top of the stack is the script result, so success becomes 1.
  // nvalues counts `this` along with the arguments.
  return bs_call(v, nvalues, BSTrue, raiseerror) < 0 ? BS_ERROR : 1;
}

// Element 0 of the array becomes `this` and the rest the arguments: f.acall([env, 1, 2]) pushes f,
// env, 1 and 2 and calls with nvalues 3.
BSInteger array_call(HBRINSELVM v, BSBool raiseerror)
{
  BSObjectPtr *arr = bs_api_typed(v, 2, OT_ARRAY);
  if (!arr)
    return BS_ERROR;
  // The array is held by its own reference and is no longer read through arr once the stack has
  // been reserved.
  BSObjectPtr args(*arr);
  BSArray *a = bs_array(args);
  BSInteger n = a->Size();
  // One slot more than the elements, for the function pushed below them.
  if (bs_reservestack(v, n + 1) < 0)
    return BS_ERROR;
  bs_push(v, 1);
  for (BSInteger i = 0; i < n; i++)
    bs_pushobject(v, a->_values[BSUnsignedInteger(i)]);
  return plain_call(v, n, raiseerror);
}
} // namespace

BSInteger bs_delegate_call(HBRINSELVM v)
{
  // Slot 1 holds the function itself; what follows is `this` and the arguments. f.call(env, 1, 2)
  // has a top of 4, so nvalues is 3 and the stack is already laid out as the call needs it.
  BSInteger nvalues = bs_gettop(v) - 1;
  const BSObjectPtr &fn = bs_api_at(v, 1);
  // A plain script closure goes to bs_tailcall, whose return value must reach the VM unchanged, so
  // it is not turned into 1 or BS_ERROR. Native closures, classes and generator functions take the
  // ordinary call.
  if (fn._type == OT_CLOSURE && !bs_closure(fn)->_function->_bgenerator)
    return bs_tailcall(v, nvalues);
  return plain_call(v, nvalues, BSTrue);
}

// A failed pcall still returns BS_ERROR to its caller; it differs from call in the raiseerror flag
// and in never taking the tail call.
BSInteger bs_delegate_pcall(HBRINSELVM v) { return plain_call(v, bs_gettop(v) - 1, BSFalse); }
BSInteger bs_delegate_acall(HBRINSELVM v) { return array_call(v, BSTrue); }
BSInteger bs_delegate_pacall(HBRINSELVM v) { return array_call(v, BSFalse); }

// ---- Functions ----

namespace
{
bool is_function(const HBSOBJECT &o) { return o._type == OT_CLOSURE || o._type == OT_NATIVECLOSURE; }

BSInteger function_bindenv(HBRINSELVM v)
{
  // bs_bindenv takes the environment from the top of the stack, so slot 2 is pushed again even
  // when it is already there.
  bs_push(v, 2);
  return bs_bindenv(v, 1) < 0 ? BS_ERROR : 1;
}

BSInteger function_getfuncinfos(HBRINSELVM v)
{
  const BSObjectPtr &fn = bs_api_at(v, 1);
  if (!is_function(fn))
    return bs_throwerror(v, "the target is not a closure");
  // A copy is passed because fn refers to a stack slot, while the helper pushes its result on that
  // same stack.
  bs_base_push_func_infos(v, BSObjectPtr(fn));
  return 1;
}

BSInteger function_getroot(HBRINSELVM v) { return bs_getclosureroot(v, 1) < 0 ? BS_ERROR : 1; }

BSInteger function_setroot(HBRINSELVM v)
{
  bs_push(v, 2);
  if (bs_setclosureroot(v, 1) < 0)
    return BS_ERROR;
  // The function itself is the result, so a script can go on using it in the same expression.
  bs_push(v, 1);
  return 1;
}

BSInteger function_getfreevar(HBRINSELVM v)
{
  BSInteger idx = 0;
  bs_getinteger(v, 2, &idx);
  // The sign is tested before the cast: as an unsigned index, -1 would turn into a huge number. A
  // null name covers both a negative index and one past the last free variable.
  const BSChar *name = idx >= 0 ? bs_getfreevariable(v, 1, BSUnsignedInteger(idx)) : nullptr;
  if (!name)
    return bs_throwerror(v, "Invalid free variable index");
  // bs_getfreevariable returns the name and leaves the value on the stack. The value is taken off
  // first so that the new table ends up on top as the result.
  BSObjectPtr value(bs_api_at(v, -1));
  bs_poptop(v);
  bs_newtableex(v, 2);
  bs_pushstring(v, "name", -1);
  bs_pushstring(v, name, -1);
  // With the table, the key and the value pushed in that order, the table is at -3. The call
  // removes key and value, so the same offset fits the second slot too.
  bs_newslot(v, -3, BSFalse);
  bs_pushstring(v, "value", -1);
  bs_pushobject(v, value);
  bs_newslot(v, -3, BSFalse);
  return 1;
}
} // namespace

// The argument counts include `this`, and a negative count is a minimum: 2 for acall means the
// function and one array, while -1 for call lets any number of values follow.
const BSRegFunction bs_closure_delegate_funcz[] = {
  {"call", bs_delegate_call, -1, "c"},
  {"pcall", bs_delegate_pcall, -1, "c"},
  {"acall", bs_delegate_acall, 2, "ca"},
  {"pacall", bs_delegate_pacall, 2, "ca"},
  {"weakref", bs_delegate_weakref, 1, nullptr},
  {"tostring", bs_delegate_tostring, 1, "."},
  {"bindenv", function_bindenv, 2, "c x|y|t"},
  {"getfuncinfos", function_getfuncinfos, 1, "c"},
  {"getroot", function_getroot, 1, "c"},
  {"setroot", function_setroot, 2, "ct"},
  {"getfreevar", function_getfreevar, 2, "ci"},
  {nullptr, nullptr, 0, nullptr},
};

// ---- Generators ----

namespace
{
BSInteger generator_getstatus(HBRINSELVM v)
{
  BSGenerator *g = bs_base_this<BSGenerator>(v, OT_GENERATOR);
  if (!g)
    return BS_ERROR;
  static const char *const states[] = {"running", "suspended", "dead"};
  // The state is used directly as an index, so the names must stay in the order of the generator's
  // state values: 0 is running, 1 suspended and 2 dead.
  bs_pushstring(v, states[g->_state], -1);
  return 1;
}
} // namespace

const BSRegFunction bs_generator_delegate_funcz[] = {
  {"getstatus", generator_getstatus, 1, "g"},
  {"weakref", bs_delegate_weakref, 1, nullptr},
  {"tostring", bs_delegate_tostring, 1, "."},
  {nullptr, nullptr, 0, nullptr},
};

// ---- Threads ----

namespace
{
// On null the error is already set on v, so callers just return BS_ERROR. The pointer is borrowed;
// methods that run the thread or work on its stack take their own reference first.
BSVM *this_thread(HBRINSELVM v)
{
  const BSObjectPtr &o = bs_api_at(v, 1);
  if (o._type != OT_THREAD)
  {
    bs_throwerror(v, "wrong parameter");
    return nullptr;
  }
  return bs_thread(o);
}

BSInteger fail_with_thread_error(HBRINSELVM v, HBRINSELVM thread)
{
  // Each VM has its own last error. Without this copy the script that entered the thread would see
  // BS_ERROR without the thread's reason for it.
  v->_lasterror = thread->_lasterror;
  return BS_ERROR;
}

// The value on top of the thread's stack moved to this VM; an idle thread keeps only its
// function.
BSInteger take_result(HBRINSELVM v, HBRINSELVM thread)
{
  bs_move(v, thread, -1);
  bs_poptop(thread);
  // Idle here means that the function has returned, and slot 1 keeps it for another call. A
  // suspended thread must keep its whole stack, because it will resume on it.
  if (bs_getvmstate(thread) == BS_VMSTATE_IDLE)
    bs_settop(thread, 1);
  return 1;
}

// For as long as a thread runs entered from v, it may nest only as deep as v still may:
// the two share the native stack.
class NativeLevelsOf
{
public:
  NativeLevelsOf(HBRINSELVM v, BSVM *t) : _t(t), _saved(t->_nativelimit)
  {
    BSInteger left = v->_nativelimit - v->_nnativecalls;
    // The limit is lowered, never raised. If v may nest 100 levels and uses 70, a thread with a
    // limit of 100 gets 30; a thread whose own limit is 20 keeps 20.
    if (left < _saved)
      t->_nativelimit = left;
  }
  // Runs on failing returns as well, so a thread gets its own limit back however the run ended.
  // The thread must outlive this object.
  ~NativeLevelsOf() { _t->_nativelimit = _saved; }
  NativeLevelsOf(const NativeLevelsOf &) = delete;
  NativeLevelsOf &operator=(const NativeLevelsOf &) = delete;

private:
  BSVM *_t;
  BSInteger _saved;
};

BSInteger thread_call(HBRINSELVM v)
{
  BSVM *t = this_thread(v);
  if (!t)
    return BS_ERROR;
  // Keeps the thread alive while it runs, even if the script drops its last reference. Declared
  // before the NativeLevelsOf object, it is destroyed after it, so the limit is restored on a
  // living thread.
  BSObjectPtr hold(t);
  BSInteger n = bs_gettop(v);
  if (bs_reservestack(t, n + 1) < 0)
    return fail_with_thread_error(v, t);
  // The thread's root table serves as `this`. For t.call(1, 2) n is 3: the root table, 1 and 2 go
  // on top of the thread's function, and n is also the right count for bs_call, since the root
  // table takes the place of the thread in slot 1.
  bs_pushroottable(t);
  for (BSInteger i = 2; i <= n; i++)
    bs_move(t, v, i);
  NativeLevelsOf levels(v, t);
  if (bs_call(t, n, BSTrue, BSTrue) < 0)
    return fail_with_thread_error(v, t);
  bs_move(v, t, -1);
  bs_poptop(t);
  return 1;
}

// The state checks of wakeup and wakeupthrow.
bool can_wake(HBRINSELVM v, HBRINSELVM t)
{
  // Checked before anything is pushed on the thread's stack, so a refused wakeup leaves the thread
  // as it was. What passes is a suspended thread.
  switch (bs_getvmstate(t))
  {
    case BS_VMSTATE_IDLE: bs_throwerror(v, "cannot wakeup a idle thread"); return false;
    case BS_VMSTATE_RUNNING: bs_throwerror(v, "cannot wakeup a running thread"); return false;
    default: return true;
  }
}

BSInteger thread_wakeup(HBRINSELVM v)
{
  BSVM *t = this_thread(v);
  if (!t || !can_wake(v, t))
    return BS_ERROR;
  BSObjectPtr hold(t);
  // A value passed to wakeup becomes the result of the suspend the thread is waiting in. Further
  // arguments are ignored.
  bool hasvalue = bs_gettop(v) > 1;
  if (bs_reservestack(t, 2) < 0)
    return fail_with_thread_error(v, t);
  if (hasvalue)
    bs_move(t, v, 2);
  NativeLevelsOf levels(v, t);
  if (bs_wakeupvm(t, hasvalue ? BSTrue : BSFalse, BSTrue, BSTrue, BSFalse) < 0)
  {
    // After a failure the thread is cut back to its function. The error is kept in _lasterror and
    // not on the stack, so it can still be copied afterwards.
    bs_settop(t, 1);
    return fail_with_thread_error(v, t);
  }
  return take_result(v, t);
}

BSInteger thread_wakeupthrow(HBRINSELVM v)
{
  BSVM *t = this_thread(v);
  if (!t || !can_wake(v, t))
    return BS_ERROR;
  BSObjectPtr hold(t);
  BSBool propagate = BSTrue;
  if (bs_gettop(v) > 2)
    bs_getbool(v, 3, &propagate);
  if (bs_reservestack(t, 2) < 0)
    return fail_with_thread_error(v, t);
  bs_move(t, v, 2);
  // The value moved to the thread becomes the thread's pending error, and the last flag of
  // bs_wakeupvm makes the thread resume by raising it at the point where it was suspended.
  bs_throwobject(t);
  NativeLevelsOf levels(v, t);
  if (bs_wakeupvm(t, BSFalse, BSTrue, BSTrue, BSTrue) < 0)
  {
    bs_settop(t, 1);
    // With a false third argument the failure is swallowed: t.wakeupthrow("stop", false) gives
    // null when the thread does not catch "stop". An error raised later in the same run is
    // swallowed too.
    if (!propagate)
      return 0;
    return fail_with_thread_error(v, t);
  }
  return take_result(v, t);
}

BSInteger thread_getstatus(HBRINSELVM v)
{
  BSVM *t = this_thread(v);
  if (!t)
    return BS_ERROR;
  switch (bs_getvmstate(t))
  {
    case BS_VMSTATE_IDLE: bs_pushstring(v, "idle", -1); return 1;
    case BS_VMSTATE_RUNNING: bs_pushstring(v, "running", -1); return 1;
    case BS_VMSTATE_SUSPENDED: bs_pushstring(v, "suspended", -1); return 1;
    default: return bs_throwerror(v, "internal VM error");
  }
}

BSInteger thread_getstackinfos(HBRINSELVM v)
{
  BSVM *t = this_thread(v);
  if (!t)
    return BS_ERROR;
  BSObjectPtr hold(t);
  BSInteger level = 0;
  bs_getinteger(v, 2, &level);
  BSInteger top = bs_gettop(t);
  // A level without a frame gives the script null, not an error.
  if (!bs_base_push_frame_infos(t, level))
    return 0;
  bs_move(v, t, -1);
  bs_settop(t, top);
  return 1;
}
} // namespace

const BSRegFunction bs_thread_delegate_funcz[] = {
  {"call", thread_call, -1, "v"},
  {"wakeup", thread_wakeup, -1, "v"},
  {"wakeupthrow", thread_wakeupthrow, -2, "v.b"},
  {"getstatus", thread_getstatus, 1, "v"},
  {"weakref", bs_delegate_weakref, 1, nullptr},
  {"getstackinfos", thread_getstackinfos, 2, "vn"},
  {"tostring", bs_delegate_tostring, 1, "."},
  {nullptr, nullptr, 0, nullptr},
};

// ---- Classes and instances ----

namespace
{
BSInteger class_instance(HBRINSELVM v) { return bs_createinstance(v, 1) < 0 ? BS_ERROR : 1; }
BSInteger class_getbase(HBRINSELVM v) { return bs_getbase(v, 1) < 0 ? BS_ERROR : 1; }

// newmember and rawnewmember (key, value [, attributes [, static]]): classes keep no
// attributes, so the third argument has no effect.
BSInteger class_add_member(HBRINSELVM v, bool raw)
{
  if (bs_gettype(v, 1) != OT_CLASS)
    return bs_throwerror(v, "new member only works with classes");
  if (bs_gettype(v, 2) == OT_NULL)
    return bs_throwerror(v, "null key");
  BSBool bstatic = BSFalse;
  // Slots are class, key, value, attributes and static, so the flag exists from a top of 5 on.
  // Members are not static by default.
  if (bs_gettop(v) >= 5)
    bs_tobool(v, 5, &bstatic);
  // Key and value are pushed again so that they are the top two values whatever optional arguments
  // follow them.
  bs_push(v, 2);
  bs_push(v, 3);
  if ((raw ? bs_rawnewmember(v, 1, bstatic) : bs_newmember(v, 1, bstatic)) < 0)
    return BS_ERROR;
  // The class is returned, which allows several members to be added in one chained expression.
  bs_push(v, 1);
  return 1;
}

BSInteger class_newmember(HBRINSELVM v) { return class_add_member(v, false); }
BSInteger class_rawnewmember(HBRINSELVM v) { return class_add_member(v, true); }

// The class of `this`: itself, or an instance's class.
BSClass *class_of_this(HBRINSELVM v)
{
  const BSObjectPtr &o = bs_api_at(v, 1);
  if (o._type == OT_CLASS)
    return bs_class(o);
  if (o._type == OT_INSTANCE)
    return bs_instance(o)->_class;
  // Called for the type error it sets; its result is not needed, as neither accepted type was
  // found.
  bs_api_typed(v, 1, OT_CLASS);
  return nullptr;
}

BSInteger class_getfuncinfos(HBRINSELVM v)
{
  BSClass *c = class_of_this(v);
  if (!c)
    return BS_ERROR;
  // A null slot means that the class defines no `_call`, and the helper is told so by its flag.
  const BSObjectPtr &mm = c->_metamethods[MT_CALL];
  return bs_base_push_call_infos(v, mm._type != OT_NULL, mm);
}

BSInteger class_getmetamethod(HBRINSELVM v)
{
  BSClass *c = class_of_this(v);
  if (!c)
    return BS_ERROR;
  // An unknown name gives a negative index and an error, while a known metamethod that the class
  // does not define yields null. Class and instance tables both register this method.
  BSInteger mm = v->_sharedstate->GetMetaMethodIdxByName(bs_api_at(v, 2));
  if (mm < 0)
    return bs_throwerror(v, "Unknown metamethod");
  bs_pushobject(v, c->_metamethods[mm]);
  return 1;
}

BSInteger instance_getclass(HBRINSELVM v) { return bs_getclass(v, 1) < 0 ? BS_ERROR : 1; }

// The `_call` metamethod as the value's delegate gives it: an instance asks its class,
// userdata its delegate table.
BSInteger delegable_getfuncinfos(HBRINSELVM v, BSObjectType t)
{
  BSObjectPtr *o = bs_api_typed(v, 1, t);
  if (!o)
    return BS_ERROR;
  // self holds a reference of its own during the lookup. The cast below relies on instances and
  // userdata both deriving from BSDelegable, so t must be one of these two types.
  BSObjectPtr self(*o), mm;
  bool found = static_cast<BSDelegable *>(bs_refcounted(self))->GetMetaMethod(v, MT_CALL, mm);
  return bs_base_push_call_infos(v, found, mm);
}

BSInteger instance_getfuncinfos(HBRINSELVM v) { return delegable_getfuncinfos(v, OT_INSTANCE); }
BSInteger userdata_getfuncinfos(HBRINSELVM v) { return delegable_getfuncinfos(v, OT_USERDATA); }

BSInteger weakref_ref(HBRINSELVM v) { return bs_getweakrefval(v, 1) < 0 ? BS_ERROR : 1; }
} // namespace

// newmember and rawnewmember need at least class, key and value (-3); the optional rest is told
// apart by the stack top in class_add_member.
const BSRegFunction bs_class_delegate_funcz[] = {
  {"rawget", bs_delegate_rawget, 2, "y"},
  {"rawset", bs_delegate_rawset, 3, "y"},
  {"rawin", bs_delegate_rawin, 2, "y"},
  {"weakref", bs_delegate_weakref, 1, nullptr},
  {"tostring", bs_delegate_tostring, 1, "."},
  {"instance", class_instance, 1, "y"},
  {"getbase", class_getbase, 1, "y"},
  {"newmember", class_newmember, -3, "y"},
  {"rawnewmember", class_rawnewmember, -3, "y"},
  {"getfuncinfos", class_getfuncinfos, 1, "y"},
  {"call", bs_delegate_call, -1, "y"},
  {"pcall", bs_delegate_pcall, -1, "y"},
  {"acall", bs_delegate_acall, 2, "ya"},
  {"pacall", bs_delegate_pacall, 2, "ya"},
  {"__update", bs_delegate_update, -2, "t|yt|y|x"},
  {"__merge", bs_delegate_merge, -2, "t|yt|y|x"},
  {"getmetamethod", class_getmetamethod, 2, "ys"},
  {nullptr, nullptr, 0, nullptr},
};

const BSRegFunction bs_instance_delegate_funcz[] = {
  {"getclass", instance_getclass, 1, "x"},
  {"rawget", bs_delegate_rawget, 2, "x"},
  {"rawset", bs_delegate_rawset, 3, "x"},
  {"rawin", bs_delegate_rawin, 2, "x"},
  {"weakref", bs_delegate_weakref, 1, nullptr},
  {"tostring", bs_delegate_tostring, 1, "."},
  {"getfuncinfos", instance_getfuncinfos, 1, "x"},
  {"getmetamethod", class_getmetamethod, 2, "xs"},
  {nullptr, nullptr, 0, nullptr},
};

const BSRegFunction bs_weakref_delegate_funcz[] = {
  {"ref", weakref_ref, 1, "r"},
  {"weakref", bs_delegate_weakref, 1, nullptr},
  {"tostring", bs_delegate_tostring, 1, "."},
  {nullptr, nullptr, 0, nullptr},
};

const BSRegFunction bs_userdata_delegate_funcz[] = {
  {"getfuncinfos", userdata_getfuncinfos, 1, "u"},
  {nullptr, nullptr, 0, nullptr},
};
