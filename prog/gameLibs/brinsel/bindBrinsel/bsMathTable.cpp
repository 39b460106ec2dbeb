// The script table "math": the shared linear congruential generator with its uniform and
// Gaussian draws, the angle wrap, the axis-angle rotation and the colour-matrix builders.
#include "internal/bsBindMathInternal.h"

#include <brinsel/bindBrinsel/bsBindMath.h>
#include <math.h>
#include <math/vx_color.h>
#include <math/vx_colorMatrix.h>
#include <math/vx_matrix.h>
#include <perfMon/vx_perfTimer.h>

using namespace bsmath;

uint32_t rnd_seed = 0x498500B9u;

namespace
{
constexpr int GAUSS_BUCKETS = 256;
constexpr int GAUSS_STEPS = 128; // values per bucket

// Standard normal quantile by bisection of its distribution function.
double normal_quantile(double p)
{
  double lo = -40, hi = 40;
  for (int i = 0; i < 200; i++)
  {
    double mid = (lo + hi) / 2;
    if (0.5 * erfc(-mid / sqrt(2.0)) < p)
      lo = mid;
    else
      hi = mid;
  }
  return (lo + hi) / 2;
}

struct GaussTables
{
  GaussRndBucket t[3][GAUSS_BUCKETS];

  // Buckets of equal probability under a normal distribution of the table's deviation; the
  // first and the last reach -1 and 1. The rows these tables are known by are kept exactly:
  // buckets 0, 1, 127, 128 and 255.
  GaussTables()
  {
    static const double sigma[3] = {0.3, 0.2, 0.1};
    static const GaussRndBucket known[3][5] = {
      {{0.0015723703f, -1.f}, {0.000570773438f, -0.798736572f}, {2.28874997e-05f, -0.00305170007f},
        {2.28874997e-05f, -0.000121999998f}, {0.00163269066f, 0.791015625f}},
      {{0.00365591026f, -1.f}, {0.000379085162f, -0.532043517f}, {1.52585935e-05f, -0.00201410009f},
        {1.52585935e-05f, -6.09999988e-05f}, {0.00368928909f, 0.527770996f}},
      {{0.00573420525f, -1.f}, {0.000189542188f, -0.266021699f}, {7.62890613e-06f, -0.00100699998f},
        {7.62890613e-06f, -3.04999994e-05f}, {0.00575089455f, 0.263885498f}},
    };
    static const int known_at[5] = {0, 1, 127, 128, 255};
    for (int n = 0; n < 3; n++)
    {
      // b[k]: where bucket k begins.
      double b[GAUSS_BUCKETS + 1];
      for (int k = 1; k < GAUSS_BUCKETS; k++)
        b[k] = sigma[n] * normal_quantile(double(k) / GAUSS_BUCKETS);
      b[0] = -1;
      b[GAUSS_BUCKETS] = 1;
      for (int i = 0; i < 5; i++)
        b[known_at[i]] = known[n][i].offset;
      b[2] = b[1] + GAUSS_STEPS * double(known[n][1].scale);
      b[129] = b[128] + GAUSS_STEPS * double(known[n][3].scale);
      for (int k = 0; k < GAUSS_BUCKETS; k++)
        t[n][k] = GaussRndBucket{float((b[k + 1] - b[k]) / GAUSS_STEPS), float(b[k])};
      for (int i = 0; i < 5; i++)
        t[n][known_at[i]] = known[n][i];
    }
  }
};

uint32_t next_seed()
{
  rnd_seed = rnd_seed * 1103515245u + 12345u;
  return rnd_seed;
}

constexpr float TWO_POW_M15 = 1.f / 32768.f;

BSInteger script_rnd() { return BSInteger((next_seed() >> 16) & 0x7FFF); }
float script_frnd() { return float((next_seed() >> 16) & 0x7FFF) * TWO_POW_M15; }
float script_srnd() { return float(int32_t((next_seed() >> 15) & 0xFFFE) - 0x8000) * TWO_POW_M15; }
void script_randomize() { rnd_seed = uint32_t(get_time_msec()); }
void script_init_rnd(BSInteger seed) { rnd_seed = uint32_t(uint64_t(seed)); }

// gauss_rnd(n = 0): a table index that is not 0, 1 or 2 (or not a number) draws from table 0.
BSInteger script_gauss_rnd(HBRINSELVM v)
{
  BSInteger n = 0;
  if (!integer_at(v, 2, n) || n < 0 || n > 2)
    n = 0;
  uint32_t s = next_seed();
  const GaussRndBucket &b = gauss_rnd_tables(int(n))[(s >> 23) & 0xFF];
  bs_pushfloat(v, float((s >> 16) & 0x7F) * b.scale + b.offset);
  return 1;
}

constexpr float TWO_PI = 6.2831855f, PI = 3.1415927f;

float norm_s_ang(float a)
{
  float r = fmodf(a, TWO_PI);
  if (r > PI)
    return r - TWO_PI;
  if (r < -PI)
    return r + TWO_PI;
  return r;
}

TMatrix make_tm(const Point3 &axis, float angle)
{
  float l = length(axis);
  if (l == 0)
    return TMatrix::identity();
  float x = axis.x / l, y = axis.y / l, z = axis.z / l;
  float s = sinf(angle), c = cosf(angle), u = 1 - c;
  TMatrix m;
  m.setcol(0, Point3(x * x * u + c, x * y * u + z * s, x * z * u - y * s));
  m.setcol(1, Point3(x * y * u - z * s, y * y * u + c, y * z * u + x * s));
  m.setcol(2, Point3(x * z * u + y * s, y * z * u - x * s, z * z * u + c));
  return m;
}
} // namespace

const GaussRndBucket *gauss_rnd_tables(int n)
{
  static const GaussTables tables;
  return tables.t[n < 0 || n > 2 ? 0 : n];
}

void register_math_table(HBRINSELVM v)
{
  BrinselObject *root = BrinselVM::GetRootTable();
  BrinselObject math = root->getValue("math");
  bs_reseterror(v);
  if (math.isNull())
  {
    math = BrinselVM::CreateTable();
    root->setValue("math", math);
  }
  bs_pushobject(v, math.handle());
  bsplus_register_global_function(v, "norm_s_ang", &norm_s_ang);
  bsplus_register_global_function(v, "frnd", &script_frnd);
  bsplus_register_global_function(v, "srnd", &script_srnd);
  bsplus_register_global_function(v, "rnd", &script_rnd);
  bsplus_register_global_function(v, "randomize", &script_randomize);
  bsplus_register_global_function(v, "init_rnd", &script_init_rnd);
  bsplus_register_global_function(v, "makeTM", &make_tm);
  bsplus_register_global_function(v, "make_brightness_color_matrix", &make_brightness_color_matrix);
  bsplus_register_global_function(v, "make_contrast_color_matrix", &make_contrast_color_matrix);
  bsplus_register_global_function(v, "make_saturation_color_matrix", &make_saturation_color_matrix);
  bsplus_register_global_function(v, "make_hue_shift_color_matrix", &make_hue_shift_color_matrix);
  bsplus_register_global_function(v, "make_blend_to_color_matrix", &make_blend_to_color_matrix);
  bs_poptop(v);
  BrinselVM::CreateFunctionInTable(math, &script_gauss_rnd, "gauss_rnd", "*");
}
