#pragma once
// The plain C++ form of every kernel that has a vector form. The public functions use the
// vector form where the target has SSE2 and this one elsewhere; the tests check that both
// give the same bytes.
#include <stdint.h>

namespace image_scalar
{
// One 4x4 block to 16 pixels (blue, green, red, alpha).
void dxt1_opaque_block(const uint8_t *block, uint32_t *out);
void dxt1_block(const uint8_t *block, uint32_t *out);
void dxt3_block(const uint8_t *block, uint32_t *out);
void dxt5_block(const uint8_t *block, uint32_t *out);
// The eight alpha values of a DXT5 alpha half.
void dxt5_alpha_table(uint8_t a0, uint8_t a1, uint8_t *table);

// Truncating 2x2 box of the rows r0 and r1 (2n pixels each) into n pixels.
void box_row_rgba8(uint8_t *dst, const uint8_t *r0, const uint8_t *r1, int n);
void downsample_box_rgba8(uint8_t *dst, const uint8_t *src, int w, int h);
void downsample_line_rgba8(uint8_t *dst, const uint8_t *src, int n);
void downsample_box_float4(float *dst, const float *src, int w, int h);
void kaiser_pass_rgba8(int last, const uint8_t *line, const float *c, int count, uint8_t *out, int out_stride);
void kaiser_pass_float4(int last, const float *line, const float *c, int count, float *out, int out_stride);

// Four lanes of the fast power.
void fast_pow4(const float *x, const float *p, float *out);
void rgba8_to_float4_fastpow(const uint8_t *src, float *dst, int count, float p);
void float4_to_rgba8_fastpow(const float *src, uint8_t *dst, int count, float p);
void downsample_box_rgba8_gamma(uint8_t *dst, const uint8_t *src, int w, int h);
} // namespace image_scalar

// The vector forms (the scalar ones again without SSE2).
namespace image_simd
{
void dxt1_opaque_block(const uint8_t *block, uint32_t *out);
void dxt1_block(const uint8_t *block, uint32_t *out);
void dxt3_block(const uint8_t *block, uint32_t *out);
void dxt5_block(const uint8_t *block, uint32_t *out);
void dxt5_alpha_table(uint8_t a0, uint8_t a1, uint8_t *table);
void box_row_rgba8(uint8_t *dst, const uint8_t *r0, const uint8_t *r1, int n);
} // namespace image_simd
