// The animated behaviours over frames: the phase and its texts, runs backwards and restarts,
// wrapping, finishing with removal, the blended approach, position from the far sides,
// rotation, the transparency family, shaking, two behaviours sharing a phase, and the parallax
// of a multi-layer image.
#include "internal/bhvBasicAnim.h"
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
// The -1 stands for a timer that was never written, so a missing phase cannot pass for one that
// rests at 0. The transparency tests pass another key, since that family keeps its phase under its
// own name.
float phase_of(const Object *o, const char *key = "_size-timer") { return o->dynProps.getFloat(get_name_id(key), -1); }
} // namespace

// With "size-time" 500, in milliseconds, a frame of 0.1 s moves the phase by 0.1 / 0.5 = 0.2, and
// the linear run gives a width of 100 + 100 * phase: 120, 140 and so on. The zero blend time
// writes that target directly, so the width follows from the phase alone.
TEST(GuiBhvAnimated, ThePhaseAndItsTexts)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
box{ id:t="o"; behaviour:t="basicSize"; size-time:t="500"; width-base:t="100"; width-end:t="200"; blend-time:t="0";
  height:t="10"; }
)"));
  Object *o = s.find("o");
  EXPECT_EQ(s.takeEvents(), "activate@o");
  // The phase is held as a number and as a text, and the two differ during the run: the text is
  // still "0.200000" when the number is 0.8. Code that needs the current phase must read the
  // number. The last row repeats the one before it, since a finished run rests at 1 instead of
  // wrapping.
  struct Tick
  {
    float phase;
    const char *text;
    const char *width;
  } ticks[] = {{0.2f, "0.200000", "120"}, {0.4f, "0.200000", "140"}, {0.6f, "0.200000", "160"}, {0.8f, "0.200000", "180"},
    {1.0f, "1", "200"}, {1.0f, "1", "200"}};
  for (const Tick &t : ticks)
  {
    s.frame(0.1f);
    EXPECT_NEAR(phase_of(o), t.phase, 1e-6f);
    EXPECT_EQ(s.own(o, "_size-timer"), t.text) << "written when it leaves 0 or reaches an end";
    EXPECT_EQ(s.fin(o, "_size-timer"), t.text);
    EXPECT_EQ(s.own(o, "width"), t.width);
  }
  // The element's width is checked as well as the property, so the written value must also have
  // gone through the layout.
  EXPECT_EQ(o->re->w, 200);

  // Detached, the phase stays in the object; attached again it goes on from there.
  o->setBehaviour(nullptr);
  // The emptied behaviour list is followed by this mark and a layout, after which the detach is
  // expected. Reading the events empties the log, so the activate read earlier does not show up
  // again.
  o->markForApply();
  s.layout();
  EXPECT_EQ(s.takeEvents(), "deactivate@o");
  EXPECT_EQ(phase_of(o), 1.0f);
}

// A negative time runs the phase down. In one frame of 0.1 s "back" goes from 1 to 0.8, "done"
// takes a step of 0.1 / 0.05 = 2 and passes 1, and "doneBack" takes a step of -1 from 0.5 and
// falls below 0. The sign of "selfRemoveOnFinish" goes with the end that removes the box here: 1
// for the upper, -1 for the lower.
TEST(GuiBhvAnimated, BackwardsRestartsWrapsAndFinishes)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
box{ id:t="back"; behaviour:t="basicSize"; size-time:t="-500"; size-func:t="linear"; size-backfunc:t="square";
  _size-timer:t="1"; width-base:t="100"; width-end:t="200"; blend-time:t="0"; height:t="10"; }
box{ id:t="done"; behaviour:t="basicSize"; size-time:t="50"; selfRemoveOnFinish:t="1"; height-base:t="10";
  height-end:t="20"; width:t="10"; }
