#pragma once
// The keyboard driver: one device fed by the main window's key messages (platform key codes,
// macOS virtual key numbering), engine key codes in the classic PC scan-code numbering.
#include <humanInput/vx_humanInput.h>

namespace HumanInput
{
// Engine key codes the rest of the program names.
enum
{
  DKEY_ESCAPE = 1,
  DKEY_TAB = 15,
  DKEY_A = 30,
  DKEY_LCONTROL = 29,
  DKEY_LSHIFT = 42,
  DKEY_RSHIFT = 54,
  DKEY_LALT = 56,
  DKEY_RCONTROL = 157,
  DKEY_RALT = 184,
  DKEY_LWIN = 219,
  DKEY_RWIN = 220,
};

// Bits of KeyboardRawState::shifts.
enum
{
  KBD_SHIFT_L = 1 << 0,
  KBD_SHIFT_R = 1 << 1,
  KBD_CTRL = 1 << 2,
  KBD_ALT_L = 1 << 4,
  KBD_ALT_R = 1 << 5,
  KBD_OTHER = 1u << 31, // any key without a modifier bit
};

// A new keyboard class driver with its one device (enabled). Destroy it with destroy().
IGenKeyboardClassDrv *create_keyboard_class_driver();

// Engine key of a platform key code, and back (the maps built with the first driver).
int keyboard_platform_to_key(int platform_code);
int keyboard_key_to_platform(int key);

// The platform's text input source: writes the current keyboard layout's identifier as UTF-8
// (the layout's name follows "keylayout.") and answers true, false when there is none.
typedef bool (*keyboard_layout_source_t)(char *buf, int size);
// Null restores the platform's source.
void set_keyboard_layout_source(keyboard_layout_source_t source);
// The platform's own source (the X keyboard extension's current group).
bool platform_keyboard_layout_id(char *buf, int size);

// Creates and registers, on the first call only, the "keyboard@WindMsg" start-up procedure.
void register_keyboard_restart_proc();
} // namespace HumanInput
