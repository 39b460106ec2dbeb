// Effects chosen by the final properties and the transition runner that starts, steps and ends
// them; render elements made, replaced and refused.
#include <vxGUI/vxGuiEffect.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestEffect.h>
#include <guiTestKit.h>
#include <guiTestRenderElem.h>
#include <vxLogCapture.h>

#include <gtest/gtest.h>

#include <memory>

using namespace vxgui;
using vxgui_test::add_child;
using vxgui_test::set_own;
using vxgui_test::TestEffect;

namespace
{
// Shares one scene, its runner and two recording effects among the transition tests. The scene
// keeps plain pointers into this fixture, so the effects and the recorder are declared before the
// scene holder and outlive it.
class GuiTransition : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Comes first because the tests and the scene address properties by the ids registered here.
    register_prop_names();
    ASSERT_TRUE(fade.install());
    ASSERT_TRUE(blend.install());
    scene->errorHandler = &errors;
    scene->resetRoot();
    scene->transitionMgr = new TransitionMgr;
  }
  // The registry holds the instances until it is emptied: the scene goes first, then the
  // registry, then the instances.
  void TearDown() override
  {
    scene_holder.reset();
    release_effects();
  }
  TestEffect fade{"tr-fade"}, blend{"tr-blend"};
  vxgui_test::ErrorRecorder errors;
  std::unique_ptr<ObjScene> scene_holder = std::make_unique<ObjScene>(nullptr, 1 << 16);
  // Taken from the holder, so it must be declared after it. It dangles once TearDown has reset the
  // holder.
  ObjScene *scene = scene_holder.get();
};
} // namespace

TEST_F(GuiTransition, TheFinalPropertiesChooseTheEffect)
{
  // The property holds a name, but applying it stores the numeric id of the installed effect,
  // which is what the tests compare.
  Object *o = add_child(*scene, scene->root, "x", {{"effect", "tr-fade"}, {"effect-time", "100"}});
  o->applyProps(true, false);
  EXPECT_EQ(o->dynProps.getInt(PROP_EFFECT, -1), fade.id);
  EXPECT_FALSE(o->dynProps.stateFlags & OS_BY_TRANSITION);

  // Clears the direct choice so that the transition property is the one left to choose. The
  // by-transition flag then tells the two sources apart.
  o->setProp(PROP_EFFECT, nullptr);
  set_own(o, {{"transition", "tr-blend"}});
  o->markForApply();
  o->applyProps(true, false);
  EXPECT_EQ(o->dynProps.getInt(PROP_EFFECT, -1), blend.id);
  EXPECT_TRUE(o->dynProps.stateFlags & OS_BY_TRANSITION);
  ASSERT_EQ(fade.count("finishEffect"), 1) << "the old effect is told to stop for the object";
  // The end call comes from applying the properties when the id changes. No runner update has been
  // made in this test.
  EXPECT_EQ(fade.callsOf("finishEffect")[0].a, EFFECT_END_ABANDON);

  VxLogCapture log;
  // Written in capitals to prove that case is ignored. The result is an absent property and not an
  // id of -1.
  set_own(o, {{"transition", "NONE"}});
  o->markForApply();
  o->applyProps(true, false);
  EXPECT_FALSE(o->dynProps.has(PROP_EFFECT));
  EXPECT_FALSE(log.has("can't find effect")) << "\"none\" in any case is silent";
  EXPECT_FALSE(errors.has("can't find effect"));
  set_own(o, {{"transition", "no-such-effect"}});
  o->markForApply();
  o->applyProps(true, false);
  EXPECT_TRUE(errors.has("can't find effect: <no-such-effect>", REPORT_ERROR));
}

