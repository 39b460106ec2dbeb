/*
 * Fixes the memory layout, sign and multiplication conventions of the math types, then checks the
 * colour matrix builders on top of them. Layout is tested by size, by field offset and by copying
 * the bytes into plain arrays, so a reordered or padded field shows up at once. The matrix tests
 * settle which side a vector stands on and which factor of a product acts first, and this differs
 * between TMatrix and TMatrix4. The colour tests compare bit for bit where rounding is part of the
 * contract, and within a tolerance where only the effect matters.
 */
#include <math/vx_colorMatrix.h>
#include <math/vx_mathTypes.h>

#include <gtest/gtest.h>

#include <math.h>
#include <stddef.h>
#include <string.h>
#include <type_traits>

namespace
{
// Standard layout makes offsetof well defined, and trivial copying makes memcpy to and from raw
// bytes valid. The tests below rely on both.
template <typename T>
constexpr bool plain_value = std::is_standard_layout_v<T> &&std::is_trivially_copyable_v<T>;

// Checked at compile time: giving one of these types a virtual function or its own copy
// constructor stops the build.
static_assert(plain_value<Point2> && plain_value<Point3> && plain_value<Point4> && plain_value<IPoint2> &&
              plain_value<IPoint3> && plain_value<IPoint4> && plain_value<Color3> && plain_value<Color4> &&
              plain_value<E3DCOLOR> && plain_value<TMatrix> && plain_value<TMatrix4> && plain_value<TMatrix4D> &&
              plain_value<BBox2> && plain_value<BBox3> && plain_value<IBBox2> && plain_value<IBBox3> &&
              plain_value<BSphere3> && plain_value<Plane3> && plain_value<Line2>);

TEST(MathTypes, LayoutsAreTheDocumentedFieldOrder)
{
  // A size measured by the compiler next to the size it must have.
  struct Row
  {
    const char *type;
    size_t size, expectSize;
  };
  const Row sizes[] = {
    {"Point2", sizeof(Point2), 8},
    {"Point3", sizeof(Point3), 12},
    {"Point4", sizeof(Point4), 16},
    {"IPoint2", sizeof(IPoint2), 8},
    {"IPoint3", sizeof(IPoint3), 12},
    {"IPoint4", sizeof(IPoint4), 16},
    {"Color3", sizeof(Color3), 12},
    {"Color4", sizeof(Color4), 16},
    {"E3DCOLOR", sizeof(E3DCOLOR), 4},
    {"TMatrix", sizeof(TMatrix), 48},
    {"TMatrix4", sizeof(TMatrix4), 64},
    {"TMatrix4D", sizeof(TMatrix4D), 128},
    {"BBox2", sizeof(BBox2), 16},
    {"BBox3", sizeof(BBox3), 24},
    {"IBBox2", sizeof(IBBox2), 16},
    {"IBBox3", sizeof(IBBox3), 24},
    {"BSphere3", sizeof(BSphere3), 20},
    {"Plane3", sizeof(Plane3), 16},
    {"Line2", sizeof(Line2), 12},
  };
  for (const Row &r : sizes)
    EXPECT_EQ(r.size, r.expectSize) << r.type;

  EXPECT_EQ(offsetof(Point3, z), 8u);
  EXPECT_EQ(offsetof(Point4, w), 12u);
  EXPECT_EQ(offsetof(Color4, a), 12u);
  EXPECT_EQ(offsetof(BSphere3, c), 0u);
  EXPECT_EQ(offsetof(BSphere3, r), 12u);
  // r2 is a stored field, not computed on reading, so code that assigns r directly has to update
  // r2 too. It also explains the size of 20: 12 + 4 + 4.
  EXPECT_EQ(offsetof(BSphere3, r2), 16u);
  EXPECT_EQ(offsetof(Plane3, d), 12u);
  EXPECT_EQ(offsetof(Line2, norm), 0u);
  EXPECT_EQ(offsetof(Line2, d), 8u);

  // TMatrix: twelve floats m[0][0], m[0][1], m[0][2], m[1][0] ... m[3][2]
  TMatrix tm;
  // Each element is given its own expected position in memory: m[2][1] gets 2 * 3 + 1 = 7 and must
  // turn up as flat[7].
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 3; r++)
      tm.m[c][r] = float(c * 3 + r);
  float flat[12];
  memcpy(flat, &tm, sizeof(flat));
  for (int k = 0; k < 12; k++)
    EXPECT_EQ(flat[k], float(k));

  // TMatrix4 row by row
  TMatrix4 m4;
  m4(1, 2) = 5.f;
  float flat4[16];
  memcpy(flat4, &m4, sizeof(flat4));
  // Row 1, column 2 is float 1 * 4 + 2 = 6.
  EXPECT_EQ(flat4[1 * 4 + 2], 5.f);

