/*
 * Keeps button combinations for named events and reports which are held and which were triggered
 * by a release or wheel step. Input callbacks update the current button bits and queue every
 * change with the index of a state snapshot. shortcuts_process_queue replays that queue against
 * the snapshots for the active groups, the latest activated first, and shortcuts_end_frame then
 * clears it. shortcuts_is_active looks at the present state instead, where a longer held combo
 * beats a shorter one through a conflict table rebuilt after bindings change. Everything lives in
 * file-level tables without locking.
 */
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <generic/vx_tab.h>
#include <humanInput/vx_humanInput.h>
#include <humanInput/vx_shortcuts.h>
#include <ioSys/vx_dataBlock.h>
#include <stdlib.h>
#include <string.h>
#include <util/vx_globNameMap.h>
#include <util/vx_string.h>

using namespace HumanInput;

namespace
{
// Conflict codes are event id x 16 + shortcut index in 16 bits.
constexpr int MAX_CODED_EVENT = 0xFFFF / SHORTCUT_MAX_PER_EVENT;
// Bounds the snapshots kept per device between queue resets; changes beyond it are judged by the
// device's current state.
constexpr int MAX_SNAPSHOTS = 32;
constexpr int GROUP_STEP = 50;

// Used buttons stand at the front and the first zero devType ends them. The conflict fields mark a
// run in conflict_list naming the longer combos that can beat this one; they hold good only while
// dirty is false.
struct Shortcut
{
  ShortcutButton btn[SHORTCUT_MAX_BUTTONS];
  int16_t conflictStart, conflictCount;

