// The launcher's redraw decision.
#include <shell/launcherRedraw.h>
#include <shell/launcherRun.h>

#include <appShell/vx_appShell.h>

#include <atomic>

namespace
{
std::atomic<bool> redraw_requested{true}; // the first frame
std::atomic<int> frames_drawn{0};
} // namespace

void request_launcher_redraw()
{
  if (!redraw_requested.exchange(true))
    wake_window_event_wait();
}

void mark_launcher_redraw() { redraw_requested = true; }

bool launcher_redraw_pending() { return redraw_requested.load(); }

bool launcher_redraw_gate()
{
  // Every source is asked, so each one's mark is consumed by this frame.
  bool due = redraw_requested.exchange(false);
  if (appshell::take_late_loads())
    due = true;
  const LauncherStages &stages = get_launcher_stages();
  if (stages.guiChanged && stages.guiChanged())
    due = true;
  if (due)
    frames_drawn++;
  return due;
}

int launcher_frames_drawn() { return frames_drawn.load(); }
