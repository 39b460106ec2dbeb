/*
 * Drives the keyboard driver with raw window messages and compares the resulting client calls,
 * logged as strings, with the expected sequence, along with the device's key state and its copy in
 * global_kbd_state. The fixture replaces the active flag and the layout source with file-level
 * variables, makes the driver and attaches a Recorder, so a test mostly sends messages and reads
 * rec.calls. The KeyboardLifecycle tests run without the fixture, and one of them requires the
 * class driver pointers to be null. TearDown therefore has to clear the pointer and put the host
 * services and layout source back.
 */
#include <gtest/gtest.h>
#include <humanInput/vx_keyboard.h>
#include <osApiWrappers/vx_appActive.h>
#include <osApiWrappers/vx_wndProcComponent.h>
#include <startup/vx_restart.h>
#include <string.h>
#include <string>
#include <vector>

using namespace HumanInput;

namespace
{
// Calls become text, such as "down 30 - 97" for a first press of key 30 with character 97 and
// "down 30 r 97" for its repeat, so one vector comparison checks order, arguments and number of
// calls together.
struct Recorder : IGenKeyboardClient
{
  std::vector<std::string> calls;
  // Holds the pointer from the call, not the text, so reading it later also needs the driver's
  // string to outlive the call.
  const char *lastLayout = nullptr;
  bool appActiveAtAltUp = true;
  void attached(IGenKeyboard *) override { calls.push_back("attached"); }
  void detached(IGenKeyboard *) override { calls.push_back("detached"); }
  void keyDown(IGenKeyboard *, int key, bool repeat, wchar_t ch) override
  {
    calls.push_back("down " + std::to_string(key) + (repeat ? " r " : " - ") + std::to_string(int(ch)));
  }
  void keyUp(IGenKeyboard *, int key) override
  {
    // The flag is sampled during the call because the driver restores it afterwards; a check made
    // after the release would miss the change.
    if (key == DKEY_LALT)
      appActiveAtAltUp = is_app_active();
    calls.push_back("up " + std::to_string(key));
  }
  void layoutChanged(IGenKeyboard *, const char *layout) override
  {
    lastLayout = layout;
    calls.push_back(std::string("layout ") + layout);
  }
};

// Also checks that the message stays unclaimed: the component chain returns false even for keys
// the keyboard has handled.
void send(unsigned msg, uintptr_t p1, intptr_t p2 = 0)
{
  intptr_t result = 0;
  EXPECT_FALSE(process_wnd_proc_components(nullptr, msg, p1, p2, result));
}

const char *fake_layout = nullptr;
bool fake_source(char *buf, int size)
{
  // A null fake_layout plays the part of a system without a layout source.
  if (!fake_layout)
    return false;
  snprintf(buf, size, "%s", fake_layout);
  return true;
}

bool app_active = true;

class Keyboard : public ::testing::Test
{
protected:
  void SetUp() override
  {
    app_active = true;
    HostServices host;
    host.isAppActive = [] { return app_active; };
    host.setAppActive = [](bool on) { app_active = on; };
    // The host services and the layout source go in before the driver is made, so the driver works
    // with the fakes from its creation on.
    set_host_services(host);
    set_keyboard_layout_source(fake_source);
    keyboard_class_drv = create_keyboard_class_driver();
    keyboard_class_drv->useDefClient(&rec);
    // Attaching has already logged "attached"; clearing it lets each test start from an empty
    // list.
    rec.calls.clear();
    kbd = keyboard_class_drv->getDevice(0);
  }
  void TearDown() override
  {
    // Destroying the driver calls detached on its client, so it has to happen while rec is alive,
    // as it still is in TearDown.
    keyboard_class_drv->destroy();
    keyboard_class_drv = nullptr;
    set_keyboard_layout_source(nullptr);
    set_host_services(HostServices{});
  }
  Recorder rec;
  IGenKeyboard *kbd = nullptr;
};
} // namespace

TEST_F(Keyboard, DriverHasOneDevice)
{
  EXPECT_EQ(keyboard_class_drv->getDeviceCount(), 1);
  ASSERT_NE(kbd, nullptr);
  EXPECT_EQ(keyboard_class_drv->getDevice(1), nullptr);
  EXPECT_STREQ(kbd->getName(), "Keyboard@RawInput");
  EXPECT_EQ(kbd->getKeyCount(), 238);
  EXPECT_EQ(kbd->getClient(), &rec);
}

