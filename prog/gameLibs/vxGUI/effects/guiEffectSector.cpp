// The sector effect: a sector element's two angles turn by "effect-angle-1" and
// "effect-angle-2" degrees over the effect time.
#include "internal/guiEffectHelpers.h"

#include <vxGUI/vxGuiNames.h>

namespace vxgui
{
// The start angles and the two rates are stored in dynProps at start, and each update sets both
// angles from them and the full running time. The numeric rate shares its id with the amount in
// finalProps, so code must pick the right store: dynProps for degrees per ms, finalProps for the
// whole turn. finishEffect uses the whole turn and then removes the four values.
class SectorEffect final : public IEffect
{
public:
  int startEffect(Object *obj, int) override
  {
    // Without a render element nothing is stored yet, and TransitionMgr::begin tries again on a
    // later step.
    if (!obj->re)
      return EFFECT_CALL_AGAIN;
    DynProps &d = obj->dynProps;
    const StProps &f = obj->finalProps();
    // A turn of 90 degrees over 300 ms is stored as 0.3.
    d.setFloat(PROP_EFFECT_ANGLE_1, effect_rate(this, obj, float(f.getInt(PROP_EFFECT_ANGLE_1, 0))));
    d.setFloat(PROP_EFFECT_ANGLE_2, effect_rate(this, obj, float(f.getInt(PROP_EFFECT_ANGLE_2, 0))));
    // Taken before the first update overwrites the angles; later steps add to this base and not to
    // the moving angle.
    d.setInt(startAng1Id, f.getInt(PROP_SECTOR_ANGLE_1, 0));
    d.setInt(startAng2Id, f.getInt(PROP_SECTOR_ANGLE_2, 0));
    return EFFECT_RUNNING;
  }

  int updateEffect(Object *obj, int full_time_ms, int) override
  {
    DynProps &d = obj->dynProps;
    int time_ms;
    bool timed = d.get(PROP_EFFECT_TIME, time_ms);
    // A running time equal to the effect time still gets its update; the effect ends once the time
    // is passed. Without an effect time it ends on the first step with time above 0.
    if ((!timed && full_time_ms > 0) || (timed && time_ms < full_time_ms))
      return EFFECT_END_FINISH;
    set_own_and_final_int(obj, PROP_SECTOR_ANGLE_1,
      d.getInt(startAng1Id, 0) + amount_at(d.getFloat(PROP_EFFECT_ANGLE_1, 0.0f), full_time_ms));
    set_own_and_final_int(obj, PROP_SECTOR_ANGLE_2,
      d.getInt(startAng2Id, 0) + amount_at(d.getFloat(PROP_EFFECT_ANGLE_2, 0.0f), full_time_ms));
    return 0;
  }

  void finishEffect(Object *obj, int code) override
  {
    DynProps &d = obj->dynProps;
    // A sector that never took its start angles leaves the angles as they are.
    if (d.has(startAng1Id) && (code == EFFECT_END_FINISH || code == EFFECT_END_RESTORE))
    {
      const StProps &f = obj->finalProps();
      bool to_end = code == EFFECT_END_FINISH;
      // Whole degrees from the base make the end exact, whatever the last update reached: 30 with
      // a turn of 90 ends at 120, and a restore gives 30.
      int a1 = d.getInt(startAng1Id, 0) + (to_end ? f.getInt(PROP_EFFECT_ANGLE_1, 0) : 0);
      int a2 = d.getInt(startAng2Id, 0) + (to_end ? f.getInt(PROP_EFFECT_ANGLE_2, 0) : 0);
      set_own_and_final_int(obj, PROP_SECTOR_ANGLE_1, a1);
      set_own_and_final_int(obj, PROP_SECTOR_ANGLE_2, a2);
    }
    // Done for every code, so a second finish finds no start angle and changes nothing. The casts
    // give the list one element type.
    for (int id : {int(PROP_EFFECT_ANGLE_1), int(PROP_EFFECT_ANGLE_2), startAng1Id, startAng2Id})
      d.remove(id);
  }

  bool registerNames() override
  {
    if (!register_effect_name(this, "sector"))
      return false;
    startAng1Id = add_name_id("effectSectorStartAng1");
    startAng2Id = add_name_id("effectSectorStartAng2");
    return true;
  }

  bool copyEffectState(Object *src, Object *dst) override
  {
    copy_effect_values(src->dynProps, dst->dynProps, {PROP_EFFECT_ANGLE_1, PROP_EFFECT_ANGLE_2, startAng1Id, startAng2Id});
    dst->setProp(PROP_SECTOR_ANGLE_1, src->finalProps().getStr(PROP_SECTOR_ANGLE_1));
    dst->setProp(PROP_SECTOR_ANGLE_2, src->finalProps().getStr(PROP_SECTOR_ANGLE_2));
    return true;
  }

private:
  int32_t startAng1Id = -1, startAng2Id = -1;
};

namespace
{
SectorEffect sector_effect;
}
bool register_sector_effect() { return register_effect(&sector_effect); }
} // namespace vxgui
