// "scrollbar": an integer between "min" and "max" shown by a slider between two arrow buttons,
// changed by the buttons, the track, dragging the slider, the wheel, keys and commands. The
// slider may glide to its target over several drawn frames ("smooth").
#include "internal/bhvEditText.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiRange.h>
#include <vxGUI/vxGuiDrawHelpers.h>
#include <vxGUI/vxGuiNames.h>

#include <limits.h>
#include <math.h>
#include <stdlib.h>

namespace vxgui
{
namespace
{
// Wanted just while the slider is dragged: a press on the slider adds these bits and the release
// takes them off.
constexpr uint32_t DRAG_BITS = BM_MOUSE_MOVE | BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE;
// Added by a press on an arrow or the track, so that onTimer() can repeat the step while the
// button is held.
constexpr uint32_t REPEAT_BITS = BM_TIMER | BM_MOUSE_HOVER;
// Returned by applyValue() in place of a value. onLayout() checks for it and leaves its stored
// sizes alone, so the next layout tries again.
constexpr int NO_PLACE = INT_MIN;

// Indexes into the bar's children. attach() inserts the parts in this order, and the methods that
// use them first check that three children exist or rely on a caller that did.
enum Part : int
{
  PART_UP,
  PART_DOWN,
  PART_SLIDER,
};

// Indexes shared by shortcut_names, shortcut_defaults and shortcutIds; the order must stay the
// same in all of them.
enum Shortcut : int
{
  SC_UP,
  SC_DOWN,
  SC_RIGHT,
  SC_LEFT,
  SC_HOME,
  SC_END,
  SC_COUNT,
};
const char *const shortcut_names[SC_COUNT] = {"shortcutMoveUp", "shortcutMoveDown", "shortcutMoveRight", "shortcutMoveLeft",
  "shortcutMoveHome", "shortcutMoveEnd"};
// Up and right share PageUp, down and left share PageDown. onShortcut() tells them apart by the
// bar's direction.
const char *const shortcut_defaults[SC_COUNT] = {"PageUp", "PageDown", "PageUp", "PageDown", "Home", "End"};

// Halves go upwards for negative numbers too: 2.5 gives 3 and -2.5 gives -2.
int round_half(double v) { return int(floor(v + 0.5)); }
bool is_vertical(const Object *o) { return o->dynProps.getInt(PROP_FLOW, 0) & (FLOW_VERTICAL | FLOW_V_FLOW); }
bool is_hidden(const Object *o) { return o->stateFlags() & (OS_HIDE | OS_NONE); }
// Strict bounds: the edges belong to no part.
bool inside(const Object *o, int x, int y)
{
  const IRenderElem *e = o->re;
  return e && e->x < x && x < e->x + e->w && e->y < y && y < e->y + e->h;
}
} // namespace

// Each bar keeps two values: the one it strives for (striveId) and the one shown now (currentId,
// with its rounded form in "value"). Input handlers compute a new target from the first and pass
// it to applyValue(), which clamps it and places the slider. Without smoothing both values change
// at once; with it onRender() brings the shown value and the slider to the target frame by frame.
// onLayout() places the slider again when sizes change.
class ScrollBarBhv final : public IBehaviour
{
public:
  // Counts the bars whose held button is repeating. The one instance serves all scrollbars, so
  // stopRepeat() must not drop the timer while another bar still needs it.
  int32_t repeatingBars = 0;
  // Counts the bars with "smooth" other than 100. syncSmooth() raises it and lowerSmoothing()
  // lowers it, dropping the render event with the last one.
  int32_t smoothingBars = 0;
  // Bars whose smoothing step owes a "change_value": delivered at the next act, never while
  // the scene draws.
  int32_t owingBars = 0;

  bool onRegister() override
  {
    if (!register_behaviour_name(this, "scrollbar"))
      return false;
    // Mouse move, timer and render events are left out here and added when a drag, a repeat, an
    // owed event or smoothing needs them.
    eventMask = BM_MOUSE_LEFT | BM_MOUSE_WHEEL | BM_JOYSTICK | BM_LAYOUT_AFTER | BM_COMMAND | BM_SHORTCUT;
    minSliderSizeId = add_name_id("min-slider-size");
    sliderHeightId = add_name_id("slider-height");
    sliderWidthId = add_name_id("slider-width");
    initTypeId = add_name_id(":scroll_bar_event_initializer_type");
    striveId = add_name_id(":scroll_bar_strive_value");
    currentId = add_name_id(":scroll_bar_currently_value");
    targetXId = add_name_id(":scroll_bar_slider_x_pos");
    targetYId = add_name_id(":scroll_bar_slider_y_pos");
    curXId = add_name_id(":scroll_bar_slider_cyrrently_x_pos");
    curYId = add_name_id(":scroll_bar_slider_currently_y_pos");
    lastXId = add_name_id(":behaviour_scroll_bar_last_x_size");
    lastYId = add_name_id(":behaviour_scroll_bar_last_y_size");
    upXId = add_name_id(":behaviour_scroll_bar_last_btn_up_x_size");
    upYId = add_name_id(":behaviour_scroll_bar_last_btn_up_y_size");
    downXId = add_name_id(":behaviour_scroll_bar_last_btn_down_x_size");
    downYId = add_name_id(":behaviour_scroll_bar_last_btn_down_y_size");
    dragPointId = add_name_id(":behaviour_scroll_bar_drag_point");
    owedId = add_name_id(":scroll_bar_owed_event");
    smoothId = add_name_id("smooth");
    for (int i = 0; i < SC_COUNT; i++)
      shortcutIds[i] = add_name_id(shortcut_names[i]);
    return true;
  }

