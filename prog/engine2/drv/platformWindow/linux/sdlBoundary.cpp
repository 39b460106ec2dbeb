// The one file that calls SDL2: video start, display, window, main GL context, swaps, the
// event queue, the pointer and the scancode table.
#include "internal/platformState.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <osApiWrappers/vx_clipboard.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace vxwnd
{
namespace
{
// Drives one window, its main GL context and its event loop through SDL, with nearly all state in
// the record s. create_window starts video through init when needed, create_main_context needs
// that window, and shutdown takes these down in reverse. Events go from SDL's queue in pump_events
// through to_input_event and MessageTranslator to the installed window procedure. post_event works
// the other way, pushing an InputEvent onto SDL's queue, so a posted event then takes the same
// path as a real one. Calls that need video or a window check s.ok or s.window and otherwise do
// nothing or report failure.
struct SdlState
{
  // tried makes init run once, whatever its result; ok says that result. shutdown clears both, so
  // a later init starts afresh.
  bool tried = false, ok = false;
  // True only for SDL's offscreen driver. Screen size and display modes then come from the virtual
  // size below.
  bool headless = false;
  // displayRequired is the caller's demand and has to be set before init reads it; noDisplay is
  // init's answer that the demand could not be met.
  bool displayRequired = false, noDisplay = false;
  int virtualW = 1920, virtualH = 1080;
  SDL_Window *window = nullptr;
  SDL_GLContext mainCtx = nullptr;
  int mainMajor = 0, mainMinor = 0;
  // The window surface keeps its back buffer across swaps (asked for with the main context).
  bool backBufferKept = false;
  int windows = 0;
  // shown records that show_window ran for the present window; shownByProgram is a flag this code
  // only stores and returns.
  bool shown = false, shownByProgram = false;
  // While set, get_display_modes answers from modes alone and does not ask SDL.
  bool overrideModes = false;
  DisplayMode modes[64];
  int modeCount = 0;
  // Pointer position in window coordinates and latest motion, taken from events as pump_events
  // handles them.
  int lastX = 0, lastY = 0, lastDx = 0, lastDy = 0;
  bool cursorShown = true;
  wnd_proc_t proc = nullptr;
  close_handler_t closeHandler = nullptr;
  size_handler_t sizeHandler = nullptr;
} s;

// SDL_GetError holds the latest SDL failure, so call this before any other SDL call that could
// replace the text.
void set_sdl_error(const char *what)
{
  char buf[512];
  snprintf(buf, sizeof(buf), "%s: %s", what, SDL_GetError());
  set_layer_error(buf);
}

// SDL scancode (the USB usage number) -> macOS virtual key code.
struct KeyRow
{
  SDL_Scancode sc;
  int mac;
};
// Both lookups scan from the top and take the first match. Scancodes are unique here, but some
// macOS codes stand on two rows, and for those the earlier row decides the reverse lookup.
const KeyRow key_rows[] = {
  {SDL_SCANCODE_A, 0x00},
  {SDL_SCANCODE_S, 0x01},
  {SDL_SCANCODE_D, 0x02},
  {SDL_SCANCODE_F, 0x03},
  {SDL_SCANCODE_H, 0x04},
  {SDL_SCANCODE_G, 0x05},
  {SDL_SCANCODE_Z, 0x06},
  {SDL_SCANCODE_X, 0x07},
  {SDL_SCANCODE_C, 0x08},
  {SDL_SCANCODE_V, 0x09},
  {SDL_SCANCODE_NONUSBACKSLASH, 0x0A}, // ISO key beside left Shift (section sign on Apple boards)
  {SDL_SCANCODE_B, 0x0B},
  {SDL_SCANCODE_Q, 0x0C},
  {SDL_SCANCODE_W, 0x0D},
  {SDL_SCANCODE_E, 0x0E},
  {SDL_SCANCODE_R, 0x0F},
  {SDL_SCANCODE_Y, 0x10},
  {SDL_SCANCODE_T, 0x11},
  {SDL_SCANCODE_1, 0x12},
  {SDL_SCANCODE_2, 0x13},
  {SDL_SCANCODE_3, 0x14},
  {SDL_SCANCODE_4, 0x15},
  {SDL_SCANCODE_6, 0x16},
  {SDL_SCANCODE_5, 0x17},
  {SDL_SCANCODE_EQUALS, 0x18},
  {SDL_SCANCODE_9, 0x19},
  {SDL_SCANCODE_7, 0x1A},
  {SDL_SCANCODE_MINUS, 0x1B},
  {SDL_SCANCODE_8, 0x1C},
  {SDL_SCANCODE_0, 0x1D},
  {SDL_SCANCODE_RIGHTBRACKET, 0x1E},
  {SDL_SCANCODE_O, 0x1F},
  {SDL_SCANCODE_U, 0x20},
  {SDL_SCANCODE_LEFTBRACKET, 0x21},
  {SDL_SCANCODE_I, 0x22},
  {SDL_SCANCODE_P, 0x23},
  {SDL_SCANCODE_RETURN, 0x24},
  {SDL_SCANCODE_L, 0x25},
  {SDL_SCANCODE_J, 0x26},
  {SDL_SCANCODE_APOSTROPHE, 0x27},
  {SDL_SCANCODE_K, 0x28},
  {SDL_SCANCODE_SEMICOLON, 0x29},
  {SDL_SCANCODE_BACKSLASH, 0x2A},
  {SDL_SCANCODE_NONUSHASH, 0x2A},
  {SDL_SCANCODE_COMMA, 0x2B},
  {SDL_SCANCODE_SLASH, 0x2C},
  {SDL_SCANCODE_N, 0x2D},
  {SDL_SCANCODE_M, 0x2E},
  {SDL_SCANCODE_PERIOD, 0x2F},
  {SDL_SCANCODE_TAB, 0x30},
  {SDL_SCANCODE_SPACE, 0x31},
  {SDL_SCANCODE_GRAVE, 0x32},
  {SDL_SCANCODE_BACKSPACE, 0x33},
  {SDL_SCANCODE_ESCAPE, 0x35},
  {SDL_SCANCODE_RGUI, 0x36},
  {SDL_SCANCODE_LGUI, 0x37},
  {SDL_SCANCODE_LSHIFT, 0x38},
  {SDL_SCANCODE_CAPSLOCK, 0x39},
  {SDL_SCANCODE_LALT, 0x3A},
  {SDL_SCANCODE_LCTRL, 0x3B},
  {SDL_SCANCODE_RSHIFT, 0x3C},
  {SDL_SCANCODE_RALT, 0x3D},
  {SDL_SCANCODE_RCTRL, 0x3E},
  {SDL_SCANCODE_F17, 0x40},
  {SDL_SCANCODE_KP_PERIOD, 0x41},
  {SDL_SCANCODE_KP_MULTIPLY, 0x43},
  {SDL_SCANCODE_KP_PLUS, 0x45},
  {SDL_SCANCODE_NUMLOCKCLEAR, 0x47}, // the keypad's Clear key on Apple boards
  {SDL_SCANCODE_VOLUMEUP, 0x48},
  {SDL_SCANCODE_VOLUMEDOWN, 0x49},
  {SDL_SCANCODE_MUTE, 0x4A},
  {SDL_SCANCODE_KP_DIVIDE, 0x4B},
  {SDL_SCANCODE_KP_ENTER, 0x4C},
  {SDL_SCANCODE_KP_MINUS, 0x4E},
  {SDL_SCANCODE_F18, 0x4F},
  {SDL_SCANCODE_F19, 0x50},
  {SDL_SCANCODE_KP_EQUALS, 0x51},
  {SDL_SCANCODE_KP_0, 0x52},
  {SDL_SCANCODE_KP_1, 0x53},
  {SDL_SCANCODE_KP_2, 0x54},
  {SDL_SCANCODE_KP_3, 0x55},
  {SDL_SCANCODE_KP_4, 0x56},
  {SDL_SCANCODE_KP_5, 0x57},
  {SDL_SCANCODE_KP_6, 0x58},
  {SDL_SCANCODE_KP_7, 0x59},
  {SDL_SCANCODE_F20, 0x5A},
  {SDL_SCANCODE_KP_8, 0x5B},
  {SDL_SCANCODE_KP_9, 0x5C},
  {SDL_SCANCODE_INTERNATIONAL3, 0x5D}, // JIS yen
  {SDL_SCANCODE_INTERNATIONAL1, 0x5E}, // JIS underscore
  {SDL_SCANCODE_KP_COMMA, 0x5F},
  {SDL_SCANCODE_F5, 0x60},
  {SDL_SCANCODE_F6, 0x61},
  {SDL_SCANCODE_F7, 0x62},
  {SDL_SCANCODE_F3, 0x63},
  {SDL_SCANCODE_F8, 0x64},
  {SDL_SCANCODE_F9, 0x65},
  {SDL_SCANCODE_LANG2, 0x66}, // JIS eisu
  {SDL_SCANCODE_F11, 0x67},
  {SDL_SCANCODE_LANG1, 0x68}, // JIS kana
  // A PC keyboard on macOS sends Print Screen, Scroll Lock and Pause as F13, F14 and F15.
  {SDL_SCANCODE_PRINTSCREEN, 0x69},
  {SDL_SCANCODE_F13, 0x69},
  {SDL_SCANCODE_F16, 0x6A},
  {SDL_SCANCODE_SCROLLLOCK, 0x6B},
  {SDL_SCANCODE_F14, 0x6B},
  {SDL_SCANCODE_F10, 0x6D},
  {SDL_SCANCODE_APPLICATION, 0x6E},
  {SDL_SCANCODE_F12, 0x6F},
  {SDL_SCANCODE_PAUSE, 0x71},
  {SDL_SCANCODE_F15, 0x71},
  {SDL_SCANCODE_INSERT, 0x72}, // Help on Apple boards
  {SDL_SCANCODE_HOME, 0x73},
  {SDL_SCANCODE_PAGEUP, 0x74},
  {SDL_SCANCODE_DELETE, 0x75},
  {SDL_SCANCODE_F4, 0x76},
  {SDL_SCANCODE_END, 0x77},
  {SDL_SCANCODE_F2, 0x78},
  {SDL_SCANCODE_PAGEDOWN, 0x79},
  {SDL_SCANCODE_F1, 0x7A},
  {SDL_SCANCODE_LEFT, 0x7B},
  {SDL_SCANCODE_RIGHT, 0x7C},
  {SDL_SCANCODE_DOWN, 0x7D},
  {SDL_SCANCODE_UP, 0x7E},
};

// SDL button -> macOS button number (0 left, 1 right, 2 middle, then the others).
unsigned mac_button(Uint8 b)
{
  // SDL counts left, middle, right as 1, 2, 3, so middle and right trade places; from the fourth
  // button on the number drops by one, as X1 goes from 4 to 3.
  switch (b)
  {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return b ? unsigned(b) - 1 : 0;
  }
}

// Inverse of mac_button, so 3 gives SDL button 4 (X1).
Uint8 sdl_button(unsigned mac)
{
  switch (mac)
  {
    case 0: return SDL_BUTTON_LEFT;
    case 1: return SDL_BUTTON_RIGHT;
    case 2: return SDL_BUTTON_MIDDLE;
    default: return Uint8(mac + 1);
  }
}

// The platform button number of a drag: the lowest held button, 0 for a plain move.
unsigned held_button(Uint32 state)
{
  // Ordered by macOS number, so right and middle held together report 1. A left drag reports 0,
  // the same as a plain move.
  static const Uint8 order[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1, SDL_BUTTON_X2};
  for (Uint8 b : order)
    if (state & SDL_BUTTON(b))
      return mac_button(b);
  return 0;
}

// Returns false for events the layer has no message for, and pump_events then drops them. out is
// zeroed first, so fields that do not belong to the kind read as 0.
bool to_input_event(const SDL_Event &e, InputEvent &out)
{
  memset(&out, 0, sizeof(out));
  Uint32 ourId = s.window ? SDL_GetWindowID(s.window) : 0;
  switch (e.type)
  {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      out.kind = e.type == SDL_KEYDOWN ? InputEvent::KEY_DOWN : InputEvent::KEY_UP;
      out.scancode = int(e.key.keysym.scancode);
      out.repeat = e.key.repeat != 0;
      return true;
    case SDL_TEXTINPUT:
      out.kind = InputEvent::TEXT;
      // Both text buffers must have the same size for the whole-array copy below; a change on
      // either side stops the build here.
      static_assert(sizeof(out.text) == sizeof(e.text.text));
      memcpy(out.text, e.text.text, sizeof(out.text));
      out.text[sizeof(out.text) - 1] = 0;
      return true;
    case SDL_MOUSEMOTION:
      out.kind = InputEvent::MOUSE_MOVE;
      out.x = e.motion.x;
      out.y = e.motion.y;
      out.dx = e.motion.xrel;
      out.dy = e.motion.yrel;
      out.button = held_button(e.motion.state);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      out.kind = e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::BUTTON_DOWN : InputEvent::BUTTON_UP;
      out.button = mac_button(e.button.button);
      out.x = e.button.x;
      out.y = e.button.y;
      return true;
    case SDL_MOUSEWHEEL:
    {
      out.kind = InputEvent::WHEEL;
      // A flipped direction means the amounts have the opposite sign, so they are turned back and
      // the translator sees one convention.
      float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.f : 1.f;
      out.wheel_x = e.wheel.preciseX * sign;
      out.wheel_y = e.wheel.preciseY * sign;
      return true;
    }
    case SDL_WINDOWEVENT:
      // Window events of other windows are skipped; without a window of our own there is nothing
      // to compare and they pass.
      if (ourId && e.window.windowID != ourId)
        return false;
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
        out.kind = InputEvent::FOCUS_GAINED;
      else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
        out.kind = InputEvent::FOCUS_LOST;
      else if (e.window.event == SDL_WINDOWEVENT_CLOSE)
        out.kind = InputEvent::CLOSE;
      else
        return false;
      return true;
    default: return false;
  }
}

// The reverse of to_input_event, used for posted events. The window id is filled in because focus
// and close events naming another window would be dropped on the way back.
bool to_sdl_event(const InputEvent &ev, SDL_Event &e)
{
  memset(&e, 0, sizeof(e));
  Uint32 id = s.window ? SDL_GetWindowID(s.window) : 0;
  switch (ev.kind)
  {
    case InputEvent::KEY_DOWN:
    case InputEvent::KEY_UP:
      e.type = ev.kind == InputEvent::KEY_DOWN ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.windowID = id;
      e.key.state = ev.kind == InputEvent::KEY_DOWN ? SDL_PRESSED : SDL_RELEASED;
      e.key.repeat = ev.repeat;
      e.key.keysym.scancode = SDL_Scancode(ev.scancode);
      // The key symbol follows from the scancode under the current layout, as an InputEvent has no
      // symbol of its own.
      e.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(ev.scancode));
      return true;
    case InputEvent::TEXT:
      e.type = SDL_TEXTINPUT;
      e.text.windowID = id;
      snprintf(e.text.text, sizeof(e.text.text), "%s", ev.text);
      return true;
    case InputEvent::MOUSE_MOVE:
      e.type = SDL_MOUSEMOTION;
      e.motion.windowID = id;
      e.motion.x = ev.x;
      e.motion.y = ev.y;
      e.motion.xrel = ev.dx;
      e.motion.yrel = ev.dy;
      // Button 0 stands for both no button and left, so it is sent as nothing held; held_button
      // gives 0 in either case and the round trip keeps the value.
      e.motion.state = ev.button ? SDL_BUTTON(sdl_button(ev.button)) : 0;
      return true;
    case InputEvent::BUTTON_DOWN:
    case InputEvent::BUTTON_UP:
      e.type = ev.kind == InputEvent::BUTTON_DOWN ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      e.button.windowID = id;
      e.button.button = sdl_button(ev.button);
      e.button.state = ev.kind == InputEvent::BUTTON_DOWN ? SDL_PRESSED : SDL_RELEASED;
      e.button.clicks = 1;
      e.button.x = ev.x;
      e.button.y = ev.y;
      return true;
    case InputEvent::WHEEL:
      e.type = SDL_MOUSEWHEEL;
      e.wheel.windowID = id;
      e.wheel.preciseX = ev.wheel_x;
      e.wheel.preciseY = ev.wheel_y;
      // The whole-number fields lose the fraction, so 0.5 becomes 0; to_input_event reads the
      // precise fields and still gets 0.5.
      e.wheel.x = Sint32(ev.wheel_x);
      e.wheel.y = Sint32(ev.wheel_y);
      // The sign was already settled, so normal direction keeps it from being turned a second
      // time.
      e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
      return true;
    case InputEvent::FOCUS_GAINED:
    case InputEvent::FOCUS_LOST:
    case InputEvent::CLOSE:
      e.type = SDL_WINDOWEVENT;
      e.window.windowID = id;
      e.window.event = ev.kind == InputEvent::FOCUS_GAINED ? SDL_WINDOWEVENT_FOCUS_GAINED
                       : ev.kind == InputEvent::FOCUS_LOST ? SDL_WINDOWEVENT_FOCUS_LOST
                                                           : SDL_WINDOWEVENT_CLOSE;
      return true;
  }
  return false;
}
// The system clipboard, lent to the clipboard calls while a window lives (an X server's
// clipboard needs a window to own the selection). Empty counts as no text.
bool sdl_clipboard_set(const char *utf8) { return SDL_SetClipboardText(utf8) == 0; }
// Returns whether the clipboard has text. A null buf or a size of 0 or less only asks that
// question, and on false the buffer is left untouched.
bool sdl_clipboard_get(char *buf, int size)
{
  char *text = SDL_GetClipboardText();
  if (!text || !*text)
  {
    SDL_free(text);
    return false;
  }
  if (buf && size > 0)
  {
    // The longest prefix that fits without ending inside a UTF-8 sequence.
    int n = int(strlen(text));
    if (n > size - 1)
    {
      // Steps back while the first byte left out is a continuation byte. For bytes 61 C3 A9 and
      // size 3, n starts at 2, text[2] is A9, so n becomes 1 and the result is "a" without half a
      // character.
      n = size - 1;
      while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        n--;
    }
    memcpy(buf, text, size_t(n));
    buf[n] = '\0';
  }
  // The text SDL returns belongs to the caller and is freed with SDL's own function.
  SDL_free(text);
  return true;
}
const ClipboardBackend sdl_clipboard = {sdl_clipboard_set, sdl_clipboard_get};

// The drivers SDL runs without any display, and falls back to when none answers.
bool is_displayless_driver(const char *name) { return name && (!strcmp(name, "offscreen") || !strcmp(name, "dummy")); }

// Why no window can be opened, for a program that needs one.
void set_no_display_error()
{
  // An empty variable counts as unset. When both are set the message names the X display.
  const char *x = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
  char buf[512];
  if ((!x || !*x) && (!wayland || !*wayland))
    snprintf(buf, sizeof(buf), "no display to open a window on (DISPLAY is not set)");
  else if (x && *x)
    snprintf(buf, sizeof(buf), "no display to open a window on (the X display \"%s\" does not answer)", x);
  else
    snprintf(buf, sizeof(buf), "no display to open a window on (the Wayland display \"%s\" does not answer)", wayland);
  set_layer_error(buf);
  // Lets no_display tell this case from other start failures; the next real run of init clears it.
  s.noDisplay = true;
}
} // namespace

