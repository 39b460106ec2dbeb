// "massTransparency": the animated colour factor given to the object and its whole subtree,
// only when it changed.
#include "internal/bhvBasicAnim.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiAnim.h>

namespace vxgui
{
namespace
{
// Depth-first walk: an object without a render element still keeps the property, and one that has
// an element is refreshed at once. The walk costs time in proportion to the subtree, so
// applyParams calls it on a change only.
void give_factor(Object *o, int factor)
{
  bhv::set_prop_int(o, PROP_COLOR_FACTOR, factor);
  if (o->re)
    o->re->updateProps(o);
  for (int64_t i = 0; i < o->children.size(); i++)
    give_factor(o->children[i], factor);
}
} // namespace

bool MassTransparencyBhv::onRegister() { return registerAs("massTransparency"); }

int MassTransparencyBhv::attach(Object *obj)
{
  int r = commonAttach(obj);
  onTimer(obj, 0);
  return r;
}

void MassTransparencyBhv::applyParams(Object *obj, Params &p, float dt)
{
  int v = int(calc_anim_value(timingOf(p), p.transpBase, p.transpEnd, timeOf(p), 1.0f));
  // The factor stays in 0 to 255: an animated value of 300 becomes 255 and one of -5 becomes 0.
  v = v < 0 ? 0 : v > 255 ? 255 : v;
  // A stored value below zero means that nothing was given yet, so the first value is taken as it
  // is, without blending.
  int last = read_int_prop(obj, keys.lastTransp, -1);
  int result = v;
  if (last >= 0 && p.blendTime > 0)
    result = int(approach(p.colorFactor, float(v), dt, p.blendTime));
  if (result == last)
    return;
  // Compared on the next tick; an unchanged result skips the walk over the subtree.
  bhv::set_prop_int(obj, keys.lastTransp, result);
  give_factor(obj, result);
}

namespace
{
MassTransparencyBhv instance;
}
IBehaviour &mass_transparency_bhv() { return instance; }
} // namespace vxgui
