#pragma once
// The main window's messages: what the platform's event pump hands the window procedure
// (main_wnd_proc) and, through it, the window-procedure components (the input devices).
//
//  code  meaning              first parameter (wparam)                 second (lparam)
//   6    activation           1 activated, 0 deactivated               0
//   8    mouse moved/dragged  platform button number of the event      0
//   9    button down          button: 0 left, 1 right, 2 middle, 3..   0
//  10    button up            as for 9                                 0
//  11    wheel                scroll delta * -100, truncated: the      0
//                             vertical delta unless it is 0, then the
//                             horizontal one (one notch away from the
//                             user is -100); a signed value
//  12    key down             platform (macOS virtual) key code        first typed UTF-16 unit, or 0
//  13    key up               platform key code                        0
//  14    character            a further UTF-16 unit typed by the       0
//                             same key event
//
// A key event that types text gives 12 with the first UTF-16 unit, then 14 for each further
// unit (a character outside the basic plane is two units). Text typed without a key event
// (an input method) comes as 14s alone. Modifier keys come as 12 and 13 with their own codes.
// The pointer position is not in the mouse messages: the mouse device reads it from the
// platform layer (3d/vx_platformWindow.h).
#include <stdint.h>

enum : unsigned
{
  WNDMSG_ACTIVATE = 6,
  WNDMSG_MOUSE_MOVE = 8,
  WNDMSG_BUTTON_DOWN = 9,
  WNDMSG_BUTTON_UP = 10,
  WNDMSG_WHEEL = 11,
  WNDMSG_KEY_DOWN = 12,
  WNDMSG_KEY_UP = 13,
  WNDMSG_CHAR = 14,
};

// Activation values of message 6.
enum : unsigned
{
  WNDMSG_INACTIVE = 0,
  WNDMSG_ACTIVE = 1,
  WNDMSG_CLICK_ACTIVE = 2, // activated by a click (not produced on this platform)
};

// Button numbers of messages 8 to 10 (the platform's numbering).
enum : unsigned
{
  WNDMSG_BUTTON_LEFT = 0,
  WNDMSG_BUTTON_RIGHT = 1,
  WNDMSG_BUTTON_MIDDLE = 2,
  WNDMSG_BUTTON_X1 = 3,
  WNDMSG_BUTTON_X2 = 4,
};

// The wheel amount of message 11 as a signed value.
inline int wndmsg_wheel_amount(uintptr_t wparam) { return int(intptr_t(wparam)); }

// Platform key codes of the modifier keys (messages 12 and 13).
enum : unsigned
{
  MAC_KEY_RIGHT_COMMAND = 0x36,
  MAC_KEY_LEFT_COMMAND = 0x37,
  MAC_KEY_LEFT_SHIFT = 0x38,
  MAC_KEY_CAPS_LOCK = 0x39,
  MAC_KEY_LEFT_OPTION = 0x3A,
  MAC_KEY_LEFT_CONTROL = 0x3B,
  MAC_KEY_RIGHT_SHIFT = 0x3C,
  MAC_KEY_RIGHT_OPTION = 0x3D,
  MAC_KEY_RIGHT_CONTROL = 0x3E,
  MAC_KEY_FUNCTION = 0x3F,
};
