// Hotkey texts against ids, and the matching of key, mouse and pad events against the
// registered combinations as the dispatchers offer them.
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestInput.h>
#include <guiTestJoystick.h>

#include <humanInput/vx_keyboard.h>
#include <humanInput/vx_mouse.h>

#include <gtest/gtest.h>

#include <memory>
#include <string.h>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::add_input_box;
using vxgui_test::TestBehaviour;

namespace
{
class GuiHotkeys : public ::testing::Test
{
protected:
  void SetUp() override
  {
    register_prop_names();
    release_key_names();
    HumanInput::keyboard_class_drv = HumanInput::create_keyboard_class_driver();
    HumanInput::pointing_class_drv = HumanInput::create_mouse_class_driver();
    pads.install();
    pads.add(&pad);
    pads.setDefaultJoystick(&pad);
    init_keyboard_input();
    init_mouse_input();
    init_joystick_input(JOY_INIT_DEFAULT_MAPPING, nullptr);
    ASSERT_TRUE(shortcuts.install());
    ASSERT_TRUE(access.install());
    scene = std::make_unique<ObjScene>(nullptr, 1 << 16);
    scene->errorHandler = &errors;
    scene->inputCallback = &input;
    scene->resetRoot();
    target = add_input_box(*scene, scene->root, "edit", 0, 0, 10, 10, {"hotkeys-shortcuts"});
    deep = add_input_box(*scene, add_input_box(*scene, scene->root, "panel", 0, 0, 10, 10), "button", 0, 0, 10, 10,
      {"hotkeys-access"});
    scene->selectObject(target, false, false);
    shortcuts.answerAlways("onShortcut", BR_TAKEN);
    access.answerAlways("onAccessKey", BR_TAKEN);
    shortcuts.clearCalls();
    access.clearCalls();
  }
  void TearDown() override
  {
    scene.reset();
    release_key_names();
    HumanInput::destroy_all_class_drivers();
  }

  int key_id(const char *name) { return find_key_id(name) & 0xFF; }
  void key(int type, const char *name, int ch = 0)
  {
    scene->onKbdEvent(type, key_id(name), 0, ch);
    scene->act(0);
  }
  // The (combination, flag) of each onShortcut since the last call.
  std::vector<std::pair<int, int>> offered(TestBehaviour &b, const char *op)
  {
    std::vector<std::pair<int, int>> v;
    for (const auto &c : b.callsOf(op))
      v.push_back({c.a, c.b});
    b.clearCalls();
    return v;
  }
  int combo_of(const char *text)
  {
    int id = scene->getHotkeyId(text);
    return scene->getHotkeyMainCombo(id);
  }

  vxgui_test::FakeJoystickDriver pads;
  vxgui_test::FakeJoystick pad{"pad", "1234:ABCD", 16, 1};
  vxgui_test::ErrorRecorder errors;
  vxgui_test::InputRecorder input;
  TestBehaviour shortcuts{"hotkeys-shortcuts", BM_SHORTCUT | BM_KEY_DOWN | BM_KEY_UP | BM_JOYSTICK};
  TestBehaviour access{"hotkeys-access", BM_ACCESS_KEY};
  std::unique_ptr<ObjScene> scene;
  Object *target = nullptr, *deep = nullptr;
};

// The text parsed from a heap block of its exact size, so that a read past its end shows.
int parse_exact(ObjScene &s, const char *text)
{
  std::unique_ptr<char[]> copy(new char[strlen(text) + 1]);
  memcpy(copy.get(), text, strlen(text) + 1);
  return s.getHotkeyId(copy.get());
}
} // namespace

