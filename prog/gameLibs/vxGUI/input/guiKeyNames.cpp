// The key-name table built from the input drivers, the GUI's key, mouse and pad button state,
// and the joystick list that maps a device's raw buttons, sticks and hats onto named buttons.
#include "internal/guiInputMatch.h"
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiScene.h>

#include <generic/vx_tab.h>
#include <humanInput/vx_humanInput.h>
#include <memory/vx_memBase.h>
#include <util/vx_nameMap.h>

#include <stdio.h>
#include <string.h>

namespace vxgui
{
namespace
{
// Gives keys, mouse buttons and pad buttons ids that can be looked up by name, and keeps track of
// which are held. One map, made on first need and freed by release_key_names, holds the names of
// all three device kinds. Pads sit in a list whose position is their index. A pad's raw state
// passes the filter, gains stick and hat directions, is checked for auto-repeat and compared with
// the last set; changed bits go to the scene as events. The button set that queries read is a
// separate one, changed through set_joystick_button and clear_joystick_button.
struct FixedName
{
  const char *name;
  int id;
};
// Registered in this order; aliases share an id.
const FixedName fixed_key_names[] = {
  {"Esc", 257},
  {"Backspace", 270},
  {"Space", 313},
  {"Tab", 271},
  {"Enter", 496},
  {"Return", 284},
  {"Ctrl", 497},
  {"LCtrl", 285},
  {"RCtrl", 413},
  {"Shift", 498},
  {"LShift", 298},
  {"RShift", 310},
  {"Alt", 499},
  {"LAlt", 312},
  {"RAlt", 440},
  {"CapsLock", 314},
  {"F1", 315},
  {"F2", 316},
  {"F3", 317},
  {"F4", 318},
  {"F5", 319},
  {"F6", 320},
  {"F7", 321},
  {"F8", 322},
  {"F9", 323},
  {"F10", 324},
  {"F11", 343},
  {"F12", 344},
  {"F13", 356},
  {"F14", 357},
  {"F15", 358},
  {"ScrollLock", 326},
  {"NumLock", 325},
  {"Num0", 338},
  {"Num1", 335},
  {"Num2", 336},
  {"NumDown", 336},
  {"Num3", 337},
  {"Num4", 331},
  {"NumLeft", 331},
  {"Num5", 332},
  {"Num6", 333},
  {"NumRight", 333},
  {"Num7", 327},
  {"Num8", 328},
  {"NumUp", 328},
  {"Num9", 329},
  {"Num-", 330},
  {"Num+", 334},
  {"Num/", 437},
  {"Num*", 311},
  {"Num.", 339},
  {"NumDel", 339},
  {"Num=", 397},
  {"NumEnter", 412},
  {"Media:PrevTrack", 400},
  {"Media:NextTrack", 409},
  {"Media:Stop", 405},
  {"Media:MediaStop", 420},
  {"Media:Pause", 418},
  {"Media:Mute", 416},
  {"Media:Volume-", 430},
  {"Media:Volume+", 432},
  {"Calc", 417},
  {"Web:Home", 434},
  {"Web:Search", 485},
  {"Web:Favorites", 486},
  {"Web:Refresh", 487},
  {"Web:Stop", 488},
  {"Web:Forward", 489},
  {"Web:Back", 490},
  {"Pause", 453},
  {"Home", 455},
  {"End", 463},
  {"PageUp", 457},
  {"PageDown", 465},
  {"Ins", 500},
  {"Insert", 466},
  {"Del", 501},
  {"Delete", 467},
  {"Up", 456},
  {"Down", 464},
  {"Left", 459},
  {"Right", 461},
  {"LWin", 475},
  {"RWin", 476},
  {"AppMenu", 477},
  {"PrintScreen", 439},
  {"Sys:Power", 478},
  {"Sys:Sleep", 479},
  {"Sys:Wake", 483},
  {"MyComputer", 491},
  {"Mail", 492},
  {"MediaSelect", 493},
};
// Adding or dropping a row without changing this count stops the build.
static_assert(sizeof(fixed_key_names) / sizeof(fixed_key_names[0]) == 94);

// The layout entries of each named button; without a layout an entry e means raw bit e.
struct NamedButton
{
  // The second name is an alias with the same id, or null.
  const char *names[2];
  int entries[2];
  // Needed because an unused slot holds 0, which is a real entry: J:A lists 12 alone, and its
  // empty slot would read as entry 0, D-pad up.
  int entryCount;
};
// A row's position is its button number, used in the name ids and as index into the masks, so rows
// must follow the order of the JB_ constants. Entries may be shared: J:D.Up joins 0 and 20, and 20
// alone is J:L.Thumb.Up.
const NamedButton named_buttons[JB_NAMED_COUNT] = {
  {{"J:D.Up", nullptr}, {0, 20}, 2},
  {{"J:D.Down", nullptr}, {1, 21}, 2},
  {{"J:D.Left", nullptr}, {2, 19}, 2},
  {{"J:D.Right", nullptr}, {3, 18}, 2},
  {{"J:A", nullptr}, {12}, 1},
  {{"J:B", nullptr}, {13}, 1},
  {{"J:Start", nullptr}, {4}, 1},
  {{"J:Back", nullptr}, {5}, 1},
  {{"J:L.Thumb", "J:LS"}, {6, 26}, 2},
  {{"J:R.Thumb", "J:RS"}, {7, 27}, 2},
  {{"J:L.Shoulder", "J:LB"}, {8}, 1},
  {{"J:R.Shoulder", "J:RB"}, {9}, 1},
  {{"J:X", nullptr}, {14}, 1},
  {{"J:Y", nullptr}, {15}, 1},
  {{"J:L.Trigger", "J:LT"}, {16}, 1},
  {{"J:R.Trigger", "J:RT"}, {17}, 1},
  {{"J:L.Thumb.Right", "J:LS.Right"}, {18}, 1},
  {{"J:L.Thumb.Left", "J:LS.Left"}, {19}, 1},
  {{"J:L.Thumb.Up", "J:LS.Up"}, {20}, 1},
  {{"J:L.Thumb.Down", "J:LS.Down"}, {21}, 1},
  {{"J:R.Thumb.Right", "J:RS.Right"}, {22}, 1},
  {{"J:R.Thumb.Left", "J:RS.Left"}, {23}, 1},
  {{"J:R.Thumb.Up", "J:RS.Up"}, {24}, 1},
  {{"J:R.Thumb.Down", "J:RS.Down"}, {25}, 1},
  {{"J:Dpad.Up", nullptr}, {0}, 1},
  {{"J:Dpad.Down", nullptr}, {1}, 1},
  {{"J:Dpad.Left", nullptr}, {2}, 1},
  {{"J:Dpad.Right", nullptr}, {3}, 1},
};

// Bit b lives in word b / 32 at position b % 32: bit 123 is bit 27 of word 3.
struct Bits256
{
  uint32_t w[8];
  // The word index wraps, so 256 would land on bit 0; callers with unchecked numbers test the
  // range first, as add_raw does.
  void set(int b) { w[(b >> 5) & 7] |= 1u << (b & 31); }
  void clear(int b) { w[(b >> 5) & 7] &= ~(1u << (b & 31)); }
  bool test(int b) const { return b >= 0 && b < 256 && (w[b >> 5] & (1u << (b & 31))); }
  void add(const uint32_t *o)
  {
    for (int i = 0; i < 8; i++)
      w[i] |= o[i];
  }
};

// Plain data throughout, which lets register_joystick clear it with memset.
struct JoyEntry
{
  // For each named button, the raw bits that count as it; one raw bit may appear in several masks.
  Bits256 masks[JB_NAMED_COUNT];
  HumanInput::IGenJoystick *joy;
  uint32_t generation; // of the registration, never 0
  // The set last compared against, from which changes are found.
  Bits256 prev;
  // The set the query functions answer from; on_joystick_state_changed does not write it.
  Bits256 gui;
  // Hold time in ms at which a button was last repeated, 0 while the first repeat is still to
  // come.
  uint16_t repeatMarks[256];
};

SortedNameMap *key_names = nullptr;
Tab<JoyEntry> joy_list;
// Not reset with the list, so a handle from before a clear does not match the pad that takes its
// index.
uint32_t joy_generation = 0;
// Returned for a bad index, so callers can read eight words without a null check.
const uint32_t zero_block[8] = {};
Bits256 repeat_mask;
uint16_t repeat_first_delay = 0, repeat_interval = 0;
joystick_state_filter_t state_filter = nullptr;

SortedNameMap &table()
{
  if (!key_names)
    key_names = new SortedNameMap(nullptr, true);
  return *key_names;
}

// The name with every space after its first character removed (a leading space stays).
void strip_inner_spaces(const char *src, char *dst, int size)
{
  int n = 0;
  for (int i = 0; src[i] && n < size - 1; i++)
    if (i == 0 || src[i] != ' ')
      dst[n++] = src[i];
  dst[n] = 0;
}

JoyEntry *entry_at(int index) { return index >= 0 && index < joy_list.size() ? &joy_list[index] : nullptr; }

void add_raw(Bits256 &mask, int bit)
{
  if (bit >= 0 && bit < 256)
    mask.set(bit);
}
} // namespace

const uint8_t combined_key_pairs[16][2] = {
  {28, 156},
  {29, 157},
  {42, 54},
  {56, 184},
  {210, 82},
  {211, 83},
  {0, 0},
  {0, 0},
  {0, 0},
  {0, 0},
  {0, 0},
  {0, 0},
  {0, 0},
  {0, 0},
  {0, 0},
  {0, 0},
};

// ---- names

void init_keyboard_input()
{
  init_keyboard_key_names();
  gui_key_state() = GuiKeyState{};
}

void init_keyboard_key_names()
{
  HumanInput::IGenKeyboardClassDrv *drv = HumanInput::keyboard_class_drv;
  if (!drv)
    return;
  // Fetched before the device check, so a driver without a keyboard still leaves a table behind
  // and key_names_exist turns true.
  SortedNameMap &map = table();
  if (drv->getDeviceCount() < 1)
    return;
  Bits256 fixed{};
  for (const FixedName &f : fixed_key_names)
  {
    map.addNameWithId(f.name, f.id);
    // Marks the key as named, so the driver's own name for it is skipped below: Tab, 271, marks
    // key 15.
    fixed.set(f.id & 0xFF);
  }
  HumanInput::IGenKeyboard *kbd = drv->getDevice(0);
  if (!kbd)
    return;
  int n = kbd->getKeyCount();
  for (int k = 0; k < n && k < 256; k++)
  {
    if (fixed.test(k))
      continue;
    const char *name = kbd->getKeyName(k);
    if (!name)
      continue;
    char buf[128];
    strip_inner_spaces(name, buf, sizeof(buf));
    map.addNameWithId(buf, KEY_ID_KEYBOARD | k);
  }
}

void init_mouse_input() { init_mouse_button_names(); }

void init_mouse_button_names()
{
  HumanInput::IGenPointingClassDrv *drv = HumanInput::pointing_class_drv;
  if (!drv)
    return;
  SortedNameMap &map = table();
  // From the last device: with several mice the last one's names win.
  for (int d = drv->getDeviceCount() - 1; d >= 0; d--)
  {
    HumanInput::IGenPointing *m = drv->getDevice(d);
    if (!m)
      continue;
    for (int b = 0; b < m->getButtonCount() && b < 256; b++)
    {
      const char *name = m->getButtonName(b);
      if (!name)
        continue;
      char buf[128];
      // Unlike for keys, a leading space goes too: "Left Button" becomes "M:LeftButton".
      int len = snprintf(buf, sizeof(buf), "M:");
      for (int i = 0; name[i] && len < int(sizeof(buf)) - 1; i++)
        if (name[i] != ' ')
          buf[len++] = name[i];
      buf[len] = 0;
      map.addNameWithId(buf, KEY_ID_MOUSE | b);
    }
  }
}

void init_joystick_input(uint8_t flags, joystick_layout_cb_t layout) { init_joystick_button_names(flags, layout); }

void init_joystick_button_names(uint8_t flags, joystick_layout_cb_t layout)
{
  HumanInput::IGenJoystickClassDrv *drv = HumanInput::joystick_class_drv;
  if (!drv || drv->getDeviceCount() < 1)
    return;
  SortedNameMap &map = table();
  // The list must be empty first, since register_joystick accepts no index but the next free one.
  clear_joystick_list();
  for (int n = 0; n < JB_NAMED_COUNT; n++)
    for (const char *name : named_buttons[n].names)
      if (name)
        map.addNameWithId(name, KEY_ID_JOYSTICK | n);
  // A null device still gets an entry, with empty masks, so later pads keep the driver's index.
  for (int i = 0; i < drv->getDeviceCount(); i++)
    register_joystick(drv->getDevice(i), i, flags, layout);
}

void release_key_names()
{
  clear_joystick_list();
  delete key_names;
  // Back to null, so lookups report nothing found and a later init can build a new table.
  key_names = nullptr;
}

bool key_names_exist() { return key_names != nullptr; }

int find_key_id(const char *name) { return key_names && name ? key_names->getNameId(name) : -1; }

const char *find_key_name(int id) { return key_names ? key_names->getName(id) : nullptr; }

int key_name_count() { return key_names ? key_names->nameCount() : 0; }

// ---- keyboard state

void get_combined_key_pair(int code, int &first, int &second)
{
  // Two zeros mean the code is not a combined key; this also holds for the unused rows, such as
  // code 246.
  first = second = 0;
  if (code >= COMBINED_KEY_FIRST && code < 256)
  {
    first = combined_key_pairs[code - COMBINED_KEY_FIRST][0];
    second = combined_key_pairs[code - COMBINED_KEY_FIRST][1];
  }
}

bool is_key_down(int key)
{
  key &= 0xFF;
  int a, b;
  get_combined_key_pair(key, a, b);
  const GuiKeyState &st = gui_key_state();
  if (!a && !b)
    return st.down(key);
  // The second key counts if it typed nothing: Ins pairs 210 with 82, which is Num0, and a Num0
  // that produced a digit is not Ins.
  return st.down(a) || (st.down(b) && st.chars[b] == 0);
}

bool key_matches(int code, int pressed)
{
  code &= 0xFF;
  pressed &= 0xFF;
  int a, b;
  get_combined_key_pair(code, a, b);
  if (!a && !b)
    return code == pressed;
  // Here either key of the pair must have character 0, where is_key_down asks that of the second
  // one. The stored character is read, so set_key_down has to run before a press is matched.
  return (pressed == a || pressed == b) && gui_key_state().chars[pressed] == 0;
}

void set_key_down(int key, uint32_t modifiers, int character)
{
  key &= 0xFF;
  gui_key_state().bits[key >> 5] |= 1u << (key & 31);
  gui_key_state().modifiers = modifiers;
  gui_key_state().chars[key] = character;
}

// The character stays stored, so key_matches can judge the release by the same character as the
// press.
void set_key_up(int key, uint32_t modifiers)
{
  key &= 0xFF;
  gui_key_state().bits[key >> 5] &= ~(1u << (key & 31));
  gui_key_state().modifiers = modifiers;
}

int get_key_char(int key) { return gui_key_state().chars[key & 0xFF]; }
void clear_key_char(int key) { gui_key_state().chars[key & 0xFF] = 0; }
uint32_t get_key_modifiers() { return gui_key_state().modifiers; }

// ---- mouse state

void set_mouse_buttons(uint32_t mask) { gui_context().mouseButtons = mask; }
uint32_t get_mouse_buttons() { return gui_context().mouseButtons; }
// The range check also keeps the shift below 32, past which it would be undefined.
bool is_mouse_button_down(int button) { return button >= 0 && button < 32 && (gui_context().mouseButtons & (1u << button)); }

// ---- the joystick list

void register_joystick(HumanInput::IGenJoystick *joy, int index, uint8_t flags, joystick_layout_cb_t layout)
{
  // Keeps index and list position equal; a repeated or skipped index is ignored without notice.
  if (index != joy_list.size())
    return;
  JoyEntry e;
  memset(&e, 0, sizeof(e));
  e.joy = joy;
  // Skips 0 when the counter wraps, so even the pad at index 0 has a nonzero handle.
  joy_generation = joy_generation + 1 ? joy_generation + 1 : 1;
  e.generation = joy_generation;
  const JoystickLayout *lay = layout && joy ? layout(joy) : nullptr;
  if (lay)
  {
    for (int n = 0; n < JB_NAMED_COUNT; n++)
      for (int k = 0; k < named_buttons[n].entryCount; k++)
      {
        int le = named_buttons[n].entries[k];
        // A layout too short for this entry falls back to the raw bit of the same number.
        if (lay->count < le + 1 || !lay->entries)
        {
          add_raw(e.masks[n], le);
          continue;
        }
        const JoystickLayoutEntry &src = lay->entries[le];
        // A negative primary also means the raw bit itself. Entry 12 with primary 3 and an extra
        // 104 makes J:A answer to bits 3 and 104.
        add_raw(e.masks[n], src.primary < 0 ? le : src.primary);
        for (int32_t x : src.extra)
          if (x >= 0)
            add_raw(e.masks[n], x);
      }
  }
  else if (joy && joy->getButtonCount() >= 1)
  {
    // Without a layout or the default-mapping flag, this device id alone gets masks. Other pads
    // keep empty ones: their named buttons read as up, and stick and hats add nothing. With the
    // flag set, this device gets the plain defaults as well.
    bool scriptable =
      !(flags & JOY_INIT_DEFAULT_MAPPING) && joy->getDeviceID() && strcmp(joy->getDeviceID(), "ScriptableJoystick") == 0;
    if ((flags & JOY_INIT_DEFAULT_MAPPING) || scriptable)
      for (int n = 0; n < JB_NAMED_COUNT; n++)
        for (int k = 0; k < named_buttons[n].entryCount; k++)
          add_raw(e.masks[n], named_buttons[n].entries[k]);
    if (scriptable)
    {
      // Discards the default bits instead of adding to them: D-pad up goes from 0 and 20 to 0 and
      // 123.
      auto replace = [&](int n, std::initializer_list<int> bits) {
        e.masks[n] = Bits256{};
        for (int b : bits)
          add_raw(e.masks[n], b);
      };
      replace(JB_D_UP, {0, 123});
      replace(JB_D_DOWN, {1, 124});
      replace(JB_D_LEFT, {2, 125});
      replace(JB_D_RIGHT, {3, 126});
      replace(JB_A, {12, 104, 105, 106, 107, 108, 109, 110, 111, 112});
      replace(JB_B, {13, 122});
      replace(JB_X, {14, 121});
    }
  }
  joy_list.push_back(e);
}

int joystick_count() { return int(joy_list.size()); }

int find_joystick_index(const HumanInput::IGenJoystick *joy)
{
  if (!joy)
    return -1;
  // Searched from the end, so a pad listed twice is found at its last index.
  for (int64_t i = joy_list.size() - 1; i >= 0; i--)
    if (joy_list[i].joy == joy)
      return int(i);
  return -1;
}

uint64_t joystick_handle(const HumanInput::IGenJoystick *joy)
{
  int i = find_joystick_index(joy);
  // Index in the low half, generation in the high: index 1 with generation 3 is 0x300000001. An
  // unlisted pad gives 0.
  return i < 0 ? 0 : uint64_t(uint32_t(i)) | uint64_t(joy_list[i].generation) << 32;
}

HumanInput::IGenJoystick *resolve_joystick(uint64_t handle)
{
  const int64_t i = int64_t(uint32_t(handle));
  const uint32_t generation = uint32_t(handle >> 32);
  // An index that exists is not enough: the generation must match too, so a handle kept across a
  // new registration resolves to null.
  if (!handle || i >= joy_list.size() || joy_list[i].generation != generation)
    return nullptr;
  return joy_list[i].joy;
}

int default_joystick_index()
{
  HumanInput::IGenJoystickClassDrv *drv = HumanInput::joystick_class_drv;
  return drv ? find_joystick_index(drv->getDefaultJoystick()) : -1;
}

const uint32_t *get_joystick_buttons(int index)
{
  JoyEntry *e = entry_at(index);
  // Points into the list entry: it shows later changes, and is invalid once the list is cleared or
  // grows.
  return e ? e->gui.w : zero_block;
}

const uint32_t *get_joystick_virtual_button_mask(int index, int named_button)
{
  JoyEntry *e = entry_at(index);
  if (!e || named_button < 0 || named_button >= JB_NAMED_COUNT)
    return zero_block;
  return e->masks[named_button].w;
}

bool is_joystick_virtual_button_down(int index, int named_button)
{
  JoyEntry *e = entry_at(index);
  if (!e || named_button < 0 || named_button >= JB_NAMED_COUNT)
    return false;
  // One held raw bit of the mask is enough.
  for (int i = 0; i < 8; i++)
    if (e->masks[named_button].w[i] & e->gui.w[i])
      return true;
  return false;
}

void set_joystick_button(int index, int bit)
{
  if (JoyEntry *e = entry_at(index))
    if (bit >= 0 && bit < 256)
      e->gui.set(bit);
}

void clear_joystick_button(int index, int bit)
{
  if (JoyEntry *e = entry_at(index))
    if (bit >= 0 && bit < 256)
      e->gui.clear(bit);
}

// False means the pad is not listed; an unchanged state also returns true. Without a scene the new
// set is still stored, so those changes are not sent later.
bool on_joystick_state_changed(ObjScene *scene, HumanInput::IGenJoystick *joy)
{
  int index = find_joystick_index(joy);
  if (index < 0)
    return false;
  // The filter gets this local state before anything is derived from it, so its edits count for
  // directions and repeats too.
  HumanInput::JoystickRawState st = joy->getRawState();
  if (state_filter)
    state_filter(st);
  JoyEntry &e = joy_list[index];
  Bits256 now;
  memcpy(now.w, st.buttons, sizeof(now.w));

  if (scene && (scene->flags & SF_STICK_AS_PAD))
  {
    // The stick's x deflection is left and right, its y deflection up and down.
    float x = float(st.x) / float(HumanInput::JOY_AXIS_MAX), y = float(st.y) / float(HumanInput::JOY_AXIS_MAX);
    // Half deflection counts as a press and adds the whole mask: with the default mapping, right
    // sets raw bits 3 and 18.
    if (x >= 0.5f)
      now.add(e.masks[JB_D_RIGHT].w);
    else if (x <= -0.5f)
      now.add(e.masks[JB_D_LEFT].w);
    if (y >= 0.5f)
      now.add(e.masks[JB_D_DOWN].w);
    else if (y <= -0.5f)
      now.add(e.masks[JB_D_UP].w);
  }
  for (int h = joy->getPovHatCount() - 1; h >= 0; h--)
  {
    int a = joy->getPovHatAngle(h);
    if (a < 0)
      continue;
    // The bounds overlap on purpose of diagonals: 4500 gives up and right, 9000 right alone. A
    // negative angle adds nothing.
    if (a <= 4500 || a >= 31500)
      now.add(e.masks[JB_D_UP].w);
    if (a >= 4500 && a <= 13500)
      now.add(e.masks[JB_D_RIGHT].w);
    if (a >= 13500 && a <= 22500)
      now.add(e.masks[JB_D_DOWN].w);
    if (a >= 22500 && a <= 31500)
      now.add(e.masks[JB_D_LEFT].w);
  }
  for (int b = 0; b < 256; b++)
  {
    if (!repeat_mask.test(b))
      continue;
    uint16_t held = st.buttonHoldMs[b];
    uint16_t &mark = e.repeatMarks[b];
    if (now.test(b) && held > mark)
    {
      // With a first delay of 500 and an interval of 100, a button held 510 ms repeats and marks
      // 510; the next repeat needs more than 610. Releasing it sets the mark back to 0.
      int due = mark == 0 ? repeat_first_delay : repeat_interval;
      if (held - mark > due)
      {
        // Reported once more: the previous set pretends the button changed.
        e.prev.w[b >> 5] ^= 1u << (b & 31);
        mark = held;
      }
    }
    else
      mark = 0;
  }
  // Has to follow the repeat step, whose flipped bit is what makes an otherwise unchanged state
  // differ.
  if (memcmp(now.w, e.prev.w, sizeof(now.w)) == 0)
    return true;
  // The stored set is replaced before events go out, and the loop works on local copies, so it
  // does not touch the entry while the scene is being called.
  Bits256 old = e.prev;
  e.prev = now;
  HumanInput::IGenJoystickClassDrv *drv = HumanInput::joystick_class_drv;
  bool is_default = drv && drv->getDefaultJoystick() == joy;
  for (int b = 0; b < 256; b++)
  {
    if (old.test(b) == now.test(b))
      continue;
    // Changes go out in rising bit order, each with the complete new set. The array is a local
    // one, valid for the length of the call.
    if (scene)
      scene->addJoystickButtonEvent(joy, index, b, now.test(b), is_default, now.w);
  }
  return true;
}

void set_joystick_auto_repeat(uint16_t first_delay, uint16_t interval, uint32_t buttons)
{
  repeat_first_delay = first_delay;
  repeat_interval = interval;
  repeat_mask = Bits256{};
  // Covers raw bits 0 to 31; higher ones do not repeat, and a mask of 0 turns repeating off.
  repeat_mask.w[0] = buttons;
  // Zeroed marks measure buttons already held against the first delay again.
  for (JoyEntry &e : joy_list)
    memset(e.repeatMarks, 0, sizeof(e.repeatMarks));
}

// Returns the filter it replaces, so a caller can put it back; null turns filtering off.
joystick_state_filter_t set_joystick_state_filter(joystick_state_filter_t filter)
{
  joystick_state_filter_t prev = state_filter;
  state_filter = filter;
  return prev;
}

void clear_joystick_list() { joy_list.clear(); }
} // namespace vxgui