// Kept as a function-local static, so it is constructed on first use, even by a caller running
// during static initialisation.
static std::string &window_class()
{
  static std::string name;
  return name;
}

// Repeated calls return the first result, a failure included, until shutdown. The hints have to be
// set before SDL_InitSubSystem, which reads them while it picks and starts a driver.
bool init()
{
  if (s.tried)
    return s.ok;
  s.tried = true;
  s.noDisplay = false;
  // A driver named by SDL_VIDEODRIVER (or the hint) is the caller's choice, offscreen included.
  const char *asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  // An explicitly named driver turns off the check for a silent fallback below, so asking for
  // offscreen works even when a display is required.
  const bool chosen = asked && *asked;
  // One EGL display for every context, also under X11; the engine handles signals itself.
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // A launcher does not hold the screen saver off (nor did it on macOS).
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
  {
    // A window system's driver that cannot start has no display to talk to.
    if (s.displayRequired && (!chosen || !strcmp(asked, "x11") || !strcmp(asked, "wayland")))
      set_no_display_error();
    else
      set_sdl_error("SDL video start failed");
    return false;
  }
  const char *drv = SDL_GetCurrentVideoDriver();
  if (s.displayRequired && !chosen && is_displayless_driver(drv))
  {
    // SDL fell back to a driver without a display: a window there would never be seen.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // Writes our own message after SDL has been closed down; ok stays false.
    set_no_display_error();
    return false;
  }
  s.headless = drv && !strcmp(drv, "offscreen");
  s.ok = true;
  return true;
}

