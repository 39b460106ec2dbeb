// "increment": every frame the property named by "inc-target" grows by "inc-factor" per second,
// kept between "inc-min" and "inc-max" or wrapping between them with "inc-is-cyclic".
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

namespace vxgui
{
// Advances a number that is stored as property text: each timer call looks the property up by
// name, adds elapsed time multiplied by the factor (1 when absent), applies the bounds and writes
// the text back. The next call starts from that text, so no running value is kept in the behaviour
// itself. An object with no target name, or whose target has no value yet, is left alone.
class IncrementBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "increment"))
      return false;
    eventMask = BM_TIMER;
    incTargetId = add_name_id("inc-target");
    incFactorId = add_name_id("inc-factor");
    incMaxId = add_name_id("inc-max");
    incMinId = add_name_id("inc-min");
    incIsCyclicId = add_name_id("inc-is-cyclic");
    return true;
  }

  void onTimer(Object *obj, float dt) override
  {
    const char *target = obj->finalProps().getStr(incTargetId);
    if (!target)
      return;
    int target_id = add_name_id(target);
    const char *current = obj->finalProps().getStr(target_id);
    if (!current)
      return;
    const char *factor = obj->finalProps().getStr(incFactorId);
    float value = float(atof(current)) + dt * (factor ? float(atof(factor)) : 1.0f);
    const char *max_text = obj->finalProps().getStr(incMaxId), *min_text = obj->finalProps().getStr(incMinId);
    float max_v = max_text ? float(atof(max_text)) : 0.0f, min_v = min_text ? float(atof(min_text)) : 0.0f;
    bool cyclic = obj->finalProps().isStrOfs(incIsCyclicId, KW_YES);

    // Equal bounds come first, because the remainder by a zero range would be NaN. Wrapping needs
    // both bounds; with just one the value stops there. Between 0 and 10, cyclic, 12 becomes 2 and
    // -3 becomes 7.
    float result;
    if (max_text && min_text && max_v == min_v)
      result = min_v;
    else if (max_text && value > max_v)
      result = min_text && cyclic ? min_v + fmodf(value - max_v, max_v - min_v) : max_v;
    else if (!min_text || value >= min_v)
      result = value;
    else
      result = cyclic && max_text ? max_v - fmodf(min_v - value, max_v - min_v) : min_v;

    char buf[32];
    snprintf(buf, sizeof(buf), "%g", double(result));
    bhv::set_prop(obj, target_id, buf);
    bhv::mark_changed(obj);
  }

private:
  int32_t incTargetId = -1, incFactorId = -1, incMaxId = -1, incMinId = -1, incIsCyclicId = -1;
};

namespace
{
IncrementBhv instance;
}
IBehaviour &increment_bhv() { return instance; }
} // namespace vxgui