  int attach(Object *obj) override
  {
    ObjScene *scene = obj->scene;
    scene->reportError(REPORT_NOTE, "attached ScrollBar");
    obj->bhvState<Repeat>(this);
    // Paired with popProps() in detach(), which takes back the properties set on the bar after
    // this point.
    obj->pushProps();
    obj->setProp(PROP_CLASS, "base");
    Object *parts[3] = {scene->createObject(obj), scene->createObject(obj), scene->createObject(obj)};
    // The old children go before the parts are inserted, so the parts take indexes 0 to 2 as the
    // Part enum expects.
    bhv::delete_children(obj);
    for (Object *p : parts)
      scene->insertChild(obj, p, -1);
    // Copied to dynProps, where applyValue() reads it as the lower limit of the slider's length.
    obj->dynProps.setInt(minSliderSizeId, obj->finalProps().getInt(minSliderSizeId, 10));
    const bool vertical = is_vertical(obj);
    parts[PART_UP]->setProp(PROP_TAG, "ScrollButtonUp");
    parts[PART_UP]->setProp(PROP_CLASS, "next");
    parts[PART_UP]->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
    parts[PART_UP]->setProp(PROP_POS, "p.padding.left,p.padding.top");
    // Both sides use the same term, so the button is square. The first successful onLayout()
    // replaces this with the measured thickness.
    parts[PART_UP]->setProp(PROP_SIZE, vertical ? "pw, pw" : "ph, ph");
    parts[PART_UP]->markForApply();
    bhv::trace_changed(parts[PART_UP]);
    parts[PART_DOWN]->setProp(PROP_TAG, "ScrollButtonDown");
    parts[PART_DOWN]->setProp(PROP_CLASS, "prev");
    parts[PART_DOWN]->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
    parts[PART_DOWN]->setProp(PROP_POS,
      vertical ? "padding.left,ph-h-p.padding.bottom" : "pw-w-p.padding.right,p.padding.top");
    parts[PART_DOWN]->setProp(PROP_SIZE, vertical ? "pw, pw" : "ph, ph");
    // Hidden until the first layout has placed the slider; onLayout() then removes this override.
    parts[PART_DOWN]->setPropKeyword(PROP_DISPLAY, KW_NONE);
    parts[PART_DOWN]->markForApply();
    bhv::trace_changed(parts[PART_DOWN]);
    parts[PART_SLIDER]->setProp(PROP_TAG, "ScrollSlider");
    parts[PART_SLIDER]->setProp(PROP_CLASS, "slider");
    parts[PART_SLIDER]->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
    parts[PART_SLIDER]->markForApply();
    bhv::mark_changed(obj);
    obj->applyProps(true, false);
    // Marks the bar as not yet laid out. onLayout() takes its first-time path while the mark
    // stands and clears it once the slider has a place.
    bhv::set_pending(obj, this, true);
    // The source reported by the change event of the first layout; onLayout() removes it
    // afterwards.
    obj->dynProps.setInt(initTypeId, 3);
    return BR_TAKEN_GO_ON | BR_TAKEN;
  }

  void detach(Object *obj) override
  {
    unregisterShortcuts(obj);
    int smooth;
    // The bar is counted in smoothingBars exactly while its dynProps copy of "smooth" differs from
    // 100, so the count is given back on that condition.
    if (obj->dynProps.get(smoothId, smooth) && smooth != 100)
      lowerSmoothing(obj);
    if (obj->dynProps.getInt(owedId, 0) && owingBars > 0)
      owingBars--;
    // The count has to be lowered before setRepeat() clears the running flag it is tested by.
    if (repeating(obj) && repeatingBars > 0)
      repeatingBars--;
    setRepeat(obj, false, false);
    bhv::set_pending(obj, this, false);
    bhv::delete_children(obj);
    obj->popProps();
  }

  void unregisterShortcuts(Object *obj) override
  {
    for (int id : shortcutIds)
      obj->dynProps.remove(id);
  }

  void registerShortcuts(Object *obj) override { bhv::register_shortcuts(obj, shortcutIds, shortcut_defaults, SC_COUNT); }

  int getStep(Object *obj)
  {
    // The final "step" counts if it comes out above zero, then the one in dynProps, then 7. The
    // result is therefore positive, and callers add the direction themselves.
    if (obj->finalProps().has(PROP_STEP))
    {
      int s = IRenderElem::calcPropCoord(obj, PROP_STEP);
      if (s > 0)
        return s;
    }
    int d = obj->dynProps.getInt(PROP_STEP, 0);
    return d > 0 ? d : 7;
  }

