// The window demo with a display (a private Xvfb standing in for the user's), on this build:
// while one demo is open a second one says so and leaves it alone; the next start keeps what
// the user did there (the launcher's registry with the remembered login and the language, the
// download folder) and starts the laid-out launcher again, in that language; --fresh starts
// from nothing.
// test labels: window
#include <vxRunCommand.h>
#include <vxTempDir.h>
#include <xvfbServer.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
std::string read_file(const fs::path &p)
{
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path &p, const std::string &text)
{
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// One run of the demo in a thread of its own (it ends when its launcher does).
struct DemoRun
{
  vxtest::CommandRun run;
  std::thread thread;
  explicit DemoRun(const std::string &cmd)
  {
    thread = std::thread([this, cmd] { run = vxtest::run_command(cmd); });
  }
  void wait()
  {
    if (thread.joinable())
      thread.join();
  }
  ~DemoRun() { wait(); }
};

// The launcher's window once it is on the display (0 when none came within two minutes), and
// its title.
unsigned long launcher_window()
{
  const std::string id =
    vxtest::run_x_command("timeout 120 xdotool search --sync --onlyvisible --name '^Kalvorn.Launcher$' 2>/dev/null");
  return strtoul(id.c_str(), nullptr, 10);
}
std::string title_of(unsigned long window)
{
  std::string t = vxtest::run_x_command("xdotool getwindowname " + std::to_string(window));
  while (!t.empty() && t.back() == '\n')
    t.pop_back();
  return t;
}
// The demo run with the user's display: no CI, no Xvfb of the demo's own, a demo folder of
// the test's.
std::string demo_command(const fs::path &demo)
{
  return "env -u CI -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus "
         "DEMO_PASSWORD=Pw" +
         std::to_string(getpid()) + " VX_DEMO_BUILD='" VX_BINARY_ROOT "' VX_DEMO_DIR='" + demo.string() +
         "' timeout 240 bash '" VX_SOURCE_ROOT "/tools/launcher-window-demo'";
}

// What a launcher laid out by an earlier demo leaves when its user signed in with "Remember
// me", chose German and downloaded part of the game (as the launcher writes its registry).
void lay_out_a_used_launcher(const fs::path &demo)
{
  write_file(demo / "launcher/MacOS/vyxl_launcher", "#!/bin/sh\nexit 0\n");
  fs::permissions(demo / "launcher/MacOS/vyxl_launcher", fs::perms::owner_all);
  write_file(demo / "launcher/Resources/registry.blk",
    "\"Software\\Morvex\\Default\"{\n  remembered_login:t=\"demo\"\n  language:t=\"German\"\n}\n");
  write_file(demo / "install/kalvorn_demo/kept.txt", "downloaded before\n");
}
} // namespace

TEST(WindowDemoWithADisplay, ASecondDemoWhileOneIsOpenSaysSoAndLeavesItAlone)
{
  vxtest::XvfbServer x;
  ASSERT_TRUE(x.start()) << x.error();
  VxTempDir dir;
  const fs::path demo = fs::path(dir.path()) / "window";
  DemoRun first(demo_command(demo) + " --fresh");
  const unsigned long window = launcher_window();
  ASSERT_NE(window, 0u) << "no launcher window";
  EXPECT_EQ(title_of(window), "Kalvorn Launcher");

  const std::string port = read_file(demo / "services/port");
  const vxtest::CommandRun second = vxtest::run_command(demo_command(demo));
  EXPECT_EQ(second.status, 1) << second.out;
  EXPECT_NE(second.out.find("a window demo is already running from " + demo.string()), std::string::npos) << second.out;
  // The first one's services, folder and window are as they were.
  EXPECT_EQ(read_file(demo / "services/port"), port);
  EXPECT_TRUE(fs::exists(demo / "launcher/MacOS/vyxl_launcher"));
  EXPECT_EQ(launcher_window(), window);

  ASSERT_TRUE(vxtest::request_window_close(window));
  first.wait();
  EXPECT_EQ(first.run.status, 0) << first.run.out;
}

TEST(WindowDemoWithADisplay, TheNextStartKeepsWhatTheUserDid)
{
  vxtest::XvfbServer x;
  ASSERT_TRUE(x.start()) << x.error();
  VxTempDir dir;
  const fs::path demo = fs::path(dir.path()) / "window";
  lay_out_a_used_launcher(demo);
  DemoRun again(demo_command(demo));
  const unsigned long window = launcher_window();
  ASSERT_NE(window, 0u) << "no launcher window";
  // The laid-out launcher again (its program renewed), in the language chosen there.
  EXPECT_EQ(title_of(window), "Kalvorn-Launcher");
  ASSERT_TRUE(vxtest::request_window_close(window));
  again.wait();
  EXPECT_EQ(again.run.status, 0) << again.run.out;
  EXPECT_NE(again.run.out.find("the launcher laid out in " + (demo / "launcher").string() + " before starts again"),
    std::string::npos)
    << again.run.out;
  const std::string registry = read_file(demo / "launcher/Resources/registry.blk");
  EXPECT_NE(registry.find("remembered_login:t=\"demo\""), std::string::npos) << registry;
  EXPECT_EQ(read_file(demo / "install/kalvorn_demo/kept.txt"), "downloaded before\n");
}

TEST(WindowDemoWithADisplay, FreshStartsFromNothing)
{
  vxtest::XvfbServer x;
  ASSERT_TRUE(x.start()) << x.error();
  VxTempDir dir;
  const fs::path demo = fs::path(dir.path()) / "window";
  lay_out_a_used_launcher(demo);
  DemoRun fresh(demo_command(demo) + " --fresh");
  const unsigned long window = launcher_window();
  ASSERT_NE(window, 0u) << "no launcher window";
  EXPECT_EQ(title_of(window), "Kalvorn Launcher");
  EXPECT_FALSE(fs::exists(demo / "install/kalvorn_demo/kept.txt"));
  EXPECT_EQ(read_file(demo / "launcher/Resources/registry.blk").find("remembered_login"), std::string::npos);
  ASSERT_TRUE(vxtest::request_window_close(window));
  fresh.wait();
  EXPECT_EQ(fresh.run.status, 0) << fresh.run.out;
  EXPECT_EQ(fresh.run.out.find("starts again"), std::string::npos) << fresh.run.out;
}
