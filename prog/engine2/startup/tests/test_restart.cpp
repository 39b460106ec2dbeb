// Start-up procedures: priority order, flag matching, reverse shut-down, removal, nested
// registration, the pending-restart word and the "RSRT" log lines.
#include <startup/vx_restart.h>

#include <osApiWrappers/vx_miscApi.h>

#include <vxLogCapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The callbacks of every Proc append here in call order, so one comparison checks both which
// procedures ran and in what order. Tests clear it midway when only the later calls matter.
std::vector<std::string> events;

struct Proc : SRestartProc
{
  std::string name;
  int startDelayMs = 0;
  Proc *registersOnStart = nullptr;
  bool nestedPass = false;
  Proc(const char *n, unsigned f, int prio) : SRestartProc(f, prio), name(n) {}
  const char *getName() override { return name.c_str(); }
  // The event is recorded before the nested work below, so "up shaders" comes ahead of whatever
  // that work starts.
  void onStartUp() override
  {
    events.push_back("up " + name);
    if (startDelayMs)
      sleep_msec(startDelayMs);
    if (registersOnStart)
      add_restart_proc(registersOnStart);
    // This runs while the procedure's own start is still in progress. If the nested pass picked it
    // again, each call would open another pass and the recursion would not end.
    if (nestedPass) // a nested pass must not start this procedure twice
      startup_restart_procs(flags);
  }
  void onShutDown() override { events.push_back("down " + name); }
};

const uint32_t RSRT = make_log_tag("RSRT");

class Restart : public ::testing::Test
{
protected:
  // Held by pointer so that growth of the vector moves no Proc: the registry and the references
  // returned by make() keep using the same addresses.
  std::vector<std::unique_ptr<Proc>> owned;
  // The registry does not own procedures: the fixture keeps them alive until it has emptied it.
  Proc &make(const char *n, unsigned f, int prio)
  {
    owned.push_back(std::make_unique<Proc>(n, f, prio));
    return *owned.back();
  }
  void SetUp() override { events.clear(); }
  void TearDown() override
  {
    // Covers procedures a test never added or already removed, since del_restart_proc just returns
    // false for them. It has to run before owned is destroyed, or the registry would be left with
    // dangling pointers for the next test.
    for (auto &p : owned)
      del_restart_proc(p.get());
    EXPECT_EQ(get_restart_proc_count(), 0);
  }
};
} // namespace

// The higher number starts first, so 200 precedes both 100s, and equal priorities keep the order
// in which they were added. Shut-down is the exact reverse, ties included.
TEST_F(Restart, PriorityOrderUpAndReverseDown)
{
  Proc &first = make("first", 0x1, 100);
  Proc &second = make("second", 0x1, 200);
  Proc &third = make("third", 0x1, 100);
  add_restart_proc(&first);
  add_restart_proc(&second);
  add_restart_proc(&third);
  // A null pointer is ignored: the count below stays at 3.
  add_restart_proc(nullptr);
  EXPECT_EQ(get_restart_proc_count(), 3);
  VxLogCapture cap;
  startup_restart_procs(RESTART_ALL);
  EXPECT_EQ(events, (std::vector<std::string>{"up second", "up first", "up third"}));
  events.clear();
  shutdown_restart_procs(RESTART_ALL);
  EXPECT_EQ(events, (std::vector<std::string>{"down third", "down first", "down second"}));

  std::vector<std::string> lines = cap.texts(RSRT);
  auto has = [&](const std::string &l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("@ start up, flags=3FFFFFFF"));
  EXPECT_TRUE(has("  * second initialized"));
  EXPECT_TRUE(has("  * third uninitialized"));
  EXPECT_TRUE(has("@ shut down, flags=3FFFFFFF"));
  EXPECT_EQ(cap.count("@ start up in "), 1);
  EXPECT_EQ(cap.count("@ shutdown in "), 1);
  // The initialized lines come in start order, between the pass's first and last line.
  std::vector<std::string> order;
  // "uninitialized" contains "initialized", so the second search is needed to leave out the
  // shut-down lines captured by the same cap.
  for (auto &l : lines)
    if (l.find("initialized") != std::string::npos && l.find("uninit") == std::string::npos)
      order.push_back(l);
  EXPECT_EQ(order, (std::vector<std::string>{"  * second initialized", "  * first initialized", "  * third initialized"}));
}

