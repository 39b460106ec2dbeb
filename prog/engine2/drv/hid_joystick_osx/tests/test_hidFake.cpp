// The joystick driver over an in-process device source: element kinds no real or virtual
// device offers, odd ranges, and the repeat timing with a stepped clock.
#include "internal/joyClock.h"
#include "logCapture.h"
#include <gtest/gtest.h>
#include <humanInput/vx_hidManager.h>
#include <humanInput/vx_joystick.h>
#include <ioSys/vx_dataBlock.h>
#include <map>
#include <string.h>
#include <string>
#include <vector>

using namespace HumanInput;

namespace
{
// Plays the device source that the driver opens, polls and reads. open() hands over the devices in
// present, runLoop() delivers queued arrivals and removals, and readValue() answers from a map
// that the tests fill with set().
struct FakeSource final : hid::IDeviceSource
{
  bool canOpen = true;
  std::vector<hid::Device *> present; // handed over at open
  std::vector<hid::Device *> toPlug;  // at the next run-loop turn
  std::vector<hid::Device *> toUnplug;
  std::map<std::pair<const hid::Device *, int>, int32_t> values;

  bool open() override
  {
    if (!canOpen)
      return false;
    for (hid::Device *d : present)
      hid::device_added(d);
    return true;
  }
  void close() override {}
  void runLoop() override
  {
    for (hid::Device *d : toPlug)
      hid::device_added(d);
    for (hid::Device *d : toUnplug)
      hid::device_removed(d);
    toPlug.clear();
    toUnplug.clear();
  }
  bool readValue(const hid::Device &dev, const hid::Element &elem, int32_t &v) override
  {
    auto it = values.find({&dev, elem.index});
    // False leaves v untouched and tells the caller that there is no new value;
    // ValuesNotDeliveredKeepTheLastOne relies on this.
    if (it == values.end())
      return false;
    v = it->second;
    return true;
  }
  void set(const hid::Device *d, int elem, int32_t v) { values[{d, elem}] = v; }
};

hid::ElementInfo elem(int type, int page, int usage, int32_t lmax, int32_t pmax, int report_count = 1)
{
  hid::ElementInfo e;
  e.type = type;
  e.usagePage = page;
  e.usage = usage;
  e.logicalMax = lmax;
  e.physicalMax = pmax;
  e.reportCount = report_count;
  return e;
}
hid::ElementInfo axis(int page, int usage, int32_t max = 255) { return elem(hid::ELEM_INPUT_AXIS, page, usage, max, max); }
hid::ElementInfo button(int n) { return elem(hid::ELEM_INPUT_BUTTON, hid::PAGE_BUTTON, n, 1, 1); }
// Eight positions, 0 to 7, spread over 0 to 315 degrees, so one step is 315 / 7 = 45 degrees.
hid::ElementInfo hat() { return elem(hid::ELEM_INPUT_MISC, 1, hid::USAGE_HAT_SWITCH, 7, 315); }

hid::Device *make_device(const char *product, int usage = hid::USAGE_GAMEPAD)
{
  hid::Device *d = new hid::Device;
  if (product)
    d->setProduct(product);
  d->addUsage(hid::PAGE_GENERIC_DESKTOP, usage);
  return d;
}

// The clock is installed as a plain function, so the time it returns has to be a global; SetUp()
// puts it back to 1000 for each test.
int now_ms = 1000;
int fake_clock() { return now_ms; }

struct Recorder : IGenJoystickClient
{
  int changes = 0;
  void stateChanged(IGenJoystick *, int) override { changes++; }
};

class HidFake : public ::testing::Test
{
protected:
  void SetUp() override
  {
    now_ms = 1000;
    // The clock and the source are in place before a test calls create(), because the driver opens
    // the source and lists its devices during creation.
    set_joystick_clock(fake_clock);
    hid::set_device_source(&src);
  }
  void TearDown() override
  {
    // The driver goes first, while the source and the devices it uses still exist.
    if (drv)
      drv->destroy();
    // src is a member of the fixture, so each device drops its pointer to it before the fixture's
    // own reference is released.
    for (hid::Device *d : src.present)
      d->source = nullptr, d->release();
    hid::set_device_source(nullptr);
    set_joystick_clock(nullptr);
  }
  // Must be called before create() for the device to be found at start, since present is handed
  // over in open(). The fixture keeps the reference and TearDown() releases it.
  hid::Device *add(hid::Device *d)
  {
    d->source = &src;
    src.present.push_back(d);
    return d;
  }
  void create() { drv = create_hid_joystick_class_driver(); }
  void poll(int step_ms = 16)
  {
    now_ms += step_ms;
    drv->updateDevices();
  }
  FakeSource src;
  IGenJoystickClassDrv *drv = nullptr;
};
} // namespace

