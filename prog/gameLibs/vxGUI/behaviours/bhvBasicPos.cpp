// "basicPos": "left" and "top" animated between their bases and ends, measured from the left
// and top or, with only "right-" and "bottom-" keys that differ, from the right and bottom of
// the parent.
#include "internal/bhvBasicAnim.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiAnim.h>

namespace vxgui
{
namespace
{
// One axis of the position keys: the lead pair when either is given, else the trail pair.
void read_axis(Object *obj, int lead_base, int lead_end, int trail_base, int trail_end, float &base, float &end,
  uint8_t &mode)
{
  float lb = read_float_prop(obj, lead_base, -30001), le = read_float_prop(obj, lead_end, -30001);
  if (lb >= -30000 || le >= -30000)
  {
    mode = 1;
    base = lb < -30000 ? 0 : lb;
    end = le < -30000 ? 0 : le;
    return;
  }
  base = read_float_prop(obj, trail_base, 0);
  end = read_float_prop(obj, trail_end, 0);
  mode = base != end ? 2 : 1;
}
} // namespace

bool BasicPosBhv::onRegister() { return registerAs("basicPos"); }

int BasicPosBhv::getTimerPropId() { return keys.posTimer; }

void BasicPosBhv::readParams(Params &p, Object *obj)
{
  readTiming(p, obj, keys.posTime, keys.posCycled, keys.posFunc, keys.posBackFunc, keys.posScale);
  read_axis(obj, keys.leftBase, keys.leftEnd, keys.rightBase, keys.rightEnd, p.xBase, p.xEnd, p.xMode);
  read_axis(obj, keys.topBase, keys.topEnd, keys.bottomBase, keys.bottomEnd, p.yBase, p.yEnd, p.yMode);
}

float BasicPosBhv::calcValue(Object *, int func, float base, float end, float t, float scale)
{
  return calc_anim_value(func, base, end, t, scale);
}

void BasicPosBhv::applyParams(Object *obj, Params &p, float dt)
{
  if (!obj->re)
    return;
  const IRenderElem *pe = obj->parent ? obj->parent->re : nullptr;
  IPoint2i own = obj->re->getInnerSize(), parent = pe ? pe->getInnerSize() : IPoint2i{-1, -1};
  IPoint2i cur = obj->getPos(), origin = pe ? IPoint2i{pe->x, pe->y} : IPoint2i{-1, -1};
  const int func = timingOf(p);
  const float t = timeOf(p);
  float x = calcValue(obj, func, p.xBase, p.xEnd, t, p.scaleX);
  float y = calcValue(obj, func, p.yBase, p.yEnd, t, p.scaleY);
  if (p.xMode == 2)
    x = float(parent.x - own.x) - x;
  if (p.yMode == 2)
    y = float(parent.y - own.y) - y;
  if (p.blendTime > 0)
  {
    x = approach(float(cur.x - origin.x), x, dt, p.blendTime);
    y = approach(float(cur.y - origin.y), y, dt, p.blendTime);
  }
  if (bhv::set_prop_int(obj, PROP_LEFT, int(x)))
    bhv::mark_changed(obj);
  if (bhv::set_prop_int(obj, PROP_TOP, int(y)))
    bhv::mark_changed(obj);
}

namespace
{
BasicPosBhv instance;
}
IBehaviour &basic_pos_bhv() { return instance; }
} // namespace vxgui
