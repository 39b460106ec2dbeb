#pragma once
// Helpers of the driver's tests: settings from BLK text, captured log lines, the video
// started on the real (offscreen or X11) GL, and reading pixels back.
#include <3d/vx_drv3d.h>
#include <3d/vx_glApi.h>
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <startup/vx_settings.h>
#include <util/vx_string.h>

#include <gtest/gtest.h>
#include <vxLogCapture.h>
#include <vxTestSettings.h>

#include <dirent.h>
#include <string.h>
#include <mutex>
#include <string>
#include <vector>

namespace drvtest
{
inline DataBlock &settings() { return vxtest::test_settings(); }
inline std::string spaced(const char *blk_text) { return vxtest::spaced_blk(blk_text); }
// Installs the settings the driver reads (BLK text).
inline void set_settings(const char *blk_text) { vxtest::set_test_settings(blk_text); }

// The log lines while in scope.
class LogLines : public VxLogCapture
{
public:
  std::vector<std::string> all()
  {
    std::vector<std::string> out;
    for (const CapturedLine &l : lines())
      out.push_back(l.text);
    return out;
  }
};

inline bool start_video(bool windowed = true, const char *title = "vx driver test")
{
  if (!d3d::init_driver())
    return false;
  void *wnd = nullptr;
  return d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, title, nullptr, nullptr);
}

// RGBA of one pixel of the bound read framebuffer (row 0 at the bottom).
inline uint32_t read_pixel(int x, int y)
{
  uint8_t p[4] = {};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "reading pixel " << x << ", " << y;
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline int open_fd_count()
{
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd"))
  {
    while (readdir(d))
      n++;
    closedir(d);
  }
  return n;
}
} // namespace drvtest
