// The launcher's fonts as it finds them: its image (launcher.vromfs.bin, built with the
// launcher's content) mounted, "rivova/fonts.blk" loaded into the font set for two screen
// heights, the virtual names resolved, and a glyph outside the pre-rendered ranges rasterised
// from the face inside the image.
#include <gui/vx_dynFonts.h>
#include <gui/vx_fonts.h>
#include <gui/vx_textMetrics.h>

#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_vromfsLoad.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_vromfs.h>
#include <vxLogCapture.h>

#include "support/fontTestEnv.h"

#include <gtest/gtest.h>

using namespace StdGuiRender;

namespace
{
int screen_h = 1080;
void fake_screen(int &w, int &h) { w = 1920, h = screen_h; }
} // namespace

TEST(LauncherFonts, TheImagesFontsLoadForEachScreenHeight)
{
  const std::string image = std::string(VX_BINARY_ROOT) + "/launcher/Resources/launcher.vromfs.bin";
  VromfsImage *img = load_vromfs_dump(image.c_str(), default_allocator);
  ASSERT_NE(img, nullptr) << image;
  add_vromfs(img);
  set_font_screen_size_hook(&fake_screen);
  struct Case
  {
    int h;
    bool res_specific;
    int normal_px;
  } cases[] = {{1080, false, 14}, {1440, true, 18}, {2160, true, 28}, {720, false, 14}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.h);
    screen_h = c.h;
    DataBlock blk("rivova/fonts.blk");
    ASSERT_TRUE(blk.isValid());
    VxLogCapture log;
    init_fonts(blk);
    int normal = get_font_id("normal");
    ASSERT_GE(normal, 0);
    EXPECT_EQ(get_font_id("default"), normal);
    EXPECT_EQ(get_font_id("header"), get_font_id("big"));
    EXPECT_GE(get_font_id("console"), 0);
    EXPECT_EQ(get_font(normal)->fontHt, c.normal_px);
    EXPECT_EQ(is_font_res_specific(normal), c.res_specific);
    // Pre-rendered: Latin, Latin-1 and Cyrillic; Greek is rasterised from the image's face.
    FontRecord &f = *get_font(normal);
    for (uint32_t code : {uint32_t('A'), 0xE9u, 0x416u})
      EXPECT_LT(f.getGlyph(code).texIndex, f.staticTexSlotCount) << code;
    const GlyphRecord &omega = f.getGlyph(0x3A9);
    EXPECT_GE(omega.dynGroup(), 0);
    request_dyn_char(f, 0x3A9);
    update_dyn_fonts();
    EXPECT_LT(f.getGlyph(0x3A9).texIndex, f.texSlotCount);
    EXPECT_EQ(log.count("loaded font file <rivova/fonts/DejaVuSans.ttf>"), 1);
    term_fonts();
  }
  set_font_screen_size_hook(nullptr);
  remove_vromfs(img);
  default_allocator->free(img);
}
