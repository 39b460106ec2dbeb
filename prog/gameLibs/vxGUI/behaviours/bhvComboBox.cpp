// "dropdown-select": a drop-down list. The options are the object's children; it shows a clone
// of the selected one (or, when editable, its text) and a button, and opens a list box ("select")
// with the options below it, or above it when the room below is too small.
#include "internal/bhvComboBox.h"
#include "internal/bhvListBox.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"
#include "internal/guiLayout.h"

#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <stdio.h>
#include <string.h>
#include <string>

namespace vxgui
{
namespace
{
// One instance serves all combo boxes, so the state of a box is kept on the object: the selected
// index in dynProps, and weak handles to the button, the caption clone and the open list box.
// Those three are free objects, registered in the scene but not among the children, so that child
// indexes stay option indexes. A live list box handle is what "open" means throughout. Only
// keyPressedCombo and forwarding are shared by all boxes.
ComboBoxBhv instance;

// Gives -1 both when no index is stored and when -1 was stored. openList and the get-value command
// read the property themselves with 0 as the default, so there a missing index stands for the
// first option.
int item_sel(const Object *obj) { return obj->dynProps.getInt(PROP_ITEM_SEL, -1); }
bool valid_index(const Object *obj, int i) { return i >= 0 && i < obj->children.size(); }
std::string copy_of(const char *s) { return s ? s : ""; }
// Together with copy_of this carries a nullable string through a std::string: the flag keeps "not
// set" apart from "set to empty".
const char *or_null(const std::string &s, bool present) { return present ? s.c_str() : nullptr; }

// Two nulls are equal, but null and an empty string are not.
bool same_text(const char *a, const char *b) { return (!a && !b) || (a && b && !strcmp(a, b)); }

// Whether the caption (the clone of an option, or an editable box's own text) shows option:
// the same texts in the same shape. The index alone does not tell: a box loaded with no option
// selected answers the first one's index and shows no caption until the first set.
bool caption_shows(const Object *obj, const Object *caption, const Object *option, bool editable)
{
  if (editable)
    return same_text(obj->finalProps().getStr(PROP_TEXT), option->finalProps().getStr(PROP_TEXT));
  if (!caption || !same_text(caption->ownProps().getStr(PROP_TEXT), option->ownProps().getStr(PROP_TEXT)) ||
      !same_text(caption->ownProps().getStr(PROP_VALUE), option->ownProps().getStr(PROP_VALUE)) ||
      caption->children.size() != option->children.size())
    return false;
  // Compares the texts of the direct children only; deeper levels are not looked at.
  for (int64_t i = 0; i < option->children.size(); i++)
    if (!same_text(caption->children[i]->ownProps().getStr(PROP_TEXT), option->children[i]->ownProps().getStr(PROP_TEXT)))
      return false;
  return true;
}
} // namespace

IBehaviour &combo_box_bhv() { return instance; }
ComboBoxBhv &ComboBoxBhv::get() { return instance; }

bool ComboBoxBhv::onRegister()
{
  if (!register_behaviour_name(this, "dropdown-select"))
    return false;
  eventMask = BM_MOUSE_LEFT | BM_MOUSE_BUTTON | BM_MOUSE_MOVE | BM_MOUSE_WHEEL | BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE |
              BM_MOUSE_HOVER | BM_DOUBLE_CLICK | BM_ACTIVATE | BM_LAYOUT_AFTER | BM_CHILDREN | BM_COMMAND | BM_RENDER |
              BM_LAYOUT_BEFORE | BM_SHORTCUT | BM_POINT_TEST;
  buttonId = add_name_id("combo_box_elemnt_button");
  listBoxId = add_name_id("combo_box_elemnt_listbox");
  selectedId = add_name_id("combo_box_elemnt_selected");
  prevFocusedId = add_name_id("combo_box_elemnt_prev_focused");
  firstRecalcId = add_name_id("combo_box_elemnt_first_recalc");
  shortcutOpenId = add_name_id("shortcutOpen");
  shortcutCloseId = add_name_id("shortcutClose");
  listboxAlignId = add_name_id("listboxAlign");
  optionAlignId = add_name_id("optionAlign");
  // Shared by all boxes: the one on which the open shortcut went down. The release toggles the
  // list only if the handle still names the same box.
  keyPressedCombo = ObjHandle{};
  forwarding = false;
  return true;
}

// ---- the free objects, by weak handle

Object *ComboBoxBhv::held(const Object *obj, int id) { return bhv::held(obj, id); }
void ComboBoxBhv::hold(Object *obj, int id, Object *target) { bhv::hold(obj, id, target); }
void ComboBoxBhv::drop(Object *obj, int id) { bhv::unhold(obj, id); }

// The free object leaves the scene's registry; the scene frees it at its next act.
void ComboBoxBhv::removeFree(Object *obj, int id)
{
  // The object is looked up before the handle is dropped, since the handle is the only way to it.
  // A handle whose object is already gone is simply dropped.
  Object *o = held(obj, id);
  drop(obj, id);
  if (o && o->scene)
    o->scene->unregisterObject(o);
}

void ComboBoxBhv::enableButton(Object *obj)
{
  // With fewer than two options there is nothing to choose, the same limit at which openList
  // refuses to open. It has to be called after each change in the number of options.
  if (Object *b = button(obj))
    b->enable(obj->children.size() > 1);
}

// ---- attach and detach

int ComboBoxBhv::attach(Object *obj)
{
  ObjScene &s = *obj->scene;
  bhv::ListCallScope scope;
  s.reportError(REPORT_NOTE, "attached ComboBox");
  // Saves the box's own properties before this behaviour writes its own; detach pops this level.
  // Each option gets a level of its own in the loop below.
  obj->pushProps();
  obj->setCssStateBits(CS_EXPANDABLE, 0);
  // Copies: the property writes below may move the interned strings.
  const char *font_p = obj->finalProps().getStr(PROP_FONT), *color_p = obj->finalProps().getStr(PROP_COLOR);
  std::string font = copy_of(font_p), color = copy_of(color_p);
  bool has_font = font_p, has_color = color_p;
  if (!obj->finalProps().getStr(optionAlignId))
    bhv::set_prop_kw(obj, PROP_TEXT_ALIGN, KW_LEFT);
  obj->setPropKeyword(PROP_FLOW, KW_VERTICAL);
  obj->setCssStateBits(CS_COMBO, 0);
  if (obj->finalProps().getStr(PROP_EDITABLE))
  {
    obj->setCssStateBits(CS_EDITABLE_COMBO, 0);
    obj->setPropKeyword(PROP_NOTIFY, KW_HASH);
  }
  else
    obj->setCssStateBits(0, CS_EDITABLE_COMBO);

  // A copy of the object's numeric list (a clone) may carry another box's handles: they are not
  // this box's references to give back.
  for (int id : {buttonId, listBoxId, selectedId})
    obj->dynProps.remove(id);
  // -1 means that no focused object is remembered for closeList to go back to.
  obj->dynProps.setInt(prevFocusedId, -1);

  int sel = -1;
  // Walks from the last option to the first, so with several marked "selected" the last wins and
  // the others lose the mark. With options 0 and 2 marked, sel becomes 2 and option 0 is cleared.
  for (int64_t i = obj->children.size() - 1; i >= 0; i--)
  {
    Object *o = obj->children[i];
    o->pushProps();
    if (o->ownProps().getStr(PROP_SELECTED))
    {
      if (sel < 0)
        sel = int(i);
      else
        o->setProp(PROP_SELECTED, nullptr);
    }
    // An option without a value gets its text as value, so that the get-value and set-value
    // commands can work with it by text.
    if (!o->finalProps().getStr(PROP_VALUE))
      o->setProp(PROP_VALUE, o->finalProps().getStr(PROP_TEXT));
    o->setPropKeyword(PROP_DISPLAY, KW_NONE);
    bhv::restyle(o);
  }
  if (sel >= 0)
    obj->dynProps.setInt(PROP_ITEM_SEL, sel);
  else
    obj->dynProps.remove(PROP_ITEM_SEL);
  // With no option marked this clears the caption, although the get-value command will still
  // answer index 0.
  showSelected(obj, sel >= 0 ? obj->children[sel] : nullptr);

  Object *b = s.createObject(obj);
  b->setProp(PROP_RE_TYPE, "9rect");
  b->setProp(PROP_TAG, "button");
  b->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
  b->setProp(PROP_FONT, or_null(font, has_font));
  b->setProp(PROP_COLOR, or_null(color, has_color));
  b->setProp(PROP_RIGHT, "0");
  b->setProp(PROP_WIDTH, "ph");
  b->setProp(PROP_HEIGHT, "ph");
  // The box draws the button itself in onRender, inside its content clip.
  b->setStateBits(OS_NOT_DRAWN_LISTED, 0);
  b->markForApplyLatent();
  s.registerObject(b);
  hold(obj, buttonId, b);
  // Only works once the handle is held, because enableButton finds the button through it.
  enableButton(obj);

  obj->applyProps(true, false);
  bhv::restyle(obj);
  return BR_TAKEN | BR_TAKEN_GO_ON;
}

// Undoes attach in reverse. The open list gives back the options first, so that the level its
// behaviour saved on them comes off before the level pushed by this box; popping in the other
// order would restore the wrong properties.
void ComboBoxBhv::detach(Object *obj)
{
  bhv::ListCallScope scope;
  unregisterShortcuts(obj);
  removeFree(obj, buttonId);
  if (Object *lb = listBox(obj))
  {
    releaseOptions(obj, lb);
    for (Object *o : obj->children)
      o->setPropKeyword(PROP_DISPLAY, KW_HIDE);
    removeFree(obj, listBoxId);
  }
  drop(obj, listBoxId);
  removeFree(obj, selectedId);
  // A key held down while the box is detached must not toggle anything on its release.
  if (keyPressedCombo == obj->handle())
    keyPressedCombo = ObjHandle{};
  for (Object *o : obj->children)
  {
    o->popProps();
    bhv::restyle(o);
  }
  // The saved level holds the behaviour list of its time: the list the object has now stays,
  // or a box detached by a change of its "behaviour" would come back at the next pass.
  Tab<int32_t> bhv_ids(obj->ownProps().bhvIds);
  obj->popProps();
  obj->setBehaviourIds(bhv_ids);
  obj->setCssStateBits(0, CS_EXPANDABLE | CS_EXPANDED | CS_COMBO | CS_EDITABLE_COMBO);
  obj->dynProps.remove(firstRecalcId);
  bhv::mark_changed(obj);
}

// ---- showing the selection

void ComboBoxBhv::showSelected(Object *obj, Object *option)
{
  // No option: the box's own text is cleared and the clone, if there is one, is removed.
  if (!option)
  {
    bhv::set_prop(obj, PROP_TEXT, nullptr);
    removeFree(obj, selectedId);
    return;
  }
  if (obj->dynProps.cssState & CS_EDITABLE_COMBO)
  {
    // Copied before the write, for the same reason as the font and color in attach: a property
    // write may move the string being read.
    std::string text = copy_of(option->finalProps().getStr(PROP_TEXT));
    bhv::set_prop(obj, PROP_TEXT, option->finalProps().getStr(PROP_TEXT) ? text.c_str() : nullptr);
    removeFree(obj, selectedId);
    return;
  }
  ObjScene &s = *obj->scene;
  // The previous clone goes first, so a box has at most one caption. If the cloning fails, the box
  // is left without one.
  removeFree(obj, selectedId);
  Object *c = s.cloneObject(option, obj, CLONE_PROPS | CLONE_CHILDREN | CLONE_NOTIFY);
  if (!c)
    return;
  s.registerObject(c);
  // The clone names the box as its parent but is not put among its children, so it is never
  // counted as an option.
  c->parent = obj;
  // The clone takes over the option's properties, including its "selected" mark and the display
  // value that hides it in the closed box; both are cleared or the caption would not show as a
  // plain visible object.
  bhv::set_prop(c, PROP_SELECTED, nullptr);
  bhv::set_prop(c, PROP_DISPLAY, nullptr);
  c->setProp(PROP_TEXT_ALIGN, obj->finalProps().getStr(PROP_TEXT_ALIGN));
  bhv::restyle(c);
  hold(obj, selectedId, c);
}

// Marks the option at index and unmarks the rest; -1 unmarks all. It stores the index but leaves
// the caption alone, so callers that need a new caption call showSelected as well.
void ComboBoxBhv::selectOption(Object *obj, int index)
{
  // Only the options whose mark changed are restyled: the same selection again marks nothing.
  bool changed = item_sel(obj) != index;
  for (int64_t i = 0; i < obj->children.size(); i++)
  {
    Object *o = obj->children[i];
    if (i == index ? o->setPropKeyword(PROP_SELECTED, KW_YES) : o->setProp(PROP_SELECTED, nullptr))
    {
      bhv::restyle(o);
      changed = true;
    }
  }
  if (changed)
    bhv::scene_changed(obj);
  obj->dynProps.setInt(PROP_ITEM_SEL, index);
}

// ---- the list

void ComboBoxBhv::toggleList(Object *obj)
{
  if (listBox(obj))
    closeList(obj);
  else
    openList(obj);
}

void ComboBoxBhv::openList(Object *obj)
{
  int n = int(obj->children.size());
  // The box's render element is needed too: its width goes into the list's minimum width and its
  // position into placeList.
  if (n < 2 || !obj->re)
    return;
  ObjScene &s = *obj->scene;
  bhv::ListCallScope scope;
  Object *lb = s.createObject(obj);
  s.registerObject(lb);
  // Held at once, since listBox(obj) is how the rest of the code, including handlers run from the
  // calls below, finds the list.
  hold(obj, listBoxId, lb);

  // A missing index selects option 0, but a stored -1, left by typing into an editable box, stays
  // -1 and marks nothing. An index past the end is cut to the last option.
  int sel = obj->dynProps.getInt(PROP_ITEM_SEL, 0);
  if (sel > n - 1)
    sel = n - 1;
  selectOption(obj, sel);

  // The options become the list's children while staying the box's own, so the same objects are in
  // both arrays until releaseOptions. Index i means the same option in either.
  lb->setChildren(obj->children);

  lb->setBehaviour("select");
  char min_w[32];
  // The width is an expression for the layout: a box 200 wide gives "200-padding.x", which leaves
  // out the list's horizontal padding.
  snprintf(min_w, sizeof(min_w), "%d-padding.x", obj->re->w);
  lb->setProp(PROP_MIN_WIDTH, min_w);
  lb->setProp(PROP_TAG, "listBox");
  lb->setPropKeyword(PROP_FLOW, KW_VERTICAL);
  lb->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
  lb->setProp(PROP_LEFT, "0");
  const char *align = obj->finalProps().getStr(optionAlignId);
  if (align)
    lb->setProp(PROP_TEXT_ALIGN, align);
  else
    lb->setPropKeyword(PROP_TEXT_ALIGN, KW_LEFT);
  // Drawn after the whole tree, over the objects that follow the box: as a property too, since
  // applying the list box's properties sets the mark from it.
  bhv::set_prop_kw(lb, PROP_ORDER_POPUP, KW_YES);
  lb->setStateBits(OS_ORDER_POPUP, 0);
  bhv::set_prop_kw(lb, PROP_MOUSE_FOCUSABLE, KW_YES);
  // Lifts the display value that hid the options in the closed box; closeList hides them again.
  for (Object *o : lb->children)
  {
    o->setProp(PROP_DISPLAY, nullptr);
    bhv::restyle(o);
  }
  const char *effect = obj->finalProps().getStr(PROP_EFFECT);
  lb->setProp(PROP_EFFECT_TIME, obj->finalProps().getStr(PROP_EFFECT_TIME));
  lb->setProp(PROP_EFFECT, obj->finalProps().getStr(PROP_EFFECT));
  // The effect can also have a numeric form in dynProps, which the text properties do not carry
  // over.
  int64_t effect_num;
  if (obj->dynProps.get64(PROP_EFFECT, effect_num))
    lb->dynProps.set(PROP_EFFECT, effect_num);
  bool has_effect = effect != nullptr;
  lb->markForApply();
  lb->applyProps(true, false);
  // Known only after the first apply: when the properties give the list no "notify", a default is
  // set and applied in a second pass.
  if (!lb->finalProps().getStr(PROP_NOTIFY))
  {
    lb->setPropKeyword(PROP_NOTIFY, KW_HASH);
    lb->markForApply();
    lb->applyProps(true, false);
  }
  // Applying attaches the list box behaviour, whose handlers may have closed the list again.
  if (listBox(obj) != lb)
    return;

  placeList(obj, lb);
  if (has_effect)
    s.regTransitionEffect(lb, false);

  // The focus is remembered before the list takes it, as a serial rather than a pointer, since
  // that object may be gone when the list closes.
  if (s.selObj)
    obj->dynProps.setInt(prevFocusedId, s.selObj->serial);
  s.selectObject(lb, false, false);

  obj->setCssStateBits(CS_EXPANDED, 0);
  bhv::restyle(obj);
  s.flags |= SF_CHANGED;
  // In this mode the layout is done now instead of waiting for the changed flag, so the list
  // already has its place when the selected option is scrolled to.
  if (s.flags & SF_IMMEDIATE_RECALC)
  {
    s.flags &= ~SF_CHANGED;
    s.applyRootProps(true);
    s.recalcRoot();
  }
  // The list is checked again because the steps above may have closed it, and sel may be -1 in an
  // editable box.
  if (listBox(obj) == lb && valid_index(lb, sel))
    lb->showChild(lb->children[sel], false);
}

void ComboBoxBhv::closeList(Object *obj)
{
  Object *lb = listBox(obj);
  if (!lb)
  {
    drop(obj, listBoxId);
    return;
  }
  bhv::ListCallScope scope;
  ObjScene &s = *obj->scene;
  // The handle goes first, so code run by the list's detach already finds this box closed and
  // cannot close it a second time.
  drop(obj, listBoxId);
  // The options have to leave the list before it is unregistered, because they live on as the
  // box's children.
  releaseOptions(obj, lb);
  s.unregisterObject(lb);
  for (Object *o : obj->children)
  {
    o->setPropKeyword(PROP_DISPLAY, KW_HIDE);
    bhv::restyle(o);
  }
  obj->setCssStateBits(0, CS_EXPANDED);
  bhv::restyle(obj);
  bhv::scene_changed(obj);
  int prev = obj->dynProps.getInt(prevFocusedId, -1);
  // The focus returns only if the remembered object still exists; then the serial is reset, so
  // that it is used once.
  if (prev != -1)
    if (Object *f = s.findObjectBySerial(prev))
    {
      s.selectObject(f, false, false);
      obj->dynProps.setInt(prevFocusedId, -1);
    }
}

void ComboBoxBhv::releaseOptions(Object *obj, Object *lb)
{
  // The list box's own detach restores what its attach saved of each option (it saved them
  // itself), so every option keeps exactly the levels this box pushed.
  lb->scene->detachBehaviours(lb);
  lb->clearChildren();
  // While the list was open it was the options' parent; the link goes back to the box.
  for (Object *o : obj->children)
    o->parent = obj;
}

void ComboBoxBhv::placeList(Object *obj, Object *lb)
{
  ObjScene &s = *obj->scene;
  // The list is measured first, since the choice of side compares its height with the room on the
  // screen.
  lb->recalcSize(false);
  lb->recalcPos(IPoint2i{obj->re->x, obj->re->y}, -1, -1, false);
  int offset = layout::eval_prop_int(obj, PROP_SCREEN_OFFSET, 0);
  int top = obj->re->y;
  int below = s.getRootSize().y - offset - top - obj->re->h;
  int above = top - offset;
  int h = lb->re ? lb->re->h : 0;
  // The list goes above only if there is more room there and it does not fit below. With a root
  // height of 1080, no offset and a box at y 900 of height 40, below is 140 and above 900: a list
  // of 300 opens upwards with a maximum height of 900, one of 100 stays below with a maximum of
  // 140.
  if (below < above && below < h)
  {
    lb->setProp(PROP_TOP, "-h-1");
    lb->setPropKeyword(listboxAlignId, KW_TOP);
    lb->dynProps.setInt(PROP_MAX_HEIGHT, above);
  }
  else
  {
    lb->setProp(PROP_TOP, "ph+1");
    lb->setPropKeyword(listboxAlignId, KW_BOTTOM);
    lb->dynProps.setInt(PROP_MAX_HEIGHT, below);
  }
  bhv::restyle(lb);
}

// Sizes the box to its largest option, width and height taken separately, so both may come from
// different options. The given id names a flag of value 1 that marks the first pass; that pass
// removes it and switches options still at display "none" to "hide".
void ComboBoxBhv::fitToOptions(Object *obj, int first_recalc_id)
{
  bool first = obj->dynProps.getInt(first_recalc_id, 0) == 1;
  if (first)
  {
    obj->dynProps.remove(first_recalc_id);
    bhv::scene_changed(obj);
  }
  int w = 0, h = 0;
  for (Object *o : obj->children)
  {
    if (o->re)
    {
      if (o->re->w > w)
        w = o->re->w;
      if (o->re->h > h)
        h = o->re->h;
    }
    if (first && (o->dynProps.stateFlags & OS_NONE))
    {
      o->setPropKeyword(PROP_DISPLAY, KW_HIDE);
      bhv::restyle(o);
    }
  }
  if (!obj->re)
    return;
  const IRenderElem &e = *obj->re;
  // A size fixed on the element is left alone, and so is a zero measure. Otherwise padding is
  // added: a widest option of 120 with 4 on either side gives 128.
  if (w > 0 && !(e.flags & RE_WIDTH_FIXED))
    obj->dynProps.setInt(PROP_WIDTH, w + e.padding[0] + e.padding[2]);
  if (h > 0 && !(e.flags & RE_HEIGHT_FIXED))
    obj->dynProps.setInt(PROP_HEIGHT, h + e.padding[1] + e.padding[3]);
}

// ---- input

int ComboBoxBhv::onMouseLeft(Object *obj, int x, int y, bool released, uint32_t flags)
{
  bhv::ListCallScope scope;
  int res = 0;
  // The button is offered the event first, with coordinates unchanged. Its answer is returned
  // unless a release over the box toggles the list.
  if (Object *b = button(obj))
  {
    uint8_t df = 0;
    res = obj->scene->hitTest(x, y, BM_MOUSE_LEFT, 1, int(flags & 0xFF), released, b, df);
  }
  if (!(flags & MF_MOVE_OUTSIDE))
  {
    if (released)
    {
      toggleList(obj);
      return BR_TAKEN | BR_TAKEN_GO_ON;
    }
    return res;
  }
  // Outside the box, a press or a release closes the list unless the point is in the list itself,
  // where the options have to stay clickable.
  Object *lb = listBox(obj);
  if (lb && !lb->pointInElem(x, y))
    closeList(obj);
  return res;
}

int ComboBoxBhv::onMouseButton(Object *obj, int x, int y, int button_bit, bool released, uint32_t flags)
{
  bhv::ListCallScope scope;
  // For this event only a release outside both box and list closes it; a press outside leaves it
  // open.
  if ((flags & MF_MOVE_OUTSIDE) && released)
    if (Object *lb = listBox(obj))
      if (!lb->pointInElem(x, y))
        closeList(obj);
  Object *b = button(obj);
  if (!b)
    return 0;
  uint8_t df = 0;
  return obj->scene->hitTest(x, y, BM_MOUSE_BUTTON, button_bit, int(flags & 0xFF), released, b, df);
}

int ComboBoxBhv::onMouseWheel(Object *obj, int x, int y, bool, uint32_t buttons)
{
  Object *b = button(obj);
  if (!b)
    return 0;
  uint8_t df = 0;
  return obj->scene->hitTest(x, y, BM_MOUSE_WHEEL, 0, int(buttons), false, b, df);
}

int ComboBoxBhv::onMouseMove(Object *obj, int x, int y, uint32_t flags)
{
  Object *b = button(obj);
  if (!b)
    return 0;
  uint8_t df = 0;
  return obj->scene->hitTest(x, y, BM_MOUSE_MOVE, 0, int(flags & 0xFF), false, b, df);
}

int ComboBoxBhv::onEvent(Object *obj, int event, Object *source, void *param, int extra)
{
  bhv::ListCallScope scope;
  Object *b = button(obj);
  switch (event)
  {
    case EV_CLICK:
      // Only a click of the box's own button toggles the list. Clicks from other sources are left
      // unhandled.
      if (source != b)
        return 0;
      toggleList(obj);
      bhv::restyle(obj);
      return BR_TAKEN;
    case EV_CLICK_REPEAT:
    case EV_PUSHED: return source && source == b ? BR_HANDLED : 0;
    case EV_SELECT:
    {
      // The source is an option, found by its place among the box's children; this works from the
      // open list because both hold the same objects. No source gives -1, which clears the
      // caption.
      int i = source ? int(obj->children.indexOf(source)) : -1;
      if (i != item_sel(obj))
      {
        obj->dynProps.setInt(PROP_ITEM_SEL, i);
        showSelected(obj, valid_index(obj, i) ? obj->children[i] : nullptr);
      }
      // The param decides whether the choice is final: with it the list closes and the user's
      // handler is told, without it only the index and the caption follow.
      if (param)
      {
        closeList(obj);
        // The user's handler may destroy the box, so obj must not be touched after the call unless
        // it is still alive.
        bhv::Alive alive(obj);
        if (obj->scene->userEventNotify)
          obj->scene->userEventNotify->onUserEvent(EV_SELECT, obj, param, extra);
        if (!alive.get())
          return BR_HANDLED;
      }
      bhv::restyle(obj);
      return BR_HANDLED;
    }
    case EV_ACTIVATE:
      if (!source)
        return 0;
      closeList(obj);
      keyPressedCombo = ObjHandle{};
      return BR_TAKEN;
    case EV_CHANGE_VALUE:
      if (source != obj)
        return 0;
      // The box's own text was changed, so it no longer stands for an option: all marks are
      // cleared and -1 is stored. With no option selected there is nothing to clear, but the
      // handler is still told.
      if (item_sel(obj) != -1 && obj->dynProps.has(PROP_ITEM_SEL))
      {
        for (Object *o : obj->children)
        {
          o->setProp(PROP_SELECTED, nullptr);
          bhv::restyle(o);
        }
        bhv::scene_changed(obj);
        obj->dynProps.setInt(PROP_ITEM_SEL, -1);
      }
      if (obj->scene->userEventNotify)
        obj->scene->userEventNotify->onUserEvent(EV_CHANGE_VALUE, obj, nullptr, extra);
      return BR_HANDLED;
    case EV_NAV: closeList(obj); return BR_TAKEN;
    default: return 0;
  }
}

void ComboBoxBhv::setPushed(Object *obj, bool pushed)
{
  Object *b = button(obj);
  if (!b)
    return;
  if (pushed)
    b->setCssStateBits(CS_PUSHED, 0);
  else
    b->setCssStateBits(0, CS_PUSHED);
  // Applied right away, so the button shows its new state without waiting for a later pass.
  b->markForApply();
  b->applyProps(true, false);
}

int ComboBoxBhv::activate(Object *obj, bool released)
{
  bhv::ListCallScope scope;
  setPushed(obj, !released);
  if (released)
    toggleList(obj);
  return BR_HANDLED;
}

void ComboBoxBhv::registerShortcuts(Object *obj)
{
  // As the text comes from the final properties and the hotkey id goes to dynProps, one name id
  // serves both. The defaults are "Down" and "Esc".
  const char *open = obj->finalProps().getStr(shortcutOpenId);
  obj->dynProps.setInt(shortcutOpenId, obj->scene->getHotkeyId(open ? open : "Down"));
  const char *close = obj->finalProps().getStr(shortcutCloseId);
  obj->dynProps.setInt(shortcutCloseId, obj->scene->getHotkeyId(close ? close : "Esc"));
}

void ComboBoxBhv::unregisterShortcuts(Object *obj)
{
  obj->dynProps.remove(shortcutOpenId);
  obj->dynProps.remove(shortcutCloseId);
}

int ComboBoxBhv::onShortcut(Object *obj, int key, bool pressed)
{
  // Set while a key is passed on to the list box. If that dispatch comes back to a combo box, it
  // ends here instead of going round in a loop.
  if (forwarding)
    return 0;
  bhv::ListCallScope scope;
  ObjScene &s = *obj->scene;
  Object *lb = listBox(obj);
  // Tested only while the list is closed, so with an open list the same key can go on to the list
  // box and move within it.
  if (!lb && s.hotkeyHasKey(obj->dynProps.getInt(shortcutOpenId, -1), key))
  {
    setPushed(obj, pressed);
    if (pressed)
    {
      keyPressedCombo = obj->handle();
    }
    else if (keyPressedCombo == obj->handle())
      toggleList(obj);
    return BR_TAKEN;
  }
  if (s.hotkeyHasKey(obj->dynProps.getInt(shortcutCloseId, -1), key))
  {
    // With the list closed the key is not taken, so others may use it. With it open the press is
    // swallowed and the release closes.
    if (!lb)
      return 0;
    if (pressed)
      return BR_TAKEN;
    keyPressedCombo = ObjHandle{};
    toggleList(obj);
    return BR_TAKEN;
  }
  if (!lb)
    return 0;
  int res = 0;
  forwarding = true;
  s.dispatchShortcut(lb, key, pressed, &res);
  forwarding = false;
  return res;
}

// ---- layout and drawing

void ComboBoxBhv::onLayout(Object *obj, uint32_t stage)
{
  if (!obj->re)
    return;
  bhv::ListCallScope scope;
  // The free objects are outside the normal walk over the children, so their properties, size and
  // position are worked out here. The button and the list start from the box's corner, the caption
  // from inside its left and top padding.
  IPoint2i at{obj->re->x, obj->re->y};
  if (stage == LAYOUT_BEFORE_CHILDREN)
  {
    if (Object *b = button(obj))
    {
      b->applyProps(true, false);
      b->recalcSize(false);
      b->recalcPos(at, -1, -1, false);
    }
    if (Object *c = clone(obj))
    {
      c->applyProps(true, false);
      c->recalcSize(false);
      c->recalcPos(IPoint2i{at.x + obj->re->padding[0], at.y + obj->re->padding[1]}, -1, -1, false);
    }
    return;
  }
  if (stage != LAYOUT_AFTER_CHILDREN)
    return;
  if (Object *lb = listBox(obj))
  {
    lb->applyProps(true, false);
    lb->recalcSize(false);
    lb->recalcPos(at, -1, -1, false);
  }
  // Comes after the children's layout because it reads their measured sizes.
  fitToOptions(obj);
}

bool ComboBoxBhv::onRender(Object *obj, int opacity, Tab<Object *> &deferred)
{
  Object *b = button(obj);
  if (!b)
    return false;
  if (IRenderElem *e = obj->re)
  {
    e->drawBackground(opacity);
    e->beginContentClip();
    if (e->isSelfVisible())
    {
      e->drawContent(opacity);
      if (Object *c = clone(obj))
      {
        // The caption is drawn with the flag raised for this call only. It is lowered afterwards
        // just when it was not set before: if had holds the bit, the mask becomes 0 and nothing is
        // cleared.
        uint32_t had = c->dynProps.stateFlags & OS_NOT_DRAWN_LISTED;
        c->setStateBits(OS_NOT_DRAWN_LISTED, 0);
        c->draw(deferred, 2);
        c->setStateBits(0, OS_NOT_DRAWN_LISTED & ~had);
      }
      b->draw(deferred, 2);
    }
    e->endContentClip();
    e->drawForeground(opacity);
  }
  // On top of everything: the list box is an "order-popup" object, drawn in the deferred pass.
  if (Object *lb = listBox(obj))
    lb->draw(deferred, 0);
  return true;
}

// ---- children

bool ComboBoxBhv::onChildAdded(Object *obj, Object *child, int index)
{
  bhv::ListCallScope scope;
  // Pairs with the pop that detach does for each option, so an option added later needs its level
  // as well.
  child->pushProps();
  obj->scene->insertChild(obj, child, index);
  child->setPropKeyword(PROP_DISPLAY, listBox(obj) ? KW_HIDE : KW_NONE);
  if (!child->finalProps().getStr(PROP_VALUE))
  {
    const char *text = child->finalProps().getStr(PROP_TEXT);
    child->setProp(PROP_VALUE, text ? text : child->ownProps().getStr(PROP_TEXT));
  }
  int sel = item_sel(obj);
  // Inserting at or before the selected option moves it up by one: with 2 selected, an insert at 1
  // makes it 3. An index below 0 shifts nothing.
  if (index >= 0 && sel >= index)
    obj->dynProps.setInt(PROP_ITEM_SEL, sel + 1);
  if (child->finalProps().getStr(PROP_SELECTED) || child->ownProps().getStr(PROP_SELECTED))
  {
    // An index below 0 or past the end means the last place. The real position is needed, since
    // selectOption compares it with the child indexes.
    int at = index < 0 || index >= obj->children.size() ? int(obj->children.size()) - 1 : index;
    selectOption(obj, at);
    showSelected(obj, child);
  }
  enableButton(obj);
  bhv::mark_changed(obj);
  return true;
}

bool ComboBoxBhv::onChildRemoved(Object *obj, int index)
{
  bhv::ListCallScope scope;
  int n = int(obj->children.size());
  // -1 asks for all options to be removed. Any other index out of range is reported and removes
  // nothing, yet the call still counts as handled.
  if (index != -1 && (index < 0 || index >= n))
  {
    obj->scene->reportError(REPORT_WARNING, "behaviour: '%s' error in removing children index", get_behaviour_name(this));
    return true;
  }
  Object *lb = listBox(obj);
  auto take = [&](int i) {
    Object *o = obj->takeChildAt(i);
    // While the list is open the option is one of the list box's children too.
    if (lb)
      lb->takeChild(o);
    o->parent = obj;
    bhv::destroy_removed(o);
  };
  if (index == -1)
  {
    // The caption and the index go before the options do, so neither refers to an option that is
    // being destroyed.
    showSelected(obj, nullptr);
    obj->dynProps.remove(PROP_ITEM_SEL);
    while (!obj->children.empty())
      take(int(obj->children.size()) - 1);
  }
  else
  {
    int sel = item_sel(obj);
    take(index);
    // Removing the selected option clears the selection instead of choosing a neighbour. Removing
    // one before it moves the index down: with 3 selected, removing 1 leaves 2.
    if (index == sel)
    {
      obj->dynProps.remove(PROP_ITEM_SEL);
      showSelected(obj, nullptr);
    }
    else if (index < sel)
      obj->dynProps.setInt(PROP_ITEM_SEL, sel - 1);
  }
  enableButton(obj);
  bhv::mark_changed(obj);
  return true;
}

// ---- commands

bool ComboBoxBhv::onCommand(Object *obj, const BhvCommand &c)
{
  if (c.in(BhvCmdFamily::Scroll))
    return false;
  // The data is an x, y pair, and only the open list is tested: a closed box answers false
  // wherever the point is.
  if (c.cmd == BhvCmd::PointTest)
  {
    Object *lb = listBox(obj);
    const int *p = static_cast<const int *>(c.data);
    return lb && p && lb->pointInElem(p[0], p[1]);
  }
  if (c.cmd == BhvCmd::Refresh && c.type == VT_BOOL)
  {
    // The free objects are not children, so a refresh has to be passed to each of them by hand, as
    // does the modal change below. Those that do not exist are skipped.
    for (Object *o : {listBox(obj), clone(obj), button(obj)})
      if (o)
        o->invalidateProps();
    return true;
  }
  if (c.cmd == BhvCmd::ModalChanged && c.type == VT_INT && c.data)
  {
    // Only the value 1 raises the counters; any other lowers them.
    bool inc = *static_cast<const int *>(c.data) == 1;
    for (Object *o : {listBox(obj), clone(obj), button(obj)})
      if (o)
      {
        if (inc)
          o->incModalCounter();
        else
          o->decModalCounter();
      }
    return true;
  }
  if (c.cmd == BhvCmd::GetObjectByIndex && c.data)
  {
    *static_cast<Object **>(c.data) = clone(obj);
    return true;
  }
  bhv::ListCallScope scope;
  int n = int(obj->children.size());
  bool editable = obj->dynProps.cssState & CS_EDITABLE_COMBO;
  if (c.cmd == BhvCmd::GetValue && c.data && (c.type == VT_INT || c.type == VT_TEXT))
  {
    int i = obj->dynProps.getInt(PROP_ITEM_SEL, 0);
    // An empty box fails when no index is stored, as the default 0 is not below n = 0. A stored -1
    // is an error except in an editable box, which can hold typed text with no option behind it.
    if ((i < 0 && !editable) || i >= n)
    {
      obj->scene->reportError(REPORT_WARNING, "behaviour: '%s' error in index of children", get_behaviour_name(this));
      return false;
    }
    // An editable box's value is its text, typed or taken from an option.
    if (c.type == VT_TEXT && editable)
      *static_cast<const char **>(c.data) = obj->finalProps().getStr(PROP_TEXT);
    else if (c.type == VT_TEXT)
      *static_cast<const char **>(c.data) = obj->children[i]->ownProps().getStr(PROP_VALUE);
    else
      *static_cast<int *>(c.data) = i;
    return true;
  }
  if (c.cmd == BhvCmd::SetValue && (c.type == VT_INT || c.type == VT_TEXT))
  {
    int i = -1;
    if (c.type == VT_INT)
    {
      i = c.data ? *static_cast<const int *>(c.data) : -1;
      if (i < 0 || i >= n)
      {
        obj->scene->reportError(REPORT_WARNING, "behaviour: '%s' error in index of children", get_behaviour_name(this));
        return false;
      }
    }
    else
    {
      const char *text = static_cast<const char *>(c.data);
      // The search ignores case and runs from the end, so of two options with equal values the
      // later one is taken. A text that matches none leaves the selection as it is and is not an
      // error.
      for (int k = n - 1; k >= 0 && i < 0; k--)
        if (obj->children[k]->finalProps().isStrNoCase(PROP_VALUE, text))
          i = k;
      if (i < 0)
        return true;
    }
    Object *o = obj->children[i];
    // The option already selected and shown is no change; a caption not yet (or no longer)
    // showing it is made, though the index matched.
    const bool shown = item_sel(obj) == i && caption_shows(obj, clone(obj), o, editable);
    selectOption(obj, i);
    if (!shown)
      showSelected(obj, o);
    // The handler is told on every successful match, even when the option was already selected and
    // shown.
    if (obj->scene->userEventNotify)
      obj->scene->userEventNotify->onUserEvent(EV_SELECT, obj, o, 2);
    return true;
  }
  return bhv::unsupported(this, obj, c);
}
} // namespace vxgui