// The order matters: the warm-up helper is joined first, contexts go while their window and
// display still exist, and SDL closes last.
void shutdown()
{
  finish_driver_warmup();
  destroy_contexts();
  destroy_window();
  // SDL_Quit also closes the session-bus connection SDL opened for text input.
  if (s.ok)
    SDL_Quit();
  s.tried = s.ok = false;
}

bool is_initialised() { return s.ok; }
void set_display_required(bool required) { s.displayRequired = required; }
bool no_display() { return s.noDisplay; }
bool is_headless() { return s.ok && s.headless; }
const char *video_driver_name()
{
  const char *d = s.ok ? SDL_GetCurrentVideoDriver() : nullptr;
  // Gives an empty string instead of null, so callers can compare it directly.
  return d ? d : "";
}

// A size that is not positive in both directions is ignored and the previous one stays.
void set_virtual_screen_size(int w, int h)
{
  if (w > 0 && h > 0)
  {
    s.virtualW = w;
    s.virtualH = h;
  }
}

// Reports 0 by 0 before init or when SDL cannot tell. Only the first display is looked at.
void get_screen_size(int &w, int &h)
{
  w = h = 0;
  if (!s.ok)
    return;
  if (s.headless)
  {
    w = s.virtualW;
    h = s.virtualH;
    return;
  }
  SDL_Rect r;
  if (SDL_GetDisplayBounds(0, &r) == 0)
  {
    w = r.w;
    h = r.h;
  }
}

