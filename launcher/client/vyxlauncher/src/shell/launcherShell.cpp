// The main window's shell: activation, the fatal alert, the close, the message boxes.
#include <shell/launcherShell.h>
#include <shell/launcherRedraw.h>

#include <app/appLayer.h>
#include <native/launcherServices.h>
#include <native/launcherState.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_platformWindow.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <foundation/KyWatchdog.h>
#include <humanInput/vx_shortcuts.h>
#include <osApiWrappers/vx_miscApi.h>
#include <osApiWrappers/vx_wndMessages.h>
#include <workCycle/vx_initVideo.h>
#include <workCycle/vx_workCycle.h>

#include <atomic>

namespace
{
std::atomic<bool> fatal_alert{false};
std::atomic<message_box_backend_t> box_shower{nullptr};
bool attached = false;

} // namespace

intptr_t shell_window_proc(void *wnd, unsigned msg, uintptr_t wparam, intptr_t lparam)
{
  // After the fatal alert the platform keeps every event to itself.
  if (fatal_alert)
    return 0;
  // Activation may change what the window shows; input goes to the scene, which marks only
  // what it changes (a move over the background, a key bound to nothing, draws nothing).
  if (msg < WNDMSG_MOUSE_MOVE || msg > WNDMSG_CHAR)
    mark_launcher_redraw();
  if (msg == WNDMSG_ACTIVATE && wparam != WNDMSG_INACTIVE)
    shortcuts_clear_kbd_state();
  return main_wnd_proc(wnd, msg, wparam, lparam);
}

void prepare_shell_for_main_window() { vxwnd::set_close_handler(on_main_window_close); }

void attach_shell_to_main_window()
{
  if (attached)
    return;
  attached = true;
  prepare_shell_for_main_window();
  vxwnd::set_window_proc(shell_window_proc);
  if (!vxwnd::is_headless())
    set_message_box_backend(shell_message_box);
}

void detach_shell_from_main_window()
{
  vxwnd::set_close_handler(nullptr);
  if (!attached)
    return;
  attached = false;
  if (vxwnd::get_window_proc() == shell_window_proc)
    vxwnd::set_window_proc(main_wnd_proc);
  if (!vxwnd::is_headless())
    set_message_box_backend(nullptr);
}

void on_main_window_close(void *wnd)
{
  logdbg("main window close signal received!");
  set_main_window_handle(nullptr);
  d3d::detach_main_view(wnd);
  // A start-up that failed on its own content (a skin, a sheet or fonts that did not load)
  // leaves its window open, and closing it must not turn the failure into a success; any other
  // close is the user's, code 0 as before (a just-update run closed by hand included).
  quit_application(app_exit_code == LAUNCHER_EXIT_FAILED ? int(LAUNCHER_EXIT_FAILED) : 0, false, nullptr);
}

int shell_message_box(const char *text, const char *caption, int flags, const char *const *labels, int count)
{
  KyWatchdog *w = application_services().watchdog;
  if (w)
    w->setCountingEnabled(false);
  message_box_backend_t show = box_shower.load();
  const int answer = (show ? show : sdl_message_box)(text, caption, flags, labels, count);
  if (w)
  {
    w->ping();
    w->setCountingEnabled(true);
  }
  return answer;
}

void set_shell_message_box_shower(message_box_backend_t shower) { box_shower = shower; }

void macosx_hide_windows_on_alert()
{
  suppress_present(true);
  if (vxwnd::has_window())
    vxwnd::show_cursor(true);
  // There is no GPU lock to hand back here.
  logdbg("macosx_hide_windows_on_alert, releaseGPU=%d", 0);
}

void messagebox_win_report_fatal_error(const char *title, const char *message, const char *call_stack)
{
  logdbg("messagebox_win_report_fatal_error, title=%s, msg=%s, call_stack=%s", title ? title : "", message ? message : "",
    call_stack ? call_stack : "");
  macosx_hide_windows_on_alert();
  fatal_alert = true;
  os_message_box(message ? message : "", title ? title : "", 256);
  logdbg("messagebox_win_report_fatal_error, releaseGPU=%d", 0);
}

bool shell_fatal_alert_shown() { return fatal_alert; }

bool mbox_user_allows_abort(const char *message, const char *call_stack)
{
  logdbg("mbox_user_allows_abort, msg=%s, call_stack=%s", message ? message : "", call_stack ? call_stack : "");
  return true;
}
