// Halving kernels: the Kaiser coefficients against a double-precision integration of the
// continuous kernel (std::cyl_bessel_i), both filters against plain references, constant
// images, the rounding rules, in-place use, and the vector paths against the scalar ones.
#include <cmath>
#include <gtest/gtest.h>
#include <image/vx_downsample.h>
#include <random>
#include <string.h>
#include <vector>

#include "internal/kernelPaths.h"

namespace
{
// The 12 taps as integrals of sinc(x) * I0(a sqrt(1 - (x/3)^2)) / I0(a) over the half-unit
// cells from i / 2 - 3, normalised to sum 1.
std::vector<double> reference_coefficients(double a, double s)
{
  std::vector<double> c(KAISER_TAPS);
  double total = 0;
  for (int i = 0; i < KAISER_TAPS; i++)
  {
    // Midpoint rule over one half-unit cell: tap 0 covers -3 to -2.5, tap 6 covers 0 to 0.5. The
    // step width is left out of the sum because the division by the total cancels it.
    double acc = 0;
    const int steps = 4000;
    for (int j = 0; j < steps; j++)
    {
      double x = i * 0.5 - 3 + (j + 0.5) * 0.5 / steps;
      double t = x * M_PI * s;
      // sin(t) / t tends to 1 at t = 0; the branch avoids 0 / 0.
      double sinc = std::abs(t) < 1e-12 ? 1 : std::sin(t) / t;
      // The cells span -3 to 3, so m runs from just above 0 at the outer ends to nearly 1 beside
      // the centre, and the window falls off accordingly.
      double m = 1 - (x / 3) * (x / 3);
      double w = m >= 0 ? std::cyl_bessel_i(0.0, a * std::sqrt(m)) / std::cyl_bessel_i(0.0, a) : 0;
      acc += sinc * w;
    }
    c[i] = acc;
    total += acc;
  }
  // After this the taps sum to 1, so filtering a constant image leaves its level unchanged.
  for (double &v : c)
    v /= total;
  return c;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed)
{
  // A fixed seed gives the same bytes on every run, so a failing index can be reproduced.
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto &b : v)
    b = uint8_t(rng());
  return v;
}

// Separable filter in double precision with the 8-bit path's rounding after each pass.
std::vector<uint8_t> reference_kaiser_rgba8(const std::vector<uint8_t> &src, int w, int h, const float *c)
{
  // Both passes store rows one after another. The row pass steps along i within a line; the column
  // pass steps by whole rows, where lines is the width of the intermediate.
  auto pass = [&](const std::vector<uint8_t> &in, int len, int lines, int outLen, bool rows) {
    // rows: lines are source rows (len = 2w); else lines are columns of the intermediate.
    std::vector<uint8_t> out(size_t(outLen) * lines * 4);
    for (int l = 0; l < lines; l++)
      for (int k = 0; k < outLen; k++)
        for (int ch = 0; ch < 4; ch++)
        {
          double sum = 0;
          for (int t = 0; t < KAISER_TAPS; t++)
          {
            // Output k is centred between source pixels 2k and 2k + 1, which fall under taps 5 and
            // 6. For k = 0 the taps ask for pixels -5 to 6, and the clamp turns the negative ones
            // into pixel 0. At the far end the last pixel repeats in the same way.
            int i = std::clamp(2 * k - 5 + t, 0, len - 1);
            int v = rows ? in[(size_t(l) * len + i) * 4 + ch] : in[(size_t(i) * lines + l) * 4 + ch];
            sum += double(c[t]) * v;
          }
          // The clamp is needed because sinc has negative lobes, so a sharp edge can push the sum
          // below 0 or above 255.
          long r = std::lround(sum);
          uint8_t q = uint8_t(std::clamp(r, 0L, 255L));
          if (rows)
            out[(size_t(l) * outLen + k) * 4 + ch] = q;
          else
            out[(size_t(k) * lines + l) * 4 + ch] = q;
        }
    return out;
  };
  // Rows must go first and be rounded to bytes before the columns are filtered. Keeping the
  // intermediate in full precision, or swapping the passes, would give slightly different results.
  auto mid = pass(src, 2 * w, 2 * h, w, true); // 2h rows of w
  return pass(mid, 2 * h, w, h, false);        // w columns of length 2h -> h x w
}
} // namespace

