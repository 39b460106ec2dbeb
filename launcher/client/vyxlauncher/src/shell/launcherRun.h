#pragma once
// The launcher's life after the process entry: the start-up in its fixed order (the native
// layer, video, input and shaders, the script machine, the GUI, "onApplicationStart", the
// self-updater), the main loop until a quit is asked, the close sequence (run once), and the
// restart. Main thread, once per process.
#include <shell/launcherStages.h>

#include <stdint.h>
#include <string>

// The code a run ends with when the render driver cannot start (the process exits with 255).
inline constexpr int LAUNCHER_EXIT_NO_VIDEO = -1;
// Beside the executable: the self-updater writes the marker when a new launcher is in place.
inline constexpr const char *RESTART_MARKER_NAME = "launcher_restart.rq";
inline constexpr const char *SELF_UPDATER_NAME = "morvex_selfupdater";
// The main loop's pacing: a frame, then this sleep while the picture changes; with nothing to
// draw, a wait on the window's events until the next duty is due (the script tick, the marker
// check, the GUI's next timed change), at most IDLE_WAIT_MAX_USEC. Work other threads hand to
// the main thread and a redraw they ask for wake the wait. The script tick and the marker check.
inline constexpr int MAIN_LOOP_SLEEP_USEC = 30000;
inline constexpr int IDLE_WAIT_MAX_USEC = 1000000;
inline constexpr int SCRIPT_TICK_SECONDS = 1;
inline constexpr int MARKER_CHECK_SECONDS = 3;
// How long a second close request waits for the first one to finish.
inline constexpr int SECOND_CLOSE_WAIT_MS = 20000;

void set_launcher_stages(const LauncherStages &stages);
const LauncherStages &get_launcher_stages();

// The wall clock that paces the script tick and the marker check: monotonic microseconds since
// the clock's own zero, the loop's sleep, and its idle wait (on the window's events, at most
// usec; null: the sleep). Null restores the real one (steady, its zero the first reading).
// Tests give a made-up one.
struct LauncherClock
{
  uint64_t (*nowUsec)();
  void (*sleepUsec)(uint32_t usec);
  bool (*waitUsec)(uint32_t usec) = nullptr;
};
void set_launcher_clock(const LauncherClock *clock);

// The whole run; returns the process exit code (0, 1, 100, or LAUNCHER_EXIT_NO_VIDEO).
int run_launcher_application(int show_mode);
// run_launcher_application(0), then the engine's quit routine with its code.
[[noreturn]] void run_launcher_and_quit();

// The close sequence: the first caller runs it; a later caller on another thread waits until
// it has finished (at most SECOND_CLOSE_WAIT_MS) and returns; a call from inside the close
// returns at once. Also reached through the engine's quit hook (launcher_close_hook).
void launcher_application_close();
void launcher_close_hook();
// Whether the close sequence has finished.
bool launcher_application_closed();

// "-notify_user_about_failure -appid <id> -localversion <version> -execpath launcher".
std::string self_updater_parameters(const char *app_id, const char *local_version);
// "/viewer_id=<id> /onetime_token=<token>" when both are set, else "".
std::string restart_parameters(const std::string &viewer_id, const std::string &onetime_token);
