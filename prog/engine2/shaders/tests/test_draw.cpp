// Drawing with materials on a 640x480 offscreen frame (Mesa llvmpipe), read back pixel by
// pixel: the launcher's GUI material untextured and textured, the state block applied once
// for repeated draws (GL call recorder), per-draw constants batched into runs, and a recorded
// block never binding a texture whose reference went (run under AddressSanitizer in CI). The
// driver's set_const and set_tex are wrapped at link time to count their calls.
#include "support/shGlEnv.h"
#include "support/shMatTest.h"

#include <shaders/vx_shStateBlock.h>
#include <shaders/vx_shaderMaterial.h>
#include <shaders/vx_shaderVars.h>
#include <shaders/vx_shaders.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_glApi.h>
#include <3d/vx_glRecorder.h>
#include <3d/vx_sbuffer.h>
#include <3d/vx_texMgr.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <string.h>
#include <vector>

using namespace shtest;

// Link-time wraps of the driver's constant and texture setters.
struct ConstCall
{
  // One record per wrapped call, in call order. The tests compare stage, first register and
  // register count, so a change in how constants are grouped shows up here.
  int stage, first, count;
  float v0; // the first value sent
};
// Both lists are process-wide and nothing empties them between tests. A test clears the list right
// before the calls it wants to look at, otherwise it would also see those of set-up and earlier
// draws.
static std::vector<ConstCall> const_calls;
static std::vector<const void *> tex_calls;
extern "C" bool __real__ZN3d3d9set_constEiiPKvi(int stage, int first, const void *data, int count);
// The linker's --wrap option sends references to the mangled name here and binds the __real_ name
// to the driver's own function. The name encodes the parameter types, so a change to the driver's
// signature has to be repeated in both declarations and in the link option.
extern "C" bool __wrap__ZN3d3d9set_constEiiPKvi(int stage, int first, const void *data, int count)
{
  // The first float is read only when there is data and a nonzero count; otherwise 0 is stored, so
  // a null pointer or an empty call can be recorded too.
  const_calls.push_back({stage, first, count, data && count ? *static_cast<const float *>(data) : 0.f});
  return __real__ZN3d3d9set_constEiiPKvi(stage, first, data, count);
}
extern "C" bool __real__ZN3d3d7set_texEiiP11D3dResource(int stage, int slot, D3dResource *res);
extern "C" bool __wrap__ZN3d3d7set_texEiiP11D3dResource(int stage, int slot, D3dResource *res)
{
  // The pointer is kept for comparing addresses and is not followed, so the record may outlive the
  // resource.
  tex_calls.push_back(res);
  return __real__ZN3d3d7set_texEiiP11D3dResource(stage, slot, res);
}

namespace
{
constexpr int W = 640, H = 480;
// Red, green and blue differ from one another, so a swapped channel shows in the background probes
// as well.
const E3DCOLOR CLEAR_COLOR(0x20, 0x40, 0x10, 0xFF);

// Registered during static initialization, since googletest wants its environments before
// RUN_ALL_TESTS. Googletest takes ownership of the object, so nothing here deletes it.
const auto *const env = testing::AddGlobalTestEnvironment(new TexturedGlEnv(W, H));

struct GuiMaterial
{
  ScriptedShaderMaterial *m = nullptr;
  ShaderElement *e = nullptr;
  int viewportRect = -1, tex = -1, hasTexture = -1;
  // The element goes before the material that made it. Either may still be null when makeGui
  // stopped early.
  ~GuiMaterial()
  {
    if (e)
      e->delRef();
    if (m)
      m->delRef();
  }
};

class Draw : public testing::Test
{
protected:
  // A failed ASSERT here makes googletest skip the test body but still run TearDown, which is why
  // TearDown checks vb for null.
  void SetUp() override
  {
    std::string err;
    ASSERT_TRUE(load_launcher_dump(&err)) << err;
    d3d::set_default_render_target();
    d3d::set_viewport(0, 0, W, H, 0, 1);
    // Six vertices are one quad as two separate triangles, which is what the draw of 2 primitives
    // in drawQuad consumes.
    vb = d3d::create_vb(int(sizeof(GuiVertex) * 6), SBCF_DYNAMIC, "quad");
    ASSERT_NE(vb, nullptr);
  }
  void TearDown() override
  {
    // The material and its element are released while the dump they were made from is still
    // loaded.
    gui.reset();
    if (vb)
      vb->destroy();
    // Without this reset, a block remembered from this test could pass for already applied in the
    // next one, which loads a dump of its own.
    reset_cached_state_block();
    unload_dump();
  }