TEST_F(HidFake, AxisValuesScaleToTheRawRange)
{
  hid::Device *d = add(make_device("Stick"));
  d->addElement(axis(1, 0x30));       // 0: X, centred
  d->addElement(axis(2, 0xBB));       // 1: throttle, slider
  d->addElement(axis(1, 0x31, 1023)); // 2: Y, 10 bits
  create();
  ASSERT_EQ(drv->getDeviceCount(), 1);
  IGenJoystick *j = drv->getDevice(0);
  // Centred axes span -32000 to 32000 and a slider spans 0 to 32000. For 128 of 255, X gives 128 *
  // 64000 / 255 = 32125, minus 32000 is 125, and the throttle gives 128 * 32000 / 255 = 16062. For
  // 127, 31874 - 32000 is -126, so rounding happens before the centre is taken off.
  struct Case
  {
    int32_t x, throttle, y;
    int wantX, wantSlider, wantY;
  } cases[] = {
    {0, 0, 0, -32000, 0, -32000},
    {255, 255, 1023, 32000, 32000, 32000},
    {128, 128, 512, 125, 16062, 31},
    {127, 1, 511, -126, 125, -32},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.x);
    src.set(d, 0, c.x);
    src.set(d, 1, c.throttle);
    src.set(d, 2, c.y);
    poll();
    EXPECT_EQ(j->getRawState().x, c.wantX);
    EXPECT_EQ(j->getRawState().slider[0], c.wantSlider);
    EXPECT_EQ(j->getRawState().y, c.wantY);
    EXPECT_EQ(j->getAxisPosRaw(0), c.wantX);
  }
  EXPECT_STREQ(j->getAxisName(1), "Throttle");
  // The raw value is still -126 from the last row: limits -1 to 1 give about -0.0039, and 0 to 100
  // give 50 - 0.197, about 49.8.
  j->setAxisLimits(0, -1, 1);
  EXPECT_FLOAT_EQ(j->getAxisPos(0), j->getRawState().x / 32000.f);
  j->setAxisLimits(0, 0, 100);
  EXPECT_FLOAT_EQ(j->getAxisPos(0), 50 + j->getRawState().x * 100 / 64000.f);
}

