// Delayed actions: order, preconditions, buffered entries, quotas, waiting callers from other
// threads and the pump callbacks.
#include <util/vx_delayedAction.h>

#include <osApiWrappers/vx_events.h>
#include <osApiWrappers/vx_miscApi.h>

#include <vxLogCapture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Tests the delayed-action queue and the pump callbacks by recording calls as strings and
// comparing them with the exact order expected. Act notes "ask" when its precondition is consulted
// and "run" when it is performed, and a count of live objects shows whether the queue deleted what
// it took over. Queue and quota outlast a single test, so the Delayed fixture drains and resets
// them on both sides. trace has no lock: worker threads only queue entries, and those that write
// to it are performed on the main thread.
std::vector<std::string> trace;
// Atomic because workers create actions too. TearDown expects 0, so a test that takes an action
// back has to delete it.
std::atomic<int> live_actions{0};

struct Act : DelayedAction
{
  std::string name;
  // Not owned. Null means always ready; otherwise it is read at each ask, so a test can change the
  // answer between passes.
  bool *allowed;
  // Called from inside performAction, which lets a test queue more entries while a pass is under
  // way.
  std::function<void()> extra;
  Act(std::string n, bool *allow = nullptr, std::function<void()> e = {}) :
    name(std::move(n)), allowed(allow), extra(std::move(e))
  {
    live_actions++;
  }
  ~Act() override { live_actions--; }
  bool precondition() override
  {
    trace.push_back("ask " + name);
    return !allowed || *allowed;
  }
  void performAction() override
  {
    trace.push_back("run " + name);
    if (extra)
      extra();
  }
};

void cb_trace(void *arg) { trace.push_back(std::string("cb ") + static_cast<const char *>(arg)); }

class Delayed : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Makes the thread running the test the main one; immediate execution and the wake hook both
    // depend on which thread calls.
    set_main_thread();
    drain();
    trace.clear();
    // The quota is in microseconds, so this is 4 seconds, ample for the short passes here.
    set_delayed_actions_quota(4000000);
  }
  void TearDown() override
  {
    // Entries still queued own live actions, so they must be performed before the count is
    // checked.
    drain();
    set_delayed_actions_quota(4000000);
    EXPECT_EQ(live_actions.load(), 0);
  }
  static void drain()
  {
    // Limited to ten passes because an entry whose precondition stays false would never leave.
    // Both lists are asked, since buffered entries are counted apart until a pass ends.
    for (int i = 0; i < 10 && (get_delayed_actions_count() || get_delayed_actions_count(true)); i++)
      perform_delayed_actions();
  }
};
} // namespace

TEST_F(Delayed, FalsePreconditionIsSkippedAndAskedAgainNextPass)
{
  bool bReady = false;
  add_delayed_action(new Act("A"));
  add_delayed_action(new Act("B", &bReady), "B action");
  add_delayed_callback(cb_trace, (void *)"C");
  add_delayed_callback(nullptr, nullptr); // ignored
  add_delayed_action(nullptr);            // ignored
  EXPECT_EQ(get_delayed_actions_count(), 3);
  perform_delayed_actions();
  // B refuses and keeps its place without blocking C behind it. Callbacks have no precondition, so
  // C leaves no "ask".
  EXPECT_EQ(trace, (std::vector<std::string>{"ask A", "run A", "ask B", "cb C"}));
  EXPECT_EQ(get_delayed_actions_count(), 1);
  trace.clear();
  perform_delayed_actions();
  EXPECT_EQ(trace, std::vector<std::string>{"ask B"});
  bReady = true;
  trace.clear();
  perform_delayed_actions();
  EXPECT_EQ(trace, (std::vector<std::string>{"ask B", "run B"}));
  EXPECT_EQ(get_delayed_actions_count(), 0);
}

