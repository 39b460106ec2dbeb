// Scene utilities: cloning objects and subtrees, stripping an unregistered behaviour from every
// object, the drag object and the tear-down of every scene.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestKit.h>

#include <gtest/gtest.h>

#include <string>

using namespace vxgui;
using vxgui_test::add_child;
using vxgui_test::set_own;

namespace
{
class SceneUtil : public ::testing::Test
{
protected:
  // The handlers are set before the root is made, so whatever the scene reports from then on is
  // recorded.
  void SetUp() override
  {
    register_prop_names();
    scene.errorHandler = &errors;
    scene.userEventNotify = &events;
    scene.resetRoot();
  }
  // The recorders are declared after the scene and so are destroyed before it. The scene must let
  // go of them here, or its own destruction could report to recorders that are gone.
  void TearDown() override
  {
    scene.errorHandler = nullptr;
    scene.userEventNotify = nullptr;
  }

  // A panel with a label and a list that holds an item; everything carries properties.
  Object *makeSource()
  {
    // Tests rely on this order: children[0] is the label, children[1] the list, and the list's
    // children[0] the item. The apply at the end fills the final properties, so a copy has
    // something to take over.
    Object *panel = add_child(scene, scene.root, "panel", {{"id", "src"}, {"width", "100"}});
    add_child(scene, panel, "label", {{"text", "caption"}});
    Object *list = add_child(scene, panel, "list", {{"class", "rows"}});
    add_child(scene, list, "item", {{"text", "first"}});
    scene.applyRootProps(true);
    return panel;
  }

  ObjScene scene{nullptr, 1 << 16};
  vxgui_test::ErrorRecorder errors;
  vxgui_test::UserEventRecorder events;
};

// The subtree's shape (tags when the clone has them, else "?") in depth-first order.
std::string shape(const Object *o)
{
  // The tree from makeSource gives "panel(label,list(item))", and a copy of it without properties
  // gives "?(?,?(?))".
  const char *tag = o->ownProps().getStr(PROP_TAG);
  std::string s = tag ? tag : "?";
  if (!o->children.empty())
  {
    s += "(";
    for (int64_t i = 0; i < o->children.size(); i++)
      s += (i ? "," : "") + shape(o->children[i]);
    s += ")";
  }
  return s;
}

// Checks the links from each child up to its parent through the whole subtree. The parent of the
// given object itself is left to the caller.
void expect_parents(const Object *o)
{
  for (const Object *c : o->children)
  {
    EXPECT_EQ(c->parent, o);
    expect_parents(c);
  }
}
} // namespace

TEST_F(SceneUtil, ChildrenOnlyGivesTheShapeWithoutProperties)
{
  Object *src = makeSource();
  Object *holder = add_child(scene, scene.root, "holder");
  // Building the source may have set the flag already. It is cleared so that finding it set later
  // can only come from the cloning.
  scene.flags &= ~SF_CHANGED;
  Object *c = scene.cloneObject(src, holder, CLONE_CHILDREN);
  ASSERT_NE(c, nullptr);
  // The copy knows its future parent, but the parent's child list doesn't hold it yet. As nothing
  // inserts it in this test, the test destroys it at the end.
  EXPECT_EQ(c->parent, holder);
  EXPECT_TRUE(holder->children.empty()) << "the caller inserts the copy";
  EXPECT_EQ(shape(c), "?(?,?(?))");
  expect_parents(c);
  for (const Object *o : {c, c->children[0], c->children[1], c->children[1]->children[0]})
  {
    EXPECT_EQ(o->ownProps().count(), 0);
    EXPECT_EQ(o->finalProps().count(), 0);
    EXPECT_TRUE(o->dynProps.props.empty());
  }
  EXPECT_TRUE(c->dynProps.stateFlags & OS_APPLY_NEEDED);
  EXPECT_TRUE(scene.flags & SF_CHANGED);
  EXPECT_TRUE(events.cloned.empty()) << "not asked to notify";
  ObjScene::destroyObject(c);
}

