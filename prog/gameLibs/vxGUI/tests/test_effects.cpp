// The effect registry and the seven standard effects, run by the scene's transition runner on
// frame times the test chooses, read back from the object's properties.
#include <vxGUI/vxGuiEffect.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestCallbacks.h>
#include <guiTestEffect.h>
#include <guiTestKit.h>
#include <guiTestRenderElem.h>
#include <vxLogCapture.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace vxgui;
using vxgui_test::add_child;
using vxgui_test::PropText;
using vxgui_test::set_own;

namespace
{
// An element whose look is one number: saveState records it, blendStates writes the blend and
// remembers every factor it was given. "pblend-box" elements of this factory save a null state
// while nullStates is set.
struct BlendRecord
{
  // The whole look of a BlendElem, copied at save time. Each record is a separate allocation, so
  // later changes to the element's value do not reach it.
  float value;
};
class BlendElem : public vxgui_test::TestElem
{
public:
  void *saveState() override
  {
    // Counted before the null check, so a refused save still shows in the total.
    saves++;
    return null_states ? nullptr : new BlendRecord{value};
  }
  void blendStates(Object *, const void *from, const void *to, float t) override
  {
    // Neither pointer is checked, so a blend may only be run with two records that saveState
    // really returned.
    const BlendRecord *a = static_cast<const BlendRecord *>(from), *b = static_cast<const BlendRecord *>(to);
    // A linear mix: from 10 to 30 with t = 0.25 gives 10 + 20 * 0.25 = 15. A t above 1 would
    // overshoot, which lets the tests notice a factor that was not clamped.
    value = a->value + (b->value - a->value) * t;
    factors.push_back(t);
  }
  void freeState(void *state) override
  {
    // Counts the calls on this element, so a test can tell which element was asked to free a state
    // and not just that one was freed.
    frees++;
    delete static_cast<BlendRecord *>(state);
  }
  float value = 0;
  std::vector<float> factors;
  int saves = 0, frees = 0;
  // Shared by all BlendElems, so a test that sets it has to clear it before it needs an element
  // that can save.
  static bool null_states;
};
bool BlendElem::null_states = false;

class BlendElemFactory : public IRenderElemFactory
{
public:
  static BlendElemFactory &install()
  {
    // A function-local static outlives the scenes and fixtures, so the registered pointer stays
    // valid from one test to the next.
    static BlendElemFactory f;
    add_create_gui_factory(&f);
    return f;
  }
  // The type id is known only after this call; until then type is -1.
  void registerTypes() override { type = add_rend_elem_type_name("pblend-box"); }
  IRenderElem *createElem(int type_id) override
  {
    // Null tells the caller that the id belongs to another factory.
    if (type_id != type)
      return nullptr;
    IRenderElem *e = new BlendElem;
    // The element is handed out with one reference already taken, which the owner gives back with
    // delRef.
    e->addRef();
    return e;
  }
  int type = -1;
};

// Gives each test a fresh scene and a freshly filled effect registry. Tests step the runner by
// hand, so no result depends on real time.
class GuiEffects : public ::testing::Test
{
protected:
  void SetUp() override
  {
    register_prop_names();
    // The registry is global. Emptying it before the standard effects are registered makes their
    // ids start at 0 again, whatever an earlier test left in it.
    release_effects();
    register_std_effects();
    vxgui_test::TestElemFactory::install();
    BlendElemFactory::install();
    BlendElem::null_states = false;
    scene->errorHandler = &errors;
    scene->resetRoot();
    scene->transitionMgr = new TransitionMgr;
  }
  void TearDown() override
  {
    // Some tests finish with an effect still running, such as the endless flash. The scene
    // therefore goes first, while the effects its objects use are still registered.
    scene_holder.reset();
    release_effects();
  }