  void makeGui()
  {
    gui = std::make_unique<GuiMaterial>();
    gui->m = try_new_shader_material_by_name("gui_default", nullptr);
    ASSERT_NE(gui->m, nullptr);
    // Variables are addressed by ids looked up by name, which needs the dump loaded by SetUp.
    gui->viewportRect = get_shader_variable_id("viewportRect");
    gui->tex = get_shader_variable_id("tex");
    gui->hasTexture = get_shader_variable_id("hasTexture");
    // Scale in the first two values, offset in the last two. Clip space is 2 wide, so a pixel is
    // 2/640 and a scale of 0.5/640 means four position units per pixel. The negative y scale with
    // offset 1 puts row 0 at the top.
    ASSERT_TRUE(gui->m->set_color4_param(gui->viewportRect, Color4(0.5f / W, -0.5f / H, -1.f, 1.f)));
    gui->e = gui->m->make_elem(true, "test");
    ASSERT_NE(gui->e, nullptr);
  }
  void quad(int x0, int y0, int x1, int y1, uint32_t color, int m0, int m1)
  {
    const std::vector<GuiVertex> v = gui_quad(x0, y0, x1, y1, color, m0, m1);
    // The byte count comes from the vector, so gui_quad must not give more than the six vertices
    // the buffer was created for. A second call replaces the quad of the first.
    ASSERT_TRUE(vb->updateData(0, uint32_t(v.size() * sizeof(GuiVertex)), v.data(), 0));
  }
  bool drawQuad()
  {
    // The states go first, and when they fail nothing is drawn and the caller's ASSERT reports it.
    if (!gui->e->set_states())
      return false;
    d3d::set_vertex_stream(0, vb, 0, int(sizeof(GuiVertex)));
    return d3d::draw(PRIM_TRILIST, 0, 2);
  }

  std::unique_ptr<GuiMaterial> gui;
  Sbuffer *vb = nullptr;
};
} // namespace

TEST_F(Draw, GuiQuadUntextured)
{
  makeGui();
  int channelsOk = 0;
  const ShaderChannelId ch[] = {{SCTYPE_SHORT2, SCUSAGE_POS, 0}, {SCTYPE_E3DCOLOR, SCUSAGE_VCOL, 0},
    {SCTYPE_SHORT2, SCUSAGE_TC, 0}, {SCTYPE_SHORT2, SCUSAGE_TC, 1}};
  channelsOk = gui->m->check_channels(ch, 4);
  EXPECT_TRUE(channelsOk);
  // The stride computed from the channel list has to equal the structure's size, or the draws
  // would step through the buffer at the wrong distance.
  EXPECT_EQ(calc_vertex_stride(ch, 4), int(sizeof(GuiVertex)));

  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, CLEAR_COLOR, 0, 0));
  quad(10, 10, 110, 60, 0xFF336699u, 1, 1);
  ASSERT_TRUE(drawQuad());
  // The probes sit on both sides of the edges. The quad from (10, 10) to (110, 60) covers columns
  // 10 to 109 and rows 10 to 59, so (109, 59) is inside while (110, 20) and (20, 60) are
  // background.
  const struct
  {
    int x, y;
    bool inside;
  } probes[] = {{20, 20, true}, {10, 10, true}, {109, 59, true}, {60, 35, true}, {200, 200, false}, {9, 10, false},
    {110, 20, false}, {20, 60, false}, {20, 9, false}};
  for (const auto &p : probes)
  {
    const Rgba c = read_back_pixel(p.x, p.y);
    // The colour 0xFF336699 is ARGB, hence 0x33, 0x66, 0x99 inside. The alpha given here is not
    // compared.
    const Rgba want = p.inside ? Rgba{0x33, 0x66, 0x99, 0xFF} : Rgba{0x20, 0x40, 0x10, 0xFF};
    EXPECT_EQ(c.r, want.r) << p.x << "," << p.y;
    EXPECT_EQ(c.g, want.g) << p.x << "," << p.y;
    EXPECT_EQ(c.b, want.b) << p.x << "," << p.y;
  }
}