TEST_F(Delayed, ActionsQueuedWhileRunningSameOrNextPass)
{
  add_delayed_action(new Act("outer", nullptr, [] {
    // Joins the end of the list being worked through and so still runs in this pass. The two
    // buffered entries wait in a second list, which keeps them out of it.
    add_delayed_action(new Act("direct"));
    add_delayed_action_buffered(new Act("buffered"));
    add_delayed_callback_buffered(cb_trace, (void *)"bufcb");
  }));
  perform_delayed_actions();
  EXPECT_EQ(trace, (std::vector<std::string>{"ask outer", "run outer", "ask direct", "run direct"}));
  EXPECT_EQ(get_delayed_actions_count(true), 0); // joined the main list at the end of the pass
  EXPECT_EQ(get_delayed_actions_count(), 2);
  trace.clear();
  perform_delayed_actions();
  EXPECT_EQ(trace, (std::vector<std::string>{"ask buffered", "run buffered", "cb bufcb"}));
}

TEST_F(Delayed, RemoveTakesTheEntryOutWithoutDeleting)
{
  Act *a = new Act("kept");
  add_delayed_action(a);
  add_delayed_action(new Act("other"));
  // Ownership returns to the caller: the action stays alive and is deleted at the end of the test,
  // while "other" is deleted by the pass.
  remove_delayed_action(a);
  remove_delayed_action(a); // not queued any more: nothing
  perform_delayed_actions();
  EXPECT_EQ(trace, (std::vector<std::string>{"ask other", "run other"}));
  EXPECT_EQ(live_actions.load(), 1);
  delete a;
}

TEST_F(Delayed, QuotaZeroPerformsOneEntryAndReportsWhatIsLeft)
{
  // Even a quota of 0 lets one entry through per pass, so the queue always advances: 1 here, then
  // 2, 3 and b in the three passes below.
  set_delayed_actions_quota(0);
  EXPECT_EQ(get_delayed_actions_quota(), 0);
  for (const char *n : {"1", "2", "3"})
    add_delayed_callback(cb_trace, (void *)n);
  add_delayed_callback_buffered(cb_trace, (void *)"b");
  VxLogCapture cap;
  perform_delayed_actions();
  EXPECT_EQ(trace, std::vector<std::string>{"cb 1"});
  auto warns = cap.texts(LOGLEVEL_WARN);
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_TRUE(warns[0].starts_with("stop perform_delayed_actions() after 1 actions performed for ")) << warns[0];
  // The message is composed before the buffered entry joins the main list, hence 2 normal and 1
  // buffered here but a count of 3 right afterwards.
  EXPECT_TRUE(warns[0].ends_with("usec; quota is 0 usec; actions left in list: 2 normal and 1 buffered")) << warns[0];
  EXPECT_EQ(get_delayed_actions_count(), 3); // the buffered entry joined behind the rest
  perform_delayed_actions();
  perform_delayed_actions();
  perform_delayed_actions();
  EXPECT_EQ(trace, (std::vector<std::string>{"cb 1", "cb 2", "cb 3", "cb b"}));
}

TEST_F(Delayed, SlowEntryIsReportedByItsLagTimer)
{
  // The sleep has to outlast the entry's lag timer; the name given here is what identifies the
  // entry in the message.
  add_delayed_callback([](void *) { sleep_msec(105); }, nullptr, "slowcb");
  VxLogCapture cap;
  perform_delayed_actions();
  EXPECT_TRUE(cap.has("slowcb lag timeout")) << (cap.lines().empty() ? "" : cap.lines()[0].text);
}

