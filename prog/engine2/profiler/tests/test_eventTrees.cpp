// Event trees: name hashes, calls and durations per frame, the roll-up into histories, idle
// events and threads, the restart of call totals, the switches and the frame loop's events.
#include "profilerTestUtil.h"

#include <workCycle/vx_workCycle.h>

#include <string.h>
#include <thread>

using namespace proftest;

// A plain TEST without the fixture, as the hash needs no profiler state. FNV-1 multiplies first
// and then xors the character in: for "a", 2166136261 * 16777619 modulo 2^32 is 0x050c5d1f, and
// xor 0x61 gives 0x050c5d7e = 84696446. The empty string returns the start value unchanged.
TEST(ProfilerNameHash, Fnv1OverSignedBytes)
{
  // Expected values computed outside this code (FNV-1, characters as signed bytes).
  struct Case
  {
    const char *name;
    uint32_t hash;
  } cases[] = {
    {"act", 1151086799u},
    {"", 2166136261u},
    {"a", 84696446u},
    {"drawScene", 1198751433u},
    {"\xe9", 4210270966u}, // a byte above 127 is sign-extended
    {"\xc3\xa9t\xc3\xa9", 3199958167u},
  };
  for (const Case &c : cases)
    EXPECT_EQ(profiler_name_hash(c.name), c.hash) << c.name;
  // Fails the build if the hash can no longer be computed at compile time.
  static_assert(profiler_name_hash("act") == 1151086799u);
}

// (The draw and present events' GPU request is seen in the profiled run's dump.)
TEST_F(ProfilerTest, FrameLoopPassesPrecomputedHashes)
{
  // Static, because the hooks are plain function pointers and a lambda that captures can't become
  // one. Statics outlive the test body, so both are reset before use in case the test is repeated
  // in one process.
  static std::vector<std::pair<std::string, uint32_t>> seen;
  static int gpu_requests;
  seen.clear();
  gpu_requests = 0;
  WorkCycleHooks h = {};
  h.profilerBeginEvent = [](const char *name, uint32_t hash, bool gpu) {
    seen.push_back({name, hash});
    gpu_requests += gpu;
  };
  h.profilerEndEvent = [] {};
  add_work_cycle_hooks(h);
  work_cycle_act();
  // Removed before the first ASSERT, which would return from the test and leave the recording
  // hooks in the frame loop.
  remove_work_cycle_hooks(h);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "act");
  EXPECT_EQ(seen[0].second, 1151086799u);
  EXPECT_EQ(gpu_requests, 0) << "acts are not timed on the GPU";

  // Installed, the profiler sees the act as an event of the main thread's tree.
  profiler_install_work_cycle_hooks();
  EXPECT_EQ(profiler_work_cycle_hooks().profilerTickFrame, &profiler_tick_frame);
  EXPECT_TRUE(has_work_cycle_hooks(profiler_work_cycle_hooks()));
  work_cycle_act();
  profiler_tick_frame(false);
  auto list = summaries();
  const Summary *act = find(list, "act");
  ASSERT_NE(act, nullptr);
  // Depth 1 is the thread root "~", so the act hangs directly under it.
  EXPECT_EQ(act->s.depth, 2);
  EXPECT_EQ(act->s.totalCalls, 1u);
  // The fixture's TearDown doesn't take hooks out of the frame loop, so the test does it here.
  profiler_remove_work_cycle_hooks();
}

TEST_F(ProfilerTest, TwoOpensInOneFrameGiveTwoCallsAndOneHistoryValue)
{
  for (int i = 0; i < 2; i++)
  {
    profiler_begin_event("opened");
    profiler_end_event();
  }
  // Durations are in microseconds and the summaries in milliseconds: 300 + 200 us must show as 0.5
  // ms after the tick.
  profiler_add_event_time(300, "added");
  profiler_add_event_time(200, "added");
  // Walked before the tick, while the calls still count for the current frame; the tick then moves
  // them into totalCalls and sets callsThisFrame back to 0.
  auto before = summaries();
  ASSERT_NE(find(before, "opened"), nullptr);
  EXPECT_EQ(find(before, "opened")->s.callsThisFrame, 2u);
  EXPECT_EQ(find(before, "added")->s.callsThisFrame, 2u);

  profiler_tick_frame(false);
  auto after = summaries();
  for (const char *name : {"opened", "added"})
  {
    ASSERT_NE(find(after, name), nullptr) << name;
    EXPECT_EQ(find(after, name)->s.totalCalls, 2u) << name;
    EXPECT_EQ(find(after, name)->s.callsThisFrame, 0u) << name;
  }
  EXPECT_FLOAT_EQ(float(find(after, "added")->s.lastMs), 0.5f); // the sum of both durations
  for (const History &h : histories())
    if (h.name == "added")
    {
      // Histories run from oldest to newest, so index 119 is the frame just ticked.
      EXPECT_FLOAT_EQ(h.cpu[119], 0.5f);
      int values = 0;
      for (float v : h.cpu)
        values += v != 0.f;
      EXPECT_EQ(values, 1) << "one history value for the frame";
    }
}

