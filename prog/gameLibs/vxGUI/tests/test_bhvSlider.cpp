// The slider: clicks and drags against the grid, the value setter on forward and backward
// ranges, capture presses, the drag delay of clicks by points, the default size, a range
// changed by a style sheet, the cancel key, and what detach releases.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
// Builds a scene with one slider at the origin, calls the shared behaviour object's handlers on it
// and reads the value back from PROP_VAR. Presses and releases bypass the scene's input path, so
// the helpers run captureUpdate themselves; the drag and release checks depend on the capture it
// settles. Setup drains the event list, so a later takeEvents gives what the test itself caused.
// The detach case works on a bare BhvScene, because the constructor here already runs a frame.
struct Slider
{
  BhvScene s;
  Object *o = nullptr;
  IBehaviour *bhv = nullptr;

  explicit Slider(const char *props, const char *size = "size:t=\"100,10\";")
  {
    std::string text = std::string("slider{ id:t=\"s\"; behaviour:t=\"slider\"; position:t=\"absolute\"; pos:t=\"0,0\"; ") +
                       size + " " + props + " }";
    EXPECT_TRUE(s.load(text.c_str()));
    s.frame();
    o = s.find("s");
    bhv = find_behaviour_by_id(BHV_SLIDER);
    EXPECT_TRUE(o && bhv && o->re);
    s.takeEvents();
  }
  // -999 lies outside the ranges used here, so a missing property cannot pass for a value.
  int var() const { return o->dynProps.getInt(PROP_VAR, -999); }
  // The point is a fraction of the width, rounded by adding 0.5 and truncating: 0.44 of 100 gives
  // pixel 44, while -0.3 gives int(-29.5), so -29, still left of the slider.
  int press(double f, uint32_t flags = 0)
  {
    int r = bhv->onMouseLeft(o, o->re->x + int(f * o->re->w + 0.5), o->re->y + 5, false, flags);
    s.scene->captureUpdate();
    return r;
  }
  // Passes 0,0 whatever point was pressed, so a value that survives the release shows that the
  // release position is not taken as a new value.
  int release()
  {
    int r = bhv->onMouseLeft(o, 0, 0, true, 0);
    s.scene->captureUpdate();
    return r;
  }
  int setValue(int v)
  {
    bhv->command(o, CMD_SET_VALUE, VT_INT, &v);
    return var();
  }
  int lastChangeData()
  {
    const auto *e = s.userEvents.last("change_value");
    return e ? e->extra : -1;
  }
};
} // namespace

