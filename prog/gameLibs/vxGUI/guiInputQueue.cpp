// The scene's input ring: the entries queue one record per event (mouse moves coalesced),
// double clicks are found as presses arrive, and act drains the ring once a frame into the GUI
// key and button state and the dispatchers, runs the key repeater and the other per-frame work.
#include "internal/guiInputMatch.h"
#include <vxGuiKeys.h>

#include <humanInput/vx_humanInput.h>
#include <ioSys/vx_msgIo.h>

#include <string.h>

namespace vxgui
{
namespace
{
// These values are also the type codes the event entries receive and the callbacks get.
// read_joystick tests for default records with >=, so the two default values must stay the
// highest.
enum RecordType : int32_t
{
  REC_MOVE = 0,
  REC_PRESS = 1,
  REC_RELEASE = 2,
  REC_WHEEL = 3,
  REC_KEY_DOWN = 4,
  REC_KEY_UP = 5,
  REC_DBL_RELEASE = 6,
  REC_DBL_PRESS = 7,
  REC_JOY_RELEASE = 8,
  REC_JOY_PRESS = 9,
  REC_DEFAULT_JOY_RELEASE = 10,
  REC_DEFAULT_JOY_PRESS = 11,
};
// The room an entry asks for before writing: keys 12 bytes, other records 14, and never less
// than the record with its two-byte block header (a joystick record is 16).
constexpr int KEY_ROOM = 12;
constexpr int OTHER_ROOM = 14;
constexpr int WHEEL_BUTTON_UP = 5, WHEEL_BUTTON_DOWN = 6;

// Builds a record low byte first, whatever the machine's byte order. The longest record is the
// joystick one, 4 + 1 + 1 + 8 = 14 bytes; a new kind has to fit the 32 byte array.
struct RecordWriter
{
  uint8_t bytes[32];
  int len = 0;
  void put8(int v) { bytes[len++] = uint8_t(v); }
  void put16(int v)
  {
    put8(v & 0xFF);
    put8((v >> 8) & 0xFF);
  }
  void put32(int32_t v)
  {
    put16(v & 0xFFFF);
    put16((v >> 16) & 0xFFFF);
  }
  void put64(uint64_t v)
  {
    for (int i = 0; i < 8; i++)
      put8(int((v >> (8 * i)) & 0xFF));
  }
};

// Mirror of RecordWriter: fields must be taken in the order and width they were put. get16s
// restores the sign, so a coordinate of -1 stored as 0xFFFF comes back as -1.
struct RecordReader
{
  IGenLoad &in;
  int get8()
  {
    uint8_t b = 0;
    in.read(&b, 1);
    return b;
  }
  int get16u()
  {
    int lo = get8();
    return lo | (get8() << 8);
  }
  int get16s() { return int(int16_t(uint16_t(get16u()))); }
  int32_t get32()
  {
    uint32_t lo = uint32_t(get16u());
    return int32_t(lo | uint32_t(get16u()) << 16);
  }
  uint64_t get64()
  {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
      v |= uint64_t(get8()) << (8 * i);
    return v;
  }
};

// Writes one record as one block of the ring; false when the room is short or a write is on.
bool write_record(ThreadSafeMsgIo *ring, const RecordWriter &rec, int room)
{
  // A key record is 8 bytes plus 2 and is raised to 12. A joystick record is 14 plus 2, so its own
  // size, 16, wins over the 14 asked for.
  int need = rec.len + 2 > room ? rec.len + 2 : room;
  if (ring->getFreeSpace() < need)
    return false;
  SimpleBlockSave *w = ring->startWrite();
  if (!w)
    return false;
  w->beginBlock();
  w->write(rec.bytes, rec.len);
  w->endBlock();
  ring->endWrite();
  return true;
}

// act's mouse state, shared by all scenes: the current button mask and one deferred button
// event (a plain press or release that a double-click record of the same act may replace).
struct DeferredButton
{
  bool pending = false;
  int x = 0, y = 0;
  int button = 0;
  int type = 0;
  int kind = 0;
  bool release = false;
};
uint32_t act_mouse_mask = 0;
DeferredButton deferred;

// In the repeater's flags, bit 1 means a repeat is running, bit 2 lets keys start one and bit 4
// lets joystick buttons start one. Only the running bit and the phase are reset; the configured
// times stay.
void stop_repeater(KeyRepeater *r)
{
  if (!r)
    return;
  r->flags &= ~1;
  r->phase = 0;
}

void report_overflow(ObjScene &s) { s.reportError(REPORT_ERROR, "scene[%p] input buffer overflowed or locked!", &s); }

void flush_deferred(ObjScene &s)
{
  if (!deferred.pending)
    return;
  // Cleared before the dispatch, so that a handler which gets back here does not send the same
  // event twice.
  deferred.pending = false;
  // The active flag is tested at the time of dispatch. Whatever the GUI does not take goes on to
  // the input callback.
  bool taken = (s.flags & SF_ACTIVE) &&
               s.processMouse(deferred.x, deferred.y, deferred.kind, deferred.button, int(act_mouse_mask), deferred.release);
  if (!taken && s.inputCallback)
    s.inputCallback->onMouse(deferred.type, deferred.button, deferred.x, deferred.y, int(act_mouse_mask));
}

// The mask passed on is the one left by the last button or wheel record; the button byte stored
// with the move is not read.
void read_move(ObjScene &s, RecordReader &r, bool active)
{
  int x = r.get16s(), y = r.get16s();
  s.lastMouseX = int16_t(x);
  s.lastMouseY = int16_t(y);
  bool taken = active && s.processMouse(x, y, BM_MOUSE_MOVE, -1, int(act_mouse_mask), false);
  if (!taken && s.inputCallback)
    s.inputCallback->onMouse(REC_MOVE, -1, x, y, int(act_mouse_mask));
}

// A press or release waits (deferred) for the double click of the same act that may replace it.
void read_button(ObjScene &s, RecordReader &r, int32_t type, bool active)
{
  int x = r.get16s(), y = r.get16s(), button = r.get8(), buttons = r.get8();
  s.lastMouseX = int16_t(x);
  s.lastMouseY = int16_t(y);
  act_mouse_mask = uint32_t(buttons);
  set_mouse_buttons(act_mouse_mask);
  // Only an active scene defers the event. An inactive one has no double click to wait for and
  // hands it to the callback at once.
  if (active)
  {
    deferred.pending = true;
    deferred.x = x;
    deferred.y = y;
    deferred.button = button;
    deferred.type = type;
    deferred.kind = button == 0 ? BM_MOUSE_LEFT : BM_MOUSE_BUTTON;
    deferred.release = type == REC_RELEASE;
  }
  else if (s.inputCallback)
    s.inputCallback->onMouse(type, button, x, y, int(act_mouse_mask));
}

void read_wheel(ObjScene &s, RecordReader &r)
{
  // The delta is signed and arrives through the button argument of onMouseEvent. The GUI gets only
  // its direction, the callback the full value.
  int x = r.get16s(), y = r.get16s(), delta = r.get16s(), buttons = r.get16u();
  s.lastMouseX = int16_t(x);
  s.lastMouseY = int16_t(y);
  act_mouse_mask = uint32_t(buttons);
  // A wheel step that scrolls marks what it moved; one that moves nothing changes nothing.
  if (!s.processWheel(x, y, int(act_mouse_mask), delta > 0) && s.inputCallback)
    s.inputCallback->onMouse(REC_WHEEL, delta, x, y, int(act_mouse_mask));
}

void read_key_down(ObjScene &s, RecordReader &r, bool active)
{
  int key = r.get8();
  KeyRepeater *kr = s.keyRepeater;
  if (active && kr && (kr->flags & 2))
  {
    // The platform's own repeats of the key being repeated are dropped whole.
    if ((kr->flags & 1) && kr->period > 0 && kr->kind == 1 && kr->key == key)
      return;
    // The newest key takes over the repeat. Phase 0 makes repeater_step wait for the initial delay
    // again.
    if (kr->period > 0)
    {
      kr->flags |= 1;
      kr->phase = 0;
      kr->elapsed = 0;
      kr->kind = 1;
      kr->code = BM_KEY_DOWN;
      kr->key = key;
      kr->joystick = 0;
    }
  }
  int mods = r.get8(), ch = r.get16u();
  // The shared key state is updated before the dispatch, so handlers that query it see this key as
  // down.
  set_key_down(key, uint32_t(mods), ch);
  bool taken = active && s.processKey(BM_KEY_DOWN, key);
  if (!taken && s.inputCallback)
    s.inputCallback->onKeyboard(REC_KEY_DOWN, key, mods, ch);
}

void read_key_up(ObjScene &s, RecordReader &r, bool active)
{
  int key = r.get8();
  // Releasing any key ends the repeat, even when another key is the one repeating.
  stop_repeater(s.keyRepeater);
  int mods = r.get8();
  // The stored character is read only to step past it. The callback gets the one remembered from
  // the key press, which is why clear_key_char comes last.
  r.get16u();
  set_key_up(key, uint32_t(mods));
  bool taken = active && s.processKey(BM_KEY_UP, key);
  if (!taken && s.inputCallback)
    s.inputCallback->onKeyboard(REC_KEY_UP, key, mods, get_key_char(key));
  clear_key_char(key);
}

void read_double_click(ObjScene &s, RecordReader &r, int32_t type, bool active)
{
  int x = r.get16s(), y = r.get16s(), button = r.get8(), buttons = r.get8();
  s.lastMouseX = int16_t(x);
  s.lastMouseY = int16_t(y);
  act_mouse_mask = uint32_t(buttons);
  set_mouse_buttons(act_mouse_mask);
  // The plain event of this act that the double click replaces gives the position and the
  // kind; when it was dispatched in an earlier act the record's own serve.
  int dx = x, dy = y, kind = button == 0 ? BM_MOUSE_LEFT : BM_MOUSE_BUTTON;
  // The callback has no double-click type of its own and is told of a plain press or release.
  int cb_type = type == REC_DBL_RELEASE ? REC_RELEASE : REC_PRESS;
  if (deferred.pending)
  {
    dx = deferred.x;
    dy = deferred.y;
    kind = deferred.kind;
    cb_type = deferred.type;
  }
  // Dropping the plain event here keeps it from being dispatched next to the double click that
  // stands for it.
  deferred.pending = false;
  bool release = type == REC_DBL_RELEASE;
  bool taken = active && s.processMouse(dx, dy, kind | BM_DOUBLE_CLICK, button, int(act_mouse_mask), release);
  if (!taken && s.inputCallback)
    s.inputCallback->onMouse(cb_type, button, s.lastMouseX, s.lastMouseY, int(act_mouse_mask));
}

void read_joystick(ObjScene &s, RecordReader &r, int32_t type, bool active)
{
  int button = r.get8(), index = r.get8();
  // The device travels as its handle: one that left the list since (the driver may have
  // freed it) drops its record.
  const uint64_t joy_handle = r.get64();
  HumanInput::IGenJoystick *joy = resolve_joystick(joy_handle);
  if (!joy)
    return;
  bool press = type == REC_JOY_PRESS || type == REC_DEFAULT_JOY_PRESS;
  bool is_default = type >= REC_DEFAULT_JOY_RELEASE;
  // The button bits are updated for plain and default records alike, before any dispatch, because
  // gui is passed on as the current state.
  if (press)
    set_joystick_button(index, button);
  else
    clear_joystick_button(index, button);
  const uint32_t *gui = get_joystick_buttons(index);
  if (is_default && s.keyRepeater)
  {
    KeyRepeater *kr = s.keyRepeater;
    if (press && active && (kr->flags & 4) && kr->period > 0)
    {
      kr->flags |= 1;
      kr->phase = 0;
      kr->elapsed = 0;
      kr->kind = 2;
      // The low bit of code is the release flag, 0 here, with the buttons above it: buttons 0 and
      // 2 give mask 5, stored as 10. The key packs device and button, so index 1 and button 3 give
      // 259. repeater_step undoes both.
      kr->code = int32_t(gui[0] << 1);
      kr->key = index * 256 + button;
      kr->joystick = joy_handle;
    }
    else if (!press)
      stop_repeater(kr);
  }
  // Only default records reach the GUI; the others go straight to the callback.
  bool taken = is_default && active && s.processJoystick(joy, index, button, !press, gui);
  if (!taken && s.inputCallback)
    s.inputCallback->onJoystick(joy, index, press ? REC_JOY_PRESS : REC_JOY_RELEASE, button, gui, is_default);
}

void read_record(ObjScene &s, RecordReader &r)
{
  const bool active = s.flags & SF_ACTIVE;
  int32_t type = r.get32();
  // Any record but a double click settles the waiting button first, so a press followed by a move
  // is dispatched in that order.
  if (type != REC_DBL_RELEASE && type != REC_DBL_PRESS)
    flush_deferred(s);
  switch (type)
  {
    case REC_MOVE: read_move(s, r, active); break;
    case REC_PRESS:
    case REC_RELEASE: read_button(s, r, type, active); break;
    case REC_WHEEL: read_wheel(s, r); break;
    case REC_KEY_DOWN: read_key_down(s, r, active); break;
    case REC_KEY_UP: read_key_up(s, r, active); break;
    case REC_DBL_RELEASE:
    case REC_DBL_PRESS: read_double_click(s, r, type, active); break;
    case REC_JOY_RELEASE:
    case REC_JOY_PRESS:
    case REC_DEFAULT_JOY_RELEASE:
    case REC_DEFAULT_JOY_PRESS: read_joystick(s, r, type, active); break;
    default: s.reportError(REPORT_ERROR, "error message line TAG: %d", type); break;
  }
}

// Only the latest position of a run of moves is written. The entries call this before writing
// their own record, which keeps the move ahead of the click or key that followed it. A move that
// finds no room is dropped without a report.
void write_pending_move(ObjScene &s)
{
  ObjScene::PendingMouseMove &m = s.pendingMouseMove;
  if (!m.pending)
    return;
  m.pending = 0;
  RecordWriter rec;
  rec.put32(REC_MOVE);
  rec.put16(m.x);
  rec.put16(m.y);
  rec.put8(0);
  rec.put8(m.buttons);
  write_record(s.inputBuf, rec, OTHER_ROOM);
}

// Phase 0 waits for the delay and phase 1 repeats at the base period. With acceleration set, phase
// 2 glides to the final period over buildUpTime and phase 3 stays there.
void repeater_step(ObjScene &s, KeyRepeater &r, float dt)
{
  if (!(r.flags & 1) || r.paused)
    return;
  r.elapsed += dt;
  const bool accel = r.accelDelay != 0 && r.finalPeriod != 0;
  if (accel)
    r.accelElapsed += dt;
  if (r.phase == 0)
  {
    if (r.elapsed >= r.delay)
    {
      // The time starts over when the delay ends, so the first repeat comes one period later: with
      // a delay of 0.5 s and a period of 0.1 s, not before 0.6 s.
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
  // A period of zero would never use up elapsed, and the loop below would not end.
  if (period <= 0)
    return;
  // A long frame sends several repeats: 0.25 s elapsed at a period of 0.1 s gives two and carries
  // 0.05 s over. The running bit is tested again each time because a handler may have stopped the
  // repeater.
  while ((r.flags & 1) && r.elapsed >= period)
  {
    r.elapsed -= period;
    if (r.kind == 1)
      s.processKey(r.code, r.key);
    else if (r.kind == 2)
    {
      // The handle is resolved for each repeat, since the device may have left the list while its
      // button was held.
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

// Turns a rate into a period in seconds: 20 per second gives 0.05. A rate of zero or less stores
// 0, which the key and joystick readers take as repeating switched off.
bool set_period(KeyRepeater *r, float &field, int per_second)
{
  if (!r)
    return false;
  int16_t f = int16_t(per_second);
  field = f > 0 ? 1.0f / float(f) : 0.0f;
  return true;
}

// Milliseconds to seconds, 250 giving 0.25. The value passes through 16 bits, so 32767 ms is the
// longest time it can hold.
bool set_seconds(KeyRepeater *r, float &field, int ms)
{
  if (!r)
    return false;
  field = float(int16_t(ms)) / 1000.0f;
  return true;
}
} // namespace

// Without a root nothing is queued and the callback gets the event directly. While inputLock is
// positive the event is dropped, callback included.
void ObjScene::onMouseEvent(int type, int button, int x, int y, int buttons)
{
  if (!root)
  {
    if (inputCallback)
      inputCallback->onMouse(type, button, x, y, buttons);
    return;
  }
  if (inputLock > 0)
    return;
  // A move is only remembered here; a newer one overwrites it until another event or act writes it
  // to the ring.
  if (type == REC_MOVE)
  {
    pendingMouseMove.x = int16_t(x);
    pendingMouseMove.y = int16_t(y);
    pendingMouseMove.buttons = uint8_t(buttons);
    pendingMouseMove.pending = 1;
    return;
  }
  write_pending_move(*this);
  RecordWriter rec;
  bool written = false;
  if (type == REC_WHEEL)
  {
    rec.put32(REC_WHEEL);
    rec.put16(x);
    rec.put16(y);
    rec.put16(button);
    rec.put16(buttons);
    written = write_record(inputBuf, rec, OTHER_ROOM);
  }
  else if (type == REC_PRESS || type == REC_RELEASE)
  {
    // The room is checked before the double-click state changes, so a full ring does not arm or
    // disarm a click whose record could not be written.
    if (inputBuf->getFreeSpace() >= OTHER_ROOM)
    {
      int t = type;
      int now = gui_time_msec();
      // A double click runs press, release, double press, double release. With dblClickTime 300,
      // presses of one button at 1000 and 1200 make the second a double press and arm the state;
      // the next release of that button becomes the double release and disarms it.
      if (type == REC_RELEASE && button == lastClickButton && dblClickArmed)
      {
        dblClickArmed = 0;
        t = REC_DBL_RELEASE;
      }
      else if (type == REC_PRESS && button == lastClickButton && dblClickArmed)
        return; // a second press of an armed double click is dropped
      else if (type == REC_PRESS && now - lastClickTime < int(dblClickTime) && button != WHEEL_BUTTON_UP &&
               button != WHEEL_BUTTON_DOWN && button == lastClickButton)
      {
        // With the time at zero, a third quick press is taken as a new first click once the clock
        // has passed dblClickTime.
        lastClickTime = 0;
        dblClickArmed = 1;
        t = REC_DBL_PRESS;
        reportError(REPORT_NOTE, "double_click");
      }
      else if (type == REC_PRESS && !dblClickArmed)
      {
        lastClickButton = button;
        lastClickTime = now;
      }
      rec.put32(t);
      rec.put16(x);
      rec.put16(y);
      rec.put8(button);
      rec.put8(buttons);
      written = write_record(inputBuf, rec, OTHER_ROOM);
    }
  }
  else
    return;
  // An event that could not be queued still reaches the callback, with its original type rather
  // than the double-click one.
  if (!written)
  {
    report_overflow(*this);
    if (inputCallback)
      inputCallback->onMouse(type, button, x, y, buttons);
  }
}

void ObjScene::onKbdEvent(int type, int key, int modifiers, int character)
{
  if (!root)
  {
    if (inputCallback)
      inputCallback->onKeyboard(type, key, modifiers, character);
    return;
  }
  write_pending_move(*this);
  RecordWriter rec;
  // The type is stored as given, so the caller has to pass the key down or key up value that
  // read_record expects. inputLock is not consulted here: keys queue up until act drains the ring.
  rec.put32(type);
  rec.put8(key);
  rec.put8(modifiers);
  rec.put16(character);
  if (!write_record(inputBuf, rec, KEY_ROOM))
  {
    report_overflow(*this);
    if (inputCallback)
      inputCallback->onKeyboard(type, key, modifiers, character);
  }
}

void ObjScene::onJoystickEvent(HumanInput::IGenJoystick *joy, int kind, int button, int index, const uint32_t *buttons)
{
  const bool press = kind == REC_JOY_PRESS || kind == REC_DEFAULT_JOY_PRESS;
  const bool is_default = kind == REC_DEFAULT_JOY_RELEASE || kind == REC_DEFAULT_JOY_PRESS;
  if (!root)
  {
    if (inputCallback)
      inputCallback->onJoystick(joy, index, press ? REC_JOY_PRESS : REC_JOY_RELEASE, button, buttons, is_default);
    return;
  }
  write_pending_move(*this);
  RecordWriter rec;
  rec.put32(kind);
  rec.put8(button);
  rec.put8(index);
  rec.put64(joystick_handle(joy));
  if (!write_record(inputBuf, rec, OTHER_ROOM))
  {
    report_overflow(*this);
    if (inputCallback)
      inputCallback->onJoystick(joy, index, press ? REC_JOY_PRESS : REC_JOY_RELEASE, button, buttons, is_default);
  }
}

// The held move goes into the ring first so that this same frame reads it. Deletions and
// attachments come before the input, which is therefore dispatched to the current tree. Timers run
// after the input, and the remove queue is processed last, still under SF_IN_ACT.
void ObjScene::act(float dt)
{
  // A detached job builds objects of this scene on its own thread: they take turns.
  WinAutoLock lock(sceneLock);
  flags |= SF_IN_ACT;
  write_pending_move(*this);
  gui_act_time_accum += dt;
  flushDeletedObjects();
  bool attached = false;
  processAttach(pendingAttach, attached);

  if (flags & SF_HOVER_REFRESH)
  {
    flags &= ~SF_HOVER_REFRESH;
    // The hover under the pointer after a scroll: the dispatch marks what it changes.
    processMouse(lastMouseX, lastMouseY, BM_MOUSE_MOVE, -1, int(get_mouse_buttons()), false);
  }

  // While input is locked the ring is left as it is, and its records wait for a later act.
  if (inputLock <= 0)
  {
    int count = 0;
    if (SimpleBlockLoad *in = inputBuf->startRead(&count))
    {
      RecordReader r{*in};
      for (int i = 0; i < count; i++)
      {
        in->beginBlock();
        read_record(*this, r);
        in->endBlock();
      }
      inputBuf->endRead();
    }
    // No further record can replace the last button event of this drain, so it is sent now and not
    // held until the next frame.
    flush_deferred(*this);
  }

  if (flags & SF_ACTIVE)
  {
    if (tooltip)
      tooltip->act(dt);
    if (transitionMgr && transitionMgr->update(this, dt))
      flags |= SF_CHANGED;
    if (keyRepeater)
      repeater_step(*this, *keyRepeater, dt);
    flushDeletedObjects();
    // A handler may shrink or regrow the list. The index is therefore checked again on each step,
    // and the entry is copied before its call.
    for (int64_t i = actHandlers.size() - 1; i >= 0; i--)
    {
      if (i >= actHandlers.size())
        continue;
      ActHandler h = actHandlers[i];
      if (!h.bhv)
        continue;
      if (h.bhv->eventMask & BM_TIMER)
        h.bhv->onTimer(h.obj, dt);
      else
        flags |= SF_CHANGED;
    }
  }
  processRemoveQueue();
  flags &= ~SF_IN_ACT;
}

// Besides the ring, the held move is forgotten and a running repeat stops. Returns the scene's
// repeater, which may be null.
KeyRepeater *ObjScene::discardInput()
{
  int count = 0;
  if (inputBuf->startRead(&count))
    inputBuf->endRead();
  pendingMouseMove.pending = 0;
  stop_repeater(keyRepeater);
  return keyRepeater;
}

bool ObjScene::setKeyRepeatFrequency(int per_second)
{
  if (!keyRepeater)
    return false;
  // Uses the same 16 bit narrowing as set_period, so the repeat stops exactly when the stored
  // period becomes 0.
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
  // Waking ends the repeat that was paused; a key held through the pause must be pressed again to
  // repeat.
  if (!paused)
    stop_repeater(keyRepeater);
  return true;
}
} // namespace vxgui
