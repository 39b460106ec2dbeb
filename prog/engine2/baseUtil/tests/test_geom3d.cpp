/*
 * Checks 4x4 matrix inversion and reflection, and the 3D tests of boxes, spheres, segments and
 * triangles, on input with known answers. The helpers build a matrix from a flat list of rows and
 * apply it to a point as a row vector, so the tests also pin down that convention. Intersection
 * cases come in pairs on either side of a limit, which shows whether touching counts as a hit.
 * Failed inversions are checked for leaving their outputs alone.
 */
#include <math/vx_geom3d.h>
#include <gtest/gtest.h>

namespace
{
// The point is a row vector with w = 1, so row 3 of the matrix is added as the translation. The
// resulting w is not computed, which limits this helper to matrices without projection.
Point3 transform(const Point3 &p, const TMatrix4 &m)
{
  float v[3];
  for (int j = 0; j < 3; j++)
    v[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
  return Point3(v[0], v[1], v[2]);
}

// Expects exactly 16 values, row by row: the value at index 6 goes to m[1][2].
TMatrix4 from_rows(std::initializer_list<float> v)
{
  TMatrix4 m;
  int i = 0;
  for (float f : v)
    m.m[i / 4][i % 4] = f, i++;
  return m;
}
} // namespace

TEST(Matrix4, InverseAndDeterminant)
{
  TMatrix4 inv;
  // A start value that no case here yields, so a write to det is visible.
  float det = -5;
  ASSERT_TRUE(tmatrix4_inverse(TMatrix4::identity(), inv, det));
  EXPECT_EQ(inv, TMatrix4::identity());
  EXPECT_EQ(det, 1.0f);

  // Lower triangular, so the determinant is the product of the diagonal: 2 * 3 * 4 * 1 = 24.
  TMatrix4 m = from_rows({2, 0, 0, 0, 0, 3, 0, 0, 1, 2, 4, 0, 5, 6, 7, 1});
  EXPECT_DOUBLE_EQ(tmatrix4_det(m), 24.0);
  ASSERT_TRUE(tmatrix4_inverse(m, inv, det));
  TMatrix4 prod = m * inv;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      EXPECT_NEAR(prod.m[i][j], i == j ? 1.0f : 0.0f, 1e-6f);

  // Two equal rows: singular, outputs untouched.
  TMatrix4 sing = from_rows({1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 1, 1});
  TMatrix4 keep = from_rows({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
  inv = keep, det = -5;
  EXPECT_FALSE(tmatrix4_inverse(sing, inv, det));
  EXPECT_EQ(inv, keep);
  EXPECT_EQ(det, -5.0f);
  // The variant without a status falls back to the identity for the same singular matrix.
  EXPECT_EQ(tmatrix4_inverse_or_identity(sing), TMatrix4::identity());

  // The singularity threshold: determinant 1e-16 fails, 1e-14 is inverted.
  struct Case
  {
    double d;
    bool ok;
  } cases[] = {{1e-16, false}, {1e-14, true}};
  for (const Case &c : cases)
  {
    // An identity with one diagonal element replaced by d has determinant d, so the threshold is
    // hit directly, in double and in float.
    TMatrix4D md = TMatrix4D::identity();
    md.m[0][0] = c.d;
    TMatrix4D out;
    double dd = 0;
    EXPECT_EQ(tmatrix4d_inverse(md, out, dd), c.ok) << c.d;
    TMatrix4 mf = TMatrix4::identity();
    mf.m[0][0] = (float)c.d;
    EXPECT_EQ(tmatrix4_inverse(mf, inv, det), c.ok) << c.d;
  }
}

TEST(Matrix4, Reflection)
{
  Point3 r = transform(Point3(1, 2, 3), tmatrix4_reflection(Plane3(Point3(0, 1, 0), 0)));
  EXPECT_EQ(r, Point3(1, -2, 3));
  // This plane is y = 1, so y = 3 lands at 2 * 1 - 3 = -1.
  r = transform(Point3(0, 3, 0), tmatrix4_reflection(Plane3(Point3(0, 1, 0), -1)));
  EXPECT_EQ(r, Point3(0, -1, 0));
}

TEST(Intersect3d, PointInProjectedBox)
{
  BBox3 unit;
  unit.lim[0] = Point3(0, 0, 0), unit.lim[1] = Point3(1, 1, 1);
  // With the identity the box projects to the unit square. The cases show the edge y = 0 counted
  // as inside and the edge y = 1 as outside.
  const TMatrix4 id = TMatrix4::identity();
  struct Case
  {
    Point2 p;
    bool in;
  } cases[] = {{{0.5f, 0.5f}, true}, {{0.5f, 0}, true}, {{1.5f, 0.5f}, false}, {{0.5f, 1}, false}};
  for (const Case &c : cases)
    EXPECT_EQ(point_in_projected_box(c.p, unit, id), c.in) << c.p.x << "," << c.p.y;
  // A default box is empty and contains nothing.
  EXPECT_FALSE(point_in_projected_box({0.5f, 0.5f}, BBox3(), id));
  BBox3 behind = unit;
  // The same square in x and y, but at negative z: depth alone must reject it.
  behind.lim[0].z = -3, behind.lim[1].z = -2;
  EXPECT_FALSE(point_in_projected_box({0.5f, 0.5f}, behind, id));
}

TEST(Intersect3d, TriangleSphere)
{
  // A right triangle in the plane z = 0 with legs of length 2; its long edge lies on x + y = 2.
  const Point3 tri[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  EXPECT_TRUE(test_triangle_sphere(tri, BSphere3(Point3(0.5f, 0.5f, 0), 0.001f)));
  EXPECT_FALSE(test_triangle_sphere(tri, BSphere3(Point3(0.5f, 0.5f, 1), 1.0f))); // touching exactly
  EXPECT_TRUE(test_triangle_sphere(tri, BSphere3(Point3(0.5f, 0.5f, 1), 1.01f)));
  // Closest to a vertex and to an edge, outside the triangle's face.
  EXPECT_TRUE(test_triangle_sphere(tri[0], tri[1], tri[2], BSphere3(Point3(-1, -1, 0), 1.5f)));
  EXPECT_FALSE(test_triangle_sphere(tri[0], tri[1], tri[2], BSphere3(Point3(-1, -1, 0), 1.4f)));
  EXPECT_TRUE(test_triangle_sphere(tri[0], tri[1], tri[2], BSphere3(Point3(1.5f, 1.5f, 0), 0.75f)));
  EXPECT_FALSE(test_triangle_sphere(tri[0], tri[1], tri[2], BSphere3(Point3(1.5f, 1.5f, 0), 0.7f)));
}

TEST(Intersect3d, SegmentAndTriangleCylinder)
{
  // The cylinder runs along z from 0 to 10 with radius 1. A segment lying in the end plane z = 0
  // is a miss, while one passing through both ends along the axis is a hit.
  const Point3 a(0, 0, 0), b(0, 0, 10);
  struct Case
  {
    const char *name;
    Point3 p0, p1;
    bool hit;
  } cases[] = {
    {"crosses the axis halfway", {-5, 0, 5}, {5, 0, 5}, true},
    {"beyond the far end plane", {-5, 0, 11}, {5, 0, 11}, false},
    {"wholly inside", {0.1f, 0, 2}, {0.1f, 0, 8}, true},
    {"passes beside", {-5, 2, 5}, {5, 2, 5}, false},
    {"stops short of the surface", {-5, 0, 5}, {-1.5f, 0, 5}, false},
    {"along the axis through both ends", {0, 0, -5}, {0, 0, 15}, true},
    {"on the near end plane", {-5, 0, 0}, {5, 0, 0}, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(test_segment_cylinder(c.p0, c.p1, a, b, 1.0f), c.hit) << c.name;

  // A large triangle the cylinder pierces without touching its edges.
  EXPECT_TRUE(test_triangle_cylinder({-50, -50, 5}, {50, -50, 5}, {0, 50, 5}, a, b, 1.0f));
  // Its plane is crossed but far outside the triangle.
  EXPECT_FALSE(test_triangle_cylinder({20, 20, 5}, {30, 20, 5}, {20, 30, 5}, a, b, 1.0f));
  // An edge crossing the cylinder.
  EXPECT_TRUE(test_triangle_cylinder({-5, 0, 5}, {5, 0, 5}, {0, 30, 20}, a, b, 1.0f));
  // A triangle beyond the far end.
  EXPECT_FALSE(test_triangle_cylinder({-50, -50, 12}, {50, -50, 12}, {0, 50, 12}, a, b, 1.0f));
}