TEST_F(Delayed, ExecuteOnMainThreadAtOnceLeavesTheQueueAlone)
{
  add_delayed_action(new Act("queued"));
  execute_delayed_action_on_main_thread(new Act("now"), false, 10);
  // There is no "ask now": this path goes straight to performAction. The entry queued earlier is
  // neither asked nor run.
  EXPECT_EQ(trace, std::vector<std::string>{"run now"});
  EXPECT_EQ(get_delayed_actions_count(), 1);
  execute_delayed_action_on_main_thread(nullptr, false, 10); // nothing
  trace.clear();
  // With run_queued, everything queued before it runs first.
  execute_delayed_action_on_main_thread(new Act("after"), true, 10);
  // The queued entry goes through a normal pass with its precondition, while "after" is again
  // performed without being asked.
  EXPECT_EQ(trace, (std::vector<std::string>{"ask queued", "run queued", "run after"}));
  EXPECT_EQ(live_actions.load(), 0);
}

TEST_F(Delayed, WorkerWaitsForTheMainThreadsPass)
{
  std::atomic<bool> returned{false};
  std::atomic<bool> ranOnMain{false};
  OsEvent queued;
  os_event_create(&queued);
  std::thread worker([&] {
    EXPECT_FALSE(is_main_thread());
    struct OnMain : DelayedAction
    {
      std::atomic<bool> &flag;
      explicit OnMain(std::atomic<bool> &f) : flag(f) { live_actions++; }
      ~OnMain() override { live_actions--; }
      void performAction() override { flag = is_main_thread(); }
    };
    // Set before the call below because that call blocks. The event therefore only says that the
    // worker is about to queue, and the main thread must still poll the count.
    os_event_set(&queued);
    execute_delayed_action_on_main_thread(new OnMain(ranOnMain), false, 1000);
    returned = true;
  });
  ASSERT_EQ(os_event_wait(&queued, 5000), 0);
  // Wait (bounded) for the wrapper to be queued, then perform it.
  for (int i = 0; i < 5000 && get_delayed_actions_count() == 0; i++)
    sleep_msec(1);
  // The entry is queued but not performed, so the worker must still be inside its call.
  EXPECT_FALSE(returned.load());
  perform_delayed_actions();
  worker.join(); // returns well before its 1000 ms quantum: the pass wakes it
  EXPECT_TRUE(returned.load());
  EXPECT_TRUE(ranOnMain.load());
  EXPECT_EQ(live_actions.load(), 0);
  os_event_destroy(&queued);
}

TEST_F(Delayed, ManyThreadsQueueAtOnce)
{
  std::atomic<int> sum{0};
  std::vector<std::thread> th;
  for (int t = 0; t < 4; t++)
    th.emplace_back([&] {
      // A lambda without captures converts to the plain function pointer the queue takes, so the
      // counter travels as the argument.
      for (int i = 0; i < 200; i++)
        add_delayed_callback([](void *a) { (*static_cast<std::atomic<int> *>(a))++; }, &sum);
    });
  for (auto &t : th)
    t.join();
  // 4 threads times 200 adds. Checked before the pass, it shows that no add was lost; the sum then
  // shows that each ran once.
  EXPECT_EQ(get_delayed_actions_count(), 800);
  perform_delayed_actions();
  EXPECT_EQ(sum.load(), 800);
}

namespace
{
std::atomic<int> wakes{0};
void count_wake() { wakes++; }
} // namespace

// The main thread's wait wakes for work from other threads only, each time, and for none once the
// hook is taken away; its own queuing (an entry queuing itself again) wakes nothing.
TEST_F(Delayed, WorkFromAnotherThreadWakesTheMainThread)
{
  wakes = 0;
  set_delayed_action_wake(count_wake);
  add_delayed_callback(cb_trace, (void *)"main");
  add_delayed_action_buffered(new Act("main-buffered"));
  // Neither direct nor buffered queuing on the main thread calls the hook.
  EXPECT_EQ(wakes.load(), 0);
  std::thread([] {
    add_delayed_callback(cb_trace, (void *)"worker");
    add_delayed_action(new Act("worker"));
  }).join();
  // One wake for each of the worker's two adds; they are not merged although no pass ran in
  // between.
  EXPECT_EQ(wakes.load(), 2);
  set_delayed_action_wake(nullptr);
  std::thread([] { add_delayed_callback(cb_trace, (void *)"late"); }).join();
  EXPECT_EQ(wakes.load(), 2);
  drain();
  std::vector<std::string> ran;
  // Drops the "ask" lines so that each entry counts once: main, main-buffered, worker (callback),
  // worker (action) and late make 5.
  for (const std::string &t : trace)
    if (t.rfind("ask ", 0) != 0)
      ran.push_back(t);
  EXPECT_EQ(ran.size(), 5u) << "every entry queued runs, woken or not";
}

