// The scroll bar: values mapped onto the track for forward, empty and reversed ranges, the
// slider's length, a track too short for the slider, keys by orientation, the scroll commands
// each orientation refuses, clicks on the buttons, and the smoothing step whose event waits
// for the next act.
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
// Loads one scroll bar from text and wraps the reads the tests repeat. The bar makes three
// children: 0 and 1 are the buttons and 2 is the slider. At the default 20 by 140 the two buttons
// take 20 each, which leaves a track of 100 that starts at 20.
struct Bar
{
  BhvScene s;
  Object *b = nullptr;
  IBehaviour *bhv = nullptr;

  // The given properties are pasted into the object's text, so they must be written in the same
  // syntax. The checks use EXPECT because the ASSERT macros return from the function and can't be
  // used in a constructor.
  explicit Bar(const char *props, const char *flow = "vertical", const char *size = "20,140")
  {
    std::string text =
      std::string("bar{ id:t=\"b\"; behaviour:t=\"scrollbar\"; position:t=\"absolute\"; pos:t=\"0,0\"; flow:t=\"") + flow +
      "\"; size:t=\"" + size + "\"; " + props + " }";
    EXPECT_TRUE(s.load(text.c_str()));
    s.frame();
    s.frame();
    b = s.find("b");
    bhv = find_behaviour_by_id(BHV_SCROLLBAR);
    EXPECT_TRUE(b && bhv && b->children.size() == 3);
  }
  Object *part(int i) const { return b->children[i]; }
  int value() { return b->ownProps().getInt(PROP_VALUE, -999); }
  // Sends the value as a command and runs a frame, so that the slider's place and size are up to
  // date when read. Tests that need to see the state before that frame send the command
  // themselves.
  void set(int v)
  {
    EXPECT_TRUE(b->sendBhvCommand(CMD_SET_VALUE, VT_INT, &v));
    s.frame();
  }
  std::string sliderPos() { return s.own(part(2), "pos"); }
  // Reads the height, so this is the slider's length on a vertical bar only.
  int sliderLength() { return atoi(s.own(part(2), "height").c_str()); }
  // The object keeps a hotkey's number under the property's name; this turns it into the key
  // combination that onShortcut expects.
  int combo(const char *name) { return s.scene->getHotkeyMainCombo(b->dynProps.getInt(get_name_id(name), -1)); }
};
} // namespace

TEST(GuiBhvScrollBar, ValuesOnTheTrack)
{
  struct Case
  {
    const char *what;
    const char *props;
    int set;
    int value;
    const char *pos;
    // The slider's length is track * track / (track + range): a range of 100 gives 10000 / 200 =
    // 50, and 300 gives 25, which min-slider-size raises to 30. The slider moves over what is left
    // of the track, so 37 of 100 sits at 20 + 0.37 * 50 = 38.5, cut to 38, and 100 sits at 70.
    int length;
  } cases[] = {
    {"37 of 0..100", "min:t=\"0\"; max:t=\"100\";", 37, 37, "0,38", 50},
    {"past the end clamps", "min:t=\"0\"; max:t=\"100\";", 250, 100, "0,70", 50},
    {"min equal to max: the slider fills the track at its start", "min:t=\"5\"; max:t=\"5\";", 50, 5, "0,20", 100},
    {"a reversed bar maps from its start", "min:t=\"100\"; max:t=\"0\";", 30, 30, "0,20", 100},
    {"range 300 on a track of 100", "min:t=\"0\"; max:t=\"300\";", 0, 0, "0,20", 25},
    {"with min-slider-size 30", "min:t=\"0\"; max:t=\"300\"; min-slider-size:t=\"30\";", 0, 0, "0,20", 30},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    Bar bar(c.props);
    bar.set(c.set);
    EXPECT_EQ(bar.value(), c.value);
    EXPECT_EQ(bar.sliderPos(), c.pos);
    EXPECT_EQ(bar.sliderLength(), c.length);
  }

  Bar same("min:t=\"5\"; max:t=\"5\";");
  EXPECT_TRUE(same.part(0)->isDisabled()) << "nothing to go back to";
  EXPECT_FALSE(same.part(1)->isDisabled());

  Bar reversed("min:t=\"100\"; max:t=\"0\";");
  reversed.set(30);
  // The wheel goes down from 30 to 23. On this bar max is 0, so moving towards max makes the
  // number smaller.
  EXPECT_EQ(reversed.bhv->onMouseWheel(reversed.b, 0, 0, false, 0), 10);
  EXPECT_EQ(reversed.value(), 23) << "the wheel down runs towards \"max\"";
}