// Message sequences, the calls the client sees and the shift bits left afterwards.
TEST_F(Keyboard, MessagesToClientCallsAndShiftBits)
{
  struct Msg
  {
    unsigned code;
    uintptr_t p1;
    intptr_t p2;
  };
  // In msgs, 12 takes a platform code and a character and gives a down call, 13 gives an up call,
  // and 14 has the character in p1 and is reported as key 0. Characters 3, 13 and 127 reach the
  // client as 0, while 0x0444 arrives as 1092. The code 0x100 modulo 256 is 0x00, which is A, key
  // 30.
  struct Case
  {
    const char *what;
    std::vector<Msg> msgs;
    std::vector<std::string> calls;
    uint32_t shifts;
  } cases[] = {
    {"A press", {{12, 0x00, 'a'}}, {"down 30 - 97"}, KBD_OTHER},
    {"A press and release", {{12, 0x00, 'a'}, {13, 0x00, 0}}, {"down 30 - 97", "up 30"}, 0},
    {"platform repeat", {{12, 0x00, 'a'}, {12, 0x00, 'a'}, {12, 0x00, 'a'}},
      {"down 30 - 97", "down 30 r 97", "down 30 r 97"}, KBD_OTHER},
    {"left shift", {{12, 0x38, 0}}, {"down 42 - 0"}, KBD_SHIFT_L},
    {"right shift", {{12, 0x3C, 0}}, {"down 54 - 0"}, KBD_SHIFT_R},
    {"ctrl", {{12, 0x3B, 0}}, {"down 29 - 0"}, KBD_CTRL},
    {"right ctrl", {{12, 0x3E, 0}}, {"down 157 - 0"}, KBD_CTRL},
    {"left alt", {{12, 0x3A, 0}}, {"down 56 - 0"}, KBD_ALT_L},
    {"right alt", {{12, 0x3D, 0}}, {"down 184 - 0"}, KBD_ALT_R},
    {"shift and ctrl with C", {{12, 0x38, 0}, {12, 0x3B, 0}, {12, 0x08, 3}}, {"down 42 - 0", "down 29 - 0", "down 46 - 0"},
      KBD_SHIFT_L | KBD_CTRL | KBD_OTHER},
    {"two characters of one key", {{12, 0x00, 'a'}, {14, 'b', 0}}, {"down 30 - 97", "down 0 - 98"}, KBD_OTHER},
    {"return carries no character", {{12, 0x24, 13}}, {"down 28 - 0"}, KBD_OTHER},
    {"delete character is 0", {{14, 127, 0}}, {"down 0 - 0"}, KBD_OTHER},
    {"UTF-16 unit passes", {{12, 0x00, 0x0444}}, {"down 30 - 1092"}, KBD_OTHER},
    {"platform code taken modulo 256", {{12, 0x100, 'a'}}, {"down 30 - 97"}, KBD_OTHER},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // The cases share one device. Without this, A would still be held from the first case and the
    // second would log "down 30 r 97" instead of a first press.
    kbd->clearState();
    rec.calls.clear();
    for (const Msg &m : c.msgs)
      send(m.code, m.p1, m.p2);
    EXPECT_EQ(rec.calls, c.calls);
    EXPECT_EQ(kbd->getRawState().shifts, c.shifts);
    EXPECT_EQ(global_kbd_state.shifts, c.shifts);
  }
}

TEST_F(Keyboard, KeyBitsFollowPressAndRelease)
{
  send(12, 0x00, 'a');
  EXPECT_TRUE(kbd->getRawState().isKeyDown(30));
  EXPECT_TRUE(global_kbd_state.isKeyDown(30));
  send(12, 0x3E, 0);
  EXPECT_TRUE(kbd->getRawState().isKeyDown(157));
  send(13, 0x00, 0);
  EXPECT_FALSE(kbd->getRawState().isKeyDown(30));
  EXPECT_FALSE(global_kbd_state.isKeyDown(30));
  // Right Ctrl, 157, is still held here, so there is a key bit left to clear. The three calls
  // counted below are the two presses and the one release.
  kbd->clearState();
  KeyboardRawState zero = {};
  EXPECT_EQ(memcmp(&kbd->getRawState(), &zero, sizeof(zero)), 0);
  EXPECT_EQ(memcmp(&global_kbd_state, &zero, sizeof(zero)), 0);
  EXPECT_TRUE(rec.calls.size() == 3u); // clearState reports nothing
}

