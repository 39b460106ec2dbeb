#pragma once
// A plane in space and a line in the plane, both in implicit form.
#include <math/vx_point.h>

// The points p with dot(n, p) + d == 0.
struct Plane3
{
  Point3 n;
  float d = 0;

  constexpr Plane3() = default;
  constexpr Plane3(const Point3 &n_, float d_) : n(n_), d(d_) {}
  constexpr float distance(const Point3 &p) const { return dot(n, p) + d; }
  constexpr bool operator==(const Plane3 &) const = default;
};

// The points p with dot(norm, p) + d == 0; norm is of unit length.
struct Line2
{
  Point2 norm;
  float d = 0;

  constexpr Line2() = default;
  constexpr Line2(const Point2 &n_, float d_) : norm(n_), d(d_) {}
  constexpr float distance(const Point2 &p) const { return dot(norm, p) + d; }
  constexpr bool operator==(const Line2 &) const = default;
};