  // An object with an element (sized by "width" and "height"), its effect registered.
  Object *started(const std::vector<PropText> &props, const std::function<void(Object *)> &prepare = nullptr)
  {
    Object *o = add_child(*scene, scene->root, "x");
    for (const PropText &p : props)
      o->setPropText(add_name_id(p.name), p.value);
    // The element named by "re-type" has to exist and be measured before the effect starts,
    // because effects such as expand and move work from its size.
    o->applyProps(true, false);
    o->recalcSize(false);
    // Runs after the properties are applied and before the effect starts, so the start already
    // sees the numeric values set here.
    if (prepare)
      prepare(o);
    // EXPECT and not ASSERT: a gtest ASSERT returns without a value and cannot be used in a
    // function that returns an object.
    EXPECT_TRUE(scene->regTransitionEffect(o, false));
    return o;
  }
  // One frame of ms milliseconds (the half keeps the conversion from truncating below ms).
  bool step(int ms) { return scene->transitionMgr->update(scene, (float(ms) + 0.5f) / 1000.0f); }
  static bool running(const Object *o) { return o->dynProps.stateFlags & OS_TRANSITION_RUNNING; }
  // An unknown name gives id -1, and the lookup of -1 gives null, so misspelling a name here
  // yields a null pointer.
  IEffect *effect(const char *name) { return get_effect_by_id(find_effect_id(name)); }

  // Declared before the scene, which keeps a pointer to it, so it is destroyed after the scene.
  vxgui_test::ErrorRecorder errors;
  std::unique_ptr<ObjScene> scene_holder = std::make_unique<ObjScene>(nullptr, 1 << 16);
  // A plain alias of scene_holder; it dangles once TearDown has reset the holder.
  ObjScene *scene = scene_holder.get();
};

std::string opacity_of(const Object *o)
{
  int v;
  // A dash means that no opacity is set at all, which the tests must tell apart from an opacity of
  // 0.
  return o->dynProps.get(PROP_TRANSPARENT_NOW, v) ? std::to_string(v) : "-";
}
std::string visible_height_of(const Object *o)
{
  int w, h;
  return o->dynProps.getHiLo16(PROP_VZ_SIZE, w, h) ? std::to_string(w) + "," + std::to_string(h) : "-";
}
std::string text_of(const Object *o, int id)
{
  const char *s = o->ownProps().getStr(id);
  const char *f = o->finalProps().getStr(id);
  // Without an own value the result is a dash, even if the final properties have one.
  if (!s)
    return "-";
  // Shows a single text only when own and final values agree. Own "10" with final "20" reads
  // "10|final 20", so an expected plain "10" also proves that the effect updated both sets.
  return f && std::string(s) == f ? s : std::string(s) + "|final " + (f ? f : "-");
}
std::string geometry_of(const Object *o) { return text_of(o, PROP_POS) + " " + text_of(o, PROP_SIZE); }
std::string angles_of(const Object *o) { return text_of(o, PROP_SECTOR_ANGLE_1) + " " + text_of(o, PROP_SECTOR_ANGLE_2); }
} // namespace

