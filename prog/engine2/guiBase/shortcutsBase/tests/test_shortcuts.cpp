/*
 * Exercises the shortcut interface for keyboard, mouse and joystick with GoogleTest: binding
 * button combos to events, matching held buttons against them, ranking groups of events, and
 * saving and loading the bindings. The interface consists of free functions over global state, so
 * the fixture prepares drivers and input state before a test and removes groups, bindings and
 * drivers after it. Tests feed in raw presses, releases and wheel steps, then either ask whether
 * an event is active now or let the queue name the triggered event, with -1 for none. Log output
 * is diverted into a list of lines, so a refusal can be checked by its message.
 */
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <gtest/gtest.h>
#include <humanInput/vx_joystick.h>
#include <humanInput/vx_keyboard.h>
#include <humanInput/vx_mouse.h>
#include <humanInput/vx_shortcuts.h>
#include <ioSys/vx_dataBlock.h>
#include <string.h>
#include <string>
#include <util/vx_string.h>
#include <vector>

using namespace HumanInput;

namespace
{
enum
{
  KEY_ESC = 1,
  KEY_Q = 16,
  KEY_TAB = 15,
  KEY_CTRL = 29,
  KEY_A = 30,
  KEY_LSHIFT = 42,
  KEY_C = 46,
  KEY_B = 48,
  KEY_LALT = 56,
  KEY_RALT = 184,
};
constexpr ShortcutButton key(int k) { return ShortcutButton{SHORTCUT_DEV_KEYBOARD, k}; }
constexpr ShortcutButton mouse(int b) { return ShortcutButton{SHORTCUT_DEV_MOUSE, b}; }

// Filled by capture and searched by logged. A test that expects an exact count needs an empty list
// to start from, which SetUp provides and BadCombosAreRefused repeats for each case.
std::vector<std::string> log_lines;
// The hook receives a format and its arguments rather than finished text, so the line is put
// together here and copied into a std::string before buf goes out of scope.
int capture(uint32_t, const char *fmt, const SafeFmtArg *args, int n, const char *, int)
{
  char buf[512];
  format_to_buffer(buf, sizeof(buf), fmt, args, n);
  log_lines.push_back(buf);
  return 0;
}
// Counts lines, not occurrences: the comparison adds 0 or 1, so a line that holds the text twice
// still counts once.
int logged(const char *part)
{
  int n = 0;
  for (const std::string &l : log_lines)
    n += l.find(part) != std::string::npos;
  return n;
}

// The text is copied into a std::string because the local String is destroyed on return.
std::string combo_text(int ev, int i)
{
  String s;
  shortcuts_get_combo_text(ev, i, s);
  return s.str();
}
std::string event_text(int ev)
{
  String s;
  shortcuts_get_event_text(ev, s);
  return s.str();
}

class Shortcuts : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Button names are looked up through the class drivers, so they must exist before a test
    // compares text such as "ctrl+LMB".
    keyboard_class_drv = create_keyboard_class_driver();
    pointing_class_drv = create_mouse_class_driver();
    shortcuts_reset_all();
    log_lines.clear();
    // Installed after the list is emptied, so lines logged during set-up are not counted by a
    // test.
    prevHook = set_log_filter_hook(capture);
  }
  void TearDown() override
  {
    // The previous hook goes back first, so lines logged by the clean-up do not reach the list.
    set_log_filter_hook(prevHook);
    for (ShortcutGroup *g : made)
      shortcuts_destroy_group(g);
    // Loading an empty block drops the bindings. They live in global state and would otherwise
    // still be there for the next test.
    DataBlock empty;
    shortcuts_load(empty);
    destroy_all_class_drivers();
  }
  static int event(const char *name) { return shortcuts_event_id(name); }
  // Creates a group and records it in made, so TearDown destroys it. Groups activated later rank
  // higher, so the order of calls to this helper decides which group wins.
  ShortcutGroup *group(const char *name, std::vector<int> evs, bool activate = true)
  {
    ShortcutGroup *g = shortcuts_create_group(name, evs.data(), int(evs.size()));
    made.push_back(g);
    if (activate)
      shortcuts_activate_group(g);
    return g;
  }
  static void press(int k) { shortcuts_on_key_down(k); }
  static void release(int k) { shortcuts_on_key_up(k); }
  // Groups that TearDown still has to destroy. A test that destroys one itself must take it out of
  // here, or it would be destroyed twice.
  std::vector<ShortcutGroup *> made;
  log_filter_hook_t prevHook = nullptr;
};
} // namespace

