// test labels: tsan
#include <foundation/KyThread.h>
#include <foundation/KySystem.h>
#include <KyLogCapture.h>

#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <string>
#include <unistd.h>

namespace
{
// Lifetime evidence of thread objects that delete themselves.
std::atomic<int> destroyed{0};

class Worker : public KyThread
{
public:
  enum class Mode
  {
    Quick,       // returns at once
    UntilStop,   // polls the stop event
    IgnoresStop, // never looks at it; sleeps in cancellation points
  };
  Worker(const char *name, bool autoDel, Mode m, KyEvent *dtorEvent = nullptr) :
    KyThread(name, autoDel), mode(m), dtorSeen(dtorEvent)
  {}
  ~Worker() override
  {
    destroyed++;
    if (dtorSeen)
      dtorSeen->set();
  }

  void run() override
  {
    char n[32] = {};
    pthread_getname_np(pthread_self(), n, sizeof(n));
    posixName = n;
    const Mode m = mode; // the abandoned-thread test destroys the object right after `running`
    running.set();
    switch (m)
    {
      case Mode::Quick: break;
      case Mode::UntilStop:
        while (!isStopRequested())
          stopEvent.wait(1000);
        break;
      case Mode::IgnoresStop:
        for (;;)
          usleep(1000);
    }
    ranToEnd = true;
  }
  void onFinish() override { finished++; }

  Mode mode;
  KyEvent *dtorSeen;
  KyEvent running;
  std::string posixName;
  std::atomic<bool> ranToEnd{false};
  std::atomic<int> finished{0};
};

class BetterWorker : public KyBetterThread
{
public:
  explicit BetterWorker(bool quick) : KyBetterThread("better"), quick(quick) {}
  ~BetterWorker() override
  {
    requestStop();
    wait(-1);
  }
  void run() override
  {
    runs++;
    while (!quick && !isStopRequested())
      stopEvent.wait(1000);
  }
  bool quick;
  std::atomic<int> runs{0};
};

bool contains(const std::vector<std::string> &lines, const std::string &l)
{
  return std::find(lines.begin(), lines.end(), l) != lines.end();
}
} // namespace

TEST(KyThread, RunsAndReportsItsLife)
{
  KyLogCapture cap;
  Worker w("plain", false, Worker::Mode::Quick);
  EXPECT_FALSE(w.isStarted());
  EXPECT_FALSE(w.wait(0)); // no thread yet
  ASSERT_TRUE(w.start());
  EXPECT_TRUE(w.wait(5000));
  EXPECT_TRUE(w.isDone());
  EXPECT_TRUE(w.isStarted()); // a thread that ended by itself keeps its handle
  EXPECT_FALSE(w.isRunning());
  EXPECT_EQ(w.finished, 1);
  const auto lines = cap.lines();
  EXPECT_TRUE(contains(lines, "Creating thread \"plain\"..."));
  EXPECT_TRUE(contains(lines, "Thread \"plain\" (posix name \"plain\") started (auto delete is 0)"));
  EXPECT_TRUE(contains(lines, "Thread \"plain\" done"));

  // Once ended it can start again.
  ASSERT_TRUE(w.start());
  EXPECT_TRUE(w.wait(5000));
  EXPECT_EQ(w.finished, 2);
}

TEST(KyThread, LongNameIsCutForPosixOnly)
{
  KyLogCapture cap;
  Worker w("a-very-long-thread-name", false, Worker::Mode::Quick);
  ASSERT_TRUE(w.start());
  ASSERT_TRUE(w.wait(5000));
  EXPECT_EQ(w.posixName, "a-very-long-thr");
  EXPECT_TRUE(cap.has("Thread \"a-very-long-thread-name\" (posix name \"a-very-long-thr\") started (auto delete is 0)"));
}

TEST(KyThread, StartWhileActiveIsRefused)
{
  KyLogCapture cap;
  Worker w("busy", false, Worker::Mode::UntilStop);
  ASSERT_TRUE(w.start());
  ASSERT_TRUE(w.running.wait(5000));
  EXPECT_TRUE(w.isRunning());
  EXPECT_FALSE(w.start());
  EXPECT_TRUE(cap.has("Couldn't start \"busy\" thread because thread is still active"));
  w.requestStop();
  EXPECT_TRUE(cap.has("Stop thread \"busy\""));
  EXPECT_TRUE(w.wait(5000));
  EXPECT_TRUE(w.ranToEnd);
}

