// Pixel tests of the GUI renderer on real GL (offscreen): each scene is drawn with the renderer
// and compared with the image guiReference.py rasterises from the same scene on its own
// (numpy, FreeType for text), within the tolerance the scene's "compare" line gives; the same
// scene with the launcher's text, a picture and shapes shown in a real window under Xvfb and
// grabbed from the screen. Also the tool's own errors.
#include "guiScene.h"

#include <gui/vx_guiShader.h>

#include <vxTempDir.h>
#include <xvfbServer.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <tuple>
#include <unistd.h>

namespace
{
const std::string tool_dir = std::string(VX_SOURCE_ROOT) + "/tools/guiSnapshot";

class VideoEnv : public ::testing::Environment
{
public:
  void SetUp() override { ok = guisnap::start_video(err); }
  void TearDown() override { guisnap::stop_video(); }
  static bool ok;
  static std::string err;
};
bool VideoEnv::ok = false;
std::string VideoEnv::err;
::testing::Environment *const video_env = ::testing::AddGlobalTestEnvironment(new VideoEnv);

std::string read_file(const std::string &path)
{
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Draws the scene and runs the reference's comparison; the comparison's report on failure.
void check_scene(const std::string &name, bool driver_material)
{
  ASSERT_TRUE(VideoEnv::ok) << VideoEnv::err;
  std::string perr;
  ASSERT_TRUE(guisnap::select_material_path(driver_material, perr)) << perr;
  bool shader_set = StdGuiRender::get_gui_shader_system().new_material == StdGuiRender::shader_set_gui_system().new_material;
  ASSERT_EQ(shader_set, !driver_material) << "the materials come from the path asked for";
  std::string scene = tool_dir + "/scenes/" + name + ".scene";
  std::string text = read_file(scene);
  ASSERT_FALSE(text.empty()) << scene;
  guisnap::Image img;
  std::string err;
  ASSERT_TRUE(guisnap::render_scene(text, img, err)) << err;
  VxTempDir tmp;
  std::string actual = tmp / (name + ".png"), report = tmp / "report.txt";
  ASSERT_TRUE(guisnap::write_png(actual.c_str(), img, err)) << err;
  std::string cmd = "/usr/bin/python3 " + tool_dir + "/guiReference.py " + scene + " " + actual + " --out " +
                    (tmp / (name + ".ref.png")) + " > " + report + " 2>&1";
  int rc = system(cmd.c_str());
  EXPECT_EQ(rc, 0) << read_file(report);
}
} // namespace

// Every scene through the launcher's shader dump (the material path) and through the
// driver-level material the renderer's logic tests use.
class SceneMatchesReference : public ::testing::TestWithParam<std::tuple<const char *, bool>>
{};

TEST_P(SceneMatchesReference, WithinTolerance) { check_scene(std::get<0>(GetParam()), std::get<1>(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Scenes, SceneMatchesReference,
  ::testing::Combine(::testing::Values("rects", "lines", "clip", "textured", "roundrects", "roundframes", "roundtex",
                       "polygons", "aa", "text"),
    ::testing::Bool()),
  [](const ::testing::TestParamInfo<std::tuple<const char *, bool>> &i) {
    return std::string(std::get<0>(i.param)) + (std::get<1>(i.param) ? "_driverMaterial" : "_shaderDump");
  });

TEST(GuiSnapshot, ReadsBackWhatWasDrawnAtTheRightPlace)
{
  // Orientation and channel order: a red pixel at the top left, a blue one at the bottom right.
  ASSERT_TRUE(VideoEnv::ok) << VideoEnv::err;
  guisnap::Image img;
  std::string err;
  ASSERT_TRUE(guisnap::render_scene("size 8 4\ncolor ffff0000\nrect 0 0 1 1\ncolor ff0000ff\nrect 7 3 8 4\n", img, err))
    << err;
  auto px = [&](int x, int y) {
    const uint8_t *p = &img.rgba[(size_t(y) * img.w + x) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  EXPECT_EQ(px(0, 0), 0xFF0000FFu);
  EXPECT_EQ(px(7, 3), 0x0000FFFFu);
  EXPECT_EQ(px(1, 0), 0x000000FFu);
  VxTempDir tmp;
  std::string path = tmp / "a.png";
  ASSERT_TRUE(guisnap::write_png(path.c_str(), img, err)) << err;
  guisnap::Image back;
  ASSERT_TRUE(guisnap::read_png(path.c_str(), back, err)) << err;
  EXPECT_EQ(back.rgba, img.rgba);
}

TEST(GuiSnapshot, BadScenesAreReported)
{
  ASSERT_TRUE(VideoEnv::ok) << VideoEnv::err;
  struct Case
  {
    const char *text, *error;
  } cases[] = {
    {"rect 1 2 3\n", "line 1: too few values for rect (it takes 4)"},
    {"wobble 1\n", "line 1: unknown command wobble"},
    {"color ff000000\n\ncolor zz\nrect 0 0 1 1\n", "line 3: bad colour zz (give AARRGGBB in hex)"},
    {"size 0 5\n", "line 1: bad size (1 to 4096 a side)"},
    {"rect 0 0 8 8 9\n", "line 1: too many values for rect (it takes 4)"},
    {"# a comment\nrect 0 0 8 x8\n", "line 2: rect: \"x8\" is not a number"},
    {"polygon 0 0 8 0 8\n", "line 1: polygon needs pairs of X Y, at least 3, after its other values"},
    {"size 64 48.5\n", "line 1: bad size (1 to 4096 a side)"},
    {"color 1ff000000\n", "line 1: bad colour 1ff000000 (give AARRGGBB in hex)"},
  };
  for (const Case &c : cases)
  {
    guisnap::Image img;
    std::string err;
    EXPECT_FALSE(guisnap::render_scene(c.text, img, err)) << c.text;
    EXPECT_EQ(err, c.error) << c.text;
  }
  // An unbalanced scene still ends its pass, so the next one draws.
  guisnap::Image img;
  std::string err;
  EXPECT_TRUE(guisnap::render_scene("viewport 0 0 4 4\nrect 0 0 8 8\n", img, err)) << err;
  EXPECT_TRUE(guisnap::render_scene("rect 0 0 8 8\n", img, err)) << err;
}

namespace
{
// An atlas as the launcher's content would hold one: a PNG that Pillow writes and a BLK
// description, made into "atlas.ta.bin" by ddsxMaker. Returns the picture name of its tile.
std::string make_atlas(const VxTempDir &dir)
{
  dir.write("atlas.py", "import sys\nfrom PIL import Image\nimg = Image.new('RGBA', (64, 32))\n"
                        "img.putdata([((x * 4) & 255, (y * 8) & 255, ((x ^ y) * 9) & 255, 255 if x < 40 else 128)\n"
                        "             for y in range(32) for x in range(64)])\nimg.save(sys.argv[1])\n");
  dir.write("atlas.blk", "tex{\n  wd:r=64\n  ht:r=32\n  pic{ name:t=\"tile\"; left:r=16; top:r=0; wd:r=32; ht:r=32; }\n}\n");
  std::string cmd = "/usr/bin/python3 " + (dir / "atlas.py") + " " + (dir / "atlas.png") + " && " + DDSX_MAKER_EXE +
                    " --png " + (dir / "atlas.png") + " --levels 1 --gamma1 --ta-bin " + (dir / "atlas.blk") + " -o " +
                    (dir / "atlas.ta.bin");
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
  return dir / "atlas#tile";
}

// Text in two of the launcher's fonts, shapes and a picture over a coloured background.
std::string launcher_scene(const std::string &picture)
{
  return "size 200 100\nclear ff102040\ncompare rgba 3 0\n"
         "color ffc03030\nrect 8 60 60 92\nline 70 60 130 62 2\nframe 64 66 136 90 1\n"
         "color ffffffff\ntext normal 6 20 ffffffff Kalvorn: Hello, world! AV Wo\n"
         "text big 6 48 ffffe080 Sphinx of quartz\n"
         "text default 140 74 c0ffffff ok\n"
         "picture " +
         picture + " 150 56 182 88\n";
}

int run_reference(const VxTempDir &tmp, const std::string &scene, const std::string &png, std::string &report)
{
  std::string out = tmp / "report.txt";
  std::string cmd = "/usr/bin/python3 " + tool_dir + "/guiReference.py " + scene + " " + png + " > " + out + " 2>&1";
  int rc = system(cmd.c_str());
  report = read_file(out);
  return rc;
}
} // namespace

TEST(GuiSnapshot, LauncherTextPicturesAndShapesMatchTheReference)
{
  ASSERT_TRUE(VideoEnv::ok) << VideoEnv::err;
  VxTempDir tmp;
  std::string scene = tmp / "launcher.scene";
  tmp.write("launcher.scene", launcher_scene(make_atlas(tmp)));
  for (bool driver : {false, true})
  {
    SCOPED_TRACE(driver ? "driver material" : "shader dump");
    std::string err;
    ASSERT_TRUE(guisnap::select_material_path(driver, err)) << err;
    guisnap::Image img;
    ASSERT_TRUE(guisnap::render_scene(read_file(scene), img, err)) << err;
    std::string png = tmp / "launcher.png";
    ASSERT_TRUE(guisnap::write_png(png.c_str(), img, err)) << err;
    std::string report;
    EXPECT_EQ(run_reference(tmp, scene, png, report), 0) << report;
  }
  // Items the scene cannot draw are reported.
  guisnap::Image img;
  std::string err;
  EXPECT_FALSE(guisnap::render_scene("text nosuchfont 0 10 ffffffff x\n", img, err));
  EXPECT_EQ(err, "line 1: no font nosuchfont");
  EXPECT_FALSE(guisnap::render_scene("picture " + (tmp / "missing#tile") + " 0 0 4 4\n", img, err));
  EXPECT_EQ(err, "line 1: no picture " + (tmp / "missing#tile"));
}

TEST(GuiSnapshot, AWindowUnderXvfbShowsTheScene)
{
  vxtest::XvfbServer x;
  ASSERT_TRUE(x.start(640, 480)) << x.error();
  VxTempDir tmp;
  std::string scene = tmp / "launcher.scene";
  tmp.write("launcher.scene", launcher_scene(make_atlas(tmp)));
  // The program in a real X11 window for a few seconds, leak-checked like every window program.
  std::string run = std::string("SDL_VIDEODRIVER=x11 ") + GUI_SNAPSHOT_EXE + " --window 6 " + scene + " > " +
                    (tmp / "run.log") + " 2>&1; echo $? > " + (tmp / "rc");
  std::string bg = "sh -c '" + run + "' &";
  ASSERT_EQ(system(bg.c_str()), 0);
  bool shown = false;
  for (int i = 0; i < 100 && !shown; i++)
  {
    shown = !vxtest::run_x_command("xdotool search --name '^guiSnapshot$' 2>/dev/null").empty();
    if (!shown)
      usleep(100000);
  }
  ASSERT_TRUE(shown) << read_file(tmp / "run.log");
  usleep(1500000); // a few frames drawn and presented
  std::string grab = tmp / "grab.png";
  vxtest::run_x_command("import -window root " + grab + " && echo ok");
  for (int i = 0; i < 150 && read_file(tmp / "rc").empty(); i++)
    usleep(100000);
  EXPECT_EQ(read_file(tmp / "rc"), "0\n") << read_file(tmp / "run.log");
  // The window is where the background colour is; its pixels against the reference.
  tmp.write("crop.py", "import sys\nimport numpy as np\nfrom PIL import Image\n"
                       "img = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)\n"
                       "ys, xs = np.nonzero((img == [16, 32, 64]).all(axis=2))\n"
                       "if len(xs) == 0:\n    sys.exit('no window in the grab')\n"
                       "x0, y0 = xs.min(), ys.min()\n"
                       "Image.fromarray(np.asarray(Image.open(sys.argv[1]).convert('RGBA'))[y0:y0 + 100, x0:x0 + 200])"
                       ".save(sys.argv[2])\n");
  std::string crop = tmp / "crop.png";
  std::string cmd = "/usr/bin/python3 " + (tmp / "crop.py") + " " + grab + " " + crop;
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  std::string report;
  EXPECT_EQ(run_reference(tmp, scene, crop, report), 0) << report;
}
