// S3TC block decoding: each block becomes 16 pixels, written into the image with clipping at
// its right and bottom edge; the half-size forms halve every decoded block row at once.
#include <image/vx_dxtDecode.h>
#include <string.h>

#include "internal/kernelPaths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Bytes are joined in little-endian order one at a time, so the block needs no alignment.
inline uint32_t rd16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t rd32(const uint8_t *p) { return rd16(p) | rd16(p + 2) << 16; }
inline uint64_t rd48(const uint8_t *p) { return uint64_t(rd32(p)) | uint64_t(rd16(p + 4)) << 32; }

struct Rgb
{
  uint32_t r, g, b;
};
// Bit replication of the 5- and 6-bit fields.
inline Rgb expand565(uint32_t c)
{
  // The shifts bind tighter than the masks. Refilling the low bits from the high ones reaches the
  // full range: a 5-bit 31 gives 248 | 7 = 255.
  uint32_t r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
  return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}
inline uint32_t bgra(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return b | g << 8 | r << 16 | a << 24; }

inline void pick_colours(const uint32_t *table, uint32_t indices, uint32_t *out)
{
  // Two bits per pixel, pixel 0 lowest: a low byte of 0xE4 gives the first row entries 0, 1, 2, 3.
  for (int i = 0; i < 16; i++)
    out[i] = table[indices >> 2 * i & 3];
}

// Four-colour table with alpha a in every entry.
void four_colour_table_scalar(const uint8_t *block, uint32_t a, uint32_t *table)
{
  Rgb c0 = expand565(rd16(block)), c1 = expand565(rd16(block + 2));
  table[0] = bgra(c0.r, c0.g, c0.b, a);
  table[1] = bgra(c1.r, c1.g, c1.b, a);
  // Divisions round down: red 255 and 0 at the two ends give 170 and 85 here.
  table[2] = bgra((2 * c0.r + c1.r) / 3, (2 * c0.g + c1.g) / 3, (2 * c0.b + c1.b) / 3, a);
  table[3] = bgra((c0.r + 2 * c1.r) / 3, (c0.g + 2 * c1.g) / 3, (c0.b + 2 * c1.b) / 3, a);
}

// The alpha is ORed in, so out must already hold colours with a zero alpha byte. The low nibble
// comes first, and the factor 17 spreads 0 to 15 over 0 to 255, so 9 becomes 153.
void dxt3_alpha(const uint8_t *block, uint32_t *out)
{
  for (int i = 0; i < 16; i++)
    out[i] |= uint32_t(block[i >> 1] >> 4 * (i & 1) & 15) * 17 << 24;
}

void dxt5_alpha_apply(const uint8_t *table, const uint8_t *block, uint32_t *out)
{
  // The indices follow the two endpoint bytes. As in dxt3_alpha, the top byte of each pixel must
  // be zero beforehand.
  uint64_t bits = rd48(block + 2);
  for (int i = 0; i < 16; i++)
    out[i] |= uint32_t(table[bits >> 3 * i & 7]) << 24;
}

#if defined(__SSE2__)
// Expands both endpoints into eight 16-bit lanes (blue, green, red, alpha of c0, then c1) and
// interpolates the two thirds with the multiply by 0x5556 keeping the high half.
inline void four_colour_table_simd(const uint8_t *block, uint16_t a, uint32_t *table)
{
  Rgb c0 = expand565(rd16(block)), c1 = expand565(rd16(block + 2));
  __m128i ep =
    _mm_setr_epi16(short(c0.b), short(c0.g), short(c0.r), short(a), short(c1.b), short(c1.g), short(c1.r), short(a));
  // Swaps the endpoints, so that sums holds 2 c0 + c1 in its lower half and c0 + 2 c1 in its upper
  // half.
  __m128i sw = _mm_shuffle_epi32(ep, _MM_SHUFFLE(1, 0, 3, 2));
  __m128i sums = _mm_add_epi16(_mm_add_epi16(ep, ep), sw);
  // The multiplier is 65536 / 3 rounded up. For sums up to 3 * 255 = 765 the excess never reaches
  // the next integer, so the result equals the scalar floor: 510 gives 170. Alpha sums to 3a and
  // comes back as a.
  __m128i thirds = _mm_mulhi_epu16(sums, _mm_set1_epi16(0x5556));
  _mm_storeu_si128((__m128i *)table, _mm_packus_epi16(ep, thirds));
}
#endif
} // namespace