box{ id:t="doneBack"; behaviour:t="basicSize"; size-time:t="-100"; _size-timer:t="0.5"; selfRemoveOnFinish:t="-1";
  height-base:t="10"; height-end:t="20"; width:t="10"; }
)"));
  Object *back = s.find("back");
  EXPECT_EQ(phase_of(back), 1.0f) << "the style gave the starting phase";
  // The attach events are dropped, so that the string read after the frame holds only what the
  // frame raised.
  s.takeEvents();
  s.frame(0.1f);
  EXPECT_NEAR(phase_of(back), 0.8f, 1e-6f);
  EXPECT_EQ(s.own(back, "width"), "164") << "t = -0.8 through the back function: 100 + 100 * 0.64";
  EXPECT_EQ(s.find("done"), nullptr) << "finished and removed by the scene's queue at the end of the frame";
  EXPECT_EQ(s.find("doneBack"), nullptr) << "a backward run finishes past 0";
  const std::string events = s.takeEvents();
  // Each event is searched for on its own, which leaves the order between the two finished boxes
  // open.
  for (const char *e : {"end_edit@done", "end_edit@doneBack", "deactivate@done", "deactivate@doneBack"})
    EXPECT_NE(events.find(e), std::string::npos) << e << " in " << events;

  // From 0.8 in steps of 0.2 the phase reaches 0 at the fifth (single precision leaves a trace
  // above 0 at the fourth).
  for (int i = 0; i < 5; i++)
    s.frame(0.1f);
  // The comparison is exact: the step past 0 must be cut to 0 itself, not left slightly below it.
  EXPECT_EQ(phase_of(back), 0.0f);
  EXPECT_EQ(s.own(back, "width"), "100");
  // "_blink" "yes" restarts the run at 1; it reads "now" meanwhile and is emptied at its end.
  vxgui_test::set_own(back, {{"_blink", "yes"}});
  back->markForApply();
  s.layout();
  s.frame(0.1f);
  EXPECT_NEAR(phase_of(back), 0.8f, 1e-6f);
  EXPECT_EQ(s.own(back, "_blink"), "now");
  // The frames are counted as in the run before: 0.8 is reached above, these three bring 0.6, 0.4
  // and 0.2, the next leaves the trace above 0, and the one after it reaches 0 and empties the
  // text.
  for (int i = 0; i < 3; i++)
    s.frame(0.1f);
  EXPECT_EQ(s.own(back, "_blink"), "now");
  s.frame(0.1f);
  s.frame(0.1f);
  EXPECT_EQ(phase_of(back), 0.0f);
  EXPECT_EQ(s.own(back, "_blink"), "");
  EXPECT_EQ(s.fin(back, "_blink"), "");
  s.frame(0.1f);
  EXPECT_EQ(phase_of(back), 0.0f) << "no restart from the empty text";

  BhvScene w;
  // Without "size-time" a run takes one second, so 0.3 s is a step of 0.3. Without "blend-time"
  // the default of 100 ms gives k = 4 * 0.3 / 0.1 = 12, well past 1, so a single frame already
  // writes the target height, 10 + 10 * 0.2 = 12.
  ASSERT_TRUE(w.load(R"(
box{ id:t="cycled"; behaviour:t="basicSize"; size-cycled:t="yes"; _size-timer:t="0.9"; height-base:t="10";
  height-end:t="20"; width:t="10"; }
box{ id:t="cycledDone"; behaviour:t="basicSize"; size-cycled:t="yes"; _size-timer:t="0.9"; height-base:t="10";
  height-end:t="20"; width:t="10"; selfRemoveOnFinish:t="1"; }
)"));
  w.takeEvents();
  w.frame(0.3f);
  ASSERT_TRUE(w.find("cycled"));
  EXPECT_EQ(phase_of(w.find("cycled")), 0.20000005f) << "0.9 + 0.3 wrapped in single precision";
  EXPECT_EQ(w.own(w.find("cycled"), "height"), "12");
  EXPECT_EQ(w.own(w.find("cycled"), "width"), "10") << "no \"width-base\": the width is never written";
  EXPECT_EQ(w.find("cycledDone"), nullptr) << "a cycled run finishes at its wrap";
  // The whole string is compared, which also fixes the order: the end is reported before the
  // detach. "cycled" wraps in the same frame and raises nothing.
  EXPECT_EQ(w.takeEvents(), "end_edit@cycledDone deactivate@cycledDone");
}

