// The rotation elements: the angles from the properties, the background and text drawn turned
// about the centre (the foreground by its own angle), the turned hit test and the blend of the
// angles.
#include <vxGUI/vxGuiElemRotationFg.h>

#include <guiTestElemScene.h>
#include <vxGUI/vxGuiObject.h>

#include <gtest/gtest.h>

#include <math.h>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::DrawCall;
using vxgui_test::ElemScene;
using vxgui_test::PropText;

namespace
{
const float PI = 3.1415927f;

// The kinds of the calls from the first rotation on, drawing calls and transforms only.
std::string sequence_of(const vxgui_test::RecordingRenderer &r)
{
  std::string out;
  for (const DrawCall &d : r.calls)
    switch (d.kind)
    {
      case DrawCall::ROTATION: out += "turn "; break;
      case DrawCall::SET_TRANSFORM: out += "back "; break;
      case DrawCall::TEXTURED_RECT: out += "rect "; break;
      case DrawCall::STRING: out += "text "; break;
      // Calls of other kinds leave no word, so the expected strings below fix the order of these
      // four and nothing else.
      default: break;
    }
  return out;
}
} // namespace

TEST(GuiElemRotation, AnglesFromTheProperties)
{
  struct Case
  {
    const char *what;
    const char *degrees; // null: absent
    int numeric;         // 0 none, 1 a value, 2 the pattern that stands for no value
    float expect;
  };
  // Whole turns are taken off but the sign stays: 450 - 360 gives 90, and -450 + 360 gives -90,
  // not 270. The expected values are in radians.
  const Case cases[] = {
    {"90 degrees", "90", 0, PI / 2},
    {"450 is 90", "450", 0, PI / 2},
    {"-450 is -90", "-450", 0, -PI / 2},
    {"fractions", "22.5", 0, PI / 8},
    {"none", nullptr, 0, 0},
    {"a blended value wins", "90", 1, 0.3f},
    {"the empty pattern is no value", "30", 2, PI / 6},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ElemScene s;
    Object *o = s.add({{"re-type", "rotation"}, {"size", "100, 20"}});
    if (c.degrees)
      o->setProp(PROP_BACKGROUND_ROTATION, c.degrees);
    // Set before layout(), which is when the element reads its angle. The 0.3 is already in
    // radians and must come back unconverted although the string says 90 degrees; the pattern has
    // to be passed over so that the string's 30 degrees count.
    if (c.numeric == 1)
      o->dynProps.setFloat(PROP_BACKGROUND_ROTATION, 0.3f);
    else if (c.numeric == 2)
      o->dynProps.set(PROP_BACKGROUND_ROTATION, int64_t(0x00000000FFFFFFFFll));
    s.layout();
    RendElemRotation *e = s.elem<RendElemRotation>(o);
    ASSERT_NE(e, nullptr) << "\"rotation\" makes the rotation element";
    EXPECT_NEAR(e->angle, c.expect, 1e-5f);
  }
}

TEST(GuiElemRotation, BackgroundAndTextTurnAboutTheCentre)
{
  ElemScene s;
  Object *shown = s.add({{"re-type", "rotation"}, {"size", "100, 20"}, {"background-color", "#FF102030"},
    {"background-rotation", "450"}, {"text", "Hi"}, {"color", "#FFFFFFFF"}});
  Object *clear = s.add({{"re-type", "rotation"}, {"size", "100, 20"}, {"background-color", "#FF102030"},
    {"background-rotation", "90"}, {"text", "Hi"}, {"color", "#00000000"}});
  s.layout();
  // Placed by hand after layout() so that the centre is known: 40 + 100 / 2 = 90 across and 50 +
  // 20 / 2 = 60 down.
  for (Object *o : {shown, clear})
    o->re->x = 40, o->re->y = 50;
  s.renderer.clear();
  shown->re->drawBackground(100);
  shown->re->drawContent(100);
  // The background and the text each have a turn and a restore of their own, so neither drawing
  // call relies on a transform left by the other.
  EXPECT_EQ(sequence_of(s.renderer), "turn rect back turn text back ");
  for (const DrawCall &d : s.renderer.of(DrawCall::ROTATION))
  {
    EXPECT_EQ(std::vector<float>({d.x0, d.y0}), std::vector<float>({40 + 50, 50 + 10})) << "about the centre";
    EXPECT_NEAR(d.x1, PI / 2, 1e-5f) << "450 degrees turn as 90";
    EXPECT_EQ(d.y1, 1) << "multiplied into the transform";
  }
  for (const DrawCall &d : s.renderer.of(DrawCall::SET_TRANSFORM))
    EXPECT_EQ(std::vector<float>(d.m, d.m + 6), std::vector<float>({1, 0, 0, 0, 1, 0})) << "the transform restored";

  // Fully transparent text: no text, the background still.
  s.renderer.clear();
  clear->re->drawBackground(100);
  clear->re->drawContent(100);
  EXPECT_EQ(sequence_of(s.renderer), "turn rect back ");
}

