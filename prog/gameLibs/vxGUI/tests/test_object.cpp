// Objects: construction, final properties from own values, rules and inline styles, what the
// final properties decide, the property stack, searches, weak handles and behaviour lists.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestKit.h>
#include <vxLogCapture.h>

#include <gtest/gtest.h>

#include <functional>
#include <math.h>

using namespace vxgui;
using vxgui_test::add_child;
using vxgui_test::add_rule;
using vxgui_test::set_own;

namespace
{
// Gives each test its own scene with an empty root and a recorder for the errors it reports. The
// tests build objects under the root, add rules or own values, run an apply and then read the
// final properties, the state flags or the recorder. An apply runs either on one object with
// applyProps or on the whole tree with applyRootProps. A change made after an apply is followed by
// markForApply before the next one.
class GuiObject : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The name table outlives a single test, so it is put back to the built-in names before
    // properties are set by name.
    register_prop_names();
    scene.errorHandler = &errors;
    scene.resetRoot();
  }
  // Members are destroyed in reverse order, so this one has to stay declared above the scene.
  vxgui_test::ErrorRecorder errors; // outlives the scene, which reports when it ends
  ObjScene scene{nullptr, 1 << 16};
};
} // namespace

TEST_F(GuiObject, NewObjectDefaultsAndTheFirstApply)
{
  // Serials come from one running counter and the root has already used some, so the test compares
  // with the last one given out instead of a fixed number.
  int32_t before = last_object_serial();
  Object *o = add_child(scene, scene.root, "box");
  EXPECT_EQ(o->serial, before + 1);
  // In rotCs, -2 means no rotation; a rotation by full turns leaves it so too.
  EXPECT_EQ(o->rotCs, -2);
  EXPECT_EQ(o->transformIdx, -1);
  EXPECT_EQ(o->lineN, -1);
  EXPECT_EQ(o->pendingLineN, -1);
  EXPECT_EQ(resolve(o->handle()), o);
  EXPECT_TRUE(o->dynProps.stateFlags & OS_APPLY_NEEDED);
  o->applyProps(true, false);
  EXPECT_FALSE(o->dynProps.stateFlags & OS_APPLY_NEEDED);
  EXPECT_STREQ(o->finalProps().getStr(PROP_TAG), "box");
  // Created without a parent, this object belongs to no tree, so the test has to destroy it
  // itself.
  Object *second = scene.createObject(nullptr);
  EXPECT_EQ(second->serial, before + 2);
  ObjScene::destroyObject(second);
}

// Width passes through all three layers: 10 as an own value, 20 from the matching rule, 30 from
// the inline style. Height has only the own 5, because the rule that would set 99 asks for another
// tag.
TEST_F(GuiObject, OwnValuesLoseToRulesAndRulesToTheInlineStyle)
{
  Object *o = add_child(scene, scene.root, "button", {{"width", "10"}, {"height", "5"}});
  add_rule(scene, {{{"tag", "button"}}}, {{"width", "20"}});
  add_rule(scene, {{{"tag", "label"}}}, {{"height", "99"}});
  o->applyProps(true, false);
  EXPECT_STREQ(o->finalProps().getStr(PROP_WIDTH), "20");
  EXPECT_STREQ(o->finalProps().getStr(PROP_HEIGHT), "5") << "the rule for another tag does not match";

  // The apply parses the style text and takes it out of the own properties. The own width stays
  // 10, so the style's 30 is kept apart from it and not written over it.
  set_own(o, {{"style", "width: 30; color: red"}});
  o->markForApply();
  o->applyProps(true, false);
  EXPECT_STREQ(o->finalProps().getStr(PROP_WIDTH), "30");
  EXPECT_STREQ(o->finalProps().getStr(PROP_COLOR), "red");
  EXPECT_EQ(o->ownProps().getStr(PROP_STYLE), nullptr) << "the style text leaves the own properties";
  EXPECT_STREQ(o->ownProps().getStr(PROP_WIDTH), "10");

  // By now the style text is gone, so this apply can get 30 only from the result parsed earlier.
  o->markForApply();
  o->applyProps(true, false);
  EXPECT_STREQ(o->finalProps().getStr(PROP_WIDTH), "30") << "the parsed style stays";
}

