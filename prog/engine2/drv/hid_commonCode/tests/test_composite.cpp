// The composite joystick over in-process member drivers.
#include <debug/vx_log.h>
#include <gtest/gtest.h>
#include <humanInput/vx_joystick.h>
#include <ioSys/vx_dataBlock.h>
#include <string.h>
#include <string>
#include <vector>

using namespace HumanInput;

namespace
{
// A pad without hardware. Tests write st directly to simulate input, and read outputs, limits and
// stick to see which calls the composite forwarded to this pad.
struct FakePad final : IGenJoystick
{
  std::string name, id;
  int buttons = 0, axes = 0, povs = 0;
  JoystickRawState st = {};
  std::vector<std::string> outputs;
  float stick[2] = {};
  std::vector<std::string> limits;

  FakePad(const char *n, const char *i, int b, int a, int p) : name(n), id(i), buttons(b), axes(a), povs(p)
  {
    // A centred hat reads -1. The zero left by the initializer would count as a real angle.
    for (int &v : st.povValues)
      v = -1;
  }
  const char *getName() const override { return name.c_str(); }
  const char *getDeviceID() const override { return id.c_str(); }
  bool getDeviceDesc(DataBlock &b) const override
  {
    // A marker key that lets a test prove the composite asked the device itself to fill the block.
    b.setInt("fake", 1);
    return true;
  }
  uint16_t getUserId() const override { return 0; }
  const JoystickRawState &getRawState() const override { return st; }
  void setClient(IGenJoystickClient *) override {}
  IGenJoystickClient *getClient() const override { return nullptr; }
  int getButtonCount() const override { return buttons; }
  const char *getButtonName(int) const override { return "Btn"; }
  int getAxisCount() const override { return axes; }
  const char *getAxisName(int) const override { return "Ax"; }
  int getPovHatCount() const override { return povs; }
  const char *getPovHatName(int) const override { return "Hat"; }
  int getButtonId(const char *) const override { return -1; }
  int getAxisId(const char *) const override { return -1; }
  int getPovHatId(const char *) const override { return -1; }
  void setAxisLimits(int a, float lo, float hi) override
  {
    // Limits are cut to whole numbers to keep the text comparable: axis 1 with -1 and 1 is stored
    // as "1:-1:1".
    limits.push_back(std::to_string(a) + ":" + std::to_string(int(lo)) + ":" + std::to_string(int(hi)));
  }
  bool getButtonState(int i) const override { return st.getButtonState(i); }
  float getAxisPos(int i) const override { return float(getAxisPosRaw(i)); }
  int getAxisPosRaw(int i) const override { return i == 0 ? st.x : 0; }
  int getPovHatAngle(int i) const override { return st.povValues[i & 3]; }
  void setStickValue(int s, float v) override { stick[s & 1] = v; }
  float getStickValue(int s) const override { return stick[s & 1]; }
  void setOutputPair(float a, float b) override { outputs.push_back(std::to_string(int(a)) + "," + std::to_string(int(b))); }
  bool isConnected() const override { return true; }
};

// A member driver over pads it does not own. destroy() only raises a flag, so the object can live
// on the stack and be inspected after the composite has destroyed it.
struct FakeDriver final : IGenJoystickClassDrv
{
  std::vector<FakePad *> pads;
  bool sticks = false, changed = false, destroyed = false;
  int refreshes = 0;
  std::vector<std::string> stickCalls;

