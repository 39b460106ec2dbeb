/*
 * Float colours do arithmetic component by component, while the packed form only stores four bytes
 * in one word and takes them apart again. Nothing here converts between the two, so scaling and
 * clamping to bytes are left to the caller.
 */
#pragma once
// Colour value types. Components are never clamped here: values outside 0..1 are legal.
#include <stdint.h>

struct Color3
{
  float r = 0, g = 0, b = 0;

  constexpr Color3() = default;
  constexpr Color3(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}

  // Any index other than 0 or 1 selects b, so a bad index is not detected.
  constexpr float &operator[](int i) { return i == 0 ? r : (i == 1 ? g : b); }
  constexpr float operator[](int i) const { return i == 0 ? r : (i == 1 ? g : b); }
  constexpr Color3 operator+(const Color3 &o) const { return {r + o.r, g + o.g, b + o.b}; }
  constexpr Color3 operator-(const Color3 &o) const { return {r - o.r, g - o.g, b - o.b}; }
  constexpr Color3 operator*(const Color3 &o) const { return {r * o.r, g * o.g, b * o.b}; }
  constexpr Color3 operator*(float k) const { return {r * k, g * k, b * k}; }
  constexpr bool operator==(const Color3 &) const = default;
};

struct Color4
{
  float r = 0, g = 0, b = 0, a = 0;

  constexpr Color4() = default;
  // Alpha defaults to opaque here, but a default-constructed colour has alpha 0.
  constexpr Color4(float r_, float g_, float b_, float a_ = 1.f) : r(r_), g(g_), b(b_), a(a_) {}
  constexpr Color4(const Color3 &c, float a_) : r(c.r), g(c.g), b(c.b), a(a_) {}

  constexpr Color3 rgb() const { return {r, g, b}; }
  // Alpha takes part in the arithmetic like the other components: adding two opaque colours gives
  // alpha 2.
  constexpr Color4 operator+(const Color4 &o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
  constexpr Color4 operator-(const Color4 &o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
  constexpr Color4 operator*(const Color4 &o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
  constexpr Color4 operator*(float k) const { return {r * k, g * k, b * k, a * k}; }
  constexpr bool operator==(const Color4 &) const = default;
};

// Packed 32-bit colour: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
struct E3DCOLOR
{
  uint32_t u = 0;

  constexpr E3DCOLOR() = default;
  constexpr explicit E3DCOLOR(uint32_t packed) : u(packed) {}
  // Each byte is widened to unsigned before shifting, because a byte promotes to signed int and
  // 255 << 24 does not fit there. Example: (255, 128, 0) with the default alpha packs to
  // 0xFFFF8000.
  constexpr E3DCOLOR(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_ = 255) :
    u((uint32_t(a_) << 24) | (uint32_t(r_) << 16) | (uint32_t(g_) << 8) | uint32_t(b_))
  {}

  constexpr uint8_t a() const { return uint8_t(u >> 24); }
  constexpr uint8_t r() const { return uint8_t(u >> 16); }
  constexpr uint8_t g() const { return uint8_t(u >> 8); }
  constexpr uint8_t b() const { return uint8_t(u); }
  constexpr bool operator==(const E3DCOLOR &) const = default;
};
