// Dynamic glyphs: the skyline placement, DejaVu glyphs rasterised into the atlases compared with
// FreeType's own bitmaps and advances at three pixel sizes, kerning of pre-rendered fonts against
// FreeType, the request queue, failed faces, atlas resets and clipping to the glyph's rectangle.
#include <gui/vx_dynFonts.h>
#include <gui/vx_fontFile.h>
#include <gui/vx_textMetrics.h>

#include <ioSys/vx_dataBlock.h>
#include <vxLogCapture.h>
#include <vxTempDir.h>

#include "support/fontTestEnv.h"

#include <gtest/gtest.h>

#include <math.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string.h>

using namespace StdGuiRender;
using fonttest::font;

namespace
{
// FreeType called directly: the reference bitmaps, advances and kerning.
struct RefFace
{
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  RefFace(const std::string &path, int px)
  {
    FT_Init_FreeType(&lib);
    FT_New_Face(lib, path.c_str(), 0, &face);
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(px));
  }
  ~RefFace()
  {
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  FT_GlyphSlot render(uint32_t code)
  {
    FT_Load_Char(face, code, FT_LOAD_RENDER);
    return face->glyph;
  }
  int kern(uint32_t a, uint32_t b)
  {
    FT_Vector k{0, 0};
    FT_Get_Kerning(face, FT_Get_Char_Index(face, a), FT_Get_Char_Index(face, b), FT_KERNING_DEFAULT, &k);
    return int(k.x >> 6);
  }
};

DataBlock blk_of(const std::string &text)
{
  DataBlock b;
  EXPECT_TRUE(b.loadFromText(text.c_str(), int(text.size()), "fonts.blk")) << text;
  return b;
}

std::string dyn_blk(const std::string &bins, int tex_count, int tex_size, const std::string &prefix)
{
  return "dynamicGen{\ntexCount:i=" + std::to_string(tex_count) + "\ntexSz:i=" + std::to_string(tex_size) + "\nprefix:t=\"" +
         prefix + "\"\n}\nfontbins{\n" + bins + "}\n";
}

// The skyline rule restated for the test: the place of each glyph in turn.
struct RefSkyline
{
  int N;
  std::vector<int> col;
  explicit RefSkyline(int n) : N(n), col(size_t(n), 0) {}
  bool place(int w, int h, int &ox, int &oy)
  {
    int bx = -1, by = N;
    for (int x = 0; x + w + 1 <= N; x++)
    {
      int hi = 0;
      int last = (x == N - w - 1) ? x + w : x + w + 1;
      for (int c = x; c <= last && c < N; c++)
        hi = col[size_t(c)] > N - h ? N : std::max(hi, col[size_t(c)]);
      if (hi < by)
        by = hi, bx = x;
    }
    if (bx < 0 || by >= N - h)
      return false;
    for (int c = std::max(bx - 1, 0); c <= std::min(bx + w, N - 1); c++)
      col[size_t(c)] = std::max(col[size_t(c)], by + h + 1);
    ox = bx, oy = by;
    return true;
  }
};

std::vector<uint32_t> codes_of(const std::string &s)
{
  std::vector<uint32_t> c(s.begin(), s.end());
  c.push_back(0);
  return c;
}

// Lays a text out on font id (requesting its dynamic glyphs) and runs the per-frame update.
int draw_and_update(int id, const std::vector<uint32_t> &codes)
{
  TextLayoutState st;
  std::vector<GlyphQuad> q(codes.size());
  int n = layout_str_u(st, *get_font(id), codes.data(), -1, 1.f, q.data(), int(q.size()));
  update_dyn_fonts();
  return n;
}

class DynFonts : public testing::Test
{
protected:
  VxTempDir dir;
  void TearDown() override { term_fonts(); }
};
} // namespace

