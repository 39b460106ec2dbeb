#pragma once
// Shortcuts: named events bound to combos of up to three buttons of the mouse, the keyboard
// and the default joystick, organised in groups that are activated in a stack. Presses and
// releases are queued; a release triggers the first event of the topmost group whose combo it
// completes, and a longer combo that contains a shorter one wins over it while both are held.
// Bindings are saved to and loaded from a data block. Main thread only.
#include <stdint.h>

class DataBlock;
class String;

namespace HumanInput
{
class IGenJoystick;
}

// Device types of a button.
enum
{
  SHORTCUT_DEV_NONE = 0,
  SHORTCUT_DEV_MOUSE = 1,
  SHORTCUT_DEV_KEYBOARD = 2,
  SHORTCUT_DEV_JOYSTICK = 3,
};

inline constexpr int SHORTCUT_MAX_BUTTONS = 3;
// Each event keeps at most this many shortcuts (its conflict codes hold a 4-bit index).
inline constexpr int SHORTCUT_MAX_PER_EVENT = 16;

struct ShortcutButton
{
  int32_t devType;
  int32_t buttonId; // 0..255
};

// Event handles are the ids of the "EventClassGlobalNameMap" name map.
int shortcuts_event_id(const char *name); // adds a name reference; -1 for an empty name
const char *shortcuts_event_name(int event);

const char *shortcuts_get_button_name(int dev_type, int button_id);

// Input feeding.
void shortcuts_on_mouse_button_down(int button);
void shortcuts_on_mouse_button_up(int button);
void shortcuts_on_key_down(int key);
void shortcuts_on_key_up(int key);
void shortcuts_on_joy_button_down(HumanInput::IGenJoystick *joy, int button);
void shortcuts_on_joy_button_up(HumanInput::IGenJoystick *joy, int button);
void shortcuts_on_mouse_wheel(int direction); // 0 up (button 5), 1 down (button 6)
void shortcuts_reset_queue();
void shortcuts_reset_all();
void shortcuts_end_frame();
void shortcuts_set_device_mask(uint8_t mask); // bit n enables device type n
void shortcuts_clear_kbd_state();

// Events and their shortcuts.
bool shortcuts_add(int event, const ShortcutButton *buttons, int count);
void shortcuts_remove(int event, const ShortcutButton *buttons, int count);
void shortcuts_clear_event(int event);
// Answers whether one of the buttons is a joystick button.
bool shortcuts_get_combo(int event, int shortcut, ShortcutButton out[SHORTCUT_MAX_BUTTONS], int &count);
void shortcuts_get_combo_text(int event, int shortcut, String &text);
int shortcuts_count(int event);
void shortcuts_get_event_text(int event, String &text);
void shortcuts_set_event_class(int event, int32_t mask);
bool shortcuts_is_active(int event, bool check_enabled);
// The event the queued releases triggered, or -1.
int shortcuts_process_queue();
bool shortcuts_save(DataBlock &blk);
// Replaces all bindings; a block with a bad button is refused whole (false, nothing changed).
bool shortcuts_load(const DataBlock &blk);

// Groups.
struct ShortcutGroup;
ShortcutGroup *shortcuts_create_group(const char *name, const int *events, int count);
ShortcutGroup *shortcuts_find_group(const char *name);
void shortcuts_destroy_group(ShortcutGroup *group);
void shortcuts_activate_group(ShortcutGroup *group);
void shortcuts_deactivate_group(ShortcutGroup *group);
int shortcuts_group_count();
int shortcuts_group_index(const char *name);
const char *shortcuts_group_name(int group);
int shortcuts_group_event_count(int group);
const char *shortcuts_group_event_name(int group, int event_idx);
int shortcuts_group_event_shortcut_count(int group, int event_idx);
String *shortcuts_group_shortcut_text(int group, int event_idx, int shortcut);
void shortcuts_group_remove_shortcut(int group, int event_idx, int shortcut);
void shortcuts_group_clear_event(int group, int event_idx);
