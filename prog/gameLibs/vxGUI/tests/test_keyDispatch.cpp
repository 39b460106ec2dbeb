// Keys and pad buttons: the focus on hover, keys climbing to the ancestors, the Tab walk and
// its bound, and pad buttons over an object that takes them.
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestInput.h>
#include <guiTestJoystick.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vxgui;
using vxgui_test::add_input_box;
using vxgui_test::PropText;
using vxgui_test::TestBehaviour;

namespace
{
class GuiKeyDispatch : public ::testing::Test
{
protected:
  void SetUp() override
  {
    register_prop_names();
    // The behaviours are installed before any test creates a box, because boxes refer to them by
    // name. "ignore" gets no standing answer here, unlike the other two, so keys pass through it
    // to an ancestor.
    for (TestBehaviour *b : {&keys, &ignore, &pad})
      ASSERT_TRUE(b->install());
    keys.answerAlways("onKey", BR_TAKEN);
    pad.answerAlways("onJoystick", BR_TAKEN);
    scene = std::make_unique<ObjScene>(nullptr, 1 << 16);
    // The scene is given the addresses of these recorders. They are declared before it and
    // TearDown destroys it first, so they outlive it.
    scene->userEventNotify = &events;
    scene->inputCallback = &input;
    scene->resetRoot();
  }
  void TearDown() override { scene.reset(); }

  // A null parent means the scene's root. Boxes are 20 by 20, which decides the pointer positions
  // the tests use.
  Object *box(Object *parent, int x, int y, std::initializer_list<const char *> bhv,
    std::initializer_list<PropText> props = {})
  {
    return add_input_box(*scene, parent ? parent : scene->root, "box", x, y, 20, 20, bhv, props);
  }
  // Type 4 is a press and 5 a release. The zero-length act follows the event, so the checks see
  // the state after both.
  void key(int type, int k)
  {
    scene->onKbdEvent(type, k, 0, 0);
    scene->act(0);
  }
  // Event type 0 is a pointer move with no button held.
  void move(int x, int y)
  {
    scene->onMouseEvent(0, 0, x, y, 0);
    scene->act(0);
  }
  int focusEvents(Object *o) const
  {
    int n = 0;
    // Counts focus events for this object alone, so a second selection of it would show up as 2.
    for (const auto &e : events.events)
      n += e.id == EV_SET_FOCUS && e.obj == o;
    return n;
  }

  vxgui_test::UserEventRecorder events;
  vxgui_test::InputRecorder input;
  TestBehaviour keys{"dispatch-keys", BM_KEY_DOWN | BM_KEY_UP};
  TestBehaviour ignore{"dispatch-ignore", BM_KEY_DOWN | BM_KEY_UP};
  TestBehaviour pad{"dispatch-pad", BM_JOYSTICK};
  std::unique_ptr<ObjScene> scene;
};

// The tag of the selected object after each Tab.
std::vector<std::string> tab_walk(ObjScene &s, bool backwards, int steps)
{
  std::vector<std::string> v;
  for (int i = 0; i < steps; i++)
  {
    s.moveFocusByTab(backwards);
    // "-" stands for no selection, which keeps the result one entry per step even when the walk
    // finds nothing.
    v.push_back(s.selObj ? s.selObj->ownProps().getStr(PROP_ID) : "-");
  }
  return v;
}
} // namespace

