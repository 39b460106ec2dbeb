// The inscription cache: keys and reuse (another text whose key collides gets its own item), the
// scale snapped into the key, one quad per word, fallbacks to glyph drawing, reclaiming space,
// and the rendered words compared with FreeType composing the same word.
#include <gui/vx_fontFile.h>
#include <gui/vx_inscriptions.h>
#include <3d/vx_guillotinePacker.h>

#include <ioSys/vx_dataBlock.h>
#include <vxTempDir.h>
#include <workCycle/vx_workCycle.h>

#include "support/fontTestEnv.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <math.h>
#include <string.h>
#include <unordered_map>

using namespace StdGuiRender;
using fonttest::font;

namespace
{
DataBlock blk_of(const std::string &text)
{
  DataBlock b;
  EXPECT_TRUE(b.loadFromText(text.c_str(), int(text.size()), "fonts.blk")) << text;
  return b;
}

class Inscriptions : public testing::Test
{
protected:
  VxTempDir dir;
  void start(int tex_w = 512, int tex_h = 256)
  {
    fonttest::write_file(dir / "st.bin", fonttest::make({font("static", fonttest::sans, 14, "32-126")}, 6));
    FontMakeFont d = font("dynamic", fonttest::serif, 18, "32", "33-126");
    d.dynFace = "DejaVuSerif.ttf";
    fonttest::write_file(dir / "dy.bin", fonttest::make({d}, 6));
    std::string text = "inscriptionsTexSz:ip2=" + std::to_string(tex_w) + "," + std::to_string(tex_h) +
                       "\ndynamicGen{\ntexCount:i=1\ntexSz:i=256\nprefix:t=\"" + fonttest::dejavu_dir +
                       "\"\n}\nfontbins{\nf:t=\"" + (dir / "st") + "\"\nf:t=\"" + (dir / "dy") + "\"\n}\n";
    init_fonts(blk_of(text));
    ASSERT_EQ(get_font_count(), 2);
  }
  void TearDown() override
  {
    term_fonts();
    frame_counter = 0;
  }
};

// FreeType composing a word at a pixel size: pen from 0 on the baseline, advances and kerning
// in whole pixels; the coverage of each pixel is the largest of the glyphs over it.
struct Composed
{
  int x0 = 0, y0 = 0, w = 0, h = 0;
  int pen = 0; // the advance of the word
  std::vector<uint8_t> px;
};
Composed compose(const std::string &face_path, int px, const char *word)
{
  FT_Library lib;
  FT_Face face;
  FT_Init_FreeType(&lib);
  FT_New_Face(lib, face_path.c_str(), 0, &face);
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(px));
  struct G
  {
    int x, y, w, h;
    std::vector<uint8_t> b;
  };
  std::vector<G> gs;
  int pen = 0, minx = 1 << 20, miny = 1 << 20, maxx = -(1 << 20), maxy = -(1 << 20);
  for (const char *p = word; *p; p++)
  {
    FT_UInt gi = FT_Get_Char_Index(face, FT_ULong(*p));
    FT_Load_Glyph(face, gi, FT_LOAD_RENDER);
    FT_GlyphSlot s = face->glyph;
    G g{pen + s->bitmap_left, -s->bitmap_top, int(s->bitmap.width), int(s->bitmap.rows), {}};
    for (int r = 0; r < g.h; r++)
      g.b.insert(g.b.end(), s->bitmap.buffer + r * s->bitmap.pitch, s->bitmap.buffer + r * s->bitmap.pitch + g.w);
    if (g.w && g.h)
    {
      minx = std::min(minx, g.x), miny = std::min(miny, g.y);
      maxx = std::max(maxx, g.x + g.w), maxy = std::max(maxy, g.y + g.h);
    }
    FT_Vector k{0, 0};
    if (p[1])
      FT_Get_Kerning(face, gi, FT_Get_Char_Index(face, FT_ULong(p[1])), FT_KERNING_DEFAULT, &k);
    pen += int((s->advance.x + k.x) >> 6);
    gs.push_back(std::move(g));
  }
  Composed c{minx, miny, maxx - minx, maxy - miny, pen, {}};
  c.px.assign(size_t(c.w) * size_t(c.h), 0);
  for (const G &g : gs)
    for (int r = 0; r < g.h; r++)
      for (int col = 0; col < g.w; col++)
      {
        uint8_t &d = c.px[size_t(g.y - miny + r) * size_t(c.w) + size_t(g.x - minx + col)];
        d = std::max(d, g.b[size_t(r) * size_t(g.w) + size_t(col)]);
      }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return c;
}
} // namespace