  int buttonCount() const
  {
    int n = 0;
    while (n < SHORTCUT_MAX_BUTTONS && btn[n].devType)
      n++;
    return n;
  }
  bool contains(const ShortcutButton &b) const
  {
    for (int i = 0; i < buttonCount(); i++)
      if (btn[i].devType == b.devType && btn[i].buttonId == b.buttonId)
        return true;
    return false;
  }
  // Comparing slot by slot is enough because validate_combo sorts the buttons and pads the rest,
  // so the order in which a combo was entered does not matter.
  bool sameCombo(const ShortcutButton *o) const
  {
    for (int i = 0; i < SHORTCUT_MAX_BUTTONS; i++)
      if (btn[i].devType != o[i].devType || btn[i].buttonId != o[i].buttonId)
        return false;
    return true;
  }
};

// refCount counts the group entries naming the event, and at 0 the event never fires. nameRef is
// the name id this record holds a reference to, or -1. The default classMask has all bits set, so
// it relates to every class.
struct EventRecord
{
  int refCount = 0;
  int32_t classMask = -1;
  Tab<Shortcut> shortcuts;
  int nameRef = -1;
};

struct Bits256
{
  uint32_t w[8];
  bool test(int b) const { return b >= 0 && b < 256 && (w[b >> 5] & (1u << (b & 31))); }
  void set(int b, bool on)
  {
    if (on)
      w[(b >> 5) & 7] |= 1u << (b & 31);
    else
      w[(b >> 5) & 7] &= ~(1u << (b & 31));
  }
};

struct QueueRecord
{
  int32_t devType, buttonId, snapshot;
  bool pressed;
};

// Name ids double as event ids, so an id indexes the events table as well.
GlobalNameMap &names()
{
  static GlobalNameMap map("EventClassGlobalNameMap");
  return map;
}

// Indexed by event id. grow_to fills gaps with empty records, so no entry is null and loops can
// dereference without a test.
Tab<EventRecord *> events;
Tab<ShortcutGroup *> groups;
Tab<ShortcutGroup *> active_stack;

// Runs of 16-bit conflict codes, shared between shortcuts whose lists match.
Tab<uint16_t> conflict_list;
Tab<int> conflicting; // sorted event ids
// One bit per conflict code, set while that longer combo is active.
Tab<uint32_t> active_mask;
// dirty means bindings, classes or groups changed and the conflict table must be rebuilt.
// mask_valid falls with every input change and only asks for active_mask to be filled again.
bool dirty = true;
bool mask_valid = false;

Bits256 current[4];
Tab<Bits256> snapshots[4];
uint8_t event_count[4];
Tab<QueueRecord> queue;
IGenJoystick *tracked_joy = nullptr;
// The button state that button_held reads for each device type: the current one, or a snapshot
// during shortcuts_process_queue.
const Bits256 *eval_state[4];
uint8_t device_mask = 255;
bool queue_processed = false;

// The tables are freed at process exit, before the arrays that hold them go.
struct ExitCleanup
{
  ~ExitCleanup();
} exit_cleanup;

EventRecord *event_at(int id) { return id >= 0 && id < events.size() ? events[id] : nullptr; }
EventRecord &grow_to(int id)
{
  while (events.size() <= id)
    events.push_back(new EventRecord);
  return *events[id];
}
bool referenced_or_named(const EventRecord &e) { return e.refCount > 0 || e.nameRef >= 0; }
// An event holds one reference to its name however many shortcuts it has, so repeated calls change
// nothing.
void hold_name(EventRecord &e, int id)
{
  if (e.nameRef == id)
    return;
  if (e.nameRef >= 0)
    names().delRef(e.nameRef);
  names().addRefById(id);
  e.nameRef = id;
}

const Bits256 &eval(int type) { return eval_state[type] ? *eval_state[type] : current[type]; }
// Type 0 means no button, so the loop starts at 1. This has to run before snapshots are dropped or
// grown, or at the latest before the next evaluation, because eval_state may point into them.
void eval_to_current()
{
  for (int t = 1; t < 4; t++)
    eval_state[t] = &current[t];
}

bool type_enabled(int type) { return device_mask & (1u << type); }

bool button_held(const ShortcutButton &b)
{
  if (b.devType < 1 || b.devType > 3)
    return false;
  if (eval(b.devType).test(b.buttonId))
    return true;
  // Wheel steps have no bit in the state arrays; buttons 5 and 6 count as held while the wheel
  // delta is positive or negative.
  if (b.devType == SHORTCUT_DEV_MOUSE)
    return (b.buttonId == 5 && global_pnt_state.deltaZ > 0) || (b.buttonId == 6 && global_pnt_state.deltaZ < 0);
  return false;
}

// Tab and Esc alone do nothing while Alt is held: Alt-Tab belongs to the desktop.
bool alt_tab_excluded(const Shortcut &s)
{
  // Only single-button combos are excluded, so a binding of Alt and Tab together still works.
  if (s.buttonCount() != 1 || s.btn[0].devType != SHORTCUT_DEV_KEYBOARD ||
      (s.btn[0].buttonId != 15 && s.btn[0].buttonId != 1))
    return false;
  const Bits256 &kbd = eval(SHORTCUT_DEV_KEYBOARD);
  return type_enabled(SHORTCUT_DEV_KEYBOARD) && (kbd.test(56) || kbd.test(184));
}

bool mask_bit(int code) { return code >> 5 < active_mask.size() && (active_mask[code >> 5] & (1u << (code & 31))); }

// Returns the index of the first shortcut that is held and not beaten by a longer one, or -1. It
// reads conflict_list and active_mask, so the tree must be built first. With check_enabled,
// buttons of a masked-out device do not count.
int active_shortcut(int id, bool check_enabled)
{
  const EventRecord *e = event_at(id);
  if (!e || e->refCount == 0)
    return -1;
  for (int i = 0; i < e->shortcuts.size(); i++)
  {
    const Shortcut &s = e->shortcuts[i];
    bool held = true;
    // A shortcut without buttons would pass as held; validate_combo refuses to store one.
    for (int b = 0; b < s.buttonCount() && held; b++)
      held = button_held(s.btn[b]) && (!check_enabled || type_enabled(s.btn[b].devType));
    if (!held || alt_tab_excluded(s))
      continue;
    bool beaten = false;
    for (int c = 0; c < s.conflictCount && !beaten; c++)
      beaten = mask_bit(conflict_list[s.conflictStart + c]);
    if (!beaten)
      return i;
  }
  return -1;
}

// True when the masks share a bit or mj is 0. Masks 3 and 1 are related, 2 and 1 are not.
bool class_related(int32_t mj, int32_t mu) { return (mj & mu) != 0 || (mj & ~mu) == 0; }

// Lists for each shortcut the longer combos of other related events that contain all its buttons.
// If event 3 has Ctrl+S as shortcut 0, a plain S elsewhere gets code 3 x 16 + 0 = 48. Events that
// own such longer combos go into conflicting, the only ones whose state must be worked out before
// a query.
void build_shortcuts_tree()
{
  logdbg("%s", "buildShortcutsTree");
  conflict_list.clear();
  conflicting.clear();
  Tab<uint16_t> codes;
  for (int u = 0; u < events.size(); u++)
  {
    EventRecord &eu = *events[u];
    for (Shortcut &v : eu.shortcuts)
    {
      codes.clear();
      int n = v.buttonCount();
      for (int j = 0; j < events.size(); j++)
      {
        if (j == u || j > MAX_CODED_EVENT || !class_related(events[j]->classMask, eu.classMask))
          continue;
        const EventRecord &ej = *events[j];
        for (int k = 0; k < ej.shortcuts.size(); k++)
        {
          const Shortcut &w = ej.shortcuts[k];
          if (w.buttonCount() <= n)
            continue;
          bool all = true;
          for (int b = 0; b < n && all; b++)
            all = w.contains(v.btn[b]);
          if (!all)
            continue;
          codes.push_back(uint16_t(j * SHORTCUT_MAX_PER_EVENT + k));
          // Keeps the ids sorted and unique, so the last one gives the size of the mask.
          int64_t at = std::lower_bound(conflicting.begin(), conflicting.end(), j) - conflicting.begin();
          if (at == conflicting.size() || conflicting[at] != j)
            conflicting.insert(at, j);
        }
      }
      v.conflictStart = v.conflictCount = 0;
      if (codes.empty())
        continue;
      int64_t start = -1;
      // An equal run already in the list is reused: codes 49 96 are found at position 1 of 48 49
      // 96.
      for (int64_t s = 0; s + codes.size() <= conflict_list.size() && start < 0; s++)
        if (memcmp(&conflict_list[s], codes.data(), codes.size() * sizeof(uint16_t)) == 0)
          start = s;
      if (start < 0)
      {
        start = conflict_list.size();
        conflict_list.append(codes.data(), codes.size());
      }
      v.conflictStart = int16_t(start);
      v.conflictCount = int16_t(codes.size());
    }
  }
  // The mask reaches up to the highest conflicting event: with id 3 on top, 4 x 16 bits take 2
  // words. Without conflicts it is empty and mask_bit answers false.
  int top = conflicting.empty() ? -1 : conflicting.back();
  active_mask.resize(((top + 1) * SHORTCUT_MAX_PER_EVENT + 31) / 32);
  for (uint32_t &w : active_mask)
    w = 0;
  dirty = false;
  mask_valid = false;
}

// Sorted by device type descending, then button ascending, padded with empty pairs.
bool validate_combo(const ShortcutButton *in, int count, ShortcutButton out[SHORTCUT_MAX_BUTTONS])
{
  // Reads at most SHORTCUT_MAX_BUTTONS entries and skips blank ones. One button out of range
  // refuses the whole combo, as does a combo with no buttons left.
  int n = 0;
  for (int i = 0; i < count && i < SHORTCUT_MAX_BUTTONS; i++)
  {
    if (in[i].devType == 0)
      continue;
    if (in[i].devType > 3 || in[i].devType < 0 || in[i].buttonId > 255 || in[i].buttonId < 0)
    {
      logdbg("bad shortcut combo button %d:%d", in[i].devType, in[i].buttonId);
      return false;
    }
    out[n++] = in[i];
  }
  if (!n)
    return false;
  std::sort(out, out + n, [](const ShortcutButton &a, const ShortcutButton &b) {
    return a.devType != b.devType ? a.devType > b.devType : a.buttonId < b.buttonId;
  });
  for (int i = n; i < SHORTCUT_MAX_BUTTONS; i++)
    out[i] = ShortcutButton{0, 0};
  return true;
}

void mark_stale() { mask_valid = false; }

// Before a change, the state left by the previous one is saved, so a record's index leads to the
// state just after its own change. Press A, then release A: the press gets index 0, the release
// first saves "A down" as snapshot 0 and gets index 1. Index 1 lies past the end, which means the
// current state, with A up.
void track(int type, int button, bool pressed)
{
  if (event_count[type] > 0 && snapshots[type].size() < MAX_SNAPSHOTS)
    snapshots[type].push_back(current[type]);
  // Stops at 255 so that the count cannot wrap to 0 and skip a snapshot.
  if (event_count[type] < 255)
    event_count[type]++;
  current[type].set(button & 255, pressed);
  queue.push_back(QueueRecord{type, button, int32_t(snapshots[type].size()), pressed});
  mark_stale();
}

void track_joy(IGenJoystick *joy, int button, bool pressed)
{
  // Only the default joystick feeds shortcuts. When it becomes another device, the queue is
  // dropped because its records belong to the earlier one.
  IGenJoystick *def = joystick_class_drv ? joystick_class_drv->getDefaultJoystick() : nullptr;
  if (!joy || joy != def)
    return;
  if (joy != tracked_joy)
  {
    shortcuts_reset_queue();
    tracked_joy = joy;
  }
  track(SHORTCUT_DEV_JOYSTICK, button, pressed);
}

// True when the record's button belongs to a combo whose other buttons were held at that moment.
// The button itself is matched by identity, since its bit is already clear after the release.
// Conflicts play no part here; the order of groups and events decides.
bool triggers(int id, const QueueRecord &r)
{
  const EventRecord *e = event_at(id);
  if (!e || e->refCount <= 0)
    return false;
  ShortcutButton rel{r.devType, r.buttonId};
  for (const Shortcut &s : e->shortcuts)
  {
    if (!s.contains(rel))
      continue;
    bool others = true;
    for (int b = 0; b < s.buttonCount() && others; b++)
      if (!(s.btn[b].devType == rel.devType && s.btn[b].buttonId == rel.buttonId))
        others = button_held(s.btn[b]) && type_enabled(s.btn[b].devType);
    if (others && !alt_tab_excluded(s))
      return true;
  }
  return false;
}

void combo_text(const Shortcut &s, String &text)
{
  text.setStr("");
  for (int i = 0; i < s.buttonCount(); i++)
  {
    if (i)
      text.append("+", 1);
    const char *n = shortcuts_get_button_name(s.btn[i].devType, s.btn[i].buttonId);
    text.append(n, int(strlen(n)));
  }
}

// Other shortcuts' conflict runs may name the ones freed here, so the table has to be rebuilt.
void free_shortcuts(EventRecord &e)
{
  e.shortcuts.reset();
  dirty = true;
}
} // namespace

