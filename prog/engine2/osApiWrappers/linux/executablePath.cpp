// The running executable's path and name on Linux, from /proc/self.
#include <osApiWrappers/vx_linuxLayer.h>
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

int vxos::executable_path(char *buf, uint32_t *size)
{
  if (!size)
    return -2;
  // readlink does not tell the full length, so read into a buffer big enough for any path.
  char tmp[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", tmp, sizeof(tmp) - 1);
  if (n <= 0)
    return -2;
  tmp[n] = '\0';
  if (!buf || uint32_t(n) + 1 > *size)
  {
    *size = uint32_t(n) + 1;
    return -1;
  }
  memcpy(buf, tmp, size_t(n) + 1);
  return 0;
}

const char *vxos::process_name() { return program_invocation_short_name; }
