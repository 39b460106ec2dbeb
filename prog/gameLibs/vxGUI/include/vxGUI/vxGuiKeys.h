#pragma once
// The GUI's names of keys, mouse buttons and pad buttons, and the GUI's own record of what is
// held down. A key id is 16 bits: 0x100 + a keyboard key number, 0x200 + a mouse button, or
// 0x300 + one of 28 named pad buttons; keyboard codes 240 to 255 stand for either of two keys
// ("Enter" is Return or NumEnter). The names and the joystick list come from the input drivers
// and are process-wide; the key and mouse button state is the current context's (GuiContext),
// so a press a scene takes stays in its context. Used on the main thread. The hotkey texts
// built on the names are the scene's (ObjScene::getHotkeyId).
#include <stdint.h>

namespace HumanInput
{
class IGenJoystick;
struct JoystickRawState;
} // namespace HumanInput

namespace vxgui
{
struct ObjScene;

enum KeyIdKind : int
{
  KEY_ID_KEYBOARD = 0x100,
  KEY_ID_MOUSE = 0x200,
  KEY_ID_JOYSTICK = 0x300,
};
inline constexpr int COMBINED_KEY_FIRST = 240;
inline constexpr uint16_t KEY_ID_NONE = 0xFFFF;

// The named pad buttons (key id 0x300 + the number).
enum JoyNamedButton : int
{
  JB_D_UP = 0,
  JB_D_DOWN,
  JB_D_LEFT,
  JB_D_RIGHT,
  JB_A,
  JB_B,
  JB_START,
  JB_BACK,
  JB_L_THUMB,
  JB_R_THUMB,
  JB_L_SHOULDER,
  JB_R_SHOULDER,
  JB_X,
  JB_Y,
  JB_L_TRIGGER,
  JB_R_TRIGGER,
  JB_L_THUMB_RIGHT,
  JB_L_THUMB_LEFT,
  JB_L_THUMB_UP,
  JB_L_THUMB_DOWN,
  JB_R_THUMB_RIGHT,
  JB_R_THUMB_LEFT,
  JB_R_THUMB_UP,
  JB_R_THUMB_DOWN,
  JB_DPAD_UP,
  JB_DPAD_DOWN,
  JB_DPAD_LEFT,
  JB_DPAD_RIGHT,
  JB_NAMED_COUNT,
};

// A pad layout: per layout entry a primary raw button and two extra ones (negative: none).
struct JoystickLayoutEntry
{
  int32_t primary;
  int32_t extra[2];
};
struct JoystickLayout
{
  const JoystickLayoutEntry *entries;
  int count;
};
// Answers the layout of a device, or null for none.
typedef const JoystickLayout *(*joystick_layout_cb_t)(HumanInput::IGenJoystick *joy);
// Flag of init_joystick_input: the default mapping on every device.
inline constexpr uint8_t JOY_INIT_DEFAULT_MAPPING = 0x01;

// ---- the name table (made on first use by the builders, freed by release_key_names)
// init_keyboard_key_names, then the key bits, the modifier word and the characters cleared.
void init_keyboard_input();
// The fixed keyboard names, then the keyboard driver's own names for the other keys (inner
// spaces removed); nothing without a keyboard driver or device.
void init_keyboard_key_names();
// "M:" and each mouse button's name without spaces.
void init_mouse_input();
void init_mouse_button_names();
// The pad names, then every joystick device of the driver registered in turn.
void init_joystick_input(uint8_t flags, joystick_layout_cb_t layout);
void init_joystick_button_names(uint8_t flags, joystick_layout_cb_t layout);
// Empties the joystick list and frees the table.
void release_key_names();
bool key_names_exist();
// The id of a name (case ignored), -1 when absent or without a table.
int find_key_id(const char *name);
// A name of the id (the first in name order), null when none.
const char *find_key_name(int id);
int key_name_count();

// ---- keyboard state (key numbers 0 to 255)
// Below 240 the key's bit; a combined key: its first member, or its second member while that
// key recorded no character. A combined code without members is a key of its own.
bool is_key_down(int key);
// Whether a press of `pressed` is the hotkey code: equality below 240; a combined code: one of
// its members that recorded no character.
bool key_matches(int code, int pressed);
void set_key_down(int key, uint32_t modifiers, int character);
void set_key_up(int key, uint32_t modifiers);
int get_key_char(int key);
void clear_key_char(int key);
uint32_t get_key_modifiers();
// The two members of a combined code (0, 0 for none or a plain key).
void get_combined_key_pair(int code, int &first, int &second);

// ---- mouse state
void set_mouse_buttons(uint32_t mask);
uint32_t get_mouse_buttons();
bool is_mouse_button_down(int button);

// ---- the GUI joystick list (the entry index is the joystick index everywhere in the GUI)
// Appends an entry for a device with its named-button masks; index must equal the count.
void register_joystick(HumanInput::IGenJoystick *joy, int index, uint8_t flags, joystick_layout_cb_t layout);
int joystick_count();
// The entry of a device (searched from the last), -1 when not listed.
int find_joystick_index(const HumanInput::IGenJoystick *joy);
// A listed device as queued events and timers keep it across frames: its entry and the entry's
// registration (0 for a device not listed). It resolves to null once the list was cleared, so
// a device the driver freed meanwhile is never reached through it.
uint64_t joystick_handle(const HumanInput::IGenJoystick *joy);
HumanInput::IGenJoystick *resolve_joystick(uint64_t handle);
// The entry of the joystick driver's default joystick, -1 when there is none listed.
int default_joystick_index();
// The 256 GUI button bits of an entry (a zero block for a bad index).
const uint32_t *get_joystick_buttons(int index);
// The raw bits that count as a named button (a zero block for bad arguments).
const uint32_t *get_joystick_virtual_button_mask(int index, int named_button);
bool is_joystick_virtual_button_down(int index, int named_button);
void set_joystick_button(int index, int bit);
void clear_joystick_button(int index, int bit);
// Turns the device's new raw state into joystick events of the scene; false when the device
// is not listed.
bool on_joystick_state_changed(ObjScene *scene, HumanInput::IGenJoystick *joy);
// The repeat of held pad buttons: first delay and interval in the raw state's hold time
// (ms); the word gives the first 32 buttons that repeat.
void set_joystick_auto_repeat(uint16_t first_delay, uint16_t interval, uint32_t buttons);
typedef void (*joystick_state_filter_t)(HumanInput::JoystickRawState &state);
// Installs a filter of the copied raw state; returns the previous one.
joystick_state_filter_t set_joystick_state_filter(joystick_state_filter_t filter);
void clear_joystick_list();

// ---- hotkeys of every scene after the input devices changed
// Every scene (from the last) forgets its combinations and tells its behaviours; then the
// names are released.
void unregister_all_hotkeys();
// Both hotkey-set tables emptied, then every scene (from the last) asks its behaviours to
// register their texts again.
void reregister_all_hotkeys();
} // namespace vxgui