TEST_F(GuiHotkeys, TextsToIds)
{
  scene->addCssConstant("exitKey", "Esc");
  scene->addCssConstant("exit", "F1");
  struct Case
  {
    const char *text;
    const char *sameAs; // the id equals that of this text; null: -1
    int combos;         // the set's size
  } cases[] = {
    {"Ctrl C | LWin C", "Ctrl C | LWin C", 2},
    {"LWin C | Ctrl C", "Ctrl C | LWin C", 2},
    {"ctrl c|lwin c", "Ctrl", 1},             // the bar drops the word in progress ("c") and skips the next character
    {"Ctrl|C", nullptr, 0},                   // no alternative left
    {"Ctrl Foo | Ctrl C", "Ctrl C", 1},       // an unknown name drops only its alternative
    {"Ctrl  C", nullptr, 0},                  // two separators make an empty name
    {"Ctrl C |", "Ctrl C", 1},                // a bar at the end ends the text
    {"| Ctrl C", "Ctrl C", 1},                // an empty alternative
    {"Ctrl\tC", "Ctrl C", 1},                 // tabs separate too
    {"@exitKey", "Esc", 1},                   // a constant
    {"Ctrl @exitKey | @nope", "Ctrl Esc", 1}, // an unknown reference is dropped when another was found
    {"@nope", nullptr, 0},                    // no constant found: the text stays and fails
    {"@exit", "F1", 1},                       // the exact name, not a prefix
    {"M:RMB | J:A", "J:A | M:RMB", 2},
    {"Ctrl Shift Alt LWin C", "Ctrl Shift Alt LWin", 1}, // five keys keep the first four
    {"Ctrl Shift Alt LWin Nope", nullptr, 0},            // a fifth name is still looked up
    {"", nullptr, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.text);
    int id = parse_exact(*scene, c.text);
    if (!c.sameAs)
    {
      EXPECT_EQ(id, -1);
      continue;
    }
    ASSERT_GE(id, 0);
    EXPECT_EQ(id, parse_exact(*scene, c.sameAs));
    int main = scene->getHotkeyMainCombo(id);
    int n = 0;
    for (int k = 0; k <= main; k++)
      n += scene->hotkeyHasKey(id, k);
    EXPECT_EQ(n, c.combos);
  }
  EXPECT_EQ(scene->getHotkeyId(nullptr), -1);
  EXPECT_FALSE(scene->hotkeyHasKey(-1, 0));
  EXPECT_EQ(scene->getHotkeyMainCombo(-1), -1);

  int five = scene->getHotkeyMainCombo(scene->getHotkeyId("Ctrl Shift Alt LWin C"));
  uint64_t c = scene->hotkeyCombos[five];
  EXPECT_EQ(int(c & 0xFFFF), find_key_id("Ctrl"));
  EXPECT_EQ(int(c >> 48), find_key_id("LWin"));

  // The access keys have tables of their own.
  size_t shortcut_combos = scene->hotkeyCombos.size();
  int a = scene->getAccessKeyId("Alt F");
  ASSERT_GE(a, 0);
  EXPECT_EQ(scene->hotkeyCombos2.size(), 1);
  EXPECT_EQ(size_t(scene->hotkeyCombos.size()), shortcut_combos);
  EXPECT_TRUE(scene->accessKeyHasKey(a, 0));
  EXPECT_EQ(scene->getAccessKeyMainCombo(a), 0);

  release_key_names();
  errors.entries.clear();
  EXPECT_EQ(scene->getHotkeyId("Ctrl @exitKey"), -1);
  EXPECT_TRUE(errors.has("unrecognized hotkey: 'Ctrl Esc'", REPORT_ERROR));
}

TEST_F(GuiHotkeys, KeyPressesAndReleasesOfferTheBestCombination)
{
  int ctrl_c = combo_of("Ctrl C"), just_c = combo_of("C"), enter = combo_of("Enter");
  ASSERT_GE(ctrl_c, 0);
  ASSERT_NE(ctrl_c, just_c);

  key(4, "LCtrl");
  EXPECT_EQ(offered(shortcuts, "onShortcut"), (std::vector<std::pair<int, int>>{})) << "Ctrl alone matches nothing";
  key(4, "C", 'c');
  EXPECT_EQ(offered(shortcuts, "onShortcut"), (std::vector<std::pair<int, int>>{{ctrl_c, 1}})) << "more keys win";
  EXPECT_EQ(shortcuts.count("onKey"), 0) << "taken by the shortcut";
  key(5, "C");
  EXPECT_EQ(offered(shortcuts, "onShortcut"), (std::vector<std::pair<int, int>>{{ctrl_c, 0}})) << "the release";
  key(4, "C", 'c');
  offered(shortcuts, "onShortcut");
  key(5, "LCtrl");
  EXPECT_EQ(offered(shortcuts, "onShortcut"), (std::vector<std::pair<int, int>>{{ctrl_c, 0}}))
    << "Ctrl released first while C is held";
  key(5, "C");
  EXPECT_EQ(offered(shortcuts, "onShortcut"), (std::vector<std::pair<int, int>>{{just_c, 0}}));

  key(4, "RCtrl");
  key(4, "C", 'c');
  EXPECT_EQ(offered(shortcuts, "onShortcut"), (std::vector<std::pair<int, int>>{{ctrl_c, 1}})) << "either Control";
  key(5, "C");
  key(5, "RCtrl");
  offered(shortcuts, "onShortcut");

  key(4, "NumEnter", 0);
  EXPECT_EQ(offered(shortcuts, "onShortcut"), (std::vector<std::pair<int, int>>{{enter, 1}}));
  key(5, "NumEnter");
  offered(shortcuts, "onShortcut");
  key(4, "NumEnter", 'x');
  EXPECT_EQ(shortcuts.count("onKey"), 1) << "the key itself went on";
  EXPECT_EQ(offered(shortcuts, "onShortcut"), (std::vector<std::pair<int, int>>{}))
    << "a NumEnter that typed a character is not Enter";
  key(5, "NumEnter");

  // A behaviour that suspends its shortcuts is skipped; the key reaches onKey.
  shortcuts.clearCalls();
  shortcuts.shortcutsSuspended = true;
  key(4, "C", 'c');
  EXPECT_EQ(shortcuts.count("onShortcut"), 0);
  EXPECT_EQ(shortcuts.count("onKey"), 1);
  key(5, "C");
  shortcuts.shortcutsSuspended = false;
}

