// "screenStick": an on-screen joystick. The object's first child is the base, its second the
// knob. A press moves the base under the pointer (kept on the screen), dragging moves the knob
// inside the ellipse inscribed in the base, and the knob's deflection is published as the
// object's ":x-axis" and ":y-axis" (-1..1; right gives a negative x, up a positive y). A
// release centres the knob and zeroes the axes.
//
// One stick is operated at a time: the working state is the instance's. The objects are held
// by weak handle, so a stick torn down mid-drag leaves nothing dangling.
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

#include <math.h>

namespace vxgui
{
namespace
{
// A press the input path delivers without taking the capture.
constexpr uint32_t MF_NO_CAPTURE = 0x10000000;

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
} // namespace

class ScreenStickBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "screenStick"))
      return false;
    eventMask = BM_MOUSE_LEFT | BM_MOUSE_MOVE | BM_LAYOUT_AFTER | BM_LAYOUT_MOVED;
    xAxisId = add_name_id(":x-axis");
    yAxisId = add_name_id(":y-axis");
    active = false;
    return true;
  }

  int attach(Object *obj) override
  {
    active = false;
    if (obj->children.size() < 2)
      return 0;
    bind(obj);
    obj->dynProps.setFloat(xAxisId, 0);
    obj->dynProps.setFloat(yAxisId, 0);
    return BR_TAKEN;
  }

  void detach(Object *obj) override
  {
    if (stick.get() != obj)
      return;
    active = false;
    bhv::release_capture(obj);
    stick.reset();
    base.reset();
    knob.reset();
  }

  void onLayout(Object *obj, uint32_t stage) override
  {
    if (!(stage & (LAYOUT_AFTER_CHILDREN | LAYOUT_MOVED)) || stick.get() != obj)
      return;
    measure(obj);
  }

  int onMouseLeft(Object *obj, int x, int y, bool released, uint32_t flags) override
  {
    // An object with fewer than two children has no stick.
    if (!obj->dynProps.has(xAxisId) || obj->children.size() < 2)
      return 0;
    if (!released)
      return press(obj, x, y, flags);
    if (stick.get() != obj)
      return 0;
    if (bhv::has_capture(obj))
      bhv::release_capture(obj);
    else if (!(flags & MF_NO_CAPTURE))
      return 0;
    active = false;
    Object *b = base.get(), *k = knob.get();
    if (b && k && b->re && k->re)
    {
      bhv::set_prop_point(k, PROP_POS, b->re->x + b->re->w / 2 - k->re->w / 2 - stickX,
        b->re->y + b->re->h / 2 - k->re->h / 2 - stickY);
      bhv::mark_changed(k);
    }
    obj->dynProps.setFloat(xAxisId, 0);
    obj->dynProps.setFloat(yAxisId, 0);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

  int onMouseMove(Object *obj, int x, int y, uint32_t) override
  {
    if (!active || stick.get() != obj)
      return 0;
    float dx, dy;
    clamp(float(x - centreX), float(y - centreY), dx, dy);
    update(obj, dx, dy);
    return 0;
  }

private:
  int press(Object *obj, int x, int y, uint32_t flags)
  {
    if (flags & MF_MOVE_OUTSIDE)
      return 0;
    // The pressed stick is the one operated (the last press wins): its own base and knob.
    if (stick.get() != obj)
    {
      bind(obj);
      measure(obj);
    }
    if (!(flags & MF_NO_CAPTURE))
      bhv::capture(obj);
    active = true;
    IPoint2i screen = obj->scene->getRootSize();
    centreX = x < radiusX ? radiusX : x;
    centreX = centreX > screen.x - radiusX ? screen.x - radiusX : centreX;
    centreY = y < radiusY ? radiusY : y;
    centreY = centreY > screen.y - radiusY ? screen.y - radiusY : centreY;
    float dx, dy;
    clamp(float(x - centreX), float(y - centreY), dx, dy);
    Object *b = base.get();
    if (b && b->re)
    {
      bhv::set_prop_point(b, PROP_POS, centreX - b->re->w / 2 - stickX, centreY - b->re->h / 2 - stickY);
      bhv::mark_changed(b);
    }
    update(obj, dx, dy);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

  void bind(Object *obj)
  {
    stick.set(obj);
    base.set(obj->children[0]);
    knob.set(obj->children[1]);
  }

  void measure(Object *obj)
  {
    if (Object *b = base.get(); b && b->re)
    {
      radiusX = b->re->w / 2;
      radiusY = b->re->h / 2;
    }
    if (obj->re)
    {
      stickX = obj->re->x;
      stickY = obj->re->y;
    }
  }

  // The offset limited to the ellipse of the base, in the pointer's direction.
  void clamp(float dx, float dy, float &out_x, float &out_y) const
  {
    float a = atan2f(dy, dx);
    float lx = float(radiusX) * fabsf(cosf(a)), ly = float(radiusY) * fabsf(sinf(a));
    out_x = clampf(dx, -lx, lx);
    out_y = clampf(dy, -ly, ly);
  }

  void update(Object *obj, float dx, float dy)
  {
    Object *k = knob.get();
    if (k && k->re)
    {
      bhv::set_prop_point(k, PROP_POS, int(float(centreX) + dx - float(k->re->w / 2) - float(stickX)),
        int(float(centreY) + dy - float(k->re->h / 2) - float(stickY)));
      bhv::mark_changed(k);
    }
    // A base without size gives no deflection (rather than a division by zero).
    obj->dynProps.setFloat(xAxisId, radiusX ? clampf(-dx / float(radiusX), -1, 1) : 0.0f);
    obj->dynProps.setFloat(yAxisId, radiusY ? clampf(-dy / float(radiusY), -1, 1) : 0.0f);
  }

  int32_t xAxisId = -1, yAxisId = -1;
  bool active = false;
  int32_t radiusX = 0, radiusY = 0;
  int32_t centreX = 0, centreY = 0;
  int32_t stickX = 0, stickY = 0;
  bhv::WeakSlot stick, base, knob;
};

namespace
{
ScreenStickBhv instance;
}
IBehaviour &screen_stick_bhv() { return instance; }
} // namespace vxgui