// Owns its malloc'ed name. Each entry in events accounts for one name reference and one refCount
// of its event, which shortcuts_destroy_group gives back.
struct ShortcutGroup
{
  char *name;
  Tab<int> events;
};

ExitCleanup::~ExitCleanup()
{
  for (ShortcutGroup *g : groups)
  {
    free(g->name);
    delete g;
  }
  groups.clear();
  active_stack.clear();
  for (EventRecord *e : events)
    delete e;
  events.clear();
}

int shortcuts_event_id(const char *name) { return name && *name ? names().addNameRef(name) : -1; }
const char *shortcuts_event_name(int event) { return names().getName(event); }

// A missing device or an unnamed button yields "?", so combo_text can measure the result without a
// null test.
const char *shortcuts_get_button_name(int dev_type, int button_id)
{
  const char *n = nullptr;
  switch (dev_type)
  {
    case SHORTCUT_DEV_MOUSE:
      if (pointing_class_drv)
        if (IGenPointing *m = pointing_class_drv->getDevice(0))
          n = m->getButtonName(button_id);
      return n ? n : "?";
    case SHORTCUT_DEV_KEYBOARD:
      if (keyboard_class_drv && keyboard_class_drv->getDeviceCount() > 0)
        if (IGenKeyboard *k = keyboard_class_drv->getDevice(0))
          n = k->getKeyName(button_id);
      return n ? n : "?";
    case SHORTCUT_DEV_JOYSTICK:
      if (joystick_class_drv)
        if (IGenJoystick *j = joystick_class_drv->getDefaultJoystick())
          n = j->getButtonName(button_id);
      return n ? n : "?";
    default: return "?dev";
  }
}

