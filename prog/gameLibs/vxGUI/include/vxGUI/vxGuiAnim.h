#pragma once
// The pure helpers of the animated behaviours: the named timing functions that shape an
// animation's progress, the value they give between a base and an end, the unit cubic Bezier
// solver two of them use, and typed readers of an object's final properties. Nothing here
// keeps state or allocates.
#include <math.h>
#include <stdint.h>

namespace vxgui
{
struct Object;

// Timing function ids; the id is the index in the name table (timing_func_name).
enum TimingFunc : int
{
  TF_LINEAR,
  TF_SQUARE,
  TF_SQUARE_INV,
  TF_DELAYED_SQUARE_INV,
  TF_SQUARE_SYM,
  TF_CUBE,
  TF_CUBE_INV,
  TF_ELASTIC,
  TF_ELASTIC_SMALL,
  TF_DELAYED_SQUARE,
  TF_PROJECTOR,
  TF_DOUBLE_COS,
  TF_DOUBLE_BLINK,
  TF_BLINK,
  TF_SIN,
  TF_DELAYED,
  TF_DELAYED_INV,
  TF_BLINK_SIN,
  TF_BLINK_COS,
  TF_ROULETTE_CUBIC_BEZIER,
  TF_ROULETTE_CUBIC_BEZIER_BACK,
  TIMING_FUNC_COUNT,
};

// The id of a name compared exactly (case too); null, empty and unknown names give TF_LINEAR.
int find_timing_func(const char *name);
// The table's name of an id, null outside it.
const char *timing_func_name(int id);
// The shape f(x) of a function for x in [0, 1] (an id outside the table is linear).
inline float timing_func_value(int func, float x);
// ((end - base) * f(min(|t|, 1)) + base) * scale: the sign of t is ignored.
inline float calc_anim_value(int func, float base, float end, float t, float scale);
// The parameter t in [0, 1] of the curve x(t) = ((ax t + bx) t + cx) t where x(t) is within
// epsilon of x: Newton's method from t = x, then bisection (0 below the range, 1 above it).
inline float solve_cubic_bezier(float x, float epsilon, float ax, float bx, float cx);
// y at abscissa x of the unit cubic Bezier from (0, 0) to (1, 1) with control points P1, P2.
float cubic_bezier_value(float x, float p1x, float p1y, float p2x, float p2y);

// Readers of the object's final properties; a missing property or an empty text gives the
// default.
const char *read_str_prop(const Object *obj, int prop_id, const char *def);
// The leading decimal number (atof); text without one reads 0.
float read_float_prop(const Object *obj, int prop_id, float def);
int read_int_prop(const Object *obj, int prop_id, int def);
// Exactly "yes", "true", "1" or "no", "false", "0" (case matters); any other text: def.
bool read_bool_prop(const Object *obj, int prop_id, bool def);
// The scale a size-unit keyword stands for (case ignored): "p"/"parent" a hundredth of the
// parent's element size, "self" of the object's own, "selfsize" the same with the axes
// swapped, "sh"/"screenheight" of the root's inner height on both axes, "s"/"screen" of the
// root's inner size; (0, 0) where the element is missing, (1, 1) for no text or another text.
struct SizeUnitScale
{
  float sx, sy;
};
SizeUnitScale read_size_unit_prop(const Object *obj, int prop_id);

// ---- the bodies: inline, as every animated object calls them at every tick. Single precision
// as the curves were tuned in, with the few double-precision steps they were tuned with (the
// blink's comparison and arithmetic, the blinking sine).
namespace anim_detail
{
constexpr float PI_F = 3.14159265358979f;
constexpr float TWO_PI_F = 2.0f * PI_F;
constexpr float FOUR_PI_F = 4.0f * PI_F;
constexpr float FORTY_PI_F = 40.0f * PI_F;
constexpr float EIGHTY_PI_F = 80.0f * PI_F;
constexpr float HALF_PI_F = PI_F / 2.0f;

inline float blink(float x) { return x < 0.1 ? 10.0f * x : float(1.0 + (0.1 - x) / 0.9); }
inline float elastic_base(float x) { return x < 0.25f ? (4.0f * x) * (4.0f * x) : 1.0f; }
} // namespace anim_detail

inline float solve_cubic_bezier(float x, float epsilon, float ax, float bx, float cx)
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

inline float timing_func_value(int func, float x)
{
  switch (func)
  {
    case TF_SQUARE: return x * x;
    case TF_SQUARE_INV: return 1.0f - (1.0f - x) * (1.0f - x);
    case TF_DELAYED_SQUARE_INV: return x < 0.5f ? 1.0f - (1.0f - 2.0f * x) * (1.0f - 2.0f * x) : 1.0f;
    case TF_SQUARE_SYM: return x <= 0.5f ? 2.0f * x * x : 1.0f - 2.0f * (1.0f - x) * (1.0f - x);
    case TF_CUBE: return x * x * x;
    case TF_CUBE_INV: return 1.0f - (1.0f - x) * (1.0f - x) * (1.0f - x);
    case TF_ELASTIC: return anim_detail::elastic_base(x) + (1.0f - x) * sinf(anim_detail::TWO_PI_F * x * x);
    case TF_ELASTIC_SMALL: return anim_detail::elastic_base(x) + (0.1f - 0.1f * x) * sinf(anim_detail::TWO_PI_F * x * x);
    case TF_DELAYED_SQUARE: return x <= 0.5f ? 0.0f : 4.0f * (x - 0.5f) * (x - 0.5f);
    case TF_PROJECTOR: return 80.0f * fmodf(x, 0.0125f);
    case TF_DOUBLE_COS: return 0.5f + 0.5f * cosf(anim_detail::FOUR_PI_F * x);
    case TF_DOUBLE_BLINK: return 0.5f - 0.5f * cosf(anim_detail::FOUR_PI_F * x);
    case TF_BLINK: return anim_detail::blink(x);
    case TF_SIN: return 0.5f + 0.5f * sinf(anim_detail::TWO_PI_F * x - anim_detail::HALF_PI_F);
    case TF_DELAYED: return x <= 0.25f ? 4.0f * x : 1.0f;
    case TF_DELAYED_INV: return x <= 0.75f ? 4.0f * x - 3.0f : 0.0f;
    case TF_BLINK_SIN:
      return x < 0.5f ? anim_detail::blink(x) *
                          float(0.75 + 0.25 * sin(double(anim_detail::EIGHTY_PI_F * x - anim_detail::HALF_PI_F)))
                      : anim_detail::blink(x);
    case TF_BLINK_COS:
      return x < 0.5f ? anim_detail::blink(x) * (0.75f + 0.25f * cosf(anim_detail::FORTY_PI_F * x - anim_detail::HALF_PI_F))
                      : anim_detail::blink(x);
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

inline float calc_anim_value(int func, float base, float end, float t, float scale)
{
  float x = fabsf(t);
  x = x > 1.0f ? 1.0f : x;
  return ((end - base) * timing_func_value(func, x) + base) * scale;
}
} // namespace vxgui
