// Watchdog: warnings and freeze reports, report-only and disabled modes, kicks and busy
// callbacks, options, re-initialisation, the fatal freeze and the requested thread priority.
#include <perfMon/vx_watchdog.h>

#include <debug/vx_fatal.h>
#include <osApiWrappers/vx_cpuJobs.h>
#include <osApiWrappers/vx_miscApi.h>
#include <osApiWrappers/vx_threads.h>

#include <vxLogCapture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdio.h>
#include <string>

namespace
{
// Shared by the test thread and the watchdog thread, hence atomic. The callback is a plain
// function pointer without state of its own, so tests zero the counters before starting a
// watchdog.
std::atomic<int> busy_calls{0};
std::atomic<bool> busy_answer{false};
std::atomic<int> other_calls{0};
bool busy_cb()
{
  busy_calls++;
  os_word_wake_all(reinterpret_cast<int *>(&busy_calls));
  return busy_answer;
}
bool other_cb()
{
  other_calls++;
  os_word_wake_all(reinterpret_cast<int *>(&other_calls));
  return true;
}
// Sleeps on the counter until it reaches n (bounded).
bool wait_calls(std::atomic<int> &c, int n)
{
  // The number of waits is capped, so a callback that is never called ends in a failed assertion
  // instead of a hang.
  for (int i = 0; i < 500 && c.load() < n; i++)
    os_word_wait(reinterpret_cast<int *>(&c), c.load(), 10);
  return c.load() >= n;
}

WatchdogConfig config(unsigned flags, int freeze, int warn, int quantum, bool (*cb)() = nullptr)
{
  WatchdogConfig c;
  c.busyCallback = cb;
  c.flags = flags;
  c.freezeThresholdMs = freeze;
  c.warningThresholdMs = warn;
  c.quantumMs = quantum;
  return c;
}

class Watchdog : public ::testing::Test
{
protected:
  void TearDown() override
  {
    // Runs after a failed ASSERT too, so no watchdog outlives its test. Stopping it first matters:
    // otherwise it could still read the busy answer changing to false.
    watchdog_shutdown();
    busy_answer = false;
  }
};
} // namespace

TEST_F(Watchdog, WarnsThenReportsAFreezeAndGoesOnWhenReportOnly)
{
  VxLogCapture cap;
  WatchdogConfig c = config(WATCHDOG_NO_FATAL, 150, 40, 10);
  watchdog_init(&c);
  ASSERT_TRUE(watchdog_is_running());
  // The second report shows that WATCHDOG_NO_FATAL lets the watchdog go on after the first.
  ASSERT_TRUE(cap.waitFor("Watchdog: freeze detected", 2, 5000));
  auto lines = cap.lines();
  int firstFreeze = -1, warnings = 0;
  for (int i = 0; i < int(lines.size()); i++)
  {
    const std::string &t = lines[i].text;
    if (t.starts_with("Watchdog: freeze detected") && firstFreeze < 0)
    {
      firstFreeze = i;
      EXPECT_EQ(lines[i].value, uint32_t(LOGLEVEL_ERR));
      int elapsed = 0, thr = 0, q = 0;
      ASSERT_EQ(sscanf(t.c_str(), "Watchdog: freeze detected, timeout %d >= %d msec, quant = %d msec", &elapsed, &thr, &q),
        3)
        << t;
      // Only a lower bound: the time is looked at once per quantum, so it may already be past 150
      // when noticed.
      EXPECT_GE(elapsed, 150);
      EXPECT_EQ(thr, 150);
      EXPECT_EQ(q, 10);
    }
    // The match is case-sensitive, and the warning is spelled "WatchDog" where the freeze has
    // "Watchdog". Warnings after the first freeze are left out of the count.
    if (t.starts_with("WatchDog: no kick in ") && firstFreeze < 0)
    {
      warnings++;
      EXPECT_EQ(lines[i].value, uint32_t(LOGLEVEL_WARN));
      int ms = 0;
      ASSERT_EQ(sscanf(t.c_str(), "WatchDog: no kick in %d ms", &ms), 1);
      EXPECT_GT(ms, 40);
      EXPECT_LT(ms, 150);
    }
  }
  // From 40 to 150 ms at a quantum of 10 there is room for about ten warnings; asking for two
  // leaves slack for a slow machine.
  EXPECT_GT(warnings, 1); // repeated every quantum until the freeze
  EXPECT_TRUE(watchdog_is_running());
}

TEST_F(Watchdog, FreezeBelowTheWarningThresholdGivesNoWarning)
{
  VxLogCapture cap;
  WatchdogConfig c = config(WATCHDOG_NO_FATAL, 60, 5000, 10);
  watchdog_init(&c);
  ASSERT_TRUE(cap.waitFor("Watchdog: freeze detected", 1, 5000));
  EXPECT_FALSE(cap.has("no kick"));
}

TEST_F(Watchdog, KicksAndBusyCallbackKeepItQuiet)
{
  VxLogCapture cap;
  busy_calls = 0;
  busy_answer = true;
  WatchdogConfig c = config(WATCHDOG_NO_FATAL, 30, 10, 5, busy_cb);
  watchdog_init(&c);
  ASSERT_TRUE(wait_calls(busy_calls, 20)); // 20 looks, 100 ms > 3 freeze thresholds
  EXPECT_TRUE(cap.lines().empty());
  // Once the callback says "not busy", the silence ends.
  busy_answer = false;
  ASSERT_TRUE(cap.waitFor("freeze detected", 1, 5000));
  // Stopped before the capture is cleared, so the old watchdog cannot log into the next check.
  watchdog_shutdown();
  // Kicking from another thread (here every look of the busy callback) keeps it quiet too.
  cap.clear();
  busy_calls = 0;
  struct Kicker
  {
    static bool cb()
    {
      // busy_answer is false by now, so the callback reports not busy and the kick alone has to
      // keep the log empty.
      watchdog_kick();
      return busy_cb();
    }
  };
  // Each look sees the kick of the look before, one quantum old: far below the thresholds.
  WatchdogConfig k = config(WATCHDOG_NO_FATAL, 1000, 500, 5, Kicker::cb);
  watchdog_init(&k);
  ASSERT_TRUE(wait_calls(busy_calls, 20));
  EXPECT_TRUE(cap.lines().empty());
}

