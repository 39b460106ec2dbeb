// Colour conversion: the tables against powf, the rounding rules, the fast power against
// powf, the gamma-correct box, and the vector paths against the scalar ones.
#include <cmath>
#include <gtest/gtest.h>
#include <image/vx_colorConvert.h>
#include <random>
#include <string.h>
#include <vector>

#include "internal/kernelPaths.h"

// Checks the byte and float colour conversions by feeding small fixed pixels and seeded random
// ones through them and comparing with std::pow, hand-worked bytes or the image_scalar versions.
// The lookup tables come first, since a wrong entry there would also show in later table-based
// results. Tolerances follow the method: table and plain conversions are held to float precision,
// the fast power to a relative 2e-4, and the vector paths must equal the scalar ones bit for bit.
// Throughout, the fourth channel is alpha and is expected to stay linear whatever gamma is asked
// for.
TEST(ColorConvert, Tables)
{
  EXPECT_EQ(linear_table[0], 0.0f);
  EXPECT_EQ(linear_table[255], 1.0f);
  EXPECT_FLOAT_EQ(linear_table[51], 0.2f);
  EXPECT_FLOAT_EQ(gamma_table.gamma, 2.2f);
  EXPECT_EQ(gamma_table.value[0], 0.0f);
  EXPECT_EQ(gamma_table.value[255], 1.0f);
  EXPECT_NEAR(gamma_table.value[128], 0.2195, 1e-4);
  for (int i = 1; i < 255; i++)
    EXPECT_NEAR(gamma_table.value[i], std::pow(i / 255.0, 2.2), 1e-6) << i;
}

TEST(ColorConvert, ToFloat)
{
  const uint8_t px[8] = {0, 128, 255, 64, 200, 1, 50, 255};
  float out[8];
  rgba8_to_float4_table(px, out, 2);
  for (int i = 0; i < 8; i++)
    EXPECT_FLOAT_EQ(out[i], px[i] / 255.0f);
  rgba8_to_float4(px, out, 2);
  for (int i = 0; i < 8; i++)
    EXPECT_NEAR(out[i], px[i] / 255.0, 1e-6);
  struct Case
  {
    float gamma;
  } cases[] = {{2.2f}, {2.2005f}, {1.8f}, {1.0f}};
  // The 2.2005 case proves the snap to the 2.2 table: for byte 128 the two exponents differ by
  // about 7.6e-5 in the result, far above the 1e-6 tolerance.
  for (Case c : cases)
  {
    rgba8_to_float4_gamma(px, out, 2, c.gamma);
    // Within 0.001 of 2.2 the shared 2.2 table is used; otherwise the call's own gamma.
    double g = std::abs(c.gamma - 2.2f) <= 0.001f ? 2.2 : c.gamma;
    for (int i = 0; i < 8; i++)
    {
      if (i % 4 == 3)
        EXPECT_FLOAT_EQ(out[i], px[i] / 255.0f) << "alpha stays linear";
      else
        EXPECT_NEAR(out[i], std::pow(px[i] / 255.0, g), 1e-6) << "gamma " << c.gamma << " byte " << i;
    }
  }
  // The error bound is relative, with 1e-6 added so that byte 0, whose expected value is 0, still
  // has some room.
  rgba8_to_float4_fastpow(px, out, 2, 2.2f);
  for (int i = 0; i < 8; i++)
  {
    if (i % 4 == 3)
      EXPECT_NEAR(out[i], px[i] / 255.0, 1e-6);
    else
      EXPECT_NEAR(out[i], std::pow(px[i] / 255.0, 2.2), 2e-4 * std::pow(px[i] / 255.0, 2.2) + 1e-6) << i;
  }
}

TEST(ColorConvert, ToBytesRounding)
{
  // The columns separate adding 0.5 and truncating from rounding halves to even. 126.5 gives 127
  // by the first and 126 by the second, while 127.5 gives 128 by both. Inputs outside 0..1 must
  // clamp, not wrap.
  struct Case
  {
    float in;
    uint8_t trunc, rint;
  } cases[] = {
    {0.999f, 255, 255},
    {-0.2f, 0, 0},
    {0.5f, 128, 128},
    {1.5f, 255, 255},
    {0.0f, 0, 0},
    {127.5f / 255.0f, 128, 128},
    {126.5f / 255.0f, 127, 126},
  };
  for (const Case &c : cases)
  {
    float px[4] = {c.in, c.in, c.in, c.in};
    uint8_t out[4];
    float4_to_rgba8(px, out, 1);
    EXPECT_EQ(out[0], c.trunc) << c.in;
    float4_to_rgba8_rint(px, out, 1);
    EXPECT_EQ(out[0], c.rint) << c.in;
  }
  float px[4] = {0.5f, 0.25f, -1.0f, 0.5f};
  uint8_t out[4];
  // Worked values: 0.5 becomes 0.7297 * 255 = 186.08, so 186, and 0.25 becomes 135.79, so 136.
  // Alpha 0.5 skips the power and gives 128.
  float4_to_rgba8_gamma(px, out, 1, 1.0f / 2.2f);
  EXPECT_EQ(out[0], uint8_t(std::pow(0.5, 1 / 2.2) * 255 + 0.5));
  EXPECT_EQ(out[1], uint8_t(std::pow(0.25, 1 / 2.2) * 255 + 0.5));
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 128);
  float4_to_rgba8_fastpow(px, out, 1, 1.0f / 2.2f);
  EXPECT_NEAR(out[0], std::pow(0.5, 1 / 2.2) * 255, 1.0);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 128);
}

