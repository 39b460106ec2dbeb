// Assertion reports: logged at the error level; the program goes on.
#include <debug/vx_assert.h>

#include <stdio.h>

bool report_assert_failure(bool is_verify, const char *file, int line, const char *func, const char *cond,
  const char *message, const SafeFmtArg *args, int count)
{
  char buf[512];
  snprintf(buf, sizeof(buf), "%s failed in %s:%d,%s() :\n\"%s\"%s%s\n", is_verify ? "verify" : "assert", file ? file : "",
    line, func ? func : "", cond ? cond : "", message ? "\n\n" : "", message ? message : "");
  log_message(LOGLEVEL_ERR, buf, args, count);
  return false;
}
