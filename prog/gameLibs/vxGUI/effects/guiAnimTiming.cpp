// The timing functions' names and the Bezier value of any control points (the functions
// themselves are inline in vxGuiAnim.h).
#include <vxGUI/vxGuiAnim.h>

#include <math.h>
#include <string.h>

namespace vxgui
{
namespace
{
const char *const timing_names[TIMING_FUNC_COUNT] = {"linear", "square", "squareInv", "delayedSquareInv", "squareSym",
  "cube", "cubeInv", "elastic", "elasticSmall", "delayed_square", "projector", "doubleCos", "doubleBlink", "blink", "sin",
  "delayed", "delayedInv", "blinkSin", "blinkCos", "rouletteCubicBezier", "rouletteCubicBezierBackFunc"};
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

float cubic_bezier_value(float x, float p1x, float p1y, float p2x, float p2y)
{
  float cx = 3.0f * p1x, bx = 3.0f * (p2x - p1x) - cx, ax = 1.0f - cx - bx;
  float cy = 3.0f * p1y, by = 3.0f * (p2y - p1y) - cy, ay = 1.0f - cy - by;
  float t = solve_cubic_bezier(x, 0.000001f, ax, bx, cx);
  return ((ay * t + by) * t + cy) * t;
}
} // namespace vxgui
