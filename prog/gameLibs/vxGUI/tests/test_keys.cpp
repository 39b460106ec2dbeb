// Key, button and pad names from the input drivers, the GUI key state with its combined keys,
// and the joystick list: named-button masks, hats, the stick and the button repeat.
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestCallbacks.h>
#include <guiTestJoystick.h>

#include <humanInput/vx_keyboard.h>
#include <humanInput/vx_mouse.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

using namespace vxgui;
using vxgui_test::FakeJoystick;
using vxgui_test::FakeJoystickDriver;

namespace
{
// A keyboard driver whose one device names the keys from a table.
class NamedKeyboard : public HumanInput::IGenKeyboard, public HumanInput::IGenKeyboardClassDrv
{
public:
  std::map<int, const char *> names;
  int keyCount = 238;
  HumanInput::KeyboardRawState st = {};

  const char *getName() const override { return "named"; }
  const HumanInput::KeyboardRawState &getRawState() const override { return st; }
  void setClient(HumanInput::IGenKeyboardClient *) override {}
  HumanInput::IGenKeyboardClient *getClient() const override { return nullptr; }
  void enableLayoutChange(bool) override {}
  void enableLocksChange(bool) override {}
  void clearState() override {}
  int getKeyCount() const override { return keyCount; }
  // Returns null for a key that is not in the table, which stands for a key the driver has no name
  // for.
  const char *getKeyName(int key) const override
  {
    auto it = names.find(key);
    return it == names.end() ? nullptr : it->second;
  }

  void enable(bool) override {}
  void acquireDevices() override {}
  void unacquireDevices() override {}
  // Does nothing, as the object is a local of the test and must not delete itself.
  void destroy() override {}
  void refreshDeviceList() override {}
  int getDeviceCount() const override { return 1; }
  void updateDevices() override {}
  // The same object serves as driver and as its single device. The cast is needed because the
  // interface returns a non-const device from a const method.
  HumanInput::IGenKeyboard *getDevice(int i) const override { return i == 0 ? const_cast<NamedKeyboard *>(this) : nullptr; }
  void useDefClient(HumanInput::IGenKeyboardClient *) override {}
};

class GuiKeys : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The tables are process-wide, so each test starts by dropping what an earlier one built.
    // NamesFromTheDrivers relies on this when it checks that no table exists.
    release_key_names();
    HumanInput::keyboard_class_drv = HumanInput::create_keyboard_class_driver();
    HumanInput::pointing_class_drv = HumanInput::create_mouse_class_driver();
  }
  void TearDown() override
  {
    release_key_names();
    HumanInput::destroy_all_class_drivers();
  }
};

// Builds a 256-bit mask: bit b goes to word b >> 5 at position b & 31, so 41 is bit 9 of word 1.
// Bits must be 0 to 255. The result is a static buffer that the next call overwrites, so use one
// result before asking for another.
const uint32_t *bits_of(std::initializer_list<int> bits)
{
  static uint32_t w[8];
  for (uint32_t &x : w)
    x = 0;
  for (int b : bits)
    w[b >> 5] |= 1u << (b & 31);
  return w;
}
bool same_bits(const uint32_t *a, const uint32_t *b)
{
  for (int i = 0; i < 8; i++)
    if (a[i] != b[i])
      return false;
  return true;
}
} // namespace

