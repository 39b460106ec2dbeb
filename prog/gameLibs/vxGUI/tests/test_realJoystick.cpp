// Pads end to end: SDL virtual joysticks through SDL's joystick API, the HID joystick driver
// and the composite driver as the launcher makes them, a viewer that is their client, and the
// scene's pad names, named-button state and dispatch.
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestInput.h>
#include <guiTestViewer.h>

#include <humanInput/vx_joystick.h>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace vxgui;
using vxgui_test::add_input_box;
using vxgui_test::TestBehaviour;

namespace
{
// A joystick that exists only inside SDL and is driven by the test. It keeps the instance id
// rather than the device index, because indexes shift as devices come and go while the id stays
// with the device. The joystick subsystem must be running for both attach and detach.
struct VirtualPad
{
  int instance = -1;
  SDL_Joystick *joy = nullptr;

  bool attach(const char *name, int axes, int buttons, int hats)
  {
    SDL_VirtualJoystickDesc desc;
    // Clears the masks and callbacks that are not set below, so SDL does not read stack garbage as
    // function pointers.
    SDL_zero(desc);
    // SDL refuses a description whose version does not match.
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = Uint16(axes);
    desc.nbuttons = Uint16(buttons);
    desc.nhats = Uint16(hats);
    desc.vendor_id = 0x1234;
    desc.product_id = 0x5678;
    desc.name = name;
    int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0)
      return false;
    instance = SDL_JoystickGetDeviceInstanceID(index);
    // The setters for virtual buttons, hats and axes take an open joystick, not an index.
    joy = SDL_JoystickOpen(index);
    return joy != nullptr;
  }
  void detach()
  {
    // Makes a second call harmless: TearDown or a test detaches by hand, and the destructor then
    // finds nothing to do.
    if (!joy)
      return;
    // SDL detaches by device index, so the current one is looked up from the instance id; it stays
    // -1 if the device is already gone.
    int index = -1;
    for (int i = 0; i < SDL_NumJoysticks(); i++)
      if (SDL_JoystickGetDeviceInstanceID(i) == instance)
        index = i;
    SDL_JoystickClose(joy);
    joy = nullptr;
    if (index >= 0)
      SDL_JoystickDetachVirtual(index);
  }
  // Covers a pad local to a test when a failed ASSERT leaves the body early; it is detached before
  // TearDown shuts the subsystem down.
  ~VirtualPad() { detach(); }
};

class RealPads : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    ASSERT_TRUE(pad.attach("Virtual Pad", 4, 16, 1));
    register_prop_names();
    ASSERT_TRUE(buttons.install());
    ASSERT_TRUE(hotkeys.install());
    // Taking every button keeps it from going on to the scene's input callback, which the first
    // test checks.
    buttons.answerAlways("onJoystick", BR_TAKEN);
    // Runs at each registration, so padA follows the id when hotkeys are registered again.
    hotkeys.hook = [this](vxgui_test::BhvCall &c) {
      if (c.op == "registerShortcuts")
        padA = scene->getHotkeyId("J:A");
    };
    release_key_names();
    HumanInput::CompositeJoystickClassDriver *comp = HumanInput::CompositeJoystickClassDriver::create();
    comp->addClassDriver(HumanInput::create_hid_joystick_class_driver(), 1);
    comp->enable(true);
    HumanInput::joystick_class_drv = comp;
    scene = std::make_unique<ObjScene>(nullptr, 1 << 16);
    scene->inputCallback = &input;
    scene->resetRoot();
    viewer = std::make_unique<vxgui_test::TestViewer>(*scene);
    viewer->connect();
    target = add_input_box(*scene, scene->root, "list", 100, 100, 50, 50, {"pad-buttons", "pad-hotkeys"});
    // Pad buttons go to the selected object, so the target has to hold the selection.
    scene->selectObject(target, false, false);
    frame();
  }
  void TearDown() override
  {
    // The viewer works on the scene and goes first; the pad is detached before SDL's joystick
    // subsystem closes.
    viewer.reset();
    scene.reset();
    release_key_names();
    HumanInput::destroy_all_class_drivers();
    pad.detach();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  // The frame loop's poll of the drivers, then the viewer's frame.
  void frame()
  {
    SDL_Event ev;
    // Polling makes SDL apply the values set on the virtual pad, so it has to come before the
    // drivers read them.
    while (SDL_PollEvent(&ev))
      continue;
    HumanInput::update_input_devices();
    viewer->frame(0.016f);
  }
  // The raw bits the button behaviour heard pressed since the last call.
  std::vector<int> pressed()
  {
    std::vector<int> v;
    // A zero in b marks a press; releases are skipped.
    for (const auto &c : buttons.callsOf("onJoystick"))
      if (!c.b)
        v.push_back(c.a);
    // Forgetting the calls makes each result cover only what happened since the previous one.
    buttons.clearCalls();
    return v;
  }

  VirtualPad pad;
  vxgui_test::InputRecorder input;
  TestBehaviour buttons{"pad-buttons", BM_JOYSTICK};
  TestBehaviour hotkeys{"pad-hotkeys", BM_SHORTCUT};
  std::unique_ptr<ObjScene> scene;
  std::unique_ptr<vxgui_test::TestViewer> viewer;
  Object *target = nullptr;
  int padA = -1;
};
} // namespace