void shortcuts_on_mouse_button_down(int button) { track(SHORTCUT_DEV_MOUSE, button, true); }
void shortcuts_on_mouse_button_up(int button) { track(SHORTCUT_DEV_MOUSE, button, false); }
void shortcuts_on_key_down(int key) { track(SHORTCUT_DEV_KEYBOARD, key, true); }
void shortcuts_on_key_up(int key) { track(SHORTCUT_DEV_KEYBOARD, key, false); }
void shortcuts_on_joy_button_down(IGenJoystick *joy, int button) { track_joy(joy, button, true); }
void shortcuts_on_joy_button_up(IGenJoystick *joy, int button) { track_joy(joy, button, false); }

// A wheel step has no release of its own, so it is queued as one at once and can trigger a combo
// in shortcuts_process_queue. Direction 0 gives button 5, anything else 6.
void shortcuts_on_mouse_wheel(int direction)
{
  queue.push_back(
    QueueRecord{SHORTCUT_DEV_MOUSE, 5 + (direction ? 1 : 0), int32_t(snapshots[SHORTCUT_DEV_MOUSE].size()), false});
  mark_stale();
}

// The current bits stay, so a button held across frames still counts as held. The device mask
// returns to all devices, so a mask lasts only until the next reset.
void shortcuts_reset_queue()
{
  for (int t = 0; t < 4; t++)
  {
    snapshots[t].clear();
    event_count[t] = 0;
  }
  queue.clear();
  eval_to_current();
  mark_stale();
  device_mask = 255;
}

