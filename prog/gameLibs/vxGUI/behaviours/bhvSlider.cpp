// "slider": an integer between "min" and "max" on an "optionAlign" grid, set by clicks, drags,
// the wheel and keys, shown by a button child placed along the object and by the element's fill.
#include "internal/bhvEditText.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiRange.h>
#include <vxGUI/vxGuiNames.h>

#include <math.h>
#include <stdlib.h>

namespace vxgui
{
namespace
{
// An update after the next layout is pending.
constexpr uint32_t DRAG_BITS = BM_MOUSE_MOVE | BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE;

// The values index shortcut_names, shortcut_defaults and the shortcutIds member alike, so the
// order must be the same in all of them.
enum Shortcut : int
{
  SC_UP,
  SC_DOWN,
  SC_LEFT,
  SC_RIGHT,
  SC_CANCEL,
  SC_WRAP_LEFT,
  SC_WRAP_RIGHT,
  SC_WRAP_UP,
  SC_WRAP_DOWN,
  SC_COUNT,
};
const char *const shortcut_names[SC_COUNT] = {"shortcutUp", "shortcutDown", "shortcutLeft", "shortcutRight",
  "shortcutCancel", "shortcutWrapLeft", "shortcutWrapRight", "shortcutWrapUp", "shortcutWrapDown"};
const char *const shortcut_defaults[SC_COUNT] = {"Up", "Down", "Left", "Right", "Esc", nullptr, nullptr, nullptr, nullptr};

bool is_vertical(const Object *o) { return o->dynProps.getInt(PROP_FLOW, 0) & (FLOW_VERTICAL | FLOW_V_FLOW); }
} // namespace

// One instance is shared by the sliders, so what belongs to one object is kept in its dynProps
// under the ids from onRegister, the current value in PROP_VAR. User input, commands and value
// requests end in setValue, which settles the value, and placeButton turns it into pixels.
// Placement that needs a finished layout is left to onLayout through markPending.
class SliderBhv final : public IBehaviour
{
public:
  // Milliseconds after a press during which moves are ignored when "clicks-by-points" is on.
  int32_t dragDelay = 300;
  // Sliders waiting for onLayout, counted over the whole instance and not per object.
  int32_t pendingCount = 0;

  bool onRegister() override
  {
    if (!register_behaviour_name(this, "slider"))
      return false;
    eventMask = BM_MOUSE_LEFT | BM_MOUSE_WHEEL | BM_DOUBLE_CLICK | BM_COMMAND | BM_SHORTCUT | BM_STYLE_APPLIED;
    buttonCreatedId = add_name_id(":slider_button_created");
    initTypeId = add_name_id(":slider_event_initializer_type");
    captureTimeId = add_name_id(":slider_mouse_capture_time");
    lastMinId = add_name_id(":slider_last_min");
    lastMaxId = add_name_id(":slider_last_max");
    for (int i = 0; i < SC_COUNT; i++)
      shortcutIds[i] = add_name_id(shortcut_names[i]);
    clicksByPointsId = add_name_id("clicks-by-points");
    buttonAlignId = add_name_id("sliderButtonAlign");
    return true;
  }

