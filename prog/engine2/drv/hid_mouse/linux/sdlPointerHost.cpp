// The mouse device's window and cursor services over SDL's mouse and window state: the only
// file of the mouse driver that includes SDL. The main window is the one whose GL context is
// current, else the one with the keyboard or the mouse focus, else the last one found (while
// it exists). Without SDL video there is no window: the pointer stays at 0, 0 and the cursor
// calls do nothing.
#include <humanInput/vx_mouse.h>
#include <SDL2/SDL.h>

namespace HumanInput
{
namespace
{
Uint32 last_window_id = 0;

SDL_Window *main_window()
{
  if (!SDL_WasInit(SDL_INIT_VIDEO))
    return nullptr;
  SDL_Window *w = SDL_GL_GetCurrentWindow();
  if (!w)
    w = SDL_GetKeyboardFocus();
  if (!w)
    w = SDL_GetMouseFocus();
  if (w)
    last_window_id = SDL_GetWindowID(w);
  else if (last_window_id)
    w = SDL_GetWindowFromID(last_window_id);
  return w;
}

class SdlPointerHost final : public IPointerHost
{
public:
  bool getPointer(int &x, int &y) override
  {
    x = y = 0;
    SDL_Window *w = main_window();
    if (!w)
      return false;
    if (SDL_GetMouseFocus() == w)
    {
      SDL_GetMouseState(&x, &y);
      return true;
    }
    // Outside the window SDL's own state stops at the border; the server knows where it is.
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(w, &wx, &wy);
    x = gx - wx;
    y = gy - wy;
    return true;
  }
  bool getContentSize(int &w, int &h) override
  {
    w = h = 0;
    SDL_Window *win = main_window();
    if (!win)
      return false;
    SDL_GetWindowSize(win, &w, &h);
    return true;
  }
  void getLastDelta(int &dx, int &dy) override
  {
    dx = dy = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO))
      SDL_GetRelativeMouseState(&dx, &dy);
  }
  void warp(int x, int y) override
  {
    if (SDL_Window *w = main_window())
      SDL_WarpMouseInWindow(w, x, y);
  }
  void showCursor(bool show) override
  {
    if (SDL_WasInit(SDL_INIT_VIDEO))
      SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
  }
  void associateCursor(bool on) override
  {
    if (SDL_WasInit(SDL_INIT_VIDEO) && bool(SDL_GetRelativeMouseMode()) == on)
      SDL_SetRelativeMouseMode(on ? SDL_FALSE : SDL_TRUE);
  }
  bool getMainScreenSize(int &w, int &h) override
  {
    w = h = 0;
    SDL_Rect r;
    if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetDisplayBounds(0, &r) != 0)
      return false;
    w = r.w;
    h = r.h;
    return true;
  }
  float getBackingScale() override
  {
    SDL_Window *win = main_window();
    if (!win)
      return 1;
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(win, &w, &h);
    SDL_GL_GetDrawableSize(win, &pw, &ph);
    return w > 0 && pw > 0 ? float(pw) / float(w) : 1.f;
  }
};
} // namespace

IPointerHost &platform_pointer_host()
{
  static SdlPointerHost host;
  return host;
}
} // namespace HumanInput
