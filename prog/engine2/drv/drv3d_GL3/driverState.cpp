// The driver's state, its identity and the per-thread last error.
#include "internal/driverState.h"

#include <3d/vx_glInfo.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_miscApi.h>
#include <startup/vx_settings.h>
#include <util/vx_string.h>

#include <string.h>

namespace drv3d_gl
{
DriverState drv;

namespace
{
// One text per thread, empty at first. A message is cut to 8191 characters, which leaves 1025
// bytes for the file name, the line number and the terminator.
thread_local char last_error[9216];

const char *short_file(const char *file)
{
  const char *s = strrchr(file, '/');
  return s ? s + 1 : file;
}
} // namespace

// False on every thread until the thread ids are recorded, so early callers are not taken for the
// main thread.
bool on_main_thread() { return drv.threadsRecorded && get_current_thread_id() == drv.mainThread; }

void driver_error_at(const char *file, int line, const char *format, const SafeFmtArg *args, int count)
{
  String msg;
  msg.printf(0, format, args, count);
  if (msg.length() > 8191)
    msg = String(msg.str(), 8191);
  String full;
  full.printf(0, "%s, %d: %s", short_file(file), line, msg.str());
  strncpy(last_error, full.str(), sizeof(last_error) - 1);
  // strncpy writes no terminator when the text fills the whole count.
  last_error[sizeof(last_error) - 1] = 0;
  logerr("error: %s", last_error);
}

void clear_driver_error() { last_error[0] = 0; }

// Replaces the text without logging it, unlike driver_error_at; text must not be null.
void set_last_error_text(const char *text)
{
  strncpy(last_error, text, sizeof(last_error) - 1);
  last_error[sizeof(last_error) - 1] = 0;
}

// An unset getter and a getter that returns null both lead to the empty block, so callers can read
// settings without a check.
const DataBlock &settings_root()
{
  const DataBlock *b = get_settings_blk ? get_settings_blk() : nullptr;
  return b ? *b : DataBlock::emptyBlock;
}

const char *thread_last_error() { return last_error; }
} // namespace drv3d_gl

namespace d3d
{
uint32_t get_driver_code() { return GL33_DRIVER_CODE; }
const char *get_driver_name() { return "OpenGL3"; }
// The renderer text is empty until the GL information record is filled.
const char *get_device_name() { return gl_info.renderer[0] ? gl_info.renderer : "GL not initialized"; }
const char *get_last_error() { return drv3d_gl::thread_last_error(); }
} // namespace d3d
