// Job managers: the table's life, slot hand-out, run order, release on the owner's thread,
// removal, stopping with and without the queue, the inline id and scheduling messages.
#include <osApiWrappers/vx_cpuJobs.h>
#include <osApiWrappers/vx_events.h>
#include <osApiWrappers/vx_miscApi.h>

#include <vxLogCapture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Drives the cpujobs functions from outside and checks what a caller can observe: which jobs ran,
// in what order, and on which thread they were released. TestJob writes its id into a shared
// Record, from doJob on a manager's thread and from releaseJob on the releasing thread, so a mutex
// guards the lists. Events let a test hold a manager inside one job while it queues, removes or
// stops behind it, which keeps the expected orders independent of timing. The CpuJobs fixture
// creates a table with two core slots and ends it before the jobs and the Record are destroyed.
struct Record
{
  std::mutex m;
  std::vector<int> ran, released;
  // Parallel to released: rel appends to both under one lock, so entry i is the thread that
  // released job released[i].
  std::vector<std::thread::id> releaseThreads;
  void run(int id)
  {
    std::lock_guard<std::mutex> g(m);
    ran.push_back(id);
  }
  void rel(int id)
  {
    std::lock_guard<std::mutex> g(m);
    released.push_back(id);
    releaseThreads.push_back(std::this_thread::get_id());
  }
  std::vector<int> getRan()
  {
    std::lock_guard<std::mutex> g(m);
    return ran;
  }
  // Empties the three lists under one lock so they stay in step. The stop test needs it because
  // both of its passes share the fixture's Record.
  void clear()
  {
    std::lock_guard<std::mutex> g(m);
    ran.clear(), released.clear(), releaseThreads.clear();
  }
  std::vector<int> getReleased()
  {
    std::lock_guard<std::mutex> g(m);
    return released;
  }
};

// A job that reports start, optionally waits for its gate, and records itself.
struct TestJob : cpujobs::IJob
{
  Record &rec;
  int id;
  unsigned tag;
  bool gated;
  // started is set before the gate is waited for, and done only after run() has stored the id, so
  // a successful waitDone() means the id is already in ran.
  OsEvent gate, started, done;
  std::atomic<bool> sawManagerThread{false};

  TestJob(Record &r, int i, unsigned t = 0, bool g = false) : rec(r), id(i), tag(t), gated(g)
  {
    os_event_create(&gate);
    os_event_create(&started);
    os_event_create(&done);
  }
  ~TestJob() override
  {
    os_event_destroy(&gate);
    os_event_destroy(&started);
    os_event_destroy(&done);
  }
  void doJob() override
  {
    sawManagerThread = cpujobs::is_job_manager_thread();
    os_event_set(&started);
    // The wait is bounded and its result ignored: a gate nobody opens delays the manager, then the
    // job records itself as usual.
    if (gated)
      os_event_wait(&gate, 10000);
    rec.run(id);
    // The manager may still hold the job in its queue at this moment. Tests that look at queue or
    // release state therefore call drain() after waitDone().
    os_event_set(&done);
  }
  void releaseJob() override { rec.rel(id); }
  unsigned getJobTag() override { return tag; }
  bool waitStarted() { return os_event_wait(&started, 5000) == 0; }
  bool waitDone() { return os_event_wait(&done, 5000) == 0; }
  void open() { os_event_set(&gate); }
};

