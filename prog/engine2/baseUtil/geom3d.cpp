/*
 * Inverts and reflects 4x4 matrices, tests a screen point against a projected box, and tests
 * triangles and segments against spheres and cylinders. Points are row vectors, so a matrix holds
 * its translation in row 3. The determinant, the distance to a triangle and the cylinder's ranges
 * are worked out in double, though most inputs are float. The triangle-cylinder test builds on the
 * segment test: it tries the three edges first and then the cylinder's axis against the triangle's
 * inside. Nothing is kept between calls.
 */
#include <math/vx_geom3d.h>
#include <math.h>
#include <utility>

namespace
{
// Expands along the first chosen row. Each element is widened to double before it is multiplied,
// which keeps float matrices from losing digits when the products cancel.
template <typename F>
double det3(const F m[4][4], int r0, int r1, int r2, int c0, int c1, int c2)
{
  auto e = [&](int r, int c) { return (double)m[r][c]; };
  return e(r0, c0) * (e(r1, c1) * e(r2, c2) - e(r1, c2) * e(r2, c1)) -
         e(r0, c1) * (e(r1, c0) * e(r2, c2) - e(r1, c2) * e(r2, c0)) +
         e(r0, c2) * (e(r1, c0) * e(r2, c1) - e(r1, c1) * e(r2, c0));
}

// Cofactor of element (i, j): the signed determinant of the matrix without row i, column j.
template <typename F>
double cofactor(const F m[4][4], int i, int j)
{
  int r[3], c[3];
  for (int k = 0, n = 0; k < 4; k++)
    if (k != i)
      r[n++] = k;
  for (int k = 0, n = 0; k < 4; k++)
    if (k != j)
      c[n++] = k;
  double d = det3(m, r[0], r[1], r[2], c[0], c[1], c[2]);
  return ((i + j) & 1) ? -d : d;
}

template <typename F>
double det4(const F m[4][4])
{
  double d = 0;
  for (int j = 0; j < 4; j++)
    d += (double)m[0][j] * cofactor(m, 0, j);
  return d;
}

// Inverse as the transposed cofactor matrix over the determinant. The determinant reuses the
// cofactors of row 0 instead of computing them again.
template <typename F, typename D>
bool inverse4(const TMatrix4T<F> &m, TMatrix4T<F> &out, D &det_out)
{
  double cof[4][4];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      cof[i][j] = cofactor(m.m, i, j);
  double det = 0;
  for (int j = 0; j < 4; j++)
    det += (double)m.m[0][j] * cof[0][j];
  // The negated comparison also refuses a NaN determinant. The limit is absolute, so a plain scale
  // by 1e-6 on three axes, with determinant 1e-18, counts as singular. Neither output is written
  // on failure.
  if (!(fabs(det) >= (double)1e-15f))
    return false;
  // Built apart from the output, so that a caller may pass the same matrix as input and output.
  TMatrix4T<F> r;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      r.m[i][j] = (F)(cof[j][i] / det);
  out = r;
  det_out = (D)det;
  return true;
}

Point2 project(const Point3 &p, const TMatrix4 &m)
{
  float v[4];
  for (int j = 0; j < 4; j++)
    v[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
  // A point with w = 0 has no finite projection; its undivided x and y are used so that no
  // infinity gets into the caller's bounds.
  if (v[3] != 0)
    return Point2(v[0] / v[3], v[1] / v[3]);
  return Point2(v[0], v[1]);
}

// Zero counts as positive, so the result is never 0 and between_edges() can compare two signs by
// negation.
int sign_pos(float v) { return v >= 0 ? 1 : -1; }

// Both edges must run the same way: a point between them is then left of one and right of the
// other. With edges along y = 0 and y = 1, both towards +x, y = 0.5 gives signs + and - and
// passes, while y = 2 gives + and + and fails.
bool between_edges(const Point2 &p, const Point2 &s, const Point2 &t, const Point2 &s2, const Point2 &t2)
{
  return sign_pos(cross(t - s, p - s)) == -sign_pos(cross(t2 - s2, p - s2));
}

// Squared distance from p to the triangle (region-based closest point).
double point_triangle_dist2(const Point3 &p, const Point3 &v0, const Point3 &v1, const Point3 &v2)
{
  // A triangle point is v0 + s*e0 + t*e1, and the squared distance is a quadratic in s and t. Here
  // both are still multiplied by det, so the region is chosen without a division. For the triangle
  // (0,0,0), (1,0,0), (0,1,0) and p = (0.25,0.25,2), s = t = 0.25 with det 1, which is region 0,
  // and the result is 4.
  Point3 e0 = v1 - v0, e1 = v2 - v0, dv = v0 - p;
  double a = dot(e0, e0), b = dot(e0, e1), c = dot(e1, e1), d = dot(e0, dv), e = dot(e1, dv), f = dot(dv, dv);
  double det = fabs(a * c - b * b);
  double s = b * e - c * d, t = b * d - a * e;
  auto clamp01 = [](double v) { return v < 0 ? 0 : v > 1 ? 1 : v; };
  if (s + t <= det)
  {
    if (s < 0)
    {
      if (t < 0)
      { // region 4
        // Beyond the corner v0 either edge may hold the nearest point. A negative d means that the
        // distance falls on leaving v0 along e0, so that edge is taken.
        if (d < 0)
          t = 0, s = -d >= a ? 1 : -d / a;
        else
          s = 0, t = e >= 0 ? 0 : (-e >= c ? 1 : -e / c);
      }
      else // region 3
        s = 0, t = e >= 0 ? 0 : (-e >= c ? 1 : -e / c);
    }
    else if (t < 0) // region 5
      t = 0, s = d >= 0 ? 0 : (-d >= a ? 1 : -d / a);
    else
    { // region 0
      double inv = det > 0 ? 1.0 / det : 0;
      s *= inv, t *= inv;
    }
  }
  else
  {
    if (s < 0)
    { // region 2
      // Beyond the corner v2: the two sums tell whether the distance falls on leaving v2 along the
      // slanted edge, where s + t = 1. If not, the nearest point is on the edge s = 0.
      double tmp0 = b + d, tmp1 = c + e;
      if (tmp1 > tmp0)
      {
        double numer = tmp1 - tmp0, denom = a - 2 * b + c;
        s = numer >= denom ? 1 : numer / denom;
        t = 1 - s;
      }
      else
        s = 0, t = tmp1 <= 0 ? 1 : (e >= 0 ? 0 : -e / c);
    }
    else if (t < 0)
    { // region 6
      // The mirror of region 2 about the corner v1, with the parts of s and t exchanged.
      double tmp0 = b + e, tmp1 = a + d;
      if (tmp1 > tmp0)
      {
        double numer = tmp1 - tmp0, denom = a - 2 * b + c;
        t = numer >= denom ? 1 : numer / denom;
        s = 1 - t;
      }
      else
        t = 0, s = tmp1 <= 0 ? 1 : (d >= 0 ? 0 : -d / a);
    }
    else
    { // region 1
      // The nearest point is on the slanted edge. A numerator of 0 or less stops at v2, one at or
      // above the squared edge length stops at v1.
      double numer = (c + e) - (b + d);
      if (numer <= 0)
        s = 0;
      else
      {
        double denom = a - 2 * b + c;
        s = numer >= denom ? 1 : numer / denom;
      }
      t = 1 - s;
    }
  }
  s = clamp01(s), t = clamp01(t);
  double dist2 = a * s * s + 2 * b * s * t + c * t * t + 2 * d * s + 2 * e * t + f;
  return dist2;
}

// The axis as start point, direction and length, with the radius squared so that tests need no
// square root of a distance.
struct Cylinder
{
  Point3 a, dir;
  double len, r2;
  Cylinder(const Point3 &a_, const Point3 &b, float radius) : a(a_)
  {
    Point3 ab = b - a;
    // The floor keeps equal end points from dividing by zero. The direction is then a zero vector,
    // the axial coordinate is 0, and no segment can hit.
    len = sqrt(fmax((double)ab.lengthSq(), 0.1));
    dir = ab * (float)(1.0 / len);
    r2 = (double)radius * radius;
  }
};

// Whether some point of p0->p1 lies inside the solid cylinder with its end planes
// excluded: the parameter range where the point is within the radius is intersected with
// the open range where its axial coordinate lies between the end planes.
bool segment_hits(const Cylinder &cyl, const Point3 &p0, const Point3 &p1)
{
  // Splits the segment into its coordinate along the axis (h0 at p0, changing by hd) and the part
  // across it (wp, changing by dp). The point is within the radius where A*t*t + B*t + C <= 0.
  const Point3 D = p1 - p0, w0 = p0 - cyl.a;
  double h0 = dot(cyl.dir, w0), hd = dot(cyl.dir, D);
  double wp[3] = {w0.x - cyl.dir.x * h0, w0.y - cyl.dir.y * h0, w0.z - cyl.dir.z * h0};
  double dp[3] = {D.x - cyl.dir.x * hd, D.y - cyl.dir.y * hd, D.z - cyl.dir.z * hd};
  double A = dp[0] * dp[0] + dp[1] * dp[1] + dp[2] * dp[2];
  double B = 2 * (wp[0] * dp[0] + wp[1] * dp[1] + wp[2] * dp[2]);
  double C = wp[0] * wp[0] + wp[1] * wp[1] + wp[2] * wp[2] - cyl.r2;

  double lo = 0, hi = 1;
  // The segment runs along the axis or has no length, so its distance from the axis is constant:
  // it is outside throughout or within the radius throughout.
  if (A < 1e-12)
  {
    if (C > 0)
      return false;
  }
  else
  {
    double disc = B * B - 4 * A * C;
    if (disc < 0)
      return false;
    double sq = sqrt(disc);
    // Roots outside 0..1 may leave lo above hi, which the tests below reject. Crossing a cylinder
    // of radius 1 through its axis from -2 to 2 gives A = 16, B = -16, C = 3 and the range 0.25 to
    // 0.75.
    lo = fmax(lo, (-B - sq) / (2 * A));
    hi = fmin(hi, (-B + sq) / (2 * A));
  }
  // The axial coordinate does not change, so it is tested once, which also avoids dividing by hd.
  if (fabs(hd) < 1e-12)
    return h0 > 0 && h0 < cyl.len && lo <= hi;
  double ta = (0 - h0) / hd, tb = (cyl.len - h0) / hd;
  // The end planes are met in reverse order when the segment runs against the axis.
  if (ta > tb)
    std::swap(ta, tb);
  lo = fmax(lo, ta), hi = fmin(hi, tb);
  // Strict, as the end planes are excluded: a segment that ends exactly on one gives lo == hi and
  // misses.
  return lo < hi;
}

// Expects p in the triangle's plane. Either winding works and edges count as inside, but a zero
// normal would make every side 0 and let any point through, so the caller rules that out first.
bool point_in_triangle(const Point3 &p, const Point3 &v0, const Point3 &v1, const Point3 &v2)
{
  Point3 n = cross(v1 - v0, v2 - v0);
  auto side = [&](const Point3 &s, const Point3 &e) { return dot(cross(e - s, p - s), n); };
  float a = side(v0, v1), b = side(v1, v2), c = side(v2, v0);
  return (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
}
} // namespace

double tmatrix4_det(const TMatrix4 &m) { return det4(m.m); }

bool tmatrix4_inverse(const TMatrix4 &m, TMatrix4 &out, float &det) { return inverse4(m, out, det); }

bool tmatrix4d_inverse(const TMatrix4D &m, TMatrix4D &out, double &det) { return inverse4(m, out, det); }

// For callers that can't handle failure: a matrix refused as singular yields the identity.
TMatrix4 tmatrix4_inverse_or_identity(const TMatrix4 &m)
{
  TMatrix4 r;
  float det;
  return tmatrix4_inverse(m, r, det) ? r : TMatrix4::identity();
}

// Maps p to p - 2 * (n.p + d) * n, which is a reflection only for a unit normal. For the plane y =
// 3 (n = (0,1,0), d = -3) row 3 holds 6 in y, so y = 1 goes to -1 + 6 = 5.
TMatrix4 tmatrix4_reflection(const Plane3 &pl)
{
  float a = pl.n.x, b = pl.n.y, c = pl.n.z, d = pl.d;
  TMatrix4 r;
  const float rows[4][4] = {{1 - 2 * a * a, -2 * a * b, -2 * a * c, 0}, {-2 * a * b, 1 - 2 * b * b, -2 * b * c, 0},
    {-2 * a * c, -2 * b * c, 1 - 2 * c * c, 0}, {-2 * a * d, -2 * b * d, -2 * c * d, 1}};
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      r.m[i][j] = rows[i][j];
  return r;
}

bool point_in_projected_box(const Point2 &p, const BBox3 &box, const TMatrix4 &m)
{
  if (box.isempty())
    return false;
  Point2 c[2][2][2];
  // Starts inside out, so that the first projected corner sets both bounds.
  Point2 lo(MATH_HUGE, MATH_HUGE), hi(-MATH_HUGE, -MATH_HUGE);
  for (int x = 0; x < 2; x++)
    for (int y = 0; y < 2; y++)
      for (int z = 0; z < 2; z++)
      {
        Point2 v = project(Point3(box.lim[x].x, box.lim[y].y, box.lim[z].z), m);
        c[x][y][z] = v;
        lo.x = fminf(lo.x, v.x), lo.y = fminf(lo.y, v.y);
        hi.x = fmaxf(hi.x, v.x), hi.y = fmaxf(hi.y, v.y);
      }
  if (p.x < lo.x || p.x > hi.x || p.y < lo.y || p.y > hi.y)
    return false;
  Point3 ctr = (box.lim[0] + box.lim[1]) * 0.5f;
  // Depth of the box's centre before the division by w; a box whose centre has a negative one is
  // refused.
  if (ctr.x * m.m[0][2] + ctr.y * m.m[1][2] + ctr.z * m.m[2][2] + m.m[3][2] < 0)
    return false;
  // Faces as (first pair: s->t, s'->t'), (second pair), corners as x*4 + y*2 + z.
  static const int faces[6][8] = {
    {0, 1, 2, 3, 0, 2, 1, 3}, // x minimum
    {0, 1, 4, 5, 0, 4, 1, 5}, // y minimum
    {4, 5, 6, 7, 4, 6, 5, 7}, // x maximum
    {0, 4, 2, 6, 0, 2, 4, 6}, // z minimum
    {1, 5, 3, 7, 1, 3, 5, 7}, // z maximum
    {2, 3, 6, 7, 2, 6, 3, 7}, // y maximum
  };
  // Unpacks the corner number bit by bit: 6 is x = 1, y = 1, z = 0.
  auto corner = [&](int code) -> const Point2 & { return c[code >> 2][(code >> 1) & 1][code & 1]; };
  // A point is on a face when it lies between both pairs of opposite edges. One face is enough,
  // whether it is turned towards the viewer or away.
  for (const auto &f : faces)
    if (between_edges(p, corner(f[0]), corner(f[1]), corner(f[2]), corner(f[3])) &&
        between_edges(p, corner(f[4]), corner(f[5]), corner(f[6]), corner(f[7])))
      return true;
  return false;
}

bool test_triangle_sphere(const Point3 &v0, const Point3 &v1, const Point3 &v2, const BSphere3 &s)
{
  // Rounding can bring a distance near 0 out slightly negative, hence the fabs. A sphere that only
  // touches the triangle does not count.
  return fabs(point_triangle_dist2(s.c, v0, v1, v2)) < (double)s.r2;
}

bool test_triangle_sphere(const Point3 *v, const BSphere3 &s) { return test_triangle_sphere(v[0], v[1], v[2], s); }

bool test_segment_cylinder(const Point3 &p0, const Point3 &p1, const Point3 &a, const Point3 &b, float radius)
{
  return segment_hits(Cylinder(a, b, radius), p0, p1);
}

bool test_triangle_cylinder(const Point3 &v0, const Point3 &v1, const Point3 &v2, const Point3 &a, const Point3 &b,
  float radius)
{
  Cylinder cyl(a, b, radius);
  if (segment_hits(cyl, v0, v1) || segment_hits(cyl, v0, v2) || segment_hits(cyl, v1, v2))
    return true;
  // No edge meets the cylinder: it can only pass through the triangle's inside, where the
  // axis crosses the triangle's plane between the end planes.
  Point3 n = cross(v1 - v0, v2 - v0);
  float nl = length(n);
  // A triangle without area has no inside, and its edges have been tested already.
  if (nl <= 4e-19f)
    return false;
  n = n * (1.0f / nl);
  double k = dot(cyl.dir, n);
  if (fabs(k) <= 4e-19)
    return false;
  // Distance along the axis to the triangle's plane: with the plane 1 away along its normal and k
  // = 0.5, s is 2. It must lie strictly between the end planes.
  double s = dot(v0 - cyl.a, n) / k;
  if (!(s > 0 && s < cyl.len))
    return false;
  return point_in_triangle(cyl.a + cyl.dir * (float)s, v0, v1, v2);
}