  // E3DCOLOR: alpha 24-31, red 16-23, green 8-15, blue 0-7
  E3DCOLOR c(0x11, 0x22, 0x33, 0x44);
  // The constructor takes red, green, blue, alpha, but alpha ends up in the top byte.
  EXPECT_EQ(c.u, 0x44112233u);
  EXPECT_EQ(c.r(), 0x11);
  EXPECT_EQ(c.g(), 0x22);
  EXPECT_EQ(c.b(), 0x33);
  EXPECT_EQ(c.a(), 0x44);
  // Without a fourth argument the colour is opaque.
  EXPECT_EQ(E3DCOLOR(1, 2, 3).a(), 255);
}

TEST(MathTypes, EmptyBoxesUseAQuarterOfTheLargestFloat)
{
  uint32_t bits;
  memcpy(&bits, &MATH_HUGE, 4);
  // The exponent field is two below that of the largest float, which divides it by 4. The headroom
  // matters: the width of an empty box, -MATH_HUGE - MATH_HUGE, is still finite.
  EXPECT_EQ(bits, 0x7E7FFFFFu);
  EXPECT_FLOAT_EQ(MATH_HUGE, 8.5070587e37f);
  EXPECT_LT(MATH_HUGE, 3.4028235e38f);

  BBox2 b2;
  BBox3 b3;
  EXPECT_TRUE(b2.isempty());
  EXPECT_TRUE(b3.isempty());
  for (int i = 0; i < 3; i++)
  {
    // Limits start inverted, so the first point added replaces both by plain min and max, with no
    // special case for an empty box.
    EXPECT_EQ(b3.lim[0][i], MATH_HUGE);
    EXPECT_EQ(b3.lim[1][i], -MATH_HUGE);
  }
  EXPECT_EQ(b2.lim[0], Point2(MATH_HUGE, MATH_HUGE));
  EXPECT_EQ(b2.lim[1], Point2(-MATH_HUGE, -MATH_HUGE));

  b3 += Point3(1, 2, 3);
  EXPECT_FALSE(b3.isempty());
  EXPECT_EQ(b3.lim[0], Point3(1, 2, 3));
  EXPECT_EQ(b3.lim[1], Point3(1, 2, 3));
  // Only the limits that the point exceeds move: the minimum in x and z, the maximum in y.
  b3 += Point3(-1, 5, 0);
  EXPECT_EQ(b3.lim[0], Point3(-1, 2, 0));
  EXPECT_EQ(b3.lim[1], Point3(1, 5, 3));
  EXPECT_EQ(b3.width(), Point3(2, 3, 3));

  // empty as soon as one axis is inverted
  EXPECT_TRUE(BBox3(Point3(0, 2, 0), Point3(1, 1, 1)).isempty());
  // A box of a single point has zero width but is not empty; equal limits are allowed.
  EXPECT_FALSE(BBox3(Point3(0, 0, 0), Point3(0, 0, 0)).isempty());
  b2 += Point2(3, 4);
  EXPECT_FALSE(b2.isempty());
  b2.setempty();
  EXPECT_TRUE(b2.isempty());
}

TEST(MathTypes, MatrixConventions)
{
  // columns are the images of the axes, column 3 the translation
  TMatrix m;
  m.setcol(0, Point3(0, 1, 0));
  m.setcol(1, Point3(-1, 0, 0));
  m.setcol(2, Point3(0, 0, 2));
  m.setcol(3, Point3(10, 20, 30));
  // Column 0 plus the translation: (0,1,0) + (10,20,30).
  EXPECT_EQ(m * Point3(1, 0, 0), Point3(10, 21, 30));
  EXPECT_EQ(m * Point3(1, 2, 3), Point3(1 * 0 - 2 + 10, 1 + 20, 6 + 30));
  EXPECT_EQ(TMatrix::identity() * Point3(4, 5, 6), Point3(4, 5, 6));
  EXPECT_EQ(m * TMatrix::identity(), m);
  TMatrix n = m;
  n.setcol(3, Point3(-1, 0, 1));
  const Point3 p(0.5f, -2, 4);
  // The right factor acts first on a column vector, the reverse of TMatrix4 below. The values are
  // small enough to be exact in float, so plain equality works.
  EXPECT_EQ((m * n) * p, m * (n * p));

  // TMatrix4: row vectors, row 3 the translation, (a * b) applies a first
  TMatrix4 t = TMatrix4::identity();
  t(3, 0) = 5;
  TMatrix4 s = TMatrix4::identity();
  s(0, 0) = 2;
  // The origin moved by 5 and then doubled is at x = 10; doubled first, it stays at 0 and ends at
  // 5.
  TMatrix4 ts = t * s, st = s * t;
  EXPECT_EQ(ts(3, 0), 10.f); // translate, then scale
  EXPECT_EQ(st(3, 0), 5.f);
  EXPECT_EQ(TMatrix4D::identity()(2, 2), 1.0);

  EXPECT_EQ(cross(Point2(1, 0), Point2(0, 1)), 1.f);
  EXPECT_EQ(cross(Point3(1, 0, 0), Point3(0, 1, 0)), Point3(0, 0, 1));
  EXPECT_FLOAT_EQ(length(Point3(3, 4, 12)), 13.f);
  // A zero vector comes back as zero instead of being divided by its length.
  EXPECT_EQ(normalize(Point2(0, 0)), Point2(0, 0));
  // distance is norm * p + d: 3 - 2 = 1 here, and -1 + 1 = 0 for the line below.
  EXPECT_EQ(Plane3(Point3(0, 0, 1), -2).distance(Point3(5, 5, 3)), 1.f);
  EXPECT_EQ(Line2(Point2(1, 0), 1).distance(Point2(-1, 7)), 0.f);
  EXPECT_EQ(BSphere3(Point3(), 3).r2, 9.f);
}

