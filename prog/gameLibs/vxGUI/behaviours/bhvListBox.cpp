// "select": a list box. The children are the items, one of them selected ("itemSel" and the
// own "selected" mark); the selection follows the left button, the arrow keys, Home and End,
// two access keys, events 31/32 and the value commands. The list lines its items up: equal
// widths in a vertical list, equal heights in a horizontal one, "itemInterval" between them.
#include "internal/bhvListBox.h"
#include "internal/bhvStd.h"
#include "internal/guiLayout.h"

#include <vxGUI/vxGuiNames.h>

namespace vxgui
{
namespace
{
// Turns mouse, key, event and command input into a selected child index. The handlers work out an
// index, and selectItem stores it in the list, moves the mark between items and sends the events;
// attaching and child changes instead leave a pending bit that a later onLayout delivers to the
// parent. One instance serves the lists, so each selection lives in its list's properties, while
// the current press is shared. Event handlers may remove the list or its items, hence the liveness
// checks and the delayed destruction.
ListBoxBhv instance;

// Depth of list calls now running, over all lists. It is a count and not a flag because calls
// nest: onShortcut holds a scope while selectItem opens its own.
int list_calls = 0;

int item_sel(const Object *list) { return list->dynProps.getInt(PROP_ITEM_SEL, -1); }
bool valid_index(const Object *list, int i) { return i >= 0 && i < list->children.size(); }
bool item_disabled(const Object *o) { return o->dynProps.stateFlags & OS_DISABLED; }
int flow_code(const Object *list) { return list->dynProps.getInt(PROP_FLOW, -1); }
// An unset flow (-1) counts as vertical for the keys, and layoutItems treats it the same way.
bool keys_vertical(int code) { return code != FLOW_HORIZONTAL && code != FLOW_H_FLOW; }
bool spreads_horizontally(int code) { return code == FLOW_HORIZONTAL || code == FLOW_H_FLOW; }

// An item without a value takes its text as its own "value".
void give_value(Object *item)
{
  if (item->finalProps().getStr(PROP_VALUE))
    return;
  // A child inserted just now has no final properties yet: its own text stands for them.
  const char *text = item->finalProps().getStr(PROP_TEXT);
  if (!text && !item->finalProps().getStr(PROP_VALUE) && !item->finalProps().count())
    text = item->ownProps().getStr(PROP_TEXT);
  if (text)
    item->setProp(PROP_VALUE, text);
}

// Searches from the last child back, so where items overlap the later one is hit. Disabled items
// are found too; the callers decide what to do with them.
int top_hit(Object *list, int x, int y)
{
  for (int64_t i = list->children.size() - 1; i >= 0; i--)
    if (list->children[i]->pointInElem(x, y))
      return int(i);
  return -1;
}
} // namespace

namespace bhv
{
ListCallScope::ListCallScope() { list_calls++; }
ListCallScope::~ListCallScope() { list_calls--; }
bool list_call_running() { return list_calls > 0; }

// Outside a list call, or without a scene, the child is destroyed at once. Inside one, a caller
// further up may still use the item pointer after a handler returns, as selectAndShow does, so the
// child has to outlive the call.
void destroy_removed(Object *child)
{
  ObjScene *s = child->scene;
  if (!s || !list_call_running())
  {
    ObjScene::destroyObject(child);
    return;
  }
  // The way a free object leaves: forgotten by the scene now, freed at its next act.
  if (!(child->dynProps.stateFlags & OS_REGISTERED))
    s->registerObject(child);
  s->unregisterObject(child);
}
} // namespace bhv

IBehaviour &list_box_bhv() { return instance; }
ListBoxBhv &ListBoxBhv::get() { return instance; }

bool ListBoxBhv::onRegister()
{
  if (!register_behaviour_name(this, "select"))
    return false;
  eventMask = BM_MOUSE_LEFT | BM_MOUSE_BUTTON | BM_MOUSE_MOVE | BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE | BM_DOUBLE_CLICK |
              BM_KEY_DOWN | BM_LAYOUT_AFTER | BM_ACCESS_KEY | BM_CHILDREN | BM_COMMAND | BM_FOCUS_LOST | BM_FOCUS_GOT |
              BM_SHORTCUT;
  // The ids are made once here and used by every list; the values behind them belong to the single
  // list objects.
  firstRecalcId = add_name_id(":select_first_recalc");
  keyIds[KEY_UP] = add_name_id("shortcutUp");
  keyIds[KEY_DOWN] = add_name_id("shortcutDown");
  keyIds[KEY_LEFT] = add_name_id("shortcutLeft");
  keyIds[KEY_RIGHT] = add_name_id("shortcutRight");
  keyIds[KEY_ACTIVATE] = add_name_id("shortcutActivate");
  keyIds[KEY_HOME] = add_name_id("shortcutHome");
  keyIds[KEY_END] = add_name_id("shortcutEnd");
  keyIds[KEY_CANCEL] = add_name_id("shortcutCancel");
  alwaysSendSelectId = add_name_id("always-send-select");
  accessPrevId = add_name_id("accesskeyPrev");
  accessNextId = add_name_id("accesskeyNext");
  disableFocusParentId = add_name_id("disableFocusParent");
  itemIntervalId = add_name_id("itemInterval");
  pressedItem.reset();
  pressedList.reset();
  return true;
}

// Either of these two "notify" values makes selectItem ask the parent's behaviours before it sends
// the list's own event. The tilde also lets the arrow, Home and End keys skip the parent, see
// onShortcut.
bool ListBoxBhv::parentFirst(const Object *list) const
{
  return list->finalProps().isStrOfs(PROP_NOTIFY, KW_HASH) || list->finalProps().isStrOfs(PROP_NOTIFY, KW_TILDE);
}

void ListBoxBhv::userEvent(Object *list, int event, Object *item, int param)
{
  if (list->scene && list->scene->userEventNotify)
    list->scene->userEventNotify->onUserEvent(event, list, item, param);
}

int ListBoxBhv::findEnabled(const Object *list, int start, int step)
{
  for (int i = start; valid_index(list, i); i += step)
    if (!item_disabled(list->children[i]))
      return i;
  return -1;
}

// The common path of every selection made by input or command. An index outside the list clears
// the selection and returns null. The reason is passed on to the receivers: 1 for user input and
// events, 2 for value commands; onLayout uses 3 for a delayed notice.
Object *ListBoxBhv::selectItem(Object *list, int reason, bool activate, int index, bool skip_parent)
{
  bhv::ListCallScope scope;
  int old = item_sel(list);
  // Stored before anything is sent, so a handler that asks for the value already gets the new
  // index.
  list->dynProps.setInt(PROP_ITEM_SEL, index);
  // Only a mark that changed restyles: the item already selected, selected again, marks nothing.
  bool shown_changed = old != index;
  if (valid_index(list, old) && old != index)
  {
    Object *prev = list->children[old];
    if (prev->setProp(PROP_SELECTED, nullptr))
      bhv::restyle(prev);
    trace(prev);
  }
  Object *item = nullptr;
  if (index >= 0 && index < list->children.size())
  {
    item = list->children[index];
    if (item->setPropKeyword(PROP_SELECTED, KW_YES))
    {
      bhv::restyle(item);
      shown_changed = true;
    }
    trace(item);
  }
  // A selection changes how the two items look (their restyle marks what it changes), not the
  // list's room: the list is drawn again, not the whole scene laid out.
  if (shown_changed)
  {
    bhv::restyle(list);
    list->markChanged(CHANGE_PAINT);
  }
  trace(list);
  // Selecting the same item again sends the list's own event only with "always-send-select" or on
  // activation.
  bool changed = old != index || list->finalProps().isStrOfs(alwaysSendSelectId, KW_YES) || activate;

  // From here on foreign handlers run, and each may remove the list; it is checked before each
  // later use.
  bhv::Alive alive(list);
  if (parentFirst(list) && !skip_parent)
  {
    if (!list->re)
    {
      // Sent by the list's layout pass, once it has an element.
      list->setStateBits(OS_PENDING_SELECT, 0);
      list->markChanged(CHANGE_LAYOUT | CHANGE_PAINT);
      return item;
    }
    // The parent is asked even when the index did not change. If it takes the selection, the
    // list's own event is dropped.
    bool taken = list->parent && list->parent->notifyBehaviours(item, EV_SELECT, reason, item);
    if (taken)
      changed = false;
    // Activation goes to the parent only after it took the selection. The parent pointer is read
    // again, since the first notice may have moved the list elsewhere.
    if (activate && taken)
    {
      if (alive.get() && list->parent)
        list->parent->notifyBehaviours(item, EV_ACTIVATE, reason, item);
      return item;
    }
  }
  if (changed && alive.get())
  {
    userEvent(list, EV_SELECT, item, reason);
    // Without a parent that takes it, activation reaches the user as a double click following the
    // select event.
    if (activate && alive.get())
      userEvent(list, EV_DBL_CLICK, item, 1);
  }
  return item;
}

void ListBoxBhv::selectAndShow(Object *list, int index, bool skip_parent)
{
  bhv::Alive alive(list);
  Object *item = selectItem(list, 1, false, index, skip_parent);
  // A handler of "select" may have removed the list; its items wait for the removal queue.
  if (alive.get() && item)
    list->showChild(item, false);
}

// Makes the marks agree with one index and returns it without storing it. A valid stored index
// wins over the marks; otherwise the first child with its own mark does. With nothing stored and
// marks on 1 and 3, the result is 1 and the mark on 3 is cleared; with no mark at all it is -1.
int ListBoxBhv::normalizeSelection(Object *list)
{
  int sel = item_sel(list);
  int64_t n = list->children.size();
  for (int64_t i = 0; i < n; i++)
    bhv::restyle(list->children[i]);
  if (valid_index(list, sel))
  {
    for (int64_t i = 0; i < n; i++)
      if (i == sel)
        list->children[i]->setPropKeyword(PROP_SELECTED, KW_YES);
      else
        list->children[i]->setProp(PROP_SELECTED, nullptr);
    return sel;
  }
  int found = -1;
  for (int64_t i = 0; i < n; i++)
  {
    Object *c = list->children[i];
    if (found < 0 && c->ownProps().getStr(PROP_SELECTED))
      found = int(i);
    else
      c->setProp(PROP_SELECTED, nullptr);
  }
  return found;
}

// Puts the interval before each item except the first, as a column gap or a line gap depending on
// the flow. In the vertical case the list's font, alignment and colour also replace the items' own
// values, and a value the list lacks clears the item's. These overwrites are why pushProps must
// come before this runs.
void ListBoxBhv::layoutItems(Object *list)
{
  const char *font = list->finalProps().getStr(PROP_FONT);
  const char *color = list->finalProps().getStr(PROP_COLOR);
  const char *align = list->finalProps().getStr(PROP_TEXT_ALIGN);
  int interval = list->finalProps().getInt(itemIntervalId, 0);
  int code = flow_code(list);
  int64_t n = list->children.size();
  if (spreads_horizontally(code))
  {
    for (int64_t i = 0; i < n; i++)
    {
      Object *c = list->children[i];
      c->colN = int16_t(i == 0 ? 0 : interval);
      bhv::restyle(c);
      trace(c);
    }
    // A list without a fixed width has to grow by the gaps between its items: four items with an
    // interval of 10 add 30.
    if (list->re && !(list->re->flags & RE_WIDTH_FIXED) && n > 1)
      list->re->w += int(n - 1) * interval;
  }
  else
    for (int64_t i = 0; i < n; i++)
    {
      Object *c = list->children[i];
      c->lineN = int16_t(i == 0 ? 0 : interval);
      // The list's strings are interned already: the own lists take the same pointers.
      c->setProp(PROP_FONT, font);
      bhv::set_prop(c, PROP_TEXT_ALIGN, align);
      c->setProp(PROP_COLOR, color);
      bhv::restyle(c);
      trace(c);
    }
  bhv::restyle(list);
  trace(list);
}

// Each child's properties are pushed before the first change to them, so detach can pop them
// again. The item arrangement itself waits for the first layout pass, which firstRecalcId
// requests.
int ListBoxBhv::attach(Object *obj)
{
  obj->scene->reportError(REPORT_NOTE, "attached ListBox");
  for (int64_t i = obj->children.size() - 1; i >= 0; i--)
  {
    Object *c = obj->children[i];
    c->pushProps();
    give_value(c);
    c->setStateBits(OS_BHV_CHILD, 0);
  }
  if (flow_code(obj) == FLOW_NONE)
    obj->setPropKeyword(PROP_FLOW, KW_VERTICAL);
  int before = item_sel(obj);
  int sel = normalizeSelection(obj);
  if (sel != -1 && !obj->children.empty())
  {
    obj->dynProps.setInt(PROP_ITEM_SEL, sel);
    // The two differ when the selection came from a child's mark and not from a stored index; the
    // parent has not heard of it yet and is told by onLayout.
    if (before != sel)
      obj->setStateBits(OS_PENDING_SELECT, 0);
  }
  obj->dynProps.setInt(firstRecalcId, 1);
  bhv::mark_changed(obj);
  return BR_TAKEN | BR_TAKEN_GO_ON;
}

// Undoes attach, and onChildAdded for later children: one popProps for each pushProps. The press
// is shared between lists, so it is dropped only when it belongs to this one.
void ListBoxBhv::detach(Object *obj)
{
  if (pressedList.get() == obj)
  {
    pressedList.reset();
    pressedItem.reset();
  }
  unregisterShortcuts(obj);
  for (int64_t i = obj->children.size() - 1; i >= 0; i--)
  {
    Object *c = obj->children[i];
    c->popProps();
    c->setStateBits(0, OS_BHV_CHILD);
  }
}

// A press only remembers the item; the release selects it if it is still the item under the
// pointer. Pressing item 2 and releasing over item 3 selects neither. A disabled item takes the
// click without effect.
int ListBoxBhv::onMouseLeft(Object *obj, int x, int y, bool released, uint32_t flags)
{
  bhv::ListCallScope scope;
  if (flags & MF_MOVE_OUTSIDE)
  {
    // A release outside ends the press, so a later release inside cannot complete it.
    if (released && pressedList.get() == obj)
    {
      pressedList.reset();
      pressedItem.reset();
    }
    return 0;
  }
  // The button went down in another list; this release is not ours to act on.
  if (released && pressedList.get() && pressedList.get() != obj)
    return 0;
  int hit = top_hit(obj, x, y);
  if (hit < 0)
    return 0;
  Object *item = obj->children[hit];
  if (item_disabled(item))
    return BR_TAKEN | BR_TAKEN_GO_ON;
  bhv::Alive alive(obj);
  // The second press selects at once and its release raises the double click. The remembered press
  // is cleared, since this path does not need it.
  if (flags & MF_DOUBLE_CLICK)
  {
    pressedItem.reset();
    pressedList.reset();
    if (!released)
      selectAndShow(obj, hit, false);
    else
      bhv::raise(obj, EV_DBL_CLICK, 0);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }
  if (!released)
  {
    pressedItem.set(item);
    pressedList.set(obj);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }
  if (item != pressedItem.get())
    return BR_TAKEN | BR_TAKEN_GO_ON;
  pressedItem.reset();
  pressedList.reset();
  selectAndShow(obj, hit, false);
  // The select event may have removed the list; the click follows only if it is still there.
  if (alive.get())
    bhv::raise(obj, EV_CLICK, 0);
  return BR_TAKEN | BR_TAKEN_GO_ON;
}

// Acts on the release of button bit 2 inside the list. The event is raised on the item, not the
// list, and the selection stays as it was. Disabled items get it as well.
int ListBoxBhv::onMouseButton(Object *obj, int x, int y, int button_bit, bool released, uint32_t flags)
{
  if (button_bit != 2 || !released || !(flags & MF_CAPTURE_INSIDE) || (flags & MF_CAPTURE_OUTSIDE))
    return 0;
  bhv::ListCallScope scope;
  int hit = top_hit(obj, x, y);
  if (hit >= 0)
  {
    uint8_t one = 1;
    bhv::raise(obj->children[hit], EV_R_CLICK, 0, &one);
  }
  return BR_TAKEN;
}

int ListBoxBhv::onMouseMove(Object *, int, int, uint32_t flags) { return (flags & MF_MOVE_OUTSIDE) ? 0 : BR_HANDLED; }

int ListBoxBhv::onEvent(Object *obj, int event, Object *, void *, int)
{
  if (event != EV_SELECT_FIRST && event != EV_SELECT_LAST)
    return 0;
  if (obj->children.empty())
    return BR_TAKEN;
  bhv::ListCallScope scope;
  int i = event == EV_SELECT_FIRST ? findEnabled(obj, 0, 1) : findEnabled(obj, int(obj->children.size()) - 1, -1);
  // With every item disabled the event is left untaken, while an empty list takes it.
  if (i < 0)
    return 0;
  selectAndShow(obj, i, false);
  return BR_TAKEN;
}

// Lines the items up on the first pass, then on each pass evens out their widths or heights, and
// last delivers a pending selection. The sizes are read from the render elements, so the result
// settles over repeated passes.
void ListBoxBhv::onLayout(Object *obj, uint32_t)
{
  bhv::ListCallScope scope;
  bool first = obj->dynProps.getInt(firstRecalcId, 0) == 1;
  if (first)
  {
    layoutItems(obj);
    obj->dynProps.remove(firstRecalcId);
    obj->applyProps(true, false);
    bhv::scene_changed(obj);
  }
  for (int64_t i = obj->children.size() - 1; i >= 0; i--)
  {
    Object *c = obj->children[i];
    int text_w = c->dynProps.getInt(PROP_TEXT_SIZE_X, 0);
    // An item is at least as wide as its text. Comparing first avoids a restyle on every pass.
    if (c->ownProps().getInt(PROP_MIN_WIDTH, 0) != text_w)
    {
      c->setPropInt(PROP_MIN_WIDTH, text_w);
      bhv::restyle(c);
    }
  }
  int code = flow_code(obj);
  if (obj->re && (code == FLOW_VERTICAL || code == -1))
  {
    const IRenderElem &e = *obj->re;
    int pads = e.padding[0] + e.padding[2];
    int w;
    // With a fixed width the items fill the content less the paddings. Otherwise a minimum of 200
    // with paddings of 10 in total gives 190, and an item 230 wide raises that to 230 for all of
    // them.
    if (e.flags & RE_WIDTH_FIXED)
      w = obj->getContentWidth() - pads;
    else
    {
      // The minimum is the list's outer width: the items get it less the paddings. The widest
      // item is compared as it is, or the items would shrink by the paddings on every pass.
      w = layout::eval_prop_int(obj, PROP_MIN_WIDTH, 0) - pads;
      for (Object *c : obj->children)
        if (c->re && c->re->w > w)
          w = c->re->w;
    }
    bool changed = false;
    for (Object *c : obj->children)
      changed |= c->dynProps.setInt(PROP_WIDTH, w);
    // New widths need another layout; when no width differs the passes come to rest.
    if (changed)
      bhv::scene_changed(obj);
  }
  else if (obj->re && code == FLOW_HORIZONTAL)
  {
    const IRenderElem &e = *obj->re;
    int h;
    if (e.flags & RE_HEIGHT_FIXED)
      h = obj->getContentHeight() - (e.padding[1] + e.padding[3]);
    else
    {
      h = layout::eval_prop_int(obj, PROP_MIN_HEIGHT, 0);
      for (Object *c : obj->children)
        if (c->re && c->re->h > h)
          h = c->re->h;
    }
    for (int64_t i = obj->children.size() - 1; i >= 0; i--)
    {
      Object *c = obj->children[i];
      c->dynProps.setInt(PROP_HEIGHT, h);
      // Unlike the widths, the height is also written straight into the element, so it holds in
      // this pass and no further layout is requested.
      if (c->re && c->re->h != h)
      {
        c->re->h = h;
        trace(c);
      }
    }
  }
  // The first pass has just asked for another layout, so a pending selection waits for that one.
  if (first)
    return;
  int sel = item_sel(obj);
  if ((obj->dynProps.stateFlags & OS_PENDING_SELECT) && valid_index(obj, sel))
  {
    // Cleared before the notice, so a selection made pending by the handler is not lost. While the
    // index is invalid the bit stays set and waits for a valid one.
    obj->setStateBits(0, OS_PENDING_SELECT);
    if (obj->parent)
      obj->parent->notifyBehaviours(obj->children[sel], EV_SELECT, 3, nullptr);
  }
}

// The "next" key is tested before the "previous" key, and both act on the press; the release is
// just taken. There is no wrapping: with the last of three items selected, "next" starts at 2 and
// selects it again. Without a selection they start from the first and the last item.
int ListBoxBhv::onAccessKey(Object *obj, int key, bool released)
{
  if (obj->children.empty())
    return 0;
  ObjScene &s = *obj->scene;
  int last = int(obj->children.size()) - 1;
  int sel = item_sel(obj);
  int start, step;
  if (s.accessKeyHasKey(obj->dynProps.getInt(accessNextId, -1), key))
  {
    if (released)
      return BR_TAKEN;
    start = sel < 0 ? 0 : sel == last ? sel : sel + 1;
    step = 1;
  }
  else if (s.accessKeyHasKey(obj->dynProps.getInt(accessPrevId, -1), key))
  {
    if (released)
      return BR_TAKEN;
    start = sel < 0 ? last : sel == 0 ? 0 : sel - 1;
    step = -1;
  }
  else
    return 0;
  bhv::ListCallScope scope;
  int i = findEnabled(obj, start, step);
  if (i >= 0)
    selectAndShow(obj, i, false);
  return BR_HANDLED;
}

void ListBoxBhv::unregisterShortcuts(Object *obj)
{
  // With the stored ids gone, onShortcut and onAccessKey read -1 for these keys.
  for (int id : keyIds)
    obj->dynProps.remove(id);
  obj->dynProps.remove(accessPrevId);
  obj->dynProps.remove(accessNextId);
}

// One property id has two uses: the final properties hold the key as text, and the dynamic ones
// hold the number the scene gave for it, which the key handlers compare.
void ListBoxBhv::registerShortcuts(Object *obj)
{
  // Must stay in the same order as keyIds, since both are handed over as parallel arrays of
  // KEY_COUNT entries.
  static const char *const defaults[KEY_COUNT] = {"Up", "Down", "Left", "Right", "Enter", "Home", "End", ""};
  ObjScene &s = *obj->scene;
  bhv::register_shortcuts(obj, keyIds, defaults, KEY_COUNT);
  for (int id : {accessPrevId, accessNextId})
  {
    const char *text = obj->finalProps().getStr(id);
    obj->dynProps.setInt(id, s.getAccessKeyId(text ? text : ""));
  }
}

// Moves the selection forward on a press, if the key runs along the list: Down in a vertical list,
// Right in a horizontal one. A key across the flow, an empty list or no enabled item ahead sends
// just the wrap event.
int ListBoxBhv::onKeyDownRight(Object *list, bool down, bool pressed, bool skip_parent)
{
  if (!pressed)
    return BR_TAKEN;
  int wrap = down ? EV_WRAP_DOWN : EV_WRAP_RIGHT;
  bool fits = keys_vertical(flow_code(list)) == down;
  if (fits && !list->children.empty())
  {
    int last = int(list->children.size()) - 1;
    int sel = item_sel(list);
    int start;
    if (sel < 0)
      start = 0;
    else if (sel >= last)
    {
      // At the end the wrap event goes out first, so its handler can move elsewhere or remove the
      // list. If the list survives, the last item is selected again.
      bhv::Alive alive(list);
      userEvent(list, wrap, nullptr, 1);
      if (!alive.get())
        return BR_SHORTCUT_STOP;
      start = last;
    }
    else
      start = sel + 1;
    int i = findEnabled(list, start, 1);
    if (i >= 0)
    {
      selectAndShow(list, i, skip_parent);
      return BR_SHORTCUT_STOP;
    }
  }
  userEvent(list, wrap, nullptr, 1);
  return BR_SHORTCUT_STOP;
}

// The mirror of onKeyDownRight: it steps back, starts from the last item when nothing is selected
// and sends the wrap event at item 0.
int ListBoxBhv::onKeyUpLeft(Object *list, bool up, bool pressed, bool skip_parent)
{
  if (!pressed)
    return BR_TAKEN;
  int wrap = up ? EV_WRAP_UP : EV_WRAP_LEFT;
  bool fits = keys_vertical(flow_code(list)) == up;
  if (fits && !list->children.empty())
  {
    int last = int(list->children.size()) - 1;
    int sel = item_sel(list);
    int start;
    if (sel < 0)
      start = last;
    else if (sel == 0)
    {
      bhv::Alive alive(list);
      userEvent(list, wrap, nullptr, 1);
      if (!alive.get())
        return BR_SHORTCUT_STOP;
      // The handler may have changed the children; findEnabled checks this start against the
      // present count.
      start = 0;
    }
    else
      start = sel > last ? last : sel - 1;
    int i = findEnabled(list, start, -1);
    if (i >= 0)
    {
      selectAndShow(list, i, skip_parent);
      return BR_SHORTCUT_STOP;
    }
  }
  userEvent(list, wrap, nullptr, 1);
  return BR_SHORTCUT_STOP;
}

// The order of the tests decides when one key is bound to several actions: directions first, then
// Home and End, then activate, then cancel. Moves act on the press, activate and cancel on the
// release.
int ListBoxBhv::onShortcut(Object *obj, int key, bool pressed)
{
  ObjScene &s = *obj->scene;
  auto has = [&](int k) { return s.hotkeyHasKey(obj->dynProps.getInt(keyIds[k], -1), key); };
  bhv::ListCallScope scope;
  bool skip_parent = obj->finalProps().isStrOfs(PROP_NOTIFY, KW_TILDE);
  bool is_active_no = obj->finalProps().isStrOfs(PROP_IS_ACTIVE, KW_NO);
  if (has(KEY_DOWN))
    return onKeyDownRight(obj, true, pressed, skip_parent);
  if (has(KEY_RIGHT))
    return onKeyDownRight(obj, false, pressed, skip_parent);
  if (has(KEY_UP))
    return onKeyUpLeft(obj, true, pressed, skip_parent);
  if (has(KEY_LEFT))
    return onKeyUpLeft(obj, false, pressed, skip_parent);
  for (int k : {KEY_HOME, KEY_END})
    if (has(k))
    {
      if (obj->children.empty())
        return BR_SHORTCUT_STOP;
      if (!pressed)
        return BR_TAKEN;
      int i = k == KEY_HOME ? findEnabled(obj, 0, 1) : findEnabled(obj, int(obj->children.size()) - 1, -1);
      if (i >= 0)
        selectAndShow(obj, i, skip_parent);
      return BR_SHORTCUT_STOP;
    }
  bool cancel = has(KEY_CANCEL);
  // If one key means both activate and cancel, an "is active" value of yes gives it to cancel; in
  // other cases activate wins.
  if (has(KEY_ACTIVATE) && !(cancel && obj->finalProps().isStrOfs(PROP_IS_ACTIVE, KW_YES)))
  {
    if (obj->children.empty())
      return BR_SHORTCUT_STOP;
    if (pressed)
      return BR_TAKEN;
    int sel = item_sel(obj);
    if (sel < 0)
      return BR_SHORTCUT_STOP;
    bhv::Alive alive(obj);
    // Selects the current item once more with activate set, which forces the events although the
    // index is the same. The parent is not skipped here, even with the tilde.
    Object *item = selectItem(obj, 1, true, sel, false);
    if (alive.get() && item)
      obj->showChild(item, false);
    return BR_SHORTCUT_STOP;
  }
  if (cancel)
  {
    // The key is left untaken, so it stays available to others.
    if (is_active_no)
      return 0;
    if (pressed)
      return BR_TAKEN;
    bhv::raise(obj, EV_CANCEL_EDIT, 0);
    return BR_SHORTCUT_STOP;
  }
  return 0;
}

// Inserts the child itself and then corrects the stored index. The child's properties are pushed
// before its value, mark or style is touched, to match the popProps in detach.
bool ListBoxBhv::onChildAdded(Object *obj, Object *child, int index)
{
  child->pushProps();
  obj->scene->insertChild(obj, child, index);
  child->setStateBits(OS_BHV_CHILD, 0);
  give_value(child);
  int n = int(obj->children.size());
  // The place the child really got: an index outside the list means it was appended.
  int e = index >= 0 && index < n ? index : n - 1;
  int sel = item_sel(obj);
  // Where the old selection stands now. With item 2 selected, an insertion at 1 moves it to 3,
  // while one at 3 leaves it at 2.
  int shifted = e <= sel ? sel + 1 : sel;
  if (child->ownProps().getStr(PROP_SELECTED))
  {
    // A new child with its own mark takes the selection over, so the former item must lose its
    // mark or two would show it.
    if (valid_index(obj, shifted) && obj->children[shifted] != child)
    {
      obj->children[shifted]->setProp(PROP_SELECTED, nullptr);
      bhv::restyle(obj->children[shifted]);
    }
    obj->dynProps.setInt(PROP_ITEM_SEL, e);
    obj->setStateBits(OS_PENDING_SELECT, 0);
  }
  else if (e <= sel)
  {
    obj->dynProps.setInt(PROP_ITEM_SEL, sel + 1);
    obj->setStateBits(OS_PENDING_SELECT, 0);
  }
  layoutItems(obj);
  return true;
}

// Takes the child out of the list before destroying it, so code run by the destruction no longer
// finds it there. A press on it is forgotten, as no release can complete it.
void ListBoxBhv::removeChild(Object *list, int index)
{
  Object *child = list->takeChildAt(index);
  if (pressedItem.get() == child)
  {
    pressedItem.reset();
    pressedList.reset();
  }
  // The destructor detaches the child's behaviours and drops the scene's references to it.
  bhv::destroy_removed(child);
}

// An index of -1 removes every child. A bad index is reported and changes nothing.
bool ListBoxBhv::onChildRemoved(Object *obj, int index)
{
  ObjScene &s = *obj->scene;
  if (index != -1 && !valid_index(obj, index))
  {
    s.reportError(REPORT_WARNING, "behaviour: '%s' error in removing children index", get_behaviour_name(this));
    return true;
  }
  if (index == -1)
  {
    obj->dynProps.remove(PROP_ITEM_SEL);
    // From the end, so the items still to be removed keep their indices.
    while (!obj->children.empty())
      removeChild(obj, int(obj->children.size()) - 1);
  }
  else
  {
    int sel = item_sel(obj);
    removeChild(obj, index);
    if (index == sel)
    {
      // No neighbour takes over: the list is left without a selection until something selects
      // again.
      obj->dynProps.remove(PROP_ITEM_SEL);
      obj->setStateBits(OS_PENDING_SELECT, 0);
    }
    else if (index < sel)
    {
      // The same item stays selected under a lower index: with 3 selected, removing 1 makes it 2.
      // The parent is told because the index changed.
      obj->dynProps.setInt(PROP_ITEM_SEL, sel - 1);
      obj->setStateBits(OS_PENDING_SELECT, 0);
    }
  }
  bhv::mark_changed(obj);
  return true;
}

// Reads or sets the selection by index or by item value. Setting fails for a disabled item, and
// selections made here carry reason 2.
bool ListBoxBhv::onCommand(Object *obj, const BhvCommand &c)
{
  if (c.in(BhvCmdFamily::Notice))
    return true;
  if (c.in(BhvCmdFamily::Scroll))
    return false;
  bhv::ListCallScope scope;
  if (c.cmd == BhvCmd::SetValue && c.type == VT_INT && c.data)
  {
    int v = *static_cast<const int *>(c.data);
    // This also refuses -1, so the command cannot clear a selection.
    if (!valid_index(obj, v))
    {
      obj->scene->reportError(REPORT_WARNING, "behaviour: '%s' error in index of children", get_behaviour_name(this));
      return false;
    }
    if (item_disabled(obj->children[v]))
      return false;
    bhv::Alive alive(obj);
    Object *item = selectItem(obj, 2, false, v, false);
    if (alive.get() && item)
      obj->showChild(item, false);
    return true;
  }
  if (c.cmd == BhvCmd::SetValue && c.type == VT_TEXT)
  {
    const char *text = static_cast<const char *>(c.data);
    // Searched from the end, so of two items with equal values the later one is chosen. If that
    // one is disabled the command fails without trying the earlier.
    for (int64_t i = obj->children.size() - 1; i >= 0; i--)
    {
      Object *c = obj->children[i];
      const char *v = c->finalProps().getStr(PROP_VALUE);
      // A null text matches an item that has no value.
      bool same = (!v && !text) || (v && text && c->finalProps().isStr(PROP_VALUE, text));
      if (!same)
        continue;
      if (item_disabled(c))
        return false;
      bhv::Alive alive(obj);
      Object *item = selectItem(obj, 2, false, int(i), false);
      if (alive.get() && item)
        obj->showChild(item, false);
      return true;
    }
    return false;
  }
  if (c.cmd == BhvCmd::GetValue && c.type == VT_INT && c.data)
  {
    *static_cast<int *>(c.data) = item_sel(obj);
    return true;
  }
  if (c.cmd == BhvCmd::GetValue && c.type == VT_TEXT && c.data)
  {
    int sel = item_sel(obj);
    if (!valid_index(obj, sel))
    {
      obj->scene->reportError(REPORT_WARNING, "behaviour: '%s' error in children index", get_behaviour_name(this));
      return false;
    }
    *static_cast<const char **>(c.data) = obj->children[sel]->finalProps().getStr(PROP_VALUE);
    return true;
  }
  return bhv::unsupported(this, obj, c);
}

// The focus event is raised first and may remove the list, so the rest runs only if it survived.
// The selected item is restyled along with the focus change.
int ListBoxBhv::onFocusNotify(Object *handler, Object *, uint32_t)
{
  bhv::ListCallScope scope;
  bhv::Alive alive(handler);
  bhv::raise(handler, EV_SET_FOCUS, 0);
  if (!alive.get())
    return 0;
  int sel = item_sel(handler);
  if (valid_index(handler, sel))
    bhv::restyle(handler->children[sel]);
  bhv::scene_changed(handler);
  return handler->finalProps().isStrOfs(disableFocusParentId, KW_YES) ? BR_HANDLED : 0;
}
} // namespace vxgui
