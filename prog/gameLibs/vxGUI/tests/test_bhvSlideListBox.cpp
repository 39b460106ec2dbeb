// The sliding list box: its companions, orientation, arrow and wheel selection, keys, dragging,
// the slide on the scene's clock (one table of settings and times), circular wrapping, commands
// and removals during a slide. Past the inner list's first layout, its selection reports are
// given directly the way the list box gives them (its "itemSel", then "select" to the strip).
#include "internal/bhvSlideListBox.h"
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>
#include <guiTestBehaviour.h>

#include <gtest/gtest.h>

#include <string>

using namespace vxgui;
using vxgui_test::BhvScene;
using vxgui_test::set_own;

namespace
{
// A strip at (100, 100), 300 x 40, five items of 50 x 40 (the inner list 250 wide).
std::string strip_text(const char *extra, const char *selected_id = "")
{
  std::string t = "strip{ id:t=\"strip\"; behaviour:t=\"listbox+slide\"; position:t=\"absolute\"; pos:t=\"100,100\";"
                  " size:t=\"300,40\"; ";
  // extra lands between the strip's own properties and its items, so it must be whole properties,
  // each closed with a semicolon, as in circular:t="yes";.
  t += extra;
  for (const char *id : {"a", "b", "c", "d", "e"})
  {
    t += " item{ id:t=\"";
    t += id;
    t += "\"; text:t=\"";
    // The text is the id's capital letter ("a" gives "A"), which lets a test tell from the strip's
    // own "text" which item it took it from.
    t += char(id[0] - 'a' + 'A');
    t += "\"; size:t=\"50,40\"; ";
    if (std::string(id) == selected_id)
      t += "selected:t=\"yes\"; ";
    t += "}";
  }
  t += " }";
  return t;
}

// One scene holding one strip, laid out once by the constructor. With the view's middle 150 from
// the strip's left edge and items 50 wide, centring item i puts the row at 150 - 25 - 50 * i: 125,
// 75, 25, -25 and -75 for a to e. Most positions expected below come from this sum.
struct Strip
{
  BhvScene s;
  Object *strip = nullptr;
  IBehaviour *bhv = nullptr;

  explicit Strip(const char *extra, const char *selected_id = "")
  {
    EXPECT_TRUE(s.load(strip_text(extra, selected_id).c_str()));
    strip = s.find("strip");
    bhv = find_behaviour_by_id(BHV_LISTBOX_SLIDE);
    s.layout();
  }
  // Gives null once the strip has let its companions go, as the detach check shows. sel(), arrow()
  // and listSelect() do not test for that, so they need a strip whose behaviour is still attached.
  Object *dyn(const char *name) const { return held_object(strip, get_name_id(name)); }
  Object *list() const { return dyn("slide_list_box_elemnt_list"); }
  Object *up() const { return dyn("slide_list_box_elemnt_button_up"); }
  Object *down() const { return dyn("slide_list_box_elemnt_button_down"); }
  int sel() const { return list()->dynProps.getInt(PROP_ITEM_SEL, -1); }
  // The list box's report of a selection: its index, then "select" to its parent.
  int listSelect(int index, int reason, bool with_item = true)
  {
    // The index is stored before the event goes out, because a report that comes from the list
    // itself names no item and leaves the strip this property to go by. index must be a valid
    // child of the inner list, as it is used unchecked below.
    list()->dynProps.setInt(PROP_ITEM_SEL, index);
    Object *item = list()->children[index];
    // The item is the event's source in either case; with_item decides whether it is also the
    // parameter. Reason 1 is a click, which waits before sliding; 2 slides without the wait; 3,
    // sent without an item, is the report made at layout.
    return bhv->onEvent(strip, EV_SELECT, item, with_item ? item : nullptr, reason);
  }
  // The click goes straight to the behaviour, past the button's own input handling, so it can be
  // sent for a disabled button too. It answers BR_HANDLED when the selection moved and 0 when it
  // could not.
  int arrow(Object *button) { return bhv->onEvent(strip, EV_CLICK, button, nullptr, 0); }
  int posX() const
  {
    // The position is relative to the strip: with the row at 125, item a lies at screen x 225. It
    // is read from the properties, not from the laid-out rectangle.
    int x = 0, y = 0;
    list()->finalProps().getPoint(PROP_POS, x, y);
    return x;
  }
  int posY() const
  {
    int x = 0, y = 0;
    list()->finalProps().getPoint(PROP_POS, x, y);
    return y;
  }
  // The behaviour's own record of the strip: a slide runs.
  bool sliding() const { return slide_list_box_sliding(strip); }
  // Frames of ms milliseconds each.
  void run(int frames, int ms)
  {
    // frame() takes seconds, hence the division. The tests use run(3, 250) to let a slide settle:
    // 750 ms covers both the default 500 ms slide and a click's 200 ms wait before it.
    for (int i = 0; i < frames; i++)
      s.frame(float(ms) / 1000.f);
  }
};
} // namespace

