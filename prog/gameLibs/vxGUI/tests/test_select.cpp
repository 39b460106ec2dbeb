// Selection and modality as the input dispatch uses them: the focus chain, windows brought to
// the front, notices stopped by 10, disabling through an ancestor, the shortcut and access-key
// walks, and modal windows that give the selection back.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestKit.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vxgui;
using vxgui_test::add_child;
using vxgui_test::set_own;
using vxgui_test::TestBehaviour;

namespace
{
// Fixture with a new scene for each test. The recorders and behaviours are plain members that the
// scene reaches through raw pointers or by name, so they are declared before the scene and outlive
// it.
class GuiSelect : public ::testing::Test
{
protected:
  void SetUp() override
  {
    register_prop_names();
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs with a behaviour
    // that did not install.
    for (TestBehaviour *b : {&focus, &keys})
      ASSERT_TRUE(b->install());
    scene = std::make_unique<ObjScene>(nullptr, 1 << 16);
    scene->errorHandler = &errors;
    scene->userEventNotify = &events;
    scene->resetRoot();
  }
  // Destroys the scene while the recorders it points to still exist.
  void TearDown() override { scene.reset(); }

  // A null parent means the root. The behaviour names are set first and applied afterwards, so the
  // returned object already has them in effect.
  Object *obj(Object *parent, std::initializer_list<const char *> bhv = {})
  {
    Object *o = add_child(*scene, parent ? parent : scene->root, "box");
    for (const char *b : bhv)
      set_own(o, {{"behaviour", b}});
    o->applyProps(true, false);
    return o;
  }
  static bool chain(const Object *o) { return o->dynProps.cssState & CS_FOCUS_CHAIN; }

  vxgui_test::ErrorRecorder errors;
  vxgui_test::UserEventRecorder events;
  TestBehaviour focus{"select-focus", BM_FOCUS_GOT | BM_FOCUS_LOST};
  TestBehaviour keys{"select-keys", BM_SHORTCUT | BM_ACCESS_KEY};
  std::unique_ptr<ObjScene> scene;
};
} // namespace

// The tree is root > g > {p > a, s}. Selecting s after a must clear the chain bit on a and p, set
// it on s, and leave g and the root as they were.
TEST_F(GuiSelect, TheFocusChainMovesToASiblingOfTheParent)
{
  Object *g = obj(nullptr);
  Object *p = obj(g);
  Object *a = obj(p);
  Object *s = obj(g);
  scene->selectObject(a, true, true);
  for (Object *o : {a, p, g, scene->root})
    EXPECT_TRUE(chain(o));
  // The second argument of setStateBits clears bits. With the marks of the first selection gone,
  // an OS_APPLY_NEEDED found later comes from selecting s.
  for (Object *o : {a, p, g, s})
    o->setStateBits(0, OS_APPLY_NEEDED);
  scene->selectObject(s, true, true);
  EXPECT_FALSE(chain(a));
  EXPECT_FALSE(chain(p));
  EXPECT_TRUE(chain(s));
  EXPECT_TRUE(chain(g)) << "the common ancestor keeps its bit";
  EXPECT_TRUE(chain(scene->root));
  EXPECT_TRUE(a->stateFlags() & OS_APPLY_NEEDED);
  EXPECT_TRUE(p->stateFlags() & OS_APPLY_NEEDED);
  EXPECT_FALSE(g->stateFlags() & OS_APPLY_NEEDED) << "nothing changed on the common ancestor";
  EXPECT_FALSE(a->stateFlags() & OS_SELECTED);
  EXPECT_TRUE(s->stateFlags() & OS_SELECTED);
}

TEST_F(GuiSelect, AnApplicationWindowComesToTheFrontOnce)
{
  Object *win = obj(nullptr);
  Object *inside = obj(win);
  Object *other = obj(win);
  Object *after = obj(nullptr);
  // Set after the tree is built and before the first selection, since the selection is what looks
  // for the flag up the chain. win starts as child 0 with after behind it, so it has to move.
  win->setStateBits(OS_APPLICATION_WINDOW, 0);
  scene->selectObject(inside, true, true);
  ASSERT_EQ(scene->root->children.size(), 2);
  EXPECT_EQ(scene->root->children[1], win);
  EXPECT_EQ(scene->root->children[0], after);
  scene->selectObject(other, true, true);
  EXPECT_EQ(scene->root->children[1], win) << "already at the end";
  EXPECT_EQ(scene->root->children[0], after);
  EXPECT_EQ(win->children[0], inside) << "the window's own children stay";

  // Puts the window back at the start by hand, so the next call alone has to move it. other is a
  // child of win, which shows that the search runs upwards from the object it is given.
  ASSERT_EQ(scene->root->takeChildAt(1), win);
  scene->root->insertChildAt(0, win);
  scene->bringWindowsToFront(other);
  EXPECT_EQ(scene->root->children[1], win);
}

