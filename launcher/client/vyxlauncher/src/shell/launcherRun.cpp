// The launcher's start-up, main loop, close and restart.
#include <shell/launcherRun.h>
#include <shell/launcherJoystick.h>
#include <shell/launcherRedraw.h>
#include <shell/launcherShell.h>
#include <shell/sessionBus.h>

#include <app/appLayer.h>
#include <native/crashReport.h>
#include <native/launcherPlatform.h>
#include <native/launcherServices.h>
#include <native/launcherState.h>
#include <native/singleInstance.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_platformWindow.h>
#include <appShell/vx_appShell.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <foundation/KyConfig.h>
#include <foundation/KyFileUtils.h>
#include <foundation/KyWatchdog.h>
#include <humanInput/vx_humanInput.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_files.h>
#include <osApiWrappers/vx_messageBox.h>
#include <osApiWrappers/vx_miscApi.h>
#include <startup/vx_restart.h>
#include <startup/vx_settings.h>
#include <util/vx_commandLine.h>
#include <util/vx_delayedAction.h>
#include <util/vx_localization.h>
#include <workCycle/vx_workCycle.h>

#include <algorithm>
#include <errno.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
LauncherStages stages;

uint64_t real_now_usec()
{
  static const auto zero = std::chrono::steady_clock::now();
  return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - zero).count());
}
void real_sleep_usec(uint32_t usec) { std::this_thread::sleep_for(std::chrono::microseconds(usec)); }
bool real_wait_usec(uint32_t usec) { return wait_for_window_events(usec); }
const LauncherClock real_clock = {real_now_usec, real_sleep_usec, real_wait_usec};
std::atomic<const LauncherClock *> loop_clock{&real_clock};

// Static initialisation follows the process's start closely enough for the start-up's figures.
const std::chrono::steady_clock::time_point process_start = std::chrono::steady_clock::now();
int ms_since_process_start()
{
  return int(
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - process_start).count());
}

KyPath restart_marker_path;
bool shell_started = false;

// The close runs once: the first caller claims it; later callers wait for it to finish.
std::atomic<bool> close_claimed{false};
std::mutex close_lock;
std::condition_variable close_done_cv;
bool close_done = false;
std::atomic<std::thread::id> closing_thread{};

bool run_script(const char *name, DataBlock *config)
{
  return stages.runFunction ? stages.runFunction(name, config) : false;
}

int fail_start(const char *why, int code)
{
  logdbg("%s", why);
  logdbg("Exit app with code %d", code);
  return code;
}

KyWatchdog *watchdog() { return application_services().watchdog; }

// Whole seconds of the loop clock since mark, as the tick and the check count them.
int32_t seconds_since(uint64_t mark) { return int32_t(int64_t(loop_clock.load()->nowUsec() - mark) / 1000000); }

// A marker that cannot be removed (a folder, a folder without write permission) is reported
// once and then left alone: the restarted launcher would find it again and restart for ever.
bool marker_stuck = false;

bool remove_restart_marker()
{
  if (unlink(restart_marker_path.c_str()) == 0)
  {
    logdbg("File \"%s\" was removed successfully", restart_marker_path.str());
    return true;
  }
  const int err = errno;
  marker_stuck = true;
  logerr("The restart marker \"%s\" cannot be removed (errno %d): the launcher does not restart for it",
    restart_marker_path.str(), err);
  return false;
}

void start_self_updater(const LauncherAppProperties &props)
{
  if (KyFile::exists(restart_marker_path.str()))
    remove_restart_marker();
  logdbg("Will launch startapp now.");
  const KyPath updater = get_running_executable_path().getFolder() / SELF_UPDATER_NAME;
  struct stat st;
  if (stat(updater.c_str(), &st) != 0)
    logdbg("Couldn't get file attributes of %s", updater.str());
  else if (chmod(updater.c_str(), st.st_mode | 0111) != 0)
    logdbg("Couldn't set Executable attribute to %s", updater.str());
  const std::string params = self_updater_parameters(props.appId.str(), props.localVersion.str());
  if (!os::shell_execute(updater.c_str(), params.c_str(), nullptr))
    logdbg("Warning: failed to run startapp. Launcher self update is unavailable");
}

void check_restart_marker()
{
  if (marker_stuck || !KyFile::exists(restart_marker_path.str()) || !remove_restart_marker())
    return;
  KyWatchdog *w = watchdog();
  if (w)
    w->setCountingEnabled(false);
  show_info_message("launcher_update_ready", "Morvex Launcher");
  if (w)
  {
    w->ping();
    w->setCountingEnabled(true);
  }
  restart_requested = true;
  quit_requested = true;
}

