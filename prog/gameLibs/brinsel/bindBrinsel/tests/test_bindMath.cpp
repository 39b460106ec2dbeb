// The math bindings against values computed here: one table of script expressions with the
// components they must give, the generator's sequences from known seeds, the Gaussian tables'
// rules, and the curve's lengths, points and tangents.
#include "bind_fixture.h"

#include <math.h>
#include <math/vx_bounds.h>
#include <math/vx_color.h>
#include <math/vx_matrix.h>
#include <functional>

using bindtest::BoundVM;

namespace
{
typedef std::vector<float> Floats;

Floats of(const Point2 &p) { return {p.x, p.y}; }
Floats of(const Point3 &p) { return {p.x, p.y, p.z}; }
Floats of(const Color3 &c) { return {c.r, c.g, c.b}; }
Floats of(const Color4 &c) { return {c.r, c.g, c.b, c.a}; }
Floats of(const TMatrix &m)
{
  Floats r;
  for (int c = 0; c < 4; c++)
    for (int i = 0; i < 3; i++)
      r.push_back(m.m[c][i]);
  return r;
}
Floats of(const BBox2 &b) { return {b.lim[0].x, b.lim[0].y, b.lim[1].x, b.lim[1].y}; }

// The components of a script value: a number or an instance of a math class.
Floats components(const BrinselObject &o)
{
  if (o.isNumeric())
    return {o.toFloat()};
  if (auto *p = (const Point2 *)o.getInstanceUP(bsplus_class_tag<Point2>()))
    return of(*p);
  if (auto *p = (const Point3 *)o.getInstanceUP(bsplus_class_tag<Point3>()))
    return of(*p);
  if (auto *c = (const Color3 *)o.getInstanceUP(bsplus_class_tag<Color3>()))
    return of(*c);
  if (auto *c = (const Color4 *)o.getInstanceUP(bsplus_class_tag<Color4>()))
    return of(*c);
  if (auto *m = (const TMatrix *)o.getInstanceUP(bsplus_class_tag<TMatrix>()))
    return of(*m);
  if (auto *b = (const BBox2 *)o.getInstanceUP(bsplus_class_tag<BBox2>()))
    return of(*b);
  return {};
}

// A rotation by an angle about a unit axis, by Rodrigues' formula in double precision.
Point3 rotate(Point3 p, Point3 axis, double angle)
{
  double l = sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
  double k[3] = {axis.x / l, axis.y / l, axis.z / l}, v[3] = {p.x, p.y, p.z};
  double c = cos(angle), s = sin(angle), d = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
  double x[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
  double r[3];
  for (int i = 0; i < 3; i++)
    r[i] = v[i] * c + x[i] * s + k[i] * d * (1 - c);
  return Point3(float(r[0]), float(r[1]), float(r[2]));
}

struct Case
{
  const char *expr;
  std::function<Floats()> expect;
};
} // namespace

TEST_F(BoundVM, ExpressionsAgainstValuesComputedHere)
{
  const Point3 a(1, 2, 3), b(4, -5, 6);
  TMatrix m = TMatrix::identity();
  m.setcol(0, Point3(0, 1, 0));
  m.setcol(1, Point3(-2, 0, 0));
  m.setcol(2, Point3(0, 0, 0.5f));
  m.setcol(3, Point3(3, 4, 5));
  ASSERT_TRUE(run("m <- TMatrix(Point3(0, 1, 0), Point3(-2, 0, 0), Point3(0, 0, 0.5), Point3(3, 4, 5))"));
  const Case cases[] = {
    {"Point2(1.5, -2) + Point2(0.25, 4)", [] { return of(Point2(1.75f, 2)); }},
    {"Point2(3, 4) * Point2(-1, 0.5)", [] { return Floats{-3 + 2.f}; }},
    {"Point2(3, 4) * -0.5", [] { return of(Point2(-1.5f, -2)); }},
    {"Point2(3, 4).norm()", [] { return of(Point2(0.6f, 0.8f)); }},
    {"Point2(3, 4).length()", [] { return Floats{5}; }},
    {"-Point2(1, -2)", [] { return of(Point2(-1, 2)); }},
    {"Point3(1, 2, 3) % Point3(4, -5, 6)", [&] { return of(cross(a, b)); }},
    {"Point3(1, 2, 3) * Point3(4, -5, 6)", [&] { return Floats{dot(a, b)}; }},
    {"Point3(1, 2, 3) - Point3(4, -5, 6)", [&] { return of(a - b); }},
    {"Point3(1, 2, 3).norm()", [&] { return of(a * (1 / sqrtf(14))); }},
    {"Point3(0, 0, 1e-20).norm()", [] { return of(Point3()); }},
    {"Color3(0.5, 1, 2) * Color3(2, 0.5, 0.25)", [] { return of(Color3(1, 0.5f, 0.5f)); }},
    {"Color4(0.2, 0.4, 0.6, 0.8) * 0.5", [] { return of(Color4(0.1f, 0.2f, 0.3f, 0.4f)); }},
    {"Color4(0.5, 0.5, 0.5)", [] { return of(Color4(0.5f, 0.5f, 0.5f, 1)); }},
    {"Color4(1, 2, 3, 4) - Color4(0.5, 0.5, 0.5, 0.5)", [] { return of(Color4(0.5f, 1.5f, 2.5f, 3.5f)); }},
    {"m * Point3(1, 2, 3)", [&] { return of(Point3(0 - 4 + 3, 1 + 4, 1.5f + 5)); }},
    {"m % Point3(1, 2, 3)", [&] { return of(Point3(-4, 1, 1.5f)); }},
    {"m * m", [&] { return of(m * m); }},
    {"(m % m)[3]", [] { return of(Point3()); }},
    {"(m % m)[0]", [&] { return of(m.transformVector(m.getcol(0))); }},
    {"m * 2",
      [&] {
        Floats r = of(m);
        for (float &x : r)
          x *= 2;
        return r;
      }},
    {"m.inverse() * (m * Point3(7, -8, 9))", [] { return of(Point3(7, -8, 9)); }},
    {"(m * m.inverse())[1]", [] { return of(Point3(0, 1, 0)); }},
    {"math.makeTM(Point3(1, 1, 0), 0.7) * Point3(0.3, -2, 5)",
      [] { return of(rotate(Point3(0.3f, -2, 5), Point3(1, 1, 0), 0.7)); }},
    {"math.makeTM(Point3(0, 0, 2), PI / 2) * Point3(1, 0, 0)", [] { return of(Point3(0, 1, 0)); }},
    {"math.make_brightness_color_matrix(Color3(0.5, 1, 2)) * Point3(0.2, 0.4, 0.6)",
      [] { return of(Point3(0.1f, 0.4f, 1.2f)); }},
    {"math.make_contrast_color_matrix(Color3(2, 0.5, 1), Color3(0.5, 0.4, 0.3)) * Point3(0.2, 0.4, 0.6)",
      [] { return of(Point3(2 * 0.2f - 0.5f, 0.5f * 0.4f + 0.5f * 0.4f, 0.6f)); }},
    {"math.make_saturation_color_matrix(Color3(0.25, 0.5, 1), Color3(1, 1, 1)) * Point3(1, 0.5, 0.25)",
      [] {
        float l = 0.299f * 1 + 0.587f * 0.5f + 0.114f * 0.25f;
        return of(Point3(0.25f * 1 + 0.75f * l, 0.5f * 0.5f + 0.5f * l, 0.25f));
      }},
    {"math.make_hue_shift_color_matrix(90) * Point3(0.7, 0.7, 0.7)", [] { return of(Point3(0.7f, 0.7f, 0.7f)); }},
    {"math.make_hue_shift_color_matrix(360) * Point3(0.1, 0.5, 0.9)", [] { return of(Point3(0.1f, 0.5f, 0.9f)); }},
    {"math.make_blend_to_color_matrix(Color3(1, 0.5, 0), 0.25) * Point3(0, 1, 1)",
      [] { return of(Point3(0.25f, 0.75f + 0.125f, 0.75f)); }},
    {"math.norm_s_ang(3.5)", [] { return Floats{3.5f - 6.2831855f}; }},
    {"math.norm_s_ang(-7)", [] { return Floats{-7 + 6.2831855f}; }},
    {"math.norm_s_ang(100)", [] { return Floats{fmodf(100, 6.2831855f) - 6.2831855f}; }},
    {"BBox2(Point2(1, 1), 3.0) + BBox2(-2, 0, -1, 5)", [] { return of(BBox2(Point2(-2, -0.5f), Point2(2.5f, 5))); }},
    {"BBox2(Point2(1, 1), 3.0).center()", [] { return of(Point2(1, 1)); }},
    {"(function() { local b = BBox2(0, 0, 4, 2); b.scale(0.5); return b })()",
      [] { return of(BBox2(Point2(1, 0.5f), Point2(3, 1.5f))); }},
    {"BSphere3(Point3(1, 2, 3), 1.5).r2", [] { return Floats{2.25f}; }},
  };
  for (const Case &c : cases)
  {
    Floats got = components(eval(std::string("return ") + c.expr));
    Floats want = c.expect();
    ASSERT_EQ(got.size(), want.size()) << c.expr << "\n" << bindtest::out();
    for (size_t i = 0; i < want.size(); i++)
      EXPECT_NEAR(got[i], want[i], 1e-5f * (1 + fabsf(want[i]))) << c.expr << " component " << i;
  }
}

// The generator's draws from a seed, each advancing it once.
TEST_F(BoundVM, GeneratorSequencesFromSeeds)
{
  for (uint32_t seed : {0u, 1u, 12345u, 0x498500B9u, 0xFFFFFFFFu})
  {
    ASSERT_TRUE(run("math.init_rnd(" + std::to_string(int64_t(int32_t(seed))) + ")"));
    uint32_t s = seed;
    auto step = [&] { return s = s * 1103515245u + 12345u; };
    for (int i = 0; i < 4; i++)
    {
      EXPECT_EQ(eval("return math.rnd()").toInt(), (step() >> 16) & 0x7FFF) << seed;
      EXPECT_EQ(eval("return math.frnd()").toFloat(), float((step() >> 16) & 0x7FFF) / 32768.f) << seed;
      EXPECT_EQ(eval("return math.srnd()").toFloat(), float(int32_t((step() >> 15) & 0xFFFE) - 0x8000) / 32768.f) << seed;
      for (int n = 0; n < 3; n++)
      {
        uint32_t g = step();
        const GaussRndBucket &bk = gauss_rnd_tables(n)[(g >> 23) & 0xFF];
        EXPECT_EQ(eval("return math.gauss_rnd(" + std::to_string(n) + ")").toFloat(),
          float((g >> 16) & 0x7F) * bk.scale + bk.offset)
          << seed << " table " << n;
      }
    }
    EXPECT_EQ(rnd_seed, s);
  }
  // An argument error draws nothing.
  uint32_t before = rnd_seed;
  EXPECT_TRUE(eval("return math.init_rnd(\"x\")").isNull());
  EXPECT_EQ(rnd_seed, before);
}

TEST(GaussTables, TellingRowsAndTheirRule)
{
  struct Row
  {
    int table, bucket;
    float scale, offset;
  } rows[] = {
    {0, 0, 0.0015723703f, -1},
    {0, 1, 0.000570773438f, -0.798736572f},
    {0, 127, 2.28874997e-05f, -0.00305170007f},
    {0, 128, 2.28874997e-05f, -0.000121999998f},
    {0, 255, 0.00163269066f, 0.791015625f},
    {1, 0, 0.00365591026f, -1},
    {1, 1, 0.000379085162f, -0.532043517f},
    {1, 127, 1.52585935e-05f, -0.00201410009f},
    {1, 128, 1.52585935e-05f, -6.09999988e-05f},
    {1, 255, 0.00368928909f, 0.527770996f},
    {2, 0, 0.00573420525f, -1},
    {2, 1, 0.000189542188f, -0.266021699f},
    {2, 127, 7.62890613e-06f, -0.00100699998f},
    {2, 128, 7.62890613e-06f, -3.04999994e-05f},
    {2, 255, 0.00575089455f, 0.263885498f},
  };
  for (const Row &r : rows)
  {
    EXPECT_EQ(gauss_rnd_tables(r.table)[r.bucket].scale, r.scale) << r.table << " " << r.bucket;
    EXPECT_EQ(gauss_rnd_tables(r.table)[r.bucket].offset, r.offset) << r.table << " " << r.bucket;
  }
  const double sigma[3] = {0.3, 0.2, 0.1};
  for (int n = 0; n < 3; n++)
  {
    const GaussRndBucket *t = gauss_rnd_tables(n);
    double sum = 0, sq = 0;
    for (int k = 0; k < 256; k++)
    {
      EXPECT_GT(t[k].scale, 0) << n << " " << k;
      // Each bucket ends where the next begins (the rows kept as given agree to 2e-7).
      float end = t[k].offset + 128 * t[k].scale;
      float next = k < 255 ? t[k + 1].offset : 1.f;
      EXPECT_NEAR(end, next, 2e-7f) << n << " " << k;
      for (int j = 0; k > 0 && k < 255 && j < 128; j++)
      {
        double x = t[k].offset + j * double(t[k].scale);
        sum += x;
        sq += x * x;
      }
    }
    // Every value equally likely: between the two end buckets (which reach -1 and 1) the
    // mean is near 0 and the deviation near the table's own.
    double mean = sum / (254 * 128), dev = sqrt(sq / (254 * 128) - mean * mean);
    EXPECT_NEAR(mean, 0, 0.01) << n;
    EXPECT_NEAR(dev, sigma[n], 0.1 * sigma[n]) << n;
  }
  EXPECT_EQ(gauss_rnd_tables(7), gauss_rnd_tables(0)) << "another index reads table 0";
}

TEST_F(BoundVM, SplineLengthsPointsAndTangents)
{
  const Point3 p[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 5}};
  ASSERT_TRUE(run("s <- BezierSpline([Point3(0, 0, 0), Point3(10, 0, 0), Point3(10, 10, 0), Point3(0, 10, 5)])"));
  BrinselObject s = BrinselVM::GetRootTable()->getValue("s");
  const BezierSpline *spline = (const BezierSpline *)s.getInstanceUP(bsplus_class_tag<BezierSpline>());
  ASSERT_NE(spline, nullptr);
  ASSERT_EQ(spline->segmentCount(), 3);
  float total = 0;
  for (int i = 0; i < 3; i++)
  {
    const SplineSegment &g = *spline->segment(i);
    // The curve passes through the control points, with the Catmull-Rom tangents there.
    const Point3 &before = p[i > 0 ? i - 1 : 0], &after = p[i + 2 < 4 ? i + 2 : 3];
    Point3 end = g.c0 + g.c1 + g.c2 + g.c3, tangent = g.c1 + g.c2 * 2 + g.c3 * 3;
    for (int k = 0; k < 3; k++)
    {
      EXPECT_NEAR(end[k], p[i + 1][k], 1e-4f);
      EXPECT_NEAR(tangent[k], 0.5f * (after[k] - p[i][k]), 1e-4f);
      EXPECT_NEAR(g.c1[k], 0.5f * (p[i + 1][k] - before[k]), 1e-4f);
    }
    // The length against a fine sum of chords (three quadrature points stay within 1%).
    double chords = 0;
    Point3 last = g.c0;
    for (int j = 1; j <= 10000; j++)
    {
      float t = j / 10000.f;
      Point3 q = ((g.c3 * t + g.c2) * t + g.c1) * t + g.c0;
      chords += length(q - last);
      last = q;
    }
    EXPECT_NEAR(g.len, chords, 0.01 * chords) << i;
    total += g.len;
    EXPECT_FLOAT_EQ(g.tlen, total);
    // At the segment's end distance the fitted parameter is 1: the control point.
    Floats at = components(eval("return s.getPoint(" + std::to_string(g.tlen) + ")"));
    ASSERT_EQ(at.size(), 3u);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(at[k], p[i + 1][k], 2e-3f) << i;
  }
  EXPECT_FLOAT_EQ(spline->len, total);
  EXPECT_FLOAT_EQ(eval("return s.len").toFloat(), total);
  Floats dir = components(eval("return s.getDir(0)"));
  EXPECT_NEAR(dir[0], 5, 1e-4f) << "an open curve's first tangent: half the first chord";
  // A straight segment: exact at the fitted distances (those of t = 1/3, 1/2 by symmetry, 2/3
  // and 1), near the requested distance between them.
  ASSERT_TRUE(run("line <- BezierSpline([Point3(0, 0, 0), Point3(0, 0, 8)])"));
  auto along = [](double t) { return 8 * (t / 2 + 1.5 * t * t - t * t * t); };
  for (double d : {0.0, along(1.0 / 3), 4.0, along(2.0 / 3), 8.0})
    EXPECT_NEAR(components(eval("return line.getPoint(" + std::to_string(d) + ")"))[2], d, 1e-3) << d;
  for (double d = 0.5; d < 8; d += 0.5)
    EXPECT_NEAR(components(eval("return line.getPoint(" + std::to_string(d) + ")"))[2], d, 0.1) << d;
}
