#pragma once
// The two process-wide name tables of the GUI: property names to ids (205 built-in names for
// ids 0 to 191, several names sharing an id, then every further name a scene file, style sheet
// or behaviour brings) and object event names to ids (25 built-in, then the behaviours'),
// both compared without regard to case. And the GUI lock that guards the property names, the
// scene list and the hotkey tables.
#include <osApiWrappers/vx_critSec.h>

namespace vxgui
{
// Recursive; taken by the name operations below (not by register_prop_names), by the scene
// list and by the hotkey tables.
extern CriticalSection gui_lock;

// Frees every stored name, then registers the built-in names with their ids. The map is also
// filled on its first use when nobody registered it, so built-in ids never go to other names.
void register_prop_names();
void release_prop_names();
// The id of name (case ignored); a new name gets the number of names held before it. -1 for null.
int add_name_id(const char *name);
// -1 when absent or null.
int get_name_id(const char *name);
// The name of the last entry (in name order) with this id; null for -1 or none.
const char *get_name_by_id(int id);
// The number of names held (aliases included).
int prop_name_count();

// Adds the built-in event names in id order (a name already present keeps its id).
void register_event_names();
// The id of name, added with the next id when absent (the built-ins come first).
int add_event_name(const char *name);
int get_event_id(const char *name);
const char *get_event_name(int id);
} // namespace vxgui
