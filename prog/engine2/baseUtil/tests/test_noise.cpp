/*
 * Checks gradient noise, its octave sums, the bias and gain curves, and the floating-point mode
 * that library start-up sets. The noise tests share one set of global tables, seeded once before
 * the first of them, so a test that reseeds has to restore the standard seed before it ends. The
 * last test works on the processor's control register instead and puts it back.
 */
#include <math/vx_noise.h>
#include <gtest/gtest.h>
#include <math.h>
#include <set>
#include <xmmintrin.h>

class Noise : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { init_perlin_noise(MATH_LIBRARY_NOISE_SEED); }
};

TEST_F(Noise, TablesAreASeededPermutation)
{
  std::set<int> seen;
  for (int i = 0; i < 256; i++)
    seen.insert(perlin_perm(i));
  EXPECT_EQ(seen.size(), 256u);
  // 256 distinct values with minimum 0 and maximum 255 can only be the integers 0 to 255, once
  // each.
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 255);
  EXPECT_EQ(perlin_perm(256 + 7), perlin_perm(7));

  float a = perlin_noise3(Point3(0.3f, 1.7f, -2.2f));
  init_perlin_noise(1);
  float other = perlin_noise3(Point3(0.3f, 1.7f, -2.2f));
  init_perlin_noise(MATH_LIBRARY_NOISE_SEED);
  EXPECT_EQ(perlin_noise3(Point3(0.3f, 1.7f, -2.2f)), a); // same seed, same value
  EXPECT_NE(other, a);
}

TEST_F(Noise, ZeroAtLatticePoints)
{
  for (int i = -3; i <= 3; i++)
    for (int j = -3; j <= 3; j++)
    {
      EXPECT_EQ(perlin_noise1((float)i), 0.0f);
      EXPECT_EQ(perlin_noise2(Point2((float)i, (float)j)), 0.0f);
      EXPECT_EQ(perlin_noise3(Point3((float)i, (float)j, (float)(i - j))), 0.0f);
      EXPECT_EQ(improved_noise4((float)i, (float)j, (float)-i, (float)(j + 1)), 0.0f);
    }
  float v = perlin_noise3(Point3(0.5f, 0.25f, 0.75f));
  EXPECT_NE(v, 0.0f);
  EXPECT_LE(fabsf(v), 1.5f);
}

TEST_F(Noise, ImprovedNoiseIsPeriodic)
{
  const float pts[][4] = {{0.3f, 0.6f, 1.2f, 2.9f}, {5.5f, -1.25f, 3.75f, 0.125f}};
  for (const auto &q : pts)
  {
    float v = improved_noise4(q[0], q[1], q[2], q[3]);
    // Adding 256 to 0.3f drops low bits of the fraction, up to about 1.5e-5, so the results can
    // differ slightly and need a tolerance.
    EXPECT_NEAR(improved_noise4(q[0] + 256, q[1], q[2], q[3]), v, 1e-4f);
    EXPECT_NEAR(improved_noise4(q[0], q[1], q[2] + 256, q[3] - 256), v, 1e-4f);
  }
}

TEST_F(Noise, TurbulenceAndFbm)
{
  Point3 v(0.3f, 0.4f, 0.5f);
  EXPECT_EQ(perlin_turbulence(v, 0.5f), 0.0f);
  EXPECT_EQ(perlin_turbulence(v, 1.0f), fabsf(perlin_noise3(v)));
  // The second argument sets the highest frequency: 2 sums |n(2v)|/2 and |n(v)|, 1 leaves |n(v)|,
  // and 0.5 leaves no term.
  EXPECT_FLOAT_EQ(perlin_turbulence(v, 2.0f), fabsf(perlin_noise3(v * 2.0f)) / 2 + fabsf(perlin_noise3(v)));

  Point3 p = v;
  EXPECT_EQ(fbm3(p, 0.9f, 2.0f, 0), 0.0f);
  EXPECT_EQ(p.x, v.x);

  // 2.5 octaves: two whole octaves and half of the third; the point ends scaled by lac^2.
  const float H = 0.7f, lac = 2.0f;
  // fbm3 scales its point in place, so the expected sum below uses v, not p.
  p = v;
  float got = fbm3(p, H, lac, 2.5f);
  float expect = perlin_noise3(v) * 1.0f + perlin_noise3(v * lac) * powf(lac, -H) +
                 0.5f * perlin_noise3(v * (lac * lac)) * powf(lac * lac, -H);
  EXPECT_NEAR(got, expect, 1e-6f);
  EXPECT_FLOAT_EQ(p.x, v.x * 4);
  EXPECT_FLOAT_EQ(p.z, v.z * 4);

  // More than 50 octaves behave as 50.
  Point2 a(0.1f, 0.2f), b(0.1f, 0.2f);
  // At lacunarity 1.01 the 50th octave still weighs about 0.9, so an octave added after it would
  // show.
  EXPECT_EQ(fbm2(a, 0.2f, 1.01f, 80.0f), fbm2(b, 0.2f, 1.01f, 50.0f));
  EXPECT_NEAR(fbm1(0.3f, 0.5f, 2.0f, 1.0f), perlin_noise1(0.3f), 1e-7f);
}

TEST_F(Noise, BiasAndGainCurves)
{
  for (float t : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f})
  {
    EXPECT_NEAR(bias_curve(t, 0.5f), t, 1e-6f);
    EXPECT_NEAR(gain_curve(t, 0.5f), t, 1e-6f);
  }
  for (float b : {0.2f, 0.5f, 0.8f})
    EXPECT_NEAR(bias_curve(0.5f, b), b, 1e-6f);
  for (float g : {0.1f, 0.5f, 0.9f})
  {
    EXPECT_EQ(gain_curve(0.0005f, g), 0.0f);
    EXPECT_EQ(gain_curve(0.9995f, g), 1.0f);
  }
  EXPECT_LT(gain_curve(0.25f, 0.8f), 0.25f); // steeper around 0.5
  EXPECT_GT(gain_curve(0.75f, 0.8f), 0.75f);
}

TEST(MathLibrary, InitSetsFloatingPointMode)
{
  unsigned saved = _mm_getcsr();
  // Both rounding bits are set first, so finding them clear afterwards proves that
  // init_math_library changed them.
  _mm_setcsr(saved | (1u << 13) | (1u << 14));
  init_math_library();
  unsigned csr = _mm_getcsr();
  EXPECT_EQ(csr & ((1u << 13) | (1u << 14)), 0u);
  EXPECT_NE(csr & (1u << 15), 0u);
  EXPECT_NE(csr & (1u << 6), 0u);
  volatile float tiny = 1e-40f; // a denormal reads as zero now
  EXPECT_EQ(tiny * 1.0f, 0.0f);
  _mm_setcsr(saved);
  EXPECT_EQ(perlin_noise1(1.0f), 0.0f);
}
