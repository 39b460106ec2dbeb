#pragma once
// The pure helpers of the animated behaviours: the named timing functions that shape an
// animation's progress, the value they give between a base and an end, the unit cubic Bezier
// solver two of them use, and typed readers of an object's final properties. Nothing here
// keeps state or allocates.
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
float timing_func_value(int func, float x);
// ((end - base) * f(min(|t|, 1)) + base) * scale: the sign of t is ignored.
float calc_anim_value(int func, float base, float end, float t, float scale);
// The parameter t in [0, 1] of the curve x(t) = ((ax t + bx) t + cx) t where x(t) is within
// epsilon of x: Newton's method from t = x, then bisection (0 below the range, 1 above it).
float solve_cubic_bezier(float x, float epsilon, float ax, float bx, float cx);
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
} // namespace vxgui
