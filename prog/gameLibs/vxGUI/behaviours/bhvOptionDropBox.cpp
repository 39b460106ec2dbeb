// "dropright-select": the children are options; the box shows a copy of the selected one and a
// drop button. Opening builds a modal panel to the box's right with a header, a sliding list of
// the same options, "accept" and "cancel", an arrow and a second copy; accepting takes the
// list's item, cancelling closes without a change.
#include "internal/bhvComboBox.h"
#include "internal/bhvOptionDropBox.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

#include <stdio.h>

namespace vxgui
{
namespace
{
using bhv::held;
using bhv::hold;

// The button, the copy and the panel are held by property and not among the box's children, so the
// box lays them out itself: properties first, then the size that depends on them, then the place.
void lay_out_at(Object *o, IPoint2i origin)
{
  o->applyProps(true, false);
  o->recalcSize(false);
  o->recalcPos(origin, -1, -1, false);
}

bool empty(const char *s) { return !s || !*s; }

// The re-entry guards are the scene's context's: scenes of two contexts forward apart.
GuiContext &world(const Object *o) { return *o->scene->context; }

// A flag held for the length of a scope.
struct Hold
{
  bool &flag;
  explicit Hold(bool &f) : flag(f) { flag = true; }
  // Clears the flag rather than restoring its earlier value, so a caller must test it before
  // taking a Hold. Early returns free it as well.
  ~Hold() { flag = false; }
};

// The box's own record: its list is open, it takes typed text.
struct BoxMarks : BhvData
{
  bool open = false, editable = false;
};
} // namespace

namespace
{
// The name of the numeric property marking the drop box's first pass, for the combo box's sizing.
int first_recalc_id = -1;
} // namespace

void option_drop_box_combo_fit(IBehaviour *, Object *box) { ComboBoxBhv::fitToOptions(box, first_recalc_id); }

// onLayout calls the fitting through this pointer, so another function with the same signature can
// take its place.
OptionDropBoxFitFn option_drop_box_fit_to_options = option_drop_box_combo_fit;

// One instance serves all boxes and keeps only name ids. Each box carries its state itself: the
// held panel, copy and button, the selected index in PROP_ITEM_SEL, and BoxMarks. A held panel is
// what the methods take as "open".
class OptionDropBoxBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "dropright-select"))
      return false;
    eventMask = 0x619F40FF;
    thisId = add_name_id(":option_drop_box_elemnt_this");
    buttonId = add_name_id("option_drop_box_elemnt_button");
    billetId = add_name_id(":option_drop_box_elemnt_billet");
    selectedId = add_name_id("option_drop_box_elemnt_selected");
    rootModalId = add_name_id("root-modal");
    // Read by the combo box's sizing, never set here.
    first_recalc_id = add_name_id("option_drop_box_elemnt_first_recalc");
    btnTypeId = add_name_id(":option_drop_box_elemnt_btn_type");
    quickFirstRunId = add_name_id("quick-first-run");
    shortcutActivateId = add_name_id("shortcutActivate");
    GuiContext &ctx = gui_context();
    ctx.optionDropLeftGuard = ctx.optionDropButtonGuard = ctx.optionDropShortcutGuard = ctx.optionDropAccessGuard = false;
    return true;
  }

  // ---- attach and detach

  int attach(Object *obj) override
  {
    ObjScene *s = obj->scene;
    s->reportError(REPORT_NOTE, "attached ComboBox");
    // The first snapshot of the box, popped last in detach to undo the changes below.
    obj->pushProps();
    if (empty(obj->finalProps().getStr(PROP_OPTION_ALIGN)))
      bhv::set_prop_kw(obj, PROP_TEXT_ALIGN, KW_LEFT);
    obj->setPropKeyword(PROP_FLOW, KW_VERTICAL);
    BoxMarks &marks = obj->bhvState<BoxMarks>(this);
    marks.editable = !empty(obj->finalProps().getStr(PROP_EDITABLE));
    if (marks.editable)
      obj->setPropKeyword(PROP_NOTIFY, KW_HASH);
    int sel = -1;
    // Walking from the end makes the last marked option win: with options 1 and 3 both marked, 3
    // is selected and 1 loses its mark.
    for (int64_t i = obj->children.size() - 1; i >= 0; i--)
    {
      Object *k = obj->children[i];
      k->pushProps();
      if (!empty(k->ownProps().getStr(PROP_SELECTED)))
      {
        if (sel < 0)
          sel = int(i);
        else
          k->setProp(PROP_SELECTED, nullptr);
      }
      giveValue(k);
      // The options stay children of the box but are not displayed; the box shows a copy of the
      // selected one.
      k->setPropKeyword(PROP_DISPLAY, KW_NONE);
      bhv::restyle(k);
    }
    // With nothing selected the property is removed, not set to -1, so its mere presence tells
    // whether there is a selection.
    if (sel >= 0)
      obj->dynProps.setInt(PROP_ITEM_SEL, sel);
    else
      obj->dynProps.remove(PROP_ITEM_SEL);
    showSelection(obj, sel >= 0 ? obj->children[sel] : nullptr);

    // The drop button is held under buttonId rather than appended, so it is not counted as an
    // option. Input, layout and drawing reach it through forward, onLayout and onRender.
    Object *b = s->createObject(obj);
    b->setProp(PROP_RE_TYPE, "9rect");
    b->setProp(PROP_TAG, "button");
    b->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
    b->setProp(PROP_FONT, obj->finalProps().getStr(PROP_FONT));
    b->setProp(PROP_COLOR, obj->finalProps().getStr(PROP_COLOR));
    b->setProp(PROP_RIGHT, "0");
    b->setProp(PROP_WIDTH, "ph");
    b->setProp(PROP_HEIGHT, "ph");
    s->registerObject(b);
    // Button types: 0 is cancel, 1 is accept, 2 is this drop button. buttonType reads them back.
    b->dynProps.setInt(btnTypeId, 2);
    // With fewer than two options there is nothing to choose; open refuses in the same case.
    b->enable(obj->children.size() > 1);
    b->setStateBits(OS_NOT_DRAWN_LISTED, 0);
    bhv::restyle(b);
    hold(obj, buttonId, b);
    obj->applyProps(true, false);
    bhv::mark_changed(obj);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

  void detach(Object *obj) override
  {
    unregisterShortcuts(obj);
    ObjScene *s = obj->scene;
    if (Object *b = held(obj, buttonId))
      s->unregisterObject(b);
    hold(obj, buttonId, nullptr);
    // An open panel is closed before the options' snapshots are popped, because open pushed one
    // more on top of attach's. The false keeps the focus where it is.
    if (held(obj, billetId))
      close(obj, false);
    hold(obj, billetId, nullptr);
    if (Object *copy = held(obj, selectedId))
      s->unregisterObject(copy);
    hold(obj, selectedId, nullptr);
    // Pops the snapshot that each option got at attach or in onChildAdded.
    for (int64_t i = obj->children.size() - 1; i >= 0; i--)
      obj->children[i]->popProps();
    obj->popProps();
  }

  // ---- selection shown in the box

  void showSelection(Object *obj, Object *option)
  {
    ObjScene *s = obj->scene;
    Object *copy = option ? s->cloneObject(option, obj, 25) : nullptr;
    Object *previous = held(obj, selectedId);
    // The slot takes the new copy before the old one is unregistered, so it never names an object
    // on its way out. A null option leaves the box without a copy.
    hold(obj, selectedId, copy);
    if (previous)
      s->unregisterObject(previous);
    if (!copy)
      return;
    s->registerObject(copy);
    // The clone comes from an option that may be marked selected and hidden, so both properties
    // are cleared for it to show.
    copy->setProp(PROP_SELECTED, nullptr);
    copy->setProp(PROP_DISPLAY, nullptr);
    copy->parent = obj;
    copy->setProp(PROP_TEXT_ALIGN, obj->finalProps().getStr(PROP_TEXT_ALIGN));
    bhv::restyle(copy);
  }

  void selectOption(Object *obj, int index)
  {
    // Exactly one option ends up marked. The index must be valid, because it is used on the
    // children directly below; the callers check it.
    for (int64_t i = obj->children.size() - 1; i >= 0; i--)
    {
      Object *k = obj->children[i];
      if (i == index)
        k->setPropKeyword(PROP_SELECTED, KW_YES);
      else
        k->setProp(PROP_SELECTED, nullptr);
      bhv::restyle(k);
    }
    bhv::scene_changed(obj);
    obj->dynProps.setInt(PROP_ITEM_SEL, index);
    showSelection(obj, obj->children[index]);
  }

  // ---- the panel

  Object *listOf(const Object *obj) const { return listIn(held(obj, billetId)); }
  // Finds the list by position, which ties it to open: the area is the panel's first child, and in
  // the area cancel, accept and header come before the list. Changing that order breaks accept,
  // the forwarding of shortcuts and the closing.
  static Object *listIn(const Object *panel)
  {
    if (!panel || panel->children.empty())
      return nullptr;
    Object *area = panel->children[0];
    return area->children.size() >= 4 ? area->children[3] : nullptr;
  }

  Object *makeChild(Object *parent, std::initializer_list<std::pair<int, const char *>> props)
  {
    Object *o = parent->scene->createObject(parent);
    for (const auto &p : props)
      o->setProp(p.first, p.second);
    parent->appendChild(o);
    return o;
  }

  bool open(Object *obj)
  {
    // An open box, or one with fewer than two options, stays as it is; callers use the false to
    // leave out their own refresh.
    if (held(obj, billetId) || obj->children.size() < 2)
      return false;
    ObjScene *s = obj->scene;
    Object *panel = s->createObject(obj);
    panel->setProp(PROP_TAG, "fadePlane");
    // In these expressions p is the panel and p.p the box, so the area starts at the box's right
    // edge and fills the rest of the panel within its padding.
    Object *area = makeChild(panel, {{PROP_TAG, "area"}, {PROP_LEFT, "p.p.pos.x+p.p.w"}, {PROP_TOP, "p.pos.y+p.padding.top"},
                                      {PROP_WIDTH, "pw+p.pos.x-(p.p.pos.x+p.p.w)-p.padding.right"},
                                      {PROP_HEIGHT, "ph+p.pos.y-(p.pos.y+p.padding.top)-p.padding.bottom"}});
    area->setPropKeyword(PROP_POSITION, KW_ROOT);
    // The loop value is at once the button's type and its place in the area: cancel is child 0 and
    // accept child 1.
    for (int type : {0, 1})
    {
      Object *b = makeChild(area,
        {{PROP_TAG, "button"}, {PROP_TEXT, type ? "accept" : "cancel"}, {PROP_ID, type ? "accept" : "cancel"},
          {PROP_LEFT, type ? "p.padding.left" : "p.padding.left+w+50"}, {PROP_BOTTOM, "p.padding.top"}});
      b->setPropKeyword(PROP_NOTIFY, KW_NOT_HASH);
      b->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
      b->dynProps.setInt(PROP_NOTIFY, 2);
      // The box by serial: a panel button never keeps its address.
      b->dynProps.setInt(thisId, obj->serial);
      b->dynProps.setInt(btnTypeId, type);
    }
    makeChild(area, {{PROP_TAG, "header"}, {PROP_TEXT, obj->finalProps().getStr(PROP_TEXT)}});
    const char *align = obj->finalProps().getStr(PROP_OPTION_ALIGN);
    Object *list = makeChild(area,
      {{PROP_TAG, "SlideListBox"}, {PROP_POS, "p.padding.left,p.padding.top"}, {PROP_HEIGHT, "ph-p.padding.y-60"},
        {quickFirstRunId, "yes"}, {PROP_FOCUS, "yes"}, {shortcutActivateId, ""}, {PROP_TEXT_ALIGN, align ? align : "left"}});
    // The list's own behaviours do the choosing and sliding; the box learns of it through events
    // and asks for the index in accept.
    list->setBehaviour("listbox+slide");
    list->setPropKeyword(PROP_FLOW, KW_VERTICAL);
    list->setPropKeyword(PROP_NOTIFY, KW_TILDE);
    list->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
    bhv::set_prop_kw(list, PROP_ORDER_POPUP, KW_YES);
    list->setStateBits(OS_ORDER_POPUP, 0);
    list->dynProps.setInt(PROP_NOTIFY, 2);

    // The panel shows its own copy of the selection, because onRender leaves out the box's copy
    // while the panel is open.
    Object *copy = held(obj, selectedId);
    Object *shown = copy ? s->cloneObject(copy, panel, 25) : s->createObject(panel);
    shown->setProp(PROP_SELECTED, nullptr);
    shown->setProp(PROP_DISPLAY, nullptr);
    shown->setProp(PROP_TEXT_ALIGN, obj->finalProps().getStr(PROP_TEXT_ALIGN));
    shown->setProp(PROP_TAG, "selectedObject");
    shown->setPropKeyword(PROP_POSITION, KW_ROOT);
    // Laid exactly over the box's copy when that has an element; otherwise the expression puts it
    // at the box's corner.
    if (copy && copy->re)
      shown->setPropPoint(PROP_POS, copy->re->x, copy->re->y);
    else
      shown->setProp(PROP_POS, "p.p.pos.x,p.p.pos.y");
    Object *arrow = s->createObject(panel);
    arrow->setProp(PROP_TEXT_ALIGN, obj->finalProps().getStr(PROP_TEXT_ALIGN));
    arrow->setProp(PROP_TAG, "arrow");
    arrow->setPropKeyword(PROP_POSITION, KW_ROOT);
    // The arrow covers the drop button in the same way, or else stands at the box's right edge.
    Object *button = held(obj, buttonId);
    if (button && button->re)
      arrow->setPropPoint(PROP_POS, button->re->x, button->re->y);
    else
      arrow->setProp(PROP_POS, "p.p.pos.x+p.p.w,p.p.pos.y");
    // Appended after the area, which must stay the first child for listIn.
    panel->appendChild(arrow);
    panel->appendChild(shown);
    s->registerObject(panel);

    // The marks are written anew from PROP_ITEM_SEL, since accept changes the index without
    // touching them. The list thus opens on the option the box shows.
    int sel = obj->dynProps.getInt(PROP_ITEM_SEL, -1);
    for (int64_t i = obj->children.size() - 1; i >= 0; i--)
    {
      Object *k = obj->children[i];
      // A fresh snapshot for this opening: closing restores it and the one taken at attach
      // stays for the detach.
      k->pushProps();
      if (i == sel)
        k->setPropKeyword(PROP_SELECTED, KW_YES);
      else
        k->setProp(PROP_SELECTED, nullptr);
      bhv::restyle(k);
    }
    bhv::scene_changed(obj);
    // The options hang in the list while remaining in the box's own children. That is why close
    // can walk them after the list is cleared and must set their parent back.
    for (Object *k : obj->children)
    {
      list->appendChild(k);
      k->setProp(PROP_DISPLAY, nullptr);
      bhv::restyle(k);
    }
    bhv::restyle(list);
    // Counted up here and down in close under the same condition, so the two stay balanced as long
    // as the property doesn't change while the panel is open.
    if (obj->finalProps().isStrOfs(rootModalId, KW_YES) && s->root)
      s->root->incModalCounter();
    s->beginModal(obj, nullptr);
    obj->bhvState<BoxMarks>(this).open = true;
    // From here on the methods see the box as open; the panel is complete and holds the options by
    // now.
    hold(obj, billetId, panel);
    bhv::scene_changed(obj);
    obj->applyProps(true, false);
    bhv::raise(obj, EV_CLICK, 1);
    return true;
  }

  // keep_focus: detach closes without moving the focus.
  void close(Object *obj, bool select_box = true)
  {
    Object *panel = held(obj, billetId);
    if (!panel)
      return;
    ObjScene *s = obj->scene;
    // The slot is emptied first, so anything that comes back here during the teardown finds the
    // box closed and returns.
    hold(obj, billetId, nullptr);
    if (Object *list = listIn(panel))
    {
      // The list's behaviours give the options back first, so that every snapshot they took
      // is restored before this one.
      s->detachBehaviours(list);
      // The options leave the list before the panel is unregistered, or they would go with it
      // though the box still uses them.
      list->clearChildren();
    }
    s->unregisterObject(panel);
    for (int64_t i = obj->children.size() - 1; i >= 0; i--)
    {
      Object *k = obj->children[i];
      // Removes the snapshot taken by open, then gives the option back to the box and hides it
      // again.
      k->popProps();
      k->parent = obj;
      k->setPropKeyword(PROP_DISPLAY, KW_HIDE);
      bhv::restyle(k);
    }
    s->endModal(obj);
    if (obj->finalProps().isStrOfs(rootModalId, KW_YES) && s->root)
      s->root->decModalCounter();
    // Focus returns to the box after a choice or a cancel, but not when detach closes.
    if (select_box)
      s->selectObject(obj, true, false);
    if (BoxMarks *m = obj->findBhvData<BoxMarks>(this))
      m->open = false;
    bhv::mark_changed(obj);
  }

  void toggle(Object *obj, bool to_open)
  {
    // Asking for the state the box is already in does nothing. Only a real closing tells the user
    // that the edit was cancelled.
    bool is_open = held(obj, billetId) != nullptr;
    if (!is_open && to_open)
    {
      if (open(obj))
        bhv::mark_changed(obj);
    }
    else if (is_open && !to_open)
    {
      close(obj);
      tellUser(obj, EV_CANCEL_EDIT, nullptr, 2);
    }
  }

  int accept(Object *obj, int data)
  {
    Object *list = listOf(obj);
    int index = 0;
    if (list)
      list->getValue(index);
    Object *option = list && index >= 0 && index < list->getChildCount() ? list->getChild(index) : nullptr;
    // Without a usable option the panel stays open and the selection is unchanged. The event still
    // counts as handled, and EV_R_CLICK is raised on the box instead.
    if (!list || !option || option->isDisabled() || index >= obj->children.size())
    {
      bhv::raise(obj, EV_R_CLICK, 1);
      return BR_HANDLED;
    }
    // Choosing the same option again doesn't rebuild the copy, but the panel closes and the user
    // is told all the same.
    if (index != obj->dynProps.getInt(PROP_ITEM_SEL, -1))
    {
      obj->dynProps.setInt(PROP_ITEM_SEL, index);
      showSelection(obj, obj->children[index]);
    }
    // Closed before the user is told, so that a listener finds the option back under the box and
    // may open it anew. The option pointer stays good, as the box keeps it among its children.
    close(obj);
    bhv::mark_changed(obj);
    tellUser(obj, EV_SELECT, option, data);
    return BR_HANDLED;
  }

  // ---- events

  int buttonType(Object *obj, Object *source) const
  {
    // Gives -1 for whatever isn't a button of this box, so events from other boxes' buttons are
    // left alone.
    if (!source)
      return -1;
    int type;
    if (!source->dynProps.get(btnTypeId, type))
      return -1;
    if (type == 2)
      return source == held(obj, buttonId) ? 2 : -1;
    // A panel button belongs to the box whose serial it carries.
    return source->dynProps.getInt(thisId, -1) == obj->serial ? type : -1;
  }

  int onEvent(Object *obj, int event, Object *source, void *, int extra) override
  {
    int type = buttonType(obj, source);
    switch (event)
    {
      case EV_CLICK:
        if (type == 0)
        {
          close(obj);
          tellUser(obj, EV_CANCEL_EDIT, nullptr, extra);
          return BR_TAKEN;
        }
        if (type == 2)
        {
          if (open(obj))
            bhv::mark_changed(obj);
          return BR_TAKEN;
        }
        if (type == 1)
          return accept(obj, extra);
        return 0;
      // Repeats and pushes of the box's own buttons are absorbed, so only the click itself acts.
      case EV_CLICK_REPEAT:
      case EV_PUSHED: return type >= 0 ? BR_HANDLED : 0;
      case EV_CHANGE_VALUE:
      case EV_DBL_CLICK:
      {
        Object *panel = held(obj, billetId);
        // A double click or a changed value accepts only when it comes from this box's own open
        // list.
        if (panel && source && source == listIn(panel))
          return accept(obj, extra);
        return 0;
      }
      // Closes whatever the source, without telling the user; on a closed box close does nothing,
      // yet the event is still taken.
      case EV_CANCEL_EDIT:
      case EV_NAV: close(obj); return BR_TAKEN;
      default: return 0;
    }
  }

  // ---- pointer

  int forward(Object *obj, int kind, int x, int y, int button_bit, uint32_t flags, bool released)
  {
    ObjScene *s = obj->scene;
    int res = 0;
    // The panel comes first and starts with no flags, so its objects handle the event normally;
    // the drop button gets it afterwards.
    if (Object *panel = held(obj, billetId))
    {
      uint8_t df = 0;
      res |= s->hitTest(x, y, kind, button_bit, int(flags), released, panel, df);
    }
    if (Object *b = held(obj, buttonId))
    {
      uint8_t df = 0x08; // handled already: the button only follows hover and push
      res |= s->hitTest(x, y, kind, button_bit, int(flags), released, b, df);
    }
    return res;
  }

  int onMouseLeft(Object *obj, int x, int y, bool released, uint32_t flags) override
  {
    // Hit testing the held objects can lead back into this handler; the guard makes the inner call
    // return at once instead of recursing.
    bool &guard = world(obj).optionDropLeftGuard;
    if (guard)
      return 0;
    // Read before forwarding, since the release may itself close the panel through accept or
    // cancel. Tested afterwards, the box would look closed and open again on the same click.
    bool was_open = held(obj, billetId) != nullptr;
    int res;
    {
      // The inner scope ends the hold before open runs, so the guard covers the forwarding only.
      Hold h(guard);
      res = forward(obj, BM_MOUSE_LEFT, x, y, 1, flags, released);
    }
    if (released && !(flags & MF_MOVE_OUTSIDE) && !was_open && open(obj))
      res |= BR_TAKEN | BR_TAKEN_GO_ON;
    return res;
  }
  int onMouseButton(Object *obj, int x, int y, int button_bit, bool released, uint32_t flags) override
  {
    bool &guard = world(obj).optionDropButtonGuard;
    if (guard)
      return 0;
    Hold h(guard);
    return forward(obj, BM_MOUSE_BUTTON, x, y, button_bit, flags, released);
  }
  int onMouseWheel(Object *obj, int x, int y, bool up, uint32_t buttons) override
  {
    int res = 0;
    // The wheel matters only to an open panel; a closed box leaves it to others.
    if (Object *panel = held(obj, billetId))
      res |= obj->scene->sendWheelTo(panel, x, y, up, int(buttons));
    return res;
  }
  int onMouseMove(Object *obj, int x, int y, uint32_t flags) override
  {
    return forward(obj, BM_MOUSE_MOVE, x, y, 0, flags, false);
  }

  // ---- layout

  void onLayout(Object *obj, uint32_t stage) override
  {
    if (!obj->re)
      return;
    IPoint2i at{obj->re->x, obj->re->y};
    // The held objects are placed before the children are laid out; the panel and the fitting to
    // the options wait for the other stage.
    if (stage == LAYOUT_BEFORE_CHILDREN)
    {
      if (Object *b = held(obj, buttonId))
        lay_out_at(b, at);
      // The copy sits inside the box's left and top padding, as content would.
      if (Object *copy = held(obj, selectedId))
        lay_out_at(copy, IPoint2i{at.x + obj->re->padding[0], at.y + obj->re->padding[1]});
      if (Object *panel = held(obj, billetId))
        if (Object *list = listIn(panel))
        {
          // The middle of the box, to which the list is asked to align: y 100 and height 40 give
          // 120.
          int y = obj->re->y + obj->re->getOuterSize().y / 2;
          list->sendBhvCommandAll(BhvCmd::AlignPoint, VT_INT, &y);
        }
      return;
    }
    if (Object *panel = held(obj, billetId))
      lay_out_at(panel, at);
    option_drop_box_fit_to_options(this, obj);
  }

  int activate(Object *obj, bool released) override
  {
    // The drop button shows the pushed state while the key is down; applying the properties at
    // once makes that visible without waiting for the next pass.
    if (Object *b = held(obj, buttonId))
    {
      if (released)
        b->setCssStateBits(0, CS_PUSHED);
      else
        b->setCssStateBits(CS_PUSHED, 0);
      bhv::restyle(b);
      b->applyProps(true, false);
    }
    if (!released)
      return BR_HANDLED;
    // The box opens when the key is released, and an open one isn't closed by it.
    if (!held(obj, billetId) && open(obj))
      bhv::mark_changed(obj);
    return BR_HANDLED;
  }

  int onAccessKey(Object *obj, int key, bool released) override
  {
    Object *panel = held(obj, billetId);
    bool &guard = world(obj).optionDropAccessGuard;
    // Access keys go to the objects of an open panel only; the guard stops the dispatch from
    // coming back in here.
    if (!panel || guard)
      return 0;
    Hold h(guard);
    int bits = 0;
    obj->scene->dispatchAccessKey(nullptr, panel, key, released ? 1 : 0, &bits);
    return bits;
  }

  void registerShortcuts(Object *obj) override
  {
    // "Enter" is used when the box names no hotkey of its own.
    const char *t = obj->finalProps().getStr(shortcutActivateId);
    obj->dynProps.setInt(shortcutActivateId, obj->scene->getHotkeyId(t ? t : "Enter"));
  }
  void unregisterShortcuts(Object *obj) override { obj->dynProps.remove(shortcutActivateId); }

  int onShortcut(Object *obj, int key, bool pressed) override
  {
    bool &guard = world(obj).optionDropShortcutGuard;
    if (guard)
      return 0;
    Hold h(guard);
    if (obj->scene->hotkeyHasKey(obj->dynProps.getInt(shortcutActivateId, -1), key))
    {
      // The press opens the box and the matching release is absorbed. A press that can't open it,
      // because it is open already or has too few options, gives 0.
      if (!pressed)
        return BR_HANDLED;
      return open(obj) ? BR_HANDLED : 0;
    }
    // Other keys go to the open list, so it can be driven from the keyboard while the box has the
    // focus.
    Object *panel = held(obj, billetId);
    Object *list = listIn(panel);
    if (!list)
      return 0;
    int bits = 0;
    obj->scene->dispatchShortcut(list, key, pressed ? 1 : 0, &bits);
    return bits;
  }

  // ---- children

  bool onChildAdded(Object *obj, Object *child, int index) override
  {
    // Taken before the option is changed, to match the snapshot that detach pops from each child.
    child->pushProps();
    obj->scene->insertChild(obj, child, index);
    child->setPropKeyword(PROP_DISPLAY, held(obj, billetId) ? KW_HIDE : KW_NONE);
    giveValue(child);
    int sel;
    // The index follows the selected option when one goes in at or before it: with 2 selected, an
    // insertion at 1 makes it 3. An append has a negative index and shifts nothing.
    if (index >= 0 && obj->dynProps.get(PROP_ITEM_SEL, sel) && sel >= index)
      obj->dynProps.setInt(PROP_ITEM_SEL, sel + 1);
    // The option's own properties are asked as well, because a new child has no final ones yet. An
    // option that arrives marked becomes the selection.
    if (!empty(child->finalProps().getStr(PROP_SELECTED)) || !empty(child->ownProps().getStr(PROP_SELECTED)))
    {
      const int n = int(obj->children.size());
      selectOption(obj, index >= 0 && index < n ? index : n - 1);
    }
    if (obj->children.size() >= 2)
      if (Object *b = held(obj, buttonId))
        b->enable(true);
    bhv::restyle(child);
    return true;
  }

  // Removing an option below the selection moves "itemSel" down with it, so that it keeps
  // naming the option that was selected (and its copy in the box stays true).
  bool onChildRemoved(Object *obj, int index) override
  {
    ObjScene *s = obj->scene;
    // An index of -1 removes all options, from the last until takeChildAt gives null. The copy and
    // the index go first.
    if (index == -1)
    {
      showSelection(obj, nullptr);
      obj->dynProps.remove(PROP_ITEM_SEL);
      while (Object *k = obj->takeChildAt(int(obj->children.size()) - 1))
        ObjScene::destroyObject(k);
    }
    else if (index < -1 || index >= obj->children.size())
      s->reportError(REPORT_WARNING, "behaviour: '%s' error in removing children index", get_behaviour_name(this));
    else
    {
      int sel;
      bool has_sel = obj->dynProps.get(PROP_ITEM_SEL, sel);
      // Removing the selected option leaves the box with no selection and no copy; none of the
      // neighbours takes its place.
      if (has_sel && sel == index)
      {
        obj->dynProps.remove(PROP_ITEM_SEL);
        showSelection(obj, nullptr);
      }
      else if (has_sel && index < sel)
        obj->dynProps.setInt(PROP_ITEM_SEL, sel - 1);
      ObjScene::destroyObject(obj->takeChildAt(index));
    }
    // The button is disabled again once there is no choice left, the counterpart of the enabling
    // in onChildAdded.
    if (obj->children.size() < 2)
      if (Object *b = held(obj, buttonId))
        b->enable(false);
    return true;
  }

  // ---- commands and drawing

  bool onCommand(Object *obj, const BhvCommand &c) override
  {
    const int n = int(obj->children.size());
    if (c.in(BhvCmdFamily::Scroll))
      return false;
    switch (c.cmd)
    {
      // The type of the data picks the meaning: a number is an option's index, text is an option's
      // value, and a boolean opens or closes the panel.
      case BhvCmd::SetValue:
        if (c.type == VT_INT || c.type == VT_TEXT)
        {
          int index = -1;
          if (c.type == VT_INT)
          {
            index = *static_cast<int *>(c.data);
            if (index < 0 || index >= n)
            {
              indexError(obj);
              return false;
            }
          }
          else
          {
            // Searched from the end, so of several options with the same value the last is taken.
            for (int i = n - 1; i >= 0 && index < 0; i--)
              if (obj->children[i]->finalProps().isStr(PROP_VALUE, static_cast<const char *>(c.data)))
                index = i;
            // An unknown value changes nothing but counts as handled, unlike an index out of
            // range, which is reported and gives false.
            if (index < 0)
              return true;
          }
          selectOption(obj, index);
          tellUser(obj, EV_SELECT, obj->children[index], 2);
          return true;
        }
        if (c.type == VT_BOOL)
        {
          toggle(obj, *static_cast<uint8_t *>(c.data) != 0);
          return true;
        }
        break;
      case BhvCmd::GetValue:
        if (c.type == VT_INT || c.type == VT_TEXT)
        {
          // Without a selection the index reads as 0, so a box with options answers 0. An empty
          // box gives false, and without a warning.
          int sel = obj->dynProps.getInt(PROP_ITEM_SEL, 0);
          const BoxMarks *marks = obj->findBhvData<BoxMarks>(this);
          bool editable = marks && marks->editable;
          bool bad = (sel < 0 && !editable) || sel >= n;
          if (bad && n > 0)
            indexError(obj);
          if (bad)
            return false;
          // An editable box answers text requests with its own text. Otherwise it is the selected
          // option's value, or null when nothing is selected.
          if (c.type == VT_INT)
            *static_cast<int *>(c.data) = sel;
          else if (editable)
            *static_cast<const char **>(c.data) = obj->finalProps().getStr(PROP_TEXT);
          else
            *static_cast<const char **>(c.data) =
              obj->dynProps.has(PROP_ITEM_SEL) && sel >= 0 ? obj->children[sel]->ownProps().getStr(PROP_VALUE) : nullptr;
          return true;
        }
        break;
      case BhvCmd::Refresh:
        if (c.type != VT_BOOL)
          break;
        // The held objects aren't among the children, so the refresh is passed on to them by hand.
        for (int id : {billetId, selectedId, buttonId})
          if (Object *o = held(obj, id))
            o->invalidateProps();
        if (!held(obj, billetId))
          *static_cast<uint8_t *>(c.data) = 0;
        return true;
      case BhvCmd::ModalChanged:
        if (c.type != VT_INT)
          break;
        for (int id : {billetId, selectedId, buttonId})
          if (Object *o = held(obj, id))
          {
            if (*static_cast<int *>(c.data) == 1)
              o->incModalCounter();
            else
              o->decModalCounter();
          }
        // The counters of the held objects are adjusted, and the false lets the command go on.
        return false;
      // The copy shown in the box is returned whatever index was asked for; it is null with no
      // selection.
      case BhvCmd::GetObjectByIndex: *static_cast<Object **>(c.data) = held(obj, selectedId); return true;
      case BhvCmd::LayoutQuery:
      {
        const LayoutQuery *q = static_cast<const LayoutQuery *>(c.data);
        if (!q || !q->child)
          return false;
        // True for the box's copy while the panel is closed, and for a child that has no element.
        return (!held(obj, billetId) && q->child == held(obj, selectedId)) || !q->child->re;
      }
      case BhvCmd::PointTest:
      {
        Object *panel = held(obj, billetId);
        const IPoint2i *p = static_cast<const IPoint2i *>(c.data);
        return panel && p && panel->pointInElem(p->x, p->y);
      }
      default: break;
    }
    return bhv::unsupported(this, obj, c);
  }

  bool onRender(Object *obj, int opacity, Tab<Object *> &deferred) override
  {
    Object *b = held(obj, buttonId);
    if (!b)
      return false;
    Object *panel = held(obj, billetId);
    if (IRenderElem *e = obj->re)
    {
      e->drawBackground(opacity);
      e->beginContentClip();
      if (e->isSelfVisible())
      {
        e->drawContent(opacity);
        // While the panel is open its own copy stands in for this one, so drawing both is avoided.
        if (Object *copy = held(obj, selectedId); copy && !panel)
        {
          // The bit is set for this one draw and cleared afterwards only if it wasn't set before.
          uint32_t had = copy->dynProps.stateFlags & OS_NOT_DRAWN_LISTED;
          copy->setStateBits(OS_NOT_DRAWN_LISTED, 0);
          copy->draw(deferred, 0);
          copy->setStateBits(0, OS_NOT_DRAWN_LISTED & ~had);
        }
        b->draw(deferred, 0);
      }
      e->endContentClip();
      e->drawForeground(opacity);
    }
    // The panel is handed to the deferred list instead of being drawn here, so it isn't cut by the
    // box's content clip.
    if (panel)
      deferred.push_back(panel);
    return true;
  }

private:
  // An option without a value takes its text as the value, so that it can be found and reported by
  // text in onCommand.
  static void giveValue(Object *k)
  {
    if (empty(k->finalProps().getStr(PROP_VALUE)))
    {
      // A child just added has no final properties yet: its own text then.
      const char *t = k->finalProps().getStr(PROP_TEXT);
      k->setProp(PROP_VALUE, t ? t : k->ownProps().getStr(PROP_TEXT));
    }
  }
  void indexError(Object *obj)
  {
    obj->scene->reportError(REPORT_WARNING, "behaviour: '%s' error in index of children", get_behaviour_name(this));
  }
  static void tellUser(Object *obj, int event, Object *other, int data)
  {
    if (ObjScene::IUserEventNotify *u = obj->scene->userEventNotify)
      u->onUserEvent(event, obj, other, data);
  }

  // Name ids, the same for all boxes. buttonId, billetId and selectedId name the slots through
  // which a box holds its button, panel and copy.
  int32_t thisId = -1, buttonId = -1, billetId = -1, selectedId = -1, rootModalId = -1, btnTypeId = -1, quickFirstRunId = -1,
          shortcutActivateId = -1;
};

namespace
{
OptionDropBoxBhv instance;
}
IBehaviour &option_drop_box_bhv() { return instance; }
bool option_drop_box_open(const Object *box)
{
  // The instance's address is the key to the record; an object without this behaviour has none and
  // counts as closed.
  const BoxMarks *m = box->findBhvData<BoxMarks>(&instance);
  return m && m->open;
}
} // namespace vxgui