TEST_F(Draw, GuiQuadTexturedShowsTheTexturePixels)
{
  makeGui();
  // ARGB: red, green / blue, white (top row first).
  const uint32_t px[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  BaseTexture *t = make_texture(px, "quad_tex");
  ASSERT_NE(t, nullptr);
  t->texfilter(1); // point sampling: each quarter shows its texel exactly
  const TextureId id = add_managed_texture_basetex("quad_tex", t);
  ASSERT_GE(id, 0);
  // The parameters are set after makeGui has built the element, so this also checks that a later
  // change reaches an existing element.
  ASSERT_TRUE(gui->m->set_texture_param(gui->tex, id));
  ASSERT_TRUE(gui->m->set_int_param(gui->hasTexture, 1));
  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, CLEAR_COLOR, 0, 0));
  // White vertices, so that the probes can expect the plain texel values. The quad is 200 pixels
  // wide and the texture 2 texels, so a texel covers 100 by 100 pixels and the probes at 150 and
  // 250 hit the middle of the quarters.
  quad(100, 100, 300, 300, 0xFFFFFFFFu, 0, 1);
  ASSERT_TRUE(drawQuad());
  const struct
  {
    int x, y;
    Rgba want;
  } probes[] = {{150, 150, {0xFF, 0, 0, 0xFF}}, {250, 150, {0, 0xFF, 0, 0xFF}}, {150, 250, {0, 0, 0xFF, 0xFF}},
    {250, 250, {0xFF, 0xFF, 0xFF, 0xFF}}, {50, 50, {0x20, 0x40, 0x10, 0xFF}}};
  for (const auto &p : probes)
  {
    const Rgba c = read_back_pixel(p.x, p.y);
    EXPECT_EQ(c.r, p.want.r) << p.x << "," << p.y;
    EXPECT_EQ(c.g, p.want.g) << p.x << "," << p.y;
    EXPECT_EQ(c.b, p.want.b) << p.x << "," << p.y;
  }
  // The element took one reference; the material's release lets it go.
  EXPECT_EQ(get_managed_texture_refcount(id), 1);
  gui.reset();
  EXPECT_EQ(get_managed_texture_refcount(id), 0);
  // The id leaves the table first and the texture is destroyed after it, so the table does not
  // name a destroyed texture in between. The test made t and destroys it itself.
  unregister_managed_texture(id);
  t->destroy();
}

TEST_F(Draw, RepeatedDrawsApplyTheStateBlockOnce)
{
  makeGui();
  quad(10, 10, 110, 60, 0xFF336699u, 1, 1);
  ASSERT_TRUE(drawQuad()); // programs and the block are made outside the count
  // Forgets the block applied by the warm-up draw, so the first counted draw has to apply it
  // again.
  reset_cached_state_block();
  // The counter runs on for the whole process, so the checks compare with this starting value.
  const uint32_t before = get_state_block_apply_count();
  std::vector<std::string> second;
  {
    vxgl::GlRecorder rec;
    ASSERT_TRUE(drawQuad());
    EXPECT_EQ(get_state_block_apply_count(), before + 1);
    // Drops the calls of the first draw, which still had states to send, and leaves the recorder
    // with those of the second.
    rec.clear();
    ASSERT_TRUE(drawQuad());
    EXPECT_EQ(get_state_block_apply_count(), before + 1);
    // Copied out because the recorder ends with this scope.
    second = rec.names();
  }
  // The second draw sends nothing but the draw itself (and the driver's error checks).
  for (const std::string &n : second)
    EXPECT_TRUE(n == "glDrawArrays" || n == "glGetError") << n;
  // The loop above would also pass on an empty list; this count proves that the draw was really
  // sent, and once.
  EXPECT_EQ(std::count(second.begin(), second.end(), std::string("glDrawArrays")), 1);
  // After a reset of the cached block the next draw applies it again.
  reset_cached_state_block();
  ASSERT_TRUE(drawQuad());
  EXPECT_EQ(get_state_block_apply_count(), before + 2);
}

