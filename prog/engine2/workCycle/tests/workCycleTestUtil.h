#pragma once
// Helpers of the work cycle's tests: a made-up clock, a scene that counts what the loop asks
// of it, captured log lines (the tests' one log capture) and settings from BLK text.
#include <workCycle/vx_workCycle.h>
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <startup/vx_settings.h>
#include <util/vx_string.h>

#include <gtest/gtest.h>
#include <vxLogCapture.h>
#include <vxTestSettings.h>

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

using LogLines = VxLogCapture;

inline DataBlock &settings() { return vxtest::test_settings(); }
inline void set_settings(const char *blk_text) { vxtest::set_test_settings(blk_text); }
} // namespace wctest
