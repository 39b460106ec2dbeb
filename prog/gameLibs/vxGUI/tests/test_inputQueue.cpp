// The input queue and act: events as the entries queue them (moves coalesced, double clicks),
// scenes without a root, the input lock, a full queue, the held-back button event and the key
// repeater on act's frame time.
#include <vxGUI/vxGuiInputEvent.h>
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestClock.h>
#include <guiTestInput.h>
#include <guiTestJoystick.h>

#include <ioSys/vx_dataBlock.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::add_input_box;
using vxgui_test::TestBehaviour;

namespace
{
// Gives an event a short readable name, so that a failed comparison of whole event lists prints
// words instead of numbers.
std::string name_of(const GuiInputEvent &ev)
{
  // The prefix goes on presses and releases only, so a double-click flag on any other type would
  // not show in the name.
  const char *dbl = ev.doubleClick ? "double " : "";
  switch (ev.type)
  {
    case GuiInputType::MOUSE_MOVE: return "move";
    case GuiInputType::MOUSE_DOWN: return std::string(dbl) + "press";
    case GuiInputType::MOUSE_UP: return std::string(dbl) + "release";
    case GuiInputType::MOUSE_WHEEL: return "wheel";
    case GuiInputType::KEY_DOWN: return "key down";
    case GuiInputType::KEY_UP: return "key up";
    case GuiInputType::JOY_BUTTON_DOWN: return "pad down";
    case GuiInputType::JOY_BUTTON_UP: return "pad up";
  }
  // Reached only by a value outside the listed types: GuiInputType(99) would read "type 99".
  return "type " + std::to_string(int(ev.type));
}

// The queued events, read and consumed.
std::vector<GuiInputEvent> take_events(ObjScene &s)
{
  // The events are copied out between beginDrain and endDrain, so the result stays usable whatever
  // the queue does afterwards. The count is taken once at the start. No behaviour or callback is
  // called here, which lets a test see what was queued without act dispatching it.
  std::vector<GuiInputEvent> events;
  int n = s.inputQueue->beginDrain();
  for (int i = 0; i < n; i++)
    events.push_back(s.inputQueue->at(i));
  s.inputQueue->endDrain();
  return events;
}

// Their names.
std::vector<std::string> take_types(ObjScene &s)
{
  // This drains the queue just as take_events does, so a second call in a row returns an empty
  // list. Some tests use it only for that effect, to make room.
  std::vector<std::string> names;
  for (const GuiInputEvent &ev : take_events(s))
    names.push_back(name_of(ev));
  return names;
}

// The scene under test holds one selected box with two behaviours, one for keys and one for the
// left mouse button. Time comes from two independent sources: the manual clock, in milliseconds,
// decides double clicks, and the seconds passed to act drive the key repeater.
class GuiInputQueue : public ::testing::Test
{
protected:
  void SetUp() override
  {
    register_prop_names();
    // Both behaviours have to be installed before makeScene, because the box made there asks for
    // them by name.
    ASSERT_TRUE(keys.install());
    ASSERT_TRUE(mouse.install());
    makeScene(nullptr);
  }
  // Also called from a test body to swap in a scene with other settings. The old scene is
  // destroyed by the assignment, and box is then set again to an object of the new one, so a
  // pointer kept from before the call is dead.
  void makeScene(const DataBlock *settings)
  {
    scene = std::make_unique<ObjScene>(settings, 1 << 16);
    scene->errorHandler = &errors;
    scene->inputCallback = &input;
    scene->resetRoot();
    box = add_input_box(*scene, scene->root, "box", 10, 10, 100, 50, {"queue-keys", "queue-mouse"});
    // Selecting the box directs key events to it, and render puts it among the drawn objects that
    // a mouse press is looked up in. Without these two steps onKey and onMouseLeft would not be
    // called.
    scene->selectObject(box, false, false);
    scene->render();
    // Building and selecting the box may already have called the behaviours, so the counts start
    // from zero here.
    keys.clearCalls();
    mouse.clearCalls();
  }
  // The scene keeps pointers to the two recorders, so it goes first, while they and the behaviours
  // still exist.
  void TearDown() override { scene.reset(); }