  void enable(bool) override {}
  void acquireDevices() override {}
  void unacquireDevices() override {}
  void destroy() override { destroyed = true; }
  void refreshDeviceList() override
  {
    refreshes++;
    // Refreshing acknowledges the change; otherwise each later poll would find the driver changed
    // again.
    changed = false;
  }
  int getDeviceCount() const override { return int(pads.size()); }
  void updateDevices() override {}
  IGenJoystick *getDevice(int i) const override { return i >= 0 && i < int(pads.size()) ? pads[i] : nullptr; }
  IGenJoystick *getDeviceByUserId(unsigned short) const override { return nullptr; }
  bool isDeviceConfigChanged() const override { return changed; }
  void useDefClient(IGenJoystickClient *) override {}
  IGenJoystick *getDefaultJoystick() override { return nullptr; }
  void setDefaultJoystick(IGenJoystick *) override {}
  void enableAutoDefaultJoystick(bool) override {}
  IGenJoystickClassDrv *setSecondaryClassDrv(IGenJoystickClassDrv *) override { return nullptr; }
  bool isStickSettingSupported() override { return sticks; }
  float getStickSetting(int, bool) override { return 0; }
  void setStickSetting(int s, bool main, float v) override
  {
    // Encodes stick, main or other, and the value times ten: stick 0, main, 1.0 becomes "0m10".
    stickCalls.push_back(std::to_string(s) + (main ? "m" : "o") + std::to_string(int(v * 10)));
  }
  // No test expects 7, so a composite that passed the member's answer through would fail the stick
  // checks.
  float getDeviceStickSetting(int, bool, IGenJoystick *) override { return 7; }
};

struct Recorder : IGenJoystickClient
{
  int changes = 0;
  void stateChanged(IGenJoystick *, int ordinal) override
  {
    // The composite presents its members as a single device, so the ordinal stays 0 whichever pad
    // changed.
    EXPECT_EQ(ordinal, 0);
    changes++;
  }
};

// Destroys the composite at scope end, and that in turn calls destroy() on its member drivers.
// Declare it after the drivers and pads it uses, so that it goes first while they still exist.
struct Composite
{
  CompositeJoystickClassDriver *c = CompositeJoystickClassDriver::create();
  ~Composite() { c->destroy(); }
  IGenJoystick *dev() { return c->getDevice(0); }
};

int log_lines = 0;
// Matches the unformatted format string, so the wording searched for must not contain any
// substituted arguments.
int count_lines(uint32_t, const char *fmt, const SafeFmtArg *, int, const char *, int)
{
  log_lines += strstr(fmt, "Too many class drivers") != nullptr;
  return 0;
}
} // namespace

// Each pad has 3 buttons, 2 axes and 1 hat, so with two pads button 4 is the second pad's button
// 1, shown as "C2:Button2". A "C" prefix appears only with several pads, and with own names the
// first pad goes without it. Button 3 of a lone pad lies past its range and falls back to
// "Button4".
TEST(Composite, NamesWithAndWithoutDeviceNames)
{
  struct Case
  {
    const char *what;
    int useNames;
    int pads;
    std::vector<std::pair<int, const char *>> buttons, axes, povs;
  } cases[] = {
    {"one pad, own names", 1, 1, {{0, "Btn"}, {2, "Btn"}, {3, "Button4"}}, {{0, "Ax"}}, {{0, "Hat"}}},
    {"one pad, numbered", 0, 1, {{0, "Button1"}, {2, "Button3"}}, {{1, "Axis 2"}}, {{0, "POV1"}}},
    {"two pads, own names", 1, 2, {{0, "Btn"}, {3, "C2:Btn"}}, {{2, "C2:Pad B:Ax"}}, {{1, "C2:Hat"}}},
    {"two pads, numbered", 0, 2, {{0, "C1:Button1"}, {4, "C2:Button2"}}, {{0, "C1:Pad A:Axis 1"}, {3, "C2:Pad B:Axis 2"}},
      {{0, "C1:POV1"}, {1, "C2:POV1"}}},
  };
  for (const Case &k : cases)
  {
    SCOPED_TRACE(k.what);
    FakePad a("Pad A", "1111:0001", 3, 2, 1), b("Pad B", "2222:0002", 3, 2, 1);
    FakeDriver d;
    d.pads.push_back(&a);
    if (k.pads > 1)
      d.pads.push_back(&b);
    Composite comp;
    comp.c->addClassDriver(&d, k.useNames);
    IGenJoystick *m = comp.dev();
    for (auto &p : k.buttons)
      EXPECT_STREQ(m->getButtonName(p.first), p.second) << p.first;
    for (auto &p : k.axes)
      EXPECT_STREQ(m->getAxisName(p.first), p.second) << p.first;
    for (auto &p : k.povs)
      EXPECT_STREQ(m->getPovHatName(p.first), p.second) << p.first;
    EXPECT_STREQ(m->getButtonName(300), "?");
    EXPECT_STREQ(m->getAxisName(64), "?");
    EXPECT_STREQ(m->getPovHatName(4), "?");
    EXPECT_EQ(m->getButtonId(nullptr), -1);
    EXPECT_EQ(m->getButtonId("no such"), -1);
  }
}

