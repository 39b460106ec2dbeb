#pragma once
// String metrics on a font selection and the glyph layout the draw context turns into quads:
// kerning, the advance rule (mono width cells, spacing), logical and visible boxes, fitting a
// string into a width, and 8-bit and UTF-8 text to codes.
#include <gui/vx_fonts.h>

#include <math/vx_bounds.h>
#include <stdint.h>

namespace StdGuiRender
{
// 8-bit text to codes per the UTF-8 switch (UTF-8, or one code per signed byte); length -1 up
// to the zero, a zero byte stops early. out gets the codes and a terminating 0; returns the
// number of codes (at most cap - 1).
int text_to_codes(const char *text, int len, uint32_t *out, int cap);

float get_char_advance_byte(const FontDrawParams &p, char ch);
float get_char_advance(const FontDrawParams &p, uint32_t code);
BBox2 get_char_bbox_byte(const FontDrawParams &p, char ch);
BBox2 get_char_bbox(const FontDrawParams &p, uint32_t code);
BBox2 get_char_visible_bbox_byte(const FontDrawParams &p, char ch);
BBox2 get_char_visible_bbox(const FontDrawParams &p, uint32_t code);
BBox2 get_char_visible_bbox_scaled_byte(const FontDrawParams &p, char ch, float xscale);
BBox2 get_char_visible_bbox_scaled(const FontDrawParams &p, uint32_t code, float xscale);
BBox2 get_str_bbox(const char *text, int len, const FontDrawParams &p);
BBox2 get_str_bbox_u(const uint32_t *codes, int count, const FontDrawParams &p);
BBox2 get_str_visible_bbox(const char *text, int len, const FontDrawParams &p);
BBox2 get_str_visible_bbox_u(const uint32_t *codes, int count, const FontDrawParams &p);
BBox2 get_str_fit_u(const uint32_t *codes, int count, const FontDrawParams &p, bool from_start, int &out_start,
  int &out_count, float scale, float width, float reserve, const uint32_t *break_chars);

// Glyph queries by font id (fetching discarded data; a dynamic glyph without texture is
// requested). Texture id -1 and false when the id is unknown.
struct GlyphInfo
{
  TextureId texId = BAD_TEXTUREID;
  BaseTexture *tex = nullptr;
  Point2 lt, rb;   // box corners relative to the pen on the baseline
  Point2 uv0, uv1; // texture coordinates
  float advance = 0;
};
bool get_glyph_info_byte(int font_id, char ch, GlyphInfo &out);
bool get_glyph_info(int font_id, uint32_t code, uint32_t next_code, GlyphInfo &out);
bool get_glyph_info_scaled(int font_id, uint32_t code, uint32_t next_code, GlyphInfo &out, float xscale);

// The cell offset and pen step of one character in a string (the advance rule): offset is
// non-zero only with a mono width.
void char_cell(const FontRecord &f, int glyph, uint32_t next_code, int spacing, int mono_width, int &offset, int &step);

// One glyph quad of a laid-out string, ready for the draw context's glyph mode
// (DrawContext::emit_glyph_quad, which also grows the texture rectangle by half a texel when
// halfTexel is set).
struct GlyphQuad
{
  TextureId texId;
  int halfTexel;                  // 1: the texture is a power of two and the quad is grown by half a texel
  int cx, cy;                     // corner offsets (glyph box size without the half texel)
  int texIndex;                   // the glyph's texture slot (text effects never mix two in one batch); -1 none
  float u0, v0, u1, v1;           // the glyph's texture rectangle
  float left, top, right, bottom; // before the context's transform
};

// Receives the quads of a layout in drawing order.
class GlyphQuadSink
{
public:
  virtual void put(const GlyphQuad &q) = 0;

protected:
  ~GlyphQuadSink() = default;
};

// Collects quads into an array of cap entries (the rest are counted as dropped).
class GlyphQuadArray final : public GlyphQuadSink
{
public:
  GlyphQuadArray(GlyphQuad *o, int c) : out(o), cap(c) {}
  void put(const GlyphQuad &q) override
  {
    if (n < cap)
      out[n++] = q;
  }
  int count() const { return n; }

private:
  GlyphQuad *out;
  int cap, n = 0;
};

// The text state the layout reads and moves (the draw context hands over its own).
struct TextLayoutState
{
  Point2 penPos = {0, 0};
  int16_t spacing = 0, monoWidth = 0;
  float glyphScaleX = 1.f;
  BBox2 clip = BBox2(Point2(-1e9f, -1e9f), Point2(1e9f, 1e9f));
  // The glyph texture cache (size read from the texture only when the id changes).
  TextureId glyphTexId = BAD_TEXTUREID;
  float halfTexelU = 0.5f / 1024, halfTexelV = 0.5f / 1024;
  bool glyphTexPow2 = false;
};

// Lays codes out as glyph quads from the pen: codes below 32 are skipped; glyphs without a
// texture move the pen (and dynamic ones are requested). The whole string is rejected when the
// clip is empty or the line starts below or right of it; each quad outside the clip is skipped.
void layout_str_u(TextLayoutState &st, FontRecord &f, const uint32_t *codes, int count, float scale, GlyphQuadSink &sink);
// One glyph (index gi of f, for code, kerned by next) at the pen, as a string lays it out.
void layout_glyph(TextLayoutState &st, FontRecord &f, int gi, uint32_t code, uint32_t next, float scale,
  GlyphQuadSink &sink);
// Whether a line starting at the pen cannot show (empty clip, or below or right of it).
bool layout_rejects_line(const TextLayoutState &st, const FontRecord &f);
// The same into an array: returns the quads written (at most cap; the pen moves over the rest).
int layout_str_u(TextLayoutState &st, FontRecord &f, const uint32_t *codes, int count, float scale, GlyphQuad *out, int cap);
} // namespace StdGuiRender