TEST(ColorConvert, FastPowAgainstPowf)
{
  for (float p : {2.2f, 1.0f / 2.2f, 1.0f, 3.0f})
    for (int i = 1; i <= 1000; i++)
    {
      // x starts at 0.001, where x^3 is only 1e-9; there the absolute 1e-7 is what bounds the
      // error, not the relative term.
      float x = float(i) / 1000.0f;
      double want = std::pow(double(x), double(p));
      EXPECT_NEAR(fast_pow(x, p), want, 2e-4 * want + 1e-7) << x << "^" << p;
    }
  // Zero need not come back as exactly 0, only so small that it scales to byte 0.
  EXPECT_LT(fast_pow(0.0f, 2.2f), 1e-30f);
}

TEST(ColorConvert, GammaBox)
{
  // A uniform square halves to its value (within the fast power's error).
  for (int v : {0, 1, 37, 128, 200, 255})
  {
    uint8_t src[16], dst[4];
    memset(src, v, 16);
    downsample_box_rgba8_gamma(dst, src, 1, 1);
    for (int c = 0; c < 4; c++)
      EXPECT_NEAR(dst[c], v, 1) << v;
  }
  // Black and white average to the gamma-correct middle, not 127.
  uint8_t src[16] = {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255}, dst[4];
  // The mean is taken in linear light: (0 + 1 + 0 + 1) / 4 = 0.5, which encodes to about 186.
  // Alpha is averaged without gamma, so it lands near 127.5.
  downsample_box_rgba8_gamma(dst, src, 1, 1);
  EXPECT_NEAR(dst[0], std::pow(0.5, 1 / 2.2) * 255, 1.0);
  EXPECT_NEAR(dst[3], 128, 1.0);
}

TEST(ColorConvert, VectorPathsEqualScalar)
{
  std::mt19937 rng(7);
  // An odd count leaves a remainder for code that takes pixels in groups of two or four.
  const int n = 333;
  std::vector<uint8_t> px(size_t(n) * 4);
  for (auto &b : px)
    b = uint8_t(rng());
  for (float p : {2.2f, 0.4545f, 1.0f})
  {
    // Gives the aligned variant a 16-byte aligned destination. The unaligned call below overwrites
    // the same array, so each comparison must follow its own call.
    alignas(16) static float a[n * 4];
    std::vector<float> b(size_t(n) * 4);
    rgba8_to_float4_fastpow_aligned(px.data(), a, n, p);
    image_scalar::rgba8_to_float4_fastpow(px.data(), b.data(), n, p);
    ASSERT_EQ(memcmp(a, b.data(), b.size() * 4), 0) << p;
    rgba8_to_float4_fastpow(px.data(), a, n, p);
    ASSERT_EQ(memcmp(a, b.data(), b.size() * 4), 0) << p;
    std::vector<float> f(size_t(n) * 4);
    // Reaches past 0..1 at both ends so that the clamps of the two paths are compared too.
    std::uniform_real_distribution<float> d(-0.3f, 1.3f);
    for (auto &v : f)
      v = d(rng);
    std::vector<uint8_t> oa(f.size()), ob(f.size());
    float4_to_rgba8_fastpow(f.data(), oa.data(), n, p);
    image_scalar::float4_to_rgba8_fastpow(f.data(), ob.data(), n, p);
    ASSERT_EQ(oa, ob) << p;
  }
  // These are output sizes; the source is twice as large each way, 18x10 here.
  const int w = 9, h = 5;
  std::vector<uint8_t> src(size_t(4 * w * h) * 4), a(size_t(w * h) * 4), b(a.size());
  for (auto &v : src)
    v = uint8_t(rng());
  downsample_box_rgba8_gamma(a.data(), src.data(), w, h);
  image_scalar::downsample_box_rgba8_gamma(b.data(), src.data(), w, h);
  EXPECT_EQ(a, b);
}
