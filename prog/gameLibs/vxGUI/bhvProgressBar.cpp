// "progress": a value between "min" and "max" shown as a fill by the object's progress element;
// the children hear of every new fill (event 34). The first layout applies the loaded value.
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <math.h>

namespace vxgui
{
namespace
{
// The object's first layout is still to come.
} // namespace

// What the children get with event 34.
struct ProgressFill
{
  float x, y;
  int32_t direction;
};

class ProgressBarBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "progress"))
      return false;
    eventMask = BM_LAYOUT_AFTER | BM_COMMAND;
    return true;
  }

  int attach(Object *obj) override
  {
    obj->scene->reportError(REPORT_NOTE, "attached ProgressBar");
    obj->pushProps();
    addEventMask(obj, BM_LAYOUT_AFTER);
    pendingLayouts++;
    bhv::set_pending(obj, this, true);
    bhv::mark_changed(obj);
    return BR_TAKEN;
  }

  void detach(Object *obj) override
  {
    // The saved state words come back without the pending mark: it is read first.
    bool pending = bhv::is_pending(obj, this);
    int value = obj->dynProps.getInt(PROP_VAR, 0);
    obj->popProps();
    if (pendingLayouts > 0 && pending)
      pendingLayouts--;
    obj->ownProps.setInt(PROP_VALUE, value);
  }

  void onLayout(Object *obj, uint32_t) override
  {
    if (!bhv::is_pending(obj, this))
      return;
    if (setProgress(obj, obj->ownProps.getInt(PROP_VALUE, -1)))
    {
      int before = pendingLayouts;
      if (pendingLayouts > 0)
        pendingLayouts--;
      bhv::set_pending(obj, this, false);
      if (before < 2)
        removeEventMask(obj, BM_LAYOUT_AFTER);
    }
    else
      // No element yet (or an empty one): the layout comes again.
      bhv::scene_changed(obj);
  }

  bool command(Object *obj, int cmd, int type, void *data) override
  {
    if (cmd >= CMD_SET_SCROLL_X && cmd <= CMD_SHOW_RECT)
      return false;
    if (cmd == CMD_REFRESH || cmd == CMD_MODAL_CHANGED)
      return true;
    if (cmd == CMD_GET_VALUE && type == VT_INT && data)
    {
      *static_cast<int *>(data) = obj->dynProps.getInt(PROP_VAR, 0);
      return true;
    }
    if (cmd == CMD_SET_VALUE && type == VT_INT && data)
    {
      int v = *static_cast<const int *>(data);
      if (!setProgress(obj, v) || bhv::is_pending(obj, this))
        bhv::set_prop_int(obj, PROP_VALUE, v);
      return true;
    }
    return bhv::unsupported(this, obj, cmd, type);
  }

  // The value clamped into the range, stored and shown; the element's answer (0 without an
  // element or while it has no size).
  bool setProgress(Object *obj, int v)
  {
    IRenderElem *e = obj->re;
    if (!e || !e->w || !e->h)
      return false;
    int min_v = obj->finalProps.getInt(PROP_MIN, 0), max_v = obj->finalProps.getInt(PROP_MAX, 0);
    int range = max_v - min_v;
    double f = 0;
    if (range != 0)
    {
      f = double(v - min_v) / double(range);
      f = f != f ? 0 : f < 0 ? 0 : f > 1 ? 1 : f;
    }
    // The guard against 1.9999 takes the range's sign: a falling range truncates toward its
    // end as a rising one does.
    double guard = range < 0 ? -0.01 : 0.01;
    int value = min_v + int(trunc(double(range) * f + guard));
    obj->dynProps.setInt(PROP_VAR, value);
    bhv::set_prop_int(obj, PROP_VALUE, value);
    float full = range >= 1 ? 1.0f : 0.0f;
    int direction = range >= 1 ? 1 : -1;
    ProgressFill fill{float(f), full, direction};
    if (obj->dynProps.getInt(PROP_FLOW, 0) & (FLOW_VERTICAL | FLOW_V_FLOW))
      fill = {full, float(1.0 - f), direction};
    float fractions[2] = {fill.x, fill.y};
    bool res = e->elemCommand(ELEM_CMD_SET_FILL, &direction, fractions);
    for (int64_t i = 0; i < obj->children.size(); i++)
      if (obj->children[i]->notifyBehaviours(obj, EV_PROGRESS_CHILD, 2, &fill))
        break;
    return res;
  }

private:
  int32_t pendingLayouts = 0;
};

namespace
{
ProgressBarBhv instance;
}
IBehaviour &progress_bar_bhv() { return instance; }
} // namespace vxgui
