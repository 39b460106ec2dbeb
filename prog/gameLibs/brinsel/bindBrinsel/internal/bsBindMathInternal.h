#pragma once
// Shared pieces of the math bindings: argument reads that test before they read, the value
// a constructor gives its instance, result pushes, and the registration of the parts in
// their own files.
#include <bsBinding.h>
#include <bsplus.h>

namespace bsmath
{
// A number at stack slot i (absent counts as no number).
bool number_at(HBRINSELVM v, BSInteger i, float &out);
bool integer_at(HBRINSELVM v, BSInteger i, BSInteger &out);
// Constructors and set: the fatal report of a wrong number of arguments.
[[noreturn]] void invalid_param_count(HBRINSELVM v);

// The native value of `this` when it is an instance of T's class with its value.
template <typename T>
T *self(HBRINSELVM v)
{
  return static_cast<T *>(bsplus_get_checked_ptr(v, 1, bsplus_class_tag<T>()));
}
// The native value of an instance of T's class at slot i; null for anything else.
template <typename T>
const T *arg(HBRINSELVM v, BSInteger i)
{
  return i <= bs_gettop(v) ? static_cast<const T *>(bsplus_get_checked_ptr(v, i, bsplus_class_tag<T>())) : nullptr;
}

// The constructor's value of `this`, set to def: the instance's own value when it has one
// (a constructor called again reuses it, so views into it stay valid), else a new one it
// owns. Null when `this` is no instance of T's class.
template <typename T>
T *init_value(HBRINSELVM v, const T &def)
{
  if (!bsplus_is_instance_of(v, 1, bsplus_class_tag<T>()))
    return nullptr;
  T *p = static_cast<T *>(bsplus_get_instance_ptr(v, 1));
  if (p)
  {
    *p = def;
    return p;
  }
  p = new T(def);
  bs_setinstanceup(v, 1, p);
  bs_setreleasehook(v, 1, &bsplus_release_native<T>);
  return p;
}

// The start every constructor shares: `this` gets its value set to def; no arguments keep
// it, one instance of the class is copied. Null when the constructor is done (its result in
// r); otherwise the value, for the forms with more arguments.
template <typename T>
T *ctor_value(HBRINSELVM v, const T &def, BSInteger &r)
{
  r = 0;
  T *p = init_value<T>(v, def);
  if (!p)
  {
    r = bsplus_bad_argument(v);
    return nullptr;
  }
  const BSInteger n = bs_gettop(v) - 1;
  if (n > 1)
    return p;
  if (n == 1)
  {
    if (const T *src = arg<T>(v, 2))
      *p = *src;
    else
      r = bsplus_bad_argument(v);
  }
  return nullptr;
}

// A result as a new instance; no value when it cannot be made.
template <typename T>
BSInteger push_copy(HBRINSELVM v, const T &value)
{
  return bsplus_push_instance_copy(v, value) ? 1 : 0;
}

// A raw member: the function reads its arguments itself (type mask "*").
inline void raw(const BrinselObject &cls, const char *name, BSFUNCTION f)
{
  BrinselVM::CreateFunctionInTable(cls, f, name, "*");
}
} // namespace bsmath

void register_bezier_spline(HBRINSELVM v);
void register_math_table(HBRINSELVM v);