TMatrix identity_matrix() { return TMatrix::identity(); }

// Compares exactly, element by element, so that a failure names the column and row.
void expect_same_matrix(const TMatrix &a, const TMatrix &b)
{
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 3; r++)
      EXPECT_EQ(a.m[c][r], b.m[c][r]) << "m[" << c << "][" << r << "]";
}

void expect_near(const Color3 &a, const Color3 &b, float eps = 1e-5f)
{
  EXPECT_NEAR(a.r, b.r, eps);
  EXPECT_NEAR(a.g, b.g, eps);
  EXPECT_NEAR(a.b, b.b, eps);
}

// Neutral settings must cancel without rounding residue, whatever the other argument is. The odd
// centres and greys are there to show that they drop out: they are multiplied by 1 - k or 1 - s,
// which is exactly 0.
TEST(ColorMatrix, NeutralArgumentsGiveExactlyTheIdentity)
{
  struct Row
  {
    const char *name;
    TMatrix m;
  };
  const Row rows[] = {
    {"brightness 1", make_brightness_color_matrix(Color3(1, 1, 1))},
    {"contrast 1", make_contrast_color_matrix(Color3(1, 1, 1), Color3(0.3f, 7.f, -2.f))},
    {"saturation 1", make_saturation_color_matrix(Color3(1, 1, 1), Color3(0.2f, 0.9f, 3.f))},
    {"hue 0", make_hue_shift_color_matrix(0.f)},
    {"blend 0", make_blend_to_color_matrix(Color3(0.1f, 0.5f, 0.9f), 0.f)},
  };
  for (const Row &r : rows)
  {
    SCOPED_TRACE(r.name);
    expect_same_matrix(r.m, identity_matrix());
  }
}

TEST(ColorMatrix, BuildersTransformColours)
{
  // The last colour lies outside 0..1, which shows that the matrices extrapolate and do not clamp.
  const Color3 colours[] = {{0, 0, 0}, {1, 1, 1}, {0.25f, 0.5f, 0.75f}, {2.f, -1.f, 0.5f}};
  const Color3 centre(0.5f, 0.25f, 0.125f), target(0.9f, 0.1f, 0.4f);
  for (const Color3 &c : colours)
  {
    SCOPED_TRACE(testing::Message() << "colour " << c.r << "," << c.g << "," << c.b);
    // brightness scales each channel; contrast k = 0 collapses to the centre
    expect_near(apply_color_matrix(make_brightness_color_matrix(Color3(2, 0.5f, 0)), c), Color3(2 * c.r, 0.5f * c.g, 0));
    expect_near(apply_color_matrix(make_contrast_color_matrix(Color3(0, 0, 0), centre), c), centre);
    // Contrast gives k * c + (1 - k) * centre. For red with k = 2, centre 0.5 and c.r = 0.25 that
    // is 0.5 - 0.5 = 0; blue has k = 1 and stays as it was.
    expect_near(apply_color_matrix(make_contrast_color_matrix(Color3(2, 0.5f, 1), centre), c),
      Color3(2 * c.r - centre.r, 0.5f * c.g + 0.5f * centre.g, c.b));
    // no saturation with a white grey leaves the luma in every channel
    float luma = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
    expect_near(apply_color_matrix(make_saturation_color_matrix(Color3(0, 0, 0), Color3(1, 1, 1)), c),
      Color3(luma, luma, luma));
    // a tinted grey tints the desaturated part channel by channel
    const Color3 s(0.5f, 0.25f, 2.f), grey(1.f, 0.5f, 0.f);
    // Blue has s = 2 and grey 0, so its luma term vanishes and the result is simply 2 * c.b.
    expect_near(apply_color_matrix(make_saturation_color_matrix(s, grey), c),
      Color3(s.r * c.r + (1 - s.r) * grey.r * luma, s.g * c.g + (1 - s.g) * grey.g * luma,
        s.b * c.b + (1 - s.b) * grey.b * luma));
    // blending: 1 gives the target, 2 and -1 extrapolate
    expect_near(apply_color_matrix(make_blend_to_color_matrix(target, 1.f), c), target);
    // The general form is (1 - t) * c + t * target, so t = 2 gives 2 * target - c and t = -1 gives
    // 2 * c - target.
    expect_near(apply_color_matrix(make_blend_to_color_matrix(target, 2.f), c), target * 2.f - c);
    expect_near(apply_color_matrix(make_blend_to_color_matrix(target, -1.f), c), c * 2.f - target);
  }
}

