#pragma once
// The driver's state layer as the rest of the driver sees it: the framebuffer-object cache with
// the shared depth buffer, the render-target record with viewport and scissor, the requested
// render state and the per-context copies of what GL last received.
//
// Per draw the core calls apply_render_state() and then flush_render_targets(); both issue GL
// calls only for what changed since the calling context last received it.
#include <3d/vx_glApi.h>
#include <3d/vx_renderTarget.h>

#include <stdint.h>

namespace drv3d_gl3
{
class BaseTex;
}

namespace drv3d_gl
{
inline constexpr int MAX_GL_CONTEXTS = 16;

// The calling thread's GL context (internal/glCore.h): 0 the main one, 1-15 a worker's, -1 none.
int thread_context_index();
// The context slot whose caches the calling thread uses (a thread without a context: the main
// one's, as the setters of the main thread's state do).
inline int state_slot()
{
  int i = thread_context_index();
  return i > 0 ? i & (MAX_GL_CONTEXTS - 1) : 0;
}

// The render-target and state setters' thread check: check_render_thread (internal/glCore.h)
// once the driver recorded its threads, nothing before.
void check_state_thread();

// ---- Framebuffer objects -----------------------------------------------------------------

enum FboColorKind
{
  FBO_EMPTY = 0,
  FBO_TEX2D = 1,
  FBO_CUBE_FACE = 2,
  FBO_VOLUME_SLICE = 3,
  FBO_ARRAY_LAYER = 4,
};
enum FboDepthKind
{
  FBO_DEPTH_ZBUFFER = 0,
  FBO_DEPTH_TEX2D = 1,
  FBO_DEPTH_CUBE = 2,
  FBO_DEPTH_ARRAY = 4,
};

struct FboAttachment
{
  int kind = FBO_EMPTY;
  drv3d_gl3::BaseTex *tex = nullptr;
  int layer = 0;
  int level = 0;
};

// What the render-target flush wants bound.
struct FboDesc
{
  int first = 0, last = -1; // colour range; none: 0, -1
  bool depthAttached = true;
  int depthKind = FBO_DEPTH_ZBUFFER;
  drv3d_gl3::BaseTex *depthTex = nullptr;
  int depthLayer = 0, depthLevel = 0;
  FboAttachment color[8];
  int lastRecord = -1;
  bool written = false; // drawn or cleared since the targets' mips were last made
};
extern FboDesc fbo_desc;
// The size a description renders at when a texture gives it (its first colour target's level,
// else its depth texture's level; at least 1 x 1). False for the back buffer (w, h untouched).
bool desc_texture_size(const FboDesc &d, int &w, int &h);

// Binds the framebuffer for d on the calling context, creating or updating a cached one. False
// (with the driver error) when no record is found or the framebuffer is not complete.
bool find_or_create_fbo(FboDesc &d);
void create_zbuffer(int w, int h);
// True when the shared depth buffer grew to cover w x h.
bool grow_zbuffer(int w, int h);
void release_zbuffer();
void detach_texture_from_fbos(GLuint tex_name);
void release_thread_fbos();
void release_all_fbos();
// The calling context's bound framebuffer as the cache knows it; exchange forgets it (after
// another part of the driver bound a framebuffer of its own).
GLuint current_bound_fbo();
GLuint exchange_bound_fbo(GLuint name);

struct ZBufferInfo
{
  GLuint name;
  int w, h;
  bool stencil;
};
// The buffer as it is, its storage given first if it had none (the caller may attach it).
ZBufferInfo zbuffer_info();
// Whether the buffer has its storage yet: it gets it when a target first takes it.
bool zbuffer_has_storage();
// The colour format and size key of a cached record, for tests and statistics.
struct FboRecordInfo
{
  GLuint name;
  uint32_t format;
  int w, h;
};
int fbo_record_count(int slot);
FboRecordInfo fbo_record_info(int slot, int index);
uint32_t framebuffer_bind_count();

// ---- Render targets, viewport, scissor ----------------------------------------------------

// Draw step 2: turns a changed render-target record into a bound framebuffer, then gives GL the
// viewport and clip distances when they changed. Returns the last framebuffer binding's result.
bool flush_render_targets();
// Colour slot 0 draws into a texture (or, without colour, a depth texture is the target).
bool render_into_texture();
bool backbuffer_is_color0();
// The next flush compares the record again (the back buffer's sRGB write changed).
void invalidate_render_target_state();
// The next flush rebuilds and binds the framebuffer even when the record is unchanged.
void force_render_target_rebind();
bool set_backbuffer_srgb_write(bool on);
const RenderTargetState &requested_render_targets();
void get_texture_level_size(int &w, int &h, BaseTexture *tex, int level);
int find_bound_render_target(drv3d_gl3::BaseTex *tex, int level);
void forget_texture_in_render_targets(BaseTexture *tex);
void reset_render_target_and_state();

struct ViewportState
{
  int16_t x = 0, y = 0, w = 0, h = 0;
  float minz = 0.f, maxz = 1.f;
  int16_t sx = 0, sy = 0, sw = 0, sh = 0; // requested scissor
  int16_t glScissor[4] = {0, 0, 0, 0};    // what glScissor got last
  bool viewportApplied = false, scissorApplied = false, clipApplied = false;
  uint8_t clipMask = 0;
  // The draw limit of the back buffer (d3d::set_draw_limit), top left origin.
  bool limited = false;
  int16_t lx = 0, ly = 0, lw = 0, lh = 0;
};
// Whether the draw limit applies to the current target (the back buffer is colour 0), and a box
// (top left origin) cut to it.
bool draw_limited();
void limit_box(int &x, int &y, int &w, int &h);
extern ViewportState vp_state;
// Back buffer to drawable scale (the view may be larger than the back buffer).
void scale_to_view(int &x, int &y, int &w, int &h);
// The back buffer took a new size: a viewport on it covers the whole of it again.
void back_buffer_resized();

// ---- Render states -------------------------------------------------------------------------

enum : uint32_t
{
  DIRTY_DEPTH_BIAS = 0x01,
  DIRTY_STENCIL = 0x02,
  DIRTY_BLEND = 0x04,
  DIRTY_CULL = 0x10,
  DIRTY_CULL_RIT = 0x20, // the render-into-texture flag last used for culling
  DIRTY_DEPTH_FUNC = 0x40,
  DIRTY_ALL = 0x77,
};
enum : uint32_t
{
  SW_CULL_FLIP = 0x01,
  SW_DEPTH_WRITE = 0x02,
  SW_DEPTH_TEST = 0x04,
  SW_STENCIL = 0x08,
  SW_SEPARATE_ALPHA = 0x10,
  SW_BLEND = 0x20,
  SW_DEPTH_CLAMP = 0x40,
  SW_SCISSOR = 0x80,
  SW_DEFAULT = 0x46,
};

struct GlStateRecord
{
  uint32_t dirty = DIRTY_ALL;
  uint16_t depthFunc = 4; // compare index
  float slopeBias = 0.f, depthBias = 0.f;
  uint32_t stencilMask = 0xFF, stencilFunc = 4, stencilRef = 0, stencilFail = 0, stencilZFail = 0, stencilPass = 0;
  uint16_t blendSrc = GL_ONE, blendDst = GL_ZERO, blendSrcA = GL_ONE, blendDstA = GL_ZERO; // GL values
  uint16_t blendOp = GL_FUNC_ADD, blendOpA = GL_FUNC_ADD;
  uint32_t cullMode = 3;
  uint32_t colorWriteMask = 0xFFFFFFFFu;
  uint32_t switches = SW_DEFAULT;
  float clearDepth = 1.f;
  uint32_t clearStencil = 0;
  uint32_t clearColor = 0;
  // Applied copies only: the viewport and depth range GL has, so an equal one is not sent again.
  bool viewportKnown = false;
  int glViewport[4] = {0, 0, 0, 0};
  float glDepthRange[2] = {0.f, 1.f};
};
extern GlStateRecord requested_state;
GlStateRecord &applied_state(int slot);
// Sets dirty bits in every context's applied copy.
void mark_dirty(uint32_t bits);

// Draw step 1: writes what differs from the calling context's applied copy.
bool apply_render_state();
// The calling context's applied copy to the defaults, and GL to match.
void reset_gl_state_cache();
// Requested and applied records, transforms, clip planes and scissor to their defaults.
void reset_render_state_defaults();
void reset_transforms();

// The range of the last d3d::set_depth_bounds, after clamping.
void get_depth_bounds(float &zmin, float &zmax);

GLenum gl_compare_func(int index);
GLenum gl_stencil_op(int index);
GLenum gl_blend_factor(int index);
GLenum gl_alpha_blend_factor(int index);
GLenum gl_blend_op(int index);
} // namespace drv3d_gl