TEST_F(GuiKeys, NamesFromTheDrivers)
{
  EXPECT_FALSE(key_names_exist());
  EXPECT_EQ(find_key_id("Esc"), -1) << "no table before the builders";
  init_keyboard_input();
  init_mouse_input();
  ASSERT_TRUE(key_names_exist());
  // Keyboard ids are 0x100 plus the key code: Esc is key 1, so 257. Combined keys use codes from
  // 240 up: Enter is 240 and gives 496, Ctrl 241 gives 497, Ins 244 gives 500. Mouse names start
  // at 512. Case does not matter, and a key may have several names: "numdel" and "Num." are both
  // 339.
  struct Case
  {
    const char *name;
    int id; // -1 absent
  } cases[] = {
    {"return", 284},
    {"ENTER", 496},
    {"numdel", 339},
    {"Num.", 339},
    {"Num*", 311},
    {"ctrl", 497},
    {"LCtrl", 285},
    {"RCtrl", 413},
    {"Esc", 257},
    {"Ins", 500},
    {"Insert", 466},
    {"A", 0x100 | 30},
    {"c", 0x100 | 46},
    {"F10", 324},
    {"LWin", 475},
    {"Section-§", -1},
    {"m:lmb", 512},
    {"M:RMB", 513},
    {"M:MWDOWN", 518},
    {"M:M5B", 516},
    // driver names of keys that have a fixed name are not registered
    {"L.Shift", -1},
    {"ScrLock", -1},
    {"L.Cmd", -1},
    {"SysRq", -1},
    {"1", 0x100 | 2},
    {"[", 0x100 | 26},
    {"BackSpace", 270},
    {"Tab", 271},
    // no pad yet: no pad names
    {"J:A", -1},
    {"J:D.Up", -1},
    {"", -1},
    {"Nope", -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(find_key_id(c.name), c.id) << c.name;
  EXPECT_EQ(find_key_id(nullptr), -1);

  // Pad names appear only after init_joystick_input has found a device, so the same "J:A" that was
  // absent above now resolves.
  FakeJoystickDriver drv;
  drv.install();
  FakeJoystick pad("pad", "1234:ABCD", 16, 1);
  drv.add(&pad);
  init_joystick_input(JOY_INIT_DEFAULT_MAPPING, nullptr);
  // Pad ids are 768 plus the number of the named button: J:D.Up is 768 + 0, J:A is 768 + 4 and
  // J:Dpad.Right is 768 + 27. Short and long names share an id, as with "j:ls" and "J:L.Thumb".
  struct PadCase
  {
    const char *name;
    int id;
  } pads[] = {{"J:A", 772}, {"j:ls", 776}, {"J:L.Thumb", 776}, {"J:RT", 783}, {"J:Dpad.Right", 795}, {"J:D.Up", 768},
    {"J:R.Thumb.Down", 791}};
  for (const PadCase &c : pads)
    EXPECT_EQ(find_key_id(c.name), c.id) << c.name;
  EXPECT_EQ(joystick_count(), 1);

  // Drops the joystick list along with the names.
  release_key_names();
  EXPECT_FALSE(key_names_exist());
  EXPECT_EQ(joystick_count(), 0);
}

TEST_F(GuiKeys, DriverNamesLoseInnerSpacesAndTheFirstIdStays)
{
  HumanInput::IGenKeyboardClassDrv *real = HumanInput::keyboard_class_drv;
  NamedKeyboard kbd;
  // Covers names with inner or leading spaces, the same name on two keys, and a driver name for
  // key 1, which already has the fixed name Esc.
  kbd.names = {{120, "Media Next  Key"}, {121, " Lead Space"}, {122, "X"}, {123, ""}, {124, ""}, {30, "Ae"}, {1, "Escape"},
    {125, "Dup"}, {126, "Dup"}};
  HumanInput::keyboard_class_drv = &kbd;
  init_keyboard_key_names();
  HumanInput::keyboard_class_drv = real;
  // Inner spaces are removed but a leading one stays part of the name. "Dup" keeps 125, the first
  // key that had it, and "Escape" is absent because key 1 keeps its fixed name.
  struct Case
  {
    const char *name;
    int id;
  } cases[] = {
    {"MediaNextKey", 0x100 | 120},
    {"Media Next  Key", -1},
    {" LeadSpace", 0x100 | 121},
    {"LeadSpace", -1},
    {"x", 0x100 | 122},
    {"", 0x100 | 123},
    {"Ae", 0x100 | 30},
    {"Escape", -1},
    {"Esc", 257},
    {"Dup", 0x100 | 125},
  };
  for (const Case &c : cases)
    EXPECT_EQ(find_key_id(c.name), c.id) << "'" << c.name << "'";
}

TEST_F(GuiKeys, KeyStateWithCombinedKeys)
{
  init_keyboard_input();
  // The steps build on each other, as keys stay down until a later step releases them. In the row
  // with left Shift, 241 is still down because the right Control pressed one step earlier is held.
  struct Step
  {
    const char *what;
    int key, ch; // ch -1: release
    int test;    // the key asked
    bool down;   // is_key_down(test) afterwards
  } steps[] = {
    {"Insert held is Ins", 210, 0, 244, true},
    {"Insert up", 210, -1, 244, false},
    {"Num0 that typed '0' is not Ins", 82, '0', 244, false},
    {"Num0 is down itself", 82, '0', 82, true},
    {"Num0 up", 82, -1, 82, false},
    {"Num0 without a character is Ins", 82, 0, 244, true},
    {"Num0 up again", 82, -1, 244, false},
    {"Return with a character still counts as Enter", 28, 13, 240, true},
    {"Return up", 28, -1, 240, false},
    {"right Control is Ctrl", 157, 0, 241, true},
    {"left Shift alone is not Ctrl", 42, 0, 241, true},
    {"right Control up", 157, -1, 241, false},
    {"Shift held", 42, 0, 242, true},
    {"key 255 can be down", 255, 0, 255, true},
    {"an unused combined code is a key of its own", 250, 0, 250, true},
    {"key 255 up", 255, -1, 255, false},
  };
  for (const Step &s : steps)
  {
    SCOPED_TRACE(s.what);
    // A negative ch marks a release. Otherwise ch is the character the press recorded, which
    // decides whether Num0 (82) counts as Ins (244): it does with 0 and does not with '0'.
    if (s.ch < 0)
      set_key_up(s.key, 0);
    else
      set_key_down(s.key, 0x80, s.ch);
    EXPECT_EQ(is_key_down(s.test), s.down);
  }
  EXPECT_EQ(get_key_char(82), 0);
  // The second argument is the modifier mask, read back below through get_key_modifiers.
  set_key_down(28, 1, 13);
  EXPECT_EQ(get_key_char(28), 13);
  EXPECT_EQ(get_key_modifiers(), 1u);
  // Forgets just the recorded character and leaves the key itself alone.
  clear_key_char(28);
  EXPECT_EQ(get_key_char(28), 0);

  // The first number is the key asked for and the second is the one pressed. A combined code from
  // 240 up can match several keys, while a plain code matches only itself.
  struct Match
  {
    int code, pressed, ch;
    bool matches;
  } matches[] = {
    {240, 28, 0, true},    // Return without a character is Enter
    {240, 28, 'x', false}, // a press that recorded a character is not
    {240, 156, 0, true},   // NumEnter
    {240, 29, 0, false},
    {30, 30, 'a', true}, // plain keys: equality
    {30, 31, 0, false},
    {244, 82, '0', false},
    {244, 210, 0, true},
    {255, 255, 0, true},
  };
  for (const Match &m : matches)
  {
    // The press comes first because key_matches looks at the character recorded for the key. The
    // release after the check keeps one row from affecting the next.
    set_key_down(m.pressed, 0, m.ch);
    EXPECT_EQ(key_matches(m.code, m.pressed), m.matches) << m.code << " " << m.pressed;
    set_key_up(m.pressed, 0);
  }
  set_key_down(28, 0, 'x');
  EXPECT_TRUE(is_key_down(240)) << "is_key_down counts the first member whatever it typed";
  EXPECT_FALSE(key_matches(240, 28));

  // 0x5 sets bits 0 and 2, so button 1 is up. Button 40 is beyond the mask and reads as up.
  set_mouse_buttons(0x5);
  EXPECT_TRUE(is_mouse_button_down(0));
  EXPECT_FALSE(is_mouse_button_down(1));
  EXPECT_TRUE(is_mouse_button_down(2));
  EXPECT_FALSE(is_mouse_button_down(40));
  init_keyboard_input();
  EXPECT_FALSE(is_key_down(28));
  EXPECT_EQ(get_mouse_buttons(), 0x5u) << "the keyboard's reset leaves the mouse";
  // The mouse state is global and survives the keyboard's reset, so it is cleared here for later
  // tests.
  set_mouse_buttons(0);
}

namespace
{
class GuiPads : public ::testing::Test
{
protected:
  void SetUp() override
  {
    release_key_names();
    drv.install();
    drv.add(&pad);
    drv.setDefaultJoystick(&pad);
    scene.inputCallback = &rec; // no root: every event goes to the callback
  }
  void TearDown() override
  {
    // The repeat settings are global, so they are switched off in case a test has set them.
    set_joystick_auto_repeat(0, 0, 0);
    release_key_names();
  }
  // The (kind, bit) of each event since the last call.
  std::vector<std::pair<int, int>> take()
  {
    std::vector<std::pair<int, int>> v;
    for (const auto &e : rec.events)
      v.push_back({e.type, e.button});
    rec.events.clear();
    return v;
  }
  FakeJoystickDriver drv;
  FakeJoystick pad{"pad", "1234:ABCD", 16, 1};
  ObjScene scene{nullptr, 4096};
  vxgui_test::InputRecorder rec;
};
} // namespace

TEST_F(GuiPads, MasksFromTheDefaultMappingALayoutOrTheScriptableDevice)
{
  init_joystick_input(JOY_INIT_DEFAULT_MAPPING, nullptr);
  // A named button is a set of device bits and is down through any of them: in the default mapping
  // JB_D_UP answers to bit 0 and to bit 20.
  EXPECT_TRUE(same_bits(get_joystick_virtual_button_mask(0, JB_D_UP), bits_of({0, 20})));
  EXPECT_TRUE(same_bits(get_joystick_virtual_button_mask(0, JB_L_THUMB), bits_of({6, 26})));
  EXPECT_TRUE(same_bits(get_joystick_virtual_button_mask(0, JB_DPAD_RIGHT), bits_of({3})));
  // An index out of range, whether of the joystick or of the button, yields an empty mask and not
  // a null pointer, so callers can read it directly.
  EXPECT_TRUE(same_bits(get_joystick_virtual_button_mask(1, JB_A), bits_of({}))) << "no such joystick";
  EXPECT_TRUE(same_bits(get_joystick_virtual_button_mask(0, 28), bits_of({}))) << "no such button";
  EXPECT_TRUE(same_bits(get_joystick_virtual_button_mask(-1, 0), bits_of({})));

  // An entry holds a primary bit and up to two further ones, with -1 for none. Entry 12 is 7 and
  // 30, which becomes the whole mask of JB_A. The data is static so that the lambda can return its
  // address without a capture.
  static const JoystickLayoutEntry entries[13] = {{-1, {-1, -1}}, {-1, {-1, -1}}, {-1, {-1, -1}}, {40, {41, -1}},
    {-1, {-1, -1}}, {-1, {-1, -1}}, {-1, {-1, -1}}, {-1, {-1, -1}}, {-1, {-1, -1}}, {-1, {-1, -1}}, {-1, {-1, -1}},
    {-1, {-1, -1}}, {7, {30, -1}}};
  static const JoystickLayout layout = {entries, 13};
  init_joystick_input(0, [](HumanInput::IGenJoystick *) { return &layout; });
  EXPECT_TRUE(same_bits(get_joystick_virtual_button_mask(0, JB_A), bits_of({7, 30}))) << "entry 12";
  // JB_D_RIGHT is built from two entries. Entry 3 supplies 40 and 41, while entry 18 lies past the
  // 13 given and so keeps its default bit 18.
  EXPECT_TRUE(same_bits(get_joystick_virtual_button_mask(0, JB_D_RIGHT), bits_of({40, 41, 18})))
    << "entry 3 from the layout, entry 18 past its end";
  EXPECT_TRUE(same_bits(get_joystick_virtual_button_mask(0, JB_D_UP), bits_of({0, 20}))) << "a negative primary";

  // With neither the default-mapping flag nor a layout, an ordinary device gets empty masks.
  init_joystick_input(0, nullptr);
  EXPECT_TRUE(same_bits(get_joystick_virtual_button_mask(0, JB_A), bits_of({}))) << "an ordinary device unmapped";
  // This device id is recognised and mapped even with flags 0: extra bits are added to the default
  // ones, so JB_A has 12 as well as 104 to 112.
  FakeJoystick scripted("s", "ScriptableJoystick", 128, 0);
  drv.devices[0] = &scripted;
  init_joystick_input(0, nullptr);
  EXPECT_TRUE(
    same_bits(get_joystick_virtual_button_mask(0, JB_A), bits_of({12, 104, 105, 106, 107, 108, 109, 110, 111, 112})));
  EXPECT_TRUE(same_bits(get_joystick_virtual_button_mask(0, JB_X), bits_of({14, 121})));
  EXPECT_TRUE(same_bits(get_joystick_virtual_button_mask(0, JB_Y), bits_of({15}))) << "the default bits stay";
  FakeJoystick buttonless("b", "0:0", 0, 1);
  drv.devices[0] = &buttonless;
  init_joystick_input(JOY_INIT_DEFAULT_MAPPING, nullptr);
  EXPECT_TRUE(same_bits(get_joystick_virtual_button_mask(0, JB_D_UP), bits_of({}))) << "no buttons, no masks";
  drv.devices[0] = &pad;

  // The list holds one joystick, so index 5 neither replaces an entry nor adds one, and the pad
  // stays unknown to find_joystick_index.
  register_joystick(&pad, 5, JOY_INIT_DEFAULT_MAPPING, nullptr);
  EXPECT_EQ(joystick_count(), 1) << "an index other than the count adds nothing";
  EXPECT_EQ(find_joystick_index(&pad), -1);
  EXPECT_EQ(find_joystick_index(&buttonless), 0);
}

TEST_F(GuiPads, HatsAndTheStickBecomeDirectionButtons)
{
  init_joystick_input(JOY_INIT_DEFAULT_MAPPING, nullptr);
  EXPECT_EQ(default_joystick_index(), 0);
  // Hat angles are hundredths of a degree clockwise from up, so 4500 is 45 degrees and holds both
  // up and right. Up is bits 0 and 20, down 1 and 21, left 2 and 19, right 3 and 18. Of the stick
  // values, 16000 counts as a push and 15000 does not.
  struct Case
  {
    const char *what;
    int hat, x, y;
    bool stickAsPad;
    std::vector<int> held; // bits down after the state
  } cases[] = {
    {"hat 4500 is up and right", 4500, 0, 0, false, {0, 3, 18, 20}},
    {"hat 0 is up", 0, 0, 0, false, {0, 20}},
    {"hat 31500 is up and left", 31500, 0, 0, false, {0, 2, 19, 20}},
    {"hat 18000 is down", 18000, 0, 0, false, {1, 21}},
    {"centred", -1, 0, 0, false, {}},
    {"the stick is nothing without the scene's switch", -1, 32000, 0, false, {}},
    {"the stick pushed right is right only", -1, 32000, 0, true, {3, 18}},
    {"the stick pushed left is left only", -1, -20000, 0, true, {2, 19}},
    {"the stick pushed up (negative y) is up only", -1, 0, -32000, true, {0, 20}},
    {"the stick pushed down is down only", -1, 0, 16000, true, {1, 21}},
    {"below half a deflection is nothing", -1, 15000, -15000, true, {}},
  };
  // Carries the held bits from one case to the next, as events report changes and not states. The
  // order of the cases therefore matters.
  std::vector<int> before;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    if (c.stickAsPad)
      scene.flags |= SF_STICK_AS_PAD;
    else
      scene.flags &= ~SF_STICK_AS_PAD;
    pad.setHat(0, c.hat);
    pad.setStick(c.x, c.y);
    ASSERT_TRUE(on_joystick_state_changed(&scene, &pad));
    // Every changed bit was reported, a press (11) or release (10) of the default joystick.
    std::vector<std::pair<int, int>> want;
    // Goes through the bits in ascending order, the order in which the events must arrive. From
    // hat 4500 to hat 0 the held bits shrink from 0, 3, 18, 20 to 0, 20, which gives two releases:
    // 3, then 18.
    for (int b = 0; b < 256; b++)
    {
      bool was = std::find(before.begin(), before.end(), b) != before.end();
      bool is = std::find(c.held.begin(), c.held.end(), b) != c.held.end();
      if (was != is)
        want.push_back({is ? 9 : 8, b});
    }
    EXPECT_EQ(take(), want);
    before = c.held;
  }
  FakeJoystick other("other", "1:1", 4, 0);
  EXPECT_FALSE(on_joystick_state_changed(&scene, &other)) << "a device not in the list";
  ASSERT_TRUE(rec.events.empty());
}

TEST_F(GuiPads, HeldButtonsRepeatAfterTheFirstDelayThenEveryInterval)
{
  init_joystick_input(JOY_INIT_DEFAULT_MAPPING, nullptr);
  // First delay 500 ms, then an interval of 200 ms, for button 12 alone. Button 13 is held just as
  // long to show that a button outside the mask does not repeat.
  set_joystick_auto_repeat(500, 200, 1u << 12);
  pad.press(12);
  pad.press(13);
  // The first state gives the ordinary press of both buttons. After that 12 repeats at 501, past
  // the first delay, then at 702 and 903, each 201 ms after the last repeat. At 300, 650 and 800
  // too little time has passed.
  struct Step
  {
    int hold; // both buttons held this long
    int events12, events13;
  } steps[] = {{0, 1, 1}, {300, 0, 0}, {501, 1, 0}, {650, 0, 0}, {702, 1, 0}, {800, 0, 0}, {903, 1, 0}};
  for (const Step &s : steps)
  {
    pad.setHoldMs(12, s.hold);
    pad.setHoldMs(13, s.hold);
    on_joystick_state_changed(&scene, &pad);
    int n12 = 0, n13 = 0;
    for (const auto &e : take())
    {
      EXPECT_EQ(e.first, 9) << "a press each time";
      n12 += e.second == 12;
      n13 += e.second == 13;
    }
    EXPECT_EQ(n12, s.events12) << s.hold;
    EXPECT_EQ(n13, s.events13) << "not in the repeat mask";
  }
  // Letting go gives a single release and no further repeat. Button 13 is still held and, being
  // unchanged, reports nothing.
  pad.press(12, false);
  pad.setHoldMs(12, 0);
  on_joystick_state_changed(&scene, &pad);
  EXPECT_EQ(take(), (std::vector<std::pair<int, int>>{{8, 12}}));

  // A filter sees the copy before it counts.
  set_joystick_state_filter([](HumanInput::JoystickRawState &st) { st.buttons[0] |= 1u << 5; });
  on_joystick_state_changed(&scene, &pad);
  EXPECT_EQ(take(), (std::vector<std::pair<int, int>>{{9, 5}}));
  // Setting a filter returns the previous one, here the lambda above. Passing null also removes
  // it, so it cannot affect later tests.
  EXPECT_NE(set_joystick_state_filter(nullptr), nullptr);
  EXPECT_FALSE(pad.getRawState().getButtonState(5)) << "the device's own state is untouched";
}