TEST_F(GuiKeyDispatch, TheFocusFollowsTheHoverForKeys)
{
  // Both boxes lie under the pointer in each case. They differ only in which of them has
  // focus-on-hover, and so in where the first key should go.
  struct Case
  {
    const char *what;
    bool outerWants, innerWants;
    int target; // 0 none, 1 outer, 2 inner
  } cases[] = {
    {"both want it: the outer one gets it", true, true, 1},
    {"only the inner one: found below the hovered object; later keys need no new selection", false, true, 2},
    {"neither: the key goes to the selection (none)", false, false, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // The cases share one scene. The last one expects no selection, so the object selected by the
    // case before it must not carry over.
    scene->resetRoot();
    events.events.clear();
    keys.clearCalls();
    input.events.clear();
    std::initializer_list<PropText> yes = {{"focus-on-hover", "yes"}}, none = {};
    Object *outer = box(nullptr, 0, 0, {"dispatch-keys"}, c.outerWants ? yes : none);
    Object *inner = box(outer, 5, 5, {"dispatch-keys"}, c.innerWants ? yes : none);
    scene->render();
    // The point 10 10 is inside both boxes. The inner one is hovered, and the outer one, as its
    // ancestor, is still a candidate for the focus.
    move(10, 10);
    ASSERT_TRUE(scene->isHovered(inner));
    ASSERT_TRUE(scene->isHoverFocusCandidate(outer));
    Object *want = c.target == 1 ? outer : c.target == 2 ? inner : nullptr;
    // Looks up the target before any key has been sent. The key below must then select this same
    // object.
    EXPECT_EQ(scene->findHoverFocusTarget(), want);
    key(4, 30);
    EXPECT_EQ(scene->selObj, want);
    if (want)
    {
      EXPECT_EQ(focusEvents(want), 1);
      EXPECT_EQ(keys.count("onKey", want), 1) << "the first key goes to it";
      EXPECT_FALSE(scene->isHoverFocusCandidate(want)) << "its candidate mark is used up";
    }
    if (c.target == 2)
    {
      // The object is selected by now, so this key reaches it without another focus event and the
      // handler's count goes from 1 to 2.
      key(4, 31);
      EXPECT_EQ(focusEvents(want), 1) << "later keys need no new selection";
      EXPECT_EQ(keys.count("onKey", want), 2);
    }
    if (!want)
    {
      // With no target and no selection the key still isn't lost: the scene's input callback
      // receives it once.
      EXPECT_EQ(input.events.size(), 1u) << "nobody: the callback";
    }
  }

  // A blocked object does not take the focus on hover.
  scene->resetRoot();
  Object *o = box(nullptr, 0, 0, {"dispatch-keys"}, {{"focus-on-hover", "yes"}});
  scene->render();
  move(10, 10);
  // A non-zero modalCounter blocks the object, so the key finds no target and the selection stays
  // null. Once it is back to 0 the existing hover is enough, with no new move, for takeKeyTarget
  // to return the object.
  o->modalCounter = 1;
  EXPECT_FALSE(scene->wantsFocusOnHover(o));
  key(4, 30);
  EXPECT_EQ(scene->selObj, nullptr);
  o->modalCounter = 0;
  EXPECT_TRUE(scene->wantsFocusOnHover(o));
  EXPECT_EQ(scene->takeKeyTarget(), o);
}

TEST_F(GuiKeyDispatch, KeysClimbToTheAncestorsUntilAHiddenOne)
{
  // A chain of three, with the selected box deepest: edit and parent ignore keys and grand takes
  // them. One press should therefore be seen once by each of them, and the callback should get
  // nothing.
  Object *grand = box(nullptr, 0, 0, {"dispatch-keys"});
  Object *parent = box(grand, 0, 0, {"dispatch-ignore"});
  Object *edit = box(parent, 0, 0, {"dispatch-ignore"});
  scene->selectObject(edit, false, false);
  key(4, 30);
  EXPECT_EQ(ignore.count("onKey", edit), 1);
  EXPECT_EQ(ignore.count("onKey", parent), 1);
  EXPECT_EQ(keys.count("onKey", grand), 1) << "an ancestor takes what the edit ignores";
  EXPECT_TRUE(input.events.empty());
  key(5, 30);
  EXPECT_EQ(keys.count("onKey", grand), 2) << "and the release";

  ignore.clearCalls();
  keys.clearCalls();
  // setStateBits takes the bits to set, then the bits to clear. Setting OS_HIDE directly hides the
  // parent and leaves the selection where it was, so the walk starts at the edit but cannot pass
  // the parent.
  parent->setStateBits(OS_HIDE, 0); // the parent alone hidden, the edit still selected
  key(4, 30);
  EXPECT_EQ(ignore.count("onKey", edit), 1);
  EXPECT_EQ(ignore.count("onKey", parent), 0) << "the walk ends at the hidden parent";
  EXPECT_EQ(keys.count("onKey"), 0);
  ASSERT_EQ(input.events.size(), 1u);

  // A non-zero answer that is not "taken" ends the walk too.
  input.events.clear();
  parent->setStateBits(0, OS_HIDE);
  // The edit is asked first and answers BR_STOP. Grand would have taken the key but is not asked,
  // and since the key doesn't count as taken, the callback gets it.
  ignore.answer("onKey", {BR_STOP});
  key(4, 31);
  EXPECT_EQ(keys.count("onKey"), 0);
  EXPECT_EQ(input.events.size(), 1u);
}

TEST_F(GuiKeyDispatch, TabWalksTheTabStopsAndWraps)
{
  std::initializer_list<PropText> stop = {{"tabStop", "yes"}};
  Object *a = box(nullptr, 0, 0, {}, stop);
  Object *b = box(nullptr, 0, 0, {}, stop);
  Object *c = box(nullptr, 0, 0, {}, stop);
  Object *plain = box(nullptr, 0, 0, {});
  // The ids are what tab_walk reports. P has no tabStop and so must never appear in the results.
  for (auto [o, id] : {std::pair{a, "A"}, {b, "B"}, {c, "C"}, {plain, "P"}})
    o->setProp(PROP_ID, id);
  b->setProp(PROP_DISPLAY, "hide");
  b->markForApply();
  b->applyProps(true, false);
  ASSERT_TRUE(b->isHidden());
  // From no selection the walk goes to A, passes the hidden B to C, then passes P, wraps round and
  // is at A again.
  EXPECT_EQ(tab_walk(*scene, false, 3), (std::vector<std::string>{"A", "C", "A"})) << "the hidden B skipped, wrapped";
  scene->selectObject(c, false, false);
  // Backwards from C the walk skips B and reaches A, then wraps past P to C.
  EXPECT_EQ(tab_walk(*scene, true, 2), (std::vector<std::string>{"A", "C"})) << "Shift Tab over the hidden sibling";

  // Inside a window the walk wraps within it.
  Object *win = box(nullptr, 0, 0, {}, {{"application-window", "yes"}});
  Object *x = box(win, 0, 0, {}, stop);
  Object *y = box(win, 0, 0, {}, stop);
  x->setProp(PROP_ID, "X");
  y->setProp(PROP_ID, "Y");
  ASSERT_TRUE(win->stateFlags() & OS_APPLICATION_WINDOW);
  scene->selectObject(y, false, false);
  EXPECT_EQ(tab_walk(*scene, false, 3), (std::vector<std::string>{"X", "Y", "X"}));
  // The last argument makes the search skip the children of the starting object.
  EXPECT_EQ(scene->nextTabObject(false, x, true), y) << "stay out of the children, go to the sibling";

  // The wrap lands on the first child that can take the focus, not on a hidden one.
  scene->resetRoot();
  Object *hidden = box(nullptr, 0, 0, {}, stop);
  Object *first = box(nullptr, 0, 0, {}, stop);
  Object *last = box(nullptr, 0, 0, {}, stop);
  // Hides the first child, so a wrap that simply took the root's first child would land on an
  // object that cannot have the focus.
  hidden->setStateBits(OS_HIDE, 0);
  scene->selectObject(last, false, false);
  scene->moveFocusByTab(false);
  EXPECT_EQ(scene->selObj, first);
  EXPECT_EQ(scene->nextTabObject(true, first, false), last) << "backwards from the first: the last";
}

TEST_F(GuiKeyDispatch, TabFromAFieldOfAHiddenPanelGoesToWhatIsShown)
{
  // A sign-in panel (a window of its own) hidden while its password field had the focus, and
  // the view shown beside it: Tab walks the shown view's stops, never the hidden fields, also
  // when the walk passes the hidden window by.
  std::initializer_list<PropText> stop = {{"tabStop", "yes"}};
  // The panel confines the walk as long as it is shown. Once it is hidden, the walk that starts
  // inside it has to leave it.
  Object *panel = box(nullptr, 0, 0, {}, {{"application-window", "yes"}});
  Object *login = box(panel, 0, 0, {}, stop);
  Object *password = box(panel, 0, 0, {}, stop);
  Object *view = box(nullptr, 0, 0, {});
  Object *signOut = box(view, 0, 0, {}, stop);
  Object *play = box(view, 0, 0, {}, stop);
  Object *disabled = box(view, 0, 0, {}, stop);
  for (auto [o, id] :
    {std::pair{login, "login"}, {password, "password"}, {signOut, "signOut"}, {play, "play"}, {disabled, "disabled"}})
    o->setProp(PROP_ID, id);
  // A disabled object is passed over even though it is a tab stop, so the walk wraps from play to
  // signOut.
  disabled->setStateBits(OS_DISABLED, 0);
  scene->selectObject(password, false, false);
  panel->setProp(PROP_DISPLAY, "hide");
  panel->markForApply();
  panel->applyProps(true, false);
  ASSERT_TRUE(panel->isHidden());
  EXPECT_EQ(tab_walk(*scene, false, 3), (std::vector<std::string>{"signOut", "play", "signOut"}));
  // Puts the focus back on the hidden field, because the forward walk has moved it. Backwards from
  // there the disabled box is skipped again, so play comes first.
  scene->selectObject(password, false, false);
  EXPECT_EQ(tab_walk(*scene, true, 2), (std::vector<std::string>{"play", "signOut"})) << "Shift Tab too";

  // Nothing shown to go to: the focus leaves the hidden field rather than stay in it.
  view->setProp(PROP_DISPLAY, "hide");
  view->markForApply();
  view->applyProps(true, false);
  // Both the panel and the view are hidden now, so no stop is left for the walk and the selection
  // becomes null.
  scene->selectObject(login, false, false);
  scene->moveFocusByTab(false);
  EXPECT_EQ(scene->selObj, nullptr);
}

TEST_F(GuiKeyDispatch, TheWalkWithoutATabStopEndsAfterAThousandSteps)
{
  // None of the children is a tab stop, so no step can end the walk early and the step limit
  // decides where it stops.
  std::vector<Object *> kids;
  for (int i = 0; i < 7; i++)
    kids.push_back(box(nullptr, 0, 0, {}));
  // The walk cycles root's seven children: step k reaches child (k - 1) mod 7.
  scene->moveFocusByTab(false);
  // After 1000 steps the walk is at child 999 mod 7. As 999 is 142 * 7 + 5, that is index 5, the
  // sixth box.
  EXPECT_EQ(scene->selObj, kids[999 % 7]);
  // Clears the selection so that moveFocusSteps starts from nothing, as the walk above did, and
  // can be held to the same result.
  scene->selectObject(nullptr, false, false);
  scene->moveFocusSteps(false);
  EXPECT_EQ(scene->selObj, kids[999 % 7]);

  // A walk that comes back to where it started stops there.
  scene->resetRoot();
  Object *only = box(nullptr, 0, 0, {});
  scene->selectObject(only, false, false);
  // The only child's next object is itself, so the search returns the starting object although it
  // is no tab stop.
  EXPECT_EQ(scene->nextTabObject(false, only, false), only);
  scene->moveFocusByTab(false);
  EXPECT_EQ(scene->selObj, only);
}

TEST_F(GuiKeyDispatch, APadButtonReachesTheObjectUnderThePointer)
{
  vxgui_test::FakeJoystickDriver drv;
  drv.install();
  vxgui_test::FakeJoystick joy("pad", "1:2", 16, 0);
  // The driver and the pads are locals, while the joystick list is process-wide and refers to the
  // pads. That is why release_key_names is called again at the end of the test.
  drv.add(&joy);
  drv.setDefaultJoystick(&joy);
  release_key_names();
  init_joystick_input(JOY_INIT_DEFAULT_MAPPING, nullptr);
  Object *focused = box(nullptr, 0, 0, {"dispatch-pad"});
  Object *under = box(nullptr, 100, 0, {"dispatch-pad"});
  scene->selectObject(focused, false, false);
  scene->render();
  // The box "under" spans x 100 to 120, so the pointer is over it while the selection stays on the
  // other box.
  move(110, 10);
  joy.press(12);
  // Compares the pad's state with the last one seen and raises an event for the button that
  // changed. The act after it completes the delivery.
  on_joystick_state_changed(scene.get(), &joy);
  scene->act(0);
  ASSERT_EQ(pad.count("onJoystick", under), 1);
  EXPECT_EQ(pad.count("onJoystick", focused), 0);
  EXPECT_EQ(pad.callsOf("onJoystick")[0].a, 12);
  EXPECT_EQ(pad.callsOf("onJoystick")[0].b, 0) << "a press";

  // Away from it, the focused object gets it.
  move(300, 300);
  joy.press(12, false);
  on_joystick_state_changed(scene.get(), &joy);
  scene->act(0);
  EXPECT_EQ(pad.count("onJoystick", focused), 1);
  EXPECT_EQ(pad.callsOf("onJoystick").back().b, 1) << "a release";

  // A pad that is not the default one is never dispatched.
  vxgui_test::FakeJoystick second("pad2", "3:4", 16, 0);
  drv.add(&second);
  // Index 1 equals the number of pads already listed, which is what makes the new one be added.
  register_joystick(&second, 1, JOY_INIT_DEFAULT_MAPPING, nullptr);
  pad.clearCalls();
  input.events.clear();
  second.press(12);
  on_joystick_state_changed(scene.get(), &second);
  scene->act(0);
  EXPECT_EQ(pad.count("onJoystick"), 0);
  ASSERT_EQ(input.events.size(), 1u);
  // The callback sees the press as type 9, with y telling whether the pad is the default one. The
  // pad behaviour is not called, although an object that takes pad buttons is selected.
  EXPECT_EQ(input.events[0].type, 9);
  EXPECT_EQ(input.events[0].y, 0) << "not the default";
  // Button bit 12 belongs to JB_A in the default mapping, so the second pad's own button state has
  // it down.
  EXPECT_TRUE(is_joystick_virtual_button_down(1, JB_A)) << "its GUI buttons are kept all the same";
  release_key_names();
}
