#pragma once
// The native binding glue: how native types, functions, methods, variables and constants
// become visible to scripts. One instance of each template exists per bound native type or
// per bound call signature.
//
// - Bound classes: a script class per native type T, tagged with T's ClassTypeTag and kept
//   in the class-type table (the tag as an integer key).
// - Instances carry a native pointer and a release hook that frees an owned value.
// - Bound functions and methods: a native closure whose one free variable is an untagged
//   userdata holding the native function (8 bytes) or member function (16 bytes), run by a
//   dispatch thunk for that call signature.
// - Arguments are type-tested before any is fetched: the thunks never read past the
//   arguments given, and a mismatch or a missing argument is the script error
//   "Incorrect function argument".
// - Bound variables: a ScriptVarRecord in a userdata under "_v" + name, served by the
//   "_get"/"_set" handlers.
// - Views: one script instance per native value shown in place, which keeps the value's
//   owner alive and can be emptied when the value goes away.
// Misuse of the glue by native code goes to the engine's fatal path.
#include "brinselVM.h"
#include "brinselObject.h"
#include "bsBinding.h"
#include <debug/vx_fatal.h>
#include <stdint.h>
#include <string.h>
#include <new>
#include <type_traits>
#include <utility>

typedef BSUserPointer ClassTypeTag;

namespace bsplus
{
// One static object per bound native type: its address is the type's tag.
template <typename T>
struct ClassType
{
  static inline const char tag = 0;
  static inline const char *name = nullptr; // the script class name, set at registration
};
} // namespace bsplus

template <typename T>
inline ClassTypeTag bsplus_class_tag()
{
  return ClassTypeTag(&bsplus::ClassType<std::remove_cv_t<T>>::tag);
}
template <typename T>
inline const char *bsplus_class_name()
{
  return bsplus::ClassType<std::remove_cv_t<T>>::name;
}

// ---- Fatal reports of the glue --------------------------------------------------------
[[noreturn]] void bsplus_fetch_failed();
[[noreturn]] void bsplus_push_copy_failed(const char *class_name);
[[noreturn]] void bsplus_push_instance_failed(const char *class_name);

// ---- Classes and instances ---------------------------------------------------------------
// A class derived from the root table's class base_name (when given), stored in the root
// table under class_name with the tag as its type tag.
bool bsplus_create_class(HBRINSELVM v, BrinselObject &cls, ClassTypeTag tag, const char *class_name, const char *base_name);
// A new instance of the root table's class (its constructor not run) with the native pointer
// and release hook, left on the stack; false with the stack restored.
bool bsplus_create_instance(HBRINSELVM v, const char *class_name, void *ptr, BSRELEASEHOOK hook);
// The native pointer of the instance at idx, without any test (null for other values).
void *bsplus_get_instance_ptr(HBRINSELVM v, BSInteger idx);
// The native pointer of the instance at idx when its class chain carries tag and the pointer
// is set; null otherwise.
void *bsplus_get_checked_ptr(HBRINSELVM v, BSInteger idx, ClassTypeTag tag);
// Whether the value at idx is an instance whose class chain carries tag.
bool bsplus_is_instance_of(HBRINSELVM v, BSInteger idx, ClassTypeTag tag);

template <typename T>
BSInteger bsplus_release_native(BSUserPointer p, BSInteger)
{
  delete static_cast<T *>(p);
  return 0;
}

// The default "constructor": a new native T in its default state. A constructor called
// again on an instance that has its value resets that value instead, so nothing that refers
// to it is left dangling.
template <typename T>
BSInteger bsplus_default_construct(HBRINSELVM v)
{
  if (!bsplus_is_instance_of(v, 1, bsplus_class_tag<T>()))
    return bsplus_bad_argument(v);
  if (T *p = static_cast<T *>(bsplus_get_instance_ptr(v, 1)))
  {
    if constexpr (std::is_move_assignable_v<T>)
      *p = T();
    return 1;
  }
  bs_setinstanceup(v, 1, new T());
  bs_setreleasehook(v, 1, &bsplus_release_native<T>);
  return 1;
}

