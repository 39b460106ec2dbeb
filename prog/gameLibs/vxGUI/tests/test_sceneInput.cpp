// The scene input client: what it hands a scene's input entries for each driver event, in
// order, and what it does without a scene. A scene without a root passes its entries straight
// to its input callback, so the recorder sees the arguments the client gave. (The real drivers
// under a real X server feed the same client in test_realInput.)
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiSceneInput.h>

#include <guiTestCallbacks.h>
#include <guiTestJoystick.h>

#include <humanInput/vx_keyboard.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vxgui;
using Input = SceneInputClient::Input;

namespace
{
// Devices whose raw state the test sets; the client reads nothing else of them.
class StateKeyboard : public HumanInput::IGenKeyboard
{
public:
  const char *getName() const override { return "state keyboard"; }
  const HumanInput::KeyboardRawState &getRawState() const override { return state; }
  void setClient(HumanInput::IGenKeyboardClient *) override {}
  HumanInput::IGenKeyboardClient *getClient() const override { return nullptr; }
  void enableLayoutChange(bool) override {}
  void enableLocksChange(bool) override {}
  void clearState() override {}
  int getKeyCount() const override { return 256; }
  const char *getKeyName(int) const override { return "key"; }
  HumanInput::KeyboardRawState state = {};
};

class StateMouse : public HumanInput::IGenPointing
{
public:
  const char *getName() const override { return "state mouse"; }
  const HumanInput::PointingRawState &getRawState() const override { return state; }
  void setClient(HumanInput::IGenPointingClient *) override {}
  HumanInput::IGenPointingClient *getClient() const override { return nullptr; }
  void updatePosition() override {}
  int getButtonCount() const override { return 3; }
  const char *getButtonName(int) const override { return "button"; }
  void setRelativeMovementMode(bool) override {}
  bool getRelativeMovementMode() const override { return false; }
  void setClipRect(int, int, int, int) override {}
  void setPosition(int, int) override {}
  bool isPointerOverWindow() const override { return true; }
  void hideMouse(bool hide) override { hidden.push_back(hide); }
  bool isMouseHidden() const override { return !hidden.empty() && hidden.back(); }
  bool isLeftRightSwapped() const override { return false; }
  HumanInput::PointingRawState state = {};
  std::vector<bool> hidden; // every hideMouse call
};

class Host : public SceneInputClient
{
public:
  ObjScene *inputScene() override { return scene; }
  void inputArrived(Input input) override { arrived.push_back(input); }
  ObjScene *scene = nullptr;
  std::vector<Input> arrived;
};

class SceneInput : public ::testing::Test
{
protected:
  void SetUp() override
  {
    register_prop_names();
    register_event_names();
    pads.install();
    pads.add(&pad);
    init_joystick_input(JOY_INIT_DEFAULT_MAPPING, nullptr);
    scene = std::make_unique<ObjScene>(nullptr, 1 << 16);
    scene->inputCallback = &input;
  }
  void TearDown() override
  {
    host.disconnectDrivers();
    clear_joystick_list();
  }

