#pragma once
// Procedural functions of the math library: Perlin's 1985 gradient noise over seeded
// tables, turbulence and fBm sums over it, improved noise in four dimensions, and the
// bias and gain curves.
#include <math/vx_point.h>
#include <stdint.h>

// Builds the noise tables with the start-up seed, then sets the calling thread's
// floating-point mode (round to nearest, flush-to-zero, denormals-are-zero).
void init_math_library();
void init_perlin_noise(uint32_t seed);
inline constexpr uint32_t MATH_LIBRARY_NOISE_SEED = 0x42C5FFB1;

int perlin_perm(int i);
float perlin_noise1(float x);
float perlin_noise2(const Point2 &v);
float perlin_noise3(const Point3 &v);
float perlin_turbulence(const Point3 &v, float frequency);
float fbm1(float x, float H, float lacunarity, float octaves);
float fbm2(Point2 &v, float H, float lacunarity, float octaves);
float fbm3(Point3 &v, float H, float lacunarity, float octaves);
float improved_noise4(float x, float y, float z, float w);

float bias_curve(float t, float b);
float gain_curve(float t, float g);
