// The increment behaviour: one frame's step of the target property, with bounds, wrapping, a
// pinned range and missing targets.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <string>

using namespace vxgui;
using vxgui_test::BhvScene;
using vxgui_test::PropText;

// Every row gets a fresh scene and one frame of c.dt seconds, so a result never depends on the row
// before. The expected value is start + factor * dt, then bounded: 359 + 90 * 0.1 = 368, which
// wraps to 368 - 360 = 8 when cyclic and is cut to 360 when not. With dt 0 the step adds nothing,
// yet the bounds still act: -3 becomes -3 + 10 = 7, or 0.
TEST(GuiBhvIncrement, OneFramesStep)
{
  struct Case
  {
    const char *what;
    const char *value, *factor, *min, *max, *cyclic;
    float dt;
    const char *want;
  } cases[] = {
    {"wraps past the maximum", "359", "90", "0", "360", "yes", 0.1f, "8"},
    {"stops at the maximum", "359", "90", "0", "360", nullptr, 0.1f, "360"},
    {"wraps below the minimum", "-3", nullptr, "0", "10", "yes", 0, "7"},
    {"stops at the minimum", "-3", nullptr, "0", "10", nullptr, 0, "0"},
    {"wrapping needs the other bound", "-3", nullptr, "0", nullptr, "yes", 0, "0"},
    {"a minimum equal to the maximum pins the value", "100", "5", "4", "4", "yes", 1, "4"},
    {"no bounds, rate 1 per second without a factor", "1.5", nullptr, nullptr, nullptr, nullptr, 0.25f, "1.75"},
    {"a text that is no number counts as 0", "abc", "-2", nullptr, nullptr, nullptr, 0.5f, "-1"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s;
    Object *o = s.add({{"behaviour", "increment"}, {"inc-target", "angle"}, {"angle", c.value}});
    // A null leaves the property absent, which is a case of its own and not the same as an empty
    // text.
    auto opt = [&](const char *name, const char *v) {
      if (v)
        vxgui_test::set_own(o, {{name, v}});
    };
    opt("inc-factor", c.factor);
    opt("inc-min", c.min);
    opt("inc-max", c.max);
    opt("inc-is-cyclic", c.cyclic);
    o->markForApply();
    s.layout();
    s.frame(c.dt);
    // The own property and the final one must agree after the step.
    EXPECT_EQ(s.own(o, "angle"), c.want);
    EXPECT_EQ(s.fin(o, "angle"), c.want);
  }
}

TEST(GuiBhvIncrement, MissingTargetsAreLeftAlone)
{
  BhvScene s;
  Object *absent = s.add({{"behaviour", "increment"}, {"inc-target", "angle"}, {"inc-factor", "10"}});
  Object *untargeted = s.add({{"behaviour", "increment"}, {"angle", "3"}});
  s.layout();
  s.frame(1);
  EXPECT_EQ(s.own(absent, "angle"), "") << "nothing written for a property the object lacks";
  EXPECT_EQ(s.own(untargeted, "angle"), "3");
  // A script may set the value at any time: the next frame continues from there.
  vxgui_test::set_own(absent, {{"angle", "20"}});
  absent->markForApply();
  s.layout();
  // Half a second at rate 10 adds 5 to the 20 just set.
  s.frame(0.5f);
  EXPECT_EQ(s.own(absent, "angle"), "25");
}
