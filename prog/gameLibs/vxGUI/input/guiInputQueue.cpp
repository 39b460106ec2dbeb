// The scene's input queue: the entries queue one typed event per input (pointer moves
// coalesced), double clicks are found as presses arrive, and act drains the queue once a frame
// into the GUI key and button state and the dispatch of each event's type, runs the key
// repeater and the other per-frame work.
#include "internal/guiInputMatch.h"
#include <vxGUI/vxGuiInputEvent.h>
#include <vxGUI/vxGuiKeys.h>

#include <humanInput/vx_humanInput.h>

#include <deque>
#include <mutex>

namespace vxgui
{
// ---- the queue

struct SceneInputQueue::State
{
  // Held within single calls and not over a whole drain, so events can still be pushed while the
  // drain dispatches.
  mutable std::mutex lock;
  std::deque<GuiInputEvent> events;
  // Must stay the sum of chargeOf over the queued events.
  int used = 0;     // charged units of the queued events
  int draining = 0; // events of the drain on, 0 none
};

SceneInputQueue::SceneInputQueue() : state(new State) {}
SceneInputQueue::~SceneInputQueue() { delete state; }

// The free units an event needs to get in. This must not be less than chargeOf for the same type,
// or used could pass CAPACITY. With 13 units free a key press enters, needing 12 and taking 10,
// while a pointer button, which needs 14, is refused.
int SceneInputQueue::roomOf(GuiInputType type)
{
  switch (type)
  {
    case GuiInputType::KEY_DOWN:
    case GuiInputType::KEY_UP: return 12;
    case GuiInputType::JOY_BUTTON_DOWN:
    case GuiInputType::JOY_BUTTON_UP: return 16;
    default: return 14;
  }
}

// The units an event takes up while queued. It depends on the type alone, so endDrain gives back
// exactly what push took.
int SceneInputQueue::chargeOf(GuiInputType type)
{
  switch (type)
  {
    case GuiInputType::KEY_DOWN:
    case GuiInputType::KEY_UP: return 10;
    case GuiInputType::MOUSE_WHEEL: return 14;
    case GuiInputType::JOY_BUTTON_DOWN:
    case GuiInputType::JOY_BUTTON_UP: return 16;
    default: return 12;
  }
}

// The answer holds only for the moment of the call: another push may take the room before the
// caller's own.
bool SceneInputQueue::fits(GuiInputType type) const
{
  std::lock_guard<std::mutex> g(state->lock);
  return CAPACITY - state->used >= roomOf(type);
}

// Test and append happen under one lock; a refused event leaves the queue unchanged.
bool SceneInputQueue::push(const GuiInputEvent &ev)
{
  std::lock_guard<std::mutex> g(state->lock);
  if (CAPACITY - state->used < roomOf(ev.type))
    return false;
  state->events.push_back(ev);
  state->used += chargeOf(ev.type);
  return true;
}

int SceneInputQueue::freeSpace() const
{
  std::lock_guard<std::mutex> g(state->lock);
  return CAPACITY - state->used;
}

int SceneInputQueue::size() const
{
  std::lock_guard<std::mutex> g(state->lock);
  return int(state->events.size());
}

// Fixes how many events this drain reads but leaves them queued. Returns 0 for an empty queue and
// also while a drain is on, so a nested act reads nothing twice.
int SceneInputQueue::beginDrain()
{
  std::lock_guard<std::mutex> g(state->lock);
  if (state->draining)
    return 0;
  state->draining = int(state->events.size());
  return state->draining;
}

// Returns a copy, so the caller holds no reference into the queue once the lock is released. An
// index out of range gives a default event.
GuiInputEvent SceneInputQueue::at(int i) const
{
  std::lock_guard<std::mutex> g(state->lock);
  return i >= 0 && i < int(state->events.size()) ? state->events[size_t(i)] : GuiInputEvent{};
}

// Removes just the events counted by beginDrain, from the front; those pushed during the drain lie
// behind them and wait for the next one.
void SceneInputQueue::endDrain()
{
  std::lock_guard<std::mutex> g(state->lock);
  for (; state->draining > 0 && !state->events.empty(); state->draining--)
  {
    state->used -= chargeOf(state->events.front().type);
    state->events.pop_front();
  }
  state->draining = 0;
}

void SceneInputQueue::clear()
{
  std::lock_guard<std::mutex> g(state->lock);
  // The running drain reads by index from the front, so the events must stay in place under it;
  // the call then does nothing.
  if (state->draining)
    return;
  state->events.clear();
  state->used = 0;
}

namespace
{
// What the key repeater repeats (KeyRepeater::kind).
enum RepeatKind : int32_t
{
  REPEAT_NONE = 0,
  REPEAT_KEY = 1,
  REPEAT_JOYSTICK = 2,
};

bool is_pointer_button(GuiInputType t) { return t == GuiInputType::MOUSE_DOWN || t == GuiInputType::MOUSE_UP; }
// The left button has an event kind of its own, the others share one.
int button_kind(int button) { return button == GUI_MB_LEFT ? BM_MOUSE_LEFT : BM_MOUSE_BUTTON; }

// Bit 0 of flags means a repeat is running. Phase 0 makes the next repeat wait for its full first
// delay again. Null is accepted.
void stop_repeater(KeyRepeater *r)
{
  if (!r)
    return;
  r->flags &= ~1;
  r->phase = 0;
}

void report_overflow(ObjScene &s) { s.reportError(REPORT_ERROR, "scene[%p] input buffer overflowed or locked!", &s); }
void report_unknown(ObjScene &s, int type) { s.reportError(REPORT_ERROR, "error message line TAG: %d", type); }

// ---- the drain: one act's read of the queue

// The plain press or release the drain holds back: a double click of the same act replaces it.
struct HeldPress
{
  bool pending = false;
  int x = 0, y = 0;
  int button = 0;
  GuiInputType type = GuiInputType::MOUSE_DOWN;
  int kind = 0;
};

struct Drain
{
  ObjScene &s;
  // Does not outlast the act: drain_input flushes it at the end.
  HeldPress held;

