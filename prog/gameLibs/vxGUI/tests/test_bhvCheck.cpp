// Check boxes and radio buttons: toggling by pointer, key and command, the texts per state, the
// radio group by element type, and the value commands they answer and refuse.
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
// The two boxes differ where the behaviour has to choose. "box" has no padding, carries a text for
// the unchecked state only and has its own set and unset keys; "plain" has a padding and a single
// text. "box" covers x 10 to 110 and y 10 to 30, so a pointer at (50, 20) hits it and one at (400,
// 400) misses both.
const char *const BOXES = R"(
box{ id:t="box"; behaviour:t="check"; re-type:t="check"; text:t="Off"; textUnchecked:t="Off"; shortcutSet:t="S";
  shortcutUnset:t="U"; position:t="absolute"; pos:t="10,10"; size:t="100,20"; input-transparent:t="no"; }
box{ id:t="plain"; behaviour:t="check"; text:t="Same"; padding:t="2"; position:t="absolute"; pos:t="10,50";
  size:t="100,20"; input-transparent:t="no"; }
)";

// Reads the state bit the styles use, not the "value" property. The tests compare both, because a
// change has to keep them in step.
bool checked(const Object *o) { return o->dynProps.cssState & CS_CHECKED; }
} // namespace

TEST(GuiBhvCheck, ClicksKeysAndCommandsToggleTheValue)
{
  BhvScene s;
  ASSERT_TRUE(s.load(BOXES));
  Object *box = s.find("box"), *plain = s.find("plain");
  EXPECT_EQ(s.own(box, "padding"), "h,0,0,0") << "a box without a padding of its own gets room for its mark";
  EXPECT_EQ(s.own(plain, "padding"), "2");
  // Drops what loading has logged, so that the exact comparison after the click sees that click's
  // events alone.
  s.takeEvents();

  s.click(50, 20);
  EXPECT_EQ(s.own(box, "value"), "yes");
  EXPECT_TRUE(checked(box));
  EXPECT_EQ(s.takeEvents(), "change_value@box");
  EXPECT_EQ(s.userEvents.events.size(), 0u);
  EXPECT_EQ(s.own(box, "text"), "Off") << "no \"textChecked\": the text stays";

  // Pressed on the box, dragged out and released outside: the release comes through the capture.
  s.move(50, 20);
  // The box is already "yes" here, so a release wrongly counted as a click would show as an empty
  // value.
  s.press();
  s.move(400, 400);
  s.release();
  EXPECT_EQ(s.own(box, "value"), "yes");
  EXPECT_EQ(s.takeEvents(), "");
  IBehaviour *check = find_behaviour_by_id(BHV_CHECK);
  // The capture is set by hand because the behaviour is called directly, past the scene's input.
  // It is taken back before the last call, which is inside the box and still returns 0: the
  // capture decides whether a release belongs to the box, not the position alone.
  s.scene->capturedObj = box;
  EXPECT_EQ(check->onMouseLeft(box, 400, 400, true, MF_CAPTURE_OUTSIDE), BR_TAKEN | BR_TAKEN_GO_ON);
  s.scene->capturedObj = nullptr;
  EXPECT_EQ(s.own(box, "value"), "yes");
  EXPECT_EQ(check->onMouseLeft(box, 50, 20, true, 0), 0) << "a release without the capture is not its";

  // The same value set again: no event, no trace.
  s.errors.entries.clear();
  // The click left the box checked, so this sets what it already has.
  box->setValue(1);
  EXPECT_EQ(s.takeEvents(), "");
  EXPECT_FALSE(s.errors.has("isChanged"));
  box->setValueBool(false);
  // Unchecked is stored as an empty value, not as "no".
  EXPECT_EQ(s.own(box, "value"), "");
  EXPECT_FALSE(checked(box));
  ASSERT_EQ(s.userEvents.events.size(), 1u);
  EXPECT_EQ(s.userEvents.events[0].extra, 2) << "a change by command";
  EXPECT_TRUE(s.errors.has("isChanged: [box][Off]", REPORT_NOTE));
  s.takeEvents();

  // The keys: the focused box's activation (Space), set and unset.
  s.scene->selectObject(box, false, false);
  // The box was cleared by command above, so Space turns it on. The pushed look lasts from the
  // key's press to its release.
  s.keyDown("Space");
  EXPECT_TRUE(box->dynProps.cssState & CS_PUSHED);
  s.keyUp("Space");
  EXPECT_FALSE(box->dynProps.cssState & CS_PUSHED);
  EXPECT_TRUE(checked(box));
  // Set and unset are not toggles: the first "U" clears the box, the second finds it clear and
  // does nothing, "S" sets it. With Space before them, four key strokes make three events.
  s.tap("U");
  EXPECT_FALSE(checked(box));
  s.tap("U");
  s.tap("S");
  EXPECT_TRUE(checked(box));
  EXPECT_EQ(s.takeEvents(), "change_value@box change_value@box change_value@box");

  // The value as a bool; as an int it is refused.
  bool on = false;
  EXPECT_TRUE(box->getValueBool(on));
  EXPECT_TRUE(on);
  int as_int = -1;
  EXPECT_FALSE(box->getValue(as_int));
  EXPECT_TRUE(s.errors.has("behaviour: 'check' unsupported cmd: 1, type: 1", REPORT_WARNING));
  uint8_t consent = 1;
  EXPECT_TRUE(box->sendBhvCommand(CMD_REFRESH, VT_BOOL, &consent));
  int dummy = 0;
  // The refused int above has just left an "unsupported" entry, which would fail the check that
  // this refusal is silent.
  s.errors.entries.clear();
  EXPECT_FALSE(box->sendBhvCommand(CMD_GET_SCROLL_X, VT_INT, &dummy));
  EXPECT_FALSE(s.errors.has("unsupported")) << "the scroll commands are refused without a word";

  // Detached, the value stays and the look goes.
  box->setBehaviour(nullptr);
  // The state bit is checked only after the box was applied and laid out again without its
  // behaviour.
  box->markForApply();
  s.layout();
  EXPECT_EQ(s.own(box, "value"), "yes");
  EXPECT_FALSE(checked(box));
}

