// Notifications, object events and modal counters.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestKit.h>

#include <gtest/gtest.h>

#include <memory>

using namespace vxgui;
using vxgui_test::add_child;
using vxgui_test::set_own;
using vxgui_test::TestBehaviour;

namespace
{
// Builds a chain of four objects whose behaviours record their calls, so a test can tell which
// level heard a notice and in what order.
class GuiEvents : public ::testing::Test
{
protected:
  void SetUp() override
  {
    register_prop_names();
    // Behaviours must be installed before the objects that name them are applied.
    for (TestBehaviour *b : {&first, &second, &own})
      ASSERT_TRUE(b->install());
    scene->errorHandler = &errors;
    scene->userEventNotify = &events;
    scene->resetRoot();
    // root > grand > parent > child
    grand = with({"events-first", "events-second"}, scene->root);
    parent = with({"events-first"}, grand);
    child = with({"events-own"}, parent);
    // Building the tree may already have called the behaviours; the tests count from zero.
    first.clearCalls();
    second.clearCalls();
    own.clearCalls();
  }
  // Destroys the scene while the behaviours and recorders it points to still exist.
  void TearDown() override { scene.reset(); }

  Object *with(std::initializer_list<const char *> names, Object *under)
  {
    Object *o = add_child(*scene, under, "box");
    // Each pass adds another value under the same name, so grand ends up with both behaviours.
    // Their order matters: the first listed is asked first.
    for (const char *n : names)
      set_own(o, {{"behaviour", n}});
    o->applyProps(true, false);
    return o;
  }

  vxgui_test::ErrorRecorder errors;
  vxgui_test::UserEventRecorder events;
  // Only commands are asked for in the flags, yet this behaviour also receives onNotify and
  // onEvent.
  TestBehaviour first{"events-first", BM_COMMAND};
  TestBehaviour second{"events-second", BM_COMMAND};
  // The mouse flag lets the child hear the release of a captured press.
  TestBehaviour own{"events-own", BM_COMMAND | BM_MOUSE_LEFT};
  std::unique_ptr<ObjScene> scene = std::make_unique<ObjScene>(nullptr, 1 << 16);
  Object *grand = nullptr, *parent = nullptr, *child = nullptr;
};

// The command 20 values a behaviour saw on an object, in order.
std::vector<int> modal_commands(const TestBehaviour &b, const Object *o)
{
  std::vector<int> v;
  // One behaviour serves several objects, so its calls are filtered by object as well as by
  // command. The value kept is the counter sent with the command.
  for (const vxgui_test::BhvCall &c : b.callsOf("command"))
    if (c.obj == o && c.a == CMD_MODAL_CHANGED)
      v.push_back(c.c);
  return v;
}
} // namespace

TEST_F(GuiEvents, NotificationsClimbThroughNotifyLevelsAndStopAtHandled)
{
  child->sendNotify(7, 42);
  ASSERT_EQ(own.count("onNotify", child), 1) << "the sender's own behaviours first";
  EXPECT_EQ(first.count("onNotify", parent), 1) << "then the parent";
  EXPECT_EQ(first.count("onNotify", grand), 0);
  EXPECT_TRUE(errors.has(".sendNotify to ", REPORT_NOTE));

  first.clearCalls();
  // The number is how many ancestors to skip: 0 reaches the parent, 1 the grandparent.
  child->dynProps.setInt(PROP_NOTIFY, 1);
  first.answerAlways("onNotify", BR_HANDLED);
  child->sendNotify(8, 43);
  EXPECT_EQ(first.count("onNotify", parent), 0) << "one level further: the grandparent";
  ASSERT_EQ(first.count("onNotify", grand), 1);
  EXPECT_EQ(second.count("onNotify", grand), 0) << "the first that answers 10 stops the others";
  vxgui_test::BhvCall c = first.callsOf("onNotify")[0];
  EXPECT_EQ(c.other, child);
  EXPECT_EQ(c.a, 8);
  EXPECT_EQ(c.b, 43);

  // The child has three ancestors, so skipping five runs past the root.
  child->dynProps.setInt(PROP_NOTIFY, 5);
  first.clearCalls();
  child->sendNotify(9, 0);
  EXPECT_EQ(first.count("onNotify"), 0) << "a missing ancestor ends the climb with no target";
}

