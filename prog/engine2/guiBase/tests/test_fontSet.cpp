// The font set: the screen height used to choose files, fontbins ranges with their alias
// blocks, alias rules, name lookup, the accessors' defaults and the one fatal case.
#include <gui/vx_fontFile.h>
#include <gui/vx_fonts.h>

#include <debug/vx_fatal.h>
#include <ioSys/vx_dataBlock.h>
#include <vxLogCapture.h>
#include <vxTempDir.h>

#include "support/fontTestEnv.h"

#include <gtest/gtest.h>

#include <string.h>

using namespace StdGuiRender;
using fonttest::font;

namespace
{
int screen_w = 1920, screen_h = 1080;
void fake_screen(int &w, int &h) { w = screen_w, h = screen_h; }

DataBlock blk_of(const std::string &text)
{
  DataBlock b;
  EXPECT_TRUE(b.loadFromText(text.c_str(), int(text.size()), "fonts.blk")) << text;
  return b;
}

class FontSet : public testing::Test
{
protected:
  VxTempDir dir;
  void SetUp() override
  {
    set_font_screen_size_hook(&fake_screen);
    fonttest::write_file(dir / "small.bin", fonttest::make({font("Small", fonttest::sans, 12, "32-126")}));
    fonttest::write_file(dir / "big.bin",
      fonttest::make({font("Big", fonttest::serif, 24, "32-126"), font("big2", fonttest::mono, 20, "32-126")}));
  }
  void TearDown() override
  {
    term_fonts();
    set_font_screen_size_hook(nullptr);
    screen_w = 1920, screen_h = 1080;
  }
  std::string p(const char *n) { return dir / n; }
};
} // namespace

TEST(FontHRes, WidthCapRules)
{
  struct Case
  {
    const char *blk;
    int w, h, want;
  } cases[] = {
    {"fontSizeByWidthCap:r=1.0", 5760, 1080, 1080}, // three monitors: 1920 >= 1080
    {"fontSizeByWidthCap:r=0.75", 1280, 1024, 960},
    {"fontSizeByWidthCap:r=0.75\nminFontSizeByWidthCap:i=960", 1280, 1024, 960},
    {"fontSizeByWidthCap:r=0.75\nminFontSizeByWidthCap:i=1000", 1280, 1024, 1024},
    {"", 5760, 1080, 1080},                                            // without the key the width is never divided
    {"", 800, 1080, 1080}, {"fontSizeByWidthCap:i=1", 800, 1080, 800}, // any type counts
  };
  for (const Case &c : cases)
    EXPECT_EQ(calc_font_hres(blk_of(c.blk), c.w, c.h), c.want) << c.blk << " " << c.w << "x" << c.h;
}

TEST_F(FontSet, HResRangeLoadsOrTakesTheAliasBlock)
{
  struct Case
  {
    int h;
    bool loaded;
    const char *alias_target; // what "Alt" names
  } cases[] = {{719, false, "small"}, {720, true, "Big"}, {1080, true, "Big"}, {1081, false, "big2"}};
  for (const Case &c : cases)
  {
    screen_h = c.h;
    std::string text = "fontbins{\n  f:t=\"" + p("small") + "\"\n  f:t=\"" + p("big") + "\"\n  \"" + p("big") +
                       "\"{\n    hResRange:ip2=720,1080\n    aliasForLowerRes{ Alt:t=\"small\" }\n"
                       "    aliasForHigherRes{ Alt:t=\"Small\" Other:t=\"small\" }\n  }\n}\n"
                       "alias{ Alt:t=\"big2\" Other:t=\"Big\" }\n";
    // Above the range big is skipped and its higher-res block names small for both names, except
    // that the first block holding a name wins: Alt -> Small there.
    VxLogCapture log;
    init_fonts(blk_of(text));
    EXPECT_EQ(get_font_id("Big") >= 0, c.loaded) << c.h;
    EXPECT_EQ(get_font_id("small"), 0);
    if (c.loaded)
    {
      EXPECT_EQ(get_font_id("Alt"), get_font_id("big2")) << c.h;
      EXPECT_EQ(get_font_id("Other"), get_font_id("Big"));
    }
    else
    {
      EXPECT_EQ(log.count("skip loading " + p("big") + " due to hRes=" + std::to_string(c.h)), 1);
      EXPECT_EQ(get_font_id("Alt"), 0) << c.h;
      // "Other" comes from the higher-res block above the range, else only from "alias", whose
      // target is not loaded.
      EXPECT_EQ(get_font_id("Other"), c.h > 1080 ? 0 : -1) << c.h;
    }
    (void)c.alias_target;
    term_fonts();
  }
}

