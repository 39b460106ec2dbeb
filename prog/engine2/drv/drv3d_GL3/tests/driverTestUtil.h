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

#include <dirent.h>
#include <mutex>
#include <string.h>
#include <string>
#include <vector>

namespace drvtest
{
inline DataBlock &settings()
{
  static DataBlock blk;
  return blk;
}

// BLK text written on one line: a value needs a separator before the closing brace.
inline std::string spaced(const char *blk_text)
{
  std::string s;
  for (const char *p = blk_text; *p; p++)
  {
    if (*p == '}')
      s += '\n';
    s += *p;
  }
  return s;
}

// Installs the settings the driver reads (BLK text).
inline void set_settings(const char *blk_text)
{
  settings().reset();
  std::string text = spaced(blk_text);
  ASSERT_TRUE(settings().loadFromText(text.c_str(), int(text.size()))) << blk_text;
  get_settings_blk = [] { return &settings(); };
}

class LogLines
{
public:
  LogLines()
  {
    prev = set_log_filter_hook(&LogLines::hook);
    current() = this;
  }
  ~LogLines()
  {
    set_log_filter_hook(prev);
    current() = nullptr;
  }
  bool has(const std::string &part)
  {
    std::lock_guard<std::mutex> g(mutex);
    for (auto &l : lines)
      if (l.find(part) != std::string::npos)
        return true;
    return false;
  }
  std::vector<std::string> all()
  {
    std::lock_guard<std::mutex> g(mutex);
    return lines;
  }

private:
  static LogLines *&current()
  {
    static LogLines *c = nullptr;
    return c;
  }
  static int hook(uint32_t, const char *format, const SafeFmtArg *args, int count, const char *, int)
  {
    if (LogLines *c = current())
    {
      String s;
      s.printf(0, format, args, count);
      std::lock_guard<std::mutex> g(c->mutex);
      c->lines.push_back(s.str());
    }
    return 0;
  }
  log_filter_hook_t prev = nullptr;
  std::mutex mutex;
  std::vector<std::string> lines;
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