// ---- Views ------------------------------------------------------------------------------
void bsplus_set_view_hook(ClassTypeTag tag, BSRELEASEHOOK hook, const char *const *name);
void bsplus_view_released(ClassTypeTag tag, void *ptr);
template <typename T>
BSInteger bsplus_view_hook(BSUserPointer p, BSInteger)
{
  bsplus_view_released(bsplus_class_tag<T>(), p);
  return 0;
}
// Pushes the one live view of ptr as an instance of the class of tag (made when there is
// none; the class registered with bsplus_register_class_type): it owns nothing and keeps owner alive while it lives. group
// names what the view belongs to (for invalidation). False with the stack restored when no instance can be made.
bool bsplus_push_view(HBRINSELVM v, ClassTypeTag tag, void *ptr, const HBSOBJECT &owner, const void *group);
// For a view at idx: its owner and group; false when the instance there is no view of tag.
bool bsplus_find_view(HBRINSELVM v, BSInteger idx, ClassTypeTag tag, HBSOBJECT *owner, const void **group);
// Empties every view of tag and group whose pointer keep refuses: its native pointer becomes
// null, so every later use of it is an argument error.
void bsplus_invalidate_views(HBRINSELVM v, ClassTypeTag tag, const void *group, bool (*keep)(void *ptr, void *ctx),
  void *ctx);
// Drops every view's references (the VM is about to close).
void bsplus_release_views();

// ---- Class registration -------------------------------------------------------------------
// T's class with a default "constructor"; recorded in the class-type table. The stack is left
// as found.
template <typename T>
BrinselObject bsplus_register_class_type(HBRINSELVM v, const char *class_name, const char *base_name)
{
  BSInteger top = bs_gettop(v);
  BrinselObject cls;
  bsplus::ClassType<T>::name = class_name;
  bsplus_set_view_hook(bsplus_class_tag<T>(), &bsplus_view_hook<T>, &bsplus::ClassType<T>::name);
  if (bsplus_create_class(v, cls, bsplus_class_tag<T>(), class_name, base_name))
  {
    BrinselVM::CreateFunctionInTable(cls, &bsplus_default_construct<T>, "constructor", nullptr);
    BrinselObject key;
    key.assignInt(BSInteger(intptr_t(bsplus_class_tag<T>())));
    BrinselVM::GetClassTypeTable()->setValueByKey(key, cls);
  }
  bs_settop(v, top);
  return cls;
}

// One bound class: the VM, its name and the class object.
template <typename T>
struct NativeClassDef
{
  HBRINSELVM vm;
  const char *className;
  BrinselObject classObj;
  NativeClassDef(HBRINSELVM v, const char *name, const char *base = nullptr) :
    vm(v), className(name), classObj(bsplus_register_class_type<T>(v, name, base))
  {}
};

// Pushes a new instance of T's class holding a copy of the value; false with the stack
// restored.
template <typename T>
bool bsplus_push_instance_copy(HBRINSELVM v, const T &value)
{
  BSInteger top = bs_gettop(v);
  bs_pushobject(v, BrinselVM::GetClassTypeTable()->handle());
  bs_pushinteger(v, BSInteger(intptr_t(bsplus_class_tag<T>())));
  if (BS_FAILED(bs_get(v, -2)) || bs_gettype(v, -1) != OT_CLASS)
  {
    bs_settop(v, top);
    return false;
  }
  bs_pushroottable(v);
  if (BS_FAILED(bs_call(v, 1, BSTrue, BSTrue)))
  {
    bs_settop(v, top);
    return false;
  }
  bs_remove(v, -2);
  bs_remove(v, -2);
  T *dst = static_cast<T *>(bsplus_get_checked_ptr(v, -1, bsplus_class_tag<T>()));
  if (!dst)
  {
    bs_settop(v, top);
    return false;
  }
  *dst = value;
  return true;
}

// ---- Arguments ----------------------------------------------------------------------------
// BsParam<A>::test(v, idx, last) and get(v, idx) for a parameter declared as A; last is the
// last stack slot that holds a script argument.
template <typename A, typename D = std::remove_cvref_t<A>>
struct BsParam;