  int attach(Object *obj) override
  {
    obj->scene->reportError(REPORT_NOTE, "attached Slider");
    obj->pushProps();
    obj->dynProps.setInt(PROP_VAR, obj->finalProps().getInt(PROP_VALUE, 0));
    const RangeValue r = RangeValue::of(obj);
    int lo = r.min, hi = r.max, align = obj->finalProps().getInt(PROP_OPTION_ALIGN, 0);
    // The test of align comes first and keeps the remainder from dividing by zero. With min 0, max
    // 10 and an align of 3 the remainder is 1, which gives the warning; attaching goes on all the
    // same.
    if (align > 0 && r.span() % align != 0)
      obj->scene->reportError(REPORT_WARNING,
        "behaviour: '%s' max or min value not multiple optionAlign: min:%d | max:%d | optionAlign:%d",
        get_behaviour_name(this), lo, hi, align);
    Object *button;
    // A last child that is already there becomes the button, and the slot is cleared so that
    // detach leaves it alone. Only a button made here sets the slot to 1.
    if (!obj->children.empty())
    {
      button = obj->children.back();
      obj->dynProps.remove(buttonCreatedId);
    }
    else
    {
      button = obj->scene->createObject(obj);
      obj->scene->insertChild(obj, button, -1);
      obj->dynProps.setInt(buttonCreatedId, 1);
      button->setProp(PROP_TAG, "sliderButton");
      button->applyProps(true, false);
    }
    button->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
    button->setStateBits(OS_BHV_CHILD, 0);
    button->markForApplyLatent();
    obj->dynProps.setInt(PROP_VAR, obj->finalProps().getInt(PROP_VALUE, 0));
    // PROP_VAR already holds this number, so another origin could return early in setValue;
    // CHANGE_AT_ATTACH gets past that test and has the value placed and announced.
    setValue(obj, obj->finalProps().getInt(PROP_VALUE, 0), bhv::CHANGE_AT_ATTACH);
    markPending(obj);
    obj->dynProps.setInt(initTypeId, 3);
    obj->applyProps(true, false);
    bhv::mark_changed(obj);
    return BR_TAKEN_GO_ON | BR_TAKEN;
  }

  void detach(Object *obj) override
  {
    if (bhv::has_capture(obj) || obj->scene->captureRequest == obj)
    {
      removeEventMask(obj, DRAG_BITS);
      bhv::release_capture(obj);
    }
    unregisterShortcuts(obj);
    // Read before the restore: the saved lists are those from before attach.
    bool pending = bhv::is_pending(obj, this);
    bool created = obj->dynProps.getInt(buttonCreatedId, 0) == 1;
    obj->popProps();
    if (pending && pendingCount > 0)
      pendingCount--;
    bhv::set_pending(obj, this, false);
    // Runs after popProps, hence the flag read earlier: a child that was there before attach is
    // kept.
    if (created)
      bhv::delete_children(obj);
  }

  void unregisterShortcuts(Object *obj) override
  {
    for (int id : shortcutIds)
      obj->dynProps.remove(id);
  }

  void registerShortcuts(Object *obj) override
  {
    for (int i = 0; i < SC_COUNT; i++)
    {
      const char *text = obj->finalProps().getStr(shortcutIds[i]);
      if (!text)
        text = shortcut_defaults[i];
      obj->dynProps.setInt(shortcutIds[i], text ? obj->scene->getHotkeyId(text) : -1);
    }
  }

  // A press sets the value at once and starts the drag; the release ends it and leaves the value
  // where the last move put it.
  int onMouseLeft(Object *obj, int x, int y, bool released, uint32_t flags) override
  {
    if (!released)
    {
      if (flags & (MF_CAPTURE_INSIDE | MF_CAPTURE_OUTSIDE))
        return 0;
      valueFromFraction(obj, pointFraction(obj, x, y), true);
      bhv::raise(obj, EV_END_EDIT, 1);
      addEventMask(obj, DRAG_BITS);
      bhv::capture(obj);
      obj->dynProps.setInt(captureTimeId, gui_time_msec());
      return BR_TAKEN_GO_ON | BR_TAKEN;
    }
    if (!isCapturing(obj))
      return 0;
    removeEventMask(obj, DRAG_BITS);
    bhv::release_capture(obj);
    bhv::raise(obj, EV_END_EDIT, 1);
    obj->dynProps.setInt(captureTimeId, 0);
    return BR_TAKEN_GO_ON | BR_TAKEN;
  }

  int onMouseMove(Object *obj, int x, int y, uint32_t) override
  {
    if (!isCapturing(obj))
      return 0;
    // With the default delay and a press at 1000, a move at 1200 is dropped and one at 1300 is
    // followed. Otherwise the small movement within a click would set the value again and undo the
    // step back that valueFromFraction makes for a repeated click.
    if (bhv::is_yes_prop(obj->finalProps(), clicksByPointsId) &&
        gui_time_msec() - obj->dynProps.getInt(captureTimeId, 0) < dragDelay)
      return 0;
    valueFromFraction(obj, pointFraction(obj, x, y), false);
    return BR_TAKEN_GO_ON | BR_TAKEN;
  }

