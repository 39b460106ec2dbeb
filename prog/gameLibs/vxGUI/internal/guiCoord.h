#pragma once
// Numbers read into sizes, positions and coordinates. Property values are data (a skin, a news
// reply, a script), so each conversion from an evaluated value to a whole coordinate is checked
// against the range the scene lays out in: a value outside it, or no number at all, is a clear
// error and is clamped, never an undefined conversion.
#include <vxGUI/vxGuiRenderElem.h>

#include <math.h>

namespace vxgui
{
struct Object;

// v rounded to the nearest whole coordinate and clamped to the range (no number: 0), without a
// report; for values made from checked ones.
inline int clamp_coord(float v)
{
  if (!(v == v))
    return 0;
  const float r = floorf(v + 0.5f);
  return r < float(-COORD_RANGE) ? -COORD_RANGE : r > float(COORD_RANGE) ? COORD_RANGE : int(r);
}

// The same for a property's value: one outside the range is reported to obj's scene as an
// error that names the property (prop_id) and the object, once per object and property.
int checked_coord(float v, const Object *obj, int prop_id);
} // namespace vxgui