TEST(GuiBhvScrollBar, ShortTrackKeysCommandsAndClicks)
{
  {
    SCOPED_TRACE("a track shorter than the slider");
    // A height of 60 less two buttons of 20 leaves a track of 20, shorter than the smallest slider
    // of 30, so the slider has nowhere to move.
    Bar bar("min:t=\"0\"; max:t=\"100\"; min-slider-size:t=\"30\";", "vertical", "20,60");
    EXPECT_EQ(bar.sliderPos(), "0,20") << "placed at the start";
    // Empties the log of what building the bar raised, so that the check below sees just what
    // setting the value caused.
    bar.s.takeEvents();
    bar.set(50);
    EXPECT_EQ(bar.sliderPos(), "0,20") << "left where it was";
    EXPECT_EQ(bar.s.takeEvents(), "") << "no room, no event";
  }
  {
    SCOPED_TRACE("the first layout reports the value with source 3");
    Bar bar("min:t=\"0\"; max:t=\"100\"; value:t=\"10\";");
    const vxgui_test::UserEventLog::Event *e = bar.s.userEvents.last("change_value");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->extra, 3);
    EXPECT_EQ(bar.s.own(bar.part(1), "display"), "") << "the down button shows once placed";
  }
  Bar h("min:t=\"0\"; max:t=\"100\"; step:t=\"10\";", "horizontal", "140,20");
  // With a step of 10 the value goes from 0 to 10. A press answers 10 and a release 2, and the bar
  // moves at the press.
  EXPECT_EQ(h.bhv->onShortcut(h.b, h.combo("shortcutMoveRight"), true), 10);
  EXPECT_EQ(h.value(), 10) << "PageUp on a horizontal bar increases";
  EXPECT_EQ(h.bhv->onShortcut(h.b, h.combo("shortcutMoveLeft"), false), 2);
  EXPECT_EQ(h.bhv->onShortcut(h.b, h.combo("shortcutMoveEnd"), true), 10);
  EXPECT_EQ(h.value(), 100);

  int v = 40, range = 0;
  EXPECT_FALSE(h.bhv->command(h.b, CMD_SET_SCROLL_Y, VT_INT, &v)) << "a horizontal bar refuses 7";
  EXPECT_TRUE(h.bhv->command(h.b, CMD_SET_SCROLL_X, VT_INT, &v));
  EXPECT_EQ(h.value(), 40);
  EXPECT_TRUE(h.bhv->command(h.b, CMD_GET_SCROLL_RANGE_X, VT_INT, &range));
  EXPECT_EQ(range, 100);
  EXPECT_FALSE(h.bhv->command(h.b, CMD_GET_SCROLL_RANGE_Y, VT_INT, &range));
  // The command is known but comes with a text type, so the pair is refused and the warning names
  // both numbers. The refused scroll commands above depend on the bar's orientation instead.
  EXPECT_FALSE(h.bhv->command(h.b, CMD_SET_VALUE, VT_TEXT, &v));
  EXPECT_TRUE(h.s.errors.has("behaviour: 'scrollbar' unsupported cmd: 0, type: 2", REPORT_WARNING));

  // The left key is given explicitly so that combo() finds a real key. The 0 below then comes from
  // the bar being vertical and not from a missing hotkey.
  Bar vb("min:t=\"0\"; max:t=\"100\"; step:t=\"10\"; shortcutMoveLeft:t=\"Left\";");
  EXPECT_FALSE(vb.bhv->command(vb.b, CMD_SET_SCROLL_X, VT_INT, &v)) << "a vertical bar refuses 6";
  EXPECT_TRUE(vb.bhv->command(vb.b, CMD_SET_SCROLL_Y, VT_INT, &v));
  EXPECT_EQ(vb.bhv->onShortcut(vb.b, vb.combo("shortcutMoveLeft"), true), 0) << "left and right are a horizontal bar's";
  // A click on the down button moves one step at its release.
  IRenderElem *down = vb.part(1)->re;
  ASSERT_TRUE(down);
  // The centre is worked out from the laid-out element, so the click still hits the button if the
  // sizes change.
  int x = down->x + down->w / 2, y = down->y + down->h / 2;
  EXPECT_EQ(vb.bhv->onMouseLeft(vb.b, x, y, false, 0), 6);
  EXPECT_EQ(vb.value(), 40) << "the press starts the repeat only";
  // The value was set to 40 through the vertical scroll command, and the release adds one step of
  // 10.
  EXPECT_EQ(vb.bhv->onMouseLeft(vb.b, x, y, true, 0), 6);
  EXPECT_EQ(vb.value(), 50);
}

