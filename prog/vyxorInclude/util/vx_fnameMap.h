#pragma once
// The process-wide file-name map: interns file names so that every caller gets the same
// stable pointer for equal names. Callable from any thread (one spin lock, "fnameMap").
#include <stddef.h>

// The interned copy of name, added when absent; null for null.
const char *fname_map_add_name(const char *name);
// The name's id (dense, in order of first addition), adding it when add is true; -1 when
// absent and not added.
int fname_map_get_id(const char *name, bool add);
// The interned name with this id, null when none.
const char *fname_map_get_name(int id);
// The number of names; *out_mem the bytes held, *out_used the bytes in use (either may be
// null).
int fname_map_get_stats(size_t *out_mem, size_t *out_used);
// Forgets every name; pointers handed out before become invalid.
void fname_map_clear();