// The share covered in a tick is k = 4 * dt / blend. In the first case k = 4 * 0.015625 / 0.125 =
// 0.5, which gives 150; in the second k = 1.2, and the result is the target, not 220. In the last
// three k is 0.004, so the one-unit minimum acts: up to 101, down to 99, and over a distance of
// 0.6 only to 100.6, because the minimum step may not pass the target.
TEST(GuiBhvAnimated, TheBlendedApproach)
{
  // A quarter of the remaining distance per 1/16 of the blend time, at least one unit, the
  // target once a tick covers it all.
  struct Case
  {
    // Both times are in seconds here, while the "blend-time" property is in milliseconds: 0.125
    // here and "125" in the scene below are the same blend.
    float current, target, dt, blend, want;
  } cases[] = {
    {100, 200, 0.015625f, 0.125f, 150},
    {100, 200, 0.03f, 0.1f, 200},
    {100, 200, 0.01f, 0.1f, 139.99998f}, // 0.01f lies below 0.01: k is 0.39999998
    {100, 100.6f, 1, 1000, 100.6f},
    {100, 150, 0.001f, 1, 101},
    {100, 50, 0.001f, 1, 99},
  };
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(BasicSizeBhv::approach(c.current, c.target, c.dt, c.blend), c.want)
      << c.current << " to " << c.target << " dt " << c.dt;

  // Base and end are equal, so the target is 200 at any phase and the width moves by the blend
  // alone, starting from the 100 given by "width".
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
box{ id:t="o"; behaviour:t="basicSize"; width:t="100"; height:t="10"; width-base:t="200"; width-end:t="200";
  blend-time:t="125"; }
box{ id:t="fast"; behaviour:t="basicSize"; width:t="100"; height:t="10"; width-base:t="200"; width-end:t="200"; }
)"));
  // This is 1/64 s, exact in binary, so k is exactly 0.5 for the 125 ms blend and the widths 150
  // and 175 carry no rounding.
  s.frame(0.015625f);
  EXPECT_EQ(s.own(s.find("o"), "width"), "150");
  // The step lands on 162.5, but the width is written in whole units.
  EXPECT_EQ(s.own(s.find("fast"), "width"), "162") << "the default blend time, 100 ms: k = 0.625";
  s.frame(0.015625f);
  EXPECT_EQ(s.own(s.find("o"), "width"), "175");
  s.frame(0.03f);
  EXPECT_EQ(s.own(s.find("fast"), "width"), "200") << "k = 1.2: the target at once";
}

// A far distance is turned into a near one: parent size minus own size minus distance. With no
// time given, half a second is half the run, so the right distance passes 10, 30 and 50 while
// "left" goes through 290, 270 and 250.
TEST(GuiBhvAnimated, PositionsFromEitherSide)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
box{ id:t="p"; position:t="absolute"; pos:t="0,0"; size:t="400,300";
  box{ id:t="right"; behaviour:t="basicPos"; position:t="absolute"; size:t="100,50"; right-base:t="10";
    right-end:t="50"; blend-time:t="0"; }
  box{ id:t="same"; behaviour:t="basicPos"; position:t="absolute"; size:t="100,50"; right-base:t="10";
    right-end:t="10"; blend-time:t="0"; }
  box{ id:t="left"; behaviour:t="basicPos"; position:t="absolute"; size:t="100,50"; left-base:t="0"; left-end:t="100";
    bottom-base:t="0"; bottom-end:t="20"; pos-scale:t="parent"; blend-time:t="0"; }
}
)"));
  // A frame of no length still ticks the behaviours: the base values are written while the phase
  // stays at 0.
  s.frame(0);
  EXPECT_EQ(s.own(s.find("right"), "left"), "290") << "400 - 100 - 10";
  EXPECT_EQ(s.own(s.find("same"), "left"), "10") << "equal far values are measured from the left";
  s.frame(0.5f);
  EXPECT_EQ(s.own(s.find("right"), "left"), "270");
  s.frame(0.5f);
  EXPECT_EQ(s.own(s.find("right"), "left"), "250") << "400 - 100 - 50";
  // With "pos-scale" set to "parent" a unit is 400 / 100 = 4 pixels across but 300 / 100 = 3 down,
  // so the same number means different distances on the two axes.
  EXPECT_EQ(s.own(s.find("left"), "left"), "400") << "100 in hundredths of the parent's width";
  EXPECT_EQ(s.own(s.find("left"), "top"), "190") << "300 - 50 - 20 * 3";
  EXPECT_EQ(s.find("right")->re->x, 250);
}