// Numbers: an integer or a float; an integer parameter given a float gets it truncated.
template <typename A, typename D>
requires(std::is_arithmetic_v<D> && !std::is_same_v<D, bool>) struct BsParam<A, D>
{
  static bool test(HBRINSELVM v, BSInteger i, BSInteger last) { return i <= last && (bs_gettype(v, i) & BSOBJECT_NUMERIC); }
  static D get(HBRINSELVM v, BSInteger i)
  {
    if constexpr (std::is_integral_v<D>)
    {
      BSInteger n = 0;
      if (BS_FAILED(bs_getinteger(v, i, &n)))
        bsplus_fetch_failed();
      return D(n);
    }
    else
    {
      BSFloat f = 0;
      if (BS_FAILED(bs_getfloat(v, i, &f)))
        bsplus_fetch_failed();
      return D(f);
    }
  }
};

template <typename A>
struct BsParam<A, bool>
{
  static bool test(HBRINSELVM v, BSInteger i, BSInteger last)
  {
    return i <= last && (bs_gettype(v, i) & BSOBJECT_CANBEFALSE);
  }
  static bool get(HBRINSELVM v, BSInteger i)
  {
    BSBool b = BSFalse;
    bs_tobool(v, i, &b);
    return b != 0;
  }
};

template <typename A>
struct BsParam<A, const char *>
{
  static bool test(HBRINSELVM v, BSInteger i, BSInteger last) { return i <= last && bs_gettype(v, i) == OT_STRING; }
  static const char *get(HBRINSELVM v, BSInteger i)
  {
    const BSChar *s = nullptr;
    if (BS_FAILED(bs_getstring(v, i, &s)))
      bsplus_fetch_failed();
    return s;
  }
};

template <typename A>
struct BsParam<A, BrinselObject>
{
  static bool test(HBRINSELVM, BSInteger i, BSInteger last) { return i <= last; }
  static BrinselObject get(HBRINSELVM v, BSInteger i)
  {
    HBSOBJECT h;
    if (BS_FAILED(bs_getstackobj(v, i, &h)))
      bsplus_fetch_failed();
    return BrinselObject(h);
  }
};

// A bound class T by pointer: an instance whose class chain carries T's tag, pointer set.
template <typename A, typename T>
requires std::is_class_v<T>
struct BsParam<A, T *>
{
  static bool test(HBRINSELVM v, BSInteger i, BSInteger last)
  {
    return i <= last && bsplus_get_checked_ptr(v, i, bsplus_class_tag<T>());
  }
  static T *get(HBRINSELVM v, BSInteger i)
  {
    T *p = static_cast<T *>(bsplus_get_checked_ptr(v, i, bsplus_class_tag<T>()));
    if (!p)
      bsplus_fetch_failed();
    return p;
  }
};

// A bound class T by value or reference.
template <typename A, typename D>
requires(std::is_class_v<D> && !std::is_same_v<D, BrinselObject>) struct BsParam<A, D>
{
  static bool test(HBRINSELVM v, BSInteger i, BSInteger last) { return BsParam<D *>::test(v, i, last); }
  static D &get(HBRINSELVM v, BSInteger i) { return *BsParam<D *>::get(v, i); }
};

// ---- Results -----------------------------------------------------------------------------
template <typename R, typename D = std::remove_cvref_t<R>>
struct BsResult;

template <typename R>
struct BsResult<R, bool>
{
  static void push(HBRINSELVM v, bool r) { bs_pushbool(v, r ? BSTrue : BSFalse); }
};

template <typename R, typename D>
requires(std::is_integral_v<D> && !std::is_same_v<D, bool>) struct BsResult<R, D>
{
  static void push(HBRINSELVM v, D r) { bs_pushinteger(v, BSInteger(r)); }
};

template <typename R, typename D>
requires std::is_floating_point_v<D>
struct BsResult<R, D>
{
  static void push(HBRINSELVM v, D r) { bs_pushfloat(v, BSFloat(r)); }
};

template <typename R, typename D>
requires(std::is_same_v<D, const char *> || std::is_same_v<D, char *>) struct BsResult<R, D>
{
  static void push(HBRINSELVM v, const char *r)
  {
    if (r)
      bs_pushstring(v, r, -1);
    else
      bs_pushnull(v);
  }
};

template <typename R>
struct BsResult<R, BrinselObject>
{
  static void push(HBRINSELVM v, const BrinselObject &r) { bs_pushobject(v, r.handle()); }
};

