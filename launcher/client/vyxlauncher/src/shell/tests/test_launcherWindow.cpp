// The windowed launcher in a real window under a private Xvfb server: the program starts, its
// window appears with the launcher's caption (found by xdotool), and closing it as a window
// manager does (WM_DELETE_WINDOW) ends the launcher with code 0 after its close sequence. The
// restart marker's message is a real box on the screen; left open longer than the watchdog's
// time-out it does not end the launcher, which restarts once it is closed. Content of its own
// that does not load is a box naming the file and the place, and the failure code.
// test labels: window tsan
#include <vyxlTestSupport.h>
#include <xvfbServer.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vyxltest;

namespace
{
const std::string CONTENT = std::string(VX_SOURCE_ROOT) + "/launcher/client/vyxlauncher/content";

// A launcher laid out in a scratch folder with the given program.
struct WindowedLauncher
{
  TempDir dir;
  std::string root, program;

  explicit WindowedLauncher(const char *built)
  {
    root = std::filesystem::canonical(dir.path()).string();
    std::filesystem::create_directories(root + "/MacOS");
    std::filesystem::create_directories(root + "/home");
    program = root + "/MacOS/vyxl_launcher";
    std::filesystem::copy_file(built, program);
    // The launcher's files as built (a folder in its image's place; a skin, a sheet or fonts
    // that do not load stop the start-up at an error box); the fonts and pictures the engine
    // opens by their "rivova/" names, from the working folder.
    const std::string image = "Resources/launcher.vromfs.bin/";
    std::filesystem::create_directories(root + "/" + image);
    std::filesystem::copy(VYXL_CONTENT_STAGE, root + "/" + image, std::filesystem::copy_options::recursive);
    std::filesystem::create_directory_symlink(VYXL_CONTENT_STAGE, root + "/MacOS/rivova");
    for (const char *name : {"main.csv", "version.txt", "script.brn"})
      dir.write(image + name, read_file(CONTENT + "/" + name));
    std::string props = read_file(CONTENT + "/app_properties.blk");
    props.erase(props.find("services{"));
    props.replace(props.find("shaders:t=\"rivova/game\""), strlen("shaders:t=\"rivova/game\""),
      "shaders:t=\"" VYXL_SHADER_PREFIX "\"");
    props += "services{\n  statsServer:t=\"127.0.0.1\"\n  statsPort:i=9\n}\n";
    dir.write(image + "app_properties.blk", props);
    setenv("HOME", (root + "/home").c_str(), 1);
  }

  // The working folder's "rivova" as a folder of its own (a copy of the built content, not a
  // link to it), so a test can take a font or its list away.
  std::string ownFonts()
  {
    const std::string own = root + "/MacOS/rivova";
    std::filesystem::remove(own);
    std::filesystem::copy(VYXL_CONTENT_STAGE, own, std::filesystem::copy_options::recursive);
    return own;
  }

  std::string log() const
  {
    std::string text;
    if (std::filesystem::exists(root + "/logs"))
      for (const auto &e : std::filesystem::directory_iterator(root + "/logs"))
        text += read_file(e.path().string());
    return text;
  }
};

// The first visible window whose name is exactly name (waits up to 30 s); 0 when none.
unsigned long find_window(const std::string &name)
{
  const std::string found =
    vxtest::run_x_command("timeout 30 xdotool search --sync --onlyvisible --name '^" + name + "$' 2>/dev/null");
  return strtoul(found.c_str(), nullptr, 10);
}

// A top-level window by its name as the server's tree lists it (xdotool does not read names of
// type UTF8_STRING, as the platform's message box gives its window); waits up to 30 s.
unsigned long find_named_window(const std::string &name)
{
  const std::string quoted = "\"" + name + "\":";
  for (int i = 0; i < 300; i++)
  {
    for (const std::string &line : lines_of(vxtest::run_x_command("xwininfo -root -tree 2>/dev/null")))
      if (line.find(quoted) != std::string::npos)
        return strtoul(line.c_str(), nullptr, 16);
    usleep(100000);
  }
  return 0;
}

// Closes a box found by find_named_window and waits until the server's tree no longer lists
// it. A close that reaches the box while its program is still setting it up can be lost (the
// tree names the window before the box reads its events), so it is sent again while the box
// stays, up to ten times three seconds.
bool close_named_window(unsigned long box, const std::string &name)
{
  const std::string quoted = "\"" + name + "\":";
  for (int attempt = 0; attempt < 10; attempt++)
  {
    if (!vxtest::request_window_close(box))
      return false;
    for (int i = 0; i < 30; i++)
    {
      usleep(100000);
      bool listed = false;
      for (const std::string &line : lines_of(vxtest::run_x_command("xwininfo -root -tree 2>/dev/null")))
        listed |= line.find(quoted) != std::string::npos;
      if (!listed)
        return true;
    }
  }
  return false;
}
} // namespace

