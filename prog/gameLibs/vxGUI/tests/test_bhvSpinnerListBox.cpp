// The spinner list box: its arrow buttons and their enabling, the slide on the scene's clock and
// circular wrapping (the second copy drawn), "select" to the scene, value commands, insertions
// and removals around the selection, the wheel and a spinner removed mid-slide.
#include "internal/bhvSpinnerListBox.h"
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>
#include <guiTestKit.h>
#include <guiTestRenderer.h>

#include <gtest/gtest.h>

#include <string>

using namespace vxgui;
using vxgui_test::BhvScene;
using vxgui_test::DrawCall;
using vxgui_test::set_own;

namespace
{
// A spinner at (100, 100), 200 x 30; options of 40 x 30 side by side; arrows of 20 x 30.
struct Spinner
{
  BhvScene s;
  // Belongs to the scene in s. A test that removes the spinner from the tree must not use this
  // pointer afterwards.
  Object *spin = nullptr;
  // One behaviour object serves all spinners, so its eventMask tells about running slides in
  // general and not about this spinner alone.
  IBehaviour *bhv = nullptr;

  // Builds the markup with each option's id equal to its text, so find("B") and drawn("B") speak
  // of the same option. With no match for selected, no option is marked and the behaviour picks
  // index 0. Only a layout is run and the events are left in place, which lets a test check that
  // the first layout raised none.
  Spinner(const char *props, std::initializer_list<const char *> options, const char *selected = "")
  {
    std::string t = "spin{ id:t=\"spin\"; behaviour:t=\"spinnerListBox\"; flow:t=\"horizontal\"; position:t=\"absolute\";"
                    " pos:t=\"100,100\"; size:t=\"200,30\"; ";
    t += props;
    for (const char *o : options)
    {
      t += " option{ id:t=\"";
      t += o;
      t += "\"; re-type:t=\"text\"; text:t=\"";
      t += o;
      t += "\"; size:t=\"40,30\"; ";
      if (std::string(o) == selected)
        t += "selected:t=\"yes\"; ";
      t += "}";
    }
    t += " }";
    // The behaviour creates the arrows itself, so their size can only come from a style rule. It
    // is added before the load so that the first layout already places arrows of 20 x 30.
    vxgui_test::add_rule(*s.scene, {{{"tag", "button"}}}, {{"size", "20,30"}});
    EXPECT_TRUE(s.load(t.c_str()));
    spin = s.find("spin");
    bhv = find_behaviour_by_id(BHV_SPINNER_LIST_BOX);
    s.layout();
  }
  Object *button(const char *name) const { return held_object(spin, get_name_id(name)); }
  // This is the left arrow and it moves to the option before the selection; prev() is the right
  // one and moves to the option after. Expected indices and enabled states below follow from this.
  Object *next() const { return button(":spinner_listbox_button_inc"); }
  Object *prev() const { return button(":spinner_listbox_button_dec"); }
  // An empty spinner holds -1, so the fallback is another number: -9 means the property is
  // missing.
  int sel() const { return spin->dynProps.getInt(PROP_ITEM_SEL, -9); }
  int dyn(const char *name, int def = -99) const { return spin->dynProps.getInt(get_name_id(name), def); }
  // The behaviour's own record of the spinner: a slide runs.
  bool sliding() const { return spinner_list_box_sliding(spin); }
  // Goes straight to the behaviour with the arrow as the source, without pointer, press or focus;
  // AClickOnAnArrowSlides covers the real input path.
  int click(Object *b) { return bhv->onEvent(spin, EV_CLICK, b, nullptr, 1); }
  // The number of frames matters as well as their sum, since a slide moves on once in each frame;
  // s.frame takes seconds.
  void run(int frames, int ms)
  {
    for (int i = 0; i < frames; i++)
      s.frame(float(ms) / 1000.f);
  }
  // Where the last pass drew a text (-1 when not).
  float stringX(const char *text)
  {
    // Reads the calls of the last draw pass, so a test calls drawn() just before to have a fresh
    // one. When a text is drawn more than once, the first call counts.
    for (const DrawCall &c : s.renderer.of(DrawCall::STRING))
      if (c.text == text)
        return c.x0;
    return -1.f;
  }
  // How often each option's text is drawn in one draw pass.
  int drawn(const char *text)
  {
    // Without clearing, calls of earlier passes would be counted too.
    s.renderer.calls.clear();
    s.scene->render();
    int n = 0;
    for (const DrawCall &c : s.renderer.of(DrawCall::STRING))
      n += c.text == text;
    return n;
  }
};
} // namespace