  IPoint2i partOuterSize(Object *part)
  {
    // Before the part has an element its size is worked out from its "size" text instead.
    if (part->re)
      return part->re->getOuterSize();
    return ownSize(part);
  }

  // Stores value (clamped) and places the slider for it; NO_PLACE when the bar cannot be laid
  // out (no element, no parts, no room for the slider).
  int applyValue(Object *obj, int value, int source, bool value_only, bool no_event, bool no_smooth)
  {
    if (!obj->re || obj->children.size() < 3)
      return NO_PLACE;
    const RangeValue r = RangeValue::of(obj);
    const int range = r.span();
    const double t = r.ratio(value);
    const int v = r.valueAt(t);
    const bool smoothing = !no_smooth && obj->dynProps.getInt(smoothId, 100) != 100;
    // Stored before the layout checks below, so a bar without room for its slider still keeps the
    // target for a later layout.
    obj->dynProps.setFloat(striveId, float(v));
    // What the set changes of the bar and its slider: the same value again marks nothing.
    bool changed = false;
    // While smoothing, the shown value is left to onRender(). A current value of -1 reads as not
    // set yet, and then the value is shown at once so that the bar doesn't start from nothing.
    if (!smoothing || obj->dynProps.getFloat(currentId, -1.0f) == -1.0f)
      changed = storeValue(obj, v, float(v));
    // The drag uses this path: onMouseMove() has already placed the slider, and placing it again
    // from the rounded value would shift it under the pointer.
    if (value_only)
    {
      if (!no_event)
        bhv::raise(obj, EV_CHANGE_VALUE, source);
      return v;
    }
    Object *up = obj->children[PART_UP], *down = obj->children[PART_DOWN], *slider = obj->children[PART_SLIDER];
    IPoint2i S = slider->re ? slider->re->getInnerSize() : ownSize(slider);
    IPoint2i U = partOuterSize(up), D = partOuterSize(down), B = obj->re->getInnerSize();
    int pad_left = obj->re->padding[0], pad_top = obj->re->padding[1];
    // An arrow is disabled at its own end of the range: down at ratio 1, up at ratio 0. In between
    // both are enabled.
    if (t == 1)
      up->enable(true), down->enable(false);
    else
      up->enable(t != 0), down->enable(true);
    int min_len = obj->dynProps.getInt(minSliderSizeId, 10);
    const bool vertical = is_vertical(obj);
    // The length left between the two buttons, which the slider moves along.
    int track = vertical ? B.y - U.y - D.y : B.x - U.x - D.x;
    int len_prop = vertical ? sliderHeightId : sliderWidthId, thick_prop = vertical ? sliderWidthId : sliderHeightId;
    // An explicit slider size wins. Otherwise the slider takes the share track / (track + range)
    // of the track, so a longer range gives a shorter slider: a track of 100 with a range of 300
    // gives 100 * 100 / 400 = 25. A range of zero or less fills the whole track.
    int len;
    if (obj->finalProps().has(len_prop))
      len = propCoord(obj, len_prop);
    else if (range <= 0)
      len = track;
    else if (track + range == 0)
      len = 0;
    else
      len = int(float(track) * (float(track) / float(track + range)));
    int thick = obj->finalProps().has(thick_prop) ? propCoord(obj, thick_prop) : vertical ? S.x : S.y;
    if (len < min_len)
      len = min_len;
    int x, y, sw, sh;
    if (vertical)
    {
      // The slider's start covers just the part of the track the slider leaves free. With no
      // padding, a button of 20, a track of 100, a slider of 25 and ratio 0.5 this is 20 + 0.5 *
      // 75 = 57.5, cut to 57.
      y = int(pad_top + (U.y + t * (track - len)));
      // A slider longer than the track makes the free part negative, which can pull its start back
      // over the first button. Such a bar has no valid place.
      if (y < U.y)
        return NO_PLACE;
      x = (B.x - pad_left - thick) / 2;
      sw = thick, sh = len;
    }
    else
    {
      x = int(pad_left + (U.x + t * (track - len)));
      if (x < U.x)
        return NO_PLACE;
      y = (B.y - pad_top - thick) / 2;
      sw = len, sh = thick;
    }
    if (smoothing)
    {
      // With smoothing these are the goal that onRender() moves towards.
      obj->dynProps.setFloat(targetXId, float(x));
      obj->dynProps.setFloat(targetYId, float(y));
      // A current position of 0, 0 counts as not placed yet, so the slider goes straight to its
      // target instead of gliding in from the corner.
      if (obj->dynProps.getFloat(curXId, 0) == 0 && obj->dynProps.getFloat(curYId, 0) == 0)
      {
        changed |= bhv::set_prop_point(slider, PROP_POS, x, y);
        obj->dynProps.setFloat(curXId, float(x));
        obj->dynProps.setFloat(curYId, float(y));
      }
      else
        // The smoothing moves the slider from frame to frame.
        changed = true;
    }
    else
      changed |= bhv::set_prop_point(slider, PROP_POS, x, y);
    changed |= bhv::set_prop_int(slider, PROP_WIDTH, sw);
    changed |= bhv::set_prop_int(slider, PROP_HEIGHT, sh);
    // The element is updated along with the properties, so that code reading it before the next
    // layout, such as sliderFraction(), works with the new size.
    if (slider->re && (slider->re->w != sw || slider->re->h != sh))
    {
      slider->re->w = sw, slider->re->h = sh;
      changed = true;
    }
    if (!no_event)
      bhv::raise(obj, EV_CHANGE_VALUE, source);
    if (changed)
    {
      bhv::restyle(slider);
      // The bar is laid out again, not the whole scene: what shows its value is below it.
      bhv::restyle(obj);
      obj->markChanged(CHANGE_LAYOUT | CHANGE_PAINT);
    }
    bhv::trace_changed(slider);
    bhv::trace_changed(obj);
    return v;
  }

