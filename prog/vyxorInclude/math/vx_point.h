/*
 * Supplies the small value types that the matrix, plane and noise headers build on; they hold
 * plain floats, start at zero and own nothing, so copies are independent. Arithmetic builds a new
 * value, and the compound operators assign that value back to the object. Everything except length
 * and normalize is constexpr, which lets TMatrix and the planes work in constant expressions.
 */
#pragma once
// Float points and vectors in the plane and in space.

struct Point2
{
  float x = 0, y = 0;

  constexpr Point2() = default;
  constexpr Point2(float x_, float y_) : x(x_), y(y_) {}

  // No range check: 0 selects x and any other index selects y.
  constexpr float &operator[](int i) { return i == 0 ? x : y; }
  constexpr float operator[](int i) const { return i == 0 ? x : y; }
  constexpr Point2 operator+(const Point2 &o) const { return {x + o.x, y + o.y}; }
  constexpr Point2 operator-(const Point2 &o) const { return {x - o.x, y - o.y}; }
  constexpr Point2 operator-() const { return {-x, -y}; }
  constexpr Point2 operator*(float k) const { return {x * k, y * k}; }
  constexpr Point2 operator/(float k) const { return {x / k, y / k}; }
  // The whole sum is built before it is stored, so p += p is well defined.
  constexpr Point2 &operator+=(const Point2 &o) { return *this = *this + o; }
  constexpr Point2 &operator-=(const Point2 &o) { return *this = *this - o; }
  constexpr Point2 &operator*=(float k) { return *this = *this * k; }
  // Exact comparison per component, without tolerance: 0 equals -0, and a NaN makes a point
  // unequal even to itself.
  constexpr bool operator==(const Point2 &) const = default;
  constexpr float lengthSq() const { return x * x + y * y; }
};

struct Point3
{
  float x = 0, y = 0, z = 0;

  constexpr Point3() = default;
  constexpr Point3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  // Any index other than 0 and 1 selects z, so 3 or -1 does too.
  constexpr float &operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  constexpr Point3 operator+(const Point3 &o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Point3 operator-(const Point3 &o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Point3 operator-() const { return {-x, -y, -z}; }
  constexpr Point3 operator*(float k) const { return {x * k, y * k, z * k}; }
  constexpr Point3 operator/(float k) const { return {x / k, y / k, z / k}; }
  constexpr Point3 &operator+=(const Point3 &o) { return *this = *this + o; }
  constexpr Point3 &operator-=(const Point3 &o) { return *this = *this - o; }
  constexpr Point3 &operator*=(float k) { return *this = *this * k; }
  constexpr bool operator==(const Point3 &) const = default;
  // Needs no square root: (1, 2, 2) gives 9 for a length of 3, so compare it with a squared limit.
  constexpr float lengthSq() const { return x * x + y * y + z * z; }
};

// w is an ordinary fourth component: it starts at 0, not 1, and is added, scaled and compared like
// the rest.
struct Point4
{
  float x = 0, y = 0, z = 0, w = 0;

  constexpr Point4() = default;
  constexpr Point4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  constexpr Point4 operator+(const Point4 &o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
  constexpr Point4 operator-(const Point4 &o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
  constexpr Point4 operator*(float k) const { return {x * k, y * k, z * k, w * k}; }
  constexpr bool operator==(const Point4 &) const = default;
};

constexpr float dot(const Point2 &a, const Point2 &b) { return a.x * b.x + a.y * b.y; }
constexpr float dot(const Point3 &a, const Point3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Positive when b turns counter-clockwise from a (y axis up).
constexpr float cross(const Point2 &a, const Point2 &b) { return a.x * b.y - a.y * b.x; }
// Perpendicular to both inputs; x cross y gives +z, swapping the arguments flips the sign, and
// parallel vectors give zero.
constexpr Point3 cross(const Point3 &a, const Point3 &b)
{
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length(const Point2 &a);
float length(const Point3 &a);
// Zero vectors stay zero.
Point2 normalize(const Point2 &a);
Point3 normalize(const Point3 &a);