TEST_F(ProfilerTest, NestedEventsFormATreeWithDepthsAndExclusiveTime)
{
  profiler_begin_event("outer");
  // Added while "outer" is open, so both durations become its children and not children of the
  // root.
  profiler_add_event_time(100, "inner");
  profiler_add_event_time(50, "second");
  profiler_end_event();
  auto list = summaries();
  std::vector<std::pair<std::string, int>> order;
  for (const Summary &s : list)
    order.push_back({s.name, s.s.depth});
  // The walk gives a parent before its children, and siblings in the order they were first seen.
  std::vector<std::pair<std::string, int>> expected = {{"~", 1}, {"outer", 2}, {"inner", 3}, {"second", 3}};
  EXPECT_EQ(order, expected);
  const Summary *outer = find(list, "outer");
  ASSERT_NE(outer, nullptr);
  // Exclusive: the outer's own measured time less its children's 150 us; the own time may read 0
  // on a fast machine, so the exclusive time is at least -0.150 ms.
  EXPECT_GE(outer->s.exclusiveMs, -0.150 - 1e-9);
  EXPECT_EQ(find(list, "inner")->s.exclusiveMs, 0.0); // no children: 0
}

// A child is looked up by its hash alone. The second call with 42 adds to the node made by the
// first, which keeps the name "first"; 43 makes a node of its own.
TEST_F(ProfilerTest, NamesWithOneHashShareOneChild)
{
  profiler_add_event_time(10, "first", 42);
  profiler_add_event_time(10, "second", 42);
  profiler_add_event_time(10, "third", 43);
  auto list = summaries();
  ASSERT_NE(find(list, "first"), nullptr);
  EXPECT_EQ(find(list, "first")->s.callsThisFrame, 2u);
  EXPECT_EQ(find(list, "second"), nullptr);
  EXPECT_NE(find(list, "third"), nullptr);
}

TEST_F(ProfilerTest, CopiedNamesOutliveTheCallersText)
{
  char name[16];
  strcpy(name, "transient");
  // The last argument asks for a copy of the name. Without it the node would depend on this
  // buffer, which is overwritten next.
  profiler_add_event_time(10, name, 0, true);
  strcpy(name, "overwritten");
  // A literal lives as long as the program, so its name needs no copy.
  profiler_add_event_time(10, "kept", 0, false);
  auto list = summaries();
  EXPECT_NE(find(list, "transient"), nullptr);
  EXPECT_EQ(find(list, "overwritten"), nullptr);
}

TEST_F(ProfilerTest, AnIdleEventKeepsItsNodeAndCountsFrames)
{
  profiler_add_event_time(1000, "once");
  profiler_tick_frame(false);
  for (int i = 0; i < 3; i++)
  {
    profiler_add_event_time(10, "other");
    profiler_tick_frame(false);
  }
  auto list = summaries();
  ASSERT_NE(find(list, "once"), nullptr);
  // Four ticks in all: the first rolls up the call itself and the three after it count as idle.
  // The 1 ms therefore sits three places before the newest value, at 119 - 3 = 116, with zeros
  // after it.
  EXPECT_EQ(find(list, "once")->s.idleFrames, 3u);
  for (const History &h : histories())
    if (h.name == "once")
    {
      EXPECT_FLOAT_EQ(h.cpu[116], 1.f);
      EXPECT_EQ(h.cpu[117], 0.f);
      EXPECT_EQ(h.cpu[118], 0.f);
      EXPECT_EQ(h.cpu[119], 0.f);
    }
}

TEST_F(ProfilerTest, HistoryRingKeepsTheLast120Frames)
{
  // Frame f lasts f ms. After 130 frames the ring has dropped frames 1 to 10 and holds 11 to 130,
  // whose average is 70.5.
  for (int f = 1; f <= 130; f++)
  {
    profiler_add_event_time(uint32_t(f * 1000), "frame");
    profiler_tick_frame(false);
  }
  for (const History &h : histories())
    if (h.name == "frame")
    {
      EXPECT_FLOAT_EQ(h.cpu[0], 11.f);
      EXPECT_FLOAT_EQ(h.cpu[119], 130.f);
    }
  auto list = summaries();
  ASSERT_NE(find(list, "frame"), nullptr);
  EXPECT_DOUBLE_EQ(find(list, "frame")->s.averageMs, find(list, "frame")->s.averageMs2);
  EXPECT_NEAR(find(list, "frame")->s.averageMs, (11 + 130) / 2.0, 1e-3);
  EXPECT_NEAR(find(list, "frame")->s.maxMs, 130.0, 1e-3);
}

