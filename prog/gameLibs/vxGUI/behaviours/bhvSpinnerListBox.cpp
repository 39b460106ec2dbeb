// "spinnerListBox": a one-line selector. The children are the options; the selected one is shown
// between two arrow buttons ("next" before it, "prev" after it) that the spinner creates as free
// objects. Arrows, the wheel, the arrow keys, Home, End and value commands move the selection,
// and the row of options slides to the new one on the scene's timer, wrapping round from the
// last option to the first with "circular".
#include "internal/bhvSpinnerListBox.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiRenderer.h>

#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace vxgui
{
namespace
{
using bhv::held;
using bhv::hold;
// The companion held in the slot (null when it died), the slot emptied.
Object *take_held(Object *o, int id)
{
  Object *h = held(o, id);
  o->dynProps.remove(id);
  return h;
}

bool is_vertical(const Object *o)
{
  int f = o->dynProps.getInt(PROP_FLOW, 0);
  return f == FLOW_VERTICAL || f == FLOW_V_FLOW;
}

// Puts the spinner on the scene's timer list. The scan keeps a spinner whose slide is restarted
// from being listed twice.
void enrol_timer(Object *obj, IBehaviour *bhv)
{
  if (!obj->scene || (obj->dynProps.stateFlags & OS_NO_TIMER))
    return;
  for (const ObjScene::ActHandler &h : obj->scene->actHandlers)
    if (h.obj == obj && h.bhv == bhv)
      return;
  obj->scene->actHandlers.push_back(ObjScene::ActHandler{obj, bhv, 0});
}

// The position in both tables is the SC_ number and the index in shortcutIds, so the order must
// stay the same in all of them.
const char *const SHORTCUT_NAMES[6] = {"shortcutUp", "shortcutDown", "shortcutLeft", "shortcutRight", "shortcutHome",
  "shortcutEnd"};
const char *const SHORTCUT_DEFAULTS[6] = {"Up", "Down", "Left", "Right", "Home", "End"};
enum
{
  SC_UP,
  SC_DOWN,
  SC_LEFT,
  SC_RIGHT,
  SC_HOME,
  SC_END
};

// Two coordinates share one int property, x in the high half and y in the low. The cast to int16_t
// brings the sign back: pack(-3, 5) is 0xFFFD0005 and unpacks to -3 and 5. Coordinates have to fit
// into 16 signed bits.
int packed_x(int v) { return int16_t(uint32_t(v) >> 16); }
int packed_y(int v) { return int16_t(uint32_t(v) & 0xFFFF); }
int pack(int x, int y) { return int(uint32_t(x) << 16 | (uint32_t(y) & 0xFFFF)); }
} // namespace

// Selection changes set the mark and PROP_ITEM_SEL, then startSlide records where arrows and row
// are now and where they are to go. onTimer advances the slide through applySlide, which leaves
// the row's place for onRender. Changes to the list of options wait for onLayout, when the options
// have positions. The instance is shared, so this state is kept in the dynProps of each spinner;
// the ids and the count of running slides are members.
class SpinnerListBoxBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "spinnerListBox"))
      return false;
    eventMask = 0x289900bf;
    incId = add_name_id(":spinner_listbox_button_inc");
    decId = add_name_id(":spinner_listbox_button_dec");
    for (int i = 0; i < 6; i++)
      shortcutIds[i] = add_name_id(SHORTCUT_NAMES[i]);
    slideTimeId = add_name_id("slideTime");
    circularId = add_name_id("circular");
    incPosLastId = add_name_id(":spinner_listbox_button_inc_pos_lst");
    incPosNewId = add_name_id(":spinner_listbox_button_inc_pos_new");
    decPosLastId = add_name_id(":spinner_listbox_button_dec_pos_lst");
    decPosNewId = add_name_id(":spinner_listbox_button_dec_pos_new");
    pushedId = add_name_id(":spinner_listbox_button_pushed");
    selLastId = add_name_id(":spinner_listbox_sel_item_lst");
    selNewId = add_name_id(":spinner_listbox_sel_item_new");
    firstId = add_name_id(":spinner_listbox_first");
    itemsPosId = add_name_id(":spinner_listbox_items_pos");
    itemsOffsetId = add_name_id(":spinner_listbox_items_offset");
    itemsLastOffsetId = add_name_id(":spinner_listbox_items_last_offset");
    lastSelIndId = add_name_id(":spinner_listbox_last_sel_ind");
    quickId = add_name_id(":spinner_listbox_quick_update");
    runningSlides = 0;
    gui_context().spinnerListMouseGuard = false;
    return true;
  }

  // ---- attach and detach

  int attach(Object *obj) override
  {
    ObjScene *s = obj->scene;
    s->reportError(REPORT_NOTE, "attached spinnerListBox");
    obj->pushProps();
    Object *next = s->createObject(obj), *prev = s->createObject(obj);
    // The arrows are not children, so that child indexes stay option indexes. In return this
    // behaviour registers them itself and passes layout, mouse, drawing and modal state on to
    // them.
    s->registerObject(next);
    s->registerObject(prev);
    for (Object *b : {next, prev})
    {
      b->setBehaviour("button");
      b->setProp(PROP_TAG, "button");
      b->setProp(PROP_CLASS, b == next ? "next" : "prev");
      b->setProp(PROP_ID, b == next ? "next" : "prev");
      b->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
      b->setStateBits(OS_NOT_DRAWN_LISTED, 0);
      bhv::restyle(b);
    }
    hold(obj, incId, next);
    hold(obj, decId, prev);

    obj->dynProps.setInt(PROP_ITEM_SEL, -1);
    // Goes backwards, so with several options marked selected the first in the list is written
    // last and wins.
    for (int64_t i = obj->children.size() - 1; i >= 0; i--)
    {
      Object *c = obj->children[i];
      c->pushProps();
      giveValue(c);
      c->setStateBits(OS_NOT_DRAWN_LISTED, 0);
      if (c->ownProps().isStrOfs(PROP_SELECTED, KW_YES))
        obj->dynProps.setInt(PROP_ITEM_SEL, int(i));
      bhv::restyle(c);
    }
    // With no option marked the first one is taken; an empty list stays at -1.
    if (obj->dynProps.getInt(PROP_ITEM_SEL, -1) < 0 && !obj->children.empty())
      obj->dynProps.setInt(PROP_ITEM_SEL, 0);
    obj->dynProps.setInt(quickId, 1);
    obj->dynProps.setInt(firstId, 1);
    obj->applyProps(true, false);
    bhv::scene_changed(obj);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

  void detach(Object *obj) override
  {
    // A spinner torn down mid-slide leaves the class count and the timer bit right.
    endAnimation(obj);
    // Both slots are emptied before an arrow is unregistered, so code run from there no longer
    // finds it through the spinner.
    Object *hs[2] = {take_held(obj, incId), take_held(obj, decId)};
    for (Object *h : hs)
      if (h)
        obj->scene->unregisterObject(h);
    for (int64_t i = obj->children.size() - 1; i >= 0; i--)
      obj->children[i]->popProps();
    obj->popProps();
  }

  // ---- mouse

  int forwardMouse(Object *obj, int kind, int x, int y, int button_bit, uint32_t flags, bool released)
  {
    Object *next = held(obj, incId), *prev = held(obj, decId);
    // The guard is the scene's context's: scenes of two contexts forward apart.
    bool &guard = obj->scene->context->spinnerListMouseGuard;
    // The hit test on an arrow can lead back to the spinner's own mouse handlers; the guard makes
    // such a nested call return 0 instead of going round again. Unless both arrows exist, nothing
    // is forwarded.
    if (guard || !next || !prev)
      return 0;
    guard = true;
    uint8_t df = 0;
    int res = obj->scene->hitTest(x, y, kind, button_bit, int(flags), released, next, df);
    df = 0;
    // The first hit test may have run handlers that removed the second arrow, so it is looked up
    // again and used only if it is still the same object.
    if (held(obj, decId) == prev)
      res |= obj->scene->hitTest(x, y, kind, button_bit, int(flags), released, prev, df);
    guard = false;
    return res;
  }
  int onMouseLeft(Object *obj, int x, int y, bool released, uint32_t flags) override
  {
    return forwardMouse(obj, BM_MOUSE_LEFT, x, y, 1, flags, released);
  }
  int onMouseButton(Object *obj, int x, int y, int button_bit, bool released, uint32_t flags) override
  {
    return forwardMouse(obj, BM_MOUSE_BUTTON, x, y, button_bit, flags, released);
  }
  int onMouseMove(Object *obj, int x, int y, uint32_t flags) override
  {
    return forwardMouse(obj, BM_MOUSE_MOVE, x, y, 0, flags, false);
  }

  int onMouseWheel(Object *obj, int, int, bool up, uint32_t) override
  {
    if (obj->finalProps().isStrOfs(PROP_DISABLE_WHEEL, KW_YES))
      return 0;
    // Up stands for the "next" arrow, which moves to a lower index. onEvent gets a click as if
    // from the arrow, with cause 1; with a disabled arrow nothing moves, but the wheel is still
    // taken.
    Object *b = held(obj, up ? incId : decId);
    if (!b)
      return 0;
    if (!b->isDisabled())
      onEvent(obj, EV_CLICK, b, nullptr, 1);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

  // ---- keys

  void registerShortcuts(Object *obj) override { bhv::register_shortcuts(obj, shortcutIds, SHORTCUT_DEFAULTS, 6); }
  void unregisterShortcuts(Object *obj) override { bhv::unregister_shortcuts(obj, shortcutIds, 6); }

  int onShortcut(Object *obj, int key, bool pressed) override
  {
    auto has = [&](int sc) { return obj->scene->hotkeyHasKey(obj->dynProps.getInt(shortcutIds[sc], -1), key); };
    const bool vertical = is_vertical(obj);
    int button_id = -1;
    if (has(vertical ? SC_UP : SC_LEFT))
      button_id = incId;
    else if (has(vertical ? SC_DOWN : SC_RIGHT))
      button_id = decId;
    // The selection is not changed here: the arrow gets the key as EV_BUTTON_KEY, with 1 for down
    // and 0 for up, and a click it raises arrives in onEvent.
    if (button_id >= 0)
    {
      Object *b = held(obj, button_id);
      if (!b)
        return 0;
      if (b->isDisabled())
        return BR_TAKEN;
      uint8_t p = pressed ? 1 : 0;
      b->notifyBehaviours(b, EV_BUTTON_KEY, 1, &p);
      bhv::mark_changed(obj);
      return BR_HANDLED;
    }
    for (int sc : {SC_HOME, SC_END})
      if (has(sc))
      {
        // Home and End act on the press, and the key is passed on when the selection is already
        // there.
        if (!pressed || !jumpToEnd(obj, sc == SC_HOME))
          return 0;
        bhv::mark_changed(obj);
        return BR_HANDLED;
      }
    return 0;
  }

  int onFocusNotify(Object *, Object *obj, uint32_t) override
  {
    // Both arrows are told that the key is up, so a key held during a change of focus does not
    // leave one pressed.
    uint8_t released = 0;
    for (int id : {incId, decId})
      if (Object *b = held(obj, id))
        b->notifyBehaviours(b, EV_BUTTON_KEY, 1, &released);
    return 0;
  }

  // ---- selection

  int onEvent(Object *obj, int event, Object *source, void *, int extra) override
  {
    if (event == EV_SELECT)
      return BR_TAKEN;
    if (event != EV_CLICK && event != EV_CLICK_REPEAT && event != EV_PUSHED)
      return 0;
    Object *next = held(obj, incId), *prev = held(obj, decId);
    if (!source || (source != next && source != prev))
      return 0;
    // Remembered until the next click that changes the selection, which then also selects the
    // spinner in the scene. The wheel sends a click without a push.
    if (event == EV_PUSHED)
    {
      obj->dynProps.setInt(pushedId, 1);
      return BR_HANDLED;
    }
    const int n = int(obj->children.size());
    const bool circ = circular(obj);
    int c = obj->dynProps.getInt(PROP_ITEM_SEL, -1);
    int nw;
    if (source == next)
    {
      if (c >= 0 && c < n)
        unmark(obj->children[c]);
      // With 4 options, 2 goes to 1; 0 goes to 3 when circular and otherwise stays; no selection
      // (-1) goes to 3. The other arrow mirrors this: 3 goes to 0 or stays, and -1 goes to 0.
      nw = c > 0 ? c - 1 : ((c == -1 || circ) ? n - 1 : c);
    }
    else
    {
      if (c == -1)
        nw = 0;
      else
      {
        if (c < n)
          unmark(obj->children[c]);
        nw = c + 1 < n ? c + 1 : (circ && n > 0 ? 0 : c);
      }
    }
    if (nw < 0 || nw >= n)
      return 0;
    mark(obj->children[nw]);
    obj->dynProps.setInt(PROP_ITEM_SEL, nw);
    if (obj->dynProps.getInt(pushedId, 0) != 0)
    {
      obj->scene->selectObject(obj, true, true);
      obj->dynProps.remove(pushedId);
    }
    // The button raises its click with data 0: a click of an arrow is user input (cause 1).
    startSlide(obj, c, nw, extra > 0 ? extra : 1, false);
    return BR_HANDLED;
  }

  bool jumpToEnd(Object *obj, bool first)
  {
    const int n = int(obj->children.size());
    if (n == 0)
      return false;
    int target = first ? 0 : n - 1;
    int old = obj->dynProps.getInt(PROP_ITEM_SEL, -1);
    // False means that nothing moved; onShortcut then leaves the key to others.
    if (target == old)
      return false;
    if (old >= 0 && old < n)
      unmark(obj->children[old]);
    mark(obj->children[target]);
    obj->dynProps.setInt(PROP_ITEM_SEL, target);
    startSlide(obj, old, target, 1, false);
    return true;
  }

  void selectIndex(Object *obj, int index, int cause, bool deferred)
  {
    const int n = int(obj->children.size());
    if (index < 0 || index >= n)
      index = -1;
    int previous = obj->dynProps.getInt(PROP_ITEM_SEL, -1);
    if (index >= 0)
      mark(obj->children[index]);
    obj->dynProps.setInt(PROP_ITEM_SEL, index);
    // The option that stays selected keeps its mark.
    if (previous >= 0 && previous < n && previous != index)
      unmark(obj->children[previous]);
    // After options were added or removed their positions are not up to date, so only the old
    // index is noted and onLayout calls startSlide.
    if (deferred)
      obj->dynProps.setInt(lastSelIndId, previous);
    else
      startSlide(obj, previous, index, cause, false);
    bhv::scene_changed(obj);
  }

  void startSlide(Object *obj, int old, int nw, int cause, bool quick)
  {
    Object *next = held(obj, incId), *prev = held(obj, decId);
    // Without elements there is nothing to measure: the selection stands, but no slide starts and
    // no EV_SELECT is sent.
    if (!next || !prev || !next->re || !prev->re || !obj->re)
      return;
    const int n = int(obj->children.size());
    // Circular arrows need at least two options. Otherwise an arrow is off at its end: of 3
    // options, index 0 turns "next" off and index 2 turns "prev" off.
    if (circular(obj))
    {
      next->enable(n >= 2);
      prev->enable(n >= 2);
    }
    else
    {
      next->enable(nw > 0);
      prev->enable(nw <= 0 ? n >= 2 : nw < n - 1);
    }
    const bool vertical = is_vertical(obj);
    // Used when nothing is selected or the option has no element, so the arrows close up to a gap
    // of 2.
    IPoint2i size{2, 2};
    if (nw >= 0 && nw < n && obj->children[nw]->re)
      size = obj->children[nw]->re->getOuterSize();
    IPoint2i in{}, dp{};
    placeButtons(obj, vertical, size, in, dp);
    DynProps &d = obj->dynProps;
    // The start points are the current places, so a new change during a slide goes on from where
    // the arrows and the row are.
    d.setInt(incPosLastId, pack(next->re->x - obj->re->x, next->re->y - obj->re->y));
    d.setInt(decPosLastId, pack(prev->re->x - obj->re->x, prev->re->y - obj->re->y));
    d.setInt(incPosNewId, pack(in.x, in.y));
    d.setInt(decPosNewId, pack(dp.x, dp.y));
    d.setInt(itemsLastOffsetId, d.getInt(itemsOffsetId, 0));
    d.setInt(selLastId, old);
    d.setInt(selNewId, nw);
    // Cause 3 comes from the first layout and jumps without telling listeners; a quick change with
    // another cause jumps too but goes on to EV_SELECT below.
    if (cause == 3 || quick)
    {
      applySlide(obj, 1.f);
      bhv::mark_changed(obj);
      if (!quick)
        return;
    }
    else
    {
      // Counted once per spinner: a slide restarted on the way keeps its place in the count and
      // only has its clock set back to 0.
      if (!bhv::in_motion(obj, this))
      {
        bhv::set_motion(obj, this, true);
        runningSlides++;
      }
      d.setInt(PROP_TIMER_TIMENOW, 0);
      addEventMask(obj, BM_TIMER);
      enrol_timer(obj, this);
    }
    // Sent as the slide starts, not when it ends; a null option tells that nothing is selected.
    if (ObjScene::IUserEventNotify *u = obj->scene->userEventNotify)
      u->onUserEvent(EV_SELECT, obj, nw >= 0 && nw < n ? obj->children[nw] : nullptr, cause);
  }

  void placeButtons(Object *obj, bool vertical, IPoint2i option, IPoint2i &next_pos, IPoint2i &prev_pos)
  {
    Object *next = held(obj, incId);
    IPoint2i in = obj->re->getInnerSize();
    IPoint2i b = next && next->re ? next->re->getOuterSize() : IPoint2i{};
    const char *align = obj->finalProps().getStr(PROP_OPTION_ALIGN);
    auto is = [&](const char *v) { return align && strcasecmp(align, v) == 0; };
    const bool centre = !align || is("center");
    if (!vertical)
    {
      int W = in.x, bw = b.x, ow = option.x;
      // With an inner width of 200, arrows 20 wide and an option 60 wide, "next" is at 50 and
      // "prev" at 130, leaving 70 to 130 for the option. "left" gives 0 and 80, "right" 100 and
      // 180.
      if (centre)
        next_pos.x = (W - 2 * bw - ow) / 2, prev_pos.x = (W + ow) / 2;
      else if (is("left"))
        next_pos.x = 0, prev_pos.x = ow + bw;
      else if (is("right"))
        next_pos.x = W - 2 * bw - ow, prev_pos.x = W - bw;
      else
      {
        next_pos.x = prev_pos.x = (W - bw) / 2;
        obj->scene->reportError(REPORT_ERROR,
          "behaviour: '%s' invalid optionAlign=%s for object id='%s' with flow=horizontal", get_behaviour_name(this), align,
          obj->finalProps().getStr(PROP_ID));
      }
      next_pos.y = prev_pos.y = (in.y - b.y) / 2;
    }
    else
    {
      int H = in.y, bh = b.y, oh = option.y;
      // The same sums along the height. The words differ, though: "left" and "right" are reported
      // as invalid here, as "top" and "bottom" are with a horizontal flow.
      if (centre)
        next_pos.y = (H - 2 * bh - oh) / 2, prev_pos.y = (H + oh) / 2;
      else if (is("top"))
        next_pos.y = 0, prev_pos.y = oh + bh;
      else if (is("bottom"))
        next_pos.y = H - 2 * bh - oh, prev_pos.y = H - bh;
      else
      {
        next_pos.y = prev_pos.y = (H - bh) / 2;
        obj->scene->reportError(REPORT_ERROR, "behaviour: '%s' invalid optionAlign=%s for object id='%s' with flow=vertical",
          get_behaviour_name(this), align, obj->finalProps().getStr(PROP_ID));
      }
      next_pos.x = prev_pos.x = (in.x - b.x) / 2;
    }
  }

  // t runs from 0 to 1. Places are worked out from the recorded start and end and not from the
  // last frame, so rounding does not add up over a slide.
  void applySlide(Object *obj, float t)
  {
    Object *next = held(obj, incId), *prev = held(obj, decId);
    if (!next || !prev || !obj->re)
      return;
    DynProps &d = obj->dynProps;
    auto lerp = [t](int a, int b) { return a + int(float(b - a) * t); };
    int il = d.getInt(incPosLastId, 0), inw = d.getInt(incPosNewId, 0);
    int dl = d.getInt(decPosLastId, 0), dnw = d.getInt(decPosNewId, 0);
    IPoint2i ip{lerp(packed_x(il), packed_x(inw)), lerp(packed_y(il), packed_y(inw))};
    IPoint2i dp{lerp(packed_x(dl), packed_x(dnw)), lerp(packed_y(dl), packed_y(dnw))};
    next->setPropPoint(PROP_POS, ip.x, ip.y);
    prev->setPropPoint(PROP_POS, dp.x, dp.y);
    bhv::restyle(next);
    bhv::restyle(prev);

    const bool vertical = is_vertical(obj);
    const int n = int(obj->children.size());
    const int sp = vertical ? obj->re->y : obj->re->x;
    auto pos = [&](const Object *o) { return (vertical ? o->re->y : o->re->x) - sp; };
    auto size = [&](const Object *o) { return vertical ? o->re->getOuterSize().y : o->re->getOuterSize().x; };
    int E = d.getInt(itemsLastOffsetId, 0);
    int ni = d.getInt(selNewId, -1);
    Object *opt = ni >= 0 && ni < n && obj->children[ni]->re ? obj->children[ni] : nullptr;
    // The offset is the point of the row shown midway between the arrows; its goal is the centre
    // of the new option.
    int c = opt ? pos(opt) + size(opt) / 2 : 0;
    Object *first = n > 0 && obj->children[0]->re ? obj->children[0] : nullptr;
    Object *last = n > 0 && obj->children[n - 1]->re ? obj->children[n - 1] : nullptr;
    int dir = d.getInt(circularId, 0);
    int target = c;
    int oi = d.getInt(selLastId, -1);
    // A change from one end of the list to the other, where going round may be the shorter way.
    bool ends = (oi == 0 && ni == n - 1) || (oi == n - 1 && ni == 0);
    if (t < 1.f && opt && last && circular(obj) && (dir != 0 || ends))
    {
      // M is the option's centre in a copy of the row after the last option, N serves a copy in
      // front of the first, and the nearest of the three goals is taken. Three options of 40, from
      // index 2 (E = 100) to 0 (c = 20): M is 140, a distance of 40 against 80 for c, so the row
      // moves on and dir is 1.
      int M = c + pos(last) + size(last);
      int N = pos(opt) - pos(last) - size(opt) / 2;
      int L = abs(c - E), O = abs(N - E), P = abs(M - E);
      if (L < O)
      {
        if (P < L)
          target = M, dir = 1;
        else
          target = c, dir = -1;
      }
      else if (P < O)
        target = M, dir = 1;
      else
        target = N, dir = -1;
      d.setInt(circularId, dir);
    }
    else if (t >= 1.f)
    {
      // The final frame aims at the plain centre, so the row comes to rest in its own place and
      // not in a copy.
      dir = 0;
      d.setInt(circularId, 0);
    }
    int offset = E + int(float(target - E) * t);
    int incEnd = (vertical ? ip.y : ip.x) + (next->re ? (vertical ? next->re->h : next->re->w) : 0);
    int decPos = vertical ? dp.y : dp.x;
    if (dir != 0 && n > 0 && first && last)
    {
      // True once the row itself has left the gap between the arrows and only its copy is in view.
      bool crossed;
      if (dir == 1)
        crossed = offset > (decPos - incEnd) / 2 + pos(last) + size(last) + pos(first);
      else
        crossed = offset < (incEnd - decPos) / 2;
      if (crossed)
      {
        // Start and goal move by the same amount, so the picture does not jump: in the case above
        // E goes from 100 to -20 and the goal from 140 to 20, both 120 less. The new start is
        // stored for the following frames.
        d.setInt(circularId, 0);
        d.setInt(itemsLastOffsetId, E + c - target);
        E = E + c - target;
        offset = E + int(float(c - E) * t);
      }
    }
    // Where the row is drawn: with a gap from 70 to 130 and an offset of 20 this is 80, which puts
    // point 20 of the row at 100, the middle of the gap.
    d.setInt(itemsPosId, (incEnd + decPos) / 2 - offset);
    d.setInt(itemsOffsetId, offset);
    bhv::scene_changed(obj);
  }

  void onTimer(Object *obj, float dt) override
  {
    if (runningSlides <= 0)
    {
      removeEventMask(obj, BM_TIMER);
      return;
    }
    DynProps &d = obj->dynProps;
    if (!bhv::in_motion(obj, this))
      return;
    int elapsed = int(d.add(PROP_TIMER_TIMENOW, int(dt * 1000.f)));
    int slide_time = obj->finalProps().getInt(slideTimeId, 0);
    bool finish = false;
    // A slide time of 0, which a missing property also gives, finishes on the first tick; a
    // negative one does so too, after an error.
    if (slide_time < 0)
    {
      obj->scene->reportError(REPORT_ERROR, "behaviour: '%s': slide-time < 0!", get_behaviour_name(this));
      applySlide(obj, 1.f);
      finish = true;
    }
    else if (slide_time == 0)
    {
      applySlide(obj, 1.f);
      finish = true;
    }
    else
    {
      float t = float(elapsed) / float(slide_time);
      // An elapsed time below 0 holds the slide at its start. Past the end t is capped, so the row
      // does not overshoot: 210 of 200 ms is drawn as 1.
      if (!(t >= 0.f))
        applySlide(obj, 0.f);
      else if (t > 1.f)
      {
        applySlide(obj, 1.f);
        finish = true;
      }
      else
      {
        applySlide(obj, t);
        finish = t >= 1.f;
      }
    }
    if (finish)
      endAnimation(obj);
  }

  // ---- layout and children

  void onLayout(Object *obj, uint32_t) override
  {
    Object *next = held(obj, incId), *prev = held(obj, decId);
    // As the arrows are not children, they are styled, measured and placed here, before startSlide
    // reads their sizes.
    if (next && prev)
      for (Object *b : {next, prev})
      {
        b->applyProps(true, false);
        b->recalcSize(false);
        b->recalcPos(obj->re ? IPoint2i{obj->re->x, obj->re->y} : IPoint2i{0, 0}, -1, -1, false);
      }
    DynProps &d = obj->dynProps;
    if (d.getInt(firstId, 0) == 1)
    {
      // The places of the arrows follow from the spinner's own size along the flow, so a size that
      // depends on the content is reported.
      uint32_t need = is_vertical(obj) ? RE_HEIGHT_FIXED : RE_WIDTH_FIXED;
      if (!obj->re || !(obj->re->flags & need))
        obj->scene->reportError(REPORT_ERROR, "behaviour: '%s' unsupported auto size id='%s'", get_behaviour_name(this),
          obj->finalProps().getStr(PROP_ID));
      startSlide(obj, -1, d.getInt(PROP_ITEM_SEL, -1), 3, false);
      d.remove(firstId);
      obj->applyProps(true, false);
      bhv::scene_changed(obj);
      return;
    }
    int last;
    // get tells an absent slot from a stored -1, which is a valid former selection. The slot is
    // removed first, so one change is carried out once.
    if (d.get(lastSelIndId, last))
    {
      d.remove(lastSelIndId);
      startSlide(obj, last, d.getInt(PROP_ITEM_SEL, -1), 2, d.getInt(quickId, 0) == 1);
    }
  }

  bool onChildAdded(Object *obj, Object *child, int index) override
  {
    child->pushProps();
    obj->scene->insertChild(obj, child, index);
    giveValue(child);
    const int n = int(obj->children.size());
    int e = index >= 0 && index < n ? index : n - 1;
    int sel = obj->dynProps.getInt(PROP_ITEM_SEL, -1);
    // The selected option moves up by one when the new one lands at or before it: with 2 selected,
    // inserting at 1 makes it 3.
    int shifted = e <= sel ? sel + 1 : sel;
    int target;
    if (child->ownProps().getStr(PROP_SELECTED))
    {
      // A new option that brings its own mark takes over, so the old mark is removed at its
      // shifted index.
      if (shifted >= 0 && shifted < n)
        unmark(obj->children[shifted]);
      target = e;
    }
    else
    {
      if (e > sel)
        return true;
      obj->dynProps.setInt(quickId, 1);
      target = sel + 1;
    }
    if (obj->dynProps.getInt(firstId, 0) == 1)
      return true;
    selectIndex(obj, target, 2, true);
    return true;
  }

  // Removing an option at or before the selection keeps the selection on an existing option:
  // one before the selection leaves the same option selected (the index moves down with it,
  // its mark stays); the selected option itself passes the selection to the option before it,
  // or to the one after it when it was the first. The index is taken after the removal, so
  // "itemSel" always names the option that carries the mark.
  bool onChildRemoved(Object *obj, int index) override
  {
    DynProps &d = obj->dynProps;
    if (index == -1)
    {
      while (Object *c = obj->takeChildAt(int(obj->children.size()) - 1))
        ObjScene::destroyObject(c);
      d.setInt(quickId, 1);
      // Set before selectIndex, so that it finds no former option to unmark in the emptied list.
      d.setInt(PROP_ITEM_SEL, -1);
      selectIndex(obj, -1, 2, false);
      return true;
    }
    if (index < 0 || index >= obj->children.size())
    {
      obj->scene->reportError(REPORT_WARNING, "behaviour: '%s' error in removing children index", get_behaviour_name(this));
      return true;
    }
    int sel = d.getInt(PROP_ITEM_SEL, -1);
    ObjScene::destroyObject(obj->takeChildAt(index));
    if (sel < index)
      return true;
    const int n = int(obj->children.size());
    // Selected 3 and removed 1 gives 2; removing 2 while it is selected gives 1; removing 0 while
    // it is selected gives 0, the option that followed, or -1 when the list is now empty.
    int nw = sel > index ? sel - 1 : (sel > 0 ? sel - 1 : (n > 0 ? 0 : -1));
    d.setInt(quickId, 1);
    // The previous index passed on is the new one: a quick change that only follows the list.
    d.setInt(PROP_ITEM_SEL, -1);
    selectIndex(obj, nw, 2, true);
    d.setInt(lastSelIndId, nw);
    return true;
  }

  // ---- commands and drawing

  bool onCommand(Object *obj, const BhvCommand &c) override
  {
    Object *next = held(obj, incId), *prev = held(obj, decId);
    const int n = int(obj->children.size());
    switch (c.cmd)
    {
      case BhvCmd::SetValue:
        if (c.type == VT_INT)
        {
          int v = *static_cast<int *>(c.data);
          if (v < 0 || v >= n)
          {
            obj->scene->reportError(REPORT_WARNING, "behaviour: '%s' error in index of children", get_behaviour_name(this));
            return false;
          }
          selectIndex(obj, v, 2, false);
          return true;
        }
        if (c.type == VT_TEXT)
        {
          const char *text = static_cast<const char *>(c.data);
          // Letter case is ignored, and of several options with the same value the last one wins.
          for (int i = n - 1; i >= 0; i--)
            if (obj->children[i]->finalProps().isStrNoCase(PROP_VALUE, text))
            {
              selectIndex(obj, i, 2, false);
              return true;
            }
          return false;
        }
        break;
      case BhvCmd::GetValue:
        if (c.type == VT_INT)
        {
          *static_cast<int *>(c.data) = obj->dynProps.getInt(PROP_ITEM_SEL, -1);
          return true;
        }
        if (c.type == VT_TEXT)
        {
          int sel = obj->dynProps.getInt(PROP_ITEM_SEL, -1);
          // Unlike the index form, which hands out -1, the text form fails when nothing is
          // selected.
          if (sel < 0 || sel >= n)
          {
            obj->scene->reportError(REPORT_WARNING, "behaviour: '%s' error in children index", get_behaviour_name(this));
            return false;
          }
          *static_cast<const char **>(c.data) = obj->children[sel]->finalProps().getStr(PROP_VALUE);
          return true;
        }
        break;
      case BhvCmd::Refresh:
        if (c.type != VT_BOOL)
          break;
        for (Object *b : {next, prev})
          if (b)
            b->invalidateProps();
        // At rest just the selected option is drawn, so it is the one refreshed; during a slide
        // the caller's flag is left as it is.
        if (!bhv::in_motion(obj, this))
        {
          int sel = obj->dynProps.getInt(PROP_ITEM_SEL, -1);
          if (sel >= 0 && sel < n)
            obj->children[sel]->invalidateProps();
          *static_cast<uint8_t *>(c.data) = 0;
        }
        return true;
      case BhvCmd::ModalChanged:
        if (c.type != VT_INT)
          break;
        for (Object *b : {next, prev})
          if (b)
          {
            if (*static_cast<int *>(c.data) == 1)
              b->incModalCounter();
            else
              b->decModalCounter();
          }
        // False although the arrows were updated, so the command is not claimed here.
        return false;
      default:
        if (c.in(BhvCmdFamily::Scroll))
          return false;
        break;
    }
    return bhv::unsupported(this, obj, c);
  }

  bool onRender(Object *obj, int opacity, Tab<Object *> &deferred) override
  {
    Object *next = held(obj, incId), *prev = held(obj, decId);
    if (!next || !prev || !obj->re || !next->re || !prev->re)
      return false;
    IRenderElem &e = *obj->re;
    e.beginContentClip();
    if (e.isSelfVisible())
    {
      e.drawBackground(opacity);
      e.drawContent(opacity);
      e.drawForeground(opacity);
    }
    const bool vertical = is_vertical(obj);
    const IRenderElem &ne = *next->re, &pe = *prev->re;
    // Options show only in the gap between the arrows; the viewport reaches one pixel under each
    // of them.
    if (vertical)
      gui_renderer().set_viewport(float(e.x + e.padding[0]), float(ne.y + ne.h - 1), float(e.x + e.w - e.padding[2]),
        float(pe.y + 1));
    else
      gui_renderer().set_viewport(float(ne.x + ne.w - 1), float(e.y + e.padding[1]), float(pe.x + 1),
        float(e.y + e.h - e.padding[3]));
    const int n = int(obj->children.size());
    int K = obj->dynProps.getInt(itemsPosId, 0);
    IPoint2i in = e.getInnerSize();
    // The caller gives the shift along the flow, and the option is centred across it: an inner
    // height of 40 and an option height of 30 give 5.
    auto draw_option = [&](Object *o, int along) {
      if (!o->re)
        return;
      IPoint2i os = o->re->getOuterSize();
      int across = vertical ? (in.x - os.x) / 2 : (in.y - os.y) / 2;
      if (vertical)
        o->drawAt(across, along);
      else
        o->drawAt(along, across);
    };
    // During a slide the whole row is drawn, as other options pass through the gap; at rest the
    // selected one is enough.
    if (bhv::in_motion(obj, this))
    {
      for (int i = n - 1; i >= 0; i--)
        draw_option(obj->children[i], K);
      int dir = obj->dynProps.getInt(circularId, 0);
      Object *first = n > 0 ? obj->children[0] : nullptr, *last = n > 0 ? obj->children[n - 1] : nullptr;
      if (dir != 0 && first && last && first->re && last->re)
      {
        const int sp = vertical ? e.y : e.x;
        int lp = (vertical ? last->re->y : last->re->x) - sp;
        int ls = vertical ? last->re->getOuterSize().y : last->re->getOuterSize().x;
        int fp = (vertical ? first->re->y : first->re->x) - sp;
        // A wrapping slide needs the copy that applySlide reckoned with: three options of 40 put
        // it 120 after the row for dir 1 and 120 before it otherwise.
        int shift = dir == 1 ? K + lp + ls : K + fp - lp - ls;
        for (int i = n - 1; i >= 0; i--)
          draw_option(obj->children[i], shift);
      }
    }
    else
    {
      int sel = obj->dynProps.getInt(PROP_ITEM_SEL, -1);
      if (sel >= 0 && sel < n)
        draw_option(obj->children[sel], K);
    }
    // Restored before the arrows are drawn, since they lie outside the gap and would be cut off.
    gui_renderer().restore_viewport();
    next->draw(deferred, 0);
    prev->draw(deferred, 0);
    e.endContentClip();
    return true;
  }

  int running() const { return runningSlides; }

private:
  bool circular(const Object *obj) const { return obj->finalProps().isStrOfs(circularId, KW_YES); }
  static void mark(Object *o)
  {
    o->setPropKeyword(PROP_SELECTED, KW_YES);
    bhv::restyle(o);
  }
  static void unmark(Object *o)
  {
    o->setProp(PROP_SELECTED, nullptr);
    bhv::restyle(o);
  }
  // An option without a value, or with an empty one, is given its text as value, so that text
  // commands can find and return it.
  static void giveValue(Object *c)
  {
    const char *v = c->finalProps().getStr(PROP_VALUE);
    if (!v || !*v)
    {
      // A child just added has no final properties yet: its own text then.
      const char *t = c->finalProps().getStr(PROP_TEXT);
      c->setProp(PROP_VALUE, t ? t : c->ownProps().getStr(PROP_TEXT));
    }
  }

  void endAnimation(Object *obj)
  {
    DynProps &d = obj->dynProps;
    // Returns early for a spinner at rest, so detach can call this without knowing the state and
    // the shared count is not disturbed.
    if (!bhv::in_motion(obj, this))
      return;
    d.setInt(PROP_TIMER_TIMENOW, 0);
    bhv::set_motion(obj, this, false);
    // Compares the count before the decrement: at 2 another spinner is still sliding and the timer
    // bit stays.
    if (runningSlides-- <= 1)
      removeEventMask(obj, BM_TIMER);
    if (runningSlides < 0)
      runningSlides = 0;
  }

  int32_t incId = -1, decId = -1, slideTimeId = -1, circularId = -1, incPosLastId = -1, incPosNewId = -1, decPosLastId = -1,
          decPosNewId = -1, pushedId = -1, selLastId = -1, selNewId = -1, firstId = -1, itemsPosId = -1, itemsOffsetId = -1,
          itemsLastOffsetId = -1, lastSelIndId = -1, quickId = -1;
  int32_t shortcutIds[6] = {};
  int32_t runningSlides = 0;
};

namespace
{
SpinnerListBoxBhv instance;
}
IBehaviour &spinner_list_box_bhv() { return instance; }
int spinner_list_box_running_slides() { return instance.running(); }
bool spinner_list_box_sliding(const Object *spinner) { return bhv::in_motion(spinner, &instance); }
} // namespace vxgui
