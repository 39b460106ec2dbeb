// test labels: tsan
#include <foundation/KyEvent.h>
#include <foundation/KyMutex.h>
#include <foundation/KySystem.h>

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

TEST(KyEvent, StartsClearAndStaysSetUntilReset)
{
  KyEvent e;
  EXPECT_FALSE(e.isSet());
  EXPECT_FALSE(e.wait(0));
  e.set();
  EXPECT_TRUE(e.isSet());
  EXPECT_TRUE(e.wait(0));
  EXPECT_TRUE(e.wait(-1));
  EXPECT_TRUE(e.isSet());
  e.reset();
  EXPECT_FALSE(e.isSet());
}

TEST(KyEvent, WaitTimesOut)
{
  KyEvent e;
  const uint64_t t0 = KySys::monotonicMs();
  EXPECT_FALSE(e.wait(60));
  EXPECT_GE(KySys::monotonicMs() - t0, 60u);
}

TEST(KyEvent, SetWakesEveryWaiter)
{
  KyEvent e, started;
  std::atomic<int> woken{0}, waiting{0};
  std::thread a([&] {
    waiting++;
    if (e.wait(-1))
      woken++;
  });
  std::thread b([&] {
    waiting++;
    if (e.wait(10000))
      woken++;
  });
  while (waiting < 2)
    std::this_thread::yield();
  e.set();
  a.join();
  b.join();
  EXPECT_EQ(woken, 2);
}

TEST(KyEvent, WaitAny)
{
  KyEvent a, b, c;
  KyEvent *list[] = {&a, &b, &c};
  EXPECT_EQ(KyEvent::waitAny(nullptr, 3, 1), -1);
  EXPECT_EQ(KyEvent::waitAny(list, 0, 1), -1);
  EXPECT_EQ(KyEvent::waitAny(list, -2, 1), -1);
  EXPECT_EQ(KyEvent::waitAny(list, 3, 0), -1); // nothing set, no time to wait

  b.set();
  c.set();
  EXPECT_EQ(KyEvent::waitAny(list, 3, 0), 1);
  a.set();
  EXPECT_EQ(KyEvent::waitAny(list, 3, 5), 0);

  // The callers' "for ever": whichever comes first, set from another thread.
  a.reset();
  b.reset();
  c.reset();
  std::thread setter([&] {
    c.wait(20);
    c.set();
  });
  EXPECT_EQ(KyEvent::waitAny(list, 3, uint32_t(-1)), 2);
  setter.join();
}

// waitAny sleeps until an event of its own is set: a set() racing with its looks is never lost
// (a lost one would leave the wait to its 30 s limit), an event listed twice is fine, other
// events being set do not end it, and the time limit still ends it.
TEST(KyEvent, WaitAnySleepsUntilOneOfItsEventsIsSet)
{
  KyEvent a, b, other;
  KyEvent *list[] = {&a, &b, &a};
  for (int round = 0; round < 200; round++)
  {
    a.reset();
    b.reset();
    KyEvent &which = round % 2 ? a : b;
    std::thread setter([&] {
      if (round % 3 == 0)
        std::this_thread::yield();
      else if (round % 3 == 1)
        which.wait(1);
      which.set();
    });
    const uint64_t t0 = KySys::monotonicMs();
    EXPECT_EQ(KyEvent::waitAny(list, 3, 30), round % 2 ? 0 : 1);
    EXPECT_LT(KySys::monotonicMs() - t0, 29000u) << "round " << round << ": the set was lost";
    setter.join();
  }
  a.reset();
  b.reset();
  std::atomic<bool> stop{false};
  std::thread noise([&] {
    while (!stop)
    {
      other.set();
      other.reset();
      std::this_thread::yield();
    }
  });
  const uint64_t t0 = KySys::monotonicMs();
  EXPECT_EQ(KyEvent::waitAny(list, 3, 1), -1);
  EXPECT_GE(KySys::monotonicMs() - t0, 1000u);
  stop = true;
  noise.join();
}

TEST(KyMutex, IsRecursiveAndExcludesOthers)
{
  KyMutex m;
  EXPECT_EQ(m.lock(), 0);
  EXPECT_EQ(m.lock(), 0);
  std::atomic<bool> got{false};
  std::thread other([&] {
    KyMutexLock l(m);
    got = true;
  });
  KySys::sleepMs(20);
  EXPECT_FALSE(got);
  EXPECT_EQ(m.unlock(), 0);
  EXPECT_FALSE(got);
  EXPECT_EQ(m.unlock(), 0);
  other.join();
  EXPECT_TRUE(got);
}

TEST(KySys, SleepMs)
{
  uint64_t t0 = KySys::monotonicMs();
  KySys::sleepMs(0);
  KySys::sleepMs(-5); // never a wrapped, endless sleep
  EXPECT_LT(KySys::monotonicMs() - t0, 50u);
  t0 = KySys::monotonicMs();
  KySys::sleepMs(50);
  EXPECT_GE(KySys::monotonicMs() - t0, 50u);
}