TEST_F(GuiHotkeys, MouseAndPadKeysInCombinations)
{
  int ctrl_rmb = combo_of("Ctrl M:RMB"), pad_a = combo_of("J:A"), a_and_ctrl = combo_of("J:A Ctrl");
  scene->render();
  key(4, "LCtrl");
  scene->onMouseEvent(1, 1, 5, 5, 2);
  scene->act(0);
  EXPECT_EQ(offered(shortcuts, "onShortcut"), (std::vector<std::pair<int, int>>{{ctrl_rmb, 1}}));
  scene->onMouseEvent(2, 1, 5, 5, 0);
  scene->act(0);
  EXPECT_EQ(offered(shortcuts, "onShortcut"), (std::vector<std::pair<int, int>>{{ctrl_rmb, 0}}));
  key(5, "LCtrl");
  offered(shortcuts, "onShortcut");

  // The pad's A (raw bit 12) through the joystick path.
  pad.press(12);
  on_joystick_state_changed(scene.get(), &pad);
  scene->act(0);
  EXPECT_EQ(offered(shortcuts, "onShortcut"), (std::vector<std::pair<int, int>>{{pad_a, 1}}));
  EXPECT_TRUE(is_joystick_virtual_button_down(0, JB_A));
  // A key event tests the pad's keys against the default pad, the one joystick there is.
  key(4, "LCtrl");
  EXPECT_EQ(offered(shortcuts, "onShortcut"), (std::vector<std::pair<int, int>>{{a_and_ctrl, 1}}));
  key(5, "LCtrl");
  offered(shortcuts, "onShortcut");
  pad.press(12, false);
  on_joystick_state_changed(scene.get(), &pad);
  scene->act(0);
  EXPECT_EQ(offered(shortcuts, "onShortcut"), (std::vector<std::pair<int, int>>{{pad_a, 0}}));
  EXPECT_FALSE(is_joystick_virtual_button_down(0, JB_A));
}

TEST_F(GuiHotkeys, AccessKeysReachTheTreeBelowTheRoot)
{
  int alt_f = scene->getAccessKeyMainCombo(scene->getAccessKeyId("Alt F"));
  ASSERT_GE(alt_f, 0);
  key(4, "LAlt");
  key(4, "F", 'f');
  ASSERT_EQ(access.count("onAccessKey", deep), 1) << "not selected, found below the root";
  EXPECT_EQ(access.callsOf("onAccessKey")[0].a, alt_f);
  EXPECT_EQ(access.callsOf("onAccessKey")[0].b, 0) << "a press: released false";
  access.clearCalls();
  key(5, "F");
  ASSERT_EQ(access.count("onAccessKey"), 1);
  EXPECT_EQ(access.callsOf("onAccessKey")[0].b, 1);
  key(5, "LAlt");

  // Disabled objects take nothing; with nobody taking it the key goes to the callback.
  access.clearCalls();
  scene->setObjectDisabled(deep, false, false);
  input.events.clear();
  key(4, "LAlt");
  key(4, "F", 'f');
  EXPECT_EQ(access.count("onAccessKey"), 0);
  ASSERT_FALSE(input.events.empty());
  EXPECT_EQ(input.events.back().button, key_id("F"));
}

TEST_F(GuiHotkeys, DeviceChangesRebuildEveryScenesHotkeys)
{
  shortcuts.clearCalls();
  scene->getHotkeyId("Ctrl C");
  unregister_all_hotkeys();
  EXPECT_TRUE(scene->hotkeyCombos.empty());
  EXPECT_EQ(shortcuts.count("unregisterShortcuts", target), 1);
  EXPECT_FALSE(key_names_exist());
  init_keyboard_input();
  reregister_all_hotkeys();
  EXPECT_EQ(shortcuts.count("registerShortcuts", target), 1);
  EXPECT_GE(scene->getHotkeyId("Ctrl C"), 0);
}
