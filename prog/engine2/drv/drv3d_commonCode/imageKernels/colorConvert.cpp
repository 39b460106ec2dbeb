// Conversions between 8-bit and float pixels, the gamma tables and the fast power.
#include <image/vx_colorConvert.h>
#include <math.h>
#include <string.h>

#include "internal/kernelPaths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Turns 8-bit pixels into floats and back, plainly, through gamma tables or with an approximate
// power, and halves images in linear light. The two global tables are shared state: a static
// object fills them at start-up, and the table conversions and the gamma downsample read them. The
// approximate power exists as a scalar loop in image_scalar and as an SSE2 version with the same
// steps and constants. Public functions pick between them at compile time, so a change to one has
// to be made in the other too.
float linear_table[256];
// value and gamma belong together: readers compare against gamma or invert it to undo the table.
GammaTable gamma_table;

namespace
{
// As a float this lies slightly above 1/255, so 255 maps to just over 1.0, while linear_table
// gives exactly 1.0.
constexpr float INV255 = 0.003921569f;
constexpr float SHARED_GAMMA = 2.2f;

void build_table(float *t, float gamma)
{
  for (int i = 0; i < 256; i++)
    t[i] = powf(float(i) / 255.0f, gamma);
  // Pins both ends, so black and white stay exact whatever powf returns; with gamma 0 it would
  // give 1 for black.
  t[0] = 0.0f, t[255] = 1.0f;
}

// Fills the tables during static initialisation. Static objects in other translation units may be
// built earlier, so one that needs the tables there must call init_gamma_tables itself.
struct TablesAtStart
{
  TablesAtStart() { init_gamma_tables(); }
} tables_at_start;

// memcpy reinterprets the bits without breaking the aliasing rules.
inline float bits_to_float(uint32_t b)
{
  float f;
  memcpy(&f, &b, 4);
  return f;
}
inline uint32_t float_to_bits(float f)
{
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}
// Halves go to the even neighbour in the default rounding mode (2.5 gives 2, 3.5 gives 4), as
// _mm_cvtps_epi32 does. The negated test also sends NaN to 0, and the cast sees only values that
// fit a byte.
inline uint8_t round_saturate(float v)
{
  float r = nearbyintf(v);
  return !(r > 0.0f) ? 0 : r >= 255.0f ? 255 : uint8_t(r);
}
// Drops the fraction; callers add 0.5 first, so 2.5 ends up as 3 here rather than 2.
inline uint8_t trunc_clamp(float v) { return !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : uint8_t(v); }
} // namespace

void init_gamma_tables()
{
  for (int i = 0; i < 256; i++)
    linear_table[i] = float(i) / 255.0f;
  build_table(gamma_table.value, SHARED_GAMMA);
  gamma_table.gamma = SHARED_GAMMA;
}