class CpuJobs : public ::testing::Test
{
protected:
  // Jobs outlive the table: term may still hand cancelled ones back for release.
  Record rec;
  // Held by pointer because make() returns references and the managers keep job addresses: when
  // the vector grows, the unique_ptrs move but the jobs stay put.
  std::vector<std::unique_ptr<TestJob>> jobs;
  TestJob &make(int id, unsigned tag = 0, bool gated = false)
  {
    jobs.push_back(std::make_unique<TestJob>(rec, id, tag, gated));
    return *jobs.back();
  }
  // Core managers get ids 0 and 1, so the first virtual manager a test creates has id 2.
  void SetUp() override { cpujobs::init(2); }
  void TearDown() override
  {
    // Gates are opened first, so a test that left early on a failed ASSERT does not make term face
    // a manager parked inside its job.
    for (auto &j : jobs)
      j->open();
    cpujobs::term(true, 0);
  }
  // Waits (sleeping) until the manager's queue is empty.
  static bool drain(int mgr)
  {
    // Up to 5000 sleeps of 1 ms; the state is asked once more at the end, so false means the time
    // ran out. An empty queue does not mean the jobs were released.
    for (int i = 0; i < 5000 && cpujobs::is_job_manager_busy(mgr); i++)
      sleep_msec(1);
    return !cpujobs::is_job_manager_busy(mgr);
  }
  static bool waitEnded(int mgr)
  {
    // a stopped manager's slot becomes free once its thread ended and it was reclaimed
    for (int i = 0; i < 5000; i++)
    {
      // Must be inside the loop, since this call is what reclaims an ended manager. It also
      // performs pending releases on the calling thread, which is why the stop test finds its own
      // thread id on them.
      cpujobs::free_stopped_job_managers();
      if (!cpujobs::get_job_manager_name(mgr))
        return true;
      sleep_msec(1);
    }
    return false;
  }
};
} // namespace

// A plain TEST, because the fixture's SetUp would already have created the table whose absence is
// checked here.
TEST(CpuJobsTable, AbsentBeforeInitAndAfterTerm)
{
  ASSERT_FALSE(cpujobs::is_inited());
  EXPECT_EQ(cpujobs::get_core_count(), 0);
  EXPECT_EQ(cpujobs::create_virtual_job_manager(64 << 10, ~0u, "x"), -1);
  EXPECT_FALSE(cpujobs::start_job_manager(0, 64 << 10));
  Record rec;
  TestJob job(rec, 1);
  EXPECT_FALSE(cpujobs::add_job(0, &job));
  EXPECT_FALSE(cpujobs::stop_job_manager(0, true));
  cpujobs::free_stopped_job_managers(); // harmless
  cpujobs::term(true, 100);             // harmless

  // The inline id runs and releases at once on the caller, even without need_release, and
  // needs no table.
  EXPECT_TRUE(cpujobs::add_job(cpujobs::INLINE_JOB_MGR, &job, false, false));
  EXPECT_EQ(rec.getRan(), std::vector<int>{1});
  EXPECT_EQ(rec.getReleased(), std::vector<int>{1});
  EXPECT_EQ(rec.releaseThreads[0], std::this_thread::get_id());

  // 0 leaves the number of cores to init, so only a lower bound can be checked below.
  cpujobs::init(0);
  EXPECT_TRUE(cpujobs::is_inited());
  EXPECT_GE(cpujobs::get_core_count(), 1);
  cpujobs::init(5); // ignored while the table exists
  EXPECT_NE(cpujobs::get_core_count(), 5);
  cpujobs::term(false, 1000);
  EXPECT_FALSE(cpujobs::is_inited());
  EXPECT_EQ(cpujobs::get_core_count(), 0);
}

TEST_F(CpuJobs, VirtualSlotsAreHandedOutFromTheCoreCountOn)
{
  std::vector<int> ids;
  for (int i = 0; i < cpujobs::VIRTUAL_JOB_MGR_SLOTS; i++)
  {
    int id = cpujobs::create_virtual_job_manager(16 << 10, ~0u, nullptr);
    ASSERT_EQ(id, 2 + i);
    ids.push_back(id);
  }
  // All virtual slots are taken by now, ids 2 up to VIRTUAL_JOB_MGR_SLOTS + 1, so one more request
  // yields -1.
  EXPECT_EQ(cpujobs::create_virtual_job_manager(16 << 10, ~0u, nullptr), -1);
  // A null name is replaced by "JobMgr#" and the id.
  EXPECT_STREQ(cpujobs::get_job_manager_name(2), "JobMgr#2");
  // 16 KB was requested and 32 KB is reported. The core manager test sees the same doubling, 64 KB
  // to 128 KB.
  EXPECT_EQ(cpujobs::get_job_manager_stack_size(2), 32 << 10);
  // Stopped slots come back after their threads end.
  cpujobs::destroy_virtual_job_manager(5, true);
  // Slot 5 is the only free one after this wait, so the next create has to return it. Without the
  // wait its old thread might still occupy it.
  ASSERT_TRUE(waitEnded(5));
  EXPECT_EQ(cpujobs::create_virtual_job_manager(16 << 10, ~0u, "again"), 5);
  EXPECT_STREQ(cpujobs::get_job_manager_name(5), "again");
}