namespace
{
// A class whose static part binds its texture variable to pixel slot 0 and whose per-draw
// code writes vertex constants 3, 4, 5 and 9; its pixel shader shows the texture.
const char *const STATIC_TEX_SOURCE = R"(
vertexShader{ name:t="vs"; file:t="quad.vert"; }
pixelShader{ name:t="ps"; file:t="quad.frag"; }
renderState{ name:t="opaque"; zwrite:b=no; ztest:b=no; }
code{
  name:t="draw"
  op:t="GET_VEC 0 @c"
  op:t="VPR_CONST 3 0"
  op:t="VPR_CONST 4 0"
  op:t="VPR_CONST 5 0"
  op:t="VPR_CONST 9 0"
}
code{
  name:t="static"; layout:t="pass"; header:t="1 0 0 0 0 0"
  static:t="GET_TEX 4 @tex"
  static:t="TEXTURE 0 4"
}
class{
  name:t="static_tex"
  var{ name:t="tex"; type:t="texture"; value:i=-1; }
  var{ name:t="c"; type:t="color4"; value:p4=0, 0, 0, 0; }
  variant{
    channel{ type:t="short2"; usage:t="pos"; index:i=0; }
    channel{ type:t="e3dcolor"; usage:t="vcol"; index:i=0; }
    channel{ type:t="short2"; usage:t="tc"; index:i=0; }
    channel{ type:t="short2"; usage:t="tc"; index:i=1; }
    pass{ vs:t="vs"; ps:t="ps"; code:t="draw"; static:t="static"; renderState:t="opaque"; }
  }
}
)";
// The mapping from pixels is fixed in the shader, with the numbers of the GUI material: position
// 256 gives 256 * 0.5 / 640 - 1 = -0.8, which is pixel column 64. Texture coordinates are in
// 1/4096, so 4096 means 1.0. The vertex colour is not read.
const char *const QUAD_VS = R"(#version 330
#extension GL_ARB_separate_shader_objects : require
out gl_PerVertex { vec4 gl_Position; };
in ivec2 attr_POS;
in ivec2 attr_TC0;
layout(location = 0) out vec2 v_tc;
void main(void)
{
  gl_Position = vec4(vec2(attr_POS) * vec2(0.5 / 640.0, -0.5 / 480.0) + vec2(-1.0, 1.0), 0.0, 1.0);
  v_tc = vec2(attr_TC0) * (1.0 / 4096.0);
}
)";
// The texel goes out unchanged, so the colour read back from the frame tells which texture was
// bound.
const char *const QUAD_PS = R"(#version 330
#extension GL_ARB_separate_shader_objects : require
layout(location = 0) in vec2 v_tc;
uniform sampler2D tex_PS0;
layout(location = 0) out vec4 out_color;
void main(void) { out_color = texture(tex_PS0, v_tc); }
)";
} // namespace

