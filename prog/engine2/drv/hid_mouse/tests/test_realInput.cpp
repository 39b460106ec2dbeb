// Real input end to end: a window of the platform layer under a private Xvfb, xdotool typing,
// moving, clicking and turning the wheel, the layer's event pump turning it into window
// messages, and the keyboard and mouse devices reporting to their clients.
// test labels: window tsan
#include <3d/vx_platformWindow.h>
#include <gtest/gtest.h>
#include <humanInput/vx_keyboard.h>
#include <humanInput/vx_mouse.h>
#include <osApiWrappers/vx_wndMessages.h>
#include <osApiWrappers/vx_wndProcComponent.h>
#include <workCycle/vx_initVideo.h>
#include <workCycle/vx_workCycle.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <xvfbServer.h>

using namespace HumanInput;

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
  hooks.acquireAllDevices = acquire_all_devices;
  hooks.resetDeviceStates = reset_device_states;
  hooks.updateInputDevices = update_input_devices;
  return hooks;
}

bool xdo(const std::string &args) { return vxtest::run_x_command("xdotool " + args + " && echo ok") == "ok\n"; }

struct Recorder : IGenKeyboardClient, IGenPointingClient
{
  std::vector<std::string> calls;
  uint32_t shiftsAtDown = 0;
  void keyDown(IGenKeyboard *k, int key, bool repeat, wchar_t ch) override
  {
    shiftsAtDown = k->getRawState().shifts;
    calls.push_back("down " + std::to_string(key) + (repeat ? " r " : " - ") + std::to_string(int(ch)));
  }
  void keyUp(IGenKeyboard *, int key) override { calls.push_back("up " + std::to_string(key)); }
  void mouseButtonDown(IGenPointing *, int b) override { calls.push_back("press " + std::to_string(b)); }
  void mouseButtonUp(IGenPointing *, int b) override { calls.push_back("release " + std::to_string(b)); }
  void mouseWheel(IGenPointing *, int a) override { calls.push_back("wheel " + std::to_string(a)); }
  bool has(const std::string &c) const
  {
    for (const std::string &s : calls)
      if (s == c)
        return true;
    return false;
  }
};

class RealInput : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(vxwnd::init()) << vxwnd::last_error();
    vxwnd::WindowDesc desc = {"vx input", true, 100, 100, 400, 300};
    ASSERT_TRUE(vxwnd::create_window(desc)) << vxwnd::last_error();
    vxwnd::show_window();
    // The main window's own handler, with the frame loop's input hooks as the launcher sets them.
    vxwnd::set_window_proc(main_wnd_proc);
    add_work_cycle_hooks(input_hooks());
    keyboard_class_drv = create_keyboard_class_driver();
    pointing_class_drv = create_mouse_class_driver();
    keyboard_class_drv->useDefClient(&rec);
    pointing_class_drv->useDefClient(&rec);
    std::string id = std::to_string(vxwnd::native_window_id());
    // An absolute move is a warp, which SDL's position outside the event stream does not
    // follow; the relative step after it (and every later move) passes through the server's
    // input path like a real mouse.
    ASSERT_TRUE(xdo("mousemove 299 249 mousemove_relative 1 1"));
    ASSERT_TRUE(xdo("windowfocus --sync " + id));
    settle();
    rec.calls.clear();
  }
  void TearDown() override
  {
    remove_work_cycle_hooks(input_hooks());
    destroy_all_class_drivers();
    vxwnd::set_window_proc(nullptr);
    vxwnd::destroy_window();
  }
  static void settle()
  {
    for (int i = 0; i < 10; i++)
    {
      vxwnd::pump_events();
      usleep(20000);
    }
  }
  // Pumps until the client has seen the call (bounded).
  bool pumpUntil(const std::string &call)
  {
    for (int i = 0; i < 250; i++)
    {
      vxwnd::pump_events();
      if (rec.has(call))
        return true;
      usleep(20000);
    }
    return false;
  }
  Recorder rec;
};
} // namespace