namespace image_scalar
{
// Takes the four-colour table whatever the order of the endpoints, so index 3 is a colour here and
// no pixel is transparent.
void dxt1_opaque_block(const uint8_t *block, uint32_t *out)
{
  uint32_t table[4];
  four_colour_table_scalar(block, 255, table);
  pick_colours(table, rd32(block + 4), out);
}

void dxt1_block(const uint8_t *block, uint32_t *out)
{
  uint32_t c0 = rd16(block), c1 = rd16(block + 2);
  uint32_t table[4];
  // The order of the packed 16-bit endpoints is the mode switch. Equal ones also take the
  // three-colour table, whose entry 3 is transparent black.
  if (c0 > c1)
    four_colour_table_scalar(block, 255, table);
  else
  {
    Rgb e0 = expand565(c0), e1 = expand565(c1);
    table[0] = bgra(e0.r, e0.g, e0.b, 255);
    table[1] = bgra(e1.r, e1.g, e1.b, 255);
    table[2] = bgra((e0.r + e1.r) / 2, (e0.g + e1.g) / 2, (e0.b + e1.b) / 2, 255);
    table[3] = 0;
  }
  pick_colours(table, rd32(block + 4), out);
}

void dxt3_block(const uint8_t *block, uint32_t *out)
{
  uint32_t table[4];
  // The colour half follows eight alpha bytes. Alpha 0 leaves the top byte free for dxt3_alpha to
  // OR into, so pick_colours has to run first.
  four_colour_table_scalar(block + 8, 0, table);
  pick_colours(table, rd32(block + 12), out);
  dxt3_alpha(block, out);
}

void dxt5_alpha_table(uint8_t a0, uint8_t a1, uint8_t *t)
{
  t[0] = a0, t[1] = a1;
  // With a0 larger, six values in sevenths lie between the ends: 255 and 0 give t[2] = 1530 / 7 =
  // 218. Otherwise, equal endpoints included, four values in fifths are followed by the constants
  // 0 and 255: 0 and 255 give 51, 102, 153, 204.
  if (a0 > a1)
    for (int i = 1; i < 7; i++)
      t[i + 1] = uint8_t(((7 - i) * a0 + i * a1) / 7);
  else
  {
    for (int i = 1; i < 5; i++)
      t[i + 1] = uint8_t(((5 - i) * a0 + i * a1) / 5);
    t[6] = 0, t[7] = 255;
  }
}

void dxt5_block(const uint8_t *block, uint32_t *out)
{
  uint32_t table[4];
  four_colour_table_scalar(block + 8, 0, table);
  pick_colours(table, rd32(block + 12), out);
  uint8_t alpha[8];
  dxt5_alpha_table(block[0], block[1], alpha);
  dxt5_alpha_apply(alpha, block, out);
}
} // namespace image_scalar

