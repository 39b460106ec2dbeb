// The texture layer's view of the driver core: its GL error checks, the calling thread's
// context and the sRGB allowance.
#include "internal/glTex.h"
#include "internal/glTexLinks.h"

#include "internal/driverState.h"
#include "internal/glCore.h"
#include "internal/glErrors.h"

namespace drv3d_gl3
{
bool check_gl_error_at(const char *file, int line, const char *label)
{
  return drv3d_gl::set_driver_error_location(file, line) && drv3d_gl::check_gl_error("%s", label);
}

void clear_gl_errors() { drv3d_gl::clear_gl_errors(); }

int current_context_index()
{
  int i = drv3d_gl::thread_context_index();
  return i > 0 ? i : 0;
}
bool on_worker_context() { return drv3d_gl::thread_context_index() > 0; }
bool sRGB_rw_allowed() { return drv3d_gl::drv.srgb; }
} // namespace drv3d_gl3