// Checks both directions of the behaviour's life: attach builds an inner list and two arrow
// buttons and moves the items' parent to the list, and detach must undo all of it. The items stay
// listed in the strip's children as well as in the list's, so a change to one array has to be
// matched in the other.
TEST(GuiBhvSlideListBox, AttachBuildsTheCompanionsAndSelectsTheFirstItem)
{
  Strip t("");
  ASSERT_NE(t.list(), nullptr);
  ASSERT_NE(t.up(), nullptr);
  ASSERT_NE(t.down(), nullptr);
  EXPECT_TRUE(t.s.errors.has("attached SlideListBox", REPORT_NOTE));
  EXPECT_EQ(t.s.own(t.strip, "text"), "A") << "the first item's text";
  EXPECT_EQ(t.s.own(t.s.find("a"), "selected"), "yes");
  EXPECT_EQ(t.s.own(t.list(), "tag"), "SlideListBoxSelect");
  EXPECT_EQ(t.s.own(t.list(), "flow"), "horizontal") << "a strip without flow is horizontal";
  EXPECT_EQ(t.s.own(t.list(), "notify"), "#");
  EXPECT_EQ(t.s.own(t.list(), "shortcutLeft"), "") << "the inner list takes no keys itself";
  EXPECT_EQ(t.s.own(t.up(), "id"), "left");
  EXPECT_EQ(t.s.own(t.down(), "id"), "right");
  EXPECT_EQ(t.strip->children.size(), 5) << "the strip keeps its children";
  ASSERT_EQ(t.list()->children.size(), 5);
  for (Object *c : t.list()->children)
    EXPECT_EQ(c->parent, t.list()) << "the items hang below the inner list";
  // The companions name the strip as parent but are absent from its children, which still count
  // five. They are reached through held_object, not by walking the strip's children.
  for (Object *o : {t.list(), t.up(), t.down()})
  {
    EXPECT_TRUE(o->dynProps.stateFlags & OS_NOT_DRAWN_LISTED);
    EXPECT_TRUE(o->dynProps.stateFlags & OS_REGISTERED) << "free objects of the scene";
    EXPECT_EQ(o->parent, t.strip);
  }
  // Laid out by the strip: the buttons at its ends, the row from its left edge.
  ASSERT_TRUE(t.up()->re && t.down()->re && t.list()->re);
  // The strip spans 100 to 400: the first button starts at its left edge and the second at 360, 40
  // before its right edge. The row is five items of 50, and b at 150 shows that it still starts at
  // 0, over the buttons' extent and not beside them.
  EXPECT_EQ(t.up()->re->x, 100);
  EXPECT_EQ(t.down()->re->x, 360);
  EXPECT_EQ(t.list()->re->w, 250);
  EXPECT_EQ(t.s.find("b")->re->x, 150);

  // Detach gives the items back with their properties and releases the companions.
  Object *list = t.list();
  // The new behaviour value takes effect when the properties are applied, so the strip is marked
  // and frames are run before the result is checked.
  t.strip->setBehaviour("");
  t.strip->markForApply();
  t.s.frame();
  t.s.frame();
  EXPECT_EQ(t.dyn("slide_list_box_elemnt_list"), nullptr);
  for (Object *c : t.strip->children)
    EXPECT_EQ(c->parent, t.strip);
  EXPECT_EQ(t.s.own(t.s.find("a"), "selected"), "") << "the mark attach gave is gone with the snapshot";
  EXPECT_FALSE(t.s.errors.has("no props to pop"));
  (void)list;
}