namespace
{
// No fixture resets this list, so the pump tests clear it themselves between runs.
std::vector<std::string> pumped;
void pump_a(void *arg) { pumped.push_back(std::string("a") + static_cast<const char *>(arg)); }
void pump_b(void *arg);
void pump_adder(void *)
{
  pumped.push_back("adder");
  // An add during a run takes effect from the next one. pump_adder then adds the same pair again,
  // which changes nothing, so b1 is still called once per run.
  add_pump_callback(pump_b, (void *)"1");
  remove_pump_callback(pump_a, (void *)"1"); // a1 already ran in this call; it runs no more
}
void pump_b(void *arg) { pumped.push_back(std::string("b") + static_cast<const char *>(arg)); }
} // namespace

TEST(PumpCallbacks, UniquePairsStayRegisteredAndLateAddsRunNextTime)
{
  run_pump_callbacks(); // empty list: nothing
  add_pump_callback(pump_a, (void *)"1");
  add_pump_callback(pump_a, (void *)"1");
  add_pump_callback(pump_a, (void *)"2");
  run_pump_callbacks();
  // Function and argument together identify an entry: the second a1 is dropped, while a2 counts as
  // a separate one. Unlike delayed callbacks, they stay registered after a run.
  EXPECT_EQ(pumped, (std::vector<std::string>{"a1", "a2"}));
  pumped.clear();
  run_pump_callbacks();
  EXPECT_EQ(pumped, (std::vector<std::string>{"a1", "a2"}));
  remove_pump_callback(pump_a, (void *)"2");
  add_pump_callback(pump_adder, nullptr);
  pumped.clear();
  run_pump_callbacks();
  EXPECT_EQ(pumped, (std::vector<std::string>{"a1", "adder"}));
  pumped.clear();
  run_pump_callbacks();
  EXPECT_EQ(pumped, (std::vector<std::string>{"adder", "b1"}));
  // Pairs stay registered until removed, so any left here would also be called in the next pump
  // test.
  remove_pump_callback(pump_a, (void *)"1");
  remove_pump_callback(pump_adder, nullptr);
  remove_pump_callback(pump_b, (void *)"1");
  pumped.clear();
  run_pump_callbacks();
  EXPECT_TRUE(pumped.empty());
}

namespace
{
// A callback that unregisters another one, as an owner going away during a pump does.
void pump_remover(void *victim_arg)
{
  pumped.push_back("remover");
  remove_pump_callback(pump_a, victim_arg);
  // Removes itself from within its own call. This works with victim_arg because the test registers
  // both pairs with the same argument.
  remove_pump_callback(pump_remover, victim_arg);
}
} // namespace

TEST(PumpCallbacks, PairRemovedDuringARunIsNotCalledAgain)
{
  pumped.clear();
  add_pump_callback(pump_remover, (void *)"9");
  add_pump_callback(pump_a, (void *)"9");
  add_pump_callback(pump_b, (void *)"9");
  run_pump_callbacks();
  // a9 was removed before its turn: skipped now, and both removals hold afterwards.
  EXPECT_EQ(pumped, (std::vector<std::string>{"remover", "b9"}));
  pumped.clear();
  run_pump_callbacks();
  EXPECT_EQ(pumped, (std::vector<std::string>{"b9"}));
  remove_pump_callback(pump_b, (void *)"9");
  pumped.clear();
  run_pump_callbacks();
  EXPECT_TRUE(pumped.empty());
}