TEST_F(Keyboard, KeyMapsAndNames)
{
  struct Case
  {
    int platform, key;
    const char *name;
  } cases[] = {
    {0x35, 1, "Esc"},
    {0x00, 30, "A"},
    {0x3B, 29, "ctrl"},
    {0x3E, 157, "R.Ctrl"},
    {0x0A, 255, "Section-\xC2\xA7"},
    {0x4C, 156, "NumEnter"},
    // The first platform code the table leaves free gets engine key 0.
    {0x34, 0, "K052"},
    {156, 105, "K156"},
    // Codes the table uses for neither side map to themselves.
    {0x80, 0x80, "K128"},
    {157, 157, "R.Ctrl"},
    // Right Control moves no other code: 0x3F keeps the key it had before the entry.
    {0x3F, 85, "K063"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.platform);
    EXPECT_EQ(keyboard_platform_to_key(c.platform), c.key);
    EXPECT_STREQ(kbd->getKeyName(c.key), c.name);
  }
  EXPECT_EQ(keyboard_key_to_platform(157), 0x3E);
  // Key numbers wrap at 256 instead of running past the names: 286 is read as 30.
  EXPECT_STREQ(kbd->getKeyName(256), kbd->getKeyName(0));
  EXPECT_STREQ(kbd->getKeyName(256 + 30), "A");
  // Every engine key has a name.
  for (int k = 0; k < 256; k++)
    EXPECT_GT(strlen(kbd->getKeyName(k)), 0u) << k;
}

TEST_F(Keyboard, LayoutTracking)
{
  fake_layout = "com.example.keylayout.US";
  kbd->enableLayoutChange(true);
  ASSERT_EQ(rec.calls.size(), 1u) << "enabling reports at once";
  kbd->enableLayoutChange(true);
  EXPECT_EQ(rec.calls.size(), 2u) << "forced even when unchanged";
  EXPECT_STREQ(rec.lastLayout, "US");

  // The steps build on each other, since each source is compared with the layout last reported.
  // "Ge" survives both the input method and the missing source, which is why the final US counts
  // as a change.
  struct Step
  {
    const char *source;
    bool reported;
    const char *layout;
  } steps[] = {
    {"com.example.keylayout.US", false, "US"},
    // Only two characters are kept, so a longer name with the same two is no change.
    {"com.example.keylayout.USExtended", false, "US"},
    {"com.example.keylayout.German", true, "Ge"},
    {"com.example.inputmethod.Kotoeri", false, "Ge"},
    {nullptr, false, "Ge"},
    {"com.example.keylayout.US", true, "US"},
  };
  for (const Step &s : steps)
  {
    SCOPED_TRACE(s.source ? s.source : "no source");
    fake_layout = s.source;
    rec.calls.clear();
    send(12, 0x00, 'a');
    send(13, 0x00, 0);
    // A layout change is expected between the down and the up call, so one key stroke is enough to
    // notice it.
    std::vector<std::string> want = {"down 30 - 97"};
    if (s.reported)
      want.push_back(std::string("layout ") + s.layout);
    want.push_back("up 30");
    EXPECT_EQ(rec.calls, want);
  }
  // Activation checks without forcing.
  fake_layout = "com.example.keylayout.French";
  rec.calls.clear();
  // With parameter 0 nothing is checked, although the source already names French; parameter 1
  // brings the report.
  send(6, 0);
  EXPECT_TRUE(rec.calls.empty());
  send(6, 1);
  EXPECT_EQ(rec.calls, std::vector<std::string>{"layout Fr"});
  kbd->enableLayoutChange(false);
  fake_layout = "com.example.keylayout.US";
  rec.calls.clear();
  send(12, 0x00, 'a');
  EXPECT_EQ(rec.calls, std::vector<std::string>{"down 30 - 97"});
}

TEST_F(Keyboard, SameClientTwiceIsNoChange)
{
  kbd->setClient(&rec);
  EXPECT_TRUE(rec.calls.empty());
  Recorder other;
  kbd->setClient(&other);
  EXPECT_EQ(rec.calls, std::vector<std::string>{"detached"});
  EXPECT_EQ(other.calls, std::vector<std::string>{"attached"});
  // The local recorder is about to go out of scope, so the device must let go of it before
  // TearDown destroys the driver and calls detached on the client.
  kbd->setClient(&rec);
}