#if defined(__SSE2__)
namespace image_simd
{
void dxt1_opaque_block(const uint8_t *block, uint32_t *out)
{
  alignas(16) uint32_t table[4];
  four_colour_table_simd(block, 255, table);
  pick_colours(table, rd32(block + 4), out);
}

void dxt1_block(const uint8_t *block, uint32_t *out)
{
  // The vector table covers four colours only, so three-colour blocks go to the scalar decoder.
  if (rd16(block) > rd16(block + 2))
    return dxt1_opaque_block(block, out);
  image_scalar::dxt1_block(block, out);
}

void dxt3_block(const uint8_t *block, uint32_t *out)
{
  alignas(16) uint32_t table[4];
  four_colour_table_simd(block + 8, 0, table);
  pick_colours(table, rd32(block + 12), out);
  dxt3_alpha(block, out);
}

// Both tables at once from the weight vectors; the a0 > a1 comparison selects the lanes.
void dxt5_alpha_table(uint8_t a0, uint8_t a1, uint8_t *t)
{
  __m128i va0 = _mm_set1_epi16(a0), va1 = _mm_set1_epi16(a1);
  // Each lane is the weighted sum for one table entry. Sums stay within 7 * 255 = 1785, where the
  // high half of the product with 0x2493 is an exact floor division by 7: 1530 gives 218.
  __m128i seven = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(va0, _mm_setr_epi16(7, 0, 6, 5, 4, 3, 2, 1)),
                                    _mm_mullo_epi16(va1, _mm_setr_epi16(0, 7, 1, 2, 3, 4, 5, 6))),
    _mm_set1_epi16(0x2493));
  // The same for fifths, exact up to 5 * 255 = 1275. Lanes 6 and 7 have zero weights, which leaves
  // the constant 0 and room to OR in 255.
  __m128i five = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(va0, _mm_setr_epi16(5, 0, 4, 3, 2, 1, 0, 0)),
                                   _mm_mullo_epi16(va1, _mm_setr_epi16(0, 5, 1, 2, 3, 4, 0, 0))),
    _mm_set1_epi16(0x3334));
  five = _mm_or_si128(five, _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, 255));
  // Lanes 0 and 1 are a0 and a1 in both tables.
  __m128i mask = _mm_set1_epi16(a0 > a1 ? -1 : 0);
  __m128i sel = _mm_or_si128(_mm_and_si128(mask, seven), _mm_andnot_si128(mask, five));
  _mm_storel_epi64((__m128i *)t, _mm_packus_epi16(sel, sel));
}

void dxt5_block(const uint8_t *block, uint32_t *out)
{
  alignas(16) uint32_t table[4];
  four_colour_table_simd(block + 8, 0, table);
  pick_colours(table, rd32(block + 12), out);
  uint8_t alpha[8];
  dxt5_alpha_table(block[0], block[1], alpha);
  dxt5_alpha_apply(alpha, block, out);
}
} // namespace image_simd
#define DXT_PATH image_simd
#else
namespace image_simd
{
// Without SSE2 these forward to the scalar decoders, so the code below can use the same names in
// either build.
void dxt1_opaque_block(const uint8_t *block, uint32_t *out) { image_scalar::dxt1_opaque_block(block, out); }
void dxt1_block(const uint8_t *block, uint32_t *out) { image_scalar::dxt1_block(block, out); }
void dxt3_block(const uint8_t *block, uint32_t *out) { image_scalar::dxt3_block(block, out); }
void dxt5_block(const uint8_t *block, uint32_t *out) { image_scalar::dxt5_block(block, out); }
void dxt5_alpha_table(uint8_t a0, uint8_t a1, uint8_t *t) { image_scalar::dxt5_alpha_table(a0, a1, t); }
} // namespace image_simd
#define DXT_PATH image_simd
#endif

