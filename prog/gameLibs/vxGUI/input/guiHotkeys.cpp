// Hotkey texts turned into ids (sets of a scene's key combinations), the process-wide set
// tables, the matching of input events against combinations, and the rebuild of every scene's
// hotkeys after the input devices changed.
#include "internal/guiInputMatch.h"
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>

#include <generic/vx_tab.h>
#include <memory/vx_memBase.h>

#include <algorithm>
#include <string.h>

namespace vxgui
{
namespace
{
// One kind's hotkey sets: set i is indices[ends[i-1] .. ends[i]), ascending.
struct HotkeySets
{
  Tab<int32_t> indices;
  // A set begins where the one before it ends, so sets are only ever appended and an id stays
  // valid until clear.
  Tab<int32_t> ends;

  // Does no range check: callers test valid first, or walk existing sets.
  int64_t begin(int id) const { return id > 0 ? ends[id - 1] : 0; }
  bool valid(int id) const { return id >= 0 && id < ends.size(); }
  // Ids handed out before this no longer name their sets, so reregister_all_hotkeys has every
  // scene register right after it.
  void clear()
  {
    indices.clear();
    ends.clear();
  }
  // Lists with equal content share one id. The comparison is bytewise, so the caller must pass the
  // list sorted. With the sets {0, 2} and {1}, indices holds 0 2 1 and ends holds 2 3; looking for
  // {1} compares one entry at offset 2 and returns 1.
  int findOrAdd(const Tab<int32_t> &list)
  {
    for (int64_t s = 0; s < ends.size(); s++)
    {
      int64_t b = begin(int(s)), n = ends[s] - b;
      // The length test runs first, which keeps memcmp inside the set.
      if (n == list.size() && memcmp(indices.data() + b, list.data(), size_t(n) * sizeof(int32_t)) == 0)
        return int(s);
    }
    if (indices.capacity() < 16)
      indices.reserve(16);
    if (ends.capacity() < 16)
      ends.reserve(16);
    indices.append(list.data(), list.size());
    ends.push_back(int32_t(indices.size()));
    return int(ends.size() - 1);
  }
};

// The sets hold only indices, so scenes can share an id, while the combination behind an index is
// looked up in each scene's own hotkeyCombos.
HotkeySets &shortcut_sets()
{
  static HotkeySets sets;
  return sets;
}
// Kept apart from the shortcut sets because these indices refer to hotkeyCombos2; an id from one
// table means nothing in the other.
HotkeySets &access_key_sets()
{
  static HotkeySets sets;
  return sets;
}
// Scratch memory kept between calls of parse_hotkey, which uses it under gui_lock.
Tab<int32_t> &temp_list()
{
  static Tab<int32_t> list;
  return list;
}

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// "@name" references replaced by the scene's constants (definition order, exact names). An
// unknown name is dropped; when no constant was found the text stays as it was.
const char *expand_constants(const ObjScene &scene, const char *text, Tab<char> &out)
{
  if (!strchr(text, '@'))
    return text;
  bool found = false;
  out.clear();
  for (const char *p = text; *p;)
  {
    if (*p != '@')
    {
      out.push_back(*p++);
      continue;
    }
    const char *name = ++p;
    while (is_name_char(*p))
      p++;
    size_t len = size_t(p - name);
    for (const char *block : scene.cssConstants)
    {
      // A constant is packed as a length byte, the name, one more byte and the zero-terminated
      // value. A two-letter name therefore has its value at offset 4.
      uint8_t n = uint8_t(block[0]);
      if (n == len && strncmp(block + 1, name, len) == 0)
      {
        const char *value = block + 2 + n;
        // The value is copied without being scanned, so an '@' inside it is not expanded again.
        out.append(value, int64_t(strlen(value)));
        found = true;
        break;
      }
    }
  }
  out.push_back(0);
  // The result points into out or is text itself, so both must outlive its use.
  return found ? out.data() : text;
}

// One alternative being read: its first four ids and whether a name was missing.
struct Alternative
{
  uint16_t ids[4];
  // Counts the names beyond the fourth too; those are checked but not stored.
  int count = 0;
  bool bad = false;
  void reset()
  {
    ids[0] = ids[1] = ids[2] = ids[3] = KEY_ID_NONE;
    count = 0;
    bad = false;
  }
  // An empty word has no id and spoils the alternative, so two spaces in a row or a leading space
  // make it invalid.
  void add(const char *name, int len)
  {
    char buf[128];
    if (len >= int(sizeof(buf)))
    {
      bad = true;
      return;
    }
    memcpy(buf, name, size_t(len));
    buf[len] = 0;
    // An id above 0xFFFF would not fit its 16-bit place in the packed combination.
    int id = len ? find_key_id(buf) : -1;
    if (id < 0 || id > 0xFFFF)
      bad = true;
    else if (count < 4)
      ids[count] = uint16_t(id);
    count++;
  }
  // The first key takes the lowest 16 bits: ids 0x0011 and 0x0102 give a low half of 0x01020011.
  // The order of the names counts, so the same two keys written the other way round are a
  // different combination.
  uint64_t combo() const
  {
    return uint64_t(ids[0]) | uint64_t(ids[1]) << 16 | uint64_t(ids[2]) << 32 | uint64_t(ids[3]) << 48;
  }
};

// The combinations of every valid alternative, added to the table when new; their indices
// appended to list.
void parse_alternatives(const char *text, Tab<uint64_t> &combos, Tab<int32_t> &list)
{
  Alternative alt;
  alt.reset();
  auto finish = [&] {
    // A bad or empty alternative is skipped by itself; the others of the same text still count.
    if (alt.count > 0 && !alt.bad)
    {
      uint64_t c = alt.combo();
      int64_t at = -1;
      // An equal combination keeps its old index, so sets that already hold that index stay right.
      for (int64_t i = combos.size() - 1; i >= 0 && at < 0; i--)
        if (combos[i] == c)
          at = i;
      if (at < 0)
      {
        if (combos.capacity() < 8)
          combos.reserve(8);
        combos.push_back(c);
        at = combos.size() - 1;
      }
      // A combination written twice in one text puts its index in the list twice.
      list.push_back(int32_t(at));
    }
    alt.reset();
  };
  const char *word = text;
  const char *p = text;
  while (*p)
  {
    char c = *p;
    if (c == '|')
    {
      // The word in progress is dropped; the bar and the character after it are skipped, but
      // never the text's end.
      finish();
      p++;
      if (*p)
        p++;
      word = p;
      continue;
    }
    if (c == ' ' || c == '\t')
    {
      // A word is added at the space or tab that ends it, which is why a name needs one before a
      // bar: "X Y | Z" gives the combinations X+Y and Z.
      alt.add(word, int(p - word));
      word = ++p;
      continue;
    }
    p++;
  }
  // The last word has no separator after it. After a trailing space p equals word, so no empty
  // name is added.
  if (p > word)
    alt.add(word, int(p - word));
  finish();
}

// Combinations go into the calling scene's table and the resulting set into the process-wide one.
// Returns -1 for a null text, when there are no key names, or when no alternative is valid.
int parse_hotkey(ObjScene &scene, const char *text, Tab<uint64_t> &combos, HotkeySets &sets)
{
  WinAutoLock lock(gui_lock);
  Tab<int32_t> &list = temp_list();
  list.clear();
  if (!text)
    return -1;
  // Must live as long as t, which may point into it.
  Tab<char> expanded;
  const char *t = expand_constants(scene, text, expanded);
  if (!key_names_exist())
  {
    scene.reportError(REPORT_ERROR, "unrecognized hotkey: '%s'", t);
    return -1;
  }
  if (list.capacity() < 16)
    list.reserve(16);
  parse_alternatives(t, combos, list);
  if (list.empty())
    return -1;
  // Sorting makes the id independent of the order of the alternatives, and puts the greatest index
  // last, where set_main reads it.
  std::sort(list.data(), list.data() + list.size());
  return sets.findOrAdd(list);
}

// Here combo is an index into the scene's combination table, not the packed keys. An invalid id
// such as -1 has no combinations.
bool set_has(const HotkeySets &sets, int id, int combo)
{
  WinAutoLock lock(gui_lock);
  if (!sets.valid(id))
    return false;
  for (int64_t i = sets.begin(id); i < sets.ends[id]; i++)
    if (sets.indices[i] == combo)
      return true;
  return false;
}

// The main combination is the one with the greatest index, not the one written first: for the set
// {0, 2} it is 2.
int set_main(const HotkeySets &sets, int id)
{
  WinAutoLock lock(gui_lock);
  if (!sets.valid(id) || sets.ends[id] == sets.begin(id))
    return -1;
  return sets.indices[sets.ends[id] - 1];
}

void tell_tree(ObjScene &scene, bool reg)
{
  // Cleared in both directions, so registration starts from empty tables and indices given out
  // earlier no longer hold.
  scene.hotkeyCombos.clear();
  scene.hotkeyCombos2.clear();
  auto tell = [reg](Object *o) {
    if (reg)
      o->registerShortcuts();
    else
      o->unregisterShortcuts();
  };
  if (scene.root)
    tell(scene.root);
  // The size is read at each step, and empty slots are skipped.
  for (int64_t i = 0; i < scene.objects.slots.size(); i++)
    if (Object *o = scene.objects.slots[i])
      tell(o);
}
} // namespace

// Shortcuts pair hotkeyCombos with shortcut_sets, access keys pair hotkeyCombos2 with
// access_key_sets; the lookups below must keep to the same pairs.
int ObjScene::getHotkeyId(const char *text) { return parse_hotkey(*this, text, hotkeyCombos, shortcut_sets()); }
int ObjScene::getAccessKeyId(const char *text) { return parse_hotkey(*this, text, hotkeyCombos2, access_key_sets()); }
bool ObjScene::hotkeyHasKey(int id, int combo) const { return set_has(shortcut_sets(), id, combo); }
bool ObjScene::accessKeyHasKey(int id, int combo) const { return set_has(access_key_sets(), id, combo); }
int ObjScene::getHotkeyMainCombo(int id) const { return set_main(shortcut_sets(), id); }
int ObjScene::getAccessKeyMainCombo(int id) const { return set_main(access_key_sets(), id); }
void ObjScene::unregisterHotkeys() { tell_tree(*this, false); }
void ObjScene::registerHotkeys() { tell_tree(*this, true); }

void unregister_all_hotkeys()
{
  {
    WinAutoLock lock(gui_lock);
    const Tab<ObjScene *> &scenes = get_gui_scenes();
    for (int64_t i = scenes.size() - 1; i >= 0; i--)
      scenes[i]->unregisterHotkeys();
  }
  // Runs after the block has released gui_lock, and after every scene has unregistered.
  release_key_names();
}

void reregister_all_hotkeys()
{
  WinAutoLock lock(gui_lock);
  // Both shared tables are emptied before the first scene registers; clearing them per scene would
  // drop the sets of the scenes done before it.
  shortcut_sets().clear();
  access_key_sets().clear();
  const Tab<ObjScene *> &scenes = get_gui_scenes();
  for (int64_t i = scenes.size() - 1; i >= 0; i--)
    scenes[i]->registerHotkeys();
}

// ---- matching

int combo_key_count(uint64_t combo)
{
  int n = 0;
  for (int s = 0; s < 4; s++)
    n += combo_key(combo, s) != KEY_ID_NONE;
  return n;
}

namespace
{
// Whether a key id of a combination belongs to the event: most keys of most combinations do
// not, so this runs first and alone.
inline bool involves(uint16_t id, const HotkeyEvent &ev)
{
  // The low byte of an id is the key code, the high byte the kind of device.
  int code = id & 0xFF;
  switch (id & 0xFF00)
  {
    case KEY_ID_KEYBOARD:
    {
      if (ev.device != HotkeyEvent::KEYBOARD)
        return false;
      if (code < COMBINED_KEY_FIRST)
        return code == ev.code;
      // Codes from COMBINED_KEY_FIRST on index a table of key pairs, so one code can stand for
      // either of two keys.
      const uint8_t *pair = combined_key_pairs[code - COMBINED_KEY_FIRST];
      if (!pair[0] && !pair[1])
        return code == ev.code;
      // Either key of the pair will do, but only while no character is stored for it.
      return (ev.code == pair[0] || ev.code == pair[1]) && gui_key_state().chars[ev.code & 0xFF] == 0;
    }
    case KEY_ID_MOUSE: return ev.device == HotkeyEvent::MOUSE && code == ev.code;
    case KEY_ID_JOYSTICK:
    {
      if (ev.device != HotkeyEvent::JOYSTICK || ev.code < 0 || ev.code >= 256)
        return false;
      // A virtual button is a mask of pad buttons, and one of them is enough. Button 37 is tested
      // as bit 5 of word 1.
      const uint32_t *mask = get_joystick_virtual_button_mask(ev.joystick, code);
      return (mask[ev.code >> 5] >> (ev.code & 31)) & 1;
    }
    default: return false;
  }
}

// Whether a key id is held now.
inline bool held(uint16_t id, const HotkeyEvent &ev, int default_joy)
{
  int code = id & 0xFF;
  switch (id & 0xFF00)
  {
    case KEY_ID_KEYBOARD:
    {
      const GuiKeyState &st = gui_key_state();
      if (code < COMBINED_KEY_FIRST)
        return st.down(code);
      const uint8_t *pair = combined_key_pairs[code - COMBINED_KEY_FIRST];
      if (!pair[0] && !pair[1])
        return st.down(code);
      // The first key of the pair counts whenever it is down, the second only while it has no
      // character.
      return st.down(pair[0]) || (st.down(pair[1]) && st.chars[pair[1]] == 0);
    }
    case KEY_ID_MOUSE: return is_mouse_button_down(code);
    case KEY_ID_JOYSTICK:
      // The joystick that sent the event, or for keys and mouse buttons the default one.
      return is_joystick_virtual_button_down(ev.device == HotkeyEvent::JOYSTICK ? ev.joystick : default_joy, code);
    default: return false;
  }
}
} // namespace

bool combo_matches(uint64_t combo, const HotkeyEvent &ev, int default_joy)
{
  // Bit s is set when the key in place s belongs to the event. Without such a key the combination
  // does not match, even if all its keys are held. For X+Y, releasing Y sets bit 1, and X must
  // still be down.
  unsigned involved = 0;
  for (int s = 0; s < 4; s++)
  {
    uint16_t id = combo_key(combo, s);
    if (id != KEY_ID_NONE && involves(id, ev))
      involved |= 1u << s;
  }
  if (!involved)
    return false;
  // Every key held; on a release an involved key counts as held.
  for (int s = 0; s < 4; s++)
  {
    uint16_t id = combo_key(combo, s);
    if (id == KEY_ID_NONE || (!ev.pressed && (involved & (1u << s))))
      continue;
    if (!held(id, ev, default_joy))
      return false;
  }
  return true;
}

int match_shortcut(const ObjScene &scene, const HotkeyEvent &ev)
{
  const Tab<uint64_t> &combos = scene.hotkeyCombos;
  if (combos.empty())
    return -1;
  int default_joy = ev.device == HotkeyEvent::JOYSTICK ? ev.joystick : default_joystick_index();
  int best = -1, best_keys = 0;
  for (int64_t i = combos.size() - 1; i >= 0; i--)
  {
    if (!combo_matches(combos[i], ev, default_joy))
      continue;
    int keys = combo_key_count(combos[i]);
    // The combination with the most keys wins, and of equals the one with the greatest index, as
    // the scan runs downwards. With X+Y at 0 and Y at 1, pressing Y while X is held first picks 1,
    // then replaces it with 0.
    if (keys > best_keys)
    {
      best = int(i);
      best_keys = keys;
    }
  }
  return best;
}

// Unlike match_shortcut, this offers each matching combination in turn until one is taken, longer
// ones getting no preference.
bool offer_access_keys(ObjScene &scene, Object *target, const HotkeyEvent &ev)
{
  if (ev.device == HotkeyEvent::MOUSE)
    return false;
  int default_joy = ev.device == HotkeyEvent::JOYSTICK ? ev.joystick : default_joystick_index();
  for (int64_t i = scene.hotkeyCombos2.size() - 1; i >= 0; i--)
  {
    // The index is checked again because a dispatch may have shrunk the table.
    if (i >= scene.hotkeyCombos2.size() || !combo_matches(scene.hotkeyCombos2[i], ev, default_joy))
      continue;
    if (scene.dispatchAccessKey(target, scene.root, int(i), !ev.pressed, nullptr))
      return true;
  }
  return false;
}
} // namespace vxgui