namespace image_scalar
{
// log2 from the exponent field and a polynomial in the mantissa, scaled by p, then 2^y from
// the integer part placed in the exponent field and a polynomial in the fraction.
void fast_pow4(const float *x, const float *p, float *out)
{
  for (int i = 0; i < 4; i++)
  {
    // Example with x = 4 and p = 0.5: the exponent field is 129, so e = 2 and m = 1, and y = 1.
    // Then n = 0 and f = 1, and the second polynomial gives 1.999995, close to the true 2.
    uint32_t b = float_to_bits(x[i]);
    float e = float(int32_t(b >> 23 & 0xFF) - 127);
    // Putting the exponent of 1.0 over the mantissa bits gives m in [1, 2). The sign bit is
    // dropped, so -4 would be treated as 4.
    float m = bits_to_float((b & 0x007FFFFF) | 0x3F800000);
    float poly = ((((-0.034436006f * m + 0.31821337f) * m - 1.2315303f) * m + 2.5988452f) * m - 3.3241990f) * m + 3.1157899f;
    float y = ((m - 1.0f) * poly + e) * p[i];
    // The limits keep n within -127..128 and so the exponent field within 0..255. At the lower
    // limit the scale is 0 and the result exactly 0; at the upper one it is infinity.
    y = y < -126.99999f ? -126.99999f : y > 129.0f ? 129.0f : y;
    // Close to floor(y), leaving f between 0 and 1. Whole numbers may fall on either end: y = 1
    // gives n = 0, f = 1, but y = 2 gives n = 2, f = 0.
    int32_t n = int32_t(nearbyintf(y - 0.5f));
    float f = y - float(n);
    float ex = (((0.013534167f * f + 0.052011464f) * f + 0.24144275f) * f + 0.69300383f) * f + 1.0000026f;
    out[i] = ex * bits_to_float(0x3F800000u + uint32_t(n << 23));
  }
}

void rgba8_to_float4_fastpow(const uint8_t *src, float *dst, int count, float p)
{
  const float pv[4] = {p, p, p, p};
  for (int i = 0; i < count; i++, src += 4, dst += 4)
  {
    float x[4] = {src[0] * INV255, src[1] * INV255, src[2] * INV255, src[3] * INV255};
    fast_pow4(x, pv, dst);
    // Alpha is linear, so the powered value just written is replaced.
    dst[3] = x[3];
  }
}

void float4_to_rgba8_fastpow(const float *src, uint8_t *dst, int count, float p)
{
  const float pv[4] = {p, p, p, p};
  for (int i = 0; i < count; i++, src += 4, dst += 4)
  {
    // Negative and NaN colours become 0 first, since fast_pow4 ignores the sign.
    float x[4], y[4];
    for (int c = 0; c < 4; c++)
      x[c] = src[c] > 0.0f ? src[c] : 0.0f;
    fast_pow4(x, pv, y);
    for (int c = 0; c < 3; c++)
      dst[c] = round_saturate(y[c] * 255.0f);
    dst[3] = round_saturate(src[3] * 255.0f);
  }
}

void downsample_box_rgba8_gamma(uint8_t *dst, const uint8_t *src, int w, int h)
{
  float inv = 1.0f / gamma_table.gamma;
  // Alpha gets exponent 1 but still runs through the approximation.
  const float pv[4] = {inv, inv, inv, 1.0f};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++, dst += 4)
    {
      // a is source pixel (2x, 2y) and b the one below; a source row is 2 * w pixels, or w * 8
      // bytes. For w = 4, x = 1, y = 1, a is at byte 72: two rows of 32 plus 8.
      const uint8_t *a = src + (size_t(2 * y) * 2 * w + 2 * x) * 4, *b = a + size_t(w) * 8;
      float sum[4], r[4];
      for (int c = 0; c < 4; c++)
      {
        // Colours are averaged after decoding to linear light. Two black and two white pixels
        // average 0.5 and encode to 186, where a plain byte average gives 127.
        const float *t = c < 3 ? gamma_table.value : linear_table;
        sum[c] = (((t[a[c]] + t[a[4 + c]]) + t[b[c]]) + t[b[4 + c]]) * 0.25f;
      }
      fast_pow4(sum, pv, r);
      for (int c = 0; c < 4; c++)
        dst[c] = round_saturate(r[c] * 255.0f);
    }
}
} // namespace image_scalar

