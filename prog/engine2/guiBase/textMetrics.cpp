// Kerning, the advance rule, string boxes and fitting, glyph queries and the glyph layout.
#include "internal/textCodes.h"

#include <gui/vx_dynFonts.h>
#include <gui/vx_textMetrics.h>

#include <3d/vx_baseTexture.h>
#include <util/vx_unicode.h>

#include <math.h>
#include <string.h>

namespace StdGuiRender
{
// Lets the measuring functions run on a font without a glyph table, with an advance of zero. It
// has static life because glyph_of hands out a reference to it.
static const GlyphRecord empty_glyph = {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, GlyphRecord::KIND_EMPTY};

// Returns the advance of a glyph in front of the code next, without spacing. Anything missing on
// the way (kerning bit, index, pair) falls back to the plain advance, and an index outside the
// glyph table gives 0.
int FontRecord::getKernedAdvance(int glyph, uint32_t next) const
{
  if (!glyphs || glyph < 0 || glyph >= glyphCount)
    return 0;
  const GlyphRecord &g = glyphs[glyph];
  if (next == 0 || !(g.flags & GlyphRecord::KERN_BIT) || !kernIndex || glyph + 1 >= kernIndexCount)
    return g.advance;
  // The pairs of a glyph lie between its own index entry and the next one, which is why glyph + 1
  // must be inside the index too. Entries 10 and 14 mean the four pairs 10 to 13.
  int a = kernIndex[glyph], b = kernIndex[glyph + 1];
  if (b > pairKernCount || a >= b)
    return g.advance;
  const uint32_t *pairs = pairKernData + a;
  int n = b - a;
  // A pair keeps the following code in its low 16 bits and the kerning in its high 16 bits.
  uint32_t key = next & 0xFFFF;
  int found = -1;
  // Long lists are searched by halves, which needs the pairs sorted by their low 16 bits. Short
  // lists are scanned in order and would work unsorted.
  if (n > 16)
  {
    // Codes outside the first and last pair are ruled out before the search starts.
    if (key >= (pairs[0] & 0xFFFF) && key <= (pairs[n - 1] & 0xFFFF))
    {
      int lo = 0, hi = n - 1;
      while (lo <= hi)
      {
        int mid = (lo + hi) / 2;
        uint32_t c = pairs[mid] & 0xFFFF;
        if (c == key)
        {
          found = mid;
          break;
        }
        if (c < key)
          lo = mid + 1;
        else
          hi = mid - 1;
      }
    }
  }
  else
    for (int i = 0; i < n; i++)
      if ((pairs[i] & 0xFFFF) == key)
      {
        found = i;
        break;
      }
  // 0x7FFF marks a pair without kerning, whichever search found it.
  if (found < 0 || (pairs[found] >> 16) == 0x7FFF)
    return g.advance;
  // The cast to int16_t restores the sign: a high half of 0xFFFE is -2, so an advance of 10
  // becomes 8.
  return g.advance + int16_t(pairs[found] >> 16);
}

// Writes at most cap - 1 codes and ends them with a zero, which the returned count leaves out.
// Null text gives an empty, terminated result; with cap 0 or less nothing is written.
int text_to_codes(const char *text, int len, uint32_t *out, int cap)
{
  if (cap <= 0)
    return 0;
  int n = 0;
  if (!text)
  {
    out[0] = 0;
    return 0;
  }
  if (len < 0)
    len = int(strlen(text));
  else
  {
    // A given length is an upper limit: a zero byte inside it ends the text earlier.
    const void *z = memchr(text, 0, size_t(len));
    if (z)
      len = int(static_cast<const char *>(z) - text);
  }
  // Without UTF-8 each byte is one code, and bytes from 0x80 are sign-extended: 0xE9 becomes
  // 0xFFFFFFE9. layout_str_u reads that as a negative number and skips it.
  if (is_utf8_mode())
  {
    const uint8_t *s = reinterpret_cast<const uint8_t *>(text), *e = s + len;
    // The end stops one short of cap to keep room for the closing zero.
    uint32_t *d = out, *de = out + cap - 1;
    convert_utf8_to_utf32(&s, e, &d, de, 0);
    n = int(d - out);
  }
  else
    for (; n < len && n < cap - 1; n++)
      out[n] = uint32_t(int32_t(int8_t(text[n])));
  out[n] = 0;
  return n;
}

// The result of glyphIndex is used without a range check, so it has to name an entry of the table
// for any code.
static const GlyphRecord &glyph_of(const FontRecord &f, uint32_t code)
{
  return f.glyphs ? f.glyphs[f.glyphIndex(code)] : empty_glyph;
}

// The one rule for where a glyph stands in its cell and how far the pen goes. str_box and
// layout_glyph both use it, so measured and drawn text agree; a change here changes both.
void char_cell(const FontRecord &f, int glyph, uint32_t next, int spacing, int mono, int &offset, int &step)
{
  if (mono)
  {
    // Centres the glyph in a fixed cell. With mono 10 and advance 6 the offset is 10 - 16 / 2 = 2,
    // leaving 2 on each side. Kerning plays no part in this mode.
    int adv = f.glyphs ? f.glyphs[glyph].advance : 0;
    offset = mono - (mono + adv) / 2;
    step = mono + spacing;
  }
  else
  {
    offset = 0;
    step = f.getKernedAdvance(glyph, next) + spacing;
  }
}

// The plain advance, since a single code has no successor to kern with. A fixed width replaces the
// glyph's own, and the spacing is added in both cases.
float get_char_advance(const FontDrawParams &p, uint32_t code)
{
  if (!p.font)
    return 0;
  return float((p.monoWidth ? p.monoWidth : glyph_of(*p.font, code).advance) + p.spacing);
}
float get_char_advance_byte(const FontDrawParams &p, char ch)
{
  if (!p.font)
    return 0;
  const GlyphRecord &g = p.font->glyphs ? p.font->glyphs[p.font->charToGlyph[uint8_t(ch)]] : empty_glyph;
  return float((p.monoWidth ? p.monoWidth : g.advance) + p.spacing);
}

// Reaches from the ascent above the baseline down to the baseline and across the full advance. Y
// grows downwards, so the top is negative, and parts below the baseline are not covered.
static BBox2 logical_box(const FontRecord &f, const GlyphRecord &g)
{
  return BBox2(Point2(0, float(-f.ascent)), Point2(float(g.advance), 0));
}
// The glyph's drawn extent, for glyphs on a texture and for dynamic ones that have none yet. Other
// glyphs, with nothing to draw, get the logical box. xs stretches the x direction alone.
static BBox2 visible_box(const FontRecord &f, const GlyphRecord &g, float xs)
{
  if (g.texIndex < f.texSlotCount || g.dynGroup() >= 0)
    return BBox2(Point2(float(f.glyphOfsX + g.x0) * xs, float(f.glyphOfsY + g.y0)),
      Point2(float(f.glyphOfsX + g.x1) * xs, float(f.glyphOfsY + g.y1)));
  return BBox2(Point2(0, float(-f.ascent)), Point2(float(g.advance) * xs, 0));
}

BBox2 get_char_bbox(const FontDrawParams &p, uint32_t code)
{
  return p.font ? logical_box(*p.font, glyph_of(*p.font, code)) : BBox2();
}
BBox2 get_char_bbox_byte(const FontDrawParams &p, char ch)
{
  return p.font && p.font->glyphs ? logical_box(*p.font, p.font->glyphs[p.font->charToGlyph[uint8_t(ch)]]) : BBox2();
}
BBox2 get_char_visible_bbox_scaled(const FontDrawParams &p, uint32_t code, float xs)
{
  return p.font ? visible_box(*p.font, glyph_of(*p.font, code), xs) : BBox2();
}
BBox2 get_char_visible_bbox_scaled_byte(const FontDrawParams &p, char ch, float xs)
{
  return p.font && p.font->glyphs ? visible_box(*p.font, p.font->glyphs[p.font->charToGlyph[uint8_t(ch)]], xs) : BBox2();
}
BBox2 get_char_visible_bbox(const FontDrawParams &p, uint32_t code) { return get_char_visible_bbox_scaled(p, code, 1.f); }
BBox2 get_char_visible_bbox_byte(const FontDrawParams &p, char ch) { return get_char_visible_bbox_scaled_byte(p, ch, 1.f); }

// An empty box is skipped because its limits are not points of any shape and would spread the
// result.
static void add_box(BBox2 &acc, const BBox2 &b)
{
  if (b.isempty())
    return;
  acc += b.lim[0];
  acc += b.lim[1];
}

// A zero code ends the string even before count, and a negative count relies on that zero. The
// limit is tested before the read.
static int count_codes(const uint32_t *codes, int count)
{
  int n = 0;
  while ((count < 0 || n < count) && codes[n])
    n++;
  return n;
}

// The box of codes [0, n), logical or visible.
static BBox2 str_box(const uint32_t *codes, int n, const FontDrawParams &p, bool visible)
{
  BBox2 box;
  if (!p.font || !codes)
    return box;
  const FontRecord &f = *p.font;
  // In fixed-width mode the box starts as n whole cells, so narrow glyphs do not shrink it: width
  // 10 and 3 codes span 30 at least. Spacing is not part of this starting width.
  if (p.monoWidth)
    box = BBox2(Point2(0, 0), Point2(float(p.monoWidth * n), 0));
  int pen = 0;
  for (int i = 0; i < n; i++)
  {
    int gi = f.glyphIndex(codes[i]);
    const GlyphRecord &g = f.glyphs ? f.glyphs[gi] : empty_glyph;
    int ofs = 0, step = 0;
    // For the last glyph this reads codes[n], so one code past the measured range must be
    // readable. That glyph's own step does not enter the box, because pen is used again only by a
    // following glyph.
    char_cell(f, gi, codes[i + 1], p.spacing, p.monoWidth, ofs, step);
    float x = float(pen + ofs);
    BBox2 b = visible ? visible_box(f, g, 1.f) : logical_box(f, g);
    if (!b.isempty())
      add_box(box, BBox2(Point2(b.lim[0].x + x, b.lim[0].y), Point2(b.lim[1].x + x, b.lim[1].y)));
    pen += step;
  }
  return box;
}

BBox2 get_str_bbox_u(const uint32_t *codes, int count, const FontDrawParams &p)
{
  return codes ? str_box(codes, count_codes(codes, count), p, false) : BBox2();
}
BBox2 get_str_visible_bbox_u(const uint32_t *codes, int count, const FontDrawParams &p)
{
  return codes ? str_box(codes, count_codes(codes, count), p, true) : BBox2();
}
BBox2 get_str_bbox(const char *text, int len, const FontDrawParams &p)
{
  if (!text)
    return BBox2();
  TextCodes b(text, len);
  return str_box(b.data(), b.size(), p, false);
}
BBox2 get_str_visible_bbox(const char *text, int len, const FontDrawParams &p)
{
  if (!text)
    return BBox2();
  TextCodes b(text, len);
  return str_box(b.data(), b.size(), p, true);
}

// brk is a list ended by zero; a null list holds no break codes.
static bool is_break(uint32_t c, const uint32_t *brk)
{
  for (; brk && *brk; brk++)
    if (*brk == c)
      return true;
  return false;
}

// Finds the part of a string that fits width: its head when from_start is set, its tail otherwise.
// The part is reported as out_start and out_count, both 0 when there is nothing to measure. brk
// restricts the cut to break codes.
BBox2 get_str_fit_u(const uint32_t *codes, int count, const FontDrawParams &p, bool from_start, int &out_start,
  int &out_count, float scale, float width, float reserve, const uint32_t *brk)
{
  out_start = out_count = 0;
  if (!codes || !p.font)
    return BBox2();
  int n = count_codes(codes, count);
  if (n == 0)
    return BBox2();
  BBox2 whole = str_box(codes, n, p, false);
  if (whole.width().x * scale <= width)
  {
    out_count = n;
    return whole;
  }
  // Guards the division below.
  if (scale == 0)
    scale = 1;
  // The limit is in unscaled units, less the room kept in reserve: width 100, reserve 10 and scale
  // 2 give 45. For a tail it turns into the amount to drop, 80 - 45 = 35 for a string 80 wide.
  float limit = (width - reserve) / scale;
  if (!from_start)
    limit = whole.width().x - limit;
  bool have_brk = brk && *brk;
  int stop = n;
  // Each prefix is measured from the start, so kerning and fixed width count as in the full box.
  // The work grows with the square of the length.
  for (int i = 0; i < n; i++)
  {
    BBox2 part = str_box(codes, i + 1, p, false);
    // The fraction of the measured width is dropped before the comparison. A tail with break codes
    // may start only after one, so the search goes on past the limit until it meets one.
    if (int(part.width().x) > limit && (!have_brk || from_start || is_break(codes[i], brk)))
    {
      stop = i;
      break;
    }
  }
  auto scaled = [&](BBox2 b) {
    if (!b.isempty())
      b.lim[0].x *= scale, b.lim[1].x *= scale;
    return b;
  };
  if (from_start)
  {
    if (!have_brk)
    {
      out_count = stop;
      return stop ? scaled(str_box(codes, stop, p, false)) : BBox2();
    }
    int last = -1;
    // Looks for the last break code that follows a non-break, so a run of breaks counts at its
    // first code. For "ab cd" with stop 4 and a space as the break, last is 2 and the result is
    // the 3 codes "ab ".
    for (int i = 1; i < stop; i++)
      if (is_break(codes[i], brk) && !is_break(codes[i - 1], brk))
        last = i;
    // No break in the part that fits: the count stays 0 and the caller gets an empty box.
    if (last < 0)
      return BBox2();
    out_count = last + 1;
    return scaled(str_box(codes, out_count, p, false));
  }
  // The code at stop is dropped with everything before it: n 10 and stop 3 leave 6 codes from
  // index 4. If no cut was found, the tail is empty.
  out_start = stop < n ? stop + 1 : n;
  out_count = n - out_start;
  return scaled(str_box(codes + out_start, out_count, p, false));
}

// xs stretches the corner positions in x but not the advance. On failure out is still reset, so no
// values of an earlier query remain in it.
static bool glyph_info(int font_id, uint32_t code, uint32_t next, GlyphInfo &out, float xs, bool plain)
{
  FontRecord *f = get_font(font_id);
  out = GlyphInfo();
  if (!f || !f->glyphs)
    return false;
  int gi = f->glyphIndex(code);
  GlyphRecord &g = f->glyphs[gi];
  // A glyph that is on no texture yet reports slot 0, so check the slot count before relying on
  // texId.
  int slot = g.texIndex < f->texSlotCount ? g.texIndex : 0;
  if (f->texSlotCount > 0)
    out.texId = f->texSlots[slot].texId, out.tex = f->texSlots[slot].tex;
  out.lt = Point2(float(f->glyphOfsX + g.x0) * xs, float(f->glyphOfsY + g.y0));
  out.rb = Point2(float(f->glyphOfsX + g.x1) * xs, float(f->glyphOfsY + g.y1));
  out.uv0 = Point2(g.uLeft, g.vTop);
  out.uv1 = Point2(g.uRight, g.vBottom);
  out.advance = float(plain ? g.advance : f->getKernedAdvance(gi, next));
  // Asking about a dynamic glyph also requests it, so queries alone can bring it into the font.
  if (g.texIndex >= f->texSlotCount && g.dynGroup() >= 0)
    request_dyn_char(*f, code);
  return true;
}

// Goes through the byte table and gives the plain advance. Unlike glyph_info it applies no kerning
// and requests no dynamic glyph.
bool get_glyph_info_byte(int font_id, char ch, GlyphInfo &out)
{
  FontRecord *f = get_font(font_id);
  if (!f || !f->glyphs)
  {
    out = GlyphInfo();
    return false;
  }
  // The direct table gives the glyph; find a code of it for the shared path.
  int gi = f->charToGlyph[uint8_t(ch)];
  GlyphRecord &g = f->glyphs[gi];
  out = GlyphInfo();
  int slot = g.texIndex < f->texSlotCount ? g.texIndex : 0;
  if (f->texSlotCount > 0)
    out.texId = f->texSlots[slot].texId, out.tex = f->texSlots[slot].tex;
  out.lt = Point2(float(f->glyphOfsX + g.x0), float(f->glyphOfsY + g.y0));
  out.rb = Point2(float(f->glyphOfsX + g.x1), float(f->glyphOfsY + g.y1));
  out.uv0 = Point2(g.uLeft, g.vTop);
  out.uv1 = Point2(g.uRight, g.vBottom);
  out.advance = float(g.advance);
  return true;
}
bool get_glyph_info(int font_id, uint32_t code, uint32_t next, GlyphInfo &out)
{
  return glyph_info(font_id, code, next, out, 1.f, false);
}
bool get_glyph_info_scaled(int font_id, uint32_t code, uint32_t next, GlyphInfo &out, float xs)
{
  return glyph_info(font_id, code, next, out, xs, false);
}

// Zero passes as well, so a texture of unknown size is treated like a power-of-two one in
// layout_glyph. 64 & 63 is 0, while 96 & 95 is 64.
static bool pow2(int v) { return v == 0 || (v & (v - 1)) == 0; }

// Moves the pen past one glyph and hands its quad to the sink if it touches the clip. The pen
// moves on each path, also for glyphs that are clipped or have no texture, so the rest of the line
// keeps its place. gi must be a valid index.
void layout_glyph(TextLayoutState &st, FontRecord &f, int gi, uint32_t code, uint32_t next, float s, GlyphQuadSink &sink)
{
  const BBox2 &clip = st.clip;
  float k = s * st.glyphScaleX;
  GlyphRecord &g = f.glyphs[gi];
  // Blank glyphs and dynamic ones not yet on a texture advance the pen without a quad. Code 0
  // requests nothing.
  if (g.texIndex >= f.texSlotCount)
  {
    int step = (st.monoWidth ? st.monoWidth : f.getKernedAdvance(gi, next)) + st.spacing;
    st.penPos.x += float(step) * k;
    if (code && g.dynGroup() >= 0)
      request_dyn_char(f, code);
    return;
  }
  int ofs = 0, step = 0;
  char_cell(f, gi, next, st.spacing, st.monoWidth, ofs, step);
  st.penPos.x += float(ofs) * k;
  const FontTexSlot &slot = f.texSlots[g.texIndex];
  // The texture size is read when the texture changes and then kept in st, which drawing methods
  // carry over in the context. A size of 0 is replaced by 1 in the divisions.
  if (slot.texId != st.glyphTexId)
  {
    st.glyphTexId = slot.texId;
    TextureInfo ti;
    int w = 0, h = 0;
    if (slot.tex && slot.tex->getinfo(ti, 0))
      w = ti.w, h = ti.h;
    st.halfTexelU = 0.5f / float(w ? w : 1);
    st.halfTexelV = 0.5f / float(h ? h : 1);
    st.glyphTexPow2 = pow2(w) && pow2(h);
  }
  // On power-of-two textures the quad grows by half a unit on each side. x0 2 and x1 10 give an
  // origin of 1.5 and a width of 9, and emit_glyph_quad widens the texture coordinates to match.
  int p = st.glyphTexPow2 ? 1 : 0;
  float ox = float(f.glyphOfsX + g.x0), oy = float(f.glyphOfsY + g.y0);
  if (p)
    ox -= 0.5f, oy -= 0.5f;
  int gw = int(g.x1) - int(g.x0) + p, gh = int(g.y1) - int(g.y0) + p;
  float x = st.penPos.x;
  float top = st.penPos.y + oy * s, bottom = top + float(gh) * s;
  // ofs was already added above, so the pen moves by exactly step in total. It must happen before
  // the returns below.
  st.penPos.x += float(step - ofs) * k;
  if (top > bottom)
    return;
  // Snaps the left edge to quarter units: 10.3 gives floor(41.4) / 4 = 10.25. The right edge is
  // taken from the snapped left, so the width does not change with the position.
  float left = floorf(4.f * (x + ox * st.glyphScaleX * s) + 0.2f) / 4.f;
  float right = left + float(gw) * st.glyphScaleX * s;
  if (left > right || left > clip.lim[1].x || right < clip.lim[0].x || top > clip.lim[1].y || bottom < clip.lim[0].y)
    return;
  GlyphQuad q;
  q.texId = slot.texId;
  q.halfTexel = p;
  // The size without the half-unit growth, since it feeds the effect offsets and not the quad.
  q.cx = int(g.x1) - int(g.x0);
  q.cy = int(g.y1) - int(g.y0);
  q.texIndex = g.texIndex;
  q.u0 = g.uLeft, q.v0 = g.vTop, q.u1 = g.uRight, q.v1 = g.vBottom;
  q.left = left, q.top = top, q.right = right, q.bottom = bottom;
  sink.put(q);
}

// An inverted clip rejects all text. A pen beyond the right edge rejects the line, but one left of
// the clip does not, because the text may run into view.
bool layout_rejects_line(const TextLayoutState &st, const FontRecord &f)
{
  const BBox2 &clip = st.clip;
  return clip.lim[0].x > clip.lim[1].x || clip.lim[0].y > clip.lim[1].y || st.penPos.y - float(f.ascent) >= clip.lim[1].y ||
         st.penPos.x >= clip.lim[1].x;
}

void layout_str_u(TextLayoutState &st, FontRecord &f, const uint32_t *codes, int count, float s, GlyphQuadSink &sink)
{
  if (!codes || !f.glyphs || layout_rejects_line(st, f))
    return;
  for (int i = 0; (count < 0 || i < count) && codes[i]; i++)
  {
    // Read as signed, so codes below 32 and negative ones are skipped without moving the pen. A
    // skipped code still serves as the successor of the glyph before it and can turn its kerning
    // off.
    int32_t code = int32_t(codes[i]);
    if (code < 32)
      continue;
    layout_glyph(st, f, f.glyphIndex(uint32_t(code)), uint32_t(code), codes[i + 1], s, sink);
  }
}

int layout_str_u(TextLayoutState &st, FontRecord &f, const uint32_t *codes, int count, float s, GlyphQuad *out, int cap)
{
  // Runs the same layout into the caller's array of cap quads. st carries the advanced pen on
  // return.
  GlyphQuadArray sink(out, cap);
  layout_str_u(st, f, codes, count, s, sink);
  return sink.count();
}
} // namespace StdGuiRender
