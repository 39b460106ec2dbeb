// The launcher's redraw decision.
#include <shell/launcherRedraw.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_platformWindow.h>
#include <appShell/vx_appShell.h>

#include <atomic>

namespace
{
std::atomic<bool> redraw_requested{true}; // the first frame
std::atomic<int> frames_drawn{0};
bool whole_due = false;       // a picture came late: the kept back buffer does not show it
int drawn_w = 0, drawn_h = 0; // the back buffer's size at the last frame let through
bool (*gui_source)() = nullptr;

// The platform's GL (Mesa) gives the window's buffer a new size at the swap after the change:
// the first frame at a new size may be cut to the old one, so one more frame follows it.
void redraw_after_a_new_size()
{
  int w = 0, h = 0;
  d3d::get_screen_size(w, h);
  if (w == drawn_w && h == drawn_h)
    return;
  if (drawn_w || drawn_h)
    redraw_requested = true;
  drawn_w = w;
  drawn_h = h;
}
} // namespace

void request_launcher_redraw()
{
  if (!redraw_requested.exchange(true))
    wake_window_event_wait();
}

void mark_launcher_redraw() { redraw_requested = true; }

void set_launcher_redraw_gui_source(bool (*gui_changed)()) { gui_source = gui_changed; }

bool launcher_redraw_pending() { return redraw_requested.load(); }

bool launcher_redraw_gate()
{
  // Every source is asked, so each one's mark is consumed by this frame.
  bool due = redraw_requested.exchange(false);
  if (appshell::take_late_loads())
    due = whole_due = true;
  if (gui_source && gui_source())
    due = true;
  if (due)
  {
    // The window the start-up kept hidden appears with its first picture, drawn next, instead
    // of a black frame for as long as the GUI and the script take to start.
    if (vxwnd::has_window() && !vxwnd::window_shown())
      vxwnd::show_window();
    frames_drawn++;
    redraw_after_a_new_size();
  }
  return due;
}

int launcher_frames_drawn() { return frames_drawn.load(); }

bool take_launcher_redraw_whole()
{
  const bool w = whole_due;
  whole_due = false;
  return w;
}
