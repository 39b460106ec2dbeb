// The windowed launcher's start-up, close and restart as the program runs them (offscreen GL),
// with recording steps in place of its script machine and GUI: each run is a launcher laid out
// in a scratch folder, judged by its exit code and the lines of its log file.
// test labels: tsan
#include <vyxlTestSupport.h>

#include <foundation/KyStringUtils.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <string.h>
#include <stdlib.h>
#include <sys/wait.h>

using namespace vyxltest;

namespace
{
const std::string CONTENT = std::string(VX_SOURCE_ROOT) + "/launcher/client/vyxlauncher/content";

struct LauncherRunResult
{
  int code = -1;
  std::vector<std::string> log;
  std::string text;
  bool has(const std::string &part) const { return text.find(part) != std::string::npos; }
  int count(const std::string &part) const
  {
    int n = 0;
    for (const std::string &l : log)
      n += l.find(part) != std::string::npos;
    return n;
  }
  // The index of the first line holding part after line from; -1 when none.
  int find(const std::string &part, int from = 0) const
  {
    for (int i = from < 0 ? 0 : from; i < int(log.size()); i++)
      if (log[i].find(part) != std::string::npos)
        return i;
    return -1;
  }
};

struct Launcher
{
  TempDir dir;
  std::string root, program, logs;

  explicit Launcher(bool with_properties = true)
  {
    root = std::filesystem::canonical(dir.path()).string();
    std::filesystem::create_directories(root + "/MacOS");
    std::filesystem::create_directories(root + "/home");
    program = root + "/MacOS/launcher";
    std::filesystem::copy_file(VYXL_STAGES_DRIVER, program);
    logs = root + "/logs";
    const std::string image = "Resources/launcher.vromfs.bin/";
    for (const char *name : {"main.csv", "version.txt"})
      dir.write(image + name, read_file(CONTENT + "/" + name));
    if (!with_properties)
      return;
    std::string props = read_file(CONTENT + "/app_properties.blk");
    props.erase(props.find("services{"));
    props.replace(props.find("shaders:t=\"rivova/game\""), strlen("shaders:t=\"rivova/game\""),
      "shaders:t=\"" VYXL_SHADER_PREFIX "\"");
    props += "services{\n  statsServer:t=\"127.0.0.1\"\n  statsPort:i=9\n}\n";
    dir.write(image + "app_properties.blk", props);
  }

  // video_driver null: SDL_VIDEODRIVER unset (SDL picks the driver itself); display null:
  // DISPLAY as the test has it, "" unset, otherwise that display.
  LauncherRunResult run(std::vector<std::string> args, const char *video_driver = "offscreen", const char *display = nullptr)
  {
    setenv("HOME", (root + "/home").c_str(), 1);
    if (video_driver)
      setenv("SDL_VIDEODRIVER", video_driver, 1);
    else
      unsetenv("SDL_VIDEODRIVER");
    const char *had_display = getenv("DISPLAY");
    const std::string kept_display = had_display ? had_display : "";
    if (display && *display)
      setenv("DISPLAY", display, 1);
    else if (display)
      unsetenv("DISPLAY");
    setenv("VYXL_RESTART_RECORD", (root + "/restarted.txt").c_str(), 1);
    // A session bus that is surely absent, as the private X servers' runs have: with none named,
    // the video start's bus library forks a launcher of one for the display (dbus-launch), and a
    // child forked under AddressSanitizer while another thread allocates can hang on the
    // allocator's lock before its exec.
    const char *had_bus = getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string kept_bus = had_bus ? had_bus : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vx-no-session-bus", 1);
    args.insert(args.begin(), {"-log_dir", logs, "-nocheck"});
    Child child(program, args);
    child.readAll(60000);
    const int status = child.wait(60000);
    if (had_bus)
      setenv("DBUS_SESSION_BUS_ADDRESS", kept_bus.c_str(), 1);
    else
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (had_display)
      setenv("DISPLAY", kept_display.c_str(), 1);
    else
      unsetenv("DISPLAY");
    LauncherRunResult r;
    r.code = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::filesystem::exists(logs))
      for (const auto &e : std::filesystem::directory_iterator(logs))
        r.text += read_file(e.path().string());
    r.log = lines_of(r.text);
    return r;
  }
};

// The order the start-up and the close run their steps in; lines that must come one after
// another (others may come between them).
void expect_in_order(const LauncherRunResult &r, const std::vector<std::string> &steps, const std::string &what)
{
  int at = 0;
  for (const std::string &s : steps)
  {
    const int i = r.find(s, at);
    EXPECT_GE(i, 0) << what << ": \"" << s << "\" missing or out of order in\n" << r.text;
    if (i < 0)
      return;
    at = i + 1;
  }
}
} // namespace

