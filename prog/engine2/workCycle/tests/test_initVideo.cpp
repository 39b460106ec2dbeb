// Video start-up as a start-up procedure (settings, window mode, first frame, texture values,
// failures, restarts) and the main window's handler of activation, on the offscreen GL.
#include <3d/vx_drv3d.h>
#include <3d/vx_glInfo.h>
#include <3d/vx_platformWindow.h>
#include <3d/vx_texMemHooks.h>
#include <osApiWrappers/vx_appActive.h>
#include <osApiWrappers/vx_wndMessages.h>
#include <osApiWrappers/vx_wndProcComponent.h>
#include <startup/vx_restart.h>
#include <workCycle/vx_initVideo.h>
#include <workCycle/vx_workCycle.h>

#include "internal/workCycleState.h"
#include "workCycleTestUtil.h"

#include <gtest/gtest.h>

using wctest::set_settings;

namespace
{
// Counts kept at file scope because the hooks are plain function pointers, so their lambdas can
// capture nothing. Tests zero them before the step they measure.
int acquires = 0, resets = 0;
float gamma_set = -1.f;

// Clears the hook lists first, so handlers left by other tests do not run alongside these.
void install_hooks()
{
  WorkCycleHooks h{};
  h.acquireAllDevices = [] { acquires++; };
  // A call with false would add 100, so an expected count of 1 also checks the argument.
  h.resetDeviceStates = [](bool report) { resets += report ? 1 : 100; };
  h.setDisplayGamma = [](float g) { gamma_set = g; };
  clear_work_cycle_hooks();
  add_work_cycle_hooks(h);
}

// Starts the "video" procedure with these settings and mode; stops it at the end of the scope.
struct Video
{
  // Settings and hooks come before the start because onStartUp reads the former and calls
  // setDisplayGamma. The default mode of 1 asks for a window whatever the settings say.
  Video(const char *blk, int mode = 1, const char *title = "initVideo test")
  {
    set_settings(blk);
    install_hooks();
    vyxor_init_video("", 0, nullptr, title, mode, nullptr);
    start_registered_subsystems();
  }
  // Without this the next start would find the driver already created and fail.
  ~Video() { shutdown_restart_procs(RESTART_ALL); }
};
} // namespace

TEST(InitVideo, WindowModeFromArgumentOrSettings)
{
  struct Case
  {
    const char *blk;
    int mode;
    bool windowed;
  } cases[] = {
    {"mode:t=\"fullscreen\";", -1, false},
    {"mode:t=\"Fullscreen\";", -1, true}, // the compare is exact
    {"mode:t=\"windowed\";", -1, true},
    {"", -1, false}, // the default is full screen
    {"mode:t=\"fullscreen\";", 1, true},
    {"mode:t=\"windowed\";", 0, false},
  };
  for (const Case &c : cases)
  {
    char blk[256];
    // The window and the virtual screen differ in size, so the window's size shows the mode in
    // effect: 64x48 when windowed, 320x240 in full screen.
    snprintf(blk, sizeof(blk), "video{%s resolution:t=\"64x48\"; maxThreads:i=1; virtualScreen:ip2=320,240}", c.blk);
    Video v(blk, c.mode);
    ASSERT_TRUE(d3d::is_inited()) << c.blk;
    EXPECT_EQ(workcycle::windowed, c.windowed) << c.blk << " mode " << c.mode;
    int w = 0, h = 0;
    vxwnd::get_window_size(w, h);
    EXPECT_EQ(w, c.windowed ? 64 : 320) << c.blk;
    EXPECT_EQ(h, c.windowed ? 48 : 240) << c.blk;
  }
  // One window is still there after the last shutdown, and the six starts have not piled up more.
  EXPECT_EQ(vxwnd::window_count(), 1);
}

TEST(InitVideo, WorkCycleSettings)
{
  {
    wctest::LogLines log;
    Video v("workcycle{act_rate:i=-30; fixed_act_per_frame:i=4} video{resolution:t=\"32x32\"}");
    EXPECT_TRUE(log.has("workcycle setup: variable act rate, target 30 frames/sec"));
    EXPECT_TRUE(log.has("workcycle setup: fixed_act_per_frame is incompatible with variable act rate"));
    EXPECT_EQ(get_game_act_rate(), -30);
    // A variable rate with a fixed count would never draw: the count is dropped.
    EXPECT_EQ(workcycle::fixed_act_per_frame, 0);
    wctest::FakeClock::install();
    // The timers must restart after the clock is swapped, or they would hold times of the other
    // clock. Each 40000 µs step then exceeds the 33333 µs target, so all three passes act and
    // draw.
    reset_work_cycle_timers();
    wctest::CountingScene scene;
    select_game_scene(&scene);
    for (int i = 0; i < 3; i++)
    {
      wctest::FakeClock::advance(40000);
      work_cycle_frame();
    }
    EXPECT_EQ(scene.acts, 3);
    EXPECT_EQ(scene.draws, 3);
    // The scene is a local, so it must be deselected before the block ends.
    select_game_scene(nullptr);
    set_work_cycle_clock(nullptr);
  }
  {
    wctest::LogLines log;
    // At 60 acts/sec target_frame_usec is 0, so the count of 2 is accepted.
    Video v("workcycle{act_rate:i=60; fixed_act_per_frame:i=2} graphics{limitfps:b=yes} video{resolution:t=\"32x32\"}");
    EXPECT_TRUE(log.has("workcycle setup: 60 acts/sec"));
    EXPECT_TRUE(log.has("workcycle setup: fixed 2 acts/frame"));
    EXPECT_EQ(workcycle::fixed_act_per_frame, 2);
    EXPECT_TRUE(workcycle::limit_fps);
  }
  // These globals outlive the start, so they are put back for the tests that follow.
  workcycle::fixed_act_per_frame = 0;
  workcycle::limit_fps = false;
  set_game_act_rate(100);
}