TEST_F(Restart, ReAddingMovesBehindEqualPriorities)
{
  Proc &a = make("a", 1, 100);
  Proc &b = make("b", 1, 100);
  Proc &c = make("c", 1, 100);
  add_restart_proc(&a);
  add_restart_proc(&b);
  add_restart_proc(&c);
  // Adding a registered procedure again makes no second entry. It moves a behind b and c, its
  // equals in priority.
  add_restart_proc(&a);
  EXPECT_EQ(get_restart_proc_count(), 3);
  startup_restart_procs(RESTART_ALL);
  EXPECT_EQ(events, (std::vector<std::string>{"up b", "up c", "up a"}));
}

TEST_F(Restart, FlagsSelectProceduresAndRemoveBit)
{
  Proc &input = make("input", 0x4, 100);
  Proc &video = make("video", 0x1, 100);
  Proc &shaders = make("shaders", 0x21, 100);
  add_restart_proc(&input);
  add_restart_proc(&video);
  add_restart_proc(&shaders);
  // One shared bit is enough to match: 0x21 & 0x1 is 1, so shaders starts although its 0x20 bit
  // was not asked for, while 0x4 & 0x1 is 0 and input stays down.
  startup_restart_procs(0x1);
  EXPECT_EQ(input.state, 0);
  EXPECT_EQ(video.state, 1);
  EXPECT_EQ(shaders.state, 1);
  startup_restart_procs(RESTART_ALL); // only what is not started yet
  EXPECT_EQ(events, (std::vector<std::string>{"up video", "up shaders", "up input"}));
  events.clear();
  shutdown_restart_procs(0x4);
  EXPECT_EQ(events, std::vector<std::string>{"down input"});
  EXPECT_EQ(video.state, 1);
  EXPECT_EQ(get_restart_proc_count(), 3);
  // Starts input again, so that the removal below acts on a started procedure.
  startup_restart_procs(RESTART_ALL);
  events.clear();
  // The remove bit selects nothing by itself: only input, matched by 0x4, is shut down and
  // unregistered.
  shutdown_restart_procs(0x4 | RESTART_FLAG_REMOVE);
  EXPECT_FALSE(is_restart_proc_registered(&input));
  EXPECT_TRUE(is_restart_proc_registered(&video));
  EXPECT_TRUE(is_restart_proc_registered(&shaders));
  EXPECT_EQ(input.state, 0);
  events.clear();
  VxLogCapture cap;
  startup_restart_procs(0x100); // matches nothing
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(cap.has("@ start up, flags=00000100"));
}

TEST_F(Restart, ProcedureRegisteredDuringStartUpStartsInTheSamePass)
{
  Proc &shaders = make("shaders", 0x21, 100);
  Proc &reset = make("ShadersReset", 0x100, 100);
  // The nested pass runs with flags 0x21, which does not match the 0x100 of reset, so it is the
  // outer pass that has to notice the new entry and start it.
  shaders.registersOnStart = &reset;
  shaders.nestedPass = true;
  add_restart_proc(&shaders);
  VxLogCapture cap;
  startup_restart_procs(RESTART_ALL);
  EXPECT_EQ(events, (std::vector<std::string>{"up shaders", "up ShadersReset"}));
  EXPECT_EQ(shaders.state, 1);
  EXPECT_EQ(reset.state, 1);
  EXPECT_EQ(cap.count("@ start up in "), 2); // the nested pass and the outer one
  EXPECT_EQ(cap.count("  * shaders initialized"), 1);
}