// One frame of 0.5 s leaves the boxes at different phases: those without a time are half way,
// while "mass" with its 100 ms is already at its end. A missing "rot-base" counts as 0, hence 45
// out of 90.
TEST(GuiBhvAnimated, RotationTransparencyAndShakes)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
box{ id:t="rot"; behaviour:t="basicRotation"; rot-end:t="90"; blend-time:t="0"; size:t="10,10"; }
box{ id:t="fade"; behaviour:t="basicTransparency"; transp-base:t="0"; transp-end:t="200"; blend-time:t="0";
  size:t="10,10"; }
box{ id:t="mass"; behaviour:t="massTransparency"; transp-base:t="200"; transp-end:t="300"; transp-time:t="100";
  color-factor:t="10"; size:t="10,10";
  box{ id:t="massChild"; size:t="5,5"; box{ id:t="massGrandChild"; size:t="2,2"; } }
}
box{ id:t="shake"; behaviour:t="shakePos"; position:t="absolute"; size:t="10,10"; left-base:t="10"; left-end:t="50";
  deviation:t="0"; blend-time:t="0"; }
box{ id:t="jitter"; behaviour:t="shakeRotation"; rot-base:t="100"; rot-end:t="200"; deviation:t="50";
  blend-time:t="0"; size:t="10,10"; }
)"));
  // The first tick of the mass transparency came with its attach, without blending from the
  // current 10.
  EXPECT_EQ(s.own(s.find("mass"), "_last_transp"), "200");
  // This box lies two levels below the one with the behaviour, so the value must travel past the
  // direct children.
  EXPECT_EQ(s.own(s.find("massGrandChild"), "color-factor"), "200");
  s.frame(0.5f);
  EXPECT_EQ(s.own(s.find("rot"), "rotation"), "45");
  EXPECT_EQ(s.own(s.find("fade"), "color-factor"), "100");
  EXPECT_EQ(s.own(s.find("mass"), "color-factor"), "255") << "300 clamped";
  EXPECT_EQ(s.own(s.find("massChild"), "color-factor"), "255");
  EXPECT_EQ(s.own(s.find("massGrandChild"), "color-factor"), "255");
  EXPECT_EQ(s.own(s.find("shake"), "left"), "10") << "no deviation: the base while running";
  // No single value is expected while the run lasts, only a range: a deviation of 50 is taken as a
  // percentage of the span 200 - 100, hence 50 either side of 100. At phase 1 the shaking stops
  // and the end value is exact.
  int jitter = atoi(s.own(s.find("jitter"), "rotation").c_str());
  EXPECT_GE(jitter, 50);
  EXPECT_LT(jitter, 150) << "within half the range around the base";
  s.frame(0.5f);
  EXPECT_EQ(s.own(s.find("shake"), "left"), "50") << "the eased end at phase 1";
  EXPECT_EQ(s.own(s.find("jitter"), "rotation"), "200");
  EXPECT_EQ(s.own(s.find("fade"), "color-factor"), "200");
}

// The frame times all differ, so the expected 0.3 can only be the third frame's: it is neither the
// last frame's 0.4 nor the sum of 1.15. "a" has had four frames and "b" two, yet both show the
// same phase, and with it 100 * 0.3 = 30.
TEST(GuiBhvAnimated, TheSyncedTransparencyFollowsTheAnimationClock)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
box{ id:t="a"; behaviour:t="syncTransparency"; transp-base:t="0"; transp-end:t="100"; blend-time:t="0";
  size:t="10,10"; }
)"));
  s.frame(0.2f);
  s.frame(0.25f);
  Object *b = s.add({{"id", "b"}, {"behaviour", "syncTransparency"}, {"transp-base", "0"}, {"transp-end", "100"},
    {"blend-time", "0"}, {"size", "10,10"}});
  s.frame(0.3f);
  s.frame(0.4f);
  // Both show the clock the last recalculation published (the time of the frame before),
  // whenever they started.
  EXPECT_NEAR(phase_of(s.find("a"), "_transp-timer"), 0.3f, 1e-6f);
  EXPECT_NEAR(phase_of(b, "_transp-timer"), 0.3f, 1e-6f);
  EXPECT_EQ(s.own(b, "color-factor"), "30");
}

