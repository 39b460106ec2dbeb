// Elements drawn by the real 2D renderer on offscreen GL with the launcher's fonts, into an
// image through draw_scene_rgba, and compared with the image that guiReference.py (numpy and
// FreeType, tools/guiSnapshot) rasterises on its own from a scene description this test
// writes from the elements' rectangles and the rules of each element: a background with its
// border, a half-transparent background, a line of text, a nine-slice picture and a
// progress fill.
#include <vxGUI/vxGuiElemProgress.h>
#include <vxGUI/vxGuiElemText.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiSceneImage.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <guiTestKit.h>
#include <vxTempDir.h>
#include <vxTestVideo.h>

#include <3d/vx_baseTexture.h>
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_picMgr.h>
#include <3d/vx_texMgr.h>
#include <gui/vx_fonts.h>
#include <gui/vx_guiDriverMaterial.h>
#include <gui/vx_stdGuiRender.h>
#include <gui/vx_textMetrics.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_vromfsLoad.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_vromfs.h>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <math.h>
#include <sstream>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

using namespace vxgui;
using vxgui_test::set_own;

namespace
{
const std::string reference = std::string(VX_SOURCE_ROOT) + "/tools/guiSnapshot/guiReference.py";

// The video, the renderer with the driver-level GUI material, the launcher's fonts for a
// 1080-line screen, the picture manager with an 8 x 8 point-sampled checker as "test/checker".
class PixelEnv : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ok = vxtest::start_test_video("video{resolution:t=\"320 x 240\"; vsync:b=no}", "gui element pixels");
    if (!ok)
      return fail(std::string("video: ") + d3d::get_last_error());
    init_managed_textures();
    if (!(ok = StdGuiRender::install_gui_driver_materials()))
      return fail("the GUI material");
    StdGuiRender::init_render();
    std::string path = std::string(VX_BINARY_ROOT) + "/launcher/Resources/launcher.vromfs.bin";
    image = load_vromfs_dump(path.c_str(), default_allocator);
    if (!(ok = image != nullptr))
      return fail("no launcher image " + path);
    add_vromfs(image);
    DataBlock fonts("rivova/fonts.blk");
    StdGuiRender::set_font_screen_size_hook([](int &w, int &h) { w = 1920, h = 1080; });
    StdGuiRender::init_fonts(fonts);
    StdGuiRender::set_utf8_mode(true);
    PictureManager::init(nullptr);
    // The texture data: a word of two 16-bit sizes, then the texels.
    uint32_t img[1 + 64];
    const uint16_t sizes[2] = {8, 8};
    memcpy(img, sizes, sizeof(sizes));
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++)
        img[1 + y * 8 + x] = ((x + y) & 1) ? 0xFF2040C0u : 0xFFFFFFFFu;
    checker = d3d::create_tex(img, 8, 8, TEXFMT_A8R8G8B8, 1, "test/checker");
    if (!(ok = checker != nullptr))
      return fail("the checker texture");
    checker->texfilter(TEXFILTER_POINT);
    checker->texaddr(TEXADDR_CLAMP);
    checkerPic = PictureManager::add_picture(checker, "test/checker", false);
    register_prop_names();
    register_std_gui_factory();
  }
  void TearDown() override
  {
    PictureManager::release();
    if (checker)
      checker->destroy();
    StdGuiRender::term_render();
    StdGuiRender::term_fonts();
    StdGuiRender::set_font_screen_size_hook(nullptr);
    if (image)
    {
      remove_vromfs(image);
      default_allocator->free(image);
    }
    StdGuiRender::release_gui_driver_materials();
    d3d::unlock_main_context();
    d3d::release_driver();
  }
  void fail(const std::string &why)
  {
    ok = false;
    error = why;
  }
  static bool ok;
  static std::string error;
  VromfsImage *image = nullptr;
  BaseTexture *checker = nullptr;
  PictureId checkerPic = BAD_PICTUREID;
};
bool PixelEnv::ok = false;
std::string PixelEnv::error;
::testing::Environment *const pixel_env = ::testing::AddGlobalTestEnvironment(new PixelEnv);