// A pointer to a bound class object: an instance that refers to it (native-owned).
template <typename R, typename T>
requires std::is_class_v<T>
struct BsResult<R, T *>
{
  static void push(HBRINSELVM v, T *r)
  {
    if (!r)
      bs_pushnull(v);
    else if (!bsplus_create_instance(v, bsplus_class_name<T>(), (void *)r, nullptr))
      bsplus_push_instance_failed(bsplus_class_name<T>());
  }
};

// A value of a bound class: a new instance holding a copy.
template <typename R, typename D>
requires(std::is_class_v<D> && !std::is_same_v<D, BrinselObject>) struct BsResult<R, D>
{
  static void push(HBRINSELVM v, const D &r)
  {
    if (!bsplus_push_instance_copy<D>(v, r))
      bsplus_push_copy_failed(bsplus_class_name<D>());
  }
};

// ---- Calls ------------------------------------------------------------------------------
// Tests every argument from slot 2 to last, then calls and pushes the result: 1 with a
// result, 0 without, or the raised "Incorrect function argument".
template <typename R, typename... A, typename Call, size_t... I>
BSInteger bsplus_call_with(HBRINSELVM v, [[maybe_unused]] BSInteger last, Call &&call, std::index_sequence<I...>)
{
  if (!(BsParam<A>::test(v, BSInteger(2 + I), last) && ...))
    return bsplus_bad_argument(v);
  if constexpr (std::is_void_v<R>)
  {
    call(BsParam<A>::get(v, BSInteger(2 + I))...);
    return 0;
  }
  else
  {
    BsResult<R>::push(v, call(BsParam<A>::get(v, BSInteger(2 + I))...));
    return 1;
  }
}

template <typename R, typename... A>
BSInteger bsplus_call(HBRINSELVM v, R (*f)(A...), BSInteger last)
{
  return bsplus_call_with<R, A...>(
    v, last, [f](auto &&...a) -> R { return f(std::forward<decltype(a)>(a)...); }, std::index_sequence_for<A...>{});
}

// The payload of the closure's free variable (the last stack slot).
void *bsplus_callee_payload(HBRINSELVM v, BSInteger top, BSInteger size);

template <typename F>
struct BsFunctionThunk;

template <typename R, typename... A>
struct BsFunctionThunk<R (*)(A...)>
{
  static BSInteger dispatch(HBRINSELVM v)
  {
    BSInteger top = bs_gettop(v);
    R (*f)(A...);
    memcpy(&f, bsplus_callee_payload(v, top, sizeof(f)), sizeof(f));
    return bsplus_call(v, f, top - 1);
  }
};

// A native that takes the VM: it sees `this` and the script arguments only (the free
// variable popped first) and reads them itself; a non-negative result is the call's value.
template <>
struct BsFunctionThunk<BSInteger (*)(HBRINSELVM)>
{
  static BSInteger dispatch(HBRINSELVM v)
  {
    BSInteger top = bs_gettop(v);
    BSInteger (*f)(HBRINSELVM);
    memcpy(&f, bsplus_callee_payload(v, top, sizeof(f)), sizeof(f));
    bs_poptop(v);
    BSInteger r = f(v);
    if (r < 0)
      return r;
    bs_pushinteger(v, r);
    return 1;
  }
};

template <typename F>
BSInteger bsplus_dispatch_function(HBRINSELVM v)
{
  return BsFunctionThunk<F>::dispatch(v);
}

// Methods of a bound class T: member functions of T (or of a base of T), and functions whose
// first parameter is the native T. `this` must be an instance carrying T's tag with its
// native pointer set.
template <typename T, typename M>
struct BsMethodThunk;

// A method call: the callee from the closure's free variable, `this` checked against T's tag,
// then invoke(self, callee, arguments...) once the arguments passed their tests.
template <typename T, typename M, typename R, typename... A, typename Invoke>
BSInteger bsplus_method_call(HBRINSELVM v, Invoke invoke)
{
  BSInteger top = bs_gettop(v);
  M m;
  memcpy(&m, bsplus_callee_payload(v, top, sizeof(m)), sizeof(m));
  T *self = static_cast<T *>(bsplus_get_checked_ptr(v, 1, bsplus_class_tag<T>()));
  if (!self)
    return bsplus_bad_argument(v);
  return bsplus_call_with<R, A...>(
    v, top - 1, [self, m, &invoke](auto &&...a) -> R { return invoke(*self, m, std::forward<decltype(a)>(a)...); },
    std::index_sequence_for<A...>{});
}

