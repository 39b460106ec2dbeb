// "progress": a value between "min" and "max" shown as a fill by the object's progress element;
// the children hear of every new fill (event 34). The first layout applies the loaded value.
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiRange.h>

#include <math.h>

namespace vxgui
{
// What the children get with event 34.
struct ProgressFill
{
  float x, y;
  int32_t direction;
};

// The behaviour's record for an object: the first layout still to come (the pending mark) and
// the fill last given to which element, so that the same fill again is no change.
struct ProgressState : bhv::PendingMark
{
  const IRenderElem *elem = nullptr;
  ProgressFill fill{0, 0, 0};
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
    // The record is made before the pending mark, which then lives in it.
    if (!state(obj))
    {
      obj->dropBhvData(this);
      obj->bhvState<ProgressState>(this);
    }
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
    obj->setPropInt(PROP_VALUE, value);
  }

  void onLayout(Object *obj, uint32_t) override
  {
    if (!bhv::is_pending(obj, this))
      return;
    if (setProgress(obj, obj->ownProps().getInt(PROP_VALUE, -1)))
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

  bool onCommand(Object *obj, const BhvCommand &c) override
  {
    if (c.in(BhvCmdFamily::Scroll))
      return false;
    if (c.in(BhvCmdFamily::Notice))
      return true;
    if (int *out = c.getsInt())
    {
      *out = obj->dynProps.getInt(PROP_VAR, 0);
      return true;
    }
    if (const int *in = c.setsInt())
    {
      int v = *in;
      if (!setProgress(obj, v) || bhv::is_pending(obj, this))
        bhv::set_prop_int(obj, PROP_VALUE, v);
      return true;
    }
    return bhv::unsupported(this, obj, c);
  }

  // The value clamped into the range, stored and shown; the element's answer (0 without an
  // element or while it has no size). A fill that differs from the one the element shows marks
  // a redraw and goes to the children; the same fill again marks nothing.
  bool setProgress(Object *obj, int v)
  {
    IRenderElem *e = obj->re;
    if (!e || !e->w || !e->h)
      return false;
    const RangeValue r = RangeValue::of(obj);
    const int range = r.span();
    const double f = r.ratio(v);
    const int value = r.valueAt(f);
    obj->dynProps.setInt(PROP_VAR, value);
    bhv::set_prop_int(obj, PROP_VALUE, value);
    float full = range >= 1 ? 1.0f : 0.0f;
    int direction = range >= 1 ? 1 : -1;
    ProgressFill fill{float(f), full, direction};
    if (obj->dynProps.getInt(PROP_FLOW, 0) & (FLOW_VERTICAL | FLOW_V_FLOW))
      fill = {full, float(1.0 - f), direction};
    float fractions[2] = {fill.x, fill.y};
    bool res = e->elemCommand(ELEM_CMD_SET_FILL, &direction, fractions);
    ProgressState *st = state(obj);
    if (st && st->elem == e && st->fill.x == fill.x && st->fill.y == fill.y && st->fill.direction == fill.direction)
      return res;
    if (st)
    {
      st->elem = e;
      st->fill = fill;
    }
    obj->markChanged(CHANGE_PAINT);
    for (int64_t i = 0; i < obj->children.size(); i++)
      if (obj->children[i]->notifyBehaviours(obj, EV_PROGRESS_CHILD, 2, &fill))
        break;
    return res;
  }

private:
  ProgressState *state(Object *obj) const { return dynamic_cast<ProgressState *>(obj->findBhvData<BhvData>(this)); }

  int32_t pendingLayouts = 0;
};

namespace
{
ProgressBarBhv instance;
}
IBehaviour &progress_bar_bhv() { return instance; }
} // namespace vxgui
