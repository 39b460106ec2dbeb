// "dropdown": a left press (or the access key) shows the popup child just below the object; a
// release outside the popup while the object holds the capture, or event 30, hides it.
#include "internal/bhvPopupHost.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

namespace vxgui
{
class DropDownBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "dropdown"))
      return false;
    eventMask = BM_MOUSE_LEFT | BM_CAPTURE_OUTSIDE | BM_DOUBLE_CLICK | BM_ACTIVATE | BM_CHILDREN;
    indexId = add_name_id("dropdown_behaviour_popup_obj_index");
    return true;
  }

  int attach(Object *obj) override { return bhv::attach_popup_host(obj, indexId); }
  void detach(Object *obj) override { bhv::detach_popup_host(obj, indexId); }

  int onMouseLeft(Object *obj, int x, int y, bool released, uint32_t flags) override
  {
    if (released)
    {
      if (!(flags & MF_MOVE_OUTSIDE))
        return 0;
      closePopup(obj, x, y);
      return BR_TAKEN | BR_TAKEN_GO_ON;
    }
    if (flags & MF_MOVE_OUTSIDE)
      return 0;
    openPopup(obj);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

  int onEvent(Object *obj, int event, Object *, void *, int) override
  {
    if (event != EV_CLOSE_POPUP)
      return 0;
    closePopup(obj, -1, -1);
    return BR_TAKEN;
  }

  int activate(Object *obj, bool released) override
  {
    if (!released)
      openPopup(obj);
    return BR_HANDLED;
  }

  bool onChildAdded(Object *obj, Object *child, int index) override
  {
    return bhv::popup_host_child_added(obj, child, index, indexId);
  }
  bool onChildRemoved(Object *obj, int index) override { return bhv::popup_host_child_removed(this, obj, index, indexId); }

  void openPopup(Object *obj)
  {
    Object *popup = bhv::popup_of(obj, indexId);
    if (!popup)
      return;
    popup->setPropInt(PROP_TOP, obj->re ? obj->re->h : 0);
    bhv::set_prop(popup, PROP_DISPLAY, nullptr);
    bhv::mark_changed(popup);
  }

  // (x, y) inside the popup keeps it open; -1, -1 closes it whatever the pointer.
  void closePopup(Object *obj, int x, int y)
  {
    Object *popup = bhv::popup_of(obj, indexId);
    if (!popup || (x >= 0 && y >= 0 && popup->pointInObj(x, y, false)))
      return;
    bhv::set_prop_kw(popup, PROP_DISPLAY, KW_NONE);
    bhv::mark_changed(popup);
  }

private:
  int32_t indexId = -1;
};

namespace
{
DropDownBhv instance;
}
IBehaviour &drop_down_bhv() { return instance; }
} // namespace vxgui