// Two pads of 12 buttons, 4 axes and 1 hat are laid end to end: the second one starts at button
// 12, axis 4 and hat 1.
TEST(Composite, MergedStateAndRanges)
{
  FakePad a("A", "1:1", 12, 4, 1), b("B", "2:2", 12, 4, 1);
  FakeDriver d;
  d.pads = {&a, &b};
  Recorder rec;
  Composite comp;
  comp.c->addClassDriver(&d, 1);
  comp.c->useDefClient(&rec);
  IGenJoystick *m = comp.dev();
  EXPECT_STREQ(m->getName(), "CompositeJoystick");
  EXPECT_STREQ(m->getDeviceID(), "composite");
  EXPECT_EQ(comp.c->getDeviceByUserId(5), m);
  EXPECT_EQ(comp.c->getDefaultJoystick(), m);

  // Button 3 of the second pad becomes 12 + 3 = 15. Both pads push x by 10000 and the merged x is
  // their sum, while axis 4 still reports the second pad's own 10000.
  b.st.setButton(3);
  a.st.x = 10000;
  b.st.x = 10000;
  comp.c->updateDevices();
  EXPECT_TRUE(m->getRawState().buttons[0] & (1u << 15));
  EXPECT_EQ(m->getRawState().x, 20000);
  EXPECT_EQ(rec.changes, 1);
  // Polling also publishes the merged state globally; only the first JOY_STATE_COPY_SIZE bytes are
  // part of that promise.
  EXPECT_EQ(memcmp(&global_joy_state, &m->getRawState(), JOY_STATE_COPY_SIZE), 0);

  comp.c->updateDevices();
  EXPECT_EQ(rec.changes, 1) << "nothing changed";
  b.st.povValues[0] = 18000;
  comp.c->updateDevices();
  EXPECT_EQ(rec.changes, 2) << "a hat change alone";
  EXPECT_EQ(m->getPovHatAngle(1), 18000);
  EXPECT_EQ(m->getPovHatAngle(0), -1);
  EXPECT_EQ(m->getPovHatAngle(4), -1);

  int entry = 0;
  EXPECT_EQ(comp.c->getButtonEntry(15, entry), 3);
  EXPECT_EQ(entry, 1);
  // 24 is the first button past both pads, and a failed lookup also resets entry to -1 rather than
  // leaving the previous result.
  EXPECT_EQ(comp.c->getButtonEntry(24, entry), -1);
  EXPECT_EQ(entry, -1);
  EXPECT_EQ(comp.c->getAxisEntry(7, entry), 3);
  EXPECT_EQ(comp.c->getButtonGlobal(3, 1), 15);
  EXPECT_EQ(comp.c->getAxisGlobal(0, 1), 4);
  EXPECT_EQ(comp.c->getPovGlobal(0, 1), 1);
  EXPECT_EQ(comp.c->getButtonGlobal(0, 5), -1);
  EXPECT_FALSE(comp.c->isAxisFromPov(1));
  EXPECT_TRUE(comp.c->isAxisFromPov(2)) << "the last two axes of each pad come from its hat";
  EXPECT_TRUE(comp.c->isAxisFromPov(7));
  EXPECT_FALSE(comp.c->isAxisFromPov(4));
  EXPECT_STREQ(comp.c->getJoyButtonName(13), "Btn");
  // Failure values differ by call: null here, "?" from getButtonName and an empty string from
  // getJoyName.
  EXPECT_EQ(comp.c->getJoyButtonName(40), nullptr);
  EXPECT_STREQ(comp.c->getJoyName(1), "B");
  EXPECT_STREQ(comp.c->getJoyDevId(0), "1:1");
  EXPECT_STREQ(comp.c->getJoyName(9), "");
  EXPECT_TRUE(m->getButtonState(15));
  EXPECT_FALSE(m->getButtonState(3));
  EXPECT_EQ(m->getAxisPosRaw(4), 10000);

  // Axis 5 is the second pad's axis 1, so the limits must arrive there with the local index and
  // leave the first pad alone.
  m->setAxisLimits(5, -1, 1);
  EXPECT_EQ(b.limits, std::vector<std::string>{"1:-1:1"});
  EXPECT_TRUE(a.limits.empty());

  // Until an entry is selected, output goes to both pads; after selectOutputEntry(1) only the
  // second one receives it.
  m->setOutputPair(1, 2);
  EXPECT_EQ(a.outputs.size(), 1u);
  EXPECT_EQ(b.outputs.size(), 1u);
  comp.c->selectOutputEntry(1);
  m->setOutputPair(3, 4);
  EXPECT_EQ(a.outputs.size(), 1u);
  EXPECT_EQ(b.outputs.back(), "3,4");

  DataBlock desc;
  comp.c->getJoyDesc(0, desc);
  EXPECT_EQ(desc.getInt("fake", 0), 1) << "the device fills the block first";
  EXPECT_EQ(desc.getInt("btnCnt", 0), 12);
  EXPECT_EQ(desc.getInt("axesCnt", 0), 4);
}

