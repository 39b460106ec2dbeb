// Bar strips: the first layout stacks the bars with the selected one's page below it, a choice
// hides the page and slides the bars 10 pixels a step at the "timer-time" pace until the new
// bar has room, then shows its page; the keys, the value commands and their errors.
#include "internal/bhvUtil.h"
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
// An accordion of 200 x 300: the strip first, then the three bars' pages.
const char *const ACCORDION = R"(
acc{ id:t="acc"; position:t="absolute"; pos:t="0,0"; size:t="200,300";
  bar_strip{ id:t="strip"; behaviour:t="barstrip"; position:t="absolute"; pos:t="0,0"; size:t="200,300";
    bar{ id:t="b0"; height:t="20"; selected:t="yes"; value:t="first"; }
    bar{ id:t="b1"; height:t="20"; }
    bar{ id:t="b2"; height:t="20"; }
  }
  page{ id:t="p0"; position:t="absolute"; size:t="10,10"; }
  page{ id:t="p1"; position:t="absolute"; size:t="10,10"; value:t="second page"; }
  page{ id:t="p2"; position:t="absolute"; size:t="10,10"; }
}
)";

struct StripFixture
{
  BhvScene s;
  Object *strip = nullptr;
  explicit StripFixture(bool with_selected = true)
  {
    EXPECT_TRUE(s.load(ACCORDION));
    strip = s.find("strip");
    for (int i = 0; i < 3; i++)
      strip->children[i]->dynProps.setInt(PROP_TAB_ID, i + 1);
    if (with_selected)
      strip->dynProps.setInt(PROP_SELECTED, 0);
    s.frame();
    s.frame();
    s.errors.entries.clear();
  }
  int y(int bar) const { return strip->children[bar]->re->y; }
  Object *page(int i) const { return s.find(("p" + std::to_string(i)).c_str()); }
  int selected() const { return strip->dynProps.getInt(PROP_SELECTED, -99); }
  // The behaviour's own record of the strip: a slide runs.
  bool sliding() const { return bhv::in_motion(strip, find_behaviour_by_id(BHV_BARSTRIP)); }
  // Frames at 60 a second until the slide ends (at most max); the frames it took.
  int runSlide(int max = 400)
  {
    int n = 0;
    while (sliding() && n < max)
    {
      s.frame(1.0f / 60);
      n++;
    }
    s.frame(1.0f / 60);
    return n;
  }
};
} // namespace