TEST_F(GuiTransition, TheRunnerStartsStepsAndEndsAnEffect)
{
  // The start request makes the property application register and start the effect by itself, so
  // no update is needed before the checks.
  Object *o = add_child(*scene, scene->root, "x", {{"effect", "tr-fade"}, {"effect-start", "yes"}});
  o->applyProps(true, false);
  EXPECT_EQ(o->ownProps().getStr(PROP_EFFECT_START), nullptr) << "a started effect uses the request up";
  ASSERT_EQ(scene->transitionObjs.size(), 1);
  EXPECT_TRUE(o->dynProps.stateFlags & OS_TRANSITION_RUNNING);
  EXPECT_FALSE(o->dynProps.stateFlags & OS_TRANSITION_BEGIN);
  EXPECT_EQ(fade.count("startEffect"), 1);

  // Two scripted step answers: 0 keeps the effect running and 3 ends it. The 16 ms frame uses the
  // 0, the half-millisecond frame asks nothing, and the 20 ms frame gets the 3.
  fade.answer("updateEffect", {0, 3});
  EXPECT_TRUE(scene->transitionMgr->update(scene, 0.0166f));
  ASSERT_EQ(fade.count("updateEffect"), 1);
  EXPECT_EQ(fade.callsOf("updateEffect")[0].a, 16) << "the frame time in whole milliseconds";
  // Stays 0 after a 16 ms step. The full time is the clock that grows with the frames, as the
  // transfer test shows with 50 against 0.
  EXPECT_EQ(o->dynProps.getInt(PROP_EFFECT_ACT_TIME, -1), 0);
  EXPECT_TRUE(scene->transitionMgr->update(scene, 0.0005f));
  EXPECT_EQ(fade.count("updateEffect"), 1) << "under a millisecond: no step";
  // Still true on the frame that ends the effect, because the object stays listed until the
  // following update clears it out.
  EXPECT_TRUE(scene->transitionMgr->update(scene, 0.02f));
  ASSERT_EQ(fade.count("finishEffect"), 1);
  EXPECT_EQ(fade.callsOf("finishEffect")[0].a, 3) << "the step's end code";
  EXPECT_FALSE(scene->transitionMgr->update(scene, 0.02f)) << "the ended object leaves at the next update";
  EXPECT_FALSE(o->dynProps.stateFlags & (OS_TRANSITION_REGISTERED | OS_TRANSITION_RUNNING));

  // Paused objects stay registered and their clocks stand still.
  ASSERT_TRUE(scene->regTransitionEffect(o, false));
  scene->setTransitionPaused(o, true);
  // Read after pausing, as the reference for the next frame. A moving clock would add 50 to it.
  int full = o->dynProps.getInt(PROP_EFFECT_FULL_TIME, -1);
  EXPECT_TRUE(scene->transitionMgr->update(scene, 0.05f));
  EXPECT_EQ(o->dynProps.getInt(PROP_EFFECT_FULL_TIME, -1), full);
  // Registering again keeps one entry and ends the running effect with code 2 first.
  fade.calls.clear();
  // The object is still paused here, and the repeated registration is accepted all the same.
  ASSERT_TRUE(scene->regTransitionEffect(o, false));
  EXPECT_EQ(scene->transitionObjs.size(), 1);
  ASSERT_GE(fade.count("finishEffect"), 1);
  EXPECT_EQ(fade.callsOf("finishEffect")[0].a, EFFECT_END_ABANDON);
  // A forgotten object leaves the runner.
  scene->forgetObject(o, true);
  EXPECT_TRUE(scene->transitionObjs.empty());
}

TEST_F(GuiTransition, ARegistrationWhileTheRunnerAppliesIsRefused)
{
  Object *o = add_child(*scene, scene->root, "x", {{"effect", "tr-fade"}});
  o->applyProps(true, false);
  // Puts the runner by hand into the state it has while it applies properties. A later test
  // reaches the same state through a real application.
  scene->transitionMgr->accepting = 0;
  // The first argument names bits to set and the second bits to clear. Clearing the mark first
  // proves that the refused call sets it.
  o->setStateBits(0, OS_APPLY_NEEDED);
  EXPECT_FALSE(scene->regTransitionEffect(o, false));
  EXPECT_TRUE(o->dynProps.stateFlags & OS_APPLY_NEEDED) << "only marked for re-applying";
  EXPECT_TRUE(scene->transitionObjs.empty());
  // Must be restored, or the registration of the next object would be refused as well.
  scene->transitionMgr->accepting = 1;

  // An effect id that names no registered effect: reset and removed at its first step.
  Object *p = add_child(*scene, scene->root, "x");
  ASSERT_TRUE(scene->regTransitionEffect(p, false));
  // Written straight into the computed values, after the registration, so no property application
  // gets to replace the id.
  p->dynProps.setInt(PROP_EFFECT, 999);
  // Without the begin flag the object no longer waits for its start, so the update goes on to the
  // step and looks the id up.
  p->setStateBits(0, OS_TRANSITION_BEGIN);
  // False at once: the object leaves in this same update, unlike an effect that ends normally and
  // stays listed for one more.
  EXPECT_FALSE(scene->transitionMgr->update(scene, 0.02f));
  EXPECT_TRUE(scene->transitionObjs.empty());
}

