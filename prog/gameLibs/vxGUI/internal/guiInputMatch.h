#pragma once
// What the input dispatchers share: an input event as the hotkey matcher sees it, the
// matching of one combination, and the point test of an object's element.
#include <vxGuiObject.h>
#include <vxGuiScene.h>

#include <stdint.h>

namespace vxgui
{
// A keyboard key, mouse button or joystick raw bit, pressed or released. The GUI key and
// button state already holds the event.
struct HotkeyEvent
{
  enum Device : uint8_t
  {
    KEYBOARD,
    MOUSE,
    JOYSTICK,
  } device;
  bool pressed;
  int code;     // key number, button index or raw bit
  int joystick; // the joystick's index for joystick events
};

// The four key ids of a combination (KEY_ID_NONE where not filled).
inline uint16_t combo_key(uint64_t combo, int slot) { return uint16_t(combo >> (16 * slot)); }
int combo_key_count(uint64_t combo);
// Every key satisfied (held, or involved in a release) and at least one involved. Joystick
// keys of key and mouse events are tested against default_joy.
bool combo_matches(uint64_t combo, const HotkeyEvent &ev, int default_joy);
// The shortcut combination the event offers (most keys, then the highest index), -1 none.
int match_shortcut(const ObjScene &scene, const HotkeyEvent &ev);
// Offers every matching access-key combination, from the last, to the target and its
// ancestors and then to the tree below the root; true when one was taken.
bool offer_access_keys(ObjScene &scene, Object *target, const HotkeyEvent &ev);

// The object's element contains the point (mapped through the transform it was drawn with);
// false without an element or while hidden by "hide". With margin, the scene's touchMargin
// widens the element.
bool point_in_elem(const Object *obj, int x, int y);
bool point_in_elem_margin(const Object *obj, int x, int y);
// The element test, then the behaviours that extend hit testing.
bool point_in_obj(Object *obj, int x, int y, bool skip_elem);

// Holds a weak handle of an object for the length of a scope: alive() turns false once the
// object is destroyed.
class ObjGuard
{
public:
  explicit ObjGuard(Object *obj) : h(acquire_weak_handle(obj)) {}
  ~ObjGuard() { release_weak_handle(h); }
  ObjGuard(const ObjGuard &) = delete;
  ObjGuard &operator=(const ObjGuard &) = delete;
  bool alive() const { return h && h->obj; }

private:
  ObjWeakHandle *h;
};
} // namespace vxgui