// The buttons keep their held names, up and down, in both orientations; just the "id" they receive
// follows the flow. The same up button that is "left" in a horizontal strip is "up" here.
TEST(GuiBhvSlideListBox, AVerticalFlowPutsTheArrowsAboveAndBelow)
{
  BhvScene s;
  ASSERT_TRUE(s.load("strip{ id:t=\"strip\"; behaviour:t=\"listbox+slide\"; flow:t=\"vertical\"; position:t=\"absolute\";"
                     " pos:t=\"0,0\"; size:t=\"40,300\"; item{ text:t=\"A\"; size:t=\"40,50\"; } }"));
  Object *strip = s.find("strip");
  Object *h = held_object(strip, get_name_id("slide_list_box_elemnt_button_up"));
  ASSERT_TRUE(h);
  EXPECT_EQ(s.own(h, "id"), "up");
  EXPECT_EQ(s.own(h, "width"), "pw-p.padding.x-margin.x");
}

// Settings and elapsed times against the slide's progress and the row's place.
TEST(GuiBhvSlideListBox, TheSlideAnimation)
{
  // Each row gets a fresh strip, so the time elapsed is frames times frameMs. For the click row
  // with nine calls of 50 ms, 450 ms is 200 of waiting and 250 of sliding, half of the default
  // 500.
  struct Row
  {
    const char *what;
    const char *props;
    int select;  // the index the list reports selected
    int reason;  // its reason
    int frameMs; // each timer call's frame time
    int frames;  // how many
    // Whole-number results, cut toward zero: half of -75 is -37.5 and gives -37. After 400 of 500
    // ms the progress is 819 if 1024 is the end, and 75 * 819 / 1024 is 59.98, which matches -59,
    // not -60.
    int wantX;   // the row's "pos" x after them
    bool wantSliding;
    const char *wantError; // a report that must be there, or null
  } rows[] = {
    // Item e (index 4, at 300) centred: its middle lies 300 - 100 + 25 - 150 = 75 past the
    // strip's, so the row's stop is -75.
    {"half-way at 250 of 500 ms (progress 512)", "slide-time:t=\"500\";", 4, 2, 250, 1, -37, true, nullptr},
    {"the stop at 500 ms, and the slide ends", "slide-time:t=\"500\";", 4, 2, 250, 2, -75, false, nullptr},
    {"the default time is 500 ms", "", 4, 2, 100, 4, -59, true, nullptr},
    {"a click waits 200 ms by default, then slides", "", 4, 1, 200, 1, 0, true, nullptr},
    {"... and is half-way 250 ms after the wait", "", 4, 1, 50, 9, -37, true, nullptr},
    {"\"slide-delay-on-click\" 0 slides at once", "slide-delay-on-click:t=\"0\";", 4, 1, 250, 1, -37, true, nullptr},
    {"slide time 0: a jump to the end, reported", "slide-time:t=\"0\";", 4, 2, 16, 1, -75, false,
      "behaviour: 'listbox+slide': slide time <= 0!"},
  };
  for (const Row &r : rows)
  {
    SCOPED_TRACE(r.what);
    Strip t(r.props);
    // The expected positions are measured from 0 to the stop at -75, so a row that started
    // elsewhere would make the whole table wrong.
    ASSERT_EQ(t.posX(), 0);
    EXPECT_EQ(t.listSelect(r.select, r.reason), BR_HANDLED);
    // This holds for each row, including the click that still waits and the slide time of 0: the
    // jump is made by the next timer call, not inside the event.
    EXPECT_TRUE(t.sliding());
    EXPECT_EQ(slide_list_box_running_slides(), 1);
    t.run(r.frames, r.frameMs);
    EXPECT_EQ(t.posX(), r.wantX);
    EXPECT_EQ(t.sliding(), r.wantSliding);
    // The count belongs to the behaviour and not to one strip. It must fall back to 0 when the
    // slide ends, because the timer bit checked below sits in the event mask that all strips
    // share.
    EXPECT_EQ(slide_list_box_running_slides(), r.wantSliding ? 1 : 0);
    if (!r.wantSliding)
    {
      EXPECT_EQ(t.s.find("e")->re->x, 100 + 150 - 25) << "the item's centre at the strip's middle";
      EXPECT_FALSE(t.bhv->eventMask & BM_TIMER) << "the last slide gives the timer bit back";
    }
    if (r.wantError)
    {
      EXPECT_TRUE(t.s.errors.has(r.wantError, REPORT_ERROR));
    }
  }
}