TEST(GuiBhvCheck, TextsPerState)
{
  BhvScene s;
  ASSERT_TRUE(s.load(BOXES));
  Object *box = s.find("box");
  // BOXES leaves "textChecked" out so that the first test can show the text staying. With both
  // texts present, each change of value swaps "text".
  box->setProp(add_name_id("textChecked"), "On");
  box->setValue(1);
  EXPECT_EQ(s.own(box, "text"), "On");
  box->setValue(0);
  EXPECT_EQ(s.own(box, "text"), "Off");
  s.layout();
  EXPECT_EQ(s.fin(box, "text"), "Off");
}

namespace
{
// Three siblings at y 10, 40 and 70, each 20 high, so clicks at x 20 and y 20, 50 and 80 hit r1,
// r2 and c in turn. The types of r1 and r2 differ only in case.
const char *const RADIOS = R"(
panel{ id:t="panel";
  radio{ id:t="r1"; behaviour:t="radiobutton"; re-type:t="radioButton"; position:t="absolute"; pos:t="10,10";
    size:t="50,20"; input-transparent:t="no"; }
  radio{ id:t="r2"; behaviour:t="radiobutton"; re-type:t="RadioButton"; position:t="absolute"; pos:t="10,40";
    size:t="50,20"; input-transparent:t="no"; }
  radio{ id:t="c"; behaviour:t="radiobutton"; re-type:t="check"; position:t="absolute"; pos:t="10,70";
    size:t="50,20"; input-transparent:t="no"; }
}
)";
} // namespace

TEST(GuiBhvCheck, RadioGroupsByElementType)
{
  BhvScene s;
  ASSERT_TRUE(s.load(RADIOS));
  Object *r1 = s.find("r1"), *r2 = s.find("r2"), *c = s.find("c");
  s.takeEvents();

  s.click(20, 20);
  EXPECT_EQ(s.own(r1, "selected"), "yes");
  EXPECT_TRUE(checked(r1));
  // The event is looked up before takeEvents drains the log. Its extra is 1 for a change by
  // pointer and 2 for one by command.
  const vxgui_test::UserEventLog::Event *e = s.userEvents.last("change_value");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->param, nullptr) << "nobody was selected before";
  EXPECT_EQ(e->extra, 1);
  EXPECT_EQ(s.takeEvents(), "change_value@r1");

  s.click(20, 50);
  EXPECT_EQ(s.own(r1, "selected"), "") << "\"radioButton\" and \"RadioButton\" are one group";
  EXPECT_FALSE(checked(r1));
  EXPECT_EQ(s.own(r2, "selected"), "yes");
  e = s.userEvents.last("change_value");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->param, r1) << "the sibling it cleared";
  // The cleared sibling sends no event of its own; it is named only as the parameter of the new
  // member's event.
  EXPECT_EQ(s.takeEvents(), "change_value@r2");

  s.click(20, 80);
  EXPECT_EQ(s.own(c, "selected"), "yes");
  EXPECT_EQ(s.own(r2, "selected"), "yes") << "\"check\" is a group of its own";
  s.takeEvents();

  s.click(20, 50);
  EXPECT_EQ(s.takeEvents(), "") << "the selected one again: nothing";

  // Value 0 clears the member alone: no other one is chosen, nobody hears of it.
  r2->setValue(0);
  EXPECT_EQ(s.own(r2, "selected"), "");
  EXPECT_FALSE(checked(r2));
  EXPECT_EQ(s.own(r1, "selected"), "");
  EXPECT_EQ(s.takeEvents(), "");
  r1->setValue(1);
  EXPECT_EQ(s.own(r1, "selected"), "yes");
  e = s.userEvents.last("change_value");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->extra, 2) << "selected by command";
  EXPECT_EQ(s.takeEvents(), "change_value@r1");

  const char *text = nullptr;
  EXPECT_TRUE(r1->getValueStr(text));
  EXPECT_STREQ(text, "yes");
  EXPECT_TRUE(r2->getValueStr(text));
  // The property of a cleared member is empty, but its value asked for as text is "no".
  EXPECT_STREQ(text, "no");
  bool on = false;
  EXPECT_TRUE(r1->getValueBool(on));
  EXPECT_TRUE(on);
  int as_int = 0;
  EXPECT_FALSE(r1->getValue(as_int));
  EXPECT_TRUE(s.errors.has("behaviour: 'radiobutton' unsupported cmd: 1, type: 1", REPORT_WARNING));

  // A member loaded selected shows it from its attach; the key selects the focused one.
  s.scene->selectObject(r2, false, false);
  s.takeEvents();
  // r1 is the selected one at this point, so the key has to move the selection and not just set
  // it.
  s.tap("Space");
  EXPECT_EQ(s.own(r2, "selected"), "yes");
  EXPECT_EQ(s.own(r1, "selected"), "");
  EXPECT_EQ(s.takeEvents(), "change_value@r2");
}
