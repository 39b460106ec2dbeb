// The animated behaviours' pure helpers: every timing function at its branch points against
// values worked out apart (in double precision), the single-precision points that matter, the
// value function, the Bezier solver where Newton's method cannot settle, and the readers.
#include <vxGUI/vxGuiAnim.h>
#include <vxGUI/vxGuiNames.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <math.h>

using namespace vxgui;
using vxgui_test::BhvScene;

TEST(GuiAnimTiming, EveryFunctionAtItsBranchPoints)
{
  // f at x = 0, 0.25, 0.5, 0.75, 1; the curves solved numerically are within the solver's 1e-6.
  struct Case
  {
    const char *name;
    float v[5];
    float tolerance;
  } cases[] = {
    {"linear", {0, 0.25f, 0.5f, 0.75f, 1}, 1e-6f},
    {"square", {0, 0.0625f, 0.25f, 0.5625f, 1}, 1e-6f},
    {"squareInv", {0, 0.4375f, 0.75f, 0.9375f, 1}, 1e-6f},
    {"delayedSquareInv", {0, 0.75f, 1, 1, 1}, 1e-6f},
    {"squareSym", {0, 0.125f, 0.5f, 0.875f, 1}, 1e-6f},
    {"cube", {0, 0.015625f, 0.125f, 0.421875f, 1}, 1e-6f},
    {"cubeInv", {0, 0.578125f, 0.875f, 0.984375f, 1}, 1e-6f},
    {"elastic", {0, 1.287013f, 1.5f, 0.9043291f, 1}, 2e-6f},
    {"elasticSmall", {0, 1.028701f, 1.05f, 0.9904329f, 1}, 2e-6f},
    {"delayed_square", {0, 0, 0, 0.25f, 1}, 1e-6f},
    {"projector", {0, 1, 1, 1, 0.9999988f}, 2e-6f},
    {"doubleCos", {1, 0, 1, 0, 1}, 1e-6f},
    {"doubleBlink", {0, 1, 0, 1, 0}, 1e-6f},
    {"blink", {0, 0.8333333f, 0.5555556f, 0.2777778f, 0}, 1e-6f},
    {"sin", {0, 0.5f, 1, 0.5f, 0}, 1e-6f},
    {"delayed", {0, 1, 1, 1, 1}, 1e-6f},
    {"delayedInv", {-3, -2, -1, 0, 0}, 1e-6f},
    {"blinkSin", {0, 0.4166667f, 0.5555556f, 0.2777778f, 0}, 2e-6f},
    {"blinkCos", {0, 0.625f, 0.5555556f, 0.2777778f, 0}, 2e-6f},
    {"rouletteCubicBezier", {0, 0.6286528f, 0.8805163f, 0.9756812f, 1}, 1e-5f},
    {"rouletteCubicBezierBackFunc", {0, -0.07583905f, 0.2018775f, 0.8555654f, 1}, 1e-5f},
  };
  ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), size_t(TIMING_FUNC_COUNT));
  const float xs[5] = {0, 0.25f, 0.5f, 0.75f, 1};
  for (int id = 0; id < TIMING_FUNC_COUNT; id++)
  {
    const Case &c = cases[id];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_timing_func(c.name), id);
    EXPECT_STREQ(timing_func_name(id), c.name);
    for (int i = 0; i < 5; i++)
      EXPECT_NEAR(calc_anim_value(id, 0, 1, xs[i], 1), c.v[i], c.tolerance) << "x " << xs[i];
  }
  // The single-precision points: the saw-tooth's last ramp ends just below 1, the blink's upper
  // branch starts at 0.1 (0.1f lies above the double 0.1), the delayed inverse is not clamped.
  EXPECT_FLOAT_EQ(timing_func_value(TF_PROJECTOR, 1.0f), 0.9999988f);
  EXPECT_FLOAT_EQ(timing_func_value(TF_BLINK, 0.1f), 1.0f);
  EXPECT_EQ(timing_func_value(TF_BLINK, 1.0f), 0.0f);
  EXPECT_EQ(timing_func_value(TF_DELAYED_INV, 0.0f), -3.0f);
  EXPECT_EQ(timing_func_value(TF_DELAYED_INV, 0.5f), -1.0f);
  EXPECT_EQ(timing_func_value(TF_DELAYED_INV, 0.75f), 0.0f);
  EXPECT_EQ(timing_func_value(TF_DELAYED_INV, 1.0f), 0.0f);
  EXPECT_EQ(timing_func_value(TF_ROULETTE_CUBIC_BEZIER, 0.0f), 0.0f);
  EXPECT_EQ(timing_func_value(TF_ROULETTE_CUBIC_BEZIER_BACK, 1.0f), 1.0f);
}

TEST(GuiAnimTiming, TheBackCurveDipsBelowZeroAndNeverPassesOne)
{
  float lowest = 1, highest = 0;
  for (int i = 0; i <= 1000; i++)
  {
    float v = timing_func_value(TF_ROULETTE_CUBIC_BEZIER_BACK, float(i) / 1000.0f);
    lowest = fminf(lowest, v);
    highest = fmaxf(highest, v);
  }
  EXPECT_NEAR(lowest, -0.0777f, 2e-4f) << "near the start";
  EXPECT_LT(timing_func_value(TF_ROULETTE_CUBIC_BEZIER_BACK, 0.1f), 0.0f);
  EXPECT_LE(highest, 1.0f);
  EXPECT_GT(timing_func_value(TF_ROULETTE_CUBIC_BEZIER_BACK, 0.99f), 0.99f) << "and rises to its end";
}