// The align point replaces the strip's middle as the place where the selected item's centre stops.
// Its meaning depends on the flow: relative to the strip when horizontal, a screen coordinate when
// vertical.
TEST(GuiBhvSlideListBox, TheAlignPointOfCommand21)
{
  {
    Strip t("");
    int align = 60;
    EXPECT_TRUE(t.strip->sendBhvCommand(CMD_ALIGN_POINT, VT_INT, &align));
    t.listSelect(1, 2);
    t.run(2, 250);
    // b's centre lies 75 into the row, so the row has to stop at 60 - 75 = -15.
    EXPECT_EQ(t.s.find("b")->re->x + 25 - 100, 60) << "horizontal: x relative to the strip";
  }
  {
    BhvScene s;
    ASSERT_TRUE(
      s.load("strip{ id:t=\"strip\"; behaviour:t=\"listbox+slide\"; flow:t=\"vertical\"; position:t=\"absolute\";"
             " pos:t=\"0,100\"; size:t=\"40,300\"; item{ size:t=\"40,50\"; } item{ id:t=\"b\"; size:t=\"40,50\"; } }"));
    s.layout();
    Object *strip = s.find("strip");
    // The strip starts at y 100, which tells the two meanings apart: 180 as a screen y is 80 below
    // the strip's top, while 180 taken relative to the strip would put the centre at 280.
    int align = 180;
    EXPECT_TRUE(strip->sendBhvCommand(CMD_ALIGN_POINT, VT_INT, &align));
    Object *h = held_object(strip, get_name_id("slide_list_box_elemnt_list"));
    Object *list = h;
    list->dynProps.setInt(PROP_ITEM_SEL, 1);
    find_behaviour_by_id(BHV_LISTBOX_SLIDE)->onEvent(strip, EV_SELECT, list->children[1], list->children[1], 2);
    for (int i = 0; i < 3; i++)
      s.frame(0.25f);
    EXPECT_EQ(s.find("b")->re->y + 25, 180) << "vertical: a screen y";
  }
}

// With "quick-first-run" the first positioning is a jump, and the property is consumed by it, so
// the same kind of report slides the next time.
TEST(GuiBhvSlideListBox, QuickFirstRunJumpsOnce)
{
  // The inner list's first layout reports its selection (reason 3, no item as param): the
  // first item, centred at once.
  Strip t("quick-first-run:t=\"yes\";");
  EXPECT_FALSE(t.sliding()) << "a jump";
  EXPECT_EQ(t.posX(), 125);
  EXPECT_EQ(t.s.find("a")->re->x + 25, 250);
  EXPECT_EQ(t.s.fin(t.strip, "quick-first-run"), "") << "used once";
  EXPECT_EQ(t.s.takeEvents(), "") << "no event";
  // The same reason and missing item as in the first layout's report, so the slide seen here is
  // due to the property being used up.
  t.listSelect(1, 3, false);
  EXPECT_TRUE(t.sliding()) << "later positionings slide";

  // A report whose source is the list itself: the selected item is the one placed.
  Strip u("");
  u.list()->dynProps.setInt(PROP_ITEM_SEL, 4);
  EXPECT_EQ(u.bhv->onEvent(u.strip, EV_SELECT, u.list(), nullptr, 3), BR_HANDLED);
  // The stop is worked out when the event is handled, before any frame, so it can be read at once:
  // 125 - 50 * 4 = -75.
  EXPECT_EQ(u.strip->dynProps.getInt(get_name_id(":slide_list_box_data_stop_pos"), 0), -75);
}

// Walks the selection from one end to the other. At each end the arrow that leads out is disabled,
// and a click sent to it all the same must leave the selection alone and return 0.
TEST(GuiBhvSlideListBox, ArrowClicksOnANonCircularStrip)
{
  Strip t("");
  t.listSelect(0, 3, false);
  t.run(3, 250);
  // takeEvents() also empties the record, so the comparison below sees just the events of the
  // arrow click.
  t.s.takeEvents();
  EXPECT_TRUE(t.up()->isDisabled()) << "the first item: nothing before it";
  EXPECT_FALSE(t.down()->isDisabled());
  EXPECT_EQ(t.arrow(t.up()), 0) << "the up click on the first item changes nothing";
  EXPECT_EQ(t.arrow(t.down()), BR_HANDLED);
  EXPECT_EQ(t.sel(), 1);
  EXPECT_EQ(t.s.own(t.s.find("b"), "selected"), "yes");
  EXPECT_EQ(t.s.own(t.s.find("a"), "selected"), "");
  EXPECT_TRUE(t.sliding()) << "an arrow click slides at once";
  EXPECT_EQ(t.s.takeEvents(), "select@strip") << "only \"select\"";
  t.run(1, 250);
  EXPECT_LT(t.posX(), 125) << "moving without a delay";
  // No frames run between these clicks, so they arrive while a slide is under way. The selection
  // still advances with each one, 1 to 4, without waiting for the row.
  for (int i = 0; i < 3; i++)
    t.arrow(t.down());
  EXPECT_EQ(t.sel(), 4);
  EXPECT_TRUE(t.down()->isDisabled()) << "the last item";
  EXPECT_EQ(t.arrow(t.down()), 0);
  EXPECT_EQ(t.sel(), 4);
}

