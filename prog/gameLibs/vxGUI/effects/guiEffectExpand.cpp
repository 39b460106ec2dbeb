// The expand effect: the element is revealed from the top, its visible zone ("vzSize", width
// in the high half, height in the low half) growing from 0 to the element's height.
#include "internal/guiEffectHelpers.h"

namespace vxgui
{
class ExpandEffect final : public IEffect
{
public:
  int startEffect(Object *obj, int) override
  {
    obj->dynProps.setHiLo16(PROP_VZ_SIZE, -1, 0);
    if (!obj->re)
      return EFFECT_CALL_AGAIN;
    set_effect_delta(this, obj, float(obj->re->h));
    return EFFECT_RUNNING;
  }

  int updateEffect(Object *obj, int full_time_ms, int) override
  {
    // The element may be gone (released by a type change the runner was not told of).
    if (!obj->re)
      return EFFECT_END_ABANDON;
    DynProps &d = obj->dynProps;
    int h = obj->re->h;
    int width = -1, s = 0;
    d.getHiLo16(PROP_VZ_SIZE, width, s);
    if (h == 0 || s > h || s < 0)
      return EFFECT_END_FINISH;
    int n = amount_at(d.getFloat(PROP_EFFECT_DELTA, 0.0f), full_time_ms);
    // One past the height makes the next step the last.
    d.setHiLo16(PROP_VZ_SIZE, width, n <= h ? n : h + 1);
    mark_scene_changed(obj);
    return 0;
  }

  void finishEffect(Object *obj, int code) override
  {
    if (code == EFFECT_END_RESTORE || code == EFFECT_END_FINISH)
    {
      obj->dynProps.remove(PROP_VZ_SIZE);
      mark_scene_changed(obj);
    }
  }

  bool registerNames() override { return register_effect_name(this, "expand"); }

  bool copyEffectState(Object *src, Object *dst) override
  {
    copy_effect_values(src->dynProps, dst->dynProps, {PROP_VZ_SIZE});
    return true;
  }
};

namespace
{
ExpandEffect expand_effect;
}
bool register_expand_effect() { return register_effect(&expand_effect); }
} // namespace vxgui