// Follows the two stages of an element: applying the properties decides on the type and marks or
// releases, and the size calculation creates. Between the two the element pointer can be null.
TEST(GuiRendElem, MadeReplacedAndRefused)
{
  register_prop_names();
  vxgui_test::TestElemFactory &factory = vxgui_test::TestElemFactory::install();
  vxgui_test::ErrorRecorder errors;
  ObjScene scene(nullptr, 1 << 16);
  scene.errorHandler = &errors;
  scene.resetRoot();
  Object *o = add_child(scene, scene.root, "x", {{"re-type", "box"}});
  o->applyProps(true, false);
  // A mark and no element yet; the creation waits for the size calculation below.
  EXPECT_TRUE(o->dynProps.stateFlags & OS_RECREATE_ELEM);
  o->recalcSize(false);
  ASSERT_TRUE(o->re);
  EXPECT_EQ(o->re->typeId, factory.boxType);
  // The cast holds because the test factory makes this class for its box type.
  auto *box = static_cast<vxgui_test::TestElem *>(o->re);
  EXPECT_EQ(box->count("attach"), 1);
  EXPECT_EQ(box->count("calcSize"), 1);
  // The live count is shared by the whole class, so the checks compare it with a value read
  // earlier and never with a fixed number.
  int live = vxgui_test::TestElem::live;

  set_own(o, {{"re-type", "LABEL"}});
  o->markForApply();
  o->applyProps(true, false);
  EXPECT_EQ(o->re, nullptr) << "another type: released at once";
  EXPECT_EQ(vxgui_test::TestElem::live, live - 1);
  o->recalcSize(false);
  ASSERT_TRUE(o->re);
  EXPECT_EQ(o->re->typeId, factory.labelType) << "type names ignore case";

  // An element kept as the previous look (the same as the current one) survives a type change:
  // it takes the reference over.
  o->re2 = o->re;
  // Both pointers now stand on one reference, as none was added for the second. The type change
  // clears the current pointer and must not release, so the live count has to stay the same.
  int before = vxgui_test::TestElem::live;
  set_own(o, {{"re-type", "box"}});
  o->markForApply();
  o->applyProps(true, false);
  EXPECT_EQ(o->re, nullptr);
  ASSERT_TRUE(o->re2);
  EXPECT_EQ(vxgui_test::TestElem::live, before);
  EXPECT_EQ(o->re2->typeId, factory.labelType);
  o->recalcSize(false);
  ASSERT_TRUE(o->re);
  // The new box is a second element beside the kept label.
  EXPECT_NE(o->re, o->re2);
  // The previous look still owns the reference it took over. The test gives it back and clears the
  // pointer, which would otherwise name a released element.
  o->re2->delRef();
  o->re2 = nullptr;

  // Applying an unknown type name is not where the test expects the failure to show: the element
  // stays null after the size calculation, and two reports are left, an error for the name and a
  // fatal one for the missing element.
  set_own(o, {{"re-type", "no-such-type"}});
  o->markForApply();
  o->applyProps(true, false);
  o->recalcSize(false);
  EXPECT_EQ(o->re, nullptr);
  EXPECT_TRUE(errors.has("not exist element: 'no-such-type'", REPORT_ERROR));
  EXPECT_TRUE(errors.has("not 're' created: no-such-type | -1", REPORT_FATAL));
}

TEST(GuiObjectData, CustomDataIsReleasedThroughTheReceiver)
{
  register_prop_names();
  vxgui_test::UserEventRecorder events;
  ObjScene scene(nullptr, 4096);
  scene.userEventNotify = &events;
  // Has no parent, so the test has to destroy it itself.
  Object *o = scene.createObject(nullptr);
  // Serve as two distinct addresses; their values are not used.
  int a = 0, b = 0;
  o->setCustomData(&a);
  EXPECT_TRUE(events.released.empty());
  // Replacing the first pointer releases it. The first call had nothing to release, hence one
  // entry here and a second for the last pointer at destruction.
  o->setCustomData(&b);
  ASSERT_EQ(events.released.size(), 1u);
  ObjScene::destroyObject(o);
  EXPECT_EQ(events.released.size(), 2u) << "and again when the object dies";
}