// A click on an item raises "change_value" before "select", where an arrow click raises "select"
// alone, and it holds the row still for the default delay of 200 ms.
TEST(GuiBhvSlideListBox, AClickOnAnItemRaisesChangeValueAndSelectThenWaits)
{
  Strip t("");
  t.listSelect(0, 3, false);
  t.run(3, 250);
  t.s.takeEvents();
  t.listSelect(3, 1);
  EXPECT_EQ(t.s.takeEvents(), "change_value@strip select@strip");
  int before = t.posX();
  t.run(1, 200);
  EXPECT_EQ(t.posX(), before) << "200 ms of waiting";
  t.run(1, 100);
  EXPECT_NE(t.posX(), before);
  // The same index reported again: "change_value" for the click, no new slide.
  t.run(3, 250);
  // By now 300 + 750 ms have passed, beyond the 700 that wait and slide need, so a slide seen
  // after this report could only be a new one.
  t.listSelect(3, 1);
  EXPECT_EQ(t.s.takeEvents(), "change_value@strip");
  EXPECT_FALSE(t.sliding());
}

// Going up from the first item selects the last one, and the row must take the short way there.
// The behaviour does this by shifting single items for the length of the slide and clearing the
// shifts at its end, so that the plain row is back when nothing moves.
TEST(GuiBhvSlideListBox, CircularUpOnTheFirstItemContinuesTheSameWay)
{
  Strip t("circular:t=\"yes\";");
  t.listSelect(0, 3, false);
  t.run(3, 250);
  EXPECT_FALSE(t.sliding()) << "the re-centring found nothing to move: idle";
  EXPECT_FALSE(t.bhv->eventMask & BM_TIMER) << "and off the timer";
  EXPECT_FALSE(t.up()->isDisabled()) << "a circular strip never disables its arrows";
  int start = t.posX();
  EXPECT_EQ(t.arrow(t.up()), BR_HANDLED);

  EXPECT_EQ(t.sel(), 4);
  // The last item was put right before the first: the row moves right (up), not left across
  // every item.
  Object *e = t.s.find("e");
  // e normally lies 200 into the row; one row length of 250 back puts it at -50, just before a.
  // The row then has 50 to travel, from 125 to 175, instead of 200 the other way.
  EXPECT_EQ(e->re->x + 50, t.s.find("a")->re->x) << "placed before the first item";
  EXPECT_NE(t.s.own(e, "left"), "");
  t.run(1, 250);
  EXPECT_GT(t.posX(), start);
  t.run(3, 250);
  EXPECT_FALSE(t.sliding());
  EXPECT_EQ(e->re->x + 25, 250) << "the selected item at the middle";
  // With no shift left, e is 200 into the row again, so the row itself must have gone to -75 to
  // keep e's centre at 250. Clearing the shifts and moving the row have to happen together, or the
  // picture would leap.
  EXPECT_EQ(e->dynProps.getInt(get_name_id(":slide_list_box_child_offset"), -1), 0) << "the shifts cleared";
}

// The wrap in the other direction: with e centred, the plain row would end at its right edge and
// leave the rest of the view empty. a is shifted by the row's length, from 0 to 250, and so
// follows e.
TEST(GuiBhvSlideListBox, CircularStripShowsTheFirstItemsAfterTheLast)
{
  Strip t("circular:t=\"yes\";", "e");
  t.listSelect(4, 2);
  t.run(1, 250);
  ASSERT_TRUE(t.sliding());
  Object *e = t.s.find("e"), *a = t.s.find("a");
  EXPECT_EQ(a->re->x, e->re->x + 50) << "the first item follows the last instead of empty space";
  EXPECT_NE(t.s.own(a, "left"), "");
}

