// The pieces the standard effects share, and their registration in the standard order.
#include "internal/guiEffectHelpers.h"

#include <vxGUI/vxGuiScene.h>

namespace vxgui
{
// These helpers turn an effect's total amount into a rate per millisecond, copy effect values
// between objects and flag the scene for a redraw. An effect calls effect_rate or set_effect_delta
// at start and multiplies out the stored rate in its updates. A time that is missing, zero or
// negative fails here, and time_ms is then not to be relied on.
bool positive_effect_time(const Object *obj, int &time_ms)
{
  return obj->dynProps.get(PROP_EFFECT_TIME, time_ms) && time_ms > 0;
}

void report_bad_effect_time(const IEffect *effect, Object *obj)
{
  if (obj->scene)
    obj->scene->reportError(REPORT_ERROR, "effect: '%s': effect-time <= 0!", get_effect_name(effect));
}

float effect_rate(const IEffect *effect, Object *obj, float amount)
{
  int time_ms;
  if (positive_effect_time(obj, time_ms))
    return amount / float(time_ms);
  // The whole amount becomes the rate per ms, so there is no division by zero; 90 over 300 ms
  // would give 0.3.
  report_bad_effect_time(effect, obj);
  return amount;
}

void set_effect_delta(IEffect *effect, Object *obj, float amount)
{
  obj->dynProps.setFloat(PROP_EFFECT_DELTA, effect_rate(effect, obj, amount));
}

void copy_effect_values(const DynProps &src, DynProps &dst, std::initializer_list<int> ids)
{
  for (int id : ids)
  {
    int64_t v;
    // A stored -9999 is handled like a missing value: the target loses its own, so nothing stale
    // from an earlier effect remains.
    if (src.get64(id, v) && v != -9999)
      dst.set(id, v);
    else
      dst.remove(id);
  }
}

void set_own_and_final_int(Object *obj, int id, int value) { obj->setPropInt(id, value); }

void set_own_and_final_point(Object *obj, int id, int x, int y) { obj->setPropPoint(id, x, y); }

void mark_scene_changed(Object *obj)
{
  if (obj->scene)
    obj->scene->flags |= SF_CHANGED;
}

void register_std_effects()
{
  register_fade_effect();
  register_blend_effect();
  register_pblend_effect();
  register_flash_effect();
  register_expand_effect();
  register_move_effect();
  register_sector_effect();
}
} // namespace vxgui
