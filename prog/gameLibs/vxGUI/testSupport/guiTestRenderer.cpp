/*
 * Takes the renderer's place and logs state changes and drawing as DrawCall entries. Setters store
 * the new state before they record, and record() copies the colour, texture, font and transform
 * state into the entry, so a logged draw can be checked without replaying what came before it.
 * Text is measured from tables the test fills, with no real font involved. Queries such as
 * get_viewport and get_str_bbox leave no entry. The previous renderer returns on destruction, so
 * recorders must be destroyed in reverse order.
 */
#include <guiTestRenderer.h>
#include <vxGUI/vxGuiProps.h>

#include <algorithm>
#include <math.h>
#include <string.h>

namespace vxgui_test
{
RecordingRenderer::RecordingRenderer() : prev(vxgui::set_gui_renderer(this))
{
  // The bottom of the viewport stack, which restore_viewport never removes, so back() is valid at
  // all times.
  viewports.push_back({0, 0, screenW, screenH});
}

RecordingRenderer::~RecordingRenderer() { vxgui::set_gui_renderer(prev); }

DrawCall &RecordingRenderer::record(DrawCall::Kind kind)
{
  // The entry gets the state here; the caller adds geometry or text through the returned reference
  // before anything else is recorded.
  DrawCall &c = calls.emplace_back();
  c.kind = kind;
  c.color = color;
  c.blend = blend;
  c.texture = texture;
  c.font = font;
  c.spacing = spacing;
  c.monoWidth = monoWidth;
  c.fxType = fxType, c.fxX = fxX, c.fxY = fxY, c.fxStrength = fxStrength, c.fxColor = fxColor;
  c.fontTex2 = fontTex2;
  memcpy(c.m, transform, sizeof(c.m));
  return c;
}

void RecordingRenderer::set_color(E3DCOLOR c)
{
  color = c;
  record(DrawCall::COLOR);
}
void RecordingRenderer::set_blend_mode(int mode)
{
  blend = mode;
  record(DrawCall::BLEND);
}
void RecordingRenderer::set_texture(int tex_id)
{
  texture = tex_id;
  record(DrawCall::TEXTURE);
}

void RecordingRenderer::draw_textured_rect(const Point2 &uv0, const Point2 &uv1, float x0, float y0, float x1, float y1)
{
  DrawCall &c = record(DrawCall::TEXTURED_RECT);
  c.x0 = x0, c.y0 = y0, c.x1 = x1, c.y1 = y1;
  c.uv0[0] = uv0.x, c.uv0[1] = uv0.y, c.uv1[0] = uv1.x, c.uv1[1] = uv1.y;
}
void RecordingRenderer::fill_rect(float x0, float y0, float x1, float y1)
{
  DrawCall &c = record(DrawCall::FILL_RECT);
  c.x0 = x0, c.y0 = y0, c.x1 = x1, c.y1 = y1;
}
void RecordingRenderer::draw_rect_frame(float x0, float y0, float x1, float y1, float t)
{
  DrawCall &c = record(DrawCall::FRAME);
  c.x0 = x0, c.y0 = y0, c.x1 = x1, c.y1 = y1, c.thickness = t;
}
void RecordingRenderer::draw_line(float x0, float y0, float x1, float y1, float t)
{
  DrawCall &c = record(DrawCall::LINE);
  c.x0 = x0, c.y0 = y0, c.x1 = x1, c.y1 = y1, c.thickness = t;
}
void RecordingRenderer::draw_quad(const Point2 p[4], const Point2 uv[4])
{
  DrawCall &c = record(DrawCall::QUAD);
  for (int i = 0; i < 4; i++)
    c.quad[i] = p[i], c.quadUv[i] = uv[i];
}

void RecordingRenderer::set_viewport(float l, float t, float r, float b)
{
  DrawCall &c = record(DrawCall::VIEWPORT);
  c.x0 = l, c.y0 = t, c.x1 = r, c.y1 = b;
  // The log has the rectangle as requested, the stack its intersection with the current one: 50,
  // 50, 200, 80 inside 0, 0, 100, 100 becomes 50, 50, 100, 80. Rectangles that do not overlap are
  // not corrected, so right can end up below left.
  const std::vector<float> &cur = viewports.back();
  viewports.push_back({std::max(l, cur[0]), std::max(t, cur[1]), std::min(r, cur[2]), std::min(b, cur[3])});
}
void RecordingRenderer::restore_viewport()
{
  record(DrawCall::RESTORE_VIEWPORT);
  // An unmatched restore is still logged but keeps the base viewport.
  if (viewports.size() > 1)
    viewports.pop_back();
}
void RecordingRenderer::get_viewport(float out[4])
{
  for (int i = 0; i < 4; i++)
    out[i] = viewports.back()[i];
}

void RecordingRenderer::get_transform(float m[6]) { memcpy(m, transform, sizeof(transform)); }
void RecordingRenderer::set_transform(const float m[6])
{
  memcpy(transform, m, sizeof(transform));
  record(DrawCall::SET_TRANSFORM);
}
void RecordingRenderer::set_rotation(bool multiply, float cx, float cy, float angle, float extra)
{
  float c = cosf(angle), s = sinf(angle);
  // Two rows of three: x' = m[0] * x + m[1] * y + m[2], and y' likewise from m[3] to m[5]. The
  // last column keeps the centre in place: a quarter turn (angle in radians) about (10, 0) takes
  // (20, 0) to (10, 10).
  float rot[6] = {c, -s, cx - c * cx + s * cy, s, c, cy - s * cx - c * cy};
  (void)extra;
  // Multiplying puts the rotation on the right, so a point is rotated first and then goes through
  // the transform set before. Otherwise the old transform is dropped.
  if (multiply)
  {
    // Built apart because `a` points at the transform itself, and writing in place would spoil
    // values still to be read.
    float m[6];
    const float *a = transform, *b = rot;
    m[0] = a[0] * b[0] + a[1] * b[3];
    m[1] = a[0] * b[1] + a[1] * b[4];
    m[2] = a[0] * b[2] + a[1] * b[5] + a[2];
    m[3] = a[3] * b[0] + a[4] * b[3];
    m[4] = a[3] * b[1] + a[4] * b[4];
    m[5] = a[3] * b[2] + a[4] * b[5] + a[5];
    memcpy(transform, m, sizeof(m));
  }
  else
    memcpy(transform, rot, sizeof(rot));
  // Recorded last so that the entry's matrix is the resulting one. The angle is kept in x1 and the
  // multiply flag in y1.
  DrawCall &r = record(DrawCall::ROTATION);
  r.x0 = cx, r.y0 = cy, r.x1 = angle, r.y1 = multiply ? 1.f : 0.f;
}

void RecordingRenderer::set_font(int font_id)
{
  font = font_id;
  record(DrawCall::FONT);
}
void RecordingRenderer::set_spacing(int s)
{
  spacing = s;
  record(DrawCall::SPACING);
}
void RecordingRenderer::set_mono_width(int w)
{
  monoWidth = w;
  record(DrawCall::MONO_WIDTH);
}
void RecordingRenderer::set_font_fx(int type, int ofs_x, int ofs_y, E3DCOLOR c, int strength)
{
  fxType = type, fxX = ofs_x, fxY = ofs_y, fxColor = c, fxStrength = strength;
  record(DrawCall::FONT_FX);
}
void RecordingRenderer::set_font_tex2(int tex, int, int, int)
{
  fontTex2 = tex;
  record(DrawCall::FONT_TEX2);
}
void RecordingRenderer::set_text_pos(float x, float y)
{
  // The pen is shared with draw_str, which moves it on, so strings drawn in a row follow each
  // other.
  pen = Point2(x, y);
  DrawCall &c = record(DrawCall::TEXT_POS);
  c.x0 = x, c.y0 = y;
}

void RecordingRenderer::draw_str(const char *text, int len, float scale)
{
  // A negative length takes the whole string. Otherwise it is a limit in bytes, and a terminator
  // found earlier ends the text.
  std::string s = len < 0 ? std::string(text) : std::string(text, strnlen(text, size_t(len)));
  DrawCall &c = record(DrawCall::STRING);
  // The start position is logged before the pen moves, and `thickness` carries the scale. With an
  // unknown font the string is logged but the pen stays.
  c.x0 = pen.x, c.y0 = pen.y, c.thickness = scale;
  c.text = s;
  if (knownFont(font))
    pen.x += textWidth(s, spacing, monoWidth) * scale;
}

bool RecordingRenderer::knownFont(int id) const
{
  // A font is known by being a value in `fonts`; an entry in lineHeights alone is not enough.
  for (const auto &f : fonts)
    if (f.second == id)
      return true;
  return false;
}

int RecordingRenderer::get_font_id(const char *name)
{
  auto it = name ? fonts.find(name) : fonts.end();
  return it == fonts.end() ? -1 : it->second;
}

int RecordingRenderer::get_font_line_height(int id)
{
  if (!knownFont(id))
    return 0;
  auto it = lineHeights.find(id);
  return it == lineHeights.end() ? lineHeight : it->second;
}

float RecordingRenderer::get_font_nominal_height(int id) { return knownFont(id) ? nominalHeight : 0.f; }

float RecordingRenderer::textWidth(const std::string &s, int sp, int mono) const
{
  float w = 0;
  for (size_t i = 0; i < s.size();)
  {
    // At least one byte is taken, otherwise a length of 0 would keep the loop from ending.
    int n = utf8 ? std::max(1, vxgui::utf8_char_len(s.c_str() + i)) : 1;
    // A character cut off by the end of the string takes just the bytes that are left, so nothing
    // is read past it.
    n = int(std::min(size_t(n), s.size() - i));
    uint32_t code = uint8_t(s[i]);
    if (n > 4) // a lead byte followed by a run of continuation bytes: no code point
      code = 0xFFFD;
    else if (n > 1)
    {
      // The mask strips the length bits of the lead byte, and each following byte adds six bits.
      // For C3 A9, n is 2, the mask 0x1F leaves 3, and 3 << 6 | 0x29 gives 0xE9.
      code = uint8_t(s[i]) & (0xFF >> (n + 1));
      for (int k = 1; k < n; k++)
        code = code << 6 | (uint8_t(s[i + k]) & 0x3F);
    }
    auto it = charWidths.find(code);
    // A nonzero mono width replaces the character's own. Spacing is added after the last character
    // too: three characters of width 10 with spacing 2 measure 36.
    w += (mono ? float(mono) : it == charWidths.end() ? charWidth : it->second) + float(sp);
    i += size_t(n);
  }
  return w;
}

void RecordingRenderer::get_str_bbox(const char *text, int len, int font_id, int sp, int mono, bool, float out[4])
{
  out[0] = out[1] = out[2] = out[3] = 0;
  // A null text, an unknown font or an empty string leaves the box at zero.
  if (!text || !knownFont(font_id))
    return;
  std::string s = len < 0 ? std::string(text) : std::string(text, strnlen(text, size_t(len)));
  if (s.empty())
    return;
  // A size set for the exact text, after cutting to `len`, overrides the measuring, so spacing and
  // mono width have no effect on it. The pen in draw_str does not use these sizes.
  auto it = textSizes.find(s);
  if (it != textSizes.end())
  {
    out[2] = it->second.first;
    out[3] = it->second.second;
    return;
  }
  out[2] = textWidth(s, sp, mono);
  out[3] = boxHeight;
}

float RecordingRenderer::get_char_advance(uint32_t code, int font_id)
{
  // Gives the bare character width, without the spacing or mono width that textWidth applies.
  if (!knownFont(font_id))
    return 0;
  auto it = charWidths.find(code);
  return it == charWidths.end() ? charWidth : it->second;
}

std::vector<DrawCall> RecordingRenderer::draws() const
{
  // Copies in call order. Each one has its own state, so leaving out the setter entries loses
  // nothing needed to check a draw's colour or texture.
  std::vector<DrawCall> out;
  for (const DrawCall &c : calls)
    if (c.isDraw())
      out.push_back(c);
  return out;
}

std::vector<DrawCall> RecordingRenderer::of(DrawCall::Kind kind) const
{
  std::vector<DrawCall> out;
  for (const DrawCall &c : calls)
    if (c.kind == kind)
      out.push_back(c);
  return out;
}
} // namespace vxgui_test
