#include <foundation/KyTimer.h>
#include <foundation/KySystem.h>
#include <KyLogCapture.h>

#include <gtest/gtest.h>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using KyTimer::Timer;

namespace
{
// CPU time (clock ticks) used so far by the timer loop thread, -1 when it is not found.
long timerThreadCpuTicks()
{
  DIR *d = opendir("/proc/self/task");
  if (!d)
    return -1;
  long ticks = -1;
  while (dirent *e = readdir(d))
  {
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    std::ifstream comm(base + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name != "Mac OS timer lo")
      continue;
    std::ifstream statf(base + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statf)), std::istreambuf_iterator<char>());
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; i++)
      if (i == 14)
        utime = std::stol(field);
      else if (i == 15)
        stime = std::stol(field);
    ticks = utime + stime;
  }
  closedir(d);
  return ticks;
}
} // namespace

TEST(KyTimer, RepeatsAndReportsEachExpiry)
{
  Timer t;
  EXPECT_FALSE(t.checkFired());
  ASSERT_TRUE(t.start(20));
  EXPECT_EQ(t.getInterval(), 20u);
  for (int i = 0; i < 3; i++)
    EXPECT_TRUE(t.wait(5000)) << i;
  EXPECT_TRUE(t.checkFired());
  EXPECT_FALSE(t.checkFired());
  EXPECT_TRUE(t.wait(5000));
  EXPECT_TRUE(t.checkFired());
  t.stop();
}

TEST(KyTimer, FireInOrderOfDueTime)
{
  Timer timers[3];
  const uint32_t intervals[3] = {300, 100, 200};
  for (int i = 0; i < 3; i++)
    ASSERT_TRUE(timers[i].start(intervals[i]));
  // Expiries are 100 ms apart: polling every few milliseconds sees each one first on its own.
  std::vector<int> order;
  bool seen[3] = {};
  KyEvent pause;
  const uint64_t t0 = KySys::monotonicMs();
  while (order.size() < 3 && KySys::monotonicMs() - t0 < 5000)
  {
    for (int i = 0; i < 3; i++)
      if (timers[i].checkFired() && !seen[i])
      {
        seen[i] = true;
        order.push_back(i);
      }
    pause.wait(3);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 0}));
}

TEST(KyTimer, ZeroIntervalFiresOnce)
{
  Timer t;
  ASSERT_TRUE(t.start(0));
  EXPECT_TRUE(t.wait(5000) || t.checkFired());
  t.checkFired();
  EXPECT_FALSE(t.wait(100));
  EXPECT_FALSE(t.checkFired());
  // Stopped and started again it fires again.
  t.stop();
  ASSERT_TRUE(t.start(0));
  KyEvent never;
  for (int i = 0; i < 100 && !t.checkFired(); i++)
    never.wait(10);
  EXPECT_FALSE(t.wait(50));
}

TEST(KyTimer, RestartMovesTheNextExpiry)
{
  Timer t;
  EXPECT_FALSE(t.restart()); // never started
  ASSERT_TRUE(t.start(300));
  const uint64_t t0 = KySys::monotonicMs();
  KyEvent pause;
  pause.wait(150);
  // The timer becomes active on the loop's next cycle; restart only counts once it is there.
  bool restarted = false;
  for (int i = 0; i < 50 && !restarted; i++)
    restarted = t.restart();
  ASSERT_TRUE(restarted);
  const uint64_t tr = KySys::monotonicMs();
  ASSERT_TRUE(t.wait(5000));
  EXPECT_GE(KySys::monotonicMs() - tr, 290u);
  EXPECT_GE(KySys::monotonicMs() - t0, 440u);
}

TEST(KyTimer, StartingARunningTimerKeepsItsPeriod)
{
  Timer t;
  ASSERT_TRUE(t.start(20));
  ASSERT_TRUE(t.wait(5000));
  ASSERT_TRUE(t.start(100000));
  EXPECT_EQ(t.getInterval(), 100000u);
  EXPECT_TRUE(t.wait(5000)); // still the 20 ms period
}

TEST(KyTimer, StopEndsExpiriesButNotTheLoop)
{
  Timer t;
  ASSERT_TRUE(t.start(20));
  ASSERT_TRUE(t.wait(5000));
  t.stop();
  t.checkFired();
  EXPECT_FALSE(t.wait(100));
  EXPECT_FALSE(t.checkFired());
  EXPECT_FALSE(t.restart());
  EXPECT_FALSE(KyTimer::timerLoop().isDone());
  ASSERT_TRUE(t.start(20));
  EXPECT_TRUE(t.wait(5000));
}

TEST(KyTimer, InterruptWakesWaiters)
{
  Timer t;
  ASSERT_TRUE(t.start(100000));
  std::thread waiter([&] { EXPECT_FALSE(t.wait(-1)); });
  KyEvent pause;
  pause.wait(20);
  t.interrupt();
  waiter.join();
  EXPECT_FALSE(t.wait(-1)); // stays interrupted until the next start
}

TEST(KyTimer, DestroyingActiveTimers)
{
  for (int round = 0; round < 50; round++)
  {
    Timer *ts = new Timer[8];
    for (int i = 0; i < 8; i++)
      ts[i].start(uint32_t(i));
    delete[] ts;
  }
  SUCCEED();
}

TEST(KyTimer, LoopSleepsBetweenExpiries)
{
  Timer t;
  ASSERT_TRUE(t.start(100));
  ASSERT_TRUE(t.wait(5000));
  const long before = timerThreadCpuTicks();
  ASSERT_GE(before, 0);
  for (int i = 0; i < 5; i++)
    ASSERT_TRUE(t.wait(5000));
  // Half a second of timer service costs far less than the time itself (a busy loop would use ~50 ticks).
  EXPECT_LT(timerThreadCpuTicks() - before, 10);
}

// Timers that stop (or die) on one thread while the first timer of the process starts the loop
// on another find the loop either absent or whole (a thread sanitizer build checks the race).
TEST(KyTimer, TimersStopWhileTheLoopStarts)
{
  std::thread stopper([] {
    for (int i = 0; i < 1000; i++)
    {
      KyTimer::Timer t;
      EXPECT_FALSE(t.restart());
      t.stop();
    }
  });
  KyTimer::Timer first;
  ASSERT_TRUE(first.start(10));
  EXPECT_TRUE(first.wait(5000));
  first.stop();
  stopper.join();
}
