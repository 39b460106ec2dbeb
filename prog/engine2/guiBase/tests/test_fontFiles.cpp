// Font binaries: choosing the file for a screen height, the three versions, damaged files
// skipped without reading out of bounds, textures shared by the fonts of a file, discarding
// large files and fetching them back from the file they came from.
#include <gui/vx_fontFile.h>
#include <gui/vx_guiProbe.h>

#include <3d/vx_texMgr.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_files.h>
#include <util/vx_nameIdTables.h>
#include <vxLogCapture.h>
#include <vxTempDir.h>

#include "ddsxWriter.h"
#include "support/fontTestEnv.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <utime.h>

using namespace StdGuiRender;
using fonttest::font;

namespace
{
template <typename T>
T rd(const std::vector<uint8_t> &v, size_t at)
{
  T x;
  memcpy(&x, v.data() + at, sizeof(T));
  return x;
}
template <typename T>
void wr(std::vector<uint8_t> &v, size_t at, T x)
{
  memcpy(v.data() + at, &x, sizeof(T));
}

struct Table
{
  Tab<FontRecord> t;
  ~Table()
  {
    for (int64_t i = t.size() - 1; i >= 0; i--)
      free_font_record(t[i]);
  }
};

bool parse(const std::vector<uint8_t> &bytes, Table &tab, std::string *why = nullptr, const char *name = "mem")
{
  LoadError err;
  bool ok = parse_font_file(bytes.data(), bytes.size(), tab.t, name, "test/font", false, &err);
  if (why)
    *why = err.text.str();
  // A refusal says why, as a damaged file; an accepted file leaves the error clear, unless the
  // driver refused one of its textures (the font then has none in that slot).
  if (ok)
    EXPECT_TRUE(err.code == LOAD_OK || err.code == LOAD_ERR_DRIVER) << err.text.str();
  else
    EXPECT_EQ(err.code, int(LOAD_ERR_DAMAGED)) << err.text.str();
  return ok;
}

std::vector<uint8_t> small_file(int version = 6)
{
  return fonttest::make({font("small", fonttest::sans, 12, "32-90")}, version);
}

template <typename T>
void app(std::vector<uint8_t> &v, T x)
{
  v.resize(v.size() + sizeof(T));
  wr<T>(v, v.size() - sizeof(T), x);
}

// A font file written field by field: one font "hand" of 16 glyphs, its name at 1024, a code
// page table of three pages at 1028 (page 0 holds '@' to 'G', page 1 is missing, page 2 holds
// 0x210 to 0x217), the pages' entries at 1076 and 1092, font data of 1,108 bytes. With a
// texture, a one-slot texture table follows at 1108 (an offset that is no multiple of 8) and
// the texture block holds one 4 x 4 8-bit DDSx texture.
struct HandFont
{
  int version = 5;
  bool texture = false;
  int32_t cpOfs = 1028, cpCount = 3;
};
std::vector<uint8_t> hand_file(const HandFont &h)
{
  const uint32_t S = h.texture ? 1124 : 1108;
  std::vector<uint8_t> d(S, 0);
  wr<int32_t>(d, FH_GLYPH_OFS, 640);
  wr<int32_t>(d, FH_GLYPH_COUNT, 16);
  wr<int32_t>(d, FH_CODEPAGE_OFS, h.cpOfs);
  wr<int32_t>(d, FH_CODEPAGE_COUNT, h.cpCount);
  wr<int32_t>(d, FH_TEXSLOT_OFS, h.texture ? 1108 : 0);
  wr<int32_t>(d, FH_TEXSLOT_COUNT, h.texture ? 1 : 0);
  const int32_t metrics[] = {10, 8, 12, 10, 0, -8}; // fontHt, ascent, lineHt, nominalHt, glyph offsets
  for (int i = 0; i < 6; i++)
    wr<int32_t>(d, size_t(FH_FONT_HT + 4 * i), metrics[i]);
  for (int c = 'A'; c <= 'G'; c++)
    wr<uint16_t>(d, size_t(FH_CHAR_TO_GLYPH + 2 * c), uint16_t(c - 'A' + 1));
  wr<uint16_t>(d, FH_CHAR_TO_GLYPH + 2 * 32, 15);
  wr<int32_t>(d, FH_NAME_OFS, 1024);
  memcpy(&d[1024], "hnd", 4);
  for (int g = 0; g < 16; g++)
  {
    GlyphRecord r{};
    r.uRight = r.vBottom = 0.25f;
    r.x1 = 4;
    r.y1 = uint8_t(g + 2);
    r.advance = int16_t(g + 1);
    r.texIndex = h.texture ? 0 : 255;
    memcpy(&d[640 + 24 * size_t(g)], &r, sizeof(r));
  }
  // The page table where the file has it (the cases move its offset; the entries stay).
  const int32_t pages[3][3] = {{1076, 64, 8}, {-1, 99, 99}, {1092, 0x10, 8}};
  for (int p = 0; p < 3; p++)
    if (h.cpOfs >= 0 && size_t(h.cpOfs) + 16 * size_t(p) + 16 <= S && h.cpOfs % 4 == 0)
    {
      wr<int32_t>(d, size_t(h.cpOfs) + 16 * size_t(p), pages[p][0]);
      wr<int32_t>(d, size_t(h.cpOfs) + 16 * size_t(p) + 8, pages[p][1]);
      wr<int32_t>(d, size_t(h.cpOfs) + 16 * size_t(p) + 12, pages[p][2]);
    }
  const uint16_t page0[8] = {0xFFFF, 1, 2, 3, 4, 5, 6, 7}, page2[8] = {8, 9, 10, 11, 12, 13, 14, 0xFFFF};
  for (int e = 0; e < 8; e++)
  {
    wr<uint16_t>(d, 1076 + 2 * size_t(e), page0[e]);
    wr<uint16_t>(d, 1092 + 2 * size_t(e), page2[e]);
  }

  std::vector<uint8_t> f;
  app<uint32_t>(f, uint32_t('V') | uint32_t('F') << 8 | uint32_t('B') << 16 | uint32_t(h.version) << 24);
  app<int32_t>(f, 1);
  app<uint32_t>(f, S);
  f.insert(f.end(), d.begin(), d.end());
  std::vector<uint8_t> tex;
  if (h.texture)
  {
    DdsxMakeOptions o;
    o.format = 50; // 8-bit luminance
    o.w = o.h = 4;
    o.bitsPerPixel = 8;
    std::string err;
    EXPECT_TRUE(ddsx_write(o, std::vector<uint8_t>(16, 0x80), tex, err)) << err;
  }
  app<uint32_t>(f, h.texture ? uint32_t(4 + tex.size()) : 0u);
  if (h.texture)
  {
    app<uint32_t>(f, uint32_t(tex.size()));
    f.insert(f.end(), tex.begin(), tex.end());
  }
  if (h.version == 6)
  {
    app<uint32_t>(f, 2); // the dynamic group block: a count of 0
    app<uint16_t>(f, 0);
  }
  return f;
}

// What the hand-written font gives for its codes.
void expect_hand_lookups(const FontRecord &f)
{
  EXPECT_STREQ(f.name, "hnd");
  EXPECT_EQ(f.glyphIndex('A'), 1);
  EXPECT_EQ(f.glyphIndex('G'), 7);
  EXPECT_EQ(f.glyphIndex('@'), 0) << "0xFFFF: no glyph";
  EXPECT_EQ(f.glyphIndex('H'), 0) << "past the page's count";
  EXPECT_EQ(f.glyphIndex(0x141), 0) << "the missing page";
  EXPECT_EQ(f.glyphIndex(0x210), 8);
  EXPECT_EQ(f.glyphIndex(0x216), 14);
  EXPECT_EQ(f.glyphIndex(0x217), 0);
  EXPECT_EQ(f.glyphIndex(0x310), 0) << "beyond the page table";
  EXPECT_EQ(f.getGlyph(0x212).advance, 11);
  EXPECT_EQ(f.capsHt, 3); // the box of 'A' (glyph 1)
  EXPECT_EQ(f.fontHt, 10);
  EXPECT_EQ(f.lineHt, 12);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(f.codePages) % 8, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(f.texSlots) % 8, 0u);
}
} // namespace

