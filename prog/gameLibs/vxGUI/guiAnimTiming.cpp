// The timing functions of the animated behaviours and the unit cubic Bezier solver behind two
// of them. Single precision as the curves were tuned in, with the few double-precision steps
// they were tuned with (the blink's comparison and arithmetic, the blinking sine).
#include <vxGuiAnim.h>

#include <math.h>
#include <string.h>

namespace vxgui
{
namespace
{
const char *const timing_names[TIMING_FUNC_COUNT] = {"linear", "square", "squareInv", "delayedSquareInv", "squareSym",
  "cube", "cubeInv", "elastic", "elasticSmall", "delayed_square", "projector", "doubleCos", "doubleBlink", "blink", "sin",
  "delayed", "delayedInv", "blinkSin", "blinkCos", "rouletteCubicBezier", "rouletteCubicBezierBackFunc"};

constexpr float PI_F = 3.14159265358979f;
constexpr float TWO_PI_F = 2.0f * PI_F;
constexpr float FOUR_PI_F = 4.0f * PI_F;
constexpr float FORTY_PI_F = 40.0f * PI_F;
constexpr float EIGHTY_PI_F = 80.0f * PI_F;
constexpr float HALF_PI_F = PI_F / 2.0f;

float blink(float x) { return x < 0.1 ? 10.0f * x : float(1.0 + (0.1 - x) / 0.9); }

float elastic_base(float x) { return x < 0.25f ? (4.0f * x) * (4.0f * x) : 1.0f; }
} // namespace

int find_timing_func(const char *name)
{
  if (!name || !*name)
    return TF_LINEAR;
  for (int i = 0; i < TIMING_FUNC_COUNT; i++)
    if (strcmp(name, timing_names[i]) == 0)
      return i;
  return TF_LINEAR;
}

const char *timing_func_name(int id) { return id >= 0 && id < TIMING_FUNC_COUNT ? timing_names[id] : nullptr; }

float timing_func_value(int func, float x)
{
  switch (func)
  {
    case TF_SQUARE: return x * x;
    case TF_SQUARE_INV: return 1.0f - (1.0f - x) * (1.0f - x);
    case TF_DELAYED_SQUARE_INV: return x < 0.5f ? 1.0f - (1.0f - 2.0f * x) * (1.0f - 2.0f * x) : 1.0f;
    case TF_SQUARE_SYM: return x <= 0.5f ? 2.0f * x * x : 1.0f - 2.0f * (1.0f - x) * (1.0f - x);
    case TF_CUBE: return x * x * x;
    case TF_CUBE_INV: return 1.0f - (1.0f - x) * (1.0f - x) * (1.0f - x);
    case TF_ELASTIC: return elastic_base(x) + (1.0f - x) * sinf(TWO_PI_F * x * x);
    case TF_ELASTIC_SMALL: return elastic_base(x) + (0.1f - 0.1f * x) * sinf(TWO_PI_F * x * x);
    case TF_DELAYED_SQUARE: return x <= 0.5f ? 0.0f : 4.0f * (x - 0.5f) * (x - 0.5f);
    case TF_PROJECTOR: return 80.0f * fmodf(x, 0.0125f);
    case TF_DOUBLE_COS: return 0.5f + 0.5f * cosf(FOUR_PI_F * x);
    case TF_DOUBLE_BLINK: return 0.5f - 0.5f * cosf(FOUR_PI_F * x);
    case TF_BLINK: return blink(x);
    case TF_SIN: return 0.5f + 0.5f * sinf(TWO_PI_F * x - HALF_PI_F);
    case TF_DELAYED: return x <= 0.25f ? 4.0f * x : 1.0f;
    case TF_DELAYED_INV: return x <= 0.75f ? 4.0f * x - 3.0f : 0.0f;
    case TF_BLINK_SIN:
      return x < 0.5f ? blink(x) * float(0.75 + 0.25 * sin(double(EIGHTY_PI_F * x - HALF_PI_F))) : blink(x);
    case TF_BLINK_COS: return x < 0.5f ? blink(x) * (0.75f + 0.25f * cosf(FORTY_PI_F * x - HALF_PI_F)) : blink(x);
    case TF_ROULETTE_CUBIC_BEZIER:
    {
      // P1 (0.16, 0), P2 (0, 1): y(w) = w^2 (3 - 2w).
      float w = solve_cubic_bezier(x, 0.000001f, 1.48f, -0.96f, 0.48f);
      return w * w * (3.0f - 2.0f * w);
    }
    case TF_ROULETTE_CUBIC_BEZIER_BACK:
    {
      // 1 - B(1 - x) for P1 (0.55, 0), P2 (0.32, 1.42): B overshoots 1 near its end, so this
      // curve dips below 0 near its start and never passes 1.
      float w = solve_cubic_bezier(1.0f - x, 0.000001f, 1.69f, -2.3400002f, 1.6500001f);
      return 1.0f + w * w * (3.2599998f * w - 4.26f);
    }
    default: return x;
  }
}

float calc_anim_value(int func, float base, float end, float t, float scale)
{
  float x = fabsf(t);
  if (x > 1.0f)
    x = 1.0f;
  return ((end - base) * timing_func_value(func, x) + base) * scale;
}

float solve_cubic_bezier(float x, float epsilon, float ax, float bx, float cx)
{
  float t = x;
  for (int i = 0; i < 8; i++)
  {
    float d = ((ax * t + bx) * t + cx) * t - x;
    if (fabsf(d) < epsilon)
      return t;
    float slope = (3.0f * ax * t + 2.0f * bx) * t + cx;
    if (fabsf(slope) < epsilon)
      break;
    t -= d / slope;
  }
  if (!(x >= 0.0f))
    return 0.0f;
  if (x > 1.0f)
    return 1.0f;
  float lo = 0.0f, hi = 1.0f;
  t = x;
  // The interval halves each step: past 64 steps it cannot shrink (an ill-formed curve whose
  // halving point rounds onto an end would otherwise loop for ever).
  for (int step = 0; lo < hi && step < 64; step++)
  {
    float v = ((ax * t + bx) * t + cx) * t;
    if (fabsf(v - x) < epsilon)
      return t;
    if (v < x)
      lo = t;
    else
      hi = t;
    t = lo + (hi - lo) * 0.5f;
  }
  return t;
}

float cubic_bezier_value(float x, float p1x, float p1y, float p2x, float p2y)
{
  float cx = 3.0f * p1x, bx = 3.0f * (p2x - p1x) - cx, ax = 1.0f - cx - bx;
  float cy = 3.0f * p1y, by = 3.0f * (p2y - p1y) - cy, ay = 1.0f - cy - by;
  float t = solve_cubic_bezier(x, 0.000001f, ax, bx, cx);
  return ((ay * t + by) * t + cy) * t;
}
} // namespace vxgui