  int onMouseWheel(Object *obj, int, int, bool up, uint32_t) override
  {
    if (bhv::is_yes_prop(obj->finalProps(), PROP_DISABLE_WHEEL))
      return 0;
    int s = RangeValue::of(obj).toward(stepOf(obj));
    int delta = up ? s : -s;
    // The sum may leave the range, as setValue clamps it. EV_END_EDIT follows even when the value
    // stayed at an end.
    setValue(obj, obj->dynProps.getInt(PROP_VAR, 0) + delta, bhv::CHANGE_BY_USER);
    bhv::raise(obj, EV_END_EDIT, 1);
    return BR_TAKEN_GO_ON | BR_TAKEN;
  }

  int onShortcut(Object *obj, int key, bool pressed) override
  {
    ObjScene *scene = obj->scene;
    auto matches = [&](int sc) { return scene->hotkeyHasKey(obj->dynProps.getInt(shortcutIds[sc], -1), key); };
    int delta = RangeValue::of(obj).toward(abs(stepOf(obj)));
    const bool vertical = is_vertical(obj);
    const int plus = vertical ? SC_UP : SC_RIGHT, minus = vertical ? SC_DOWN : SC_LEFT;
    for (int sc : {plus, minus})
      if (matches(sc))
      {
        if (pressed)
        {
          setValue(obj, obj->dynProps.getInt(PROP_VAR, 0) + (sc == plus ? delta : -delta), bhv::CHANGE_BY_USER);
          bhv::raise(obj, EV_END_EDIT, 1);
        }
        return BR_HANDLED;
      }
    if (matches(SC_CANCEL))
    {
      if (obj->finalProps().isStrOfs(PROP_IS_ACTIVE, KW_NO) || obj->finalProps().isStrNoCase(PROP_IS_ACTIVE, "no"))
        return 0;
      if (pressed)
        return BR_TAKEN;
      bhv::raise(obj, EV_CANCEL_EDIT, 1);
      return BR_SHORTCUT_STOP;
    }
    static const int wraps[4][2] = {{SC_WRAP_LEFT, EV_WRAP_LEFT}, {SC_WRAP_RIGHT, EV_WRAP_RIGHT}, {SC_WRAP_UP, EV_WRAP_UP},
      {SC_WRAP_DOWN, EV_WRAP_DOWN}};
    for (const auto &w : wraps)
      if (matches(w[0]))
      {
        if (!pressed)
          return BR_TAKEN;
        if (scene->userEventNotify)
          scene->userEventNotify->onUserEvent(w[1], obj, nullptr, 1);
        return BR_HANDLED;
      }
    return 0;
  }

  // The number behind param goes in as the wanted value and comes back as the settled one, so the
  // sender sees the effect of the clamping and the grid.
  int onEvent(Object *obj, int event, Object *, void *param, int extra) override
  {
    if (event != EV_VALUE_REQUEST || !param)
      return 0;
    int *v = static_cast<int *>(param);
    *v = setValue(obj, *v, extra);
    if (extra == bhv::CHANGE_BY_USER)
      bhv::raise(obj, EV_END_EDIT, 1);
    return BR_TAKEN;
  }