TEST_F(HidFake, ElementClassification)
{
  hid::Device *d = add(make_device("Odd  \t\r\n"));
  d->addElement(elem(hid::ELEM_COLLECTION, 1, 5, 0, 0));                         // collections are not read
  d->addElement(button(1));                                                      // Button1
  d->addElement(button(0));                                                      // no usage: not a button
  d->addElement(axis(1, 0x30));                                                  // X axis -> x
  d->addElement(axis(5, 0x24));                                                  // X axis again -> extra slot
  d->addElement(elem(hid::ELEM_INPUT_BUTTON, 1, 0x32, 1, 1));                    // a button-type element off page 9
  d->addElement(elem(hid::ELEM_INPUT_AXIS, 1, 0x33, 255, 255, 4));               // an array: ignored
  d->addElement(axis(0x0C, 7, 1000));                                            // another page's axis -> Axis3
  d->addElement(axis(0xFF00, 7, 1000));                                          // vendor page: skipped
  d->addElement(axis(1, 0x40, 1));                                               // logical maximum 1: skipped
  d->addElement(axis(0xFFFF, 1));                                                // page above 0xFEFF: skipped
  d->addElement(axis(1, 0x31, 0));                                               // physical maximum 0: no scale
  d->addElement(hat());                                                          // POV1
  d->addElement(elem(hid::ELEM_INPUT_BUTTON, 1, hid::USAGE_HAT_SWITCH, 7, 315)); // hat as a button: ignored
  d->addElement(elem(hid::ELEM_OUTPUT, 9, 2, 1, 1));                             // output: not read
  d->addElement(button(9));                                                      // Button9
  LogCapture log;
  create();
  ASSERT_EQ(drv->getDeviceCount(), 1);
  IGenJoystick *j = drv->getDevice(0);
  EXPECT_STREQ(j->getName(), "Odd");
  EXPECT_STREQ(j->getDeviceID(), "0000:0000");
  ASSERT_EQ(j->getButtonCount(), 2);
  EXPECT_STREQ(j->getButtonName(0), "Button1");
  EXPECT_STREQ(j->getButtonName(1), "Button9");
  EXPECT_EQ(j->getButtonName(2), nullptr);
  ASSERT_EQ(j->getPovHatCount(), 1);
  // Three real axes, then the horizontal and vertical axis derived from the one hat.
  ASSERT_EQ(j->getAxisCount(), 3 + 2);
  const char *axes[] = {"X axis", "X axis", "Axis3", "POV1_H", "POV1_V"};
  for (int i = 0; i < 5; i++)
    EXPECT_STREQ(j->getAxisName(i), axes[i]) << i;
  EXPECT_EQ(j->getAxisName(5), nullptr);
  EXPECT_EQ(j->getAxisId("POV1_V"), 4);
  EXPECT_EQ(j->getAxisId("x axis"), -1) << "exact names";
  EXPECT_EQ(j->getButtonId("Button9"), 1);
  EXPECT_EQ(j->getPovHatId("POV1"), 0);
  EXPECT_EQ(log.count("skip FF00:7"), 1);
  // The axis on page 0x0C is kept, so it must not be logged as skipped. Pages and usages are
  // logged in hex.
  EXPECT_EQ(log.count("skip C:7"), 0);
  EXPECT_EQ(log.count("1 skip 1:40"), 1) << "logged as an error";
  EXPECT_EQ(log.count("skip FFFF:1"), 1);
  EXPECT_EQ(log.count("skip axis 1:31 without a physical maximum"), 1);

  // The page 1 X fills x, the page 5 X its own slot.
  src.set(d, 3, 255);
  // Element indices count every added element, including those the driver skips: 3 is the page 1
  // X, 4 the page 5 X and 7 the axis named Axis3.
  src.set(d, 4, 0);
  src.set(d, 7, 1000);
  poll();
  EXPECT_EQ(j->getRawState().x, 32000);
  EXPECT_EQ(j->getAxisPosRaw(1), -32000);
  EXPECT_EQ(j->getAxisPosRaw(2), 32000) << "vendor axes are not centred";
}

TEST_F(HidFake, HatsAndPseudoAxes)
{
  hid::Device *d = add(make_device("Pad"));
  d->addElement(hat());
  create();
  IGenJoystick *j = drv->getDevice(0);
  // Angles are hundredths of a degree, clockwise from up. Logical 1 is 1 * 315 / 7 = 45 degrees,
  // so 4500, and both derived axes get 32000 * 0.7071 = 22627. Logical 8 is 360 degrees and reads
  // as -1, with both axes at 0.
  struct Case
  {
    int32_t logical;
    int angle, h, v;
  } cases[] = {
    {0, 0, 0, 32000}, {2, 9000, 32000, 0}, {4, 18000, 0, -32000}, {6, 27000, -32000, 0}, {1, 4500, 22627, 22627},
    {8, -1, 0, 0}, // the null position scales to 360
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.logical);
    src.set(d, 0, c.logical);
    poll();
    EXPECT_EQ(j->getRawState().povValues[0], c.angle);
    EXPECT_EQ(j->getPovHatAngle(0), c.angle);
    EXPECT_EQ(j->getAxisPosRaw(0), c.h);
    EXPECT_EQ(j->getAxisPosRaw(1), c.v);
    EXPECT_FLOAT_EQ(j->getAxisPos(0), float(c.h));
  }
  EXPECT_EQ(j->getPovHatAngle(1), -1);
}

TEST_F(HidFake, OddDevicesKeepToTheRawState)
{
  hid::Device *d = add(make_device("Wide"));
  for (int i = 1; i <= 300; i++)
    d->addElement(button(i));
  for (int i = 0; i < 6; i++)
    d->addElement(hat());
  LogCapture log;
  create();
  IGenJoystick *j = drv->getDevice(0);
  EXPECT_EQ(j->getButtonCount(), 256);
  EXPECT_EQ(j->getPovHatCount(), 4);
  EXPECT_EQ(log.count("buttons past 256 ignored"), 1) << "logged once";
  EXPECT_EQ(log.count("POV hats past 4 ignored"), 1);
  for (int i = 0; i < 300; i++)
    src.set(d, i, 1);
  for (int i = 300; i < 306; i++)
    src.set(d, i, 2);
  poll();
  for (uint32_t w : j->getRawState().buttons)
    EXPECT_EQ(w, 0xFFFFFFFFu);
  for (int p = 0; p < 4; p++)
    EXPECT_EQ(j->getRawState().povValues[p], 9000);
  EXPECT_FALSE(j->getButtonState(256));
}