// The wheel acts as a click on one of the arrows. The results differ on purpose: a wheel step that
// finds its button disabled is still taken, so it does not reach a scroller around the strip,
// while "disable_wheel" gives 0 and lets it through.
TEST(GuiBhvSlideListBox, WheelAndKeys)
{
  Strip t("");
  t.listSelect(0, 3, false);
  t.run(3, 250);
  EXPECT_EQ(t.bhv->onMouseWheel(t.strip, 0, 0, false, 0), BR_TAKEN | BR_TAKEN_GO_ON);
  EXPECT_EQ(t.sel(), 1) << "wheel down: the down button's click";
  EXPECT_EQ(t.bhv->onMouseWheel(t.strip, 0, 0, true, 0), BR_TAKEN | BR_TAKEN_GO_ON);
  EXPECT_EQ(t.sel(), 0);
  EXPECT_EQ(t.bhv->onMouseWheel(t.strip, 0, 0, true, 0), BR_TAKEN) << "the up button is disabled";
  // The setting is read from applied properties, so it needs the mark and a frame before the wheel
  // is tried again.
  set_own(t.strip, {{"disable_wheel", "yes"}});
  t.strip->markForApply();
  t.s.frame();
  EXPECT_EQ(t.bhv->onMouseWheel(t.strip, 0, 0, false, 0), 0) << "an enclosing scroller may take it";
  EXPECT_EQ(t.sel(), 0);
}

TEST(GuiBhvSlideListBox, LeftAndRightMoveUpAndDownPassOn)
{
  // Declared before the scene so that it is destroyed after it: the holder object in the scene
  // uses this behaviour until the scene is gone.
  vxgui_test::TestBehaviour parent_bhv("slideTestParent", BM_SHORTCUT);
  BhvScene s;
  ASSERT_TRUE(parent_bhv.install());
  std::string text = "holder{ behaviour:t=\"slideTestParent\"; " + strip_text("") + " }";
  ASSERT_TRUE(s.load(text.c_str()));
  Object *strip = s.find("strip");
  Object *lh = held_object(strip, get_name_id("slide_list_box_elemnt_list"));
  Object *dh = held_object(strip, get_name_id("slide_list_box_elemnt_button_down"));
  Object *uh = held_object(strip, get_name_id("slide_list_box_elemnt_button_up"));
  // The arrows are styled as buttons: give them the button behaviour as a style sheet would.
  for (Object *h : {dh, uh})
  {
    // A key is turned into a click by way of the arrow button, so without the button behaviour
    // Right would have nothing to press.
    h->setBehaviour("button");
    h->markForApply();
  }
  s.scene->selectObject(strip, false, false);
  s.layout();
  Object *list = lh;
  list->dynProps.setInt(PROP_ITEM_SEL, 0);
  find_behaviour_by_id(BHV_LISTBOX_SLIDE)->onEvent(strip, EV_SELECT, list->children[0], nullptr, 3);
  IBehaviour *bhv = find_behaviour_by_id(BHV_LISTBOX_SLIDE);
  int right = s.scene->getHotkeyId("Right");
  int down = s.scene->getHotkeyId("Down");
  ASSERT_GE(right, 0);
  int right_combo = s.scene->getHotkeyMainCombo(right), down_combo = s.scene->getHotkeyMainCombo(down);
  // Press and release are sent as a pair and both must be handled; the selection is looked at
  // after the release.
  EXPECT_EQ(bhv->onShortcut(strip, right_combo, true), BR_HANDLED);
  EXPECT_EQ(bhv->onShortcut(strip, right_combo, false), BR_HANDLED);
  EXPECT_EQ(list->dynProps.getInt(PROP_ITEM_SEL, -1), 1) << "Right clicks the down button";
  // Cleared so that the count below holds just the calls made for Down, and none left from Right.
  parent_bhv.clearCalls();
  bhv->onShortcut(strip, down_combo, true);
  EXPECT_EQ(list->dynProps.getInt(PROP_ITEM_SEL, -1), 1) << "Down moves nothing";
  EXPECT_GE(parent_bhv.count("onShortcut"), 1) << "Down reaches the strip's ancestors";
}

