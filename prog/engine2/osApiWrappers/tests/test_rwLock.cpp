// The re-entrant reader-writer lock: nesting of reads and writes in one thread, what other
// threads can take meanwhile, and a stress run of mixed operations (clean under
// ThreadSanitizer, which sees any access the lock fails to order).
// test labels: tsan
#include "rwLockStress.h"

#include <osApiWrappers/vx_rwLock.h>
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <thread>

namespace
{
bool other_thread_can_write(SpinRWLock &l)
{
  bool got = false;
  std::thread t([&] {
    got = l.tryLockWrite();
    if (got)
      l.unlockWrite();
  });
  t.join();
  return got;
}

// A read from another thread that must get through (a hang would show as the test's time-out).
void other_thread_reads(SpinRWLock &l)
{
  std::thread t([&] {
    l.lockRead();
    l.unlockRead();
  });
  t.join();
}

struct Step
{
  const char *op; // "r" lockRead, "R" unlockRead, "w" lockWrite, "W" unlockWrite, "t" tryLockWrite
  int readDepth, writeDepth;
  bool otherCanWrite;
};

struct NestingCase
{
  const char *name;
  std::vector<Step> steps;
};

const NestingCase nestingCases[] = {
  {"nested reads hold once until the last", {{"r", 1, 0, false}, {"r", 2, 0, false}, {"R", 1, 0, false}, {"R", 0, 0, true}}},
  {"a read inside a write is one more write level",
    {{"w", 0, 1, false}, {"r", 0, 2, false}, {"R", 0, 1, false}, {"W", 0, 0, true}}},
  {"a write from a read takes the read back after it",
    {{"r", 1, 0, false}, {"w", 1, 1, false}, {"W", 1, 0, false}, {"R", 0, 0, true}}},
  {"nested writes", {{"w", 0, 1, false}, {"w", 0, 2, false}, {"W", 0, 1, false}, {"W", 0, 0, true}}},
  {"try write while writing nests", {{"w", 0, 1, false}, {"t", 0, 2, false}, {"W", 0, 1, false}, {"W", 0, 0, true}}},
  {"try write from an own read", {{"r", 1, 0, false}, {"t", 1, 1, false}, {"W", 1, 0, false}, {"R", 0, 0, true}}},
  {"unbalanced unlocks change nothing", {{"R", 0, 0, true}, {"W", 0, 0, true}, {"r", 1, 0, false}, {"R", 0, 0, true}}},
};

TEST(SpinRWLockTest, NestingInOneThread)
{
  for (const NestingCase &c : nestingCases)
  {
    SCOPED_TRACE(c.name);
    SpinRWLock l;
    for (const Step &s : c.steps)
    {
      SCOPED_TRACE(s.op);
      switch (s.op[0])
      {
        case 'r': l.lockRead(); break;
        case 'R': l.unlockRead(); break;
        case 'w': l.lockWrite(); break;
        case 'W': l.unlockWrite(); break;
        case 't': EXPECT_TRUE(l.tryLockWrite()); break;
      }
      EXPECT_EQ(l.readDepth(), s.readDepth);
      EXPECT_EQ(l.writeDepth(), s.writeDepth);
      EXPECT_EQ(other_thread_can_write(l), s.otherCanWrite);
    }
  }
}

TEST(SpinRWLockTest, ReadersShareAndKeepWritersOut)
{
  SpinRWLock l;
  l.lockRead();
  other_thread_reads(l); // readers share
  // Another thread's read while ours holds, then ours leaves first: the lock stays held
  // until the last reader leaves, whichever thread it is.
  std::atomic<int> phase{0};
  std::thread t([&] {
    l.lockRead();
    phase = 1;
    while (phase.load() != 2)
      std::this_thread::yield();
    l.unlockRead();
    phase = 3;
  });
  while (phase.load() != 1)
    std::this_thread::yield();
  l.unlockRead();
  EXPECT_FALSE(other_thread_can_write(l));
  phase = 2;
  while (phase.load() != 3)
    std::this_thread::yield();
  t.join();
  EXPECT_TRUE(other_thread_can_write(l));
}

TEST(SpinRWLockTest, TryWriteWhileAnotherReadsKeepsOwnRead)
{
  SpinRWLock l;
  std::atomic<int> phase{0};
  std::thread other([&] {
    l.lockRead();
    phase = 1;
    while (phase.load() != 2)
      std::this_thread::yield();
    l.unlockRead();
  });
  while (phase.load() != 1)
    std::this_thread::yield();
  l.lockRead();
  EXPECT_FALSE(l.tryLockWrite());
  EXPECT_EQ(l.readDepth(), 1);
  EXPECT_EQ(l.writeDepth(), 0);
  phase = 2;
  other.join();
  // our read hold is still there: no other thread can write
  EXPECT_FALSE(other_thread_can_write(l));
  l.unlockRead();
  EXPECT_TRUE(other_thread_can_write(l));
}

TEST(SpinRWLockTest, PromotionWaitsForOtherReaders)
{
  SpinRWLock l;
  std::atomic<int> phase{0};
  std::atomic<bool> wrote{false};
  std::thread other([&] {
    l.lockRead();
    phase = 1;
    while (phase.load() != 2)
      std::this_thread::yield();
    // the promoting thread cannot be writing while this reader is inside
    EXPECT_FALSE(wrote.load());
    l.unlockRead();
  });
  while (phase.load() != 1)
    std::this_thread::yield();
  l.lockRead();
  std::thread promoter([&] {
    // the main thread's read hold does not belong to this thread; promote a read of its own
    l.lockRead();
    phase = 2;
    l.lockWrite();
    wrote = true;
    l.unlockWrite();
    EXPECT_EQ(l.readDepth(), 1);
    l.unlockRead();
  });
  while (phase.load() != 2)
    std::this_thread::yield();
  other.join();
  EXPECT_FALSE(wrote.load()); // the main thread still reads
  l.unlockRead();
  promoter.join();
  EXPECT_TRUE(wrote.load());
  EXPECT_TRUE(other_thread_can_write(l));
}

TEST(SpinRWLockTest, TwoLocksKeepTheirOwnDepths)
{
  SpinRWLock a, b;
  a.lockWrite();
  b.lockRead();
  EXPECT_EQ(a.writeDepth(), 1);
  EXPECT_EQ(a.readDepth(), 0);
  EXPECT_EQ(b.readDepth(), 1);
  EXPECT_EQ(b.writeDepth(), 0);
  b.unlockRead();
  EXPECT_TRUE(other_thread_can_write(b));
  EXPECT_FALSE(other_thread_can_write(a));
  a.unlockWrite();
}

TEST(SpinRWLockTest, StressOfMixedOperations)
{
  for (unsigned seed = 1; seed <= 3; seed++)
  {
    SCOPED_TRACE(seed);
    long writes = 0;
    EXPECT_TRUE(rwstress::run(6, 3000, seed, &writes));
    EXPECT_GT(writes, 0);
  }
}
} // namespace
