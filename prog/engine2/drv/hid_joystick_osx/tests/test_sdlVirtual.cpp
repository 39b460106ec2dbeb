// The real joystick path: SDL virtual joysticks through SDL's joystick API, the HID manager's
// device source, the HID joystick driver and the composite driver.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <humanInput/vx_joystick.h>
#include <ioSys/vx_dataBlock.h>
#include <string.h>
#include <vector>

using namespace HumanInput;

namespace
{
// Owns one SDL virtual joystick from attach() to detach(), and can be attached again afterwards.
// The destructor detaches too, and since pads are locals of a test body this happens before
// TearDown() quits the joystick subsystem.
struct VirtualPad
{
  int instance = -1;
  SDL_Joystick *joy = nullptr;

  bool attach(const char *name, int axes, int buttons, int hats, Uint16 vendor = 0x1234, Uint16 product = 0xABCD)
  {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = Uint16(axes);
    desc.nbuttons = Uint16(buttons);
    desc.nhats = Uint16(hats);
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.name = name;
    int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0)
      return false;
    // Device indices shift as joysticks come and go, so the instance id is what is kept to find
    // this one again.
    instance = SDL_JoystickGetDeviceInstanceID(index);
    joy = SDL_JoystickOpen(index);
    return joy != nullptr;
  }
  void detach()
  {
    if (!joy)
      return;
    // The index is looked up afresh by instance id, before the close. It stays -1 if SDL no longer
    // lists the joystick, and then there is nothing to detach.
    int index = -1;
    for (int i = 0; i < SDL_NumJoysticks(); i++)
      if (SDL_JoystickGetDeviceInstanceID(i) == instance)
        index = i;
    SDL_JoystickClose(joy);
    joy = nullptr;
    if (index >= 0)
      SDL_JoystickDetachVirtual(index);
  }
  ~VirtualPad() { detach(); }
  // SDL applies virtual values at its next joystick update, so axis(), button() and hat() take
  // effect in the driver with the next updateDevices().
  void axis(int a, Sint16 v) { SDL_JoystickSetVirtualAxis(joy, a, v); }
  void button(int b, bool down) { SDL_JoystickSetVirtualButton(joy, b, down ? 1 : 0); }
  void hat(int h, Uint8 v) { SDL_JoystickSetVirtualHat(joy, h, v); }
};

struct Recorder : IGenJoystickClient
{
  std::vector<IGenJoystick *> changes;
  void stateChanged(IGenJoystick *j, int) override { changes.push_back(j); }
};

class SdlVirtual : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError(); }
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_JOYSTICK); }
};
} // namespace

