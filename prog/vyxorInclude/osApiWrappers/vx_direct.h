#pragma once
// File system operations on names that may be relative: a relative name is tried along the
// base paths in order (vx_basePath.h) and the first candidate that succeeds wins. A leading
// "./" is dropped first. Failures are reported through the results only.
#include <util/vx_fileName.h>

// False for an empty name or one ending in a separator. Mounted images are asked first.
bool file_exists(const char *name);
bool dir_exists(const char *path);
// Creates every folder of the path (mode 0777 before the process mask).
bool make_dirs(const char *path);
// Creates the folder part of a file path; true when there is none.
bool make_dirs_for_file(const char *path);
bool erase_file(const char *path);
bool rename_file(const char *from, const char *to);
// Removes one empty folder (never a link, never its contents).
bool remove_dir(const char *path);
// The path a name resolves to, in the calling thread's 512-byte buffer (valid until the
// thread calls again), or the name itself for a readable name of the empty base path; null
// when nothing matches.
const char *resolve_file_path(const char *name, bool must_exist);