// All three rules match the object. Width is set by the first and the second and ends as the later
// 2, while height keeps the 1 that only the first rule sets.
TEST_F(GuiObject, TheLaterOfTwoMatchingRulesWins)
{
  Object *o = add_child(scene, scene.root, "button", {{"class", "big"}});
  add_rule(scene, {{{"tag", "button"}}}, {{"width", "1"}, {"height", "1"}});
  // Two selectors share these values, and one match is enough: the object has the class "big" but
  // not the tag "nothing".
  add_rule(scene, {{{"class", "big"}}, {{"tag", "nothing"}}}, {{"width", "2"}});
  add_rule(scene, {{{"tag", "*"}}}, {{"color", "any"}});
  o->applyProps(true, false);
  EXPECT_STREQ(o->finalProps().getStr(PROP_WIDTH), "2");
  EXPECT_STREQ(o->finalProps().getStr(PROP_HEIGHT), "1");
  EXPECT_STREQ(o->finalProps().getStr(PROP_COLOR), "any") << "\"*\" matches any object with a tag";

  // The same through the tag index.
  scene.buildCssByTag();
  // Clears the results of the first apply, so the values checked below must come from the lookup
  // through the index.
  o->resetFinalProps();
  o->markForApply();
  o->applyProps(true, false);
  EXPECT_STREQ(o->finalProps().getStr(PROP_WIDTH), "2");
  EXPECT_STREQ(o->finalProps().getStr(PROP_COLOR), "any");
}