  // The dynProps copy is the setting in force, and 100 means no smoothing. The bar is counted when
  // it leaves 100 and given back when it returns there; going from 30 to 50 just changes the
  // speed. Updating the copy in the same step keeps a bar from being counted twice.
  void syncSmooth(Object *obj)
  {
    int s = obj->finalProps().getInt(smoothId, 100), d = obj->dynProps.getInt(smoothId, 100);
    if (s == d)
      return;
    if (s == 100)
    {
      if (d <= 99)
      {
        lowerSmoothing(obj);
        obj->dynProps.setInt(smoothId, 100);
      }
      return;
    }
    if (d == 100)
    {
      smoothingBars++;
      addEventMask(obj, BM_RENDER);
    }
    obj->dynProps.setInt(smoothId, s);
  }

  // Moves the slider and the shown value a fixed share of the remaining way with each drawn frame.
  // With "smooth" at 25 and a target of 100, a start at 0 goes to 25, then 43.75, and so on,
  // slowing as it nears the end.
  bool onRender(Object *obj, int, Tab<Object *> &) override
  {
    int f = obj->dynProps.getInt(smoothId, 100);
    if (f >= 100 || obj->children.size() < 3 || !obj->children[PART_SLIDER]->re || !obj->re)
      return false;
    Object *slider = obj->children[PART_SLIDER];
    float tx = obj->dynProps.getFloat(targetXId, 0), ty = obj->dynProps.getFloat(targetYId, 0);
    float cx = obj->dynProps.getFloat(curXId, 0), cy = obj->dynProps.getFloat(curYId, 0);
    float tv = float(round_half(obj->dynProps.getFloat(striveId, 0))), cv = obj->dynProps.getFloat(currentId, 0);
    // The exact comparison works because the last step below copies the targets instead of
    // approaching them; a bar at rest then costs nothing more here.
    if (tx == cx && ty == cy && tv == cv)
      return false;
    // Once all three are closer than 0.02 the glide ends by taking the targets, as the shares
    // alone would keep shrinking without a clear end.
    if (fabsf(tx - cx) >= 0.02f || fabsf(ty - cy) >= 0.02f || fabsf(tv - cv) >= 0.02f)
    {
      float k = float(f) / 100.0f;
      cx = tx * k + cx * (1 - k);
      cy = ty * k + cy * (1 - k);
      cv = k * tv + (1 - k) * cv;
    }
    else
      cx = tx, cy = ty, cv = tv;
    obj->dynProps.setFloat(curXId, cx);
    obj->dynProps.setFloat(curYId, cy);
    int px = round_half(cx), py = round_half(cy);
    bhv::set_prop_point(slider, PROP_POS, px, py);
    // The position property is relative to the bar while the element's coordinates are absolute,
    // hence the bar's own position is added.
    slider->re->x = px + obj->re->x;
    slider->re->y = py + obj->re->y;
    bhv::restyle(slider);
    bhv::scene_changed(obj);
    // The unrounded value is kept as the current one. Rounding it each frame could stop a slow
    // glide: a quarter of the way from 0 to 1 would round back to 0.
    storeValue(obj, round_half(cv), cv);
    // The scene is drawing: the event waits for the next act.
    if (!obj->dynProps.getInt(owedId, 0))
    {
      obj->dynProps.setInt(owedId, 1);
      owingBars++;
      addEventMask(obj, BM_TIMER);
    }
    return false;
  }

