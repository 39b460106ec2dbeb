// Critical sections, events, spin locks, per-thread slots and the bounded text cursor, driven
// by real threads. Waits are bounded so a broken primitive fails instead of hanging.
#include <osApiWrappers/vx_critSec.h>
#include <osApiWrappers/vx_events.h>
#include <osApiWrappers/vx_outBufCursor.h>
#include <osApiWrappers/vx_spinLock.h>
#include <osApiWrappers/vx_threadTls.h>
#include <debug/vx_log.h>
#include <util/vx_safeArg.h>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace
{
// Counts whole milliseconds and drops the fraction, so 59.9 ms reads as 59. Lower bounds checked
// against it need a little slack.
long elapsed_ms(Clock::time_point since)
{
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Asks another thread whether it could take the section right now.
bool other_thread_can_enter(CriticalSection &cs)
{
  // The try must run on a separate thread: the section is recursive, so a try by the owner would
  // succeed and say nothing about exclusion. The join orders the write of got before the read,
  // which is why a plain bool is enough.
  bool got = false;
  std::thread t([&] {
    got = try_enter_critical_section(&cs);
    if (got)
      leave_critical_section(&cs);
  });
  t.join();
  return got;
}

// A thread that holds a critical section until told to let go.
struct Holder
{
  // Only a reference is kept, so the section must outlive the holder. Declaring the holder after
  // the section gives that order.
  CriticalSection &cs;
  std::promise<void> taken, release;
  std::thread th;
  explicit Holder(CriticalSection &c) : cs(c)
  {
    auto rel = release.get_future();
    th = std::thread([this, rel = std::move(rel)]() mutable {
      enter_critical_section(&cs);
      taken.set_value();
      rel.wait();
      leave_critical_section(&cs);
    });
    // The constructor returns only once the section is really held, so a test can rely on a busy
    // section without sleeping first.
    taken.get_future().wait();
  }
  // Must be called exactly once. A second call throws because the promise is already set, and with
  // no call the join in the destructor waits forever, since the thread is still blocked on the
  // future.
  void letGo() { release.set_value(); }
  ~Holder() { th.join(); }
};
} // namespace

// The depth goes 1, 2, 3 by plain enters and 4 by the try, then back to 3, 2, 1, 0. Other threads
// are shut out until the last leave, not just until the first one.
TEST(CriticalSection, RecursiveEnterCountsDepthAndExcludesOthers)
{
  CriticalSection cs("test");
  EXPECT_EQ(cs.getLockCount(), 0);
  for (int i = 1; i <= 3; i++)
  {
    enter_critical_section(&cs);
    EXPECT_EQ(cs.getLockCount(), i);
  }
  EXPECT_TRUE(try_enter_critical_section(&cs)); // the owner may always enter again
  EXPECT_EQ(cs.getLockCount(), 4);
  leave_critical_section(&cs);
  EXPECT_FALSE(other_thread_can_enter(cs));
  for (int i = 2; i >= 0; i--)
  {
    leave_critical_section(&cs);
    EXPECT_EQ(cs.getLockCount(), i);
  }
  EXPECT_TRUE(other_thread_can_enter(cs));
}

TEST(CriticalSection, FullLeaveAndReenterRestoreTheDepth)
{
  CriticalSection cs;
  // On a section nobody holds, this takes it at depth 3 in one call, as three nested enters would.
  reenter_critical_section(&cs, 3);
  EXPECT_EQ(cs.getLockCount(), 3);

  // Drops all levels at once and returns how many there were. The caller has to keep that number,
  // because the section itself is back at 0 and the later reenter needs it.
  int depth = full_leave_critical_section(&cs);
  EXPECT_EQ(depth, 3);
  EXPECT_EQ(cs.getLockCount(), 0);
  EXPECT_TRUE(other_thread_can_enter(cs));

  reenter_critical_section(&cs, depth);
  EXPECT_EQ(cs.getLockCount(), 3);
  EXPECT_FALSE(other_thread_can_enter(cs));
  // Three single leaves must undo the restored depth, which shows that it is a real nesting count
  // and not just a reported number.
  for (int i = 0; i < 3; i++)
    leave_critical_section(&cs);
  EXPECT_TRUE(other_thread_can_enter(cs));
  EXPECT_EQ(full_leave_critical_section(&cs), 0); // nothing held: nothing to leave
}

TEST(CriticalSection, DestroyZeroFillsAndIgnoresNull)
{
  alignas(CriticalSection) unsigned char storage[sizeof(CriticalSection)];
  // The non-zero fill makes the final check meaningful: zero bytes can't be left over from the
  // start. It also means that create has to work on memory that was never cleared.
  memset(storage, 0xA5, sizeof(storage));
  auto *cs = reinterpret_cast<CriticalSection *>(storage);
  create_critical_section(cs, "raw");
  enter_critical_section(cs);
  leave_critical_section(cs);
  destroy_critical_section(cs);
  for (unsigned char b : storage)
    ASSERT_EQ(b, 0);
  destroy_critical_section(nullptr);
}

TEST(CriticalSection, TimedTryOnBusySection)
{
  CriticalSection cs;
  // The section has to be held by another thread, since a timed try by the owner would just nest.
  Holder h(cs);

  auto t0 = Clock::now();
  // Zero and negative budgets both mean a single attempt. A negative value must not turn into an
  // endless or very long wait.
  EXPECT_FALSE(try_enter_critical_section_timed(&cs, 0));
  EXPECT_FALSE(try_enter_critical_section_timed(&cs, -5));
  EXPECT_LT(elapsed_ms(t0), 1000); // one try each, no waiting

  t0 = Clock::now();
  EXPECT_FALSE(try_enter_critical_section_timed(&cs, 60));
  long waited = elapsed_ms(t0);
  EXPECT_GE(waited, 55);
  EXPECT_LT(waited, 5000);
  // The failed tries must leave no trace in the count, which here belongs to the other thread.
  EXPECT_EQ(cs.getLockCount(), 1); // the holder's enter only

  // Released while we wait: taken long before the budget runs out.
  std::thread releaser([&] {
    // The delay normally lets the main thread get into its timed wait first. If the release comes
    // earlier, the try succeeds at once and the expectations still hold.
    std::this_thread::sleep_for(20ms);
    h.letGo();
  });
  t0 = Clock::now();
  EXPECT_TRUE(try_enter_critical_section_timed(&cs, 20000));
  EXPECT_LT(elapsed_ms(t0), 10000);
  // The holder's level is gone and ours has replaced it, so the count is 1 and not 2.
  EXPECT_EQ(cs.getLockCount(), 1);
  leave_critical_section(&cs);
  // The releaser uses the holder, so it is joined before the holder is destroyed at the end of the
  // scope.
  releaser.join();
}

TEST(CriticalSection, WinAutoLockBalancesAroundAWaitInACallee)
{
  CriticalSection cs;
  auto callee = [&](WinAutoLock &lock) {
    // The callee works on the caller's guard, not on the section directly, so the guard takes part
    // in both steps. Back at depth 1, the guard's destructor has exactly one level to leave.
    lock.unlock(); // give the section up around a long wait
    EXPECT_TRUE(other_thread_can_enter(cs));
    lock.lock();
  };
  {
    WinAutoLock lock(cs);
    EXPECT_EQ(cs.getLockCount(), 1);
    callee(lock);
    EXPECT_EQ(cs.getLockCount(), 1);
    EXPECT_FALSE(other_thread_can_enter(cs));
  }
  EXPECT_EQ(cs.getLockCount(), 0);
  {
    WinAutoLock lock(&cs);
    // After this the destructor must not leave again. The count is therefore checked both inside
    // the block and after it.
    lock.unlockFinal();
    EXPECT_EQ(cs.getLockCount(), 0);
  }
  EXPECT_EQ(cs.getLockCount(), 0);
  EXPECT_TRUE(other_thread_can_enter(cs));
}

TEST(CriticalSection, MutualExclusionUnderContention)
{
  CriticalSection cs;
  // Deliberately a plain long: if two threads were ever inside together, increments could get lost
  // and the total would fall short of 120000.
  long counter = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 6; t++)
    ts.emplace_back([&] {
      for (int i = 0; i < 20000; i++)
      {
        WinAutoLock lock(cs);
        // The second guard nests on the same thread, so the increment runs at depth 2. Guards are
        // destroyed in reverse order, and the section becomes free only when the outer one goes.
        WinAutoLock nested(cs);
        counter++;
      }
    });
  for (auto &t : ts)
    t.join();
  EXPECT_EQ(counter, 6L * 20000);
  EXPECT_EQ(cs.getLockCount(), 0);
}

