#pragma once
// Driver errors and GL error checks. An operation that fails records where (the source
// position of the check), writes the calling thread's last error and logs it at level 1:
//
//   if (!buf)
//     return DRV_REPORT("create_vb: no memory for %d bytes", size), nullptr;
//   glBufferData(...);
//   if (!GL_CHECK("create_vb glBufferData"))
//     return nullptr;
//
// Every operation that issues GL calls checks the GL error before it returns, so an error is
// reported by the call that caused it and never blamed on a later one.
#include "internal/driverState.h"

#include <3d/vx_glApi.h>

namespace drv3d_gl
{
// Stores the source position of this thread's next error; true, so it chains in conditions.
bool set_driver_error_location(const char *file, int line);

void report_driver_error_at(const char *format, const SafeFmtArg *args, int count);
bool check_gl_error_at(const char *format, const SafeFmtArg *args, int count);
bool check_gl_error_code_at(GLenum code, const char *format, const SafeFmtArg *args, int count);

// "%s, %d: %s" (position, message) as the last error, logged "error: %s".
template <typename... A>
inline void report_driver_error(const char *format, const A &...a)
{
  if constexpr (sizeof...(A) == 0)
    report_driver_error_at(format, nullptr, 0);
  else
  {
    const SafeFmtArg args[] = {SafeFmtArg(a)...};
    report_driver_error_at(format, args, int(sizeof...(A)));
  }
}
// True when GL reports no error; else "%s, %d: %s %s(code 0x%X)" as the last error, logged
// with the thread, the GL error queue drained, false.
template <typename... A>
inline bool check_gl_error(const char *format, const A &...a)
{
  if constexpr (sizeof...(A) == 0)
    return check_gl_error_at(format, nullptr, 0);
  else
  {
    const SafeFmtArg args[] = {SafeFmtArg(a)...};
    return check_gl_error_at(format, args, int(sizeof...(A)));
  }
}
template <typename... A>
inline bool check_gl_error_code(GLenum code, const char *format, const A &...a)
{
  if constexpr (sizeof...(A) == 0)
    return check_gl_error_code_at(code, format, nullptr, 0);
  else
  {
    const SafeFmtArg args[] = {SafeFmtArg(a)...};
    return check_gl_error_code_at(code, format, args, int(sizeof...(A)));
  }
}
// Reads GL errors until none is left (at most 100; then "can't clear errors" is logged).
void clear_gl_errors();
// "GL_INVALID_ENUM" ... or "unrecognized".
const char *gl_error_name(GLenum code);
} // namespace drv3d_gl

#define DRV_REPORT(...) (drv3d_gl::set_driver_error_location(__FILE__, __LINE__), drv3d_gl::report_driver_error(__VA_ARGS__))
#define GL_CHECK(...) (drv3d_gl::set_driver_error_location(__FILE__, __LINE__) && drv3d_gl::check_gl_error(__VA_ARGS__))
