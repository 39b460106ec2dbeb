// The flash effect: the opacity falls from "transparent" to 0 and rises back, one blink per
// effect time, until the effect is stopped.
#include "internal/guiEffectHelpers.h"

#include <vxGUI/vxGuiNames.h>

namespace vxgui
{
// Two half blinks alternate, and the direction value in dynProps tells which one runs: 0 falls, 1
// rises. updateEffect measures each half from its own time 0 and calls turn() when the opacity
// would pass its limit. It returns 0 on every path, so the blinking goes on until the transition
// code calls finishEffect.
class FlashEffect final : public IEffect
{
public:
  int startEffect(Object *obj, int) override
  {
    DynProps &d = obj->dynProps;
    int max = obj->finalProps().getInt(PROP_TRANSPARENT, 100);
    // Each half covers the whole range: an effect time of 1000 ms and a maximum of 100 give 100 /
    // 500 = 0.2 per ms. A missing time or one below 2 ms gives a half of 1 ms, which also avoids a
    // division by zero.
    int half = d.getInt(PROP_EFFECT_TIME, 0) / 2;
    if (half <= 0)
      half = 1;
    d.setFloat(PROP_EFFECT_DELTA, float(max) / float(half));
    // The maximum is fixed here, so a later change of "transparent" does not shift a running
    // blink.
    d.setInt(maxId, max);
    d.setInt(directionId, 0);
    return EFFECT_RUNNING;
  }

  int updateEffect(Object *obj, int full_time_ms, int) override
  {
    DynProps &d = obj->dynProps;
    int max = d.getInt(maxId, 100);
    int x = amount_at(d.getFloat(PROP_EFFECT_DELTA, 0.0f), full_time_ms);
    if (d.getInt(directionId, 0) == 0)
    {
      int v = max - x;
      if (v < 0)
        turn(d, 1, 0);
      else
        d.setInt(PROP_TRANSPARENT_NOW, v);
    }
    else if (x > max)
      turn(d, 0, max);
    else
      d.setInt(PROP_TRANSPARENT_NOW, x);
    return 0;
  }

  void finishEffect(Object *obj, int code) override
  {
    DynProps &d = obj->dynProps;
    if (code == EFFECT_END_RESTORE || code == EFFECT_END_FINISH)
      d.setInt(PROP_TRANSPARENT_NOW, d.getInt(maxId, 100));
    d.remove(directionId);
  }

  bool registerNames() override
  {
    if (!register_effect_name(this, "flash"))
      return false;
    directionId = add_name_id("effectFlashDirection");
    maxId = add_name_id("effectFlashTransparentMax");
    return true;
  }

  bool copyEffectState(Object *src, Object *dst) override
  {
    copy_effect_values(src->dynProps, dst->dynProps, {maxId, directionId});
    return true;
  }

private:
  // The next half blink starts from the time 0.
  void turn(DynProps &d, int direction, int opacity) const
  {
    d.setInt(directionId, direction);
    // TransitionMgr::step adds the next frame's time to this 0; the time by which a half overran
    // is dropped.
    d.setInt(PROP_EFFECT_FULL_TIME, 0);
    d.setInt(PROP_TRANSPARENT_NOW, opacity);
  }

  int32_t directionId = -1;
  int32_t maxId = -1;
};

namespace
{
FlashEffect flash_effect;
}
bool register_flash_effect() { return register_effect(&flash_effect); }
} // namespace vxgui