// Microseconds until a duty that runs every period after mark is due (0: due now).
uint64_t usec_until(uint64_t mark, uint64_t period, uint64_t now) { return mark + period > now ? mark + period - now : 0; }

bool redraw_due();

// Nothing to draw: wait for the window's events until the next duty is due.
void idle_wait(uint64_t script_mark, uint64_t marker_mark)
{
  const LauncherClock *clock = loop_clock.load();
  const uint64_t now = clock->nowUsec();
  uint64_t wait = IDLE_WAIT_MAX_USEC;
  wait = std::min(wait, usec_until(script_mark, uint64_t(SCRIPT_TICK_SECONDS) * 1000000u, now));
  wait = std::min(wait, usec_until(marker_mark, uint64_t(MARKER_CHECK_SECONDS) * 1000000u, now));
  if (stages.guiNextUpdateMs)
  {
    const int ms = stages.guiNextUpdateMs();
    if (ms >= 0)
      wait = std::min(wait, uint64_t(ms) * 1000u);
  }
  if (wait == 0)
    return;
  if (!clock->waitUsec)
  {
    clock->sleepUsec(uint32_t(wait));
    return;
  }
  // The platform's traffic that gives the launcher no message (a property of the window, an
  // input method's) ends a wait too: taken here, it keeps the loop waiting until due.
  const uint64_t deadline = now + wait;
  for (uint64_t at = now; at < deadline; at = clock->nowUsec())
  {
    if (!clock->waitUsec(uint32_t(deadline - at)))
      return;
    process_os_events(false);
    // Input the scene has not taken yet ends the wait as well: its act decides what it shows.
    if (redraw_due() || quit_requested)
      return;
  }
}

// Whether the next pass has something to draw already.
bool redraw_due() { return launcher_redraw_pending() || (stages.guiChanged && stages.guiChanged()); }

// The start-up's work the first frame does not show (the self-updater's start, a fork and an
// exec of the whole process image) waits until that frame is up; null when there is none.
void main_loop(const LauncherAppProperties *self_updater_for)
{
  reset_work_cycle_timers();
  bool first_frame_logged = false, first_pass_done = false;
  // The window is drawn only when something changed; the gate answers for each pass.
  set_work_cycle_draw_gate(launcher_redraw_gate);
  watch_window_changes(true);
  set_delayed_action_wake(wake_window_event_wait);
  uint64_t scriptMark = 0, markerMark = 0;
  while (!quit_requested)
  {
    if (KyWatchdog *w = watchdog())
      w->ping();
    // Work handed to the main thread (a property, a text, news) runs in this pass: the scene
    // marks what it really changed, and pictures that came late are the shell's late loads,
    // so neither asks for a frame here (the worker sets the same texts again and again).
    const int drawn = launcher_frames_drawn();
    // The pace limit counts from the last frame, and the timers' reset stands for one: the
    // first frame would wait half a frame for a frame that was never drawn.
    const bool pace = workcycle::limit_fps;
    if (!first_frame_logged)
      workcycle::limit_fps = false;
    work_cycle_frame();
    workcycle::limit_fps = pace;
    if (!first_frame_logged && launcher_frames_drawn() != drawn)
    {
      first_frame_logged = true;
      logdbg("The first frame was drawn %d ms after the process start", ms_since_process_start());
    }
    // After the first pass, also when it drew nothing: the window shows then all the same.
    if (!first_pass_done)
    {
      first_pass_done = true;
      if (vxwnd::has_window() && !vxwnd::window_shown())
        vxwnd::show_window();
    }
    if (self_updater_for)
    {
      start_self_updater(*self_updater_for);
      self_updater_for = nullptr;
    }
    if (quit_requested)
      break;
    if (seconds_since(scriptMark) > 0)
    {
      application_services().properties.joystickConnected = launcher_joystick_connected();
      run_script("scriptWorkCycle", nullptr);
      scriptMark = loop_clock.load()->nowUsec();
    }
    if (seconds_since(markerMark) >= MARKER_CHECK_SECONDS)
    {
      markerMark = loop_clock.load()->nowUsec();
      check_restart_marker();
    }
    // While the picture changes (an animation, a transition, input) the loop keeps its frame
    // pace; otherwise it waits.
    if (launcher_frames_drawn() != drawn || redraw_due())
      loop_clock.load()->sleepUsec(MAIN_LOOP_SLEEP_USEC);
    else
      idle_wait(scriptMark, markerMark);
  }
  // A quit asked during the start-up leaves no pass: the updater starts as it did before one.
  if (self_updater_for)
    start_self_updater(*self_updater_for);
  set_delayed_action_wake(nullptr);
  watch_window_changes(false);
  set_work_cycle_draw_gate(nullptr);
}

