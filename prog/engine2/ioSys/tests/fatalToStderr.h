#pragma once
// Death tests read what the fatal path reports from standard error: this handler copies the
// message there, framed as FATAL<message>, and lets the process end.
#include <debug/vx_fatal.h>

#include <stdio.h>

inline bool fatal_to_stderr(const char *message, const char *, const char *, int)
{
  fprintf(stderr, "FATAL<%s>\n", message);
  fflush(stderr);
  return false;
}
