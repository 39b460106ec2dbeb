// Halving kernels: 2x2 box and the separable Kaiser-windowed sinc filter.
#include <image/vx_downsample.h>
#include <math.h>
#include <memory/vx_memBase.h>
#include <stdint.h>
#include <string.h>

#include "internal/kernelPaths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// I0(2z) as its power series: 1 + sum of (z^k / k!)^2, stopped after the first term whose
// square no longer exceeds 1e-6 of the running sum.
float bessel_i0_of_twice(float z)
{
  // term holds z^k / k!, built up from the previous one, so no factorial can overflow. For z = 2
  // the squares are 4, 4, 1.78, 0.44 and so on, adding up to about 11.3, which is I0(4).
  float sum = 1.0f, term = 1.0f;
  for (int k = 1; k < 1000; k++)
  {
    term *= z / float(k);
    float sq = term * term;
    // Written as a negated comparison so that NaN also ends the loop. z = 0 stops at the first
    // term and returns 1.
    bool last = !(sq > 1e-6f * sum);
    sum += sq;
    if (last)
      break;
  }
  return sum;
}

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
inline uint8_t saturate_u8(float v)
{
  float r = nearbyintf(v);
  return r <= 0.0f ? 0 : r >= 255.0f ? 255 : uint8_t(r);
}
} // namespace

// Fills KAISER_TAPS weights that add up to 1. a shapes the window and s scales the sinc's
// frequency.
void kaiser_sinc_coefficients(float *c, float a, float s)
{
  // The helper takes half the argument, so this is I0(a), which makes the window 1 at its centre.
  float norm = bessel_i0_of_twice(a * 0.5f);
  float total = 0.0f;
  for (int i = 0; i < KAISER_TAPS; i++)
  {
    float acc = 0.0f;
    for (int j = 0; j < 32; j++)
    {
      // Takes 32 evenly spaced samples within each tap, in units of one output pixel. x runs from
      // -2.9921875 (i = 0, j = 0) to +2.9921875 (i = 11, j = 31), so the filter is symmetric about
      // the point between taps 5 and 6.
      float x = (float(j) * 0.03125f + float(i)) * 0.5f - 2.9921875f;
      float t = x * 3.1415927f * s;
      // Near zero the series 1 - t^2/6 + t^4/120 replaces sin(t)/t, which would be 0/0 at the
      // centre.
      float sinc = fabsf(t) >= 1e-4f ? sinf(t) / t : 1.0f + t * t * (t * t / 120.0f - 0.16666667f);
      float m = 1.0f - (x / 3.0f) * (x / 3.0f);
      float window = m >= 0.0f ? bessel_i0_of_twice(sqrtf(m) * a * 0.5f) / norm : 0.0f;
      acc += sinc * window;
    }
    // The tap is the mean of its 32 samples.
    c[i] = acc * 0.03125f;
    total += c[i];
  }
  // Scaling to a sum of 1 keeps a flat colour unchanged by the filter.
  for (int i = 0; i < KAISER_TAPS; i++)
    c[i] /= total;
}

