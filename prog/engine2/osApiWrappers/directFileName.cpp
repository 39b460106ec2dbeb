// Texts of file names: the canonical form and the parts of a path.
#include <util/vx_fileName.h>

#include <string.h>

namespace
{
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Removes n characters at p (inside a terminated text).
inline void cut(char *p, size_t n) { memmove(p, p + n, strlen(p + n) + 1); }

// dest needs max_len + 1 bytes; a longer text is cut and still terminated.
inline void copy_limited(char *dest, const char *src, size_t max_len)
{
  size_t n = strnlen(src, max_len);
  memcpy(dest, src, n);
  dest[n] = 0;
}

// Trims blanks and removes paired double quotes until nothing changes.
void strip_blanks_and_quotes(char *s)
{
  for (;;)
  {
    // Runs again after each removed pair, since quotes can hide blanks: a quoted " a " first loses
    // its quotes, then its blanks. A single quote without a partner stays.
    size_t len = strlen(s), start = 0;
    while (start < len && is_blank(s[start]))
      start++;
    while (len > start && is_blank(s[len - 1]))
      len--;
    s[len] = 0;
    if (start)
      cut(s, start);

    char *q1 = strchr(s, '"');
    char *q2 = q1 ? strchr(q1 + 1, '"') : nullptr;
    if (!q2)
      return;
    // The later quote goes first; cutting q1 first would shift the text and leave q2 one character
    // off.
    cut(q2, 1);
    cut(q1, 1);
  }
}

void simplify_body(char *s)
{
  strip_blanks_and_quotes(s);
  if (strlen(s) < 2)
    return;

  for (char *p = s + 1; *p; p++)
    if (*p == '\\')
      *p = '/';

  // Collapse runs of "/".
  {
    // Compacts in place: w never gets ahead of r, and w[-1] is the last character kept, so "a///b"
    // becomes "a/b".
    char *w = s;
    for (const char *r = s; *r; r++)
      if (!(*r == '/' && w > s && w[-1] == '/'))
        *w++ = *r;
    *w = 0;
  }

  while (strlen(s) > 1 && s[0] == '.' && s[1] == '/')
    cut(s, 2);

  // "." components after "/" or ":".
  for (char *p = s + 1; *p;)
  {
    // p stays put after a cut because the next component has moved to it: "a/././b" becomes
    // "a/./b", then "a/b".
    if (p[0] == '.' && (p[-1] == '/' || p[-1] == ':') && (p[1] == '/' || p[1] == 0))
      cut(p, p[1] ? 2 : 1);
    else
      p++;
  }

  // "x/.." pairs; leading ".." components and "/.." after an empty component stay.
  size_t from = 0;
  for (;;)
  {
    // In "a/b/../../c" the first pass cuts "b/../", leaving "a/../c"; the search resumes at the
    // slash before the cut, finds the new pair and leaves "c".
    char *dd = nullptr;
    for (char *p = s + from; (p = strstr(p, "/..")) != nullptr; p++)
      if (p[3] == '/' || p[3] == 0)
      {
        char *comp = p;
        while (comp > s && comp[-1] != '/' && comp[-1] != ':')
          comp--;
        size_t compLen = size_t(p - comp);
        if (compLen == 0 || (compLen == 2 && comp[0] == '.' && comp[1] == '.'))
          continue;
        dd = comp;
        // Takes the component, "/.." and a following slash if there is one, so "x/a/.." becomes
        // "x/" and no double slash arises.
        cut(comp, compLen + 3 + (p[3] == '/' ? 1 : 0));
        break;
      }
    if (!dd)
      break;
    // The separator before the removed part may now start a new "/..".
    from = dd > s ? size_t(dd - s) - 1 : 0;
  }
}
} // namespace

void simplify_file_name(char *path)
{
  if (!path)
    return;
  // A "scheme://" prefix (its ":" within the first 8 characters) stays as it is.
  for (int i = 0; i < 8 && path[i]; i++)
    if (path[i] == ':' && path[i + 1] == '/' && path[i + 2] == '/' && path[i + 3])
    {
      path += i + 3;
      break;
    }
  simplify_body(path);
}

// Two nulls are equal, one null is not; otherwise the simplified copies are compared and the
// arguments stay unchanged.
bool file_names_equal(const char *a, const char *b)
{
  if (!a || !b)
    return a == b;
  char ca[VX_MAX_PATH + 1], cb[VX_MAX_PATH + 1];
  copy_limited(ca, a, VX_MAX_PATH);
  copy_limited(cb, b, VX_MAX_PATH);
  simplify_file_name(ca);
  simplify_file_name(cb);
  return str_icmp(ca, cb) == 0;
}

// The buffer needs room for one more character. An empty path stays empty, as a slash would turn
// it into the root.
void append_slash(char *path)
{
  if (!path || !*path)
    return;
  size_t len = strlen(path);
  if (path[len - 1] != '/' && path[len - 1] != '\\')
  {
    path[len] = '/';
    path[len + 1] = 0;
  }
}

const char *get_file_name(const char *path)
{
  if (!path || !*path)
    return nullptr;
  // Together the two steps cut at whichever separator comes last: "a\b/c" becomes "b/c", then "c".
  // A path ending in a separator gives an empty name, not null.
  if (const char *b = strrchr(path, '\\'))
    path = b + 1;
  if (const char *s = strrchr(path, '/'))
    path = s + 1;
  return path;
}

const char *get_file_ext(const char *path)
{
  const char *name = get_file_name(path);
  // The result includes the dot, and only the name is searched, so "a.b/c" has no extension.
  return name ? strrchr(name, '.') : nullptr;
}

// dest must hold VX_MAX_PATH + 1 bytes. "a/b.txt" gives "a/", "c:x" gives "c:", and a bare name
// gives an empty text.
char *get_file_location(char *dest, const char *path)
{
  if (!path)
  {
    dest[0] = 0;
    return dest;
  }
  copy_limited(dest, path, VX_MAX_PATH);
  simplify_file_name(dest);
  if (char *s = strrchr(dest, '/'))
    s[1] = 0;
  else if (char *c = strchr(dest, ':'))
    c[1] = 0;
  else
    dest[0] = 0;
  return dest;
}

char *get_file_name_no_ext(char *dest, int size, const char *path)
{
  if (!path || !*path || !dest || size <= 0)
    return nullptr;
  // The whole path is copied before the name is picked out, so size must fit the path, not just
  // the name. The result points into dest, often past its start: "a/b.tar.gz" gives "b.tar".
  copy_limited(dest, path, size_t(size - 1));
  simplify_file_name(dest);
  char *name = get_file_name(dest);
  if (!name)
    return dest; // simplified to nothing
  if (char *dot = strrchr(name, '.'))
    *dot = 0;
  return name;
}