void shortcuts_reset_all()
{
  // Besides the queue this forgets held buttons, and it registers the frame hook through which the
  // queue gets cleared.
  shortcuts_reset_queue();
  memset(current, 0, sizeof(current));
  tracked_joy = nullptr;
  if (get_host_services().setFrameHook)
    get_host_services().setFrameHook(&shortcuts_end_frame);
}

void shortcuts_end_frame()
{
  // Input of frames in which nobody processed the queue is kept for a later call.
  if (!queue_processed)
    return;
  shortcuts_reset_queue();
  queue_processed = false;
}

void shortcuts_set_device_mask(uint8_t mask)
{
  device_mask = mask;
  mark_stale();
}

void shortcuts_clear_kbd_state()
{
  if (const Bits256 *kbd = eval_state[SHORTCUT_DEV_KEYBOARD])
  {
    // Clears the state that evaluation reads, which outside queue processing is the current
    // keyboard state. Keys still held count again only after a new key-down.
    memset(const_cast<Bits256 *>(kbd), 0, sizeof(Bits256));
    mark_stale();
  }
}

// Adding a combo the event already has succeeds without a second copy. The order of buttons in the
// input is free.
bool shortcuts_add(int event, const ShortcutButton *buttons, int count)
{
  ShortcutButton combo[SHORTCUT_MAX_BUTTONS];
  if (event < 0 || !buttons || !validate_combo(buttons, count, combo))
    return false;
  // A conflict code must fit 16 bits: event 4095 with shortcut 15 gives 65535, the largest
  // possible.
  if (event > MAX_CODED_EVENT)
  {
    logerr("shortcut event %d: too many events for shortcuts", event);
    return false;
  }
  EventRecord &e = grow_to(event);
  for (const Shortcut &s : e.shortcuts)
    if (s.sameCombo(combo))
      return true;
  if (e.shortcuts.size() >= SHORTCUT_MAX_PER_EVENT)
  {
    logerr("shortcut event '%s': more than %d shortcuts, '%s' refused", names().getName(event), SHORTCUT_MAX_PER_EVENT,
      shortcuts_get_button_name(combo[0].devType, combo[0].buttonId));
    return false;
  }
  // Zeroed conflict fields mean an empty run until the tree is rebuilt.
  Shortcut s = {};
  memcpy(s.btn, combo, sizeof(combo));
  e.shortcuts.push_back(s);
  hold_name(e, event);
  dirty = true;
  return true;
}

void shortcuts_remove(int event, const ShortcutButton *buttons, int count)
{
  ShortcutButton combo[SHORTCUT_MAX_BUTTONS];
  EventRecord *e = event_at(event);
  if (!e || !buttons || !validate_combo(buttons, count, combo))
    return;
  for (int64_t i = 0; i < e->shortcuts.size(); i++)
    if (e->shortcuts[i].sameCombo(combo))
    {
      e->shortcuts.erase(i);
      dirty = true;
      // One match is enough, because shortcuts_add keeps an event's combos distinct.
      return;
    }
}

void shortcuts_clear_event(int event)
{
  EventRecord *e = event_at(event);
  if (e && referenced_or_named(*e))
    free_shortcuts(*e);
}