TEST(FontFiles, NearestStandardHeight)
{
  struct Case
  {
    int h, want;
  } cases[] = {{400, 480}, {480, 480}, {481, 480}, {1000, 1024}, {912, 900}, {930, 960}, {1080, 1080}, {1799, 1800},
    {1801, 1800}, {2000, 2160}, {3000, 2160}};
  for (const Case &c : cases)
    EXPECT_EQ(nearest_std_font_height(c.h), c.want) << c.h;
}

TEST(FontFiles, VariantChoiceTakesTheNearestHeightThenEveryLowerOneThenTheBareName)
{
  VxTempDir dir;
  std::string base = dir / "f";
  auto touch = [&](const std::string &suffix) { dir.write("f" + suffix, "x"); };
  auto pick = [&](int h, bool &rs) {
    char name[512];
    if (!select_font_file(name, sizeof(name), base.c_str(), h, rs))
      return std::string("none");
    return std::string(name).substr(base.size());
  };
  bool rs = true;
  EXPECT_EQ(pick(1000, rs), "none");
  // Height 3000: the bare name last, then each standard height from 480 upwards wins in turn.
  touch(".bin");
  EXPECT_EQ(pick(3000, rs), ".bin");
  EXPECT_FALSE(rs);
  const char *order[] = {".480.bin", ".720.bin", ".1080.bin", ".1800.bin", ".2160.bin", ".3000.bin"};
  for (const char *o : order)
  {
    touch(o);
    EXPECT_EQ(pick(3000, rs), o);
    EXPECT_TRUE(rs);
  }
  VxTempDir d2;
  std::string b2 = d2 / "g";
  auto pick2 = [&](int h) {
    char name[512];
    bool r = false;
    return select_font_file(name, sizeof(name), b2.c_str(), h, r) ? std::string(name).substr(b2.size()) : "none";
  };
  d2.write("g.960.bin", "x");
  d2.write("g.1024.bin", "x");
  d2.write("g.900.bin", "x");
  EXPECT_EQ(pick2(1000), ".1024.bin"); // 24 away against 40
  EXPECT_EQ(pick2(912), ".900.bin");   // 12 against 48
  EXPECT_EQ(pick2(930), ".960.bin");   // a tie goes to the larger height
  EXPECT_EQ(pick2(400), "none");       // 400, then 480, then the bare name: none exists
  d2.write("g.480.bin", "x");
  EXPECT_EQ(pick2(400), ".480.bin");
  d2.write("g.400.bin", "x");
  EXPECT_EQ(pick2(400), ".400.bin");
}