TEST_F(GuiEffects, TheRegistryNamesTheStandardEffects)
{
  // SetUp has already registered the effects. They are released so that the registration can be
  // repeated with the log captured and the ids starting from 0.
  release_effects();
  {
    VxLogCapture log;
    register_std_effects();
    EXPECT_TRUE(log.has("register effect: \"fade\" as #0"));
    EXPECT_TRUE(log.has("register effect: \"sector\" as #6"));
  }
  const char *order[] = {"fade", "blend", "pblend", "flash", "expand", "move", "sector"};
  for (int id = 0; id < 7; id++)
  {
    SCOPED_TRACE(order[id]);
    EXPECT_EQ(find_effect_id(order[id]), id);
    // ASSERT, because the lines after it dereference the pointer.
    ASSERT_NE(get_effect_by_id(id), nullptr);
    EXPECT_EQ(get_effect_by_id(id)->id, id);
    EXPECT_STREQ(get_effect_name(get_effect_by_id(id)), order[id]);
  }
  // The ids run from 0 to 6, so 7 is the first one past the end.
  EXPECT_EQ(get_effect_by_id(7), nullptr);
  EXPECT_EQ(get_effect_by_id(-1), nullptr);

  VxLogCapture log;
  EXPECT_EQ(find_effect_id("NONE"), -1);
  EXPECT_EQ(find_effect_id(nullptr), -1);
  EXPECT_TRUE(log.lines().empty()) << "\"none\" in any case selects no effect silently";
  // Names are matched without regard to case.
  EXPECT_EQ(find_effect_id("Fade"), 0);
  EXPECT_EQ(find_effect_id("sparkle"), -1);
  EXPECT_TRUE(log.lines().empty()) << "an unknown name is reported by the scene of the object that names it";

  // The first instance under a name wins; the second is not added.
  vxgui_test::TestEffect second("fade");
  EXPECT_FALSE(second.install());
  // A refused effect keeps the id -1. It is a local variable, so the registry must not hold it
  // after this test returns.
  EXPECT_EQ(second.id, -1);
  EXPECT_STREQ(get_effect_name(get_effect_by_id(0)), "fade");
  // Both effects are called "fade", so only the address shows which one is registered.
  EXPECT_NE(get_effect_by_id(0), &second);
  // The name is looked up by instance: an effect outside the registry has none, although it was
  // built with one.
  EXPECT_EQ(get_effect_name(&second), nullptr);
}