TEST(GuiBhvBarStrip, TheFirstLayoutStacksTheBars)
{
  StripFixture f;
  for (int i = 0; i < 3; i++)
  {
    Object *bar = f.strip->children[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(f.s.own(bar, "position"), "absolute");
    EXPECT_EQ(bar->re->w, 200) << "the parent's inner width";
  }
  EXPECT_EQ(f.y(0), 0);
  // After the selected bar: 300 - ("padding-tabs" 5 + three bars of 20).
  EXPECT_EQ(f.y(1), 300 - 65);
  EXPECT_EQ(f.y(2), 300 - 45);
  EXPECT_FALSE(f.strip->eventMask & BM_LAYOUT_AFTER) << "the layout bit goes with the last pending strip";
}

TEST(GuiBhvBarStrip, AChoiceSlidesTheBarsAndSwapsThePages)
{
  StripFixture f;
  f.strip->setValue(2);
  EXPECT_TRUE(f.sliding());
  EXPECT_TRUE(f.strip->eventMask & BM_TIMER);
  f.s.frame();
  EXPECT_EQ(f.s.own(f.page(0), "display"), "hide") << "the current page hides at once";
  int frames = f.runSlide();
  EXPECT_FALSE(f.sliding());
  EXPECT_GT(frames, 5);
  EXPECT_EQ(f.selected(), 2);
  EXPECT_EQ(f.s.own(f.strip->children[0], "selected"), "");
  EXPECT_EQ(f.s.own(f.strip->children[2], "selected"), "yes");
  EXPECT_EQ(f.s.own(f.page(2), "display"), "");
  EXPECT_FALSE(f.page(2)->dynProps.stateFlags & OS_HIDE);
  // Bars 1 and 2 went up under bar 0: 2 pixels apart.
  EXPECT_EQ(f.y(1), f.y(0) + 20 + 2);
  EXPECT_EQ(f.y(2), f.y(1) + 20 + 2);
  EXPECT_FALSE(f.strip->eventMask & BM_TIMER) << "the timer bit goes with the last slide";

  // And back down to bar 0: bars 1 and 2 slide down to the bottom.
  f.strip->setValue(0);
  f.runSlide();
  EXPECT_EQ(f.selected(), 0);
  EXPECT_GT(f.y(1), 200);
  EXPECT_EQ(f.s.own(f.page(2), "display"), "hide");
  EXPECT_EQ(f.s.own(f.page(0), "display"), "");
}

TEST(GuiBhvBarStrip, KeysAndChoicesThatChangeNothing)
{
  struct Case
  {
    const char *what;
    bool withSelected;
    const char *key; // tapped with the strip focused; null: setValue(value)
    int value;
    int wantSelected;
    bool wantSliding;
    const char *error;
  } cases[] = {
    {"Up on the first bar", true, "Up", 0, 0, false, nullptr},
    {"Down moves on", true, "Down", 0, 0, true, nullptr},
    {"Down without a selected index", false, "Down", 0, -99, false, "element 'BarStrip' not flag selected"},
    {"selecting the selected bar", true, nullptr, 0, 0, false, nullptr},
    {"a bar the strip does not have", true, nullptr, 3, 0, false, nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    StripFixture f(c.withSelected);
    if (c.key)
    {
      f.s.scene->selectObject(f.strip, false, false);
      f.s.frame();
      f.s.tap(c.key);
    }
    else
      f.strip->setValue(c.value);
    EXPECT_EQ(f.selected(), c.wantSelected);
    EXPECT_EQ(f.sliding(), c.wantSliding);
    if (c.error)
    {
      EXPECT_TRUE(f.s.errors.has(c.error, REPORT_ERROR));
    }
    else
    {
      EXPECT_EQ(f.s.errors.count("", REPORT_ERROR), 0);
    }
  }
}

TEST(GuiBhvBarStrip, TimerTimeSetsThePaceInHundredths)
{
  // "timer-time" 5 at 60 frames a second: a step about every 5 hundredths (a frame brings
  // 1.67 of them; the part below a hundredth is carried, not dropped).
  StripFixture f;
  // The numeric "timer-time" follows the strip's "effect-time".
  f.strip->setProp(PROP_EFFECT_TIME, "5");
  f.strip->markForApply();
  f.s.frame();
  ASSERT_EQ(f.strip->dynProps.getInt(PROP_TIMER_TIME, -1), 5);
  f.strip->setValue(2);
  int last = f.y(1), steps = 0;
  for (int i = 0; i < 60 && f.sliding(); i++)
  {
    f.s.frame(1.0f / 60);
    if (f.y(1) != last)
      steps++;
    last = f.y(1);
  }
  EXPECT_GE(steps, 14) << "about 60 / 3.5 frames a step";
  EXPECT_LE(steps, 20);

  // Without "timer-time" every frame is a step.
  StripFixture g;
  g.strip->setValue(2);
  last = g.y(1);
  steps = 0;
  for (int i = 0; i < 10; i++)
  {
    g.s.frame(1.0f / 60);
    if (g.y(1) != last)
      steps++;
    last = g.y(1);
  }
  EXPECT_EQ(steps, 10);
}

TEST(GuiBhvBarStrip, ValueCommands)
{
  StripFixture f;
  IBehaviour *b = f.strip->behaviours[0];
  int v = -1;
  EXPECT_TRUE(f.strip->getValue(v));
  EXPECT_EQ(v, 0);
  const char *text = nullptr;
  EXPECT_TRUE(f.strip->getValueStr(text));
  EXPECT_STREQ(text, "first") << "the bar's own value";
  EXPECT_TRUE(b->command(f.strip, CMD_SET_VALUE, VT_TEXT, (void *)"SECOND PAGE")) << "a page's value, case ignored";
  EXPECT_TRUE(f.sliding());
  EXPECT_EQ(f.strip->dynProps.getInt(PROP_VAR, -1), 1);
  f.runSlide();
  text = nullptr;
  EXPECT_TRUE(f.strip->getValueStr(text));
  EXPECT_STREQ(text, "second page") << "the page's value when the bar has none";
  EXPECT_FALSE(b->command(f.strip, CMD_SET_VALUE, VT_TEXT, (void *)"nothing"));
  EXPECT_TRUE(f.s.errors.has("behaviour: 'barstrip' unsupported cmd: 0, type: 2", REPORT_WARNING));
  f.strip->dynProps.setInt(PROP_SELECTED, 7);
  EXPECT_FALSE(f.strip->getValue(v));
  EXPECT_TRUE(f.s.errors.has("behaviour: 'barstrip' index error", REPORT_WARNING));
  // A click from something that is no bar.
  f.s.errors.entries.clear();
  EXPECT_EQ(b->onEvent(f.strip, EV_CLICK, f.page(0), nullptr, 0), BR_TAKEN);
  EXPECT_TRUE(f.s.errors.has("element not found", REPORT_ERROR));
  EXPECT_EQ(b->onEvent(f.strip, EV_PUSHED, f.page(0), nullptr, 0), BR_HANDLED);
}

TEST(GuiBhvBarStrip, TheClassCountersFollowStripsThatLeave)
{
  // A second choice during a slide retargets it (counted once), and a strip detached while
  // sliding gives its count back: the timer bit leaves the class's mask with the last slide.
  StripFixture f;
  IBehaviour *b = f.strip->behaviours[0];
  EXPECT_EQ(b->id, BHV_BARSTRIP);
  f.strip->setValue(2);
  f.s.frame(1.0f / 60);
  f.strip->setValue(1);
  EXPECT_EQ(f.strip->dynProps.getInt(PROP_VAR, -1), 1);
  f.runSlide();
  EXPECT_FALSE(b->eventMask & BM_TIMER);

  f.strip->setValue(2);
  EXPECT_TRUE(b->eventMask & BM_TIMER);
  f.strip->setBehaviour(nullptr);
  f.strip->markForApply();
  f.s.frame();
  EXPECT_TRUE(f.strip->behaviours.empty());
  StripFixture g;
  g.strip->setValue(2);
  g.runSlide();
  EXPECT_EQ(g.selected(), 2);
  EXPECT_FALSE(b->eventMask & BM_TIMER) << "no count left over from the detached strip";
  EXPECT_FALSE(g.s.errors.has("no props to pop"));
}