TEST(KyThread, StopOfCooperatingThreadDoesNotKill)
{
  KyLogCapture cap;
  Worker w("coop", false, Worker::Mode::UntilStop);
  ASSERT_TRUE(w.start());
  ASSERT_TRUE(w.running.wait(5000));
  w.stop(5000);
  EXPECT_TRUE(w.isDone());
  EXPECT_TRUE(w.ranToEnd);
  EXPECT_FALSE(cap.has("Kill thread \"coop\""));
  EXPECT_EQ(w.finished, 1);
}

TEST(KyThread, StopKillsThreadThatIgnoresStop)
{
  KyLogCapture cap;
  Worker w("stubborn", false, Worker::Mode::IgnoresStop);
  ASSERT_TRUE(w.start());
  ASSERT_TRUE(w.running.wait(5000));
  const uint64_t t0 = KySys::monotonicMs();
  w.stop(100);
  EXPECT_GE(KySys::monotonicMs() - t0, 100u);
  EXPECT_TRUE(cap.has("Kill thread \"stubborn\""));
  EXPECT_FALSE(w.isStarted());
  EXPECT_FALSE(w.ranToEnd);
  EXPECT_EQ(w.finished, 1); // called by the kill
  // The object stays usable after the kill.
  w.mode = Worker::Mode::Quick;
  ASSERT_TRUE(w.start());
  EXPECT_TRUE(w.wait(5000));
}

TEST(KyThread, StopOfNeverStartedThreadDoesNothing)
{
  KyLogCapture cap;
  Worker w("idle", false, Worker::Mode::Quick);
  w.stop(1000);
  EXPECT_TRUE(cap.all().empty());
  EXPECT_FALSE(w.isStopRequested());
}

TEST(KyThread, AutoDeleteEndingByItself)
{
  KyLogCapture cap;
  KyEvent gone;
  destroyed = 0;
  Worker *w = new Worker("selfish", true, Worker::Mode::Quick, &gone);
  ASSERT_TRUE(w->start());
  ASSERT_TRUE(gone.wait(5000));
  ASSERT_TRUE(cap.waitFor("Thread \"selfish\" has been automatically deleted"));
  EXPECT_EQ(destroyed, 1);
  const auto lines = cap.lines();
  auto done = std::find(lines.begin(), lines.end(), "Thread \"selfish\" done");
  auto del = std::find(lines.begin(), lines.end(), "Thread \"selfish\" has been automatically deleted");
  EXPECT_TRUE(done < del);
  EXPECT_TRUE(contains(lines, "Thread \"selfish\" (posix name \"selfish\") started (auto delete is 1)"));
}

TEST(KyThread, AutoDeleteKilledByStop)
{
  KyLogCapture cap;
  KyEvent gone;
  Worker *w = new Worker("stubborn-auto", true, Worker::Mode::IgnoresStop, &gone);
  ASSERT_TRUE(w->start());
  ASSERT_TRUE(w->running.wait(5000));
  w->stop(50);
  EXPECT_TRUE(gone.isSet());
  const auto lines = cap.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Thread \"stubborn-auto\" has been automatically deleted in shutdown");
}

TEST(KyThread, AutoDeleteStoppedInTimeIsDeletedByStop)
{
  KyLogCapture cap;
  KyEvent gone;
  Worker *w = new Worker("coop-auto", true, Worker::Mode::UntilStop, &gone);
  ASSERT_TRUE(w->start());
  ASSERT_TRUE(w->running.wait(5000));
  w->stop(5000);
  EXPECT_TRUE(gone.isSet());
  EXPECT_TRUE(cap.has("Thread \"coop-auto\" has been automatically deleted in shutdown"));
  EXPECT_FALSE(cap.has("Kill thread \"coop-auto\""));
}

TEST(KyThread, KillAndDestructionOfRunningThread)
{
  KyLogCapture cap;
  {
    Worker w("victim", false, Worker::Mode::IgnoresStop);
    ASSERT_TRUE(w.start());
    ASSERT_TRUE(w.running.wait(5000));
    w.kill();
    EXPECT_FALSE(w.isStarted());
    EXPECT_EQ(w.finished, 1);
    EXPECT_TRUE(cap.has("Kill thread \"victim\""));
  }
  cap.clear();
  {
    Worker w("abandoned", false, Worker::Mode::IgnoresStop);
    ASSERT_TRUE(w.start());
    ASSERT_TRUE(w.running.wait(5000));
  } // the destructor cancels and joins the thread before the object goes
  EXPECT_TRUE(cap.has("Warning: Active thread \"abandoned\" has been killed"));
  EXPECT_TRUE(cap.has("Kill thread \"abandoned\""));
}