TEST_F(SceneUtil, PropertiesAndStateWordsAreCopiedThroughTheSubtree)
{
  Object *src = makeSource();
  Object *item = src->children[1]->children[0];
  // State bits, a stored number, an inline style and a behaviour are set after the tree was
  // applied, so each kind of data has a value that a copy could keep or lose.
  item->setCssStateBits(CS_HOVER | CS_PUSHED, 0);
  item->dynProps.setInt(PROP_VAR, 17);
  src->setStyleProp(PROP_COLOR, "#FF00FF00");
  src->setPropText(PROP_BEHAVIOUR, "util-copied");
  Object *c = scene.cloneObject(src, nullptr, CLONE_PROPS | CLONE_DYN_PROPS | CLONE_CHILDREN);
  EXPECT_EQ(shape(c), "panel(label,list(item))");
  // This compares the pointers and not the characters: within one scene the copy shares the text
  // in the scene's string table.
  EXPECT_EQ(c->finalProps().getStr(PROP_ID), src->finalProps().getStr(PROP_ID)) << "the same interned text";
  EXPECT_EQ(c->ownProps().count(), src->ownProps().count());
  EXPECT_EQ(c->ownProps().bhvIds.size(), 1);
  EXPECT_EQ(c->styleProps().count(), 0) << "the inline style is not copied";
  Object *item_copy = c->children[1]->children[0];
  EXPECT_STREQ(item_copy->finalProps().getStr(PROP_TEXT), "first");
  EXPECT_EQ(item_copy->dynProps.cssState & (CS_HOVER | CS_PUSHED), uint32_t(CS_HOVER | CS_PUSHED));
  EXPECT_EQ(item_copy->dynProps.getInt(PROP_VAR, 0), 17);
  EXPECT_EQ(item_copy->dynProps.bhvFlags, item->dynProps.bhvFlags);
  EXPECT_NE(item_copy->serial, item->serial);
  EXPECT_EQ(c->re, nullptr) << "the element is made when the copy is laid out";
  ObjScene::destroyObject(c);
}

TEST_F(SceneUtil, ACopyOwnsNoneOfTheSourcesSavedLevelsNorItsRegistration)
{
  Object *src = scene.createObject(nullptr); // a floating object, in the registry
  set_own(src, {{"text", "before"}});
  scene.registerObject(src);
  // Each push saves a level that the source reaches through pointers kept among its state words.
  // Copying the state words must leave these pointers out, or both objects would free the same
  // levels.
  src->pushProps();
  src->pushProps();
  Object *c = scene.cloneObject(src, nullptr, CLONE_PROPS | CLONE_DYN_PROPS);
  EXPECT_FALSE(c->dynProps.has(PROP_LAST_DYN_PROPS_PTR));
  EXPECT_FALSE(c->dynProps.has(PROP_LAST_ST_PROPS_PTR));
  EXPECT_FALSE(c->dynProps.stateFlags & OS_REGISTERED);
  EXPECT_TRUE(src->dynProps.has(PROP_LAST_DYN_PROPS_PTR));
  // Both go, each freeing what is its own (the sanitizer build sees a double free).
  ObjScene::destroyObject(c);
  src->popProps();
  EXPECT_STREQ(src->ownProps().getStr(PROP_TEXT), "before");
}

TEST_F(SceneUtil, RunningTransitionsAndTheNotifyFlag)
{
  Object *src = makeSource();
  // The bit marks the source as running. The copies then show that the bit alone doesn't put an
  // object into the transition list; only CLONE_TRANSITION does, with or without the state words.
  src->setStateBits(OS_TRANSITION_RUNNING, 0);
  Object *a = scene.cloneObject(src, nullptr, CLONE_DYN_PROPS);
  EXPECT_LT(scene.transitionObjs.indexOf(a), 0);
  Object *b = scene.cloneObject(src, nullptr, CLONE_DYN_PROPS | CLONE_TRANSITION);
  EXPECT_GE(scene.transitionObjs.indexOf(b), 0);
  Object *c = scene.cloneObject(src, nullptr, CLONE_TRANSITION); // its state words are not copied
  EXPECT_GE(scene.transitionObjs.indexOf(c), 0);

  Object *n = scene.cloneObject(src, nullptr, CLONE_CHILDREN | CLONE_NOTIFY);
  // Four entries for panel, label, list and item, each a pair of copy and source. The copied root
  // comes first, then the list, as children are visited from the last.
  ASSERT_EQ(events.cloned.size(), 4u) << "the copy and each copied descendant";
  EXPECT_EQ(events.cloned[0].first, n);
  EXPECT_EQ(events.cloned[0].second, src);
  EXPECT_EQ(events.cloned[1].second, src->children[1]) << "children from the last";
  for (Object *o : {a, b, c, n})
    ObjScene::destroyObject(o);
  // The destroyed copies are only compared by address here and never followed.
  EXPECT_LT(scene.transitionObjs.indexOf(b), 0) << "a destroyed copy leaves the runner";
  EXPECT_LT(scene.transitionObjs.indexOf(c), 0);
}

// Texts live in the string table of their scene. A copy that kept the other scene's pointer would
// be left with a dangling text once that scene is destroyed, so the text is entered into this
// scene's table.
TEST_F(SceneUtil, AnObjectOfAnotherSceneIsCopiedIntoThisScenesTexts)
{
  ObjScene other(nullptr, 1 << 16);
  other.resetRoot();
  Object *src = add_child(other, other.root, "box", {{"text", "elsewhere"}});
  Object *c = scene.cloneObject(src, nullptr, CLONE_PROPS);
  const char *t = c->ownProps().getStr(PROP_TEXT);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "elsewhere");
  EXPECT_TRUE(scene.strTable->contains(t));
  EXPECT_FALSE(other.strTable->contains(t));
  ObjScene::destroyObject(c);
}