// A drag moves the row without touching the selection. A position is accepted while the row still
// covers the strip's middle, which for a row of 250 means from 150 - 250 = -100 up to 150; a move
// beyond that is handled but leaves the row where it was.
TEST(GuiBhvSlideListBox, DraggingTheRow)
{
  Strip t("");
  t.listSelect(0, 3, false);
  t.run(3, 250);
  ASSERT_EQ(t.posX(), 125);
  const int DRAG = 0x100000;
  EXPECT_EQ(t.bhv->onMouseButton(t.strip, 200, 120, DRAG, false, 0), BR_HANDLED);
  EXPECT_TRUE(t.bhv->eventMask & BM_MOUSE_MOVE) << "moves while the drag runs";
  EXPECT_EQ(t.bhv->onMouseMove(t.strip, 205, 121, 0), 0) << "below the threshold";
  EXPECT_EQ(t.posX(), 125);
  // 20 to the left of the press at 200, so the row goes from 125 to 105.
  EXPECT_EQ(t.bhv->onMouseMove(t.strip, 180, 120, 0), BR_HANDLED);
  EXPECT_EQ(t.posX(), 105) << "follows the pointer";
  // 40 to the right of the press would put the row at 165, past the limit of 150.
  EXPECT_EQ(t.bhv->onMouseMove(t.strip, 240, 120, 0), BR_HANDLED);
  EXPECT_EQ(t.posX(), 105) << "past the middle (150) to the right: refused";
  // 400 to the left of the press would put the row at -275, below the limit of -100.
  EXPECT_EQ(t.bhv->onMouseMove(t.strip, 200 - 400, 120, 0), BR_HANDLED);
  EXPECT_EQ(t.posX(), 105) << "past the middle less the row to the left: refused";
  EXPECT_EQ(t.sel(), 0) << "dragging changes no selection";
  EXPECT_EQ(t.bhv->onMouseButton(t.strip, 180, 120, DRAG, true, 0), 0);
  EXPECT_FALSE(t.bhv->eventMask & BM_MOUSE_MOVE);
  EXPECT_EQ(t.posX(), 105) << "the row stays where it was dragged";
}

// Commands take different paths: the child count is answered with the inner list's items, the
// align point is kept on the strip itself, and a modal change is passed to the companions.
TEST(GuiBhvSlideListBox, CommandsGoToTheInnerList)
{
  Strip t("");
  int count = 0;
  EXPECT_TRUE(t.strip->sendBhvCommand(CMD_GET_CHILD_COUNT, VT_INT, &count));
  EXPECT_EQ(count, 5);
  int align = 5;
  EXPECT_TRUE(t.strip->sendBhvCommand(CMD_ALIGN_POINT, VT_INT, &align));
  EXPECT_EQ(t.strip->dynProps.getInt(get_name_id(":slide_list_box_align_point"), -9), 5);
  // Both commands are refused, but the scroll command quietly and the other with a warning. A
  // caller that tries scrolling on any object would otherwise fill the log.
  int any = 0;
  EXPECT_FALSE(t.strip->sendBhvCommand(CMD_SET_SCROLL_X, VT_INT, &any));
  EXPECT_FALSE(t.s.errors.has("unsupported cmd: 6"));
  EXPECT_FALSE(t.strip->sendBhvCommand(CMD_GET_OBJECT_BY_INDEX, VT_INT, &any));
  EXPECT_TRUE(t.s.errors.has("behaviour: 'listbox+slide' unsupported cmd: 23, type: 1", REPORT_WARNING));
  int one = 1;
  EXPECT_TRUE(t.strip->sendBhvCommand(CMD_MODAL_CHANGED, VT_INT, &one));
  EXPECT_EQ(t.list()->modalCounter, 1);
  EXPECT_EQ(t.up()->modalCounter, 1);
}