  vxgui_test::ManualClock clock{1000};
  vxgui_test::ErrorRecorder errors;
  vxgui_test::InputRecorder input;
  TestBehaviour keys{"queue-keys", BM_KEY_DOWN | BM_KEY_UP};
  TestBehaviour mouse{"queue-mouse", BM_MOUSE_LEFT};
  std::unique_ptr<ObjScene> scene;
  Object *box = nullptr;
};
} // namespace

// Pairing is decided when an event is queued, not when act reads it: the double flag is already on
// the events taken here, though act has not run. Emptying the queue after each step therefore does
// not disturb the pairing.
TEST_F(GuiInputQueue, MovesAreCoalescedAndClicksPairIntoDoubleClicks)
{
  scene->onMouseEvent(0, 0, 20, 20, 0);
  scene->onMouseEvent(0, 0, 25, 22, 0);
  scene->onMouseEvent(1, 0, 25, 22, 1);
  EXPECT_EQ(take_types(*scene), (std::vector<std::string>{"move", "press"})) << "one move, the last, before the press";

  // With the first press at 1000, the second comes at 1200 and pairs. The last press comes at
  // 2340, 270 ms after the one at 2070, and does not, so the limit lies between these two gaps.
  struct Step
  {
    int type, button, ms; // ms: the clock before the event
    const char *queued;   // null: nothing queued
  } steps[] = {
    {2, 0, 0, "release"},         // the first click's release
    {1, 0, 200, "double press"},  // a press 200 ms after the first: the second press of a double click
    {1, 0, 10, nullptr},          // a press while armed is dropped
    {2, 0, 10, "double release"}, // its release
    {1, 0, 100, "press"},         // the click time was reset: an ordinary press
    {2, 0, 10, "release"},        //
    {1, 1, 100, "press"},         // another button does not pair
    {2, 1, 10, "release"},        //
    {1, 1, 100, "double press"},  // the same button again within the time
    {2, 1, 10, "double release"}, //
    {1, 5, 100, "press"},         // the wheel's buttons never pair
    {2, 5, 10, "release"},        //
    {1, 5, 100, "press"},         //
    {2, 5, 10, "release"},        //
    {1, 0, 300, "press"},         // slower than the double-click time
    {2, 0, 10, "release"},        //
    {1, 0, 260, "press"},         //
  };
  for (const Step &s : steps)
  {
    // The value is the gap since the previous step, not an absolute time, so inserting or removing
    // a row shifts every later event.
    clock.advance(s.ms);
    scene->onMouseEvent(s.type, s.button, 30, 30, 0);
    std::vector<std::string> want;
    if (s.queued)
      want.push_back(s.queued);
    EXPECT_EQ(take_types(*scene), want) << "type " << s.type << " button " << s.button << " at " << clock.now();
  }
  // One note for each double press in the table; the double releases add none.
  EXPECT_EQ(errors.count("double_click", REPORT_NOTE), 2);

  // The move comes last, with no later event to push it out of its waiting place into the queue,
  // so act itself has to do that. A move left over would show up in the list below.
  scene->onMouseEvent(3, -100, 30, 30, 0);
  scene->onKbdEvent(4, 30, 0, 'a');
  scene->onMouseEvent(0, 0, 40, 40, 0);
  scene->act(0);
  EXPECT_EQ(take_types(*scene), std::vector<std::string>{}) << "act drains the queue, the pending move first";
}