namespace image_scalar
{
// Output pixel k lies between source pixels 2k and 2k + 1 and reads 2k - 5 to 2k + 6. Indices past
// either end repeat the edge pixel: for k = 0, the taps at -5 to -1 read pixel 0. out_stride
// counts pixels, so a pass can write down a column.
void kaiser_pass_rgba8(int last, const uint8_t *line, const float *c, int count, uint8_t *out, int out_stride)
{
  for (int k = 0; k < count; k++, out += 4 * out_stride)
    for (int ch = 0; ch < 4; ch++)
    {
      float sum = 0.0f;
      for (int t = 0; t < KAISER_TAPS; t++)
        sum += c[t] * (float(line[4 * clampi(2 * k - 5 + t, 0, last) + ch]) * 0.003921569f);
      out[ch] = saturate_u8(sum * 255.0f);
    }
}

// Nothing is clamped here. Negative taps can push results beyond the range of the input near sharp
// edges.
void kaiser_pass_float4(int last, const float *line, const float *c, int count, float *out, int out_stride)
{
  for (int k = 0; k < count; k++, out += 4 * out_stride)
    for (int ch = 0; ch < 4; ch++)
    {
      float sum = 0.0f;
      for (int t = 0; t < KAISER_TAPS; t++)
        sum += c[t] * line[4 * clampi(2 * k - 5 + t, 0, last) + ch];
      out[ch] = sum;
    }
}

// Reads 2 * n pixels from each row. The sum is cut, not rounded: 1, 1, 1, 0 gives 3 >> 2 = 0.
void box_row_rgba8(uint8_t *dst, const uint8_t *r0, const uint8_t *r1, int n)
{
  for (int k = 0; k < n; k++)
    for (int ch = 0; ch < 4; ch++)
      dst[4 * k + ch] = uint8_t((r0[8 * k + ch] + r0[8 * k + 4 + ch] + r1[8 * k + ch] + r1[8 * k + 4 + ch]) >> 2);
}

// Source rows are tightly packed at 2 * w pixels, or w * 8 bytes.
void downsample_box_rgba8(uint8_t *dst, const uint8_t *src, int w, int h)
{
  for (int y = 0; y < h; y++)
    box_row_rgba8(dst + size_t(y) * w * 4, src + size_t(2 * y) * w * 8, src + size_t(2 * y + 1) * w * 8, w);
}

// Halves a single line, for images that have no second row to average; it rounds down as well.
void downsample_line_rgba8(uint8_t *dst, const uint8_t *src, int n)
{
  for (int k = 0; k < n; k++)
    for (int ch = 0; ch < 4; ch++)
      dst[4 * k + ch] = uint8_t((src[8 * k + ch] + src[8 * k + 4 + ch]) >> 1);
}

void downsample_box_float4(float *dst, const float *src, int w, int h)
{
  for (int y = 0; y < h; y++)
  {
    const float *r0 = src + size_t(2 * y) * w * 8, *r1 = r0 + size_t(w) * 8;
    float *o = dst + size_t(y) * w * 4;
    // The horizontal pairs are added first, as in the SSE2 version, so both round alike.
    for (int k = 0; k < w; k++)
      for (int ch = 0; ch < 4; ch++)
        o[4 * k + ch] = ((r0[8 * k + ch] + r0[8 * k + 4 + ch]) + (r1[8 * k + ch] + r1[8 * k + 4 + ch])) * 0.25f;
  }
}
} // namespace image_scalar

#if defined(__SSE2__)
namespace
{
// Accumulates the 12 taps in the same order as the scalar loop, so both give the same bits.
template <class Load>
inline __m128 kaiser_sum(const __m128 *cv, Load load)
{
  __m128 sum = _mm_setzero_ps();
  for (int t = 0; t < KAISER_TAPS; t++)
    sum = _mm_add_ps(sum, _mm_mul_ps(cv[t], load(t)));
  return sum;
}
// The 4-byte copy needs no alignment and never reads beyond the pixel, which matters at the end of
// an image.
inline __m128 load_u8x4(const uint8_t *p)
{
  uint32_t v;
  memcpy(&v, p, 4);
  __m128i z = _mm_setzero_si128();
  __m128i i = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), z), z);
  return _mm_mul_ps(_mm_cvtepi32_ps(i), _mm_set1_ps(0.003921569f));
}
inline void store_u8x4(uint8_t *p, __m128 v)
{
  // Rounds to nearest, then the saturating packs clamp the undershoot and overshoot of the
  // filter's negative taps to 0 and 255.
  __m128i i = _mm_cvtps_epi32(_mm_mul_ps(v, _mm_set1_ps(255.0f)));
  i = _mm_packs_epi32(i, i);
  i = _mm_packus_epi16(i, i);
  uint32_t r = uint32_t(_mm_cvtsi128_si32(i));
  memcpy(p, &r, 4);
}
} // namespace