TEST(FontFiles, TheThreeVersionsGiveTheSameTables)
{
  std::vector<FontMakeFont> fonts = {font("a", fonttest::sans, 14, "32-126", "0x400-0x45F")};
  Table v6, v7;
  ASSERT_TRUE(parse(fonttest::make(fonts, 6), v6));
  ASSERT_TRUE(parse(fonttest::make(fonts, 7), v7));
  Table v5;
  ASSERT_TRUE(parse(fonttest::make({font("a", fonttest::sans, 14, "32-126")}, 5), v5));
  for (Table *t : {&v6, &v7, &v5})
  {
    ASSERT_EQ(t->t.size(), 1);
    EXPECT_STREQ(t->t[0].name, "a");
    EXPECT_EQ(t->t[0].fontHt, 14);
  }
  // The magic: three letters, then the version as a number.
  struct Magic
  {
    int version;
    uint8_t bytes[4];
  } magics[] = {{5, {'V', 'F', 'B', 5}}, {6, {'V', 'F', 'B', 6}}, {7, {'V', 'F', 'z', 7}}};
  for (const Magic &m : magics)
  {
    std::vector<uint8_t> f = fonttest::make({font("a", fonttest::sans, 14, "65-70")}, m.version);
    ASSERT_GE(f.size(), 4u);
    EXPECT_EQ(memcmp(f.data(), m.bytes, 4), 0) << m.version;
  }
  const FontRecord &a = v6.t[0], &b = v7.t[0];
  ASSERT_EQ(a.glyphCount, b.glyphCount);
  EXPECT_EQ(memcmp(a.glyphs, b.glyphs, size_t(a.glyphCount) * sizeof(GlyphRecord)), 0);
  EXPECT_EQ(a.dynGroups.size(), 1);
  EXPECT_EQ(b.dynGroups.size(), 1);
  EXPECT_EQ(v5.t[0].dynGroups.size(), 0);
  // Glyph 'A' in all three.
  for (Table *t : {&v6, &v7, &v5})
    EXPECT_EQ(t->t[0].getGlyph('A').advance, a.getGlyph('A').advance);
  // A version 7 file without groups has no group block; version 6 always has one.
  std::vector<uint8_t> v7none = fonttest::make({font("n", fonttest::sans, 10, "65-70")}, 7);
  EXPECT_EQ(rd<int32_t>(v7none, 8), 0);
  Table t7;
  EXPECT_TRUE(parse(v7none, t7));
  std::vector<uint8_t> v6none = fonttest::make({font("n", fonttest::sans, 10, "65-70")}, 6);
  Table t6;
  EXPECT_TRUE(parse(v6none, t6));
  EXPECT_EQ(rd<uint16_t>(v6none, v6none.size() - 2), 0); // the group block ends with its count 0
}

TEST(FontFiles, DynamicGroupNamesArePaddedToFourBytes)
{
  struct Case
  {
    const char *face;
    size_t pad;
  } cases[] = {{"abcde", 3}, {"abcdefgh", 0}, {"abcdefg", 1}};
  for (const Case &c : cases)
  {
    FontMakeFont f = font("p", fonttest::sans, 10, "65-66", "0x410-0x411");
    f.dynFace = c.face;
    std::vector<uint8_t> bytes = fonttest::make({f}, 6);
    size_t L = strlen(c.face);
    // The group block closes the file: count, length, name, padding, height, flags, reserved.
    size_t tail = 2 + 4 + L + c.pad + 4;
    ASSERT_GT(bytes.size(), tail + 4);
    size_t blk = bytes.size() - tail - 4;
    EXPECT_EQ(rd<uint32_t>(bytes, blk) & 0x3FFFFFFF, tail) << c.face;
    EXPECT_EQ(rd<int32_t>(bytes, blk + 6), int32_t(L));
    EXPECT_EQ(rd<uint16_t>(bytes, bytes.size() - 4), 10);
    Table t;
    ASSERT_TRUE(parse(bytes, t));
    EXPECT_STREQ(dyn_face_names().getName(int(t.t[0].dynGroups[0].faceNameId)), c.face);
    EXPECT_EQ(t.t[0].dynGroups[0].pixelHt, 10);
  }
}

TEST(FontFiles, LoadingNormalisesGlyphs)
{
  std::vector<uint8_t> bytes = small_file();
  // Make glyph 'B' an empty box with its kerning bit set; the loader marks it empty and keeps bit 7.
  Table probe;
  ASSERT_TRUE(parse(bytes, probe));
  int gB = probe.t[0].glyphIndex('B');
  size_t body = 8 + 4;
  size_t glyph_ofs = size_t(rd<int32_t>(bytes, body + FH_GLYPH_OFS));
  size_t g = body + glyph_ofs + size_t(gB) * 24;
  bytes[g + 18] = bytes[g + 16]; // x1 = x0
  bytes[g + 19] = bytes[g + 17]; // y1 = y0
  bytes[g + 23] = 0x80;
  Table t;
  ASSERT_TRUE(parse(bytes, t));
  const FontRecord &f = t.t[0];
  if (f.hasKerning)
    EXPECT_EQ(f.getGlyph('B').flags, 0x80 | 127);
  else
    EXPECT_EQ(f.getGlyph('B').flags, 127);
  // The space glyph runs from the pen along the baseline over its advance.
  const GlyphRecord &sp = f.glyphs[f.charToGlyph[32]];
  EXPECT_EQ(uint8_t(f.glyphOfsX + sp.x0), 0);
  EXPECT_EQ(int(uint8_t(sp.x1 + f.glyphOfsX)), sp.advance);
  EXPECT_EQ(uint8_t(sp.y0 + f.glyphOfsY), 0);
  // Caps height is the box height of 'A'.
  const GlyphRecord &A = f.getGlyph('A');
  EXPECT_EQ(f.capsHt, A.y1 - A.y0);
  EXPECT_GT(f.capsHt, 5);
  // Codes outside every page give glyph 0.
  EXPECT_EQ(f.glyphIndex(0x1234), 0);
  EXPECT_EQ(f.glyphIndex('z'), 0); // 32-90 only
}

