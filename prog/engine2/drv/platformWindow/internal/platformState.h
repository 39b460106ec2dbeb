#pragma once
// What the platform layer's files share: the error text, the message translation, the
// per-context locks and the EGL side of the contexts.
#include <3d/vx_platformWindow.h>
#include <osApiWrappers/vx_wndMessages.h>

#include <stdint.h>

namespace vxwnd
{
void set_layer_error(const char *text);

// Turns input events into window messages. A key-down waits for the next event: when that is
// the text it typed, the text's first UTF-16 unit goes with the key-down (message 12) and the
// rest follows as messages 14; otherwise the key-down goes out with 0.
class MessageTranslator
{
public:
  template <typename Sink>
  void feed(const InputEvent &ev, Sink &&sink)
  {
    Out out[2 + MAX_UNITS];
    int n = translate(ev, out);
    for (int i = 0; i < n; i++)
      sink(out[i].msg, out[i].wparam, out[i].lparam);
  }
  template <typename Sink>
  void flush(Sink &&sink)
  {
    Out o;
    if (takePending(o))
      sink(o.msg, o.wparam, o.lparam);
  }

  struct Out
  {
    unsigned msg;
    uintptr_t wparam;
    intptr_t lparam;
  };
  static constexpr int MAX_UNITS = 32;
  // Fills out (room for 2 + MAX_UNITS messages); returns the count.
  int translate(const InputEvent &ev, Out *out);
  bool takePending(Out &o);

private:
  bool pending = false;
  unsigned pendingCode = 0;
};

// UTF-8 to UTF-16 units (invalid bytes become U+FFFD); returns the count written.
int utf8_to_utf16_units(const char *text, uint16_t *out, int max);

// In builds with a leak checker: keeps every shared object loaded now (the GL driver and
// the window system's libraries SDL loaded) until the process ends (leakCheck.cpp).
void keep_loaded_libraries();

// Per-context recursive locks, kept for every context the layer made.
void register_context_lock(void *ctx);
void unregister_context_lock(void *ctx);

// EGL side (eglBoundary.cpp): the display and configuration of the main context, from which
// the shared contexts are made.
bool egl_adopt_current_display(int major, int minor);
// Asks the current window surface to keep its back buffer across swaps; whether it does.
bool egl_keep_back_buffer();
void egl_forget_display();
void egl_destroy_all_shared();
int egl_shared_count();
void *egl_current_context();
void egl_release_current();
// The driver's warm-up: egl_warm_driver runs on the helper (its display and context stay);
// egl_end_warm_driver lets them go once the helper is joined. egl_warm_driver_drew says whether
// the warm-up's draw ran and the pixel it read back (for tests).
// displayUp is called once the warm-up's display is up or failed. wait_warm_driver_display
// waits for that: the driver's first start in the process sets up some of its globals without
// a lock (its process name, whose loser leaks), so a second display starts only after it.
void egl_warm_driver(void (*displayUp)());
void wait_warm_driver_display();
void egl_end_warm_driver();
bool egl_warm_driver_drew(uint32_t &pixel);

// X11 side: the display connection and window of the main window under SDL's X11 driver
// (sdlBoundary.cpp); false under another driver or without a window.
bool sdl_x11_window(void *&display, uint64_t &window);
// Names the main window's class (WM_CLASS, name and class alike) before it is shown; false
// under another driver or without a window.
bool x11_set_window_class(const char *name);
// Lets go of what x11Boundary.cpp keeps for the window, before the window or its display goes.
void x11_forget_window();
} // namespace vxwnd