TEST_F(CpuJobs, CoreManagersAndNames)
{
  EXPECT_FALSE(cpujobs::start_job_manager(2, 64 << 10)); // not a core index
  ASSERT_TRUE(cpujobs::start_job_manager(0, 64 << 10, "0123456789012345678901234567890123456789"));
  // The 40-character name is cut to its first 31 characters.
  EXPECT_STREQ(cpujobs::get_job_manager_name(0), "0123456789012345678901234567890");
  EXPECT_EQ(cpujobs::get_job_manager_stack_size(0), 128 << 10);
  EXPECT_TRUE(cpujobs::start_job_manager(0, 64 << 10)); // running with enough stack
  EXPECT_TRUE(cpujobs::start_job_manager(0, 32 << 10));
  // Refused although 128 KB is also the size reported above, so a request is not measured directly
  // against the reported figure.
  EXPECT_FALSE(cpujobs::start_job_manager(0, 128 << 10)); // too small a stack
  ASSERT_TRUE(cpujobs::start_job_manager(1, 0));
  EXPECT_STREQ(cpujobs::get_job_manager_name(1), "JobMgr#1");
}

TEST_F(CpuJobs, InsertAfterCurrentRunsRightBehindTheRunningJob)
{
  int mgr = cpujobs::create_virtual_job_manager(64 << 10, ~0u, "order");
  ASSERT_GE(mgr, 0);
  TestJob &j1 = make(1, 0, true);
  TestJob &j2 = make(2);
  TestJob &j3 = make(3);
  TestJob &j4 = make(4);
  ASSERT_TRUE(cpujobs::add_job(mgr, &j1));
  // j1 has to be the running head before the others are added; it then stays at its gate while the
  // queue behind it is built.
  ASSERT_TRUE(j1.waitStarted());
  ASSERT_TRUE(cpujobs::add_job(mgr, &j2));
  ASSERT_TRUE(cpujobs::add_job(mgr, &j3));
  // j2 and j3 were appended, giving 1, 2, 3. The third argument puts j4 directly behind the head
  // instead, giving 1, 4, 2, 3.
  ASSERT_TRUE(cpujobs::add_job(mgr, &j4, true));
  EXPECT_TRUE(cpujobs::is_job_queued(mgr, &j1)); // the running head counts as queued
  EXPECT_TRUE(cpujobs::is_job_manager_busy(mgr));
  j1.open();
  // j3 is last in that order, so once it is done the other three have run as well.
  ASSERT_TRUE(j3.waitDone());
  ASSERT_TRUE(drain(mgr));
  EXPECT_EQ(rec.getRan(), (std::vector<int>{1, 4, 2, 3}));
  EXPECT_TRUE(j1.sawManagerThread);
  EXPECT_FALSE(cpujobs::is_job_manager_thread());
}