TEST(FontFiles, DamagedFilesAreSkippedWithAReason)
{
  const std::vector<uint8_t> good = small_file();
  const size_t body = 12; // magic, count, then the first body's size
  auto body_field = [&](std::vector<uint8_t> &v, int ofs, int32_t val) { wr<int32_t>(v, body + size_t(ofs), val); };
  int32_t S = rd<int32_t>(good, 8);
  struct Case
  {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> damage;
  } cases[] = {
    {"cut after the header", [](std::vector<uint8_t> &v) { v.resize(8); }},
    {"cut inside the body", [](std::vector<uint8_t> &v) { v.resize(300); }},
    {"cut inside the textures", [](std::vector<uint8_t> &v) { v.erase(v.end() - 200, v.end()); }},
    {"body size beyond the file", [](std::vector<uint8_t> &v) { wr<int32_t>(v, 8, int32_t(v.size())); }},
    {"body smaller than its head", [](std::vector<uint8_t> &v) { wr<int32_t>(v, 8, 100); }},
    {"font count huge", [](std::vector<uint8_t> &v) { wr<int32_t>(v, 4, 1 << 30); }},
    {"glyph count 0", [&](std::vector<uint8_t> &v) { body_field(v, FH_GLYPH_COUNT, 0); }},
    {"glyph count past the data", [&](std::vector<uint8_t> &v) { body_field(v, FH_GLYPH_COUNT, S); }},
    {"glyph offset negative", [&](std::vector<uint8_t> &v) { body_field(v, FH_GLYPH_OFS, -24); }},
    {"glyph offset misaligned", [&](std::vector<uint8_t> &v) { body_field(v, FH_GLYPH_OFS, 641); }},
    {"code page count 300", [&](std::vector<uint8_t> &v) { body_field(v, FH_CODEPAGE_COUNT, 300); }},
    {"code page table past the data", [&](std::vector<uint8_t> &v) { body_field(v, FH_CODEPAGE_OFS, S - 8); }},
    {"texture slots past the data", [&](std::vector<uint8_t> &v) { body_field(v, FH_TEXSLOT_COUNT, 200); }},
    {"name outside", [&](std::vector<uint8_t> &v) { body_field(v, FH_NAME_OFS, S); }},
    {"kerning pairs past the data",
      [&](std::vector<uint8_t> &v) {
        wr<uint32_t>(v, body + FH_HAS_KERNING, 1);
        body_field(v, FH_PAIR_KERN_COUNT, S);
      }},
    {"kerning index of the wrong length",
      [&](std::vector<uint8_t> &v) {
        wr<uint32_t>(v, body + FH_HAS_KERNING, 1);
        body_field(v, FH_KERN_INDEX_COUNT, 3);
      }},
    {"unknown magic", [](std::vector<uint8_t> &v) { v[3] = '9'; }},
    {"the version as a digit character", [](std::vector<uint8_t> &v) { v[3] = '6'; }},
  };
  for (const Case &c : cases)
  {
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    Table t;
    std::string why;
    EXPECT_FALSE(parse(bad, t, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
    EXPECT_EQ(t.t.size(), 0) << c.what;
  }
  // A code page whose entries lie outside the data, and one whose range passes 255.
  Table probe;
  ASSERT_TRUE(parse(good, probe));
  size_t cp = body + size_t(rd<int32_t>(good, body + FH_CODEPAGE_OFS));
  for (int variant = 0; variant < 3; variant++)
  {
    std::vector<uint8_t> bad = good;
    if (variant == 0)
      wr<int32_t>(bad, cp, S - 2);
    else if (variant == 1)
      wr<int32_t>(bad, cp + 12, 300);
    else
      wr<int32_t>(bad, cp + 8, -1);
    Table t;
    EXPECT_FALSE(parse(bad, t)) << variant;
  }
  // Tables written in place may not share bytes: a page's entries over the glyph table, the
  // texture slots over the code page table, the name inside the glyphs (each once let a write
  // through one table change another after it was checked).
  {
    int32_t glyph_ofs = rd<int32_t>(good, body + FH_GLYPH_OFS);
    int32_t cp_ofs = rd<int32_t>(good, body + FH_CODEPAGE_OFS);
    for (int variant = 0; variant < 3; variant++)
    {
      std::vector<uint8_t> bad = good;
      if (variant == 0)
        wr<int32_t>(bad, cp, glyph_ofs + 24);
      else if (variant == 1)
      {
        body_field(bad, FH_TEXSLOT_OFS, cp_ofs);
        body_field(bad, FH_TEXSLOT_COUNT, 1);
      }
      else
      {
        body_field(bad, FH_NAME_OFS, glyph_ofs + 24 * 3);
        bad[body + size_t(glyph_ofs) + 24 * 3 + 5] = 0; // a terminator inside the glyph
      }
      Table t;
      std::string why;
      EXPECT_FALSE(parse(bad, t, &why)) << variant;
      EXPECT_NE(why.find("overlap"), std::string::npos) << variant << ": " << why;
    }
  }
  // A missing page (negative offset) keeps no range: a wild first code in its record is
  // never used in a lookup (it once overflowed the index arithmetic).
  for (int32_t first : {INT32_MIN + 60, INT32_MAX, -1, 300})
  {
    std::vector<uint8_t> odd = good;
    wr<int32_t>(odd, cp, -1);
    wr<int32_t>(odd, cp + 8, first);
    wr<int32_t>(odd, cp + 12, 7);
    Table t;
    ASSERT_TRUE(parse(odd, t)) << first;
    for (uint32_t c = 0; c < 0x200; c++)
      EXPECT_EQ(t.t[0].glyphIndex(c), 0) << first << " " << c;
    EXPECT_EQ(t.t[0].codePages[0].first, 0);
    EXPECT_EQ(t.t[0].codePages[0].count, 0);
  }
  // A glyph index past the table in a code page is read as glyph 0, not followed.
  {
    std::vector<uint8_t> odd = good;
    size_t arr = body + size_t(rd<int32_t>(good, cp));
    wr<uint16_t>(odd, arr + 2 * ('A' - rd<int32_t>(good, cp + 8)), 60000);
    Table t;
    ASSERT_TRUE(parse(odd, t));
    EXPECT_EQ(t.t[0].glyphIndex('A'), 0);
  }
}

// The file written field by field loads, with its missing page, wherever its tables lie inside
// the data; tables that leave the data or share bytes are refused.
TEST(FontFiles, AHandWrittenFileLoadsWhereverItsTablesLieInside)
{
  for (int version : {5, 6})
    for (bool texture : {false, true})
    {
      SCOPED_TRACE(testing::Message() << "version " << version << (texture ? " with a texture" : ""));
      std::vector<uint8_t> bytes = hand_file({version, texture});
      Table t;
      std::string why;
      ASSERT_TRUE(parse(bytes, t, &why)) << why;
      ASSERT_EQ(t.t.size(), 1);
      expect_hand_lookups(t.t[0]);
      EXPECT_EQ(t.t[0].codePages[1].glyphIdx, nullptr);
      EXPECT_EQ(t.t[0].staticTexSlotCount, texture ? 1 : 0);
      if (texture)
      {
        EXPECT_NE(t.t[0].texSlots[0].tex, nullptr);
        EXPECT_NE(t.t[0].texSlots[0].texId, BAD_TEXTUREID);
      }
    }

  // Where the code page table may lie (the pages' entries stay at 1076 to 1108).
  struct Case
  {
    int32_t ofs, count;
    const char *refusal; // null: loads
  } cases[] = {
    {1028, 3, nullptr}, {1028, 2, nullptr}, // page 2 then lies beyond the table: its codes have no glyph
    {1028, 0, nullptr},                     // no pages at all
    {1030, 3, "code page table"},           // not on a 4-byte boundary
    {1100, 3, "code page table"},           // runs out of the data
    {1096, 3, "code page table"}, {-16, 3, "code page table"}, {1076, 3, "code page table"},
    {1028, 4, "code page"}, // its fourth record is the first page's entries
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << "offset " << c.ofs << ", count " << c.count);
    Table t;
    std::string why;
    bool ok = parse(hand_file({5, false, c.ofs, c.count}), t, &why);
    EXPECT_EQ(ok, c.refusal == nullptr) << why;
    if (c.refusal)
    {
      EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    }
    else if (ok)
    {
      EXPECT_EQ(t.t[0].glyphIndex('C'), c.count > 0 ? 3 : 0);
      EXPECT_EQ(t.t[0].glyphIndex(0x211), c.count > 2 ? 9 : 0);
    }
  }

  // From a file on disk: discarded and fetched back, the tables are the same.
  VxTempDir dir;
  fonttest::write_file(dir / "hand.bin", hand_file({5, true}));
  Table t;
  ASSERT_EQ(load_font_file(t.t, (dir / "hand").c_str(), 1080), 1);
  discard_font_data(t.t[0]);
  ASSERT_EQ(t.t[0].glyphs, nullptr);
  ASSERT_TRUE(fetch_font_data(t.t[0]));
  expect_hand_lookups(t.t[0]);
  EXPECT_NE(t.t[0].texSlots[0].tex, nullptr);
}

TEST(FontFiles, EveryDamagedByteIsSurvived)
{
  const std::vector<uint8_t> good = fonttest::make({font("m", fonttest::sans, 9, "65-70")}, 6);
  int refused = 0;
  for (size_t i = 0; i < good.size(); i += (i < 1200 ? 1 : 97))
    for (uint8_t x : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)})
    {
      std::vector<uint8_t> bad = good;
      bad[i] ^= x;
      Table t;
      if (!parse(bad, t))
        refused++;
      for (int64_t f = 0; f < t.t.size(); f++)
        for (uint32_t c = 0; c < 0x300; c++)
          (void)t.t[f].getKernedAdvance(t.t[f].glyphIndex(c), 'B');
    }
  EXPECT_GT(refused, 0);
}