  // Read at each event: a behaviour may have switched the scene off meanwhile.
  bool active() const { return s.flags & SF_ACTIVE; }
  // Read from the context at each use, since take_buttons changes it between events.
  int mask() const { return int(s.context->actMouseMask); }
  void pointerAt(const GuiInputEvent &ev)
  {
    s.lastMouseX = ev.x;
    s.lastMouseY = ev.y;
  }
};

void flush_held(Drain &d)
{
  HeldPress &h = d.held;
  if (!h.pending)
    return;
  // Cleared before the dispatch, so the event goes out once.
  h.pending = false;
  ObjScene &s = d.s;
  // dispatch flushes before the next event updates the button mask, so the held event still goes
  // out with the buttons of its own time.
  bool taken = d.active() && s.processMouse(h.x, h.y, h.kind, h.button, d.mask(), h.type == GuiInputType::MOUSE_UP);
  if (!taken && s.inputCallback)
    s.inputCallback->onMouse(int(h.type), h.button, h.x, h.y, d.mask());
}

void on_move(Drain &d, const GuiInputEvent &ev)
{
  ObjScene &s = d.s;
  d.pointerAt(ev);
  // An inactive scene takes nothing, so the callback then gets the move. The other handlers follow
  // the same pattern: the scene first, the callback for what was not taken.
  bool taken = d.active() && s.processMouse(ev.x, ev.y, BM_MOUSE_MOVE, -1, d.mask(), false);
  if (!taken && s.inputCallback)
    s.inputCallback->onMouse(int(GuiInputType::MOUSE_MOVE), -1, ev.x, ev.y, d.mask());
}

void take_buttons(Drain &d, const GuiInputEvent &ev)
{
  // Position and buttons are stored before any dispatch and also when the scene is inactive, so
  // the state follows the input either way.
  d.pointerAt(ev);
  d.s.context->actMouseMask = ev.buttons;
  set_mouse_buttons(d.s.context->actMouseMask);
}

void on_button(Drain &d, const GuiInputEvent &ev)
{
  ObjScene &s = d.s;
  take_buttons(d, ev);
  // Nothing is dispatched yet: the event waits for the next one or for the end of the drain. For a
  // press and a release in one act, the release first flushes the press, then waits itself.
  if (d.active())
    d.held = HeldPress{true, ev.x, ev.y, ev.button, ev.type, button_kind(ev.button)};
  else if (s.inputCallback)
    s.inputCallback->onMouse(int(ev.type), ev.button, ev.x, ev.y, d.mask());
}

void on_double_click(Drain &d, const GuiInputEvent &ev)
{
  ObjScene &s = d.s;
  take_buttons(d, ev);
  // The plain event of this act that the double click replaces gives the position and the
  // kind; when it was dispatched in an earlier act the event's own serve.
  int x = ev.x, y = ev.y, kind = button_kind(ev.button);
  GuiInputType cb_type = ev.type;
  // For press, release, press, release in one act, the second press finds the first release held
  // and takes over its position, kind and callback type. The second release finds nothing held and
  // uses its own.
  if (d.held.pending)
  {
    x = d.held.x;
    y = d.held.y;
    kind = d.held.kind;
    cb_type = d.held.type;
  }
  // Dropped without a dispatch, so the replaced plain event is not seen as well.
  d.held.pending = false;
  // The direction comes from the double click itself, even when the held event was of the other
  // type.
  const bool release = ev.type == GuiInputType::MOUSE_UP;
  bool taken = d.active() && s.processMouse(x, y, kind | BM_DOUBLE_CLICK, ev.button, d.mask(), release);
  if (!taken && s.inputCallback)
    s.inputCallback->onMouse(int(cb_type), ev.button, s.lastMouseX, s.lastMouseY, d.mask());
}

void on_wheel(Drain &d, const GuiInputEvent &ev)
{
  // The button field carries the signed wheel amount. The scene gets only its sign, the callback
  // the whole value.
  ObjScene &s = d.s;
  d.pointerAt(ev);
  s.context->actMouseMask = ev.buttons;
  // A wheel step that scrolls marks what it moved; one that moves nothing changes nothing.
  if (!s.processWheel(ev.x, ev.y, d.mask(), ev.button > 0) && s.inputCallback)
    s.inputCallback->onMouse(int(GuiInputType::MOUSE_WHEEL), ev.button, ev.x, ev.y, d.mask());
}

// Whether the key press is the platform's own repeat of the key the repeater repeats (then
// dropped whole); else a press starts the repeater when it repeats keys.
bool repeater_takes_key(Drain &d, int key)
{
  KeyRepeater *kr = d.s.keyRepeater;
  // Bit 1 of flags means that the repeater repeats keys.
  if (!d.active() || !kr || !(kr->flags & 2))
    return false;
  // A press of the key already being repeated can be dropped, because repeater_step produces the
  // repeats.
  if ((kr->flags & 1) && kr->period > 0 && kr->kind == REPEAT_KEY && kr->key == key)
    return true;
  if (kr->period > 0)
  {
    // A different key takes the repeater over and begins with the first delay. With no period set
    // the repeater never starts, and the platform's own repeats go through.
    kr->flags |= 1;
    kr->phase = 0;
    kr->elapsed = 0;
    kr->kind = REPEAT_KEY;
    kr->code = BM_KEY_DOWN;
    kr->key = key;
    kr->joystick = 0;
  }
  return false;
}

void on_key_down(Drain &d, const GuiInputEvent &ev)
{
  ObjScene &s = d.s;
  if (repeater_takes_key(d, ev.key))
    return;
  // Set before the dispatch, because combo_matches demands that the pressed key itself is held.
  set_key_down(ev.key, ev.modifiers, ev.character);
  bool taken = d.active() && s.processKey(BM_KEY_DOWN, ev.key);
  if (!taken && s.inputCallback)
    s.inputCallback->onKeyboard(int(GuiInputType::KEY_DOWN), ev.key, ev.modifiers, ev.character);
}

void on_key_up(Drain &d, const GuiInputEvent &ev)
{
  ObjScene &s = d.s;
  // The release of any key ends the repeat, not just that of the repeated one.
  stop_repeater(s.keyRepeater);
  set_key_up(ev.key, ev.modifiers);
  bool taken = d.active() && s.processKey(BM_KEY_UP, ev.key);
  if (!taken && s.inputCallback)
    s.inputCallback->onKeyboard(int(GuiInputType::KEY_UP), ev.key, ev.modifiers, get_key_char(ev.key));
  // Cleared last, since the callback above still reads the character stored at the press.
  clear_key_char(ev.key);
}

// A press of the default pad starts the repeater when it repeats pad buttons; any release of
// it stops the repeater.
void repeat_joystick(Drain &d, const GuiInputEvent &ev, bool press, const uint32_t *gui)
{
  KeyRepeater *kr = d.s.keyRepeater;
  if (!ev.defaultJoystick || !kr)
    return;
  // Bit 2 of flags means that the repeater repeats pad buttons.
  if (press && d.active() && (kr->flags & 4) && kr->period > 0)
  {
    kr->flags |= 1;
    kr->phase = 0;
    kr->elapsed = 0;
    kr->kind = REPEAT_JOYSTICK;
    // The mask of the first buttons moves up one bit, leaving bit 0, the release flag, at 0 for a
    // press; repeater_step takes the two apart again.
    kr->code = int32_t(gui[0] << 1);
    // Pad and button share one number: button 3 of pad 1 is 259, which repeater_step splits with /
    // and %.
    kr->key = ev.joystickIndex * 256 + ev.button;
    // Kept as a handle and resolved at each repeat, because the pad may leave while its button
    // repeats.
    kr->joystick = ev.joystick;
  }
  else if (!press)
    stop_repeater(kr);
}

void on_joystick(Drain &d, const GuiInputEvent &ev)
{
  ObjScene &s = d.s;
  // A pad that left the list since (the driver may have freed it) drops its event.
  HumanInput::IGenJoystick *joy = resolve_joystick(ev.joystick);
  if (!joy)
    return;
  const bool press = ev.type == GuiInputType::JOY_BUTTON_DOWN;
  const int index = ev.joystickIndex, bit = ev.button;
  if (press)
    set_joystick_button(index, bit);
  else
    clear_joystick_button(index, bit);
  // Read after the button was set or cleared, so the mask already includes this event.
  const uint32_t *gui = get_joystick_buttons(index);
  repeat_joystick(d, ev, press, gui);
  // Only the default pad drives the scene; another pad's events go to the callback alone.
  bool taken = ev.defaultJoystick && d.active() && s.processJoystick(joy, index, bit, !press, gui);
  if (!taken && s.inputCallback)
    s.inputCallback->onJoystick(joy, index, int(ev.type), bit, gui, ev.defaultJoystick);
}

void dispatch(Drain &d, const GuiInputEvent &ev)
{
  const bool double_click = is_pointer_button(ev.type) && ev.doubleClick;
  // The held event goes out ahead of anything but a double click, which keeps the order of
  // arrival.
  if (!double_click)
    flush_held(d);
  switch (ev.type)
  {
    case GuiInputType::MOUSE_MOVE: on_move(d, ev); break;
    case GuiInputType::MOUSE_DOWN:
    case GuiInputType::MOUSE_UP: double_click ? on_double_click(d, ev) : on_button(d, ev); break;
    case GuiInputType::MOUSE_WHEEL: on_wheel(d, ev); break;
    case GuiInputType::KEY_DOWN: on_key_down(d, ev); break;
    case GuiInputType::KEY_UP: on_key_up(d, ev); break;
    case GuiInputType::JOY_BUTTON_DOWN:
    case GuiInputType::JOY_BUTTON_UP: on_joystick(d, ev); break;
    default: report_unknown(d.s, int(ev.type)); break;
  }
}

void drain_input(ObjScene &s)
{
  Drain d{s, {}};
  // Events that handlers add during the loop lie beyond this count and wait for the next act.
  const int count = s.inputQueue->beginDrain();
  for (int i = 0; i < count; i++)
    dispatch(d, s.inputQueue->at(i));
  // With a count of 0 this call began no drain, and ending one here could end that of an outer
  // act.
  if (count)
    s.inputQueue->endDrain();
  // The last press or release has no later event to flush it, so it is sent here.
  flush_held(d);
}

// ---- the entries

GuiInputEvent pointer_event(GuiInputType type, int x, int y, uint32_t buttons)
{
  GuiInputEvent ev;
  ev.type = type;
  // Positions are kept in 16 bits.
  ev.x = int16_t(x);
  ev.y = int16_t(y);
  ev.buttons = buttons;
  return ev;
}

// The waiting move goes in before any other event (a full queue drops it unreported).
void queue_pending_move(ObjScene &s)
{
  ObjScene::PendingMouseMove &m = s.pendingMouseMove;
  if (!m.pending)
    return;
  // Cleared whether or not the push succeeds, so a refused move is not tried again.
  m.pending = 0;
  s.inputQueue->push(pointer_event(GuiInputType::MOUSE_MOVE, m.x, m.y, m.buttons));
}

// Finds double clicks as presses arrive: a press of the last pressed button within the
// double-click time arms one and is its second press, the release of the armed button ends
// it. False for the event to drop: a further press while one is armed.
bool pair_click(ObjScene &s, GuiInputEvent &ev)
{
  const bool press = ev.type == GuiInputType::MOUSE_DOWN;
  const int button = ev.button;
  const bool same = button == s.lastClickButton;
  // With a double-click time of 400, presses at 1000 and 1300 are 300 apart, so the second is
  // marked, and so is its release. The time is then 0, so a press at 1500 counts as 1500 apart and
  // begins a new pair.
  const int now = gui_time_msec();
  if (!press && same && s.dblClickArmed)
  {
    s.dblClickArmed = 0;
    ev.doubleClick = true;
  }
  else if (press && same && s.dblClickArmed)
    return false;
  else if (press && same && now - s.lastClickTime < int(s.dblClickTime) && button != GUI_MB_WHEEL_UP &&
           button != GUI_MB_WHEEL_DOWN)
  {
    // Keeps the second press of this pair from also being the first of another.
    s.lastClickTime = 0;
    s.dblClickArmed = 1;
    ev.doubleClick = true;
    s.reportError(REPORT_NOTE, "double_click");
  }
  else if (press && !s.dblClickArmed)
  {
    // Another button becomes the candidate here, unless a double click is still armed; then the
    // armed button stays.
    s.lastClickButton = button;
    s.lastClickTime = now;
  }
  return true;
}

// The direct way to the callback, past the queue, for a scene without a root and for events the
// queue refused.
void tell_mouse(ObjScene &s, GuiInputType type, int button, int x, int y, int buttons)
{
  if (s.inputCallback)
    s.inputCallback->onMouse(int(type), button, x, y, buttons);
}
void tell_key(ObjScene &s, bool down, int key, int modifiers, int character)
{
  if (s.inputCallback)
    s.inputCallback->onKeyboard(int(down ? GuiInputType::KEY_DOWN : GuiInputType::KEY_UP), key, modifiers, character);
}
void tell_joystick(ObjScene &s, HumanInput::IGenJoystick *joy, int index, bool down, int bit, const uint32_t *buttons,
  bool is_default)
{
  if (s.inputCallback)
    s.inputCallback->onJoystick(joy, index, int(down ? GuiInputType::JOY_BUTTON_DOWN : GuiInputType::JOY_BUTTON_UP), bit,
      buttons, is_default);
}

// ---- the key repeater

void repeater_step(ObjScene &s, KeyRepeater &r, float dt)
{
  // Phases: 0 waits for the first delay, 1 repeats at the normal period, 2 moves towards the final
  // period, 3 stays there.
  if (!(r.flags & 1) || r.paused)
    return;
  r.elapsed += dt;
  // Acceleration time runs only when both its delay and its final period are set.
  const bool accel = r.accelDelay != 0 && r.finalPeriod != 0;
  if (accel)
    r.accelElapsed += dt;
  if (r.phase == 0)
  {
    // Reaching the delay sends nothing yet; the first repeat follows one period later.
    if (r.elapsed >= r.delay)
    {
      r.elapsed = 0;
      r.accelElapsed = 0;
      r.phase = 1;
    }
    return;
  }
  float period = r.period;
  if (r.phase == 1 && r.accelElapsed >= r.accelDelay)
  {
    r.phase = 2;
    if (accel)
      r.accelElapsed = r.elapsed - r.period;
  }
  if (r.phase == 2)
  {
    // The period is interpolated over the build-up time: from 0.2 to 0.1 over 2 seconds, 1 second
    // in gives f = 0.5 and a period of 0.15. Without a build-up time f is 1 at once.
    float f = r.buildUpTime > 0 ? r.accelElapsed / r.buildUpTime : 1.0f;
    if (f >= 1)
    {
      period = r.finalPeriod;
      r.phase = 3;
    }
    else if (f > 0)
      period = r.period + f * (r.finalPeriod - r.period);
  }
  else if (r.phase == 3)
    period = r.finalPeriod;
  // A period of zero would keep the loop below from ever using up the elapsed time.
  if (period <= 0)
    return;
  // A long frame sends several repeats: 0.25 elapsed at a period of 0.1 sends two and keeps 0.05.
  // The flag is read each time because a handler may stop the repeater.
  while ((r.flags & 1) && r.elapsed >= period)
  {
    r.elapsed -= period;
    // Repeats go straight to the scene, past the queue, the key state and the callback.
    if (r.kind == REPEAT_KEY)
      s.processKey(r.code, r.key);
    else if (r.kind == REPEAT_JOYSTICK)
    {
      HumanInput::IGenJoystick *joy = resolve_joystick(r.joystick);
      if (!joy)
      {
        stop_repeater(&r);
        return;
      }
      uint32_t set[8] = {uint32_t(r.code) >> 1, 0, 0, 0, 0, 0, 0, 0};
      s.processJoystick(joy, r.key / 256, r.key % 256, r.code & 1, set);
    }
  }
}

bool set_period(KeyRepeater *r, float &field, int per_second)
{
  if (!r)
    return false;
  // Turns a rate into seconds between repeats: 20 per second gives 0.05. Zero or less gives 0,
  // which means no repeat.
  int16_t f = int16_t(per_second);
  field = f > 0 ? 1.0f / float(f) : 0.0f;
  return true;
}

bool set_seconds(KeyRepeater *r, float &field, int ms)
{
  if (!r)
    return false;
  // The milliseconds are cut to a signed 16-bit value: 500 becomes 0.5 seconds.
  field = float(int16_t(ms)) / 1000.0f;
  return true;
}
} // namespace

void ObjScene::addMousePosEvent(int x, int y, uint32_t buttons)
{
  if (!root)
    return tell_mouse(*this, GuiInputType::MOUSE_MOVE, 0, x, y, int(buttons));
  // Input that comes while the lock is on is dropped without a report or a callback.
  if (inputLock > 0)
    return;
  // Overwrites a move still waiting, so only the latest position before the next queued event or
  // act is dispatched.
  pendingMouseMove.x = int16_t(x);
  pendingMouseMove.y = int16_t(y);
  pendingMouseMove.buttons = uint8_t(buttons);
  pendingMouseMove.pending = 1;
}

void ObjScene::addMouseButtonEvent(int button, bool down, int x, int y, uint32_t buttons)
{
  const GuiInputType type = down ? GuiInputType::MOUSE_DOWN : GuiInputType::MOUSE_UP;
  if (!root)
    return tell_mouse(*this, type, button, x, y, int(buttons));
  if (inputLock > 0)
    return;
  queue_pending_move(*this);
  GuiInputEvent ev = pointer_event(type, x, y, buttons);
  ev.button = int16_t(button);
  // The double-click state changes only for an event that has its room.
  if (inputQueue->fits(type))
  {
    // A press dropped here is intended, so it is neither reported nor passed to the callback.
    if (!pair_click(*this, ev))
      return;
    // Can still fail after fits, when an event from elsewhere took the room in between; the
    // overflow path below then handles it.
    if (inputQueue->push(ev))
      return;
  }
  report_overflow(*this);
  tell_mouse(*this, type, button, x, y, int(buttons));
}

void ObjScene::addMouseWheelEvent(int amount, int x, int y, uint32_t buttons)
{
  if (!root)
    return tell_mouse(*this, GuiInputType::MOUSE_WHEEL, amount, x, y, int(buttons));
  if (inputLock > 0)
    return;
  queue_pending_move(*this);
  GuiInputEvent ev = pointer_event(GuiInputType::MOUSE_WHEEL, x, y, buttons);
  // The wheel amount travels in the button field, where on_wheel reads it.
  ev.button = int16_t(amount);
  if (inputQueue->push(ev))
    return;
  report_overflow(*this);
  tell_mouse(*this, GuiInputType::MOUSE_WHEEL, amount, x, y, int(buttons));
}

void ObjScene::addKeyEvent(int key, bool down, int modifiers, int character)
{
  if (!root)
    return tell_key(*this, down, key, modifiers, character);
  // inputLock is not tested here: keys, like pad buttons, are queued during a lock and wait until
  // act drains again.
  queue_pending_move(*this);
  GuiInputEvent ev;
  ev.type = down ? GuiInputType::KEY_DOWN : GuiInputType::KEY_UP;
  // The queued event keeps 8 bits of the key and 16 of the character; the direct callbacks get the
  // values uncut.
  ev.key = uint8_t(key);
  ev.modifiers = uint8_t(modifiers);
  ev.character = uint16_t(character);
  if (inputQueue->push(ev))
    return;
  report_overflow(*this);
  tell_key(*this, down, key, modifiers, character);
}

void ObjScene::addJoystickButtonEvent(HumanInput::IGenJoystick *joy, int index, int bit, bool down, bool is_default,
  const uint32_t *buttons)
{
  if (!root)
    return tell_joystick(*this, joy, index, down, bit, buttons, is_default);
  queue_pending_move(*this);
  GuiInputEvent ev;
  ev.type = down ? GuiInputType::JOY_BUTTON_DOWN : GuiInputType::JOY_BUTTON_UP;
  ev.defaultJoystick = is_default;
  ev.button = int16_t(uint8_t(bit));
  ev.joystickIndex = uint8_t(index);
  // The pad may be gone by the time act reads the event, so a handle is queued instead of the
  // pointer. The caller's button mask is not queued either; on_joystick reads the current one.
  ev.joystick = joystick_handle(joy);
  if (inputQueue->push(ev))
    return;
  report_overflow(*this);
  tell_joystick(*this, joy, index, down, bit, buttons, is_default);
}

void ObjScene::onMouseEvent(int type, int button, int x, int y, int buttons)
{
  if (!root)
  {
    // Without a root even an unknown type reaches the callback unchanged; with one it is ignored
    // below.
    if (inputCallback)
      inputCallback->onMouse(type, button, x, y, buttons);
    return;
  }
  switch (GuiInputType(type))
  {
    case GuiInputType::MOUSE_MOVE: addMousePosEvent(x, y, uint32_t(buttons)); break;
    case GuiInputType::MOUSE_DOWN:
    case GuiInputType::MOUSE_UP:
      addMouseButtonEvent(button, GuiInputType(type) == GuiInputType::MOUSE_DOWN, x, y, uint32_t(buttons));
      break;
    case GuiInputType::MOUSE_WHEEL: addMouseWheelEvent(button, x, y, uint32_t(buttons)); break;
    default: break; // not a pointer event
  }
}

void ObjScene::onKbdEvent(int type, int key, int modifiers, int character)
{
  // addKeyEvent deals with a missing root itself, so the test for it is needed only for other
  // types.
  if (type == int(GuiInputType::KEY_DOWN) || type == int(GuiInputType::KEY_UP))
    addKeyEvent(key, type == int(GuiInputType::KEY_DOWN), modifiers, character);
  else if (!root)
  {
    if (inputCallback)
      inputCallback->onKeyboard(type, key, modifiers, character);
  }
  else
    report_unknown(*this, type);
}

void ObjScene::onJoystickEvent(HumanInput::IGenJoystick *joy, int kind, int button, int index, const uint32_t *buttons)
{
  const bool press = kind == GUI_JOY_PRESS || kind == GUI_DEFAULT_JOY_PRESS;
  const bool is_default = kind == GUI_DEFAULT_JOY_RELEASE || kind == GUI_DEFAULT_JOY_PRESS;
  // Relies on the four kinds being consecutive values. A kind outside them goes to the callback as
  // a release of a non-default pad when there is no root, and is reported otherwise.
  if (kind >= GUI_JOY_RELEASE && kind <= GUI_DEFAULT_JOY_PRESS)
    addJoystickButtonEvent(joy, index, button, press, is_default, buttons);
  else if (!root)
    tell_joystick(*this, joy, index, false, button, buttons, false);
  else
    report_unknown(*this, kind);
}

void ObjScene::act(float dt)
{
  // A detached job builds objects of this scene on its own thread: they take turns.
  Entry lock(*this);
  flags |= SF_IN_ACT;
  // Lets a move that no other event followed be read in this act.
  queue_pending_move(*this);
  context->actTimeAccum += dt;
  flushDeletedObjects();
  bool attached = false;
  processAttach(pendingAttach, attached);

  if (flags & SF_HOVER_REFRESH)
  {
    // Cleared before the dispatch, so a refresh asked for during it stays set for the next act.
    flags &= ~SF_HOVER_REFRESH;
    // The hover under the pointer after a scroll: the dispatch marks what it changes.
    processMouse(lastMouseX, lastMouseY, BM_MOUSE_MOVE, -1, int(get_mouse_buttons()), false);
  }

  // While the lock is on the queue keeps its events.
  if (inputLock <= 0)
    drain_input(*this);

  // Tested after the drain, since a handler may have switched the scene off.
  if (flags & SF_ACTIVE)
  {
    if (tooltip)
      tooltip->act(dt);
    if (transitionMgr && transitionMgr->update(this, dt))
      flags |= SF_CHANGED;
    if (keyRepeater)
      repeater_step(*this, *keyRepeater, dt);
    flushDeletedObjects();
    for (int64_t i = actHandlers.size() - 1; i >= 0; i--)
    {
      // A timer may remove handlers, its own included, so the index is checked again before use.
      if (i >= actHandlers.size())
        continue;
      // A copy, because the table may change while the timer runs.
      ActHandler h = actHandlers[i];
      if (!h.bhv)
        continue;
      // A behaviour without a timer is not called; its entry just marks the scene as changed in
      // each act.
      if (h.bhv->eventMask & BM_TIMER)
        h.bhv->onTimer(h.obj, dt);
      else
        flags |= SF_CHANGED;
    }
  }
  processRemoveQueue();
  flags &= ~SF_IN_ACT;
}

KeyRepeater *ObjScene::discardInput()
{
  // Has no effect on the queue when called from a handler during a drain, while the waiting move
  // and the repeat are dropped in either case.
  inputQueue->clear();
  pendingMouseMove.pending = 0;
  stop_repeater(keyRepeater);
  return keyRepeater;
}

bool ObjScene::setKeyRepeatFrequency(int per_second)
{
  if (!keyRepeater)
    return false;
  // A repeat already running is ended, since its period is about to become 0.
  if (int16_t(per_second) <= 0)
    stop_repeater(keyRepeater);
  return set_period(keyRepeater, keyRepeater->period, per_second);
}
bool ObjScene::setKeyRepeatDelay(int ms) { return keyRepeater && set_seconds(keyRepeater, keyRepeater->delay, ms); }
bool ObjScene::setKeyRepeatAccelDelay(int ms)
{
  return keyRepeater && set_seconds(keyRepeater, keyRepeater->accelDelay, ms);
}
bool ObjScene::setKeyRepeatBuildUpTime(int ms)
{
  return keyRepeater && set_seconds(keyRepeater, keyRepeater->buildUpTime, ms);
}
bool ObjScene::setKeyRepeatFinalFrequency(int per_second)
{
  return keyRepeater && set_period(keyRepeater, keyRepeater->finalPeriod, per_second);
}

bool ObjScene::sleepKeyRepeat(bool paused)
{
  if (!keyRepeater)
    return false;
  keyRepeater->paused = paused;
  // A pause freezes the running repeat, and waking ends it, so a repeat does not carry on by
  // itself afterwards.
  if (!paused)
    stop_repeater(keyRepeater);
  return true;
}
} // namespace vxgui