TEST_F(ProfilerTest, TotalCallsRestartOnceTheRootPasses1000)
{
  uint32_t at1000 = 0, at1001 = 0;
  for (int f = 1; f <= 1001; f++)
  {
    profiler_add_event_time(1, "twice");
    profiler_add_event_time(1, "twice");
    profiler_tick_frame(false);
    // find() returns a pointer into the vector that summaries() returns by value, so the count is
    // read within the same expression; a pointer kept for later would dangle.
    if (f == 1000)
      at1000 = find(summaries(), "twice")->s.totalCalls;
    if (f == 1001)
      at1001 = find(summaries(), "twice")->s.totalCalls;
  }
  // Two calls a frame make 2000 after 1000 frames. The next frame restarts the total, which then
  // holds only that frame's own 2 calls.
  EXPECT_EQ(at1000, 2000u);
  EXPECT_EQ(at1001, 2u);
}

// A worker thread profiles one frame and ends; the main thread ticks on. The worker's tree
// stays in the walks while its root idled 9 frames or fewer.
TEST_F(ProfilerTest, AThreadIdleFor10FramesLeavesTheWalks)
{
  struct Case
  {
    int idleFrames;
    bool walked;
  } cases[] = {{0, true}, {9, true}, {10, false}, {15, false}};
  for (const Case &c : cases)
  {
    // Drops the tree of the previous case's worker, whose "work" event could otherwise be found in
    // this one.
    profiler_shutdown();
    // Joined before the tick, so the worker's duration is certainly recorded in the frame that the
    // tick closes.
    std::thread([] { profiler_add_event_time(100, "work"); }).join();
    profiler_tick_frame(false); // the frame the worker was called in
    for (int i = 0; i < c.idleFrames; i++)
      profiler_tick_frame(false);
    // 9 and 10 idle frames are the two sides of the limit; both walks must agree on it.
    EXPECT_EQ(find(summaries(), "work") != nullptr, c.walked) << c.idleFrames << " idle frames";
    bool in_histories = false;
    for (const History &h : histories())
      in_histories |= h.name == "work";
    EXPECT_EQ(in_histories, c.walked) << c.idleFrames << " idle frames";
  }
}

TEST_F(ProfilerTest, HistoryWalkNamesTheCallersTreeMinusOne)
{
  profiler_add_event_time(5, "mine");
  std::thread([] { profiler_add_event_time(5, "theirs"); }).join();
  // -2 means not seen: the caller's own tree is expected as -1 and other threads from 0 up.
  int mine = -2, theirs = -2;
  for (const History &h : histories())
  {
    if (h.name == "mine")
      mine = h.thread;
    if (h.name == "theirs")
      theirs = h.thread;
  }
  EXPECT_EQ(mine, -1);
  EXPECT_GE(theirs, 0);
}

TEST_F(ProfilerTest, SwitchingOnCoversOneFrameUnlessContinuous)
{
  struct Case
  {
    const char *what;
    bool continuous, enabledBefore, active;
    bool enabledAfterFirst, enabledAfterSecond;
  } cases[] = {
    {"switched on, not continuous: one frame", false, true, true, false, false},
    {"off, not continuous: stays off", false, false, true, false, false},
    {"continuous, active: switched on and kept on", true, false, true, true, true},
    {"continuous, already on: kept on", true, true, true, true, true},
    {"continuous, inactive: off", true, true, false, false, false},
    {"not continuous, inactive: off", false, true, false, false, false},
  };
  for (const Case &c : cases)
  {
    profiler_set_continuous(c.continuous);
    profiler_set_enabled(c.enabledBefore);
    application_active = c.active;
    // Two ticks tell a state that lasts one frame from one that holds. In the first case profiling
    // is on for the frame, and the first tick already switches it off.
    profiler_tick_frame(true);
    EXPECT_EQ(profiler_is_enabled(), c.enabledAfterFirst) << c.what;
    profiler_tick_frame(true);
    EXPECT_EQ(profiler_is_enabled(), c.enabledAfterSecond) << c.what;
  }
  // The last case leaves this global false, and TearDown doesn't restore it.
  application_active = true;
}