// A negative count turns the override off. A count of 0, or a null list, turns it on with no
// modes, and entries beyond the 64 the array holds are dropped.
void set_display_modes_override(const DisplayMode *modes, int count)
{
  s.overrideModes = count >= 0;
  s.modeCount = 0;
  for (int i = 0; modes && i < count && i < int(sizeof(s.modes) / sizeof(s.modes[0])); i++)
    s.modes[s.modeCount++] = modes[i];
}

// Returns how many modes there are, which may be more than were written: with 10 modes and max 4
// it fills 4 and returns 10, so callers must bound their own loop.
int get_display_modes(DisplayMode *out, int max)
{
  if (s.overrideModes)
  {
    for (int i = 0; i < s.modeCount && i < max; i++)
      out[i] = s.modes[i];
    return s.modeCount;
  }
  if (!s.ok)
    return 0;
  if (s.headless)
  {
    if (max > 0)
      out[0] = DisplayMode{s.virtualW, s.virtualH, 60};
    return 1;
  }
  int n = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < n && i < max; i++)
  {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) == 0)
      out[i] = DisplayMode{m.w, m.h, m.refresh_rate};
    else
      out[i] = DisplayMode{0, 0, 0};
  }
  return n < 0 ? 0 : n;
}

// Only one window exists at a time. A second call changes the border, size, position and title of
// the present one and keeps its GL context.
bool create_window(const WindowDesc &d)
{
  if (!init())
    return false;
  if (s.window)
  {
    SDL_SetWindowBordered(s.window, d.windowed ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowSize(s.window, d.w, d.h);
    SDL_SetWindowPosition(s.window, d.x, d.y);
    SDL_SetWindowTitle(s.window, d.title ? d.title : "");
    return true;
  }
  // Clears requests left by an earlier create_main_context. The buffer sizes must be set before
  // the window is made, because SDL chooses the window's pixel format from them.
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  // The window starts hidden and appears only through show_window, which leaves time to set its
  // class and make the context. Not windowed means borderless, not an SDL fullscreen mode.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | (d.windowed ? 0 : SDL_WINDOW_BORDERLESS);
  // SDL starts the window's EGL display with the window.
  wait_warm_driver_display();
  s.window = SDL_CreateWindow(d.title ? d.title : "", d.x, d.y, d.w, d.h, flags);
  if (!s.window)
  {
    set_sdl_error("window creation failed");
    return false;
  }
  s.windows++;
  // The class goes on the window itself before it is shown, not through SDL's variable: the
  // environment stays as it is while the driver's warm-up reads it on its helper.
  if (!window_class().empty())
    x11_set_window_class(window_class().c_str());
  // The window has brought in the driver's libraries by now, so they can be pinned in leak-checked
  // builds.
  keep_loaded_libraries();
  // Makes SDL send the text events that the translator joins to key-downs.
  SDL_StartTextInput();
  // The offscreen driver has no system clipboard to lend.
  if (!s.headless)
    clipboard_backend = &sdl_clipboard;
  return true;
}

void show_window()
{
  if (s.window)
  {
    SDL_ShowWindow(s.window);
    SDL_RaiseWindow(s.window);
    s.shown = true;
  }
}

bool window_shown() { return s.window && s.shown; }
void set_window_shown_by_program(bool on) { s.shownByProgram = on; }
bool window_shown_by_program() { return s.shownByProgram; }

// Contexts are not touched here, so destroy_contexts should run first, as shutdown does.
void destroy_window()
{
  if (!s.window)
    return;
  // The clipboard is taken back only if it is still ours; a backend installed by someone else
  // stays.
  if (clipboard_backend == &sdl_clipboard)
    clipboard_backend = nullptr;
  // Has to come before the window is destroyed, because what is kept there belongs to this window
  // and its display connection.
  x11_forget_window();
  SDL_DestroyWindow(s.window);
  s.window = nullptr;
  s.shown = false;
  s.windows--;
}

bool has_window() { return s.window != nullptr; }
int window_count() { return s.windows; }
void *window_handle() { return s.window; }

bool sdl_x11_window(void *&display, uint64_t &window)
{
  if (!s.window)
    return false;
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo reads the version from the struct to know its layout and fails if it is
  // not filled in.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(s.window, &info) || info.subsystem != SDL_SYSWM_X11)
    return false;
  display = info.info.x11.display;
  window = uint64_t(info.info.x11.window);
  return true;
}

// Gives 0 without a window or under a driver other than X11.
uint64_t native_window_id()
{
  void *display = nullptr;
  uint64_t window = 0;
  return sdl_x11_window(display, window) ? window : 0;
}

void set_window_title(const char *utf8)
{
  if (s.window)
    SDL_SetWindowTitle(s.window, utf8 ? utf8 : "");
}

// Only stores the name. create_window applies it, so it must be set before the window is made;
// null or empty leaves the class alone.
void set_window_class(const char *name) { window_class() = name ? name : ""; }

void set_window_resizable(bool resizable)
{
  if (s.window)
    SDL_SetWindowResizable(s.window, resizable ? SDL_TRUE : SDL_FALSE);
}

void set_window_min_size(int w, int h)
{
  // Negative limits become 0, which SDL takes as no minimum.
  if (s.window)
    SDL_SetWindowMinimumSize(s.window, w > 0 ? w : 0, h > 0 ? h : 0);
}

bool set_window_icon_bmp(const void *data, size_t size)
{
  // SDL takes the size as an int, so larger data is turned away before the cast.
  if (!s.window || !data || size == 0 || size > size_t(INT32_MAX))
    return false;
  SDL_RWops *rw = SDL_RWFromConstMem(data, int(size));
  // The 1 makes SDL close the stream itself, on failure as well.
  SDL_Surface *icon = rw ? SDL_LoadBMP_RW(rw, 1) : nullptr;
  if (!icon)
  {
    set_sdl_error("window icon");
    return false;
  }
  SDL_SetWindowIcon(s.window, icon);
  // SDL keeps its own copy of the icon, so the surface can go at once.
  SDL_FreeSurface(icon);
  return true;
}

void get_window_size(int &w, int &h)
{
  w = h = 0;
  if (s.window)
    SDL_GetWindowSize(s.window, &w, &h);
}

// The size in pixels, which can differ from get_window_size on scaled displays.
void get_drawable_size(int &w, int &h)
{
  w = h = 0;
  if (s.window)
    SDL_GL_GetDrawableSize(s.window, &w, &h);
}

// Replaces an existing main context together with the contexts shared from it. On success the new
// context is current on the calling thread.
bool create_main_context(int major, int minor)
{
  if (!s.window)
  {
    set_layer_error("no window for the GL context");
    return false;
  }
  if (s.mainCtx)
    destroy_contexts();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
  // The main context starts a share group of its own; the others are created from it through EGL.
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  s.mainCtx = SDL_GL_CreateContext(s.window);
  if (!s.mainCtx)
  {
    set_sdl_error("GL context creation failed");
    return false;
  }
  s.mainMajor = major;
  s.mainMinor = minor;
  keep_loaded_libraries();
  register_context_lock(s.mainCtx);
  // Relies on SDL having just made the context current. If it is not an EGL context, the lock and
  // the context are undone, so no main context is left that could not be shared.
  if (!egl_adopt_current_display(major, minor))
  {
    unregister_context_lock(s.mainCtx);
    SDL_GL_DeleteContext(s.mainCtx);
    s.mainCtx = nullptr;
    return false;
  }
  s.backBufferKept = egl_keep_back_buffer();
  return true;
}

// The flag can outlast its context, so it counts only while a main context exists.
bool back_buffer_kept() { return s.mainCtx && s.backBufferKept; }

void *main_context() { return s.mainCtx; }

void destroy_contexts()
{
  // Joins the helper that may still be creating contexts from the main one; otherwise a context
  // could enter the table after it was emptied.
  wait_shared_contexts(nullptr, 0);
  egl_destroy_all_shared();
  if (!s.mainCtx)
    return;
  if (s.window)
    SDL_GL_MakeCurrent(s.window, nullptr);
  // Lock first, then context, so the lock table never names a handle that is already gone. The
  // display is forgotten last.
  unregister_context_lock(s.mainCtx);
  SDL_GL_DeleteContext(s.mainCtx);
  s.mainCtx = nullptr;
  egl_forget_display();
}

bool make_main_context_current()
{
  if (!s.window || !s.mainCtx)
    return false;
  // Skips the switch when SDL already has this pair current on the calling thread.
  if (SDL_GL_GetCurrentContext() == s.mainCtx && SDL_GL_GetCurrentWindow() == s.window)
    return true;
  if (SDL_GL_MakeCurrent(s.window, s.mainCtx) != 0)
  {
    set_sdl_error("making the main context current failed");
    return false;
  }
  return true;
}

void clear_current_context()
{
  // The main context is current through SDL (which keeps its own record of it); shared
  // contexts through EGL directly.
  if (s.mainCtx && egl_current_context() == s.mainCtx)
    SDL_GL_MakeCurrent(s.window, nullptr);
  else
    egl_release_current();
}

int context_count() { return (s.mainCtx ? 1 : 0) + egl_shared_count(); }

void swap_buffers()
{
  if (s.window)
    SDL_GL_SwapWindow(s.window);
}

// False when the driver refuses the interval. The setting belongs to the current context, so one
// must be current.
bool set_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }
int get_swap_interval() { return SDL_GL_GetSwapInterval(); }
void *gl_proc_address(const char *name) { return SDL_GL_GetProcAddress(name); }

