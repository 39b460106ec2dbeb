// The user's preferred language on Linux, from the locale environment in glibc's order of
// precedence for messages. "de_AT.UTF-8@euro" becomes "de-AT".
#include <osApiWrappers/vx_linuxLayer.h>
#include <stdlib.h>
#include <string.h>

static bool is_no_locale(const char *s, size_t len)
{
  return (len == 1 && s[0] == 'C') || (len == 5 && strncmp(s, "POSIX", 5) == 0) || (len >= 2 && strncmp(s, "C.", 2) == 0);
}

bool vxos::preferred_language(char *buf, size_t size)
{
  static const char *const vars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char *var : vars)
  {
    const char *v = getenv(var);
    if (!v || !*v)
      continue;
    // LANGUAGE is a ':'-separated priority list; the others hold one locale name.
    size_t len = strcspn(v, ":");
    if (len == 0 || is_no_locale(v, len))
      continue;
    len = strcspn(v, ".@:") < len ? strcspn(v, ".@:") : len;
    if (len == 0)
      continue;
    if (size == 0)
      return true;
    size_t n = len < size - 1 ? len : size - 1;
    for (size_t i = 0; i < n; i++)
      buf[i] = v[i] == '_' ? '-' : v[i];
    buf[n] = '\0';
    return true;
  }
  return false;
}