TEST_F(Shortcuts, CombosAreSortedAndNamed)
{
  int ev = event("Pick");
  ShortcutButton lmb_ctrl[] = {mouse(0), key(KEY_CTRL)};
  ASSERT_TRUE(shortcuts_add(ev, lmb_ctrl, 2));
  ShortcutButton out[3];
  int n = 0;
  // The result is not a success flag: it is false here although out and n are filled. The combo
  // with a joystick button further down gives true.
  EXPECT_FALSE(shortcuts_get_combo(ev, 0, out, n));
  ASSERT_EQ(n, 2);
  // The buttons were passed mouse first but come back keyboard first, so the stored order does not
  // depend on the caller's order.
  EXPECT_EQ(out[0].devType, SHORTCUT_DEV_KEYBOARD);
  EXPECT_EQ(out[0].buttonId, KEY_CTRL);
  EXPECT_EQ(out[1].devType, SHORTCUT_DEV_MOUSE);
  EXPECT_EQ(out[1].buttonId, 0);
  EXPECT_EQ(combo_text(ev, 0), "ctrl+LMB");
  // An index past the last shortcut gives empty text.
  EXPECT_EQ(combo_text(ev, 1), "");

  // Of the four pairs the first three are read, and {0, 0} is skipped but still uses up a place.
  // That leaves joystick button 2 and A, so n is 2 and B is dropped.
  ShortcutButton joy_a[] = {key(KEY_A), {SHORTCUT_DEV_JOYSTICK, 2}, {0, 0}, key(KEY_B)};
  ASSERT_TRUE(shortcuts_add(ev, joy_a, 4)) << "only the first three pairs count";
  EXPECT_TRUE(shortcuts_get_combo(ev, 1, out, n));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(out[0].devType, SHORTCUT_DEV_JOYSTICK);
  EXPECT_EQ(combo_text(ev, 1), "?+A") << "no joystick driver";
  EXPECT_EQ(event_text(ev), "ctrl+LMB,  ?+A");

  // The same buttons in the other order. Adding them reports success without a second entry, and
  // removing them finds the combo stored in sorted order.
  ShortcutButton again[] = {key(KEY_CTRL), mouse(0)};
  EXPECT_TRUE(shortcuts_add(ev, again, 2));
  EXPECT_EQ(shortcuts_count(ev), 2) << "the same combo is not added twice";
  shortcuts_remove(ev, again, 2);
  EXPECT_EQ(shortcuts_count(ev), 1);
  // An id that belongs to no event counts as having no shortcuts.
  EXPECT_EQ(shortcuts_count(9999), 0);
}

TEST_F(Shortcuts, BadCombosAreRefused)
{
  int ev = event("Bad");
  // A null log means that the combo is refused without a message to check. Pairs of device 0 are
  // skipped, so {0, 5} with {0, 0} leaves no buttons, just like the empty list.
  struct Case
  {
    std::vector<ShortcutButton> btns;
    const char *log;
  } cases[] = {
    {{{4, 1}}, "bad shortcut combo button 4:1"},
    {{key(256)}, "bad shortcut combo button 2:256"},
    {{key(KEY_A), {-1, 3}}, "bad shortcut combo button -1:3"},
    {{{0, 5}, {0, 0}}, nullptr},
    {{}, nullptr},
  };
  for (const Case &c : cases)
  {
    // Emptied for each case, so a count of 1 belongs to the combo just tried.
    log_lines.clear();
    EXPECT_FALSE(shortcuts_add(ev, c.btns.data(), int(c.btns.size())));
    if (c.log)
    {
      EXPECT_EQ(logged(c.log), 1) << c.log;
    }
  }
  EXPECT_EQ(shortcuts_count(ev), 0);
}