namespace
{
std::vector<std::string> not_found;
void note_not_found(const char *name) { not_found.push_back(name); }
} // namespace

TEST(FontFiles, AMissingOrDamagedFileIsLoggedAndAddsNothing)
{
  VxTempDir dir;
  Table t;
  VxLogCapture log;
  // A missing file: told to the kernel's missing-file hook with its base path when one is set,
  // and only then logged.
  ASSERT_EQ(file_not_found_hook, nullptr);
  EXPECT_EQ(load_font_file(t.t, (dir / "none").c_str(), 1080), 0);
  EXPECT_EQ(log.count("cannot find font file"), 0);
  not_found.clear();
  file_not_found_hook = &note_not_found;
  EXPECT_EQ(load_font_file(t.t, (dir / "none").c_str(), 1080), 0);
  file_not_found_hook = nullptr;
  EXPECT_EQ(not_found, std::vector<std::string>{dir / "none"});
  EXPECT_EQ(log.count("cannot find font file for: <" + (dir / "none") + ">, h=1080"), 1);
  for (const CapturedLine &l : log.lines())
  {
    if (l.text.find("cannot find font file") != std::string::npos)
    {
      EXPECT_EQ(l.value, uint32_t(LOGLEVEL_DEBUG));
    }
  }
  // A file that is there: the hook is not called.
  fonttest::write_file(dir / "there.bin", small_file());
  not_found.clear();
  file_not_found_hook = &note_not_found;
  EXPECT_EQ(load_font_file(t.t, (dir / "there").c_str(), 1080), 1);
  file_not_found_hook = nullptr;
  EXPECT_TRUE(not_found.empty());
  free_font_record(t.t[0]);
  t.t.clear();

  // Another file under the name (here a font binary with its version as a digit, as older
  // writers made it): ignored with a debug line, not reported as damaged.
  std::vector<uint8_t> digit = small_file();
  digit[3] = '6';
  fonttest::write_file(dir / "digit.bin", digit);
  EXPECT_EQ(load_font_file(t.t, (dir / "digit").c_str(), 1080), 0);
  EXPECT_EQ(log.count("digit.bin> is not a font binary (magic 36424656): ignored"), 1);
  EXPECT_EQ(log.count("digit.bin> skipped"), 0);
  dir.write("tiny.bin", "VFB6");
  EXPECT_EQ(load_font_file(t.t, (dir / "tiny").c_str(), 1080), 0);
  EXPECT_EQ(log.count("bad font file size 4"), 1);
  std::vector<uint8_t> bad = small_file();
  bad.resize(bad.size() / 2);
  fonttest::write_file(dir / "half.bin", bad);
  EXPECT_EQ(load_font_file(t.t, (dir / "half").c_str(), 1080), 0);
  EXPECT_EQ(log.count("bad font file <" + (dir / "half.bin") + "> skipped"), 1);
  EXPECT_EQ(t.t.size(), 0);
}