TEST(InscriptionKey, HashOfTextFontAndScale)
{
  uint32_t h = 0x050C5D1Fu;
  for (const char *p = "ab"; *p; p++)
    h = (h ^ uint8_t(*p)) * 16777619u;
  h = (h ^ 1u) * 16777619u;
  h = (h ^ uint32_t(3 + 1)) * 16777619u;
  EXPECT_EQ(inscription_key("ab", -1, 3, 1.f), h ^ 64u);
  EXPECT_EQ(inscription_key("abc", 2, 3, 1.f), h ^ 64u);
  EXPECT_EQ(inscription_key("ab\0c", 4, 3, 1.f), h ^ 64u);
  EXPECT_EQ(inscription_key("ab", -1, 3, 1.01f), inscription_key("ab", -1, 3, 1.f)); // (int)(64 x 1.01) = 64
  EXPECT_NE(inscription_key("ab", -1, 3, 1.02f), inscription_key("ab", -1, 3, 1.f));
  FontRecord f;
  f.fontHt = 14;
  EXPECT_FLOAT_EQ(inscription_snapped_scale(f, 1.02f), 1.f); // 14.28 pixels round to 14
  EXPECT_FLOAT_EQ(inscription_snapped_scale(f, 1.52f), 21.f / 14.f);
}

TEST_F(Inscriptions, OffByDefaultDrawsLikeGlyphs)
{
  fonttest::write_file(dir / "st.bin", fonttest::make({font("static", fonttest::sans, 14, "32-126")}, 6));
  init_fonts(blk_of("fontbins{\nf:t=\"" + (dir / "st") + "\"\n}\n"));
  EXPECT_FALSE(inscriptions_enabled());
  EXPECT_EQ(get_inscription(0, "Hello", -1), nullptr);
  TextLayoutState a, b;
  GlyphQuad qa[32], qb[32];
  uint32_t codes[32];
  text_to_codes("Hello world", -1, codes, 32);
  int na = layout_inscription(a, 0, "Hello world", -1, 1.f, qa, 32);
  int nb = layout_str_u(b, *get_font(0), codes, -1, 1.f, qb, 32);
  ASSERT_EQ(na, nb);
  EXPECT_EQ(na, 10);
  EXPECT_EQ(a.penPos.x, b.penPos.x);
  EXPECT_EQ(memcmp(qa, qb, sizeof(GlyphQuad) * size_t(na)), 0);
}