TEST_F(Restart, RemoveDelAndRelease)
{
  Proc &a = make("a", 1, 100);
  Proc &b = make("b", 1, 50);
  EXPECT_FALSE(remove_restart_proc(&a));
  EXPECT_FALSE(del_restart_proc(&a));
  EXPECT_FALSE(del_restart_proc(nullptr));
  add_restart_proc(&a);
  add_restart_proc(&b);
  startup_restart_procs(RESTART_ALL);
  events.clear();
  VxLogCapture cap;
  EXPECT_TRUE(del_restart_proc(&a)); // released: shut down without a log line
  EXPECT_EQ(events, std::vector<std::string>{"down a"});
  EXPECT_EQ(a.state, 0);
  EXPECT_FALSE(cap.has("uninitialized"));
  // Unlike del_restart_proc, this only unregisters: b stays started, and its shut-down is left to
  // the release() call below. The second release() finds it already down and adds no event.
  EXPECT_TRUE(remove_restart_proc(&b)); // removed, not released
  EXPECT_EQ(b.state, 1);
  b.release();
  b.release();
  EXPECT_EQ(events, (std::vector<std::string>{"down a", "down b"}));
}

TEST_F(Restart, SlowStartUpGetsATimingLine)
{
  Proc &slow = make("slow", 1, 100);
  Proc &fast = make("fast", 1, 90);
  slow.startDelayMs = 3;
  add_restart_proc(&slow);
  add_restart_proc(&fast);
  VxLogCapture cap;
  std::vector<std::string> seen;
  // Static, so the lambdas can reach the list without capturing it; a lambda with a capture would
  // not convert to a plain function pointer.
  static std::vector<std::string> *seenp;
  seenp = &seen;
  startup_restart_procs(
    RESTART_ALL, [](const char *n) { seenp->push_back(std::string("before ") + n); },
    [](const char *n) { seenp->push_back(std::string("after ") + n); });
  EXPECT_EQ(seen, (std::vector<std::string>{"before slow", "after slow", "before fast", "after fast"}));
  EXPECT_EQ(cap.count("@ started slow in "), 1);
  EXPECT_TRUE(cap.has("  * fast initialized"));
}

TEST_F(Restart, PendingRestartWord)
{
  EXPECT_EQ(is_restart_flag_set(0xBFFFFFFFu), 0);
  EXPECT_FALSE(perform_pending_restart());
  Proc &video = make("video", 0x1, 100);
  Proc &input = make("input", 0x4, 100);
  add_restart_proc(&video);
  add_restart_proc(&input);
  startup_restart_procs(RESTART_ALL);
  events.clear();
  set_restart_flags(0x80000001u);
  // The result holds the matching bits as a signed int. Bit 31 is pending and in the mask, so the
  // value is negative: test such a result against zero, not for being positive.
  EXPECT_LT(is_restart_flag_set(0xBFFFFFFFu), 0);
  EXPECT_EQ(is_restart_flag_set(0x1), 1);
  VxLogCapture cap;
  EXPECT_TRUE(perform_pending_restart());
  // Of the pending bits only 0x1 matches a procedure, so video goes down and up while input, with
  // 0x4, is left running.
  EXPECT_EQ(events, (std::vector<std::string>{"down video", "up video"}));
  EXPECT_EQ(is_restart_flag_set(0xFFFFFFFFu), 0);
  EXPECT_TRUE(cap.has("Restarting..."));
  EXPECT_TRUE(cap.has("Restarted in "));
  EXPECT_TRUE(is_restart_proc_registered(&video)); // a restart keeps the registry
  set_restart_flags(0x80000000u);
  // A start-up pass clears bit 31 from the pending word even though 0x4 does not include it.
  startup_restart_procs(0x4);
  EXPECT_EQ(is_restart_flag_set(0xFFFFFFFFu), 0);
  set_restart_flags(0x6);
  // Ordinary bits are cleared only if the pass covers them: 0x6 without 0x4 leaves 0x2.
  startup_restart_procs(0x4);
  EXPECT_EQ(is_restart_flag_set(0xFFFFFFFFu), 0x2);
  // Clears the last pending bit, because TearDown empties the registry but does not touch this
  // word.
  startup_restart_procs(0x2);
}