// What the log says of a file that gives no fonts reaches the caller as an error value too, and
// stays as the font set's last error (as it does when the font set's start-up loads the file).
TEST(FontFiles, AFileThatGivesNoFontsSaysWhy)
{
  VxTempDir dir;
  std::vector<uint8_t> digit = small_file(), half = small_file();
  digit[3] = '6';
  half.resize(half.size() / 2);
  fonttest::write_file(dir / "digit.bin", digit);
  fonttest::write_file(dir / "half.bin", half);
  fonttest::write_file(dir / "good.bin", small_file());
  dir.write("tiny.bin", "VFB6");
  struct Case
  {
    const char *base;
    int code;
    std::string text;
  } cases[] = {
    {"none", LOAD_ERR_NOT_FOUND, "cannot find font file for: <" + (dir / "none") + ">, h=1080"},
    {"digit", LOAD_ERR_DAMAGED, "font file <" + (dir / "digit.bin") + "> is not a font binary (magic 36424656): ignored"},
    {"tiny", LOAD_ERR_DAMAGED, "bad font file size 4: <" + (dir / "tiny") + ">, h=1080"},
    {"half", LOAD_ERR_DAMAGED, "bad font file <" + (dir / "half.bin") + "> skipped: "},
  };
  for (const Case &c : cases)
  {
    Table t;
    LoadError err;
    clear_last_font_error();
    EXPECT_EQ(load_font_file(t.t, (dir / c.base).c_str(), 1080, &err), 0) << c.base;
    EXPECT_EQ(err.code, c.code) << c.base << ": " << err.text.str();
    EXPECT_EQ(std::string(err.text.str()).substr(0, c.text.size()), c.text) << c.base;
    EXPECT_EQ(get_last_font_error().code, c.code) << c.base;
    EXPECT_STREQ(get_last_font_error().text.str(), err.text.str()) << c.base;
  }
  // The cut file's reason is the parser's own, after the log line's words.
  LoadError err;
  Table t;
  load_font_file(t.t, (dir / "half").c_str(), 1080, &err);
  const char *reason = strstr(err.text.str(), "skipped: ");
  ASSERT_NE(reason, nullptr) << err.text.str();
  EXPECT_GT(strlen(reason), strlen("skipped: ") + 8) << err.text.str();
  // A good file clears the caller's error and leaves the last one as it was.
  EXPECT_EQ(load_font_file(t.t, (dir / "good").c_str(), 1080, &err), 1);
  EXPECT_TRUE(err.ok()) << err.text.str();
  EXPECT_EQ(get_last_font_error().code, LOAD_ERR_DAMAGED);

  // Through the font set's start-up, which passes no error value of its own.
  term_fonts();
  clear_last_font_error();
  DataBlock blk;
  std::string text = "fontbins{\nok:t=\"" + (dir / "good") + "\"\nbad:t=\"" + (dir / "half") + "\"\n}\n";
  ASSERT_TRUE(blk.loadFromText(text.c_str(), int(text.size()), "fonts"));
  init_fonts(blk);
  EXPECT_EQ(get_font_count(), 1);
  EXPECT_EQ(get_last_font_error().code, LOAD_ERR_DAMAGED);
  EXPECT_NE(strstr(get_last_font_error().text.str(), (dir / "half.bin").c_str()), nullptr);
  term_fonts();
}