class DrawStatic : public testing::Test
{
protected:
  void SetUp() override
  {
    std::string err;
    ASSERT_TRUE(load_dump(STATIC_TEX_SOURCE, {{"quad.vert", QUAD_VS}, {"quad.frag", QUAD_PS}}, &err)) << err;
    d3d::set_default_render_target();
    d3d::set_viewport(0, 0, W, H, 0, 1);
    vb = d3d::create_vb(int(sizeof(GuiVertex) * 6), SBCF_DYNAMIC, "quad");
    ASSERT_NE(vb, nullptr);
    // The same quad, pixels 0 to 63 in both directions, serves the tests of this fixture, which
    // probe it at (32, 32).
    const std::vector<GuiVertex> v = gui_quad(0, 0, 64, 64, 0xFFFFFFFFu, 0, 1);
    ASSERT_TRUE(vb->updateData(0, uint32_t(v.size() * sizeof(GuiVertex)), v.data(), 0));
    m = try_new_shader_material_by_name("static_tex", nullptr);
    ASSERT_NE(m, nullptr);
    texVar = get_shader_variable_id("tex");
    cVar = get_shader_variable_id("c");
  }
  void TearDown() override
  {
    // A test that releases these itself sets them to null, so they are not released a second time
    // here.
    if (e)
      e->delRef();
    if (m)
      m->delRef();
    if (vb)
      vb->destroy();
    reset_cached_state_block();
    unload_dump();
  }
  bool draw()
  {
    if (!e->set_states())
      return false;
    d3d::set_vertex_stream(0, vb, 0, int(sizeof(GuiVertex)));
    return d3d::draw(PRIM_TRILIST, 0, 2);
  }

  ScriptedShaderMaterial *m = nullptr;
  // Not made in SetUp: the tests set the texture variable first and then make the element, which
  // takes its reference to that texture.
  ShaderElement *e = nullptr;
  Sbuffer *vb = nullptr;
  int texVar = -1, cVar = -1;
};

TEST_F(DrawStatic, ChangedTextureNeverBindsTheFreedOne)
{
  // The factory is a local and is gone before TearDown runs, so the test releases the element and
  // the material itself at the end, while the factory can still count the textures they let go.
  ColorTexFactory f;
  const TextureId a = f.add("static_a", 0xFFFF0000u), b = f.add("static_b", 0xFF0000FFu);
  // b exists before a is freed, so no texture can take a's address afterwards.
  ASSERT_NE(acquire_managed_texture(b), nullptr);
  ASSERT_TRUE(m->set_texture_param(texVar, a));
  e = m->make_elem(true, "static");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(f.created, 2);
  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, CLEAR_COLOR, 0, 0));
  ASSERT_TRUE(draw());
  EXPECT_EQ(read_back_pixel(32, 32).r, 0xFF);
  EXPECT_EQ(read_back_pixel(32, 32).b, 0x00);

  // The element held the only reference to a: changing the variable frees that texture while
  // the recorded block of the pass named it.
  ASSERT_TRUE(m->set_texture_param(texVar, b));
  EXPECT_EQ(f.released, 1);
  EXPECT_EQ(get_managed_texture_refcount(a), 0);
  // A copy, because later releases add to the factory's own set.
  const std::set<const void *> freed = f.destroyed;
  ASSERT_EQ(freed.size(), 1u);
  // The first draw bound a rightly, so its calls are dropped and what follows belongs to the time
  // after the change.
  tex_calls.clear();
  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, CLEAR_COLOR, 0, 0));
  ASSERT_TRUE(draw());
  ASSERT_TRUE(draw());
  for (const void *t : tex_calls)
    EXPECT_EQ(freed.count(t), 0u) << "a freed texture was bound";
  // Guards the loop above, which would pass without a single recorded bind.
  EXPECT_FALSE(tex_calls.empty());
  EXPECT_EQ(read_back_pixel(32, 32).r, 0x00);
  EXPECT_EQ(read_back_pixel(32, 32).b, 0xFF);

  // Replacing the texture id the same way.
  EXPECT_TRUE(m->replace_tex(b, a));
  tex_calls.clear();
  ASSERT_TRUE(draw());
  // The texture made anew for a may get the address of the freed one, so from here on the test
  // asks whether a pointer is alive and no longer whether it was once freed.
  for (const void *t : tex_calls)
    EXPECT_TRUE(f.live.count(t)) << "a texture the table no longer holds was bound";
  // There was no clear since the blue draw, so red can only come from this one.
  EXPECT_EQ(read_back_pixel(32, 32).r, 0xFF);

  e->delRef();
  e = nullptr;
  m->delRef();
  m = nullptr;
  // Gives back the reference acquired at the start. Until then b is alive and the totals below
  // could not match.
  release_managed_texture(b);
  EXPECT_EQ(f.created, f.released);
  unregister_managed_texture(a);
  unregister_managed_texture(b);
}

