// Math functions over the C library's single-precision calls.
#include "bsstdmath.h"
#include "internal/bsstdinternal.h"
#include <math.h>
#include <stdlib.h>

namespace
{
// The C function is a template argument, so each instantiation is a plain native function that
// fits the table below. Slot 1 holds this, so the argument sits in slot 2. Input outside a
// function's domain raises no script error: sqrt of -1 pushes NaN.
template <float (*F)(float)>
BSInteger unary(HBRINSELVM v)
{
  BSFloat f = 0;
  bs_getfloat(v, 2, &f);
  bs_pushfloat(v, F(f));
  return 1;
}

template <float (*F)(float, float)>
BSInteger binary(HBRINSELVM v)
{
  BSFloat a = 0, b = 0;
  bs_getfloat(v, 2, &a);
  bs_getfloat(v, 3, &b);
  bs_pushfloat(v, F(a, b));
  return 1;
}

BSInteger math_srand(HBRINSELVM v)
{
  BSInteger seed;
  if (BS_FAILED(bs_getinteger(v, 2, &seed)))
    return bs_throwerror(v, "invalid param");
  // Seeds that agree in their low 32 bits start the same sequence.
  srand(unsigned(uint32_t(seed)));
  return 0;
}

BSInteger math_rand(HBRINSELVM v)
{
  bs_pushinteger(v, rand());
  return 1;
}

// The low 32 bits as a signed number, made non-negative.
BSInteger math_abs(HBRINSELVM v)
{
  BSInteger n = 0;
  bs_getinteger(v, 2, &n);
  // -5 gives 5. Where BSInteger is wider than 32 bits, 4294967295 has all low bits set, reads as
  // -1 and gives 1.
  BSInteger low = int32_t(uint32_t(uint64_t(n)));
  bs_pushinteger(v, low < 0 ? -low : low);
  return 1;
}

// The counts include this, hence 2 for one argument and 3 for two.
const BSRegFunction mathlib_funcs[] = {
  {"sqrt", unary<sqrtf>, 2, ".n"},
  {"sin", unary<sinf>, 2, ".n"},
  {"cos", unary<cosf>, 2, ".n"},
  {"asin", unary<asinf>, 2, ".n"},
  {"acos", unary<acosf>, 2, ".n"},
  {"log", unary<logf>, 2, ".n"},
  {"log10", unary<log10f>, 2, ".n"},
  {"tan", unary<tanf>, 2, ".n"},
  {"atan", unary<atanf>, 2, ".n"},
  {"atan2", binary<atan2f>, 3, ".nn"},
  {"pow", binary<powf>, 3, ".nn"},
  {"floor", unary<floorf>, 2, ".n"},
  {"ceil", unary<ceilf>, 2, ".n"},
  {"round", unary<roundf>, 2, ".n"},
  {"exp", unary<expf>, 2, ".n"},
  {"srand", math_srand, 2, ".n"},
  {"rand", math_rand, 1, nullptr},
  {"fabs", unary<fabsf>, 2, ".n"},
  {"abs", math_abs, 2, ".n"},
  {nullptr, nullptr, 0, nullptr},
};
} // namespace

BSRESULT bsstd_register_mathlib(HBRINSELVM v)
{
  bsstd_add_natives(v, mathlib_funcs, true);
  bsstd_setinteger(v, "RAND_MAX", RAND_MAX);
  // The key goes on before the value, which leaves the table at -3 for bs_newslot.
  bs_pushstring(v, "PI", -1);
  bs_pushfloat(v, 3.1415927f);
  bs_newslot(v, -3, BSFalse);
  bs_pushstring(v, "FLT_MAX", -1);
  bs_pushfloat(v, 3.4028235e38f);
  bs_newslot(v, -3, BSFalse);
  return BS_OK;
}