  void onLayout(Object *obj, uint32_t stage) override
  {
    if (stage != LAYOUT_AFTER_CHILDREN || !bhv::is_pending(obj, this))
      return;
    IRenderElem *e = obj->re;
    const bool vertical = is_vertical(obj);
    bool sized = false;
    // A zero size gets a default, 100 along the slider and 10 across. The "|| true" sets the flag
    // whatever set_prop returns. The method then leaves with the slider still pending, so a later
    // layout does the placing.
    if (e && e->w == 0)
      sized |= bhv::set_prop(obj, PROP_WIDTH, vertical ? "10" : "100") || true;
    if (e && e->h == 0)
      sized |= bhv::set_prop(obj, PROP_HEIGHT, vertical ? "100" : "10") || true;
    if (sized || !e)
    {
      bhv::mark_changed(obj);
      return;
    }
    // The count before this slider left decides: at 2 another one still waits and the layout bit
    // stays, at 1 or 0 it is removed.
    int before = pendingCount;
    if (pendingCount > 0)
      pendingCount--;
    bhv::set_pending(obj, this, false);
    if (before < 2)
      removeEventMask(obj, BM_LAYOUT_AFTER);
    int var = obj->dynProps.getInt(PROP_VAR, 0);
    // The range may have changed since the value was stored. With a value of 8 and a maximum now
    // at 5, the clamped 5 differs and setValue stores, places and announces it; otherwise placing
    // the button is enough.
    if (RangeValue::of(obj).clamp(var) != var)
      setValue(obj, var, bhv::CHANGE_BY_COMMAND);
    else
      placeButton(obj);
    int init = obj->dynProps.getInt(initTypeId, 0);
    obj->dynProps.remove(initTypeId);
    if (init == 1)
      bhv::raise(obj, EV_END_EDIT, 1);
  }

  // Compares the range with the one placeButton last worked with: a new min or max moves the
  // button even when the value stays the same.
  void onStyleApplied(Object *obj) override
  {
    if (!obj->re)
      return;
    const RangeValue r = RangeValue::of(obj);
    if (r.min != obj->dynProps.getInt(lastMinId, 0) || r.max != obj->dynProps.getInt(lastMaxId, 0))
      markPending(obj);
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
      // "value" follows the value the slider settled on.
      int v = setValue(obj, *in, bhv::CHANGE_BY_COMMAND);
      bhv::set_prop_int(obj, PROP_VALUE, v);
      return true;
    }
    return bhv::unsupported(this, obj, c);
  }

  // The value clamped into the range and put on the grid; stored, shown and announced when it
  // changed (always at attach).
  int setValue(Object *obj, int v, int origin)
  {
    const RangeValue r = RangeValue::of(obj);
    v = r.snap(r.clamp(v), obj->finalProps().getInt(PROP_OPTION_ALIGN, 0));
    if (origin != bhv::CHANGE_AT_ATTACH && v == obj->dynProps.getInt(PROP_VAR, 0))
      return v;
    obj->dynProps.setInt(PROP_VAR, v);
    placeButton(obj);
    bhv::raise(obj, EV_CHANGE_VALUE, origin);
    return v;
  }