TEST(GuiAnimTiming, NamesValuesAndTheSolver)
{
  for (const char *name : {(const char *)nullptr, "", "Square", "LINEAR", "squareinv", "bounce"})
    EXPECT_EQ(find_timing_func(name), TF_LINEAR) << (name ? name : "null");
  EXPECT_EQ(timing_func_name(TIMING_FUNC_COUNT), nullptr);
  EXPECT_EQ(timing_func_value(TIMING_FUNC_COUNT, 0.3f), 0.3f) << "an id outside the table is linear";

  // The sign of t does not count, nor does t beyond 1; the value runs from base to end, scaled.
  EXPECT_EQ(calc_anim_value(TF_SQUARE, 10, 30, -0.25f, 2), calc_anim_value(TF_SQUARE, 10, 30, 0.25f, 2));
  EXPECT_FLOAT_EQ(calc_anim_value(TF_SQUARE, 10, 30, 0.25f, 2), 22.5f);
  EXPECT_EQ(calc_anim_value(TF_CUBE_INV, 10, 30, 3, 1), calc_anim_value(TF_CUBE_INV, 10, 30, 1, 1));
  EXPECT_EQ(calc_anim_value(TF_LINEAR, 10, 30, -7, 1), 30.0f);

  // A flat curve gives Newton's method no slope: the bisection answers by the range.
  EXPECT_EQ(solve_cubic_bezier(1.5f, 0.000001f, 0, 0, 0), 1.0f);
  EXPECT_EQ(solve_cubic_bezier(-0.2f, 0.000001f, 0, 0, 0), 0.0f);
  EXPECT_EQ(solve_cubic_bezier(NAN, 0.000001f, 0, 0, 0), 0.0f);
  // A curve that never reaches the asked x ends its halving at the range's end.
  EXPECT_NEAR(solve_cubic_bezier(0.5f, 0.000001f, 0, 0, 0), 1.0f, 1e-6f);
  // The line x(t) = t: Newton settles at once.
  EXPECT_EQ(solve_cubic_bezier(0.3f, 0.000001f, 0, 0, 1), 0.3f);
  // The ease curve (0.25, 0.1, 0.25, 1) at its middle.
  EXPECT_NEAR(cubic_bezier_value(0.5f, 0.25f, 0.1f, 0.25f, 1.0f), 0.8024033f, 1e-5f);
  EXPECT_NEAR(cubic_bezier_value(0.5f, 0.16f, 0, 0, 1), timing_func_value(TF_ROULETTE_CUBIC_BEZIER, 0.5f), 1e-6f);
}

TEST(GuiAnimTiming, PropertyReaders)
{
  BhvScene s(400, 300);
  vxgui::Object *parent = s.add({{"size", "200,100"}});
  vxgui::Object *o = s.add({{"size", "50,20"}}, parent);
  vxgui::Object *bare = s.scene->createObject(nullptr);
  s.layout();
  const int id = add_name_id("reader-test");
  auto set = [&](const char *text) { o->setProp(id, text); };

  set("12.5px");
  EXPECT_EQ(read_float_prop(o, id, 1), 12.5f);
  EXPECT_EQ(read_int_prop(o, id, 1), 12);
  EXPECT_STREQ(read_str_prop(o, id, "d"), "12.5px");
  set("");
  EXPECT_EQ(read_float_prop(o, id, 1), 1.0f) << "an empty text is absent";
  EXPECT_STREQ(read_str_prop(o, id, "d"), "d");
  set("px");
  EXPECT_EQ(read_float_prop(o, id, 1), 0.0f) << "no number reads 0";
  EXPECT_EQ(read_float_prop(o, -1, 4), 4.0f);

  struct Bool
  {
    const char *text;
    bool def, want;
  } bools[] = {{"yes", false, true}, {"true", false, true}, {"1", false, true}, {"no", true, false}, {"false", true, false},
    {"0", true, false}, {"TRUE", false, false}, {"TRUE", true, true}, {"Yes", true, true}, {nullptr, true, true}};
  for (const Bool &b : bools)
  {
    set(b.text);
    EXPECT_EQ(read_bool_prop(o, id, b.def), b.want) << (b.text ? b.text : "absent") << " default " << b.def;
  }

  struct Unit
  {
    const char *text;
    float sx, sy;
  } units[] = {
    {nullptr, 1, 1},
    {"p", 2, 1},
    {"PARENT", 2, 1},
    {"Parent", 2, 1},
    {"self", 0.5f, 0.2f},
    {"selfsize", 0.2f, 0.5f},
    {"sh", 3, 3},
    {"screenHeight", 3, 3},
    {"s", 4, 3},
    {"SCREEN", 4, 3},
    {"percent", 1, 1},
  };
  for (const Unit &u : units)
  {
    set(u.text);
    SizeUnitScale sc = read_size_unit_prop(o, id);
    EXPECT_FLOAT_EQ(sc.sx, u.sx) << (u.text ? u.text : "absent");
    EXPECT_FLOAT_EQ(sc.sy, u.sy) << (u.text ? u.text : "absent");
  }
  bare->setProp(id, "parent");
  EXPECT_EQ(read_size_unit_prop(bare, id).sx, 0.0f) << "no parent";
  bare->setProp(id, "self");
  EXPECT_EQ(read_size_unit_prop(bare, id).sy, 0.0f) << "no element";
  ObjScene::destroyObject(bare);
}
