// The process-wide property and event name tables.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiIds.h>

#include <generic/vx_tabSorted.h>
#include <util/vx_nameIdTables.h>
#include <util/vx_nameMap.h>

namespace vxgui
{
// Maps property and event names to integer ids and back, for the whole process. The property map
// takes fixed ids from a builtin list, in which several spellings may share one id, and it fills
// itself on first use. Releasing it only empties it: the next add, lookup or count fills it again.
// The event table is filled by register_event_names or by the first add_event_name, and its
// lookups do not fill it. Both tables accept further names at run time.
CriticalSection gui_lock;

namespace
{
// One spelling and its fixed id. Ids are written out rather than taken from the position, because
// an alias repeats the id of its first name and would shift the ids after it.
struct BuiltinName
{
  const char *name;
  int id;
};
// Ascending id, aliases right after their first name.
const BuiltinName builtin_prop_names[] = {
  {"tag", 0},
  {"id", 1},
  {"name", 2},
  {"class", 3},
  {"behaviour", 4},
  {"behavior", 4},
  {"re-type", 5},
  {"type", 6},
  {"position", 7},
  {"pos", 8},
  {"center", 9},
  {"centre", 9},
  {"left", 10},
  {"right", 11},
  {"top", 12},
  {"bottom", 13},
  {"size", 14},
  {"width", 15},
  {"max-width", 16},
  {"min-width", 17},
  {"height", 18},
  {"max-height", 19},
  {"min-height", 20},
  {"display", 21},
  {"tabStop", 22},
  {"selected", 23},
  {"default", 23},
  {"enable", 24},
  {"notify", 25},
  {"value", 26},
  {"min", 27},
  {"minvalue", 27},
  {"max", 28},
  {"maxvalue", 28},
  {"step", 29},
  {"rotation", 30},
  {"rotation-cs", 31},
  {"rotation-centre", 32},
  {"rotation-center", 32},
  {"text", 33},
  {"edit-hint", 34},
  {"font", 35},
  {"font-scale", 36},
  {"font-ht", 37},
  {"font-angle", 38},
  {"font-tex", 39},
  {"font-tex-scale-u", 40},
  {"font-tex-scale-v", 41},
  {"font-tex-ofs-v", 42},
  {"color", 43},
  {"color-factor", 44},
  {"text-shade", 45},
  {"text-shade-f", 46},
  {"text-shade-x", 47},
  {"text-shade-y", 48},
  {"text-shade-color", 49},
  {"font-kerning", 50},
  {"text-align", 51},
  {"text-mono-width", 52},
  {"pare-text", 53},
  {"border", 54},
  {"foreground-image", 55},
  {"foreground-align", 56},
  {"foreground-svg-size", 57},
  {"foreground-position", 58},
  {"foreground-position-left", 59},
  {"foreground-position-top", 60},
  {"foreground-position-right", 61},
  {"foreground-position-bottom", 62},
  {"foreground-repeat", 63},
  {"foreground-color", 64},
  {"fgcolor", 64},
  {"foreground-rotation", 65},
  {"background-image", 66},
  {"background-align", 67},
  {"background-svg-size", 68},
  {"background-position", 69},
  {"background-position-left", 70},
  {"background-position-top", 71},
  {"background-position-right", 72},
  {"background-position-bottom", 73},
  {"background-repeat", 74},
  {"background-color", 75},
  {"bgcolor", 75},
  {"background-rotation", 76},
  {"background-frames", 77},
  {"background-fps", 78},
  {"padding", 79},
  {"padding-left", 80},
  {"padding-top", 81},
  {"padding-right", 82},
  {"padding-bottom", 83},
  {"padding-x", 84},
  {"padding-y", 85},
  {"interval", 86},
  {"selected-border", 87},
  {"accesskey", 88},
  {"transparent", 89},
  {"incsize", 90},
  {"tdspacing", 91},
  {"td-incsize", 91},
  {"trspacing", 92},
  {"tr-incsize", 92},
  {"cellspacing", 93},
  {"cellpadding", 94},
  {"fixedRows", 95},
  {"fixedCols", 96},
  {"title", 97},
  {"tooltip", 97},
  {"tooltip-float", 98},
  {"tooltip-screen-offset", 99},
  {"timeout", 100},
  {"tooltip-timeout", 101},
  {"cursor", 102},
  {"margin", 103},
  {"margin-left", 104},
  {"margin-top", 105},
  {"margin-right", 106},
  {"margin-bottom", 107},
  {"margin-x", 108},
  {"margin-y", 109},
  {"focus", 110},
  {"focus-color", 111},
  {"focus-padding", 112},
  {"border-color", 113},
  {"optionAlign", 114},
  {"overflow", 115},
  {"overflow-x", 116},
  {"overflow-y", 117},
  {"auto-scroll", 118},
  {"cursor-color", 119},
  {"dragSupport", 120},
  {"drag-clone", 121},
  {"style", 122},
  {"flow", 123},
  {"flow-align", 124},
  {"password-smb", 125},
  {"application-window", 126},
  {"input-transparent", 127},
  {"css-hier-invalidate", 128},
  {"effect-start", 129},
  {"effect", 130},
  {"fx-type", 130},
  {"draggable-effect-continue", 131},
  {"transition", 132},
  {"effect-time", 133},
  {"transition-time", 133},
  {"effect-direction", 134},
  {"effect-move-x", 135},
  {"effect-move-y", 136},
  {"effect-size-x", 137},
  {"effect-size-y", 138},
  {"sector-angle-1", 139},
  {"sector-angle-2", 140},
  {"effect-angle-1", 141},
  {"effect-angle-2", 142},
  {"editable", 143},
  {"cssText", 144},
  {"multiple", 145},
  {"mouse-focusable", 146},
  {"order-popup", 147},
  {"effectActTime", 148},
  {"effectFullTime", 149},
  {"effectDelta", 150},
  {"lastLineN", 151},
  {"vzLt", 152},
  {"vzSize", 153},
  {"transparentNow", 154},
  {"transparentNowRe2", 155},
  {"timer-timenow", 156},
  {"timer-full-time", 157},
  {"timer-delta", 158},
  {"timer-delta2", 159},
  {"timer-time", 160},
  {"timer-maxVal", 161},
  {"timer-var", 162},
  {"tabPos", 163},
  {"var", 164},
  {"tabId", 165},
  {"tabId2", 166},
  {"obj", 167},
  {"itemSel", 168},
  {"infreq", 169},
  {"lastDynPropsPtr", 170},
  {"lastStPropsPtr", 171},
  {"lineN", 172},
  {"colN", 173},
  {"needSizeX", 174},
  {"needSizeY", 175},
  {"paredText", 176},
  {"text3pointsize", 177},
  {":last_width", 178},
  {":last_max_width", 179},
  {"springX", 180},
  {"springY", 181},
  {"springHeight", 182},
  {"springWidth", 183},
  {"text_size_x", 184},
  {"text_size_y", 185},
  {"disable_wheel", 186},
  {"snap-to-values", 187},
  {"check-off-screen", 188},
  {"is_active", 189},
  {"screen-offset", 190},
  {"border-offset", 191},
};
// The ids run from 0 to 191, which makes 192, and 13 aliases bring the entries to 205. Adding a
// name or an alias means raising this number too.
static_assert(sizeof(builtin_prop_names) / sizeof(builtin_prop_names[0]) == 205);

const char *const builtin_event_names[] = {"click", "click_repeat", "pushed", "select", "activate", "deactivate",
  "change_value", "link_click", "link_rclick", "end_edit", "cancel_edit", "drag_start", "drag_drop", "drag_drop_cancel",
  "r_click", "dbl_click", "hover", "unhover", "set_focus", "tooltip_open", "tooltip_close", "wrap_up", "wrap_down",
  "wrap_left", "wrap_right"};
// Ties the array to BUILTIN_EVENT_COUNT, which add_event_name uses to decide whether the builtin
// names still have to go in.
static_assert(sizeof(builtin_event_names) / sizeof(builtin_event_names[0]) == BUILTIN_EVENT_COUNT);

// A function-local static is built on the first call, so the map is usable even from another
// file's static initialiser.
SortedNameMap &prop_map()
{
  static SortedNameMap map(nullptr, true);
  return map;
}
// Tells a map holding the builtin names from an empty one; fill_prop_map sets it and
// release_prop_names resets it.
bool prop_map_filled = false;

// Starts from an empty map, so names added at run time through add_name_id are lost when this runs
// again.
void fill_prop_map()
{
  SortedNameMap &map = prop_map();
  map.clear();
  // Passing the id explicitly is what makes aliases work: "behaviour" and "behavior" both enter
  // with 4.
  for (const BuiltinName &n : builtin_prop_names)
    map.addNameWithId(n.name, n.id);
  prop_map_filled = true;
}

// The way in for adds, lookups and counts. Callers hold gui_lock across this call and their use of
// the result, since the flag is a plain bool and the reference points at the shared map.
SortedNameMap &filled_prop_map()
{
  if (!prop_map_filled)
    fill_prop_map();
  return prop_map();
}

SortedNameIdTable &event_table()
{
  static SortedNameIdTable table(nullptr, true);
  return table;
}
} // namespace

// Fills the map without looking at prop_map_filled, so a call on a filled map resets it to the
// builtin names.
void register_prop_names() { fill_prop_map(); }

void release_prop_names()
{
  WinAutoLock lock(gui_lock);
  prop_map().clear();
  // Without this reset the next lookup would take the emptied map for a filled one and find no
  // builtin name.
  prop_map_filled = false;
}

// The builtin names are in the map before the new one is added, so a builtin spelling meets its
// fixed id. A null name gives -1 without taking the lock.
int add_name_id(const char *name)
{
  if (!name)
    return -1;
  WinAutoLock lock(gui_lock);
  return filled_prop_map().addNameId(name);
}

// Looks up without adding; a null name gives -1.
int get_name_id(const char *name)
{
  if (!name)
    return -1;
  WinAutoLock lock(gui_lock);
  return filled_prop_map().getNameId(name);
}

const char *get_name_by_id(int id)
{
  // -1 is what the functions above return for a null name, so it maps back to null without a
  // search.
  if (id == -1)
    return nullptr;
  WinAutoLock lock(gui_lock);
  SortedNameMap &map = filled_prop_map();
  // A linear search over the records, as aliases keep a record's index from serving as its id.
  // When several spellings share the id, the record with the highest index is returned.
  for (int i = map.nameCount() - 1; i >= 0; i--)
    if (int(map.getRecord(i).id) == id)
      return map.getRecord(i).name;
  return nullptr;
}

// Counts names, not distinct ids: aliases are counted one by one, so the result is no upper bound
// to loop over ids with.
int prop_name_count()
{
  WinAutoLock lock(gui_lock);
  return filled_prop_map().nameCount();
}

// Names go in in array order. add_event_name may call this again on a table that already holds
// them.
void register_event_names()
{
  for (const char *n : builtin_event_names)
    event_table().addNameId(n);
}

int add_event_name(const char *name)
{
  // Puts the builtin names in ahead of the caller's first own name. With 25 builtin events the
  // pass runs while the table holds up to 26 names and is skipped from 27 on.
  if (event_table().nameCount() <= BUILTIN_EVENT_COUNT + 1)
    register_event_names();
  return event_table().addNameId(name);
}

// Builtin names are found only after register_event_names or add_event_name has run.
int get_event_id(const char *name) { return name ? event_table().getNameId(name) : -1; }

const char *get_event_name(int id)
{
  // Event ids are treated as indices from 0 to nameCount() - 1, unlike property ids, so a range
  // check and a direct read are enough.
  if (id < 0 || id >= event_table().nameCount())
    return nullptr;
  return event_table().getName(id);
}
} // namespace vxgui
