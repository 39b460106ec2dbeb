#pragma once
// Typed native functions as root-table slots: one dispatch thunk per signature, made from the
// native's type. Every native bound from a script set-up goes through these (the launcher's, its
// GUI's and news feed's), so one set of argument rules holds for all of them.
//
// Parameters: const char * (a script string; any other value fails), int32_t (an integer or a
// float, truncated toward zero, its low 32 bits), bool (null, a number or a bool, by truth
// value) or HBSOBJECT (any value, unchecked; a value not given reads as null). Results: void,
// bool, int32_t, const char * (copied into the VM at once, "" for null) or any type with a
// NativeResult specialisation (the GUI binding adds vxgui::Object *).
//
// Arguments sit at stack positions 2, 3, ... (1 is `this`); the native's address is in the
// userdata free variable at the top, above every argument, so the thunk reads only the positions
// below it and never mistakes the free variable for an argument. A wrong or missing argument
// raises "Incorrect function argument" in the calling script and the native is not called;
// extra arguments are ignored.
#include <brinsel.h>
#include <bsBinding.h>

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <tuple>
#include <type_traits>
#include <utility>

namespace bsnative
{
inline constexpr const char *INCORRECT_ARGUMENT = BSPLUS_BAD_ARGUMENT;

// Makes the root-table slot in v (an existing one of that name is replaced); nothing without a
// VM. The form without a VM binds into the current one.
void bind(HBRINSELVM v, const char *name, BSFUNCTION thunk, void *function);
void bind(const char *name, BSFUNCTION thunk, void *function);

// From inside a native: the call ends with this script error once the native has returned
// (its result is dropped). The text is copied; the first one raised in a call wins.
void raise_error(const char *text);
// The error raised by the native that just returned, cleared by the call (null when none).
bool take_raised_error(char *buf, size_t size);

template <class T>
struct NativeArg;

template <>
struct NativeArg<const char *>
{
  static bool read(HBRINSELVM v, BSInteger idx, const char *&out)
  {
    return bs_gettype(v, idx) == OT_STRING && BS_SUCCEEDED(bs_getstring(v, idx, &out));
  }
};

template <>
struct NativeArg<int32_t>
{
  static bool read(HBRINSELVM v, BSInteger idx, int32_t &out)
  {
    const BSObjectType t = bs_gettype(v, idx);
    if (t == OT_INTEGER)
    {
      BSInteger i = 0;
      bs_getinteger(v, idx, &i);
      out = int32_t(uint32_t(uint64_t(i)));
      return true;
    }
    if (t == OT_FLOAT)
    {
      BSFloat f = 0;
      bs_getfloat(v, idx, &f);
      // Truncated toward zero; a value outside the 64-bit range (or NaN) has no integer part to
      // keep, so it gives 0 rather than an undefined conversion.
      const double d = trunc(double(f));
      const int64_t i = d > -9.2e18 && d < 9.2e18 ? int64_t(d) : 0;
      out = int32_t(uint32_t(uint64_t(i)));
      return true;
    }
    return false;
  }
};

template <>
struct NativeArg<bool>
{
  static bool read(HBRINSELVM v, BSInteger idx, bool &out)
  {
    if (!(uint32_t(bs_gettype(v, idx)) & BSOBJECT_CANBEFALSE))
      return false;
    BSBool b = BSFalse;
    bs_tobool(v, idx, &b);
    out = b != BSFalse;
    return true;
  }
};

template <>
struct NativeArg<HBSOBJECT>
{
  static bool read(HBRINSELVM v, BSInteger idx, HBSOBJECT &out) { return BS_SUCCEEDED(bs_getstackobj(v, idx, &out)); }
};

// Pushes one result value. Other result types specialise it beside their own binding.
template <class R>
struct NativeResult
{
  static void push(HBRINSELVM v, R r)
  {
    if constexpr (std::is_same_v<R, bool>)
      bs_pushbool(v, r ? BSTrue : BSFalse);
    else if constexpr (std::is_same_v<R, const char *>)
      bs_pushstring(v, r ? r : "", -1);
    else
    {
      static_assert(std::is_integral_v<R>, "a native result needs a NativeResult specialisation");
      bs_pushinteger(v, BSInteger(r));
    }
  }
};

namespace detail
{
// Reads argument I at position 2 + I; a position at or above the free variable is missing.
template <class Tuple, size_t I>
bool read_one(HBRINSELVM v, BSInteger top, Tuple &args)
{
  using T = std::tuple_element_t<I, Tuple>;
  const BSInteger idx = BSInteger(2 + I);
  if (idx >= top)
  {
    if constexpr (std::is_same_v<T, HBSOBJECT>)
    {
      // An unchecked value that was not given reads as null.
      std::get<I>(args) = HBSOBJECT{OT_NULL, {}};
      return true;
    }
    return false;
  }
  return NativeArg<T>::read(v, idx, std::get<I>(args));
}

template <class Tuple, size_t... I>
bool read_all(HBRINSELVM v, BSInteger top, Tuple &args, std::index_sequence<I...>)
{
  (void)v, (void)top, (void)args; // a native without parameters reads nothing
  return (read_one<Tuple, I>(v, top, args) && ...);
}
} // namespace detail

// The closure body for natives of type R (*)(A...).
template <class R, class... A>
BSInteger dispatch(HBRINSELVM v)
{
  const BSInteger top = bs_gettop(v);
  BSUserPointer data = nullptr;
  if (BS_FAILED(bs_getuserdata(v, top, &data, nullptr)) || !data)
    return bs_throwerror(v, INCORRECT_ARGUMENT);
  R (*fn)(A...) = *static_cast<R (**)(A...)>(data);
  std::tuple<A...> args;
  if (!detail::read_all(v, top, args, std::index_sequence_for<A...>{}))
    return bs_throwerror(v, INCORRECT_ARGUMENT);
  char error[256];
  if constexpr (std::is_void_v<R>)
  {
    std::apply(fn, args);
    if (take_raised_error(error, sizeof(error)))
      return bs_throwerror(v, error);
    return 0;
  }
  else
  {
    R r = std::apply(fn, args);
    if (take_raised_error(error, sizeof(error)))
      return bs_throwerror(v, error);
    NativeResult<R>::push(v, r);
    return 1;
  }
}

// One root-table slot for the native: a native closure over its signature's thunk, with the
// function's address in an 8-byte userdata as its one free variable.
template <class R, class... A>
void bind_native(HBRINSELVM v, const char *name, R (*function)(A...))
{
  bind(v, name, &dispatch<R, A...>, reinterpret_cast<void *>(function));
}
template <class R, class... A>
void bind_native(const char *name, R (*function)(A...))
{
  bind(name, &dispatch<R, A...>, reinterpret_cast<void *>(function));
}
} // namespace bsnative