TEST(InitVideo, FirstFrameAndTextureValues)
{
  struct Case
  {
    const char *graphics;
    int quality, aniso;
    float gamma;
  } cases[] = {
    {"graphics{texquality:t=\"HIGH\"}", 0, 1, 1.f}, {"graphics{texquality:t=\"low\"; anisotropy:i=8}", 2, 8, 1.f},
    {"graphics{texquality:t=\"UltraLow\"; anisotropy:i=0}", 3, 1, 1.f},
    {"graphics{texquality:t=\"ultra\"; anisotropy:r=4.5}", 3, 4, 1.f}, // an unknown word keeps the level
    {"graphics{texquality:t=\"medium\"; gamma:r=1.8}", 1, 1, 1.8f},
    {"graphics{} video{gamma:r=2.2}", 1, 1, 2.2f}, // no word keeps it too; video's gamma is the default
  };
  // The order of the rows matters, since tex_quality carries over from one start to the next:
  // "ultra" still sees the 3 of the "UltraLow" row, and the last row sees the 1 of "medium".
  for (const Case &c : cases)
  {
    char blk[256];
    // The last row ends up with two video blocks; its expected gamma of 2.2 comes from the first.
    snprintf(blk, sizeof(blk), "%s video{resolution:t=\"32x32\"; maxThreads:i=1}", c.graphics);
    int frames = frame_counter;
    Video v(blk);
    EXPECT_EQ(tex_quality, c.quality) << c.graphics;
    EXPECT_EQ(anisotropy_base, c.aniso) << c.graphics;
    EXPECT_FLOAT_EQ(gamma_set, c.gamma) << c.graphics;
    EXPECT_EQ(frame_counter, frames + 1) << "the first frame is presented";
    EXPECT_FALSE(is_video_startup_in_progress());
  }
}

TEST(InitVideo, FailuresAreLoggedWhenNotFatal)
{
  // The driver is already there: init_driver refuses.
  set_settings("video{resolution:t=\"32x32\"}");
  ASSERT_TRUE(d3d::init_driver());
  bool windowed = true;
  void *wnd = nullptr;
  ASSERT_TRUE(d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, "x", nullptr, nullptr));
  wctest::LogLines log;
  {
    Video v("video{fatalOnInitFailure:b=no; resolution:t=\"32x32\"}");
    EXPECT_TRUE(log.has("Error initializing 3D driver:\n"));
    EXPECT_TRUE(log.has("Driver is already created"));
    EXPECT_TRUE(is_video_startup_in_progress()); // stays set after a failure
  }
  // The failed start left this set, which would keep main_wnd_proc from changing app_active in
  // later tests.
  workcycle::video_startup_in_progress = false;
  // Fatal by default.
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  // The threadsafe style runs the test again in a new process, so the statement creates the driver
  // itself. init_driver then refuses inside onStartUp, and with fatalOnInitFailure at its default
  // of true the process exits with code 1.
  EXPECT_EXIT(
    {
      set_settings("video{resolution:t=\"32x32\"}");
      d3d::init_driver();
      d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, "x", nullptr, nullptr);
      vyxor_init_video("", 0, nullptr, "x", 1, nullptr);
      start_registered_subsystems();
    },
    ::testing::ExitedWithCode(1), "");
}

TEST(InitVideo, RestartFromTheFrameLoop)
{
  Video v("video{resolution:t=\"40x30\"; maxThreads:i=2}");
  int contexts = d3d::get_context_count();
  EXPECT_EQ(contexts, 2);
  wctest::LogLines log;
  // The restart happens inside work_cycle_frame; set_restart_flags only asks for it. Three rounds
  // would expose a window or context left behind by each: the counts must stay at 1 and 2.
  for (int i = 0; i < 3; i++)
  {
    set_restart_flags(RESTART_FLAG_PENDING | 1);
    work_cycle_frame();
  }
  EXPECT_EQ(log.count("Restarting..."), 3);
  EXPECT_TRUE(d3d::is_inited());
  EXPECT_EQ(vxwnd::window_count(), 1);
  EXPECT_EQ(d3d::get_context_count(), contexts);
  EXPECT_EQ(vxwnd::context_count(), contexts);
}