TEST_F(RealPads, TheMergedPadIsNamedAndDispatched)
{
  ASSERT_EQ(joystick_count(), 1);
  EXPECT_EQ(find_joystick_index(HumanInput::joystick_class_drv->getDevice(0)), 0);
  EXPECT_EQ(default_joystick_index(), 0);
  EXPECT_EQ(find_key_id("J:A"), 772);
  EXPECT_EQ(find_key_id("J:LB"), 778);

  struct Case
  {
    const char *what;
    int button; // pressed alone (-1 none)
    Uint8 hat;  //
    Sint16 x;   // stick
    bool stickAsPad;
    // Only new presses are listed here, while namedDown is the full state after the frame. The
    // rows therefore depend on their order: "released" expects no presses and nothing held after
    // button 12 goes up.
    std::vector<int> presses; // raw bits heard pressed
    std::vector<int> namedDown;
  } cases[] = {
    {"button 12 is J:A", 12, SDL_HAT_CENTERED, 0, false, {12}, {JB_A}},
    {"released", -1, SDL_HAT_CENTERED, 0, false, {}, {}},
    {"the hat up and right", -1, SDL_HAT_RIGHTUP, 0, false, {0, 3, 18, 20},
      {JB_D_UP, JB_D_RIGHT, JB_L_THUMB_RIGHT, JB_L_THUMB_UP, JB_DPAD_UP, JB_DPAD_RIGHT}},
    {"centred", -1, SDL_HAT_CENTERED, 0, false, {}, {}},
    {"the stick right, counted as the pad", -1, SDL_HAT_CENTERED, 32767, true, {3, 18},
      {JB_D_RIGHT, JB_L_THUMB_RIGHT, JB_DPAD_RIGHT}},
    {"the stick back", -1, SDL_HAT_CENTERED, 0, true, {}, {}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // Set or cleared for every row, so the flag does not leak from one into the next.
    if (c.stickAsPad)
      scene->flags |= SF_STICK_AS_PAD;
    else
      scene->flags &= ~SF_STICK_AS_PAD;
    // Writes all 16 buttons, so the previous row's button is released; -1 matches none of them.
    for (int b = 0; b < 16; b++)
      SDL_JoystickSetVirtualButton(pad.joy, b, b == c.button);
    SDL_JoystickSetVirtualHat(pad.joy, 0, c.hat);
    SDL_JoystickSetVirtualAxis(pad.joy, 0, c.x);
    frame();
    EXPECT_EQ(pressed(), c.presses);
    // Goes through every named button, so one that is wrongly down fails as well as one that is
    // missing.
    for (int n = 0; n < JB_NAMED_COUNT; n++)
    {
      bool want = std::find(c.namedDown.begin(), c.namedDown.end(), n) != c.namedDown.end();
      EXPECT_EQ(is_joystick_virtual_button_down(0, n), want) << n;
    }
  }
  EXPECT_TRUE(input.events.empty()) << "the selected list took every button";
}

TEST_F(RealPads, APadsShortcutAndANewPadRenewTheHotkeys)
{
  // The hook has already run during SetUp, when the target was given its behaviours.
  ASSERT_GE(padA, 0) << "registered when the behaviour attached";
  hotkeys.answerAlways("onShortcut", BR_TAKEN);
  SDL_JoystickSetVirtualButton(pad.joy, 12, 1);
  frame();
  auto calls = hotkeys.callsOf("onShortcut");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(scene->hotkeyHasKey(padA, calls[0].a));
  EXPECT_EQ(calls[0].b, 1);
  EXPECT_TRUE(pressed().empty()) << "taken by the shortcut";
  // Released and polled before the second pad arrives, so the later press is a fresh one.
  SDL_JoystickSetVirtualButton(pad.joy, 12, 0);
  frame();

  // A second pad: the viewer renews the names and every hotkey.
  hotkeys.clearCalls();
  VirtualPad second;
  ASSERT_TRUE(second.attach("Second Pad", 2, 8, 0));
  frame();
  frame();
  // Exactly one of each over the two frames: the new pad renews the hotkeys once, not on every
  // frame.
  EXPECT_EQ(hotkeys.count("unregisterShortcuts", target), 1);
  EXPECT_EQ(hotkeys.count("registerShortcuts", target), 1);
  ASSERT_GE(padA, 0);
  EXPECT_EQ(joystick_count(), 1) << "still one merged device";
  SDL_JoystickSetVirtualButton(pad.joy, 12, 1);
  frame();
  // The record was cleared after the first press, so the single call here belongs to the press
  // made after the renewal.
  calls = hotkeys.callsOf("onShortcut");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(scene->hotkeyHasKey(padA, calls[0].a)) << "the renewed id";
  second.detach();
}