TEST_F(Inscriptions, ReusedByKeyAndTextAndAnotherTextWithTheSameKeyGetsItsOwn)
{
  start();
  const InscriptionItem *a = get_inscription(0, "Hello", -1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->key, inscription_key("Hello", -1, 0, 1.f));
  EXPECT_EQ(get_inscription(0, "Hello", -1), a);
  EXPECT_EQ(inscription_count(), 1);
  EXPECT_NE(get_inscription(1, "Hello", -1), a); // another font, another item
  EXPECT_EQ(inscription_count(), 2);
  // Two texts whose keys collide.
  std::unordered_map<uint32_t, std::string> seen;
  std::string x, y;
  for (int i = 0; i < 2000000 && x.empty(); i++)
  {
    std::string t = "w" + std::to_string(i);
    uint32_t k = inscription_key(t.c_str(), -1, 0, 1.f);
    auto it = seen.find(k);
    if (it != seen.end())
      x = it->second, y = t;
    else
      seen.emplace(k, t);
  }
  ASSERT_FALSE(x.empty());
  ASSERT_EQ(inscription_key(x.c_str(), -1, 0, 1.f), inscription_key(y.c_str(), -1, 0, 1.f));
  const InscriptionItem *ix = get_inscription(0, x.c_str(), -1);
  ASSERT_NE(ix, nullptr);
  uint32_t kx = ix->key;
  EXPECT_EQ(kx, inscription_key(x.c_str(), -1, 0, 1.f));
  // The second text is not the first one's item: it gets its own, under a key of its own, and
  // both keep being found by their text.
  const InscriptionItem *iy = get_inscription(0, y.c_str(), -1);
  ASSERT_NE(iy, nullptr);
  ASSERT_NE(iy, ix);
  uint32_t ky = iy->key;
  EXPECT_NE(ky, kx);
  EXPECT_NE(ky, 0u);
  EXPECT_EQ(inscription_count(), 4);
  EXPECT_EQ(get_inscription(0, x.c_str(), -1)->key, kx);
  EXPECT_EQ(get_inscription(0, y.c_str(), -1)->key, ky);
  EXPECT_EQ(create_inscription(0, y.c_str(), -1, 1.f), ky);
  EXPECT_EQ(create_inscription(0, x.c_str(), -1, 1.f), kx);
  EXPECT_EQ(inscription_count(), 4);
  // Each draws as one quad of its own atlas place, also by key.
  TextLayoutState s1, s2, s3;
  GlyphQuad q1[64], q2[64], q3;
  ASSERT_EQ(layout_inscription(s1, 0, x.c_str(), -1, 1.f, q1, 64), 1);
  ASSERT_EQ(layout_inscription(s2, 0, y.c_str(), -1, 1.f, q2, 64), 1);
  EXPECT_EQ(q2[0].texId, inscription_atlas_tex_id());
  EXPECT_FLOAT_EQ(q2[0].u0, iy->uLeft);
  EXPECT_FLOAT_EQ(q2[0].v0, iy->vTop);
  EXPECT_TRUE(q1[0].u0 != q2[0].u0 || q1[0].v0 != q2[0].v0);
  ASSERT_TRUE(inscription_quad_by_key(ky, 1.f, s3, q3));
  EXPECT_FLOAT_EQ(q3.u0, iy->uLeft);
  EXPECT_FLOAT_EQ(s3.penPos.x, float(iy->advance));
  // And its pixels are its own text's: FreeType composing it at the font's size.
  int w = 0, h = 0;
  std::vector<uint8_t> pix = fonttest::read_l8(inscription_atlas_tex(), w, h);
  Composed ref = compose(fonttest::dejavu_dir + "/DejaVuSans.ttf", 14, y.c_str());
  EXPECT_EQ(iy->advance, ref.pen);
  int diff = 0;
  for (int r = 0; r < ref.h; r++)
    for (int col = 0; col < std::min(int(iy->width), ref.w); col++)
      diff += pix[size_t(iy->atlasY + r) * size_t(w) + size_t(iy->atlasX + col)] !=
              ref.px[size_t(r) * size_t(ref.w) + size_t(col)];
  EXPECT_LE(diff, ref.w * ref.h / 50);
}