TEST(LauncherWindow, ShowsItsWindowAndClosingItExitsZero)
{
  vxtest::XvfbServer x;
  ASSERT_TRUE(x.start(1280, 1024)) << x.error();
  WindowedLauncher l(VYXL_LAUNCHER);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  Child launcher(l.program, {"-log_dir", l.root + "/logs", "-nocheck", "-dontrunstartapp"});
  const unsigned long window = find_window("Kalvorn Launcher");
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_NE(window, 0ul) << "no launcher window\n" << l.log();
  // The window has the launcher's size.
  const std::string geometry = vxtest::run_x_command("xdotool getwindowgeometry " + std::to_string(window));
  EXPECT_NE(geometry.find("Geometry: 900x700"), std::string::npos) << geometry;

  ASSERT_TRUE(vxtest::request_window_close(window));
  const int status = launcher.wait(30000);
  const std::string log = l.log();
  ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  const size_t closing = log.find("main window close signal received!");
  ASSERT_NE(closing, std::string::npos) << log;
  EXPECT_LT(closing, log.find("Application layer shutdown finished")) << log;
  EXPECT_NE(log.find("Exit with code 0"), std::string::npos) << log;
}

TEST(LauncherWindow, ASessionBusThatNeverAnswersDoesNotHoldTheStart)
{
  // A session bus that takes the connection and says nothing (one being launched, or hung):
  // SDL's video start waited on it until the watchdog ended the launcher 31 s later. The
  // launcher asks it first, with a bound, and starts its window without it.
  vxtest::XvfbServer x;
  ASSERT_TRUE(x.start(1280, 1024)) << x.error();
  WindowedLauncher l(VYXL_LAUNCHER);
  const std::string bus = l.root + "/silent-bus";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  strncpy(sa.sun_path, bus.c_str(), sizeof(sa.sun_path) - 1);
  // Listening, never accepting: a connection waits in the queue and hears nothing.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0) << bus;
  ASSERT_EQ(listen(listener, 8), 0);
  const char *was = getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string kept = was ? was : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  Child launcher(l.program, {"-log_dir", l.root + "/logs", "-nocheck", "-dontrunstartapp"});
  if (was)
    setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const unsigned long window = find_window("Kalvorn Launcher");
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_NE(window, 0ul) << "no launcher window\n" << l.log();
  ASSERT_TRUE(vxtest::request_window_close(window));
  const int status = launcher.wait(30000);
  close(listener);
  const std::string log = l.log();
  ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  EXPECT_NE(log.find("The session bus unix:path=" + bus + " did not answer within"), std::string::npos) << log;
  EXPECT_EQ(log.find("Watchdog hasn't been pinged"), std::string::npos) << log;
}

TEST(LauncherWindow, UpdateMessageIsARealBoxThatOutlastsTheWatchdog)
{
  vxtest::XvfbServer x;
  ASSERT_TRUE(x.start(1280, 1024)) << x.error();
  // The launcher with recording steps: the watchdog gives up after 100 ticks of 100 ms (it
  // counts from the start: a busy machine has taken over 3 s to bring the video up).
  WindowedLauncher l(VYXL_STAGES_DRIVER);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("VYXL_RESTART_RECORD", (l.root + "/restarted.txt").c_str(), 1);
  Child launcher(l.program, {"-log_dir", l.root + "/logs", "-nocheck", "-dontrunstartapp", "-stage_watchdog", "100",
                              "-stage_marker_after", "1", "/viewer_id=31", "/onetime_token=W1ND0WT0K3N"});
  const unsigned long box = find_named_window("Morvex Launcher");
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_NE(box, 0ul) << "no message box\n" << l.log();
  // Open for twice the watchdog's time-out: the launcher is still there.
  sleep(21);
  EXPECT_EQ(launcher.wait(0), -1) << l.log();
  ASSERT_TRUE(vxtest::request_window_close(box));
  const int status = launcher.wait(30000);
  const std::string log = l.log();
  ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  EXPECT_EQ(log.find("Watchdog hasn't been pinged"), std::string::npos) << log;
  EXPECT_NE(log.find("Restarting launcher!"), std::string::npos) << log;
  ASSERT_TRUE(wait_for_file(l.root + "/restarted.txt", 20000)) << log;
  EXPECT_EQ(lines_of(read_file(l.root + "/restarted.txt")),
    (std::vector<std::string>{"/viewer_id=31", "/onetime_token=W1ND0WT0K3N"}));
  EXPECT_EQ(log.find("W1ND0WT0K3N"), std::string::npos);
}

