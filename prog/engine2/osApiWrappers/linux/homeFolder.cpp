// The user's home folder on Linux.
#include <osApiWrappers/vx_linuxLayer.h>

#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <vector>

bool vxos::home_folder(char *buf, size_t size)
{
  if (!buf || size == 0)
    return false;
  buf[0] = '\0';
  const char *home = getenv("HOME");
  std::vector<char> entry;
  if (!home || !*home)
  {
    // Without HOME the account's entry names it, as for a service started without a login.
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    entry.resize(hint > 0 ? size_t(hint) : 16384);
    passwd pw, *found = nullptr;
    if (getpwuid_r(getuid(), &pw, entry.data(), entry.size(), &found) != 0 || !found || !found->pw_dir || !*found->pw_dir)
      return false;
    home = found->pw_dir;
  }
  const int n = snprintf(buf, size, "%s", home);
  if (n < 0 || size_t(n) >= size)
  {
    buf[0] = '\0'; // a cut path would name another folder
    return false;
  }
  return true;
}