TEST_F(Shortcuts, ButtonNames)
{
  // Two kinds of unknown are told apart: "?" for a known device type whose button or driver is
  // missing, and "?dev" for a device type that does not exist.
  EXPECT_STREQ(shortcuts_get_button_name(SHORTCUT_DEV_MOUSE, 5), "MWUp");
  EXPECT_STREQ(shortcuts_get_button_name(SHORTCUT_DEV_KEYBOARD, KEY_TAB), "Tab");
  EXPECT_STREQ(shortcuts_get_button_name(SHORTCUT_DEV_MOUSE, 9), "?");
  EXPECT_STREQ(shortcuts_get_button_name(SHORTCUT_DEV_JOYSTICK, 0), "?");
  EXPECT_STREQ(shortcuts_get_button_name(7, 0), "?dev");
  joystick_class_drv = CompositeJoystickClassDriver::create();
  // Button ids start at 0 but the names start at 1, so id 2 reads "Button3".
  EXPECT_STREQ(shortcuts_get_button_name(SHORTCUT_DEV_JOYSTICK, 2), "Button3");
  // Without drivers even a valid key has no name. TearDown makes the same call again, so it has to
  // cope with drivers that are already gone.
  destroy_all_class_drivers();
  EXPECT_STREQ(shortcuts_get_button_name(SHORTCUT_DEV_KEYBOARD, KEY_TAB), "?");
}

// Copy on ctrl+C, Quit on ctrl+shift+C: the longer combo wins while both are held.
TEST_F(Shortcuts, LongerComboWins)
{
  int copy = event("Copy"), quit = event("Quit");
  ShortcutButton ctrl_c[] = {key(KEY_CTRL), key(KEY_C)};
  ShortcutButton ctrl_shift_c[] = {key(KEY_CTRL), key(KEY_LSHIFT), key(KEY_C)};
  shortcuts_add(copy, ctrl_c, 2);
  shortcuts_add(quit, ctrl_shift_c, 3);
  EXPECT_FALSE(shortcuts_is_active(copy, true)) << "in no group: never active";
  press(KEY_CTRL);
  press(KEY_C);
  EXPECT_FALSE(shortcuts_is_active(copy, true));
  group("edit", {copy, quit});

  // With ctrl, shift and C held, both combos are complete, and the three buttons of quit beat the
  // two of copy. With ctrl and shift alone neither is complete, so neither event is active.
  struct Case
  {
    std::vector<int> held;
    bool copy, quit;
  } cases[] = {
    {{KEY_CTRL, KEY_C}, true, false},
    {{KEY_CTRL, KEY_LSHIFT, KEY_C}, false, true},
    {{KEY_CTRL, KEY_LSHIFT}, false, false},
    {{KEY_C}, false, false},
  };
  for (const Case &c : cases)
  {
    // Releases the keys held by the previous case but keeps bindings and groups, which is why they
    // are set up once before the loop.
    shortcuts_reset_all();
    for (int k : c.held)
      press(k);
    EXPECT_EQ(shortcuts_is_active(copy, true), c.copy) << c.held.size();
    EXPECT_EQ(shortcuts_is_active(quit, true), c.quit) << c.held.size();
  }
  // Events of unrelated classes do not compete.
  shortcuts_reset_all();
  press(KEY_CTRL);
  press(KEY_LSHIFT);
  press(KEY_C);
  // Until now the two events competed, and quit suppressed copy for these same three keys. With
  // different classes both become active together.
  shortcuts_set_event_class(copy, 1);
  shortcuts_set_event_class(quit, 2);
  EXPECT_TRUE(shortcuts_is_active(copy, true));
  EXPECT_TRUE(shortcuts_is_active(quit, true));
  // A disabled device type holds nothing when asked to check it.
  shortcuts_set_device_mask(0xFF & ~(1 << SHORTCUT_DEV_KEYBOARD));
  EXPECT_FALSE(shortcuts_is_active(copy, true));
  EXPECT_TRUE(shortcuts_is_active(copy, false));
  shortcuts_clear_kbd_state();
  EXPECT_FALSE(shortcuts_is_active(copy, false)) << "the keyboard state was cleared";
}