namespace image_simd
{
void box_row_rgba8(uint8_t *dst, const uint8_t *r0, const uint8_t *r1, int n)
{
  const __m128i z = _mm_setzero_si128();
  int k = 0;
  // Each step loads 16 bytes, four source pixels, from both rows and writes two output pixels. The
  // bound keeps the loads inside the row; an odd last pixel goes to the scalar loop.
  for (; k + 2 <= n; k += 2)
  {
    __m128i a = _mm_loadu_si128((const __m128i *)(r0 + 8 * k));
    __m128i b = _mm_loadu_si128((const __m128i *)(r1 + 8 * k));
    // Bytes are widened to 16 bits first, since four of them can add up to 1020.
    __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z)); // pixels 0 and 1
    __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z)); // pixels 2 and 3
    // Shifting by 8 bytes lays the second pixel over the first, so the low half holds the 2x2 sum.
    // The high half is left over, and the unpack below drops it.
    __m128i s0 = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
    __m128i s1 = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
    __m128i s = _mm_srli_epi16(_mm_unpacklo_epi64(s0, s1), 2);
    _mm_storel_epi64((__m128i *)(dst + 4 * k), _mm_packus_epi16(s, s));
  }
  if (k < n)
    image_scalar::box_row_rgba8(dst + 4 * k, r0 + 8 * k, r1 + 8 * k, n - k);
}
} // namespace image_simd
// The public box functions go through this macro, so the choice of path is made here at compile
// time.
#define BOX_ROW image_simd::box_row_rgba8
#else
namespace image_simd
{
// Keeps image_simd::box_row_rgba8 available in builds without SSE2, with the same results.
void box_row_rgba8(uint8_t *dst, const uint8_t *r0, const uint8_t *r1, int n)
{
  image_scalar::box_row_rgba8(dst, r0, r1, n);
}
} // namespace image_simd
#define BOX_ROW image_scalar::box_row_rgba8
#endif

#if defined(__SSE2__)
// One pass of four-channel pixels: load gives a pixel's four channels as floats, store writes
// them back in the pixel's type.
template <class T, class Load, class Store>
void kaiser_pass_sse(int last, const T *in, const float *c, int count, T *out, int out_stride, Load load, Store store)
{
  // Each coefficient is spread over four lanes once per line rather than once per pixel.
  __m128 cv[KAISER_TAPS];
  for (int t = 0; t < KAISER_TAPS; t++)
    cv[t] = _mm_set1_ps(c[t]);
  for (int k = 0; k < count; k++, out += 4 * out_stride)
  {
    int first = 2 * k - 5;
    __m128 sum;
    // Where all taps lie inside the line, the clamp is skipped. With last = 255 and 128 outputs
    // that holds for k = 3 to 124; the outputs at both ends take the clamped path, and both paths
    // add in the same order.
    if (first >= 0 && first + KAISER_TAPS - 1 <= last)
      sum = kaiser_sum(cv, [&](int t) { return load(in + 4 * (first + t)); });
    else
      sum = kaiser_sum(cv, [&](int t) { return load(in + 4 * clampi(first + t, 0, last)); });
    store(out, sum);
  }
}
#endif

void kaiser_pass_rgba8(const KaiserLine &line, const uint8_t *src, const float *c, int count, uint8_t *out, int out_stride)
{
  // offset counts pixels from src, and lastIndex is relative to that start, not to the whole
  // image.
  const uint8_t *in = src + size_t(line.offset) * 4;
#if defined(__SSE2__)
  kaiser_pass_sse(
    line.lastIndex, in, c, count, out, out_stride, [](const uint8_t *p) { return load_u8x4(p); },
    [](uint8_t *p, __m128 v) { store_u8x4(p, v); });
#else
  image_scalar::kaiser_pass_rgba8(line.lastIndex, in, c, count, out, out_stride);
#endif
}

