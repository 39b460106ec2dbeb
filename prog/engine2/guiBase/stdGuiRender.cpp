// The renderer's globals, its start-up and shut-down, and the flat interface over the current
// draw context (the global one unless another was made current).
#include "internal/drawContextAccess.h"
#include "internal/guiGlobals.h"

#include <3d/vx_drv3d.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <gui/vx_stdGuiRender.h>
#include <osApiWrappers/vx_critSec.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace StdGuiRender
{
CriticalSection gui_render_lock("gui_render_lock");
namespace
{
// The first buffer slot is created with this shader's address, so init_render sets it up before
// the slot and term_render closes it after the context.
StdGuiShader default_gui_shader;
// Built on the first call, so it does not depend on the order in which globals of different source
// files are initialised. Its resources are handled separately, by construct in init_render and
// destroy in term_render.
DrawContext &global_ctx()
{
  static DrawContext ctx;
  return ctx;
}
DrawContext *current_ctx = nullptr; // null: the global context
// Looked up anew on each call, so a change of context takes effect with the next function called
// through this interface.
DrawContext &cur() { return current_ctx ? *current_ctx : global_ctx(); }
// Read once, when init_render creates buffer slot 0. Calling set_buffer_sizes later does not
// resize that slot.
int requested_quads = DEFAULT_BUFFER_QUADS;
int requested_extra = DEFAULT_BUFFER_EXTRA_INDICES;
float default_pixel_aspect = 1.f;
// Size of the driver's screen, updated by init_render and start_render. Rendering to a target
// leaves it alone, so it can differ from the size being drawn to.
Point2 screen_size;
} // namespace

GuiShader *default_shader_ptr() { return &default_gui_shader; }
float get_default_pixel_aspect() { return default_pixel_aspect; }
void set_default_pixel_aspect(float pa) { default_pixel_aspect = pa; }

void set_buffer_sizes(int quads, int extra)
{
  requested_quads = quads;
  requested_extra = extra;
}

// Works on the global context even if another one is current. The order matters: the shader must
// be ready and the context constructed before the buffer slot is made from both. Failure to create
// the slot is fatal.
void init_render()
{
  logdbg("init_render");
  default_gui_shader.init("gui_default", true);
  DrawContext &ctx = global_ctx();
  ctx.construct();
  if (!ctx.create_buffer_slot(0, &default_gui_shader, requested_quads, requested_extra, "stdgui.buf"))
    VX_FATAL("Can't init stdgui");
  ctx.refresh_screen_metrics();
  using A = DrawContextAccess;
  logdbg("StdGuiRender::init_render: phys res %dx%d -> log res %.1fx%.1f due to pixelAR=%.3f", A::phys_width(ctx),
    A::phys_height(ctx), double(A::logical_width(ctx)), double(A::phys_height(ctx)), double(A::pixel_aspect(ctx)));
  int w = 0, h = 0;
  d3d::get_screen_size(w, h);
  screen_size = Point2(float(w), float(h));
}

// Undoes init_render in reverse: the context is closed while its shader still exists. Contexts
// other than the global one are not touched and remain the business of whoever made them.
void term_render()
{
  DrawContext &ctx = global_ctx();
  ctx.close();
  default_gui_shader.close();
  ctx.destroy();
}

float screen_width() { return screen_size.x; }
float screen_height() { return screen_size.y; }
float get_screen_width() { return screen_size.x; }
float get_screen_height() { return screen_size.y; }
// Points at the live value, so a caller who keeps the pointer sees the new size after
// start_render. One who needs a fixed size must copy it.
const Point2 *get_screen_size_ref() { return &screen_size; }

DrawContext *get_draw_context() { return &cur(); }
// Null and the global context's own address both select the global context, so get_current_context
// never returns null. Another context is held by plain pointer and must stay alive until a
// different one is set.
void set_current_context(DrawContext *ctx) { current_ctx = ctx == &global_ctx() ? nullptr : ctx; }
DrawContext *get_current_context() { return &cur(); }
// The forwarding functions here do not take this lock themselves, so a caller who needs it wraps
// the calls and pairs each enter with a leave.
void enter_render_lock() { gui_render_lock.lock(); }
void leave_render_lock() { gui_render_lock.unlock(); }

void reset_render_state()
{
  // The inscription cache has no draw context of its own to reset (no blur pass).
  cur().reset_draw_state();
}

void start_render()
{
  // The screen follows the driver's back buffer, which follows a resized window.
  int w = 0, h = 0;
  d3d::get_screen_size(w, h);
  screen_size = Point2(float(w), float(h));
  DrawContext &ctx = cur();
  // Refreshed before rendering starts, so the frame begins with metrics for the current screen
  // size and not those of the last frame.
  ctx.refresh_screen_metrics();
  ctx.start_render_locked();
}

// Takes the size and pixel aspect from the caller instead of the screen, and sets them before
// rendering starts. screen_size is left as it was, so screen_width and its kin still report the
// screen, not the target.
int start_render_target(int w, int h, float pa)
{
  DrawContext &ctx = cur();
  ctx.set_target(w, h, pa);
  return ctx.start_render_locked();
}

// Starts with the metrics that the context already has, from an earlier start or set_target.
int start_render_keep_metrics() { return cur().start_render_locked(); }
void end_render() { cur().end_render(); }
bool is_render_started() { return cur().is_render_started(); }
void flush() { cur().flush_data(true); }
const Point2 *get_target_scale() { return cur().get_target_scale(); }
const Point2 *get_target_scale_inv() { return cur().get_target_scale_inv(); }

// A negative slot means that there is no buffer to attach the shader to, and the request is
// dropped without a message.
void set_shader(GuiShader *shader)
{
  DrawContext &ctx = cur();
  int slot = DrawContextAccess::buffer_slot(ctx);
  if (slot >= 0)
    ctx.set_shader(slot, shader);
}
// Takes the same route as set_shader, so it too does nothing while no buffer slot is current.
void reset_shader() { set_shader(nullptr); }
GuiShader *get_shader() { return DrawContextAccess::current_shader(cur()); }
void set_color(const E3DCOLOR &c) { cur().set_color(c); }
void set_blend_mode(int mode) { cur().set_blend_mode(mode); }
int get_blend_mode() { return cur().get_blend_mode(); }
void set_texture(int id, int param) { cur().set_texture(id, param, false); }
void set_texture_font_mode(int id, int param, bool font) { cur().set_texture(id, param, font); }
void set_mask(int mask_tex, const Point3 &r0, const Point3 &r1) { cur().set_mask(mask_tex, r0, r1); }

void set_viewport(const float rect[4]) { cur().set_viewport(rect); }
void set_viewport(float l, float t, float r, float b) { cur().set_viewport(l, t, r, b); }
void restore_viewport() { cur().restore_viewport(); }
void apply_viewport(ViewportRecord &r) { cur().apply_viewport(r); }
const ViewportRecord *get_viewport() { return cur().get_clip_rect(); }
void reset_transform() { cur().reset_transform(); }
void set_transform(const float m[6]) { cur().set_transform(m); }
void set_transform_axes(const Point2 &ax, const Point2 &ay, const Point2 &o, bool multiply)
{
  cur().set_transform_axes(ax, ay, o, multiply);
}
void set_rotation(bool multiply, float cx, float cy, float angle, float skew)
{
  cur().set_rotation(multiply, cx, cy, angle, skew);
}
void get_transform(float out[6], bool pixel_units) { cur().get_transform(out, pixel_units); }

void begin_raw_layer() { cur().begin_raw_layer(); }
void end_raw_layer() { cur().end_raw_layer(); }
void render_quads(const GuiVertex *q, int n) { cur().render_quads(q, n); }
void draw_faces(const GuiVertex *v, int nv, const uint32_t *i, int nf) { cur().draw_faces(v, nv, i, nf); }

void fill_rect(float x0, float y0, float x1, float y1) { cur().fill_rect(x0, y0, x1, y1); }
void draw_rect_frame(float x0, float y0, float x1, float y1, float t) { cur().draw_rect_frame(x0, y0, x1, y1, t); }
void draw_rect_filled_framed(E3DCOLOR fill, const E3DCOLOR &frame, float x0, float y0, float x1, float y1, float t)
{
  cur().draw_rect_filled_framed(fill, frame, x0, y0, x1, y1, t);
}
void draw_quad(const Point2 &p0, const Point2 &p1, const Point2 &p2, const Point2 &p3, const Point2 &t0, const Point2 &t1,
  const Point2 &t2, const Point2 &t3)
{
  cur().draw_quad(p0, p1, p2, p3, t0, t1, t2, t3);
}
void draw_quad_colored(const Point2 &p0, const Point2 &p1, const Point2 &p2, const Point2 &p3, const Point2 &t0,
  const Point2 &t1, const Point2 &t2, const Point2 &t3, E3DCOLOR c0, E3DCOLOR c1, E3DCOLOR c2, E3DCOLOR c3)
{
  cur().draw_quad_colored(p0, p1, p2, p3, t0, t1, t2, t3, c0, c1, c2, c3);
}
void draw_quad_uv2(const Point2 &p0, const Point2 &p1, const Point2 &p2, const Point2 &p3, const Point2 &ta,
  const Point2 &tb)
{
  cur().draw_quad_uv2(p0, p1, p2, p3, ta, tb);
}
void draw_textured_rect(const Point2 &uv0, const Point2 &uv1, float x0, float y0, float x1, float y1)
{
  cur().draw_textured_rect(uv0, uv1, x0, y0, x1, y1);
}
void draw_textured_rect_axes(const Point2 &o, const Point2 &a, const Point2 &b, float x0, float y0, float x1, float y1)
{
  cur().draw_textured_rect_axes(o, a, b, x0, y0, x1, y1);
}
void draw_line(float x0, float y0, float x1, float y1, float t) { cur().draw_line(x0, y0, x1, y1, t); }

void draw_round_rect(const Point2 &tl, const Point2 &br, E3DCOLOR fill, E3DCOLOR frame, const float radii[4], float t)
{
  cur().draw_round_rect(tl, br, fill, frame, radii, t);
}
void draw_round_rect_frame(const Point2 &tl, const Point2 &br, E3DCOLOR col, const float radii[4], float t)
{
  cur().draw_round_rect_frame(tl, br, col, radii, t);
}
void draw_round_textured_rect(const Point2 &tl, const Point2 &br, const Point2 &uv0, const Point2 &uv1, E3DCOLOR col,
  const float radii[4])
{
  cur().draw_round_textured_rect(tl, br, uv0, uv1, col, radii);
}
void draw_round_textured_rect_axes(const Point2 &tl, const Point2 &br, const Point2 &o, const Point2 &a, const Point2 &b,
  E3DCOLOR col, const float radii[4])
{
  cur().draw_round_textured_rect_axes(tl, br, o, a, b, col, radii);
}

// The fields are cut from one count: 3723004 ms gives 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3
// seconds and 4 ms, so "01:02:03.004". Hours do not wrap and can take four digits, so with a
// 32-bit count 15 bytes hold the longest result. The return value is that of snprintf: size or
// more means the text was cut short.
int format_timestr(char *buf, int size, unsigned ms)
{
  unsigned hours = ms / 3600000u, minutes = ms / 60000u % 60u, seconds = ms / 1000u % 60u, rest = ms % 1000u;
  return snprintf(buf, size_t(size), "%02u:%02u:%02u.%03u", hours, minutes, seconds, rest);
}

// Puts the smaller x in r[0] and the smaller y in r[1]. The axes are swapped independently, so
// {10, 5, 2, 8} becomes {2, 5, 10, 8}.
void sort_rect_corners(float r[4])
{
  if (r[0] > r[2])
  {
    float t = r[0];
    r[0] = r[2];
    r[2] = t;
  }
  if (r[1] > r[3])
  {
    float t = r[1];
    r[1] = r[3];
    r[3] = t;
  }
}

// Compares r with the bounding box of the quad, so false is certain but true is not. For a diamond
// with corners (5,0), (10,5), (5,10) and (0,5), the rectangle 0,0 to 1,1 gives true although it
// lies outside the edges. r must have its corners sorted, as sort_rect_corners leaves them.
bool rect_overlaps_quad(const float r[4], const Point2 p[4])
{
  float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (int i = 1; i < 4; i++)
  {
    x0 = fminf(x0, p[i].x);
    x1 = fmaxf(x1, p[i].x);
    y0 = fminf(y0, p[i].y);
    y1 = fmaxf(y1, p[i].y);
  }
  // The comparisons include equality, so shapes that merely touch count as overlapping.
  return r[0] <= x1 && r[1] <= y1 && r[2] >= x0 && r[3] >= y0;
}

void dump_rect(const float r[4], const char *name)
{
  if (name)
    logdbg("%s: (%.4f %.4f)-(%.4f %.4f)", name, double(r[0]), double(r[1]), double(r[2]), double(r[3]));
  else
    logdbg("view(%.4f %.4f)-(%.4f %.4f)", double(r[0]), double(r[1]), double(r[2]), double(r[3]));
}
} // namespace StdGuiRender