TEST_F(SceneUtil, UnregisteringABehaviourStripsEveryObjectThatUsedIt)
{
  vxgui_test::TestBehaviour gone("util-gone", BM_COMMAND);
  vxgui_test::TestBehaviour kept("util-kept", BM_COMMAND);
  ASSERT_TRUE(gone.install());
  ASSERT_TRUE(kept.install());
  // Four uses are covered: together with another behaviour, deeper in the tree, an object that
  // uses only the other one, and an object outside the tree that is reachable only through the
  // registry.
  Object *both = add_child(scene, scene.root, "box", {{"behaviour", "util-kept"}, {"behaviour", "util-gone"}});
  Object *deep = add_child(scene, add_child(scene, scene.root, "box"), "box", {{"behaviour", "util-gone"}});
  Object *other = add_child(scene, scene.root, "box", {{"behaviour", "util-kept"}});
  Object *floating = scene.createObject(nullptr);
  set_own(floating, {{"behaviour", "util-gone"}});
  scene.registerObject(floating);
  scene.applyRootProps(true);
  // The floating object isn't below the root, so applying the root's properties doesn't reach it
  // and it needs an apply of its own to get its behaviour attached.
  floating->applyProps(true, false);
  ASSERT_EQ(both->behaviours.size(), 2);
  ASSERT_EQ(floating->behaviours.size(), 1);
  // A retried attachment of the object is reported as it is dropped.
  scene.pendingAttach.push_back(AttachRecord{both, &gone, 3});
  scene.flags &= ~SF_CHANGED;

  ASSERT_TRUE(unregister_behaviour(&gone));
  EXPECT_TRUE(both->behaviours.empty()) << "it loses every behaviour, not only the one";
  EXPECT_EQ(both->eventMask, 0u);
  EXPECT_EQ(gone.count("detach", both), 1);
  EXPECT_EQ(kept.count("detach", both), 1);
  EXPECT_TRUE(both->dynProps.stateFlags & OS_APPLY_NEEDED);
  EXPECT_TRUE(deep->behaviours.empty());
  EXPECT_TRUE(floating->behaviours.empty()) << "registered objects too";
  EXPECT_EQ(other->behaviours.size(), 1) << "objects without it keep theirs";
  EXPECT_EQ(kept.count("detach", other), 0);
  EXPECT_TRUE(scene.pendingAttach.empty());
  EXPECT_TRUE(errors.has("[beh] error attaching behaviour", REPORT_WARNING));
  EXPECT_TRUE(scene.flags & SF_CHANGED);

  // The next apply attaches what is still registered.
  scene.applyRootProps(true);
  // The object still names both behaviours in its properties, but only the registered one can be
  // attached again.
  ASSERT_EQ(both->behaviours.size(), 1);
  EXPECT_EQ(both->behaviours[0], &kept);
}

// The serial follows the object: it is returned by the setter, stored beside the pointer and good
// for a lookup. With no drag object the pointer is null and the serial is -1.
TEST_F(SceneUtil, TheDragObjectAndItsSerial)
{
  Object *o = add_child(scene, scene.root, "box");
  EXPECT_EQ(scene.dragObjSerial, -1);
  EXPECT_EQ(scene.setDragObject(o), o->serial);
  EXPECT_EQ(scene.dragObj, o);
  EXPECT_EQ(scene.dragObjSerial, o->serial);
  EXPECT_EQ(scene.findObjectBySerial(scene.dragObjSerial), o);
  EXPECT_EQ(scene.setDragObject(nullptr), -1);
  EXPECT_EQ(scene.dragObj, nullptr);
  EXPECT_EQ(scene.dragObjSerial, -1);
}

// A plain test without the fixture, because the fixture's own scene would be listed too and
// destroyed along with these.
TEST(SceneShutdown, EveryListedSceneIsDestroyedFromTheLast)
{
  register_prop_names();
  ASSERT_TRUE(get_gui_scenes().empty()) << "only this test's scenes may be listed";
  // Allocated with new and never deleted here, since the shutdown destroys every scene in the
  // list.
  ObjScene *a = new ObjScene(nullptr, 4096);
  ObjScene *b = new ObjScene(nullptr, 4096);
  a->resetRoot();
  b->resetRoot();
  add_child(*b, b->root, "box");
  ASSERT_EQ(get_gui_scenes().size(), 2);
  ASSERT_EQ(get_gui_scenes().back(), b);
  vxgui_test::ErrorRecorder order;
  a->errorHandler = &order;
  b->errorHandler = &order;
  shutdown_gui_scenes();
  EXPECT_TRUE(get_gui_scenes().empty());
  // Each scene's last report names it: b's comes first.
  ASSERT_EQ(order.entries.size(), 2u);
  char first[32];
  snprintf(first, sizeof(first), "scene %p:", (void *)b);
  // rfind with position 0 matches only at the very start, so the first report has to begin with
  // the address of b, the scene listed last.
  EXPECT_EQ(order.entries[0].text.rfind(first, 0), 0u) << order.entries[0].text;
  shutdown_gui_scenes(); // nothing left: nothing happens
}