TEST(GuiBhvSpinnerListBox, AttachAndTheFirstLayout)
{
  Spinner t("", {"A", "B", "C"}, "B");
  EXPECT_TRUE(t.s.errors.has("attached spinnerListBox", REPORT_NOTE));
  ASSERT_NE(t.next(), nullptr);
  ASSERT_NE(t.prev(), nullptr);
  EXPECT_EQ(t.s.own(t.next(), "class"), "next");
  EXPECT_EQ(t.s.own(t.prev(), "id"), "prev");
  EXPECT_TRUE(t.next()->dynProps.stateFlags & OS_REGISTERED);
  EXPECT_EQ(t.sel(), 1);
  EXPECT_EQ(t.s.own(t.s.find("A"), "value"), "A") << "the text as value";
  EXPECT_EQ(t.s.takeEvents(), "") << "the first layout raises nothing";
  EXPECT_FALSE(t.sliding());
  // The fallback, so the property is absent: the first layout starts no slide.
  EXPECT_EQ(t.dyn(":spinner_listbox_first"), -99);
  // The arrows around the selected option: (200 - 40 - 40) / 2 and (200 + 40) / 2.
  ASSERT_TRUE(t.next()->re && t.prev()->re);
  // Within the spinner the arrows stand at 60 and 120; its own x of 100 makes that 160 and 220.
  // The left one ends at 180, and the 40 px of B fill the space up to 220.
  EXPECT_EQ(t.next()->re->x, 160);
  EXPECT_EQ(t.prev()->re->x, 220);
  // B's centre (40 + 20) at the gap's middle (80 + 120) / 2.
  EXPECT_EQ(t.dyn(":spinner_listbox_items_offset"), 60);
  // The items are shifted by the gap's middle less the option's centre: 100 - 60 = 40.
  EXPECT_EQ(t.dyn(":spinner_listbox_items_pos"), 40);
  EXPECT_EQ(t.drawn("B"), 1);
  EXPECT_EQ(t.drawn("A"), 0) << "idle: only the selection is drawn";
  EXPECT_FALSE(t.s.errors.has("unsupported auto size"));
}

TEST(GuiBhvSpinnerListBox, ArrowsAndTheirEnabling)
{
  struct Row
  {
    const char *what;
    const char *props;
    std::initializer_list<const char *> options;
    const char *selected;
    // nextOn goes with an option before the selection and prevOn with one after it. Wrapping turns
    // both on at the ends, but only if there is a second option to go to.
    bool nextOn, prevOn;
  } rows[] = {
    {"not circular, on the first", "", {"A", "B", "C"}, "A", false, true},
    {"not circular, on the last", "", {"A", "B", "C"}, "C", true, false},
    {"not circular, in the middle", "", {"A", "B", "C"}, "B", true, true},
    {"circular, on the first", "circular:t=\"yes\";", {"A", "B", "C"}, "A", true, true},
    {"circular, one option", "circular:t=\"yes\";", {"A"}, "A", false, false},
    {"no options", "", {}, "", false, false},
  };
  for (const Row &r : rows)
  {
    SCOPED_TRACE(r.what);
    Spinner t(r.props, r.options, r.selected);
    EXPECT_EQ(!t.next()->isDisabled(), r.nextOn);
    EXPECT_EQ(!t.prev()->isDisabled(), r.prevOn);
  }
  // No options: the clicks change nothing and nothing is drawn between the arrows.
  Spinner empty("", {});
  // -1 is the stored "no selection"; a missing property would read -9.
  EXPECT_EQ(empty.sel(), -1);
  EXPECT_EQ(empty.click(empty.next()), 0);
  EXPECT_EQ(empty.click(empty.prev()), 0);
  EXPECT_EQ(empty.sel(), -1);
  EXPECT_EQ(empty.s.takeEvents(), "");
}