TEST_F(DrawStatic, VertexConstantsGoInRuns)
{
  ColorTexFactory f;
  ASSERT_TRUE(m->set_texture_param(texVar, f.add("static_c", 0xFF00FF00u)));
  e = m->make_elem(true, "runs");
  ASSERT_NE(e, nullptr);
  // A first draw gets one-time work out of the way, so the recorded call list holds what a
  // repeated execution sends.
  ASSERT_TRUE(draw());
  // Registers 3, 4, 5 and 9 from one execution: one call for 3-5 and one for 9.
  ASSERT_TRUE(m->set_color4_param(cVar, Color4(0.25f, 0.5f, 0.75f, 1.f)));
  const_calls.clear();
  // Constants go out in set_states already, so no draw is needed to count them.
  ASSERT_TRUE(e->set_states());
  ASSERT_EQ(const_calls.size(), 2u);
  EXPECT_EQ(const_calls[0].stage, STAGE_VS);
  EXPECT_EQ(const_calls[0].first, 3);
  EXPECT_EQ(const_calls[0].count, 3);
  EXPECT_EQ(const_calls[1].first, 9);
  EXPECT_EQ(const_calls[1].count, 1);
  e->delRef();
  e = nullptr;
  m->delRef();
  m = nullptr;
}

TEST_F(DrawStatic, MeshPartsDrawNonIndexedAndIndexed)
{
  ColorTexFactory f;
  ASSERT_TRUE(m->set_texture_param(texVar, f.add("static_mesh", 0xFF00FF00u)));
  e = m->make_elem(true, "mesh");
  ASSERT_NE(e, nullptr);
  // Four corners of a quad at pixels (100, 100)-(164, 164), drawn by index.
  std::vector<GuiVertex> quad = gui_quad(100, 100, 164, 164, 0xFFFFFFFFu, 0, 1);
  // The six vertices are two triangles sharing a diagonal, so two of them are repeats. Vertices 0,
  // 1, 2 and 5 are the distinct corners, and vertex 5 becomes corner 3, which gives the index list
  // 0, 1, 2 and 0, 2, 3.
  const GuiVertex corners[4] = {quad[0], quad[1], quad[2], quad[5]};
  Sbuffer *cvb = d3d::create_vb(int(sizeof(corners)), 0, "corners");
  // Six indices of 2 bytes, matching the uint16_t list uploaded below.
  Sbuffer *ib = d3d::create_ib(6 * 2, 0);
  ASSERT_NE(cvb, nullptr);
  ASSERT_NE(ib, nullptr);
  const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
  ASSERT_TRUE(cvb->updateData(0, sizeof(corners), corners, 0));
  ASSERT_TRUE(ib->updateData(0, sizeof(idx), idx, 0));
  const int stride = int(sizeof(GuiVertex));

  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, CLEAR_COLOR, 0, 0));
  // The test does not set states or the vertex stream, so the call has to do both from the
  // structure. Here six vertices come from the fixture's buffer without indices; the next call
  // takes four corners and an index buffer. Both draw 2 triangles.
  draw_shader_elem_buffers({e, nullptr, vb, e->get_vdecl(), stride, 0, 6, 0, 2}, false, 0);
  draw_shader_elem_buffers({e, ib, cvb, e->get_vdecl(), stride, 0, 4, 0, 2}, true, 0);
  // One probe in each quad, one at (80, 80) between them and one at column 170, just right of the
  // second quad's edge at 164.
  const struct
  {
    int x, y;
    bool green;
  } probes[] = {{32, 32, true}, {130, 130, true}, {80, 80, false}, {170, 130, false}};
  for (const auto &p : probes)
  {
    const Rgba c = read_back_pixel(p.x, p.y);
    EXPECT_EQ(c.g, p.green ? 0xFF : 0x40) << p.x << "," << p.y;
    EXPECT_EQ(c.r, p.green ? 0x00 : 0x20) << p.x << "," << p.y;
  }
  cvb->destroy();
  ib->destroy();
  e->delRef();
  e = nullptr;
  m->delRef();
  m = nullptr;
}