// Finds a record by name in an array of n records of size bytes, each starting with a pointer to
// its name. The names must be in ascending strcmp order, or a longer array may miss an existing
// one. The result points into the array, or is null if nothing matches. With duplicate names it
// may be any one of them.
const void *find_name_record_sorted(const char *name, const void *records, int size, int n)
{
  if (!records || n <= 0)
    return nullptr;
  auto rec = [&](int i) { return static_cast<const char *>(records) + size_t(i) * size; };
  // memcpy reads the name pointer without assuming anything about the record's type or alignment.
  auto key = [&](int i) {
    const char *k;
    memcpy(&k, rec(i), sizeof(k));
    return k;
  };
  // Up to four records are simply scanned, so for these the order does not matter and the first
  // match wins.
  if (n <= 4)
  {
    for (int i = 0; i < n; i++)
      if (strcmp(name, key(i)) == 0)
        return rec(i);
    return nullptr;
  }
  // Checking both ends first rejects names outside the range, and leaves the name strictly between
  // the first and last key for the loop.
  int c = strcmp(name, key(0));
  if (c == 0)
    return rec(0);
  if (c < 0)
    return nullptr;
  c = strcmp(name, key(n - 1));
  if (c == 0)
    return rec(n - 1);
  if (c > 0)
    return nullptr;
  // The name stays above key(lo) and below key(hi) throughout. With n = 5 and a name just after
  // the first key, hi goes from 4 to 2 to 1.
  int lo = 0, hi = n - 1;
  for (;;)
  {
    int mid = (lo + hi) / 2;
    // mid rounds down to lo once the two are neighbours. No record is left between them, and
    // stopping here keeps the loop from repeating forever.
    if (mid == lo)
      return strcmp(name, key(lo)) == 0 ? rec(lo) : nullptr;
    c = strcmp(name, key(mid));
    if (c == 0)
      return rec(mid);
    if (c < 0)
      hi = mid;
    else
      lo = mid;
  }
}
