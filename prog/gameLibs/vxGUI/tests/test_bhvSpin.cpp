// The spin: its two buttons' clicks and repeats, the wheel, the button sizes it lays out and
// the value commands.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <string>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
// Loads two spins into one scene, calls the shared spin behaviour's handlers on them directly, and
// checks PROP_VAR and the raised events. The steps build on each other: the value runs 0, 10, 7,
// -3, -2, 42, 43, so a step added or moved shifts the later numbers. Events are counted by plain
// text search, restarting one character past each hit, so a longer object name beginning with "n"
// would be counted for "n" too.
int count_of(const std::string &events, const std::string &what)
{
  int n = 0;
  for (size_t at = events.find(what); at != std::string::npos; at = events.find(what, at + 1))
    n++;
  return n;
}
} // namespace

TEST(GuiBhvSpin, ClicksRepeatsWheelSizesAndCommands)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
    spin{ id:t="n"; behaviour:t="spin"; position:t="absolute"; pos:t="10,10"; size:t="20,31"; value:t="0"; }
    spin{ id:t="still"; behaviour:t="spin"; position:t="absolute"; pos:t="50,10"; size:t="20,30"; disable_wheel:t="yes"; }
  )"));
  s.frame();
  Object *n = s.find("n");
  ASSERT_TRUE(n && n->re);
  ASSERT_EQ(n->children.size(), 2);
  Object *up = n->children[0], *down = n->children[1];
  EXPECT_EQ(s.own(up, "tag"), "SpinButtonUp");
  EXPECT_EQ(s.own(down, "tag"), "SpinButtonDown");
  EXPECT_EQ(s.own(down, "pos"), "0, ph-h");
  // The height of 31 is halved as an integer: both buttons get 15, and ph-h puts the lower one at
  // 16, leaving one free row between them.
  EXPECT_EQ(s.own(up, "size"), "20,15");
  EXPECT_EQ(s.own(down, "size"), "20,15");
  EXPECT_EQ(s.fin(down, "re-type"), "9rect");
  s.takeEvents();

  for (int i = 0; i < 10; i++)
    EXPECT_EQ(find_behaviour_by_id(BHV_SPIN)->onEvent(n, EV_CLICK, up, nullptr, 1), 10);
  for (int i = 0; i < 3; i++)
    find_behaviour_by_id(BHV_SPIN)->onEvent(n, EV_CLICK, down, nullptr, 1);
  EXPECT_EQ(n->dynProps.getInt(PROP_VAR, 0), 7);
  EXPECT_EQ(count_of(s.takeEvents(), "change_value@n"), 13);

  for (int i = 0; i < 10; i++)
    find_behaviour_by_id(BHV_SPIN)->onEvent(n, EV_CLICK_REPEAT, down, nullptr, 1);
  EXPECT_EQ(n->dynProps.getInt(PROP_VAR, 0), -3) << "no lower limit";
  // Neither this push nor the click reported from the spin itself changes the number: the wheel
  // step below still starts from -3 and reaches -2.
  EXPECT_EQ(find_behaviour_by_id(BHV_SPIN)->onEvent(n, EV_PUSHED, up, nullptr, 1), 10);
  EXPECT_EQ(find_behaviour_by_id(BHV_SPIN)->onEvent(n, EV_CLICK, n, nullptr, 1), 0) << "not from a button";

  EXPECT_EQ(find_behaviour_by_id(BHV_SPIN)->onMouseWheel(n, 0, 0, true, 0), 2);
  EXPECT_EQ(n->dynProps.getInt(PROP_VAR, 0), -2);
  Object *still = s.find("still");
  EXPECT_EQ(find_behaviour_by_id(BHV_SPIN)->onMouseWheel(still, 0, 0, true, 0), 0);
  EXPECT_EQ(still->dynProps.getInt(PROP_VAR, 0), 0);

  s.takeEvents();
  int v = 42;
  EXPECT_TRUE(n->sendBhvCommand(CMD_SET_VALUE, VT_INT, &v));
  EXPECT_EQ(s.takeEvents(), "") << "silently";
  int got = 0;
  EXPECT_TRUE(n->sendBhvCommand(CMD_GET_VALUE, VT_INT, &got));
  EXPECT_EQ(got, 42);

  // Up and Down keys through the shortcut path.
  int up_key = s.scene->getHotkeyMainCombo(n->dynProps.getInt(get_name_id("shortcutUp"), -1));
  EXPECT_EQ(find_behaviour_by_id(BHV_SPIN)->onShortcut(n, up_key, true), 10);
  EXPECT_EQ(find_behaviour_by_id(BHV_SPIN)->onShortcut(n, up_key, false), 2);
  // The press and the release together add one step, 42 to 43.
  EXPECT_EQ(n->dynProps.getInt(PROP_VAR, 0), 43);
}