void kaiser_pass_float4(const KaiserLine &line, const float *src, const float *c, int count, float *out, int out_stride)
{
  const float *in = src + size_t(line.offset) * 4;
#if defined(__SSE2__)
  kaiser_pass_sse(
    line.lastIndex, in, c, count, out, out_stride, [](const float *p) { return _mm_loadu_ps(p); },
    [](float *p, __m128 v) { _mm_storeu_ps(p, v); });
#else
  image_scalar::kaiser_pass_float4(line.lastIndex, in, c, count, out, out_stride);
#endif
}

template <class T>
static void kaiser_separable(int w, int h, const T *src, T *dst, const float *c, T *scratch,
  void (*pass)(const KaiserLine &, const T *, const float *, int, T *, int))
{
  // Empty sizes write nothing.
  if (w <= 0 || h <= 0)
    return;
  // Rows of the source into the columns of the transposed scratch (one scratch row per output
  // column), then each scratch row into a destination column.
  for (int y = 0; y < 2 * h; y++)
    pass(KaiserLine{2 * w - 1, y * 2 * w}, src, c, w, scratch + size_t(y) * 4, 2 * h);
  // Scratch row x is 2 * h pixels long and holds output column x. With w = 4 and h = 2, column 3
  // of source row 1 was written to pixel 3 * 4 + 1 = 13, and the line for x = 3 starts at 12. The
  // stride w then writes the result down a destination column. Scratch must not overlap src or
  // dst.
  for (int x = 0; x < w; x++)
    pass(KaiserLine{2 * h - 1, x * 2 * h}, scratch, c, h, dst + size_t(x) * 4, w);
}

void downsample_kaiser_rgba8(int w, int h, const uint8_t *src, uint8_t *dst, const float *c, uint8_t *scratch)
{
  // The scratch is 8-bit too, so values are rounded and clamped between the passes. It needs w * h
  // * 8 bytes.
  kaiser_separable<uint8_t>(w, h, src, dst, c, scratch, kaiser_pass_rgba8);
}

void downsample_kaiser_float4(int w, int h, const float *src, float *dst, const float *c, float *scratch)
{
  kaiser_separable<float>(w, h, src, dst, c, scratch, kaiser_pass_float4);
}

// The block of the allocator sits just before the aligned area.
static void *alloc_aligned16(size_t bytes)
{
  // The extra bytes cover the saved pointer and the largest alignment shift. With 8-byte pointers,
  // a base ending in 0x1008 gives the aligned address 0x1010, with the pointer stored at 0x1008.
  // The result must be released through free_kaiser_scratch, as the allocator doesn't know this
  // address.
  uint8_t *base = (uint8_t *)default_allocator->alloc(bytes + 16 + sizeof(void *));
  uintptr_t aligned = (uintptr_t(base) + sizeof(void *) + 15) & ~uintptr_t(15);
  memcpy((void *)(aligned - sizeof(void *)), &base, sizeof(void *));
  return (void *)aligned;
}

// Room for w by 2 * h pixels of 4 bytes. Widening w first keeps the product from overflowing int.
uint8_t *alloc_kaiser_scratch_rgba8(int w, int h) { return (uint8_t *)alloc_aligned16(size_t(w) * h * 8); }
// The same pixel count at 16 bytes per pixel.
float *alloc_kaiser_scratch_float4(int w, int h) { return (float *)alloc_aligned16(size_t(w) * h * 32); }
// Takes pointers made by the two functions above; null is ignored.
void free_kaiser_scratch(void *scratch)
{
  if (!scratch)
    return;
  void *base;
  memcpy(&base, (uint8_t *)scratch - sizeof(void *), sizeof(void *));
  default_allocator->free(base);
}

// Gives the same pixels as downsample_box_rgba8 and the prefetching variant, which share the same
// row kernel.
void downsample_box_rgba8_pairs(uint8_t *dst, const uint8_t *src, int w, int h)
{
  for (int y = 0; y < h; y++)
    BOX_ROW(dst + size_t(y) * w * 4, src + size_t(2 * y) * w * 8, src + size_t(2 * y + 1) * w * 8, w);
}

