// The leak check at the exit of a program with a real window (x11 under a private Xvfb) and
// of one on the offscreen GL: the video's shutdown unloads no shared object while the check is
// still to run, nothing of the GL driver or the window system is reported, and a block of ours
// that nothing points to still is, with the function that allocated it.
// test labels: window tsan
#include "xvfbServer.h"

#include <gtest/gtest.h>
#include <vxRunCommand.h>

#include <stdlib.h>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define LEAK_CHECKED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LEAK_CHECKED_BUILD 1
#endif
#endif

namespace
{
const std::string PROGRAM = VX_BINARY_ROOT "/prog/engine2/drv/drv3d_GL3/vx_drv3d_GL3_leakingWindowProgram";

bool has(const std::string &out, const std::string &text) { return out.find(text) != std::string::npos; }
} // namespace

TEST(LeakCheck, WindowProgramsReportOurLeakAndNothingOfTheDriver)
{
#if !LEAK_CHECKED_BUILD
  GTEST_SKIP() << "this build has no leak checker";
#endif
  vxtest::XvfbServer xserver;
  ASSERT_TRUE(xserver.start(640, 480)) << xserver.error();
  const char *given = getenv("ASAN_OPTIONS");
  // The leak check on whatever the caller's options say.
  const std::string options = std::string(given ? given : "") + ":detect_leaks=1";
  struct Case
  {
    const char *video;
    int leak;
  } cases[] = {{"x11", 0}, {"x11", 3001}, {"offscreen", 0}, {"offscreen", 517}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::string(c.video) + ", leak of " + std::to_string(c.leak));
    vxtest::CommandRun r = vxtest::run_command("SDL_VIDEODRIVER=" + std::string(c.video) + " ASAN_OPTIONS='" + options +
                                               "' " + PROGRAM + (c.leak ? " --leak " + std::to_string(c.leak) : ""));
    ASSERT_TRUE(has(r.out, "video driver: " + std::string(c.video) + "\n")) << r.out;
    EXPECT_TRUE(has(r.out, "unloaded at its shutdown: 0\n")) << r.out;
    if (!c.leak)
    {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_FALSE(has(r.out, "LeakSanitizer")) << r.out;
      continue;
    }
    const std::string bytes = std::to_string(c.leak);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "Direct leak of " + bytes + " byte(s) in 1 object(s)")) << r.out;
    EXPECT_TRUE(has(r.out, "leak_on_purpose")) << r.out;
    // Ours is the only one.
    EXPECT_TRUE(has(r.out, "SUMMARY: AddressSanitizer: " + bytes + " byte(s) leaked in 1 allocation(s).")) << r.out;
  }
}
