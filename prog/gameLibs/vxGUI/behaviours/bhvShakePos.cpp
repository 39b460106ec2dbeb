// "shakePos": the position jitters around its base while the run is in progress and rests on
// the eased value at the ends.
#include "internal/bhvBasicAnim.h"
#include "internal/bhvStd.h"

#include <vxGUI/vxGuiAnim.h>

#include <startup/vx_initBase.h>

namespace vxgui
{
float shake_value(Object *obj, int func, float base, float end, float t, float scale)
{
  if (t == 0.0f || t == 1.0f)
    return calc_anim_value(func, base, end, t, scale);
  int deviation = read_int_prop(obj, BasicSizeBhv::keys.deviation, 0);
  float u = float(engine_rand() * 2 - 32768) / 32768.0f;
  return (base + (end - base) * u * float(deviation) / 100.0f) * scale;
}

bool ShakePosBhv::onRegister() { return registerAs("shakePos"); }

float ShakePosBhv::calcValue(Object *obj, int func, float base, float end, float t, float scale)
{
  return shake_value(obj, func, base, end, t, scale);
}

namespace
{
ShakePosBhv instance;
}
IBehaviour &shake_pos_bhv() { return instance; }
} // namespace vxgui
