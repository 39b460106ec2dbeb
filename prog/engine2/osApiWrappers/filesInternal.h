#pragma once
// Helpers shared by the file layer's sources.
#include <util/vx_fileName.h>

#include <string.h>

namespace vxfiles
{
// dest = a + b cut to max_len characters (dest holds max_len + 1 bytes).
inline void concat_limited(char *dest, size_t max_len, const char *a, const char *b)
{
  size_t la = strnlen(a, max_len);
  memcpy(dest, a, la);
  size_t lb = strnlen(b, max_len - la);
  memcpy(dest + la, b, lb);
  dest[la + lb] = 0;
}

inline void copy_limited(char *dest, size_t max_len, const char *src) { concat_limited(dest, max_len, "", src); }

// Names starting with "./" (or ".\") are treated as the name behind it.
inline const char *skip_dot_slash(const char *name)
{
  return (name[0] == '.' && (name[1] == '/' || name[1] == '\\')) ? name + 2 : name;
}
} // namespace vxfiles