TEST(Downsample, KaiserCoefficients)
{
  struct Case
  {
    float a, s;
  } cases[] = {{4.0f, 1.0f}, {2.0f, 1.0f}, {6.0f, 0.8f}};
  // Vary both the window shape a and the sinc scale s, so an implementation that ignores either
  // one fails against the integral.
  for (Case cs : cases)
  {
    float c[KAISER_TAPS];
    kaiser_sinc_coefficients(c, cs.a, cs.s);
    auto ref = reference_coefficients(cs.a, cs.s);
    double sum = 0;
    for (int i = 0; i < KAISER_TAPS; i++)
    {
      sum += c[i];
      EXPECT_NEAR(c[i], ref[i], 2e-4) << "a " << cs.a << " tap " << i;
      // Tap i mirrors tap 11 - i about the centre; without this the halved image would shift
      // sideways.
      EXPECT_NEAR(c[i], c[KAISER_TAPS - 1 - i], 1e-6) << "symmetric";
    }
    EXPECT_NEAR(sum, 1.0, 1e-5);
    for (int i = 0; i < KAISER_TAPS; i++)
    {
      // Taps 5 and 6 touch the centre and must carry the largest weights, so each of the other ten
      // is compared with tap 5.
      if (i != 5 && i != 6)
      {
        EXPECT_LT(c[i], c[5]);
      }
    }
  }
}

TEST(Downsample, ConstantImagesStayConstant)
{
  float c[KAISER_TAPS];
  kaiser_sinc_coefficients(c, 4.0f, 1.0f);
  // The third colour has four different channel values, so swapped or mixed channels show up; the
  // first two sit at the limits, where an overshoot would have to be clamped.
  const uint8_t values[][4] = {{0, 0, 0, 0}, {255, 255, 255, 255}, {17, 128, 201, 77}};
  for (const auto &v : values)
  {
    // w and h are output sizes. The source is 48x20, and scratch takes w * h * 8 = 1920 bytes,
    // which is the row-filtered intermediate of w by 2h pixels at 4 bytes each.
    const int w = 24, h = 10;
    std::vector<uint8_t> src(size_t(4 * w * h) * 4), dst(size_t(w * h) * 4), scratch(size_t(w * h) * 8);
    for (size_t i = 0; i < src.size(); i++)
      src[i] = v[i % 4];
    std::vector<float> fsrc(src.size()), fdst(dst.size()), fscratch(size_t(w * h) * 8);
    for (size_t i = 0; i < src.size(); i++)
      fsrc[i] = float(src[i]) / 255.0f;
    using Box = void (*)(uint8_t *, const uint8_t *, int, int);
    for (Box box :
      {downsample_box_rgba8, downsample_box_rgba8_pairs, downsample_box_rgba8_prefetch, image_scalar::downsample_box_rgba8})
    {
      box(dst.data(), src.data(), w, h);
      for (size_t i = 0; i < dst.size(); i++)
        ASSERT_EQ(dst[i], v[i % 4]);
    }
    downsample_kaiser_rgba8(w, h, src.data(), dst.data(), c, scratch.data());
    for (size_t i = 0; i < dst.size(); i++)
      ASSERT_EQ(dst[i], v[i % 4]) << "kaiser rgba8";
    // A small error is allowed here because twelve rounded coefficients need not sum to exactly 1.
    // The float box below must return the constant exactly.
    downsample_kaiser_float4(w, h, fsrc.data(), fdst.data(), c, fscratch.data());
    for (size_t i = 0; i < fdst.size(); i++)
      ASSERT_NEAR(fdst[i], fsrc[i % 4], 1e-5) << "kaiser float";
    for (auto box : {downsample_box_float4, downsample_box_float4_any})
    {
      box(fdst.data(), fsrc.data(), w, h);
      for (size_t i = 0; i < fdst.size(); i++)
        ASSERT_EQ(fdst[i], fsrc[i % 4]);
    }
    downsample_line_rgba8(dst.data(), src.data(), w);
    for (int i = 0; i < w * 4; i++)
      ASSERT_EQ(dst[i], v[i % 4]);
  }
}

