// The progress bar: values against the fill its element gets and the value it keeps, the value
// loaded with the object applied at the first layout, and what the children hear.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiElemProgress.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>
#include <guiTestBehaviour.h>

#include <gtest/gtest.h>

#include <string>

using namespace vxgui;
using vxgui_test::BhvScene;

// Each case lays out a new bar, sets one number and checks it four ways: the object's own value,
// its final value, the number read back through getValue, and the fill and direction the element
// received. What is kept is the clamped number, so 150 in 0..100 reads back as 100.
TEST(GuiBhvProgress, ValuesAgainstFills)
{
  struct Case
  {
    const char *what;
    const char *min, *max, *flow;
    int set;
    const char *value;
    float fx, fy;
    int forward;
  } cases[] = {
    {"above the maximum", "0", "100", nullptr, 150, "100", 1, 1, 1},
    {"in the range", "0", "100", nullptr, 40, "40", 0.4f, 1, 1},
    {"a range of one value", "5", "5", nullptr, 7, "5", 0, 0, 0},
    {"the guard keeps 2 of 0..3 from truncating to 1", "0", "3", nullptr, 2, "2", 0.6666667f, 1, 1},
    {"a vertical fill", "0", "100", "vertical", 25, "25", 1, 0.75f, 1},
    {"a vertical flow", "0", "100", "v-flow", 25, "25", 1, 0.75f, 1},
    {"a falling range keeps the value it was given", "100", "0", nullptr, 25, "25", 0.75f, 0, 0},
    {"a falling range clamps", "100", "0", nullptr, 120, "100", 0, 0, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s;
    Object *o =
      s.add({{"behaviour", "progress"}, {"re-type", "progress"}, {"size", "200,20"}, {"min", c.min}, {"max", c.max}});
    // The flow is written before the first layout. Cases without one leave the property unset and
    // expect the horizontal result.
    if (c.flow)
      vxgui_test::set_own(o, {{"flow", c.flow}});
    // The layout comes before setValue so that the element already has its size and the fill can
    // be checked right after the call.
    s.layout();
    o->setValue(c.set);
    auto *e = dynamic_cast<RendElemProgress *>(o->re);
    // A null here means that the re-type did not produce a progress element. The test must stop
    // before the fill is read through the pointer.
    ASSERT_TRUE(e);
    EXPECT_EQ(s.own(o, "value"), c.value);
    EXPECT_EQ(s.fin(o, "value"), c.value);
    int v = -1;
    EXPECT_TRUE(o->getValue(v));
    EXPECT_EQ(std::to_string(v), c.value);
    EXPECT_NEAR(e->fill[0], c.fx, 1e-6f);
    EXPECT_NEAR(e->fill[1], c.fy, 1e-6f);
    EXPECT_EQ(e->forward, c.forward);
  }
}

TEST(GuiBhvProgress, TheLoadedValueWaitsForTheFirstLayout)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
progress{ id:t="bar"; behaviour:t="progress"; re-type:t="progress"; size:t="100,10"; min:t="0"; max:t="10";
  value:t="4"; }
)"));
  Object *o = s.find("bar");
  auto *e = dynamic_cast<RendElemProgress *>(o->re);
  ASSERT_TRUE(e);
  // The fill is already there when load returns: 4 of 0..10 gives 0.4.
  EXPECT_FLOAT_EQ(e->fill[0], 0.4f);
  EXPECT_TRUE(s.errors.has("attached ProgressBar", REPORT_NOTE));

  // A value set before the element has a size is kept for the first layout.
  Object *late = s.add({{"behaviour", "progress"}, {"re-type", "progress"}, {"size", "100,10"}, {"max", "10"}});
  // Applies the properties without a layout, so the behaviour is there while the element still has
  // no size. The value 7 can be read from the object at once, and the fill of 0.7 is checked after
  // the layout that follows.
  s.scene->applyRootProps(true);
  late->setValue(7);
  EXPECT_EQ(s.own(late, "value"), "7");
  s.layout();
  auto *le = dynamic_cast<RendElemProgress *>(late->re);
  ASSERT_TRUE(le);
  EXPECT_FLOAT_EQ(le->fill[0], 0.7f);

  // Commands it does not answer are refused with a warning; the scroll commands silently.
  const char *text = nullptr;
  EXPECT_FALSE(o->getValueStr(text));
  EXPECT_TRUE(s.errors.has("behaviour: 'progress' unsupported cmd: 1, type: 2", REPORT_WARNING));
  int x = 0;
  EXPECT_FALSE(o->sendBhvCommand(CMD_GET_SCROLL_X, VT_INT, &x));

  // Detached, the object keeps the value it showed.
  o->setValue(9);
  o->setBehaviour(nullptr);
  // Clearing the behaviour is followed by a mark and a layout, so that the change has been carried
  // through before the value is read.
  o->markForApply();
  s.layout();
  EXPECT_EQ(s.own(o, "value"), "9");
}

TEST(GuiBhvProgress, TheChildrenHearOfTheFill)
{
  BhvScene s;
  vxgui_test::TestBehaviour child_bhv("progress-child", BM_COMMAND);
  // The class must be registered before the children that name it are created and laid out, or
  // they would end up without the behaviour.
  ASSERT_TRUE(child_bhv.install());
  Object *o = s.add({{"behaviour", "progress"}, {"re-type", "progress"}, {"size", "100,10"}, {"max", "4"}});
  Object *a = s.add({{"behaviour", "progress-child"}}, o);
  Object *b = s.add({{"behaviour", "progress-child"}}, o);
  s.layout();
  // Drops what the children heard during the layout, so that the counts below come from setValue
  // alone.
  child_bhv.clearCalls();
  // One scripted answer is queued. The first setValue uses it up on child a, and the walk stops
  // there; at the second neither child answers, so both are called and b is heard of for the first
  // time.
  child_bhv.answer("onEvent", {1});
  // The record {x, y, direction} lives for the call only.
  float fill[2] = {-1, -1};
  int32_t direction = 0;
  // The hook copies the record out while the call is running, because the pointer can't be used
  // afterwards. It holds two floats followed by a 32-bit integer, which is why index 2 is read
  // through another type. Setting 1 of 0..4 gives 0.25, 1 and direction 1.
  child_bhv.hook = [&](vxgui_test::BhvCall &c) {
    if (c.op != "onEvent" || !c.data)
      return;
    fill[0] = static_cast<const float *>(c.data)[0];
    fill[1] = static_cast<const float *>(c.data)[1];
    direction = static_cast<const int32_t *>(c.data)[2];
  };
  o->setValue(1);
  auto calls = child_bhv.callsOf("onEvent");
  ASSERT_EQ(calls.size(), 1u) << "the first child that answers ends the walk";
  EXPECT_EQ(calls[0].obj, a);
  EXPECT_EQ(calls[0].other, o);
  EXPECT_EQ(calls[0].a, EV_PROGRESS_CHILD);
  EXPECT_EQ(calls[0].b, 2);
  EXPECT_FLOAT_EQ(fill[0], 0.25f);
  EXPECT_FLOAT_EQ(fill[1], 1.0f);
  EXPECT_EQ(direction, 1);
  child_bhv.clearCalls();
  o->setValue(2);
  EXPECT_EQ(child_bhv.callsOf("onEvent").size(), 2u);
  EXPECT_EQ(child_bhv.count("onEvent", b), 1);
}
