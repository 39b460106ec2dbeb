// "radiobutton": one choice of a group, the siblings whose final "re-type" texts are equal
// (case ignored). Selecting one clears the group's selected member and tells the scene.
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

#include <strings.h>

namespace vxgui
{
// Keeps no per-object data of its own: the choice lives in the object's "selected" property and
// its checked style bit, which select() and deselect() change together. Mouse, activation,
// shortcut and command all end in select(), so the group rule is applied in one place.
class RadioButtonBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "radiobutton"))
      return false;
    eventMask = BM_MOUSE_LEFT | BM_ACTIVATE | BM_COMMAND | BM_SHORTCUT;
    shortcutActivateId = add_name_id("shortcutActivate");
    return true;
  }

  int attach(Object *obj) override
  {
    // A member selected by its final properties also gets an own "selected", because the value
    // commands in onCommand() read the own properties.
    if (obj->finalProps().isStrOfs(PROP_SELECTED, KW_YES))
    {
      obj->setCssStateBits(CS_CHECKED, 0);
      obj->setPropKeyword(PROP_SELECTED, KW_YES);
    }
    return BR_TAKEN;
  }

  void detach(Object *obj) override { unregisterShortcuts(obj); }

  int onMouseLeft(Object *obj, int, int, bool released, uint32_t) override
  {
    // The choice is made on the press, so the release has nothing left to do.
    if (released)
      return 0;
    select(obj, bhv::CHANGE_BY_USER);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

  int activate(Object *obj, bool released) override
  {
    if (released)
      return BR_TAKEN;
    select(obj, bhv::CHANGE_BY_USER);
    return BR_HANDLED;
  }

  int onShortcut(Object *obj, int key, bool pressed) override
  {
    if (!obj->scene->hotkeyHasKey(obj->dynProps.getInt(shortcutActivateId, -1), key))
      return 0;
    if (pressed)
      select(obj, bhv::CHANGE_BY_USER);
    return BR_HANDLED;
  }

  void registerShortcuts(Object *obj) override
  {
    // The same id names the hotkey text in the final properties and the resolved hotkey id in
    // dynProps. Without a text the key is Space.
    const char *text = obj->finalProps().getStr(shortcutActivateId);
    obj->dynProps.setInt(shortcutActivateId, obj->scene->getHotkeyId(text ? text : "Space"));
  }

  void unregisterShortcuts(Object *obj) override { obj->dynProps.remove(shortcutActivateId); }

  bool onCommand(Object *obj, const BhvCommand &c) override
  {
    if (c.in(BhvCmdFamily::Scroll))
      return false;
    if (c.in(BhvCmdFamily::Notice))
      return true;
    if (const char **out = c.getsText())
    {
      const char *sel = obj->ownProps().getStr(PROP_SELECTED);
      *out = sel ? sel : obj->ownProps().strAtOfs(KW_NO);
      return true;
    }
    if (uint8_t *out = c.is(BhvCmd::GetValue) ? c.boolArg() : nullptr)
    {
      *out = obj->ownProps().getStr(PROP_SELECTED) ? 1 : 0;
      return true;
    }
    bool on = false;
    if (c.is(BhvCmd::SetValue) && c.flagArg(on))
    {
      // Remembered before the change so that a command repeating the present state restyles
      // nothing.
      const char *was = obj->finalProps().getStr(PROP_SELECTED);
      if (on)
        select(obj, bhv::CHANGE_BY_COMMAND);
      else
        // Cleared alone: no other member is chosen and nobody hears of it.
        deselect(obj);
      // The state it already had is no change.
      if (obj->finalProps().getStr(PROP_SELECTED) != was)
        bhv::restyle(obj);
      return true;
    }
    return bhv::unsupported(this, obj, c);
  }

  void select(Object *obj, int source)
  {
    // A member already chosen returns here, so choosing it again raises no event. Without a parent
    // there are no siblings to form a group.
    if (obj->finalProps().getStr(PROP_SELECTED) || !obj->parent)
      return;
    const char *group = obj->finalProps().getStr(PROP_RE_TYPE);
    Object *previous = nullptr;
    const Tab<Object *> &siblings = obj->parent->children;
    // The search runs from the last child and stops at the first selected member, so one call
    // clears at most one sibling.
    for (int64_t i = siblings.size() - 1; i >= 0; i--)
    {
      Object *c = siblings[i];
      if (c == obj || !same_group(c->finalProps().getStr(PROP_RE_TYPE), group) ||
          !c->finalProps().isStrOfs(PROP_SELECTED, KW_YES))
        continue;
      deselect(c);
      bhv::restyle(c);
      bhv::trace_changed(c);
      previous = c;
      break;
    }
    obj->setCssStateBits(CS_CHECKED, 0);
    bhv::set_prop_kw(obj, PROP_SELECTED, KW_YES);
    bhv::mark_changed(obj);
    bhv::trace_changed(obj);
    // Raised after both members hold their new state, so a handler sees the finished choice. The
    // previous member is null when none was selected.
    if (obj->scene->userEventNotify)
      obj->scene->userEventNotify->onUserEvent(EV_CHANGE_VALUE, obj, previous, source);
  }

private:
  // Two missing texts are equal, so siblings without "re-type" form a group together; a missing
  // text and a present one do not match.
  static bool same_group(const char *a, const char *b) { return a == b || (a && b && !strcasecmp(a, b)); }
  // The final "selected" goes with the own one, so a second choice in the same frame already
  // sees this member cleared.
  static void deselect(Object *o)
  {
    o->setCssStateBits(0, CS_CHECKED);
    bhv::set_prop(o, PROP_SELECTED, nullptr);
  }

  int32_t shortcutActivateId = -1;
};

namespace
{
RadioButtonBhv instance;
}
IBehaviour &radio_button_bhv() { return instance; }
} // namespace vxgui