  void onLayout(Object *obj, uint32_t) override
  {
    if (!obj->re || obj->children.size() < 3)
      return;
    syncSmooth(obj);
    IPoint2i b = obj->re->getInnerSize();
    int thin = b.x < b.y ? b.x : b.y;
    const bool first = bhv::is_pending(obj, this);
    bool changed = false;
    // On the first layout there are no earlier sizes to compare with; the pending mark alone leads
    // to the full layout below.
    if (!first)
      changed = obj->dynProps.getInt(lastXId, -1) != b.x || obj->dynProps.getInt(lastYId, -1) != b.y;
    Object *up = obj->children[PART_UP], *down = obj->children[PART_DOWN], *slider = obj->children[PART_SLIDER];
    int strive = round_half(obj->dynProps.getFloat(striveId, 0));
    // The bar itself kept its size, but its buttons may have changed, which moves the ends of the
    // track. The slider is then placed again without an event or a glide, and the sizes are stored
    // just on success, so a failed attempt is repeated.
    if (!first && !changed)
    {
      if (partSizeChanged(up, upXId, upYId) || partSizeChanged(down, downXId, downYId))
        if (applyValue(obj, strive, 3, false, true, true) != NO_PLACE)
          storeButtonSizes(obj);
      return;
    }
    // The bar has no thickness yet. Nothing is stored and the pending mark stays, so a later
    // layout does the work.
    if (thin <= 0)
      return;
    bhv::set_prop_point(up, PROP_SIZE, thin, thin);
    bhv::set_prop_point(down, PROP_SIZE, thin, thin);
    // The slider starts out as a square; applyValue() below reads its thickness from here and sets
    // the real length.
    bhv::set_prop_int(slider, PROP_WIDTH, thin);
    bhv::set_prop_int(slider, PROP_HEIGHT, thin);
    if (slider->re)
      slider->re->w = thin, slider->re->h = thin;
    bhv::restyle(up);
    bhv::restyle(down);
    bhv::restyle(slider);
    bhv::scene_changed(obj);
    // "changed" is passed as no_event: the first layout announces the value, a mere resize does
    // not. Leaving on NO_PLACE before the sizes are stored makes the next layout come here again.
    if (applyValue(obj, strive, obj->dynProps.getInt(initTypeId, 0), false, changed, false) == NO_PLACE)
      return;
    obj->dynProps.remove(initTypeId);
    obj->dynProps.setInt(lastXId, b.x);
    obj->dynProps.setInt(lastYId, b.y);
    storeButtonSizes(obj);
    if (first)
    {
      bhv::set_pending(obj, this, false);
      // Removes the "none" set by attach(), now that the parts have their places.
      down->setProp(PROP_DISPLAY, nullptr);
      bhv::restyle(down);
    }
  }

  // A press on the slider starts a drag; a press elsewhere starts the repeat. The release either
  // ends the drag with a value taken from the slider's place or stops the repeat and makes one
  // step.
  int onMouseLeft(Object *obj, int x, int y, bool released, uint32_t flags) override
  {
    if (obj->children.size() < 3 || !obj->re)
      return 0;
    Object *up = obj->children[PART_UP], *down = obj->children[PART_DOWN], *slider = obj->children[PART_SLIDER];
    const bool vertical = is_vertical(obj);
    // On a falling range the sign of the step is turned round, so the up button still leads
    // towards "min" and the down button towards "max".
    const bool forward = !RangeValue::of(obj).falling();
    if (!released)
    {
      if (flags & (MF_CAPTURE_INSIDE | MF_CAPTURE_OUTSIDE))
        return 0;
      if (!is_hidden(slider) && inside(slider, x, y))
      {
        addEventMask(obj, DRAG_BITS);
        bhv::capture(obj);
        // The distance from the slider's start to the pointer. onMouseMove() subtracts it, so a
        // slider at 120 grabbed at 130 keeps the pointer 10 into it instead of jumping.
        obj->dynProps.setInt(dragPointId, vertical ? y - slider->re->y : x - slider->re->x);
        return 0;
      }
      int dir;
      if (inside(up, x, y))
        dir = forward ? -1 : 1;
      else if (inside(down, x, y))
        dir = forward ? 1 : -1;
      else if (is_hidden(slider) || !slider->re)
        return BR_TAKEN_GO_ON | BR_TAKEN;
      else
      {
        // A press on the track goes the way of the button on that side of the slider.
        bool before = vertical ? y < slider->re->y : x < slider->re->x;
        dir = before ? (forward ? -1 : 1) : (forward ? 1 : -1);
      }
      // The signed step that onTimer() adds for each repeat.
      obj->dynProps.setInt(PROP_VAR, dir * getStep(obj));
      addEventMask(obj, REPEAT_BITS);
      bhv::scene_changed(obj);
      // A second press without a release between must not count the bar twice.
      if (!repeating(obj))
        repeatingBars++;
      // Starts in the delay phase, so a short click makes just the step of its release.
      setRepeat(obj, true, true);
      obj->dynProps.setInt(PROP_TIMER_TIMENOW, 0);
      return BR_TAKEN_GO_ON | BR_TAKEN;
    }
    if (obj->scene->capturedObj)
    {
      bhv::mark_changed(obj);
      obj->scene->captureRequest = nullptr;
      removeEventMask(obj, DRAG_BITS);
      obj->dynProps.remove(dragPointId);
      // The value comes from where the slider stands, which onMouseMove() has already kept within
      // the track, not from the pointer.
      float t = sliderFraction(obj);
      const RangeValue r = RangeValue::of(obj);
      applyValue(obj, int(r.min + r.span() * t), bhv::CHANGE_BY_USER, false, false, false);
      return BR_TAKEN_GO_ON | BR_TAKEN;
    }
    // Without a capture the release ends a click. The repeat stops first, then one step is made by
    // where the pointer is now; on the slider or with a hidden slider no step follows.
    stopRepeat(obj);
    int s = getStep(obj), c = round_half(obj->dynProps.getFloat(striveId, 0));
    int towards_min = forward ? c - s : c + s, towards_max = forward ? c + s : c - s;
    int v;
    if (inside(up, x, y))
      v = towards_min;
    else if (inside(down, x, y))
      v = towards_max;
    else if (is_hidden(slider) || !slider->re || inside(slider, x, y))
      return BR_TAKEN_GO_ON | BR_TAKEN;
    else if (!vertical)
      v = x < slider->re->x + slider->re->getOuterSize().x / 2 ? towards_min : towards_max;
    else
      v = y >= slider->re->y + slider->re->getOuterSize().y / 2 ? towards_max : towards_min;
    applyValue(obj, v, bhv::CHANGE_BY_USER, false, false, false);
    return BR_TAKEN_GO_ON | BR_TAKEN;
  }