TEST(GuiBhvScrollBar, SmoothingHalvesTheDistanceAndReportsAtTheNextAct)
{
  Bar bar("min:t=\"0\"; max:t=\"100\"; smooth:t=\"50\";");
  Object *b = bar.b;
  EXPECT_EQ(bar.sliderPos(), "0,20");
  bar.s.takeEvents();
  int v = 100;
  // Sent directly because set() would also run a frame, and the glide would have begun before the
  // starting value could be checked.
  ASSERT_TRUE(b->sendBhvCommand(CMD_SET_VALUE, VT_INT, &v));
  bar.s.takeEvents();
  EXPECT_EQ(bar.value(), 0) << "the shown value glides";

  // One drawn frame covers half the way (20 -> 70: 45); the event waits for the next act.
  bar.s.renderer.clear();
  // Runs the drawing half of a frame without act, to show where the event is raised. Halfway
  // between 20 and 70 is 45, and that place stands for the value (45 - 20) / 50 * 100 = 50.
  bar.s.scene->recalcChanged();
  bar.s.scene->render();
  EXPECT_EQ(bar.sliderPos(), "0,45");
  EXPECT_EQ(bar.value(), 50);
  EXPECT_EQ(bar.s.takeEvents(), "") << "nothing raised while drawing";
  bar.s.scene->act(0.016f);
  EXPECT_EQ(bar.s.takeEvents(), "change_value@b");

  int frames = 0;
  // The limit of 40 keeps the loop from running forever if the slider never arrives; the check
  // after it asks for fewer than 20 frames.
  while (bar.sliderPos() != "0,70" && frames < 40)
  {
    bar.s.frame();
    frames++;
  }
  EXPECT_LT(frames, 20);
  // The slider can reach its last place before the value does, since 50 units of travel stand for
  // 100 values. The extra frames let the value settle on exactly 100.
  for (int i = 0; i < 20; i++)
    bar.s.frame();
  EXPECT_EQ(bar.value(), 100) << "snapped to the target";
  const vxgui_test::UserEventLog::Event *e = bar.s.userEvents.last("change_value");
  ASSERT_TRUE(e);
  // A change made by a glide carries source 2, unlike the 3 reported by the first layout.
  EXPECT_EQ(e->extra, 2);
  bar.s.takeEvents();
  bar.s.frame();
  EXPECT_EQ(bar.s.takeEvents(), "") << "at rest: no more events";
}
