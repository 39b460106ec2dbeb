// The windowed launcher with recording steps in place of its script machine and GUI, for the
// start-up tests. Each step logs "stage: <name>"; options make them fail or act:
//   -stage_init_script fail    the script machine refuses (app_exit_code 1)
//   -stage_start false         "onApplicationStart" answers false
//   -stage_skin broken         the GUI's skin fails (app_exit_code 1; the start-up goes on)
//   -stage_quit_after N        the N-th "scriptWorkCycle" asks to quit (exit_application)
//   -stage_marker_after N      the N-th "scriptWorkCycle" writes the restart marker
//   -stage_second_close yes    another thread asks to close while "onApplicationClose" runs
//   -stage_box_seconds S       the first "scriptWorkCycle" shows a box that stays open S seconds
//   -stage_watchdog T          the watchdog's time-out in ticks of 100 ms, counted from the
//                              script machine's start (a loaded machine has taken over 10 s to
//                              bring the video up before it, which is not what the tests time)
//   -stage_fake_clock yes      the loop runs on a made-up clock that each sleep moves on;
//                              every "scriptWorkCycle" logs the clock and the sleeps so far
//   -stage_threads yes         logs the names of the process's threads at its start and after
//                              its close (from the quit hook, just before the process ends)
//   -stage_redraw_probe yes    every "scriptWorkCycle" logs the frames drawn so far and those
//                              presented since the first one (which starts counting); the 2nd
//                              posts a mouse move, the 3rd a window resize, the 4th marks the
//                              GUI changed (until the next frame)
// Started again by the restart (without arguments, or with "/viewer_id=" first) while
// VYXL_RESTART_RECORD names a file, it writes its arguments there, one a line, and exits 0.
#include <shell/launcherEntry.h>
#include <shell/launcherRun.h>
#include <shell/launcherRedraw.h>
#include <shell/launcherShell.h>

#include <app/appLayer.h>
#include <native/launcherPlatform.h>
#include <native/launcherState.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_platformWindow.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <foundation/KyWatchdog.h>
#include <osApiWrappers/vx_messageBox.h>
#include <util/vx_commandLine.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