  int onMouseMove(Object *obj, int x, int y, uint32_t flags) override
  {
    if ((flags & (MF_CAPTURE_INSIDE | MF_CAPTURE_OUTSIDE)) || obj->children.size() < 3 || !obj->re)
      return 0;
    Object *up = obj->children[PART_UP], *down = obj->children[PART_DOWN], *slider = obj->children[PART_SLIDER];
    IRenderElem *e = obj->re, *se = slider->re;
    if (!se)
      return 0;
    int grab = obj->dynProps.getInt(dragPointId, 0);
    IPoint2i U = partOuterSize(up), D = partOuterSize(down);
    if (is_vertical(obj))
    {
      int lo = e->y + e->padding[1] + U.y, hi = e->y + e->h - e->padding[3] - D.y;
      int ny = y - grab;
      if (ny + se->h > hi)
        ny = hi - se->h;
      // The lower limit is applied last, so a slider that doesn't fit between the buttons rests
      // against the first one.
      if (ny < lo)
        ny = lo;
      se->y = ny;
    }
    else
    {
      int lo = e->x + e->padding[0] + U.x, hi = e->x + e->w - e->padding[2] - D.x;
      int nx = x - grab;
      if (nx + se->w > hi)
        nx = hi - se->w;
      if (nx < lo)
        nx = lo;
      se->x = nx;
    }
    int rx = se->x - e->x, ry = se->y - e->y;
    bhv::set_prop_point(slider, PROP_POS, rx, ry);
    int smooth;
    const bool smoothing = obj->dynProps.get(smoothId, smooth) && smooth != 100;
    // Target and current place are set alike, so the glide has no distance to cover and does not
    // pull the slider away from the pointer.
    if (smoothing)
    {
      obj->dynProps.setFloat(targetXId, float(rx));
      obj->dynProps.setFloat(targetYId, float(ry));
      obj->dynProps.setFloat(curXId, float(rx));
      obj->dynProps.setFloat(curYId, float(ry));
    }
    float t = sliderFraction(obj);
    const RangeValue r = RangeValue::of(obj);
    // The exact value under the slider. With "min" 0, a span of 10 and a fraction of 0.47 it is
    // 4.7, which is applied as 5.
    float fv = float(r.min) + float(r.span()) * t;
    int iv = round_half(fv);
    if (smoothing)
    {
      obj->dynProps.setFloat(striveId, fv);
      storeValue(obj, iv, fv);
    }
    applyValue(obj, iv, bhv::CHANGE_BY_USER, true, false, false);
    bhv::scene_changed(obj);
    return BR_TAKEN_GO_ON | BR_TAKEN;
  }

  int onMouseHover(Object *obj, bool over) override
  {
    if (!over)
      removeEventMask(obj, REPEAT_BITS);
    return 0;
  }

  int onMouseWheel(Object *obj, int, int, bool up, uint32_t) override
  {
    int s = getStep(obj), c = round_half(obj->dynProps.getFloat(striveId, 0));
    bool backward = RangeValue::of(obj).falling();
    // Wheel down heads for "max" and wheel up for "min", on a falling range too.
    int v = !up ? (backward ? c - s : c + s) : (!backward ? c - s : c + s);
    applyValue(obj, v, bhv::CHANGE_BY_USER, false, false, false);
    return BR_HANDLED;
  }