// The bare scene never gets resetRoot. Its events reach the callback inside the on...Event call
// itself: act is not called in this test, and the queue is empty at the end.
TEST_F(GuiInputQueue, ASceneWithoutARootHandsEverythingToTheCallback)
{
  ObjScene bare(nullptr, 4096);
  bare.inputCallback = &input;
  vxgui_test::FakeJoystick pad("pad", "1:2", 4, 0);
  // Bit 3 of the first word (1 << 3 = 0x8) stands for button 3, the one named in the pad events
  // below.
  uint32_t set[8] = {0x8};
  bare.onMouseEvent(0, 0, 1, 2, 0);
  bare.onMouseEvent(1, 2, 3, 4, 4);
  bare.onMouseEvent(3, 100, 5, 6, 0);
  bare.onKbdEvent(4, 30, 1, 'A');
  bare.onKbdEvent(5, 30, 0, 0);
  bare.onJoystickEvent(&pad, 11, 3, 0, set);
  bare.onJoystickEvent(&pad, 8, 3, 1, set);
  // The recorder's columns mean different things for each device. For a mouse event, button is the
  // button or the wheel delta and x, y the position. For a key, button is the key code, x the
  // modifiers and y the character. For a pad, x is the index given; type 11 arrives as 9.
  struct Want
  {
    char device;
    int type, button, x, y;
  } want[] = {{'m', 0, 0, 1, 2}, {'m', 1, 2, 3, 4}, {'m', 3, 100, 5, 6}, {'k', 4, 30, 1, 'A'}, {'k', 5, 30, 0, 0},
    {'j', 9, 3, 0, 1}, {'j', 8, 3, 1, 0}};
  ASSERT_EQ(input.events.size(), sizeof(want) / sizeof(want[0]));
  for (size_t i = 0; i < input.events.size(); i++)
  {
    const auto &e = input.events[i];
    EXPECT_EQ(e.device, want[i].device) << i;
    EXPECT_EQ(e.type, want[i].type) << i;
    EXPECT_EQ(e.button, want[i].button) << i;
    EXPECT_EQ(e.x, want[i].x) << i;
    EXPECT_EQ(e.y, want[i].y) << i;
  }
  EXPECT_EQ(input.events[5].buttons, 0x8) << "the set handed over";
  EXPECT_EQ(take_types(bare), std::vector<std::string>{});
}

// Two different fates under the same lock: mouse button events are gone for good, while a key
// stays queued until the first act after the lock is lifted.
TEST_F(GuiInputQueue, TheInputLockLosesAClickAndKeepsAKey)
{
  scene->inputLock = 1;
  scene->onMouseEvent(1, 0, 20, 20, 1);
  scene->onMouseEvent(2, 0, 20, 20, 0);
  scene->onKbdEvent(4, 30, 0, 'a');
  scene->act(0.016f);
  EXPECT_EQ(keys.count("onKey"), 0) << "nothing is read while locked";
  scene->inputLock = 0;
  scene->act(0.016f);
  EXPECT_EQ(mouse.count("onMouseLeft"), 0) << "the click was lost";
  ASSERT_EQ(keys.count("onKey"), 1) << "the key waited in the queue";
  // In a recorded onKey call, a is the kind of event (BM_KEY_DOWN for a press) and b the key code.
  EXPECT_EQ(keys.callsOf("onKey")[0].b, 30);
  EXPECT_TRUE(is_key_down(30));
  // The key state is read through a global function, not through the scene, so the release also
  // keeps key 30 from staying down for whatever runs next.
  scene->onKbdEvent(5, 30, 0, 0);
  scene->act(0.016f);
  EXPECT_FALSE(is_key_down(30));
}