// The launcher's own content damaged as a careless author would: each mistake is a box on the
// screen that names the file and the place, the log says the same with the file's name, and
// the launcher ends with the failure code (after its window, when the start-up got that far,
// is closed).
TEST(LauncherWindow, ContentThatDoesNotLoadIsABoxNamingTheFileAndPlace)
{
  const std::string image = "Resources/launcher.vromfs.bin/";
  const std::string gui = read_file(CONTENT + "/gui.blk"), css = read_file(CONTENT + "/css.css");
  const std::string script = read_file(CONTENT + "/script.brn");
  const size_t gui_lines = size_t(std::count(gui.begin(), gui.end(), '\n'));
  const size_t script_lines = size_t(std::count(script.begin(), script.end(), '\n'));
  const std::string root_rule = "root { background-color: @windowColor; color: @textColor; font: normal; }";
  const size_t root_line = size_t(std::count(css.begin(), css.begin() + ptrdiff_t(css.find(root_rule)), '\n')) + 1;
  struct Case
  {
    const char *what;
    std::function<void(WindowedLauncher &)> damage;
    std::string place;  // the start of the box's and the log's place
    std::string reason; // a part of the reason that follows it
    bool windowStays;   // the start-up goes on to the main loop
  };
  const Case cases[] = {
    {"gui.blk without its last brace",
      [&](WindowedLauncher &l) { l.dir.write(image + "gui.blk", gui.substr(0, gui.rfind('}'))); },
      "gui.blk, line " + std::to_string(gui_lines + 1) + ", column 1", "unexpected EOF", true},
    {"css.css with a rule that lost its brace",
      [&](WindowedLauncher &l) {
        std::string broken = css;
        broken.replace(broken.find(root_rule), root_rule.size(), root_rule.substr(0, root_rule.size() - 1));
        l.dir.write(image + "css.css", broken);
      },
      // Found where the next rule opens, with the line of the rule that lost it.
      "css.css, line ", "[CSS] '{' inside block 'root' (opened at line " + std::to_string(root_line) + ")", true},
    {"script.brn with a syntax error",
      [&](WindowedLauncher &l) { l.dir.write(image + "script.brn", script + "function broken( {\n"); },
      "script.brn, line " + std::to_string(script_lines + 1) + ", column ", "expected", false},
    {"no script.brn", [&](WindowedLauncher &l) { std::filesystem::remove(l.root + "/" + image + "script.brn"); },
      "script.brn", "the file is missing", false},
    {"no fonts.blk", [&](WindowedLauncher &l) { std::filesystem::remove(l.ownFonts() + "/fonts.blk"); }, "rivova/fonts.blk",
      "the file is missing", true},
    {"a font file missing", [&](WindowedLauncher &l) { std::filesystem::remove(l.ownFonts() + "/fonts/mono.bin"); },
      "rivova/fonts.blk, line 13, column 3", "its font file rivova/fonts/mono.bin is missing", true},
  };
  vxtest::XvfbServer x;
  ASSERT_TRUE(x.start(1280, 1024)) << x.error();
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    WindowedLauncher l(VYXL_LAUNCHER);
    c.damage(l);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Child launcher(l.program, {"-log_dir", l.root + "/logs", "-nocheck", "-dontrunstartapp"});
    const unsigned long box = find_named_window("Launcher content error");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_NE(box, 0ul) << "no box\n" << l.log();
    // The box's text, as the platform's box was given it, and the log's line with the file.
    const std::string log = l.log();
    EXPECT_NE(log.find("The launcher cannot use its file " + c.place), std::string::npos) << log;
    const size_t said = log.find("Launcher content error: " + c.place);
    ASSERT_NE(said, std::string::npos) << log;
    const std::string line = log.substr(said, log.find('\n', said) - said);
    EXPECT_NE(line.find(c.reason, c.place.size()), std::string::npos) << line;
    ASSERT_TRUE(close_named_window(box, "Launcher content error")) << "the box stays\n" << l.log();
    if (c.windowStays)
    {
      const unsigned long window = find_window("Kalvorn Launcher");
      ASSERT_NE(window, 0ul) << "no launcher window\n" << l.log();
      ASSERT_TRUE(vxtest::request_window_close(window));
    }
    const int status = launcher.wait(30000);
    ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << l.log();
    EXPECT_EQ(WEXITSTATUS(status), 1) << l.log();
    EXPECT_EQ(l.log().find("Watchdog hasn't been pinged"), std::string::npos) << l.log();
  }
}
