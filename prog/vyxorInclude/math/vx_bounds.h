/*
 * Float boxes grow by taking in points: the default state is inverted, so the first point added
 * becomes both corners. Width and centre come straight from the corners and mean nothing while the
 * box is empty. The integer boxes and the sphere are plain values to store and compare.
 */
#pragma once
// Bounding boxes and spheres. lim[0] is the minimum corner, lim[1] the maximum. An empty
// float box holds +MATH_HUGE in its minimum and -MATH_HUGE in its maximum corner.
#include <math/vx_ipoint.h>
#include <math/vx_mathBase.h>
#include <math/vx_point.h>

struct BBox2
{
  Point2 lim[2] = {{MATH_HUGE, MATH_HUGE}, {-MATH_HUGE, -MATH_HUGE}};

  constexpr BBox2() = default;
  constexpr BBox2(const Point2 &mn, const Point2 &mx) : lim{mn, mx} {}

  constexpr void setempty() { *this = BBox2(); }
  // The comparison is strict, so a box around a single point has zero width but is not empty.
  constexpr bool isempty() const { return lim[0].x > lim[1].x || lim[0].y > lim[1].y; }
  constexpr BBox2 &operator+=(const Point2 &p)
  {
    lim[0].x = p.x < lim[0].x ? p.x : lim[0].x;
    lim[0].y = p.y < lim[0].y ? p.y : lim[0].y;
    lim[1].x = p.x > lim[1].x ? p.x : lim[1].x;
    lim[1].y = p.y > lim[1].y ? p.y : lim[1].y;
    return *this;
  }
  constexpr Point2 width() const { return lim[1] - lim[0]; }
  constexpr Point2 center() const { return (lim[0] + lim[1]) * 0.5f; }
  constexpr bool operator==(const BBox2 &) const = default;
};

struct BBox3
{
  Point3 lim[2] = {{MATH_HUGE, MATH_HUGE, MATH_HUGE}, {-MATH_HUGE, -MATH_HUGE, -MATH_HUGE}};

  constexpr BBox3() = default;
  constexpr BBox3(const Point3 &mn, const Point3 &mx) : lim{mn, mx} {}

  constexpr void setempty() { *this = BBox3(); }
  // Empty when any minimum component exceeds its maximum.
  constexpr bool isempty() const { return lim[0].x > lim[1].x || lim[0].y > lim[1].y || lim[0].z > lim[1].z; }
  // Both corners are tested for every point, since the first one must set both: (1, 2, 3) and then
  // (0, 5, 3) give (0, 2, 3) to (1, 5, 3). A NaN component fails both comparisons and leaves its
  // axis unchanged.
  constexpr BBox3 &operator+=(const Point3 &p)
  {
    for (int i = 0; i < 3; i++)
    {
      lim[0][i] = p[i] < lim[0][i] ? p[i] : lim[0][i];
      lim[1][i] = p[i] > lim[1][i] ? p[i] : lim[1][i];
    }
    return *this;
  }
  constexpr Point3 width() const { return lim[1] - lim[0]; }
  constexpr Point3 center() const { return (lim[0] + lim[1]) * 0.5f; }
  constexpr bool operator==(const BBox3 &) const = default;
};

struct IBBox2
{
  // Both corners start at (0, 0), so a default integer box is a point, not an empty box.
  IPoint2 lim[2];
  constexpr bool operator==(const IBBox2 &) const = default;
};

struct IBBox3
{
  IPoint3 lim[2];
  constexpr bool operator==(const IBBox3 &) const = default;
};

struct BSphere3
{
  Point3 c;
  // Only the constructor derives r2; code that changes r must set r2 as well (r = 3 needs r2 = 9).
  float r = 0, r2 = 0; // radius and radius squared

  constexpr BSphere3() = default;
  constexpr BSphere3(const Point3 &c_, float r_) : c(c_), r(r_), r2(r_ * r_) {}
  constexpr bool operator==(const BSphere3 &) const = default;
};