TEST(DrawConstants, MatricesArraysAndHighRegistersGoAtOnce)
{
  // By hand: register 0 gets 3 and register 1 gets 0, their division leaves 3 in register 4, which
  // goes to pixel constant 40. Register 8 gets 2, which goes to pixel constant 1. The array
  // operation names 8 registers from 20 on, but sends nothing until the material has an array.
  const char *const source = R"(
vertexShader{ name:t="vs"; file:t="quad.vert"; }
pixelShader{ name:t="ps"; file:t="quad.frag"; }
renderState{ name:t="opaque"; }
code{
  name:t="draw"
  op:t="G_TM 0 30"
  op:t="VPR_ARRAY 20 8"
  op:t="IMM_REAL1 0 3"
  op:t="IMM_REAL1 1 0"
  op:t="DIV_REAL 4 0 1"
  op:t="FSH_CONST 40 4"
  op:t="IMM_REAL1 8 2"
  op:t="FSH_CONST 1 8"
}
code{ name:t="static"; layout:t="pass"; header:t="0 0 0 0 0 0"; }
class{
  name:t="consts"
  variant{
    channel{ type:t="short2"; usage:t="pos"; index:i=0; }
    pass{ vs:t="vs"; ps:t="ps"; code:t="draw"; static:t="static"; renderState:t="opaque"; }
  }
}
)";
  std::string err;
  ASSERT_TRUE(load_dump(source, {{"quad.vert", QUAD_VS}, {"quad.frag", QUAD_PS}}, &err)) << err;
  ScriptedShaderMaterial *m = try_new_shader_material_by_name("consts", nullptr);
  ASSERT_NE(m, nullptr);
  ShaderElement *e = m->make_elem(true, "consts");
  ASSERT_NE(e, nullptr);
  struct Want
  {
    int stage, first, count;
    // A negative value means the first float is not compared, as for the matrix.
    float v0;
  };
  auto check = [&](const std::vector<Want> &want, const char *what) {
    // Sizes are compared first, and a mismatch leaves the lambda, so the loop cannot index past
    // the recorded calls. The order of the calls counts too.
    ASSERT_EQ(const_calls.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); i++)
    {
      EXPECT_EQ(const_calls[i].stage, want[i].stage) << what << " " << i;
      EXPECT_EQ(const_calls[i].first, want[i].first) << what << " " << i;
      EXPECT_EQ(const_calls[i].count, want[i].count) << what << " " << i;
      if (want[i].v0 >= 0)
      {
        EXPECT_EQ(const_calls[i].v0, want[i].v0) << what << " " << i;
      }
    }
  };
  // No constant array: the matrix at 30 and pixel register 40 go at once (40 holds the
  // dividend of a division by zero), register 1 in its run at the end.
  const_calls.clear();
  ASSERT_TRUE(e->set_states());
  check({{STAGE_VS, 30, 4, -1}, {STAGE_PS, 40, 1, 3.f}, {STAGE_PS, 1, 1, 2.f}}, "no array");

  // An array of 2 entries for a count of 8 at register 20: 2 registers, in the vertex run.
  const float arr[8] = {5, 0, 0, 0, 6, 0, 0, 0};
  // The count is in registers of four floats, so the 8 floats are 2 entries. The operation asks
  // for 8 and the smaller number wins.
  const ShaderVprArray vpr{arr, 2};
  m->set_vpr_array(&vpr);
  EXPECT_EQ(m->get_vpr_array_count(), 2);
  const_calls.clear();
  ASSERT_TRUE(e->set_states());
  // The array comes last: it waits in the vertex run, which is sent after the pixel run.
  check({{STAGE_VS, 30, 4, -1}, {STAGE_PS, 40, 1, 3.f}, {STAGE_PS, 1, 1, 2.f}, {STAGE_VS, 20, 2, 5.f}}, "array");
  // The array lives on this function's stack, so it is taken off the material before the releases.
  m->set_vpr_array(nullptr);
  e->delRef();
  m->delRef();
  reset_cached_state_block();
  unload_dump();
}