TEST_F(HidFake, DevicesOfOtherKindsAndMissingProperties)
{
  hid::Device *mouse = add(make_device("Mouse", 2));
  mouse->addElement(button(1));
  hid::Device *anon = add(make_device(nullptr, hid::USAGE_MULTI_AXIS));
  anon->dropElementList();
  hid::Device *named = add(make_device("Named", hid::USAGE_JOYSTICK));
  named->setVendorId(0x45E);
  named->setProductId(0x28E);
  create();
  ASSERT_EQ(drv->getDeviceCount(), 2) << "the mouse is not a joystick";
  EXPECT_STREQ(drv->getDevice(0)->getName(), "???");
  EXPECT_EQ(drv->getDevice(0)->getButtonCount(), 0) << "no element list, no buttons";
  EXPECT_STREQ(drv->getDevice(1)->getDeviceID(), "045E:028E");
  EXPECT_EQ(drv->getDeviceByUserId(1), drv->getDevice(1));
  EXPECT_EQ(drv->getDeviceByUserId(7), nullptr);
  DataBlock desc;
  EXPECT_FALSE(drv->getDevice(0)->getDeviceDesc(desc));
}

TEST_F(HidFake, DevicesAreOrderedByLocation)
{
  const char *names[] = {"Five", "None", "Three"};
  // -1 means that no location id is set. Such a device sorts before those with one, and the rest
  // follow in rising order: None, 3, 5.
  int64_t locs[] = {5, -1, 3};
  for (int i = 0; i < 3; i++)
  {
    hid::Device *d = add(make_device(names[i]));
    if (locs[i] >= 0)
      d->setLocationId(locs[i]);
  }
  create();
  ASSERT_EQ(drv->getDeviceCount(), 3);
  EXPECT_STREQ(drv->getDevice(0)->getName(), "None");
  EXPECT_STREQ(drv->getDevice(1)->getName(), "Three");
  EXPECT_STREQ(drv->getDevice(2)->getName(), "Five");
}

TEST_F(HidFake, ButtonRepeatAndHoldTimes)
{
  hid::Device *d = add(make_device("Pad"));
  d->addElement(button(1));
  create();
  Recorder rec;
  drv->useDefClient(&rec);
  IGenJoystick *j = drv->getDevice(0);
  // Updates once at 1000 with the button up, so the press at 1100 is seen as a change over a 100
  // ms step.
  poll(0);
  src.set(d, 0, 1);
  poll(100); // pressed at 1100
  EXPECT_EQ(drv->getDefaultJoystick(), j) << "the first pad with a button change becomes the default";
  EXPECT_EQ(rec.changes, 2) << "its own change and the default's notice";
  EXPECT_EQ(j->getRawState().buttonHoldMs[0], 100);
  // The first repeat needs more than 500 ms after the press at 1100: 1600 is exactly 500 and gives
  // 0, 1601 gives 1. The next ones come 201 ms after the last, at 1802 and 2003, while 1700 and
  // 1900, about 100 ms after it, give 0. The flag lasts for a single update.
  struct Step
  {
    int at;
    int flag;
  } steps[] = {{1400, 0}, {1600, 0}, {1601, 1}, {1700, 0}, {1802, 1}, {1900, 0}, {2003, 1}};
  int prev = 1100;
  uint16_t hold = 100;
  for (const Step &s : steps)
  {
    SCOPED_TRACE(s.at);
    poll(s.at - prev);
    hold = uint16_t(hold + s.at - prev);
    prev = s.at;
    EXPECT_EQ(j->getRawState().repeatFlag, s.flag);
    EXPECT_EQ(global_joy_state.repeatFlag, s.flag);
    EXPECT_EQ(j->getRawState().buttonHoldMs[0], hold);
    EXPECT_EQ(global_joy_state.buttonHoldMs[0], hold) << "hold times reach the global copy without a change";
  }
  src.set(d, 0, 0);
  // The second update after the release jumps far past both repeat delays, yet no repeat may be
  // raised for a button that is up.
  poll(10);
  poll(1000);
  EXPECT_EQ(j->getRawState().repeatFlag, 0);
  EXPECT_FALSE(global_joy_state.getButtonState(0));
  // rec goes away at the end of this body, while TearDown() destroys the driver later, so the
  // driver has to let go of it here.
  drv->useDefClient(nullptr);
}

