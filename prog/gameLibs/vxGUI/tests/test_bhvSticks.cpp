// The on-screen stick and the touch area: presses near the screen's edges moving the base, the
// knob held inside the base's ellipse and the axes it publishes, releases with and without the
// capture, an object too poor to be a stick, and the touch area's values.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <math.h>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
// A stick over the whole 800 x 600 screen: base 100 x 100, knob 40 x 40.
const char *stick_scene = R"(
stick{ id:t="stick"; behaviour:t="screenStick"; position:t="absolute"; pos:t="0,0"; size:t="800,600";
  input-transparent:t="no";
  base{ id:t="base"; position:t="absolute"; pos:t="0,0"; size:t="100,100"; }
  knob{ id:t="knob"; position:t="absolute"; pos:t="30,30"; size:t="40,40"; }
}
)";

float axis(const Object *o, const char *name) { return o->dynProps.getFloat(get_name_id(name), -99.f); }

struct Pos
{
  int x, y;
};
Pos pos_of(const Object *o)
{
  int x = -1, y = -1;
  o->ownProps().getPoint(PROP_POS, x, y);
  return {x, y};
}
} // namespace

TEST(GuiBhvScreenStick, PressesAndDragsAgainstTheAxes)
{
  struct Case
  {
    const char *what;
    int dx, dy; // the drag from the centre the press made
    float ax, ay;
    Pos knob;
  } cases[] = {
    {"far right: held on the rim", 100, 0, -1.f, 0.f, {80, 280}},
    {"a quarter up", 0, -25, 0.f, 0.5f, {30, 255}},
    {"the diagonal: held on the ellipse", 60, 60, -0.7071f, -0.7071f, {65, 315}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s;
    ASSERT_TRUE(s.load(stick_scene));
    Object *stick = s.find("stick");
    EXPECT_FLOAT_EQ(axis(stick, ":x-axis"), 0.f);
    EXPECT_FLOAT_EQ(axis(stick, ":y-axis"), 0.f);

    // Closer to the left edge than the radius: the base stops at the edge, the knob is 40 px
    // left of its centre.
    s.move(10, 300);
    s.press();
    EXPECT_EQ(pos_of(s.find("base")).x, 0);
    EXPECT_EQ(pos_of(s.find("base")).y, 250);
    EXPECT_EQ(pos_of(s.find("knob")).x, -10);
    EXPECT_NEAR(axis(stick, ":x-axis"), 0.8f, 1e-6f);
    EXPECT_NEAR(axis(stick, ":y-axis"), 0.f, 1e-6f);

    s.move(50 + c.dx, 300 + c.dy);
    EXPECT_NEAR(axis(stick, ":x-axis"), c.ax, 1e-3f);
    EXPECT_NEAR(axis(stick, ":y-axis"), c.ay, 1e-3f);
    EXPECT_EQ(pos_of(s.find("knob")).x, c.knob.x);
    EXPECT_EQ(pos_of(s.find("knob")).y, c.knob.y);

    // The release centres the knob on the base and zeroes the axes; moves do nothing then.
    s.release();
    EXPECT_FLOAT_EQ(axis(stick, ":x-axis"), 0.f);
    EXPECT_FLOAT_EQ(axis(stick, ":y-axis"), 0.f);
    EXPECT_EQ(pos_of(s.find("knob")).x, 30);
    EXPECT_EQ(pos_of(s.find("knob")).y, 280);
    s.move(700, 100);
    EXPECT_FLOAT_EQ(axis(stick, ":x-axis"), 0.f);
  }
}

TEST(GuiBhvScreenStick, ReleasesWithoutTheCaptureAreIgnored)
{
  BhvScene s;
  ASSERT_TRUE(s.load(stick_scene));
  Object *stick = s.find("stick");
  IBehaviour *b = find_behaviour_by_id(find_behaviour_id("screenStick"));
  ASSERT_TRUE(b);
  s.move(400, 300);
  s.press();
  s.move(420, 300);
  ASSERT_NEAR(axis(stick, ":x-axis"), -0.4f, 1e-6f);
  ASSERT_EQ(s.scene->capturedObj, stick);

  // Without the capture and without the no-capture flag: the knob stays deflected.
  s.scene->capturedObj = s.scene->captureRequest = nullptr;
  EXPECT_EQ(b->onMouseLeft(stick, 420, 300, true, 0), 0);
  EXPECT_NEAR(axis(stick, ":x-axis"), -0.4f, 1e-6f);
  // With the capture it centres.
  s.scene->capturedObj = s.scene->captureRequest = stick;
  EXPECT_NE(b->onMouseLeft(stick, 420, 300, true, 0), 0);
  EXPECT_FLOAT_EQ(axis(stick, ":x-axis"), 0.f);
  EXPECT_EQ(s.scene->captureRequest, nullptr);
  // A press reported outside the object is not taken.
  EXPECT_EQ(b->onMouseLeft(stick, 420, 300, false, MF_CAPTURE_OUTSIDE), 0);
}

TEST(GuiBhvScreenStick, ObjectsWithoutBaseAndKnobAreInert)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
stick{ id:t="poor"; behaviour:t="screenStick"; position:t="absolute"; pos:t="0,0"; size:t="800,600";
  input-transparent:t="no";
  base{ id:t="only"; position:t="absolute"; pos:t="0,0"; size:t="100,100"; }
}
)"));
  Object *stick = s.find("poor");
  EXPECT_FALSE(stick->dynProps.has(get_name_id(":x-axis")));
  s.move(300, 300);
  s.press();
  s.release();
  int x = -1, y = -1;
  s.find("only")->ownProps().getPoint(PROP_POS, x, y);
  EXPECT_EQ(x, 0) << "the base of an inert stick does not move";
  EXPECT_EQ(y, 0);
}

