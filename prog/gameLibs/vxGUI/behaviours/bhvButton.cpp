// "button": presses and releases of the mouse, the activation shortcut (Space unless the
// object names another), an access key or event 33 push the button and raise "pushed",
// "click", "click_repeat", "dbl_click" and "r_click".
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

namespace vxgui
{
namespace
{
// A press that must not take the capture (the input path sets it).
constexpr uint32_t MF_NO_CAPTURE = 0x10000000;
// The events a button holding the capture gets for the pointer inside and outside it. Only the
// button that holds the capture has them in its object's mask: the scene offers them to every
// object whose mask has them, for every press and release anywhere, and a button that does
// not hold the capture does nothing with them.
constexpr uint32_t CAPTURE_BITS = BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE;
} // namespace

class ButtonBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "button"))
      return false;
    eventMask = BM_MOUSE_LEFT | BM_MOUSE_BUTTON | BM_DOUBLE_CLICK | BM_KEY_UP | BM_KEY_DOWN | BM_ACTIVATE | BM_FOCUS_LOST |
                BM_SHORTCUT;
    shortcutActivateId = add_name_id("shortcutActivate");
    keyPressed.clear();
    return true;
  }

  int onMouseLeft(Object *obj, int, int, bool released, uint32_t flags) override
  {
    if (!released)
    {
      if (flags & MF_MOVE_OUTSIDE)
        return 0;
      if (!(flags & MF_NO_CAPTURE))
      {
        bhv::capture(obj);
        addEventMask(obj, CAPTURE_BITS);
      }
      bhv::raise(obj, EV_PUSHED, 0);
      return BR_TAKEN | BR_TAKEN_GO_ON;
    }
    bool captured = bhv::has_capture(obj);
    if (captured)
    {
      obj->scene->captureRequest = nullptr;
      removeEventMask(obj, CAPTURE_BITS);
    }
    if (flags & MF_CAPTURE_OUTSIDE)
      return 0;
    if (!captured && !(flags & MF_NO_CAPTURE))
      return 0;
    bhv::raise(obj, (flags & MF_DOUBLE_CLICK) ? EV_DBL_CLICK : EV_CLICK, 0);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

  int onMouseButton(Object *obj, int, int, int button_bit, bool released, uint32_t flags) override
  {
    if (button_bit != 2 || !released || (flags & MF_CAPTURE_OUTSIDE))
      return 0;
    uint8_t one = 1;
    bhv::raise(obj, EV_R_CLICK, 0, &one);
    return BR_TAKEN;
  }

  int onEvent(Object *obj, int event, Object *, void *param, int) override
  {
    if (event != EV_BUTTON_KEY || !param)
      return 0;
    return setKeyPressed(obj, *static_cast<const uint8_t *>(param) != 0);
  }

  int activate(Object *obj, bool released) override { return setKeyPressed(obj, !released); }

  int onShortcut(Object *obj, int key, bool pressed) override
  {
    if (!obj->scene->hotkeyHasKey(obj->dynProps.getInt(shortcutActivateId, -1), key))
      return 0;
    return setKeyPressed(obj, pressed);
  }

  void registerShortcuts(Object *obj) override
  {
    const char *text = obj->finalProps().getStr(shortcutActivateId);
    obj->dynProps.setInt(shortcutActivateId, obj->scene->getHotkeyId(text ? text : "Space"));
  }

  void unregisterShortcuts(Object *obj) override
  {
    obj->dynProps.remove(shortcutActivateId);
    if (forget(obj))
      release(obj);
  }

  void detach(Object *obj) override
  {
    if (obj->scene->captureRequest == obj)
    {
      obj->scene->captureRequest = nullptr;
      removeEventMask(obj, CAPTURE_BITS);
    }
    int64_t i = keyPressed.indexOf(obj->serial);
    if (i >= 0)
      keyPressed.erase(i);
    unregisterShortcuts(obj);
  }

  int onFocusNotify(Object *, Object *obj, uint32_t kind) override
  {
    if (kind != BM_FOCUS_LOST || !forget(obj))
      return 0;
    release(obj);
    bhv::trace_changed(obj);
    bhv::mark_changed(obj);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

  // A key pushes (pressed) or lets go of the button.
  int setKeyPressed(Object *obj, bool pressed)
  {
    bool done = true;
    int event;
    if (pressed)
    {
      transition(obj);
      if (obj->dynProps.cssState & CS_PUSHED)
        event = EV_CLICK_REPEAT;
      else
      {
        if (keyPressed.size() == keyPressed.capacity())
          keyPressed.reserve((keyPressed.size() / 16 + 1) * 16);
        keyPressed.push_back(obj->serial);
        obj->setCssStateBits(CS_PUSHED, 0);
        event = EV_PUSHED;
      }
    }
    else
    {
      done = forgetLast(obj);
      event = EV_CLICK;
      if (done)
      {
        obj->setCssStateBits(0, CS_PUSHED);
        transition(obj);
      }
    }
    // The handler of the event may destroy the button: nothing touches it then.
    bhv::WeakSlot alive;
    alive.set(obj);
    if (done)
      bhv::raise(obj, event, 0);
    bool valid = alive.get() != nullptr;
    alive.reset();
    if (!valid)
      return BR_HANDLED;
    if (!done)
    {
      obj->scene->reportError(REPORT_NOTE, "bhvButton key not precessed: [%s][%s]", obj->ownProps().getStr(PROP_NAME),
        pressed ? "down" : "up");
      return 0;
    }
    bhv::trace_changed(obj);
    bhv::mark_changed(obj);
    return BR_HANDLED;
  }

private:
  static void transition(Object *obj)
  {
    if (obj->dynProps.stateFlags & OS_BY_TRANSITION)
      obj->scene->regTransitionEffect(obj, false);
  }
  // The pushed look goes without an event (the key was lost, not released).
  static void release(Object *obj)
  {
    obj->setCssStateBits(0, CS_PUSHED);
    transition(obj);
  }
  // Drops the object's serial from the held list; true when it was there.
  bool forget(const Object *obj)
  {
    int64_t i = keyPressed.indexOf(obj->serial);
    if (i < 0)
      return false;
    keyPressed.erase(i);
    return true;
  }
  bool forgetLast(const Object *obj)
  {
    for (int64_t i = keyPressed.size() - 1; i >= 0; i--)
      if (keyPressed[i] == obj->serial)
      {
        keyPressed.erase(i);
        return true;
      }
    return false;
  }

  int32_t shortcutActivateId = -1;
  // Serials of the buttons a key holds down (one list for every button).
  Tab<int32_t> keyPressed;
};

namespace
{
ButtonBhv instance;
}
IBehaviour &button_bhv() { return instance; }
} // namespace vxgui
