/*
 * Turns an object's min and max properties into a range that clamps and snaps integers and maps
 * them to fractions and back.
 */
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiRange.h>

#include <math.h>
#include <stdlib.h>

namespace vxgui
{
RangeValue RangeValue::of(const Object *o)
{
  return {o->finalProps().getInt(PROP_MIN, 0), o->finalProps().getInt(PROP_MAX, 0)};
}

int RangeValue::clamp(int v) const
{
  int lo = falling() ? max : min, hi = falling() ? min : max;
  return v < lo ? lo : v > hi ? hi : v;
}

int RangeValue::snap(int v, int grid) const
{
  if (grid == 0)
    return v;
  int r = (v - min) % grid;
  if (r == 0)
    return v;
  int g = abs(grid);
  // A tie goes towards min: with min 0 and grid 10, 15 gives 10 but 16 gives 20.
  if (float(abs(r)) <= float(g) * 0.5f)
    return v - r;
  return v + (r > 0 ? g - r : -g - r);
}

double RangeValue::fraction(int v) const { return span() == 0 ? 0.0 : double(v - min) / double(span()); }

double RangeValue::ratio(int v) const
{
  double f = fraction(v);
  return f != f ? 0 : f < 0 ? 0 : f > 1 ? 1 : f;
}

int RangeValue::valueAt(double r) const
{
  int range = span();
  // Without it truncation could lose a whole step: 100 * 0.29 comes out just under 29.
  double guard = range < 0 ? -0.01 : 0.01;
  return min + int(trunc(double(range) * r + guard));
}
} // namespace vxgui
