// "listbox+slide": a strip of items between two arrow buttons. The items are shown by an inner
// "select" list box that the strip creates; the selected item slides to the middle of the strip
// (or to an align point) on the scene's timer, and a circular strip moves items from one end of
// the row to the other so that it never shows an empty end. The inner list and the buttons are
// free objects the strip lays out, feeds with input and draws itself.
#include "internal/bhvSlideListBox.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiRenderer.h>

#include <stdlib.h>

namespace vxgui
{
namespace
{
// The companions are kept by weak handle in the strip's numeric list: an object torn down
// behind the strip's back reads as missing, never as a dangling address.
using bhv::held;
using bhv::hold;
using bhv::unhold;

// The two vertical flows make a column and any other flow is handled as a row. Layout, drag,
// drawing and slide code ask here, so they agree on the axis.
bool is_vertical(const Object *o)
{
  int f = o->dynProps.getInt(PROP_FLOW, 0);
  return f == FLOW_VERTICAL || f == FLOW_V_FLOW;
}
bool is_disabled(const Object *o) { return o->dynProps.stateFlags & OS_ANY_DISABLED; }

// Lays out an object that is not in the strip's child list. Styles come first, then the size, then
// the place, because position expressions such as "pw-w" need the finished size. The origin is the
// corner of origin_of's element, or 0,0 while it has none.
void lay_out(Object *o, const Object *origin_of)
{
  o->applyProps(true, false);
  o->recalcSize(false);
  IPoint2i org = origin_of->re ? IPoint2i{origin_of->re->x, origin_of->re->y} : IPoint2i{0, 0};
  o->recalcPos(org, -1, -1, false);
}

// Makes sure (obj, bhv) is in the scene's timer list: the class may hold the timer bit already
// (another strip slides), and then adding the bit enrols nobody.
void enrol_timer(Object *obj, IBehaviour *bhv)
{
  if (!obj->scene || (obj->dynProps.stateFlags & OS_NO_TIMER))
    return;
  for (const ObjScene::ActHandler &h : obj->scene->actHandlers)
    if (h.obj == obj && h.bhv == bhv)
      return;
  obj->scene->actHandlers.push_back(ObjScene::ActHandler{obj, bhv, 0});
}

// The drag of a strip and the re-entry guards are the scene's context's: scenes of two
// contexts drag and forward apart.
GuiContext::SlideListDrag &drag_of(const Object *o) { return o->scene->context->slideListDrag; }

// The names, the defaults and the SC_ values below share one order: an SC_ value indexes
// shortcutIds, which onRegister fills from this table. Reordering one of them alone would bind
// keys to the wrong action.
const char *const SHORTCUT_NAMES[7] = {"shortcutUp", "shortcutDown", "shortcutLeft", "shortcutRight", "shortcutActivate",
  "shortcutHome", "shortcutEnd"};
const char *const SHORTCUT_DEFAULTS[7] = {"Up", "Down", "Left", "Right", "Enter", "Home", "End"};
enum
{
  SC_UP,
  SC_DOWN,
  SC_LEFT,
  SC_RIGHT,
  SC_ACTIVATE,
  SC_HOME,
  SC_END
};
} // namespace

// One instance serves every strip, so what belongs to a strip lives in its own properties: weak
// handles to the companions, the ends of the slide, its clock and the click delay. An arrow click
// or a report from the inner list goes through onEvent to startSlide; onTimer then moves the
// list's position property until endAnimation. The items stand in two child lists at once, the
// strip's and the inner list's, and code that adds or removes items has to keep both the same.
class SlideListBoxBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "listbox+slide"))
      return false;
    eventMask = 0x219b00bf;
    buttonUpId = add_name_id("slide_list_box_elemnt_button_up");
    buttonDownId = add_name_id("slide_list_box_elemnt_button_down");
    listId = add_name_id("slide_list_box_elemnt_list");
    // The names with a leading colon are keys for the strip's own bookkeeping; the others below
    // are read from the style, and some of them also hold a running value in dynProps.
    childOffsetId = add_name_id(":slide_list_box_child_offset");
    constPosId = add_name_id(":slide_list_box_data_const_pos");
    startPosId = add_name_id(":slide_list_box_data_start_pos");
    stopPosId = add_name_id(":slide_list_box_data_stop_pos");
    alignPointId = add_name_id(":slide_list_box_align_point");
    slideTimeId = add_name_id("slide-time");
    delayOnClickId = add_name_id("slide-delay-on-click");
    fastSlideTimeId = add_name_id("fast-slide-time");
    itemIntervalId = add_name_id("itemInterval");
    noMoreScrollId = add_name_id("no-more-scroll");
    quickFirstRunId = add_name_id("quick-first-run");
    circularId = add_name_id("circular");
    lastSelId = add_name_id(":last_sel_id");
    selOutId = add_name_id(":sel_out_of_scr_id");
    for (int i = 0; i < 7; i++)
      shortcutIds[i] = add_name_id(SHORTCUT_NAMES[i]);
    disableWheelId = PROP_DISABLE_WHEEL;
    // No slide is running when the class registers, so the counter that decides when the timer bit
    // goes starts from zero.
    runningSlides = 0;
    GuiContext &ctx = gui_context();
    ctx.slideListDrag = {};
    ctx.slideListMouseGuard = ctx.slideListShortcutGuard = false;
    return true;
  }

  // ---- attach and detach

  int attach(Object *obj) override
  {
    ObjScene *s = obj->scene;
    s->reportError(REPORT_NOTE, "attached SlideListBox");
    bool any_selected = false;
    // Each item gets a saved level of properties here, which detach pops. The walk goes from last
    // to first, so when several items are marked selected, the text of the one with the lowest
    // index is what the strip keeps.
    for (int64_t i = obj->children.size() - 1; i >= 0; i--)
    {
      Object *c = obj->children[i];
      c->pushProps();
      if (c->ownProps().isStrOfs(PROP_SELECTED, KW_YES))
      {
        obj->setProp(PROP_TEXT, c->ownProps().getStr(PROP_TEXT));
        any_selected = true;
      }
      bhv::restyle(c);
    }
    // A strip with items always starts with a selection: if no item is marked, the first one is
    // selected and gives the strip its text.
    if (!any_selected && !obj->children.empty())
    {
      Object *first = obj->children[0];
      obj->setProp(PROP_TEXT, first->ownProps().getStr(PROP_TEXT));
      first->setPropKeyword(PROP_SELECTED, KW_YES);
    }

    Object *list = s->createObject(obj);
    Object *up = s->createObject(obj);
    Object *down = s->createObject(obj);
    s->registerObject(up);
    s->registerObject(down);
    s->registerObject(list);

    const bool vertical = is_vertical(obj);
    const char *font = obj->finalProps().getStr(PROP_FONT);
    const char *color = obj->finalProps().getStr(PROP_COLOR);
    list->setBehaviour("select");
    list->setProp(PROP_TAG, "SlideListBoxSelect");
    list->setProp(PROP_ID, "listbox");
    list->setProp(PROP_RE_TYPE, "select");
    list->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
    list->setPropKeyword(PROP_NOTIFY, KW_HASH);
    list->setProp(PROP_FONT, font);
    list->setProp(PROP_COLOR, color);
    list->setProp(PROP_BACKGROUND_COLOR, "#00000000");
    for (int i = 0; i < 7; i++)
      list->setProp(shortcutIds[i], "");
    list->setProp(itemIntervalId, obj->finalProps().getStr(itemIntervalId));
    list->setProp(PROP_POS, "0,0");
    // The list fills the strip only across the axis. Along the axis it gets no size here, since
    // its length against the strip's is what the slide and the scroll marks work with.
    if (vertical)
      list->setProp(PROP_WIDTH, "pw-p.padding.x-margin.x");
    else
      list->setProp(PROP_HEIGHT, "ph-p.padding.y-margin.y");
    list->setPropKeyword(PROP_FLOW, vertical ? KW_VERTICAL : KW_HORIZONTAL);
    list->setPropKeyword(PROP_TEXT_ALIGN, KW_CENTER);
    bhv::restyle(list);
    bhv::trace_changed(list);
    for (Object *o : {up, down, list})
      o->setStateBits(OS_NOT_DRAWN_LISTED, 0);
    // From here on the companions are reached only through these weak handles; none of the three
    // is added to the strip's children, so layout, input, commands and drawing are passed on by
    // hand.
    hold(obj, buttonUpId, up);
    hold(obj, buttonDownId, down);
    hold(obj, listId, list);

    // The items join the inner list and also stay in obj->children. Their parent becomes the list,
    // which is what onEvent tests to tell an item from other sources, and detach sets it back.
    for (Object *c : obj->children)
      list->appendChild(c);

    // Both sides of an arrow use the strip's cross size, so the arrows are square and follow the
    // strip's thickness.
    const char *side = vertical ? "pw-p.padding.x-margin.x" : "ph-p.padding.y-margin.y";
    for (Object *b : {up, down})
    {
      b->setProp(PROP_RE_TYPE, "9rect");
      b->setProp(PROP_TAG, "SlideListBoxButton");
      b->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
      b->setProp(PROP_FONT, font);
      b->setProp(PROP_COLOR, color);
      b->setProp(PROP_WIDTH, side);
      b->setProp(PROP_HEIGHT, side);
    }
    up->setProp(PROP_ID, vertical ? "up" : "left");
    down->setProp(PROP_ID, vertical ? "down" : "right");
    up->setProp(PROP_POS, vertical ? "p.padding.left+(pw-w)/2,p.padding.top" : "p.padding.left,p.padding.top+(ph-h)/2");
    down->setProp(PROP_POS,
      vertical ? "p.padding.left+(pw-w)/2,ph-h-p.padding.y" : "pw-w-p.padding.x,p.padding.top+(ph-h)/2");
    // With no items there is nothing to step to, so both arrows start disabled; onEvent and
    // onChildRemoved set them again through enableButtons.
    bool items = !list->children.empty();
    up->enable(items);
    down->enable(items);
    bhv::restyle(up);
    bhv::restyle(down);
    obj->applyProps(true, false);
    bhv::trace_changed(up);
    bhv::trace_changed(down);
    bhv::scene_changed(obj);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

  void detach(Object *obj) override
  {
    // A strip torn down mid-slide (or mid-drag) leaves the class counters right.
    endAnimation(obj);
    // The drag record belongs to the context and may name another strip, so it is cleared only
    // when this strip owns it.
    if (GuiContext::SlideListDrag &drag = drag_of(obj); drag.obj == obj)
    {
      drag.obj = nullptr;
      bhv::release_capture(obj);
      removeEventMask(nullptr, BM_MOUSE_MOVE | BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE);
    }
    ObjScene *s = obj->scene;
    if (Object *list = held(obj, listId))
    {
      // The inner list's behaviours saved a level of each item's properties on top of ours:
      // they restore it while the items are still theirs, so the pop below takes our level
      // and the items' property stacks stay as deep as before the attach.
      s->detachBehaviours(list);
      for (int64_t i = obj->children.size() - 1; i >= 0; i--)
      {
        Object *c = obj->children[i];
        c->popProps();
        c->parent = obj;
        bhv::restyle(c);
      }
      // The list lets go of the items before it is unregistered, because they live on as the
      // strip's children.
      list->clearChildren();
      s->unregisterObject(list);
    }
    for (int id : {buttonUpId, buttonDownId})
      if (Object *b = held(obj, id))
        s->unregisterObject(b);
    unhold(obj, buttonUpId);
    unhold(obj, buttonDownId);
    unhold(obj, listId);
  }

  // ---- mouse

  int forwardMouse(Object *obj, int kind, int x, int y, int button_bit, uint32_t flags, bool released)
  {
    // The hit tests below can lead back into this strip's mouse handlers. The guard makes such a
    // nested call return 0 instead of forwarding again without end.
    bool &guard = obj->scene->context->slideListMouseGuard;
    if (guard)
      return 0;
    Object *up = held(obj, buttonUpId), *down = held(obj, buttonDownId);
    if (!up || !down)
      return 0;
    guard = true;
    uint8_t df = 0;
    int res = obj->scene->hitTest(x, y, kind, button_bit, int(flags), released, up, df);
    df = 0;
    // A handler run by the first hit test may have removed the down arrow, so its handle is looked
    // up again before the pointer is used. The results of both arrows are combined.
    if (held(obj, buttonDownId) == down)
      res |= obj->scene->hitTest(x, y, kind, button_bit, int(flags), released, down, df);
    guard = false;
    return res;
  }

  int onMouseLeft(Object *obj, int x, int y, bool released, uint32_t flags) override
  {
    return forwardMouse(obj, BM_MOUSE_LEFT, x, y, 1, flags, released);
  }

  int onMouseButton(Object *obj, int x, int y, int button_bit, bool released, uint32_t flags) override
  {
    if (button_bit == 0x100000)
    {
      GuiContext::SlideListDrag &drag = drag_of(obj);
      // A press inside the strip starts a drag and is not passed to the arrows. It records the
      // pointer and the list's position at that moment; onMouseMove works from these two and not
      // from the last move. A second press while the drag holds the capture is forwarded like any
      // other button.
      if (!released && obj->pointInElem(x, y))
      {
        if (drag.obj == obj && obj->scene->capturedObj == obj)
          return forwardMouse(obj, BM_MOUSE_BUTTON, x, y, button_bit, flags, released);
        Object *list = held(obj, listId);
        int px = 0, py = 0;
        if (list)
          list->finalProps().getPoint(PROP_POS, px, py);
        drag = GuiContext::SlideListDrag{obj, x, y, px, py};
        bhv::capture(obj);
        addEventMask(obj, BM_MOUSE_MOVE | BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE);
        return BR_HANDLED;
      }
      if (released)
      {
        // The capture request is dropped only if the dragging strip is the one that holds the
        // capture, so a capture owned by another object survives this release.
        if (obj->scene->capturedObj == drag.obj && drag.obj)
          obj->scene->captureRequest = nullptr;
        drag.obj = nullptr;
        removeEventMask(obj, BM_MOUSE_MOVE | BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE);
        return 0;
      }
    }
    return forwardMouse(obj, BM_MOUSE_BUTTON, x, y, button_bit, flags, released);
  }

  int onMouseMove(Object *obj, int x, int y, uint32_t flags) override
  {
    const GuiContext::SlideListDrag &drag = drag_of(obj);
    if (drag.obj != obj)
      return forwardMouse(obj, BM_MOUSE_MOVE, x, y, 0, flags, false);
    int dx = x - drag.x, dy = y - drag.y;
    int threshold = touch_drag_threshold;
    // Until the capture is held, small movements on both axes are ignored. Once the strip has the
    // capture the threshold no longer counts, so the pointer can come back near its starting point
    // and still move the list.
    if (obj->scene->capturedObj != obj && abs(dx) < threshold && abs(dy) < threshold)
      return 0;
    bhv::capture(obj);
    Object *list = held(obj, listId);
    if (!list || !list->re || !obj->re)
      return BR_HANDLED;
    const bool vertical = is_vertical(obj);
    int delta = vertical ? dy : dx;
    // The position is the one at the press plus the whole distance moved since, so rounding or a
    // skipped event cannot build up an error.
    int now = (vertical ? drag.posY : drag.posX) + delta;
    int half = (vertical ? obj->re->h : obj->re->w) / 2;
    int size = vertical ? list->re->h : list->re->w;
    // The list may move until one of its ends reaches the middle of the strip. With a strip 400
    // long and a list 600 long, half is 200 and the position can run from -400 to 200. A move past
    // that is swallowed and leaves the list where it was.
    if ((delta > 0 && now > half) || (delta < 0 && now < half - size))
      return BR_HANDLED;
    if (vertical)
      bhv::set_prop_point(list, PROP_POS, drag.posX, now);
    else
      bhv::set_prop_point(list, PROP_POS, now, drag.posY);
    obj->scene->flags |= SF_HOVER_REFRESH;
    bhv::mark_changed(list);
    return BR_HANDLED;
  }

  int onMouseWheel(Object *obj, int, int, bool up, uint32_t) override
  {
    // While the selected item of a circular strip is out of view, further wheel steps are ignored;
    // wrapItems sets and clears this mark as the slide brings the item back.
    if (circular(obj) && obj->dynProps.getInt(selOutId, 0) != 0)
      return 0;
    if (obj->finalProps().isStrOfs(disableWheelId, KW_YES))
      return 0;
    Object *b = held(obj, up ? buttonUpId : buttonDownId);
    if (!b)
      return 0;
    // A disabled arrow still takes the wheel, so at the end of the row the step does not go on to
    // something behind the strip.
    if (is_disabled(b))
      return BR_TAKEN;
    // A wheel step is run as a click of the matching arrow with data 1, the value onEvent treats
    // as user input, so both share one path.
    onEvent(obj, EV_CLICK, b, nullptr, 1);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

  // ---- keys

  void registerShortcuts(Object *obj) override { bhv::register_shortcuts(obj, shortcutIds, SHORTCUT_DEFAULTS, 7); }
  void unregisterShortcuts(Object *obj) override { bhv::unregister_shortcuts(obj, shortcutIds, 7); }

  bool hasKey(Object *obj, int sc, int key) const
  {
    // A shortcut with no stored id reads as -1.
    return obj->scene->hotkeyHasKey(obj->dynProps.getInt(shortcutIds[sc], -1), key);
  }

  int pressArrow(Object *obj, int button_id, bool pressed)
  {
    Object *b = held(obj, button_id);
    if (!b)
      return 0;
    if (is_disabled(b))
      return BR_TAKEN;
    uint8_t p = pressed ? 1 : 0;
    // The arrow's own behaviours get the key state as a byte and decide when it becomes a click;
    // that click comes back to the strip through onEvent.
    b->notifyBehaviours(b, EV_BUTTON_KEY, 1, &p);
    bhv::mark_changed(obj);
    return BR_HANDLED;
  }

  // Keys are tried in a fixed order: the two arrows of the strip's axis, home and end, activate,
  // and then whatever the inner list makes of the rest. Arrow keys of the other axis therefore
  // reach the inner list unless another shortcut here uses them.
  int onShortcut(Object *obj, int key, bool pressed) override
  {
    bool &guard = obj->scene->context->slideListShortcutGuard;
    if (guard)
      return 0;
    const bool vertical = is_vertical(obj);
    if (hasKey(obj, vertical ? SC_UP : SC_LEFT, key))
      return pressArrow(obj, buttonUpId, pressed);
    if (hasKey(obj, vertical ? SC_DOWN : SC_RIGHT, key))
      return pressArrow(obj, buttonDownId, pressed);
    Object *list = held(obj, listId);
    for (int sc : {SC_HOME, SC_END})
      if (hasKey(obj, sc, key))
      {
        // The release is taken as well, so that a key whose press was handled here does not have
        // its release handled elsewhere.
        if (!pressed)
          return BR_TAKEN;
        if (!list || list->children.empty())
          return 0;
        return list->notifyBehaviours(obj, sc == SC_HOME ? EV_SELECT_FIRST : EV_SELECT_LAST, 1, nullptr) ? BR_HANDLED : 0;
      }
    if (hasKey(obj, SC_ACTIVATE, key))
    {
      if (!pressed)
        return BR_TAKEN;
      int sel = list ? list->dynProps.getInt(PROP_ITEM_SEL, -1) : -1;
      if (!list || list->children.empty() || sel < 0 || sel >= list->children.size())
        return BR_HANDLED;
      Object *item = list->children[sel];
      bool taken = false;
      if (Object *p = obj->parent)
      {
        // Every behaviour of the parent is asked, even after one has accepted. Only if at least
        // one took the selection does the activation follow; if none did, the user's event handler
        // gets a selection and a double click instead.
        for (int64_t i = 0; i < p->behaviours.size(); i++)
          taken |= p->behaviours[i]->onEvent(p, EV_SELECT, item, item, 1) != 0;
        if (taken)
          for (int64_t i = 0; i < p->behaviours.size(); i++)
            p->behaviours[i]->onEvent(p, EV_ACTIVATE, item, item, 1);
      }
      if (!taken && obj->scene->userEventNotify)
      {
        obj->scene->userEventNotify->onUserEvent(EV_SELECT, obj, item, 1);
        obj->scene->userEventNotify->onUserEvent(EV_DBL_CLICK, obj, item, 1);
      }
      return BR_HANDLED;
    }
    if (!list)
      return 0;
    // The inner list's dispatch can arrive back at the strip, so the guard turns the nested call
    // away. It is cleared right after, or no strip of this context would answer a shortcut again.
    guard = true;
    bool took = obj->scene->dispatchShortcut(list, key, pressed ? 1 : 0, nullptr);
    guard = false;
    return took ? 1 : 0;
  }

  int onAccessKey(Object *obj, int key, bool released) override
  {
    int bits = 0;
    Object *up = held(obj, buttonUpId);
    // The down arrow is asked only when the up arrow is missing or did not take the key.
    if (up && obj->scene->dispatchAccessKey(nullptr, up, key, released ? 1 : 0, &bits))
      return bits;
    if (Object *down = held(obj, buttonDownId))
      obj->scene->dispatchAccessKey(nullptr, down, key, released ? 1 : 0, &bits);
    return bits;
  }

  // ---- selection events

  void enableButtons(Object *obj, int e, int count)
  {
    Object *up = held(obj, buttonUpId), *down = held(obj, buttonDownId);
    bool circ = circular(obj);
    bool up_on, down_on;
    if (e > 0 || circ)
    {
      up_on = true;
      down_on = circ || count != e + 1;
    }
    else
    {
      up_on = false;
      down_on = count > 1;
    }
    if (up)
      up->enable(up_on);
    if (down)
      down->enable(down_on);
  }

  int onEvent(Object *obj, int event, Object *source, void *param, int extra) override
  {
    Object *up = held(obj, buttonUpId), *down = held(obj, buttonDownId), *list = held(obj, listId);
    switch (event)
    {
      case EV_PUSHED: return (source && (source == up || source == down)) ? BR_HANDLED : 0;
      case EV_DBL_CLICK:
        if (!list || source != list)
          return 0;
        obj->dispatchEvent(EV_DBL_CLICK, extra, param, nullptr, nullptr, 7);
        return BR_HANDLED;
      case EV_SELECT:
      {
        if (!list)
          return 0;
        int previous = list->dynProps.getInt(lastSelId, -1);
        int e = list->dynProps.getInt(PROP_ITEM_SEL, -1);
        list->dynProps.setInt(lastSelId, e);
        enableButtons(obj, e, int(list->children.size()));
        // Raised before the test for an unchanged selection, so a user's click on the item that is
        // already selected still reports a value change.
        if (extra == 1)
          obj->dispatchEvent(EV_CHANGE_VALUE, bhv::CHANGE_BY_USER, nullptr, nullptr, nullptr, 7);
        // onEvent's click branch stores the new index in lastSelId beforehand, so a report of a
        // selection made by an arrow ends here and does not start a second slide.
        if (previous == e)
          return 0;
        // The list's first report may come from the list itself: the selected item is the
        // one to bring to the align point then.
        Object *item = source && source->parent == list ? source : nullptr;
        if (!item && e >= 0 && e < list->children.size())
          item = list->children[e];
        startSlide(list, obj, item, extra, param != nullptr, false);
        // A selection by the user waits before it moves, 200 ms unless the style says otherwise;
        // onTimer subtracts this from the clock. Other selections drop a delay left from an
        // earlier click.
        if (extra == 1)
          obj->dynProps.setInt(delayOnClickId, obj->finalProps().getInt(delayOnClickId, 200));
        else
          obj->dynProps.remove(delayOnClickId);
        bhv::mark_changed(obj);
        return BR_HANDLED;
      }
      case EV_CLICK:
      case EV_CLICK_REPEAT:
      {
        if (!list || !source || (source != up && source != down))
          return 0;
        const int c = int(list->children.size());
        const bool circ = circular(obj);
        int index = list->dynProps.getInt(PROP_ITEM_SEL, -1);
        int t;
        // Works out the target index. With 5 items, up from 0 gives 4 on a circular strip and 0 on
        // a plain one; down from 4 gives 0 or stays at 4. With nothing selected, up goes to the
        // last item on a circular strip, and the other cases go to the first.
        if (source == up)
          t = index == -1 ? (circ ? c - 1 : 0) : (index == 0 ? (circ ? c - 1 : 0) : index - 1);
        else
          t = index == -1 ? 0 : (index + 1 < c ? index + 1 : (circ ? 0 : index));
        // The arrows are set before the early return, so they are right even when the click cannot
        // move the selection. An empty list leaves t out of range and stops at the next test.
        enableButtons(obj, t, c);
        if (t < 0 || t >= c || t == index || !obj->re || !list->children[t]->re)
          return 0;
        if (index >= 0 && index < c)
        {
          Object *old = list->children[index];
          old->setProp(PROP_SELECTED, nullptr);
          bhv::restyle(old);
          bhv::trace_changed(old);
        }
        // This has to come before the new layout and the slide: it puts the target next to the old
        // item, so that a step from the last item to the first travels one place and not back
        // across the whole row.
        if (circ && index >= 0 && index < c)
          placeTargetItem(obj, list, t, index);
        list->dynProps.setInt(PROP_ITEM_SEL, t);
        // Both values are written together, so the inner list's own report of this index counts as
        // no change.
        list->dynProps.setInt(lastSelId, t);
        Object *target = list->children[t];
        target->setPropKeyword(PROP_SELECTED, KW_YES);
        bhv::restyle(target);
        bhv::trace_changed(target);
        bhv::restyle(list);
        // startSlide measures the target's element, so the list is laid out again first, with the
        // new selection's style and the stored item shifts in place.
        relayList(obj, list);
        // The button raises its click with data 0: a click of an arrow is user input.
        int p = extra > 0 ? extra : 1;
        startSlide(list, obj, target, p, true, false);
        obj->dynProps.remove(delayOnClickId);
        bhv::mark_changed(obj);
        return BR_HANDLED;
      }
      default: return 0;
    }
  }

  // ---- layout, children, commands, drawing

  void onLayout(Object *obj, uint32_t stage) override
  {
    // The arrows are laid out before the children and the list in the other stage, after them.
    // relayList also puts the shifts of wrapped items back, which a fresh layout would lose.
    if (stage == LAYOUT_BEFORE_CHILDREN)
    {
      Object *up = held(obj, buttonUpId), *down = held(obj, buttonDownId);
      if (up && down)
      {
        lay_out(up, obj);
        lay_out(down, obj);
      }
      return;
    }
    if (Object *list = held(obj, listId))
      relayList(obj, list);
  }

  bool onChildAdded(Object *obj, Object *child, int index) override
  {
    // A running slide is brought to its end first, because its stored target was measured on the
    // old row of items.
    finishSlide(obj);
    obj->scene->insertChild(obj, child, index);
    if (Object *list = held(obj, listId))
    {
      obj->scene->onChildAdded(list, child, index);
      if (circular(obj))
        child->dynProps.setInt(childOffsetId, 0);
    }
    return true;
  }

  bool onChildRemoved(Object *obj, int index) override
  {
    finishSlide(obj);
    ObjScene *s = obj->scene;
    Object *list = held(obj, listId);
    if (index == -1)
    {
      // One change of each list, whatever the count: the items are destroyed once both let go,
      // the last first as before.
      Object *holder = list ? list : obj;
      // The items are copied out before either list is cleared: both lists hold the same pointers,
      // and destroying an item while one still held it would leave that list with a dead entry.
      Tab<Object *> items(holder->children);
      if (list)
        obj->clearChildren();
      holder->clearChildren();
      for (int64_t i = items.size() - 1; i >= 0; i--)
        ObjScene::destroyObject(items[i]);
      for (int id : {buttonUpId, buttonDownId})
        if (Object *b = held(obj, id))
          b->enable(false);
      if (list)
        list->dynProps.setInt(lastSelId, -1);
      return true;
    }
    if (index < 0 || index >= obj->children.size())
    {
      s->reportError(REPORT_WARNING, "behaviour: '%s' error in removing children index", get_behaviour_name(this));
      return true;
    }
    // The strip gives up its entry first and keeps the pointer, since the inner list is searched
    // for the item by address and its index is not assumed to match.
    Object *child = obj->takeChildAt(index);
    if (!list)
    {
      ObjScene::destroyObject(child);
      return true;
    }
    int sel = list->dynProps.getInt(PROP_ITEM_SEL, -1);
    int last;
    // Keeps the remembered index on the same item. If it is 3, removing item 1 makes it 2 and
    // removing item 4 leaves it; removing the selected item makes it -1, so the next selection
    // counts as a change.
    if (list->dynProps.get(lastSelId, last) && last != -1)
      list->dynProps.setInt(lastSelId, index == sel ? -1 : (index < last ? last - 1 : last));
    int at = list->children.indexOf(child);
    if (at >= 0)
      s->removeChildAt(list, int(at));
    // sel was read before the removal, so it is corrected by one when an earlier item went: with
    // sel 2 and index 0 removed, the arrows are set for 1.
    enableButtons(obj, index < sel ? sel - 1 : sel, int(list->children.size()));
    return true;
  }

  bool onCommand(Object *obj, const BhvCommand &c) override
  {
    // Values and child queries are answered by the inner list, refresh and modal changes go to all
    // three companions, and the align point stays on the strip. A command with the wrong value
    // type leaves the switch and is reported as unsupported.
    Object *list = held(obj, listId);
    if (!list)
    {
      obj->scene->reportError(REPORT_ERROR, "behaviour: '%s' has to be attached first", get_behaviour_name(this));
      return false;
    }
    Object *up = held(obj, buttonUpId), *down = held(obj, buttonDownId);
    switch (c.cmd)
    {
      case BhvCmd::SetValue: list->setValueAny(c.type, c.data); return true;
      case BhvCmd::GetValue: return list->getValueAny(c.type, c.data);
      case BhvCmd::GetChildCount:
        if (c.type != VT_INT)
          break;
        *static_cast<int *>(c.data) = list->getChildCount();
        return true;
      case BhvCmd::GetChild:
      {
        if (c.type != VT_INT)
          break;
        // The index comes through the pointer the answer replaces.
        void **io = static_cast<void **>(c.data);
        *io = list->getChild(*static_cast<const int *>(*io));
        return true;
      }
      case BhvCmd::Refresh:
        if (c.type != VT_BOOL)
          break;
        for (Object *o : {list, up, down})
          if (o)
            o->invalidateProps();
        return true;
      case BhvCmd::ModalChanged:
        if (c.type != VT_INT)
          break;
        // The companions are not among the strip's children, so the modal count has to be handed
        // to each of them: 1 raises it and any other value lowers it.
        for (Object *o : {list, up, down})
          if (o)
          {
            if (*static_cast<int *>(c.data) == 1)
              o->incModalCounter();
            else
              o->decModalCounter();
          }
        return true;
      case BhvCmd::AlignPoint:
        if (c.type != VT_INT)
          break;
        obj->dynProps.setInt(alignPointId, *static_cast<int *>(c.data));
        return true;
      default:
        // Scroll commands are declined without a report, unlike other commands the strip does not
        // know.
        if (c.in(BhvCmdFamily::Scroll))
          return false;
        break;
    }
    return bhv::unsupported(this, obj, c);
  }

  bool onRender(Object *obj, int opacity, Tab<Object *> &deferred) override
  {
    Object *list = held(obj, listId), *up = held(obj, buttonUpId), *down = held(obj, buttonDownId);
    // With a companion or the element missing, the strip does not draw itself and returns false to
    // the caller.
    if (!list || !up || !down || !obj->re)
      return false;
    IRenderElem &e = *obj->re;
    e.beginContentClip();
    if (e.isSelfVisible())
    {
      e.drawBackground(opacity);
      e.beginContentClip();
      e.drawContent(opacity);
      e.endContentClip();
      e.drawForeground(opacity);
    }
    // An arrow without an element takes no room, and the items' window then reaches the padding on
    // that side.
    IPoint2i us = up->re ? up->re->getOuterSize() : IPoint2i{}, ds = down->re ? down->re->getOuterSize() : IPoint2i{};
    float x0, y0, x1, y1;
    if (is_vertical(obj))
    {
      x0 = float(e.x + e.padding[0]);
      y0 = float(e.y + e.padding[1] + us.y);
      x1 = float(e.x + e.w - e.padding[2]);
      y1 = float(e.y + e.h - e.padding[3] - ds.y);
    }
    else
    {
      // The window for the items is the strip less its padding and the two arrows. A strip at x
      // 10, 400 wide, with padding 5 and arrows 30 wide, leaves 45 to 375.
      x0 = float(e.x + e.padding[0] + us.x);
      y0 = float(e.y + e.padding[1]);
      x1 = float(e.x + e.w - e.padding[2] - ds.x);
      y1 = float(e.y + e.h - e.padding[3]);
    }
    // The viewport confines the sliding items to that window. It is restored before the arrows are
    // drawn, because they lie outside it.
    gui_renderer().set_viewport(x0, y0, x1, y1);
    list->draw(deferred, 0);
    gui_renderer().restore_viewport();
    up->draw(deferred, 0);
    down->draw(deferred, 0);
    e.endContentClip();
    return true;
  }

  // ---- the slide

  void startSlide(Object *list, Object *obj, Object *item, int reason, bool raise_select, bool reapply)
  {
    if (!obj->re || !item || !item->re || !list->re)
      return;
    IRenderElem &se = *obj->re;
    const bool vertical = is_vertical(obj);
    int align = obj->dynProps.getInt(alignPointId, -1);
    int d;
    if (vertical)
    {
      int a = align == -1 ? se.getInnerSize().y / 2 : align - se.y;
      d = (item->re->y - se.y) + item->re->getOuterSize().y / 2 - a;
    }
    else
    {
      int a = align == -1 ? se.getInnerSize().x / 2 : align;
      // d is how far the item's centre lies past the align point. With a strip at 100 that is 400
      // wide inside, and an item at 350 that is 80 wide, d is 250 + 40 - 200 = 90; a list standing
      // at 20 gets the target -70.
      d = (item->re->x - se.x) + item->re->getOuterSize().x / 2 - a;
    }
    IPoint2i cur{list->re->x - se.x, list->re->y - se.y};
    IPoint2i target = cur;
    (vertical ? target.y : target.x) -= d;
    const bool circ = circular(obj);

    // The first placement may jump instead of sliding. The property is removed once used, so later
    // slides are animated, and the timer is not involved. A circular strip wraps both ways here,
    // since a jump has no direction that tells which end is empty.
    if (!raise_select && obj->finalProps().getStr(quickFirstRunId))
    {
      bhv::set_prop_point(list, PROP_POS, target.x, target.y);
      bhv::set_prop(obj, quickFirstRunId, nullptr);
      if (circ)
      {
        if (reapply)
          relayList(obj, list);
        wrapItems(obj, list, false);
        wrapItems(obj, list, true);
      }
      else
        list->recalcPos(IPoint2i{se.x, se.y}, -1, -1, false);
      updateScrollMarks(obj, target, true);
      return;
    }

    // A circular re-centring whose item already stands at the align point (nothing moved
    // since the slide ended) is skipped: the strip goes idle and leaves the timer.
    if (!raise_select && reason == 3 && d == 0 && circ && !bhv::in_motion(obj, this))
      return;

    int T = obj->finalProps().getInt(slideTimeId, 500);
    // A slide that is redirected while running is already counted. Counting it twice would keep
    // the total above zero after it ends, and the timer bit would never be dropped.
    if (!bhv::in_motion(obj, this))
      runningSlides++;
    DynProps &dp = obj->dynProps;
    // The start is the list's present place, so a redirected slide goes on from where the last one
    // had come to. The cross position is stored too, as onTimer has to rebuild the whole point.
    dp.setInt(startPosId, vertical ? cur.y : cur.x);
    dp.setInt(stopPosId, vertical ? target.y : target.x);
    dp.setInt(slideTimeId, T);
    dp.setInt(constPosId, vertical ? cur.x : cur.y);
    dp.setInt(PROP_TIMER_TIMENOW, 0);
    bhv::set_motion(obj, this, true);
    bhv::set_motion_vertical(obj, this, vertical);
    addEventMask(obj, BM_TIMER);
    enrol_timer(obj, this);
    bhv::scene_changed(obj);
    // Raised last, so a handler that looks at the strip already finds it in motion.
    if (raise_select)
      obj->dispatchEvent(EV_SELECT, reason, item, nullptr, item, 0);
  }

  // Progress runs from 0 to 1024. From 100 to -50 at 512 this gives 100 - 75 = 25. The 64-bit
  // product keeps long distances from overflowing.
  int slidePos(const Object *obj, int progress) const
  {
    int64_t start = obj->dynProps.getInt(startPosId, 0), stop = obj->dynProps.getInt(stopPosId, 0);
    return int(start + (stop - start) * progress / 1024);
  }

  void onTimer(Object *obj, float dt) override
  {
    if (runningSlides <= 0)
    {
      removeEventMask(obj, BM_TIMER);
      return;
    }
    DynProps &dp = obj->dynProps;
    // The timer bit is shared by the class, so a strip at rest can be called while another one
    // slides.
    if (!bhv::in_motion(obj, this))
      return;
    Object *list = held(obj, listId);
    if (!list)
    {
      endAnimation(obj);
      return;
    }
    int now = int(dp.add(PROP_TIMER_TIMENOW, int(dt * 1000.f)));
    // During the click delay this is negative and the clamp below holds progress at 0: with a
    // delay of 200, the list first moves once the clock passes 200.
    int elapsed = now - dp.getInt(delayOnClickId, 0);
    int T = 0;
    int progress;
    if (dp.get(slideTimeId, T) && T >= 1)
    {
      progress = int(int64_t(elapsed) * 1024 / T);
      progress = progress < 0 ? 0 : (progress > 1024 ? 1024 : progress);
    }
    else
    {
      obj->scene->reportError(REPORT_ERROR, "behaviour: '%s': slide time <= 0!", get_behaviour_name(this));
      progress = 1024;
    }
    int pos = slidePos(obj, progress);
    int cst = dp.getInt(constPosId, 0);
    const bool vertical = bhv::motion_vertical(obj, this);
    IPoint2i p = vertical ? IPoint2i{cst, pos} : IPoint2i{pos, cst};
    IPoint2i was{0, 0};
    // The old position is read before it is overwritten, since the difference is what the elements
    // are moved by further down.
    list->finalProps().getPoint(PROP_POS, was.x, was.y);
    bhv::set_prop_point(list, PROP_POS, p.x, p.y);
    const bool circ = circular(obj);
    if (elapsed < T)
    {
      if (circ)
      {
        // The row moves as a whole: its elements follow the new place at once (the scene's
        // next layout puts them there too), so the wrap sees where the items are now.
        if (list->re)
          list->moveBy(p.x - was.x, p.y - was.y);
        // A positive v means the list travels towards the start, so the gap opens at the far end
        // and items are wrapped forward. When start and stop are equal, both ends are looked at.
        int v = dp.getInt(startPosId, 0) - dp.getInt(stopPosId, 0);
        if (v == 0)
        {
          wrapItems(obj, list, false);
          wrapItems(obj, list, true);
        }
        else
          wrapItems(obj, list, v > 0);
      }
    }
    else
    {
      // The slide is ended before the circular reset, because startSlide skips a re-centring with
      // nothing to move only when the strip is not in motion. In the other order the strip would
      // start a new slide each time and never leave the timer.
      endAnimation(obj);
      dp.remove(delayOnClickId);
      if (circ)
        resetCircular(obj, list);
    }
    updateScrollMarks(obj, p, false);
    obj->scene->flags |= SF_HOVER_REFRESH;
    bhv::scene_changed(obj);
    bhv::restyle(list);
  }

  // Puts a running slide at its stop position at once, for callers about to change the row. It
  // does nothing when the strip is at rest.
  void finishSlide(Object *obj)
  {
    DynProps &dp = obj->dynProps;
    if (!bhv::in_motion(obj, this))
      return;
    Object *list = held(obj, listId);
    if (list)
    {
      int stop = dp.getInt(stopPosId, 0), cst = dp.getInt(constPosId, 0);
      IPoint2i p = bhv::motion_vertical(obj, this) ? IPoint2i{cst, stop} : IPoint2i{stop, cst};
      bhv::set_prop_point(list, PROP_POS, p.x, p.y);
      if (circular(obj))
        resetCircular(obj, list);
      updateScrollMarks(obj, p, false);
      bhv::mark_changed(list);
    }
    // This comes last so that a re-centring slide begun by resetCircular is ended as well, and the
    // row can be changed with no slide running.
    endAnimation(obj);
  }

  // Puts the item about to be selected on the side from which the strip should appear to move to
  // it. With 5 items, 4 to 0 and 1 to 2 count as forward, 0 to 4 and 2 to 1 as backward.
  void placeTargetItem(Object *obj, Object *list, int nw, int old)
  {
    const int c = int(list->children.size());
    if (c == 0)
      return;
    const bool vertical = is_vertical(obj);
    Object *n = list->children[nw], *o = list->children[old];
    if (!n->re || !o->re)
      return;
    int gap = obj->finalProps().getInt(itemIntervalId, 0);
    int np = axisPos(n, vertical), op = axisPos(o, vertical);
    bool forward = (nw == 0 && old == c - 1) || (old < nw && !(old == 0 && nw == c - 1));
    if (forward)
    {
      if (np >= op)
        return;
      // Moves the target to just behind the old item. With the old one at 300, 50 long, a gap of
      // 10 and the target at 0, the shift is 360. An item already on the right side is left alone.
      shift(obj, list, n, gap + op + innerAxis(o, vertical) - np, vertical);
    }
    else
    {
      if (op >= np)
        return;
      // The mirror case: with the old item at 0 and a target at 400 that is 50 long, a gap of 10
      // gives -460, so the target stands at -60.
      shift(obj, list, n, op - np - innerAxis(n, vertical) - gap, vertical);
    }
  }

  // Starting at the selected item, walks the row in one direction and moves items from the other
  // end behind the last one seen, until the visible range is filled.
  void wrapItems(Object *obj, Object *list, bool forward)
  {
    const int c = int(list->children.size());
    int sel = list->dynProps.getInt(PROP_ITEM_SEL, -1);
    if (c == 0 || sel < 0 || sel >= c || !obj->re)
      return;
    const bool vertical = is_vertical(obj);
    Object *cur = list->children[sel];
    if (!cur->re)
      return;
    int view0 = vertical ? obj->re->y : obj->re->x;
    int view1 = view0 + (vertical ? obj->re->getInnerSize().y : obj->re->getInnerSize().x);
    int s = axisPos(cur, vertical);
    bool out = forward ? (view1 < s) : (s + innerAxis(cur, vertical) < view0);
    // Acts only when the selected item enters or leaves the view. If the style gives a fast time,
    // the slide's duration is switched to it while the item is out of view and back afterwards.
    if (int(out) != obj->dynProps.getInt(selOutId, 0))
    {
      obj->dynProps.setInt(selOutId, out ? 1 : 0);
      int fast = obj->finalProps().getInt(fastSlideTimeId, 0);
      if (fast != 0)
        obj->dynProps.setInt(slideTimeId, out ? fast : obj->finalProps().getInt(slideTimeId, 500));
    }
    int gap = obj->finalProps().getInt(itemIntervalId, 0);
    int ci = sel;
    // Every item moves at most once per pass: the walk never runs round the row twice.
    for (int steps = 0; steps < c; steps++)
    {
      int ni = forward ? (ci + 1 < c ? ci + 1 : 0) : (ci > 0 ? ci - 1 : c - 1);
      if (ni == sel)
        break;
      Object *next = list->children[ni];
      if (!next->re || !cur->re)
        break;
      int cp = axisPos(cur, vertical), cs = innerAxis(cur, vertical);
      int np = axisPos(next, vertical);
      if (forward)
      {
        // Nothing more is needed once the next place would begin past the view. With a view ending
        // at 300 and an item at 240, 50 long with a gap of 10, the next place is 300 and still
        // counts, so an item standing at -120 is shifted by 420.
        if (view1 < cp + gap + cs)
          break;
        if (np < cp)
          shift(obj, list, next, cp + gap + cs - np, vertical);
      }
      else
      {
        if (cp - gap < view0)
          break;
        if (cp < np)
          shift(obj, list, next, cp - gap - np - innerAxis(next, vertical), vertical);
      }
      cur = next;
      ci = ni;
    }
  }

  // Takes away the wraps of the finished slide: the items return to their natural places in the
  // row, the list is laid out, and the selected item is centred again with reason 3. If it already
  // stands at the align point, startSlide returns at once.
  void resetCircular(Object *obj, Object *list)
  {
    const bool vertical = is_vertical(obj);
    for (Object *c : list->children)
    {
      bhv::set_prop_int(c, vertical ? PROP_TOP : PROP_LEFT, 0);
      c->dynProps.setInt(childOffsetId, 0);
      bhv::restyle(c);
    }
    relayList(obj, list);
    int sel = list->dynProps.getInt(PROP_ITEM_SEL, -1);
    Object *item = sel >= 0 && sel < list->children.size() ? list->children[sel] : nullptr;
    startSlide(list, obj, item, 3, false, true);
  }

  void updateScrollMarks(Object *obj, IPoint2i p, bool reapply)
  {
    Object *up = held(obj, buttonUpId), *down = held(obj, buttonDownId), *list = held(obj, listId);
    if (!up || !down || !list || !list->re || !obj->re || !up->re || !down->re)
      return;
    const bool vertical = is_vertical(obj);
    auto along = [&](const Object *o) { return vertical ? o->re->getOuterSize().y : o->re->getOuterSize().x; };
    int pos = vertical ? p.y : p.x;
    auto mark = [&](Object *b, bool on) {
      bool changed = on ? b->setPropKeyword(noMoreScrollId, KW_YES) : b->setProp(noMoreScrollId, nullptr);
      if (changed)
        bhv::restyle(b);
    };
    // An arrow is marked when the list's end on its side has come inside the arrow. With a strip
    // of 400, arrows of 30 and a list of 600 at -240, the list ends at 360, short of 370, so down
    // is marked. Up is marked once the position exceeds 30.
    mark(down, pos + along(list) < along(obj) - along(down));
    mark(up, pos > along(up));
    if (reapply)
      for (Object *b : {up, down})
      {
        b->applyProps(true, false);
        b->recalcSize(false);
      }
  }

  int running() const { return runningSlides; }

private:
  bool circular(const Object *obj) const { return obj->finalProps().isStrOfs(circularId, KW_YES); }
  static int axisPos(const Object *o, bool vertical) { return vertical ? o->re->y : o->re->x; }
  static int innerAxis(const Object *o, bool vertical)
  {
    return vertical ? o->re->getInnerSize().y : o->re->getInnerSize().x;
  }

  // The scene places a relative object from its parent's content origin, not from its flow
  // place, so the wrapped items stay in the row's flow and their shift moves their elements
  // after each layout of the inner list ("left" or "top" mirrors it for the style sheets).
  void relayList(Object *obj, Object *list)
  {
    bhv::restyle(list);
    lay_out(list, obj);
    const bool vertical = is_vertical(obj);
    for (Object *c : list->children)
    {
      int ofs = c->dynProps.getInt(childOffsetId, 0);
      if (ofs != 0 && c->re)
        c->moveBy(vertical ? 0 : ofs, vertical ? ofs : 0);
    }
  }

  void shift(Object *, Object *, Object *item, int amount, bool vertical)
  {
    // The offset adds up over several wraps and is stored on the item, so relayList can repeat the
    // whole shift after a layout. The element itself moves only by the new amount.
    int total = int(item->dynProps.add(childOffsetId, amount));
    bhv::set_prop_int(item, vertical ? PROP_TOP : PROP_LEFT, total);
    bhv::restyle(item);
    // Only this item moves: the others keep their places in the row.
    item->moveBy(vertical ? 0 : amount, vertical ? amount : 0);
  }

  // Ends the strip's slide: the mark, the class count and, with the last one, the timer bit.
  void endAnimation(Object *obj)
  {
    DynProps &dp = obj->dynProps;
    if (!bhv::in_motion(obj, this))
      return;
    dp.setInt(PROP_TIMER_TIMENOW, 0);
    bhv::set_motion(obj, this, false);
    // The timer bit goes with the last slide of the class; dropping it sooner would stop the other
    // strips that still move.
    if (runningSlides-- <= 1)
      removeEventMask(obj, BM_TIMER);
    if (runningSlides < 0)
      runningSlides = 0;
    // The slide time is removed with the rest, because wrapItems may have put the fast time there;
    // the next slide reads the style again.
    for (int id : {startPosId, stopPosId, slideTimeId, constPosId})
      dp.remove(id);
  }

  int32_t buttonUpId = -1, buttonDownId = -1, listId = -1, childOffsetId = -1, constPosId = -1, startPosId = -1,
          stopPosId = -1, alignPointId = -1, slideTimeId = -1, delayOnClickId = -1, fastSlideTimeId = -1,
          itemIntervalId = -1, noMoreScrollId = -1, quickFirstRunId = -1, circularId = -1, lastSelId = -1, selOutId = -1,
          disableWheelId = -1;
  int32_t shortcutIds[7] = {};
  int32_t runningSlides = 0;
};

namespace
{
SlideListBoxBhv instance;
}
IBehaviour &slide_list_box_bhv() { return instance; }
int slide_list_box_running_slides() { return instance.running(); }
bool slide_list_box_sliding(const Object *strip) { return bhv::in_motion(strip, &instance); }
} // namespace vxgui