std::string read_file(const std::string &path)
{
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The image as a PNG (Pillow), then the reference's comparison; its report on a difference.
::testing::AssertionResult matches_reference(const Tab<uint8_t> &rgba, int w, int h, const std::string &scene)
{
  VxTempDir tmp;
  tmp.write("expected.scene", scene);
  std::string raw = tmp / "actual.rgba";
  {
    std::ofstream f(raw, std::ios::binary);
    f.write(reinterpret_cast<const char *>(rgba.data()), std::streamsize(rgba.size()));
  }
  std::string png = tmp / "actual.png", report = tmp / "report.txt";
  std::string cmd = "/usr/bin/python3 -c \"import sys; from PIL import Image; Image.frombytes('RGBA', (" +
                    std::to_string(w) + ", " + std::to_string(h) +
                    "), open(sys.argv[1], 'rb').read()).save(sys.argv[2])\" " + raw + " " + png + " && /usr/bin/python3 " +
                    reference + " " + (tmp / "expected.scene") + " " + png + " --out " + (tmp / "reference.png") + " > " +
                    report + " 2>&1";
  if (system(cmd.c_str()) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << read_file(report) << "\nscene:\n" << scene;
}

std::string hex(E3DCOLOR c)
{
  char b[16];
  snprintf(b, sizeof(b), "%08x", c.u);
  return b;
}
std::string num(float v)
{
  char b[32];
  snprintf(b, sizeof(b), "%g", v);
  return b;
}
std::string rect(const char *cmd, float x0, float y0, float x1, float y1)
{
  return std::string(cmd) + " " + num(x0) + " " + num(y0) + " " + num(x1) + " " + num(y1);
}

struct Scene
{
  Scene(int w, int h)
  {
    DataBlock settings;
    settings.setInt("rootW", w);
    settings.setInt("rootH", h);
    scene = new ObjScene(&settings, 1 << 16);
    scene->resetRoot();
  }
  ~Scene() { delete scene; }
  Object *add(std::initializer_list<vxgui_test::PropText> props)
  {
    Object *o = scene->createObject(scene->root);
    set_own(o, props);
    scene->insertChild(scene->root, o, -1);
    scene->flags |= SF_CHANGED;
    return o;
  }
  ObjScene *scene;
};
} // namespace

TEST(GuiElemPixels, ElementsMatchTheReference)
{
  ASSERT_TRUE(PixelEnv::ok) << PixelEnv::error;
  const int W = 240, H = 120;
  Scene s(W, H);
  Object *panel = s.add({{"position", "absolute"}, {"pos", "10, 10"}, {"size", "60, 30"}, {"background-color", "#FF305070"},
    {"border", "yes"}, {"border-color", "#FFFFE000"}});
  Object *faded = s.add({{"position", "absolute"}, {"pos", "80, 10"}, {"size", "40, 30"}, {"background-color", "#FFFF8040"},
    {"transparent", "50"}});
  Object *label = s.add({{"re-type", "text"}, {"position", "absolute"}, {"pos", "10, 50"}, {"size", "120, 24"},
    {"text", "Kalvorn"}, {"font", "normal"}, {"color", "#FFFFFFFF"}, {"text-align", "left"}, {"padding-left", "4"}});
  Object *nine = s.add({{"re-type", "9rect"}, {"position", "absolute"}, {"pos", "140, 10"}, {"size", "64, 48"},
    {"foreground-image", "test/checker"}, {"foreground-color", "#FFFFFFFF"}, {"foreground-repeat", "expand-svg"},
    {"foreground-position", "2"}});
  Object *bar = s.add({{"re-type", "progress"}, {"position", "absolute"}, {"pos", "140, 80"}, {"size", "90, 20"},
    {"padding", "5"}, {"background-color", "#FF404040"}, {"foreground-color", "#FF40C040"}});
  s.scene->recalcChanged();
  int dir = 1;
  float fill[2] = {0.5f, 1};
  ASSERT_TRUE(bar->re->elemCommand(ELEM_CMD_SET_FILL, &dir, fill));

  Tab<uint8_t> rgba;
  const char *err = nullptr;
  ASSERT_TRUE(draw_scene_rgba(*s.scene, W, H, E3DCOLOR(0xFF182030u), rgba, &err)) << err;

  // The expected image, from each element's rectangle and the rules it draws by.
  std::string ref = "size " + std::to_string(W) + " " + std::to_string(H) + "\nclear ff182030\ncompare rgba 3 0\n";
  IRenderElem *p = panel->re;
  ASSERT_EQ(std::vector<int>({p->x, p->y, p->w, p->h}), std::vector<int>({10, 10, 60, 30}));
  ref += "color ff305070\n" + rect("rect", 10, 10, 70, 40) + "\n";
  // The border one line outside: trunc(line scale) - offset 0.
  ref += "color ffffe000\n" + rect("frame", 9, 9, 71, 41) + " 1\n";
  // Half opacity halves every channel of the colour, alpha included.
  IRenderElem *f = faded->re;
  ref += "color " + hex(E3DCOLOR(255 * 50 / 100, 128 * 50 / 100, 64 * 50 / 100, 255 * 50 / 100)) + "\n" +
         rect("rect", float(f->x), float(f->y), float(f->x + f->w), float(f->y + f->h)) + "\n";
  // The text's pen: left at the padding, the line centred: top + (inner height - line
  // height) / 2 + the ascent (the text's box height), rounded; the heights are the renderer's
  // own for the font (TextLineIsCentredByTheFontsOwnMetrics holds them to FreeType's).
  IRenderElem *t = label->re;
  int font = StdGuiRender::get_font_id("normal");
  ASSERT_GE(font, 0);
  StdGuiRender::FontDrawParams fp;
  ASSERT_TRUE(fp.init(font));
  BBox2 box = StdGuiRender::get_str_bbox("Kalvorn", -1, fp);
  float th = float(int(box.width().y)), lh = float(StdGuiRender::get_font_line_height(font));
  int pen_y = int(floorf((float(t->h) - lh) * 0.5f + th + 0.5f));
  ref += "text normal " + std::to_string(t->x + 4) + " " + std::to_string(t->y + pen_y) + " ffffffff Kalvorn\n";
  // Nine pieces: 2-pixel corners and edges of the 8 x 8 checker, a quarter of its uv each side.
  IRenderElem *n = nine->re;
  float xs[4] = {float(n->x), float(n->x + 2), float(n->x + n->w - 2), float(n->x + n->w)};
  float ys[4] = {float(n->y), float(n->y + 2), float(n->y + n->h - 2), float(n->y + n->h)};
  float us[4] = {0, 0.25f, 0.75f, 1};
  ref += "checker 8 ffffffff ff2040c0\ncolor ffffffff\n";
  for (int c = 0; c < 3; c++)
    for (int k = 0; k < 3; k++)
      ref += rect("texrect", xs[c], ys[k], xs[c + 1], ys[k + 1]) + " " + num(us[c]) + " " + num(us[k]) + " " +
             num(us[c + 1]) + " " + num(us[k + 1]) + "\n";
  ref += "notexture\n";
  // The progress background, then half of its inner width filled.
  IRenderElem *b = bar->re;
  ref += "color ff404040\n" + rect("rect", float(b->x), float(b->y), float(b->x + 90), float(b->y + 20)) + "\n";
  ref += "color ff40c040\n" + rect("rect", float(b->x + 5), float(b->y + 5), float(b->x + 5 + 40), float(b->y + 15)) + "\n";
  EXPECT_TRUE(matches_reference(rgba, W, H, ref));
}

// The line of a text element sits in the middle of its padding box as FreeType measures the
// font the launcher's is made from (its CMakeLists.txt, for a 1080-line screen): the space
// above the line (the ascender over the baseline) equals the space below it (the line height
// on from there), within a pixel. Boxes of even and
// odd heights, uneven paddings, and every size of the launcher's fonts.
TEST(GuiElemPixels, TextLineIsCentredByTheFontsOwnMetrics)
{
  ASSERT_TRUE(PixelEnv::ok) << PixelEnv::error;
  struct Font
  {
    const char *name, *face;
    int px;
  };
  const Font fonts[] = {{"small", "DejaVuSans.ttf", 12}, {"normal", "DejaVuSans.ttf", 14}, {"medium", "DejaVuSans.ttf", 18},
    {"big", "DejaVuSans.ttf", 24}, {"bold", "DejaVuSans-Bold.ttf", 14}, {"mono", "DejaVuSansMono.ttf", 13}};
  struct Box
  {
    int height, top, bottom;
  };
  const Box boxes[] = {{36, 0, 0}, {37, 0, 0}, {64, 0, 0}, {42, 10, 2}, {30, 3, 9}, {24, 0, 0}};
  FT_Library ft = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&ft), 0);
  for (const Font &f : fonts)
  {
    FT_Face face = nullptr;
    std::string path = std::string("/usr/share/fonts/truetype/dejavu/") + f.face;
    ASSERT_EQ(FT_New_Face(ft, path.c_str(), 0, &face), 0) << path;
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(f.px)), 0);
    // The line as FreeType sets it: the ascender above the baseline, the line height in all.
    const float ascender = float(face->size->metrics.ascender) / 64.f;
    const float height = float(face->size->metrics.height) / 64.f;
    for (const Box &b : boxes)
    {
      SCOPED_TRACE(std::string(f.name) + " in a box " + std::to_string(b.height) + " high, paddings " +
                   std::to_string(b.top) + " and " + std::to_string(b.bottom));
      Scene s(200, 100);
      const std::string size = "150, " + std::to_string(b.height);
      Object *o = s.add({{"re-type", "text"}, {"position", "absolute"}, {"pos", "10, 7"}, {"size", size.c_str()},
        {"text", "Play Ág"}, {"font", f.name}, {"color", "#FFFFFFFF"}, {"padding-top", std::to_string(b.top).c_str()},
        {"padding-bottom", std::to_string(b.bottom).c_str()}});
      s.scene->recalcChanged();
      RendElemText *e = dynamic_cast<RendElemText *>(o->re);
      ASSERT_NE(e, nullptr);
      ASSERT_EQ(e->h, b.height);
      const float baseline = float(e->y + e->textOfs[1]);
      const float above = baseline - ascender - float(e->y + b.top);
      const float below = float(e->y + b.height - b.bottom) - (baseline - ascender + height);
      const int fid = StdGuiRender::get_font_id(f.name);
      EXPECT_NEAR(above, below, 2.0f) << "the line's top " << above << " px below the box's, its bottom " << below
                                      << " px above the box's; the renderer's ascent " << StdGuiRender::get_font_ascent(fid)
                                      << ", line height " << StdGuiRender::get_font_line_height(fid)
                                      << ", FreeType's ascender " << ascender << ", height " << height;
      EXPECT_NEAR(baseline, float(e->y + b.top) + (float(b.height - b.top - b.bottom) - height) / 2 + ascender, 1.0f);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(ft);
}

