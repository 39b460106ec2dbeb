#pragma once
// Number conversions of the value tree and its readers (private to the library), defined where
// a plain cast would be undefined.

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace KyNumberConv
{
// Rounds to the nearest float as a C cast does: within half a step above FLT_MAX that is
// FLT_MAX, from there on an infinity of the same sign (the cast itself would be undefined).
inline float narrowToFloat(double d)
{
  constexpr double roundsToInfinity = 0x1.ffffffp127; // halfway between FLT_MAX and 2^128
  if (d >= roundsToInfinity)
    return HUGE_VALF;
  if (d <= -roundsToInfinity)
    return -HUGE_VALF;
  if (d > FLT_MAX)
    return FLT_MAX;
  if (d < -FLT_MAX)
    return -FLT_MAX;
  return static_cast<float>(d);
}

// Truncates toward zero; values outside the 64-bit range saturate and NaN gives 0.
inline int64_t truncToInt(double d)
{
  if (std::isnan(d))
    return 0;
  if (d >= 9223372036854775808.0)
    return INT64_MAX;
  if (d < -9223372036854775808.0)
    return INT64_MIN;
  return static_cast<int64_t>(d);
}
} // namespace KyNumberConv
