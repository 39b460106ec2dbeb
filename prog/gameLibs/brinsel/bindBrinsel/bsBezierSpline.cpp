// BezierSpline: a Catmull-Rom curve through control points, sampled by distance. Each
// segment keeps its running length and a cubic fit of distance to curve parameter, so a
// sample costs one binary search and two short polynomials.
#include "internal/bsBindMathInternal.h"
#include <bsBinding.h>

#include <brinsel/bindBrinsel/bsBindMath.h>
#include <math.h>
#include <memory/vx_memBase.h>
#include <stddef.h>
#include <vector>

using namespace bsmath;

namespace
{
// Below this length a segment is a point.
constexpr float MIN_SEGMENT_LENGTH = 1e-6f;
// Three-point Gauss-Legendre quadrature on [0, 1].
constexpr float GL_NODE1 = 0.11270166f, GL_NODE2 = 0.5f, GL_NODE3 = 0.88729835f;
constexpr float GL_SCALE = 0.055555556f; // the weights 5/18, 8/18, 5/18 as (5, 8, 5) / 18

// |P'(t)| of a segment.
float speed(const SplineSegment &s, float t)
{
  // With P'(t) = 3 c3 t^2 + 2 c2 t + c1, the squared speed is a quartic in t whose coefficients
  // are these six dot products. q below evaluates it by Horner's rule.
  float a = dot(s.c3, s.c3), b = dot(s.c2, s.c3), c = dot(s.c1, s.c3), d = dot(s.c2, s.c2), e = dot(s.c1, s.c2),
        f = dot(s.c1, s.c1);
  float q = (((9 * a * t + 12 * b) * t + (6 * c + 4 * d)) * t + 4 * e) * t + f;
  // Rounding can push q slightly below zero where the curve almost stops. The clamp keeps sqrtf
  // from returning NaN, which would spread into the lengths.
  return sqrtf(q > 0 ? q : 0);
}

// The length from t = 0 to t = x.
float length_to(const SplineSegment &s, float x)
{
  // The nodes are scaled by x to cover [0, x], and the final x scales the sum to that interval. A
  // constant speed of 6 gives (30 + 48 + 30) / 18 * x = 6x.
  return (5 * speed(s, GL_NODE1 * x) + 8 * speed(s, GL_NODE2 * x) + 5 * speed(s, GL_NODE3 * x)) * GL_SCALE * x;
}

// k1, k2, k3 of t(s) = k1 s + k2 s^2 + k3 s^3 through (l1, 1/3), (l2, 2/3), (len, 1).
void fit_parameter(SplineSegment &s, float l1, float l2)
{
  // Reads s.len, so the caller must set it first. The powers are kept in double because the cubes
  // of short lengths lose too much in float.
  const double x[3] = {l1, l2, s.len}, t[3] = {1.0 / 3, 2.0 / 3, 1.0};
  double m[3][3];
  for (int i = 0; i < 3; i++)
  {
    m[i][0] = x[i];
    m[i][1] = x[i] * x[i];
    m[i][2] = x[i] * x[i] * x[i];
  }
  auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  // Cramer's rule: each coefficient is the determinant with its column replaced by t, over d. When
  // the lengths are all zero this is 0/0, and make_segment tests for the resulting NaN.
  double d = det(m);
  float k[3];
  for (int c = 0; c < 3; c++)
  {
    double mc[3][3];
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
        mc[i][j] = j == c ? t[i] : m[i][j];
    k[c] = float(det(mc) / d);
  }
  s.k1 = k[0];
  s.k2 = k[1];
  s.k3 = k[2];
}

void make_segment(SplineSegment &s, const Point3 &p0, const Point3 &p1, const Point3 &p2, const Point3 &p3)
{
  s.c0 = p1;
  // The segment runs from p1 (t = 0) to p2 (t = 1); p0 and p3 only shape the tangents. For evenly
  // spaced values 0, 1, 2, 3 this gives c1 = 1 and c2 = c3 = 0, so the point is 1 + t.
  s.c1 = (p2 - p0) * 0.5f;
  s.c2 = p0 - p1 * 2.5f + p2 * 2.f - p3 * 0.5f;
  s.c3 = (p1 - p2) * 1.5f + (p3 - p0) * 0.5f;
  s.len = length_to(s, 1.f);
  fit_parameter(s, length_to(s, 1.f / 3), length_to(s, 2.f / 3));
  // A degenerate segment becomes the constant point c0 with zero length. Its zero k values make
  // parameter_at return 0 for it.
  if (s.len < MIN_SEGMENT_LENGTH || isnan(s.k1) || isnan(s.k2) || isnan(s.k3))
  {
    s.len = s.k1 = s.k2 = s.k3 = 0;
    s.c1 = s.c2 = s.c3 = Point3();
  }
}
} // namespace