namespace
{
using BlockFn = void (*)(const uint8_t *, uint32_t *);

// Blocks are read from src tightly packed, row by row; pitch applies to dst alone, and bytes past
// the last pixel of a row stay untouched.
template <BlockFn decode, int BLOCK_BYTES>
void decode_image(uint8_t *dst, int width, int height, int pitch, const uint8_t *src)
{
  if (width <= 0 || height <= 0)
    return;
  int bw = (width + 3) / 4, bh = (height + 3) / 4;
  alignas(16) uint32_t px[16];
  for (int by = 0; by < bh; by++)
  {
    // Rows of the image left for this block row: height 7 gives 4, then 3.
    int rows = height - 4 * by < 4 ? height - 4 * by : 4;
    uint8_t *row0 = dst + size_t(4 * by) * pitch;
    for (int bx = 0; bx < bw; bx++, src += BLOCK_BYTES)
    {
      decode(src, px);
      int cols = width - 4 * bx < 4 ? width - 4 * bx : 4;
      uint8_t *o = row0 + size_t(16) * bx;
      // A clipped block copies just its cols pixels per row, so an image 5 pixels wide takes one
      // from its second block.
      if (cols == 4)
        for (int y = 0; y < rows; y++)
          memcpy(o + size_t(y) * pitch, px + 4 * y, 16);
      else
        for (int y = 0; y < rows; y++)
          memcpy(o + size_t(y) * pitch, px + 4 * y, size_t(4) * cols);
    }
  }
}

// One block row at a time is decoded into scratch, laid out with pitch, and then boxed down. Rows
// in dst are packed at half * 4 bytes, independent of pitch.
template <BlockFn decode, int BLOCK_BYTES>
void decode_image_half(uint8_t *dst, int width, int height, int pitch, const uint8_t *src, uint8_t *scratch)
{
  if (width < 4 || height < 2)
    return;
  int bh = (height + 3) / 4, half = width / 2;
  for (int by = 0; by < bh; by++)
  {
    // The height is 4 even for a clipped last block row, so all four scratch rows are filled and
    // scratch must have room for them.
    decode_image<decode, BLOCK_BYTES>(scratch, width, 4, pitch, src);
    src += size_t(BLOCK_BYTES) * (width / 4);
    // An odd last image row is dropped: height 6 gives 2 rows, then 1; height 5 gives 2, then 0.
    int rows = (height - 4 * by) / 2 < 2 ? (height - 4 * by) / 2 : 2;
    for (int y = 0; y < rows; y++)
      DXT_PATH::box_row_rgba8(dst + size_t(2 * by + y) * half * 4, scratch + size_t(2 * y) * pitch,
        scratch + size_t(2 * y + 1) * pitch, half);
  }
}
} // namespace

void decode_dxt1_opaque(uint8_t *dst, int width, int height, int pitch, const uint8_t *src)
{
  decode_image<DXT_PATH::dxt1_opaque_block, 8>(dst, width, height, pitch, src);
}
void decode_dxt1(uint8_t *dst, int width, int height, int pitch, const uint8_t *src)
{
  decode_image<DXT_PATH::dxt1_block, 8>(dst, width, height, pitch, src);
}
void decode_dxt3(uint8_t *dst, int width, int height, int pitch, const uint8_t *src)
{
  decode_image<DXT_PATH::dxt3_block, 16>(dst, width, height, pitch, src);
}
void decode_dxt5(uint8_t *dst, int width, int height, int pitch, const uint8_t *src)
{
  decode_image<DXT_PATH::dxt5_block, 16>(dst, width, height, pitch, src);
}
// DXT1 goes to the opaque decoder, so this entry point never yields transparent pixels for it.
void decode_dxt1_or_dxt5(bool dxt1, uint8_t *dst, int width, int height, int pitch, const uint8_t *src)
{
  if (dxt1)
    decode_dxt1_opaque(dst, width, height, pitch, src);
  else
    decode_dxt5(dst, width, height, pitch, src);
}
void decode_dxt1_opaque_half(uint8_t *dst, int width, int height, int pitch, const uint8_t *src, uint8_t *scratch)
{
  decode_image_half<DXT_PATH::dxt1_opaque_block, 8>(dst, width, height, pitch, src, scratch);
}
void decode_dxt3_half(uint8_t *dst, int width, int height, int pitch, const uint8_t *src, uint8_t *scratch)
{
  decode_image_half<DXT_PATH::dxt3_block, 16>(dst, width, height, pitch, src, scratch);
}
void decode_dxt5_half(uint8_t *dst, int width, int height, int pitch, const uint8_t *src, uint8_t *scratch)
{
  decode_image_half<DXT_PATH::dxt5_block, 16>(dst, width, height, pitch, src, scratch);
}