// Each case prepares a fresh box, applies it once and checks what was derived from its final
// properties: state flags, numeric values in dynProps or the rotation fields.
TEST_F(GuiObject, WhatTheFinalPropertiesDecide)
{
  struct Case
  {
    const char *what;
    std::function<void(Object *)> setup;
    std::function<void(Object *)> check;
  };
  const Case cases[] = {
    {"display hide: bit 2, not bit 3",
      [](Object *o) {
        set_own(o, {{"display", "hide"}});
      },
      [](Object *o) {
        EXPECT_TRUE(o->dynProps.stateFlags & OS_HIDE);
        EXPECT_FALSE(o->dynProps.stateFlags & OS_NONE);
      }},
    {"display none: bit 3",
      [](Object *o) {
        set_own(o, {{"display", "none"}});
      },
      [](Object *o) {
        EXPECT_TRUE(o->dynProps.stateFlags & OS_NONE);
        EXPECT_FALSE(o->dynProps.stateFlags & OS_HIDE);
      }},
    {"position modes",
      [](Object *o) {
        set_own(o, {{"position", "relative"}});
      },
      [](Object *o) { EXPECT_EQ(o->dynProps.getInt(PROP_POSITION, -1), POS_RELATIVE); }},
    {"overflow scroll sets both axes",
      [](Object *o) {
        // The shorthand wins over the single axis here: x ends as scroll although "overflow-x"
        // says auto.
        set_own(o, {{"overflow", "scroll"}, {"overflow-x", "auto"}});
      },
      [](Object *o) {
        EXPECT_EQ(o->dynProps.getInt(PROP_OVERFLOW_X, -1), OVERFLOW_SCROLL);
        EXPECT_EQ(o->dynProps.getInt(PROP_OVERFLOW_Y, -1), OVERFLOW_SCROLL);
      }},
    {"overflow-x auto alone leaves y untouched",
      [](Object *o) {
        // A marker value put in beforehand; if the apply wrote to the y axis at all, 77 would be
        // gone.
        o->dynProps.setInt(PROP_OVERFLOW_Y, 77);
        set_own(o, {{"overflow-x", "auto"}});
      },
      [](Object *o) {
        EXPECT_EQ(o->dynProps.getInt(PROP_OVERFLOW_X, -1), OVERFLOW_AUTO);
        EXPECT_EQ(o->dynProps.getInt(PROP_OVERFLOW_Y, -1), 77);
      }},
    {"rotation 720 is no rotation",
      [](Object *o) {
        // 720 degrees is two full turns, so rotCs keeps its initial -2.
        set_own(o, {{"rotation", "720"}});
      },
      [](Object *o) { EXPECT_EQ(o->rotCs, -2); }},
    {"rotation 90 about screen coordinates",
      [](Object *o) {
        set_own(o, {{"rotation", "90"}, {"rotation-cs", "-1"}});
      },
      [](Object *o) {
        EXPECT_EQ(o->rotCs, -1);
        // The property is in degrees and the field in radians: 90 degrees is pi / 2, about
        // 1.5707964. The tolerance allows for float rounding.
        EXPECT_NEAR(o->rotAngle, 1.5707964f, 1e-6f);
      }},
    {"flow, flow alignment and the table tag",
      [](Object *o) {
        set_own(o, {{"flow", "v-flow"}, {"flow-align", "right"}});
        // Replaces the tag "box" the object was created with; the table flag is derived from the
        // tag.
        o->setProp(PROP_TAG, "table");
      },
      [](Object *o) {
        EXPECT_EQ(o->dynProps.getInt(PROP_FLOW, 0), FLOW_V_FLOW);
        EXPECT_EQ(o->dynProps.getInt(PROP_FLOW_ALIGN, -1), FLOW_ALIGN_END);
        EXPECT_TRUE(o->dynProps.stateFlags & OS_TABLE);
      }},
    {"effect time into the two numeric values",
      [](Object *o) {
        // One property feeds two slots, the effect time and the timer time, both 250.
        set_own(o, {{"effect-time", "250"}});
      },
      [](Object *o) {
        EXPECT_EQ(o->dynProps.getInt(PROP_EFFECT_TIME, 0), 250);
        EXPECT_EQ(o->dynProps.getInt(PROP_TIMER_TIME, 0), 250);
      }},
    {"derived bits of a visible object",
      [](Object *o) {
        // "input-transparent" is left out on purpose, to show that its bit is set by default.
        set_own(o, {{"tabStop", "yes"}, {"selected-border", "yes"}, {"application-window", "x"}});
      },
      [](Object *o) {
        uint32_t sf = o->dynProps.stateFlags;
        EXPECT_TRUE(sf & OS_TAB_STOP);
        EXPECT_TRUE(sf & OS_SELECTED_BORDER);
        EXPECT_TRUE(sf & OS_APPLICATION_WINDOW);
        EXPECT_TRUE(sf & OS_INPUT_TRANSPARENT) << "input-transparent is the default";
        // The pending bit goes once the derived bits have been worked out, which needs the object
        // to be visible.
        EXPECT_FALSE(sf & OS_DERIVED_BITS_NEEDED);
      }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // The cases share one scene and the earlier boxes stay in it, so a rule added by one case
    // would also reach the later ones.
    Object *o = add_child(scene, scene.root, "box");
    c.setup(o);
    o->applyProps(true, false);
    c.check(o);
  }
}

// Derived bits are not worked out under a hidden parent. The child keeps its pending bit, and its
// "tabStop" has no effect until the parent is shown.
TEST_F(GuiObject, AHiddenParentKeepsItsChildrensDerivedBitsPending)
{
  Object *p = add_child(scene, scene.root, "box", {{"display", "hide"}});
  Object *c = add_child(scene, p, "box", {{"tabStop", "yes"}});
  scene.applyRootProps(true);
  EXPECT_TRUE(c->dynProps.stateFlags & OS_DERIVED_BITS_NEEDED);
  EXPECT_FALSE(c->dynProps.stateFlags & OS_TAB_STOP);
  // Setting null removes the value, so the parent falls back to being shown.
  p->setProp(PROP_DISPLAY, nullptr);
  // Only the parent is marked, yet the same pass also settles the child's pending bits.
  p->markForApply();
  scene.applyRootProps(true);
  EXPECT_FALSE(p->dynProps.stateFlags & OS_HIDE);
  EXPECT_FALSE(c->dynProps.stateFlags & OS_DERIVED_BITS_NEEDED);
  EXPECT_TRUE(c->dynProps.stateFlags & OS_TAB_STOP);
}

// An object taken out of the flow gets -2 as line and column, and its old line is put aside in
// PROP_LAST_LINE_N. Going back to "static" restores the line from there.
TEST_F(GuiObject, OutOfTheFlowAndBack)
{
  Object *o = add_child(scene, scene.root, "box");
  // Set by hand to stand for a finished layout: a real line number, and a column still at -1.
  o->lineN = 3;
  o->colN = -1;
  set_own(o, {{"position", "absolute"}});
  o->applyProps(true, false);
  EXPECT_EQ(o->lineN, -2);
  EXPECT_EQ(o->colN, -2);
  EXPECT_EQ(o->dynProps.getInt(PROP_LAST_LINE_N, 0), 3);
  EXPECT_EQ(o->dynProps.getInt(PROP_POSITION, 0), POS_ABSOLUTE);

  set_own(o, {{"position", "static"}});
  o->markForApply();
  o->applyProps(true, false);
  EXPECT_EQ(o->lineN, 3);
  // The column held only -1 before, and that is not brought back; the line, which was 3, is.
  EXPECT_EQ(o->colN, -2);
  // The saved line is removed once it has been used, so it cannot be taken for a later one.
  EXPECT_FALSE(o->dynProps.has(PROP_LAST_LINE_N));
  EXPECT_EQ(o->dynProps.getInt(PROP_POSITION, -1), POS_STATIC);
}

// Each push saves the own properties with the line and column, and each pop brings back the latest
// saved set: 21/22 gives way to 11/12, then to 1/2.
TEST_F(GuiObject, PropertyStackNestsAndReportsAnEmptyPop)
{
  Object *o = add_child(scene, scene.root, "box", {{"text", "level0"}});
  o->lineN = 1;
  o->colN = 2;
  o->pushProps();
  set_own(o, {{"text", "level1"}});
  o->lineN = 11;
  o->colN = 12;
  o->pushProps();
  set_own(o, {{"text", "level2"}});
  o->lineN = 21;
  o->colN = 22;
  // Set only after both pushes, so neither saved level contains it. If it is still there after a
  // pop, the pop has carried it over from the current state.
  o->setStateBits(OS_SELECTED, 0);

  o->popProps();
  EXPECT_STREQ(o->ownProps().getStr(PROP_TEXT), "level1");
  EXPECT_EQ(o->lineN, 11);
  EXPECT_EQ(o->colN, 12);
  EXPECT_TRUE(o->dynProps.stateFlags & OS_SELECTED) << "the selected bit survives the pop";
  o->popProps();
  EXPECT_STREQ(o->ownProps().getStr(PROP_TEXT), "level0");
  EXPECT_EQ(o->lineN, 1);
  EXPECT_EQ(o->colN, 2);
  EXPECT_TRUE(o->dynProps.stateFlags & OS_SELECTED);
  // Once each push has had its pop, no saved line is left among the dynamic properties.
  EXPECT_FALSE(o->dynProps.has(PROP_LINE_N));
  // Counted before the extra pop, so the single error below is known to come from that pop.
  EXPECT_EQ(errors.count("no props to pop"), 0);
  // A pop with nothing saved reports an error and leaves the current values as they are.
  o->popProps();
  EXPECT_EQ(errors.count("no props to pop", REPORT_ERROR), 1);
  EXPECT_STREQ(o->ownProps().getStr(PROP_TEXT), "level0");

  // Levels still saved when the object dies are freed with it (the leak checker sees it).
  o->pushProps();
  o->pushProps();
}

// Two objects share an id but for its case. The deeper one comes first in tree order, so a plain
// depth-first walk would return it instead of b.
TEST_F(GuiObject, FindByIdTakesAChildBeforeAGrandchild)
{
  Object *a = add_child(scene, scene.root, "box");
  Object *deep = add_child(scene, a, "box", {{"id", "target"}});
  Object *b = add_child(scene, scene.root, "box", {{"id", "TARGET"}});
  scene.applyRootProps(true);
  EXPECT_EQ(scene.root->findById("target", PROP_ID, true), b);
  EXPECT_EQ(scene.findObject("Target"), b);
  // A search looks only below the object it starts from, so b is no candidate here although it has
  // the same id.
  EXPECT_EQ(a->findById("target", PROP_ID, false), deep);
  EXPECT_EQ(scene.root->findById("target", PROP_ID, false), b);
  EXPECT_EQ(scene.root->findById("nothing", PROP_ID, true), nullptr);
  EXPECT_EQ(scene.root->findBySerial(deep->serial), deep);
  EXPECT_TRUE(scene.root->hasDescendant(deep));
  EXPECT_FALSE(b->hasDescendant(deep));
}

// A handle carries the object's serial, and serials are not given out twice in a row. That is how
// it tells its own object from a later one in the same slot.
TEST_F(GuiObject, AHandleOutlivesItsObject)
{
  Object *o = add_child(scene, scene.root, "box");
  // Copied while the object is alive. After the removal below o dangles, and only this copy may be
  // used.
  const ObjHandle h = o->handle();
  EXPECT_EQ(h.serial, o->serial);
  EXPECT_EQ(resolve(h), o);
  EXPECT_EQ(resolve(ObjHandle::fromBits(h.bits())), o) << "the handle survives a property slot";
  EXPECT_EQ(resolve(ObjHandle{}), nullptr);
  // The removal also destroys the object, which is why the handle resolves to null from here on.
  ASSERT_TRUE(scene.removeChildAt(scene.root, scene.indexOfChild(scene.root, o)));
  EXPECT_EQ(resolve(h), nullptr);

  // The slot is taken again by a new object, whose handle differs.
  Object *p = add_child(scene, scene.root, "box");
  EXPECT_EQ(resolve(h), nullptr);
  EXPECT_NE(p->handle(), h);
  EXPECT_EQ(resolve(p->handle()), p);
}

// The same behaviour is named by the object and by a rule. The apply merges both into one list
// without duplicates, then attaches what is new and detaches what is no longer named.
TEST_F(GuiObject, ABehaviourNamedTwiceIsAttachedOnce)
{
  vxgui_test::TestBehaviour b("object-twice", BM_COMMAND);
  ASSERT_TRUE(b.install());
  Object *o = add_child(scene, scene.root, "button", {{"behaviour", "object-twice"}});
  add_rule(scene, {{{"tag", "button"}}}, {{"behaviour", "object-twice"}});
  o->applyProps(true, false);
  EXPECT_EQ(b.count("attach", o), 1);
  EXPECT_EQ(o->behaviours.size(), 1);
  // The mask combines the events of the attached behaviours; with only one attached it equals that
  // behaviour's own mask, and with none it is 0.
  EXPECT_EQ(o->eventMask, uint32_t(BM_COMMAND));
  EXPECT_EQ(b.count("registerShortcuts", o), 1);
  o->markForApply();
  o->applyProps(true, false);
  EXPECT_EQ(b.count("attach", o), 1) << "already attached";

  // Named no more: dropped and detached.
  o->setBehaviour(nullptr);
  // Clearing the object's own entry is not enough, since the rule still names the behaviour. The
  // rule was added last, so it is the back of the list.
  scene.css.back()->props.bhvIds.clear();
  o->markForApply();
  o->applyProps(true, false);
  EXPECT_EQ(b.count("detach", o), 1);
  EXPECT_TRUE(o->behaviours.empty());
  EXPECT_EQ(o->eventMask, 0u);
}

// An unknown name does not stop the apply. The error is reported the first time only, but the
// lookup is repeated at each apply, so a behaviour registered late still gets attached.
TEST_F(GuiObject, AnUnknownBehaviourIsReportedOnceAndLookedUpAgain)
{
  Object *o = add_child(scene, scene.root, "box", {{"behaviour", "object-registered-later"}});
  o->applyProps(true, false);
  EXPECT_EQ(errors.count("can't find bhv: <object-registered-later>", REPORT_ERROR), 1);
  o->markForApply();
  o->applyProps(true, false);
  EXPECT_EQ(errors.count("can't find bhv: <object-registered-later>"), 1) << "the same mistake is said once";

  // Nothing about the object changes here; registering the behaviour is enough for the next apply
  // to find it.
  vxgui_test::TestBehaviour b("object-registered-later", 0);
  ASSERT_TRUE(b.install());
  o->markForApply();
  o->applyProps(true, false);
  EXPECT_EQ(errors.count("can't find bhv"), 1);
  EXPECT_EQ(b.count("attach", o), 1) << "looked up again at each apply";
}

// Hiding an object also drops a selection somewhere below it, so the scene does not keep pointing
// at something that is not shown.
TEST_F(GuiObject, DisplayHideForgetsTheSubtreeSelection)
{
  Object *p = add_child(scene, scene.root, "box");
  Object *c = add_child(scene, p, "box");
  scene.applyRootProps(true);
  scene.selectObject(c, false, false);
  ASSERT_EQ(scene.selObj, c);
  // The hidden object is the parent while the selected one is its child, so the apply has to look
  // through the subtree.
  set_own(p, {{"display", "hide"}});
  p->markForApply();
  scene.applyRootProps(true);
  EXPECT_EQ(scene.selObj, nullptr);
  // The focus chain bit belongs to the path down to the selected object and has to go together
  // with the selection.
  EXPECT_FALSE(p->dynProps.cssState & CS_FOCUS_CHAIN);
}

// Disabling has two bits: one for the object's own "enable", one inherited from above. They are
// separate so that enabling a parent again does not enable a child that is disabled itself.
TEST_F(GuiObject, EnableNoDisablesTheSubtreeAndBack)
{
  Object *p = add_child(scene, scene.root, "box", {{"enable", "no"}});
  Object *c = add_child(scene, p, "box");
  scene.applyRootProps(true);
  EXPECT_TRUE(p->dynProps.stateFlags & OS_DISABLED);
  EXPECT_TRUE(c->dynProps.stateFlags & OS_DISABLED_BY_ANCESTOR);
  p->setProp(PROP_ENABLE, nullptr);
  // Only the parent is marked; the child's inherited bit is cleared by the same pass.
  p->markForApply();
  scene.applyRootProps(true);
  EXPECT_FALSE(p->dynProps.stateFlags & OS_ANY_DISABLED);
  EXPECT_FALSE(c->dynProps.stateFlags & OS_ANY_DISABLED);
}