// The result tells whether the combo contains a joystick button, not whether it exists; a missing
// shortcut shows as count 0.
bool shortcuts_get_combo(int event, int shortcut, ShortcutButton out[SHORTCUT_MAX_BUTTONS], int &count)
{
  count = 0;
  EventRecord *e = event_at(event);
  if (!e || shortcut < 0 || shortcut >= e->shortcuts.size())
    return false;
  bool joy = false;
  const Shortcut &s = e->shortcuts[shortcut];
  for (int i = 0; i < s.buttonCount(); i++)
  {
    out[count++] = s.btn[i];
    joy |= s.btn[i].devType == SHORTCUT_DEV_JOYSTICK;
  }
  return joy;
}

void shortcuts_get_combo_text(int event, int shortcut, String &text)
{
  EventRecord *e = event_at(event);
  if (!e || shortcut < 0 || shortcut >= e->shortcuts.size())
  {
    text.setStr("");
    return;
  }
  combo_text(e->shortcuts[shortcut], text);
}

int shortcuts_count(int event)
{
  EventRecord *e = event_at(event);
  return e ? int(e->shortcuts.size()) : 0;
}

void shortcuts_get_event_text(int event, String &text)
{
  text.setStr("");
  EventRecord *e = event_at(event);
  if (!e)
    return;
  String one;
  // Alternatives are joined by a comma and two spaces, the buttons within one by a plus sign.
  for (int i = 0; i < e->shortcuts.size(); i++)
  {
    if (i)
      text.append(",  ", 3);
    combo_text(e->shortcuts[i], one);
    text.append(one.str(), one.length());
  }
}

void shortcuts_set_event_class(int event, int32_t mask)
{
  if (event < 0 || event > MAX_CODED_EVENT)
    return;
  grow_to(event).classMask = mask;
  // Class masks decide which events can conflict, so the table depends on them.
  dirty = true;
}

// Rebuilds the table and the mask only when something changed, then tests the event. With Ctrl and
// S held and Ctrl+S coded 48, bit 16 of mask word 1 is set, so an event bound to plain S finds its
// combo beaten and reports false.
bool shortcuts_is_active(int event, bool check_enabled)
{
  bool was_dirty = dirty;
  if (dirty)
    build_shortcuts_tree();
  if (was_dirty || !mask_valid)
  {
    for (uint32_t &w : active_mask)
      w = 0;
    for (int j : conflicting)
    {
      // The mask respects the device mask whatever check_enabled says, because it is kept for
      // later calls.
      int s = active_shortcut(j, true);
      if (s >= 0)
      {
        int code = j * SHORTCUT_MAX_PER_EVENT + s;
        active_mask[code >> 5] |= 1u << (code & 31);
      }
    }
    mask_valid = true;
  }
  return active_shortcut(event, check_enabled) >= 0;
}

// Returns the first event triggered by a queued release, or -1. Nothing is removed from the queue,
// so a second call with unchanged state gives the same answer until shortcuts_end_frame runs.
int shortcuts_process_queue()
{
  // Until a device's first record is reached, its oldest snapshot stands for it, or its current
  // state if it has none.
  for (int t = 1; t < 4; t++)
    eval_state[t] = snapshots[t].empty() ? &current[t] : &snapshots[t][0];
  queue_processed = true;
  for (const QueueRecord &r : queue)
  {
    if (r.devType < 1 || r.devType > 3)
      continue;
    const Tab<Bits256> &snaps = snapshots[r.devType];
    // Moves only this record's device forward; the others stay at their latest replayed state.
    eval_state[r.devType] = r.snapshot < snaps.size() ? &snaps[r.snapshot] : &current[r.devType];
    if (r.pressed)
      continue;
    // The group activated last is asked first, and within a group the order of its event list
    // decides.
    for (int64_t g = active_stack.size() - 1; g >= 0; g--)
      for (int id : active_stack[g]->events)
        if (id >= 0 && triggers(id, r))
        {
          // Evaluation must not keep pointing at snapshots, which the next reset clears.
          eval_to_current();
          return id;
        }
  }
  eval_to_current();
  return -1;
}