TEST_F(Watchdog, DisabledOrZeroThresholdNeverLogs)
{
  VxLogCapture cap;
  WatchdogConfig c = config(WATCHDOG_DISABLE, 20, 5, 5);
  watchdog_init(&c);
  sleep_msec(80);
  EXPECT_TRUE(cap.lines().empty());
  WatchdogConfig z = config(0, 20, 5, 5);
  watchdog_init(&z);
  // The third argument keeps the option change itself out of the log, which must stay empty. A
  // freeze threshold of 0 also silences warnings, though their threshold is still 5.
  EXPECT_EQ(watchdog_set_option(WATCHDOG_OPTION_FREEZE_THRESHOLD, 0, true), 20);
  sleep_msec(80);
  EXPECT_TRUE(cap.lines().empty());
}

TEST_F(Watchdog, OptionsReturnThePreviousValueAndLog)
{
  EXPECT_EQ(watchdog_set_option(WATCHDOG_OPTION_FREEZE_THRESHOLD, 100), -1); // none running
  watchdog_kick();                                                           // nothing
  // Zeros in the config select the default thresholds, as the returned previous values show; a
  // zero set through the option, as in the test above, turns reporting off instead.
  WatchdogConfig c = config(WATCHDOG_DISABLE, 0, 0, 0);
  watchdog_init(&c);
  VxLogCapture cap;
  EXPECT_EQ(watchdog_set_option(WATCHDOG_OPTION_FREEZE_THRESHOLD, -5), WATCHDOG_FREEZE_THRESHOLD_MS);
  EXPECT_TRUE(cap.has("set watchdog threshold -5 ms"));
  EXPECT_EQ(watchdog_set_option(WATCHDOG_OPTION_FREEZE_THRESHOLD, 700), WATCHDOG_FREEZE_THRESHOLD_MS);
  EXPECT_EQ(watchdog_set_option(WATCHDOG_OPTION_FREEZE_THRESHOLD, 800, true), 700);
  EXPECT_EQ(watchdog_set_option(WATCHDOG_OPTION_WARNING_THRESHOLD, 300), WATCHDOG_WARNING_THRESHOLD_MS);
  EXPECT_TRUE(cap.has("set watchdog callstacks threshold 300 ms"));
  // Four changes succeed, but the one to 800 passes true and is not logged, which leaves 3.
  EXPECT_EQ(cap.count("set watchdog"), 3);
  EXPECT_EQ(watchdog_set_option(2, 1), -1);
  watchdog_shutdown();
  watchdog_shutdown();
  EXPECT_FALSE(watchdog_is_running());
  EXPECT_EQ(watchdog_set_option(WATCHDOG_OPTION_WARNING_THRESHOLD, 1), -1);
}

TEST_F(Watchdog, SecondInitStopsTheFirstWatchdog)
{
  busy_calls = 0;
  other_calls = 0;
  busy_answer = true;
  WatchdogConfig a = config(0, 1000, 500, 5, busy_cb);
  watchdog_init(&a);
  ASSERT_TRUE(wait_calls(busy_calls, 2));
  WatchdogConfig b = config(0, 1000, 500, 5, other_cb);
  watchdog_init(&b); // the first thread has been joined when this returns
  // If the first thread were still running, its 5 ms looks would raise this number while the
  // second watchdog makes its five.
  int frozen = busy_calls.load();
  ASSERT_TRUE(wait_calls(other_calls, 5));
  EXPECT_EQ(busy_calls.load(), frozen);
}

TEST_F(Watchdog, RequestedThreadPriorityFollowsTheCoreCount)
{
  struct Row
  {
    int cores, prio;
  } rows[] = {{0, -1}, {2, -1}, {3, -5}, {7, -5}, {8, -13}, {64, -13}};
  for (const Row &r : rows)
    EXPECT_EQ(watchdog_thread_priority_for_cores(r.cores), r.prio) << r.cores;
  // The request is made on the running thread and changes nothing on this platform.
  cpujobs::init(4);
  WatchdogConfig c = config(WATCHDOG_DISABLE, 0, 0, 0);
  watchdog_init(&c);
  EXPECT_TRUE(watchdog_is_running());
  watchdog_shutdown();
  cpujobs::term(true, 0);
}

TEST(WatchdogDeathTest, FreezeIsFatalByDefault)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The handler is set inside the statement, so it applies in the child process only. The sleep
  // loop never ends by itself, so exit code 1 has to come from the watchdog's fatal path.
  EXPECT_EXIT(
    {
      fatal_handler = [](const char *message, const char *, const char *, int) {
        fprintf(stderr, "FATAL:%s\n", message);
        return false;
      };
      WatchdogConfig c = config(0, 50, 20, 5);
      watchdog_init(&c);
      for (;;)
        sleep_msec(1000);
    },
    ::testing::ExitedWithCode(1), "FATAL:Freeze detected");
}
