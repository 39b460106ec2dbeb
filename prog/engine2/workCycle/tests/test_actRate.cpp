// The frame loop on a made-up clock: act rates, the catch-up cap, variable-rate acts, fixed
// acts per frame, the frame limiter, idling, presenting and scene selection.
#include <3d/vx_drv3d.h>
#include <3d/vx_platformWindow.h>
#include <workCycle/vx_workCycle.h>

#include "internal/workCycleState.h"
#include "workCycleTestUtil.h"

#include <gtest/gtest.h>

#include <vector>

using wctest::CountingScene;
using wctest::FakeClock;

namespace
{
class Loop : public ::testing::Test
{
protected:
  void SetUp() override
  {
    FakeClock::install();
    FakeClock::sleeps().clear();
    reset_work_cycle_timers();
    select_game_scene(&scene);
  }
  void TearDown() override
  {
    select_game_scene(nullptr);
    set_game_act_rate(100);
    workcycle::fixed_act_per_frame = 0;
    workcycle::limit_fps = false;
  }
  // The real driver on the offscreen GL, so draws and presents happen.
  static void start_video()
  {
    wctest::set_settings("video{resolution:t=\"32x32\"; maxThreads:i=1}");
    if (d3d::is_inited())
      return;
    ASSERT_TRUE(d3d::init_driver());
    bool windowed = true;
    void *wnd = nullptr;
    ASSERT_TRUE(d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, "loop", nullptr, nullptr))
      << d3d::get_last_error();
    d3d::set_frame_end_callback(on_frame_presented);
    workcycle::windowed = true;
  }
  CountingScene scene;
};
} // namespace

TEST(ActRate, Values)
{
  struct Case
  {
    int rate, get, interval, target;
    float actTime;
  } cases[] = {
    {60, 60, 16666, 0, 1.f / 60},
    {100, 100, 10000, 0, 0.01f},
    {1, 1, 1000000, 0, 1.f},
    {10000, 10000, 100, 0, 0.0001f},
    {-30, -30, 100, 33333, 0.0001f}, // the fixed-rate values stay as they were
    {-7, -7, 100, 142857, 0.0001f},
    // 1000000 / 1000001 is a target of 0 µs, which reads as the fixed rate set before.
    {-1000001, 10000, 100, 0, 0.0001f},
  };
  for (const Case &c : cases)
  {
    set_game_act_rate(c.rate);
    EXPECT_EQ(get_game_act_rate(), c.get) << c.rate;
    EXPECT_EQ(workcycle::act_interval_usec, c.interval) << c.rate;
    EXPECT_EQ(workcycle::target_frame_usec, c.target) << c.rate;
    EXPECT_FLOAT_EQ(workcycle::act_time, c.actTime) << c.rate;
  }
}

