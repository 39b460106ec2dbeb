// Kerning searches, the advance rule with mono width and spacing, string boxes and fitting,
// 8-bit and UTF-8 text, the glyph layout's half-texel and quarter-pixel rules.
#include <gui/vx_textMetrics.h>

#include <3d/vx_drv3dTex.h>

#include "support/fontTestEnv.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <vector>

using namespace StdGuiRender;

namespace
{
// A font built in memory: glyph i serves code 'A' + i - 1 (glyph 0 is the missing glyph).
struct MemFont
{
  std::vector<GlyphRecord> glyphs;
  std::vector<uint16_t> page;
  CodePageRecord cp{};
  std::vector<uint16_t> kidx;
  std::vector<uint32_t> pairs;
  std::vector<FontTexSlot> slots;
  FontRecord f;

  explicit MemFont(int n, int adv = 8)
  {
    glyphs.resize(size_t(n) + 1);
    for (int i = 0; i <= n; i++)
    {
      GlyphRecord &g = glyphs[size_t(i)];
      memset(&g, 0, sizeof(g));
      g.advance = int16_t(adv);
      g.x0 = 1, g.y0 = 2, g.x1 = 7, g.y1 = 12;
      g.texIndex = 0;
    }
    page.assign(256, 0);
    for (int i = 1; i <= n; i++)
      page[size_t('A' + i - 1)] = uint16_t(i);
    page[32] = 0;
    slots.push_back(FontTexSlot{nullptr, 7, 0});
    bind();
  }
  void bind()
  {
    cp = CodePageRecord{page.data(), 0, 256};
    f.glyphs = glyphs.data();
    f.glyphCount = int64_t(glyphs.size());
    f.codePages = &cp;
    f.codePageCount = 1;
    f.texSlots = slots.data();
    f.texSlotCount = int64_t(slots.size());
    f.staticTexSlotCount = f.texSlotCount;
    f.ascent = 10;
    f.fontHt = 12;
    f.lineHt = 14;
    f.glyphOfsX = 0;
    f.glyphOfsY = -12;
    if (!pairs.empty())
    {
      f.hasKerning = 1;
      f.kernIndex = kidx.data();
      f.kernIndexCount = int64_t(kidx.size());
      f.pairKernData = pairs.data();
      f.pairKernCount = int64_t(pairs.size());
    }
  }
  // Pairs of glyph 1 ('A') with the codes 'A'.. ('A' + count - 1), kerning k(i).
  void kernFirst(int count, int16_t (*k)(int))
  {
    pairs.clear();
    for (int i = 0; i < count; i++)
      pairs.push_back(uint32_t('A' + i) | (uint32_t(uint16_t(k(i))) << 16));
    kidx.assign(glyphs.size() + 1, uint16_t(count));
    kidx[0] = kidx[1] = 0;
    glyphs[1].flags |= GlyphRecord::KERN_BIT;
    bind();
  }
  ~MemFont() { f.glyphs = nullptr; }
};
} // namespace

TEST(Kerning, LinearAndHalvingSearchesTreat7FFFAsAbsent)
{
  struct Case
  {
    int pairs;
    uint32_t next;
    int want; // advance 8 plus the kerning found
  } cases[] = {
    {16, 'A', 8 - 1},                         // first pair: kerning -1
    {16, 'A' + 15, 8 - 16}, {16, 'A' + 7, 8}, // 0x7FFF in a linear scan: absent
    {16, 'z', 8},                             // no pair
    {17, 'A', 8 - 1},                         // halving search
    {17, 'A' + 16, 8 - 17}, {17, 'A' + 7, 8}, // 0x7FFF in the halving search: absent
    {17, '@', 8},                             // below the first pair
    {17, 'A' + 40, 8},                        // above the last
    {17, 0, 8},                               // no next code
  };
  for (const Case &c : cases)
  {
    MemFont m(60);
    m.kernFirst(c.pairs, [](int i) -> int16_t { return i == 7 ? int16_t(0x7FFF) : int16_t(-(i + 1)); });
    EXPECT_EQ(m.f.getKernedAdvance(1, c.next), c.want) << c.pairs << " pairs, next " << c.next;
  }
  MemFont m(20);
  m.kernFirst(4, [](int) -> int16_t { return -3; });
  EXPECT_EQ(m.f.getKernedAdvance(1, 'B'), 5);
  m.glyphs[1].flags &= ~GlyphRecord::KERN_BIT; // no kerning bit: no search
  EXPECT_EQ(m.f.getKernedAdvance(1, 'B'), 8);
  EXPECT_EQ(m.f.getKernedAdvance(2, 'B'), 8);
}