TEST_F(Inscriptions, WordsDrawAsOneQuadEachWithSpacesBetween)
{
  start();
  TextLayoutState st;
  GlyphQuad q[16];
  ASSERT_EQ(layout_inscription(st, 0, "Hello  world", -1, 1.f, q, 16), 2);
  EXPECT_EQ(q[0].texId, inscription_atlas_tex_id());
  EXPECT_EQ(q[1].texId, inscription_atlas_tex_id());
  FontDrawParams p;
  ASSERT_TRUE(p.init(0));
  float space = get_char_advance(p, ' ');
  const InscriptionItem *h = get_inscription(0, "Hello", -1), *w = get_inscription(0, "world", -1);
  ASSERT_TRUE(h && w);
  EXPECT_FLOAT_EQ(st.penPos.x, float(h->advance + w->advance) + 2 * space);
  EXPECT_FLOAT_EQ(q[1].left, floorf(4.f * (float(h->advance) + 2 * space + float(w->boxX0)) + 0.2f) / 4.f);
  // The word's advance is the string's advance.
  EXPECT_EQ(float(h->advance), get_str_bbox("Hello", -1, p).lim[1].x);
  // By key, the quad is grown by marginOfs / 2 and the pen moves by the advance.
  uint32_t key = create_inscription(0, "Hello", -1, 1.f);
  ASSERT_NE(key, 0u);
  TextLayoutState s2;
  GlyphQuad kq;
  ASSERT_TRUE(inscription_quad_by_key(key, 2.f, s2, kq));
  EXPECT_FLOAT_EQ(kq.right - kq.left, float(h->width + 1) * 2.f);
  EXPECT_FLOAT_EQ(s2.penPos.x, float(h->advance) * 2.f);
  EXPECT_FALSE(inscription_quad_by_key(key ^ 0x5A5A, 1.f, s2, kq));
  BBox2 bb = get_inscription_bbox(key);
  EXPECT_EQ(bb.lim[1].x, float(std::max(h->boxX0 + h->width + 1, int(h->advance))));
  // A word over 256 bytes is drawn glyph by glyph.
  std::string long_word(257, 'x');
  TextLayoutState s3;
  std::vector<GlyphQuad> lq(300);
  EXPECT_EQ(layout_inscription(s3, 0, long_word.c_str(), -1, 1.f, lq.data(), 300), 257);
}

TEST_F(Inscriptions, TheKeyIsMadeFromTheScaleUsed)
{
  start();
  uint32_t k1 = create_inscription(0, "Scale", -1, 1.f);
  EXPECT_EQ(create_inscription(0, "Scale", -1, 1.02f), k1); // 14.28 pixels: rendered at 14
  uint32_t k15 = create_inscription(0, "Scale", -1, 1.5f);
  EXPECT_NE(k15, k1);
  EXPECT_EQ(create_inscription(0, "Scale", -1, 1.52f), k15); // 21.28 pixels: rendered at 21
  EXPECT_EQ(k15, inscription_key("Scale", -1, 0, 21.f / 14.f));
  EXPECT_EQ(inscription_count(), 2);
}

// An item sits 2 texels inside the rectangle the atlas packer gives its size plus the margin of
// 4: a fresh atlas places its first word at the corner, a reset one after its small block.
TEST_F(Inscriptions, AnItemSitsInsideThePackersRectangle)
{
  start(1024, 256);
  for (bool after_reset : {false, true})
  {
    SCOPED_TRACE(after_reset ? "after a reset" : "fresh atlas");
    if (after_reset)
      reset_font_cache(); // empties the inscription cache too
    GuillotinePacker packer(1024, 256);
    if (after_reset)
      packer.insert(2, 2, true, FREE_RECT_BEST_SHORT_SIDE_FIT, SPLIT_MINIMIZE_AREA, false);
    for (const char *word : {"Hello", "world"})
    {
      const InscriptionItem *it = get_inscription(0, word, -1);
      ASSERT_NE(it, nullptr) << word;
      PackRect r =
        packer.insert(it->allocWidth + 4, it->height + 4, true, FREE_RECT_BEST_SHORT_SIDE_FIT, SPLIT_MINIMIZE_AREA, false);
      EXPECT_EQ(it->atlasX, r.x + 2) << word;
      EXPECT_EQ(it->atlasY, r.y + 2) << word;
      EXPECT_FLOAT_EQ(it->uLeft, float(r.x + 2) / 1024.f) << word;
      EXPECT_FLOAT_EQ(it->vTop, float(r.y + 2) / 256.f) << word;
    }
  }
}