TEST(DynAtlas, SkylinePlacementWithAOnePixelGap)
{
  DynFontAtlas a;
  a.size = 256;
  a.colHeights.assign(256, 0);
  GlyphRecord g{};
  ASSERT_TRUE(place_in_dyn_atlas(a, g, 16, 20));
  const float b = 1.f / 32.f;
  EXPECT_FLOAT_EQ(g.uLeft, (0 + b) / 256);
  EXPECT_FLOAT_EQ(g.vTop, (0 + b) / 256);
  EXPECT_FLOAT_EQ(g.uRight, (16 + b) / 256);
  EXPECT_FLOAT_EQ(g.vBottom, (20 + b) / 256);
  for (int c = 0; c <= 16; c++)
    EXPECT_EQ(a.colHeights[size_t(c)], 21) << c;
  EXPECT_EQ(a.colHeights[17], 0);
  ASSERT_TRUE(place_in_dyn_atlas(a, g, 16, 20));
  EXPECT_FLOAT_EQ(g.uLeft, (17 + b) / 256); // the lowest window starts at column 17
  EXPECT_FLOAT_EQ(g.vTop, (0 + b) / 256);
  DynFontAtlas full;
  full.size = 256;
  full.colHeights.assign(256, 10);
  EXPECT_FALSE(place_in_dyn_atlas(full, g, 8, 250)); // 10 >= 256 - 250
  EXPECT_TRUE(place_in_dyn_atlas(full, g, 8, 245));
}

// The skyline rule written out directly: every start column's window scanned whole.
static bool naive_place(std::vector<int> &cols, int N, int w, int h, int &bx, int &by)
{
  int limit = N - h;
  bx = -1, by = N;
  for (int x = 0; x <= N - w - 1; x++)
  {
    int last = x == N - w - 1 ? x + w : x + w + 1, y = 0;
    for (int c = x; c <= last && c < N; c++)
      y = std::max(y, cols[size_t(c)] > limit ? N : cols[size_t(c)]);
    if (y < by)
      by = y, bx = x;
  }
  if (bx < 0 || by >= limit)
    return false;
  for (int c = std::max(bx - 1, 0); c <= std::min(bx + w, N - 1); c++)
    cols[size_t(c)] = std::max(cols[size_t(c)], by + h + 1);
  return true;
}

TEST(DynAtlas, PlacementsEqualTheWholeWindowScan)
{
  // Glyphs of random sizes until the atlas is full, in a few atlas sizes: the same place every
  // time as the direct scan of every window.
  uint32_t seed = 12345;
  auto rnd = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) % uint32_t(n));
  };
  for (int N : {16, 64, 256})
  {
    DynFontAtlas a;
    a.size = N;
    a.colHeights.assign(size_t(N), 0);
    std::vector<int> cols(size_t(N), 0);
    for (int i = 0; i < 4000; i++)
    {
      int w = 1 + rnd(N / 3 + 1), h = 1 + rnd(N / 4 + 1);
      if (i % 97 == 0)
        w = N - 1; // the widest glyph: only the last start column
      GlyphRecord g{};
      int bx = 0, by = 0;
      bool want = naive_place(cols, N, w, h, bx, by);
      ASSERT_EQ(place_in_dyn_atlas(a, g, w, h), want) << N << " " << i;
      if (want)
      {
        EXPECT_EQ(int(floorf(g.uLeft * float(N))), bx) << N << " " << i;
        EXPECT_EQ(int(floorf(g.vTop * float(N))), by) << N << " " << i;
      }
      for (int c = 0; c < N; c++)
        ASSERT_EQ(int(a.colHeights[size_t(c)]), cols[size_t(c)]) << N << " " << i << " " << c;
    }
  }
}

