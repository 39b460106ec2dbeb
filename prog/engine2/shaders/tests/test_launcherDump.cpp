// The launcher's own shader dump, as the build packed it into launcher.vromfs.bin: start-up
// finds it in the mounted image, gui_default has the GUI's variables and vertex channels, and
// its GLSL compiles and links on Mesa and draws: a solid quad in its vertex colour and a
// textured one in the texture's colour (read back from the screen capture).
#include "support/shGlEnv.h"

#include <shaders/vx_renderStateCache.h>
#include <shaders/vx_shaderBinDump.h>
#include <shaders/vx_shaderVars.h>
#include <shaders/vx_shaders.h>

#include <3d/vx_driverDesc.h>
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_drvShaders.h>
#include <3d/vx_sbuffer.h>
#include <ioSys/vx_vromfsLoad.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_vromfs.h>
#include <startup/vx_restart.h>
#include <vxLogCapture.h>

#include <gtest/gtest.h>
#include <string.h>

using namespace shbin;

namespace
{
struct GuiVertex
{
  int16_t x, y;
  uint32_t color;
  int16_t u, v;
  int16_t flag0, flag1;
};
static_assert(sizeof(GuiVertex) == 16);

// The back-buffer pixel at (x, y) from the top as 0xRRGGBBAA, from the driver's screen capture
// (bytes B, G, R, A).
uint32_t read_pixel(int x, int y)
{
  int w = 0, h = 0, stride = 0, fmt = 0;
  const uint8_t *p = static_cast<const uint8_t *>(d3d::capture_screen(w, h, stride, fmt));
  if (!p || x >= w || y >= h)
    return 0;
  p += size_t(y) * size_t(stride) + size_t(x) * 4;
  return uint32_t(p[2]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 8 | p[3];
}
} // namespace

TEST(LauncherShaderDump, LoadsFromTheLauncherImageAndDrawsOnMesa)
{
  ASSERT_TRUE(shtest::start_offscreen_video()) << d3d::get_last_error();
  VromfsImage *img = load_vromfs_dump(LAUNCHER_IMAGE, default_allocator);
  ASSERT_NE(img, nullptr);
  add_vromfs(img);
  {
    VxLogCapture log;
    startup_shaders("rivova/game", 255);
    startup_restart_procs(RESTART_ALL);
    EXPECT_TRUE(log.has("[SH] Loading precompiled shaders from VROMFS::'rivova/gameGL.ps41.shdump.bin'"));
  }
  const ShaderBinDump &d = shBinDump();
  const Class *c = find_shader_class(d, "gui_default");
  ASSERT_NE(c, nullptr);
  struct
  {
    const char *name;
    uint8_t type;
  } vars[] = {{"viewportRect", SHVT_COLOR4}, {"tex", SHVT_TEXTURE}, {"hasTexture", SHVT_INT}, {"transparent", SHVT_INT}};
  for (auto &v : vars)
  {
    const int id = get_shader_variable_id(v.name);
    ASSERT_EQ(id & SHADER_VAR_LOCAL_BIT, SHADER_VAR_LOCAL_BIT) << v.name;
    const int i = find_shader_var_in_list(c->localVars.data, c->localVars.count, id & 0xFFFF);
    ASSERT_GE(i, 0) << v.name;
    EXPECT_EQ(c->localVars[uint32_t(i)].type, v.type) << v.name;
  }
  ASSERT_EQ(c->codes.count, 1u);
  const Code &code = c->codes[0];
  const int32_t channels[4][3] = {{0x60000, 0, 0}, {0x40000, 2, 0}, {0x60000, 3, 0}, {0x60000, 3, 1}};
  ASSERT_EQ(code.channels.count, 4u);
  for (int i = 0; i < 4; i++)
  {
    EXPECT_EQ(code.channels[uint32_t(i)].type, channels[i][0]);
    EXPECT_EQ(code.channels[uint32_t(i)].usage, channels[i][1]);
    EXPECT_EQ(code.channels[uint32_t(i)].usageIndex, channels[i][2]);
  }
  ASSERT_EQ(code.passes.count, 1u);
  const PassIds *ids = code.passes[0].ids.ptr;
  ASSERT_NE(ids, nullptr);
  ASSERT_NE(ids->stcode, NO_STCODE);

  // The driver objects a GUI draw makes: shaders, the GuiVertex declaration, the program.
  const int vs = d3d::create_vertex_shader(d.vertexShaders[ids->vs].data);
  const int ps = d3d::create_pixel_shader(d.pixelShaders[ids->ps].data);
  ASSERT_GE(vs, 0) << d3d::get_last_error();
  ASSERT_GE(ps, 0) << d3d::get_last_error();
  const uint64_t decl[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_SHORT2), VSD_REG(VSDR_DIFF, VSDT_E3DCOLOR),
    VSD_REG(VSDR_TEXC0, VSDT_SHORT2), VSD_REG(VSDR_TEXC1, VSDT_SHORT2), VSD_END};
  const int vdecl = d3d::create_vdecl(decl);
  ASSERT_GE(vdecl, 0);
  const int prog = d3d::create_program(vs, ps, vdecl);
  ASSERT_GE(prog, 0) << d3d::get_last_error();

