// "touchArea": marks an object as a touch area. Attached, the object carries its two touch
// values (the scripts read and write them through their property ids); detached, it loses them.
#include "internal/bhvStd.h"

#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiObject.h>

namespace vxgui
{
class TouchAreaBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "touchArea"))
      return false;
    eventMask = 0;
    areaId = add_name_id("touch-area-id");
    activatedId = add_name_id(":touch-area-activated");
    return true;
  }

  int attach(Object *obj) override
  {
    obj->dynProps.setInt(areaId, 0);
    obj->dynProps.setInt(activatedId, 0);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

  void detach(Object *obj) override
  {
    obj->dynProps.remove(areaId);
    obj->dynProps.remove(activatedId);
  }

private:
  int32_t areaId = -1;
  int32_t activatedId = -1;
};

namespace
{
TouchAreaBhv instance;
}
IBehaviour &touch_area_bhv() { return instance; }
} // namespace vxgui
