// The driver core's start-up, release and per-frame steps as far as this much of the driver
// needs them: the GL information record and the default state of a new context.
#include "internal/driverCore.h"
#include "internal/driverState.h"
#include "internal/glCore.h"

#include <3d/vx_glApi.h>
#include <3d/vx_glInfo.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace drv3d_gl
{
bool core_init_info() { return init_info(); }

void core_init_driver_caps() { init_driver_desc(); }
bool core_create_immediate_buffers() { return create_immediate_buffers(); }
void core_init_genmip_reserve() {}
void core_create_builtin_programs() { init_builtin_programs(); }

void core_set_startup_states(int w, int h, const int zbuf_max[2])
{
  (void)zbuf_max;
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  d3d::set_viewport(0, 0, w, h, 0.f, 1.f);
  d3d::set_default_render_target();
}

void core_release()
{
  release_core_objects();
  reset_reserved_texture_count();
}
void core_reset_thread_state() {}
void core_release_thread_state() { release_thread_buffers(); }
void core_after_present() {}

} // namespace drv3d_gl