TEST_F(HidFake, ValuesNotDeliveredKeepTheLastOne)
{
  hid::Device *d = add(make_device("Pad"));
  d->addElement(axis(1, 0x30));
  create();
  src.set(d, 0, 255);
  poll();
  // From now on readValue() returns false for this axis; the state must keep 32000 and not fall
  // back to 0.
  src.values.clear();
  poll();
  EXPECT_EQ(drv->getDevice(0)->getRawState().x, 32000);
}

TEST_F(HidFake, ManagerThatCannotOpen)
{
  src.canOpen = false;
  LogCapture log;
  create();
  EXPECT_EQ(drv->getDeviceCount(), 0);
  // Two lines carry the text, and just one of them has the function name in front of it with the
  // number 1.
  EXPECT_EQ(log.count("Couldn't open IOHIDManager."), 2);
  EXPECT_EQ(log.count("1 Boolean HIDBuildMultiDeviceList(): Couldn't open IOHIDManager."), 1);
  drv->updateDevices();
  drv->refreshDeviceList();
  EXPECT_EQ(drv->getDeviceCount(), 0);
}

TEST_F(HidFake, UnpluggedDefaultIsDropped)
{
  hid::Device *d = add(make_device("Pad"));
  d->addElement(button(1));
  create();
  src.set(d, 0, 1);
  poll();
  ASSERT_NE(drv->getDefaultJoystick(), nullptr);
  ASSERT_TRUE(global_joy_state.getButtonState(0));
  // The removal is delivered by runLoop() in the next poll. The device object stays in the list,
  // marked as not connected, until refreshDeviceList() drops it and the default with it.
  src.toUnplug.push_back(d);
  poll();
  EXPECT_TRUE(drv->isDeviceConfigChanged());
  EXPECT_FALSE(drv->getDevice(0)->isConnected());
  drv->refreshDeviceList();
  EXPECT_EQ(drv->getDeviceCount(), 0);
  EXPECT_EQ(drv->getDefaultJoystick(), nullptr);
  EXPECT_FALSE(global_joy_state.getButtonState(0));
  poll();
}

TEST_F(HidFake, PluggingReportsOnlyJoysticks)
{
  create();
  EXPECT_EQ(drv->getDeviceCount(), 0);
  hid::Device *mouse = make_device("Mouse", 2);
  // The device does not go through add(), so its source is set by hand and the test releases it
  // itself at the end.
  mouse->source = &src;
  src.toPlug.push_back(mouse);
  poll();
  EXPECT_FALSE(drv->isDeviceConfigChanged()) << "a mouse changes nothing";
  hid::Device *pad = make_device("Pad");
  pad->source = &src;
  src.toPlug.push_back(pad);
  poll();
  EXPECT_TRUE(drv->isDeviceConfigChanged());
  drv->refreshDeviceList();
  EXPECT_FALSE(drv->isDeviceConfigChanged());
  EXPECT_EQ(drv->getDeviceCount(), 1);
  mouse->release();
  pad->release();
}

TEST_F(HidFake, SecondaryDriverExtendsTheList)
{
  add(make_device("Own"));
  create();
  CompositeJoystickClassDriver *second = CompositeJoystickClassDriver::create();
  // The return value is the secondary that was set before: null at first, then second itself when
  // it is set again.
  EXPECT_EQ(drv->setSecondaryClassDrv(second), nullptr);
  EXPECT_EQ(drv->getDeviceCount(), 2);
  EXPECT_STREQ(drv->getDevice(1)->getName(), "CompositeJoystick");
  EXPECT_EQ(drv->getDevice(2), nullptr);
  EXPECT_EQ(drv->getDeviceByUserId(0), drv->getDevice(0)) << "own devices first";
  EXPECT_FALSE(drv->isDeviceConfigChanged());
  poll();
  EXPECT_EQ(drv->getDefaultJoystick(), second->getDevice(0)) << "no own default: the secondary's";
  EXPECT_EQ(drv->setSecondaryClassDrv(second), second);
  // destroy() takes the secondary with it (the leak check would see it otherwise).
}
