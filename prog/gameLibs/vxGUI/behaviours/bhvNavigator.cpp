// "navigator": six hotkeys move the focus where the objects' "navLeft", "navRight", "navUp",
// "navDown", "navActivate" and "navBack" say: an object id, or a "#" command that walks the
// tree or raises "navEvent". A container entered again gives the focus back to the descendant
// that had it.
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

#include <debug/vx_log.h>

#include <strings.h>

#include <vector>

namespace vxgui
{
namespace
{
// The order carries meaning: onShortcut takes the moves before MOVE_ACTIVATE on a press and the
// rest on a release. Both name tables below follow it too.
enum : int
{
  MOVE_LEFT,
  MOVE_RIGHT,
  MOVE_UP,
  MOVE_DOWN,
  MOVE_ACTIVATE,
  MOVE_BACK,
  MOVE_COUNT,
};
const char *const shortcut_names[MOVE_COUNT] = {"shortcutLeft", "shortcutRight", "shortcutUp", "shortcutDown",
  "shortcutActivate", "shortcutBack"};
const char *const target_names[MOVE_COUNT] = {"navLeft", "navRight", "navUp", "navDown", "navActivate", "navBack"};

bool usable(const Object *o) { return !(o->dynProps.stateFlags & (OS_HIDE | OS_NONE | OS_DISABLED)); }

// The first usable sibling after (before) o, wrapping around when asked; null for none.
Object *sibling(Object *o, bool forward, bool wrap)
{
  Object *p = o->parent;
  if (!p || p->children.size() < 2)
    return nullptr;
  int64_t n = p->children.size(), at = p->children.indexOf(o);
  if (at < 0)
    return nullptr;
  // Steps run from 1 to n - 1, so the object itself is never the answer, even when wrapping finds
  // no other usable sibling.
  for (int64_t step = 1; step < n; step++)
  {
    int64_t i = forward ? at + step : at - step;
    if (!wrap && (i < 0 || i >= n))
      return nullptr;
    // The double modulo brings a negative index back into range: one step back from 0 among 5
    // gives -1, then 4.
    Object *c = p->children[(i % n + n) % n];
    if (usable(c))
      return c;
  }
  return nullptr;
}
} // namespace

class NavigatorBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "navigator"))
      return false;
    eventMask = BM_SHORTCUT;
    for (int m = 0; m < MOVE_COUNT; m++)
    {
      shortcutIds[m] = add_name_id(shortcut_names[m]);
      targetIds[m] = add_name_id(target_names[m]);
    }
    lastObjId = add_name_id(":nav_last_obj");
    navEventId = add_event_name("navEvent");
    return true;
  }

  void registerShortcuts(Object *obj) override
  {
    for (int m = 0; m < MOVE_COUNT; m++)
    {
      // The hotkey is looked up once and its id stored under the same name; -1 stands for no text.
      const char *text = obj->finalProps().getStr(shortcutIds[m]);
      obj->dynProps.setInt(shortcutIds[m], text ? obj->scene->getHotkeyId(text) : -1);
    }
  }

  void unregisterShortcuts(Object *obj) override
  {
    for (int id : shortcutIds)
      obj->dynProps.remove(id);
  }

  void detach(Object *obj) override { unregisterShortcuts(obj); }

  int onShortcut(Object *obj, int key, bool pressed) override
  {
    // Directions act when the key goes down, activate and back when it comes up. The first hotkey
    // that holds the key wins.
    int first = pressed ? MOVE_LEFT : MOVE_ACTIVATE, end = pressed ? MOVE_ACTIVATE : MOVE_COUNT;
    for (int m = first; m < end; m++)
      if (obj->scene->hotkeyHasKey(obj->dynProps.getInt(shortcutIds[m], -1), key))
        return move(obj, targetIds[m]);
    return 0;
  }