// Both behaviours of "o" use "_size-timer". A frame of 0.1 s in a 500 ms run is a step of 0.2; if
// each behaviour advanced the timer, the phase would be 0.4 after the first frame and the run
// would last half its time.
TEST(GuiBhvAnimated, SizeAndFontSizeShareOnePhase)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
box{ id:t="o"; behaviour:t="basicSize"; behaviour:t="basicFontSize"; size-time:t="500"; width-base:t="100";
  width-end:t="200"; font-ht-base:t="10"; font-ht-end:t="20"; blend-time:t="0"; height:t="10"; }
box{ id:t="t"; behaviour:t="basicFontSizeTextArea"; size-time:t="500"; font-ht-base:t="10"; font-ht-end:t="20";
  blend-time:t="0"; text:t="words"; size:t="10,10"; }
)"));
  Object *o = s.find("o");
  EXPECT_EQ(s.own(o, "font-ht"), "10") << "applied with its attach";
  s.frame(0.1f);
  EXPECT_NEAR(phase_of(o), 0.2f, 1e-6f) << "one step a tick for both";
  EXPECT_EQ(s.own(o, "width"), "120");
  EXPECT_EQ(s.own(o, "font-ht"), "12");
  s.frame(0.1f);
  EXPECT_NEAR(phase_of(o), 0.4f, 1e-6f);
  EXPECT_EQ(s.own(o, "font-ht"), "14");
  EXPECT_EQ(s.own(o, "width"), "140");
  // This box has no size behaviour beside it, so the text area variant advances its own timer: two
  // steps give 0.4, and 10 + 10 * 0.4 = 14.
  EXPECT_EQ(s.own(s.find("t"), "font-ht"), "14");
  EXPECT_EQ(s.fin(s.find("t"), "text"), "words") << "the text is set again as it was";

  // Without the size behaviour the font size moves the phase itself.
  o->setBehaviour(nullptr);
  // The phase of 0.4 outlives the exchange of behaviours, so the next step gives 0.6 and a font
  // height of 16, not a new run at 0.2.
  vxgui_test::set_own(o, {{"behaviour", "basicFontSize"}});
  o->markForApply();
  s.layout();
  s.frame(0.1f);
  EXPECT_NEAR(phase_of(o), 0.6f, 1e-6f);
  EXPECT_EQ(s.own(o, "font-ht"), "16");
}

// The shift is measured from the middle of the 800 wide image. At x = 800 the mouse is 400 away,
// and the sensitivity is a percentage of that: 10 gives 40 pixels, 20 gives 80 degrees on top of
// the initial 15, hence 95. Past the edges the shift is held, so 900 acts as 800 and -50 as 0.
TEST(GuiBhvAnimated, TheMultiLayerImageFollowsTheMouse)
{
  BhvScene s(800, 600);
  ASSERT_TRUE(s.load(R"(
box{ id:t="image"; behaviour:t="multiLayerImage"; blend-time:t="0"; position:t="absolute"; pos:t="0,0";
  size:t="800,600";
  box{ id:t="far"; layerSensitivity:t="10"; position:t="absolute"; size:t="10,10"; }
  box{ id:t="turning"; rotation-sensitivity:t="20"; rotation:t="15"; size:t="10,10"; }
  box{ id:t="still"; size:t="10,10"; }
}
)"));
  struct Case
  {
    int mouseX;
    const char *left, *rotation;
  } cases[] = {
    {800, "40", "95.00"},
    {900, "40", "95.00"},
    {0, "-40", "-65.00"},
    {-50, "-40", "-65.00"},
    {400, "0", "15.00"},
  };
  // The cases share one scene and run in this order: the rotation passes 95 and -65 before it must
  // return to 15. A base taken again from the current rotation would drift.
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.mouseX);
    s.move(c.mouseX, 100);
    s.frame(0.1f);
    EXPECT_EQ(s.own(s.find("far"), "left"), c.left);
    EXPECT_EQ(s.own(s.find("turning"), "rotation"), c.rotation) << "its first rotation stays the base";
    EXPECT_EQ(s.own(s.find("still"), "left"), "");
  }
  EXPECT_EQ(s.find("far")->re->x, 0) << "placed again at once";
}