// Events ------------------------------------------------------------------------------------

class EventTest : public ::testing::Test
{
protected:
  void SetUp() override { os_event_create(&ev, "test"); }
  // Destroying must succeed after every test, so each test has to finish with its waiting threads
  // before it returns.
  void TearDown() override { EXPECT_EQ(os_event_destroy(&ev), 0); }
  OsEvent ev;
};

TEST_F(EventTest, PollReportsTimeoutOrConsumesTheSet)
{
  auto t0 = Clock::now();
  EXPECT_EQ(os_event_wait(&ev, OS_WAIT_IMMEDIATE), ETIMEDOUT);
  EXPECT_LT(elapsed_ms(t0), 1000);

  EXPECT_EQ(os_event_set(&ev), 0);
  // A successful wait also clears the signal, so the next poll times out again without any
  // explicit reset.
  EXPECT_EQ(os_event_wait(&ev, OS_WAIT_IMMEDIATE), 0);
  EXPECT_EQ(ev.signalled, 0);
  EXPECT_EQ(os_event_wait(&ev, OS_WAIT_IMMEDIATE), ETIMEDOUT);
}

TEST_F(EventTest, SetsBeforeAWaitAreNotCounted)
{
  EXPECT_EQ(os_event_set(&ev), 0);
  // The event holds one signal, not a tally. Two sets satisfy the first wait only, and the second
  // wait runs its full 50 ms.
  EXPECT_EQ(os_event_set(&ev), 0);
  EXPECT_EQ(os_event_wait(&ev, 50), 0);
  auto t0 = Clock::now();
  EXPECT_EQ(os_event_wait(&ev, 50), ETIMEDOUT);
  long waited = elapsed_ms(t0);
  EXPECT_GE(waited, 45);
  EXPECT_LT(waited, 5000);
}