// Returns whether any shortcut was written. Events without shortcuts still get a block with their
// name; class masks and groups are not stored.
bool shortcuts_save(DataBlock &blk)
{
  bool any = false;
  for (int id = 0; id < events.size(); id++)
  {
    const EventRecord &e = *events[id];
    const char *name = names().getName(id);
    // An event whose name is gone could not be read back.
    if (!referenced_or_named(e) || !*name)
      continue;
    DataBlock *eb = blk.addNewBlock("event");
    eb->setStr("name", name);
    for (const Shortcut &s : e.shortcuts)
    {
      DataBlock *sb = eb->addNewBlock("shortcut");
      for (int b = 0; b < s.buttonCount(); b++)
      {
        DataBlock *bb = sb->addNewBlock("button");
        bb->setInt("deviceId", s.btn[b].devType);
        bb->setInt("buttonId", s.btn[b].buttonId);
      }
      any = true;
    }
  }
  return any;
}

namespace
{
int read_combo(const DataBlock &sb, ShortcutButton out[SHORTCUT_MAX_BUTTONS])
{
  int n = 0;
  int button_nid = sb.getNameId("button");
  for (int i = 0; i < sb.blockCount() && n < SHORTCUT_MAX_BUTTONS; i++)
  {
    const DataBlock *bb = sb.getBlock(i);
    if (bb->getBlockNameId() != button_nid)
      continue;
    // A missing buttonId becomes -1, which validate_combo refuses, while a missing deviceId makes
    // the entry blank and it is skipped.
    ShortcutButton b{bb->getInt("deviceId", 0), bb->getInt("buttonId", -1)};
    if (b.devType == 0)
      continue;
    out[n++] = b;
  }
  return n;
}
} // namespace

bool shortcuts_load(const DataBlock &blk)
{
  int event_nid = blk.getNameId("event");
  // Checked first: a damaged block must not cost the bindings already in force.
  for (int i = 0; i < blk.blockCount(); i++)
  {
    const DataBlock *eb = blk.getBlock(i);
    if (eb->getBlockNameId() != event_nid || !eb->getStr("name", nullptr))
      continue;
    int shortcut_nid = eb->getNameId("shortcut");
    for (int k = 0; k < eb->blockCount(); k++)
    {
      const DataBlock *sb = eb->getBlock(k);
      if (sb->getBlockNameId() != shortcut_nid)
        continue;
      ShortcutButton in[SHORTCUT_MAX_BUTTONS], combo[SHORTCUT_MAX_BUTTONS];
      int n = read_combo(*sb, in);
      if (n && !validate_combo(in, n, combo))
      {
        logerr("shortcuts: event '%s' has a bad button; bindings not loaded", eb->getStr("name", ""));
        return false;
      }
    }
  }

  // Only bindings and name references are dropped. The records keep refCount and classMask, so
  // existing groups stay valid and pick up the loaded shortcuts.
  for (EventRecord *e : events)
  {
    e->shortcuts.reset();
    if (e->nameRef >= 0)
      names().delRef(e->nameRef);
    e->nameRef = -1;
  }
  dirty = true;
  for (int i = 0; i < blk.blockCount(); i++)
  {
    const DataBlock *eb = blk.getBlock(i);
    const char *name = eb->getBlockNameId() == event_nid ? eb->getStr("name", nullptr) : nullptr;
    if (!name || !*name)
      continue;
    // This temporary reference keeps the name alive until hold_name has taken the event's own; it
    // is given back after the shortcuts are added.
    int id = names().addNameRef(name);
    if (id < 0)
      continue;
    EventRecord &e = grow_to(id);
    hold_name(e, id);
    int shortcut_nid = eb->getNameId("shortcut");
    for (int k = 0; k < eb->blockCount(); k++)
    {
      const DataBlock *sb = eb->getBlock(k);
      if (sb->getBlockNameId() != shortcut_nid)
        continue;
      ShortcutButton in[SHORTCUT_MAX_BUTTONS];
      int n = read_combo(*sb, in);
      if (n)
        shortcuts_add(id, in, n);
    }
    names().delRef(id);
  }
  return true;
}