// Each row: the properties (and numeric values) an object starts with, then frames of the
// given length and what is read back after each; "end" marks the frame after which the effect
// no longer runs. The first frame of "move" is spent on its second start.
TEST_F(GuiEffects, TheStandardEffectsOnTheClock)
{
  struct Frame
  {
    int ms;
    const char *expect;
    bool ended = false;
  };
  struct Case
  {
    const char *what;
    std::vector<PropText> props;
    std::function<void(Object *)> prepare;
    std::function<std::string(const Object *)> read;
    std::vector<Frame> frames;
    int timeMessages = 0;
  };
  // Direction 0 plays the fade backward. It is written to the numeric values, so it has to go
  // through prepare, after applyProps.
  auto backward = [](Object *o) { o->dynProps.setInt(PROP_EFFECT_DIRECTION, 0); };
  // An absolute object a drag has moved keeps its position as a packed pair.
  auto placed = [](Object *o) { o->dynProps.setHiLo16(PROP_POS, 10, 20); };
  // Fade and expand end when the whole-number value passes its target, not when the time is up.
  // For 80 over 400 ms, 404 ms gives 80.8, cut to 80, and still runs; 405 ms gives 81 and ends.
  // The expand shows 51 at 510 ms and ends at 520 ms, where it would be 52. In the flash row each
  // 5 ms frame is spent on turning round, so the last 100 ms fall from 100 to 80. The move grows
  // from 40 by half of 100 to 90.
  const Case cases[] = {
    {"fade 80 over 400 ms", {{"effect", "fade"}, {"transparent", "80"}, {"effect-time", "400"}}, nullptr, opacity_of,
      {{200, "40"}, {201, "80"}, {3, "80"}, {1, "80", true}}},
    {"fade backward from 100 - 1 down to 0", {{"effect", "fade"}, {"effect-time", "100"}}, backward, opacity_of,
      {{0, "99"}, {50, "50"}, {50, "0"}, {1, "0", true}}},
    {"fade with effect-time 0: full opacity at once, over within two steps", {{"effect", "fade"}, {"effect-time", "0"}},
      nullptr, opacity_of, {{1, "100"}, {1, "100", true}}, 1},
    {"fade: a frame under a millisecond adds nothing", {{"effect", "fade"}, {"effect-time", "100"}}, nullptr, opacity_of,
      {{0, "1"}, {0, "1"}, {10, "10"}}},
    {"flash 1000: falls to 0 in 500 ms, rises back, again", {{"effect", "flash"}, {"effect-time", "1000"}}, nullptr,
      opacity_of, {{250, "50"}, {250, "0"}, {5, "0"}, {250, "50"}, {250, "100"}, {5, "100"}, {100, "80"}}},
    {"expand 50 px over 500 ms", {{"effect", "expand"}, {"re-type", "box"}, {"height", "50"}, {"effect-time", "500"}},
      nullptr, visible_height_of,
      {{0, "-1,0"}, {250, "-1,25"}, {250, "-1,50"}, {9, "-1,50"}, {1, "-1,51"}, {10, "-", true}}},
    {"move with only effect-size-x: pos from the saved position, not at start",
      {{"effect", "move"}, {"re-type", "box"}, {"position", "absolute"}, {"width", "40"}, {"height", "30"},
        {"effect-size-x", "100"}, {"effect-time", "1000"}},
      placed, geometry_of, {{16, "- -"}, {500, "10,20 90,30"}, {500, "10,20 140,30"}, {1, "10,20 140,30", true}}},
    {"move by (50, -100) and a bad time: the whole amount at once",
      {{"effect", "move"}, {"re-type", "box"}, {"position", "absolute"}, {"effect-move-x", "50"}, {"effect-move-y", "-100"}},
      placed, geometry_of, {{16, "10,20 -"}, {1, "60,-80 0,0", true}}, 2},
    {"sector turns both angles",
      {{"effect", "sector"}, {"re-type", "box"}, {"sector-angle-1", "0"}, {"sector-angle-2", "90"}, {"effect-angle-1", "90"},
        {"effect-angle-2", "180"}, {"effect-time", "1000"}},
      nullptr, angles_of, {{0, "0 90"}, {500, "45 180"}, {499, "89 269"}, {2, "90 270", true}}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // The rows share one scene and one recorder, so the messages of earlier rows must be dropped
    // before this row's are counted.
    errors.entries.clear();
    Object *o = started(c.props, c.prepare);
    int t = 0;
    for (const Frame &f : c.frames)
    {
      t += f.ms;
      SCOPED_TRACE("after " + std::to_string(f.ms) + " ms, at " + std::to_string(t));
      // The update takes no object: whatever earlier rows left running moves on as well, but only
      // this row's object is read.
      step(f.ms);
      EXPECT_EQ(c.read(o), f.expect);
      // Checked after each frame, so an effect that ends too early fails just like one that ends
      // too late.
      EXPECT_EQ(running(o), !f.ended);
    }
    // The two counts match the same messages by their prefix and by their text and level. The move
    // expects two because it starts twice and reports the bad time at each start.
    EXPECT_EQ(errors.count("effect: '"), c.timeMessages);
    EXPECT_EQ(errors.count("effect-time <= 0!", REPORT_ERROR), c.timeMessages);
  }
}

TEST_F(GuiEffects, FinishingRestoresOrJumpsToTheEnd)
{
  struct Case
  {
    const char *what;
    std::vector<PropText> props;
    std::function<std::string(const Object *)> read;
    int code;
    const char *expect;
  };
  // Each effect is ended 66 ms into its 100 ms. The abandoned expand keeps 50 * 66 / 100 = 33
  // pixels. A stopped sector lands on start plus amount, 10 + 90 = 100, and a restored one returns
  // to 10. A stopped flash shows its full opacity of 70, not the value it had reached.
  const Case cases[] = {
    {"fade restored", {{"effect", "fade"}, {"effect-time", "100"}}, opacity_of, EFFECT_END_RESTORE, "0"},
    {"fade stopped", {{"effect", "fade"}, {"effect-time", "100"}}, opacity_of, EFFECT_END_FINISH, "100"},
    {"flash stopped", {{"effect", "flash"}, {"transparent", "70"}, {"effect-time", "100"}}, opacity_of, EFFECT_END_FINISH,
      "70"},
    {"expand stopped", {{"effect", "expand"}, {"re-type", "box"}, {"height", "50"}, {"effect-time", "100"}},
      visible_height_of, EFFECT_END_FINISH, "-"},
    {"expand abandoned keeps its zone", {{"effect", "expand"}, {"re-type", "box"}, {"height", "50"}, {"effect-time", "100"}},
      visible_height_of, EFFECT_END_ABANDON, "-1,33"},
    {"sector restored",
      {{"effect", "sector"}, {"re-type", "box"}, {"sector-angle-1", "10"}, {"effect-angle-1", "90"}, {"effect-time", "100"}},
      angles_of, EFFECT_END_RESTORE, "10 0"},
    {"sector stopped",
      {{"effect", "sector"}, {"re-type", "box"}, {"sector-angle-1", "10"}, {"effect-angle-1", "90"}, {"effect-time", "100"}},
      angles_of, EFFECT_END_FINISH, "100 0"},
    {"move restored",
      {{"effect", "move"}, {"re-type", "box"}, {"width", "40"}, {"effect-move-x", "30"}, {"effect-time", "100"}},
      geometry_of, EFFECT_END_RESTORE, "0,0 40,0"},
    {"move stopped",
      {{"effect", "move"}, {"re-type", "box"}, {"width", "40"}, {"effect-move-x", "30"}, {"effect-time", "100"}},
      geometry_of, EFFECT_END_FINISH, "30,0 40,0"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    Object *o = started(c.props);
    // This frame lets a move take its second start, in which it saves the start values. Without it
    // there would be nothing to restore.
    step(16);
    step(50);
    // Ending an effect that had already run out would prove nothing about the end code.
    ASSERT_TRUE(running(o));
    scene->endTransition(o, c.code);
    EXPECT_EQ(c.read(o), c.expect);
    EXPECT_FALSE(running(o));
  }
}

TEST_F(GuiEffects, AMoveOrSectorThatNeverStartedLeavesItsObjectAlone)
{
  // Ended before its second start took the start values: nothing to restore, nothing to reach.
  Object *m = started({{"effect", "move"}, {"re-type", "box"}, {"pos", "5,6"}, {"size", "40,30"}, {"effect-move-x", "30"},
    {"effect-time", "100"}});
  // No frame has run since the start. If the amount were applied anyway, the position would read
  // "35,6".
  scene->endTransition(m, EFFECT_END_FINISH);
  EXPECT_EQ(geometry_of(m), "5,6 40,30");
  ASSERT_TRUE(scene->regTransitionEffect(m, false));
  // The restore must not write start values that were never saved, or the object would lose its
  // place and size.
  scene->endTransition(m, EFFECT_END_RESTORE);
  EXPECT_EQ(geometry_of(m), "5,6 40,30");

  // The sector's start needs an element: an object without one keeps its angles.
  Object *s = add_child(*scene, scene->root, "x",
    {{"effect", "sector"}, {"sector-angle-1", "10"}, {"effect-angle-1", "90"}, {"effect-time", "100"}});
  s->applyProps(true, false);
  ASSERT_TRUE(scene->regTransitionEffect(s, false));
  scene->endTransition(s, EFFECT_END_FINISH);
  // The dash shows that the second angle was not written. A sector that did start and was then
  // ended leaves a 0 there, as in the finishing cases.
  EXPECT_EQ(angles_of(s), "10 -");
}

TEST_F(GuiEffects, AnExpandWhoseElementIsGoneEnds)
{
  Object *o = started({{"effect", "expand"}, {"re-type", "box"}, {"height", "50"}, {"effect-time", "500"}});
  step(100);
  // 100 of 500 ms show 50 * 100 / 500 = 10 pixels.
  EXPECT_EQ(visible_height_of(o), "-1,10");
  // Gives back the object's reference before the pointer is cleared; clearing alone would leak the
  // element.
  o->re->delRef();
  o->re = nullptr;
  step(100);
  EXPECT_FALSE(running(o)) << "ended, as abandoned";
  EXPECT_EQ(visible_height_of(o), "-1,10") << "code 2 leaves the zone as it was";
  EXPECT_FALSE(step(16)) << "and the object leaves the runner";

  // Without an element at start the expand asks again, frame after frame.
  Object *late = add_child(*scene, scene->root, "x", {{"effect", "expand"}, {"effect-time", "500"}});
  late->applyProps(true, false);
  ASSERT_TRUE(scene->regTransitionEffect(late, false));
  step(16);
  step(16);
  // The begin flag stays set for as long as the start cannot complete, and that is what makes the
  // runner try again.
  EXPECT_TRUE(late->dynProps.stateFlags & OS_TRANSITION_BEGIN);
  EXPECT_EQ(visible_height_of(late), "-1,0");
}

TEST_F(GuiEffects, ABlendFadesANewElementInOverTheOldOne)
{
  Object *o = add_child(*scene, scene->root, "x", {{"effect", "blend"}, {"re-type", "box"}, {"effect-time", "100"}});
  o->applyProps(true, false);
  o->recalcSize(false);
  IRenderElem *old_elem = o->re;
  // Set by hand so that the start of the blend has a flag to take away from the outgoing element.
  old_elem->flags |= RE_FOCUS_FRAME;
  // The baseline for the reference checks: one more element while both are held, and the same
  // number again once the old one is released.
  int live = vxgui_test::TestElem::live;
  ASSERT_TRUE(scene->regTransitionEffect(o, false));
  EXPECT_EQ(o->re2, old_elem);
  ASSERT_NE(o->re, nullptr);
  EXPECT_NE(o->re, old_elem);
  EXPECT_EQ(vxgui_test::TestElem::live, live + 1) << "the outgoing element stays alive";
  EXPECT_TRUE(old_elem->flags & RE_FROZEN);
  EXPECT_FALSE(old_elem->flags & RE_FOCUS_FRAME);
  EXPECT_EQ(opacity_of(o), "1");
  EXPECT_EQ(o->dynProps.getInt(PROP_TRANSPARENT_NOW_RE2, -1), 99);

  step(40);
  EXPECT_EQ(opacity_of(o), "40");
  // The outgoing element stays fully opaque while the new one covers it at 40, so the background
  // does not show through halfway.
  EXPECT_EQ(o->dynProps.getInt(PROP_TRANSPARENT_NOW_RE2, -1), 100);
  // A blend ends on reaching its 100 ms, while a fade still runs at exactly its full time.
  step(60);
  EXPECT_FALSE(running(o));
  // With both opacities removed, the new element is drawn with the object's ordinary look.
  EXPECT_FALSE(o->dynProps.has(PROP_TRANSPARENT_NOW));
  EXPECT_FALSE(o->dynProps.has(PROP_TRANSPARENT_NOW_RE2));
  // Drawn once more with opacity 0, the outgoing element is let go.
  Tab<Object *> deferred;
  o->draw(deferred, 0);
  EXPECT_EQ(o->re2, nullptr);
  EXPECT_EQ(vxgui_test::TestElem::live, live);

  // Abandoned (code 2): the outgoing element goes at once.
  ASSERT_TRUE(scene->regTransitionEffect(o, false));
  ASSERT_NE(o->re2, nullptr);
  scene->endTransition(o, EFFECT_END_ABANDON);
  EXPECT_EQ(o->re2, nullptr);
  EXPECT_EQ(vxgui_test::TestElem::live, live);
}

TEST_F(GuiEffects, ABlendDuringABlendKeepsTheMoreVisibleElementGoingOut)
{
  Object *o = add_child(*scene, scene->root, "x", {{"effect", "blend"}, {"re-type", "box"}, {"effect-time", "100"}});
  o->applyProps(true, false);
  o->recalcSize(false);
  // One ordinary start provides the two elements that the rows then put back in place by hand.
  ASSERT_TRUE(scene->regTransitionEffect(o, false));
  IRenderElem *outgoing = o->re2, *incoming = o->re;
  ASSERT_TRUE(outgoing && incoming);
  // Started directly and not through the scene, so the opacities set by each row are what the
  // start finds.
  IEffect *blend = effect("blend");

  struct Case
  {
    int now, re2;
    bool swapped;
    int startVal2;
  };
  // The element with the higher opacity goes out, so the visible jump is smallest. At 60 over 30
  // the incoming one is swapped out, a tie of 50 swaps too, and at 20 over 70 the old one stays.
  // The outgoing opacity is kept as the second start value.
  const Case cases[] = {{60, 30, true, 60}, {50, 50, true, 50}, {20, 70, false, 70}};
  int start_val2 = add_name_id("effectBlendStartVal2");
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::to_string(c.now) + " over " + std::to_string(c.re2));
    // An earlier row may have swapped the two. Only pointers are exchanged here, so the reference
    // counts stay right.
    o->re = incoming;
    o->re2 = outgoing;
    incoming->flags |= RE_FOCUS_FRAME;
    o->dynProps.setInt(PROP_TRANSPARENT_NOW, c.now);
    o->dynProps.setInt(PROP_TRANSPARENT_NOW_RE2, c.re2);
    EXPECT_EQ(blend->startEffect(o, 0), EFFECT_RUNNING);
    EXPECT_EQ(o->re2, c.swapped ? incoming : outgoing);
    EXPECT_EQ(o->re, c.swapped ? outgoing : incoming);
    if (c.swapped)
    {
      EXPECT_FALSE(incoming->flags & RE_FOCUS_FRAME);
      EXPECT_EQ(o->dynProps.getInt(PROP_TRANSPARENT_NOW_RE2, -1), c.now);
    }
    EXPECT_EQ(o->dynProps.getInt(start_val2, -1), c.startVal2);
    EXPECT_EQ(opacity_of(o), "1");
  }
  o->re = incoming;
  o->re2 = outgoing;
}

