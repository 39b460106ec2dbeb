// "contex-menu": a right press shows the popup child at the pointer, kept inside the root; its
// hotkey toggles it at the selected object. The popup takes the selection while open and gives
// it back when it is closed by key or by event 30.
#include "internal/bhvPopupHost.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

namespace vxgui
{
// One instance serves all objects with this behaviour: what belongs to an object is kept in its
// dynProps under the ids below, while the selection to give back is a single field shared by them
// all.
class ContexMenuBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "contex-menu"))
      return false;
    eventMask = BM_MOUSE_LEFT | BM_MOUSE_BUTTON | BM_CAPTURE_OUTSIDE | BM_DOUBLE_CLICK | BM_ACTIVATE | BM_LAYOUT_AFTER |
                BM_CHILDREN | BM_SHORTCUT;
    indexId = add_name_id("contex_menu_behaviour_popup_obj_index");
    shortcutActivateId = add_name_id("shortcutActivate");
    return true;
  }

  int attach(Object *obj) override { return bhv::attach_popup_host(obj, indexId); }
  void detach(Object *obj) override
  {
    unregisterShortcuts(obj);
    bhv::detach_popup_host(obj, indexId);
  }

  int onMouseLeft(Object *obj, int x, int y, bool released, uint32_t) override
  {
    // A press inside the open popup passes the hit test in closeMenu and changes nothing. The
    // answer is 0 even when the menu closes, so the press is not claimed here.
    if (!released)
      closeMenu(obj, x, y);
    return 0;
  }

  int onMouseButton(Object *obj, int x, int y, int button_bit, bool released, uint32_t flags) override
  {
    if (button_bit != 2)
      return 0;
    // A release outside goes through the same hit test, so letting go over the popup keeps it
    // open.
    if (released && (flags & MF_MOVE_OUTSIDE))
    {
      closeMenu(obj, x, y);
      return BR_TAKEN | BR_TAKEN_GO_ON;
    }
    if (!released && !(flags & MF_MOVE_OUTSIDE))
    {
      IPoint2i at = obj->getPos();
      // openMenu wants an offset from the object: a pointer at 310 over an object at 300 gives 10.
      openMenu(obj, int16_t(x - at.x), int16_t(y - at.y));
      return BR_TAKEN | BR_TAKEN_GO_ON;
    }
    return 0;
  }

  int onEvent(Object *obj, int event, Object *, void *, int) override
  {
    if (event != EV_CLOSE_POPUP)
      return 0;
    closeMenu(obj, -1, -1);
    return BR_TAKEN;
  }

  // Repeats the edge test of openMenu with the size the popup has after layout, which openMenu may
  // not have known.
  void onLayout(Object *obj, uint32_t) override
  {
    Object *popup = bhv::popup_of(obj, indexId);
    if (!popup || popup->isHidden() || !popup->re)
      return;
    IPoint2i root = obj->scene->getRootSize(), outer = popup->re->getOuterSize();
    IRenderElem &e = *popup->re;
    bool moved = false;
    // The popup flips by its whole width instead of sliding: with a root 1920 wide, a popup 200
    // wide at 1800 would end at 2000, so it moves to 1600.
    if (root.x < e.x + outer.x)
    {
      e.x -= outer.x;
      moved = true;
    }
    if (root.y < e.y + outer.y)
    {
      e.y -= outer.y;
      moved = true;
    }
    // Only a popup that moved is marked, so a layout that already fits causes no further change.
    if (!moved)
      return;
    IPoint2i at = obj->getPos();
    // The element is placed in root coordinates but PROP_POS is relative to the host, hence the
    // subtraction.
    bhv::set_prop_point(popup, PROP_POS, e.x - at.x, e.y - at.y);
    bhv::mark_changed(popup);
  }

  int activate(Object *obj, bool released) override
  {
    // Acts on the release, while onShortcut acts on the press.
    if (!released)
      return BR_TAKEN;
    openMenu(obj, -1, -1);
    return BR_HANDLED;
  }

  void registerShortcuts(Object *obj) override
  {
    Object *popup = bhv::popup_of(obj, indexId);
    if (!popup)
      return;
    // The hotkey text is read from the popup, but its id is stored on the host, where onShortcut
    // looks it up.
    const char *text = popup->finalProps().getStr(shortcutActivateId);
    obj->dynProps.setInt(shortcutActivateId, obj->scene->getHotkeyId(text ? text : ""));
  }

  void unregisterShortcuts(Object *obj) override { obj->dynProps.remove(shortcutActivateId); }

  int onShortcut(Object *obj, int key, bool pressed) override
  {
    if (!obj->scene->hotkeyHasKey(obj->dynProps.getInt(shortcutActivateId, -1), key))
      return 0;
    // The release is taken without toggling, so one stroke does not open the menu and close it
    // again.
    if (!pressed)
      return BR_TAKEN;
    if (Object *popup = bhv::popup_of(obj, indexId))
    {
      if (popup->isHidden())
        openMenu(obj, -1, -1);
      else
        closeMenu(obj, -1, -1);
    }
    return BR_HANDLED;
  }

  bool onChildAdded(Object *obj, Object *child, int index) override
  {
    return bhv::popup_host_child_added(obj, child, index, indexId);
  }
  bool onChildRemoved(Object *obj, int index) override { return bhv::popup_host_child_removed(this, obj, index, indexId); }

  // (x, y) relative to the object's element; -1 places the menu at the selected object.
  void openMenu(Object *obj, int x, int y)
  {
    Object *popup = bhv::popup_of(obj, indexId);
    if (!popup)
      return;
    ObjScene &s = *obj->scene;
    IPoint2i at = obj->re ? obj->getPos() : IPoint2i{0, 0};
    popup->setPropInt(PROP_TOP, obj->re ? obj->re->h : 0);
    bhv::set_prop(popup, PROP_DISPLAY, nullptr);
    // One coordinate of -1 is enough to drop both. If the selected object or the host has no
    // element, the offset stays 0, 0.
    if (x == -1 || y == -1)
    {
      x = y = 0;
      if (s.selObj && s.selObj->re && obj->re)
      {
        x = s.selObj->re->x - at.x;
        y = s.selObj->re->y - at.y;
      }
    }
    // A popup without an element counts as size 0 and is not flipped here; onLayout corrects it
    // later.
    IPoint2i root = s.getRootSize(), outer = popup->re ? popup->re->getOuterSize() : IPoint2i{0, 0};
    if (x + outer.x + at.x > root.x)
      x -= outer.x;
    if (y + outer.y + at.y > root.y)
      y -= outer.y;
    bhv::set_prop_point(popup, PROP_POS, x, y);
    bhv::mark_changed(popup);
    // Must be read before selectObject below makes the popup the selection. A serial is kept, not
    // a pointer, because the object may be deleted while the menu is open.
    previousSelectionSerial = s.selObj ? s.selObj->serial : -1;
    s.selectObject(popup, true, true);
  }

  // A press at (x, y) inside the menu leaves it open; (-1, -1), a close by key or by request,
  // gives the selection back.
  void closeMenu(Object *obj, int x, int y)
  {
    Object *popup = bhv::popup_of(obj, indexId);
    if (!popup || (x >= 0 && y >= 0 && popup->pointInObj(x, y, false)))
      return;
    bhv::set_prop_kw(popup, PROP_DISPLAY, KW_NONE);
    bhv::mark_changed(popup);
    // A close by pointer skips this and leaves the selection alone.
    if (x == -1 && y == -1)
      obj->scene->selectObject(obj->scene->findObjectBySerial(previousSelectionSerial, obj), true, true);
    previousSelectionSerial = -1;
  }

private:
  int32_t indexId = -1, shortcutActivateId = -1;
  int32_t previousSelectionSerial = -1;
};

namespace
{
ContexMenuBhv instance;
}
IBehaviour &contex_menu_bhv() { return instance; }
} // namespace vxgui