TEST_F(GuiInputQueue, AFullRingIsReportedAndItsEventGoesToTheCallback)
{
  // Three wheel events (charged 14 each) and 1,632 key events (10) leave 14 of the queue's
  // 16,376: enough for a mouse event, not for a joystick's 16.
  for (int i = 0; i < 3; i++)
    scene->onMouseEvent(3, 1, 0, 0, 0);
  // The arithmetic is 3 * 14 + 1632 * 10 = 16362, and 16376 - 16362 = 14. If the charge of an
  // event type changes, both loop counts have to be worked out again, or the next events no longer
  // meet the edge.
  for (int i = 0; i < 1632; i++)
    scene->onKbdEvent(4, 2, 0, 0);
  EXPECT_EQ(scene->inputQueue->freeSpace(), 14);
  EXPECT_TRUE(errors.entries.empty());
  vxgui_test::FakeJoystick pad("pad", "1:2", 4, 0);
  uint32_t set[8] = {};
  // It needs 16 and finds 14. The event is not lost: it goes to the callback at once, along with
  // the error.
  scene->onJoystickEvent(&pad, 11, 3, 0, set);
  char text[96];
  snprintf(text, sizeof(text), "scene[%p] input buffer overflowed or locked!", (void *)scene.get());
  EXPECT_TRUE(errors.has(text, REPORT_ERROR)) << (errors.entries.empty() ? "" : errors.entries[0].text);
  ASSERT_EQ(input.events.size(), 1u);
  EXPECT_EQ(input.events[0].device, 'j');

  // This takes the last 14, so the key after it, which needs 10, is the second event to overflow.
  scene->onMouseEvent(1, 0, 0, 0, 1);
  EXPECT_EQ(input.events.size(), 1u) << "a mouse event still fits";
  scene->onKbdEvent(4, 3, 0, 0);
  ASSERT_EQ(input.events.size(), 2u);
  EXPECT_EQ(input.events[1].device, 'k');
  EXPECT_EQ(input.events[1].button, 3);
  EXPECT_EQ(errors.count("input buffer overflowed or locked!"), 2);

  // An event of an unknown type is reported and skipped.
  take_types(*scene);
  // The queue was emptied just above to make room. The event is pushed directly, since the scene's
  // own entries would refuse an unknown type before queuing it.
  GuiInputEvent bogus;
  bogus.type = GuiInputType(99);
  ASSERT_TRUE(scene->inputQueue->push(bogus));
  scene->onKbdEvent(4, 30, 0, 'a');
  keys.clearCalls();
  scene->act(0);
  EXPECT_TRUE(errors.has("error message line TAG: 99", REPORT_ERROR));
  EXPECT_EQ(keys.count("onKey"), 1) << "the events after it are read";
}