// Ids match without regard to case, so the first two pads share buttons 0 to 9 and axes 0 to 5.
// The third follows at button 10, giving 12 buttons and 8 axes in total.
TEST(Composite, PadsWithTheSameIdShareTheFirstRange)
{
  FakePad a("Pad", "x360", 10, 6, 1), b("Pad", "X360", 10, 6, 1), c("Other", "3:3", 2, 2, 0);
  FakeDriver d;
  d.pads = {&a, &b, &c};
  Composite comp;
  comp.c->addClassDriver(&d, 0);
  IGenJoystick *m = comp.dev();
  EXPECT_EQ(m->getButtonCount(), 12);
  EXPECT_EQ(m->getAxisCount(), 8);
  int entry;
  EXPECT_EQ(comp.c->getButtonEntry(11, entry), 1);
  EXPECT_EQ(entry, 2);
  b.st.setButton(2);
  comp.c->updateDevices();
  EXPECT_TRUE(m->getButtonState(2)) << "the second pad presses the shared button";
  // The prefix counts pads, not ranges, so the third pad is C3 although it owns only the second
  // range.
  EXPECT_STREQ(m->getButtonName(10), "C3:Button1");
}

TEST(Composite, MembersAndTheirChanges)
{
  FakeDriver drivers[5];
  Composite comp;
  log_lines = 0;
  log_filter_hook_t prev = set_log_filter_hook(count_lines);
  for (FakeDriver &d : drivers)
    comp.c->addClassDriver(&d, 0);
  // The composite is already full here, yet neither the repeated driver nor the null one adds to
  // the log count: they are turned away without the message about too many drivers.
  comp.c->addClassDriver(&drivers[0], 0);
  comp.c->addClassDriver(nullptr, 0);
  set_log_filter_hook(prev);
  EXPECT_EQ(log_lines, 1) << "a fifth driver is refused";
  EXPECT_TRUE(comp.c->isDeviceConfigChanged());

  FakePad a("A", "1:1", 2, 2, 0);
  drivers[1].pads.push_back(&a);
  drivers[1].changed = true;
  comp.c->updateDevices();
  EXPECT_EQ(drivers[1].refreshes, 1);
  // After a refresh the composite sends its current stick settings to the member again, here the
  // defaults of 1 for main and 0 for other.
  EXPECT_EQ(drivers[1].stickCalls, (std::vector<std::string>{"0m10", "0o0", "1m10", "1o0"}));
  EXPECT_TRUE(comp.c->isDeviceConfigChanged());
  EXPECT_EQ(comp.dev()->getButtonCount(), 2);
  // The changed flag outlives the poll that did the refresh, giving callers one frame to notice
  // it; the next quiet poll drops it.
  comp.c->updateDevices();
  EXPECT_FALSE(comp.c->isDeviceConfigChanged());
  EXPECT_EQ(comp.c->getJoyCount(false), 1);

  comp.c->clearEntries();
  EXPECT_EQ(comp.c->getJoyCount(true), 1) << "rebuilt from the members";
  // Destroyed early to check the members, then replaced so that the wrapper's destructor has a
  // live object. Only the refused fifth driver must remain untouched.
  comp.c->destroy();
  comp.c = CompositeJoystickClassDriver::create();
  for (FakeDriver &d : drivers)
    EXPECT_EQ(&d == &drivers[4], !d.destroyed);
}

