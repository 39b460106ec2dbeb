// Real input end to end: the main window under a private Xvfb, with a scene over its content,
// xdotool moving, clicking, double-clicking and typing into it, the platform's event pump and
// the keyboard and mouse drivers, and a viewer that forwards their events to the scene. (The
// window gets no GL context: what the scene hears does not depend on drawing.)
// test labels: tsan
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestInput.h>
#include <guiTestViewer.h>
#include <xvfbServer.h>

#include <3d/vx_platformWindow.h>
#include <humanInput/vx_keyboard.h>
#include <humanInput/vx_mouse.h>
#include <ioSys/vx_dataBlock.h>
#include <workCycle/vx_initVideo.h>
#include <workCycle/vx_workCycle.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdlib.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace vxgui;
using vxgui_test::add_input_box;
using vxgui_test::TestBehaviour;

namespace
{
vxtest::XvfbServer xserver;

class XvfbEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ASSERT_TRUE(xserver.start(800, 600)) << xserver.error();
    setenv("SDL_VIDEODRIVER", "x11", 1);
  }
  void TearDown() override
  {
    vxwnd::shutdown();
    xserver.stop();
  }
};
const auto *env = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

WorkCycleHooks input_hooks()
{
  WorkCycleHooks hooks = {};
  hooks.acquireAllDevices = HumanInput::acquire_all_devices;
  hooks.resetDeviceStates = HumanInput::reset_device_states;
  hooks.updateInputDevices = HumanInput::update_input_devices;
  return hooks;
}

bool xdo(const std::string &args) { return vxtest::run_x_command("xdotool " + args + " && echo ok") == "ok\n"; }

class RealSceneInput : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(vxwnd::init()) << vxwnd::last_error();
    ASSERT_STREQ(vxwnd::video_driver_name(), "x11");
    vxwnd::WindowDesc desc = {"scene input", true, 100, 100, 400, 300};
    ASSERT_TRUE(vxwnd::create_window(desc)) << vxwnd::last_error();
    vxwnd::show_window();
    // The main window's own handler, with the frame loop's input hooks as the launcher sets them.
    vxwnd::set_window_proc(main_wnd_proc);
    add_work_cycle_hooks(input_hooks());
    register_prop_names();
    register_event_names();
    for (TestBehaviour *b : {&button, &edit})
      ASSERT_TRUE(b->install());

    HumanInput::keyboard_class_drv = HumanInput::create_keyboard_class_driver();
    HumanInput::pointing_class_drv = HumanInput::create_mouse_class_driver();
    DataBlock settings;
    settings.setInt("double-click-time", 500);
    scene = std::make_unique<ObjScene>(&settings, 1 << 16);
    scene->userEventNotify = &events;
    scene->inputCallback = &input;
    scene->resetRoot();
    ok = add_input_box(*scene, scene->root, "button", 40, 40, 120, 60, {"real-button"},
      {{"id", "ok"}, {"input-transparent", "no"}, {"mouse-focusable", "yes"}});
    field = add_input_box(*scene, scene->root, "edit", 200, 40, 150, 40, {"real-edit"},
      {{"id", "field"}, {"input-transparent", "no"}, {"mouse-focusable", "yes"}});
    viewer = std::make_unique<vxgui_test::TestViewer>(*scene);
    viewer->connect();
    id = std::to_string(vxwnd::native_window_id());
    ASSERT_TRUE(xdo("windowfocus --sync " + id));
    frames(10);
    events.events.clear();
  }
  void TearDown() override
  {
    viewer.reset();
    scene.reset();
    release_key_names();
    HumanInput::destroy_all_class_drivers();
    remove_work_cycle_hooks(input_hooks());
    vxwnd::set_window_proc(nullptr);
    vxwnd::destroy_window();
  }
  // The viewer's frames: the pump, then the scene's act and its draw pass.
  void frames(int n)
  {
    for (int i = 0; i < n; i++)
    {
      vxwnd::pump_events();
      viewer->frame(0.016f);
      usleep(5000);
    }
  }
  // Runs xdotool on a thread while the frames go on, until it is done and pred holds (bounded).
  template <typename P>
  bool drive(const std::string &args, P pred)
  {
    std::atomic<int> done{0};
    std::thread t([&] { done = xdo(args) ? 1 : 2; });
    bool met = false;
    for (int i = 0; i < 2000 && !(done && met); i++)
    {
      frames(1);
      met = pred();
    }
    t.join();
    return done == 1 && met;
  }
  // The pointer to (x, y) of the window; the relative step makes X report a real motion.
  bool pointTo(int x, int y)
  {
    return drive("mousemove --window " + id + " " + std::to_string(x - 1) + " " + std::to_string(y - 1) +
                   " mousemove_relative 1 1",
      [&] { return scene->lastMouseX == x && scene->lastMouseY == y; });
  }
  int count(int event, Object *o) const
  {
    int n = 0;
    for (const auto &e : events.events)
      n += e.id == event && e.obj == o;
    return n;
  }

  vxgui_test::UserEventRecorder events;
  vxgui_test::InputRecorder input;
  TestBehaviour button{"real-button", BM_MOUSE_LEFT | BM_MOUSE_MOVE};
  TestBehaviour edit{"real-edit", BM_KEY_DOWN | BM_KEY_UP};
  std::unique_ptr<ObjScene> scene;
  std::unique_ptr<vxgui_test::TestViewer> viewer;
  Object *ok = nullptr, *field = nullptr;
  std::string id;
};
} // namespace