TEST(GuiElemRotation, HitsTestTheTurnedRectangle)
{
  ElemScene s;
  Object *o = s.add({{"re-type", "rotation"}, {"size", "100, 20"}, {"background-rotation", "90"}});
  Object *flat = s.add({{"re-type", "rotation"}, {"size", "100, 20"}});
  s.layout();
  for (Object *x : {o, flat})
  {
    x->re->x = 100, x->re->y = 100;
    // Called for the clip it leaves in the element, so its answer is dropped; isPointInside()
    // tests against that clip as well as the rectangle.
    x->re->isSelfVisible(); // the clip: the whole screen
  }
  struct Case
  {
    // Screen pixels. Unturned, the element covers x 100 to 200 and y 100 to 120; turned by 90
    // degrees about its centre it covers x 140 to 160 and y 60 to 160.
    int px, py;
    bool turned, level;
  };
  // The centre is (150, 110).
  const Case cases[] = {
    {150, 110, true, true},  // the centre
    {150, 70, true, false},  // 40 above: inside once turned
    {190, 110, false, true}, // 40 right: outside once turned
    {150, 60, true, false},  // 50 above: the turned rectangle reaches that far
    {150, 59, false, false},
    {159, 110, true, true}, // within the turned width of 20
    {161, 110, false, true},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(o->re->isPointInside(c.px, c.py), c.turned) << c.px << "," << c.py;
    EXPECT_EQ(flat->re->isPointInside(c.px, c.py), c.level) << c.px << "," << c.py << " unturned";
  }
  // Outside the clip nothing is inside.
  s.renderer.set_viewport(0, 0, 150, 600);
  // Has to run while the narrow viewport is set: the clip is taken here and still holds after
  // restore_viewport().
  o->re->isSelfVisible();
  s.renderer.restore_viewport();
  // Both points lie in the turned rectangle, x 140 to 160, so the clip alone decides; its edge at
  // 150 still counts as inside.
  EXPECT_FALSE(o->re->isPointInside(151, 110));
  EXPECT_TRUE(o->re->isPointInside(150, 110));
}

TEST(GuiElemRotation, TheAnglesBlend)
{
  ElemScene s;
  Object *o = s.add({{"re-type", "rotationFg"}, {"size", "100, 20"}, {"background-rotation", "0"},
    {"foreground-rotation", "0"}, {"color", "#FF000000"}});
  s.layout();
  IRenderElem *e = o->re;
  ASSERT_NE(dynamic_cast<RendElemRotationFg *>(e), nullptr) << "\"rotationFg\" makes the element with a foreground";
  void *from = e->saveState();
  vxgui_test::set_own(o, {{"background-rotation", "90"}, {"foreground-rotation", "-180"}, {"color", "#FF0000FF"}});
  o->markForApply();
  s.layout();
  void *to = e->saveState();
  // Halfway from 0 to 90 degrees is PI / 4, and from 0 to -180 it is -PI / 2; the results go into
  // the numeric properties as radians. Blue goes from 0 to 255 and lands on 0x7F, the half cut
  // off.
  e->blendStates(o, from, to, 0.5f);
  EXPECT_NEAR(o->dynProps.getFloat(PROP_BACKGROUND_ROTATION, 0), 0.785f, 0.001f);
  EXPECT_NEAR(o->dynProps.getFloat(PROP_FOREGROUND_ROTATION, 0), -PI / 2, 0.001f);
  EXPECT_EQ(uint32_t(o->dynProps.getInt(PROP_COLOR, 0)), 0xFF00007Fu) << "with the text element's looks";
  EXPECT_NEAR(static_cast<RendElemRotationFg *>(e)->angle, PI / 4, 0.001f);
  e->freeState(from);
  e->freeState(to);

  // Read again, the numeric values a blend wrote are the angles.
  o->markForApply();
  s.layout();
  // The strings still say 90 and -180 degrees, so -PI would show here if they were read; the
  // numeric value written by the blend takes precedence.
  EXPECT_NEAR(static_cast<RendElemRotationFg *>(e)->fgAngle, -PI / 2, 0.001f);
}

TEST(GuiElemRotation, TheForegroundTurnsByItsOwnAngleInsideThePaddings)
{
  ElemScene s;
  s.pictures.addPicture("ui/needle", 16, 16);
  Object *o = s.add({{"re-type", "rotationFg"}, {"size", "100, 60"}, {"padding", "10"}, {"background-rotation", "90"},
    {"foreground-rotation", "45"}, {"foreground-image", "ui/needle"}, {"foreground-color", "#FFFFFFFF"},
    {"foreground-repeat", "stretch"}});
  Object *none = s.add({{"re-type", "rotationFg"}, {"size", "100, 60"}, {"foreground-image", "ui/needle"}});
  s.layout();
  auto *e = s.elem<RendElemRotationFg>(o);
  ASSERT_NE(e, nullptr);
  e->x = 0, e->y = 0;
  s.renderer.clear();
  e->drawForeground(100);
  EXPECT_EQ(sequence_of(s.renderer), "turn rect back ");
  std::vector<DrawCall> turns = s.renderer.of(DrawCall::ROTATION);
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_NEAR(turns[0].x1, PI / 4, 1e-5f);
  EXPECT_EQ(std::vector<float>({turns[0].x0, turns[0].y0}), std::vector<float>({50, 30}));
  std::vector<DrawCall> rects = s.renderer.of(DrawCall::TEXTURED_RECT);
  ASSERT_EQ(rects.size(), 1u);
  // A padding of 10 on each side of 100 x 60 leaves x 10 to 90 and y 10 to 50; these are the
  // corners before the turn, which sits in the transform.
  EXPECT_EQ(std::vector<float>({rects[0].x0, rects[0].y0, rects[0].x1, rects[0].y1}), std::vector<float>({10, 10, 90, 50}));
  EXPECT_EQ(rects[0].texture, s.pictures.textureId("ui/needle"));
  EXPECT_EQ(s.renderer.blend, 1);

  // Half opacity scales the colour; no foreground colour draws nothing.
  s.renderer.clear();
  e->drawForeground(50);
  // 255 * 50 / 100 is 127.5, cut to 0x7F, in alpha as in the colours. at() throws on an empty list
  // instead of reading past it.
  EXPECT_EQ(s.renderer.of(DrawCall::TEXTURED_RECT).at(0).color.u, 0x7F7F7F7Fu);
  s.renderer.clear();
  none->re->drawForeground(100);
  EXPECT_TRUE(s.renderer.draws().empty());
}