  void placeButton(Object *obj)
  {
    IRenderElem *e = obj->re;
    if (!e)
      return;
    const RangeValue r = RangeValue::of(obj);
    obj->dynProps.setInt(lastMinId, r.min);
    obj->dynProps.setInt(lastMaxId, r.max);
    int range = r.span();
    double f = r.fraction(obj->dynProps.getInt(PROP_VAR, 0));
    const bool vertical = is_vertical(obj);
    // A maximum below the minimum turns the fill round: dir is -1 and the fraction across the
    // slider is 0 in place of 1.
    int dir = range >= 0 ? 1 : -1;
    float s = range >= 0 ? 1.0f : 0.0f;
    // Horizontal first, then vertical: at 30 percent of a rising range a horizontal slider passes
    // {0.3, 1} and a vertical one {1, 0.3}.
    float fill[2] = {vertical ? s : float(f), vertical ? float(f) : s};
    e->elemCommand(ELEM_CMD_SET_FILL, &dir, fill);
    if (obj->children.empty())
      return;
    Object *button = obj->children.back();
    IRenderElem *b = button->re;
    if (!b)
      return;
    double ox, oy;
    // With an object 100 wide, a button 10 wide and the fraction at 1, "center" gives 95 and lets
    // half the button stick out, while the other way gives 90 and keeps it inside.
    if (bhv::is_prop(obj->finalProps(), buttonAlignId, "center"))
      ox = -0.5 * b->w, oy = -0.5 * b->h;
    else
      ox = -(b->w * f), oy = -(b->h * f);
    int bx, by;
    if (!vertical)
    {
      bx = int(e->x + e->w * f + ox);
      by = e->y + (e->h - b->h) / 2;
    }
    else
    {
      bx = e->x + (e->w - b->w) / 2;
      by = int(e->y + e->h * f + oy);
    }
    // The move shows the new place without waiting for a layout; the same place, relative to the
    // object, goes into PROP_POS so that the next layout agrees.
    if (b->x != bx || b->y != by)
      button->moveBy(bx - b->x, by - b->y);
    bhv::set_prop_point(button, PROP_POS, bx - e->x, by - e->y);
  }

private:
  // The larger of the two, as a step smaller than the grid could be snapped back to where it
  // started. A step of 1 with an align of 5 gives 5.
  int stepOf(const Object *o) const
  {
    int step = o->finalProps().getInt(PROP_STEP, 1), align = o->finalProps().getInt(PROP_OPTION_ALIGN, 0);
    return step > align ? step : align;
  }
  bool isCapturing(const Object *o) const { return o->scene->capturedObj == o || o->scene->captureRequest == o; }

  void markPending(Object *obj)
  {
    // Counted once however often the slider is marked, since onLayout or detach takes off just
    // one.
    if (!bhv::is_pending(obj, this))
      pendingCount++;
    bhv::set_pending(obj, this, true);
    addEventMask(obj, BM_LAYOUT_AFTER);
  }

  // Along the object: before the start is negative (the setter clamps it), capped at 1.
  double pointFraction(Object *obj, int x, int y)
  {
    // No element or no length yields 0, which also avoids dividing by zero. For an object at 10
    // with a length of 100, a point at 30 gives 0.2 and one at 0 gives -0.1.
    IRenderElem *e = obj->re;
    if (!e)
      return 0;
    double f;
    if (is_vertical(obj))
      f = e->h > 0 ? double(y - e->y) / e->h : 0;
    else
      f = e->w > 0 ? double(x - e->x) / e->w : 0;
    return f > 1.0 ? 1.0 : f;
  }

  void valueFromFraction(Object *obj, double f, bool click)
  {
    if (!obj->re)
      return;
    const RangeValue r = RangeValue::of(obj);
    int lo = r.min, range = r.span();
    int a = obj->finalProps().getInt(PROP_OPTION_ALIGN, 0), step = a > 0 ? a : 1;
    int v;
    // Rounds up, then down to the grid: with a range of 10 and no align, a fraction of 0.25 gives
    // 2.5 and so point 3.
    if (bhv::is_yes_prop(obj->finalProps(), clicksByPointsId))
    {
      int t = int(ceil(range * f));
      v = t - t % step + lo;
      // Clicking the point that is already the value takes one step off, so the first point can be
      // cleared by a second click. A drag passes click as false and stays on the point.
      if (click && v == obj->dynProps.getInt(PROP_VAR, 0))
        v -= step;
    }
    else
    {
      // Rounds to the nearest grid line counted from min: a range of 10, an align of 5 and a
      // fraction of 0.3 give floor(0.6 + 0.5) = 1, so min + 5. The sign makes a falling range
      // count down from min.
      int sign = range > 0 ? 1 : -1;
      v = lo + sign * step * int(floor(abs(range) * f / step + 0.5));
    }
    setValue(obj, v, bhv::CHANGE_BY_USER);
  }

  int32_t buttonCreatedId = -1, initTypeId = -1, captureTimeId = -1, lastMinId = -1, lastMaxId = -1;
  int32_t shortcutIds[SC_COUNT] = {};
  int32_t clicksByPointsId = -1, buttonAlignId = -1;
};

namespace
{
SliderBhv instance;
}
IBehaviour &slider_bhv() { return instance; }
} // namespace vxgui