// When one act reads press, release, double press and double release together, the behaviour gets
// three calls: the double press takes the place of the plain release before it. If an act runs in
// between, that release has already been delivered and all four arrive.
TEST_F(GuiInputQueue, APlainReleaseInTheSameActAsTheSecondPressIsReplaced)
{
  struct Case
  {
    const char *what;
    bool actBetween;
    std::vector<std::pair<int, bool>> calls; // (released, double click)
  } cases[] = {
    {"four events in one act", false, {{0, false}, {0, true}, {1, true}}},
    {"an act after each event", true, {{0, false}, {1, false}, {0, true}, {1, true}}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    mouse.clearCalls();
    // A full second keeps the first press of this case from pairing with the last press of the
    // case before. Within a case, presses are 2 * 50 = 100 ms apart, which does pair.
    clock.advance(1000);
    for (int type : {1, 2, 1, 2})
    {
      clock.advance(50);
      scene->onMouseEvent(type, 0, 20, 20, type == 1 ? 1 : 0);
      if (c.actBetween)
        scene->act(0.05f);
    }
    // In the first case this is the only act, so it reads all four events at once.
    scene->act(0.05f);
    std::vector<std::pair<int, bool>> got;
    for (const auto &call : mouse.callsOf("onMouseLeft"))
      got.push_back({call.c, (call.flags & MF_DOUBLE_CLICK) != 0});
    EXPECT_EQ(got, c.calls);
    // The button state ends at zero in both cases, even where the behaviour was never told of the
    // plain release.
    EXPECT_EQ(get_mouse_buttons(), 0u);
  }
}

TEST_F(GuiInputQueue, TheKeyRepeaterRunsOnActsFrameTime)
{
  // Frame steps of 1/64 s and periods that are binary fractions keep the sums exact.
  DataBlock settings;
  // In steps of 1/64 s, the delay of 500 ms is 32 steps and 8 repeats a second make a period of 8
  // steps. The accelerator starts 64 steps after the first delay, at step 96, builds up for 64
  // more, to step 160, and ends at 32 a second, which is 2 steps.
  DataBlock *kr = settings.addBlock("KeyRepeater");
  kr->setBool("useKeyRepeater", true);
  kr->setBool("keyRepeaterRepeatKeyboard", true);
  kr->setInt("repeatDelay", 500);
  kr->setInt("repeatFrequency", 8);
  DataBlock *acc = kr->addBlock("Accelerator");
  acc->setInt("repeatDelay", 1000);
  acc->setInt("buildUpTime", 1000);
  acc->setInt("repeatFinalFrequency", 32);
  makeScene(&settings);
  ASSERT_NE(scene->keyRepeater, nullptr);
  const float dt = 1.0f / 64;

  scene->onKbdEvent(4, 30, 0, 'a');
  scene->act(0);
  ASSERT_EQ(keys.count("onKey"), 1) << "the press";
  ASSERT_EQ(input.events.size(), 1u) << "nobody took it";
  std::vector<int> repeat_steps;
  for (int step = 1; step <= 300; step++)
  {
    // Step 50 falls between the repeats at 48 and 56, so if this event were passed on, it would
    // break the even gaps of 8 checked below.
    if (step == 50)
      scene->onKbdEvent(4, 30, 0, 'a'); // the platform's own repeat of the held key
    int before = keys.count("onKey");
    scene->act(dt);
    if (keys.count("onKey") > before)
      repeat_steps.push_back(step);
    EXPECT_LE(keys.count("onKey") - before, 1) << step;
  }
  EXPECT_EQ(input.events.size(), 1u) << "repeats and skipped events reach no callback";
  ASSERT_GE(repeat_steps.size(), 20u);
  // Nothing before the delay (32 steps) and its first period (8 more).
  EXPECT_EQ(repeat_steps[0], 40);
  // Every period (8 steps) until the accelerated delay of one second after the first delay.
  for (size_t i = 1; i < repeat_steps.size() && repeat_steps[i] <= 96; i++)
    EXPECT_EQ(repeat_steps[i] - repeat_steps[i - 1], 8) << repeat_steps[i];
  // Then the period shrinks over the build-up time (gaps shrink but for a step of rounding),
  // about 1 / 0.09375 * ln 4 = 14.8 repeats in that second, and ends at the final period.
  int last_gap = 8, in_build_up = 0;
  // The period falls linearly from 1/8 s to 1/32 s, a drop of 0.09375 in one second. Summing 1 /
  // period over that second gives ln(0.125 / 0.03125) / 0.09375, the 14.8 above; the bounds 13 and
  // 17 leave room for whole steps.
  for (size_t i = 1; i < repeat_steps.size(); i++)
  {
    int gap = repeat_steps[i] - repeat_steps[i - 1];
    EXPECT_LE(gap, last_gap + 1) << repeat_steps[i];
    last_gap = gap;
    in_build_up += repeat_steps[i] > 96 && repeat_steps[i] <= 160;
    // Ten steps past the end of the build-up at 160, so that no gap measured here began while the
    // period was still shrinking.
    if (repeat_steps[i] > 170)
    {
      EXPECT_EQ(gap, 2) << repeat_steps[i];
    }
  }
  EXPECT_GE(in_build_up, 13);
  EXPECT_LE(in_build_up, 17);
  for (const auto &c : keys.callsOf("onKey"))
    EXPECT_EQ(c.a, BM_KEY_DOWN);

  // Any release stops it; so does a pause.
  keys.clearCalls();
  // Key 31 was never pressed and key 30 is still held, yet the repetition of 30 ends.
  scene->onKbdEvent(5, 31, 0, 0);
  for (int i = 0; i < 100; i++)
    scene->act(dt);
  EXPECT_EQ(keys.count("onKey"), 1) << "only the release of the other key";
  scene->onKbdEvent(4, 32, 0, 'd');
  scene->act(0);
  ASSERT_TRUE(scene->sleepKeyRepeat(true));
  keys.clearCalls();
  for (int i = 0; i < 100; i++)
    scene->act(dt);
  EXPECT_EQ(keys.count("onKey"), 0) << "paused";
  // Waking does not resume the held key 32; it would take a new press to start repeating.
  ASSERT_TRUE(scene->sleepKeyRepeat(false));
  for (int i = 0; i < 100; i++)
    scene->act(dt);
  EXPECT_EQ(keys.count("onKey"), 0) << "waking stops the repetition";

  EXPECT_TRUE(scene->setKeyRepeatFrequency(0));
  EXPECT_EQ(scene->keyRepeater->period, 0.0f);
  // 65556 cut to 16 bits is 20, hence a period of 1/20 s.
  EXPECT_TRUE(scene->setKeyRepeatFrequency(65536 + 20)) << "taken as 16 bits";
  EXPECT_FLOAT_EQ(scene->keyRepeater->period, 1.0f / 20);
  EXPECT_TRUE(scene->setKeyRepeatDelay(250));
  EXPECT_FLOAT_EQ(scene->keyRepeater->delay, 0.25f);
  // A negative frequency ends up as period 0, just as frequency 0 does above.
  EXPECT_TRUE(scene->setKeyRepeatFinalFrequency(-1));
  EXPECT_EQ(scene->keyRepeater->finalPeriod, 0.0f);
  // A scene made without settings has no repeater, and the setters tell so by returning false.
  ObjScene plain(nullptr, 4096);
  EXPECT_FALSE(plain.setKeyRepeatDelay(10));
  EXPECT_FALSE(plain.sleepKeyRepeat(true));
}

// Covers both places an event can wait in: the key in the queue and the move still held for
// coalescing. Neither is seen by the next act.
TEST_F(GuiInputQueue, DiscardingInputDropsTheRingAndTheRepeat)
{
  scene->onKbdEvent(4, 30, 0, 'a');
  scene->onMouseEvent(0, 0, 20, 20, 0);
  EXPECT_EQ(scene->discardInput(), nullptr);
  scene->act(0);
  EXPECT_EQ(keys.count("onKey"), 0);
  EXPECT_EQ(take_types(*scene), std::vector<std::string>{});
}

TEST_F(GuiInputQueue, EachEntryQueuesOneTypedEventWithItsFields)
{
  vxgui_test::FakeJoystickDriver pads;
  vxgui_test::FakeJoystick pad("pad", "1:2", 16, 0);
  pads.install();
  pads.add(&pad);
  // Runs after the pad was added to the driver, so that the pad gets into the joystick list and
  // its handle can be resolved below.
  init_joystick_input(JOY_INIT_DEFAULT_MAPPING, nullptr);
  uint32_t set[8] = {0x8};
  scene->addMousePosEvent(-5, 300, 0x1);
  scene->addMouseButtonEvent(GUI_MB_RIGHT, true, 7, 8, 0x2);
  scene->addMouseWheelEvent(-120, 9, 10, 0x4);
  scene->addKeyEvent(30, true, 0x3, 'a');
  scene->addJoystickButtonEvent(&pad, 0, 3, true, true, set);
  scene->addJoystickButtonEvent(&pad, 0, 3, false, false, set);

  // Fields that an event type does not use are expected to be zero, so a value written to the
  // wrong field fails too. The wheel's delta travels in button, sign included.
  struct Want
  {
    const char *name;
    int x, y, button;
    uint32_t buttons;
    int key, modifiers, character;
    bool defaultPad;
  } want[] = {
    {"move", -5, 300, 0, 0x1, 0, 0, 0, false},
    {"press", 7, 8, GUI_MB_RIGHT, 0x2, 0, 0, 0, false},
    {"wheel", 9, 10, -120, 0x4, 0, 0, 0, false},
    {"key down", 0, 0, 0, 0, 30, 0x3, 'a', false},
    {"pad down", 0, 0, 3, 0, 0, 0, 0, true},
    {"pad up", 0, 0, 3, 0, 0, 0, 0, false},
  };
  const std::vector<GuiInputEvent> got = take_events(*scene);
  ASSERT_EQ(got.size(), sizeof(want) / sizeof(want[0]));
  for (size_t i = 0; i < got.size(); i++)
  {
    SCOPED_TRACE(want[i].name);
    const GuiInputEvent &e = got[i];
    EXPECT_EQ(name_of(e), want[i].name);
    EXPECT_EQ(e.x, want[i].x);
    EXPECT_EQ(e.y, want[i].y);
    EXPECT_EQ(e.button, want[i].button);
    EXPECT_EQ(e.buttons, want[i].buttons);
    EXPECT_EQ(e.key, want[i].key);
    EXPECT_EQ(e.modifiers, want[i].modifiers);
    EXPECT_EQ(e.character, want[i].character);
    EXPECT_EQ(e.defaultJoystick, want[i].defaultPad);
    if (e.type == GuiInputType::JOY_BUTTON_DOWN || e.type == GuiInputType::JOY_BUTTON_UP)
    {
      EXPECT_EQ(resolve_joystick(e.joystick), &pad) << "the pad travels as a handle the scene resolves";
      EXPECT_EQ(e.joystickIndex, 0);
    }
  }
  EXPECT_TRUE(input.events.empty()) << "all queued";
  // The pad is a local of this test and dies before TearDown runs, so the list must let go of it
  // here.
  clear_joystick_list();
}

TEST_F(GuiInputQueue, AnEventQueuedWhileActDispatchesWaitsForTheNextAct)
{
  int inner = 0;
  keys.hook = [&](vxgui_test::BhvCall &call) {
    if (call.op == "onKey" && call.b == 30)
    {
      scene->addKeyEvent(31, true, 0, 'b');
      // That key 31 still arrives in the second act shows that this call removed nothing.
      scene->discardInput(); // nothing of the queue goes while act reads it
      inner++;
    }
  };
  scene->addKeyEvent(30, true, 0, 'a');
  scene->act(0);
  ASSERT_EQ(inner, 1);
  std::vector<int> seen;
  for (const auto &c : keys.callsOf("onKey"))
    seen.push_back(c.b);
  EXPECT_EQ(seen, std::vector<int>{30}) << "the inner key is not read in the act that queued it";
  scene->act(0);
  seen.clear();
  for (const auto &c : keys.callsOf("onKey"))
    seen.push_back(c.b);
  // The calls were not cleared between the two acts, so 30 is the one from the first act, not a
  // second delivery.
  EXPECT_EQ(seen, (std::vector<int>{30, 31}));
  // The hook refers to the local inner, while the behaviour lives on until after TearDown.
  keys.hook = nullptr;
}

// The numbers are read separately for each device: 3 is the wheel for a mouse event but unknown
// for a pad. Unlike an event that finds the queue full, these do not go to the callback either.
TEST_F(GuiInputQueue, UnknownNumberedKindsAreReportedAndNothingIsQueued)
{
  vxgui_test::FakeJoystick pad("pad", "1:2", 4, 0);
  uint32_t set[8] = {};
  scene->onKbdEvent(7, 30, 0, 'a');
  scene->onJoystickEvent(&pad, 3, 1, 0, set);
  scene->onMouseEvent(12, 0, 1, 1, 0);
  EXPECT_TRUE(errors.has("error message line TAG: 7", REPORT_ERROR));
  EXPECT_TRUE(errors.has("error message line TAG: 3", REPORT_ERROR));
  EXPECT_EQ(take_types(*scene), std::vector<std::string>{});
  EXPECT_TRUE(input.events.empty());
}