TEST_F(GuiEffects, APropertyBlendStepsFromTheOldLookToTheNew)
{
  Object *o =
    add_child(*scene, scene->root, "x", {{"effect", "pblend"}, {"re-type", "pblend-box"}, {"effect-time", "1000"}});
  o->applyProps(true, false);
  o->recalcSize(false);
  auto *e = static_cast<BlendElem *>(o->re);
  e->value = 10;
  // The first of two starts: it saves the old look and leaves the begin flag set, so the second
  // start can save the new look.
  ASSERT_TRUE(scene->regTransitionEffect(o, false));
  EXPECT_EQ(e->saves, 1) << "the old look, then the scene applies the new properties";
  EXPECT_TRUE(o->dynProps.stateFlags & OS_TRANSITION_BEGIN);
  // Changes the look between the two saves, as newly applied properties would.
  e->value = 30;
  step(16);
  EXPECT_EQ(e->saves, 2);
  EXPECT_FALSE(o->dynProps.stateFlags & OS_TRANSITION_BEGIN);
  ASSERT_EQ(e->factors.size(), 1u);
  EXPECT_FLOAT_EQ(e->value, 10) << "shown with the old look first";

  // A numeric override set during the run, to see whether the end of the blend removes it.
  o->dynProps.setInt(PROP_COLOR, 0x123456);
  // The 16 ms frame of the second start is not counted: 250 of 1000 ms give 10 + 20 * 0.25 = 15.
  step(250);
  EXPECT_FLOAT_EQ(e->value, 15);
  // The total is 1010 ms. Without a limit the factor would be 1.01 and the value 30.2.
  step(760);
  EXPECT_FALSE(running(o));
  ASSERT_EQ(e->factors.size(), 3u);
  EXPECT_FLOAT_EQ(e->factors.back(), 1.0f) << "the step past the time lands on the new look";
  EXPECT_FLOAT_EQ(e->value, 30);
  EXPECT_EQ(e->frees, 2) << "both states freed at the end";
  EXPECT_FALSE(o->dynProps.has(PROP_COLOR)) << "the blended overrides go";
  // Removing the overrides leaves the element out of step with its properties until they are
  // applied again.
  EXPECT_TRUE(o->dynProps.stateFlags & OS_APPLY_NEEDED);

  // An element that cannot save its state: the effect is not started.
  BlendElem::null_states = true;
  // Registration succeeds even though no state could be saved; the refusal only shows in the next
  // step.
  ASSERT_TRUE(scene->regTransitionEffect(o, false));
  EXPECT_FALSE(step(16)) << "refused twice, the object leaves the runner";
  EXPECT_EQ(e->factors.size(), 3u);
  BlendElem::null_states = false;

  // Without an element at all it cannot run either.
  Object *bare = add_child(*scene, scene->root, "x", {{"effect", "pblend"}, {"effect-time", "100"}});
  bare->applyProps(true, false);
  EXPECT_EQ(effect("pblend")->startEffect(bare, 0), EFFECT_CANNOT_RUN);
}