TEST(GuiBhvSpinnerListBox, AClickOnAnArrowSlides)
{
  Spinner t("slideTime:t=\"100\";", {"A", "B", "C"});
  ASSERT_EQ(t.sel(), 0);
  // The real button: its press and release under the pointer, forwarded by the spinner.
  t.s.click(t.prev()->re->x + 10, 115);
  EXPECT_EQ(t.sel(), 1) << "\"prev\" moves to the option after";
  EXPECT_EQ(t.s.own(t.s.find("B"), "selected"), "yes");
  EXPECT_EQ(t.s.own(t.s.find("A"), "selected"), "");
  const auto *ev = t.s.userEvents.last("select");
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->obj, "spin");
  EXPECT_EQ(ev->extra, 1) << "cause 1: an arrow";
  EXPECT_EQ(ev->param, t.s.find("B"));
  EXPECT_EQ(t.s.scene->selObj, t.spin) << "the press moved the focus to the spinner";
  EXPECT_TRUE(t.sliding());
  // The count covers all spinners, so a slide left over from elsewhere would show here. The timer
  // bit goes on with the first slide and must be off again once the count is 0.
  EXPECT_EQ(spinner_list_box_running_slides(), 1);
  EXPECT_TRUE(t.bhv->eventMask & BM_TIMER);
  // On the way from A's centre (20) to B's (60).
  t.run(1, 50);
  // Only the bounds are checked, which leaves the shape of the motion free.
  EXPECT_GT(t.dyn(":spinner_listbox_items_offset"), 20);
  EXPECT_LT(t.dyn(":spinner_listbox_items_offset"), 60);
  EXPECT_EQ(t.drawn("A"), 1) << "the options are drawn while sliding (those in view show)";
  // The second 50 ms completes the slideTime of 100, so the slide ends in this very frame.
  t.run(1, 50);
  EXPECT_FALSE(t.sliding());
  EXPECT_EQ(t.dyn(":spinner_listbox_items_offset"), 60);
  EXPECT_EQ(spinner_list_box_running_slides(), 0);
  EXPECT_FALSE(t.bhv->eventMask & BM_TIMER);
  EXPECT_EQ(t.drawn("A"), 0);
}

TEST(GuiBhvSpinnerListBox, CircularWrapFromTheFirstToTheLast)
{
  Spinner t("slideTime:t=\"100\"; circular:t=\"yes\";", {"A", "B", "C"});
  ASSERT_EQ(t.sel(), 0);
  t.s.takeEvents();
  EXPECT_EQ(t.click(t.next()), BR_HANDLED);
  EXPECT_EQ(t.sel(), 2) << "\"next\" on the first wraps to the last";
  t.run(1, 30);
  EXPECT_EQ(t.dyn("circular"), -1) << "the short way back past the start";
  EXPECT_LT(t.dyn(":spinner_listbox_items_offset"), 20) << "moving below A's centre, not over B";
  // C itself lies far right, out of view; what shows comes in from the left: the copy.
  EXPECT_EQ(t.drawn("C"), 1) << "the second copy is drawn during the slide";
  // Uses the pass drawn() has just made. The gap's middle is at 100 + 200 / 2 = 200 on the screen,
  // so a smaller x means the copy comes in from the left.
  EXPECT_LT(t.stringX("C"), 200.f);
  // With the first frame this makes 120 ms, past the slideTime of 100.
  t.run(3, 30);
  EXPECT_FALSE(t.sliding());
  EXPECT_EQ(t.dyn("circular"), 0);
  EXPECT_EQ(t.drawn("C"), 1);
  EXPECT_EQ(t.drawn("A"), 0);
  // And back: "prev" on the last wraps to the first.
  EXPECT_EQ(t.click(t.prev()), BR_HANDLED);
  EXPECT_EQ(t.sel(), 0);
  t.run(1, 30);
  EXPECT_EQ(t.dyn("circular"), 1);
  EXPECT_EQ(t.drawn("A"), 1) << "the copy after the last option";
  // The mirrored case: right of the middle at 200, so A follows C instead of crossing back over B.
  EXPECT_GT(t.stringX("A"), 200.f);
  t.run(3, 30);
  EXPECT_FALSE(t.sliding());
}

TEST(GuiBhvSpinnerListBox, ZeroSlideTimeStillRaisesSelect)
{
  Spinner t("", {"A", "B"});
  EXPECT_EQ(t.click(t.prev()), BR_HANDLED);
  // Raised by the click itself, before any frame has run; the frame below only brings the options
  // into place.
  EXPECT_EQ(t.s.takeEvents(), "select@spin");
  t.run(1, 16);
  EXPECT_FALSE(t.sliding()) << "slideTime 0: at once";
  EXPECT_EQ(t.dyn(":spinner_listbox_items_offset"), 60);
}