// Both parent and child carry the focus behaviour, so the number of calls on the parent tells
// whether the walk went past the child. The second argument of selectObject turns the notices on.
TEST_F(GuiSelect, SelectionNoticesAndFlags)
{
  Object *p = obj(nullptr, {"select-focus"});
  Object *a = obj(p, {"select-focus"});
  scene->selChanged = 0;
  scene->selectObject(a, false, false);
  EXPECT_TRUE(scene->selChanged) << "an object without notify";
  scene->selChanged = 0;
  scene->selectObject(nullptr, false, false);
  EXPECT_FALSE(scene->selChanged) << "null does not count";

  struct Case
  {
    const char *what;
    int answer;      // of the focus notices
    int parentCalls; // notices on the parent
  } cases[] = {{"10 stops the walk at the object", BR_HANDLED, 0}, {"anything else goes on", BR_TAKEN, 1}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // Deselecting first makes the next selection a real change. The calls are cleared after that,
    // so the counts below cover one selection.
    scene->selectObject(nullptr, false, false);
    focus.clearCalls();
    focus.answerAlways("onFocusNotify", c.answer);
    scene->selectObject(a, true, false);
    EXPECT_EQ(focus.count("onFocusNotify", a), 1);
    EXPECT_EQ(focus.count("onFocusNotify", p), c.parentCalls);
    focus.clearCalls();
    // With true the walk sends the lost notice, as the recorded BM_FOCUS_LOST shows, and it
    // follows the same stopping rule as the got notice.
    scene->notifyFocusChain(a, true);
    EXPECT_EQ(focus.count("onFocusNotify", p), c.parentCalls);
    ASSERT_FALSE(focus.calls.empty());
    EXPECT_EQ(focus.calls[0].a, int(BM_FOCUS_LOST));
  }
  focus.clearCalls();
  // The last pass of the loop leaves a selected, so this call has a selection to take away.
  scene->notifyLostFocus(a);
  EXPECT_FALSE(a->stateFlags() & OS_SELECTED);
  EXPECT_EQ(focus.count("onFocusNotify", a), 1);
}

// Two separate bits hold the disabled state: one for the object itself, one for its ancestor. The
// last argument of setObjectDisabled picks the bit, and the object is enabled again when both are
// clear.
TEST_F(GuiSelect, DisablingThroughAnAncestorAndEnablingAgain)
{
  Object *a = obj(nullptr);
  scene->setObjectDisabled(a, false, true);
  EXPECT_TRUE(a->stateFlags() & OS_DISABLED_BY_ANCESTOR);
  scene->setObjectDisabled(a, false, false);
  EXPECT_TRUE(a->stateFlags() & OS_DISABLED);
  // Clears the mark left by disabling, so the check below sees just what the enabling call does.
  a->setStateBits(0, OS_APPLY_NEEDED);
  scene->setObjectDisabled(a, true, false);
  EXPECT_FALSE(a->stateFlags() & OS_DISABLED);
  EXPECT_TRUE(a->stateFlags() & OS_DISABLED_BY_ANCESTOR) << "still disabled through the ancestor";
  EXPECT_FALSE(a->stateFlags() & OS_APPLY_NEEDED) << "not re-applied in that call";
  scene->setObjectDisabled(a, true, true);
  EXPECT_FALSE(a->isDisabled());
  EXPECT_TRUE(a->stateFlags() & OS_APPLY_NEEDED);
}