template <typename T, typename C, typename R, typename... A>
struct BsMethodThunk<T, R (C::*)(A...)>
{
  using M = R (C::*)(A...);
  static BSInteger dispatch(HBRINSELVM v)
  {
    return bsplus_method_call<T, M, R, A...>(v, [](T &self, M m, auto &&...a) -> R {
      C &obj = self;
      return (obj.*m)(std::forward<decltype(a)>(a)...);
    });
  }
};

template <typename T, typename C, typename R, typename... A>
struct BsMethodThunk<T, R (C::*)(A...) const>
{
  using M = R (C::*)(A...) const;
  static BSInteger dispatch(HBRINSELVM v)
  {
    return bsplus_method_call<T, M, R, A...>(v, [](T &self, M m, auto &&...a) -> R {
      const C &obj = self;
      return (obj.*m)(std::forward<decltype(a)>(a)...);
    });
  }
};

template <typename T, typename S, typename R, typename... A>
struct BsMethodThunk<T, R (*)(S &, A...)>
{
  using M = R (*)(S &, A...);
  static BSInteger dispatch(HBRINSELVM v)
  {
    return bsplus_method_call<T, M, R, A...>(v, [](T &self, M m, auto &&...a) -> R {
      S &obj = self;
      return m(obj, std::forward<decltype(a)>(a)...);
    });
  }
};

template <typename T, typename M>
BSInteger bsplus_dispatch_method(HBRINSELVM v)
{
  return BsMethodThunk<T, M>::dispatch(v);
}

// Pushes the name and the closure of the thunk over a userdata copy of the callee, then
// creates the slot in the table or class below them (not static).
void bsplus_register_callee(HBRINSELVM v, const char *name, const void *callee, BSInteger size, BSFUNCTION thunk);

template <typename F>
void bsplus_register_global_function(HBRINSELVM v, const char *name, F f)
{
  static_assert(std::is_pointer_v<F>, "a C function");
  bsplus_register_callee(v, name, &f, sizeof(f), &bsplus_dispatch_function<F>);
}

template <typename T, typename M>
void bsplus_register_method(HBRINSELVM v, const char *name, M m)
{
  static_assert(sizeof(M) == 16 || sizeof(M) == 8, "a member function or a function of T");
  bsplus_register_callee(v, name, &m, sizeof(m), &bsplus_dispatch_method<T, M>);
}

// ---- Variables and constants ---------------------------------------------------------------
enum ScriptVarType : int32_t
{
  SCRIPT_VAR_INT = 0,
  SCRIPT_VAR_FLOAT = 1,
  SCRIPT_VAR_BOOL = 2,
  SCRIPT_VAR_CONST_CHARS = 3,
  SCRIPT_VAR_STRING_BUFFER = 4,
  SCRIPT_VAR_USER_POINTER = 5,
  SCRIPT_VAR_INSTANCE = 6,
};

enum : uint16_t
{
  VAR_ACCESS_READ_ONLY = 1,
  VAR_ACCESS_CONSTANT = 2,
};

struct ScriptVarRecord
{
  uint64_t location;     // member offset, constant value, or a table variable's address
  ClassTypeTag ownerTag; // the class owning a member variable; null otherwise
  ClassTypeTag valueTag; // the tag of the variable's own type (instances)
  void (*copy)(void *dst, const void *src);
  const char *typeName; // script name of the variable's type
  int32_t varType;
  uint16_t size;
  uint16_t access;
};
static_assert(sizeof(ScriptVarRecord) == 48, "the record's layout");

// A string buffer variable: the maximum length, then the characters and a terminator.
struct ScriptStringVarBase
{
  uint8_t maxLen;
  char text[1];
};
template <int N>
struct ScriptStringVar
{
  static_assert(N > 0 && N < 256, "one byte holds the length");
  uint8_t maxLen = N;
  char text[N + 1] = {};
};

template <typename V>
inline constexpr bool bsplus_is_string_var = false;
template <int N>
inline constexpr bool bsplus_is_string_var<ScriptStringVar<N>> = true;