TEST_F(GuiEffects, APropertyBlendNeitherUsesNorFreesTheStatesOfAnotherObject)
{
  Object *o =
    add_child(*scene, scene->root, "x", {{"effect", "pblend"}, {"re-type", "pblend-box"}, {"effect-time", "1000"}});
  o->applyProps(true, false);
  o->recalcSize(false);
  auto *e = static_cast<BlendElem *>(o->re);
  ASSERT_TRUE(scene->regTransitionEffect(o, false));
  step(16);
  // By now both states are saved and the blend is under way, so the clone is made while there is
  // something it could wrongly share.
  step(100);
  ASSERT_TRUE(running(o));

  // A drag clone copies the numeric values; the effect cannot be copied, so the clone's effect
  // is finished.
  Object *ghost = scene->cloneObject(o, nullptr, CLONE_PROPS | CLONE_DYN_PROPS);
  IEffect *pblend = effect("pblend");
  EXPECT_FALSE(scene->transitionMgr->transferEffect(o, ghost));
  ghost->applyProps(true, false);
  ghost->recalcSize(false);
  EXPECT_EQ(pblend->updateEffect(ghost, 200, 16), EFFECT_END_ABANDON) << "the states are not the ghost's";
  pblend->finishEffect(ghost, EFFECT_END_FINISH);
  // Finishing the ghost must leave the source's records alone; freeing them here would make the
  // source's next frame read deleted memory.
  EXPECT_EQ(e->frees, 0);
  // The ghost was cloned without a parent, so no tree will destroy it.
  ObjScene::destroyObject(ghost);

  step(100);
  EXPECT_TRUE(running(o)) << "the source's states are intact";
  scene->endTransition(o, EFFECT_END_FINISH);
  EXPECT_EQ(e->frees, 2);

  // States saved by one element never blend into another put in its place: the effect ends
  // as abandoned, and the states are freed by the element that made them.
  ASSERT_TRUE(scene->regTransitionEffect(o, false));
  step(16);
  ASSERT_TRUE(running(o));
  IRenderElem *other = new BlendElem;
  other->addRef();
  // The swap moves ownership along with the pointers: the object holds the new element's reference
  // and other holds the old one's, so no count changes.
  std::swap(o->re, other);
  step(16);
  EXPECT_FALSE(running(o));
  EXPECT_TRUE(static_cast<BlendElem *>(o->re)->factors.empty());
  // Two from the first run and two from this one, all counted on the element that saved them.
  EXPECT_EQ(e->frees, 4);
  std::swap(o->re, other);
  other->delRef();

  // The states of an object that dies running are freed at the next save.
  ASSERT_TRUE(scene->regTransitionEffect(o, false));
  step(16);
  int before = e->frees;
  // An extra reference keeps the element alive after its object is deleted, so its counter can
  // still be read.
  e->addRef();
  ASSERT_TRUE(scene->deleteChild(scene->root, o, true));
  Object *next =
    add_child(*scene, scene->root, "x", {{"effect", "pblend"}, {"re-type", "pblend-box"}, {"effect-time", "100"}});
  next->applyProps(true, false);
  next->recalcSize(false);
  ASSERT_TRUE(scene->regTransitionEffect(next, false));
  EXPECT_EQ(e->frees, before + 2);
  // Returns the extra reference; e must not be used after this.
  e->delRef();
}