TEST_F(EventTest, TimedWaitCrossingASecondBoundary)
{
  // 1050 ms exercises the carry of milliseconds into seconds; woken early by a set.
  std::thread setter([&] {
    std::this_thread::sleep_for(10ms);
    os_event_set(&ev);
  });
  auto t0 = Clock::now();
  EXPECT_EQ(os_event_wait(&ev, 1050), 0);
  // Staying under the 1050 ms budget shows that the set ended the wait and not the deadline.
  EXPECT_LT(elapsed_ms(t0), 1050);
  setter.join();
}

TEST_F(EventTest, ZeroTimeoutWaitsUntilSet)
{
  auto result = std::async(std::launch::async, [&] { return os_event_wait(&ev, OS_WAIT_INFINITE); });
  // Still waiting well past any short time-out.
  EXPECT_EQ(result.wait_for(150ms), std::future_status::timeout);
  EXPECT_EQ(os_event_set(&ev), 0);
  if (result.wait_for(10s) != std::future_status::ready)
  {
    ADD_FAILURE() << "an infinite wait was not woken by a set";
    // A second set gives a stuck waiter another chance to return. The get() below has no time
    // limit and would otherwise hang the run.
    os_event_set(&ev);
  }
  EXPECT_EQ(result.get(), 0);
  EXPECT_EQ(ev.signalled, 0);
}