TEST_F(CpuJobs, ReleaseHappensOnTheOwnersThread)
{
  int mgr = cpujobs::create_virtual_job_manager(64 << 10, ~0u, "release");
  TestJob &kept = make(1);
  TestJob &forgotten = make(2);
  ASSERT_TRUE(cpujobs::add_job(mgr, &kept, false, true));
  // The last argument is need_release: kept will wait for its release after the run, while
  // forgotten simply leaves the queue.
  ASSERT_TRUE(cpujobs::add_job(mgr, &forgotten, false, false));
  ASSERT_TRUE(forgotten.waitDone());
  ASSERT_TRUE(drain(mgr));
  EXPECT_TRUE(cpujobs::is_job_pending_release(mgr, &kept));
  EXPECT_FALSE(cpujobs::is_job_pending_release(mgr, &forgotten));
  EXPECT_FALSE(cpujobs::is_job_queued(mgr, &kept));
  EXPECT_TRUE(rec.getReleased().empty());
  // Besides reclaiming stopped managers this performs the pending releases of running ones, on the
  // thread that calls it. Until then the run job stays pending and released is empty.
  cpujobs::free_stopped_job_managers();
  EXPECT_EQ(rec.getReleased(), std::vector<int>{1});
  EXPECT_EQ(rec.releaseThreads[0], std::this_thread::get_id());
  EXPECT_FALSE(cpujobs::is_job_pending_release(mgr, &kept));
}

TEST_F(CpuJobs, AReusedJobWaitsForItsEarlierRun)
{
  int mgr = cpujobs::create_virtual_job_manager(64 << 10, ~0u, "reuse");
  TestJob &job = make(7, 0, true);
  ASSERT_TRUE(cpujobs::add_job(mgr, &job, false, false));
  ASSERT_TRUE(job.waitStarted());
  std::atomic<bool> added{false};
  // The second add blocks while the object is still queued. Made on this thread, it would hold up
  // the open() that lets the first run end.
  std::thread t([&] {
    EXPECT_TRUE(cpujobs::add_job(mgr, &job, false, false));
    added = true;
  });
  // A thread that starts late leaves added false too, so the length of this sleep cannot make the
  // check fail.
  sleep_msec(30);
  EXPECT_FALSE(added.load()); // still waiting: the object is in the queue
  job.open();
  t.join();
  EXPECT_TRUE(added.load());
  job.open(); // the second run
  ASSERT_TRUE(job.waitDone());
  // done was already set by the first run, so waitDone() may return early; drain() is what ensures
  // that both runs are recorded.
  ASSERT_TRUE(drain(mgr));
  EXPECT_EQ(rec.getRan(), (std::vector<int>{7, 7}));
  // A job queued with release cannot be queued again before it is released.
  TestJob &once = make(8);
  ASSERT_TRUE(cpujobs::add_job(mgr, &once));
  ASSERT_TRUE(once.waitDone());
  ASSERT_TRUE(drain(mgr));
  VxLogCapture cap;
  // once has run but is pending release, and that release happens only when this thread asks for
  // it. The add is therefore refused with a message instead of waiting as above.
  EXPECT_FALSE(cpujobs::add_job(mgr, &once));
  EXPECT_TRUE(cap.has("already queued"));
  cpujobs::free_stopped_job_managers();
}

TEST_F(CpuJobs, RemovalByTagAndResetKeepTheHead)
{
  int mgr = cpujobs::create_virtual_job_manager(64 << 10, ~0u, "remove");
  const unsigned TAG = 0x4D434950;
  TestJob &head = make(1, TAG, true);
  TestJob &a = make(2, TAG);
  TestJob &b = make(3, 0);
  TestJob &c = make(4, TAG);
  TestJob &d = make(5, 0);
  ASSERT_TRUE(cpujobs::add_job(mgr, &head));
  ASSERT_TRUE(head.waitStarted());
  for (TestJob *j : {&a, &b, &c, &d})
    ASSERT_TRUE(cpujobs::add_job(mgr, j));
  // Tagged jobs behind the head, a and c, leave the queue in order. With false as the last
  // argument they are only made pending, so nothing is released yet.
  cpujobs::remove_jobs_by_tag(mgr, TAG, false);
  EXPECT_TRUE(cpujobs::is_job_queued(mgr, &head)); // never removed, tag or not
  EXPECT_TRUE(cpujobs::is_job_pending_release(mgr, &a));
  EXPECT_TRUE(cpujobs::is_job_pending_release(mgr, &c));
  EXPECT_TRUE(cpujobs::is_job_queued(mgr, &b));
  EXPECT_TRUE(rec.getReleased().empty());
  cpujobs::reset_job_queue(mgr, true);
  // The reset puts b and d behind the pending a and c and, given true, releases all four at once:
  // 2, 4 from the tag removal, then 3, 5.
  EXPECT_EQ(rec.getReleased(), (std::vector<int>{2, 4, 3, 5}));
  EXPECT_TRUE(cpujobs::is_job_queued(mgr, &head));
  head.open();
  ASSERT_TRUE(head.waitDone());
  ASSERT_TRUE(drain(mgr));
  EXPECT_EQ(rec.getRan(), std::vector<int>{1});
  // A job appended after the removals still runs.
  TestJob &e = make(6);
  // The reset took out d, the last entry of the queue, so this append must not link behind a job
  // that is gone.
  ASSERT_TRUE(cpujobs::add_job(mgr, &e));
  ASSERT_TRUE(e.waitDone());
}