  void onTimer(Object *obj, float dt) override
  {
    // The event owed by onRender() is delivered here, outside drawing. The flag and the count are
    // settled before the handler runs, as it may destroy the bar; the guard then ends the call
    // before the object is touched again.
    if (obj->dynProps.getInt(owedId, 0))
    {
      obj->dynProps.remove(owedId);
      if (owingBars > 0)
        owingBars--;
      const ObjGuard guard(obj);
      bhv::raise(obj, EV_CHANGE_VALUE, bhv::CHANGE_BY_COMMAND);
      if (!guard.alive())
        return;
    }
    // No bar repeats, so the timer is of use just for owed events and goes when there are none.
    if (repeatingBars < 1)
    {
      if (owingBars < 1)
        removeEventMask(obj, REPEAT_BITS);
      return;
    }
    if (!repeating(obj))
      return;
    // Counted in hundredths of the unit of dt: a dt of 0.05 adds 5, so the first delay of 20 is
    // over on the fourth call.
    int now = obj->dynProps.getInt(PROP_TIMER_TIMENOW, 0) + int(dt * 100);
    obj->dynProps.setInt(PROP_TIMER_TIMENOW, now);
    if (repeatDelaying(obj))
    {
      if (now < 20)
        return;
      setRepeat(obj, true, false);
    }
    int timer_time;
    // The interval between repeats is the object's own timer time; without one, a count above zero
    // is enough.
    if (!(obj->dynProps.get(PROP_TIMER_TIME, timer_time) ? now > timer_time : now > 0))
      return;
    int var = obj->dynProps.getInt(PROP_VAR, 0);
    int target = var + round_half(obj->dynProps.getFloat(striveId, 0));
    int got = applyValue(obj, target, bhv::CHANGE_BY_USER, false, false, false);
    // The next interval is counted from this step.
    obj->dynProps.setInt(PROP_TIMER_TIMENOW, 0);
    bhv::scene_changed(obj);
    // A result short of the target means the value was clamped at the end of the range, so there
    // is nowhere left to go. With an end at 100, a value of 97 and a step of 7, the target is 104
    // but 100 comes back and the repeat stops.
    if ((var > 0 && got < target) || (var < 0 && got > target))
      stopRepeat(obj);
  }

  int onShortcut(Object *obj, int key, bool pressed) override
  {
    auto matches = [&](int sc) { return obj->scene->hotkeyHasKey(obj->dynProps.getInt(shortcutIds[sc], -1), key); };
    const bool vertical = is_vertical(obj);
    int s = getStep(obj), c = round_half(obj->dynProps.getFloat(striveId, 0));
    // The step is made on the press. The release of the same key changes nothing but is still
    // reported as taken.
    auto move = [&](int v) {
      if (!pressed)
        return int(BR_TAKEN);
      applyValue(obj, v, bhv::CHANGE_BY_USER, false, false, false);
      return int(BR_HANDLED);
    };
    // A vertical bar tests up and down first, as their default keys are also those of right and
    // left. PageUp thus steps back on a vertical bar and forward on a horizontal one.
    if (vertical && matches(SC_UP))
      return move(c - s);
    if (vertical && matches(SC_DOWN))
      return move(c + s);
    if (matches(SC_LEFT))
      return vertical ? 0 : move(c - s);
    if (matches(SC_RIGHT))
      return vertical ? 0 : move(c + s);
    if (matches(SC_HOME))
      return move(RangeValue::of(obj).min);
    if (matches(SC_END))
      return move(RangeValue::of(obj).max);
    return 0;
  }

  bool onCommand(Object *obj, const BhvCommand &c) override
  {
    if (c.cmd == BhvCmd::ScrollBar)
      return false;
    if (c.in(BhvCmdFamily::Notice))
      return true;
    const bool small_type = c.type == VT_NONE || c.type == VT_INT;
    const bool vertical = is_vertical(obj);
    int *io = c.arg<int>();
    if (small_type && io)
      switch (c.cmd)
      {
        // Gives the value shown, which lags behind the target while the slider glides.
        case BhvCmd::GetValue: *io = obj->ownProps().getInt(PROP_VALUE, 0); return true;
        case BhvCmd::SetValue: applyValue(obj, *io, bhv::CHANGE_BY_COMMAND, false, false, false); return true;
        // A bar answers for its own axis and refuses the other. The value is applied without
        // smoothing, so the slider is in place at once.
        case BhvCmd::SetScrollX:
          if (vertical)
            return false;
          applyValue(obj, *io, bhv::CHANGE_BY_COMMAND, false, false, true);
          return true;
        case BhvCmd::SetScrollY:
          if (!vertical)
            return false;
          applyValue(obj, *io, bhv::CHANGE_BY_COMMAND, false, false, true);
          return true;
        case BhvCmd::GetScrollRangeX:
        case BhvCmd::GetScrollRangeY:
          if (vertical != (c.cmd == BhvCmd::GetScrollRangeY))
            return false;
          *io = RangeValue::of(obj).length();
          return true;
        default: break;
      }
    // Applies the own "value" again, so a property changed from outside reaches the slider.
    if (c.cmd == BhvCmd::RefreshValue && c.type == VT_NONE)
    {
      applyValue(obj, obj->ownProps().getInt(PROP_VALUE, 0), bhv::CHANGE_BY_COMMAND, false, false, false);
      return true;
    }
    return bhv::unsupported(this, obj, c);
  }

private:
  // The repeat of a held arrow or track: running, and still in its first delay. The record is
  // the object's one slot for this behaviour, so it carries the pending mark too; attach makes it
  // first.
  struct Repeat : bhv::PendingMark
  {
    bool running = false, delay = false;
  };
  // Null when the object has no record of this type. The readers below take that as not repeating,
  // and setRepeat() then does nothing.
  Repeat *repeatOf(const Object *obj) const { return dynamic_cast<Repeat *>(obj->findBhvData<BhvData>(this)); }
  bool repeating(const Object *obj) const
  {
    const Repeat *r = repeatOf(obj);
    return r && r->running;
  }
  bool repeatDelaying(const Object *obj) const
  {
    const Repeat *r = repeatOf(obj);
    return r && r->delay;
  }
  void setRepeat(Object *obj, bool running, bool delay)
  {
    if (Repeat *r = repeatOf(obj))
    {
      r->running = running;
      r->delay = delay;
    }
  }
  // True when the value shown changed.
  bool storeValue(Object *obj, int v, float current)
  {
    // Both property sets get the value: the own one is what commands read back. The float beside
    // it keeps the fraction a glide needs.
    const bool changed = bhv::set_prop_int(obj, PROP_VALUE, v);
    obj->dynProps.setInt(PROP_VALUE, v);
    obj->dynProps.setFloat(currentId, current);
    return changed;
  }