void set_window_proc(wnd_proc_t proc) { s.proc = proc; }
wnd_proc_t get_window_proc() { return s.proc; }
void set_close_handler(close_handler_t handler) { s.closeHandler = handler; }
void set_size_handler(size_handler_t handler) { s.sizeHandler = handler; }

// Empties SDL's queue and returns the number of window messages, counted even when no procedure is
// set. Size and close handler calls are not counted.
int pump_events()
{
  if (!s.ok)
    return 0;
  // Lives for one call only; the flush at the end sends a key-down still waiting for its text, so
  // none is lost between pumps.
  MessageTranslator tr;
  int delivered = 0;
  auto deliver = [&](unsigned msg, uintptr_t wparam, intptr_t lparam) {
    delivered++;
    if (s.proc)
      s.proc(s.window, msg, wparam, lparam);
  };
  SDL_Event e;
  while (SDL_PollEvent(&e))
  {
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
    {
      // The size of now, not the event's: a queued older change must not win over a later one.
      if (s.sizeHandler && s.window && e.window.windowID == SDL_GetWindowID(s.window))
      {
        int w = 0, h = 0;
        get_drawable_size(w, h);
        s.sizeHandler(s.window, w, h);
      }
      // Skips the translator, so a size change between a key-down and its text does not separate
      // the two.
      continue;
    }
    InputEvent ev;
    if (!to_input_event(e, ev))
      continue;
    if (ev.kind == InputEvent::MOUSE_MOVE)
    {
      // Stored before the message goes out, so a window procedure that asks for the pointer
      // position gets this event's.
      s.lastX = ev.x;
      s.lastY = ev.y;
      s.lastDx = ev.dx;
      s.lastDy = ev.dy;
    }
    else if (ev.kind == InputEvent::BUTTON_DOWN || ev.kind == InputEvent::BUTTON_UP)
    {
      s.lastX = ev.x;
      s.lastY = ev.y;
    }
    if (ev.kind == InputEvent::CLOSE)
    {
      // A waiting key-down goes out before the close handler runs, which keeps the order of the
      // events.
      tr.flush(deliver);
      if (s.closeHandler)
        s.closeHandler(s.window);
      continue;
    }
    tr.feed(ev, deliver);
  }
  tr.flush(deliver);
  return delivered;
}