TEST_F(ProfilerTest, NothingIsMeasuredWhileProfilingIsOff)
{
  profiler_set_continuous(false);
  profiler_set_enabled(false);
  profiler_begin_event("hidden");
  profiler_end_event();
  profiler_add_event_time(10, "hidden too");
  // Switched on again before the walk, so a missing name means that nothing was recorded, not that
  // the walk ran with profiling off.
  profiler_set_enabled(true);
  auto list = summaries();
  EXPECT_EQ(find(list, "hidden"), nullptr);
  EXPECT_EQ(find(list, "hidden too"), nullptr);
  float dev, mean, last;
  profiler_set_enabled(false);
  EXPECT_FALSE(profiler_get_frame_stats(dev, mean, last));
}

TEST_F(ProfilerTest, ResetClearsHistoriesAtTheNextTick)
{
  profiler_add_event_time(2000, "e");
  profiler_tick_frame(false);
  ASSERT_NEAR(find(summaries(), "e")->s.maxMs, 2.0, 1e-6);
  // The request takes effect at the next tick only. The node of "e" survives it, as the lookups
  // below rely on finding it; just its figures are cleared.
  profiler_request_reset();
  profiler_tick_frame(false);
  // The summary maxima are cleared too, so the old 2 ms no longer shows.
  EXPECT_EQ(find(summaries(), "e")->s.averageMs, 0.0);
  EXPECT_EQ(find(summaries(), "e")->s.maxMs, 0.0);
}

TEST_F(ProfilerTest, FrameEndHookCallsTheInstalledCallback)
{
  static int calls = 0;
  calls = 0;
  // SetUp has cleared the callback, so this call must do nothing; only the two later ones count.
  profiler_frame_end_hook();
  profiler_set_end_frame_callback([] { calls++; });
  profiler_frame_end_hook();
  profiler_frame_end_hook();
  EXPECT_EQ(calls, 2);
}

// Frame statistics of a worker's tree, whose root takes the durations it is given.
TEST_F(ProfilerTest, FrameStatsAreRobustAgainstOneLongFrame)
{
  // Set to -1 so that results that were never written can't pass for real ones.
  float dev = -1, mean = -1, last = -1;
  bool ok = false;
  std::thread([&] {
    for (int f = 0; f < 120; f++)
    {
      // 119 frames of 10 ms and one of 1000 ms have a plain mean of 18.25 ms. With the long frame
      // dropped, equal values remain, so the mean is 10 and the deviation 0.
      profiler_add_event_time(f == 60 ? 1000000 : 10000, "frame");
      profiler_tick_frame(false);
    }
    ok = profiler_get_frame_stats(dev, mean, last);
  }).join();
  // Checked after the join, when the worker has finished writing; an ASSERT inside the lambda
  // would only leave the lambda, not the test.
  ASSERT_TRUE(ok);
  EXPECT_FLOAT_EQ(mean, 10.f);
  EXPECT_FLOAT_EQ(dev, 0.f);
  EXPECT_FLOAT_EQ(last, 10.f);
}

TEST_F(ProfilerTest, NodePoolGrowsByPagesAndFreesThemWhenEmpty)
{
  // A hash of its own gives each call a separate node although all share one name. With the root
  // that makes 301 nodes: the first page holds 256, and the next is made twice as large, 512.
  for (int i = 0; i < 300; i++)
    profiler_add_event_time(1, "n", uint32_t(i + 1));
  profiler::NodePoolStats s = profiler::node_pool_stats();
  EXPECT_EQ(s.used, 301); // the root and 300 children
  EXPECT_EQ(s.pages, 2);
  EXPECT_EQ(s.slots, 256 + 512);
  profiler_shutdown();
  s = profiler::node_pool_stats();
  EXPECT_EQ(s.used, 0);
  // A page is freed when its last used slot comes back, so no empty page stays behind for reuse.
  EXPECT_EQ(s.pages, 0);
}

TEST_F(ProfilerTest, AfterShutDownAThreadStartsANewTree)
{
  // Left open on purpose: the shut-down removes the node while it is this thread's current event.
  profiler_begin_event("open at shut-down");
  profiler_shutdown();
  profiler_end_event(); // nothing is current any more: nothing to close
  profiler_add_event_time(10, "after");
  auto list = summaries();
  EXPECT_EQ(find(list, "open at shut-down"), nullptr);
  ASSERT_NE(find(list, "after"), nullptr);
  // Depth 2 puts "after" directly under a new root, not under the event that was open before.
  EXPECT_EQ(find(list, "after")->s.depth, 2);
}