TEST(Downsample, BoxAndLineRounding)
{
  // Both averages round down. {1, 2, 1, 2} has mean 1.5 and gives 1; {255, 255, 255, 254} has mean
  // 254.75 and gives 254. The line result uses only p0 and p1, so the same four values give 255
  // there.
  struct Case
  {
    uint8_t p[4];
    uint8_t box, line01;
  } cases[] = {{{1, 1, 1, 2}, 1, 1}, {{1, 2, 1, 2}, 1, 1}, {{255, 255, 255, 254}, 254, 255}, {{3, 3, 3, 3}, 3, 3},
    {{0, 1, 1, 1}, 0, 0}};
  for (const Case &c : cases)
  {
    // 2x2 image: pixels (0,0)=p0, (1,0)=p1, (0,1)=p2, (1,1)=p3, same value in every channel.
    uint8_t src[16], dst[4];
    for (int i = 0; i < 4; i++)
      memset(src + 4 * i, c.p[i], 4);
    downsample_box_rgba8(dst, src, 1, 1);
    EXPECT_EQ(dst[0], c.box);
    downsample_line_rgba8(dst, src, 1);
    EXPECT_EQ(dst[0], c.line01);
  }
  // A 2x1 image halves with the line kernel to one pixel.
  uint8_t line[8] = {10, 20, 30, 40, 11, 22, 33, 44}, out[4];
  // (10 + 11) / 2 = 10.5 drops to 10, while 21 and 42 are exact. The float version below keeps its
  // halves.
  downsample_line_rgba8(out, line, 1);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[1], 21);
  EXPECT_EQ(out[3], 42);
  float fl[8] = {1, 2, 3, 4, 2, 4, 6, 9}, fo[4];
  downsample_line_float4(fo, fl, 1);
  EXPECT_FLOAT_EQ(fo[0], 1.5f);
  EXPECT_FLOAT_EQ(fo[3], 6.5f);
}

TEST(Downsample, KaiserMatchesReferenceAndFirstOutputUsesTheEdge)
{
  float c[KAISER_TAPS];
  kaiser_sinc_coefficients(c, 4.0f, 1.0f);
  // Output sizes chosen around the 12-tap reach: with 1x1 the source line has two pixels, so taps
  // 0 to 5 read the first and taps 6 to 11 the second.
  struct Size
  {
    int w, h;
  } sizes[] = {{1, 1}, {3, 2}, {9, 17}, {32, 8}};
  for (Size s : sizes)
  {
    auto src = random_bytes(size_t(4 * s.w * s.h) * 4, uint32_t(s.w * 100 + s.h));
    std::vector<uint8_t> dst(size_t(s.w * s.h) * 4), scratch(size_t(s.w * s.h) * 8);
    downsample_kaiser_rgba8(s.w, s.h, src.data(), dst.data(), c, scratch.data());
    auto ref = reference_kaiser_rgba8(src, s.w, s.h, c);
    // One step of difference is accepted because a sum close to a half can round either way in
    // float and in double.
    for (size_t i = 0; i < dst.size(); i++)
      ASSERT_LE(std::abs(int(dst[i]) - int(ref[i])), 1) << s.w << "x" << s.h << " byte " << i;
  }
  // A line whose first pixel differs from the rest: output 0 takes it for its first six taps
  // (the five before the start and itself).
  std::vector<float> line(4 * 16, 0.0f);
  for (int ch = 0; ch < 4; ch++)
    line[ch] = 1.0f;
  float out[4 * 8];
  // The first member of KaiserLine is the index of the last pixel, 15 for 16 pixels, not the
  // length. By symmetry the expected sum of six taps is about 0.5.
  kaiser_pass_float4(KaiserLine{15, 0}, line.data(), c, 8, out, 1);
  float want = 0;
  for (int t = 0; t < 6; t++)
    want += c[t];
  EXPECT_NEAR(out[0], want, 1e-6);
}

TEST(Downsample, InPlaceEqualsSeparateBuffers)
{
  float c[KAISER_TAPS];
  kaiser_sinc_coefficients(c, 4.0f, 1.0f);
  const int w = 16, h = 6;
  auto src = random_bytes(size_t(4 * w * h) * 4, 99);
  using Box = void (*)(uint8_t *, const uint8_t *, int, int);
  for (Box box : {downsample_box_rgba8, downsample_box_rgba8_pairs, downsample_box_rgba8_prefetch})
  {
    // same starts as a copy of the whole source, and the result fills only its first quarter,
    // hence the comparison over apart.size(). In place works when walking forward: output (x, y)
    // goes to pixel y * w + x, never beyond its first source pixel at 4 * y * w + 2 * x.
    std::vector<uint8_t> apart(size_t(w * h) * 4), same = src;
    box(apart.data(), src.data(), w, h);
    box(same.data(), same.data(), w, h);
    ASSERT_EQ(memcmp(apart.data(), same.data(), apart.size()), 0);
  }
  std::vector<uint8_t> apart(size_t(w * h) * 4), same = src, scratch(size_t(w * h) * 8);
  downsample_kaiser_rgba8(w, h, src.data(), apart.data(), c, scratch.data());
  // The scratch still holds data from the call before, so the result must not depend on its
  // starting contents.
  downsample_kaiser_rgba8(w, h, same.data(), same.data(), c, scratch.data());
  EXPECT_EQ(memcmp(apart.data(), same.data(), apart.size()), 0);
}