TEST_F(DynFonts, DejaVuGlyphsEqualFreeTypeAtThreeSizesAndLandOnTheSkyline)
{
  const std::string text = "AVWaegjQ@%&Zzy19\xC5\xBD";
  for (int px : {11, 17, 28})
  {
    SCOPED_TRACE(px);
    FontMakeFont f = font("dyn" + std::to_string(px), fonttest::sans, px, "32", "33-126:0x100-0x17F");
    f.dynFace = "DejaVuSans.ttf";
    fonttest::write_file(dir / "dyn.bin", fonttest::make({f}, 7));
    init_fonts(blk_of(dyn_blk("f:t=\"" + (dir / "dyn") + "\"\n", 1, 256, fonttest::dejavu_dir)));
    int id = get_font_id(f.name.c_str());
    ASSERT_EQ(id, 0);
    set_utf8_mode(true);
    uint32_t codes[64];
    int n = text_to_codes(text.c_str(), -1, codes, 64);
    set_utf8_mode(false);
    std::vector<uint32_t> cv(codes, codes + n + 1);
    EXPECT_EQ(draw_and_update(id, cv), 0); // nothing drawn the first frame
    FontRecord &fr = *get_font(id);
    ASSERT_EQ(dyn_atlases().size(), 1u);
    DynFontAtlas &atlas = dyn_atlases()[0];
    ASSERT_NE(atlas.tex, nullptr);
    int w = 0, h = 0;
    std::vector<uint8_t> pix = fonttest::read_l8(atlas.tex, w, h);
    ASSERT_EQ(w, 256);
    RefFace ref(fonttest::sans, px);
    // Queued codes are rasterised in ascending order; the skyline rule places each in turn.
    std::vector<uint32_t> sorted(codes, codes + n);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    RefSkyline sky(256);
    for (uint32_t c : sorted)
    {
      SCOPED_TRACE(c);
      const GlyphRecord &g = fr.getGlyph(c);
      FT_GlyphSlot s = ref.render(c);
      EXPECT_EQ(g.advance, int(s->advance.x >> 6));
      int gw = g.x1 - g.x0, gh = g.y1 - g.y0;
      ASSERT_EQ(gw, int(s->bitmap.width));
      ASSERT_EQ(gh, int(s->bitmap.rows));
      EXPECT_EQ(fr.glyphOfsX + g.x0, s->bitmap_left);
      EXPECT_EQ(fr.glyphOfsY + g.y0, -s->bitmap_top);
      ASSERT_LT(g.texIndex, fr.texSlotCount);
      EXPECT_EQ(fr.texSlots[g.texIndex].texId, atlas.texId);
      int ex = 0, ey = 0;
      ASSERT_TRUE(sky.place(gw, gh, ex, ey));
      int x = int(g.uLeft * 256), y = int(g.vTop * 256);
      EXPECT_EQ(x, ex);
      EXPECT_EQ(y, ey);
      int diff = 0;
      for (int r = 0; r < gh; r++)
        for (int col = 0; col < gw; col++)
          diff += pix[size_t(y + r) * 256 + size_t(x + col)] != s->bitmap.buffer[r * s->bitmap.pitch + col];
      EXPECT_EQ(diff, 0);
      // The one-pixel gap to the right stays empty.
      if (x + gw < 256)
      {
        for (int r = 0; r < gh; r++)
        {
          EXPECT_EQ(pix[size_t(y + r) * 256 + size_t(x + gw)], 0);
        }
      }
    }
    // The next frame draws every glyph.
    TextLayoutState st;
    std::vector<GlyphQuad> q(cv.size());
    EXPECT_EQ(layout_str_u(st, fr, cv.data(), -1, 1.f, q.data(), int(q.size())), n - 0);
    term_fonts();
  }
}

TEST_F(DynFonts, KerningOfPreRenderedFontsEqualsFreeType)
{
  for (int px : {12, 19, 31})
  {
    fonttest::write_file(dir / "k.bin", fonttest::make({font("k", fonttest::serif, px, "32-126")}, 6));
    init_fonts(blk_of("fontbins{\nf:t=\"" + (dir / "k") + "\"\n}\n"));
    FontRecord &f = *get_font(0);
    RefFace ref(fonttest::serif, px);
    int kerned = 0;
    for (uint32_t a = 33; a < 127; a++)
      for (uint32_t b : {'A', 'V', 'T', 'o', 'y', '.', ','})
      {
        int k = ref.kern(a, b);
        kerned += k != 0;
        FT_GlyphSlot s = ref.render(a);
        EXPECT_EQ(f.getKernedAdvance(f.glyphIndex(a), b), int(s->advance.x >> 6) + k) << px << " " << a << b;
      }
    EXPECT_GT(kerned, 10) << px;
    term_fonts();
  }
}

