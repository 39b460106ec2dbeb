#pragma once
// Helpers of the work cycle's tests: a made-up clock, a scene that counts what the loop asks
// of it, captured log lines and settings from BLK text.
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <startup/vx_settings.h>
#include <util/vx_string.h>
#include <workCycle/vx_workCycle.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace wctest
{
// Microsecond ticks that move only when a test (or a sleep) moves them.
struct FakeClock
{
  static uint64_t &now()
  {
    static uint64_t t = 1000000;
    return t;
  }
  static std::vector<int> &sleeps()
  {
    static std::vector<int> s;
    return s;
  }
  static void advance(int usec) { now() += uint64_t(usec); }
  static void install()
  {
    static const WorkCycleClock c = {[] { return now(); }, [](uint64_t t) { return int(now() - t); },
      [](uint64_t t, int usec) { return t + uint64_t(usec); },
      [](int ms) {
        sleeps().push_back(ms);
        now() += uint64_t(ms) * 1000;
      }};
    set_work_cycle_clock(&c);
  }
};

struct CountingScene : VyxorGameScene
{
  int acts = 0, draws = 0, beforeDraws = 0;
  unsigned lastElapsed = 0;
  float lastGameTime = 0;
  void actScene() override { acts++; }
  void drawScene() override { draws++; }
  void beforeDrawScene(unsigned usec, float gtime) override
  {
    beforeDraws++;
    lastElapsed = usec;
    lastGameTime = gtime;
  }
};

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
  int count(const std::string &part)
  {
    std::lock_guard<std::mutex> g(mutex);
    int n = 0;
    for (auto &l : lines)
      n += l.find(part) != std::string::npos;
    return n;
  }
  bool has(const std::string &part) { return count(part) > 0; }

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

inline DataBlock &settings()
{
  static DataBlock blk;
  return blk;
}

// BLK on one line: a line break before each closing brace ends the value before it.
inline void set_settings(const char *blk_text)
{
  std::string s;
  for (const char *p = blk_text; *p; p++)
  {
    if (*p == '}')
      s += '\n';
    s += *p;
  }
  settings().reset();
  ASSERT_TRUE(settings().loadFromText(s.c_str(), int(s.size()))) << blk_text;
  get_settings_blk = [] { return &settings(); };
}
} // namespace wctest