TEST_F(EventTest, OneSetWakesOneWaiter)
{
  std::mutex m;
  std::condition_variable cv;
  int woken = 0;
  auto waiter = [&] {
    int rc = os_event_wait(&ev, 20000);
    // The mutex guards woken, and it is taken only after the event wait so that one waiter can't
    // block the other.
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(rc, 0);
    woken++;
    cv.notify_all();
  };
  std::thread a(waiter), b(waiter);
  // The sleep is not a guarantee. A set that finds no waiter stays pending until one arrives, so a
  // slow start does not change the outcome.
  std::this_thread::sleep_for(30ms); // let both reach the wait
  os_event_set(&ev);
  std::unique_lock<std::mutex> lk(m);
  ASSERT_TRUE(cv.wait_for(lk, 10s, [&] { return woken >= 1; }));
  // Gives a wrongly woken second waiter 100 ms to show up. Running into the time limit is the
  // expected result here.
  EXPECT_FALSE(cv.wait_for(lk, 100ms, [&] { return woken >= 2; })) << "one set woke two waiters";
  lk.unlock();
  os_event_set(&ev);
  lk.lock();
  // The predicate is tested before sleeping, so a notification sent between the set and the relock
  // is not missed.
  EXPECT_TRUE(cv.wait_for(lk, 10s, [&] { return woken == 2; }));
  lk.unlock();
  a.join();
  b.join();
}

TEST(Event, NullEventIsRefused)
{
  // Null gives -1 from all three calls, distinct from both 0 for success and ETIMEDOUT.
  EXPECT_EQ(os_event_set(nullptr), -1);
  EXPECT_EQ(os_event_wait(nullptr, 10), -1);
  EXPECT_EQ(os_event_destroy(nullptr), -1);
}

// Spin locks --------------------------------------------------------------------------------

TEST(SpinLock, TryLockAndUnlock)
{
  SpinLock l;
  spin_lock_init(&l);
  EXPECT_TRUE(spin_try_lock(&l));
  // Unlike the critical section, the spin lock is not recursive: the owner's second try fails just
  // like a try from another thread.
  EXPECT_FALSE(spin_try_lock(&l));
  // Starts as true so that the false seen below must have been written by the thread.
  bool otherGot = true;
  std::thread([&] { otherGot = spin_try_lock(&l); }).join();
  EXPECT_FALSE(otherGot);
  spin_unlock(&l);
  EXPECT_TRUE(spin_try_lock(&l));
  spin_unlock(&l);
  EXPECT_EQ(l.state, 0);
  spin_lock_destroy(&l);
}

TEST(SpinLock, CountsExactlyUnderContention)
{
  SpinLock l;
  long counter = 0;
  constexpr int THREADS = 8, ROUNDS = 50000;
  std::vector<std::thread> ts;
  for (int t = 0; t < THREADS; t++)
    ts.emplace_back([&] {
      for (int i = 0; i < ROUNDS; i++)
      {
        SpinLockAutoLock g(l, "counter");
        counter++;
      }
    });
  for (auto &t : ts)
    t.join();
  // The cast makes the product, 400000, a long like the counter. The counter is not atomic, so a
  // gap in the exclusion would show as a smaller total.
  EXPECT_EQ(counter, long(THREADS) * ROUNDS);
  EXPECT_EQ(l.state, 0);
}

TEST(SpinLock, LongHoldWakesASleepingWaiter)
{
  SpinLock l;
  spin_lock(&l, "held");
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    spin_lock(&l, "waiter");
    got = true;
    spin_unlock(&l);
  });
  std::this_thread::sleep_for(50ms); // the waiter is past its spin and asleep
  EXPECT_FALSE(got.load());
  spin_unlock(&l);
  // Returns only if the unlock above woke the waiter, so a lost wake-up would show up as a hang in
  // this join.
  waiter.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(l.state, 0);
}

