// "popup": on an object of a popup, a press and release on it (while a higher object owns the
// press) asks the nearest drop-down or context menu above it to close (event 30).
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

namespace vxgui
{
class PopupBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "popup"))
      return false;
    eventMask = BM_MOUSE_LEFT | BM_CAPTURE_INSIDE;
    return true;
  }

  int onMouseLeft(Object *obj, int, int, bool released, uint32_t flags) override
  {
    if (!(flags & MF_CAPTURE_INSIDE) || (flags & MF_CAPTURE_OUTSIDE))
      return 0;
    if (!released)
      pressedSerial = obj->serial;
    else if (pressedSerial == obj->serial)
      obj->scene->notifyAncestors(obj, 1, false);
    return 0;
  }

private:
  // The object that got the last press (by serial: it may die before the release).
  int32_t pressedSerial = -1;
};

namespace
{
PopupBhv instance;
}
IBehaviour &popup_bhv() { return instance; }
} // namespace vxgui
