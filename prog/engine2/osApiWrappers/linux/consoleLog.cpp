// The system console log on Linux: syslog at notice level.
#include <osApiWrappers/vx_linuxLayer.h>
#include <mutex>
#include <syslog.h>

void vxos::console_log_write(const char *ident, const char *text)
{
  // openlog keeps the ident pointer, so it must live for the process: callers pass literals.
  static std::once_flag opened;
  std::call_once(opened, [ident] { openlog(ident, LOG_PID, LOG_USER); });
  syslog(LOG_NOTICE, "%s", text ? text : "");
}