// Compares with exact equality, so the order of the float operations is part of what is tested. An
// algebraically equal rearrangement in a builder can round differently and fail here.
TEST(ColorMatrix, ExactElements)
{
  // saturation: (grey[i] * L[j]) * (1 - s[i]), s[i] added last on the diagonal
  const Color3 s(0.3f, 0.6f, 0.9f), grey(0.7f, 1.1f, 0.2f);
  const float L[3] = {0.299f, 0.587f, 0.114f};
  TMatrix sat = make_saturation_color_matrix(s, grey);
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++)
    {
      // The first index j is the input channel, the second index i the output channel.
      float v = (grey[i] * L[j]) * (1.f - s[i]);
      if (i == j)
        v += s[i];
      EXPECT_EQ(sat.m[j][i], v) << j << "," << i;
    }
  EXPECT_EQ(sat.getcol(3), Point3(0, 0, 0));

  TMatrix con = make_contrast_color_matrix(Color3(0.5f, 2, 1), Color3(0.2f, 0.4f, 0.6f));
  // The offset is (1 - k) * centre per channel: k = 2 gives the factor -1, and k = 1 gives no
  // offset.
  EXPECT_EQ(con.getcol(3), Point3(0.5f * 0.2f, -1.f * 0.4f, 0.f));
  EXPECT_EQ(con.m[1][0], 0.f);

  // hue shift, single precision
  // read at run time: a compiler folding sinf and cosf itself may round them differently
  static volatile float hueDegrees = 37.f;
  const float deg = hueDegrees;
  float a = deg * 0.017453292f, sn = sinf(a), cs = cosf(a);
  // A rotation about the axis where red, green and blue are equal: k is (1 - cos) / 3 and q is sin
  // / sqrt(3). At 120 degrees k and q are both about 0.5, so k + q is 1 and the other elements are
  // 0, which moves each channel wholly to the next.
  float k = 0.3333333f - cs * 0.3333333f, q = sn * 0.57735026f;
  TMatrix hue = make_hue_shift_color_matrix(deg);
  for (int d = 0; d < 3; d++)
    EXPECT_EQ(hue.m[d][d], cs + k);
  // m[0][1] is how much red feeds green. The plus sign on q here sets the direction of a positive
  // angle.
  EXPECT_EQ(hue.m[0][1], k + q);
  EXPECT_EQ(hue.m[1][2], k + q);
  EXPECT_EQ(hue.m[2][0], k + q);
  EXPECT_EQ(hue.m[1][0], k - q);
  EXPECT_EQ(hue.m[2][1], k - q);
  EXPECT_EQ(hue.m[0][2], k - q);
  EXPECT_EQ(hue.getcol(3), Point3(0, 0, 0));
}

TEST(ColorMatrix, HueShiftTurnsAboutTheGreyAxis)
{
  TMatrix h120 = make_hue_shift_color_matrix(120.f);
  expect_near(apply_color_matrix(h120, Color3(1, 0, 0)), Color3(0, 1, 0));
  expect_near(apply_color_matrix(h120, Color3(0, 1, 0)), Color3(0, 0, 1));
  expect_near(apply_color_matrix(h120, Color3(0, 0, 1)), Color3(1, 0, 0));
  // a small positive angle moves red toward green
  Color3 r10 = apply_color_matrix(make_hue_shift_color_matrix(10.f), Color3(1, 0, 0));
  EXPECT_GT(r10.g, r10.b);
  for (float deg : {-270.f, -45.f, 13.f, 90.f, 180.f, 359.f, 720.f})
    for (float v : {0.f, 0.5f, 1.f, 3.f})
    {
      SCOPED_TRACE(testing::Message() << deg << " degrees, grey " << v);
      // Grey is on the axis, so no angle changes it, be it negative or beyond a full turn: cs + 3
      // * k is 1. The tolerance grows with v because the rounding error does.
      expect_near(apply_color_matrix(make_hue_shift_color_matrix(deg), Color3(v, v, v)), Color3(v, v, v), 1e-5f * (1 + v));
    }
}
} // namespace