TEST(LauncherRun, StartUpEndsWithItsCodeAndLines)
{
  struct Case
  {
    const char *what;
    bool properties;
    const char *video;
    std::vector<std::string> args;
    int code;
    std::vector<std::string> lines; // in this order
    std::vector<std::string> absent;
  } cases[] = {
    {"no app_properties.blk", false, "offscreen", {"-dontrunstartapp"}, 1,
      {"no app_properties.blk", "Native init application failed", "Exit app with code 1", "stage: run onApplicationClose",
        "Exit with code 1"},
      {"stage: initScriptMachine", "OpenGL init"}},
    {"just-update mode", true, "offscreen", {"-dontrunstartapp", "-justupdate", "-stage_quit_after", "1"}, 100,
      {"Just update mode on", "stage: run onApplicationStart with config", "stage: run scriptWorkCycle",
        "stage: run onApplicationClose", "Will exit with code 100"},
      {}},
    {"no usable video", true, "no_such_video_driver", {"-dontrunstartapp"}, 255,
      {"ERROR: vyxor_init_video() failed. Unsupported video card and/or drivers", "Video driver error",
        "Your video card or its driver is not supported", "Exit app with code -1", "Exit with code -1"},
      {"stage: initScriptMachine", "stage: run onApplicationClose"}},
    {"the script machine refuses", true, "offscreen", {"-dontrunstartapp", "-stage_init_script", "fail"}, 1,
      {"stage: initScriptMachine", "Init script machine failed", "Exit app with code 1", "stage: run onApplicationClose"},
      {"stage: initGui", "stage: run onApplicationStart"}},
    {"onApplicationStart answers false", true, "offscreen", {"-dontrunstartapp", "-stage_start", "false"}, 0,
      {"stage: initGui", "stage: run onApplicationStart", "Script function onApplicationStart() failed",
        "Exit app with code 0", "stage: run onApplicationClose", "Exit with code 0"},
      {"stage: run scriptWorkCycle", "Will launch startapp now."}},
    {"a broken skin: the start-up goes on", true, "offscreen",
      {"-dontrunstartapp", "-stage_skin", "broken", "-stage_quit_after", "1"}, 1,
      {"stage: initGui", "stage: run onApplicationStart", "stage: run scriptWorkCycle", "Will exit with code 1"}, {}},
    {"a whole run", true, "offscreen", {"-dontrunstartapp", "-stage_quit_after", "2"}, 0,
      {"OpenGL init window: 900x700", "* LauncherJoystick initialized", "stage: initScriptMachine", "stage: initGui",
        "stage: run onApplicationStart with config", "stage: run scriptWorkCycle", "stage: run scriptWorkCycle",
        "stage: run onApplicationClose", "stage: shutdownScriptMachine", "Application layer shutdown finished",
        "stage: shutdownGui", "* LauncherJoystick uninitialized", "app shell: stopped", "Will exit with code 0",
        "Exit with code 0"},
      {"Restarting launcher!", "Will launch startapp now."}},
  };
  for (const Case &c : cases)
  {
    Launcher l(c.properties);
    const LauncherRunResult r = l.run(c.args, c.video);
    EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.text;
    expect_in_order(r, c.lines, c.what);
    for (const std::string &a : c.absent)
      EXPECT_FALSE(r.has(a)) << c.what << ": \"" << a << "\" logged";
    // The close runs once, also when the quit routine's hook reaches it again.
    EXPECT_LE(r.count("stage: run onApplicationClose"), 1) << c.what;
  }
}

// An X display number no server holds: neither its socket nor its lock file is there (the
// state an X server that has gone leaves).
std::string gone_display()
{
  for (int n = 3917;; n++)
  {
    const std::string num = std::to_string(n);
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + num) && !std::filesystem::exists("/tmp/.X" + num + "-lock"))
      return ":" + num;
  }
}