TEST_F(RealSceneInput, MovesAndClicksReachTheButton)
{
  ASSERT_TRUE(pointTo(60, 60)) << "last " << scene->lastMouseX << "," << scene->lastMouseY;
  EXPECT_EQ(count(EV_HOVER, ok), 1);
  EXPECT_TRUE(scene->isHovered(ok));
  EXPECT_GE(button.count("onMouseMove", ok), 1);
  ASSERT_TRUE(drive("click 1", [&] { return button.count("onMouseLeft", ok) >= 2; }));
  auto calls = button.callsOf("onMouseLeft");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].c, 0);
  EXPECT_EQ(calls[1].c, 1);
  EXPECT_EQ(calls[0].a, 60) << "the position in the scene";
  EXPECT_EQ(calls[0].b, 60);
  EXPECT_EQ(scene->selObj, ok) << "a mouse-focusable button takes the focus";
  EXPECT_EQ(count(EV_SET_FOCUS, ok), 1);

  ASSERT_TRUE(pointTo(300, 200));
  EXPECT_EQ(count(EV_UNHOVER, ok), 1);
  EXPECT_FALSE(scene->isHovered(ok));
}

TEST_F(RealSceneInput, DoubleClicksByTheirTiming)
{
  ASSERT_TRUE(pointTo(60, 60));
  struct Case
  {
    int delayMs; // between the two clicks, against a double-click time of 500 ms
    int dblClicks;
  } cases[] = {{100, 1}, {1000, 0}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.delayMs);
    events.events.clear();
    button.clearCalls();
    ASSERT_TRUE(drive("click --repeat 2 --delay " + std::to_string(c.delayMs) + " 1",
      [&] { return button.count("onMouseLeft", ok) >= 4; }));
    frames(3);
    EXPECT_EQ(count(EV_DBL_CLICK, ok), c.dblClicks);
    // Wait out the double-click time before the next pair.
    usleep(600000);
    frames(2);
  }
}

TEST_F(RealSceneInput, TypedKeysWithTheirCharacters)
{
  ASSERT_TRUE(pointTo(220, 50));
  ASSERT_TRUE(drive("click 1", [&] { return scene->selObj == field; }));
  input.events.clear();
  edit.clearCalls();
  ASSERT_TRUE(drive("type --delay 30 aB", [&] { return edit.count("onKey") >= 6; }));
  // The edit's behaviour does not take the keys, so the callback gets each press with its
  // character: a, then Shift and B.
  std::vector<std::pair<int, int>> presses;
  for (const auto &e : input.events)
    if (e.device == 'k' && e.type == 4)
      presses.push_back({e.button, e.y});
  EXPECT_EQ(presses, (std::vector<std::pair<int, int>>{{30, 'a'}, {42, 0}, {48, 'B'}}));
  std::vector<int> downs;
  for (const auto &c : edit.callsOf("onKey"))
    if (c.a == BM_KEY_DOWN && c.obj == field)
      downs.push_back(c.b);
  EXPECT_EQ(downs, (std::vector<int>{30, 42, 48})) << "the selected edit heard the keys";
  EXPECT_FALSE(is_key_down(30));
  EXPECT_FALSE(is_key_down(242)) << "Shift came up";
}
