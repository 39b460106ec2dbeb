/*
 * Plain integer vectors that start at zero, compare exactly and, for two and three components, add
 * and subtract component by component.
 */
#pragma once
// Integer points (signed 32-bit components).
#include <stdint.h>

struct IPoint2
{
  int32_t x = 0, y = 0;

  constexpr IPoint2() = default;
  constexpr IPoint2(int32_t x_, int32_t y_) : x(x_), y(y_) {}
  // Sums and differences are not checked: the components are signed, so a result outside the
  // 32-bit range is undefined behaviour, and callers must keep coordinates small enough.
  constexpr IPoint2 operator+(const IPoint2 &o) const { return {x + o.x, y + o.y}; }
  constexpr IPoint2 operator-(const IPoint2 &o) const { return {x - o.x, y - o.y}; }
  constexpr bool operator==(const IPoint2 &) const = default;
};

struct IPoint3
{
  int32_t x = 0, y = 0, z = 0;

  constexpr IPoint3() = default;
  constexpr IPoint3(int32_t x_, int32_t y_, int32_t z_) : x(x_), y(y_), z(z_) {}
  constexpr IPoint3 operator+(const IPoint3 &o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr IPoint3 operator-(const IPoint3 &o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr bool operator==(const IPoint3 &) const = default;
};

// Has no arithmetic, only storage and equality over all four components.
struct IPoint4
{
  int32_t x = 0, y = 0, z = 0, w = 0;

  constexpr IPoint4() = default;
  constexpr IPoint4(int32_t x_, int32_t y_, int32_t z_, int32_t w_) : x(x_), y(y_), z(z_), w(w_) {}
  constexpr bool operator==(const IPoint4 &) const = default;
};
