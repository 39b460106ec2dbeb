#pragma once
// What the input dispatchers share: an input event as the hotkey matcher sees it, the
// matching of one combination.
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiScene.h>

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

// The current context's keyboard state, kept by the key-name module and read by the matcher
// directly.
inline GuiKeyState &gui_key_state() { return gui_context().keys; }
// The members of the combined codes 240 to 255 ({0, 0}: none).
extern const uint8_t combined_key_pairs[16][2];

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

} // namespace vxgui
