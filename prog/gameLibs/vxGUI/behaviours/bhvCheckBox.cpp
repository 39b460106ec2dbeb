// "check": an on/off value in the own "value" ("yes" or absent), toggled by a click, the
// activation shortcut, an access key or the set-value command and set or cleared by two more
// shortcuts; the "checked" state and an optional text per state follow it.
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

namespace vxgui
{
// One shared instance serves all check boxes, so it holds just name ids; what belongs to one box
// lives in that object's properties. Input and commands meet in setChecked, which writes the value
// first and then makes the state bit and the text follow it, so a new way to change the box should
// go through it too.
class CheckBoxBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "check"))
      return false;
    eventMask = BM_MOUSE_LEFT | BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE | BM_ACTIVATE | BM_COMMAND | BM_SHORTCUT;
    shortcutActivateId = add_name_id("shortcutActivate");
    shortcutSetId = add_name_id("shortcutSet");
    shortcutUnsetId = add_name_id("shortcutUnset");
    textIds[0] = add_name_id("textChecked");
    textIds[1] = add_name_id("textUnchecked");
    return true;
  }

  int attach(Object *obj) override
  {
    setCheckedBit(obj, isChecked(obj));
    // Written only when the object has no padding of its own, so a padding set on the object
    // itself is kept.
    if (!obj->ownProps().getStr(PROP_PADDING))
      obj->setProp(PROP_PADDING, "h,0,0,0");
    updateText(obj, isChecked(obj));
    bhv::restyle(obj);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

  void detach(Object *obj) override
  {
    setCheckedBit(obj, false);
    unregisterShortcuts(obj);
  }

  int onMouseLeft(Object *obj, int, int, bool released, uint32_t flags) override
  {
    if (!released)
    {
      // The press only takes the capture, and only when no object holds it and the pointer is over
      // the box; the value changes on the release.
      if (!obj->scene->capturedObj && !(flags & MF_MOVE_OUTSIDE))
        bhv::capture(obj);
      return 0;
    }
    if (!bhv::has_capture(obj))
      return 0;
    // The capture request is given up on any release that ends this box's capture, including one
    // outside the box.
    obj->scene->captureRequest = nullptr;
    // A release the capture delivers is not one over the box: it changes nothing.
    if (!(flags & MF_MOVE_OUTSIDE))
      setChecked(obj, !isChecked(obj), bhv::CHANGE_BY_USER);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

  // The press only shows the pushed state; the release clears it and then toggles the value.
  // onShortcut relies on this pairing and passes both halves of the key stroke here.
  int activate(Object *obj, bool released) override
  {
    if (released)
      obj->setCssStateBits(0, CS_PUSHED);
    else
      obj->setCssStateBits(CS_PUSHED, 0);
    bhv::mark_changed(obj);
    if (released)
      setChecked(obj, !isChecked(obj), bhv::CHANGE_BY_USER);
    return BR_HANDLED;
  }

  int onShortcut(Object *obj, int key, bool pressed) override
  {
    ObjScene &s = *obj->scene;
    if (s.hotkeyHasKey(obj->dynProps.getInt(shortcutActivateId, -1), key))
    {
      activate(obj, !pressed);
      return BR_HANDLED;
    }
    // Runs twice: set = 1 tests the "set" shortcut, set = 0 the "unset" one. Unlike activation,
    // these act on the press, and the release is only swallowed. A missing id reads as -1.
    for (int set = 1; set >= 0; set--)
      if (s.hotkeyHasKey(obj->dynProps.getInt(set ? shortcutSetId : shortcutUnsetId, -1), key))
      {
        if (!pressed)
          return BR_TAKEN;
        setChecked(obj, set != 0, bhv::CHANGE_BY_USER);
        return BR_HANDLED;
      }
    return 0;
  }

  void registerShortcuts(Object *obj) override
  {
    // The same name id serves two stores: the shortcut's text is read from the final properties
    // and its resolved hotkey id is kept in dynProps, where onShortcut looks it up. Activation
    // falls back to "Space", the other two to an empty text.
    const char *activate_text = obj->finalProps().getStr(shortcutActivateId);
    obj->dynProps.setInt(shortcutActivateId, obj->scene->getHotkeyId(activate_text ? activate_text : "Space"));
    for (int id : {shortcutSetId, shortcutUnsetId})
    {
      const char *text = obj->finalProps().getStr(id);
      obj->dynProps.setInt(id, obj->scene->getHotkeyId(text ? text : ""));
    }
  }

  void unregisterShortcuts(Object *obj) override
  {
    for (int id : {shortcutActivateId, shortcutSetId, shortcutUnsetId})
      obj->dynProps.remove(id);
  }

  bool onCommand(Object *obj, const BhvCommand &c) override
  {
    if (c.in(BhvCmdFamily::Scroll))
      return false;
    if (c.in(BhvCmdFamily::Notice))
      return true;
    // A get-value command without a bool argument leaves out null, fails the set-value test as
    // well and ends as unsupported.
    if (uint8_t *out = c.is(BhvCmd::GetValue) ? c.boolArg() : nullptr)
    {
      *out = isChecked(obj) ? 1 : 0;
      return true;
    }
    bool on = false;
    if (c.is(BhvCmd::SetValue) && c.flagArg(on))
    {
      setChecked(obj, on, bhv::CHANGE_BY_COMMAND);
      return true;
    }
    return bhv::unsupported(this, obj, c);
  }

  // Sets the value; false (and nothing raised) when it already was.
  bool setChecked(Object *obj, bool checked, int origin)
  {
    // Setting the present value again stops here, so repeated commands raise no event and cause no
    // restyle.
    if (checked == isChecked(obj))
      return false;
    if (checked)
      obj->setPropKeyword(PROP_VALUE, KW_YES);
    else
      obj->setProp(PROP_VALUE, nullptr);
    setCheckedBit(obj, checked);
    updateText(obj, checked);
    bhv::restyle(obj);
    bhv::trace_changed(obj);
    bhv::scene_changed(obj);
    // Raised last, when the value, the state bit and the text already agree, so a handler that
    // reads the box sees the new state. The origin tells it a user's change from a command's.
    bhv::raise(obj, EV_CLICK, origin, nullptr, EV_CHANGE_VALUE);
    return true;
  }

private:
  // Only the own value counts, and only the keyword "yes": any other text reads as unchecked.
  static bool isChecked(const Object *obj) { return obj->ownProps().isStrOfs(PROP_VALUE, KW_YES); }
  static void setCheckedBit(Object *obj, bool on)
  {
    if (on)
      obj->setCssStateBits(CS_CHECKED, 0);
    else
      obj->setCssStateBits(0, CS_CHECKED);
  }
  // The own "textChecked" or "textUnchecked", when there is one, becomes the own "text".
  void updateText(Object *obj, bool checked)
  {
    const char *text = obj->ownProps().getStr(textIds[checked ? 0 : 1]);
    if (text)
      obj->setProp(PROP_TEXT, text);
  }

  int32_t shortcutActivateId = -1, shortcutSetId = -1, shortcutUnsetId = -1;
  // Index 0 is the text for checked, index 1 the one for unchecked.
  int32_t textIds[2] = {-1, -1};
};

namespace
{
CheckBoxBhv instance;
}
IBehaviour &check_box_bhv() { return instance; }
} // namespace vxgui