// The two pads are of different kinds, told apart through their ids: main settings reach the
// first, the others reach the second. Stick 2 does not exist and reads 0.
TEST(Composite, StickSettings)
{
  FakePad pad("Pad", "ds4", 1, 1, 0), other("Other", "1:1", 1, 1, 0);
  FakeDriver d;
  d.sticks = true;
  d.pads = {&pad, &other};
  Composite comp;
  comp.c->addClassDriver(&d, 1);
  EXPECT_TRUE(comp.c->isStickSettingSupported());
  EXPECT_EQ(comp.c->getStickSetting(0, true), 1);
  EXPECT_EQ(comp.c->getStickSetting(1, false), 0);
  EXPECT_EQ(comp.c->getStickSetting(2, true), 0);
  comp.c->setStickSetting(1, true, 0.5f);
  EXPECT_FLOAT_EQ(comp.c->getStickSetting(1, true), 0.5f);
  EXPECT_FLOAT_EQ(pad.stick[1], 0.5f);
  EXPECT_FLOAT_EQ(other.stick[1], 0);
  comp.c->setStickSetting(0, false, 0.25f);
  EXPECT_FLOAT_EQ(other.stick[0], 0.25f);
  // A null device reads the composite's own stored setting.
  EXPECT_FLOAT_EQ(comp.c->getDeviceStickSetting(1, true, nullptr), 0.5f);
  EXPECT_FLOAT_EQ(comp.c->getDeviceStickSetting(0, false, &other), 0.25f);
  EXPECT_FLOAT_EQ(comp.c->getDeviceStickSetting(0, false, &pad), 0) << "kind does not match, no empty member";
}

TEST(ScreenKeyboard, HookIsOptional)
{
  DataBlock params;
  EXPECT_FALSE(is_screen_keyboard_available());
  EXPECT_EQ(show_screen_keyboard(params, nullptr, nullptr), 0);
  // A lambda without captures converts to a plain function pointer, so the answer has to travel
  // through the user argument.
  set_screen_keyboard_handler([](const DataBlock &, screen_keyboard_done_t, void *user) { return *(int *)user; });
  int answer = 3;
  EXPECT_TRUE(is_screen_keyboard_available());
  EXPECT_EQ(show_screen_keyboard(params, nullptr, &answer), 3);
  // The handler is global; left installed, it would break the opening checks if this test were
  // repeated in the same process.
  set_screen_keyboard_handler(nullptr);
}

// Runs the whole path from the global functions through the composite to the client. It uses a
// bare pointer instead of the Composite wrapper because destroy_all_class_drivers() destroys the
// object, and the wrapper would do so a second time.
TEST(Composite, DeactivationReleasesJoystickButtons)
{
  FakePad a("A", "1:1", 4, 2, 0);
  FakeDriver d;
  d.pads = {&a};
  CompositeJoystickClassDriver *comp = CompositeJoystickClassDriver::create();
  comp->addClassDriver(&d, 1);
  struct Seen : IGenJoystickClient
  {
    std::vector<uint32_t> buttons;
    void stateChanged(IGenJoystick *j, int) override { buttons.push_back(j->getRawState().buttons[0]); }
  } seen;
  comp->useDefClient(&seen);
  joystick_class_drv = comp;
  a.st.setButton(1);
  update_input_devices(); // the frame loop's poll
  // Button 1 is bit 1, hence the value 2.
  ASSERT_EQ(seen.buttons, std::vector<uint32_t>{2u});
  on_app_activation(false);
  EXPECT_EQ(seen.buttons, (std::vector<uint32_t>{2u, 0u})) << "told with the buttons released";
  JoystickRawState zero = {};
  EXPECT_EQ(memcmp(&comp->getDevice(0)->getRawState(), &zero, sizeof(zero)), 0);
  // Activation only acquires devices. The pad still holds its button, but without a poll the
  // client hears nothing new.
  on_app_activation(true);
  EXPECT_EQ(seen.buttons.size(), 2u);
  destroy_all_class_drivers();
  EXPECT_TRUE(d.destroyed);
  EXPECT_EQ(joystick_class_drv, nullptr);
}