  IPoint2i ownSize(Object *part)
  {
    float v[4];
    const char *size = part->ownProps().getStr(PROP_SIZE);
    // A text that gives fewer than two numbers counts as no size at all, so the array is not read
    // unless it was filled.
    if (size && part->scene && parse_coord_list(part->scene->calc, part, size, v) >= 2)
      return {round_half(v[0]), round_half(v[1])};
    return {0, 0};
  }

  int propCoord(Object *obj, int id)
  {
    int v = IRenderElem::calcPropCoord(obj, id);
    // A negative size would turn the slider inside out, so it becomes 0 and the minimum length
    // takes over.
    return v < 0 ? 0 : v;
  }

  bool partSizeChanged(Object *part, int idx, int idy)
  {
    IPoint2i s = part->re ? part->re->getInnerSize() : IPoint2i{0, 0};
    // The last sizes are kept on the bar, the part's parent. A size not stored yet reads as -1,
    // which differs from a real size and so counts as a change.
    return s.x != part->parent->dynProps.getInt(idx, -1) || s.y != part->parent->dynProps.getInt(idy, -1);
  }

  // Called after a successful applyValue(), so the stored sizes are those the slider was last
  // placed for.
  void storeButtonSizes(Object *obj)
  {
    Object *up = obj->children[PART_UP], *down = obj->children[PART_DOWN];
    IPoint2i u = up->re ? up->re->getInnerSize() : IPoint2i{0, 0}, d = down->re ? down->re->getInnerSize() : IPoint2i{0, 0};
    obj->dynProps.setInt(upXId, u.x);
    obj->dynProps.setInt(upYId, u.y);
    obj->dynProps.setInt(downXId, d.x);
    obj->dynProps.setInt(downYId, d.y);
  }

  // Where the slider's start lies along the free track, 0..1 (0 without a track).
  float sliderFraction(Object *obj)
  {
    Object *up = obj->children[PART_UP], *down = obj->children[PART_DOWN], *slider = obj->children[PART_SLIDER];
    IRenderElem *e = obj->re, *ue = up->re, *de = down->re, *se = slider->re;
    if (!se || !ue || !de)
      return 0;
    const bool v = is_vertical(obj);
    float pos = v ? float(se->y - ue->y - ue->h) : float(se->x - ue->x - ue->w);
    // The way the slider can travel: the bar without padding, buttons and the slider itself. A bar
    // of 140 with buttons of 20 and a slider of 25 leaves 75, so a slider 30 past the up button
    // stands at 30 / 75 = 0.4.
    float span = v ? float(e->h - ue->h - se->h - de->h - e->padding[1] - e->padding[3])
                   : float(e->w - ue->w - se->w - de->w - e->padding[0] - e->padding[2]);
    return span == 0 ? 0 : pos / span;
  }

  void stopRepeat(Object *obj)
  {
    // Calling this for a bar that isn't repeating must not lower the count, which would then
    // belong to another bar.
    if (!repeating(obj))
      return;
    setRepeat(obj, false, false);
    if (repeatingBars <= 1)
    {
      repeatingBars = 0;
      // The timer stays while an event is owed, since onTimer() is what delivers it.
      if (owingBars < 1)
        removeEventMask(obj, REPEAT_BITS);
    }
    else
      repeatingBars--;
  }

  void lowerSmoothing(Object *obj)
  {
    // The last smoothing bar takes the render event with it; until then the others still need
    // their frames.
    if (smoothingBars <= 1)
    {
      smoothingBars = 0;
      removeEventMask(obj, BM_RENDER);
    }
    else
      smoothingBars--;
  }

  // Property ids, filled in by onRegister() and the same for all bars. The state itself lies in
  // each object's dynProps under these ids.
  int32_t minSliderSizeId = -1, sliderHeightId = -1, sliderWidthId = -1, initTypeId = -1, striveId = -1, currentId = -1,
          targetXId = -1, targetYId = -1, curXId = -1, curYId = -1, lastXId = -1, lastYId = -1, upXId = -1, upYId = -1,
          downXId = -1, downYId = -1, dragPointId = -1, owedId = -1, smoothId = -1;
  // Each id serves twice, as the name of the shortcut's property and as the dynProps key under
  // which onShortcut() finds the hotkey id.
  int32_t shortcutIds[SC_COUNT] = {};
};

namespace
{
ScrollBarBhv instance;
}
IBehaviour &scroll_bar_bhv() { return instance; }
} // namespace vxgui