TEST_F(SdlVirtual, PadPresentAtStart)
{
  VirtualPad pad;
  ASSERT_TRUE(pad.attach("Virtual Pad  ", 4, 12, 1));
  IGenJoystickClassDrv *drv = create_hid_joystick_class_driver();
  ASSERT_EQ(drv->getDeviceCount(), 1);
  IGenJoystick *j = drv->getDevice(0);
  EXPECT_STREQ(j->getName(), "Virtual Pad");
  EXPECT_STREQ(j->getDeviceID(), "1234:ABCD");
  EXPECT_EQ(j->getButtonCount(), 12);
  EXPECT_STREQ(j->getButtonName(11), "Button12");
  EXPECT_EQ(j->getPovHatCount(), 1);
  const char *axes[] = {"X axis", "Y axis", "Z axis", "Rx axis", "POV1_H", "POV1_V"};
  ASSERT_EQ(j->getAxisCount(), 6);
  for (int i = 0; i < 6; i++)
    EXPECT_STREQ(j->getAxisName(i), axes[i]);
  Recorder rec;
  drv->useDefClient(&rec);

  // SDL's uneven range -32768 to 32767 maps to -32000 to 32000 with 0 staying 0. Hat angles are
  // hundredths of a degree clockwise from up: down left is 225 degrees, so 22500, and both hat
  // axes get -0.7071 * 32000 = -22627. The button row comes last because button 3 has to be still
  // held for the checks after the loop.
  struct Case
  {
    const char *what;
    Sint16 x, y;
    Uint8 hat;
    int button; // -1 none
    int wantX, wantY, angle, povH, povV;
  } cases[] = {
    {"centre", 0, 0, SDL_HAT_CENTERED, -1, 0, 0, -1, 0, 0},
    {"full right and up", 32767, -32768, SDL_HAT_CENTERED, -1, 32000, -32000, -1, 0, 0},
    {"full left and down", -32768, 32767, SDL_HAT_CENTERED, -1, -32000, 32000, -1, 0, 0},
    {"hat right", 0, 0, SDL_HAT_RIGHT, -1, 0, 0, 9000, 32000, 0},
    {"hat up", 0, 0, SDL_HAT_UP, -1, 0, 0, 0, 0, 32000},
    {"hat down left", 0, 0, SDL_HAT_LEFTDOWN, -1, 0, 0, 22500, -22627, -22627},
    {"button 3", 0, 0, SDL_HAT_CENTERED, 3, 0, 0, -1, 0, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    pad.axis(0, c.x);
    pad.axis(1, c.y);
    pad.hat(0, c.hat);
    for (int b = 0; b < 12; b++)
      pad.button(b, b == c.button);
    drv->updateDevices();
    const JoystickRawState &st = j->getRawState();
    EXPECT_EQ(st.x, c.wantX);
    EXPECT_EQ(st.y, c.wantY);
    EXPECT_EQ(st.povValues[0], c.angle);
    EXPECT_EQ(j->getAxisPosRaw(4), c.povH);
    EXPECT_EQ(j->getAxisPosRaw(5), c.povV);
    for (int b = 0; b < 12; b++)
      EXPECT_EQ(j->getButtonState(b), b == c.button) << b;
  }
  EXPECT_EQ(drv->getDefaultJoystick(), j) << "its button made it the default";
  EXPECT_TRUE(global_joy_state.getButtonState(3));
  size_t before = rec.changes.size();
  drv->updateDevices();
  EXPECT_EQ(rec.changes.size(), before) << "no change, no report";
  // The pad still holds button 3 here; destroying the driver has to clear it from the global
  // state.
  drv->destroy();
  EXPECT_FALSE(global_joy_state.getButtonState(3));
}

TEST_F(SdlVirtual, PluggingAndUnplugging)
{
  IGenJoystickClassDrv *drv = create_hid_joystick_class_driver();
  EXPECT_EQ(drv->getDeviceCount(), 0);
  drv->updateDevices();
  EXPECT_FALSE(drv->isDeviceConfigChanged());

  VirtualPad pad;
  ASSERT_TRUE(pad.attach("Plugged", 2, 4, 0));
  // The window's event pump takes every SDL event off the queue; arrivals still get here.
  SDL_Event ev;
  while (SDL_PollEvent(&ev))
    continue;
  drv->updateDevices();
  EXPECT_TRUE(drv->isDeviceConfigChanged()) << "the arrival reached the driver";
  // An arrival just raises the changed flag; the pad enters the list with the refresh, so its
  // pointer is fetched after that.
  drv->refreshDeviceList();
  drv->enable(true);
  ASSERT_EQ(drv->getDeviceCount(), 1);
  IGenJoystick *j = drv->getDevice(0);
  EXPECT_TRUE(j->isConnected());
  pad.button(1, true);
  drv->updateDevices();
  EXPECT_TRUE(j->getButtonState(1));

  // Button 1 is still down at this point. The next update marks the device as gone, but the object
  // lives on until refreshDeviceList(), so j may be used up to that call and not after it.
  pad.detach();
  while (SDL_PollEvent(&ev))
    continue;
  drv->updateDevices();
  EXPECT_TRUE(drv->isDeviceConfigChanged()) << "the removal reached the driver";
  ASSERT_EQ(drv->getDeviceCount(), 1) << "kept until the next refresh";
  EXPECT_FALSE(j->isConnected());
  EXPECT_FALSE(j->getButtonState(1)) << "the buttons of a gone pad read as released";
  drv->refreshDeviceList();
  EXPECT_EQ(drv->getDeviceCount(), 0);
  EXPECT_EQ(drv->getDefaultJoystick(), nullptr);
  drv->destroy();
}

TEST_F(SdlVirtual, CompositeMergesTwoPads)
{
  VirtualPad pad1, pad2;
  ASSERT_TRUE(pad1.attach("First", 4, 12, 1));
  ASSERT_TRUE(pad2.attach("Second", 4, 12, 1));
  CompositeJoystickClassDriver *comp = CompositeJoystickClassDriver::create();
  IGenJoystickClassDrv *hid_drv = create_hid_joystick_class_driver();
  comp->addClassDriver(hid_drv, 1);
  Recorder rec;
  comp->useDefClient(&rec);
  comp->enable(true);
  IGenJoystick *m = comp->getDevice(0);
  ASSERT_EQ(comp->getDeviceCount(), 1);
  // The two pads appear as one device whose counts are sums: 12 + 12 buttons, 4 + 2 axes for each
  // pad, and one hat each. Names from the second pad carry the prefix C2.
  EXPECT_EQ(comp->getJoyCount(false), 2);
  EXPECT_EQ(m->getButtonCount(), 24);
  EXPECT_EQ(m->getAxisCount(), 12);
  EXPECT_EQ(m->getPovHatCount(), 2);
  EXPECT_STREQ(m->getButtonName(0), "Button1");
  EXPECT_STREQ(m->getButtonName(12), "C2:Button1");
  EXPECT_STREQ(m->getAxisName(0), "X axis");
  EXPECT_STREQ(m->getAxisName(6), "C2:Second:X axis");
  EXPECT_STREQ(m->getPovHatName(1), "C2:POV1");
  // The lookup ignores case, and the fourth button of the second pad is 12 + 3 = 15.
  EXPECT_EQ(m->getButtonId("c2:button4"), 15);

  pad2.button(3, true);
  comp->updateDevices();
  EXPECT_TRUE(m->getRawState().buttons[0] & (1u << 15));
  EXPECT_TRUE(m->getButtonState(15));
  EXPECT_TRUE(global_joy_state.getButtonState(15));
  ASSERT_EQ(rec.changes.size(), 1u);
  EXPECT_EQ(rec.changes[0], m);

  pad1.axis(0, 32767);
  pad2.axis(0, 32767);
  comp->updateDevices();
  // The merged x is the sum of both pads and can pass 32000, while each axis read by index keeps
  // its own pad's value.
  EXPECT_EQ(m->getRawState().x, 64000);
  EXPECT_EQ(m->getAxisPosRaw(0), 32000);
  EXPECT_EQ(m->getAxisPosRaw(6), 32000);

  rec.changes.clear();
  pad1.hat(0, SDL_HAT_RIGHT);
  comp->updateDevices();
  EXPECT_EQ(m->getRawState().povValues[0], 9000);
  EXPECT_EQ(m->getRawState().povValues[1], -1);
  EXPECT_EQ(rec.changes.size(), 1u) << "a hat change alone is a change of the merged state";
  EXPECT_EQ(global_joy_state.povValues[0], 9000);

  // The second pad leaves and comes back to its own entry.
  pad2.detach();
  comp->updateDevices();
  EXPECT_TRUE(comp->isDeviceConfigChanged());
  // Passing true counts entries of absent pads too, false just the connected ones. The absent pad
  // keeps entry 1, but its 12 buttons leave the merged device.
  EXPECT_EQ(comp->getJoyCount(true), 2);
  EXPECT_EQ(comp->getJoyCount(false), 1);
  DataBlock desc;
  ASSERT_TRUE(comp->getJoyDesc(1, desc));
  EXPECT_TRUE(desc.getBool("disconnected", false));
  EXPECT_STREQ(desc.getStr("name", ""), "Second");
  EXPECT_EQ(m->getButtonCount(), 12);
  ASSERT_TRUE(pad2.attach("Second", 4, 12, 1));
  // The test makes no refresh call: this update brings the pad back, and it gets entry 1 again
  // with its offsets after the first pad, 12 for buttons and 6 for axes.
  comp->updateDevices();
  EXPECT_EQ(comp->getJoyCount(true), 2) << "the returning pad takes its old entry";
  EXPECT_EQ(m->getButtonCount(), 24);
  DataBlock desc2;
  comp->getJoyDesc(1, desc2);
  EXPECT_FALSE(desc2.getBool("disconnected", false));
  EXPECT_EQ(desc2.getInt("btnOfs", -1), 12);
  EXPECT_EQ(desc2.getInt("btnCnt", -1), 12);
  EXPECT_EQ(desc2.getInt("axesOfs", -1), 6);
  EXPECT_EQ(desc2.getInt("axesCnt", -1), 6);
  comp->destroy();
}
