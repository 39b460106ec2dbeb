#pragma once
// Conversions between 32-bit pixels (four 8-bit channels) and four-float pixels, linear or
// through a gamma curve, and a gamma-correct 2x2 box. Channels 0 to 2 are colour, channel 3 is
// alpha, which is always linear.
#include <stdint.h>

// Built once at program start: entry i = i / 255, and entry i = powf(i / 255, gamma).
struct GammaTable
{
  float value[256];
  float gamma;
};
extern float linear_table[256];
extern GammaTable gamma_table; // gamma 2.2
void init_gamma_tables();

void rgba8_to_float4_table(const uint8_t *src, float *dst, int count);
void rgba8_to_float4(const uint8_t *src, float *dst, int count);
// The shared table when |gamma - 2.2| <= 0.001, else one built for the call.
void rgba8_to_float4_gamma(const uint8_t *src, float *dst, int count, float gamma);
// Colour channels through the fast power with exponent p; dst 16-byte aligned in the first form.
void rgba8_to_float4_fastpow_aligned(const uint8_t *src, float *dst, int count, float p);
void rgba8_to_float4_fastpow(const uint8_t *src, float *dst, int count, float p);

// trunc(x * 255 + 0.5) clamped to 0..255.
void float4_to_rgba8(const float *src, uint8_t *dst, int count);
// x * 255 rounded to nearest (ties to even), saturated.
void float4_to_rgba8_rint(const float *src, uint8_t *dst, int count);
// Colour: trunc(powf(x, p) * 255 + 0.5) clamped; alpha as float4_to_rgba8.
void float4_to_rgba8_gamma(const float *src, uint8_t *dst, int count, float p);
// Colour: fast power of max(x, 0) times 255, rounded, saturated; alpha x * 255 rounded.
void float4_to_rgba8_fastpow(const float *src, uint8_t *dst, int count, float p);

// 2w x 2h -> w x h: mean of the four gamma-table values, back through the fast power with
// exponent 1 / gamma; alpha the mean of the linear values.
void downsample_box_rgba8_gamma(uint8_t *dst, const uint8_t *src, int w, int h);

// x^p for x >= 0 by the polynomial log2/exp2 pair (relative error about 1e-4).
float fast_pow(float x, float p);