TEST_F(DynFonts, RequestsQueueOnceAndFailedFacesAreNotRetried)
{
  FontMakeFont f = font("lost", fonttest::sans, 14, "32", "65-90");
  f.dynFace = "no-such-face.ttf";
  fonttest::write_file(dir / "lost.bin", fonttest::make({f}, 6));
  init_fonts(blk_of(dyn_blk("f:t=\"" + (dir / "lost") + "\"\n", 1, 128, dir.path())));
  FontRecord &fr = *get_font(0);
  request_dyn_char(fr, 'B');
  request_dyn_char(fr, 'B');
  request_dyn_char(fr, 'A');
  ASSERT_NE(fr.reqChars, nullptr);
  EXPECT_EQ(fr.reqChars->size(), 2);
  EXPECT_EQ((*fr.reqChars)[0], uint32_t('A'));
  EXPECT_TRUE(dyn_gen_requested());
  VxLogCapture log;
  update_dyn_fonts();
  draw_and_update(0, codes_of("CDE"));
  EXPECT_EQ(log.count("failed to load font: " + dir.path() + "/no-such-face.ttf"), 1);
  EXPECT_TRUE(fr.getGlyph('A').isEmpty()); // its glyphs became empty
}

// A face file that is missing, empty or not a face FreeType knows: the glyphs stay empty, and the
// last font error names the file with FreeType's own code and text for the refusal.
TEST_F(DynFonts, AFaceFreeTypeRefusesSaysWhy)
{
  std::string garbage;
  while (garbage.size() < 4096)
    garbage += "this is no TrueType face, only text that looks like none. ";
  dir.write("garbage.ttf", garbage.c_str());
  dir.write("empty.ttf", "");
  // FreeType's own answer to the same bytes, which the error value passes on.
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Error refusal =
    FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte *>(garbage.data()), FT_Long(garbage.size()), 0, &face);
  FT_Done_FreeType(lib);
  ASSERT_EQ(refusal, FT_Err_Unknown_File_Format);
  struct Case
  {
    const char *face;
    int code, detail;
    std::string logged, text; // the log line as before, and the error's text
  } cases[] = {
    // FreeType's FT_Err_Unknown_File_Format is 0x02.
    {"garbage.ttf", LOAD_ERR_LIBRARY, int(refusal), "failed to open font: " + (dir / "garbage.ttf"),
      "failed to open font: " + (dir / "garbage.ttf") + ": cannot open the face: FreeType error 0x02: unknown file format"},
    {"empty.ttf", LOAD_ERR_DAMAGED, 0, "failed to load font: " + (dir / "empty.ttf"),
      "failed to load font: " + (dir / "empty.ttf") + ": the file is empty"},
    {"missing.ttf", LOAD_ERR_NOT_FOUND, 0, "failed to load font: " + (dir / "missing.ttf"),
      "failed to load font: " + (dir / "missing.ttf")},
  };
  for (const Case &c : cases)
  {
    FontMakeFont f = font("refused", fonttest::sans, 14, "32", "65-90");
    f.dynFace = c.face;
    fonttest::write_file(dir / "refused.bin", fonttest::make({f}, 6));
    init_fonts(blk_of(dyn_blk("f:t=\"" + (dir / "refused") + "\"\n", 1, 128, dir.path())));
    clear_last_font_error();
    VxLogCapture log;
    draw_and_update(0, codes_of("AB"));
    EXPECT_EQ(log.count(c.logged), 1) << c.face;
    const LoadError &e = get_last_font_error();
    EXPECT_EQ(e.code, c.code) << c.face << ": " << e.text.str();
    EXPECT_EQ(e.detail, c.detail) << c.face;
    EXPECT_EQ(std::string(e.text.str()), c.text) << c.face;
    EXPECT_TRUE(get_font(0)->getGlyph('A').isEmpty()) << c.face;
    term_fonts();
  }
}