TEST(GuiObjectData, RefreshRequestsAndTheirVeto)
{
  register_prop_names();
  vxgui_test::TestBehaviour veto("data-veto", BM_COMMAND);
  ASSERT_TRUE(veto.install());
  // For a refresh command the data points at a byte of consent, and writing 0 there refuses the
  // refresh.
  veto.hook = [](vxgui_test::BhvCall &c) {
    if (c.op == "command" && c.a == CMD_REFRESH)
      *(uint8_t *)c.data = 0;
  };
  veto.answerAlways("command", 1);
  ObjScene scene(nullptr, 1 << 16);
  scene.resetRoot();
  Object *p = add_child(scene, scene.root, "x", {{"css-hier-invalidate", "all"}});
  Object *c1 = add_child(scene, p, "x");
  Object *c2 = add_child(scene, p, "x", {{"behaviour", "data-veto"}});
  Object *g = add_child(scene, c2, "x");
  // Attaches the behaviour and leaves the tree applied. The veto works through an attached
  // behaviour, so this must come before the checks.
  scene.applyRootProps(true);
  ASSERT_EQ(c2->behaviours.size(), 1);

  // "all": every child invalidates its subtree, unless a behaviour refuses.
  p->markForApply();
  // The children's marks are already used up when this returns, so the flags cannot show the
  // invalidation itself. That is why the steps below call it directly on each child.
  p->applyProps(true, false);
  EXPECT_FALSE(c1->dynProps.stateFlags & OS_APPLY_NEEDED) << "applied again in the same pass";
  EXPECT_FALSE(g->dynProps.stateFlags & OS_APPLY_NEEDED);
  c1->setStateBits(0, OS_APPLY_NEEDED);
  c1->invalidateProps();
  EXPECT_TRUE(c1->dynProps.stateFlags & OS_APPLY_NEEDED);
  // The grandchild has no behaviour of its own. Its flag staying clear proves that the refusal
  // stops the descent at its parent.
  g->setStateBits(0, OS_APPLY_NEEDED);
  c2->invalidateProps();
  EXPECT_FALSE(c2->dynProps.stateFlags & OS_APPLY_NEEDED) << "the behaviour cleared the consent";
  EXPECT_FALSE(g->dynProps.stateFlags & OS_APPLY_NEEDED);
}

TEST(GuiObjectData, AnAttachRetriedMoreThan255TimesSaysSo)
{
  register_prop_names();
  vxgui_test::TestBehaviour slow("data-slow", 0);
  ASSERT_TRUE(slow.install());
  vxgui_test::ErrorRecorder errors;
  ObjScene scene(nullptr, 4096);
  scene.errorHandler = &errors;
  scene.resetRoot();
  slow.answerAlways("attach", BR_ATTACH_RETRY);
  Object *o = add_child(scene, scene.root, "x", {{"behaviour", "data-slow"}});
  // Makes the first attempt, so with the 300 passes below the behaviour is asked 301 times.
  o->applyProps(true, false);
  bool changed = false;
  for (int i = 0; i < 300; i++)
    scene.processAttach(scene.pendingAttach, changed);
  ASSERT_EQ(scene.pendingAttach.size(), 1);
  // The counter stops at 255 instead of wrapping, so beyond that the report can no longer give an
  // exact number.
  EXPECT_EQ(scene.pendingAttach[0].retries, 255);
  // Lets the attachment succeed, which closes the record; the report is looked for after that.
  slow.answerAlways("attach", 0);
  scene.processAttach(scene.pendingAttach, changed);
  EXPECT_TRUE(errors.has("'data-slow' for object:["));
  EXPECT_TRUE(errors.has("] more than 255 times"));
}

