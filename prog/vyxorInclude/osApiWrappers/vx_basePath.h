#pragma once
// The ordered list of base paths along which relative file names are looked up. Entries are
// used exactly as given: no separator is added, and "" means the current folder.

constexpr int VX_MAX_BASE_PATHS = 48;

// False for null, a path already listed (case-insensitive), a full list or a full text pool.
bool add_base_path(const char *path, bool prepend = false);
// Removes the first equal entry (case-insensitive); returns its text (valid until the pool is
// compacted by a later add), or null when not listed.
const char *remove_base_path(const char *path);
void reset_base_paths();
// The first entry at or after *index, with *index then behind it; null (and *index 48) at the end.
const char *get_next_base_path(int *index);
// Logs the list at the debug level.
void dump_base_paths();
