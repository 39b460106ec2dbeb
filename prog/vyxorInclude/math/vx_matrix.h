#pragma once
// Matrices. TMatrix is an affine transform kept as four columns of three floats (m[c][r],
// column 3 the translation). TMatrix4 / TMatrix4D are kept row by row and act on row
// vectors (x, y, z, 1) from the left, so row 3 is the translation.
#include <math/vx_point.h>

struct TMatrix
{
  float m[4][3] = {};

  static constexpr TMatrix identity()
  {
    TMatrix t;
    t.m[0][0] = t.m[1][1] = t.m[2][2] = 1.f;
    return t;
  }
  static constexpr TMatrix zero() { return TMatrix(); }

  constexpr Point3 getcol(int c) const { return {m[c][0], m[c][1], m[c][2]}; }
  constexpr void setcol(int c, const Point3 &v)
  {
    m[c][0] = v.x;
    m[c][1] = v.y;
    m[c][2] = v.z;
  }

  // p.x*m[0] + p.y*m[1] + p.z*m[2] + m[3]
  constexpr Point3 operator*(const Point3 &p) const
  {
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0], p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
      p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
  }
  // The rotation/scale part only (no translation).
  constexpr Point3 transformVector(const Point3 &v) const
  {
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
      v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
  }
  // (a * b) * p == a * (b * p)
  constexpr TMatrix operator*(const TMatrix &b) const
  {
    TMatrix r;
    for (int c = 0; c < 3; c++)
      r.setcol(c, transformVector(b.getcol(c)));
    r.setcol(3, *this * b.getcol(3));
    return r;
  }
  constexpr bool operator==(const TMatrix &) const = default;
};

template <typename F>
struct TMatrix4T
{
  F m[4][4] = {};

  static constexpr TMatrix4T identity()
  {
    TMatrix4T t;
    for (int i = 0; i < 4; i++)
      t.m[i][i] = F(1);
    return t;
  }
  // M[i][j] for row i, column j.
  constexpr F &operator()(int i, int j) { return m[i][j]; }
  constexpr F operator()(int i, int j) const { return m[i][j]; }
  // Row-vector product: (a * b) applies a first, then b.
  constexpr TMatrix4T operator*(const TMatrix4T &b) const
  {
    TMatrix4T r;
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++)
        r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j] + m[i][3] * b.m[3][j];
    return r;
  }
  constexpr bool operator==(const TMatrix4T &) const = default;
};

using TMatrix4 = TMatrix4T<float>;
using TMatrix4D = TMatrix4T<double>;

// The shared identity constants. Code that takes a matrix may recognise these by address (an
// inline variable has one address in the whole program) as the cheap "no transform".
inline constexpr TMatrix4 identity_matrix_4x4 = TMatrix4::identity();
inline constexpr TMatrix identity_tmatrix = TMatrix::identity();