// Per-thread slots --------------------------------------------------------------------------

TEST(ThreadTls, ReservationsAlignBySize)
{
  // The start value -2 is neither a valid offset nor the -1 of a refused reservation, so an
  // untouched variable can be told apart.
  int64_t one = -2, zero = -2, two = -2, big = -2, four = -2, eight = -2;
  alloc_tls_slot(&one, 1);
  alloc_tls_slot(&zero, 0);
  alloc_tls_slot(&two, 2);
  alloc_tls_slot(&four, 5);
  alloc_tls_slot(&eight, 9);
  alloc_tls_slot(&big, 24);
  // Slots come from one running offset that other tests also advance, so the checks are relative.
  // If one were 0, the offsets would be zero 1, two 2, four 4, eight 16 (9 rounded up to 8) and
  // big 32 (25 rounded up to 16).
  ASSERT_GE(one, 0);
  EXPECT_EQ(zero, one + 1); // 0 and 1 byte: one byte at the end, unaligned
  EXPECT_EQ(two % 2, 0);
  EXPECT_GE(two, zero + 1);
  EXPECT_LE(two, zero + 2);
  EXPECT_EQ(four % 4, 0);
  EXPECT_GE(four, two + 2);
  EXPECT_EQ(eight % 8, 0);
  EXPECT_GE(eight, four + 5);
  EXPECT_EQ(big % 16, 0);
  EXPECT_GE(big, eight + 9);

  int64_t tooBig = 0, next = -2;
  // Static because the hook is a lambda without captures, passed as a plain function pointer. It
  // can reach these but not ordinary locals.
  static std::string logged;
  static uint32_t loggedLevel;
  logged.clear();
  log_filter_hook_t prev =
    set_log_filter_hook([](uint32_t value, const char *fmt, const SafeFmtArg *args, int count, const char *, int) {
      char buf[256] = "";
      if (count >= 0)
        format_to_buffer(buf, sizeof(buf), fmt, args, count);
      logged = buf;
      loggedLevel = value;
      return 0;
    });
  // Asks for one byte more than is left even before alignment. With big at 32 and a 1024-byte
  // block, the next free offset is 56, so 968 bytes remain and 969 are requested.
  alloc_tls_slot(&tooBig, TLS_BLOCK_SIZE - int(big) - 23); // ends past the block once aligned
  // The earlier hook goes back before the checks, so whatever they or later tests log does not
  // overwrite the captured text.
  set_log_filter_hook(prev);
  EXPECT_EQ(tooBig, -1);
  EXPECT_EQ(loggedLevel, uint32_t(LOGLEVEL_ERR));
  EXPECT_TRUE(logged.starts_with("no more TLS space, 1024 bytes total used for ")) << logged;
  EXPECT_TRUE(logged.ends_with(" keys")) << logged;
  alloc_tls_slot(&next, 1); // a refused reservation uses no space
  EXPECT_EQ(next, big + 24);
}

TEST(ThreadTls, SlotBounds)
{
  EXPECT_NE(get_tls_slot_ptr(0), nullptr);
  char *last = static_cast<char *>(get_tls_slot_ptr(TLS_BLOCK_SIZE - 1));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last, static_cast<char *>(get_tls_slot_ptr(0)) + TLS_BLOCK_SIZE - 1);
  // The first offset past the block and -1 both give null, so the value left by a refused
  // reservation can't be turned into a pointer.
  EXPECT_EQ(get_tls_slot_ptr(TLS_BLOCK_SIZE), nullptr);
  EXPECT_EQ(get_tls_slot_ptr(-1), nullptr);
}