TEST(FontFiles, FontsOfAFileShareTexturesAndOnlyTheFirstReleasesThem)
{
  VxTempDir dir;
  fonttest::write_file(dir / "two.bin",
    fonttest::make({font("one", fonttest::sans, 12, "32-126"), font("two", fonttest::serif, 16, "32-126")}, 6));
  Tab<FontRecord> t;
  ASSERT_EQ(load_font_file(t, (dir / "two").c_str(), 720), 2);
  ASSERT_EQ(t[0].staticTexSlotCount, 1);
  EXPECT_EQ(t[0].texSlots[0].tex, t[1].texSlots[0].tex);
  EXPECT_EQ(t[0].texSlots[0].texId, t[1].texSlots[0].texId);
  EXPECT_NE(t[0].texSlots[0].tex, nullptr);
  TextureId id = t[0].texSlots[0].texId;
  EXPECT_STREQ(get_managed_texture_name(id), (dir / "two@0").c_str());
  EXPECT_TRUE(t[0].ownsTextures);
  EXPECT_FALSE(t[1].ownsTextures);
  EXPECT_FALSE(t[0].resSpecific);
  free_font_record(t[1]);
  EXPECT_NE(get_managed_texture_name(id), nullptr);
  free_font_record(t[0]);
  EXPECT_EQ(get_managed_texture_name(id), nullptr);
}

namespace
{
// Grows a font body's data to S bytes (zeros at its end): a bigger body of the same font.
std::vector<uint8_t> with_body_size(const std::vector<uint8_t> &file, uint32_t S)
{
  std::vector<uint8_t> v = file;
  uint32_t old = rd<uint32_t>(v, 8);
  if (S <= old)
    return v;
  wr<uint32_t>(v, 8, S);
  v.insert(v.begin() + 12 + old, size_t(S - old), uint8_t(0));
  return v;
}
} // namespace

TEST(FontFiles, MoreThan128KOfFontDataIsDiscardedAndFetchedBack)
{
  VxTempDir dir;
  std::vector<uint8_t> base = fonttest::make({font("big", fonttest::sans, 12, "32-126")}, 6);
  struct Case
  {
    uint32_t S;
    bool discarded;
  } cases[] = {{131072, false}, {131073, true}};
  for (const Case &c : cases)
  {
    std::string name = "big" + std::to_string(c.S);
    fonttest::write_file(dir / (name + ".bin"), with_body_size(base, c.S));
    Tab<FontRecord> t;
    VxLogCapture log;
    ASSERT_EQ(load_font_file(t, (dir / name).c_str(), 1080), 1);
    EXPECT_EQ(t[0].dataBlob == nullptr, c.discarded) << c.S;
    EXPECT_STREQ(t[0].name, "big");
    EXPECT_EQ(t[0].fontHt, 12);
    if (c.discarded)
    {
      EXPECT_EQ(log.count("discarded font big"), 1);
      BaseTexture *tex = t[0].savedTexSlots[0].tex;
      ASSERT_TRUE(fetch_font_data(t[0]));
      EXPECT_EQ(log.count("fetched font big"), 1);
      ASSERT_NE(t[0].glyphs, nullptr);
      Table ref;
      ASSERT_TRUE(parse(base, ref));
      EXPECT_EQ(t[0].getGlyph('A').advance, ref.t[0].getGlyph('A').advance);
      EXPECT_EQ(t[0].glyphCount, ref.t[0].glyphCount);
      EXPECT_EQ(t[0].texSlots[0].tex, tex);
      discard_font_data(t[0]);
      EXPECT_EQ(t[0].glyphs, nullptr);
      EXPECT_EQ(t[0].ascent, ref.t[0].ascent); // metrics stay while discarded
    }
    free_font_record(t[0]);
  }
}

namespace
{
// Grows each font body of an uncompressed file to the size given (zeros at its end).
std::vector<uint8_t> with_body_sizes(const std::vector<uint8_t> &file, const std::vector<uint32_t> &sizes)
{
  std::vector<uint8_t> v = file;
  size_t pos = 8;
  for (uint32_t S : sizes)
  {
    uint32_t old = rd<uint32_t>(v, pos);
    EXPECT_LE(old, S);
    wr<uint32_t>(v, pos, S);
    v.insert(v.begin() + ptrdiff_t(pos + 4 + old), size_t(S - old), uint8_t(0));
    pos += 4 + S;
  }
  return v;
}
} // namespace