TEST_F(GuiEvents, DispatchFollowsNotifyAndTheModeFlags)
{
  struct Case
  {
    const char *what;
    const char *notify; // the child's own "notify", null for none
    int mode, user_event;
    int parent_calls, user_events, user_id;
  } cases[] = {
    {"\"~\" dispatches nothing, not even to the parent", "~", 0, -1, 0, 0, 0},
    {"\"!#\": the parent's behaviours only", "!#", 0, -1, 1, 0, 0},
    {"no notify: the parent and the user-event receiver, with the event id for -1", nullptr, 0, -1, 1, 1, EV_CLICK},
    {"a user event id of 30 is passed as 30", nullptr, 0, 30, 1, 1, 30},
    {"mode 2: the receiver only", "~", 2, -1, 0, 1, EV_CLICK},
    {"mode 1: the parent only", nullptr, 1, -1, 1, 0, 0},
  };
  // The rows show that the mode outranks the child's own "notify": with "~" and mode 2 the
  // receiver still gets the event, and mode 1 leaves it out even though no "notify" forbids it.
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    first.clearCalls();
    events.events.clear();
    // A null value removes what the previous row set.
    child->setProp(PROP_NOTIFY, c.notify);
    child->markForApply();
    child->applyProps(true, false);
    EXPECT_FALSE(child->dispatchEvent(EV_CLICK, 5, nullptr, nullptr, nullptr, c.mode, c.user_event));
    EXPECT_EQ(first.count("onEvent", parent), c.parent_calls);
    // ASSERT, because the first event is read below whenever one is expected.
    ASSERT_EQ(int(events.events.size()), c.user_events);
    if (c.user_events)
    {
      EXPECT_EQ(events.events[0].id, c.user_id);
      EXPECT_EQ(events.events[0].obj, child);
      EXPECT_EQ(events.events[0].extra, 5);
    }
  }
}

TEST_F(GuiEvents, HandledByAnyParentBehaviourStopsTheReceiver)
{
  first.answerAlways("onEvent", BR_TAKEN);
  // The second behaviour answers 0 after the first has taken the event; the later 0 must not
  // cancel the earlier answer.
  second.answerAlways("onEvent", 0);
  int arg = 0;
  EXPECT_TRUE(parent->dispatchEvent(EV_CHANGE_VALUE, 3, &arg));
  EXPECT_EQ(first.count("onEvent", grand), 1);
  EXPECT_EQ(second.count("onEvent", grand), 1) << "every behaviour is called before the answer counts";
  EXPECT_TRUE(events.events.empty());
  vxgui_test::BhvCall c = second.callsOf("onEvent")[0];
  EXPECT_EQ(c.other, parent) << "the sender";
  EXPECT_EQ(c.data, &arg);

  // From the root with mode 0 and no notify: no behaviour and no receiver.
  first.clearCalls();
  EXPECT_FALSE(scene->root->dispatchEvent(EV_CLICK, 0, nullptr));
  EXPECT_TRUE(events.events.empty());
  EXPECT_EQ(first.count("onEvent"), 0);

  // Own behaviours first with mode bit 4, and notifyBehaviours asks them all.
  own.answer("onEvent", {1, 0});
  child->dispatchEvent(EV_SELECT, 0, nullptr, nullptr, nullptr, 4);
  EXPECT_EQ(own.count("onEvent", child), 1);
  EXPECT_FALSE(child->notifyBehaviours(child, EV_SELECT, 0, nullptr));
  EXPECT_TRUE(grand->notifyBehaviours(child, EV_SELECT, 0, nullptr));
}

TEST_F(GuiEvents, ModalCountersBlockAroundTheWindow)
{
  Object *window = with({"events-own"}, parent);
  Object *sibling = with({"events-own"}, parent);
  Object *sib_child = with({"events-own"}, sibling);
  child->incModalCounter(); // already blocked once by an earlier window
  // Starts blocked, so that the 0 expected after enterModal shows the window's own block being
  // cleared and not merely left alone.
  window->modalCounter = 1;
  child->setCssStateBits(0x60000, 0);
  scene->selectObject(parent, false, false);
  ASSERT_EQ(scene->selObj, parent);
  own.clearCalls();
  first.clearCalls();

  // Raises the counter of the parent and of everything under it except the window: the child goes
  // from 1 to 2, the sibling and its child from 0 to 1.
  window->enterModal();
  EXPECT_EQ(window->modalCounter, 0) << "the window itself ends unblocked";
  EXPECT_EQ(parent->modalCounter, 1);
  EXPECT_EQ(child->modalCounter, 2) << "blocked twice";
  EXPECT_EQ(sibling->modalCounter, 1);
  EXPECT_EQ(sib_child->modalCounter, 1);
  EXPECT_EQ(scene->selObj, nullptr) << "the blocked parent loses the selection";
  EXPECT_EQ(modal_commands(first, parent), std::vector<int>{1});
  // The window hears the command once, with its final 0, and not with values in between.
  EXPECT_EQ(modal_commands(own, window), std::vector<int>{0});
  EXPECT_EQ(modal_commands(own, sib_child), std::vector<int>{1});

  // Takes back one level and no more. Because blocks are counted, the child keeps the one left by
  // the earlier window.
  window->leaveModal();
  EXPECT_EQ(parent->modalCounter, 0);
  EXPECT_EQ(child->modalCounter, 1) << "blocked once again";
  EXPECT_EQ(sibling->modalCounter, 0);
  EXPECT_EQ(window->modalCounter, 0);

  // A counter of 0 stays 0 but still hears command 20 with 0.
  own.clearCalls();
  // The decrement covers the whole subtree, so the sibling's child is told as well. Stopping at 0
  // keeps an extra decrement from cancelling a later block.
  sibling->decModalCounter();
  EXPECT_EQ(sibling->modalCounter, 0);
  EXPECT_EQ(modal_commands(own, sibling), std::vector<int>{0});
  EXPECT_EQ(modal_commands(own, sib_child), std::vector<int>{0});
}

