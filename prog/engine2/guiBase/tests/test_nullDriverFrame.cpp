// The 2D renderer over the null driver: a frame of solid and textured rectangles is drawn with
// no window and no GL context, and the GL calls it comes to are recorded: the vertices
// uploaded, the program, the texture bound for the textured rectangle and the indexed draws of
// every quad. A second frame makes the same calls.
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_nullDriver.h>
#include <3d/vx_platformWindow.h>
#include <3d/vx_texMgr.h>
#include <debug/vx_fatal.h>
#include <gui/vx_guiDriverMaterial.h>
#include <gui/vx_stdGuiRender.h>
#include <math/vx_color.h>

#include <gtest/gtest.h>
#include <vxTestSettings.h>

#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace
{
bool fatal_to_stderr(const char *message, const char *, const char *, int)
{
  fprintf(stderr, "FATAL: %s\n", message);
  return false;
}

struct Draw
{
  std::string name;
  int64_t mode, count;
};

// The indexed draws of the recorded calls: the primitive mode and the index count.
std::vector<Draw> draws(const vxgl::GlRecorder &rec)
{
  std::vector<Draw> out;
  for (const vxgl::GlCall &c : rec.calls())
    if (!strncmp(c.name, "glDrawElements", 14) || !strncmp(c.name, "glDrawRangeElements", 19))
    {
      bool range = c.name[6] == 'R'; // glDrawRangeElements(mode, start, end, count, ...)
      out.push_back({c.name, c.i(0), c.i(range ? 3 : 1)});
    }
  return out;
}

void draw_frame(TextureId tex)
{
  using namespace StdGuiRender;
  reset_render_state();
  start_render();
  set_blend_mode(1);
  set_color(E3DCOLOR(0xFFFF0000u));
  fill_rect(10, 10, 110, 60);
  set_color(E3DCOLOR(0x8000FF00u));
  fill_rect(50, 40, 150, 90);
  set_color(E3DCOLOR(0xFFFFFFFFu));
  set_texture(int(tex), -1);
  draw_textured_rect(Point2(0, 0), Point2(1, 1), 200, 100, 264, 164);
  set_texture(-1, -1);
  end_render();
}
} // namespace

TEST(NullDriverFrame, ARendererFrameComesToRecordedGlCalls)
{
  fatal_handler = fatal_to_stderr;
  d3d_null::NullDriver null;
  vxtest::set_test_settings("video{resolution:t=\"320 x 240\"; vsync:b=no}");
  ASSERT_TRUE(null.startVideo("null gui")) << d3d::get_last_error();
  EXPECT_FALSE(vxwnd::is_initialised()) << "no window, no context";
  init_managed_textures();
  ASSERT_TRUE(StdGuiRender::install_gui_driver_materials()) << "the GLSL program is made on the recorder too";
  StdGuiRender::init_render();
  BaseTexture *t = d3d::create_tex(nullptr, 8, 8, TEXFMT_A8R8G8B8, 1, "nullgui.tex");
  ASSERT_NE(t, nullptr) << d3d::get_last_error();
  TextureId tex = add_managed_texture_basetex("nullgui.tex", t);
  ASSERT_NE(tex, BAD_TEXTUREID);

  null.gl().clear();
  draw_frame(tex);
  std::vector<Draw> first = draws(null.gl());
  ASSERT_FALSE(first.empty()) << null.gl().trace();
  // Three quads, two triangles each: every index reaches a triangle-list draw.
  int64_t indices = 0;
  for (const Draw &d : first)
  {
    EXPECT_EQ(d.mode, int64_t(GL_TRIANGLES)) << d.name;
    indices += d.count;
  }
  EXPECT_EQ(indices, 18) << null.gl().trace();
  // The solid quads and the textured one differ in state: at least two draws, the texture
  // bound before the last.
  EXPECT_GE(first.size(), 2u) << null.gl().trace();
  EXPECT_GT(null.gl().count("glBindTexture") + null.gl().count("glBindTextureUnit") + null.gl().count("glBindTextures"), 0u)
    << null.gl().trace();
  // The vertices went into a buffer and the material's program was used.
  EXPECT_GT(null.gl().count("glMapBufferRange") + null.gl().count("glBufferSubData") +
              null.gl().count("glNamedBufferSubData") + null.gl().count("glMapNamedBufferRange"),
    0u)
    << null.gl().trace();
  EXPECT_GT(null.gl().count("glUseProgram") + null.gl().count("glBindProgramPipeline"), 0u) << null.gl().trace();
  EXPECT_EQ(d3d::get_last_error(), std::string()) << "no driver error on the way";

  // The next frame draws the same.
  null.gl().clear();
  draw_frame(tex);
  std::vector<Draw> second = draws(null.gl());
  ASSERT_EQ(second.size(), first.size()) << null.gl().trace();
  for (size_t i = 0; i < first.size(); i++)
    EXPECT_EQ(second[i].count, first[i].count) << i;

  StdGuiRender::term_render();
  unregister_managed_texture(tex);
  t->destroy();
  StdGuiRender::release_gui_driver_materials();
}