  int w = 0, h = 0;
  d3d::get_screen_size(w, h);
  ASSERT_GT(w, 8);
  ASSERT_TRUE(d3d::set_default_render_target());
  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0, 0, 0, 255), 0.f, 0));
  set_cached_render_state(
    create_cached_render_state(*reinterpret_cast<const RenderStateDesc *>(&d.renderStates[ids->renderState])));
  ASSERT_TRUE(d3d::set_program(prog));
  // The per-draw code's constants as the GUI sets them for the back buffer.
  const float viewportRect[4] = {0.5f / float(w), -0.5f / float(h), -1.f, 1.f};
  ASSERT_TRUE(d3d::set_const(STAGE_VS, 0, viewportRect, 1));

  // A texture of one colour (A, R, G, B = 255, 40, 200, 90).
  std::vector<uint32_t> image(2 + 16, 0xFF28C85Au);
  image[0] = 4 | 4u << 16;
  image[1] = 0xFF28C85Au;
  BaseTexture *tex = d3d::create_tex(image.data(), 4, 4, 0, 1, "gui test texture");
  ASSERT_NE(tex, nullptr) << d3d::get_last_error();

  auto quad = [&](int x0, int x1, uint32_t color, int16_t f0, int16_t f1) {
    std::vector<GuiVertex> v;
    const int16_t y0 = 0, y1 = int16_t(h * 4);
    for (auto [x, y, u, t] :
      {std::tuple{x0, y0, 0, 0}, std::tuple{x1, y0, 4096, 0}, std::tuple{x0, y1, 0, 4096}, std::tuple{x1, y1, 4096, 4096}})
      v.push_back({int16_t(x * 4), y, color, int16_t(u), int16_t(t), f0, f1});
    return d3d::draw_up(PRIM_TRISTRIP, 2, v.data(), sizeof(GuiVertex));
  };
  const float none[4] = {0, 0, 0, 0}, textured[4] = {1, 0, 0, 0};
  ASSERT_TRUE(d3d::set_const(STAGE_PS, 0, none, 1));
  ASSERT_TRUE(quad(0, w / 2, 0xFFC01020u, 1, 1)) << d3d::get_last_error(); // solid A R G B = FF C0 10 20
  ASSERT_TRUE(d3d::set_tex(STAGE_PS, 0, tex));
  ASSERT_TRUE(d3d::set_const(STAGE_PS, 0, textured, 1));
  ASSERT_TRUE(quad(w / 2, w, 0xFFFFFFFFu, 0, 1)) << d3d::get_last_error(); // textured, white
  EXPECT_EQ(read_pixel(w / 4, h / 2), 0xC01020FFu);
  EXPECT_EQ(read_pixel(3 * w / 4, h / 2), 0x28C85AFFu); // the texel

  d3d::set_tex(STAGE_PS, 0, nullptr);
  tex->destroy();
  d3d::set_program(-1);
  d3d::delete_program(prog);
  d3d::delete_pixel_shader(ps);
  d3d::delete_vertex_shader(vs);
  d3d::delete_vdecl(vdecl);
  shutdown_restart_procs(RESTART_ALL | RESTART_FLAG_REMOVE);
  remove_vromfs(img);
  default_allocator->free(img);
}