TEST(ThreadTls, EveryThreadHasItsOwnZeroFilledBlock)
{
  int64_t slot = -1;
  alloc_tls_slot(&slot, 16);
  ASSERT_GE(slot, 0);
  uint64_t *mine = get_tls_slot<uint64_t>(slot);
  ASSERT_NE(mine, nullptr);
  // Written before the other threads start. If they shared this block, or got a copy of it, their
  // scan would find non-zero bytes.
  mine[0] = 0x1122334455667788ull;

  constexpr int THREADS = 4;
  std::atomic<int> nonZero{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < THREADS; t++)
    ts.emplace_back([&, t] {
      const unsigned char *block = static_cast<const unsigned char *>(get_tls_slot_ptr(0));
      // The whole block is scanned before this thread writes to its slot, so the thread's own
      // values can't be counted.
      for (int i = 0; i < TLS_BLOCK_SIZE; i++)
        if (block[i])
          nonZero++;
      uint64_t *own = get_tls_slot<uint64_t>(slot);
      EXPECT_NE(own, mine);
      own[0] = uint64_t(t + 1);
      own[1] = ~0ull;
    });
  for (auto &t : ts)
    t.join();
  EXPECT_EQ(nonZero.load(), 0);
  EXPECT_EQ(mine[0], 0x1122334455667788ull);
  // The other threads filled this word in their own blocks, so a zero here shows that none of
  // those writes reached this one.
  EXPECT_EQ(mine[1], 0u);
}

// Bounded text cursor -----------------------------------------------------------------------

TEST(OutBufCursor, AppendCases)
{
  struct Case
  {
    int freeBytes;
    int length;
    const char *stored;
    int freeAfter;
  } cases[] = {
    {4, 10, "012", 0},         // cut: free - 1 bytes and a terminator
    {11, 10, "0123456789", 1}, // fits: one byte stays free
    {10, 10, "012345678", 0},  // exactly the free count: no room for the terminator
    {1, 3, "", 0},
    {5, 0, "", 5},
  };
  for (const Case &c : cases)
  {
    char buf[32];
    memset(buf, 'x', sizeof(buf));
    // The free count is smaller than the real array, so the byte just past it still belongs to buf
    // and can be checked for the 'x' fill.
    OutBufCursor cur{buf, c.freeBytes};
    out_buf_append(cur, "0123456789", c.length);
    EXPECT_EQ(cur.free, c.freeAfter) << c.freeBytes << "/" << c.length;
    EXPECT_EQ(std::string(buf, strlen(c.stored)), c.stored);
    // The position rests on the terminator, so the next append overwrites it and the text stays
    // joined. With 10 free and 10 to add, 9 characters are stored, the position is 9 and the free
    // count drops to 0.
    EXPECT_EQ(cur.pos, buf + strlen(c.stored));
    EXPECT_EQ(buf[strlen(c.stored)], '\0'); // text stays terminated
    EXPECT_EQ(buf[c.freeBytes], 'x');       // nothing written past the free space
  }
}

TEST(OutBufCursor, PrintfStopsAtTheEnd)
{
  char buf[16];
  memset(buf, 'x', sizeof(buf));
  OutBufCursor cur{buf, 12};
  out_buf_printf_v(cur, "%d-%s", 42, "ab");
  EXPECT_STREQ(buf, "42-ab");
  EXPECT_EQ(cur.free, 7);
  // Seven bytes are free, so 6 of the 10 characters fit along with the terminator. The text grows
  // from 5 to 11 characters.
  out_buf_printf_v(cur, "%s", "0123456789");
  EXPECT_STREQ(buf, "42-ab012345");
  EXPECT_EQ(cur.free, 0);
  EXPECT_EQ(cur.pos, buf + 11);
  // With nothing free, both forms of append must leave the text as it is.
  out_buf_printf_v(cur, "more");
  out_buf_append(cur, "more", 4);
  EXPECT_STREQ(buf, "42-ab012345");
  EXPECT_EQ(buf[12], 'x');
}