TEST(TextMetrics, AdvanceRuleWithMonoWidthAndSpacing)
{
  MemFont m(3);
  FontDrawParams p;
  p.font = &m.f;
  EXPECT_EQ(get_char_advance(p, 'A'), 8.f);
  p.spacing = 2;
  EXPECT_EQ(get_char_advance(p, 'A'), 10.f);
  p.monoWidth = 12;
  EXPECT_EQ(get_char_advance(p, 'A'), 14.f);
  int ofs = 0, step = 0;
  char_cell(m.f, 1, 'B', 2, 12, ofs, step);
  EXPECT_EQ(ofs, 2); // 12 - (12 + 8) / 2
  EXPECT_EQ(step, 14);
  // The layout moves the glyph by the cell offset and the pen by the cell.
  TextLayoutState st;
  st.spacing = 2;
  st.monoWidth = 12;
  const uint32_t codes[] = {'A', 'B', 0};
  GlyphQuad q[4];
  ASSERT_EQ(layout_str_u(st, m.f, codes, -1, 1.f, q, 4), 2);
  EXPECT_EQ(st.penPos.x, 28.f);
  // Null texture: the size counts as 1 by 1, a power of two, so the box grows by half a texel.
  EXPECT_FLOAT_EQ(q[0].left, 2.f + 1.f - 0.5f);
  EXPECT_FLOAT_EQ(q[1].left, 14.f + 2.f + 1.f - 0.5f);
  BBox2 b = get_str_bbox_u(codes, -1, p);
  EXPECT_EQ(b.lim[0].x, 0.f);
  EXPECT_EQ(b.lim[1].x, 24.f); // the mono cells of two codes
  EXPECT_EQ(b.lim[0].y, -10.f);
}

TEST(TextMetrics, BoxesOfStrings)
{
  MemFont m(3);
  FontDrawParams p;
  p.font = &m.f;
  EXPECT_TRUE(get_str_bbox("", -1, p).isempty());
  EXPECT_TRUE(get_str_bbox(nullptr, -1, p).isempty());
  BBox2 b = get_str_bbox("ABC", -1, p);
  EXPECT_EQ(b, BBox2(Point2(0, -10), Point2(24, 0)));
  b = get_str_bbox("ABC", 2, p);
  EXPECT_EQ(b.lim[1].x, 16.f);
  BBox2 v = get_str_visible_bbox("AB", -1, p);
  EXPECT_EQ(v, BBox2(Point2(1, -10), Point2(15, 0)));
  // A zero byte ends a counted text early.
  EXPECT_EQ(get_str_bbox("A\0B", 3, p).lim[1].x, 8.f);
  // Fitting: 80 characters into 100 pixels.
  std::vector<uint32_t> codes(81, 'A');
  codes[80] = 0;
  int start = -1, count = -1;
  BBox2 fit = get_str_fit_u(codes.data(), -1, p, true, start, count, 1.f, 100.f, 0.f, nullptr);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(count, 12); // 13 characters are 104 wide
  EXPECT_EQ(fit.lim[1].x, 96.f);
  fit = get_str_fit_u(codes.data(), 5, p, true, start, count, 1.f, 100.f, 0.f, nullptr);
  EXPECT_EQ(count, 5);
  // From the end: the tail that fits.
  fit = get_str_fit_u(codes.data(), 20, p, false, start, count, 1.f, 100.f, 0.f, nullptr);
  EXPECT_EQ(start + count, 20);
  EXPECT_LE(fit.width().x, 100.f);
}

