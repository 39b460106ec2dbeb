#pragma once
// The flat GUI renderer interface: free functions acting on the current draw context, which is
// the global one that StdGuiRender::init_render constructs unless set_current_context names
// another (a context the caller constructed and gave a buffer slot). A frame:
//
//   StdGuiRender::reset_render_state();
//   StdGuiRender::start_render();    // GUI render lock, then the main GL context
//   StdGuiRender::set_color(E3DCOLOR(255, 255, 255));
//   StdGuiRender::fill_rect(0, 0, 100, 20);
//   StdGuiRender::end_render();      // draws the pass, releases both locks
//
// Threads: the main thread.
#include <gui/vx_guiDrawContext.h>
#include <gui/vx_guiShader.h>
#include <math/vx_color.h>
#include <math/vx_point.h>

#include <stdint.h>

class CriticalSection;
struct SafeFmtArg;

namespace StdGuiRender
{
extern CriticalSection gui_render_lock;

// Start-up (the GUI base restart procedure). The buffer sizes apply from the next init_render.
inline constexpr int DEFAULT_BUFFER_QUADS = 8192, DEFAULT_BUFFER_EXTRA_INDICES = 1024;
void set_buffer_sizes(int quads, int extra_indices);
void init_render();
void term_render();
void set_default_pixel_aspect(float pa);
float get_default_pixel_aspect();

float screen_width();
float screen_height();
float get_screen_width();
float get_screen_height();
const Point2 *get_screen_size_ref();

// The context the calls below draw on: the current one (the global context by default).
DrawContext *get_draw_context();
// Makes ctx the context of the calls below (null: the global context again). Switch between
// passes, and make another current before ctx is destroyed.
void set_current_context(DrawContext *ctx);
DrawContext *get_current_context();
void enter_render_lock();
void leave_render_lock();

// Render pass.
void reset_render_state();
void start_render();
int start_render_target(int w, int h, float pixel_aspect);
int start_render_keep_metrics();
void end_render();
bool is_render_started();
void flush();
const Point2 *get_target_scale();
const Point2 *get_target_scale_inv();

// State.
void set_shader(GuiShader *shader);
void reset_shader();
GuiShader *get_shader();
void set_color(const E3DCOLOR &c);
void set_blend_mode(int mode);
int get_blend_mode();
void set_texture(int id, int param = -1);
void set_texture_font_mode(int id, int param, bool font);
void set_mask(int mask_tex, const Point3 &row0, const Point3 &row1);

// Viewports and transform.
void set_viewport(const float rect[4]);
void set_viewport(float left, float top, float right, float bottom);
void restore_viewport();
void apply_viewport(ViewportRecord &r);
const ViewportRecord *get_viewport();
void reset_transform();
void set_transform(const float m[6]);
void set_transform_axes(const Point2 &ax, const Point2 &ay, const Point2 &origin, bool multiply);
void set_rotation(bool multiply, float cx, float cy, float angle, float skew);
void get_transform(float out[6], bool pixel_units);

// Raw layer and prepared geometry.
void begin_raw_layer();
void end_raw_layer();
void render_quads(const GuiVertex *quads, int n);
void draw_faces(const GuiVertex *verts, int nv, const uint32_t *indices, int nf);

// Primitives.
void fill_rect(float x0, float y0, float x1, float y1);
void draw_rect_frame(float x0, float y0, float x1, float y1, float t);
void draw_rect_filled_framed(E3DCOLOR fill, const E3DCOLOR &frame, float x0, float y0, float x1, float y1, float t);
void draw_quad(const Point2 &p0, const Point2 &p1, const Point2 &p2, const Point2 &p3, const Point2 &t0, const Point2 &t1,
  const Point2 &t2, const Point2 &t3);
void draw_quad_colored(const Point2 &p0, const Point2 &p1, const Point2 &p2, const Point2 &p3, const Point2 &t0,
  const Point2 &t1, const Point2 &t2, const Point2 &t3, E3DCOLOR c0, E3DCOLOR c1, E3DCOLOR c2, E3DCOLOR c3);
void draw_quad_uv2(const Point2 &p0, const Point2 &p1, const Point2 &p2, const Point2 &p3, const Point2 &ta,
  const Point2 &tb);
void draw_textured_rect(const Point2 &uv0, const Point2 &uv1, float x0, float y0, float x1, float y1);
void draw_textured_rect_axes(const Point2 &o, const Point2 &a, const Point2 &b, float x0, float y0, float x1, float y1);
void draw_line(float x0, float y0, float x1, float y1, float t);
void draw_round_rect(const Point2 &tl, const Point2 &br, E3DCOLOR fill, E3DCOLOR frame, const float radii[4], float t);
void draw_round_rect_frame(const Point2 &tl, const Point2 &br, E3DCOLOR col, const float radii[4], float t);
void draw_round_textured_rect(const Point2 &tl, const Point2 &br, const Point2 &uv0, const Point2 &uv1, E3DCOLOR col,
  const float radii[4]);
void draw_round_textured_rect_axes(const Point2 &tl, const Point2 &br, const Point2 &o, const Point2 &a, const Point2 &b,
  E3DCOLOR col, const float radii[4]);

// Text at the pen with the current font (fonts: gui/vx_fonts.h; metrics: gui/vx_textMetrics.h).
void set_text_pos(const Point2 &p);
void set_text_pos(float x, float y);
const Point2 *get_text_pos();
void set_spacing(int spacing);
void set_mono_width(int mono_width);
int get_font_spacing();
int set_font(int font_id, int spacing = 0, int mono_width = 0); // the previous font id
void set_font_fx(int type, int ofs_x, int ofs_y, E3DCOLOR col, int scale);
void set_font_tex2(int tex, int scale_u, int scale_v, int ofs_v);
Point2 start_font_tex2(float scale);
void set_user_consts(int first_reg, const float *values, int count);
void draw_char(char ch);
void draw_char_u(uint16_t code);
void draw_str(const char *text, int len = -1, float scale = 1.f);
void draw_str_u(const uint32_t *codes, int count = -1, float scale = 1.f);
void draw_inscription(const char *text, int len = -1, float scale = 1.f);
void draw_inscription_by_key(uint32_t key, float scale = 1.f);
// A string's quads into verts and its (texture id, quad count) runs (see QuadCapture), and their
// replay at the pen.
void capture_str_u(Tab<GuiVertex> &verts, Tab<int16_t> &runs, const uint32_t *codes, int count, float scale);
void capture_str(Tab<GuiVertex> &verts, Tab<int16_t> &runs, const char *text, int len, float scale);
void render_str_buffer(const GuiVertex *verts, const int16_t *runs, int run_entries, bool as_is);
// Formatted text (the engine's typed arguments, cut to 2047 characters).
void draw_str_fmt(float scale, const char *fmt, const SafeFmtArg *args, int count);
void draw_inscription_fmt(float scale, const char *fmt, const SafeFmtArg *args, int count);
// The time of ms milliseconds as "hh:mm:ss.mmm".
void draw_timestr(unsigned ms);

// "hh:mm:ss.mmm" of a time in milliseconds into buf (at least 2048 bytes for the text drawing's
// buffer); draw_timestr prints it at the pen.
int format_timestr(char *buf, int size, unsigned ms);

// Geometry and debugging.
void sort_rect_corners(float rect[4]);
bool rect_overlaps_quad(const float rect[4], const Point2 p[4]);
void dump_rect(const float rect[4], const char *name);
} // namespace StdGuiRender

// A record array sorted by strcmp of the name its first field points at: the record, or null.
const void *find_name_record_sorted(const char *name, const void *records, int record_size, int count);
template <typename T>
inline const T *find_name_record_sorted(const char *name, const T *records, int count)
{
  return static_cast<const T *>(find_name_record_sorted(name, static_cast<const void *>(records), int(sizeof(T)), count));
}