BezierSpline::~BezierSpline()
{
  if (segs)
    default_allocator->free(segs);
}

// Rebuilds from scratch, and the fields are reset first so that fewer than two points leave a
// valid empty curve. The points are turned into coefficients, so p need not outlive the call.
void BezierSpline::build(const Point3 *p, int n, bool want_closed)
{
  closed = false;
  len = 0;
  if (segs)
    default_allocator->free(segs);
  segs = nullptr;
  count = 0;
  if (n < 2)
    return;
  // Closing needs at least three points. Four points give 3 segments when open and 4 when closed.
  closed = n > 2 && want_closed;
  count = n - 1 + (closed ? 1 : 0);
  segs = static_cast<SplineSegment *>(default_allocator->alloc(sizeof(SplineSegment) * size_t(count)));
  for (int i = 0; i < n - 1; i++)
  {
    // An end segment has no outer neighbour: an open curve repeats its end point, a closed one
    // wraps round to the other end.
    const Point3 &before = i > 0 ? p[i - 1] : (closed ? p[n - 1] : p[0]);
    const Point3 &after = i + 2 < n ? p[i + 2] : (closed ? p[0] : p[n - 1]);
    make_segment(segs[i], before, p[i], p[i + 1], after);
  }
  if (closed)
    make_segment(segs[n - 1], p[n - 2], p[n - 1], p[0], p[1]);
  float total = 0;
  for (int i = 0; i < count; i++)
  {
    // tlen is the distance at the segment's end, so lengths 2, 3, 4 give 2, 5, 9. The values never
    // decrease, which the binary search in find relies on.
    total += segs[i].len;
    segs[i].tlen = total;
  }
  len = total;
}

const SplineSegment *BezierSpline::find(float s) const
{
  if (count == 0)
    return nullptr;
  if (count == 1 || s <= segs[0].tlen)
    return &segs[0];
  // The tlen of the segment before the last is where the last one starts, so distances past the
  // end land here too. The count of 1 is handled above, since count - 2 would be negative.
  if (s >= segs[count - 2].tlen)
    return &segs[count - 1];
  int lo = 0, hi = count - 1;
  for (;;)
  {
    // With tlen 2, 5, 9, 12 and s = 7, mid is first 1 (2 to 5, too low), then 2 (5 to 9), which is
    // returned. Past the next test mid is above lo, so mid - 1 is a valid index.
    int mid = (lo + hi) / 2;
    if (mid == lo)
      return &segs[lo];
    if (segs[mid - 1].tlen <= s && s <= segs[mid].tlen)
      return &segs[mid];
    if (s <= segs[mid].tlen)
      hi = mid;
    else
      lo = mid;
  }
}

namespace
{
float parameter_at(const SplineSegment &g, float s)
{
  // tlen - len is the segment's start. With lengths 2, 3, 4 and s = 4, the second segment gives d
  // = 4 - (5 - 3) = 2. The clamp holds distances off either end, and any overshoot of the fit, at
  // the segment's ends.
  float d = s - (g.tlen - g.len);
  float t = d * (g.k1 + d * (g.k2 + d * g.k3));
  return t < 0 ? 0 : (t > 1 ? 1 : t);
}
} // namespace