TEST(GuiBhvSpinnerListBox, ValueCommands)
{
  Spinner t("", {"A", "B", "C"});
  const char *text = "b";
  // To set a text the pointer to the characters is passed as it is; the get below passes the
  // address of a pointer, which the command fills in.
  EXPECT_TRUE(t.spin->sendBhvCommand(CMD_SET_VALUE, VT_TEXT, (void *)text));
  EXPECT_EQ(t.sel(), 1) << "case ignored";
  EXPECT_EQ(t.s.userEvents.last("select")->extra, 2) << "cause 2: a command";
  int v = 7;
  // The valid indices are 0 to 2. An index outside them is refused with a warning and not clamped.
  EXPECT_FALSE(t.spin->sendBhvCommand(CMD_SET_VALUE, VT_INT, &v));
  EXPECT_TRUE(t.s.errors.has("behaviour: 'spinnerListBox' error in index of children", REPORT_WARNING));
  v = 2;
  EXPECT_TRUE(t.spin->sendBhvCommand(CMD_SET_VALUE, VT_INT, &v));
  int out = -5;
  EXPECT_TRUE(t.spin->sendBhvCommand(CMD_GET_VALUE, VT_INT, &out));
  EXPECT_EQ(out, 2);
  const char *value = nullptr;
  EXPECT_TRUE(t.spin->sendBhvCommand(CMD_GET_VALUE, VT_TEXT, &value));
  EXPECT_STREQ(value, "C");
  EXPECT_FALSE(t.spin->sendBhvCommand(CMD_GET_OBJECT_BY_INDEX, VT_INT, &v));
  EXPECT_TRUE(t.s.errors.has("behaviour: 'spinnerListBox' unsupported cmd: 23, type: 1", REPORT_WARNING));

  // Two options of one value: the later one.
  Spinner twin("", {"A", "B", "C"});
  set_own(twin.s.find("A"), {{"value", "same"}});
  set_own(twin.s.find("C"), {{"value", "same"}});
  twin.s.find("A")->markForApply();
  twin.s.find("C")->markForApply();
  // The new values are read from the properties when the marked options are applied, so the layout
  // has to come before the command.
  twin.s.layout();
  text = "same";
  EXPECT_TRUE(twin.spin->sendBhvCommand(CMD_SET_VALUE, VT_TEXT, (void *)text));
  // Option A at index 0 has the same value and was selected already, so 2 shows that the search
  // does not stop at the first match.
  EXPECT_EQ(twin.sel(), 2);
}

TEST(GuiBhvSpinnerListBox, AnInsertionAtOrBeforeTheSelection)
{
  Spinner t("slideTime:t=\"100\";", {"A", "B", "C"}, "B");
  t.s.takeEvents();
  Object *n = t.s.scene->createObject(nullptr);
  set_own(n, {{"id", "N"}, {"re-type", "text"}, {"text", "N"}, {"size", "40,30"}});
  t.s.scene->onChildAdded(t.spin, n, 0);
  // The index moves from 1 to 2 during the insertion itself, while the event waits for the layout;
  // in between, the selection already names the right option.
  EXPECT_EQ(t.sel(), 2) << "the same option stays selected";
  EXPECT_EQ(t.s.own(t.s.find("B"), "selected"), "yes");
  EXPECT_EQ(t.s.takeEvents(), "") << "not before the next layout";
  t.s.layout();
  // A slideTime of 100 is set, so the jump comes from the insertion and not from a missing time.
  EXPECT_FALSE(t.sliding()) << "no slide: it jumps";
  const auto *ev = t.s.userEvents.last("select");
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->extra, 2);
  EXPECT_EQ(ev->param, t.s.find("B"));
  t.s.layout();
  EXPECT_EQ(t.drawn("B"), 1) << "still shown";
  // Two options of 40 px stand before B, so its centre is 2 * 40 + 20 = 100.
  EXPECT_EQ(t.dyn(":spinner_listbox_items_offset"), 100) << "B's centre, now third";

  // After the selection: nothing moves, nothing is raised.
  t.s.takeEvents();
  Object *m = t.s.scene->createObject(nullptr);
  set_own(m, {{"text", "M"}, {"size", "40,30"}});
  t.s.scene->onChildAdded(t.spin, m, -1);
  t.s.layout();
  EXPECT_EQ(t.sel(), 2);
  EXPECT_EQ(t.s.takeEvents(), "");
}