  vxgui_test::FakeJoystickDriver pads;
  vxgui_test::FakeJoystick pad{"pad", "pad-1", 16, 1};
  std::unique_ptr<ObjScene> scene;
  vxgui_test::InputRecorder input;
  Host host;
  StateKeyboard kbd;
  StateMouse mouse;
};

TEST_F(SceneInput, EveryEventReachesTheSceneInOrderWithTheRecordedBits)
{
  host.scene = scene.get();
  kbd.state.shifts = HumanInput::KBD_SHIFT_L | HumanInput::KBD_CTRL | HumanInput::KBD_OTHER;
  mouse.state.x = -5.f; // left of the window: the 16-bit position keeps the sign
  mouse.state.y = 300.f;
  mouse.state.buttons = 0x1;
  pad.press(3);

  host.keyDown(&kbd, HumanInput::DKEY_A, false, L'a');
  host.keyUp(&kbd, HumanInput::DKEY_A);
  host.mouseMove(&mouse, 1, 1);
  host.mouseButtonDown(&mouse, 0);
  host.mouseButtonUp(&mouse, 0);
  host.mouseWheel(&mouse, -2);
  host.stateChanged(&pad, 0);

  struct Expected
  {
    char device;
    int type, button, x, y;
  } expected[] = {
    // key events: type, key, modifiers (the shift bits a record keeps), character
    {'k', 4, HumanInput::DKEY_A, HumanInput::KBD_SHIFT_L | HumanInput::KBD_CTRL, 'a'},
    {'k', 5, HumanInput::DKEY_A, HumanInput::KBD_SHIFT_L | HumanInput::KBD_CTRL, 0},
    // pointer events: type, button (the wheel's amount), x, y
    {'m', 0, 0, -5, 300},
    {'m', 1, 0, -5, 300},
    {'m', 2, 0, -5, 300},
    {'m', 3, -2, -5, 300},
  };
  const size_t n = sizeof(expected) / sizeof(expected[0]);
  ASSERT_EQ(input.events.size(), n + 1);
  for (size_t i = 0; i < n; i++)
  {
    SCOPED_TRACE(i);
    const vxgui_test::InputRecorder::Event &e = input.events[i];
    EXPECT_EQ(e.device, expected[i].device);
    EXPECT_EQ(e.type, expected[i].type);
    EXPECT_EQ(e.button, expected[i].button);
    EXPECT_EQ(e.x, expected[i].x);
    EXPECT_EQ(e.y, expected[i].y);
    if (e.device == 'm')
    {
      EXPECT_EQ(e.buttons, 1);
    }
  }
  // The pad that reported became the default one, and its press went to the scene.
  EXPECT_EQ(pads.getDefaultJoystick(), &pad);
  EXPECT_EQ(input.events[n].device, 'j');
  EXPECT_EQ(input.events[n].y, 1) << "reported as the default pad";
  const std::vector<Input> kinds = {Input::KEY, Input::KEY, Input::POINTER, Input::POINTER, Input::POINTER, Input::POINTER,
    Input::JOYSTICK};
  EXPECT_EQ(host.arrived, kinds);
  EXPECT_TRUE(mouse.hidden.empty()) << "a move leaves the pointer as it is by default";
}

TEST_F(SceneInput, WithoutASceneEventsAreDroppedAndTheDevicesNotAsked)
{
  // Null devices: asking one for its state would crash.
  host.keyDown(nullptr, HumanInput::DKEY_A, false, L'a');
  host.keyUp(nullptr, HumanInput::DKEY_A);
  host.mouseMove(nullptr, 1, 1);
  host.mouseButtonDown(nullptr, 0);
  host.mouseButtonUp(nullptr, 0);
  host.mouseWheel(nullptr, 1);
  host.stateChanged(nullptr, 0);
  EXPECT_TRUE(input.events.empty());
  EXPECT_EQ(pads.getDefaultJoystick(), nullptr);
  // A move without a scene is no input; everything else is, forwarded or not.
  const std::vector<Input> kinds = {Input::KEY, Input::KEY, Input::POINTER, Input::POINTER, Input::POINTER, Input::JOYSTICK};
  EXPECT_EQ(host.arrived, kinds);
}

TEST_F(SceneInput, AMoveShowsThePointerWhenAskedAndTheDriversAreJoinedAndLeft)
{
  host.scene = scene.get();
  host.showPointerOnMove = true;
  host.mouseMove(&mouse, 1, 0);
  host.mouseButtonDown(&mouse, 0);
  host.attached(&mouse);
  EXPECT_EQ(mouse.hidden, (std::vector<bool>{false, false})) << "the move and the attach, not the press";

  EXPECT_FALSE(host.driversConnected());
  host.connectDrivers();
  EXPECT_TRUE(host.driversConnected());
  EXPECT_EQ(pads.client, &host);
  host.disconnectDrivers();
  EXPECT_FALSE(host.driversConnected());
  EXPECT_EQ(pads.client, nullptr);
}

TEST_F(SceneInput, AChangedPadListRenewsTheNamesOnce)
{
  pads.configChanged = false; // the pad's arrival was taken in at the set-up
  EXPECT_FALSE(SceneInputClient::renewChangedDevices());
  pads.configChanged = true;
  EXPECT_TRUE(SceneInputClient::renewChangedDevices());
  EXPECT_FALSE(pads.configChanged) << "the list was refreshed";
  EXPECT_FALSE(SceneInputClient::renewChangedDevices());
  EXPECT_EQ(find_joystick_index(&pad), 0) << "the pad is named again";
}
} // namespace