TEST_F(Shortcuts, ReleasesTriggerEvents)
{
  int copy = event("Copy"), tab = event("NextField"), esc = event("Back"), up = event("ZoomIn"), down = event("Pick");
  ShortcutButton ctrl_c[] = {key(KEY_CTRL), key(KEY_C)};
  ShortcutButton tab_only[] = {key(KEY_TAB)};
  ShortcutButton esc_only[] = {key(KEY_ESC)};
  ShortcutButton wheel_up[] = {mouse(5)};
  ShortcutButton ctrl_wheel_down[] = {key(KEY_CTRL), mouse(6)};
  shortcuts_add(copy, ctrl_c, 2);
  shortcuts_add(tab, tab_only, 1);
  shortcuts_add(esc, esc_only, 1);
  shortcuts_add(up, wheel_up, 1);
  shortcuts_add(down, ctrl_wheel_down, 2);
  group("all", {copy, tab, esc, up, down});

  enum Op
  {
    P, // press a key
    R, // release a key
    W, // wheel step
  };
  // arg is a key code for P and R, and the wheel direction for W: 0 matches the combos bound to
  // mouse button 5, and 1 those bound to button 6.
  struct Step
  {
    Op op;
    int arg;
  };
  // want is the event that the queue should report, or -1. A release completes a combo if its
  // buttons were held just before, whichever of them goes up first. A wheel step has no release
  // and triggers by itself. Held alt blocks plain tab and esc, unless the keyboard type is masked
  // off and alt goes unseen.
  struct Case
  {
    const char *what;
    std::vector<Step> steps;
    int want;
    uint8_t mask = 255;
  } cases[] = {
    {"ctrl, C, release C", {{P, KEY_CTRL}, {P, KEY_C}, {R, KEY_C}}, copy},
    {"ctrl, C, release ctrl first", {{P, KEY_CTRL}, {P, KEY_C}, {R, KEY_CTRL}}, copy},
    // Snapshots: by the time the queue is read neither key is held.
    {"whole combo within one frame", {{P, KEY_CTRL}, {P, KEY_C}, {R, KEY_C}, {R, KEY_CTRL}}, copy},
    {"C released before ctrl came", {{P, KEY_C}, {R, KEY_C}, {P, KEY_CTRL}, {R, KEY_CTRL}}, -1},
    {"presses alone trigger nothing", {{P, KEY_CTRL}, {P, KEY_C}}, -1},
    {"tab", {{P, KEY_TAB}, {R, KEY_TAB}}, tab},
    {"tab under left alt", {{P, KEY_LALT}, {P, KEY_TAB}, {R, KEY_TAB}}, -1},
    {"esc under right alt", {{P, KEY_RALT}, {P, KEY_ESC}, {R, KEY_ESC}}, -1},
    {"tab under alt with the keyboard type off", {{P, KEY_LALT}, {P, KEY_TAB}, {R, KEY_TAB}}, tab,
      uint8_t(0xFF & ~(1 << SHORTCUT_DEV_KEYBOARD))},
    {"wheel up", {{W, 0}}, up},
    {"ctrl and wheel down", {{P, KEY_CTRL}, {W, 1}}, down},
    {"wheel down alone", {{W, 1}}, -1},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    shortcuts_reset_all();
    for (const Step &s : c.steps)
    {
      if (s.op == P)
        press(s.arg);
      else if (s.op == R)
        release(s.arg);
      else
        shortcuts_on_mouse_wheel(s.arg);
    }
    // Set after the steps, yet it changes the outcome of the alt and tab case, so the mask is
    // applied when the queue is read. Setting it in each round also keeps one case's mask from
    // reaching the next.
    shortcuts_set_device_mask(c.mask);
    EXPECT_EQ(shortcuts_process_queue(), c.want);
  }
}

