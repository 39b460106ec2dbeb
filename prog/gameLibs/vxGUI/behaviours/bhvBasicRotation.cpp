// "basicRotation": "rotation" animated between "rot-base" and "rot-end".
#include "internal/bhvBasicAnim.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiAnim.h>

namespace vxgui
{
// Turns the phase kept under the rotation timer key into a whole-number angle on each tick, so it
// runs independently of the size animation on the same object. The shared timer code reads the
// parameters first and then has them applied. Blending starts from the stored angle, or from the
// base when none is set.
bool BasicRotationBhv::onRegister() { return registerAs("basicRotation"); }

int BasicRotationBhv::getTimerPropId() { return keys.rotTimer; }

void BasicRotationBhv::readParams(Params &p, Object *obj)
{
  p.rotBase = float(read_int_prop(obj, keys.rotBase, 0));
  p.rotEnd = float(read_int_prop(obj, keys.rotEnd, 0));
  p.rotation = float(read_int_prop(obj, PROP_ROTATION, int(p.rotBase)));
  // Passing -1 as the scale key gives a scale of 1 on both axes.
  readTiming(p, obj, keys.rotTime, keys.rotCycled, keys.rotFunc, keys.rotBackFunc, -1);
}

float BasicRotationBhv::calcValue(Object *, int func, float base, float end, float t, float scale)
{
  return calc_anim_value(func, base, end, t, scale);
}

void BasicRotationBhv::applyParams(Object *obj, Params &p, float dt)
{
  float r = calcValue(obj, timingOf(p), p.rotBase, p.rotEnd, timeOf(p), 1.0f);
  if (p.blendTime > 0)
    r = approach(p.rotation, r, dt, p.blendTime);
  bhv::set_prop_int(obj, PROP_ROTATION, int(r));
  bhv::mark_changed(obj);
}

namespace
{
BasicRotationBhv instance;
}
IBehaviour &basic_rotation_bhv() { return instance; }
} // namespace vxgui
