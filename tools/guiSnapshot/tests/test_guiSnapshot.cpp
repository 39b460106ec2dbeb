// Pixel tests of the GUI renderer on real GL (offscreen): each scene is drawn with the renderer
// and compared with the image guiReference.py rasterises from the same scene on its own
// (numpy), within the tolerance the scene's "compare" line gives. Also the tool's own errors.
#include "guiScene.h"

#include <gui/vx_guiShader.h>

#include <vxTempDir.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <tuple>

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
  ::testing::Combine(::testing::Values("rects", "lines", "clip", "textured", "roundrects", "roundtex", "polygons", "aa"),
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
    {"rect 1 2 3\n", "too few values for rect"},
    {"wobble 1\n", "unknown or short command: wobble"},
    {"color zz\nrect 0 0 1 1\n", "bad colour zz"},
    {"size 0 5\n", "bad size"},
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