TEST(LauncherRun, WithoutADisplayEndsWithTheVideoMessageAndItsCause)
{
  const std::string gone = gone_display();
  const std::string unset = "no display to open a window on (DISPLAY is not set)";
  const std::string silent = "no display to open a window on (the X display \"" + gone + "\" does not answer)";
  struct Case
  {
    const char *what;
    const char *video;   // null: SDL picks (and would fall back to offscreen)
    std::string display; // "": unset
    std::string cause;   // "": the launcher runs
  } cases[] = {
    {"no DISPLAY, the driver SDL picks", nullptr, "", unset},
    {"no DISPLAY, x11 asked for", "x11", "", unset},
    {"a display that does not answer, the driver SDL picks", nullptr, gone, silent},
    {"a display that does not answer, x11 asked for", "x11", gone, silent},
    {"no DISPLAY, offscreen asked for: a run as the tests make it", "offscreen", "", ""},
  };
  for (const Case &c : cases)
  {
    Launcher l;
    const LauncherRunResult r = l.run({"-dontrunstartapp", "-stage_quit_after", "1"}, c.video, c.display.c_str());
    if (c.cause.empty())
    {
      EXPECT_EQ(r.code, 0) << c.what << "\n" << r.text;
      expect_in_order(r, {"OpenGL init window: 900x700", "stage: run scriptWorkCycle", "Exit with code 0"}, c.what);
      EXPECT_FALSE(r.has("no display to open a window on")) << c.what;
      continue;
    }
    EXPECT_EQ(r.code, 255) << c.what << "\n" << r.text;
    // The cause in the log and in the video message, which blames the missing display.
    expect_in_order(r,
      {"ERROR: vyxor_init_video() failed: " + c.cause, "Video driver error",
        "There is no display to open the launcher's window on.", c.cause, "Exit app with code -1", "Exit with code -1"},
      c.what);
    for (const char *a : {"OpenGL init window", "stage: initScriptMachine", "stage: run onApplicationClose",
           "Unsupported video card", "Your video card or its driver is not supported"})
      EXPECT_FALSE(r.has(a)) << c.what << ": \"" << a << "\" logged\n" << r.text;
  }
}

TEST(LauncherRun, StartsTheSelfUpdaterWithItsParameters)
{
  Launcher l;
  l.dir.write("MacOS/morvex_selfupdater", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/updater_args.txt\"\n");
  l.dir.write("MacOS/launcher_restart.rq", "");
  const LauncherRunResult r = l.run({"-stage_quit_after", "1"});
  EXPECT_EQ(r.code, 0) << r.text;
  // The updater's start (a fork of the whole process) waits for the first frame.
  expect_in_order(r,
    {"stage: run onApplicationStart", "The first frame was drawn",
      "File \"" + l.root + "/MacOS/launcher_restart.rq\" was removed successfully", "Will launch startapp now.",
      "stage: run scriptWorkCycle"},
    "self-updater");
  // The execute bits were added, so the stub ran.
  ASSERT_TRUE(wait_for_file(l.root + "/MacOS/updater_args.txt")) << r.text;
  EXPECT_EQ(lines_of(read_file(l.root + "/MacOS/updater_args.txt")),
    (std::vector<std::string>{"-notify_user_about_failure", "-appid", "KalvornLauncher", "-localversion",
      KyStr::trim(read_file(CONTENT + "/version.txt")), "-execpath", "launcher"}));
  EXPECT_FALSE(r.has("Restarting launcher!"));

  // Without the updater: said, tried, and the launcher goes on.
  Launcher bare;
  const LauncherRunResult b = bare.run({"-stage_quit_after", "1"});
  EXPECT_EQ(b.code, 0) << b.text;
  expect_in_order(b,
    {"Will launch startapp now.", "Couldn't get file attributes of " + bare.root + "/MacOS/morvex_selfupdater",
      "stage: run scriptWorkCycle"},
    "no updater");
}

TEST(LauncherRun, RestartMarkerRestartsWithTheLoginArguments)
{
  Launcher l;
  const auto start = std::chrono::steady_clock::now();
  const LauncherRunResult r =
    l.run({"-dontrunstartapp", "-stage_marker_after", "1", "/viewer_id=4242", "/onetime_token=S3CR3TT0K3N"});
  EXPECT_EQ(r.code, 0) << r.text;
  expect_in_order(r,
    {"Command line argument: /onetime_token=***********", "stage: run scriptWorkCycle", "was removed successfully",
      "message box", "stage: run onApplicationClose", "Will exit with code 0", "Restarting launcher!",
      "os::shell_execute: Executing module: " + l.program, "os::shell_execute: exec param: /viewer_id=4242",
      "os::shell_execute: exec param: /onetime_token=***********"},
    "restart");
  ASSERT_TRUE(wait_for_file(l.root + "/restarted.txt", 20000)) << r.text;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(lines_of(read_file(l.root + "/restarted.txt")),
    (std::vector<std::string>{"/viewer_id=4242", "/onetime_token=S3CR3TT0K3N"}));
  EXPECT_FALSE(exists(l.root + "/MacOS/launcher_restart.rq"));
  // No log file holds the token.
  EXPECT_FALSE(r.has("S3CR3TT0K3N"));
  for (const auto &e : std::filesystem::recursive_directory_iterator(l.root + "/home"))
  {
    if (e.is_regular_file())
    {
      EXPECT_EQ(read_file(e.path().string()).find("S3CR3TT0K3N"), std::string::npos) << e.path();
    }
  }

  // With only one of the two, the launcher starts again without parameters.
  Launcher one;
  const LauncherRunResult o = one.run({"-dontrunstartapp", "-stage_marker_after", "1", "/viewer_id=4242"});
  EXPECT_EQ(o.code, 0) << o.text;
  expect_in_order(o, {"Restarting launcher!", "os::shell_execute: exec param: " + one.program}, "one argument");
  EXPECT_FALSE(o.has("exec param: /viewer_id"));
  ASSERT_TRUE(wait_for_file(one.root + "/restarted.txt", 20000)) << o.text;
  EXPECT_EQ(read_file(one.root + "/restarted.txt"), "");
}

