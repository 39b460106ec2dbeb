// The engine's clock against the system's monotonic clock, and lag reports read back through
// the log's filter hook.
#include <vxLogCapture.h>
#include <perfMon/vx_perfTimer.h>
#include <osApiWrappers/vx_linuxLayer.h>
#include <debug/vx_log.h>
#include <util/vx_safeArg.h>
#include <gtest/gtest.h>
#include <util/vx_regExp.h>
#include <memory>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

// Whole-text match through the engine's own regular expressions.
static bool full_match(const std::string &text, const char *pattern, std::string *group1 = nullptr)
{
  RegExp re;
  // The anchors turn a search into a whole-text match, so extra text before or after the expected
  // line fails the test.
  std::string anchored = std::string("^") + pattern + "$";
  if (!re.compile(anchored.c_str(), "") || !re.test(text.c_str()))
    return false;
  // A group that took no part in the match has a negative start. In that case, and when there is
  // no match at all, group1 keeps its old value.
  if (group1 && re.getGroupCount() >= 1 && re.getMatch(1).start >= 0)
    *group1 = text.substr((size_t)re.getMatch(1).start, size_t(re.getMatch(1).end - re.getMatch(1).start));
  return true;
}

using namespace std::chrono_literals;

namespace
{
class LogCapture : public ::testing::Test
{
protected:
  // Capturing starts with each test and ends in TearDown, so lines logged by one test are not seen
  // by the next.
  void SetUp() override { log = std::make_unique<VxLogCapture>(); }
  void TearDown() override { log.reset(); }
  std::vector<CapturedLine> captured() { return log->lines(); }
  void clearCaptured() { log->clear(); }
  std::unique_ptr<VxLogCapture> log;
};

uint64_t monotonic_ns()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The seconds are widened before the multiplication, so the product is computed in 64 bits.
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

constexpr uint32_t LAG = make_log_tag("LAG ");
} // namespace

TEST(Timers, TicksAreMonotonicNanoseconds)
{
  uint32_t numer = 0, denom = 0;
  vxos::timebase_info(numer, denom);
  EXPECT_EQ(numer, 1u);
  EXPECT_EQ(denom, 1u);

  uint64_t before = monotonic_ns();
  // The engine's reading is taken between two system readings. It can fall between them only if
  // both use the same clock, origin and unit.
  uint64_t t = ref_time_ticks();
  uint64_t after = monotonic_ns();
  EXPECT_LE(before, t);
  EXPECT_LE(t, after);
  EXPECT_LE(t, ref_time_ticks());
}

TEST(Timers, Conversions)
{
  init_timers();
  init_timers(); // later calls change nothing
  struct
  {
    // The conversion drops the remainder, so 1999 ticks give 1 microsecond. The last row gives a
    // result too large for a 32-bit int.
    uint64_t ticks;
    int64_t usec;
  } toUsec[] = {{0, 0}, {999, 0}, {1000, 1}, {1999, 1}, {1500000, 1500}, {3000000000000ull, 3000000000ll}};
  for (auto &c : toUsec)
    EXPECT_EQ(ticks_to_usec(c.ticks), c.usec) << c.ticks;

  struct
  {
    int usec;
    uint64_t added;
  } add[] = {
    {0, 0},
    {1, 1000},
    {250, 250000},
    {999999, 999999000},
    {4294968, 4294968000ull}, // would wrap in 32 bits
    {5000000, 5000000000ull},
  };
  const uint64_t base = 1000000000000ull;
  for (auto &c : add)
    EXPECT_EQ(ticks_add_usec(base, c.usec), base + c.added) << c.usec;
  // A negative offset moves back in time: -1000 microseconds is 1000000 ticks less. The large base
  // keeps the unsigned result from wrapping below zero.
  EXPECT_EQ(ticks_add_usec(base, -1000), base - 1000000);
}

TEST(Timers, ElapsedSinceTicksAndStart)
{
  // 2000000 ticks are 2000 microseconds, so at least that much must be reported. The upper bound
  // is loose to allow for a busy machine.
  int since = get_time_usec_since(ref_time_ticks() - 2000000);
  EXPECT_GE(since, 2000);
  EXPECT_LT(since, 2000 + 5000000);
  EXPECT_LE(get_time_usec_since(ref_time_ticks()), 5000000);

  int m0 = get_time_msec();
  EXPECT_GE(m0, 0);
  std::this_thread::sleep_for(30ms);
  int m1 = get_time_msec();
  EXPECT_GE(m1 - m0, 29);
  EXPECT_LT(m1 - m0, 10000);
}

TEST_F(LogCapture, LagTimerWarnsAtItsThreshold)
{
  {
    // The timer reports when it is destroyed, so each one gets its own block and the log is read
    // after that block closes.
    LagTimer quiet("quick job", 100000);
  }
  EXPECT_TRUE(captured().empty());
  {
    LagTimer t("slow job", 0); // elapsed >= threshold holds at once
  }
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].value, LAG);
  EXPECT_TRUE(full_match(captured()[0].text, "WARNING: slow job lag timeout [0-9]+ms")) << captured()[0].text;

  clearCaptured();
  {
    LagTimer t("sleeper", 20);
    std::this_thread::sleep_for(25ms);
  }
  ASSERT_EQ(captured().size(), 1u);
  std::string ms;
  ASSERT_TRUE(full_match(captured()[0].text, "WARNING: sleeper lag timeout ([0-9]+)ms", &ms));
  // The text shows whole milliseconds. The sleep of 25 ms is over the threshold of 20, so the
  // number printed can't be below 20.
  EXPECT_GE(std::stoi(ms), 20);
}

TEST_F(LogCapture, LagWarningLine)
{
  log_lag_warning("frame", 12.34f);
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].value, LAG);
  // The value is printed with one decimal, so 12.34 becomes 12.3.
  EXPECT_EQ(captured()[0].text, "WARNING: frame lag 12.3ms");
}

TEST_F(LogCapture, DemoModeIdleTimeout)
{
  set_demo_mode(true, 0);
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].value, uint32_t(LOGLEVEL_DEBUG));
  EXPECT_TRUE(full_match(captured()[0].text, "force DEMO mode, timeout=0 ms, idleStartT=[0-9]+")) << captured()[0].text;
  EXPECT_TRUE(is_demo_mode());
  EXPECT_FALSE(is_demo_idle_timeout()); // timeout 0: never

  set_demo_mode(true, 1000000);
  EXPECT_FALSE(is_demo_idle_timeout());

  set_demo_mode(true, 5);
  // Idle for 15 ms against a limit of 5 ms, so the time-out has to be reported.
  std::this_thread::sleep_for(15ms);
  EXPECT_TRUE(is_demo_idle_timeout());

  set_demo_mode(false, 5);
  EXPECT_FALSE(is_demo_mode());
  EXPECT_FALSE(is_demo_idle_timeout());
  // The earlier calls may have logged lines too, so the newest one is checked.
  EXPECT_TRUE(full_match(captured().back().text, "force normal mode, timeout=5 ms, idleStartT=[0-9]+"));

  set_demo_mode(true, 100000);
  reset_demo_idle_timer();
  EXPECT_FALSE(is_demo_idle_timeout());
  // The mode is not part of the fixture and would carry over into later tests, so it is switched
  // off here.
  set_demo_mode(false, 0);
}
