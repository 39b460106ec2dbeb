// The texture layer's view of the state layer and the loaders (see internal/glTexLinks.h): the
// render-target record and framebuffer cache, the render states of rectangle copies, mip
// generation and the texture-memory manager.
#include "internal/glTex.h"
#include "internal/glTexLinks.h"

#include <3d/vx_drv3d.h>
#include <3d/vx_genmip.h>
#include <3d/vx_renderState.h>
#include <3d/vx_renderTarget.h>
#include <3d/vx_texMemMgr.h>
#include <debug/vx_log.h>

#include "internal/driverState.h"
#include "internal/stateLayer.h"

namespace drv3d_gl3
{
void rt_get_state(RtState &s)
{
  RenderTargetState st;
  d3d::get_render_target_state(st);
  s.whole = st;
  s.color0 = st.colorUsed(0) ? get_tex_gl(st.slots[0].tex) : nullptr;
  s.level = st.slots[0].level;
  s.layer = st.slots[0].layer;
  s.depth = st.depthUsed() ? get_tex_gl(st.slots[RenderTargetState::DEPTH_SLOT].tex) : nullptr;
  s.depthOff = !st.depthUsed();
}

void rt_set_state(const RtState &s) { d3d::set_render_target_state(s.whole); }

int rt_find_color_target_index(BaseTex *t, int level) { return drv3d_gl::find_bound_render_target(t, level); }

bool rt_set_default() { return d3d::set_default_render_target(); }

bool rt_set_color_target(int index, BaseTex *t, int level, int layer)
{
  if (!t)
    return d3d::set_render_target(index, nullptr, level, false);
  BaseTexture *tex = t->asTexture();
  if (tex->restype() == RES3D_TEX)
    return d3d::set_render_target(index, tex, level, false);
  return d3d::set_render_target(index, tex, layer, level, false);
}

bool rt_set_depth_target(BaseTex *t) { return d3d::set_depth(t ? t->asTexture() : nullptr, false); }

// Binds the framebuffer of the record now; the viewport follows the record too.
bool rt_apply() { return drv3d_gl::flush_render_targets(); }

bool rt_target_is_texture() { return drv3d_gl::render_into_texture(); }
void rt_forget_texture(BaseTex *t) { drv3d_gl::forget_texture_in_render_targets(t->asTexture()); }
void rt_drop_framebuffers_of_texture(GLuint name) { drv3d_gl::detach_texture_from_fbos(name); }
void rt_release_framebuffer_cache() { drv3d_gl::release_all_fbos(); }
void rt_reset_state() { drv3d_gl::reset_render_target_and_state(); }
bool rt_grow_shared_depth_buffer(int w, int h) { return drv3d_gl::grow_zbuffer(w, h); }

GLuint rt_take_current_framebuffer_record()
{
  // Whoever binds a framebuffer of its own now: the next flush binds the targets' one again.
  GLuint prev = drv3d_gl::exchange_bound_fbo(0);
  drv3d_gl::force_render_target_rebind();
  return prev;
}

// The copies change the requested render state and apply it before their draw, so the state
// cache stays in step with GL; the saved requested state comes back for the next draw.
void rs_save(CopyRenderStates &s) { s.requested = drv3d_gl::requested_state; }

void rs_set_for_copy()
{
  d3d::set_blend(false);
  d3d::set_depth_test(false);
  d3d::set_depth_write(false);
  d3d::set_cull_mode(CULL_NONE);
  d3d::set_depth_bias(0.f);
  d3d::set_slope_depth_bias(0.f);
  d3d::set_stencil_test(false);
  d3d::set_color_write_mask(0xFFFFFFFFu);
  drv3d_gl::requested_state.switches &= ~drv3d_gl::SW_SCISSOR;
  drv3d_gl::apply_render_state();
}

void rs_restore(const CopyRenderStates &s)
{
  drv3d_gl::requested_state = s.requested;
  drv3d_gl::mark_dirty(drv3d_gl::DIRTY_DEPTH_BIAS | drv3d_gl::DIRTY_STENCIL | drv3d_gl::DIRTY_BLEND | drv3d_gl::DIRTY_CULL |
                       drv3d_gl::DIRTY_DEPTH_FUNC);
}

void genmip_reserve(int size) { d3d_genmip_reserve(size); }
void init_tex_stubs() { ::initTexStubs(); }
void term_tex_stubs() { ::term_tex_stubs(); }
} // namespace drv3d_gl3
