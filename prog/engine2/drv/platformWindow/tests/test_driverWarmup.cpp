// The GL driver's warm-up on a helper thread: it draws on a display of its own, leaves no
// thread, context or display of its own behind once finished, lets a window start beside it,
// and a fork waits for it.
// test labels: tsan
#include <3d/vx_platformWindow.h>
#include <3d/vx_drv3d.h>
#include <math/vx_color.h>

#include "driverTestUtil.h"
#include "internal/platformState.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
int thread_count()
{
  int n = 0;
  if (DIR *d = opendir("/proc/self/task"))
  {
    while (dirent *e = readdir(d))
      n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// Opaque blue drawn at half strength over opaque black: blue about 0x80, no red or green.
void expect_warm_draw()
{
  uint32_t pixel = 0;
  ASSERT_TRUE(vxwnd::egl_warm_driver_drew(pixel)) << "the warm-up drew nothing";
  const unsigned r = pixel & 0xFF, g = (pixel >> 8) & 0xFF, b = (pixel >> 16) & 0xFF;
  EXPECT_EQ(r, 0u) << std::hex << pixel;
  EXPECT_EQ(g, 0u) << std::hex << pixel;
  EXPECT_NEAR(int(b), 0x80, 1) << std::hex << pixel;
}
} // namespace

TEST(DriverWarmup, DrawsAndLeavesNothingOfItsOwnBehind)
{
  // The first warm-up of the process also loads the driver's libraries, which may start
  // threads that stay; the count is taken after one.
  vxwnd::start_driver_warmup();
  vxwnd::finish_driver_warmup();
  const int threads = thread_count();
  const int fds = drvtest::open_fd_count();

  vxwnd::start_driver_warmup();
  vxwnd::start_driver_warmup(); // a second call while one runs starts nothing more
  vxwnd::finish_driver_warmup();
  expect_warm_draw();
  EXPECT_EQ(vxwnd::context_count(), 0);
  EXPECT_EQ(thread_count(), threads);
  EXPECT_EQ(drvtest::open_fd_count(), fds);
  vxwnd::finish_driver_warmup(); // nothing left to finish
}

// The window and its main context start while the warm-up may still run, and the video's
// start releases the helper: the driver draws into the window while the helper ends its own
// display beside it, as it draws without one.
TEST(DriverWarmup, AWindowStartsBesideIt)
{
  vxwnd::start_driver_warmup();
  drvtest::set_settings("video{resolution:t=\"64x64\"; maxThreads:i=2}");
  ASSERT_TRUE(drvtest::start_video()) << d3d::get_last_error();
  d3d::lock_main_context();
  for (int i = 0; i < 20; i++)
  {
    const E3DCOLOR c(0, uint8_t(0x80 + i * 4), 0, 0xFF);
    d3d::clear_view(d3d::CLEAR_TARGET, c, 1.f, 0);
    EXPECT_EQ(drvtest::read_pixel(2, 2), uint32_t(0x80 + i * 4) << 16 | 0xFFu) << "clear " << i;
  }
  d3d::unlock_main_context();
  vxwnd::finish_driver_warmup();
  expect_warm_draw();
  EXPECT_EQ(d3d::get_context_count(), 2);
  d3d::release_driver();
}

// Released before its draw is done, the helper still draws and then ends on its own; a finish
// after it only waits. Released again or finished twice, nothing more happens.
TEST(DriverWarmup, AReleasedHelperEndsOnItsOwn)
{
  vxwnd::start_driver_warmup();
  vxwnd::release_driver_warmup();
  vxwnd::release_driver_warmup();
  vxwnd::finish_driver_warmup();
  expect_warm_draw();
  EXPECT_EQ(vxwnd::context_count(), 0);
  vxwnd::finish_driver_warmup();
  vxwnd::release_driver_warmup(); // none running: nothing to release
}

// A fork while the warm-up runs (a message box's child, a started program) waits for it: the
// child finds its draw done and allocates freely, no lock of the helper's came with it.
TEST(DriverWarmup, AForkWaitsForIt)
{
  vxwnd::start_driver_warmup();
  const pid_t child = fork();
  if (child == 0)
  {
    alarm(20);
    uint32_t pixel = 0;
    const bool drew = vxwnd::egl_warm_driver_drew(pixel);
    std::vector<std::unique_ptr<char[]>> blocks;
    for (size_t size = 16; size <= (size_t(4) << 20); size *= 2)
      for (int i = 0; i < 8; i++)
        blocks.emplace_back(new char[size]());
    _exit(drew ? 0 : 3);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was stopped by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child found the warm-up unfinished";
  vxwnd::finish_driver_warmup();
  expect_warm_draw();
}
