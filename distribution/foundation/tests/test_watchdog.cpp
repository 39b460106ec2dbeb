// test labels: tsan
#include <foundation/KyWatchdog.h>
#include <foundation/KySystem.h>
#include <KyLogCapture.h>

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
// Death tests match their pattern against the child's stderr, so log lines and callback marks both
// go there. The ! consumes the result of write, since a bare cast to void does not quiet every
// compiler.
void toStderr(const char *t) { (void)!write(2, t, strlen(t)); }
void terminationCb() { toStderr("<termination callback>"); }
void fallbackCb() { toStderr("<fallback callback>"); }

// Body of the child process in the death tests. The time-out is 3 ticks of 5 ms and the count
// first exceeds it at 4, the number in the expected message. The event is never set: the 20 s wait
// only keeps the process alive, and returning from here would fail the test.
void runUnpinged(bool withTermination)
{
  KyLog::setPrimaryCallback(&toStderr);
  KyWatchdog *dog = new KyWatchdog(3, 5);
  if (withTermination)
    dog->setTerminationCallback(&terminationCb);
  else
    dog->setFallbackCallback(&fallbackCb);
  dog->start();
  KyEvent never;
  never.wait(20000);
}
} // namespace

TEST(KyWatchdog, PingedWatchdogNeverFires)
{
  KyLogCapture cap;
  // Ticks of 5 ms and a time-out of 100 ticks: pings every 5 ms keep the count far below it.
  KyWatchdog dog(100, 5);
  ASSERT_TRUE(dog.start());
  KyEvent pause;
  for (int i = 0; i < 40; i++)
  {
    dog.ping();
    pause.wait(5);
  }
  EXPECT_LE(dog.getSecondsWithoutPing(), 100u);
  EXPECT_FALSE(dog.isDone());
}

TEST(KyWatchdog, CountingDisabledNeverFires)
{
  KyLogCapture cap;
  KyWatchdog dog(1000, 5);
  dog.setCountingEnabled(false);
  ASSERT_TRUE(dog.start());
  KyEvent pause;
  // About 30 ticks pass here, so a count that ignored the switch would no longer be 0.
  pause.wait(150);
  EXPECT_EQ(dog.getSecondsWithoutPing(), 0u);
  dog.setCountingEnabled(true);
  for (int i = 0; i < 500 && dog.getSecondsWithoutPing() == 0; i++)
    pause.wait(5);
  EXPECT_GT(dog.getSecondsWithoutPing(), 0u);
  dog.ping();
}

// The ticks counted stand still while counting is off (a message box is open) and go on from
// there afterwards; a ping starts them again from 0.
TEST(KyWatchdog, CountingOffHoldsTheCountWhereItIs)
{
  KyLogCapture cap;
  KyWatchdog dog(100000, 5);
  ASSERT_TRUE(dog.start());
  KyEvent pause;
  for (int i = 0; i < 2000 && dog.getSecondsWithoutPing() < 3; i++)
    pause.wait(5);
  dog.setCountingEnabled(false);
  // Read after counting is switched off; a value read earlier could be outrun by one more tick.
  const uint32_t held = dog.getSecondsWithoutPing();
  EXPECT_GE(held, 3u);
  pause.wait(200);
  EXPECT_EQ(dog.getSecondsWithoutPing(), held);
  dog.setCountingEnabled(true);
  // The 200 ms pause spans about 40 ticks, so a margin of 20 leaves room for fresh ticks but not
  // for the pause.
  EXPECT_LT(dog.getSecondsWithoutPing(), held + 20) << "the time counting was off is not counted";
  for (int i = 0; i < 2000 && dog.getSecondsWithoutPing() <= held; i++)
    pause.wait(5);
  EXPECT_GT(dog.getSecondsWithoutPing(), held);
  dog.ping();
  EXPECT_LT(dog.getSecondsWithoutPing(), held);
}

TEST(KyWatchdog, DestroyingARunningWatchdogIsQuick)
{
  KyLogCapture cap;
  auto *dog = new KyWatchdog(30, 100000); // its first tick would be far away
  ASSERT_TRUE(dog->start());
  KyEvent pause;
  pause.wait(20);
  const uint64_t t0 = KySys::monotonicMs();
  delete dog;
  // One tick lasts 100 s, so finishing within 2 s shows that the destructor does not wait it out.
  EXPECT_LT(KySys::monotonicMs() - t0, 2000u);
  EXPECT_FALSE(cap.has("Thread \"Watchdog thread\" seems running at moment of its destruction"));
}

TEST(KyWatchdogDeathTest, UnpingedEndsWithStatus100AfterTerminationCallback)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The closing $ demands that nothing is printed after the termination callback.
  EXPECT_EXIT(runUnpinged(true), testing::ExitedWithCode(100),
    "Watchdog hasn't been pinged for 4 seconds\nProcess terminated\n<termination callback>$");
}

TEST(KyWatchdogDeathTest, WithoutTerminationCallbackAborts)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(runUnpinged(false), "Watchdog hasn't been pinged for 4 seconds\n<fallback callback>");
}