TEST_F(Inscriptions, ItemsSitInsideTheirMarginAndOldOnesGiveWay)
{
  start(160, 40);
  frame_counter = 100;
  const InscriptionItem *a = get_inscription(0, "aaaaaaaa", -1);
  ASSERT_NE(a, nullptr);
  // Margin 4 with the item 2 pixels inside its rectangle.
  EXPECT_GE(a->atlasX, 2);
  EXPECT_GE(a->atlasY, 2);
  EXPECT_FLOAT_EQ(a->uLeft * 160.f, float(a->atlasX));
  uint32_t ka = a->key;
  uint32_t kb = create_inscription(0, "bbbbbbbb", -1, 1.f);
  uint32_t kc = create_inscription(0, "cccccccc", -1, 1.f);
  ASSERT_TRUE(kb && kc);
  // Fill what is left with words of one width (DejaVu's digits are all as wide).
  auto fill_word = [](int i) {
    char b[16];
    snprintf(b, sizeof(b), "b%03d", i);
    return std::string(b);
  };
  int extra = 0;
  while (extra < 400 && create_inscription(0, fill_word(extra).c_str(), -1, 1.f))
    extra++;
  ASSERT_LT(extra, 400);
  std::string next = fill_word(extra);
  frame_counter = 102;
  // Everything is recent: no room.
  EXPECT_EQ(create_inscription(0, next.c_str(), -1, 1.f), 0u);
  for (int i = 0; i < extra; i++)
    touch_inscription(inscription_key(fill_word(i).c_str(), -1, 0, 1.f));
  touch_inscription(ka);
  touch_inscription(kc);
  expire_inscription(kb);
  // Only the expired item may go.
  uint32_t kn = create_inscription(0, next.c_str(), -1, 1.f);
  EXPECT_NE(kn, 0u);
  EXPECT_FALSE(has_inscription(kb));
  EXPECT_TRUE(has_inscription(ka));
  EXPECT_TRUE(has_inscription(kc));
}

TEST_F(Inscriptions, RenderedWordsEqualFreeTypeComposingThem)
{
  start();
  struct Case
  {
    int font;
    const char *face;
    int px;
    const char *word;
  } cases[] = {{0, "DejaVuSans.ttf", 14, "Hello"}, {0, "DejaVuSans.ttf", 14, "AVAWAY"},
    {1, "DejaVuSerif.ttf", 18, "Typography"}, {1, "DejaVuSerif.ttf", 18, "jaw@1"}};
  BaseTexture *atlas = inscription_atlas_tex();
  ASSERT_NE(atlas, nullptr);
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.word);
    const InscriptionItem *it = get_inscription(c.font, c.word, -1);
    ASSERT_NE(it, nullptr);
    int w = 0, h = 0;
    std::vector<uint8_t> pix = fonttest::read_l8(atlas, w, h);
    Composed ref = compose(fonttest::dejavu_dir + "/" + c.face, c.px, c.word);
    EXPECT_EQ(it->boxX0, ref.x0);
    EXPECT_EQ(it->boxY0, ref.y0);
    // Ink beyond the final pen is cut off; the advance stays the pen's, from its origin.
    EXPECT_LE(it->width, ref.w);
    EXPECT_GE(it->width, std::min(ref.w, ref.pen - ref.x0));
    EXPECT_EQ(it->advance, ref.pen);
    EXPECT_EQ(it->height, ref.h);
    int diff = 0, maxd = 0;
    for (int r = -2; r < ref.h + 2; r++)
      for (int col = -2; col < it->width + 2; col++)
      {
        bool in = r >= 0 && r < ref.h && col >= 0 && col < it->width;
        int want = in ? ref.px[size_t(r) * size_t(ref.w) + size_t(col)] : 0;
        int got = pix[size_t(it->atlasY + r) * size_t(w) + size_t(it->atlasX + col)];
        diff += got != want;
        maxd = std::max(maxd, abs(got - want));
      }
    // Only where glyphs overlap may the coverage differ (ORed or copied against the largest).
    EXPECT_LE(diff, ref.w * ref.h / 50) << "max difference " << maxd;
  }
}