TEST(GuiBhvSlider, ClicksAndTheValueSetterOnTheGrid)
{
  struct Case
  {
    const char *what;
    const char *props;
    std::vector<double> clicks; // fractions along the slider
    // values[i] is expected after clicks[i]; in the points case the same click first gives 40,
    // then goes one grid step down to 30.
    std::vector<int> values;
  } cases[] = {
    {"0.44 on a grid of 10", "min:t=\"0\"; max:t=\"100\"; optionAlign:t=\"10\";", {0.44}, {40}},
    {"0.46 on a grid of 10", "min:t=\"0\"; max:t=\"100\"; optionAlign:t=\"10\";", {0.46}, {50}},
    {"clicks by points at 0.47 twice", "min:t=\"0\"; max:t=\"100\"; optionAlign:t=\"10\"; clicks-by-points:t=\"yes\";",
      {0.47, 0.47}, {40, 30}},
    {"a point before the start clamps", "min:t=\"0\"; max:t=\"100\"; value:t=\"30\";", {-0.3}, {0}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    Slider sl(c.props);
    for (size_t i = 0; i < c.clicks.size(); i++)
    {
      // 47 of 100 pixels gives 0.47 exactly; the rounding of the pointer is the test's.
      EXPECT_EQ(sl.press(c.clicks[i]), 6);
      sl.release();
      EXPECT_EQ(sl.var(), c.values[i]) << "click " << i;
    }
    // Data 1 comes with a click's change; the style sheet case below gets 2, and -1 would mean no
    // event at all.
    EXPECT_EQ(sl.lastChangeData(), 1);
  }

  struct SetCase
  {
    const char *what;
    const char *props;
    int v;
    // The grid starts at min whichever way the range runs: 0, 30, 60, 90 leaves 90 as the point
    // for 100, and 10, 7, 4, 1 puts 5 at 4 and 9 at 10.
    int expected;
  } sets[] = {
    {"optionAlign 30 with 100", "min:t=\"0\"; max:t=\"100\"; optionAlign:t=\"30\";", 100, 90},
    {"a backward range rounds to the nearest point", "min:t=\"10\"; max:t=\"0\"; optionAlign:t=\"3\";", 5, 4},
    {"a backward range near its start", "min:t=\"10\"; max:t=\"0\"; optionAlign:t=\"3\";", 9, 10},
    {"a backward range clamps", "min:t=\"10\"; max:t=\"0\";", 15, 10},
    {"above the range", "min:t=\"0\"; max:t=\"100\";", 150, 100},
  };
  for (const SetCase &c : sets)
  {
    SCOPED_TRACE(c.what);
    Slider sl(c.props);
    EXPECT_EQ(sl.setValue(c.v), c.expected);
    EXPECT_EQ(sl.s.own(sl.o, "value"), std::to_string(c.expected));
  }
}

TEST(GuiBhvSlider, CapturePressesDragDelayWheelAndKeys)
{
  Slider sl("min:t=\"0\"; max:t=\"100\"; clicks-by-points:t=\"yes\"; optionAlign:t=\"10\";");
  EXPECT_EQ(sl.press(0.5, MF_CAPTURE_INSIDE), 0) << "a press for a capturing object";
  EXPECT_EQ(sl.press(0.5, MF_CAPTURE_OUTSIDE), 0);
  EXPECT_EQ(sl.var(), 0);

  EXPECT_EQ(sl.press(0.5), 6);
  EXPECT_EQ(sl.var(), 50);
  // Both moves go to x 80, so only time separates them: 100 ms after the press is inside the
  // delay, 350 ms is past it.
  sl.s.clock.advance(100);
  EXPECT_EQ(sl.bhv->onMouseMove(sl.o, 80, 5, 0), 0) << "moves in the first 300 ms";
  EXPECT_EQ(sl.var(), 50);
  sl.s.clock.advance(250);
  EXPECT_EQ(sl.bhv->onMouseMove(sl.o, 80, 5, 0), 6);
  EXPECT_EQ(sl.var(), 80);
  EXPECT_EQ(sl.release(), 6);
  EXPECT_EQ(sl.release(), 0) << "nothing to release";
  EXPECT_EQ(sl.bhv->onMouseMove(sl.o, 20, 5, 0), 0) << "no drag without the capture";

  Slider back("min:t=\"10\"; max:t=\"0\";");
  back.setValue(5);
  EXPECT_EQ(back.bhv->onMouseWheel(back.o, 0, 0, true, 0), 6);
  EXPECT_EQ(back.var(), 4) << "the wheel up runs towards the end of a backward range";
  Slider nowheel("min:t=\"0\"; max:t=\"10\"; disable_wheel:t=\"yes\";");
  EXPECT_EQ(nowheel.bhv->onMouseWheel(nowheel.o, 0, 0, true, 0), 0);

  Slider keys("min:t=\"0\"; max:t=\"100\"; step:t=\"5\";");
  // The property holds a hotkey id, which the scene turns into the combo onShortcut takes. This is
  // bound to the scene of keys, so the inactive slider below looks its combo up in its own scene.
  auto combo = [&](const char *name) {
    return keys.s.scene->getHotkeyMainCombo(keys.o->dynProps.getInt(get_name_id(name), -1));
  };
  EXPECT_EQ(keys.bhv->onShortcut(keys.o, combo("shortcutRight"), true), 10);
  EXPECT_EQ(keys.var(), 5);
  EXPECT_EQ(keys.bhv->onShortcut(keys.o, combo("shortcutRight"), false), 10);
  EXPECT_EQ(keys.bhv->onShortcut(keys.o, combo("shortcutUp"), true), 0) << "Up is a vertical slider's";
  // Drops whatever the Right key raised, so the comparison below gets only what the cancel press
  // and release raise.
  keys.s.takeEvents();
  EXPECT_EQ(keys.bhv->onShortcut(keys.o, combo("shortcutCancel"), true), 2);
  EXPECT_EQ(keys.bhv->onShortcut(keys.o, combo("shortcutCancel"), false), 0x10a);
  EXPECT_EQ(keys.s.takeEvents(), "cancel_edit@s");
  Slider inactive("min:t=\"0\"; max:t=\"100\"; is_active:t=\"no\";");
  int cancel = inactive.s.scene->getHotkeyMainCombo(inactive.o->dynProps.getInt(get_name_id("shortcutCancel"), -1));
  EXPECT_EQ(inactive.bhv->onShortcut(inactive.o, cancel, false), 0);
}

TEST(GuiBhvSlider, DefaultSizeRangeChangesAndDetach)
{
  {
    SCOPED_TRACE("an element without size");
    Slider sl("min:t=\"0\"; max:t=\"100\";", "");
    EXPECT_EQ(sl.s.own(sl.o, "width"), "100");
    EXPECT_EQ(sl.s.own(sl.o, "height"), "10");
    EXPECT_EQ(sl.o->re->w, 100);
    EXPECT_EQ(sl.o->re->h, 10);
    ASSERT_EQ(sl.o->children.size(), 1);
    EXPECT_EQ(sl.s.own(sl.o->children[0], "tag"), "sliderButton");
    EXPECT_TRUE(sl.o->children[0]->stateFlags() & OS_BHV_CHILD);
  }
  {
    SCOPED_TRACE("a style sheet lowers the maximum");
    Slider sl("min:t=\"0\"; max:t=\"100\"; value:t=\"90\";");
    EXPECT_EQ(sl.var(), 90);
    ASSERT_TRUE(sl.s.loadCss("slider { max: 50; }"));
    // The rule reaches the slider in this frame, where 90 is pulled down to the new maximum of 50.
    sl.s.frame();
    EXPECT_EQ(sl.var(), 50);
    EXPECT_EQ(sl.lastChangeData(), 2);
  }
  {
    SCOPED_TRACE("detach releases the button it made and the pending update");
    BhvScene s;
    ASSERT_TRUE(s.load(R"(
      slider{ id:t="a"; behaviour:t="slider"; position:t="absolute"; pos:t="0,0"; size:t="0,0"; display:t="hide"; }
    )"));
    Object *a = s.find("a");
    ASSERT_TRUE(a);
    IBehaviour *bhv = find_behaviour_by_id(BHV_SLIDER);
    ASSERT_EQ(a->children.size(), 1) << "the button it made";
    a->setBehaviour(nullptr);
    // The detach is not immediate: the cleared behaviour takes effect when the marked object goes
    // through the layout.
    a->markForApply();
    s.layout();
    EXPECT_TRUE(a->behaviours.empty());
    EXPECT_EQ(a->children.size(), 0) << "the button it made is deleted";
    // A later slider's first layout is the last pending one: the layout bit goes.
    Object *b = s.add({{"behaviour", "slider"}, {"position", "absolute"}, {"size", "100,10"}, {"max", "10"}});
    s.frame();
    s.frame();
    // A slider that never attached could leave the mask clear and pass the next check for the
    // wrong reason.
    ASSERT_FALSE(b->behaviours.empty());
    EXPECT_FALSE(bhv->eventMask & BM_LAYOUT_AFTER) << "no update left pending";
  }
}
