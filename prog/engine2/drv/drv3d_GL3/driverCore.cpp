// The driver core's start-up, release and per-frame steps as far as this much of the driver
// needs them: the GL information record and the default state of a new context.
#include "internal/driverCore.h"
#include "internal/driverState.h"
#include "internal/glCore.h"
#include "internal/glTex.h"
#include "internal/stateLayer.h"

#include <3d/vx_glApi.h>
#include <3d/vx_glInfo.h>
#include <3d/vx_renderState.h>
#include <3d/vx_texMemHooks.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace drv3d_gl
{
bool core_init_info() { return init_info(); }

void core_init_driver_caps() { init_driver_desc(); }
bool core_create_immediate_buffers() { return create_immediate_buffers(); }
void core_init_genmip_reserve() { drv3d_gl3::init_driver_textures(); }
void core_create_builtin_programs() { init_builtin_programs(); }

// The viewport takes w and h while the depth buffer is made from zbuf_max, so the two sizes may
// differ.
void core_set_startup_states(int w, int h, const int zbuf_max[2])
{
  glDepthFunc(GL_LEQUAL);
  d3d::set_depth_func(CMPF_GREATEREQUAL);
  d3d::set_depth_test(true);
  d3d::set_depth_write(true);
  d3d::set_cull_mode(CULL_CCW);
  d3d::set_viewport(0, 0, w, h, 0.f, 1.f);
  d3d::set_default_render_target();
  d3d::set_blend(false);
  reset_gl_state_cache();
  create_zbuffer(zbuf_max[0], zbuf_max[1]);
}

void core_release()
{
  drv3d_gl3::term_driver_textures();
  release_core_objects();
  reset_reserved_texture_count();
}

// Runs on the worker itself, after acquire_thread_context has set its slot; before that,
// thread_context_index would give -1 here.
void core_reset_thread_state()
{
  drv3d_gl3::reset_context_unit_record(thread_context_index());
  reset_gl_state_cache();
}

// Must run while the worker's shared context is still current and its slot still set: framebuffer
// objects are not shared between GL contexts, and the index read here comes from that slot.
// release_thread_context therefore unbinds the context only afterwards.
void core_release_thread_state()
{
  int ctx = thread_context_index();
  release_thread_fbos();
  drv3d_gl3::release_copy_framebuffers_of_context(ctx);
  drv3d_gl3::reset_context_unit_record(ctx);
  release_thread_buffers();
}

// Runs at the end of d3d::present, after the frame-end callback; present(false) returns before
// reaching it.
void core_after_present()
{
  drv3d_gl3::mark_bound_textures_used();
  flush_tex_mem_delayed_actions();
}

} // namespace drv3d_gl