template <typename V>
void bsplus_copy_value(void *dst, const void *src)
{
  *static_cast<V *>(dst) = *static_cast<const V *>(src);
}

template <typename V>
struct BsVarType;
template <>
struct BsVarType<int32_t>
{
  static constexpr ScriptVarType type = SCRIPT_VAR_INT;
  static const char *name() { return "int"; }
};
template <>
struct BsVarType<float>
{
  static constexpr ScriptVarType type = SCRIPT_VAR_FLOAT;
  static const char *name() { return "float"; }
};
template <>
struct BsVarType<bool>
{
  static constexpr ScriptVarType type = SCRIPT_VAR_BOOL;
  static const char *name() { return "bool"; }
};
template <>
struct BsVarType<const char *>
{
  static constexpr ScriptVarType type = SCRIPT_VAR_CONST_CHARS;
  static const char *name() { return "string"; }
};
template <int N>
struct BsVarType<ScriptStringVar<N>>
{
  static constexpr ScriptVarType type = SCRIPT_VAR_STRING_BUFFER;
  static const char *name() { return "string"; }
};
template <>
struct BsVarType<BSUserPointer>
{
  static constexpr ScriptVarType type = SCRIPT_VAR_USER_POINTER;
  static const char *name() { return "userpointer"; }
};
template <typename V>
requires(std::is_class_v<V> && !bsplus_is_string_var<V>) struct BsVarType<V>
{
  static constexpr ScriptVarType type = SCRIPT_VAR_INSTANCE;
  static const char *name() { return bsplus_class_name<V>(); }
};

template <typename V>
ScriptVarRecord bsplus_var_record(uint64_t location, ClassTypeTag owner, uint16_t access)
{
  ScriptVarRecord r{};
  r.location = location;
  r.ownerTag = owner;
  r.valueTag = bsplus_class_tag<V>();
  r.copy = &bsplus_copy_value<V>;
  r.typeName = BsVarType<V>::name();
  r.varType = BsVarType<V>::type;
  r.size = uint16_t(sizeof(V));
  r.access = access;
  if constexpr (BsVarType<V>::type == SCRIPT_VAR_INSTANCE)
    bsplus_set_view_hook(bsplus_class_tag<V>(), &bsplus_view_hook<V>, &bsplus::ClassType<V>::name);
  return r;
}

// Stores the record under "_v" + name (found or created) in the class or table.
void bsplus_store_var_record(const BrinselObject &container, const char *name, const ScriptVarRecord &record);
// The record under "_v" + name, or null (raw lookup when raw is set); only records the glue
// made are answered.
const ScriptVarRecord *bsplus_lookup_var_record(const BrinselObject &container, const char *name, bool raw);
// Binds "_set" and "_get" into the class unless it already has them.
void bsplus_install_instance_var_handlers(const BrinselObject &cls);
// Gives the table a delegate with "_set" and "_get" unless its delegate already has them.
void bsplus_install_table_var_handlers(const BrinselObject &table);

template <typename V>
void bsplus_register_instance_variable(const BrinselObject &cls, ClassTypeTag owner, size_t offset, const char *name,
  uint16_t access)
{
  bsplus_store_var_record(cls, name, bsplus_var_record<V>(offset, owner, access));
  bsplus_install_instance_var_handlers(cls);
}

// A variable of a table at a fixed address (native-owned, outliving the VM's use of it).
template <typename V>
void bsplus_register_table_variable(const BrinselObject &table, V *address, const char *name, uint16_t access)
{
  bsplus_store_var_record(table, name, bsplus_var_record<V>(uint64_t(uintptr_t(address)), nullptr, access));
  bsplus_install_table_var_handlers(table);
}

// An integer constant in the root table, read through the root table's delegate.
void bsplus_register_constant(BSInteger value, const char *name);

// Writes a variable from stack slot 3 / pushes its value; the handlers' results.
BSInteger setVar(HBRINSELVM v, const ScriptVarRecord &record, void *location, const char *key);
BSInteger getVar(HBRINSELVM v, const ScriptVarRecord &record, void *location);

BSInteger bsplus_instance_var_set(HBRINSELVM v);
BSInteger bsplus_instance_var_get(HBRINSELVM v);
BSInteger bsplus_table_var_set(HBRINSELVM v);
BSInteger bsplus_table_var_get(HBRINSELVM v);
