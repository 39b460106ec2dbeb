#pragma once
// Halving kernels for mip generation: 2x2 box and separable 12-tap Kaiser-windowed sinc, for
// 32-bit pixels (four 8-bit channels) and four-float pixels. Images are tightly packed; a
// halving kernel reads 2w x 2h pixels and writes w x h. Source and destination may be the same
// memory (each output row only depends on input rows at or after its own position). The
// kernels check nothing beyond returning at once for a non-positive size.
#include <stddef.h>
#include <stdint.h>

// Number of taps of the Kaiser filter: 3 output pixels (6 input pixels) on either side.
constexpr int KAISER_TAPS = 12;

// c[0..11], symmetric, summing to 1, for window parameter a and sinc scale s.
void kaiser_sinc_coefficients(float *c, float a, float s);

// One line of a separable pass: the index of its last input pixel and the offset (in pixels)
// of its first pixel in the source.
struct KaiserLine
{
  int lastIndex;
  int offset;
};

// Output k of the line is sum over t of c[t] * in[clamp(2k - 5 + t, 0, last)]; outputs are
// written out_stride pixels apart. The 8-bit pass rounds to nearest (ties to even) and
// saturates each result.
void kaiser_pass_rgba8(const KaiserLine &line, const uint8_t *src, const float *c, int count, uint8_t *out, int out_stride);
void kaiser_pass_float4(const KaiserLine &line, const float *src, const float *c, int count, float *out, int out_stride);

// Separable halving: rows into the transposed scratch (w x 2h pixels), then the scratch rows
// into the destination.
void downsample_kaiser_rgba8(int w, int h, const uint8_t *src, uint8_t *dst, const float *c, uint8_t *scratch);
void downsample_kaiser_float4(int w, int h, const float *src, float *dst, const float *c, float *scratch);

// Scratch images for the separable filter, 16-byte aligned, from the engine's allocator.
uint8_t *alloc_kaiser_scratch_rgba8(int w, int h);
float *alloc_kaiser_scratch_float4(int w, int h);
void free_kaiser_scratch(void *scratch);

// 8-bit box: (a + b + c + d) >> 2 per channel. The pair form needs an even w.
void downsample_box_rgba8_pairs(uint8_t *dst, const uint8_t *src, int w, int h);
void downsample_box_rgba8(uint8_t *dst, const uint8_t *src, int w, int h);
void downsample_box_rgba8_prefetch(uint8_t *dst, const uint8_t *src, int w, int h);
// Halves a line of 2n pixels: (p[2k] + p[2k + 1]) >> 1; for images with a side of 1.
void downsample_line_rgba8(uint8_t *dst, const uint8_t *src, int n);

// Float box: ((a + b) + (c + d)) * 0.25. The aligned form needs 16-byte aligned pointers; the
// "any" form picks the aligned loop when both are.
void downsample_box_float4_aligned(float *dst, const float *src, int w, int h);
void downsample_box_float4(float *dst, const float *src, int w, int h);
void downsample_box_float4_any(float *dst, const float *src, int w, int h);
void downsample_line_float4(float *dst, const float *src, int n);