TEST_F(Shortcuts, SnapshotsStopAfterThirtyTwo)
{
  int copy = event("Copy");
  ShortcutButton ctrl_c[] = {key(KEY_CTRL), key(KEY_C)};
  shortcuts_add(copy, ctrl_c, 2);
  group("g", {copy});
  // Q is in no combo and only fills the queue. The 20 pairs make 40 events, which is past 32 only
  // because presses count as well as releases.
  for (int i = 0; i < 20; i++)
  {
    press(KEY_Q);
    release(KEY_Q);
  }
  // These four events come after the cap and get no snapshot. By the time the queue is read
  // neither key is held, so the combo cannot be recognised.
  press(KEY_CTRL);
  press(KEY_C);
  release(KEY_C);
  release(KEY_CTRL);
  EXPECT_EQ(shortcuts_process_queue(), -1) << "past the cap the releases see the current state";
  // Reading the queue does not empty it, so it has to be reset before the same four events fit
  // under the cap and give copy.
  shortcuts_reset_queue();
  press(KEY_CTRL);
  press(KEY_C);
  release(KEY_C);
  release(KEY_CTRL);
  EXPECT_EQ(shortcuts_process_queue(), copy);
}

TEST_F(Shortcuts, TopmostGroupWinsAndFramesEndTheQueue)
{
  // Both events share the same key, so only the order of the groups can decide between them.
  int a = event("InMenu"), b = event("InGame");
  ShortcutButton esc_only[] = {key(KEY_ESC)};
  shortcuts_add(a, esc_only, 1);
  shortcuts_add(b, esc_only, 1);
  ShortcutGroup *game = group("game", {b});
  ShortcutGroup *menu = group("menu", {a});
  press(KEY_ESC);
  release(KEY_ESC);
  EXPECT_EQ(shortcuts_process_queue(), a);
  EXPECT_EQ(shortcuts_process_queue(), a) << "the queue stays until the frame ends";
  shortcuts_end_frame();
  EXPECT_EQ(shortcuts_process_queue(), -1);
  // Activating a group that is already active moves it to the top, so game now beats menu.
  shortcuts_activate_group(game);
  press(KEY_ESC);
  release(KEY_ESC);
  EXPECT_EQ(shortcuts_process_queue(), b);
  shortcuts_end_frame();
  shortcuts_deactivate_group(game);
  shortcuts_deactivate_group(menu);
  press(KEY_ESC);
  release(KEY_ESC);
  EXPECT_EQ(shortcuts_process_queue(), -1) << "no active group";
}

TEST_F(Shortcuts, JoystickEventsOfTheDefaultOnly)
{
  CompositeJoystickClassDriver *comp = CompositeJoystickClassDriver::create();
  joystick_class_drv = comp;
  int fire = event("Fire");
  ShortcutButton b2[] = {{SHORTCUT_DEV_JOYSTICK, 2}};
  shortcuts_add(fire, b2, 1);
  group("pad", {fire});
  // Merely an address that differs from the default joystick's. Presses and releases reported for
  // it must not reach the queue.
  IGenJoystick *other = reinterpret_cast<IGenJoystick *>(&fire);
  shortcuts_on_joy_button_down(other, 2);
  shortcuts_on_joy_button_up(other, 2);
  EXPECT_EQ(shortcuts_process_queue(), -1);
  shortcuts_on_joy_button_down(comp->getDefaultJoystick(), 2);
  shortcuts_on_joy_button_up(comp->getDefaultJoystick(), 2);
  EXPECT_EQ(shortcuts_process_queue(), fire);
}

