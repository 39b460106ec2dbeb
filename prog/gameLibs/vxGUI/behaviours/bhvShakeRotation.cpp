// "shakeRotation": the rotation jitters around its base while the run is in progress.
#include "internal/bhvBasicAnim.h"
#include "internal/bhvStd.h"

namespace vxgui
{
bool ShakeRotationBhv::onRegister() { return registerAs("shakeRotation"); }

float ShakeRotationBhv::calcValue(Object *obj, int func, float base, float end, float t, float scale)
{
  return shake_value(obj, func, base, end, t, scale);
}

namespace
{
ShakeRotationBhv instance;
}
IBehaviour &shake_rotation_bhv() { return instance; }
} // namespace vxgui
