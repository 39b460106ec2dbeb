#pragma once
// Set-up shared by the resource patcher's fuzz targets: no log output, the fatal path made a
// crash libFuzzer reports, the BLK reader's fatal switches off (as in the launcher), and checks
// that fail the same way.
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>

#include <stdio.h>
#include <stdlib.h>

namespace fuzzpatch
{
inline int drop_line(uint32_t, const char *, const SafeFmtArg *, int, const char *, int) { return 0; }
inline bool fatal_is_a_crash(const char *message, const char *, const char *file, int line)
{
  fprintf(stderr, "fatal error at %s,%d: %s\n", file, line, message);
  abort();
}
inline bool init()
{
  fatal_handler = &fatal_is_a_crash;
  set_log_filter_hook(&drop_line);
  DataBlock::fatalOnLoadError = DataBlock::fatalOnFileMissing = false;
  DataBlock::fatalOnTypeConflict = DataBlock::fatalOnParamMissing = false;
  return true;
}
inline void check(bool ok, const char *what)
{
  if (!ok)
  {
    fprintf(stderr, "check failed: %s\n", what);
    abort();
  }
}
} // namespace fuzzpatch