// The name must not be null, as it is measured and copied. Negative ids are skipped, and an id
// listed twice counts twice, which destroying the group undoes entry by entry.
ShortcutGroup *shortcuts_create_group(const char *name, const int *ids, int count)
{
  if (shortcuts_find_group(name))
  {
    const SafeFmtArg args[] = {SafeFmtArg(name)};
    fatal_error_at(__FILE__, __LINE__, true, "Shortcut group '%s' is already registered!", args, 1);
  }
  ShortcutGroup *g = new ShortcutGroup;
  size_t n = strlen(name) + 1;
  g->name = (char *)malloc(n);
  memcpy(g->name, name, n);
  for (int i = 0; i < count; i++)
  {
    int id = ids[i];
    if (id < 0)
      continue;
    g->events.push_back(id);
    names().addRefById(id);
    grow_to(id).refCount++;
  }
  g->events.shrink_to_fit();
  if (groups.size() == groups.capacity())
    groups.reserve(groups.size() + GROUP_STEP);
  groups.push_back(g);
  dirty = true;
  return g;
}

ShortcutGroup *shortcuts_find_group(const char *name)
{
  for (ShortcutGroup *g : groups)
    if (name && strcmp(g->name, name) == 0)
      return g;
  return nullptr;
}

// A null or unregistered pointer is ignored: the lookup compares addresses without reading the
// group.
void shortcuts_destroy_group(ShortcutGroup *g)
{
  int64_t i = groups.indexOf(g);
  if (!g || i < 0)
    return;
  // active_stack holds plain pointers, so the group has to leave it before it is deleted.
  shortcuts_deactivate_group(g);
  groups.erase(i);
  for (int id : g->events)
  {
    if (EventRecord *e = event_at(id))
      e->refCount--;
    names().delRef(id);
  }
  dirty = true;
  free(g->name);
  delete g;
}

void shortcuts_activate_group(ShortcutGroup *g)
{
  if (!g)
    return;
  // Removing it first moves an already active group to the top and keeps it from standing in the
  // stack twice.
  shortcuts_deactivate_group(g);
  if (active_stack.size() == active_stack.capacity())
    active_stack.reserve(active_stack.size() + GROUP_STEP);
  active_stack.push_back(g);
}

void shortcuts_deactivate_group(ShortcutGroup *g)
{
  int64_t i = active_stack.indexOf(g);
  if (i >= 0)
    active_stack.erase(i);
}

int shortcuts_group_count() { return int(groups.size()); }
int shortcuts_group_index(const char *name)
{
  ShortcutGroup *g = shortcuts_find_group(name);
  return g ? int(groups.indexOf(g)) : -1;
}

namespace
{
ShortcutGroup *group_at(int i) { return i >= 0 && i < groups.size() ? groups[i] : nullptr; }
// A bad group or position gives -1, which event_at turns into no event, so the functions below
// need no range checks of their own for these two.
int group_event(int group, int event_idx)
{
  ShortcutGroup *g = group_at(group);
  return g && event_idx >= 0 && event_idx < g->events.size() ? g->events[event_idx] : -1;
}
} // namespace

const char *shortcuts_group_name(int group)
{
  ShortcutGroup *g = group_at(group);
  return g ? g->name : "";
}
int shortcuts_group_event_count(int group)
{
  ShortcutGroup *g = group_at(group);
  return g ? int(g->events.size()) : 0;
}
const char *shortcuts_group_event_name(int group, int event_idx) { return names().getName(group_event(group, event_idx)); }
int shortcuts_group_event_shortcut_count(int group, int event_idx) { return shortcuts_count(group_event(group, event_idx)); }
// The String is allocated here and passes to the caller, who has to delete it; for a bad index it
// is empty, not null.
String *shortcuts_group_shortcut_text(int group, int event_idx, int shortcut)
{
  String *s = new String;
  shortcuts_get_combo_text(group_event(group, event_idx), shortcut, *s);
  return s;
}
void shortcuts_group_remove_shortcut(int group, int event_idx, int shortcut)
{
  EventRecord *e = event_at(group_event(group, event_idx));
  if (!e || shortcut < 0 || shortcut >= e->shortcuts.size())
    return;
  // Erasing shifts the indices of later shortcuts, and conflict codes contain those indices, hence
  // the rebuild.
  e->shortcuts.erase(shortcut);
  dirty = true;
}
void shortcuts_group_clear_event(int group, int event_idx)
{
  if (EventRecord *e = event_at(group_event(group, event_idx)))
    free_shortcuts(*e);
}