TEST_F(DynFonts, AFullAtlasDropsEveryDynamicGlyphAndTheyAreMadeAgain)
{
  FontMakeFont f = font("many", fonttest::sans, 30, "32", "33-126");
  f.dynFace = "DejaVuSans.ttf";
  fonttest::write_file(dir / "many.bin", fonttest::make({f}, 6));
  init_fonts(blk_of(dyn_blk("f:t=\"" + (dir / "many") + "\"\n", 1, 96, fonttest::dejavu_dir)));
  FontRecord &fr = *get_font(0);
  VxLogCapture log;
  draw_and_update(0, codes_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  EXPECT_EQ(log.count("  no area left, resetting cache"), 1);
  EXPECT_EQ(log.count("out of area, trying to reset font cache"), 1);
  EXPECT_EQ(log.count("reiniting dynFonts for 1 tex 96x96"), 1);
  for (char c = 'A'; c <= 'Z'; c++)
    EXPECT_GE(fr.getGlyph(uint32_t(c)).texIndex, fr.texSlotCount) << c;
  // A few glyphs fit after the reset: requested when drawn, placed on the next update.
  draw_and_update(0, codes_of("AB"));
  EXPECT_LT(fr.getGlyph('A').texIndex, fr.texSlotCount);
  EXPECT_LT(fr.getGlyph('B').texIndex, fr.texSlotCount);
  // reset_font_cache drops them again, and discards and fetches the data.
  reset_font_cache();
  EXPECT_EQ(get_font(0)->getGlyph('A').texIndex, 255);
}

TEST_F(DynFonts, BitmapsAreClippedToTheGlyphsRectangle)
{
  FontMakeFont f = font("clip", fonttest::sans, 24, "32", "65-90");
  f.dynFace = "DejaVuSans.ttf";
  fonttest::write_file(dir / "clip.bin", fonttest::make({f}, 6));
  init_fonts(blk_of(dyn_blk("f:t=\"" + (dir / "clip") + "\"\n", 1, 128, fonttest::dejavu_dir)));
  FontRecord &fr = *get_font(0);
  // The file's box of 'W' is narrower and lower than FreeType's bitmap: only the box is
  // written, in the staging texture as in the atlas.
  GlyphRecord &w = fr.getGlyphMutable('W');
  w.x1 = uint8_t(w.x0 + 5);
  w.y1 = uint8_t(w.y0 + 6);
  draw_and_update(0, codes_of("W"));
  ASSERT_LT(w.texIndex, fr.texSlotCount);
  ASSERT_NE(staging_tex(0), nullptr);
  int sw = 0, sh = 0;
  std::vector<uint8_t> st = fonttest::read_l8(staging_tex(0)->tex, sw, sh);
  ASSERT_GT(sw, 30);
  int inside = 0, outside = 0;
  for (int r = 0; r < 40 && r < sh; r++)
    for (int c = 0; c < 40; c++)
      (c < 5 && r < 6 ? inside : outside) += st[size_t(r) * size_t(sw) + size_t(c)] != 0;
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);
  int tw = 0, th = 0;
  std::vector<uint8_t> pix = fonttest::read_l8(dyn_atlases()[0].tex, tw, th);
  int x = int(w.uLeft * tw), y = int(w.vTop * th), beyond = 0;
  for (int r = 0; r < 30; r++)
    for (int c = 0; c < 30; c++)
      beyond += (c >= 5 || r >= 6) && pix[size_t(y + r) * size_t(tw) + size_t(x + c)] != 0;
  EXPECT_EQ(beyond, 0);
}