TEST_F(Shortcuts, SaveAndLoad)
{
  int copy = event("Copy"), quit = event("Quit");
  ShortcutButton ctrl_c[] = {key(KEY_CTRL), key(KEY_C)};
  ShortcutButton lmb[] = {mouse(0)};
  ShortcutButton ctrl_shift_c[] = {key(KEY_CTRL), key(KEY_LSHIFT), key(KEY_C)};
  shortcuts_add(copy, ctrl_c, 2);
  shortcuts_add(copy, lmb, 1);
  shortcuts_add(quit, ctrl_shift_c, 3);
  DataBlock saved;
  ASSERT_TRUE(shortcuts_save(saved));
  // The saved tree has one block per event, inside it one per shortcut, and inside that one per
  // button. Copy therefore holds 2 blocks for its two shortcuts, and the first shortcut of Quit
  // holds 3 for its buttons.
  ASSERT_EQ(saved.blockCount(), 2);
  EXPECT_STREQ(saved.getBlock(0)->getStr("name", ""), "Copy");
  EXPECT_EQ(saved.getBlock(0)->blockCount(), 2);
  EXPECT_EQ(saved.getBlock(1)->getBlock(0)->blockCount(), 3);
  // Written as a plain 2 to pin the number stored for the keyboard: if it changed, blocks saved
  // earlier would no longer load as the same keys.
  EXPECT_EQ(saved.getBlock(0)->getBlock(0)->getBlock(0)->getInt("deviceId", 0), 2);
  EXPECT_EQ(saved.getBlock(0)->getBlock(0)->getBlock(0)->getInt("buttonId", 0), KEY_CTRL);

  // Loading replaces the bindings instead of adding to them, so an empty block leaves copy with
  // none.
  DataBlock empty;
  ASSERT_TRUE(shortcuts_load(empty));
  EXPECT_EQ(shortcuts_count(copy), 0);
  ASSERT_TRUE(shortcuts_load(saved));
  // The ids are looked up again by name, so the test does not depend on ids staying the same
  // across a load.
  int copy2 = shortcuts_event_id("Copy"), quit2 = shortcuts_event_id("Quit");
  EXPECT_EQ(event_text(copy2), "ctrl+C,  LMB");
  EXPECT_EQ(event_text(quit2), "ctrl+L.Shift+C");
  DataBlock again;
  shortcuts_save(again);
  EXPECT_EQ(again.blockCount(), 2);
}

TEST_F(Shortcuts, LoadFromText)
{
  // Skipped entries do not make the load fail: the device 0 button and the nameless event are
  // passed over, and the first event keeps its one valid button.
  const char *text = "event{ name:t=\"Jump\"; shortcut{ button{ deviceId:i=2; buttonId:i=30; } "
                     "button{ deviceId:i=0; buttonId:i=7; } } }\n"
                     "event{ shortcut{ button{ deviceId:i=2; buttonId:i=31; } } }\n";
  DataBlock blk;
  ASSERT_TRUE(blk.loadFromText(text, int(strlen(text))));
  ASSERT_TRUE(shortcuts_load(blk));
  int jump = event("Jump");
  EXPECT_EQ(event_text(jump), "A") << "a button of device 0 is skipped, an event without a name too";

  // Unlike a skipped entry, a button id out of range refuses the whole block. The old binding must
  // survive, so the block has to be checked before the bindings are replaced.
  const char *bad = "event{ name:t=\"Jump\"; shortcut{ button{ deviceId:i=2; buttonId:i=300; } } }\n";
  DataBlock bad_blk;
  ASSERT_TRUE(bad_blk.loadFromText(bad, int(strlen(bad))));
  EXPECT_FALSE(shortcuts_load(bad_blk));
  EXPECT_EQ(event_text(jump), "A") << "a refused block keeps the bindings in force";
  EXPECT_EQ(logged("bad button"), 1);
}

