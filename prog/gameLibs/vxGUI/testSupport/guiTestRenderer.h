#pragma once
// A 2D renderer for tests, put in the elements' renderer place for its lifetime: it draws
// nothing, records every call in order with the state it was made in, keeps a clip stack, and
// measures text by rules it states (set its fields to the numbers a test needs):
// - fonts: get_font_id knows the names in `fonts` (ids as given); any other font id measures
//   nothing; line height `lineHeight` (or `lineHeights[id]`), nominal height `nominalHeight`;
// - a string's box is (0, 0)-(width, boxHeight): width the sum over its characters (UTF-8
//   characters when `utf8` is on, else bytes) of `charWidth` (or `charWidths[code]`), each
//   character's advance being the mono width instead when one is given, plus the spacing;
//   a string in `textSizes` (the exact bytes measured) has that size instead; the visible box
//   is the same;
// - a character's advance (get_char_advance) is its width by the same rule;
// - draw_str moves the pen by the string's width times the scale.
// The viewport starts as (0, 0)-(screenW, screenH); set_viewport pushes the intersection.
#include <vxGUI/vxGuiRenderer.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vxgui_test
{
struct DrawCall
{
  enum Kind
  {
    TEXTURED_RECT,
    FILL_RECT,
    FRAME,
    LINE,
    QUAD,
    STRING,
    VIEWPORT,
    RESTORE_VIEWPORT,
    SET_TRANSFORM,
    ROTATION,
    COLOR,
    BLEND,
    TEXTURE,
    FONT,
    SPACING,
    MONO_WIDTH,
    FONT_FX,
    FONT_TEX2,
    TEXT_POS,
  };
  Kind kind;
  // Rectangles, frames and lines: the corners as given; viewports: the rectangle pushed;
  // strings and pen moves: the pen; rotations: the centre in x0, y0 and the angle in x1
  // (multiply in y1).
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float uv0[2] = {0, 0}, uv1[2] = {0, 0};
  float thickness = 0; // frames and lines; strings: the scale
  // The state the call was made in (for state calls: the state after it).
  E3DCOLOR color;
  int blend = 0;
  int texture = -1;
  int font = -1, spacing = 0, monoWidth = 0;
  int fxType = 0, fxX = 0, fxY = 0, fxStrength = 0;
  E3DCOLOR fxColor;
  int fontTex2 = -1;
  std::string text; // strings: the bytes drawn
  float m[6] = {1, 0, 0, 0, 1, 0};
  Point2 quad[4], quadUv[4];

  bool isDraw() const { return kind <= STRING; }
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
};

class RecordingRenderer final : public vxgui::IGuiRenderer
{
public:
  RecordingRenderer();
  ~RecordingRenderer();
  RecordingRenderer(const RecordingRenderer &) = delete;
  RecordingRenderer &operator=(const RecordingRenderer &) = delete;

  // ---- the renderer
  void set_color(E3DCOLOR c) override;
  void set_blend_mode(int mode) override;
  int get_blend_mode() override { return blend; }
  void set_texture(int tex_id) override;
  void draw_textured_rect(const Point2 &uv0, const Point2 &uv1, float x0, float y0, float x1, float y1) override;
  void fill_rect(float x0, float y0, float x1, float y1) override;
  void draw_rect_frame(float x0, float y0, float x1, float y1, float t) override;
  void draw_line(float x0, float y0, float x1, float y1, float t) override;
  void draw_quad(const Point2 p[4], const Point2 uv[4]) override;
  void set_viewport(float l, float t, float r, float b) override;
  void restore_viewport() override;
  void get_viewport(float out[4]) override;
  void get_transform(float m[6]) override;
  void set_transform(const float m[6]) override;
  void set_rotation(bool multiply, float cx, float cy, float angle, float extra) override;
  void set_font(int font_id) override;
  int get_spacing() override { return spacing; }
  void set_spacing(int s) override;
  void set_mono_width(int w) override;
  void set_font_fx(int type, int ofs_x, int ofs_y, E3DCOLOR c, int strength) override;
  void set_font_tex2(int tex, int su, int sv, int ov) override;
  void set_text_pos(float x, float y) override;
  Point2 get_text_pos() override { return pen; }
  void draw_str(const char *text, int len, float scale) override;
  int get_font_id(const char *name) override;
  int get_font_line_height(int font_id) override;
  float get_font_nominal_height(int font_id) override;
  int get_font_spacing() override { return spacing; }
  void get_str_bbox(const char *text, int len, int font_id, int sp, int mono, bool visible, float out[4]) override;
  float get_char_advance(uint32_t code, int font_id) override;
  bool is_utf8_mode() override { return utf8; }

  // ---- what was recorded
  // The drawing calls (rectangles, fills, frames, lines, quads, strings) in order.
  std::vector<DrawCall> draws() const;
  std::vector<DrawCall> of(DrawCall::Kind kind) const;
  void clear() { calls.clear(); }
  // The width of a string by the rules above (for expectations).
  float textWidth(const std::string &text, int spacing = 0, int mono = 0) const;

  std::vector<DrawCall> calls;

  // ---- the metrics (see the header comment)
  std::map<std::string, int> fonts = {{"default", 0}, {"small", 1}, {"big", 2}};
  float charWidth = 10;
  std::map<uint32_t, float> charWidths;
  float boxHeight = 12;
  int lineHeight = 16;
  std::map<int, int> lineHeights;
  float nominalHeight = 16;
  std::map<std::string, std::pair<float, float>> textSizes;
  bool utf8 = true;
  float screenW = 800, screenH = 600;

  // ---- the state now
  E3DCOLOR color = E3DCOLOR(0xFFFFFFFFu);
  int blend = 0, texture = -1, font = -1, spacing = 0, monoWidth = 0;
  int fxType = 0, fxX = 0, fxY = 0, fxStrength = 0;
  E3DCOLOR fxColor;
  int fontTex2 = -1;
  Point2 pen;
  float transform[6] = {1, 0, 0, 0, 1, 0};
  std::vector<std::vector<float>> viewports; // the stack, the screen at the bottom

private:
  DrawCall &record(DrawCall::Kind kind);
  bool knownFont(int id) const;
  vxgui::IGuiRenderer *prev;
};
} // namespace vxgui_test