TEST_F(RealInput, TypedKeys)
{
  struct Case
  {
    const char *keys;
    std::vector<std::string> downs; // in order
    std::vector<std::string> ups;   // in any order (xdotool lets modifiers go first)
    uint32_t shifts;                // at the last key-down
  } cases[] = {
    {"key a", {"down 30 - 97"}, {"up 30"}, KBD_OTHER},
    {"key shift+b", {"down 42 - 0", "down 48 - 66"}, {"up 48", "up 42"}, KBD_SHIFT_L | KBD_OTHER},
    {"key ctrl+c", {"down 29 - 0", "down 46 - 0"}, {"up 46", "up 29"}, KBD_CTRL | KBD_OTHER},
    {"key Control_R", {"down 157 - 0"}, {"up 157"}, KBD_CTRL},
    {"key Return", {"down 28 - 0"}, {"up 28"}, KBD_OTHER},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.keys);
    rec.calls.clear();
    ASSERT_TRUE(xdo(c.keys));
    for (const std::string &u : c.ups)
      ASSERT_TRUE(pumpUntil(u)) << u;
    // Given a modifier's key name, xdotool presses the modifier too: X itself then sends the
    // left key around the right one (xev shows Control_L and Control_R for Control_R, Alt_L
    // and Alt_R for Alt_R). Only the keys of the case count here; OneKeyIsOneEngineKey below
    // presses the keys by their codes.
    std::vector<std::string> downs;
    for (const std::string &s : rec.calls)
      for (const std::string &want : c.downs)
        if (s == want)
          downs.push_back(s);
    EXPECT_EQ(downs, c.downs);
    EXPECT_EQ(rec.shiftsAtDown & c.shifts, c.shifts);
  }
  EXPECT_EQ(keyboard_class_drv->getDevice(0)->getRawState().shifts, 0u) << "every key came up";
}

// Keys pressed by their X key codes (those of Xvfb's default map), so that X sends that key
// alone: each arrives as one engine key with its own modifier bit.
TEST_F(RealInput, OneKeyIsOneEngineKey)
{
  struct Case
  {
    const char *keys;
    int key;
    uint32_t shifts; // at its key-down, exactly
  } cases[] = {
    {"key 105", DKEY_RCONTROL, KBD_CTRL}, // Control_R
    {"key 108", DKEY_RALT, KBD_ALT_R},    // Alt_R
    {"key 37", 29, KBD_CTRL},             // Control_L
    {"key 64", 56, KBD_ALT_L},            // Alt_L
    {"key 62", 54, KBD_SHIFT_R},          // Shift_R
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.keys);
    rec.calls.clear();
    ASSERT_TRUE(xdo(c.keys));
    const std::string down = "down " + std::to_string(c.key) + " - 0", up = "up " + std::to_string(c.key);
    ASSERT_TRUE(pumpUntil(up));
    settle();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{down, up}));
    EXPECT_EQ(rec.shiftsAtDown, c.shifts);
    EXPECT_EQ(keyboard_class_drv->getDevice(0)->getRawState().shifts, 0u);
  }
}

TEST_F(RealInput, HeldKeysComeUpWhenTheWindowLosesFocus)
{
  ASSERT_TRUE(xdo("keydown shift keydown a"));
  ASSERT_TRUE(pumpUntil("down 30 - 65"));
  rec.calls.clear();
  std::string root = vxtest::run_x_command("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
  while (!root.empty() && root.back() == '\n')
    root.pop_back();
  ASSERT_FALSE(root.empty());
  ASSERT_TRUE(xdo("windowfocus --sync " + root));
  ASSERT_TRUE(pumpUntil("up 42"));
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"up 30", "up 42"})) << "ascending key order";
  EXPECT_EQ(global_kbd_state.shifts, 0u);
  xdo("keyup a keyup shift");
  settle();
}

TEST_F(RealInput, MouseButtonsWheelAndPosition)
{
  IGenPointing *m = pointing_class_drv->getDevice(0);
  ASSERT_TRUE(xdo("mousemove_relative -- -150 -90")); // to (150, 160)
  for (int i = 0; i < 250 && m->getRawState().x != 50; i++)
  {
    vxwnd::pump_events();
    usleep(20000);
  }
  EXPECT_EQ(m->getRawState().x, 50);
  EXPECT_EQ(m->getRawState().y, 60);
  EXPECT_EQ(global_pnt_state.x, 50);

  struct Case
  {
    const char *action, *call;
  } cases[] = {
    {"click 1", "release 0"},
    {"click 3", "release 1"},
    {"click 2", "release 2"},
    {"click 4", "wheel 100"}, // one notch away from the user: the GUI's "up"
    {"click 5", "wheel -100"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.action);
    rec.calls.clear();
    ASSERT_TRUE(xdo(c.action));
    EXPECT_TRUE(pumpUntil(c.call));
  }
  EXPECT_EQ(m->getRawState().buttons, 0u);
  EXPECT_EQ(m->getRawState().deltaZ, 0) << "-100 and +100";

  // Pressed inside, moved out and released there: the release is still reported.
  rec.calls.clear();
  ASSERT_TRUE(xdo("mousedown 1"));
  ASSERT_TRUE(pumpUntil("press 0"));
  ASSERT_TRUE(xdo("mousemove_relative -- -120 -120"));
  ASSERT_TRUE(xdo("mouseup 1"));
  EXPECT_TRUE(pumpUntil("release 0"));
  EXPECT_LT(m->getRawState().x, 0);
  EXPECT_FALSE(m->isPointerOverWindow());
}