private:
  int move(Object *from, int prop)
  {
    const char *value = from->finalProps().getStr(prop);
    // Without a target property the key isn't handled. With one it counts as handled even if no
    // object is found, such as at the end of a row without wrapping; an unknown command is the
    // exception.
    if (!value)
      return 0;
    ObjScene &s = *from->scene;
    Object *target = nullptr;
    if (value[0] == '#')
    {
      const char *cmd = value + 1;
      // Index 4 is just past the four letters: "next" has its terminator there and "next:wrap" a
      // colon, so this asks for wrapping.
      if (!strcasecmp(cmd, "next") || !strcasecmp(cmd, "next:wrap"))
        target = sibling(from, true, cmd[4] != 0);
      else if (!strcasecmp(cmd, "prev") || !strcasecmp(cmd, "prev:wrap"))
        target = sibling(from, false, cmd[4] != 0);
      else if (!strcasecmp(cmd, "parent"))
        target = from->parent;
      else if (!strcasecmp(cmd, "childFirst"))
        target = from->children.empty() ? nullptr : from->children[0];
      else if (!strcasecmp(cmd, "childLast"))
        target = from->children.empty() ? nullptr : from->children.back();
      else if (!strcasecmp(cmd, "event"))
      {
        // The property id travels as the pointer argument, so the listener can tell which move
        // raised the event.
        if (s.userEventNotify)
          s.userEventNotify->onUserEvent(navEventId, from, reinterpret_cast<void *>(intptr_t(prop)), 1);
        return BR_HANDLED;
      }
      else
      {
        logmessage(make_log_tag('V', 'X', 'U', 'I'), "unknown command: %s", value);
        return 0;
      }
    }
    else
      target = followIds(from, prop, value);
    if (target)
      focus(from, target);
    return BR_HANDLED;
  }

  // The object with the id; an unusable one hands on to its own target of the same move. A
  // chain that comes back to an object it met ends there (nothing moves).
  Object *followIds(Object *from, int prop, const char *id)
  {
    ObjScene &s = *from->scene;
    // Starting with from in the list also ends a chain that leads back to it. The usable test
    // comes first, so the list matters only among hidden or disabled objects.
    std::vector<const Object *> visited{from};
    for (Object *o = s.findObject(id); o; o = s.findObject(id))
    {
      if (usable(o))
        return o;
      for (const Object *v : visited)
        if (v == o)
          return nullptr;
      visited.push_back(o);
      // The same move's property of the unusable object gives the next id; without one the search
      // ends.
      id = o->finalProps().getStr(prop);
      if (!id)
        return nullptr;
    }
    return nullptr;
  }

  void focus(Object *from, Object *target)
  {
    ObjScene &s = *from->scene;
    // When the focus was on another object, such as a descendant, its serial is kept on from for a
    // later return. When from had the focus itself, there is nothing to remember and an old entry
    // is cleared.
    if (s.selObj == from)
      from->dynProps.remove(lastObjId);
    else
      from->dynProps.setInt(lastObjId, s.selObj ? s.selObj->serial : -1);
    Object *chosen = target;
    // A serial, not a pointer: if the remembered object is gone the lookup gives null and the
    // target itself is chosen.
    int serial;
    if (target->dynProps.get(lastObjId, serial))
      if (Object *remembered = s.findObjectBySerial(serial))
        if (remembered != from)
          chosen = remembered;
    // Scrolling follows the choice, so the object brought into view is the one that got the focus.
    s.selectObject(chosen, true, true);
    chosen->scrollIntoView(false, true);
  }

  int32_t shortcutIds[MOVE_COUNT] = {-1, -1, -1, -1, -1, -1};
  int32_t targetIds[MOVE_COUNT] = {-1, -1, -1, -1, -1, -1};
  int32_t lastObjId = -1, navEventId = -1;
};

namespace
{
NavigatorBhv instance;
}
IBehaviour &navigator_bhv() { return instance; }
} // namespace vxgui