#if defined(__SSE2__)
namespace
{
struct PowMasks
{
  __m128i exponent, mantissa, one;
};
const PowMasks &pow_masks()
{
  static const PowMasks m = {_mm_set1_epi32(0xFF), _mm_set1_epi32(0x007FFFFF), _mm_set1_epi32(0x3F800000)};
  return m;
}

// fast_pow4 on four lanes at once, with the same order of operations.
inline __m128 fast_pow_simd(__m128 x, __m128 p)
{
  const PowMasks &k = pow_masks();
  __m128i b = _mm_castps_si128(x);
  __m128 e = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(b, 23), k.exponent), _mm_set1_epi32(127)));
  __m128 m = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(b, k.mantissa), k.one));
  __m128 poly = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(-0.034436006f), m), _mm_set1_ps(0.31821337f));
  poly = _mm_sub_ps(_mm_mul_ps(poly, m), _mm_set1_ps(1.2315303f));
  poly = _mm_add_ps(_mm_mul_ps(poly, m), _mm_set1_ps(2.5988452f));
  poly = _mm_sub_ps(_mm_mul_ps(poly, m), _mm_set1_ps(3.3241990f));
  poly = _mm_add_ps(_mm_mul_ps(poly, m), _mm_set1_ps(3.1157899f));
  __m128 y = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(m, _mm_set1_ps(1.0f)), poly), e), p);
  // A NaN in y turns into the lower limit, because _mm_max_ps returns its second operand then.
  y = _mm_min_ps(_mm_max_ps(y, _mm_set1_ps(-126.99999f)), _mm_set1_ps(129.0f));
  __m128i n = _mm_cvtps_epi32(_mm_sub_ps(y, _mm_set1_ps(0.5f)));
  __m128 f = _mm_sub_ps(y, _mm_cvtepi32_ps(n));
  __m128 ex = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.013534167f), f), _mm_set1_ps(0.052011464f));
  ex = _mm_add_ps(_mm_mul_ps(ex, f), _mm_set1_ps(0.24144275f));
  ex = _mm_add_ps(_mm_mul_ps(ex, f), _mm_set1_ps(0.69300383f));
  ex = _mm_add_ps(_mm_mul_ps(ex, f), _mm_set1_ps(1.0000026f));
  return _mm_mul_ps(ex, _mm_castsi128_ps(_mm_add_epi32(k.one, _mm_slli_epi32(n, 23))));
}

inline __m128 load_u8x4_scaled(const uint8_t *p)
{
  uint32_t v;
  memcpy(&v, p, 4);
  __m128i z = _mm_setzero_si128();
  __m128i i = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), z), z);
  return _mm_mul_ps(_mm_cvtepi32_ps(i), _mm_set1_ps(INV255));
}
// The packs clamp to 0..255, but a float too large for int32 converts to the most negative integer
// and would end as 0. Callers therefore limit v to 255 first.
inline void store_rounded(uint8_t *p, __m128 v)
{
  __m128i i = _mm_cvtps_epi32(v);
  i = _mm_packs_epi32(i, i);
  i = _mm_packus_epi16(i, i);
  uint32_t r = uint32_t(_mm_cvtsi128_si32(i));
  memcpy(p, &r, 4);
}
// Lane 3 from b, lanes 0-2 from a.
inline __m128 with_alpha(__m128 a, __m128 b)
{
  const __m128 mask = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
  return _mm_or_ps(_mm_andnot_ps(mask, a), _mm_and_ps(mask, b));
}

// ALIGNED concerns dst alone, which must then be on a 16-byte boundary or the store faults; src
// may have any alignment.
template <bool ALIGNED>
void to_float_fastpow(const uint8_t *src, float *dst, int count, float p)
{
  __m128 pv = _mm_set1_ps(p);
  for (int i = 0; i < count; i++, src += 4, dst += 4)
  {
    __m128 x = load_u8x4_scaled(src);
    __m128 r = with_alpha(fast_pow_simd(x, pv), x);
    if (ALIGNED)
      _mm_store_ps(dst, r);
    else
      _mm_storeu_ps(dst, r);
  }
}
} // namespace
#endif

// Runs the scalar form on four copies of x in every build.
float fast_pow(float x, float p)
{
  float xs[4] = {x, x, x, x}, ps[4] = {p, p, p, p}, r[4];
  image_scalar::fast_pow4(xs, ps, r);
  return r[0];
}

void rgba8_to_float4_table(const uint8_t *src, float *dst, int count)
{
  for (int i = 0; i < 4 * count; i++)
    dst[i] = linear_table[src[i]];
}

void rgba8_to_float4(const uint8_t *src, float *dst, int count)
{
  for (int i = 0; i < 4 * count; i++)
    dst[i] = float(src[i]) * INV255;
}

// A gamma within 0.001 of the shared one uses the ready table. Any other, such as 2.4, costs 256
// powf calls per call, so convert long runs at once.
void rgba8_to_float4_gamma(const uint8_t *src, float *dst, int count, float gamma)
{
  float own[256];
  const float *t = gamma_table.value;
  if (fabsf(gamma - gamma_table.gamma) > 0.001f)
  {
    build_table(own, gamma);
    t = own;
  }
  for (int i = 0; i < count; i++, src += 4, dst += 4)
  {
    dst[0] = t[src[0]], dst[1] = t[src[1]], dst[2] = t[src[2]];
    dst[3] = linear_table[src[3]];
  }
}

