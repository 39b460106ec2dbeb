// The move effect: the object's "pos" and "size" move by "effect-move-x/y" and
// "effect-size-x/y" pixels over the effect time, from the position and size it had at start.
#include "internal/guiEffectHelpers.h"

#include <vxGUI/vxGuiNames.h>

namespace vxgui
{
class MoveEffect final : public IEffect
{
public:
  int startEffect(Object *obj, int second_phase) override
  {
    // The start values are taken once the new properties apply.
    if (second_phase == 0 || !obj->re)
      return EFFECT_CALL_AGAIN;
    DynProps &d = obj->dynProps;
    const Object *p = obj->parent;
    int origin[2] = {p && p->re ? p->re->x : 0, p && p->re ? p->re->y : 0};
    IPoint2i pos = obj->evalPosition(false, origin);
    d.setInt(posSaveXId, pos.x);
    d.setInt(posSaveYId, pos.y);
    bool moves = setRate(obj, PROP_EFFECT_MOVE_X);
    moves = setRate(obj, PROP_EFFECT_MOVE_Y) || moves;
    if (moves)
      set_own_and_final_point(obj, PROP_POS, pos.x, pos.y);
    d.setInt(sizeSaveXId, obj->re->w);
    d.setInt(sizeSaveYId, obj->re->h);
    setRate(obj, PROP_EFFECT_SIZE_X);
    setRate(obj, PROP_EFFECT_SIZE_Y);
    return EFFECT_RUNNING;
  }

  int updateEffect(Object *obj, int full_time_ms, int) override
  {
    DynProps &d = obj->dynProps;
    int time_ms;
    bool timed = d.get(PROP_EFFECT_TIME, time_ms);
    if ((!timed && full_time_ms > 0) || (timed && time_ms < full_time_ms))
      return EFFECT_END_FINISH;
    int t = full_time_ms;
    int x = d.getInt(posSaveXId, 0) + amount_at(d.getFloat(PROP_EFFECT_MOVE_X, 0.0f), t);
    int y = d.getInt(posSaveYId, 0) + amount_at(d.getFloat(PROP_EFFECT_MOVE_Y, 0.0f), t);
    set_own_and_final_point(obj, PROP_POS, x, y);
    int w = d.getInt(sizeSaveXId, 0) + amount_at(d.getFloat(PROP_EFFECT_SIZE_X, 0.0f), t);
    int h = d.getInt(sizeSaveYId, 0) + amount_at(d.getFloat(PROP_EFFECT_SIZE_Y, 0.0f), t);
    set_own_and_final_point(obj, PROP_SIZE, w, h);
    return 0;
  }

  void finishEffect(Object *obj, int code) override
  {
    if (code != EFFECT_END_FINISH && code != EFFECT_END_RESTORE)
      return;
    DynProps &d = obj->dynProps;
    // A move that never took its start values has no place to restore or to reach: it leaves
    // "pos" and "size" as they are.
    if (d.has(posSaveXId))
    {
      const StProps &f = obj->finalProps();
      bool to_end = code == EFFECT_END_FINISH;
      int dx = to_end ? f.getInt(PROP_EFFECT_MOVE_X, 0) : 0, dy = to_end ? f.getInt(PROP_EFFECT_MOVE_Y, 0) : 0;
      int dw = to_end ? f.getInt(PROP_EFFECT_SIZE_X, 0) : 0, dh = to_end ? f.getInt(PROP_EFFECT_SIZE_Y, 0) : 0;
      set_own_and_final_point(obj, PROP_POS, d.getInt(posSaveXId, 0) + dx, d.getInt(posSaveYId, 0) + dy);
      set_own_and_final_point(obj, PROP_SIZE, d.getInt(sizeSaveXId, 0) + dw, d.getInt(sizeSaveYId, 0) + dh);
    }
    for (int id : {PROP_EFFECT_MOVE_X, PROP_EFFECT_MOVE_Y, PROP_EFFECT_SIZE_X, PROP_EFFECT_SIZE_Y})
      d.remove(id);
  }

  bool registerNames() override
  {
    if (!register_effect_name(this, "move"))
      return false;
    posSaveXId = add_name_id("effectMovePosSaveX");
    posSaveYId = add_name_id("effectMovePosSaveY");
    sizeSaveXId = add_name_id("effectMoveSizeSaveX");
    sizeSaveYId = add_name_id("effectMoveSizeSaveY");
    return true;
  }

  bool copyEffectState(Object *, Object *) override { return false; }

private:
  // The numeric rate under the id of the string amount it comes from; removed for 0.
  bool setRate(Object *obj, int id) const
  {
    int amount = obj->finalProps().getInt(id, 0);
    if (!amount)
    {
      obj->dynProps.remove(id);
      return false;
    }
    obj->dynProps.setFloat(id, effect_rate(this, obj, float(amount)));
    return true;
  }

  int32_t posSaveXId = -1, posSaveYId = -1;
  int32_t sizeSaveXId = -1, sizeSaveYId = -1;
};

namespace
{
MoveEffect move_effect;
}
bool register_move_effect() { return register_effect(&move_effect); }
} // namespace vxgui
