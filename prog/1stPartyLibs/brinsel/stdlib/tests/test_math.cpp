// The math functions against the C library's single-precision functions, bit for bit, over
// inputs across their domains; the constants; abs on the low 32 bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/stdvm.h"

namespace
{
// Calls the root function with the arguments; its float result.
bool call_float(StdVM &vm, const char *name, std::initializer_list<float> args, float &out)
{
  // The saved top lets the settop at the end drop the function, its arguments and any result,
  // whether or not the call worked.
  BSInteger top = bs_gettop(vm.v);
  bs_pushroottable(vm.v);
  bs_pushstring(vm.v, name, -1);
  bs_get(vm.v, -2);
  // The second root table is the callee's this, which is why the call counts one more than args.
  bs_pushroottable(vm.v);
  for (float a : args)
    bs_pushfloat(vm.v, a);
  // The type is checked before the read, so a function that returns an integer counts as a
  // failure.
  bool ok = BS_SUCCEEDED(bs_call(vm.v, BSInteger(args.size()) + 1, BSTrue, BSFalse)) && bs_gettype(vm.v, -1) == OT_FLOAT &&
            BS_SUCCEEDED(bs_getfloat(vm.v, -1, &out));
  bs_settop(vm.v, top);
  return ok;
}

// Any two NaNs match whatever their payload; otherwise the bytes decide, so 0.0 and -0.0 differ
// although == calls them equal.
bool same_bits(float a, float b)
{
  if (std::isnan(a) && std::isnan(b))
    return true;
  return memcmp(&a, &b, sizeof(float)) == 0;
}

TEST(Math, MatchesTheCLibrary)
{
  StdVM vm;
  struct
  {
    const char *name;
    float (*f)(float);
  } unary[] = {{"sqrt", sqrtf}, {"sin", sinf}, {"cos", cosf}, {"asin", asinf}, {"acos", acosf}, {"log", logf},
    {"log10", log10f}, {"tan", tanf}, {"atan", atanf}, {"floor", floorf}, {"ceil", ceilf}, {"round", roundf}, {"exp", expf},
    {"fabs", fabsf}};
  // 88 and 89 lie on either side of the point where expf overflows to infinity, and -104
  // underflows to zero.
  std::vector<float> inputs = {0.0f, -0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 2.5f, -2.5f, 3.1415927f, 100.0f, 1e-30f, 88.0f, 89.0f,
    -104.0f, 1e30f, INFINITY, -INFINITY, NAN};
  // Steps from -50 to about 52.2, so sqrt, log, asin and acos also get arguments outside their
  // domains and must give NaN.
  for (int i = 0; i < 200; i++)
    inputs.push_back(-50.0f + float(i) * 0.5137f);
  for (auto &u : unary)
    for (float x : inputs)
    {
      float got;
      // ASSERT, because got is unset when the call fails.
      ASSERT_TRUE(call_float(vm, u.name, {x}, got)) << u.name;
      EXPECT_TRUE(same_bits(got, u.f(x))) << u.name << "(" << x << ") = " << got << ", C: " << u.f(x);
    }
  for (float x : inputs)
    for (float y : {0.0f, -1.0f, 0.5f, 2.0f, 3.0f, -2.5f, INFINITY})
    {
      float got;
      ASSERT_TRUE(call_float(vm, "atan2", {x, y}, got));
      EXPECT_TRUE(same_bits(got, atan2f(x, y))) << "atan2(" << x << ", " << y << ")";
      ASSERT_TRUE(call_float(vm, "pow", {x, y}, got));
      EXPECT_TRUE(same_bits(got, powf(x, y))) << "pow(" << x << ", " << y << ")";
    }
}

TEST(Math, ConstantsAndIntegers)
{
  StdVM vm;
  EXPECT_EQ(vm.eval("format(\"%.9g %.9g %d\", PI, FLT_MAX, RAND_MAX)"), "3.14159274 3.40282347e+38 2147483647");
  EXPECT_EQ(vm.eval("typeof PI + typeof FLT_MAX + typeof RAND_MAX"), "floatfloatinteger");
  // The low 32 bits are read as signed: 4294967295 becomes -1 and gives 1, while the lowest 64-bit
  // integer has only zeros there.
  EXPECT_EQ(vm.eval("abs(-2147483648)"), "2147483648");
  EXPECT_EQ(vm.eval("abs(4294967295)"), "1");
  EXPECT_EQ(vm.eval("abs(-9223372036854775807 - 1)"), "0");
  EXPECT_EQ(vm.eval("abs(2.7)"), "2");
  EXPECT_EQ(vm.eval("typeof floor(2)"), "float");
  // Halves round away from zero; rounding to even would give -2.0.
  EXPECT_EQ(vm.eval("format(\"%.1f\", round(-2.5))"), "-3.0");
  // srand takes the low 32 bits: seeds 1 and 2^32 + 1 give the same sequence
  EXPECT_EQ(vm.eval("(function() { srand(1); local a = rand(); srand(0x100000001); return a == rand() })()"), "true");
  EXPECT_EQ(vm.eval("srand(1.9)"), "null");
}
} // namespace
