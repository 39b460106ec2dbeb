#pragma once
// Set-up shared by the library's fuzz targets: the log goes nowhere (its masking still runs),
// and a failed check ends the run as a crash the fuzzer reports.
#include <foundation/KyLog.h>

#include <cstdio>
#include <cstdlib>

namespace fuzzsupport
{
inline bool init()
{
  KyLog::setPrimaryCallback(nullptr);
  KyLog::setCallback(nullptr);
  return true;
}

inline void check(bool ok, const char *what)
{
  if (!ok)
  {
    fprintf(stderr, "fuzz check failed: %s\n", what);
    abort();
  }
}
} // namespace fuzzsupport
