#pragma once
// Constants shared by the math types.
#include <bit>
#include <stdint.h>

// The "infinite" extent of an empty box: a quarter of the largest float, so sums and
// differences of a few such values stay finite.
inline constexpr float MATH_HUGE = std::bit_cast<float>(uint32_t(0x7E7FFFFF));

inline constexpr float MATH_PI = 3.14159265f;
inline constexpr float DEG_TO_RAD = 0.017453292f;
