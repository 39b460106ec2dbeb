#pragma once
// Number conversions of the value tree and its readers (private to the library), defined where
// a plain cast would be undefined.

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace KyNumberConv
{
// Out of float range saturates to an infinity of the same sign.
inline float narrowToFloat(double d)
{
  if (d > FLT_MAX)
    return HUGE_VALF;
  if (d < -FLT_MAX)
    return -HUGE_VALF;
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
