// VxThread: start, body end, terminate forms, the thread list, names and stack sizes, the
// scheduling-priority messages, and the rule that an object never goes away under its body.
#include <osApiWrappers/vx_events.h>
#include <osApiWrappers/vx_threads.h>
#include <osApiWrappers/vx_miscApi.h>
#include <perfMon/vx_perfTimer.h>

#include <vxLogCapture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>
#include <string.h>

namespace
{
// A body that records its stack size and waits on its event until asked to stop (or, when
// ignore_stop, until released through `release`).
class TestThread : public VxThread
{
public:
  using VxThread::VxThread;
  OsEvent ev;
  OsEvent started;
  std::atomic<int> runs{0};
  std::atomic<bool> ignoreStop{false};
  std::atomic<bool> released{false};
  size_t seenStack = 0;

  TestThread(const char *n, size_t stk, int prio) : VxThread(n, stk, prio)
  {
    os_event_create(&ev);
    os_event_create(&started);
  }
  ~TestThread() override
  {
    terminate(true, -1, &ev);
    os_event_destroy(&ev);
    os_event_destroy(&started);
  }
  void execute() override
  {
    pthread_attr_t a;
    if (pthread_getattr_np(pthread_self(), &a) == 0)
    {
      pthread_attr_getstacksize(&a, &seenStack);
      pthread_attr_destroy(&a);
    }
    runs++;
    os_event_set(&started);
    while (ignoreStop ? !released.load() : !isThreadTerminating())
      os_event_wait(&ev, 1000);
  }
  void waitStarted() { ASSERT_EQ(os_event_wait(&started, 5000), 0); }
  void release()
  {
    released = true;
    os_event_set(&ev);
  }
};

class QuickThread : public VxThread
{
public:
  QuickThread() : VxThread("quick", 0, 0) {}
  std::atomic<int> done{0};
  void execute() override
  {
    done = 1;
    os_word_wake_all(reinterpret_cast<int *>(&done));
  }
};

bool wait_until(const std::function<bool()> &pred, int timeout_ms = 5000)
{
  int end = get_time_msec() + timeout_ms;
  while (!pred())
  {
    if (get_time_msec() > end)
      return false;
    sleep_msec(1);
  }
  return true;
}
} // namespace

TEST(VxThread, ConstructionNamesAndStackSizes)
{
  struct Row
  {
    const char *name;
    size_t stack;
    const char *storedName;
    size_t effective;
  } rows[] = {
    {nullptr, 0, "VxThread", VxThread::MIN_STACK_SIZE},
    {"worker", 64 << 10, "worker", 256 << 10},
    {"worker", 200 << 10, "worker", 400 << 10},
    {"0123456789012345678901234567890123456789", 1 << 20, "0123456789012345678901234567890", 2 << 20},
  };
  for (const Row &r : rows)
  {
    TestThread t(r.name, r.stack, 0);
    EXPECT_STREQ(t.getName(), r.storedName);
    EXPECT_EQ(t.getStackSize(), r.stack * 2);
    EXPECT_EQ(t.getEffectiveStackSize(), r.effective);
    EXPECT_EQ(t.getState(), 0);
  }
  TestThread t("stk", 200 << 10, 0);
  ASSERT_TRUE(t.start());
  t.waitStarted();
  EXPECT_EQ(t.seenStack, size_t(400 << 10));
}

TEST(VxThread, StartRunTerminateJoin)
{
  TestThread t("joiner", 0, 0);
  ASSERT_TRUE(t.start());
  t.waitStarted();
  EXPECT_EQ(t.getState(), 1);
  EXPECT_TRUE(VxThread::isListed(&t));
  EXPECT_FALSE(t.start()); // already running
  t.terminate(true, -1, &t.ev);
  EXPECT_EQ(t.getState(), 0);
  EXPECT_FALSE(VxThread::isListed(&t));
  EXPECT_FALSE(t.isBodyAlive());
  // restartable once terminated
  ASSERT_TRUE(t.start());
  t.waitStarted();
  EXPECT_EQ(t.runs.load(), 2);
  t.terminate(true, 2000, &t.ev);
  EXPECT_EQ(t.getState(), 0);
  EXPECT_FALSE(t.isBodyAlive());
}

TEST(VxThread, BodyReturnGivesStateTwoUntilTerminated)
{
  QuickThread t;
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(wait_until([&] { return t.getState() == 2; }));
  EXPECT_TRUE(VxThread::isListed(&t));
  EXPECT_FALSE(t.start()); // state 2 must be terminated first
  t.terminate(true);
  EXPECT_EQ(t.getState(), 0);
  EXPECT_FALSE(VxThread::isListed(&t));
  EXPECT_TRUE(t.start());
  t.terminate(true);
}