void rgba8_to_float4_fastpow_aligned(const uint8_t *src, float *dst, int count, float p)
{
#if defined(__SSE2__)
  to_float_fastpow<true>(src, dst, count, p);
#else
  image_scalar::rgba8_to_float4_fastpow(src, dst, count, p);
#endif
}

void rgba8_to_float4_fastpow(const uint8_t *src, float *dst, int count, float p)
{
#if defined(__SSE2__)
  to_float_fastpow<false>(src, dst, count, p);
#else
  image_scalar::rgba8_to_float4_fastpow(src, dst, count, p);
#endif
}

void float4_to_rgba8(const float *src, uint8_t *dst, int count)
{
  for (int i = 0; i < 4 * count; i++)
    dst[i] = trunc_clamp(src[i] * 255.0f + 0.5f);
}

void float4_to_rgba8_rint(const float *src, uint8_t *dst, int count)
{
  for (int i = 0; i < 4 * count; i++)
    dst[i] = round_saturate(src[i] * 255.0f);
}

// p is applied as given, so encoding for a display gamma means passing its reciprocal.
void float4_to_rgba8_gamma(const float *src, uint8_t *dst, int count, float p)
{
  for (int i = 0; i < count; i++, src += 4, dst += 4)
  {
    for (int c = 0; c < 3; c++)
      dst[c] = src[c] > 0.0f ? trunc_clamp(powf(src[c], p) * 255.0f + 0.5f) : 0;
    dst[3] = trunc_clamp(src[3] * 255.0f + 0.5f);
  }
}

void float4_to_rgba8_fastpow(const float *src, uint8_t *dst, int count, float p)
{
#if defined(__SSE2__)
  __m128 pv = _mm_set1_ps(p), s255 = _mm_set1_ps(255.0f);
  for (int i = 0; i < count; i++, src += 4, dst += 4)
  {
    __m128 x = _mm_loadu_ps(src);
    __m128 y = fast_pow_simd(_mm_max_ps(x, _mm_setzero_ps()), pv);
    // The saturating packs clamp; NaN and negative inputs become 0 as in the scalar form.
    __m128 r = _mm_mul_ps(with_alpha(y, x), s255);
    // The comparison is false for NaN and negative values, which the mask then makes 0; this
    // matters for alpha, which skipped the earlier clamp.
    r = _mm_and_ps(r, _mm_cmpgt_ps(r, _mm_setzero_ps()));
    store_rounded(dst, _mm_min_ps(r, s255));
  }
#else
  image_scalar::float4_to_rgba8_fastpow(src, dst, count, p);
#endif
}

void downsample_box_rgba8_gamma(uint8_t *dst, const uint8_t *src, int w, int h)
{
#if defined(__SSE2__)
  float inv = 1.0f / gamma_table.gamma;
  __m128 pv = _mm_setr_ps(inv, inv, inv, 1.0f), s255 = _mm_set1_ps(255.0f);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++, dst += 4)
    {
      const uint8_t *a = src + (size_t(2 * y) * 2 * w + 2 * x) * 4, *b = a + size_t(w) * 8;
      auto look = [](const uint8_t *p) {
        return _mm_setr_ps(gamma_table.value[p[0]], gamma_table.value[p[1]], gamma_table.value[p[2]], linear_table[p[3]]);
      };
      // Adds the pixels in the scalar loop's order, so the float sums round alike.
      __m128 sum =
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(look(a), look(a + 4)), look(b)), look(b + 4)), _mm_set1_ps(0.25f));
      __m128 r = _mm_mul_ps(fast_pow_simd(sum, pv), s255);
      r = _mm_and_ps(r, _mm_cmpgt_ps(r, _mm_setzero_ps()));
      store_rounded(dst, _mm_min_ps(r, s255));
    }
#else
  image_scalar::downsample_box_rgba8_gamma(dst, src, w, h);
#endif
}
