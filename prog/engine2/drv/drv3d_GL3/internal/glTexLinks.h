#pragma once
// What the texture layer needs of the rest of the driver: GL error checks, the calling
// thread's context, the render-target layer (colour targets, the shared depth buffer, the
// framebuffer cache), the render states a copy changes, the blit draw, and the DDSx loader's
// entry points. Each lives behind one small function here, so the layers that own them replace
// the bodies of glTexLinks.cpp and nothing else changes.
#include "internal/glTex.h"

#include <3d/vx_renderTarget.h>

#include "internal/stateLayer.h"

namespace drv3d_gl3
{
// True when glGetError reports nothing; otherwise the driver error "<label> <error>(code 0x%X)"
// with further errors drained.
bool check_gl_error_at(const char *file, int line, const char *label);
#define TEX_CHECK_GL(label) drv3d_gl3::check_gl_error_at(__FILE__, __LINE__, (label))
void clear_gl_errors();

// The calling thread's GL context: 0 the main one, 1..15 a worker's shared one.
int current_context_index();
bool on_worker_context();
bool sRGB_rw_allowed();

// The render-target layer as textures see it.
struct RtState
{
  BaseTex *color0 = nullptr; // null: the back buffer
  int level = 0, layer = 0;
  BaseTex *depth = nullptr;
  bool depthOff = false;
  RenderTargetState whole; // what rt_set_state puts back
};
void rt_get_state(RtState &s);
void rt_set_state(const RtState &s);
// Index of the colour target holding (t, level), or -1.
int rt_find_color_target_index(BaseTex *t, int level);
bool rt_set_default();
bool rt_set_color_target(int index, BaseTex *t, int level, int layer);
bool rt_set_depth_target(BaseTex *t);
// Binds the framebuffer of the current state on the calling context now.
bool rt_apply();
bool rt_target_is_texture();
void rt_forget_texture(BaseTex *t);
void rt_drop_framebuffers_of_texture(GLuint name);
void rt_release_framebuffer_cache();
void rt_reset_state();
bool rt_grow_shared_depth_buffer(int w, int h);
// Takes and clears the calling context's record of the framebuffer bound last.
GLuint rt_take_current_framebuffer_record();

// Render states a rectangle copy sets and puts back: the whole requested render state.
struct CopyRenderStates
{
  drv3d_gl::GlStateRecord requested;
};
void rs_save(CopyRenderStates &s);
void rs_set_for_copy();
void rs_restore(const CopyRenderStates &s);

// The copy's draw of vertices (x, y, u, v) as PRIM_TRILIST or PRIM_TRISTRIP, sampling what
// pixel-shader slot 0 holds. flip: the program that turns rows over (drawing into a texture).
// False when the blit programs cannot be made or the draw fails.
bool blit_draw(bool flip, const float *xyuv, int vertex_count, int prim);
void blit_release();

// DDSx loader entry points (glDdsxLoad.cpp), mip generation and the stubs.
bool ddsx_load_2d(Tex *t, IGenLoad &crd, int levels, int start_level);
bool ddsx_load_slice(ArrTex *t, int slice, const DdsxHeader &hdr, IGenLoad &crd, int quality);
void genmip_reserve(int size);
void init_tex_stubs();
void term_tex_stubs();
} // namespace drv3d_gl3