// A marker the launcher cannot remove (here a folder with a file in it) would restart every
// launcher after it: it is reported once and restarts nothing, at the start and in the run.
TEST(LauncherRun, ARestartMarkerThatCannotBeRemovedIsReportedOnceAndRestartsNothing)
{
  for (const bool at_start : {false, true})
  {
    SCOPED_TRACE(at_start ? "self-updater at the start" : "marker checks of the run");
    Launcher l;
    l.dir.write("MacOS/launcher_restart.rq/inside", "x");
    std::vector<std::string> args{"-stage_quit_after", "8"};
    if (!at_start)
      args.insert(args.begin(), "-dontrunstartapp");
    const LauncherRunResult r = l.run(args);
    EXPECT_EQ(r.code, 0) << r.text;
    EXPECT_EQ(r.count("cannot be removed"), 1) << r.text;
    EXPECT_TRUE(r.has("The restart marker \"" + l.root + "/MacOS/launcher_restart.rq\" cannot be removed")) << r.text;
    EXPECT_EQ(r.count("message box"), 0) << r.text;
    EXPECT_FALSE(r.has("Restarting launcher!")) << r.text;
    EXPECT_EQ(r.count("stage: run scriptWorkCycle"), 8) << "the run went on to its own end\n" << r.text;
    EXPECT_FALSE(exists(l.root + "/restarted.txt"));
  }
}

TEST(LauncherRun, SecondCloseFromAnotherThreadWaitsAndReturns)
{
  Launcher l;
  const LauncherRunResult r = l.run({"-dontrunstartapp", "-stage_quit_after", "1", "-stage_second_close", "yes"});
  EXPECT_EQ(r.code, 0) << r.text;
  EXPECT_EQ(r.count("stage: run onApplicationClose"), 1) << r.text;
  EXPECT_EQ(r.count("stage: shutdownGui"), 1);
  expect_in_order(r,
    {"stage: run onApplicationClose", "stage: second close asked", "stage: shutdownGui",
      "stage: second close returned, closed=1"},
    "second close");
}

// The threads named in a "stage: threads ..." line, one entry a thread.
std::multiset<std::string> threads_in(const LauncherRunResult &r, const std::string &prefix)
{
  std::multiset<std::string> names;
  const int i = r.find(prefix);
  if (i < 0)
    return names;
  const std::string list = r.log[size_t(i)].substr(r.log[size_t(i)].find(prefix) + prefix.size());
  for (const std::string &n : KyStr::split(list, ','))
    names.insert(n);
  return names;
}

TEST(LauncherRun, TheCloseJoinsEveryThreadTheLauncherStarted)
{
  // The watchdog, the stat sender's set-up, the driver's shared-context helper, the timer loop and
  // the rest are ended and joined by the close, so none is left for the process's end to cut off.
  // The helper, like any thread left unnamed, shows under the program's own name. A start that
  // ends early closes before anything has asked for the shared contexts.
  struct Case
  {
    const char *what;
    std::vector<std::string> args;
    int code;
  } cases[] = {
    {"a whole run", {"-dontrunstartapp", "-stage_quit_after", "2"}, 0},
    {"onApplicationStart answers false", {"-dontrunstartapp", "-stage_start", "false"}, 0},
  };
  for (const Case &c : cases)
  {
    Launcher l;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-stage_threads", "yes"});
    // Mesa's rasteriser threads, unnamed under some builds, would count as ours: none here.
    setenv("LP_NUM_THREADS", "0", 1);
    const LauncherRunResult r = l.run(args);
    ASSERT_EQ(r.code, c.code) << c.what << "\n" << r.text;
    const std::multiset<std::string> at_start = threads_in(r, "stage: threads at start: ");
    const std::multiset<std::string> after_close = threads_in(r, "stage: threads after close: ");
    ASSERT_FALSE(at_start.empty()) << c.what << "\n" << r.text;
    ASSERT_FALSE(after_close.empty()) << c.what << "\n" << r.text;
    std::multiset<std::string> left;
    std::set_difference(after_close.begin(), after_close.end(), at_start.begin(), at_start.end(),
      std::inserter(left, left.begin()));
    // The GL library's own threads live with its contexts, which the process's end takes:
    // Mesa's shader cache queue ("<program>:disk$N") and its rasteriser's ("llvmpipe-N").
    for (auto it = left.begin(); it != left.end();)
      it = it->find(":disk$") != std::string::npos || it->rfind("llvmpipe-", 0) == 0 ? left.erase(it) : std::next(it);
    EXPECT_EQ(left, std::multiset<std::string>{}) << c.what << "\n" << r.text;
    expect_in_order(r, {"Application layer shutdown finished", "app shell: stopped", "stage: threads after close: "},
      c.what);
  }
}