// Shifts and the stop are worked out for a fixed set of items, so a change to the set first brings
// the running slide to its end. Afterwards the strip's and the list's children must again agree in
// number.
TEST(GuiBhvSlideListBox, InsertionsAndRemovalsFinishARunningSlide)
{
  Strip t("circular:t=\"yes\";");
  t.listSelect(3, 2);
  t.run(1, 100);
  ASSERT_TRUE(t.sliding());
  Object *c = t.s.scene->createObject(nullptr);
  set_own(c, {{"size", "50,40"}});
  t.s.scene->onChildAdded(t.strip, c, 0);
  EXPECT_FALSE(t.sliding()) << "finished at once";
  EXPECT_EQ(slide_list_box_running_slides(), 0);
  // The stop for index 3, 125 - 150 = -25, as set before the new item came in at the front.
  EXPECT_EQ(t.posX(), -25) << "at its stop";
  EXPECT_EQ(t.strip->children.size(), 6);
  EXPECT_EQ(t.list()->children.size(), 6);
  EXPECT_EQ(c->parent, t.list());
  EXPECT_EQ(c->dynProps.getInt(get_name_id(":slide_list_box_child_offset"), -1), 0);

  t.listSelect(1, 2);
  t.run(1, 100);
  ASSERT_TRUE(t.sliding());
  // Index 2 lies after the selected index 1, so the selection's index needs no correction.
  EXPECT_TRUE(t.s.scene->removeChildAt(t.strip, 2));
  EXPECT_FALSE(t.sliding());
  EXPECT_EQ(t.strip->children.size(), 5);
  EXPECT_EQ(t.list()->children.size(), 5);
  EXPECT_EQ(t.list()->dynProps.getInt(get_name_id(":last_sel_id"), -9), 1) << "below the removed one: unchanged";
  t.s.frame();

  // Five children are left, so 9 is out of range: it is reported as a warning and changes nothing.
  // -1 stands for all children at once and empties both arrays.
  EXPECT_TRUE(t.bhv->onChildRemoved(t.strip, 9));
  EXPECT_TRUE(t.s.errors.has("behaviour: 'listbox+slide' error in removing children index", REPORT_WARNING));
  EXPECT_TRUE(t.bhv->onChildRemoved(t.strip, -1));
  EXPECT_TRUE(t.strip->children.empty());
  EXPECT_TRUE(t.list()->children.empty());
  EXPECT_TRUE(t.up()->isDisabled() && t.down()->isDisabled());
  t.s.frame();
}

// A strip destroyed while it slides gives back the class count and the timer bit, and nothing
// touches its companions afterwards.
TEST(GuiBhvSlideListBox, RemovingTheStripMidSlide)
{
  Strip t("circular:t=\"yes\";");
  t.listSelect(2, 2);
  t.run(1, 100);
  ASSERT_EQ(slide_list_box_running_slides(), 1);
  Object *root = t.s.scene->root;
  int at = int(root->children.indexOf(t.strip));
  ASSERT_GE(at, 0);
  EXPECT_TRUE(t.s.scene->removeChildAt(root, at));
  // Checked before another frame runs: the removal itself has to give the count back, as no later
  // timer call could do it for a strip that is gone.
  EXPECT_EQ(slide_list_box_running_slides(), 0);
  EXPECT_FALSE(find_behaviour_by_id(BHV_LISTBOX_SLIDE)->eventMask & BM_TIMER);
  // Two more timer rounds, so that anything still holding on to the removed strip would show
  // itself here.
  t.s.frame(0.1f);
  t.s.frame(0.1f);
}

// A circular row shorter than the view: the wrap walk moves every item at most once a pass
// instead of going round the row for ever.
TEST(GuiBhvSlideListBox, ACircularRowShorterThanTheViewWrapsAndEnds)
{
  BhvScene s;
  // Two items make a row of 100 in a view of 300, so shifting items cannot fill the empty space
  // however often it is done.
  ASSERT_TRUE(s.load("strip{ id:t=\"strip\"; behaviour:t=\"listbox+slide\"; circular:t=\"yes\"; position:t=\"absolute\";"
                     " pos:t=\"100,100\"; size:t=\"300,40\"; item{ id:t=\"a\"; size:t=\"50,40\"; }"
                     " item{ id:t=\"b\"; size:t=\"50,40\"; } }"));
  s.layout();
  Object *strip = s.find("strip");
  Object *h = held_object(strip, get_name_id("slide_list_box_elemnt_list"));
  Object *list = h;
  IBehaviour *bhv = find_behaviour_by_id(BHV_LISTBOX_SLIDE);
  list->dynProps.setInt(PROP_ITEM_SEL, 1);
  bhv->onEvent(strip, EV_SELECT, list->children[1], list->children[1], 2);
  // 1200 ms, well past the default slide of 500. A walk that did not end would hang in one of
  // these frames instead of failing an expectation.
  for (int i = 0; i < 12; i++)
    s.frame(0.1f);
  EXPECT_FALSE(slide_list_box_sliding(strip));
  EXPECT_EQ(s.find("b")->re->x + 25, 250);
}