TEST(Downsample, VectorPathsEqualScalar)
{
  float c[KAISER_TAPS];
  kaiser_sinc_coefficients(c, 4.0f, 1.0f);
  // Lengths 2 and 6 are shorter than the filter, so both edges clamp for the same output; 13 is
  // odd and leaves its last pixel without a pair.
  for (int len : {2, 6, 12, 13, 40})
  {
    auto line = random_bytes(size_t(len) * 4, uint32_t(len));
    int count = len / 2 > 0 ? len / 2 : 1;
    // The passes write every third pixel, as a column stride would. Both buffers start zeroed, so
    // a stray write into the gaps also breaks the equality.
    std::vector<uint8_t> a(size_t(count) * 4 * 3), b(a.size());
    kaiser_pass_rgba8(KaiserLine{len - 1, 0}, line.data(), c, count, a.data(), 3);
    image_scalar::kaiser_pass_rgba8(len - 1, line.data(), c, count, b.data(), 3);
    ASSERT_EQ(a, b) << "rgba8 pass, length " << len;
    std::vector<float> fl(line.size()), fa(a.size()), fb(a.size());
    for (size_t i = 0; i < fl.size(); i++)
      fl[i] = float(line[i]) * 0.01f - 1.0f;
    kaiser_pass_float4(KaiserLine{len - 1, 0}, fl.data(), c, count, fa.data(), 3);
    image_scalar::kaiser_pass_float4(len - 1, fl.data(), c, count, fb.data(), 3);
    // A byte comparison of floats leaves no tolerance: the two paths must round alike, which
    // generally means adding in the same order.
    ASSERT_EQ(memcmp(fa.data(), fb.data(), fa.size() * 4), 0) << "float pass, length " << len;
  }
  for (int w : {1, 2, 3, 8, 33})
  {
    const int h = 3;
    auto src = random_bytes(size_t(4 * w * h) * 4, uint32_t(w));
    std::vector<uint8_t> a(size_t(w * h) * 4), b(a.size());
    downsample_box_rgba8(a.data(), src.data(), w, h);
    image_scalar::downsample_box_rgba8(b.data(), src.data(), w, h);
    ASSERT_EQ(a, b) << "box, w " << w;
    std::vector<float> fs(src.size()), fa(a.size()), fb(a.size()), fc(a.size());
    // Scaling by 0.37 makes the values inexact, so a changed order of additions can show in the
    // last bits.
    for (size_t i = 0; i < fs.size(); i++)
      fs[i] = float(src[i]) * 0.37f;
    downsample_box_float4(fa.data(), fs.data(), w, h);
    downsample_box_float4_any(fc.data(), fs.data(), w, h);
    image_scalar::downsample_box_float4(fb.data(), fs.data(), w, h);
    ASSERT_EQ(memcmp(fa.data(), fb.data(), fa.size() * 4), 0);
    ASSERT_EQ(memcmp(fc.data(), fb.data(), fa.size() * 4), 0);
  }
}

TEST(Downsample, ScratchIsAlignedAndSized)
{
  uint8_t *a = alloc_kaiser_scratch_rgba8(33, 7);
  float *f = alloc_kaiser_scratch_float4(5, 3);
  EXPECT_EQ(uintptr_t(a) % 16, 0u);
  EXPECT_EQ(uintptr_t(f) % 16, 0u);
  // Touches the full extent a caller relies on: 8 bytes per output pixel for the byte form, 32 for
  // the float form.
  memset(a, 1, 33 * 7 * 8);
  memset(f, 1, 5 * 3 * 32);
  float *aligned = alloc_kaiser_scratch_float4(8, 8);
  std::vector<float> src(16 * 16 * 4, 0.5f);
  // Borrowed as an aligned image buffer: 16 * 8 * 32 = 4096 bytes, exactly a 16x16 source of four
  // floats per pixel.
  float *srcA = alloc_kaiser_scratch_float4(16, 8);
  memcpy(srcA, src.data(), src.size() * 4);
  downsample_box_float4_aligned(aligned, srcA, 8, 8);
  EXPECT_EQ(aligned[0], 0.5f);
  free_kaiser_scratch(a);
  free_kaiser_scratch(f);
  free_kaiser_scratch(aligned);
  free_kaiser_scratch(srcA);
  // Freeing null must be accepted.
  free_kaiser_scratch(nullptr);
}