TEST(GuiBhvTouchArea, ValuesLiveWhileAttached)
{
  BhvScene s;
  Object *o = s.add({{"behaviour", "touchArea"}, {"size", "10,10"}});
  s.layout();
  int area = get_name_id("touch-area-id"), activated = get_name_id(":touch-area-activated");
  EXPECT_EQ(o->dynProps.getInt(area, -1), 0);
  EXPECT_EQ(o->dynProps.getInt(activated, -1), 0);
  o->setBehaviour(nullptr);
  o->markForApply();
  s.layout();
  EXPECT_FALSE(o->dynProps.has(area));
  EXPECT_FALSE(o->dynProps.has(activated));
}

// The shared state serves the stick pressed last: its own base and knob move, not those of the
// stick attached last. A base without size gives no deflection instead of a division by zero.
TEST(GuiBhvScreenStick, ThePressedStickIsTheOneOperated)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
stick{ id:t="left"; behaviour:t="screenStick"; position:t="absolute"; pos:t="0,0"; size:t="400,600";
  input-transparent:t="no";
  base{ id:t="lbase"; position:t="absolute"; pos:t="0,0"; size:t="100,100"; }
  knob{ id:t="lknob"; position:t="absolute"; pos:t="30,30"; size:t="40,40"; }
}
stick{ id:t="right"; behaviour:t="screenStick"; position:t="absolute"; pos:t="400,0"; size:t="400,600";
  input-transparent:t="no";
  base{ id:t="rbase"; position:t="absolute"; pos:t="0,0"; size:t="0,0"; }
  knob{ id:t="rknob"; position:t="absolute"; pos:t="0,0"; size:t="40,40"; }
}
)"));
  s.move(200, 300);
  s.press();
  EXPECT_EQ(pos_of(s.find("lbase")).x, 150);
  EXPECT_EQ(pos_of(s.find("lbase")).y, 250);
  EXPECT_EQ(pos_of(s.find("rbase")).x, 0) << "the other stick's base stays";
  s.move(225, 300);
  EXPECT_NEAR(axis(s.find("left"), ":x-axis"), -0.5f, 1e-6f);
  s.release();

  s.move(600, 300);
  s.press();
  s.move(650, 250);
  Object *right = s.find("right");
  EXPECT_FLOAT_EQ(axis(right, ":x-axis"), 0.f);
  EXPECT_FLOAT_EQ(axis(right, ":y-axis"), 0.f);
  s.release();
}