TEST_F(GuiEvents, EnteringAModalWindowReleasesTheCapturedPress)
{
  Object *window = with({}, parent);
  // Set directly, as if a press on the child were still being held when the window opens.
  scene->capturedObj = child;
  window->enterModal();
  ASSERT_EQ(own.count("onMouseLeft", child), 1);
  EXPECT_EQ(own.callsOf("onMouseLeft")[0].c, 1) << "a release";
  // The child is blocked as well, so the release has to reach it as part of entering; otherwise it
  // would stay pressed.
  EXPECT_EQ(child->modalCounter, 1);
}

TEST_F(GuiEvents, ShortcutsRegisterChildrenFirst)
{
  own.clearCalls();
  first.clearCalls();
  // A single call on the parent covers its subtree, and each behaviour is called once for its
  // object.
  parent->registerShortcuts();
  ASSERT_EQ(own.count("registerShortcuts", child), 1);
  ASSERT_EQ(first.count("registerShortcuts", parent), 1);
  parent->unregisterShortcuts();
  EXPECT_EQ(own.count("unregisterShortcuts", child), 1);
  EXPECT_EQ(first.count("unregisterShortcuts", parent), 1);
}

TEST_F(GuiEvents, SelectionNoticesAndTheFocusChain)
{
  TestBehaviour watch("events-focus", BM_FOCUS_GOT | BM_FOCUS_LOST);
  ASSERT_TRUE(watch.install());
  Object *win = with({"events-focus"}, parent);
  Object *a = with({}, win);
  Object *b = with({}, win);
  win->setStateBits(OS_APPLICATION_WINDOW, 0);
  // Without a later sibling the window would already be last, and the check for coming to the
  // front would prove nothing.
  with({}, parent); // a sibling after the window
  scene->selectObject(a, true, true);
  EXPECT_EQ(scene->selObj, a);
  EXPECT_TRUE(a->dynProps.stateFlags & OS_SELECTED);
  EXPECT_TRUE(win->dynProps.cssState & CS_FOCUS_CHAIN);
  EXPECT_EQ(parent->children.back(), win) << "the application window comes to the front";
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_EQ(events.events[0].id, EV_SET_FOCUS);
  // Nothing was selected before, so there is a gain to report but no loss.
  EXPECT_EQ(watch.count("onFocusNotify"), 1);

  scene->selectObject(b, false, false);
  EXPECT_TRUE(scene->selChanged);
  EXPECT_FALSE(a->dynProps.cssState & CS_FOCUS_CHAIN);
  // Both objects sit under the window, so moving the selection between them clears the bit only
  // below it.
  EXPECT_TRUE(win->dynProps.cssState & CS_FOCUS_CHAIN) << "the common ancestor keeps its bit";
  EXPECT_FALSE(a->dynProps.stateFlags & OS_SELECTED);
  EXPECT_EQ(events.events.size(), 1u) << "no event without notify";

  // A handled answer at the window ends the climb there. One call for b losing the focus and one
  // for a getting it make two.
  watch.answerAlways("onFocusNotify", BR_HANDLED);
  watch.clearCalls();
  first.clearCalls();
  scene->selectObject(a, false, false);
  EXPECT_EQ(watch.count("onFocusNotify"), 2) << "lost and got, each stopped at the window";

  // A counter above 0 means blocked. The refused call leaves the earlier selection in place and
  // does not clear it.
  b->modalCounter = 1;
  scene->selectObject(b, false, false);
  EXPECT_EQ(scene->selObj, a) << "a blocked object is not selected";
}