TEST(LauncherRun, MessageBoxLeftOpenDoesNotEndTheLauncher)
{
  // The watchdog gives up after 100 ticks of 100 ms (it counts from the start, video included,
  // which a busy machine has slowed to over 3 s); the box stays open for 21 s.
  Launcher l;
  const LauncherRunResult r =
    l.run({"-dontrunstartapp", "-stage_watchdog", "100", "-stage_box_seconds", "21", "-stage_quit_after", "3"});
  EXPECT_EQ(r.code, 0) << r.text;
  expect_in_order(r,
    {"stage: box open: stage_box_text / stage_box_caption", "stage: box closed", "stage: run onApplicationClose",
      "Will exit with code 0"},
    "box");
  EXPECT_FALSE(r.has("Watchdog hasn't been pinged"));
}

TEST(LauncherRun, ScriptTickFollowsTheLoopClock)
{
  // On the made-up clock: with nothing to draw the loop waits until the tick is due, so each
  // tick comes on its second, however many frames and sleeps came before.
  Launcher l;
  const LauncherRunResult r = l.run({"-dontrunstartapp", "-stage_fake_clock", "yes", "-stage_quit_after", "3"});
  EXPECT_EQ(r.code, 0) << r.text;
  expect_in_order(r,
    {"stage: tick at 1000 ms after ", "stage: tick at 2000 ms after ", "stage: tick at 3000 ms after ",
      "stage: run onApplicationClose"},
    "ticks");
  EXPECT_EQ(r.count("stage: tick at"), 3);
}

TEST(LauncherRun, RedrawsOnlyWhenSomethingChanged)
{
  // The probe logs the frames drawn at each tick; between ticks 1 and 2 nothing happens, then
  // a mouse move, a window resize and a GUI marked changed come one a tick. The move goes to
  // a GUI that marks nothing for it, so it draws nothing.
  Launcher l;
  const LauncherRunResult r =
    l.run({"-dontrunstartapp", "-stage_fake_clock", "yes", "-stage_redraw_probe", "yes", "-stage_quit_after", "6"});
  ASSERT_EQ(r.code, 0) << r.text;
  std::vector<int> frames, presented;
  for (const std::string &line : r.log)
  {
    int drawn = 0, shown = 0;
    const size_t at = line.find("stage: frames drawn ");
    if (at != std::string::npos && sscanf(line.c_str() + at, "stage: frames drawn %d presented %d", &drawn, &shown) == 2)
    {
      frames.push_back(drawn);
      presented.push_back(shown);
    }
  }
  ASSERT_EQ(frames.size(), 6u) << r.text;
  EXPECT_GE(frames[0], 1) << "the first frame is drawn";
  struct Step
  {
    const char *what;
    int from, extra;
  } steps[] = {
    {"a second with nothing changed", 0, 0},
    {"a mouse move that changes nothing", 1, 0},
    {"a window resize", 2, 1},
    {"the GUI marked changed", 3, 1},
    {"nothing after it", 4, 0},
  };
  for (const Step &s : steps)
  {
    EXPECT_EQ(frames[s.from + 1] - frames[s.from], s.extra) << s.what << "\n" << r.text;
    // Each frame drawn is on the screen by the next tick, not held back until another one.
    EXPECT_EQ(presented[s.from + 1] - presented[s.from], s.extra) << s.what << "\n" << r.text;
  }
  // Idle, the loop waited for the ticks: each still came on its second.
  for (int t = 1; t <= 6; t++)
    EXPECT_TRUE(r.has("stage: tick at " + std::to_string(t * 1000) + " ms after ")) << t << "\n" << r.text;
}