TEST_F(CpuJobs, StopFinishingTheQueueOrAfterTheCurrentJob)
{
  for (bool finish : {true, false})
  {
    int mgr = cpujobs::create_virtual_job_manager(64 << 10, ~0u, "stop");
    ASSERT_GE(mgr, 0);
    // Each pass gets a fresh manager and fresh jobs but the same Record, so the ids of the pass
    // before must go.
    rec.clear();
    TestJob &first = make(1, 0, true);
    TestJob &second = make(2);
    TestJob &third = make(3);
    TestJob &reused = make(4);
    ASSERT_TRUE(cpujobs::add_job(mgr, &first));
    ASSERT_TRUE(first.waitStarted());
    ASSERT_TRUE(cpujobs::add_job(mgr, &second));
    ASSERT_TRUE(cpujobs::add_job(mgr, &third));
    // Queued without release, so 4 never appears in released, whether it runs (finish) or is
    // cancelled.
    ASSERT_TRUE(cpujobs::add_job(mgr, &reused, false, false));
    // Returns while first is still held at its gate: the stop is only requested here, and the
    // manager ends after first.open().
    EXPECT_TRUE(cpujobs::stop_job_manager(mgr, finish));
    EXPECT_TRUE(cpujobs::is_job_manager_stopping(mgr));
    EXPECT_FALSE(cpujobs::add_job(mgr, &first)); // refused: not running
    first.open();
    ASSERT_TRUE(waitEnded(mgr));
    if (finish)
    {
      EXPECT_EQ(rec.getRan(), (std::vector<int>{1, 2, 3, 4}));
      EXPECT_EQ(rec.getReleased(), (std::vector<int>{1, 2, 3}));
    }
    else
    {
      // Jobs the stop cancelled are handed back for release, not lost; the reused one is
      // just unlinked.
      EXPECT_EQ(rec.getRan(), std::vector<int>{1});
      EXPECT_EQ(rec.getReleased(), (std::vector<int>{1, 2, 3}));
      // The unlinked job must not keep pointing into the queue of a manager that no longer exists.
      EXPECT_EQ(reused.next, nullptr);
    }
    for (auto id : rec.releaseThreads)
      EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_FALSE(cpujobs::stop_job_manager(mgr, true)); // not running any more
  }
}

TEST_F(CpuJobs, TermCancelsQueuedJobsAndReleasesThem)
{
  int mgr = cpujobs::create_virtual_job_manager(64 << 10, ~0u, "term");
  TestJob &first = make(1, 0, true);
  TestJob &second = make(2);
  ASSERT_TRUE(cpujobs::add_job(mgr, &first));
  ASSERT_TRUE(first.waitStarted());
  ASSERT_TRUE(cpujobs::add_job(mgr, &second));
  // term waits for the running job, so another thread has to open the gate. The 20 ms let term
  // begin first, so that second is cancelled before first ends.
  std::thread opener([&] {
    sleep_msec(20);
    first.open();
  });
  cpujobs::term(true, 5000);
  opener.join();
  EXPECT_FALSE(cpujobs::is_inited());
  EXPECT_EQ(rec.getRan(), std::vector<int>{1});
  // second never ran, yet it is released behind first: the owner gets each of the two jobs back
  // exactly once.
  EXPECT_EQ(rec.getReleased(), (std::vector<int>{1, 2}));
  cpujobs::init(2); // may start again; TearDown terms it
  EXPECT_TRUE(cpujobs::is_inited());
}