TEST(ActRate, ZeroAndTooHighAreFatal)
{
  EXPECT_EXIT(set_game_act_rate(0), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(set_game_act_rate(10001), ::testing::ExitedWithCode(1), "");
}

TEST_F(Loop, FixedRateCatchUpIsCapped)
{
  struct Case
  {
    int rate, lateUsec, acts;
  } cases[] = {
    {100, 1000000, 25},                                                  // 250 ms of acts; the other 750 ms are dropped
    {100, 250000, 25}, {100, 90000, 9}, {100, 9999, 0}, {2, 5000000, 2}, // two act intervals at low rates
    {4, 600000, 2}, {5, 5000000, 1},                                     // 250 ms at 5 acts a second
  };
  for (const Case &c : cases)
  {
    set_game_act_rate(c.rate);
    reset_work_cycle_timers();
    scene.acts = 0;
    FakeClock::advance(c.lateUsec);
    work_cycle_frame();
    EXPECT_EQ(scene.acts, c.acts) << c.rate << " acts/s, " << c.lateUsec << " us late";
    if (c.lateUsec > 250000)
    {
      // The timers were reset: the next act is one interval away.
      scene.acts = 0;
      FakeClock::advance(workcycle::act_interval_usec - 1);
      work_cycle_frame();
      EXPECT_EQ(scene.acts, 0);
      FakeClock::advance(1);
      work_cycle_frame();
      EXPECT_EQ(scene.acts, 1);
    }
  }
}

TEST_F(Loop, GameTimeFollowsActsAndTimeSpeed)
{
  start_video();
  set_game_act_rate(100);
  reset_work_cycle_timers();
  workcycle::time_speed = 2.f;
  FakeClock::advance(30000);
  work_cycle_frame();
  EXPECT_EQ(scene.acts, 3);
  EXPECT_EQ(scene.beforeDraws, 1);
  EXPECT_NEAR(scene.lastGameTime, 0.06f, 1e-6);
  EXPECT_EQ(scene.lastElapsed, 30000u);
  EXPECT_EQ(workcycle::game_time, 0.f); // handed to the draw
  workcycle::time_speed = 1.f;
}

TEST_F(Loop, NoDriverNoDraw)
{
  set_game_act_rate(100);
  reset_work_cycle_timers();
  FakeClock::advance(20000);
  work_cycle_frame();
  EXPECT_EQ(scene.acts, 2);
  EXPECT_EQ(scene.beforeDraws, 0);
  EXPECT_EQ(scene.draws, 0);
}

TEST_F(Loop, VariableRateActsOncePerPass)
{
  set_game_act_rate(-30);
  struct Case
  {
    int sinceUsec;
    float actTime;
    int rate;
  } cases[] = {
    {2000000, 0.1f, 10},  // a stall counts as 100 ms
    {50, 0.0001f, 10000}, // at least 100 µs
    {33333, 0.033333f, 30},
    {100000, 0.1f, 10},
  };
  for (const Case &c : cases)
  {
    reset_work_cycle_timers();
    scene.acts = 0;
    FakeClock::advance(c.sinceUsec);
    work_cycle_frame();
    EXPECT_EQ(scene.acts, 1);
    EXPECT_NEAR(workcycle::act_time, c.actTime, 1e-6) << c.sinceUsec;
    EXPECT_EQ(workcycle::act_rate, c.rate) << c.sinceUsec;
  }
}

TEST_F(Loop, FixedActsPerFrameDrawAfterExactlyThatMany)
{
  start_video();
  set_game_act_rate(100);
  workcycle::fixed_act_per_frame = 3;
  workcycle::acts_since_draw = 0;
  reset_work_cycle_timers();
  for (int i = 1; i <= 2; i++)
  {
    FakeClock::advance(10000);
    work_cycle_frame();
    EXPECT_EQ(scene.acts, i);
    EXPECT_EQ(scene.beforeDraws, 0);
  }
  FakeClock::advance(10000);
  work_cycle_frame();
  EXPECT_EQ(scene.acts, 3);
  EXPECT_EQ(scene.beforeDraws, 1);
  EXPECT_EQ(scene.draws, 1);
  EXPECT_EQ(scene.lastElapsed, 30000u);
  EXPECT_NEAR(scene.lastGameTime, 0.03f, 1e-6);
  // Five due steps: three acts, two steps consumed without acting, then the draw.
  FakeClock::advance(50000);
  work_cycle_frame();
  EXPECT_EQ(scene.acts, 6);
  EXPECT_EQ(scene.draws, 2);
}

TEST_F(Loop, DrawnFrameIsPresentedByTheNextDrawingPass)
{
  start_video();
  set_game_act_rate(100);
  reset_work_cycle_timers();
  int frames = frame_counter;
  FakeClock::advance(10000);
  work_cycle_frame();
  EXPECT_EQ(scene.draws, 1);
  EXPECT_EQ(frame_counter, frames); // the lazy present does nothing
  FakeClock::advance(10000);
  work_cycle_frame();
  EXPECT_EQ(scene.draws, 2);
  EXPECT_EQ(frame_counter, frames + 1);
  // Suppressed: reported as presented, the driver is not asked, drawing goes on.
  suppress_present(true);
  FakeClock::advance(10000);
  work_cycle_frame();
  EXPECT_TRUE(work_cycle_present(true));
  EXPECT_EQ(scene.draws, 3);
  EXPECT_EQ(frame_counter, frames + 1);
  suppress_present(false);
  EXPECT_TRUE(work_cycle_present_now());
  EXPECT_EQ(frame_counter, frames + 2);
}

TEST_F(Loop, DrawGateDrawsOnlyWhenAskedAndPresentsAtOnce)
{
  start_video();
  set_game_act_rate(-30);
  static std::vector<bool> answers;
  answers = {false, true, false, false, true, true};
  set_work_cycle_draw_gate([] {
    const bool due = !answers.empty() && answers.front();
    if (!answers.empty())
      answers.erase(answers.begin());
    return due;
  });
  reset_work_cycle_timers();
  const int frames = frame_counter;
  int expected = 0;
  for (bool due : std::vector<bool>(answers))
  {
    FakeClock::advance(33333);
    work_cycle_frame();
    expected += due;
    // The acts go on every pass; a frame drawn on demand is on the screen in the same pass.
    EXPECT_EQ(scene.draws, expected);
    EXPECT_EQ(frame_counter, frames + expected);
  }
  EXPECT_EQ(scene.acts, 6);
  set_work_cycle_draw_gate(nullptr);
  FakeClock::advance(33333);
  work_cycle_frame();
  EXPECT_EQ(scene.draws, expected + 1) << "without a gate every pass draws";
}

TEST_F(Loop, FrameLimiterInFixedMode)
{
  start_video();
  set_game_act_rate(100);
  workcycle::limit_fps = true;
  reset_work_cycle_timers();
  FakeClock::advance(10000);
  work_cycle_frame(); // draws
  ASSERT_EQ(scene.draws, 1);
  FakeClock::sleeps().clear();
  FakeClock::advance(4000); // under half an act interval since the draw
  work_cycle_frame();
  EXPECT_EQ(scene.draws, 1);
  EXPECT_EQ(FakeClock::sleeps(), std::vector<int>{0});
}

TEST_F(Loop, FrameLimiterInVariableModeSleepsUntilDue)
{
  start_video();
  set_game_act_rate(-30);
  workcycle::limit_fps = true;
  reset_work_cycle_timers();
  FakeClock::advance(40000);
  work_cycle_frame();
  ASSERT_EQ(scene.draws, 1);
  FakeClock::sleeps().clear();
  FakeClock::advance(1000);
  work_cycle_frame();
  // One sleep up to half the target frame time (16666 µs after the draw), not a spin.
  EXPECT_EQ(FakeClock::sleeps(), std::vector<int>{16});
  EXPECT_EQ(scene.draws, 2);
}

TEST_F(Loop, InactiveFullScreenIdles)
{
  static int inactiveCalls = 0;
  WorkCycleHooks h = {};
  h.inactive = [] { inactiveCalls++; };
  add_work_cycle_hooks(h);
  workcycle::windowed = false;
  workcycle::app_active = false;
  workcycle::idle_when_inactive = true;
  FakeClock::advance(50000);
  work_cycle_frame();
  EXPECT_EQ(scene.acts, 0);
  EXPECT_EQ(inactiveCalls, 1);
  EXPECT_EQ(FakeClock::sleeps(), std::vector<int>{200});
  EXPECT_EQ(work_cycle_usec_since_draw(), 0); // timers reset after the sleep
  // Without idling it acts but does not draw.
  workcycle::idle_when_inactive = false;
  start_video();
  workcycle::windowed = false;
  reset_work_cycle_timers();
  FakeClock::advance(20000);
  work_cycle_frame();
  EXPECT_EQ(scene.acts, 2);
  EXPECT_EQ(scene.draws, 0);
  workcycle::app_active = true;
  workcycle::windowed = true;
  remove_work_cycle_hooks(h);
}

namespace
{
struct Refusing : CountingScene
{
  VyxorGameScene *refuseWith = nullptr;
  bool refuseDeselect = false, refuseSelect = false;
  std::vector<std::string> *events = nullptr;
  const char *name = "";
  void sceneSelected(VyxorGameScene *) override
  {
    events->push_back(std::string(name) + " selected");
    if (refuseSelect)
      select_game_scene(refuseWith);
  }
  void sceneDeselected(VyxorGameScene *) override
  {
    events->push_back(std::string(name) + " deselected");
    if (refuseDeselect)
      select_game_scene(this);
  }
};
} // namespace

TEST(SceneSelection, Protocol)
{
  select_game_scene(nullptr);
  std::vector<std::string> ev;
  Refusing a, b;
  a.events = b.events = &ev;
  a.name = "a";
  b.name = "b";
  select_game_scene(&a);
  EXPECT_EQ(get_current_game_scene(), &a);
  EXPECT_EQ(ev, (std::vector<std::string>{"a selected"}));
  select_game_scene(&a); // already current: nothing
  EXPECT_EQ(ev.size(), 1u);

  // a refuses to go by selecting itself from sceneDeselected.
  ev.clear();
  wctest::LogLines log;
  a.refuseDeselect = true;
  select_game_scene(&b);
  EXPECT_EQ(get_current_game_scene(), &a);
  EXPECT_EQ(ev, (std::vector<std::string>{"a deselected"}));
  EXPECT_TRUE(log.has("rejected change to"));
  a.refuseDeselect = false;

  // b refuses to come; with the old scene kept during the change, a is selected again.
  ev.clear();
  b.refuseSelect = true;
  select_game_scene(&b, true);
  EXPECT_EQ(get_current_game_scene(), &a);
  EXPECT_EQ(ev, (std::vector<std::string>{"a deselected", "b selected", "a selected"}));
  EXPECT_TRUE(log.has("rejected change from"));

  // Without keeping the old one, a refused change leaves no scene.
  ev.clear();
  select_game_scene(&b, false);
  EXPECT_EQ(get_current_game_scene(), nullptr);
  b.refuseSelect = false;
  select_game_scene(&b);
  EXPECT_EQ(get_current_game_scene(), &b);
  select_game_scene(nullptr);
  EXPECT_EQ(get_current_game_scene(), nullptr);
}

TEST(SceneSelection, RendererDefaultsAndReplacement)
{
  struct R : IVyxorGameSceneRenderer
  {
    int n = 0;
    void renderScene(VyxorGameScene *) override { n++; }
  } r;
  IVyxorGameSceneRenderer *def = get_game_scene_renderer();
  ASSERT_NE(def, nullptr);
  set_game_scene_renderer(&r);
  EXPECT_EQ(get_game_scene_renderer(), &r);
  set_game_scene_renderer(nullptr);
  EXPECT_EQ(get_game_scene_renderer(), def);
  CountingScene s;
  def->renderScene(&s);
  EXPECT_EQ(s.draws, 1);
}
