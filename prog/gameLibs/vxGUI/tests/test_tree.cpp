// Tree edits and behaviour attachment: one table of cases over one small scene each.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestKit.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vxgui;
using vxgui_test::add_child;
using vxgui_test::set_own;
using vxgui_test::TestBehaviour;

namespace
{
// Gives a case its own scene and three installed behaviours. The scene is declared last because it
// points at the recorder and the behaviours, which must outlive it.
struct Kit
{
  Kit()
  {
    register_prop_names();
    scene->errorHandler = &errors;
    scene->resetRoot();
    // A constructor cannot use the ASSERT macros, since they return from the function, so a failed
    // install is recorded and the case goes on.
    for (TestBehaviour *b : {&children, &plain, &other})
      EXPECT_TRUE(b->install());
  }
  ~Kit() { scene.reset(); }

  // A child of the root with the given behaviours attached.
  Object *withBehaviours(std::initializer_list<const char *> names, Object *parent = nullptr)
  {
    Object *o = add_child(*scene, parent ? parent : scene->root, "box");
    // Setting the same property repeatedly adds a behaviour and does not replace the earlier one:
    // two names give two attached behaviours.
    for (const char *n : names)
      set_own(o, {{"behaviour", n}});
    // The attachment is tried here, so scripted attach answers must be queued before this helper
    // is called.
    o->applyProps(true, false);
    return o;
  }

  vxgui_test::ErrorRecorder errors;
  // Carries the children mask on top of the command one; the cases in which a behaviour takes over
  // an insertion or a removal use it.
  TestBehaviour children{"tree-children", BM_CHILDREN | BM_COMMAND};
  TestBehaviour plain{"tree-plain", BM_COMMAND};
  TestBehaviour other{"tree-other", BM_COMMAND};
  std::unique_ptr<ObjScene> scene = std::make_unique<ObjScene>(nullptr, 1 << 16);
};

struct Case
{
  const char *what;
  // A failed ASSERT returns from this function alone, so the remaining cases still run.
  std::function<void(Kit &)> run;
};
} // namespace

