// The frame loop's hooks as lists: handlers of several layers compose, run in the order added,
// are added once and removed alone; the profiler's end events unwind in reverse; a full list
// refuses with an error and keeps what it holds.
#include <workCycle/vx_workCycle.h>

#include "workCycleTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using wctest::CountingScene;
using wctest::FakeClock;

namespace
{
std::vector<std::string> &trace()
{
  static std::vector<std::string> t;
  return t;
}

class Hooks : public ::testing::Test
{
protected:
  void SetUp() override
  {
    clear_work_cycle_hooks();
    trace().clear();
    FakeClock::install();
    set_game_act_rate(100);
    reset_work_cycle_timers();
    select_game_scene(&scene);
    // Without video there is nothing to present (and no present profiler events).
    suppress_present(true);
  }
  void TearDown() override
  {
    suppress_present(false);
    select_game_scene(nullptr);
    clear_work_cycle_hooks();
  }
  // One pass with exactly one act due (no video: nothing is drawn).
  void frame()
  {
    FakeClock::advance(10000);
    work_cycle_frame();
  }
  CountingScene scene;
};

// Two layers, as the input layer and a texture layer would add theirs.
WorkCycleHooks layer_a()
{
  WorkCycleHooks h = {};
  h.perFrame = [] { trace().push_back("a.frame"); };
  h.updateInputDevices = [] { trace().push_back("a.input"); };
  return h;
}
WorkCycleHooks layer_b()
{
  WorkCycleHooks h = {};
  h.perFrame = [] { trace().push_back("b.frame"); };
  h.profilerBeginEvent = [](const char *name, uint32_t, bool) { trace().push_back(std::string("b.begin ") + name); };
  h.profilerEndEvent = [] { trace().push_back("b.end"); };
  return h;
}
} // namespace

TEST_F(Hooks, LayersComposeInTheOrderAddedAndLeaveAlone)
{
  ASSERT_TRUE(add_work_cycle_hooks(layer_a()));
  ASSERT_TRUE(add_work_cycle_hooks(layer_b()));
  EXPECT_TRUE(has_work_cycle_hooks(layer_a()));
  EXPECT_TRUE(has_work_cycle_hooks(layer_b()));
  frame();
  // Per frame before the events are pumped, then the act with its input update inside the
  // act's profiler event.
  std::vector<std::string> want = {"a.frame", "b.frame", "b.begin act", "a.input", "b.begin actScene", "b.end", "b.end"};
  EXPECT_EQ(trace(), want);
  EXPECT_EQ(scene.acts, 1);

  // A second add of the same handlers keeps one of each.
  ASSERT_TRUE(add_work_cycle_hooks(layer_a()));
  remove_work_cycle_hooks(layer_b());
  EXPECT_FALSE(has_work_cycle_hooks(layer_b()));
  trace().clear();
  frame();
  want = {"a.frame", "a.input"};
  EXPECT_EQ(trace(), want);

  // Removing a layer takes only its own handlers; removing it again changes nothing.
  ASSERT_TRUE(add_work_cycle_hooks(layer_b()));
  remove_work_cycle_hooks(layer_a());
  remove_work_cycle_hooks(layer_a());
  trace().clear();
  frame();
  want = {"b.frame", "b.begin act", "b.begin actScene", "b.end", "b.end"};
  EXPECT_EQ(trace(), want);
  EXPECT_FALSE(has_work_cycle_hooks(WorkCycleHooks{})) << "an empty set names nothing";
}

TEST_F(Hooks, ProfilerEndsUnwindInReverse)
{
  WorkCycleHooks outer = {}, inner = {};
  outer.profilerBeginEvent = [](const char *name, uint32_t, bool) { trace().push_back(std::string("1+") + name); };
  outer.profilerEndEvent = [] { trace().push_back("1-"); };
  inner.profilerBeginEvent = [](const char *name, uint32_t, bool) { trace().push_back(std::string("2+") + name); };
  inner.profilerEndEvent = [] { trace().push_back("2-"); };
  ASSERT_TRUE(add_work_cycle_hooks(outer));
  ASSERT_TRUE(add_work_cycle_hooks(inner));
  select_game_scene(nullptr);
  work_cycle_act();
  std::vector<std::string> want = {"1+act", "2+act", "2-", "1-"};
  EXPECT_EQ(trace(), want);
}

// A handler may take itself out while its event runs; the others of that pass still run.
TEST_F(Hooks, AHandlerRemovingItselfLeavesTheRestOfThePass)
{
  static WorkCycleHooks once = {};
  once.perFrame = [] {
    trace().push_back("once");
    remove_work_cycle_hooks(once);
  };
  ASSERT_TRUE(add_work_cycle_hooks(once));
  ASSERT_TRUE(add_work_cycle_hooks(layer_a()));
  frame();
  frame();
  std::vector<std::string> want = {"once", "a.frame", "a.input", "a.frame", "a.input"};
  EXPECT_EQ(trace(), want);
}

namespace
{
template <int N>
void numbered()
{
  trace().push_back(std::to_string(N));
}
template <int... N>
std::vector<WorkCycleHooks> numbered_hooks(std::integer_sequence<int, N...>)
{
  std::vector<WorkCycleHooks> out;
  for (void (*f)() : {&numbered<N>...})
  {
    WorkCycleHooks h = {};
    h.inactive = f;
    out.push_back(h);
  }
  return out;
}
} // namespace

TEST_F(Hooks, AFullListRefusesTheNextHandlerAndKeepsItsOwn)
{
  std::vector<WorkCycleHooks> hooks = numbered_hooks(std::make_integer_sequence<int, 17>());
  for (int i = 0; i < 16; i++)
    ASSERT_TRUE(add_work_cycle_hooks(hooks[size_t(i)])) << i;
  wctest::LogLines log;
  EXPECT_FALSE(add_work_cycle_hooks(hooks[16]));
  EXPECT_TRUE(log.has("work cycle: no room for another inactive hook"));
  EXPECT_FALSE(has_work_cycle_hooks(hooks[16]));

  // The inactive event runs all sixteen, in order, when a full-screen application idles.
  workcycle::windowed = false;
  workcycle::app_active = false;
  workcycle::idle_when_inactive = true;
  frame();
  workcycle::idle_when_inactive = false;
  workcycle::app_active = true;
  workcycle::windowed = true;
  ASSERT_EQ(trace().size(), 16u);
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(trace()[size_t(i)], std::to_string(i));
}
