// Buttons and access keys through the scene's input: sequences of pointer and key input
// against the events the button raises, the focus taken away while a key holds it, access
// keys on hidden and disabled objects, and a handler that destroys its own button.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
// "ok" covers x 100 to 200 and "other" 300 to 400, both y 100 to 140. The tests rely on this:
// (150, 120) and (160, 125) hit "ok", (350, 120) hits "other", and (500, 300) hits neither. Only
// "ok" has an access key.
const char *const BUTTONS = R"(
button{ id:t="ok"; behaviour:t="button"; behaviour:t="accesskey"; accesskey:t="A"; position:t="absolute";
  pos:t="100,100"; size:t="100,40"; input-transparent:t="no"; }
button{ id:t="other"; behaviour:t="button"; position:t="absolute"; pos:t="300,100"; size:t="100,40";
  input-transparent:t="no"; }
)";
} // namespace

// Every case loads its own scene, so a button, key or focus left held by one sequence cannot reach
// the next.
TEST(GuiBhvButton, InputSequencesAgainstEvents)
{
  struct Case
  {
    const char *what;
    std::function<void(BhvScene &)> input;
    // The expected events are in the order they were raised, separated by spaces; an empty text
    // means that none may come.
    const char *events;
  } cases[] = {
    {"a click", [](BhvScene &s) { s.click(150, 120); }, "pushed@ok click@ok"},
    {"press, leave, release outside: the capture brings the release, which raises nothing",
      [](BhvScene &s) {
        s.move(150, 120);
        s.press();
        s.move(500, 300);
        s.release();
      },
      "pushed@ok"},
    {"leave and come back before the release",
      [](BhvScene &s) {
        s.move(150, 120);
        s.press();
        s.move(500, 300);
        s.move(160, 125);
        s.release();
      },
      "pushed@ok click@ok"},
    {"a double click: the second press pushes, its release is the double click",
      [](BhvScene &s) { s.doubleClick(150, 120); }, "pushed@ok click@ok pushed@ok dbl_click@ok"},
    {"the right button: its release only", [](BhvScene &s) { s.click(150, 120, 1); }, "r_click@ok"},
    {"the right button pressed",
      [](BhvScene &s) {
        s.move(150, 120);
        s.press(1);
      },
      ""},
    {"Space held on the focused button repeats",
      [](BhvScene &s) {
        s.scene->selectObject(s.find("ok"), false, false);
        // Further key-downs without a key-up between them count as repeats: the first pushes, the
        // next two raise click_repeat each, and the release brings the one click.
        s.keyDown("Space");
        s.keyDown("Space");
        s.keyDown("Space");
        s.keyUp("Space");
      },
      "pushed@ok click_repeat@ok click_repeat@ok click@ok"},
    {"the focus moves away while Space is held: no click",
      [](BhvScene &s) {
        s.scene->selectObject(s.find("ok"), false, false);
        s.keyDown("Space");
        s.scene->selectObject(s.find("other"), false, false);
        s.keyUp("Space");
      },
      "pushed@ok"},
    {"its access key", [](BhvScene &s) { s.tap("A"); }, "pushed@ok click@ok"},
    {"the access key of a hidden button",
      [](BhvScene &s) {
        // The property is applied and laid out before the tap, so the key meets a button that is
        // already hidden.
        s.find("ok")->setPropKeyword(PROP_DISPLAY, KW_HIDE);
        s.find("ok")->markForApply();
        s.layout();
        s.tap("A");
      },
      ""},
    {"the access key of a disabled button",
      [](BhvScene &s) {
        s.find("ok")->enable(false);
        s.layout();
        s.tap("A");
      },
      ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s;
    ASSERT_TRUE(s.load(BUTTONS));
    // The pointer cases need an element with a place on the screen, so a button that got none ends
    // the test here.
    ASSERT_TRUE(s.find("ok") && s.find("ok")->re);
    // Loading attaches the behaviours, and their events must not count as results of the input.
    s.takeEvents();
    c.input(s);
    EXPECT_EQ(s.takeEvents(), c.events);
  }
}

TEST(GuiBhvButton, KeysHoldTheButtonDownUntilReleasedOrLost)
{
  BhvScene s;
  ASSERT_TRUE(s.load(BUTTONS));
  Object *ok = s.find("ok");
  s.scene->selectObject(ok, false, false);
  s.keyDown("Space");
  EXPECT_TRUE(ok->dynProps.cssState & CS_PUSHED) << "the pushed look while the key holds it";
  EXPECT_TRUE(s.errors.has("isChanged: [button][]", REPORT_NOTE));
  // The key is still down at this point. Moving the focus alone must clear the pushed state, since
  // the later release no longer belongs to this button.
  s.scene->selectObject(s.find("other"), false, false);
  EXPECT_FALSE(ok->dynProps.cssState & CS_PUSHED) << "lost with the focus";

  // A release nobody pressed: nothing raised, the note says so.
  s.errors.entries.clear();
  s.scene->selectObject(ok, false, false);
  s.takeEvents();
  s.keyUp("Space");
  EXPECT_EQ(s.takeEvents(), "");
  EXPECT_TRUE(s.errors.has("bhvButton key not precessed: [][up]", REPORT_NOTE));

  // Another activation shortcut replaces Space; other behaviours push it with event 33.
  ok->setProp(add_name_id("shortcutActivate"), "Enter");
  ok->markForApply();
  s.layout();
  s.scene->unregisterHotkeys();
  s.scene->registerHotkeys();
  // Both keys are tapped before the events are read. One push and one click in total show that
  // Return works and Space no longer does.
  s.tap("Space");
  s.tap("Return");
  EXPECT_EQ(s.takeEvents(), "pushed@ok click@ok");
  // The event carries its key state as a pointer to a byte: 1 is the press, 0 the release. A press
  // and a release together must give the same events as a real key.
  uint8_t down = 1, up = 0;
  ok->notifyBehaviours(ok, EV_BUTTON_KEY, 0, &down);
  ok->notifyBehaviours(ok, EV_BUTTON_KEY, 0, &up);
  EXPECT_EQ(s.takeEvents(), "pushed@ok click@ok");

  // Detached while held: the next button that a key pushes starts afresh.
  ok->notifyBehaviours(ok, EV_BUTTON_KEY, 0, &down);
  ok->setBehaviour(nullptr);
  ok->markForApply();
  s.layout();
  EXPECT_TRUE(ok->behaviours.empty());
}

// A click handler may delete the object whose behaviour is still running. After raising the click
// the button code must therefore not read the object again, and it must still return a valid
// result.
TEST(GuiBhvButton, AHandlerThatDestroysItsButton)
{
  BhvScene s;
  ASSERT_TRUE(s.load(BUTTONS));
  Object *ok = s.find("ok");
  // The behaviour is looked up by its id and handed the object with each call, so it outlives the
  // button that is deleted below.
  IBehaviour *button = find_behaviour_by_id(BHV_BUTTON);
  ASSERT_TRUE(button);
  s.userEvents.hook = [&](const vxgui_test::UserEventLog::Event &e, Object *obj) {
    // The pointer is only compared, never followed, and the push passes through untouched: the
    // deletion happens inside the click, the last event of the sequence.
    if (e.name == "click" && obj == ok)
      s.scene->deleteChild(obj->parent, obj, true);
  };
  EXPECT_EQ(button->activate(ok, false), BR_HANDLED);
  EXPECT_EQ(button->activate(ok, true), BR_HANDLED) << "the release's click destroyed it; not touched after";
  EXPECT_EQ(s.find("ok"), nullptr);
  EXPECT_EQ(s.takeEvents(), "pushed@ok click@ok");
  // The hook is cleared before the second half because it still compares against the address of a
  // deleted object.
  s.userEvents.hook = nullptr;

  // The same by the pointer: the click's handler destroys the button under the press.
  Object *other = s.find("other");
  s.userEvents.hook = [&](const vxgui_test::UserEventLog::Event &e, Object *obj) {
    if (e.name == "click" && obj == other)
      s.scene->deleteChild(obj->parent, obj, true);
  };
  s.click(350, 120);
  EXPECT_EQ(s.find("other"), nullptr);
  EXPECT_EQ(s.takeEvents(), "pushed@other click@other");
  // One more frame runs after the deletion, so a reference to the button kept by the pointer
  // handling would be used here.
  s.frame();
}

// The access key behaviour is called directly, without the scene's key dispatch, so its own checks
// of visibility, enabling and modal windows decide the result. A result of 0 means that the key
// was not taken.
TEST(GuiBhvButton, TheAccessKeyActivatesTheObjectsOtherBehaviours)
{
  BhvScene s;
  ASSERT_TRUE(s.load(BUTTONS));
  Object *ok = s.find("ok");
  IBehaviour *access = find_behaviour_by_id(BHV_ACCESSKEY);
  int index = ok->dynProps.getInt(PROP_ACCESSKEY, -1);
  ASSERT_GE(index, 0) << "the \"accesskey\" text became an index of the scene's table";
  int key = s.scene->getAccessKeyMainCombo(index);
  // "B" is a key that no button here uses, so its combination is a real one that must not match.
  int other_key = s.scene->getAccessKeyMainCombo(s.scene->getAccessKeyId("B"));
  struct Case
  {
    const char *what;
    std::function<void(Object *)> prepare;
    int key;
    int result;
    const char *events;
  } cases[] = {
    {"its key pressed", [](Object *) {}, key, BR_HANDLED, "pushed@ok"},
    {"another key", [](Object *) {}, other_key, 0, ""},
    {"hidden", [](Object *o) { o->setStateBits(OS_HIDE, 0); }, key, 0, ""},
    {"a hidden ancestor", [](Object *o) { o->parent->setStateBits(OS_HIDE, 0); }, key, 0, ""},
    {"disabled", [](Object *o) { o->setStateBits(OS_DISABLED, 0); }, key, 0, ""},
    {"disabled through an ancestor", [](Object *o) { o->setStateBits(OS_DISABLED_BY_ANCESTOR, 0); }, key, 0, ""},
    {"behind a modal window", [](Object *o) { o->modalCounter = 1; }, key, 0, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // The cases share one scene and change its flags, so the flags of the button and of its parent
    // are kept for restoring.
    uint32_t saved = ok->dynProps.stateFlags, saved_root = ok->parent->dynProps.stateFlags;
    c.prepare(ok);
    s.takeEvents();
    EXPECT_EQ(access->onAccessKey(ok, c.key, false), c.result);
    EXPECT_EQ(s.takeEvents(), c.events);
    // A press that was taken is followed by its release, otherwise the button would stay held into
    // the next case. The click this raises is dropped at the end of the loop.
    if (c.result)
    {
      EXPECT_EQ(access->onAccessKey(ok, c.key, true), BR_HANDLED);
    }
    // The first argument sets bits and the second clears them, so the saved value with its
    // complement restores the flags exactly: from 01 changed to 11, 01 is set and the upper bit
    // cleared.
    ok->setStateBits(saved, ~saved);
    ok->parent->setStateBits(saved_root, ~saved_root);
    ok->modalCounter = 0;
    s.takeEvents();
  }
  ok->setProp(PROP_ACCESSKEY, nullptr);
  ok->markForApply();
  s.layout();
  s.scene->unregisterHotkeys();
  s.scene->registerHotkeys();
  EXPECT_FALSE(ok->dynProps.has(PROP_ACCESSKEY)) << "no \"accesskey\", no key";
}

// The capture bits are in the object's event mask only between press and release. An idle button
// that kept them would be sent pointer events from outside its own area.
TEST(GuiBhvButton, OnlyTheButtonHoldingTheCaptureHearsOfPressesElsewhere)
{
  BhvScene s;
  ASSERT_TRUE(s.load(BUTTONS));
  Object *ok = s.find("ok"), *other = s.find("other");
  const uint32_t capture_bits = BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE;
  EXPECT_FALSE(ok->eventMask & capture_bits);
  s.move(150, 120);
  s.press();
  EXPECT_EQ(s.scene->capturedObj, ok);
  // Comparing with the whole mask requires both bits; a plain test for non-zero would pass with
  // one of them.
  EXPECT_EQ(ok->eventMask & capture_bits, capture_bits) << "the capture's events while it holds it";
  EXPECT_FALSE(other->eventMask & capture_bits);
  // The pointer is now over "other", but the release still goes to "ok", which holds the capture.
  // It ends the capture without a click, because the pointer is outside "ok".
  s.move(350, 120);
  s.release();
  EXPECT_EQ(s.scene->capturedObj, nullptr);
  EXPECT_FALSE(ok->eventMask & capture_bits);
  EXPECT_EQ(s.takeEvents(), "pushed@ok") << "released over the other button: neither clicks";
}
