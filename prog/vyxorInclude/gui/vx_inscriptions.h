#pragma once
// The inscription cache: a word rendered once into a cache atlas and then drawn as one quad
// while it keeps being used. Items are keyed by text, font and scale (the key is a hash; a hit
// also compares the text, and a text whose key another text holds gets an item under a key of
// its own, the one create_inscription returns); items unused for 3 frames give their space to
// new ones.
//
// Threads: main thread, with a GL context current.
#include <3d/vx_texMgr.h>
#include <gui/vx_textMetrics.h>

#include <math/vx_bounds.h>
#include <stdint.h>

namespace StdGuiRender
{
struct InscriptionItem
{
  float uLeft, vTop, uRight, vBottom;
  uint16_t width, height;
  uint16_t atlasX, atlasY;
  int16_t boxX0, boxY0;
  int16_t advance;
  uint16_t allocWidth;
  uint32_t lastUsedFrame;
  uint32_t key; // 0: free slot
};
static_assert(sizeof(InscriptionItem) == 40);

// The key of a text (at most 256 bytes, a zero byte ends it early) for a font and a scale.
uint32_t inscription_key(const char *text, int len, int font_id, float scale);
// The scale an inscription is rendered at: whole pixels of the font height.
float inscription_snapped_scale(const FontRecord &f, float scale);

bool inscriptions_enabled();
TextureId inscription_atlas_tex_id();
BaseTexture *inscription_atlas_tex();
// The blurred companion atlas (the second texture value of inscription quads); -1: none.
TextureId inscription_blurred_tex_id();

// Find or create: the item at scale 1 (null on failure) / the key at a scale (0 on failure).
const InscriptionItem *get_inscription(int font_id, const char *text, int len);
uint32_t create_inscription(int font_id, const char *text, int len, float scale);
const InscriptionItem *find_inscription(uint32_t key); // stamps it as used
BBox2 get_inscription_bbox(uint32_t key);
void touch_inscription(uint32_t key);
bool has_inscription(uint32_t key);
void expire_inscription(uint32_t key);
int inscription_count(); // items in use

// The quad that draws an item at the pen (draw_inscription_by_key), in the glyph-quad form;
// moves the pen. False (pen kept) for an unknown key.
bool inscription_quad_by_key(uint32_t key, float scale, TextLayoutState &st, GlyphQuad &out);
// Lays a text out word by word through the cache (draw_inscription): inscription quads for the
// words it holds, glyph quads for the rest (everything glyph by glyph when the cache is off).
void layout_inscription(TextLayoutState &st, int font_id, const char *text, int len, float scale, GlyphQuadSink &sink);
// The same into an array: returns the quads written (at most cap).
int layout_inscription(TextLayoutState &st, int font_id, const char *text, int len, float scale, GlyphQuad *out, int cap);
} // namespace StdGuiRender