TEST(GuiTree, EditsAndAttachment)
{
  const Case cases[] = {
    {"insertion into a disabled parent marks the child disabled through an ancestor",
      [](Kit &k) {
        Object *p = add_child(*k.scene, k.scene->root, "box", {{"enable", "no"}});
        // Brings the parent into its disabled state before the insertion, which has to pass it on.
        k.scene->applyRootProps(true);
        // Gives the new object a parent pointer but does not enter it among the children; that is
        // left to the insertion.
        Object *c = k.scene->createObject(p);
        k.scene->insertChild(p, c, -1);
        EXPECT_TRUE(c->dynProps.stateFlags & OS_DISABLED_BY_ANCESTOR);
        EXPECT_FALSE(c->dynProps.stateFlags & OS_DISABLED);
      }},
    {"insertion into a parent with modal counter 2 raises the child and its subtree to 2",
      [](Kit &k) {
        Object *p = add_child(*k.scene, k.scene->root, "box");
        p->modalCounter = 2;
        Object *c = k.scene->createObject(p);
        // Hung below the child before the insertion, so the insertion has to go down the subtree
        // to reach it.
        Object *g = add_child(*k.scene, c, "box");
        k.scene->insertChild(p, c, 0);
        EXPECT_EQ(c->modalCounter, 2);
        EXPECT_EQ(g->modalCounter, 2);
        EXPECT_EQ(p->children[0], c);
      }},
    {"a pending line break adds to the child's own (10 + 3 = 13) and is used up",
      [](Kit &k) {
        Object *p = add_child(*k.scene, k.scene->root, "box");
        p->pendingLineN = 10;
        p->pendingColN = 4;
        Object *c = k.scene->createObject(p);
        c->lineN = 3;
        k.scene->onChildAdded(p, c, -1);
        EXPECT_EQ(c->lineN, 13);
        EXPECT_EQ(c->colN, 4) << "-1 takes the pending value";
        EXPECT_EQ(p->pendingLineN, -1);
        EXPECT_EQ(p->pendingColN, -1);
        EXPECT_FALSE(c->dynProps.stateFlags & OS_APPLY_NEEDED) << "the child is applied at once";
      }},
    {"a child out of the flow (-2) keeps it and leaves the parent's pending break",
      [](Kit &k) {
        Object *p = add_child(*k.scene, k.scene->root, "box");
        p->pendingLineN = 10;
        Object *c = k.scene->createObject(p);
        // Treated as an ordinary number it would become 10 - 2 = 8.
        c->lineN = -2;
        k.scene->onChildAdded(p, c, -1);
        EXPECT_EQ(c->lineN, -2);
        EXPECT_EQ(p->pendingLineN, 10);
      }},
    {"adding a child detaches the parent's behaviours; the next apply attaches them again",
      [](Kit &k) {
        Object *p = k.withBehaviours({"tree-plain"});
        ASSERT_EQ(p->behaviours.size(), 1);
        Object *c = k.scene->createObject(p);
        // Set as plain text and not applied here, so the parsed width can come from the insertion
        // alone.
        set_own(c, {{"style", "width: 7"}});
        k.scene->onChildAdded(p, c, -1);
        EXPECT_EQ(k.plain.count("detach", p), 1);
        EXPECT_TRUE(p->behaviours.empty());
        EXPECT_TRUE(p->dynProps.stateFlags & OS_APPLY_NEEDED);
        EXPECT_STREQ(c->finalProps().getStr(PROP_WIDTH), "7") << "the inline style is parsed on the way in";
        k.scene->applyRootProps(true);
        // One attachment from the helper and one from this application.
        EXPECT_EQ(k.plain.count("attach", p), 2);
      }},
    {"a parent behaviour that takes the insertion over keeps its behaviours attached",
      [](Kit &k) {
        Object *p = k.withBehaviours({"tree-children"});
        // A nonzero answer means that the behaviour has handled the insertion.
        k.children.answerAlways("onChildAdded", 1);
        Object *c = k.scene->createObject(p);
        k.scene->onChildAdded(p, c, -1);
        EXPECT_EQ(k.children.count("onChildAdded", p), 1);
        EXPECT_EQ(k.children.count("detach", p), 0);
        EXPECT_EQ(p->behaviours.size(), 1);
        EXPECT_TRUE(p->children.empty()) << "the behaviour decides where the child goes";
        // The object never entered a list of children, so the test still has to destroy it.
        ObjScene::destroyObject(c);
      }},
    {"removal at index = count fails and leaves the parent's behaviours attached",
      [](Kit &k) {
        Object *p = k.withBehaviours({"tree-plain"});
        add_child(*k.scene, p, "box");
        // With one child the valid index is 0. The range has to be checked before the detaching,
        // or the behaviour would be lost on a failed call.
        EXPECT_FALSE(k.scene->removeChildAt(p, 1));
        EXPECT_FALSE(k.scene->removeChildAt(p, -1));
        EXPECT_EQ(p->behaviours.size(), 1);
        EXPECT_EQ(k.plain.count("detach", p), 0);
        EXPECT_EQ(p->children.size(), 1);
      }},
    {"a behaviour that takes the removal over keeps the child",
      [](Kit &k) {
        Object *p = k.withBehaviours({"tree-children"});
        add_child(*k.scene, p, "box");
        k.children.answerAlways("onChildRemoved", 1);
        // True means that the request was handled, even though the child is still there.
        EXPECT_TRUE(k.scene->removeChildAt(p, 0));
        // Asks the behaviour as well, which makes the second of the two calls counted below.
        EXPECT_TRUE(k.scene->deleteChildren(p));
        EXPECT_EQ(p->children.size(), 1);
        EXPECT_EQ(k.children.count("onChildRemoved", p), 2);
      }},
    {"removeChildAt tells the subtree and detaches each of its behaviours once",
      [](Kit &k) {
        Object *p = add_child(*k.scene, k.scene->root, "box");
        Object *c = k.withBehaviours({"tree-plain", "tree-other"}, p);
        Object *g = k.withBehaviours({"tree-plain"}, c);
        ASSERT_EQ(c->behaviours.size(), 2);
        EXPECT_TRUE(k.scene->removeChildAt(p, 0));
        EXPECT_EQ(k.plain.count("detach", c), 1);
        EXPECT_EQ(k.other.count("detach", c), 1);
        EXPECT_EQ(k.plain.count("detach", g), 1);
        // Counts the removal notices recorded by the plain behaviour, which both the child and the
        // grandchild carry, so one for each gives 2. Those sent to the other behaviour are not in
        // this list.
        int removal_notices = 0;
        for (const vxgui_test::BhvCall &e : k.plain.callsOf("onEvent"))
          removal_notices += e.a == EV_NAV && e.b == EV_NAV_DATA_REMOVAL && (e.obj == c || e.obj == g);
        EXPECT_EQ(removal_notices, 2);
        EXPECT_TRUE(p->children.empty());
      }},
    {"deleteChildren removes everything without notices",
      [](Kit &k) {
        Object *p = add_child(*k.scene, k.scene->root, "box");
        k.withBehaviours({"tree-plain"}, p);
        k.withBehaviours({"tree-plain"}, p);
        EXPECT_TRUE(k.scene->deleteChildren(p));
        EXPECT_TRUE(p->children.empty());
        EXPECT_EQ(k.plain.count("detach"), 2);
        // No event of any kind, in contrast to the removal by index above.
        EXPECT_EQ(k.plain.count("onEvent"), 0);
      }},
    {"deleteChild of an object not below the parent fails and changes nothing",
      [](Kit &k) {
        Object *a = add_child(*k.scene, k.scene->root, "box");
        Object *b = add_child(*k.scene, k.scene->root, "box");
        Object *bc = add_child(*k.scene, b, "box");
        // Sets the flags to a known value, so that a changed mark raised by a failed call would
        // show.
        k.scene->flags = SF_ACTIVE;
        EXPECT_FALSE(k.scene->deleteChild(a, bc, false));
        EXPECT_FALSE(k.scene->deleteChild(a, bc, true));
        EXPECT_EQ(k.scene->flags, SF_ACTIVE);
        EXPECT_EQ(b->children.size(), 1);
        // This call also fails, but it does raise the changed mark, because the object lies
        // somewhere below the given parent.
        EXPECT_FALSE(k.scene->deleteChild(k.scene->root, bc, true)) << "below, but not a direct child";
        EXPECT_TRUE(k.scene->flags & SF_CHANGED);
        EXPECT_TRUE(k.scene->deleteChild(k.scene->root, b, false));
        EXPECT_EQ(k.scene->root->children.size(), 1);
      }},
    {"queueRemove queues once, refuses a root and null, and the queue removes at the end of act",
      [](Kit &k) {
        Object *p = add_child(*k.scene, k.scene->root, "box");
        Object *c = add_child(*k.scene, p, "box");
        EXPECT_TRUE(k.scene->queueRemove(c));
        // The repeated request also returns true; the unchanged queue size is what shows that it
        // added nothing.
        EXPECT_TRUE(k.scene->queueRemove(c));
        EXPECT_EQ(k.scene->removeQueue.size(), 1);
        EXPECT_FALSE(k.scene->queueRemove(k.scene->root));
        EXPECT_FALSE(k.scene->queueRemove(nullptr));
        // Called directly, in place of running a whole act.
        k.scene->processRemoveQueue();
        EXPECT_TRUE(p->children.empty());
        EXPECT_TRUE(k.scene->removeQueue.empty());
      }},
    {"moveChild takes the child out of its parent and adds it to the new one",
      [](Kit &k) {
        Object *from = k.withBehaviours({"tree-plain"});
        Object *to = add_child(*k.scene, k.scene->root, "box");
        Object *c = add_child(*k.scene, from, "box");
        // Selected so that the forgetting during the move leaves a visible trace.
        k.scene->selectObject(c, false, false);
        EXPECT_TRUE(k.scene->moveChild(c, to, -1));
        EXPECT_EQ(c->parent, to);
        EXPECT_TRUE(from->children.empty());
        EXPECT_EQ(k.plain.count("detach", from), 1);
        EXPECT_EQ(k.scene->selObj, nullptr) << "the moved subtree is forgotten";
      }},
    {"\"not yet\" three times and then attached: the report counts 3",
      [](Kit &k) {
        // The helper uses the first answer, which makes the count 1. Two passes bring it to 3, and
        // the third pass gets the 0 and attaches, after four calls in total.
        k.plain.answer("attach", {BR_ATTACH_RETRY, BR_ATTACH_RETRY, BR_ATTACH_RETRY, 0});
        Object *o = k.withBehaviours({"tree-plain"});
        ASSERT_EQ(k.scene->pendingAttach.size(), 1);
        EXPECT_EQ(k.scene->pendingAttach[0].retries, 1);
        EXPECT_EQ(o->eventMask, 0u) << "not attached yet";
        bool changed = false;
        k.scene->processAttach(k.scene->pendingAttach, changed);
        k.scene->processAttach(k.scene->pendingAttach, changed);
        // Passes that end in another retry do not count as a change.
        EXPECT_FALSE(changed);
        EXPECT_EQ(k.scene->pendingAttach[0].retries, 3);
        k.scene->processAttach(k.scene->pendingAttach, changed);
        EXPECT_TRUE(changed);
        EXPECT_TRUE(k.scene->pendingAttach.empty());
        // The object takes over the behaviour's mask on attachment and not before.
        EXPECT_EQ(o->eventMask, uint32_t(BM_COMMAND));
        EXPECT_EQ(k.plain.count("attach", o), 4);
        ASSERT_EQ(k.errors.count("[beh] error attaching behaviour["), 1);
        const std::string &t = k.errors.entries.back().text;
        // The eight characters start with a space, so a count such as 13 would not match.
        EXPECT_EQ(t.substr(t.size() - 8), " 3 times") << t;
        EXPECT_NE(t.find(":'tree-plain' for object:["), std::string::npos) << t;
        EXPECT_EQ(k.errors.entries.back().kind, REPORT_WARNING);
      }},
    {"an abort drops the object's other records too",
      [](Kit &k) {
        // Records are worked from the last: tree-other (not yet) first, then tree-plain aborts.
        k.other.answer("attach", {BR_ATTACH_RETRY});
        // The retry of the other behaviour is noted first, and the abort then takes that record
        // away together with its own.
        k.plain.answer("attach", {BR_ATTACH_ABORT});
        Object *o = k.withBehaviours({"tree-plain", "tree-other"});
        EXPECT_EQ(k.other.count("attach", o), 1);
        EXPECT_EQ(k.plain.count("attach", o), 1);
        EXPECT_TRUE(k.scene->pendingAttach.empty());
        EXPECT_EQ(k.errors.count(":'tree-other' for object:["), 1) << "the dropped retry is reported";
      }},
    {"a behaviour that always aborts ends the pass, asked once",
      [](Kit &k) {
        k.plain.answerAlways("attach", BR_ATTACH_ABORT);
        Object *o = k.withBehaviours({"tree-plain"});
        // An abort is final: the record is dropped and not queued for another try.
        EXPECT_EQ(k.plain.count("attach", o), 1);
        EXPECT_TRUE(k.scene->pendingAttach.empty());
        bool changed = false;
        EXPECT_EQ(k.scene->processAttach(k.scene->pendingAttach, changed), 0);
      }},
    {"\"keep pending\" leaves the record in its list",
      [](Kit &k) {
        // A list of its own shows that the record stays where it was and is not moved to the
        // scene's pending list.
        Tab<AttachRecord> list;
        Object *o = add_child(*k.scene, k.scene->root, "box");
        list.push_back(AttachRecord{o, &k.plain, 0});
        k.plain.answer("attach", {BR_ATTACH_KEEP});
        bool changed = false;
        EXPECT_EQ(k.scene->processAttach(list, changed), BR_ATTACH_KEEP);
        EXPECT_EQ(list.size(), 1);
        EXPECT_TRUE(k.scene->pendingAttach.empty());
        // The one scripted answer is used up, so the behaviour now gives its default, attaches,
        // and the list empties.
        EXPECT_EQ(k.scene->processAttach(list, changed), 0);
        EXPECT_TRUE(list.empty());
        EXPECT_TRUE(changed);
      }},
    {"a record still pending is reported when its object goes",
      [](Kit &k) {
        k.plain.answerAlways("attach", BR_ATTACH_RETRY);
        Object *o = k.withBehaviours({"tree-plain"});
        bool changed = false;
        // Adds one try to the one made by the helper, hence the 2 in the report.
        k.scene->processAttach(k.scene->pendingAttach, changed);
        ASSERT_EQ(k.scene->pendingAttach.size(), 1);
        // The removal has to drop the record, which names the object being removed.
        ASSERT_TRUE(k.scene->removeChildAt(k.scene->root, k.scene->indexOfChild(k.scene->root, o)));
        EXPECT_TRUE(k.scene->pendingAttach.empty());
        EXPECT_TRUE(k.errors.has(" 2 times"));
      }},
    {"notifyAncestors climbs to the root and stops at the first taker unless told all",
      [](Kit &k) {
        Object *p = k.withBehaviours({"tree-plain"});
        Object *c = k.withBehaviours({"tree-other"}, p);
        // The numbers 5, 6 and 7 simply tell the calls apart. Nobody takes this first event, so
        // the child and its parent both receive it.
        k.scene->notifyAncestors(c, 5, false);
        EXPECT_EQ(k.other.count("onEvent", c), 1);
        EXPECT_EQ(k.plain.count("onEvent", p), 1);
        k.other.answerAlways("onEvent", BR_TAKEN);
        k.scene->notifyAncestors(c, 6, false);
        EXPECT_EQ(k.plain.count("onEvent", p), 1) << "stopped at the child";
        // Told to reach all, it climbs past the child although the child still takes the event, so
        // the parent's count goes from 1 to 2.
        k.scene->notifyAncestors(c, 7, true);
        ASSERT_EQ(k.plain.count("onEvent", p), 2);
        vxgui_test::BhvCall last = k.plain.callsOf("onEvent").back();
        EXPECT_EQ(last.a, EV_CLOSE_POPUP);
        EXPECT_EQ(last.b, 7);
        // The origin is the object that the climb began at, not the one being told.
        EXPECT_EQ(last.other, c);
      }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // Built inside the loop, so it is gone before the next one installs behaviours under the same
    // names.
    Kit k;
    c.run(k);
  }
}

TEST(GuiTree, UnregisteringABehaviourStripsEveryObjectThatUsesIt)
{
  Kit k;
  Object *a = k.withBehaviours({"tree-plain", "tree-other"});
  Object *b = k.withBehaviours({"tree-other"});
  // Not part of the tree, so a walk from the root would miss it. Registering it with the scene
  // below is what lets the unregistering find it.
  Object *floating = k.scene->createObject(nullptr);
  set_own(floating, {{"behaviour", "tree-plain"}});
  k.scene->registerObject(floating);
  // Applied by itself, as applying from the root does not reach it.
  floating->applyProps(true, false);
  ASSERT_EQ(floating->behaviours.size(), 1);
  EXPECT_TRUE(unregister_behaviour(&k.plain));
  EXPECT_TRUE(a->behaviours.empty()) << "an object that used it loses all its behaviours";
  // The other behaviour is still registered, yet it is detached from this object too.
  EXPECT_EQ(k.other.count("detach", a), 1);
  // Never used the removed behaviour, so it keeps its own.
  EXPECT_EQ(b->behaviours.size(), 1);
  EXPECT_TRUE(floating->behaviours.empty());
  // A second removal finds nothing and says so.
  EXPECT_FALSE(unregister_behaviour(&k.plain));
  // Puts the behaviour back, which also shows that the name is free again after the removal.
  EXPECT_TRUE(k.plain.install());
}