TEST(MainWndProc, Activation)
{
  install_hooks();
  struct Case
  {
    const char *what;
    bool activeBefore, startup;
    uintptr_t wparam;
    bool activeAfter;
    int acquires, resets;
    const char *line;
  } cases[] = {
    {"activated by a click", false, false, WNDMSG_CLICK_ACTIVE, true, 1, 0, "activate"},
    {"activated", false, false, WNDMSG_ACTIVE, true, 1, 0, "activate"},
    {"deactivated", true, false, 0, false, 0, 1, "activate-"},
    {"activated while starting", false, true, WNDMSG_CLICK_ACTIVE, false, 1, 0, nullptr},
    {"deactivated while inactive", false, false, 0, false, 0, 1, nullptr},
    {"activated while active", true, false, WNDMSG_ACTIVE, true, 1, 0, nullptr},
    {"another value", false, false, 5, false, 1, 0, nullptr},
    // Not 0, but 0 in its low 32 bits: both the acquire and the reset.
    {"high bits only", true, false, uintptr_t(1) << 40, true, 1, 1, nullptr},
  };
  for (const Case &c : cases)
  {
    workcycle::app_active = application_active = c.activeBefore;
    workcycle::video_startup_in_progress = c.startup;
    acquires = resets = 0;
    wctest::LogLines log;
    EXPECT_EQ(main_wnd_proc(nullptr, WNDMSG_ACTIVATE, c.wparam, 0), 0) << c.what;
    EXPECT_EQ(workcycle::app_active, c.activeAfter) << c.what;
    EXPECT_EQ(application_active, c.activeAfter) << c.what;
    EXPECT_EQ(acquires, c.acquires) << c.what;
    EXPECT_EQ(resets, c.resets) << c.what;
    // "activate" is also the start of "activate-", so its absence rules out both messages.
    if (c.line)
      EXPECT_TRUE(log.has(c.line)) << c.what;
    else
      EXPECT_FALSE(log.has("activate")) << c.what;
  }
  workcycle::video_startup_in_progress = false;
  workcycle::app_active = application_active = true;
}

TEST(MainWndProc, ComponentsSeeMessagesFirst)
{
  install_hooks();
  struct Component : IWndProcComponent
  {
    int seen = 0;
    int answer = PROCEED_OTHER_COMPONENTS;
    int processMessage(void *, unsigned msg, uintptr_t, intptr_t, intptr_t &result) override
    {
      seen++;
      // Written on either answer, but main_wnd_proc uses it only when the component stops the
      // message. The key message therefore returns 0, while WNDMSG_ACTIVATE, which is 6, returns
      // 60.
      result = intptr_t(msg) * 10;
      return answer;
    }
  } comp;
  add_wnd_proc_component(&comp);
  acquires = 0;
  EXPECT_EQ(main_wnd_proc(nullptr, WNDMSG_KEY_DOWN, 0x00, 'a'), 0);
  EXPECT_EQ(comp.seen, 1);
  comp.answer = IWndProcComponent::IMMEDIATE_RETURN;
  EXPECT_EQ(main_wnd_proc(nullptr, WNDMSG_ACTIVATE, 1, 0), 60);
  EXPECT_EQ(acquires, 0); // handled: the window's own handling is skipped
  // comp is a local, so it must leave the component list before the test ends.
  del_wnd_proc_component(&comp);
}

TEST(MainWndProc, PumpedEventsReachComponentsAndActivation)
{
  Video v("video{resolution:t=\"32x32\"}", 0); // full screen: deactivation makes the pass inactive
  struct Component : IWndProcComponent
  {
    std::vector<unsigned> msgs;
    int processMessage(void *, unsigned msg, uintptr_t, intptr_t, intptr_t &) override
    {
      msgs.push_back(msg);
      return PROCEED_OTHER_COMPONENTS;
    }
  } comp;
  add_wnd_proc_component(&comp);
  vxwnd::InputEvent e{};
  e.kind = vxwnd::InputEvent::KEY_DOWN;
  e.scancode = 4; // A
  ASSERT_TRUE(vxwnd::post_event(e));
  e.kind = vxwnd::InputEvent::FOCUS_LOST;
  ASSERT_TRUE(vxwnd::post_event(e));
  // Zeroed after the start, whose own event pump may have run the hook.
  resets = 0;
  // One call delivers both posted events in order. The lost focus arrives as WNDMSG_ACTIVATE with
  // a wparam of 0, which resets the devices and clears application_active.
  process_os_events(false);
  EXPECT_EQ(comp.msgs, (std::vector<unsigned>{WNDMSG_KEY_DOWN, WNDMSG_ACTIVATE}));
  EXPECT_FALSE(application_active);
  EXPECT_EQ(resets, 1);
  // callbacks_only leaves the platform queue alone.
  e.kind = vxwnd::InputEvent::FOCUS_GAINED;
  ASSERT_TRUE(vxwnd::post_event(e));
  // The gained focus is still waiting for the full call after this one, which also leaves the
  // application active for later tests.
  process_os_events(true);
  EXPECT_FALSE(application_active);
  process_os_events(false);
  EXPECT_TRUE(application_active);
  del_wnd_proc_component(&comp);
}