TEST(VxThread, TimedTerminateDetachesAStubbornBodyAndDestructorWaits)
{
  auto *t = new TestThread("stubborn", 0, 0);
  t->ignoreStop = true;
  ASSERT_TRUE(t->start());
  t->waitStarted();
  int t0 = get_time_msec();
  t->terminate(true, 100, nullptr);
  int took = get_time_msec() - t0;
  EXPECT_GE(took, 95);
  EXPECT_LT(took, 3000);
  EXPECT_EQ(t->getState(), 0);
  EXPECT_FALSE(VxThread::isListed(t));
  EXPECT_TRUE(t->isBodyAlive());
  // The detached body still runs on the object: it cannot be started twice...
  EXPECT_FALSE(t->start());
  // ...and deleting it waits for the body instead of freeing memory it uses.
  std::atomic<bool> deleted{false};
  std::thread releaser([&] {
    sleep_msec(50);
    EXPECT_FALSE(deleted.load());
    t->release();
  });
  delete t;
  deleted = true;
  releaser.join();
}

TEST(VxThread, DestructorStopsARunningThread)
{
  auto *t = new TestThread("owned", 0, 0);
  ASSERT_TRUE(t->start());
  t->waitStarted();
  delete t; // asks to stop and joins; ASan would flag a body left on freed memory
  SUCCEED();
}

TEST(VxThread, TerminateAllDetachesAndUnlistsEverything)
{
  TestThread a("a", 0, 0), b("b", 0, 0);
  b.ignoreStop = true;
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  a.waitStarted();
  b.waitStarted();
  int t0 = get_time_msec();
  VxThread::terminate_all(true, 150);
  EXPECT_LT(get_time_msec() - t0, 3000);
  os_event_set(&a.ev); // a sleeps on its event; let it see the stop request now
  EXPECT_FALSE(VxThread::isListed(&a));
  EXPECT_FALSE(VxThread::isListed(&b));
  EXPECT_EQ(a.getState(), 0);
  EXPECT_EQ(b.getState(), 0);
  EXPECT_TRUE(a.isThreadTerminating());
  b.release(); // the destructors wait for the detached bodies
}

// Owners destroying their threads while terminate_all sweeps the list: the sweep touches an
// object only while it is listed, so nothing is used after its owner freed it (AddressSanitizer
// would report it) and no handle is joined or detached twice.
TEST(VxThread, TerminateAllRacesWithOwnersDestroyingTheirThreads)
{
  // Stops its body in its own destructor, as a subclass must (the body is its code).
  struct OwnedThread : QuickThread
  {
    ~OwnedThread() override { terminate(true); }
  };
  constexpr int ROUNDS = 50, THREADS = 8;
  for (int round = 0; round < ROUNDS; round++)
  {
    std::vector<OwnedThread *> threads;
    for (int i = 0; i < THREADS; i++)
    {
      threads.push_back(new OwnedThread);
      ASSERT_TRUE(threads.back()->start());
    }
    std::atomic<bool> go{false};
    std::thread owner([&] {
      while (!go.load())
        std::this_thread::yield();
      for (OwnedThread *t : threads)
        delete t;
    });
    go = true;
    VxThread::terminate_all(false);
    owner.join();
  }
  SUCCEED();
}

TEST(VxThread, FailedStartIsReportedAndLeavesNoTrace)
{
  VxLogCapture cap;
  TestThread t("huge", size_t(1) << 46, 0); // a stack no system can map
  EXPECT_FALSE(t.start());
  EXPECT_EQ(t.getState(), 0);
  EXPECT_FALSE(VxThread::isListed(&t));
  EXPECT_FALSE(t.isBodyAlive());
  EXPECT_TRUE(cap.has("failed to create thread <huge>"));
}

TEST(VxThread, PriorityStepsAndTheirMessages)
{
  // Linux refuses a higher static priority for ordinary threads, so a raise is reported with
  // the policy and the priority it tried; lower requests leave the scheduling alone.
  struct Row
  {
    int prio;
    int stored;
    bool message;
  } rows[] = {{-5, 0, false}, {0, 0, false}, {1, 1, true}, {7, 1, true}};
  for (const Row &r : rows)
  {
    VxLogCapture cap;
    TestThread t("prio", 0, r.prio);
    ASSERT_TRUE(t.start());
    t.waitStarted();
    t.terminate(true, -1, &t.ev);
    EXPECT_EQ(t.getPriority(), r.stored) << r.prio;
    int policy = -1;
    sched_param sp;
    pthread_getschedparam(pthread_self(), &policy, &sp);
    std::string expect = "failed to set thread sched params (" + std::to_string(policy) + ":" +
                         std::to_string(sp.sched_priority + 1) + ") <prio>";
    EXPECT_EQ(cap.has(expect), r.message) << r.prio;
    if (r.message)
    {
      EXPECT_EQ(cap.texts(LOGLEVEL_WARN).size(), 1u);
    }
  }
}

TEST(VxThread, WordWaitTimesOutAndWakes)
{
  int word = 0;
  int t0 = get_time_msec();
  os_word_wait(&word, 0, 30);
  EXPECT_GE(get_time_msec() - t0, 25);
  os_word_wait(&word, 1, -1); // value differs: returns at once
  std::thread th([&] {
    __atomic_store_n(&word, 1, __ATOMIC_RELEASE);
    os_word_wake_all(&word);
  });
  while (__atomic_load_n(&word, __ATOMIC_ACQUIRE) == 0)
    os_word_wait(&word, 0, 5000);
  th.join();
  EXPECT_EQ(word, 1);
}