TEST(TextMetrics, EightBitAndUtf8Text)
{
  uint32_t codes[16];
  const char *text = "a\xD0\x96\tb";
  set_utf8_mode(false);
  EXPECT_EQ(text_to_codes(text, -1, codes, 16), 5);
  EXPECT_EQ(int32_t(codes[1]), int32_t(int8_t(0xD0)));
  set_utf8_mode(true);
  EXPECT_EQ(text_to_codes(text, -1, codes, 16), 4);
  EXPECT_EQ(codes[1], 0x416u);
  EXPECT_EQ(codes[4], 0u);
  set_utf8_mode(false);
  // Tabs, line feeds and negative codes neither draw nor move the pen.
  MemFont m(3);
  TextLayoutState st;
  const uint32_t skip[] = {'\t', '\n', uint32_t(-48), 'A', 0};
  GlyphQuad q[4];
  EXPECT_EQ(layout_str_u(st, m.f, skip, -1, 1.f, q, 4), 1);
  EXPECT_EQ(st.penPos.x, 8.f);
}

TEST(TextLayout, HalfTexelOnPowerOfTwoTexturesAndQuarterPixelSnapping)
{
  struct Case
  {
    int w, h;
    bool grows;
  } cases[] = {{256, 128, true}, {200, 128, false}};
  for (const Case &c : cases)
  {
    BaseTexture *tex = d3d::create_tex(nullptr, c.w, c.h, TEXFMT_L8, 1, "halfTexel");
    ASSERT_NE(tex, nullptr);
    MemFont m(2);
    m.slots[0] = FontTexSlot{tex, 11, 0};
    m.glyphs[1].x0 = 0, m.glyphs[1].x1 = 6;
    m.glyphs[1].uLeft = 0.25f, m.glyphs[1].uRight = 0.5f, m.glyphs[1].vTop = 0, m.glyphs[1].vBottom = 0.5f;
    m.bind();
    TextLayoutState st;
    const uint32_t a[] = {'A', 0};
    GlyphQuad q;
    st.penPos = Point2(10.f, 20.f);
    ASSERT_EQ(layout_str_u(st, m.f, a, -1, 1.f, &q, 1), 1);
    float half = c.grows ? 0.5f : 0.f;
    EXPECT_FLOAT_EQ(q.left, floorf(4.f * (10.f - half) + 0.2f) / 4.f) << c.w;
    EXPECT_FLOAT_EQ(q.right - q.left, 6.f + 2 * half);
    EXPECT_FLOAT_EQ(q.top, 20.f - 12.f + 2.f - half);
    // The texture rectangle is the glyph's; the draw context grows it by the cached half texel.
    EXPECT_FLOAT_EQ(q.u0, 0.25f);
    EXPECT_FLOAT_EQ(q.v1, 0.5f);
    EXPECT_FLOAT_EQ(st.halfTexelU, 0.5f / float(c.w));
    EXPECT_FLOAT_EQ(st.halfTexelV, 0.5f / float(c.h));
    EXPECT_EQ(q.cx, 6);
    EXPECT_EQ(q.halfTexel, c.grows ? 1 : 0);
    // Quarter-pixel snapping of the pen: 10.21 -> 10.25, 10.19 -> 10.0 (no box offset).
    if (!c.grows)
      for (auto [pen, want] : {std::pair{10.21f, 10.25f}, std::pair{10.19f, 10.0f}})
      {
        st = TextLayoutState();
        st.penPos = Point2(pen, 20.f);
        ASSERT_EQ(layout_str_u(st, m.f, a, -1, 1.f, &q, 1), 1);
        EXPECT_FLOAT_EQ(q.left, want) << pen;
      }
    tex->destroy();
  }
}

TEST(TextLayout, ClipRejectsLinesAndGlyphs)
{
  MemFont m(3);
  const uint32_t abc[] = {'A', 'B', 'C', 0};
  GlyphQuad q[4];
  TextLayoutState st;
  st.clip = BBox2(Point2(0, 0), Point2(12, 100));
  st.penPos = Point2(0, 20);
  EXPECT_EQ(layout_str_u(st, m.f, abc, -1, 1.f, q, 4), 2); // C starts at 16.5, right of the clip
  st = TextLayoutState();
  st.clip = BBox2(Point2(0, 0), Point2(100, 100));
  st.penPos = Point2(0, 110); // the line starts below the clip
  EXPECT_EQ(layout_str_u(st, m.f, abc, -1, 1.f, q, 4), 0);
  EXPECT_EQ(st.penPos.x, 0.f);
}