void run_close_steps()
{
  // The script machine, the GUI and the video belong to the main thread: a close reached from
  // another thread (a fatal error there) leaves them to the process's end.
  const bool main = is_main_thread();
  if (main)
  {
    run_script("onApplicationClose", nullptr);
    if (stages.shutdownScriptMachine)
      stages.shutdownScriptMachine();
  }
  shutdown_application_layer(true);
  if (main)
  {
    if (stages.shutdownGui)
      stages.shutdownGui();
    detach_shell_from_main_window();
    if (shell_started)
    {
      // The pictures, the texture packs, then the procedures (flags 4, then all of them).
      appshell::shutdown();
      shell_started = false;
    }
    else
    {
      shutdown_restart_procs(4);
      shutdown_restart_procs(RESTART_ALL);
      // A close while the shell is still starting (the window closed while the video's
      // start-up pumps its first events) finds the driver up but its shut-down procedure not
      // yet started: the driver goes here, so its helper thread is joined before the process
      // ends, which follows the close at once.
      if (d3d::is_inited())
        d3d::release_driver();
    }
  }
  finish_crash_handling();
}

// The window as a window manager and a taskbar meet it: resizable down to the smallest size
// the skin is laid out for ("minSize"), with the launcher's mark as its icon ("windowIcon", a
// BMP of the launcher's image).
void set_up_main_window(const DataBlock &settings)
{
  if (vxwnd::is_headless() || !vxwnd::has_window())
    return;
  const IPoint2 min = settings.getIPoint2("minSize", IPoint2(800, 600));
  vxwnd::set_window_min_size(min.x, min.y);
  vxwnd::set_window_resizable(true);
  const char *icon = settings.getStr("windowIcon", "rivova/pictures/logo.bmp");
  std::string data;
  if (file_ptr_t f = df_open(icon, DF_READ))
  {
    const int len = df_length(f);
    if (len > 0 && len < (4 << 20))
    {
      data.resize(size_t(len));
      if (df_read(f, data.data(), len) != len)
        data.clear();
    }
    df_close(f);
  }
  if (data.empty() || !vxwnd::set_window_icon_bmp(data.data(), data.size()))
    logwarn("the window icon '%s' could not be read", icon);
}
} // namespace

void set_launcher_stages(const LauncherStages &s)
{
  stages = s;
  set_launcher_redraw_gui_source(stages.guiChanged);
}
const LauncherStages &get_launcher_stages() { return stages; }
void set_launcher_clock(const LauncherClock *clock) { loop_clock = clock ? clock : &real_clock; }

std::string self_updater_parameters(const char *app_id, const char *local_version)
{
  return std::string("-notify_user_about_failure -appid ") + (app_id ? app_id : "") + " -localversion " +
         (local_version ? local_version : "") + " -execpath launcher";
}

std::string restart_parameters(const std::string &viewer_id, const std::string &onetime_token)
{
  if (viewer_id.empty() || onetime_token.empty())
    return std::string();
  return "/viewer_id=" + viewer_id + " /onetime_token=" + onetime_token;
}

void launcher_application_close()
{
  if (close_claimed.exchange(true))
  {
    if (closing_thread.load() == std::this_thread::get_id())
      return;
    std::unique_lock<std::mutex> g(close_lock);
    if (!close_done_cv.wait_for(g, std::chrono::milliseconds(SECOND_CLOSE_WAIT_MS), [] { return close_done; }))
      logdbg("The launcher's close did not finish within %d ms; going on", SECOND_CLOSE_WAIT_MS);
    return;
  }
  closing_thread = std::this_thread::get_id();
  app_closing_event.set();
  run_close_steps();
  {
    std::lock_guard<std::mutex> g(close_lock);
    close_done = true;
  }
  close_done_cv.notify_all();
}

void launcher_close_hook() { launcher_application_close(); }

bool launcher_application_closed()
{
  std::lock_guard<std::mutex> g(close_lock);
  return close_done;
}