TEST(KyThread, RunInline)
{
  Worker w("inline", false, Worker::Mode::Quick);
  w.runInline();
  EXPECT_TRUE(w.ranToEnd);
  EXPECT_EQ(w.finished, 1);
  EXPECT_FALSE(w.isStarted());
}

TEST(KyBetterThread, StartStopAndRestart)
{
  KyLogCapture cap;
  BetterWorker w(false);
  EXPECT_TRUE(w.isDone());
  ASSERT_TRUE(w.start());
  EXPECT_FALSE(w.isDone());
  EXPECT_FALSE(w.start());
  EXPECT_TRUE(cap.has("Thread \"better\" is already running"));
  EXPECT_FALSE(w.wait(20));
  w.requestStop();
  EXPECT_TRUE(w.wait(5000));
  EXPECT_TRUE(w.isDone());
  EXPECT_TRUE(cap.has("Thread \"better\" (posix name \"better\") started"));
  EXPECT_TRUE(cap.has("Thread \"better\" done"));

  // start clears the stop event again
  ASSERT_TRUE(w.start());
  EXPECT_FALSE(w.isStopRequested());
  w.requestStop();
  EXPECT_TRUE(w.wait(5000));
  EXPECT_EQ(w.runs, 2);
}

TEST(KyBetterThread, QuickWorkStillCountsAsStarted)
{
  BetterWorker w(true);
  for (int i = 0; i < 20; i++)
  {
    ASSERT_TRUE(w.start());
    ASSERT_TRUE(w.wait(5000));
  }
  EXPECT_EQ(w.runs, 20);
}

TEST(KyThreadPool, Membership)
{
  KyLogCapture cap;
  KyThreadPool pool;
  Worker a("a", false, Worker::Mode::Quick), b("b", false, Worker::Mode::Quick);
  EXPECT_FALSE(pool.add(nullptr));
  EXPECT_TRUE(pool.add(&a));
  EXPECT_FALSE(pool.add(&a));
  EXPECT_TRUE(cap.has("Attempt to add already known pool thread \"a\""));
  EXPECT_TRUE(pool.contains(&a));
  EXPECT_FALSE(pool.contains(&b));
  EXPECT_EQ(pool.count(), 1u);
  EXPECT_FALSE(pool.remove(&b));
  EXPECT_TRUE(cap.has("Attempt to delete unknown pool thread \"b\""));
  EXPECT_FALSE(pool.remove(nullptr));
  EXPECT_TRUE(pool.remove(&a));
  EXPECT_EQ(pool.count(), 0u);
}

TEST(KyThreadPool, StopAllKillsWhatRemainsAfterTwoSeconds)
{
  KyLogCapture cap;
  KyEvent gone;
  Worker quick("quick", false, Worker::Mode::Quick);
  Worker coop("coop", false, Worker::Mode::UntilStop);
  Worker stubborn("stubborn", false, Worker::Mode::IgnoresStop);
  Worker *selfDeleting = new Worker("auto", true, Worker::Mode::UntilStop, &gone);
  KyThreadPool pool;
  pool.add(&quick);
  pool.add(&coop);
  pool.add(&stubborn);
  pool.add(selfDeleting);
  pool.startAll();
  ASSERT_TRUE(coop.running.wait(5000));
  ASSERT_TRUE(stubborn.running.wait(5000));
  ASSERT_TRUE(selfDeleting->running.wait(5000));
  ASSERT_TRUE(quick.wait(5000));

  const uint64_t t0 = KySys::monotonicMs();
  pool.stopAll();
  const uint64_t took = KySys::monotonicMs() - t0;
  EXPECT_GT(took, 2000u);
  EXPECT_EQ(pool.count(), 0u);
  EXPECT_TRUE(gone.isSet());
  EXPECT_TRUE(coop.ranToEnd);
  EXPECT_FALSE(stubborn.isStarted());
  EXPECT_TRUE(cap.has("Kill thread \"stubborn\""));
}