TEST_F(Keyboard, DeactivationReleasesHeldKeysInAscendingOrder)
{
  // Pressed in the order 42, 30, 56, so the expected 30, 42, 56 shows that release goes by key
  // number and not by time of press.
  send(12, 0x38, 0); // left Shift, 42
  send(12, 0x00, 'a');
  send(12, 0x3A, 0); // left Alt, 56
  rec.calls.clear();
  on_app_activation(false);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"up 30", "up 42", "up 56"}));
  EXPECT_FALSE(rec.appActiveAtAltUp) << "Alt is released as if the application were inactive";
  EXPECT_TRUE(app_active) << "and the flag comes back";
  KeyboardRawState zero = {};
  EXPECT_EQ(memcmp(&kbd->getRawState(), &zero, sizeof(zero)), 0);
  EXPECT_EQ(memcmp(&global_kbd_state, &zero, sizeof(zero)), 0);
  rec.calls.clear();
  on_app_activation(true);
  EXPECT_TRUE(rec.calls.empty());
}

TEST_F(Keyboard, ResetWithoutReportOnlyClears)
{
  send(12, 0x00, 'a');
  rec.calls.clear();
  reset_device_states(false);
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_FALSE(kbd->getRawState().isKeyDown(30));
}

TEST_F(Keyboard, RefreshKeepsClientAndDestroyDetaches)
{
  keyboard_class_drv->refreshDeviceList();
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"detached", "attached"}));
  // The device is fetched again after the refresh instead of relying on the pointer from SetUp.
  kbd = keyboard_class_drv->getDevice(0);
  rec.calls.clear();
  send(12, 0x00, 'a');
  EXPECT_EQ(rec.calls, std::vector<std::string>{"down 30 - 97"});
}

TEST(KeyboardLifecycle, DeviceRegistersAsWindowHookAndLeaves)
{
  Recorder rec;
  IGenKeyboardClassDrv *drv = create_keyboard_class_driver();
  drv->useDefClient(&rec);
  drv->destroy();
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"attached", "detached"}));
  rec.calls.clear();
  intptr_t result = 0;
  // Sent after the driver is gone: an empty log shows that the device has left the component
  // chain.
  process_wnd_proc_components(nullptr, 12, 0, 'a', result);
  EXPECT_TRUE(rec.calls.empty());
}

TEST(KeyboardLifecycle, RestartProcedureMakesAndDropsTheDriver)
{
  register_keyboard_restart_proc();
  // The second registration must add nothing, hence the count of 1.
  register_keyboard_restart_proc();
  EXPECT_EQ(get_restart_proc_count(), 1);
  startup_restart_procs(5);
  ASSERT_NE(keyboard_class_drv, nullptr);
  EXPECT_EQ(keyboard_class_drv->getDeviceCount(), 1);
  shutdown_restart_procs(5);
  EXPECT_EQ(keyboard_class_drv, nullptr);
}

TEST(KeyboardLifecycle, KindsWithoutDriverAreSkipped)
{
  // These are preconditions: the three calls below are to be run with no driver of any kind, and
  // pass if they return without a crash.
  ASSERT_EQ(keyboard_class_drv, nullptr);
  ASSERT_EQ(pointing_class_drv, nullptr);
  ASSERT_EQ(joystick_class_drv, nullptr);
  acquire_all_devices();
  reset_device_states(true);
  destroy_all_class_drivers();
}

TEST(KeyboardLifecycle, AltReleaseClearsTheMainWindowsActiveFlag)
{
  Recorder rec;
  IGenKeyboardClassDrv *drv = create_keyboard_class_driver();
  keyboard_class_drv = drv;
  drv->useDefClient(&rec);
  intptr_t result = 0;
  process_wnd_proc_components(nullptr, 12, 0x3A, 0, result);
  // No host services are installed here, so the driver has to work on application_active itself:
  // false while Alt's up call runs, true again afterwards.
  application_active = true;
  reset_device_states(true);
  EXPECT_FALSE(rec.appActiveAtAltUp);
  EXPECT_TRUE(application_active);
  destroy_all_class_drivers();
}
