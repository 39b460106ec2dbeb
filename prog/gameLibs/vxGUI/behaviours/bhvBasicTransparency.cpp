// "basicTransparency": "color-factor" animated between "transp-base" and "transp-end"; the
// element takes the new factor at once.
#include "internal/bhvBasicAnim.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiAnim.h>

namespace vxgui
{
// Works out a colour factor from the phase under the transparency timer key and hands it straight
// to the render element. The shared timer code reads the parameters and applies them on each tick,
// whether or not this behaviour owns the phase. Blending starts from the stored factor, or from
// the base when none is set.
bool BasicTransparencyBhv::onRegister() { return registerAs("basicTransparency"); }

int BasicTransparencyBhv::getTimerPropId() { return keys.transpTimer; }

void BasicTransparencyBhv::readParams(Params &p, Object *obj)
{
  p.transpBase = float(read_int_prop(obj, keys.transpBase, 255));
  p.transpEnd = float(read_int_prop(obj, keys.transpEnd, 255));
  p.colorFactor = float(read_int_prop(obj, PROP_COLOR_FACTOR, int(p.transpBase)));
  readTiming(p, obj, keys.transpTime, keys.transpCycled, keys.transpFunc, keys.transpBackFunc, -1);
}

void BasicTransparencyBhv::applyParams(Object *obj, Params &p, float dt)
{
  float v = calc_anim_value(timingOf(p), p.transpBase, p.transpEnd, timeOf(p), 1.0f);
  if (p.blendTime > 0)
    v = approach(p.colorFactor, v, dt, p.blendTime);
  bhv::set_prop_int(obj, PROP_COLOR_FACTOR, int(v));
  // The property is written first so that the element reads the new factor; without an element the
  // property alone is updated.
  if (obj->re)
    obj->re->updateProps(obj);
}

namespace
{
BasicTransparencyBhv instance;
}
IBehaviour &basic_transparency_bhv() { return instance; }
} // namespace vxgui
