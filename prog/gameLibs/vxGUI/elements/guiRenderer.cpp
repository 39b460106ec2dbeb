// The elements' renderer: StdGuiRender's global draw context and font set unless the context
// names another.
#include <vxGUI/vxGuiContext.h>
#include <vxGUI/vxGuiRenderer.h>

#include <gui/vx_fonts.h>
#include <gui/vx_stdGuiRender.h>
#include <gui/vx_textMetrics.h>

namespace vxgui
{
namespace
{
// Forwards the elements' drawing, font and measuring calls to StdGuiRender, adapting arguments and
// results where the two interfaces differ. Elements reach it through gui_renderer, which picks the
// renderer set in the context and otherwise the one shared std_renderer. The object has no fields
// of its own: colour, font, viewport and transform live in StdGuiRender, so what one element sets
// stays in force for the next until something changes it. In a context a null renderer pointer
// stands for the standard one, and set_gui_renderer keeps to that when it stores a new pointer.
class StdRenderer final : public IGuiRenderer
{
public:
  void set_color(E3DCOLOR c) override { StdGuiRender::set_color(c); }
  void set_blend_mode(int mode) override { StdGuiRender::set_blend_mode(mode); }
  int get_blend_mode() override { return StdGuiRender::get_blend_mode(); }
  void set_texture(int tex_id) override { StdGuiRender::set_texture(tex_id, -1); }

  void draw_textured_rect(const Point2 &uv0, const Point2 &uv1, float x0, float y0, float x1, float y1) override
  {
    StdGuiRender::draw_textured_rect(uv0, uv1, x0, y0, x1, y1);
  }
  void fill_rect(float x0, float y0, float x1, float y1) override { StdGuiRender::fill_rect(x0, y0, x1, y1); }
  void draw_rect_frame(float x0, float y0, float x1, float y1, float t) override
  {
    StdGuiRender::draw_rect_frame(x0, y0, x1, y1, t);
  }
  void draw_line(float x0, float y0, float x1, float y1, float t) override { StdGuiRender::draw_line(x0, y0, x1, y1, t); }
  void draw_quad(const Point2 p[4], const Point2 uv[4]) override
  {
    StdGuiRender::draw_quad(p[0], p[1], p[2], p[3], uv[0], uv[1], uv[2], uv[3]);
  }

  void set_viewport(float l, float t, float r, float b) override { StdGuiRender::set_viewport(l, t, r, b); }
  void restore_viewport() override { StdGuiRender::restore_viewport(); }
  // Writes left, top, right and bottom, the argument order of set_viewport; without a viewport
  // record all four are 0, so the caller never reads unset values.
  void get_viewport(float out[4]) override
  {
    const StdGuiRender::ViewportRecord *v = StdGuiRender::get_viewport();
    out[0] = v ? v->left : 0;
    out[1] = v ? v->top : 0;
    out[2] = v ? v->right : 0;
    out[3] = v ? v->bottom : 0;
  }

  // In the units set_transform takes, so that a saved transform is restored exactly.
  void get_transform(float m[6]) override { StdGuiRender::get_transform(m, false); }
  void set_transform(const float m[6]) override { StdGuiRender::set_transform(m); }
  void set_rotation(bool multiply, float cx, float cy, float angle, float extra) override
  {
    StdGuiRender::set_rotation(multiply, cx, cy, angle, extra);
  }

  void set_font(int font_id) override { StdGuiRender::set_font(font_id, spacing(), monoWidth()); }
  int get_spacing() override { return StdGuiRender::get_draw_context()->get_spacing(); }
  void set_spacing(int s) override { StdGuiRender::set_spacing(s); }
  void set_mono_width(int w) override { StdGuiRender::set_mono_width(w); }
  void set_font_fx(int type, int ofs_x, int ofs_y, E3DCOLOR c, int strength) override
  {
    StdGuiRender::set_font_fx(type, ofs_x, ofs_y, c, strength);
  }
  void set_font_tex2(int tex, int su, int sv, int ov) override { StdGuiRender::set_font_tex2(tex, su, sv, ov); }
  void set_text_pos(float x, float y) override { StdGuiRender::set_text_pos(x, y); }
  Point2 get_text_pos() override { return *StdGuiRender::get_text_pos(); }
  void draw_str(const char *text, int len, float scale) override { StdGuiRender::draw_str(text, len, scale); }

  int get_font_id(const char *name) override { return StdGuiRender::get_font_id(name); }
  int get_font_line_height(int font_id) override { return StdGuiRender::get_font_line_height(font_id); }
  float get_font_nominal_height(int font_id) override { return StdGuiRender::get_font_nominal_height(font_id); }
  int get_font_spacing() override { return StdGuiRender::get_font_spacing(); }
  // Fills out with the left, top, right and bottom of the text's box, before any font scale is
  // applied.
  void get_str_bbox(const char *text, int len, int font_id, int sp, int mono, bool visible, float out[4]) override
  {
    // Zeros go in first, so a null text, a font that init rejects and an empty box all measure as
    // zero size, and callers can subtract the sides without a check of their own.
    out[0] = out[1] = out[2] = out[3] = 0;
    StdGuiRender::FontDrawParams p;
    if (!text || font_id < 0 || !p.init(font_id, sp, mono))
      return;
    BBox2 b = visible ? StdGuiRender::get_str_visible_bbox(text, len, p) : StdGuiRender::get_str_bbox(text, len, p);
    if (b.isempty())
      return;
    out[0] = b.lim[0].x;
    out[1] = b.lim[0].y;
    out[2] = b.lim[1].x;
    out[3] = b.lim[1].y;
  }
  // Measures with spacing and mono width 0, whatever the draw context has set; a font that init
  // rejects advances by 0.
  float get_char_advance(uint32_t code, int font_id) override
  {
    StdGuiRender::FontDrawParams p;
    return p.init(font_id, 0, 0) ? StdGuiRender::get_char_advance(p, code) : 0.f;
  }
  bool is_utf8_mode() override { return StdGuiRender::is_utf8_mode(); }

private:
  // set_font of the draw context takes the spacing and mono width along; keep what is set.
  static int spacing() { return StdGuiRender::get_draw_context()->get_spacing(); }
  static int monoWidth() { return StdGuiRender::get_draw_context()->get_mono_width(); }
};

StdRenderer std_renderer;
} // namespace

IGuiRenderer &gui_renderer(GuiContext &ctx) { return ctx.renderer ? *ctx.renderer : std_renderer; }
IGuiRenderer &gui_renderer() { return gui_renderer(gui_context()); }

// Returns the pointer stored before, null for the standard renderer, so passing that result back
// restores the earlier state. The context keeps only the pointer and nothing is deleted here: the
// caller must keep the renderer alive while it is set.
IGuiRenderer *set_gui_renderer(IGuiRenderer *renderer)
{
  GuiContext &ctx = gui_context();
  IGuiRenderer *prev = ctx.renderer;
  // gui_renderer may hand out the address of std_renderer itself; storing it as null leaves a
  // context with a single form of that state.
  ctx.renderer = renderer == &std_renderer ? nullptr : renderer;
  return prev;
}
} // namespace vxgui
