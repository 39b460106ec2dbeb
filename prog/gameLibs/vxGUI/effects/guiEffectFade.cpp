// The fade effect: the drawing opacity rises from 1 to "transparent" over the effect time, or
// falls from "transparent" - 1 to 0 when the numeric "effect-direction" is 0.
#include "internal/guiEffectHelpers.h"

#include <vxGUI/vxGuiNames.h>

namespace vxgui
{
// Each step works out the opacity from the full running time and the rate set at start, so
// rounding does not pile up from frame to frame. startEffect leaves the rate and a private copy of
// the direction in the object's dynProps, where updateEffect and finishEffect read them. The
// single instance holds no state of an object, just the id of that direction value.
class FadeEffect final : public IEffect
{
public:
  int startEffect(Object *obj, int) override
  {
    DynProps &d = obj->dynProps;
    int tr = obj->finalProps().getInt(PROP_TRANSPARENT, 100);
    bool forward = d.getInt(PROP_EFFECT_DIRECTION, 1) != 0;
    set_effect_delta(this, obj, float(tr));
    // With "transparent" at 100 a rise starts at 1 and a fall at 99.
    d.setInt(PROP_TRANSPARENT_NOW, forward ? 1 : tr - 1);
    // The copy keeps a running fade on its course if "effect-direction" changes meanwhile.
    d.setInt(directionId, forward ? 1 : 0);
    return EFFECT_RUNNING;
  }

  int updateEffect(Object *obj, int full_time_ms, int) override
  {
    DynProps &d = obj->dynProps;
    int tr = obj->finalProps().getInt(PROP_TRANSPARENT, 100);
    int x = amount_at(d.getFloat(PROP_EFFECT_DELTA, 0.0f), full_time_ms);
    if (backward(obj))
    {
      int v = tr - x;
      if (v < 0)
        return EFFECT_END_FINISH;
      d.setInt(PROP_TRANSPARENT_NOW, v);
    }
    else
    {
      // An amount equal to the limit is still stored; the fade ends on a later step.
      if (x > tr)
        return EFFECT_END_FINISH;
      d.setInt(PROP_TRANSPARENT_NOW, x);
    }
    mark_scene_changed(obj);
    return 0;
  }

  void finishEffect(Object *obj, int code) override
  {
    DynProps &d = obj->dynProps;
    int tr = obj->finalProps().getInt(PROP_TRANSPARENT, 100);
    // Must be read before the direction is removed below, or a fall would end as a rise.
    bool back = backward(obj);
    if (code == EFFECT_END_FINISH)
      d.setInt(PROP_TRANSPARENT_NOW, back ? 0 : tr);
    else if (code == EFFECT_END_RESTORE)
      d.setInt(PROP_TRANSPARENT_NOW, back ? tr : 0);
    d.remove(directionId);
  }

  bool registerNames() override
  {
    if (!register_effect_name(this, "fade"))
      return false;
    directionId = add_name_id("effectFadeDirection");
    return true;
  }

  bool copyEffectState(Object *src, Object *dst) override
  {
    // The rate is not listed because TransitionMgr::transferEffect copies it together with the
    // times.
    copy_effect_values(src->dynProps, dst->dynProps, {PROP_TRANSPARENT_NOW, directionId});
    return true;
  }

private:
  // A direction that is present and 0; an absent one counts as forward.
  bool backward(const Object *obj) const
  {
    int dir;
    return obj->dynProps.get(directionId, dir) && dir == 0;
  }

  int32_t directionId = -1;
};

namespace
{
FadeEffect fade_effect;
}
bool register_fade_effect() { return register_effect(&fade_effect); }
} // namespace vxgui
