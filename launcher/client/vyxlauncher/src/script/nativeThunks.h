#pragma once
// The dispatch thunks of launcher natives: one per signature, made from the native's type.
// Arguments sit at stack positions 2, 3, ... (1 is `this`); the native's address is in the
// userdata free variable at the top, above every argument, so the thunk reads only the
// positions below it and never mistakes the free variable for an argument.
#include <brinsel.h>
#include <vxGUIBs/vxGuiBsObject.h>

#include <math.h>
#include <stdint.h>
#include <tuple>
#include <type_traits>
#include <utility>

namespace script
{
inline constexpr const char *INCORRECT_ARGUMENT = "Incorrect function argument";

namespace thunks
{
// Makes the root-table slot (an existing one of that name is replaced).
void bind(const char *name, BSFUNCTION thunk, void *function);

template <class T>
struct Arg;

template <>
struct Arg<const char *>
{
  static bool read(HBRINSELVM v, BSInteger idx, const char *&out)
  {
    return bs_gettype(v, idx) == OT_STRING && BS_SUCCEEDED(bs_getstring(v, idx, &out));
  }
};

template <>
struct Arg<int32_t>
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
struct Arg<bool>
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
struct Arg<HBSOBJECT>
{
  static bool read(HBRINSELVM v, BSInteger idx, HBSOBJECT &out) { return BS_SUCCEEDED(bs_getstackobj(v, idx, &out)); }
};

template <class R>
struct Result
{
  static BSInteger push(HBRINSELVM v, R r)
  {
    if constexpr (std::is_same_v<R, bool>)
      bs_pushbool(v, r ? BSTrue : BSFalse);
    else if constexpr (std::is_same_v<R, const char *>)
      bs_pushstring(v, r ? r : "", -1);
    else if constexpr (std::is_same_v<R, vxgui::Object *>)
      push_gui_object(v, r); // a VxGuiObject instance, null for null

    else
      bs_pushinteger(v, BSInteger(r));
    return 1;
  }
};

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
  return Arg<T>::read(v, idx, std::get<I>(args));
}

template <class Tuple, size_t... I>
bool read_all(HBRINSELVM v, BSInteger top, Tuple &args, std::index_sequence<I...>)
{
  (void)v, (void)top, (void)args; // a native without parameters reads nothing
  return (read_one<Tuple, I>(v, top, args) && ...);
}

template <class R, class... A>
BSInteger dispatch(HBRINSELVM v)
{
  const BSInteger top = bs_gettop(v);
  BSUserPointer data = nullptr;
  if (BS_FAILED(bs_getuserdata(v, top, &data, nullptr)) || !data)
    return bs_throwerror(v, INCORRECT_ARGUMENT);
  R (*fn)(A...) = *static_cast<R (**)(A...)>(data);
  std::tuple<A...> args;
  if (!read_all(v, top, args, std::index_sequence_for<A...>{}))
    return bs_throwerror(v, INCORRECT_ARGUMENT);
  if constexpr (std::is_void_v<R>)
  {
    std::apply(fn, args);
    return 0;
  }
  else
    return Result<R>::push(v, std::apply(fn, args));
}
} // namespace thunks
} // namespace script