// The choice where the removal rule is open: "itemSel" always names the option with the mark.
TEST(GuiBhvSpinnerListBox, RemovalsAtOrBeforeTheSelection)
{
  struct Row
  {
    const char *what;
    const char *selected;
    int remove;
    // The index after the removal: C at 2 drops to 1 when A goes, while removing A from the front
    // keeps 0, which now names B.
    int wantSel;
    const char *wantMarked; // null: none
  } rows[] = {
    {"before the selection: the same option", "C", 0, 1, "C"},
    {"the selection: the one before it", "C", 2, 1, "B"},
    {"the selected first: the one after it", "A", 0, 0, "B"},
    {"after the selection: nothing changes", "A", 2, 0, "A"},
  };
  for (const Row &r : rows)
  {
    SCOPED_TRACE(r.what);
    Spinner t("", {"A", "B", "C"}, r.selected);
    t.s.takeEvents();
    EXPECT_TRUE(t.s.scene->removeChildAt(t.spin, r.remove));
    EXPECT_EQ(t.spin->children.size(), 2);
    // Checked before any layout: the index and the mark must be right as soon as the removal
    // returns.
    EXPECT_EQ(t.sel(), r.wantSel);
    // Stops here if the index is out of range, as it is used on children just below.
    ASSERT_GE(t.sel(), 0);
    ASSERT_LT(t.sel(), 2);
    EXPECT_EQ(t.s.own(t.spin->children[t.sel()], "selected"), "yes");
    EXPECT_EQ(t.s.find(r.wantMarked), t.spin->children[t.sel()]);
    int marked = 0;
    for (Object *c : t.spin->children)
      marked += t.s.own(c, "selected") == "yes";
    // Exactly one mark: the old option must not keep its own when the selection moves.
    EXPECT_EQ(marked, 1);
    t.s.layout();
    EXPECT_EQ(t.drawn(r.wantMarked), 1);
  }
  Spinner last("", {"A"}, "A");
  EXPECT_TRUE(last.s.scene->removeChildAt(last.spin, 0));
  EXPECT_EQ(last.sel(), -1);
  // Index 5 names no option: the call still returns true and reports the problem only as a
  // warning.
  EXPECT_TRUE(last.bhv->onChildRemoved(last.spin, 5));
  EXPECT_TRUE(last.s.errors.has("behaviour: 'spinnerListBox' error in removing children index", REPORT_WARNING));
}

TEST(GuiBhvSpinnerListBox, TheWheel)
{
  // Starts in the middle, so both wheel directions have an option to go to without wrapping.
  Spinner t("", {"A", "B", "C"}, "B");
  EXPECT_EQ(t.bhv->onMouseWheel(t.spin, 0, 0, false, 0), BR_TAKEN | BR_TAKEN_GO_ON);
  EXPECT_EQ(t.sel(), 2) << "down: \"prev\"";
  EXPECT_EQ(t.bhv->onMouseWheel(t.spin, 0, 0, true, 0), BR_TAKEN | BR_TAKEN_GO_ON);
  EXPECT_EQ(t.sel(), 1);
  Spinner off("disable_wheel:t=\"yes\";", {"A", "B", "C"});
  EXPECT_EQ(off.bhv->onMouseWheel(off.spin, 0, 0, false, 0), 0) << "left for the parent";
  // From index 0 a wheel down would have led to 1, so an unchanged 0 shows the wheel was ignored.
  EXPECT_EQ(off.sel(), 0);
}

TEST(GuiBhvSpinnerListBox, RemovingTheSpinnerMidSlide)
{
  Spinner t("slideTime:t=\"500\";", {"A", "B", "C"});
  t.click(t.prev());
  t.run(1, 50);
  // Only 50 of 500 ms have passed, so the removal really happens during a slide.
  ASSERT_EQ(spinner_list_box_running_slides(), 1);
  Object *root = t.s.scene->root;
  EXPECT_TRUE(t.s.scene->removeChildAt(root, int(root->children.indexOf(t.spin))));
  EXPECT_EQ(spinner_list_box_running_slides(), 0);
  EXPECT_FALSE(find_behaviour_by_id(BHV_SPINNER_LIST_BOX)->eventMask & BM_TIMER);
  // No value is checked here: the frames must simply run with the spinner gone and no slide left
  // to advance.
  t.run(2, 50);
}

// The option the slide goes to removed mid-slide: the next layout puts the selection in place
// at once and the slide's indices never name a missing option.
TEST(GuiBhvSpinnerListBox, RemovingTheTargetOptionMidSlide)
{
  Spinner t("slideTime:t=\"500\";", {"A", "B", "C"});
  t.click(t.prev());
  t.run(1, 50);
  ASSERT_TRUE(t.sliding());
  // B at index 1 is both the selection and the slide's target; the selection falls back to A
  // before it.
  EXPECT_TRUE(t.s.scene->removeChildAt(t.spin, 1));
  EXPECT_EQ(t.sel(), 0);
  EXPECT_EQ(t.s.own(t.spin->children[0], "selected"), "yes");
  // 12 frames of 50 ms are 600 ms, longer than the whole slideTime.
  t.run(12, 50);
  EXPECT_FALSE(t.sliding());
  EXPECT_EQ(spinner_list_box_running_slides(), 0);
  EXPECT_EQ(t.drawn("A"), 1);
}