int run_launcher_application(int show_mode)
{
  workcycle::idle_when_inactive = true;
  quit_hook = launcher_close_hook;
  set_game_act_rate(-30);
  install_distribution_log_sink();
  setup_crash_handling();
  set_launcher_blk_switches();

  const int argc = get_command_line_argc();
  char **argv = get_command_line_argv();
  read_login_handover_arguments(argc, argv);
  add_base_path("");
  set_log_always_flush(true);
  KyConfig launcher_config;
  read_launcher_config(argc, argv, launcher_config);

  const KyPath base = get_running_executable_path().getFolder();
  KyFile::setCurrentFolder(base);
  set_launcher_base_folder(base);
  restart_marker_path = base / RESTART_MARKER_NAME;

  // Before any thread of the application starts (the environment changes here): a session bus
  // that does not answer would hold the window's start past the watchdog's time-out.
  avoid_a_silent_session_bus();
  // Three starts side by side: the launcher's image is read on a thread of its own, the GL
  // driver starts on a helper (after the probe above: the environment changes no more once it
  // runs) and the window system's connection opens here. The threads start first: while the
  // driver's libraries load, no other thread can be started.
  prefetch_launcher_image();
  vxwnd::start_driver_warmup();
  // A window nobody can see is no launcher: without a display the start-up ends once the
  // application layer is up (below), also where SDL would fall back to its offscreen driver
  // (unless SDL_VIDEODRIVER asks for that).
  vxwnd::set_display_required(true);
  (void)vxwnd::init();

  set_another_instance_notifier(sdl_notice_box);
  if (!native_init_application(launcher_config))
    return fail_start("Native init application failed", app_exit_code);
  LauncherServices &services = application_services();
  get_settings_blk = [] { return application_services().appPropertiesBlk; };
  const LauncherAppProperties &props = services.properties;
  const DataBlock *settings = services.appPropertiesBlk;

  // Managed textures, video, pictures, the keyboard and mouse, the shaders and the registered
  // subsystems, in that order; the GUI base comes with the launcher's GUI.
  const std::string shaders = settings->getStr("shaders", "rivova/game");
  appshell::Config shell;
  shell.appId = props.appId.str();
  shell.windowTitle = props.caption.str();
  shell.windowMode = 1;
  shell.shaderPrefix = shaders.c_str();
  shell.shaderModel = 255;
  shell.guiBase = false;
  shell.input = true;
  (void)show_mode; // the window is shown with the launcher's first frame
  prepare_shell_for_main_window();
  // A taskbar groups and names the window by its class: the launcher's application id.
  vxwnd::set_window_class(props.appId.str());
  // The window appears with the launcher's first picture (the redraw gate shows it), not with
  // the video start-up's black one.
  vxwnd::set_window_shown_by_program(true);
  shell_started = appshell::startup(shell);
  if (!shell_started || !d3d::is_inited())
  {
    if (vxwnd::no_display())
    {
      // The video message with its cause: the card is not to blame, the missing display is.
      const std::string cause = vxwnd::last_error();
      logdbg("ERROR: vyxor_init_video() failed: %s", cause.c_str());
      const char *message = get_localized_text("launcher/err_no_display");
      const std::string text = std::string(message ? message : "") + "\n\n" + cause;
      os_message_box(text.c_str(), get_localized_text("err_video_driver_caption"), MB_FLAGS_ERROR);
    }
    else
    {
      logdbg("ERROR: vyxor_init_video() failed. Unsupported video card and/or drivers");
      show_error_message("err_video_driver", "err_video_driver_caption");
    }
    logdbg("Exit app with code %d", LAUNCHER_EXIT_NO_VIDEO);
    return LAUNCHER_EXIT_NO_VIDEO;
  }
  attach_shell_to_main_window();
  set_up_main_window(*settings);
  register_launcher_joystick_restart_proc();
  HumanInput::touch_screen_mode = settings->getBool("touchScreen", false) ? 1 : 0;
  startup_restart_procs(RESTART_ALL);

  if (stages.initScriptMachine && !stages.initScriptMachine())
    return fail_start("Init script machine failed", app_exit_code);
  if (stages.initGui)
    stages.initGui();
  if (!run_script("onApplicationStart", services.configBlk))
    return fail_start("Script function onApplicationStart() failed", app_exit_code);

  main_loop(launcher_config.getBool("dontrunstartapp") ? nullptr : &props);
  // Read before the close: the application layer goes with it.
  const std::string executable = props.executablePath.str();
  launcher_application_close();
  logdbg("Will exit with code %d", int(app_exit_code));
  if (restart_requested)
  {
    logdbg("Restarting launcher!");
    const std::string params = restart_parameters(get_viewer_id(), get_onetime_token());
    os::shell_execute(executable.c_str(), params.c_str(), nullptr);
  }
  return app_exit_code;
}

void run_launcher_and_quit()
{
  const int code = run_launcher_application(0);
  quit_application(code, false, nullptr);
}
