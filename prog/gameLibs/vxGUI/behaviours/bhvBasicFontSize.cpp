// "basicFontSize": "font-ht" animated between "font-ht-base" and "font-ht-end" on the size
// family's timing keys (and its phase).
#include "internal/bhvBasicAnim.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiAnim.h>

namespace vxgui
{
// Reads the font heights on top of the size family's parameters, takes the value for the current
// phase, blends it from the present height and stores it as a whole number. It has no phase rules
// of its own, since the shared timer code moves the phase. Attaching ends with a zero-length tick,
// so parameters are applied once without waiting for the next frame.
bool BasicFontSizeBhv::onRegister() { return registerAs("basicFontSize"); }

int BasicFontSizeBhv::attach(Object *obj)
{
  int r = commonAttach(obj);
  onTimer(obj, 0);
  return r;
}

void BasicFontSizeBhv::readParams(Params &p, Object *obj)
{
  BasicSizeBhv::readParams(p, obj);
  p.fontHtBase = float(read_int_prop(obj, keys.fontHtBase, 10));
  p.fontHtEnd = float(read_int_prop(obj, keys.fontHtEnd, int(p.fontHtBase)));
  p.fontHt = float(read_int_prop(obj, PROP_FONT_HT, -1));
}

void BasicFontSizeBhv::applyParams(Object *obj, Params &p, float dt)
{
  float v = calc_anim_value(timingOf(p), p.fontHtBase, p.fontHtEnd, timeOf(p), p.scaleY);
  if (p.blendTime > 0)
    v = approach(p.fontHt, v, dt, p.blendTime);
  int h = int(v);
  // Whole heights are compared: going from 16 to 16.4 writes nothing and marks nothing changed.
  if (h != int(p.fontHt))
    setFontHt(obj, h);
}

void BasicFontSizeBhv::setFontHt(Object *obj, int height)
{
  if (bhv::set_prop_int(obj, PROP_FONT_HT, height))
    bhv::mark_changed(obj);
}

namespace
{
BasicFontSizeBhv instance;
}
IBehaviour &basic_font_size_bhv() { return instance; }
} // namespace vxgui