void downsample_box_rgba8(uint8_t *dst, const uint8_t *src, int w, int h)
{
  for (int y = 0; y < h; y++)
    BOX_ROW(dst + size_t(y) * w * 4, src + size_t(2 * y) * w * 8, src + size_t(2 * y + 1) * w * 8, w);
}

void downsample_box_rgba8_prefetch(uint8_t *dst, const uint8_t *src, int w, int h)
{
  for (int y = 0; y < h; y++)
  {
    const uint8_t *r0 = src + size_t(2 * y) * w * 8;
    // While one output row is computed, the two source rows of the next are requested, w * 16
    // bytes in steps of 128. The last row has no successor, so nothing beyond the image is asked
    // for.
    if (y + 1 < h)
      for (size_t off = 0; off < size_t(w) * 16; off += 128)
        __builtin_prefetch(r0 + size_t(w) * 16 + off);
    BOX_ROW(dst + size_t(y) * w * 4, r0, r0 + size_t(w) * 8, w);
  }
}

void downsample_line_rgba8(uint8_t *dst, const uint8_t *src, int n) { image_scalar::downsample_line_rgba8(dst, src, n); }

namespace
{
#if defined(__SSE2__)
// With ALIGNED, dst and src must both be on 16-byte boundaries. A pixel is 16 bytes and rows have
// no padding, so every later address is then aligned as well.
template <bool ALIGNED>
void box_float4_simd(float *dst, const float *src, int w, int h)
{
  for (int y = 0; y < h; y++)
  {
    const float *r0 = src + size_t(2 * y) * w * 8, *r1 = r0 + size_t(w) * 8;
    float *o = dst + size_t(y) * w * 4;
    for (int k = 0; k < w; k++)
    {
      __m128 a, b, c, d;
      if (ALIGNED)
        a = _mm_load_ps(r0 + 8 * k), b = _mm_load_ps(r0 + 8 * k + 4), c = _mm_load_ps(r1 + 8 * k),
        d = _mm_load_ps(r1 + 8 * k + 4);
      else
        a = _mm_loadu_ps(r0 + 8 * k), b = _mm_loadu_ps(r0 + 8 * k + 4), c = _mm_loadu_ps(r1 + 8 * k),
        d = _mm_loadu_ps(r1 + 8 * k + 4);
      __m128 r = _mm_mul_ps(_mm_add_ps(_mm_add_ps(a, b), _mm_add_ps(c, d)), _mm_set1_ps(0.25f));
      if (ALIGNED)
        _mm_store_ps(o + 4 * k, r);
      else
        _mm_storeu_ps(o + 4 * k, r);
    }
  }
}
#else
// Without SSE2 the alignment makes no difference, and both forms run the scalar loop.
template <bool ALIGNED>
void box_float4_simd(float *dst, const float *src, int w, int h)
{
  image_scalar::downsample_box_float4(dst, src, w, h);
}
#endif
} // namespace

void downsample_box_float4_aligned(float *dst, const float *src, int w, int h) { box_float4_simd<true>(dst, src, w, h); }
void downsample_box_float4(float *dst, const float *src, int w, int h) { box_float4_simd<false>(dst, src, w, h); }
void downsample_box_float4_any(float *dst, const float *src, int w, int h)
{
  // Or-ing the addresses tests both at once: 0x1000 | 0x2008 leaves 8 in the low four bits, so the
  // unaligned form runs.
  if (((uintptr_t(dst) | uintptr_t(src)) & 15) == 0)
    box_float4_simd<true>(dst, src, w, h);
  else
    box_float4_simd<false>(dst, src, w, h);
}

// Reads 2 * n pixels from one line, and unlike the 8-bit form the average keeps its fraction.
void downsample_line_float4(float *dst, const float *src, int n)
{
  for (int k = 0; k < n; k++)
    for (int ch = 0; ch < 4; ch++)
      dst[4 * k + ch] = (src[8 * k + ch] + src[8 * k + 4 + ch]) * 0.5f;
}