TEST_F(CpuJobs, TermWithAnExpiredBudgetKeepsTheTable)
{
  int mgr = cpujobs::create_virtual_job_manager(64 << 10, ~0u, "slow");
  TestJob &slow = make(1, 0, true);
  ASSERT_TRUE(cpujobs::add_job(mgr, &slow));
  ASSERT_TRUE(slow.waitStarted());
  // The budget runs out with slow still at its gate. term then gives up but leaves the table
  // usable, so the later call can finish the work.
  cpujobs::term(true, 30);
  EXPECT_TRUE(cpujobs::is_inited()); // the manager is still in its job
  slow.open();
  cpujobs::term(true, 5000);
  EXPECT_FALSE(cpujobs::is_inited());
  EXPECT_EQ(rec.getReleased(), std::vector<int>{1});
}

TEST_F(CpuJobs, PriorityRaiseIsReportedNotFatal)
{
  int policy = -1;
  sched_param sp;
  // The message quotes policy and priority, so the expected text is built from this thread's own
  // values. On Linux with SCHED_OTHER and priority 0 it contains "(0:1)", a pair the system
  // rejects because that policy allows only priority 0.
  pthread_getschedparam(pthread_self(), &policy, &sp);
  struct Row
  {
    int prio;
    bool message;
  } rows[] = {{-5, false}, {0, false}, {7, true}};
  // Only the positive row attempts a raise, and 7 still asks for just one step above the current
  // priority. Rows -5 and 0 must log nothing of the kind.
  for (const Row &r : rows)
  {
    VxLogCapture cap;
    int mgr = cpujobs::create_virtual_job_manager(64 << 10, ~0u, "prio", r.prio);
    ASSERT_GE(mgr, 0);
    std::string expect = "failed to set thread sched params (" + std::to_string(policy) + ":" +
                         std::to_string(sp.sched_priority + 1) + ") for virtual jobMgr " + std::to_string(mgr) + " <prio>";
    EXPECT_EQ(cap.has(expect), r.message) << r.prio;
    TestJob &j = make(1);
    ASSERT_TRUE(cpujobs::add_job(mgr, &j));
    ASSERT_TRUE(j.waitDone()); // the manager runs all the same
  }
  VxLogCapture cap;
  ASSERT_TRUE(cpujobs::start_job_manager(0, 0, "core", 1));
  EXPECT_TRUE(cap.has("for jobMgr 0 <core>"));
}

TEST_F(CpuJobs, UnknownIdsDoNothing)
{
  TestJob &j = make(1);
  for (int id : {-1, 90, 1000, cpujobs::INLINE_JOB_MGR})
  {
    // An add with the inline id would succeed and run j on the spot, which would break the check
    // at the end that nothing ran.
    if (id != cpujobs::INLINE_JOB_MGR)
    {
      EXPECT_FALSE(cpujobs::add_job(id, &j));
    }
    EXPECT_FALSE(cpujobs::stop_job_manager(id, true));
    cpujobs::reset_job_queue(id, true);
    cpujobs::remove_jobs_by_tag(id, 0, true);
    EXPECT_FALSE(cpujobs::is_job_manager_busy(id));
    EXPECT_FALSE(cpujobs::is_job_queued(id, &j));
    EXPECT_FALSE(cpujobs::is_job_manager_stopping(id));
  }
  EXPECT_FALSE(cpujobs::add_job(3, &j)); // a free slot
  EXPECT_TRUE(rec.getRan().empty());
}
