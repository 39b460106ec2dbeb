// File and folder operations on names that may be relative to the base paths.
#include <osApiWrappers/vx_direct.h>
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_vromfs.h>
#include "filesInternal.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

using vxfiles::concat_limited;
using vxfiles::copy_limited;
using vxfiles::skip_dot_slash;

namespace
{
// Candidate of one base path: base + name, or the name itself for the empty base path.
inline void candidate(char *dest, size_t max_len, const char *base, const char *name)
{
  concat_limited(dest, max_len, base, name);
}

// stat follows links, so a link to a folder counts as a folder.
bool is_folder(const char *path)
{
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// access alone would also accept a readable folder.
bool is_readable_file(const char *path) { return access(path, R_OK) == 0 && !is_folder(path); }

// Creates every folder of path from index start on.
bool make_dirs_from(char *path, size_t start)
{
  if (!*path)
    return true;
  // Cuts the text at each slash in turn: for "/a/b/c" from 0 the leading slash is skipped, "/a"
  // and "/a/b" are made here, and the full path is made after the loop.
  for (char *p = path + start; (p = strchr(p, '/')) != nullptr; p++)
  {
    if (p == path || p[-1] == ':')
      continue;
    *p = 0;
    // The result is ignored because a parent often exists already; a real failure shows up in the
    // final mkdir or folder check.
    mkdir(path, 0777);
    *p = '/';
  }
  if (mkdir(path, 0777) != 0 && errno != EEXIST)
    return false;
  return is_folder(path); // EEXIST of a plain file is no folder
}

// Walks the base paths until op succeeds for a candidate.
template <typename Op>
bool along_base_paths(const char *name, Op op)
{
  // Base paths are tried in list order and the walk ends at the first success, so an op that
  // deletes acts under one base path at most. With an empty list op is not called and the result
  // is false.
  char path[VX_MAX_PATH + 1];
  int idx = 0;
  while (const char *base = get_next_base_path(&idx))
  {
    candidate(path, VX_MAX_PATH, base, name);
    if (op(path))
      return true;
  }
  return false;
}

// One buffer per thread: a path returned from it lasts until the same thread resolves another
// name.
thread_local char resolve_buffer[512];
} // namespace

bool file_exists(const char *name)
{
  if (!name || !*name)
    return false;
  name = skip_dot_slash(name);
  size_t len = strlen(name);
  // A name ending in a separator means a folder, so it is refused before any lookup.
  if (!len || name[len - 1] == '/' || name[len - 1] == '\\')
    return false;

  VromfsImage *img = nullptr;
  // Files of the mounted images are found before files on disk.
  if (vromfs_get_file_data(name, &img))
    return true;
  if (name[0] == '/')
  {
    char path[VX_MAX_PATH + 1];
    copy_limited(path, VX_MAX_PATH, name);
    simplify_file_name(path);
    if (is_readable_file(path))
      return true;
  }
  // An absolute name that was not readable by itself also gets here and is tried behind each base
  // path.
  return along_base_paths(name, [](const char *p) { return is_readable_file(p); });
}

bool dir_exists(const char *path)
{
  if (!path || !*path)
    return false;
  path = skip_dot_slash(path);
  if (path[0] == '/')
    return is_folder(path);
  return along_base_paths(path, [](const char *p) { return is_folder(p); });
}

bool make_dirs(const char *path)
{
  if (!path)
    return false;
  path = skip_dot_slash(path);
  char full[VX_MAX_PATH + 1];
  if (path[0] == '/')
  {
    copy_limited(full, VX_MAX_PATH, path);
    simplify_file_name(full);
    return make_dirs_from(full, 0);
  }
  if (!*path)
    return true;
  int idx = 0;
  while (const char *base = get_next_base_path(&idx))
  {
    // Simplifying and creating both start behind the base, so ".." in path cannot cancel part of
    // the base text. With base "data/" and path "a/b" the offset is 5: "data/a" and "data/a/b" are
    // made, but a missing "data" is not, and the next base path is tried.
    size_t baseLen = strnlen(base, VX_MAX_PATH);
    concat_limited(full, VX_MAX_PATH, base, path);
    simplify_file_name(full + baseLen);
    if (make_dirs_from(full, baseLen))
      return true;
  }
  return false;
}

bool make_dirs_for_file(const char *path)
{
  if (!path || !*path)
    return false;
  char copy[VX_MAX_PATH + 1];
  copy_limited(copy, VX_MAX_PATH, path);
  simplify_file_name(copy);
  char *slash = strrchr(copy, '/');
  if (!slash)
    return true;
  // Keeps the folder with its slash: "a/b/c.txt" becomes "a/b/". If that folder exists under any
  // base path, none is created under an earlier one.
  slash[1] = 0;
  return dir_exists(copy) || make_dirs(copy);
}

bool erase_file(const char *path)
{
  if (!path || !*path)
    return false;
  path = skip_dot_slash(path);
  if (path[0] == '/')
    return unlink(path) == 0;
  return along_base_paths(path, [](const char *p) { return unlink(p) == 0; });
}

bool rename_file(const char *from, const char *to)
{
  if (!from || !to || !*from || !*to)
    return false;
  from = skip_dot_slash(from);
  to = skip_dot_slash(to);
  // With an absolute source, a relative target is taken from the working directory, not from a
  // base path.
  if (from[0] == '/')
    return rename(from, to) == 0;
  char src[VX_MAX_PATH + 1], dst[VX_MAX_PATH + 1];
  int idx = 0;
  while (const char *base = get_next_base_path(&idx))
  {
    candidate(src, VX_MAX_PATH, base, from);
    // An absolute target is used as it is: a base in front would point elsewhere.
    candidate(dst, VX_MAX_PATH, to[0] == '/' ? "" : base, to);
    if (rename(src, dst) == 0)
      return true;
  }
  return false;
}

bool remove_dir(const char *path)
{
  if (!path || !*path)
    return false;
  path = skip_dot_slash(path);
  // rmdir removes only empty folders and never a link, so nothing outside the path is touched.
  if (path[0] == '/')
    return rmdir(path) == 0;
  return along_base_paths(path, [](const char *p) { return rmdir(p) == 0; });
}

// Returns resolve_buffer or, in one case, a pointer into the caller's name, so the result must not
// outlive either. Readable folders are accepted as well as files.
const char *resolve_file_path(const char *name, bool must_exist)
{
  if (!name)
    return nullptr;
  name = skip_dot_slash(name);
  char *buf = resolve_buffer;
  constexpr size_t MAX = sizeof(resolve_buffer) - 1;

  if (name[0] == '/')
  {
    copy_limited(buf, MAX, name);
    simplify_file_name(buf);
    if (!must_exist)
      return buf;
    return access(buf, R_OK) == 0 ? buf : nullptr;
  }

  int idx = 0;
  while (const char *base = get_next_base_path(&idx))
  {
    if (*base)
    {
      concat_limited(buf, MAX, base, name);
      simplify_file_name(buf);
      // Without must_exist the first non-empty base path wins unchecked, so later ones are not
      // looked at. The empty base path below wants a readable entry either way.
      if (!must_exist || access(buf, R_OK) == 0)
        return buf;
    }
    else
    {
      copy_limited(buf, MAX, name);
      simplify_file_name(buf);
      if (access(buf, R_OK) == 0)
        return buf;
      // Simplifying trims blanks and paired quotes, so a file whose real name ends in a blank is
      // found only by the untouched name.
      if (access(name, R_OK) == 0)
        return name;
    }
  }
  return nullptr;
}
