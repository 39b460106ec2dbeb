// The one launcher file that calls SDL: the platform's message box over the main window.
#include <shell/launcherShell.h>

#include <3d/vx_platformWindow.h>
#include <debug/vx_log.h>
#include <native/launcherPlatform.h>

#include <SDL.h>

#include <stdlib.h>
#include <string.h>

int sdl_message_box(const char *text, const char *caption, int flags, const char *const *labels, int count)
{
  SDL_MessageBoxButtonData buttons[3] = {};
  if (count < 1)
    count = 1;
  if (count > 3)
    count = 3;
  for (int i = 0; i < count; i++)
  {
    buttons[i].buttonid = i + 1;
    buttons[i].text = labels && labels[i] ? labels[i] : "OK";
  }
  buttons[0].flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
  buttons[count - 1].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  const int icon = flags & 0xF00;
  Uint32 kind = icon == MB_FLAGS_ERROR  ? SDL_MESSAGEBOX_ERROR
                : icon == MB_FLAGS_INFO ? SDL_MESSAGEBOX_INFORMATION
                                        : SDL_MESSAGEBOX_WARNING;
  SDL_MessageBoxData data = {};
  data.flags = kind;
  data.window = static_cast<SDL_Window *>(vxwnd::window_handle());
  data.title = caption;
  data.message = text;
  data.numbuttons = count;
  data.buttons = buttons;
  int pressed = 0;
  if (SDL_ShowMessageBox(&data, &pressed) != 0)
  {
    logdbg("message box could not be shown: %s", SDL_GetError());
    return 1;
  }
  // Closed without a button (the window's close box): the escape answer.
  return pressed >= 1 && pressed <= count ? pressed : count;
}

void sdl_notice_box(const char *text, const char *caption)
{
  // Before the window exists; a run without a display has only its log to tell.
  const char *driver = getenv("SDL_VIDEODRIVER");
  const bool display =
    (getenv("DISPLAY") && *getenv("DISPLAY")) || (getenv("WAYLAND_DISPLAY") && *getenv("WAYLAND_DISPLAY"));
  if (!display || (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)) ||
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr) != 0)
    os_message_box(text, caption, MB_FLAGS_INFO);
}