// The limit is on the sum of the file's bodies: two fonts of 65,536 bytes stay, one byte more
// in the second and both go at once (and come back on first use).
TEST(FontFiles, TheResidentLimitCountsEveryFontOfTheFile)
{
  VxTempDir dir;
  const std::vector<uint8_t> base =
    fonttest::make({font("one", fonttest::sans, 12, "32-126"), font("two", fonttest::serif, 16, "32-126")}, 6);
  Table ref;
  ASSERT_TRUE(parse(base, ref));
  struct Case
  {
    uint32_t first, second;
    bool discarded;
  } cases[] = {{65536, 65536, false}, {65536, 65537, true}, {131072 - 8192, 8192, false}, {8192, 131073 - 8192, true}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.first << " + " << c.second);
    std::string name = "pair" + std::to_string(c.first) + "_" + std::to_string(c.second);
    fonttest::write_file(dir / (name + ".bin"), with_body_sizes(base, {c.first, c.second}));
    Table t;
    VxLogCapture log;
    ASSERT_EQ(load_font_file(t.t, (dir / name).c_str(), 1080), 2);
    for (int i = 0; i < 2; i++)
    {
      FontRecord &f = t.t[i];
      const char *fname = i ? "two" : "one";
      EXPECT_EQ(f.dataBlob == nullptr, c.discarded) << fname;
      EXPECT_EQ(f.glyphs == nullptr, c.discarded) << fname;
      EXPECT_EQ(log.count(std::string("discarded font ") + fname + " ("), c.discarded ? 1 : 0) << fname;
      EXPECT_STREQ(f.name, fname);
      EXPECT_EQ(f.fontHt, ref.t[i].fontHt);
      EXPECT_EQ(f.lineHt, ref.t[i].lineHt);
      if (c.discarded)
      {
        ASSERT_TRUE(fetch_font_data(f)) << fname;
        EXPECT_EQ(log.count(std::string("fetched font ") + fname + " ("), 1);
      }
      EXPECT_EQ(f.getGlyph('W').advance, ref.t[i].getGlyph('W').advance) << fname;
      EXPECT_EQ(f.fileBodySize, i ? c.second : c.first);
    }
    EXPECT_EQ(log.count("(total dump(s) size " + std::to_string((c.first + c.second) >> 10) + "K)"), 1);
  }

  // Through the font set's start-up: both fonts of the file over the limit wait for first use.
  DataBlock blk;
  std::string text = "fontbins{\nf:t=\"" + (dir / "pair65536_65537") + "\"\n}\n";
  ASSERT_TRUE(blk.loadFromText(text.c_str(), int(text.size()), "fonts"));
  init_fonts(blk);
  ASSERT_EQ(get_font_count(), 2);
  EXPECT_EQ(probe::font_record(0)->dataBlob, nullptr);
  EXPECT_EQ(probe::font_record(1)->dataBlob, nullptr);
  EXPECT_EQ(get_font_line_height(1), ref.t[1].lineHt);
  EXPECT_EQ(get_font_id("two"), 1);
  ASSERT_NE(get_font(1), nullptr);
  EXPECT_NE(probe::font_record(1)->dataBlob, nullptr) << "fetched on first use";
  EXPECT_EQ(probe::font_record(0)->dataBlob, nullptr);
  term_fonts();
}

TEST(FontFiles, AReplacedFileIsReadAgainNotAtTheOldOffset)
{
  VxTempDir dir;
  std::string path = dir / "swap.bin";
  // Two fonts, the first big enough that the file is discarded at once.
  std::vector<uint8_t> a =
    fonttest::make({font("first", fonttest::sans, 12, "32-126", "0x100-0x24F:0x370-0x3FF:0x400-0x52F"),
                     font("second", fonttest::sans, 20, "32-126")},
      6);
  std::vector<uint8_t> b = fonttest::make(
    {font("first", fonttest::sans, 12, "32-126", "0x100-0x17F"), font("second", fonttest::serif, 30, "32-126")}, 6);
  ASSERT_NE(a.size(), b.size());
  fonttest::write_file(path, a);
  // A padded variant of a keeps it above the resident limit whatever the glyph count.
  std::vector<uint8_t> a_big = with_body_size(a, rd<uint32_t>(a, 8) + 140000);
  fonttest::write_file(path, a_big);
  Tab<FontRecord> t;
  ASSERT_EQ(load_font_file(t, (dir / "swap").c_str(), 1080), 2);
  ASSERT_EQ(t[1].dataBlob, nullptr);
  // Same file: read at the offset.
  ASSERT_TRUE(fetch_font_data(t[1]));
  EXPECT_EQ(t[1].fontHt, 20);
  int adv20 = t[1].getGlyph('W').advance;
  discard_font_data(t[1]);
  // Replaced by another file: the second font's body now starts elsewhere.
  std::vector<uint8_t> b_big = with_body_size(b, rd<uint32_t>(b, 8) + 150000);
  fonttest::write_file(path, b_big);
  utimbuf ut{0, 2000000000};
  ASSERT_EQ(utime(path.c_str(), &ut), 0);
  VxLogCapture log;
  ASSERT_TRUE(fetch_font_data(t[1]));
  EXPECT_EQ(log.count("changed since it was loaded"), 1);
  EXPECT_EQ(t[1].fontHt, 30);
  EXPECT_STREQ(t[1].name, "second");
  EXPECT_NE(t[1].getGlyph('W').advance, adv20);
  // Replaced by garbage of the same size and time: refused, the font keeps no data.
  discard_font_data(t[1]);
  std::vector<uint8_t> junk(b_big.size(), 0x5A);
  fonttest::write_file(path, junk);
  ASSERT_EQ(utime(path.c_str(), &ut), 0);
  EXPECT_FALSE(fetch_font_data(t[1]));
  EXPECT_EQ(t[1].glyphs, nullptr);
  free_font_record(t[1]);
  free_font_record(t[0]);
}