TEST(GuiElemPixels, SceneImageOrientationAndRefusals)
{
  ASSERT_TRUE(PixelEnv::ok) << PixelEnv::error;
  Scene s(8, 4);
  s.add({{"position", "absolute"}, {"pos", "0, 0"}, {"size", "1, 1"}, {"background-color", "#FFFF0000"}});
  s.add({{"position", "absolute"}, {"pos", "7, 3"}, {"size", "1, 1"}, {"background-color", "#FF0000FF"}});
  Tab<uint8_t> rgba;
  const char *err = nullptr;
  ASSERT_TRUE(draw_scene_rgba(*s.scene, 8, 4, E3DCOLOR(0xFF000000u), rgba, &err)) << err;
  ASSERT_EQ(rgba.size(), 8 * 4 * 4);
  auto px = [&](int x, int y) {
    const uint8_t *q = &rgba[(y * 8 + x) * 4];
    return uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
  };
  EXPECT_EQ(px(0, 0), 0xFF0000FFu) << "red at the top left, bytes in RGBA order";
  EXPECT_EQ(px(7, 3), 0x0000FFFFu);
  EXPECT_EQ(px(1, 0), 0x000000FFu);
  EXPECT_FALSE(draw_scene_rgba(*s.scene, 0, 4, E3DCOLOR(0), rgba, &err));
  EXPECT_STREQ(err, "image size out of range (1 to 8192 a side)");
}
