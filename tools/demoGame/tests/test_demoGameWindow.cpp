// The demo game's window under a private X server, as Play shows it: up for the seconds it is
// given (three by default) in its own colours, its record written before, and a close request
// from the window ending it early with status 0.
// test labels: window
#include <vxRunCommand.h>
#include <vxTempDir.h>
#include <xvfbServer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdlib.h>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

const char *const WINDOW_NAME = "^Kalvorn demo game: started$";

// The game run in a thread of its own, timed from its start to its exit.
struct GameRun
{
  vxtest::CommandRun run;
  double seconds = 0;
  std::thread thread;

  GameRun(const std::string &record, const char *seconds_env)
  {
    const std::string cmd = "env SDL_VIDEODRIVER=x11 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus " +
                            std::string(seconds_env) + " DEMO_GAME_RECORD='" + record +
                            "' timeout 120 " DEMO_GAME " -rqx_user_id 1002 -rqx_token S3CR3T";
    thread = std::thread([this, cmd] {
      const Clock::time_point t0 = Clock::now();
      run = vxtest::run_command(cmd);
      this->seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    });
  }
  void wait()
  {
    if (thread.joinable())
      thread.join();
  }
  ~GameRun() { wait(); }
};

// The id of the game's window once it is mapped (0 when none came within a minute).
unsigned long game_window()
{
  const std::string id =
    vxtest::run_x_command(std::string("timeout 60 xdotool search --sync --onlyvisible --name '") + WINDOW_NAME + "'");
  return strtoul(id.c_str(), nullptr, 10);
}

// The colour of one pixel of the window as the X server holds it ("#RRGGBB"), read until it is
// the expected one (the first frame may come a moment after the window maps) or ten seconds
// have gone.
std::string pixel(unsigned long window, int x, int y, const std::string &expected)
{
  std::string seen;
  for (int i = 0; i < 100; i++)
  {
    // (a time-out: import waits for a click when the window has gone)
    const std::string txt =
      vxtest::run_x_command("timeout 10 import -window " + std::to_string(window) + " -crop 1x1+" + std::to_string(x) + "+" +
                            std::to_string(y) + " +repage -depth 8 txt:- 2>/dev/null");
    // "0,0: (30,140,74)  #1E8C4A  srgb(30,140,74)" after a header line
    const size_t at = txt.find("  #");
    seen = at == std::string::npos ? txt : txt.substr(at + 2, 7);
    if (seen == expected)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return seen;
}
} // namespace

TEST(DemoGameWindow, ShowsItsWindowForTheSecondsItIsGiven)
{
  vxtest::XvfbServer x;
  ASSERT_TRUE(x.start()) << x.error();
  VxTempDir dir;
  const std::string record = dir / "started.txt";
  GameRun game(record, "DEMO_GAME_SECONDS=3");
  const unsigned long window = game_window();
  ASSERT_NE(window, 0u) << "no window named " << WINDOW_NAME;
  // The record is written before the window shows.
  EXPECT_EQ(VxTempDir::read(record), "-rqx_user_id\n1002\n-rqx_token\n******\n");
  const std::string info = vxtest::run_x_command("xwininfo -id " + std::to_string(window));
  EXPECT_NE(info.find("Width: 480"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 200"), std::string::npos) << info;
  EXPECT_NE(info.find("IsViewable"), std::string::npos) << info;
  // Its colours, read back from the X server: green above, the dark band below.
  EXPECT_EQ(pixel(window, 20, 20, "#1E8C4A"), "#1E8C4A");
  EXPECT_EQ(pixel(window, 20, 180, "#141820"), "#141820");
  game.wait();
  EXPECT_EQ(game.run.status, 0) << game.run.out;
  // Up for the whole three seconds: a slower machine only makes the run longer.
  EXPECT_GE(game.seconds, 3.0) << game.run.out;
  EXPECT_EQ(vxtest::run_x_command(std::string("xdotool search --onlyvisible --name '") + WINDOW_NAME + "'"), "");
}

TEST(DemoGameWindow, ACloseRequestEndsItEarly)
{
  vxtest::XvfbServer x;
  ASSERT_TRUE(x.start()) << x.error();
  VxTempDir dir;
  // Ten minutes unless closed: the run's own time-out (two minutes) would end it with status 124.
  GameRun game(dir / "started.txt", "DEMO_GAME_SECONDS=600");
  const unsigned long window = game_window();
  ASSERT_NE(window, 0u) << "no window named " << WINDOW_NAME;
  ASSERT_TRUE(vxtest::request_window_close(window));
  game.wait();
  EXPECT_EQ(game.run.status, 0) << game.run.out;
  EXPECT_LT(game.seconds, 120.0) << game.run.out;
}