TEST_F(FontSet, AliasRulesAndNameLookup)
{
  std::string text = "fontbins{ f:t=\"" + p("small") + "\" f:t=\"" + p("big") +
                     "\" }\n"
                     "alias{ Small:t=\"Big\" Head:t=\"big2\" HEAD2:t=\"Head\" Lost:t=\"missing\" }\n";
  VxLogCapture log;
  init_fonts(blk_of(text));
  ASSERT_EQ(get_font_count(), 3);
  EXPECT_EQ(get_font_id("small"), 0); // font names ignore case
  EXPECT_EQ(get_font_id("SMALL"), 0); // an alias named like a font is ignored silently
  EXPECT_EQ(log.count("alias <Small>"), 0);
  EXPECT_EQ(get_font_id("Head"), 2);
  EXPECT_EQ(get_font_id("head"), -1); // alias names are exact
  EXPECT_EQ(get_font_id("HEAD2"), 2); // an alias of an alias
  EXPECT_EQ(get_font_id("Lost"), -1);
  EXPECT_EQ(log.count("cannot alias virtual name <Lost> to non-existing font <missing>"), 1);
  EXPECT_EQ(log.count("alias <Head> to font_id=2 (big2)"), 1);
  EXPECT_STREQ(get_font_name(1), "Big");
  EXPECT_GT(get_font_line_height(1), get_font_line_height(0));
  EXPECT_EQ(get_font_nominal_height(0), 12.f);
  EXPECT_GT(get_font_cell_size(0).x, 0.f);
  EXPECT_EQ(get_font_cell_size(0).y, float(get_font_ascent(0)));
}

TEST_F(FontSet, TwoFontsDifferingOnlyInCaseGiveTheLowerId)
{
  fonttest::write_file(dir / "case.bin",
    fonttest::make({font("Name", fonttest::sans, 10, "65-70"), font("NAME", fonttest::sans, 11, "65-70")}));
  init_fonts(blk_of("fontbins{ f:t=\"" + p("case") + "\" }\n"));
  EXPECT_EQ(get_font_id("name"), 0);
  EXPECT_EQ(get_font_id("NAME"), 0);
}

TEST_F(FontSet, AccessorsOfUnknownIds)
{
  for (int id : {-1, 0, 5})
  {
    EXPECT_EQ(get_font(id), nullptr);
    EXPECT_EQ(get_font_name(id), nullptr);
    EXPECT_EQ(get_font_caps_height(id), 1);
    EXPECT_EQ(get_font_line_height(id), 0);
    EXPECT_EQ(get_font_ascent(id), 0);
    EXPECT_EQ(get_font_nominal_height(id), 0.f);
    EXPECT_EQ(get_font_cell_size(id), Point2(1, 1));
    EXPECT_FALSE(is_font_res_specific(id));
    FontDrawParams fp;
    EXPECT_FALSE(fp.init(id, 2, 3));
    EXPECT_EQ(fp.spacing, 2);
  }
}

TEST_F(FontSet, HeightSpecificFilesAreMarked)
{
  fonttest::write_file(dir / "hs.1080.bin", fonttest::make({font("hs", fonttest::sans, 10, "65-70")}));
  init_fonts(blk_of("fontbins{ f:t=\"" + p("hs") + "\" f:t=\"" + p("small") + "\" }\n"));
  EXPECT_TRUE(is_font_res_specific(get_font_id("hs")));
  EXPECT_FALSE(is_font_res_specific(get_font_id("small")));
}

TEST_F(FontSet, NoFontsFoundIsFatalOnlyWhenALoadWasTried)
{
  // Every entry out of range: nothing loaded, not fatal.
  init_fonts(blk_of("fontbins{ f:t=\"" + p("big") + "\" \"" + p("big") + "\"{\nhResRange:ip2=100,200\n}\n}\n"));
  EXPECT_EQ(get_font_count(), 0);
  term_fonts();
  // No fontbins block: "gui/system" for the height, an empty table is not fatal.
  init_fonts(blk_of("alias{ a:t=\"b\" }\n"));
  EXPECT_EQ(get_font_count(), 0);
  term_fonts();
  // A damaged file is skipped; the others load.
  fonttest::write_file(dir / "bad.bin", std::vector<uint8_t>(64, 0x56));
  init_fonts(blk_of("fontbins{ f:t=\"" + p("bad") + "\" f:t=\"" + p("small") + "\" }\n"));
  EXPECT_EQ(get_font_count(), 1);
  term_fonts();
  // The only entry is missing (or damaged): the configuration has no fonts at all.
  fatal_handler = [](const char *msg, const char *, const char *, int) {
    fprintf(stderr, "FATAL: %s\n", msg);
    return false;
  };
  for (const char *name : {"missing", "bad"})
    EXPECT_EXIT(init_fonts(blk_of("fontbins{ f:t=\"" + p(name) + "\" }\n")), testing::ExitedWithCode(1), "No fonts found.")
      << name;
  fatal_handler = nullptr;
}
