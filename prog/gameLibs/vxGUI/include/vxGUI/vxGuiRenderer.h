#pragma once
// The 2D renderer as the render elements reach it: the flat StdGuiRender calls they make, with
// the renderer's own names, behind one interface. By default every call goes to StdGuiRender's
// global draw context and font set; a test puts a renderer of its own in that place (one that
// records the calls and measures text by rules it states), so elements can be checked without
// a GL context and against measures the test chooses. The place is a GuiContext's: each scene
// draws with its own context's renderer.
//
// Threads: the main thread (as the renderer itself).
#include <math/vx_color.h>
#include <math/vx_point.h>

#include <stdint.h>

namespace vxgui
{
class IGuiRenderer
{
public:
  // State of the drawing that follows.
  virtual void set_color(E3DCOLOR c) = 0;
  virtual void set_blend_mode(int mode) = 0;
  virtual int get_blend_mode() = 0;
  // A managed texture id, -1 for none.
  virtual void set_texture(int tex_id) = 0;

  // Primitives in the current colour, texture and blend mode.
  virtual void draw_textured_rect(const Point2 &uv0, const Point2 &uv1, float x0, float y0, float x1, float y1) = 0;
  virtual void fill_rect(float x0, float y0, float x1, float y1) = 0;
  virtual void draw_rect_frame(float x0, float y0, float x1, float y1, float thickness) = 0;
  virtual void draw_line(float x0, float y0, float x1, float y1, float thickness) = 0;
  virtual void draw_quad(const Point2 p[4], const Point2 uv[4]) = 0;

  // The clip stack: a pushed rectangle is intersected with the current one; every push is
  // paired with a restore. get_viewport gives the current one (left, top, right, bottom).
  virtual void set_viewport(float left, float top, float right, float bottom) = 0;
  virtual void restore_viewport() = 0;
  virtual void get_viewport(float out[4]) = 0;

  // The 2D transform (2x3, pixel units) and a rotation about a centre (radians).
  virtual void get_transform(float m[6]) = 0;
  virtual void set_transform(const float m[6]) = 0;
  virtual void set_rotation(bool multiply, float cx, float cy, float angle, float extra_angle) = 0;

  // Text: the font and its settings, the effect, the pattern texture, the pen (on the
  // baseline) and the string.
  virtual void set_font(int font_id) = 0;
  virtual int get_spacing() = 0;
  virtual void set_spacing(int spacing) = 0;
  virtual void set_mono_width(int mono_width) = 0;
  virtual void set_font_fx(int type, int ofs_x, int ofs_y, E3DCOLOR color, int strength) = 0;
  virtual void set_font_tex2(int tex_id, int scale_u, int scale_v, int ofs_v) = 0;
  virtual void set_text_pos(float x, float y) = 0;
  virtual Point2 get_text_pos() = 0;
  virtual void draw_str(const char *text, int len, float scale) = 0;

  // Fonts and metrics. A font of -1 (or unknown) measures nothing.
  virtual int get_font_id(const char *name) = 0;
  virtual int get_font_line_height(int font_id) = 0;
  virtual float get_font_nominal_height(int font_id) = 0;
  // The spacing of the draw context now (what a spacing of 0 or less in a font setting means).
  virtual int get_font_spacing() = 0;
  // The string box at scale 1 (left, top, right, bottom), or the box of the visible glyph
  // pixels; all 0 when nothing is measured. len -1: up to the terminator.
  virtual void get_str_bbox(const char *text, int len, int font_id, int spacing, int mono_width, bool visible,
    float out[4]) = 0;
  // The advance of one character, without spacing and mono width.
  virtual float get_char_advance(uint32_t code, int font_id) = 0;
  virtual bool is_utf8_mode() = 0;

protected:
  ~IGuiRenderer() = default;
};

struct GuiContext;

// The renderer the elements draw with: the current context's (StdGuiRender's unless one was
// set), or a given context's.
IGuiRenderer &gui_renderer();
IGuiRenderer &gui_renderer(GuiContext &ctx);
// Puts a renderer in the current context's place (null: StdGuiRender's again); returns the one
// before (null for StdGuiRender's).
IGuiRenderer *set_gui_renderer(IGuiRenderer *renderer);
} // namespace vxgui