// A curve without segments has no points: the origin.
Point3 BezierSpline::getPoint(float s) const
{
  const SplineSegment *g = find(s);
  if (!g)
    return Point3();
  float t = parameter_at(*g, s);
  return ((g->c3 * t + g->c2) * t + g->c1) * t + g->c0;
}

Point3 BezierSpline::getDir(float s) const
{
  const SplineSegment *g = find(s);
  if (!g)
    return Point3();
  float t = parameter_at(*g, s);
  // The derivative by t, not a unit vector: its length varies along the curve, and it is zero on a
  // collapsed segment.
  return (g->c3 * (3 * t) + g->c2 * 2.f) * t + g->c1;
}

namespace
{
// The constructor (points array, optional closed bool): takes the VM, so it sees `this` and
// the script arguments only. Every element must be a Point3.
BSInteger spline_ctor(HBRINSELVM v)
{
  if (!bsplus_is_instance_of(v, 1, bsplus_class_tag<BezierSpline>()))
    return bsplus_bad_argument(v);
  BezierSpline *spline = static_cast<BezierSpline *>(bsplus_get_instance_ptr(v, 1));
  // A repeated constructor call reuses the native object and rebuilds it, so the release hook is
  // set once for each object created.
  if (!spline)
  {
    spline = new BezierSpline();
    bs_setinstanceup(v, 1, spline);
    bs_setreleasehook(v, 1, &bsplus_release_native<BezierSpline>);
  }
  const BSInteger n = bs_gettop(v) - 1;
  if (n < 1 || bs_gettype(v, 2) != OT_ARRAY)
  {
    // The curve is emptied before the error is raised, so a reused instance does not keep its
    // former points.
    spline->build(nullptr, 0, false);
    return bsplus_bad_argument(v);
  }
  bool closed = false;
  // The flag counts only as a real bool in a two-argument call; an integer 1 leaves the curve
  // open.
  if (n == 2 && bs_gettype(v, 3) == OT_BOOL)
  {
    BSBool b = BSFalse;
    bs_getbool(v, 3, &b);
    closed = b != 0;
  }
  std::vector<Point3> points;
  const BSInteger count = bs_getsize(v, 2);
  for (BSInteger i = 0; i < count; i++)
  {
    bs_pushinteger(v, i);
    if (BS_FAILED(bs_get(v, 2)))
      return bsplus_bad_argument(v);
    // bs_get has replaced the pushed index with the element, so it is on top. It is copied into
    // points before the pop.
    const Point3 *p = arg<Point3>(v, bs_gettop(v));
    if (!p)
    {
      bs_poptop(v);
      spline->build(nullptr, 0, false);
      return bsplus_bad_argument(v);
    }
    points.push_back(*p);
    bs_poptop(v);
  }
  spline->build(points.data(), int(points.size()), closed);
  return 0;
}

Point3 spline_point(BezierSpline &s, float d) { return s.getPoint(d); }
Point3 spline_dir(BezierSpline &s, float d) { return s.getDir(d); }
} // namespace

void register_bezier_spline(HBRINSELVM v)
{
  BrinselObject cls = bsplus_register_class_type<BezierSpline>(v, "BezierSpline", nullptr);
  // The class stays on the stack while its functions are registered, so they become its members;
  // the pop below balances this push.
  bs_pushobject(v, cls.handle());
  bsplus_register_global_function(v, "constructor", &spline_ctor);
  bsplus_register_method<BezierSpline>(v, "getPoint", &spline_point);
  bsplus_register_method<BezierSpline>(v, "getDir", &spline_dir);
  bs_poptop(v);
  bsplus_register_instance_variable<float>(cls, bsplus_class_tag<BezierSpline>(), offsetof(BezierSpline, len), "len", 0);
}
