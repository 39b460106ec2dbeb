// Text on the draw context: strings, characters, formatted and time text, inscriptions and
// captured strings become glyph-mode quads (font texture bound, vertex flags (1, 0)) that go
// through the context's staging buffer into its render cache like every other primitive. The
// glyph layout itself (advance rule, kerning, half-texel growth, clip rejection) is the one the
// string metrics use (textMetrics.cpp); this file binds it to the context's state.
#include "internal/drawContextAccess.h"
#include "internal/textCodes.h"

#include <gui/vx_fonts.h>
#include <gui/vx_guiDrawContext.h>
#include <gui/vx_guiShader.h>
#include <gui/vx_inscriptions.h>
#include <gui/vx_stdGuiRender.h>
#include <gui/vx_textMetrics.h>

#include <3d/vx_baseTexture.h>
#include <3d/vx_texMgr.h>
#include <util/vx_safeArg.h>

#include <string.h>

namespace StdGuiRender
{
// The layout works on this copy, not on the context. A caller that wants the pen to move must
// write st.penPos back after the layout, as draw_glyph and draw_str_u do; if it returns early, the
// context's pen stays where it was.
TextLayoutState DrawContext::text_state() const
{
  TextLayoutState st;
  st.penPos = penPos;
  st.spacing = spacing;
  st.monoWidth = monoWidth;
  st.glyphScaleX = glyphScaleX;
  // clipBounds holds left, top, right, bottom, so the first pair is the minimum corner and the
  // second the maximum corner that layout_glyph tests against.
  st.clip.lim[0] = Point2(clipBounds[0], clipBounds[1]);
  st.clip.lim[1] = Point2(clipBounds[2], clipBounds[3]);
  st.glyphTexId = glyphTexId;
  st.halfTexelU = halfTexelU;
  st.halfTexelV = halfTexelV;
  st.glyphTexPow2 = glyphTexPow2;
  return st;
}

// Writes back the glyph texture values and leaves the pen out on purpose of order: GlyphSink::put
// calls this in the middle of a layout, when st.penPos is still moving, and the pen is stored by
// the drawing method once the layout is done.
void DrawContext::store_glyph_tex(const TextLayoutState &st)
{
  glyphTexId = st.glyphTexId;
  halfTexelU = st.halfTexelU;
  halfTexelV = st.halfTexelV;
  glyphTexPow2 = st.glyphTexPow2;
}

// Quads of a layout, emitted on the context as they come, so texture changes and effect
// batches keep the drawing order.
struct DrawContext::GlyphSink final : GlyphQuadSink
{
  // Both references belong to the drawing method that builds the sink, so the sink must not
  // outlive that call. st has to be the same state that is handed to the layout, because put reads
  // the texture values the layout has just changed in it.
  DrawContext &c;
  TextLayoutState &st;
  GlyphSink(DrawContext &ctx, TextLayoutState &s) : c(ctx), st(s) {}
  void put(const GlyphQuad &q) override
  {
    // Must come before the quad is emitted: emit_glyph_quad grows the texture coordinates by the
    // context's half texel, and the layout may have just switched st to another atlas texture.
    // Without the copy, the first quad of the new texture would grow by the old texture's half
    // texel.
    c.store_glyph_tex(st);
    GuiRenderState &rs = c.renderState;
    // One effect batch never mixes glyph textures or fonts.
    if (rs.fontFxType != 0 && q.texIndex >= 0 && (rs.fxGlyphTexIndex != q.texIndex || rs.fxFont != c.font))
    {
      rs.fxGlyphTexIndex = q.texIndex;
      rs.fxFont = c.font;
      c.dirtyFlags |= DIRTY_RENDER_STATE;
    }
    // Inscription quads carry the blurred atlas as the texture's second value.
    int param = q.texIndex < 0 ? int(inscription_blurred_tex_id()) : -1;
    // Atlas glyphs pass -1 as param; a negative texIndex selects the inscription value instead.
    // Positions come from the layout finished, so nothing here moves or clips them.
    c.emit_glyph_quad(int(q.texId), param, q.halfTexel, q.cx, q.cy, q.u0, q.v0, q.u1, q.v1, Point2(q.left, q.top),
      Point2(q.right, q.bottom));
  }
};

// Setting the values that are already current returns before the state is marked dirty, so callers
// may repeat the call for each string.
void DrawContext::set_font_fx(int type, int ofs_x, int ofs_y, E3DCOLOR col, int scale)
{
  GuiRenderState &rs = renderState;
  if (rs.fontFxType == type && rs.fontFxOfsX == ofs_x && rs.fontFxOfsY == ofs_y && rs.fontFxColor == col.u &&
      rs.fontFxScale == scale)
    return;
  // Atlas indices are zero or more, so -1 matches none of them, and the first atlas glyph put
  // after this records its texture and font again for the new effect.
  rs.fxGlyphTexIndex = -1;
  rs.fontFxType = type;
  rs.fontFxOfsX = ofs_x;
  rs.fontFxOfsY = ofs_y;
  rs.fontFxColor = col.u;
  rs.fontFxScale = scale;
  dirtyFlags |= DIRTY_RENDER_STATE;
}

// Works out the scale factors once per texture change, so that start_font_tex2 has just the anchor
// and the line-dependent part to compute for each text. A tex of -1 switches the second texture
// off.
void DrawContext::set_font_tex2(int tex, int su, int sv, int ofs)
{
  GuiRenderState &rs = renderState;
  if (rs.fontTex2 == tex && rs.fontTex2ScaleU == su && rs.fontTex2ScaleV == sv && rs.fontTex2OfsV == ofs)
    return;
  // Staged quads were built under the old second texture and must leave before it changes. When it
  // was off and stays off, the changed scales affect none of them and the flush is spared.
  if (!(rs.fontTex2 == -1 && tex == -1))
    flush_data(false);
  rs.fontTex2 = tex;
  rs.fontTex2ScaleU = su;
  rs.fontTex2ScaleV = sv;
  rs.fontTex2OfsV = ofs;
  // With -1 the old factors remain, which does no harm since start_font_tex2 returns before it
  // reads them.
  if (tex != -1)
  {
    int w = 0, h = 0;
    // The texture is held just long enough to read the size of its top level. If it cannot be
    // acquired or gives no size, w and h stay 0 and both factors become 0 below, which avoids a
    // division by zero.
    if (BaseTexture *t = acquire_managed_texture(TextureId(tex)))
    {
      TextureInfo ti;
      if (t->getinfo(ti, 0))
        w = ti.w, h = ti.h;
      release_managed_texture(TextureId(tex));
    }
    if (w > 0 && h > 0)
    {
      // A nonzero scale gives a fixed density: su 4 with a width of 256 gives 4 / 4 / 256 = 1/256.
      // A zero su stores the aspect ratio instead, 0.5 for 256 by 128, which start_font_tex2
      // multiplies by its line-based factor.
      rs.fontTex2FactorU = su ? 4.f / float(su) / float(w) : float(h) / float(w);
      rs.fontTex2FactorV = sv ? 4.f / float(sv) / float(h) : 0.125f;
    }
    else
      rs.fontTex2FactorU = rs.fontTex2FactorV = 0;
  }
  dirtyFlags |= DIRTY_RENDER_STATE;
}

// Anchors the second texture to the current pen and returns the factors in use, or (0, 0) when
// there is no second texture. It must run after the pen is set and before the text's quads are
// emitted, as draw_char and draw_str_u do.
Point2 DrawContext::start_font_tex2(float s)
{
  const GuiRenderState &rs = renderState;
  if (rs.fontTex2 == -1)
    return Point2(0, 0);
  // The anchor is held in the context's state and not in the vertices, so text staged under the
  // previous anchor has to go out first.
  flush_data(false);
  float fu = rs.fontTex2FactorU, fv = rs.fontTex2FactorV;
  int ascent = font ? font->ascent : 0;
  if (!(rs.fontTex2ScaleU && rs.fontTex2ScaleV))
  {
    // A zero scale ties the texture to the line height. With ascent 20, lineHt 20 and s 1, d is 40
    // and t is 0.125 / 40 = 0.003125. No font or a zero s gives t = 0 rather than a division by
    // zero.
    int d = font ? font->ascent + font->lineHt : 0;
    float t = d && s != 0 ? 0.125f / s / float(d) : 0.f;
    if (rs.fontTex2ScaleU == 0)
      fu = rs.fontTex2FactorU * t;
    if (rs.fontTex2ScaleV == 0)
      fv = t;
  }
  // The anchor lies above the baseline by the ascent plus the V offset, both scaled with the text.
  // It goes through the context's transform, so it is in the same space as transformed positions.
  float x = penPos.x, y = penPos.y - float(ascent + rs.fontTex2OfsV) * s;
  float ax = transform[0] * x + transform[1] * y + transform[2];
  float ay = transform[3] * x + transform[4] * y + transform[5];
  // Without the rotation variable the shader takes the anchor already scaled.
  if (StdGuiShader::vars.fontTex2rotCCSmS == -1)
    ax *= fu, ay *= fv;
  extState.fontTex2Gen[0] = fu;
  extState.fontTex2Gen[1] = fv;
  extState.fontTex2Gen[2] = -ax;
  extState.fontTex2Gen[3] = -ay;
  extState.fontTex2Rot[0] = extState.fontTex2Rot[1] = 1;
  extState.fontTex2Rot[2] = extState.fontTex2Rot[3] = 0;
  dirtyFlags |= DIRTY_EXT_STATE;
  return Point2(fu, fv);
}

// first_reg counts registers of four floats, and there is room for two of them. The count is cut
// to what remains: first_reg 1 with count 6 copies 4 floats, and first_reg 3 gives a negative k
// and changes nothing.
void DrawContext::set_user_consts(int first_reg, const float *values, int count)
{
  int k = count < 8 - 4 * first_reg ? count : 8 - 4 * first_reg;
  if (k < 0 || first_reg < 0)
    return;
  float *dst = &extState.userConsts[0][0] + 4 * first_reg;
  // Unchanged values return here, so a caller that repeats its constants does not break the batch.
  if (k == 0 || memcmp(dst, values, sizeof(float) * size_t(k)) == 0)
    return;
  // Has to precede the copy: quads already staged belong to the old constants.
  flush_data(false);
  memcpy(dst, values, sizeof(float) * size_t(k));
  dirtyFlags |= DIRTY_EXT_STATE;
}

// The common end of the path for atlas glyphs and inscriptions. The corners go left-top,
// right-top, right-bottom, left-bottom, and the offsets written for effects below follow the same
// order.
void DrawContext::emit_glyph_quad(int tex, int param, int half_texel, int cx, int cy, float u0, float v0, float u1, float v1,
  const Point2 &lt, const Point2 &rb)
{
  set_texture(tex, param, true);
  if (half_texel)
  {
    // Matches layout_glyph, which makes the quad one unit larger when halfTexel is set. Positions
    // and texture coordinates must grow together, or the glyph image would be stretched.
    u0 -= halfTexelU, v0 -= halfTexelV;
    u1 += halfTexelU, v1 += halfTexelV;
  }
  GuiVertex *q = alloc_quads(1);
  uint32_t f = vertex_flags_word();
  make_vertex(q[0], lt.x, lt.y, u0, v0, color.u, f);
  make_vertex(q[1], rb.x, lt.y, u1, v0, color.u, f);
  make_vertex(q[2], rb.x, rb.y, u1, v1, color.u, f);
  make_vertex(q[3], lt.x, rb.y, u0, v1, color.u, f);
  if (renderState.fontFxType != 0)
  {
    // With an effect on, the two flag words carry the corner's signed glyph size in place of the
    // values make_vertex wrote. For cx 10 and cy 12 the first corner gets (-10, -12) and the third
    // (10, 12).
    const int16_t ox[4] = {int16_t(-cx), int16_t(cx), int16_t(cx), int16_t(-cx)};
    const int16_t oy[4] = {int16_t(-cy), int16_t(-cy), int16_t(cy), int16_t(cy)};
    for (int i = 0; i < 4; i++)
      q[i].flag0 = ox[i], q[i].flag1 = oy[i];
  }
}

// next_code serves kerning alone; 0 means no following character. The glyph index is checked here
// because layout_glyph indexes the table without a check.
void DrawContext::draw_glyph(int glyph, uint32_t code, uint32_t next_code, float s)
{
  if (!font || !font->glyphs || glyph < 0 || glyph >= font->glyphCount)
    return;
  TextLayoutState st = text_state();
  GlyphSink sink(*this, st);
  layout_glyph(st, *font, glyph, code, next_code, s, sink);
  penPos = st.penPos;
  store_glyph_tex(st);
}

// Accepts the bytes 0 to 127. A byte such as 0xE9 is negative as int8_t, so it draws nothing and
// leaves the pen in place.
void DrawContext::draw_char(char ch)
{
  if (!font || !font->glyphs || int8_t(ch) < 0)
    return;
  start_font_tex2(1.f);
  draw_glyph(font->charToGlyph[uint8_t(ch)], uint8_t(ch), 0, 1.f);
}

// Looks the code up through glyphIndex and not the byte table, so codes above 127 can be drawn. A
// single character has no successor, hence the 0 that turns kerning off.
void DrawContext::draw_char_u(uint16_t code)
{
  if (!font || !font->glyphs)
    return;
  start_font_tex2(1.f);
  draw_glyph(font->glyphIndex(code), code, 0, 1.f);
}

// A negative count reads up to the zero code; otherwise the text ends at count or at a zero,
// whichever comes first.
void DrawContext::draw_str_u(const uint32_t *codes, int count, float s)
{
  if (!codes || !font || !font->glyphs)
    return;
  // The rejection test comes before start_font_tex2, so a line outside the clip neither flushes
  // staged quads nor changes the anchor. The pen does not advance for such a line.
  TextLayoutState st = text_state();
  if (layout_rejects_line(st, *font))
    return;
  start_font_tex2(s);
  GlyphSink sink(*this, st);
  layout_str_u(st, *font, codes, count, s, sink);
  penPos = st.penPos;
  store_glyph_tex(st);
}

void DrawContext::draw_str(const char *text, int len, float s)
{
  if (!text)
    return;
  TextCodes c(text, len);
  draw_str_u(c.data(), c.size(), s);
}

// The formatted text has to fit the local buffer of 2048 bytes, whose size is passed on as the
// limit. The -1 has the length taken from the terminator.
void DrawContext::draw_str_fmt(float s, const char *fmt, const SafeFmtArg *args, int count)
{
  char buf[2048];
  format_to_buffer(buf, int(sizeof(buf)), fmt, args, count);
  draw_str(buf, -1, s);
}

void DrawContext::draw_timestr(unsigned ms)
{
  char buf[2048];
  format_timestr(buf, int(sizeof(buf)), ms);
  draw_str(buf, -1, 1.f);
}

// Falls back to plain glyphs when inscriptions are off, so callers need no test of their own. Null
// text draws nothing in either mode.
void DrawContext::draw_inscription(const char *text, int len, float s)
{
  if (!text)
    return;
  if (!inscriptions_enabled())
  {
    draw_str(text, len, s);
    return;
  }
  // A font is required, but its glyph table is not tested here, unlike in draw_str_u: the layout
  // is given fontId and not the font record.
  if (!font)
    return;
  TextLayoutState st = text_state();
  GlyphSink sink(*this, st);
  layout_inscription(st, fontId, text, len, s, sink);
  penPos = st.penPos;
  store_glyph_tex(st);
}

void DrawContext::draw_inscription_fmt(float s, const char *fmt, const SafeFmtArg *args, int count)
{
  char buf[2048];
  format_to_buffer(buf, int(sizeof(buf)), fmt, args, count);
  draw_inscription(buf, -1, s);
}

// Draws an inscription known by its key, without the text. When the key yields no quad, nothing is
// drawn and the pen stays.
void DrawContext::draw_inscription_by_key(uint32_t key, float s)
{
  TextLayoutState st = text_state();
  GlyphQuad q;
  if (!inscription_quad_by_key(key, s, st, q))
    return;
  GlyphSink sink(*this, st);
  sink.put(q);
  // The texture values need no separate store here, since put has already written them back from
  // the same st.
  penPos = st.penPos;
}

// Runs the normal drawing path with quadCapture pointing at a local record, so the captured quads
// have the same layout, kerning and clipping as drawn ones. The pen advances too, as draw_str_u
// stores it.
void DrawContext::capture_str_u(Tab<GuiVertex> &verts, Tab<int16_t> &runs, const uint32_t *codes, int count, float s)
{
  verts.clear();
  runs.clear();
  QuadCapture cap;
  cap.vertices = &verts;
  cap.runs = &runs;
  // The earlier value is put back afterwards. Otherwise the context would keep a pointer to cap,
  // which dies at the end of this call.
  QuadCapture *saved = quadCapture;
  quadCapture = &cap;
  draw_str_u(codes, count, s);
  quadCapture = saved;
  // All or nothing: a refused capture leaves both arrays empty, not half a string.
  if (cap.refused)
  {
    verts.clear();
    runs.clear();
  }
}

// runs holds pairs of texture and quad count, and verts holds four vertices per quad in the same
// order. With as_is the vertices are copied unchanged; otherwise they are placed relative to the
// current pen.
void DrawContext::render_str_buffer(const GuiVertex *verts, const int16_t *runs, int run_entries, bool as_is)
{
  if (!verts || !runs || quadCapacity <= 0)
    return;
  const GuiVertex *v = verts;
  // Steps by pairs, and a leftover single entry at the end is not read.
  for (int r = 0; r + 1 < run_entries; r += 2)
  {
    set_texture(runs[r], -1, true);
    int quads = runs[r + 1];
    while (quads > 0)
    {
      // A run may hold more quads than the staging buffer takes at once. With a capacity of 400, a
      // run of 1000 goes out as 400, 400 and 200.
      int n = quads < quadCapacity ? quads : quadCapacity;
      GuiVertex *dst = alloc_quads(n);
      memcpy(dst, v, sizeof(GuiVertex) * 4 * size_t(n));
      if (!as_is)
        for (int i = 0; i < 4 * n; i++)
        {
          GuiVertex &d = dst[i];
          // A copy is needed because make_vertex overwrites d in place. Stored positions are in
          // quarter units, so x = 42 becomes 10.5 plus the pen.
          GuiVertex src = d;
          make_vertex(d, float(src.x) * 0.25f + penPos.x, float(src.y) * 0.25f + penPos.y, 0, 0, src.color, 0);
          // make_vertex was given zeros for the texture coordinates and flags, so the captured
          // ones are put back, including any effect offsets.
          d.u = src.u, d.v = src.v, d.flag0 = src.flag0, d.flag1 = src.flag1;
        }
      v += 4 * n;
      quads -= n;
    }
    flush_data(true);
  }
}

// The metrics of the current context's font.
static int cur_font_id() { return DrawContextAccess::font_id(*get_current_context()); }
Point2 get_cur_font_cell_size() { return get_font_cell_size(cur_font_id()); }
float get_cur_font_nominal_height() { return get_font_nominal_height(cur_font_id()); }
int get_cur_font_ascent() { return get_font_ascent(cur_font_id()); }
int get_cur_font_line_height() { return get_font_line_height(cur_font_id()); }

// The flat text interface on the current context.
void set_text_pos(const Point2 &p) { get_current_context()->set_text_pos(p); }
void set_text_pos(float x, float y) { get_current_context()->set_text_pos(x, y); }
const Point2 *get_text_pos() { return get_current_context()->get_text_pos(); }
// The spacing is narrowed to the context's 16-bit type, as it is in set_mono_width and set_font.
void set_spacing(int s) { get_current_context()->set_spacing(int16_t(s)); }
void set_mono_width(int w) { get_current_context()->set_mono_width(int16_t(w)); }
int get_font_spacing() { return get_current_context()->get_spacing(); }
int set_font(int font_id, int spacing, int mono_width)
{
  return get_current_context()->set_font(font_id, int16_t(spacing), int16_t(mono_width));
}
void set_font_fx(int type, int ofs_x, int ofs_y, E3DCOLOR col, int scale)
{
  get_current_context()->set_font_fx(type, ofs_x, ofs_y, col, scale);
}
void set_font_tex2(int tex, int su, int sv, int ofs) { get_current_context()->set_font_tex2(tex, su, sv, ofs); }
Point2 start_font_tex2(float scale) { return get_current_context()->start_font_tex2(scale); }
void set_user_consts(int first_reg, const float *values, int count)
{
  get_current_context()->set_user_consts(first_reg, values, count);
}
void draw_char(char ch) { get_current_context()->draw_char(ch); }
void draw_char_u(uint16_t code) { get_current_context()->draw_char_u(code); }
void draw_str(const char *text, int len, float scale) { get_current_context()->draw_str(text, len, scale); }
void draw_str_u(const uint32_t *codes, int count, float scale) { get_current_context()->draw_str_u(codes, count, scale); }
void draw_inscription(const char *text, int len, float scale) { get_current_context()->draw_inscription(text, len, scale); }
void draw_inscription_by_key(uint32_t key, float scale) { get_current_context()->draw_inscription_by_key(key, scale); }
void capture_str_u(Tab<GuiVertex> &verts, Tab<int16_t> &runs, const uint32_t *codes, int count, float scale)
{
  get_current_context()->capture_str_u(verts, runs, codes, count, scale);
}
void capture_str(Tab<GuiVertex> &verts, Tab<int16_t> &runs, const char *text, int len, float scale)
{
  // Empties the arrays, so a null text does not leave an earlier capture in them to be rendered
  // again.
  if (!text)
  {
    verts.clear();
    runs.clear();
    return;
  }
  TextCodes c(text, len);
  get_current_context()->capture_str_u(verts, runs, c.data(), c.size(), scale);
}
void render_str_buffer(const GuiVertex *verts, const int16_t *runs, int run_entries, bool as_is)
{
  get_current_context()->render_str_buffer(verts, runs, run_entries, as_is);
}
void draw_str_fmt(float scale, const char *fmt, const SafeFmtArg *args, int count)
{
  get_current_context()->draw_str_fmt(scale, fmt, args, count);
}
void draw_inscription_fmt(float scale, const char *fmt, const SafeFmtArg *args, int count)
{
  get_current_context()->draw_inscription_fmt(scale, fmt, args, count);
}
void draw_timestr(unsigned ms) { get_current_context()->draw_timestr(ms); }
} // namespace StdGuiRender