// Only queues the event; it is delivered by a later pump_events. False before init, for an unknown
// kind or when SDL does not take it.
bool post_event(const InputEvent &ev)
{
  if (!s.ok)
    return false;
  SDL_Event e;
  if (!to_sdl_event(ev, e))
    return false;
  return SDL_PushEvent(&e) == 1;
}

int mac_key_code(int sdl_scancode)
{
  for (const KeyRow &r : key_rows)
    if (int(r.sc) == sdl_scancode)
      return r.mac;
  // No match is -1 because 0 is a real code, the A key. The translator sends no message for such a
  // key.
  return -1;
}

// Where two scancodes share a code the first row wins: 0x69 gives Print Screen, not F13, and 0x2A
// gives the backslash key.
int sdl_scancode_of_mac_key(int mac_code)
{
  for (const KeyRow &r : key_rows)
    if (r.mac == mac_code)
      return int(r.sc);
  return -1;
}

// The outputs are set to the last known position even when false is returned.
bool get_pointer_position(int &x, int &y)
{
  x = s.lastX;
  y = s.lastY;
  if (!s.ok || !s.window)
    return false;
  // While the pointer is over the window, where the latest event put it: SDL's global state
  // is refreshed only by raw device motion, so a warped pointer (a test's, an accessibility
  // tool's) would read as standing still.
  if (!s.headless && SDL_GetMouseFocus() != s.window)
  {
    // The position now, outside the window, as the platform reports it.
    int gx, gy, wx, wy;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(s.window, &wx, &wy);
    // Turns desktop coordinates into window ones, so they can be negative: pointer at 100 and
    // window at 300 give -200.
    x = gx - wx;
    y = gy - wy;
  }
  return true;
}

void get_last_pointer_delta(int &dx, int &dy)
{
  dx = s.lastDx;
  dy = s.lastDy;
}

// The new position is recorded at once, so a read before the next pump already sees it; the last
// delta stays as it was.
void warp_pointer(int x, int y)
{
  if (s.window)
    SDL_WarpMouseInWindow(s.window, x, y);
  s.lastX = x;
  s.lastY = y;
}

// The wish is remembered even when video is not up, and is_cursor_shown reports that wish, not
// SDL's state.
void show_cursor(bool show)
{
  s.cursorShown = show;
  if (s.ok)
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool is_cursor_shown() { return s.cursorShown; }

void set_pointer_relative(bool on)
{
  if (s.ok)
    SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}
} // namespace vxwnd