// What the effect's start answers decide: 0 runs, 1 asks again with the second phase on the
// following frames, 2 leaves the start pending for one more first-phase try, and a second
// refusal (or a refusal after 1) takes the object off the runner unstarted.
TEST_F(GuiTransition, StartAnswersDecideWhetherTheEffectRuns)
{
  struct Case
  {
    // Used one per start call. With 1, 1, 0 the registration asks phase 0 and gets 1, the first
    // frame asks phase 1 and gets 1, and the second frame asks phase 1 and gets 0, so the effect
    // runs.
    std::vector<int> answers;
    std::vector<int> phases; // of the start calls, after the registration and two frames
    bool running;
    // Entries in the runner after the two frames: 1 if the effect started, 0 if it was dropped.
    size_t listed;
  };
  const Case cases[] = {
    {{0}, {0}, true, 1},
    {{1, 1, 0}, {0, 1, 1}, true, 1},
    {{2, 0}, {0, 0}, true, 1},
    {{2, 2}, {0, 0}, false, 0},
    {{1, 2}, {0, 1}, false, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(::testing::PrintToString(c.answers));
    fade.calls.clear();
    // A case must list as many answers as it expects start calls. One left over would answer the
    // first start of the next case.
    for (int a : c.answers)
      fade.answer("startEffect", {a});
    Object *o = add_child(*scene, scene->root, "x", {{"effect", "tr-fade"}});
    o->applyProps(true, false);
    // True even for the cases that never run: it tells that the object was taken on, not that its
    // effect started.
    ASSERT_TRUE(scene->regTransitionEffect(o, false));
    scene->transitionMgr->update(scene, 0.02f);
    scene->transitionMgr->update(scene, 0.02f);
    std::vector<int> phases;
    for (const vxgui_test::EffectCall &call : fade.callsOf("startEffect"))
      phases.push_back(call.a);
    EXPECT_EQ(phases, c.phases);
    EXPECT_EQ(bool(o->dynProps.stateFlags & OS_TRANSITION_RUNNING), c.running);
    EXPECT_EQ(size_t(scene->transitionObjs.size()), c.listed);
    if (c.running)
    {
      EXPECT_FALSE(o->dynProps.stateFlags & OS_TRANSITION_BEGIN);
    }
    // Empties the runner, so the next case counts its own object alone.
    scene->forgetObject(o, true);
  }

  // A hidden object is not started: tried again at the next frame, then dropped.
  fade.calls.clear();
  Object *h = add_child(*scene, scene->root, "x", {{"effect", "tr-fade"}, {"display", "hide"}});
  h->applyProps(true, false);
  ASSERT_TRUE(scene->regTransitionEffect(h, false));
  EXPECT_EQ(scene->transitionObjs.size(), 1);
  // False because the second failed try drops the object, which leaves the runner empty. The
  // effect itself is never asked.
  EXPECT_FALSE(scene->transitionMgr->update(scene, 0.02f));
  EXPECT_EQ(fade.count("startEffect"), 0);
}

TEST_F(GuiTransition, RegisteringAgainEndsTheRunningEffectFirst)
{
  Object *o = add_child(*scene, scene->root, "x", {{"effect", "tr-fade"}});
  o->applyProps(true, false);
  ASSERT_TRUE(scene->regTransitionEffect(o, false));
  EXPECT_EQ(fade.count("finishEffect"), 0) << "a first registration ends nothing";
  // One frame of 0.1 s puts 100 on the clock, so the return to 0 below is visible.
  scene->transitionMgr->update(scene, 0.1f);
  EXPECT_EQ(o->dynProps.getInt(PROP_EFFECT_FULL_TIME, -1), 100);

  struct Case
  {
    bool restart;
    int endCode;
  };
  // The second case depends on the first having left the effect running again, since a
  // registration ends just what is running.
  for (Case c : {Case{false, EFFECT_END_ABANDON}, Case{true, EFFECT_END_RESTORE}})
  {
    SCOPED_TRACE(c.restart ? "restart" : "again");
    fade.calls.clear();
    ASSERT_TRUE(scene->regTransitionEffect(o, c.restart));
    EXPECT_EQ(scene->transitionObjs.size(), 1) << "one entry";
    // Exactly two calls, so the indexes below also fix their order: the end comes before the new
    // start.
    ASSERT_EQ(fade.calls.size(), 2u);
    EXPECT_EQ(fade.calls[0].op, "finishEffect");
    EXPECT_EQ(fade.calls[0].a, c.endCode);
    EXPECT_EQ(fade.calls[1].op, "startEffect") << "and a new start";
    EXPECT_EQ(o->dynProps.getInt(PROP_EFFECT_FULL_TIME, -1), 0) << "from time 0";
  }
}

TEST_F(GuiTransition, ARegistrationFromAPropertyApplicationOfTheRunnerIsRefused)
{
  vxgui_test::TestBehaviour reacting("tr-reacting", BM_STYLE_APPLIED);
  ASSERT_TRUE(reacting.install());
  Object *other = add_child(*scene, scene->root, "x", {{"effect", "tr-blend"}});
  Object *o = add_child(*scene, scene->root, "x", {{"effect", "tr-fade"}, {"behaviour", "tr-reacting"}});
  // Attaches the behaviour before the hook is set, so this first application is not counted as a
  // refusal.
  scene->applyRootProps(true);
  ASSERT_EQ(o->behaviours.size(), 1);
  int refused = 0;
  // Tries to register the second object from inside the style callback and counts the refusals.
  reacting.hook = [&](vxgui_test::BhvCall &c) {
    if (c.op == "onStyleApplied")
      refused += !scene->regTransitionEffect(other, false);
  };
  other->setStateBits(0, OS_APPLY_NEEDED);
  // Leaves the object with properties to apply, so the registration below applies them and the
  // callback runs inside it.
  o->markForApply();
  ASSERT_TRUE(scene->regTransitionEffect(o, false));
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(other->dynProps.stateFlags & OS_APPLY_NEEDED) << "only marked for re-applying";
  EXPECT_FALSE(other->dynProps.stateFlags & OS_TRANSITION_REGISTERED);
  EXPECT_EQ(scene->transitionObjs.size(), 1);
  EXPECT_EQ(scene->transitionMgr->accepting, 1) << "accepting again after the application";
  // The same call that was refused inside the callback now succeeds.
  EXPECT_TRUE(scene->regTransitionEffect(other, false));
  // The hook refers to locals of this test, so it is dropped before they go.
  reacting.hook = nullptr;
  scene->forgetSubtree(scene->root, true);
}

TEST_F(GuiTransition, TransferEffectCopiesARunningEffectToADragGhost)
{
  // Chosen through the transition property, so that the by-transition flag is among those the
  // ghost must receive.
  Object *o = add_child(*scene, scene->root, "x", {{"transition", "tr-fade"}, {"effect-time", "300"}});
  o->applyProps(true, false);
  ASSERT_TRUE(scene->regTransitionEffect(o, false));
  // Set after the registration, so it is still unused and can be seen to be copied.
  o->setProp(PROP_EFFECT_START, "yes");
  o->dynProps.setFloat(PROP_EFFECT_DELTA, 0.25f);
  scene->transitionMgr->update(scene, 0.05f);
  scene->setTransitionPaused(o, true);

  Object *ghost = scene->createObject(nullptr);
  // The source has no direction. The 0 set here must be gone afterwards, which proves that absent
  // values are removed and not left over.
  ghost->dynProps.setInt(PROP_EFFECT_DIRECTION, 0);
  // Leaves the table flag as the ghost's sole flag, to show that unrelated flags survive the
  // transfer.
  ghost->setStateBits(OS_TABLE, ~OS_TABLE);
  ASSERT_TRUE(scene->transitionMgr->transferEffect(o, ghost));
  ASSERT_EQ(fade.count("copyEffectState"), 1);
  const DynProps &g = ghost->dynProps;
  EXPECT_EQ(g.getInt(PROP_EFFECT, -1), fade.id);
  struct Value
  {
    int id;
    int64_t expect; // -1: absent
  };
  int64_t delta_bits = 0;
  // The delta was stored as a float. Reading its raw bits lets one integer comparison serve every
  // value in the loop.
  o->dynProps.get64(PROP_EFFECT_DELTA, delta_bits);
  for (Value v : {Value{PROP_EFFECT_ACT_TIME, 0}, Value{PROP_EFFECT_FULL_TIME, 50}, Value{PROP_EFFECT_TIME, 300},
         Value{PROP_EFFECT_DELTA, delta_bits}, Value{PROP_EFFECT_DIRECTION, -1}})
  {
    SCOPED_TRACE(v.id);
    // An absent value leaves this -1 untouched, which is how the direction is seen to be missing.
    int64_t got = -1;
    g.get64(v.id, got);
    EXPECT_EQ(got, v.expect);
  }
  EXPECT_STREQ(ghost->ownProps().getStr(PROP_EFFECT_START), "yes");
  // Compared as a whole, so an extra flag fails too: the table flag is the ghost's own and the
  // other four come from the source.
  EXPECT_EQ(g.stateFlags,
    OS_TABLE | OS_TRANSITION_PAUSED | OS_TRANSITION_REGISTERED | OS_TRANSITION_RUNNING | OS_BY_TRANSITION);

  // An effect that cannot be copied leaves the ghost as it was.
  fade.answer("copyEffectState", {0});
  Object *other = scene->createObject(nullptr);
  EXPECT_FALSE(scene->transitionMgr->transferEffect(o, other));
  EXPECT_FALSE(other->dynProps.has(PROP_EFFECT));
  EXPECT_EQ(other->dynProps.stateFlags & OS_TRANSITION_RUNNING, 0u);
  // Neither object has a parent, so the test destroys both.
  ObjScene::destroyObject(ghost);
  ObjScene::destroyObject(other);
}