namespace
{
std::string option(const char *name)
{
  int pos = 1;
  const char *v = find_command_line_arg(name, pos);
  return v ? v : "";
}
int int_option(const char *name) { return atoi(option(name).c_str()); }

int work_cycles = 0;
// Until the script machine starts, a keeper pings the watchdog for the video's start (through
// the application layer's guarded ping: the watchdog is made and freed while it runs).
std::atomic<bool> keep_watchdog{false};
std::thread watchdog_keeper;
std::atomic<bool> close_started{false};
std::thread second_closer;
int box_seconds = 0;
std::string start_threads; // logged once the log is open

uint64_t fake_usec = 0;
int fake_sleeps = 0;
bool fake_clock = false;
uint64_t fake_now() { return fake_usec; }
void fake_sleep(uint32_t usec)
{
  fake_usec += usec;
  fake_sleeps++;
}
const LauncherClock made_up_clock = {fake_now, fake_sleep};

// The GUI stand-in: changed from the 4th tick until a frame is drawn.
int gui_changed_until = -1;
bool gui_changed() { return gui_changed_until >= 0 && launcher_frames_drawn() == gui_changed_until; }

int frames_presented = 0;
void count_present() { frames_presented++; }

void probe_redraws()
{
  if (work_cycles == 1)
    d3d::set_frame_end_callback(count_present);
  logdbg("stage: frames drawn %d presented %d at tick %d", launcher_frames_drawn(), frames_presented, work_cycles);
  if (work_cycles == 2)
  {
    vxwnd::InputEvent ev = {};
    ev.kind = vxwnd::InputEvent::MOUSE_MOVE;
    ev.x = ev.y = ev.dx = ev.dy = 5;
    vxwnd::post_event(ev);
  }
  if (work_cycles == 3)
  {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    e.window.data1 = 1000;
    e.window.data2 = 760;
    SDL_PushEvent(&e);
  }
  if (work_cycles == 4)
    gui_changed_until = launcher_frames_drawn();
}

// The names of the process's threads, sorted, with commas.
std::string thread_names()
{
  std::vector<std::string> names;
  if (DIR *d = opendir("/proc/self/task"))
  {
    while (const dirent *e = readdir(d))
    {
      if (e->d_name[0] == '.')
        continue;
      std::string comm;
      if (FILE *f = fopen(("/proc/self/task/" + std::string(e->d_name) + "/comm").c_str(), "r"))
      {
        char buf[64] = {};
        if (fgets(buf, sizeof(buf), f))
          comm = buf;
        fclose(f);
      }
      while (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
      names.push_back(comm);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string &n : names)
    all += (all.empty() ? "" : ",") + n;
  return all;
}

void join_second_closer()
{
  if (second_closer.joinable())
    second_closer.join();
}

int slow_box(const char *text, const char *caption, int, const char *const *, int)
{
  logdbg("stage: box open: %s / %s", text, caption);
  std::this_thread::sleep_for(std::chrono::seconds(box_seconds));
  logdbg("stage: box closed");
  return 1;
}

bool init_script()
{
  logdbg("stage: initScriptMachine");
  if (option("stage_threads") == "yes")
  {
    logdbg("stage: threads at start: %s", start_threads);
    quit_hook = [] {
      launcher_close_hook();
      logdbg("stage: threads after close: %s", thread_names());
    };
  }
  if (watchdog_keeper.joinable())
  {
    keep_watchdog = false;
    watchdog_keeper.join();
    if (KyWatchdog *w = application_services().watchdog)
      w->ping();
  }
  if (option("stage_init_script") == "fail")
  {
    app_exit_code = LAUNCHER_EXIT_FAILED;
    return false;
  }
  return true;
}
void shutdown_script() { logdbg("stage: shutdownScriptMachine"); }
void init_gui()
{
  logdbg("stage: initGui");
  if (option("stage_skin") == "broken")
    app_exit_code = LAUNCHER_EXIT_FAILED;
}
void shutdown_gui() { logdbg("stage: shutdownGui"); }

void work_cycle()
{
  work_cycles++;
  if (fake_clock)
    logdbg("stage: tick at %d ms after %d sleeps", int(fake_usec / 1000), fake_sleeps);
  if (option("stage_redraw_probe") == "yes")
    probe_redraws();
  if (work_cycles == 1 && box_seconds > 0)
  {
    set_shell_message_box_shower(slow_box);
    set_message_box_backend(shell_message_box);
    show_info_message("stage_box_text", "stage_box_caption");
    set_message_box_backend(nullptr);
  }
  if (work_cycles == 1 && option("stage_second_close") == "yes")
  {
    // The process ends through the quit hook: the closer's last line is written first.
    quit_hook = [] {
      launcher_close_hook();
      join_second_closer();
    };
    second_closer = std::thread([] {
      while (!close_started)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      logdbg("stage: second close asked");
      launcher_application_close();
      logdbg("stage: second close returned, closed=%d", int(launcher_application_closed()));
    });
  }
  if (work_cycles == int_option("stage_marker_after"))
  {
    const std::string marker = (get_launcher_base_folder() / RESTART_MARKER_NAME).str();
    if (FILE *f = fopen(marker.c_str(), "w"))
      fclose(f);
  }
  if (work_cycles == int_option("stage_quit_after"))
    quit_requested = true;
}

bool run_function(const char *name, DataBlock *config)
{
  logdbg("stage: run %s%s", name, config ? " with config" : "");
  if (!strcmp(name, "onApplicationStart"))
    return option("stage_start") != "false";
  if (!strcmp(name, "scriptWorkCycle"))
    work_cycle();
  if (!strcmp(name, "onApplicationClose"))
  {
    close_started = true;
    if (second_closer.joinable())
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return true;
}

} // namespace

int main(int argc, char **argv)
{
  // The restart's command line: nothing, or the login hand-over alone.
  const char *record = getenv("VYXL_RESTART_RECORD");
  if (record && (argc == 1 || !strncmp(argv[1], "/viewer_id=", 11)))
  {
    // Written beside it and renamed: a test reads the record as soon as it is there.
    const std::string part = std::string(record) + ".part";
    if (FILE *f = fopen(part.c_str(), "w"))
    {
      for (int k = 1; k < argc; k++)
        fprintf(f, "%s\n", argv[k]);
      if (fclose(f) == 0)
        rename(part.c_str(), record);
    }
    return 0;
  }
  for (int i = 1; i + 1 < argc; i++)
  {
    if (!strcmp(argv[i], "-stage_box_seconds"))
      box_seconds = atoi(argv[i + 1]);
    if (!strcmp(argv[i], "-stage_fake_clock") && !strcmp(argv[i + 1], "yes"))
    {
      fake_clock = true;
      set_launcher_clock(&made_up_clock);
    }
    if (!strcmp(argv[i], "-stage_watchdog"))
    {
      set_watchdog_timing(atoi(argv[i + 1]), 100);
      keep_watchdog = true;
    }
  }
  if (keep_watchdog)
    watchdog_keeper = std::thread([] {
      while (keep_watchdog)
      {
        ping_application_watchdog();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  for (int i = 1; i + 1 < argc; i++)
    if (!strcmp(argv[i], "-stage_threads") && !strcmp(argv[i + 1], "yes"))
    {
      // A sanitizer's runtime starts a thread of its own with the program's first: one that
      // ends at once comes first, so the list at the start holds the runtime's too.
      std::thread([] {}).join();
      start_threads = thread_names();
    }
  LauncherStages stages;
  stages.initScriptMachine = init_script;
  stages.shutdownScriptMachine = shutdown_script;
  stages.runFunction = run_function;
  stages.initGui = init_gui;
  stages.shutdownGui = shutdown_gui;
  stages.guiChanged = gui_changed;
  launcher_process_main(argc, argv, stages);
}