TEST_F(GuiSelect, ShortcutsAndAccessKeysSkipDisabledAndBlockedObjects)
{
  Object *p = obj(nullptr, {"select-keys"});
  Object *a = obj(p, {"select-keys"});
  Object *tree = obj(nullptr, {"select-keys"});
  Object *leaf = obj(tree, {"select-keys"});
  keys.answerAlways("onShortcut", BR_TAKEN);
  scene->selectObject(a, false, false);
  // The walk starts at a, which is selected but disabled, so the shortcut has to climb to p.
  scene->setObjectDisabled(a, false, false);
  int res = 0;
  EXPECT_TRUE(scene->dispatchShortcut(a, 3, 1, &res));
  EXPECT_EQ(keys.count("onShortcut", a), 0) << "disabled: skipped";
  ASSERT_EQ(keys.count("onShortcut", p), 1) << "its enabled parent takes it";
  EXPECT_EQ(keys.callsOf("onShortcut")[0].a, 3);
  EXPECT_EQ(keys.callsOf("onShortcut")[0].b, 1);
  EXPECT_EQ(res, BR_TAKEN);
  // Set by hand to imitate a modal window. Now a is disabled and p is blocked, so nobody is left
  // to take the shortcut and the call returns false.
  p->modalCounter = 1;
  EXPECT_FALSE(scene->dispatchShortcut(a, 3, 1, nullptr)) << "blocked: skipped too";
  p->modalCounter = 0;

  // Access keys: the first object's chain, then the second's subtree children first.
  keys.clearCalls();
  // Answers are handed out in call order: two refusals, then a taker. The walk therefore has to
  // reach three objects before it ends, which exposes its order: p, then leaf, then tree.
  keys.answer("onAccessKey", {0, 0, BR_TAKEN});
  EXPECT_TRUE(scene->dispatchAccessKey(p, tree, 5, 0, nullptr));
  std::vector<Object *> order;
  for (const auto &c : keys.callsOf("onAccessKey"))
    order.push_back(c.obj);
  EXPECT_EQ(order, (std::vector<Object *>{p, leaf, tree}));
  keys.clearCalls();
  scene->setObjectDisabled(tree, false, false);
  EXPECT_FALSE(scene->dispatchAccessKey(nullptr, tree, 5, 0, nullptr)) << "a disabled subtree takes nothing";
  // Counted over all objects, so leaf was not asked either, although the call disabled its parent.
  EXPECT_EQ(keys.count("onAccessKey"), 0);
}

// w2 lies inside w1. Opening both saves x and then f1. Closing w2 first pops f1, then x. Closing
// w1 first drops one entry and leaves f2 selected; closing w2 then goes back to x, not to f1,
// which belongs to the closed window.
TEST_F(GuiSelect, ModalWindowsGiveTheSelectionBack)
{
  struct Case
  {
    const char *what;
    bool innerFirst; // close the second window first
  } cases[] = {{"closed in reverse order", true}, {"the first closed while the second blocks it", false}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // Each case builds its own tree, so counters and selection do not carry over from the one
    // before.
    scene->resetRoot();
    Object *x = obj(nullptr);
    Object *w1 = obj(nullptr);
    Object *f1 = obj(w1);
    Object *w2 = obj(w1);
    Object *f2 = obj(w2);
    scene->selectObject(x, true, true);
    scene->beginModal(w1, f1);
    EXPECT_EQ(scene->selObj, f1);
    EXPECT_EQ(scene->modalDepth, 1);
    EXPECT_GT(x->modalCounter, 0);
    scene->beginModal(w2, f2);
    EXPECT_EQ(scene->selObj, f2);
    EXPECT_EQ(scene->modalDepth, 2);
    // f1 is inside w1 but outside w2, so the second window blocks it.
    EXPECT_GT(f1->modalCounter, 0);
    EXPECT_EQ(scene->savedSelStack.size(), 2);
    if (c.innerFirst)
    {
      scene->endModal(w2);
      EXPECT_EQ(scene->selObj, f1) << "the selection from before the second window";
      scene->endModal(w1);
    }
    else
    {
      scene->endModal(w1);
      EXPECT_EQ(scene->selObj, f2) << "a blocked window restores nothing";
      EXPECT_EQ(scene->savedSelStack.size(), 1);
      scene->endModal(w2);
    }
    EXPECT_EQ(scene->selObj, x) << "the selection from before the first window";
    EXPECT_EQ(scene->modalDepth, 0);
    EXPECT_TRUE(scene->savedSelStack.empty());
    // The counter is back at zero, so in either closing order the two endModal calls undo what the
    // two beginModal calls added.
    EXPECT_EQ(x->modalCounter, 0);
  }

  // Nothing selected before: the window closes to no selection.
  scene->resetRoot();
  scene->selectObject(nullptr, false, false);
  Object *w = obj(nullptr);
  // A second object outside the window, which must not become selected when the window closes.
  obj(nullptr);
  scene->beginModal(w, nullptr);
  // No selection is saved as -1 rather than skipped, so each beginModal still has an entry for its
  // endModal.
  EXPECT_EQ(scene->savedSelStack.back(), -1);
  scene->endModal(w);
  EXPECT_EQ(scene->selObj, nullptr);
}