TEST_F(Shortcuts, SeventeenthShortcutIsRefused)
{
  int ev = event("Many");
  // Binds keys 2 to 17. KEY_A is 30 and so not among them, which means the next add is refused for
  // the limit and not accepted as a repeat.
  for (int i = 0; i < 16; i++)
  {
    ShortcutButton b[] = {key(2 + i)};
    ASSERT_TRUE(shortcuts_add(ev, b, 1));
  }
  ShortcutButton extra[] = {key(KEY_A)};
  EXPECT_FALSE(shortcuts_add(ev, extra, 1));
  EXPECT_EQ(shortcuts_count(ev), 16);
  EXPECT_EQ(logged("more than 16 shortcuts"), 1);
  // The sixteen still work, also as conflicts of a longer combo.
  int longer = event("Longer");
  // Key 17 belongs to the last of the sixteen shortcuts, so the search for a longer rival has to
  // cover the full list.
  ShortcutButton combo[] = {key(17), key(KEY_CTRL)};
  shortcuts_add(longer, combo, 2);
  group("g", {ev, longer});
  press(17);
  EXPECT_TRUE(shortcuts_is_active(ev, true));
  press(KEY_CTRL);
  EXPECT_FALSE(shortcuts_is_active(ev, true));
  EXPECT_TRUE(shortcuts_is_active(longer, true));
}

TEST_F(Shortcuts, GroupQueries)
{
  int a = event("Alpha"), b = event("Beta");
  ShortcutButton ka[] = {key(KEY_A)}, kb[] = {key(KEY_B)};
  shortcuts_add(a, ka, 1);
  shortcuts_add(a, kb, 1);
  // The -1 is left out of the group, so it holds 2 events and Beta sits at index 1, not 2.
  int with_gap[] = {a, -1, b};
  ShortcutGroup *g = shortcuts_create_group("letters", with_gap, 3);
  made.push_back(g);
  EXPECT_EQ(shortcuts_find_group("letters"), g);
  EXPECT_EQ(shortcuts_find_group("Letters"), nullptr);
  int gi = shortcuts_group_index("letters");
  ASSERT_GE(gi, 0);
  EXPECT_EQ(shortcuts_group_index("none"), -1);
  EXPECT_STREQ(shortcuts_group_name(gi), "letters");
  EXPECT_EQ(shortcuts_group_event_count(gi), 2);
  EXPECT_STREQ(shortcuts_group_event_name(gi, 1), "Beta");
  EXPECT_EQ(shortcuts_group_event_shortcut_count(gi, 0), 2);
  // The text is allocated for the caller, who has to delete it.
  String *t = shortcuts_group_shortcut_text(gi, 0, 1);
  EXPECT_STREQ(t->str(), "B");
  delete t;
  // An index of -1 removes nothing. Removing index 0 next moves the shortcut for B down to the
  // front.
  shortcuts_group_remove_shortcut(gi, 0, -1);
  EXPECT_EQ(shortcuts_count(a), 2);
  shortcuts_group_remove_shortcut(gi, 0, 0);
  EXPECT_EQ(event_text(a), "B");
  shortcuts_group_clear_event(gi, 0);
  EXPECT_EQ(shortcuts_count(a), 0);
  int before = shortcuts_group_count();
  shortcuts_destroy_group(g);
  // The group is already destroyed, so it must leave the list before TearDown walks it.
  made.clear();
  EXPECT_EQ(shortcuts_group_count(), before - 1);
}

TEST_F(Shortcuts, SecondGroupOfTheSameNameIsFatal)
{
  int a = event("Alpha");
  // Left inactive, since being registered is enough to make the name taken.
  group("twice", {a}, false);
  set_log_filter_hook(prevHook);
  // The statement runs in a child process, so the replaced fatal_handler does not affect later
  // tests. If the second group were accepted, exit(0) would end the child with the wrong code and
  // the test would fail.
  EXPECT_EXIT(
    {
      fatal_handler = [](const char *message, const char *, const char *, int) {
        // The expected text is matched against the child's stderr, so the handler has to print the
        // message there.
        fprintf(stderr, "FATAL<%s>\n", message);
        return false;
      };
      shortcuts_create_group("twice", &a, 1);
      exit(0);
    },
    testing::ExitedWithCode(1), "Shortcut group 'twice' is already registered!");
}
