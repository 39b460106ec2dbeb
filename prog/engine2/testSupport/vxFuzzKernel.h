#pragma once
// What every engine-side fuzz target sets up first: no log output, the fatal path made a crash
// libFuzzer reports, and checks that fail the same way. Kernel only, so targets of libraries
// that see nothing above the kernel can use it.
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <util/vx_string.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

namespace fuzzsupport
{
inline int drop_line(uint32_t, const char *, const SafeFmtArg *, int, const char *, int) { return 0; }
// For a failed check: the reader's own messages on standard error.
inline int print_line(uint32_t, const char *format, const SafeFmtArg *args, int count, const char *, int)
{
  String s;
  s.printf(0, format, args, count);
  fprintf(stderr, "%s\n", s.str());
  return 0;
}

// The fatal path ends the process without a report libFuzzer could see: make it a crash.
inline bool fatal_is_a_crash(const char *message, const char *, const char *file, int line)
{
  fprintf(stderr, "fatal error at %s,%d: %s\n", file, line, message);
  abort();
}

inline bool init_kernel()
{
  fatal_handler = &fatal_is_a_crash;
  set_log_filter_hook(&drop_line);
  return true;
}

// A failed check ends the run as a crash the fuzzer reports.
inline void check(bool ok, const char *what)
{
  if (!ok)
  {
    fprintf(stderr, "fuzz check failed: %s\n", what);
    abort();
  }
}
} // namespace fuzzsupport
