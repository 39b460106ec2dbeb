// The standard GUI shader against a recording shader system: initialisation and its fatal
// message, the variables a command's render state sets, the viewport rectangle, the font
// effect values, the clean-up, and the renderer's start-up errors.
#include "guiTestUtil.h"

#include <map>
#include <string>
#include <vector>

using namespace StdGuiRender;
using guitest::Gui;

namespace
{
// A variable's id is 100 plus its index here, so "mask_tex" is 100 and "tex" is 104. A name left
// out is one the shader cannot link; the tests look ids up through var_of, so the order may
// change.
const char *const var_names[] = {"mask_tex", "mask_matrix_line_0", "mask_matrix_line_1", "viewportRect", "tex",
  "transparent", "hasTexture", "fontFxType", "fontFxOfs", "fontFxColor", "fontFxScale", "fontTex2", "fontTex2ofs",
  "fontTex2rotCCSmS", "gui_text_depth", "gui_write_to_z", "gui_test_depth"};

// Gives -1 for a name not in the table, the value the recording setters below refuse.
int var_of(const char *name)
{
  for (int i = 0; i < int(sizeof(var_names) / sizeof(var_names[0])); i++)
    if (!strcmp(name, var_names[i]))
      return 100 + i;
  return -1;
}

// Keeps the last value written per variable id. Values stay from one states() call to the next
// within a test, and SetUp clears them.
struct Record
{
  std::map<int, int> ints, textures;
  std::map<int, std::vector<float>> floats;
  int elementStates = 0;
  bool rejectChannels = false;
} rec;

class FakeElement final : public GuiElement
{
public:
  // The element is a static object, so reference counting must not delete it.
  void addRef() override {}
  void delRef() override {}
  void setStates() override { rec.elementStates++; }
} fake_element;

// Stands in for a compiled shader: each setter stores its value in rec and returns true, or stores
// nothing and returns false when the id is -1.
class FakeMaterial final : public GuiMaterial
{
public:
  void addRef() override {}
  void delRef() override {}
  bool set_int(int v, int x) override { return v != -1 && (rec.ints[v] = x, true); }
  bool set_real(int v, float x) override { return v != -1 && (rec.floats[v] = {x}, true); }
  bool set_color4(int v, float r, float g, float b, float a) override
  {
    return v != -1 && (rec.floats[v] = {r, g, b, a}, true);
  }
  bool set_texture(int v, int id) override { return v != -1 && (rec.textures[v] = id, true); }
  GuiElement *make_elem() override { return &fake_element; }
  // Accepts any vertex layout until a test sets rejectChannels.
  bool check_channels(const GuiChannel *, int) override { return !rec.rejectChannels; }
  const char *class_name() const override { return "gui_fake"; }
} fake_material;

// The global setters write to the same maps as the material's, so a test sees the value that
// arrived but not which of the two routes it took.
GuiShaderSystem fake_system()
{
  GuiShaderSystem s;
  // Any other name yields null, which drives the "not found" paths.
  s.new_material = [](const char *name) -> GuiMaterial * { return !strcmp(name, "gui_fake") ? &fake_material : nullptr; };
  s.get_variable_id = [](const char *name, bool) { return var_of(name); };
  s.set_global_int = [](int v, int x) { return v != -1 && (rec.ints[v] = x, true); };
  s.set_global_color4 = [](int v, float r, float g, float b, float a) {
    return v != -1 && (rec.floats[v] = {r, g, b, a}, true);
  };
  s.set_global_texture = [](int v, int id) { return v != -1 && (rec.textures[v] = id, true); };
  // Every texture is 64x32, whatever its id; the font effect test expects the texel size 1/64,
  // 1/32 from this.
  s.get_texture_size = [](int, int &w, int &h) {
    w = 64, h = 32;
    return true;
  };
  return s;
}

class Shader : public Gui
{
protected:
  void SetUp() override
  {
    // Has to precede Gui::SetUp, as a later change could not affect what that call does.
    startRenderer = false;
    Gui::SetUp();
    rec = Record();
    set_gui_shader_system(fake_system());
  }
  void TearDown() override
  {
    set_gui_shader_system(shader_set_gui_system());
    Gui::TearDown();
  }
  // Sends one render state through the shader; without vp the viewport covers the whole 320x240
  // target.
  void states(const GuiRenderState &rs, const float vp[4] = nullptr)
  {
    static const float whole[4] = {0, 0, 320, 240};
    GuiExtState es;
    shader.setStates(vp ? vp : whole, rs, es, true, true, true, nullptr, nullptr, 320, 240);
  }
  StdGuiShader shader;
};
} // namespace

TEST_F(Shader, InitLinksTheVariablesItFinds)
{
  EXPECT_FALSE(shader.init("gui_missing", false));
  EXPECT_FALSE(shader.inited);
  ASSERT_TRUE(shader.init("gui_fake", true));
  EXPECT_TRUE(shader.inited);
  EXPECT_EQ(shader.material, &fake_material);
  EXPECT_EQ(StdGuiShader::vars.viewportRect, var_of("viewportRect"));
  EXPECT_EQ(StdGuiShader::vars.hasTexture, var_of("hasTexture"));
  EXPECT_EQ(StdGuiShader::vars.userConstPsNo, -1) << "the user constants' registers are missing: none are sent";
  EXPECT_EQ(StdGuiShader::vars.userConstVsNo, -1);
  shader.close();
  EXPECT_FALSE(shader.inited);
  EXPECT_EQ(shader.material, nullptr);
}

TEST_F(Shader, TexturesBlendAndFontTexturesReachTheMaterial)
{
  ASSERT_TRUE(shader.init("gui_fake", true));
  const int has = var_of("hasTexture"), tex = var_of("tex");
  // A font texture wins over the plain one: 7 with 5 gives hasTexture 2 and tex 5. The last case
  // writes no tex, so it expects the 7 left by the case before it and the order matters.
  struct Case
  {
    int texture, font, hasTexture, tex;
  } cases[] = {{7, 5, 2, 5}, {7, -1, 1, 7}, {-1, -1, 0, 7 /* unchanged */}};
  for (const Case &c : cases)
  {
    GuiRenderState rs;
    rs.texture = c.texture;
    rs.fontTexture = c.font;
    rs.blendMode = 1;
    states(rs);
    EXPECT_EQ(rec.ints[has], c.hasTexture) << c.texture << "/" << c.font;
    EXPECT_EQ(rec.textures[tex], c.tex) << c.texture << "/" << c.font;
    EXPECT_EQ(rec.ints[var_of("transparent")], 1);
  }
  EXPECT_EQ(rec.elementStates, 3);
  EXPECT_EQ(rec.floats[var_of("gui_text_depth")], (std::vector<float>{1, 1, 0, 0}));
}

// got must point to at least want.size() floats.
void expect_near(const float *got, std::vector<float> want, const char *what = "")
{
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_NEAR(got[i], want[i], 1e-6) << what << " component " << i;
}

// The result is x scale, y scale, x offset, y offset, taking quarter pixels to clip space. For
// left 10 and width 100 the scale is 2 / (4 * 100) = 0.005 and the offset -1 - 2 * 10 / 100 =
// -1.2, so the left edge, 40 quarter pixels, lands on 40 * 0.005 - 1.2 = -1. A texture target
// negates both y values.
TEST_F(Shader, ViewportRectangleByTarget)
{
  float out[4];
  const float vp[4] = {10, 20, 100, 50};
  calc_viewport_rect(vp, false, out);
  expect_near(out, {0.005f, -0.01f, -1.2f, 1.8f}, "back buffer");
  calc_viewport_rect(vp, true, out);
  expect_near(out, {0.005f, 0.01f, -1.2f, -1.8f}, "texture");
  // A zero width gives 0 for the x scale and offset instead of a division by zero, while y is
  // still computed: 1 + 2 * 20 / 100 = 1.4.
  const float flat[4] = {10, 20, 0, 100};
  calc_viewport_rect(flat, false, out);
  expect_near(out, {0, -0.005f, 0, 1.4f}, "width 0");
  // Through the shader, on the back buffer.
  ASSERT_TRUE(shader.init("gui_fake", true));
  // The sign of y depends on the current target, so the back buffer is selected before the states
  // are set.
  d3d::set_default_render_target();
  states(GuiRenderState(), vp);
  // Stops the test before expect_near reads four floats from a shorter vector.
  ASSERT_EQ(rec.floats[var_of("viewportRect")].size(), 4u);
  expect_near(rec.floats[var_of("viewportRect")].data(), {0.005f, -0.01f, -1.2f, 1.8f}, "through the shader");
}

TEST_F(Shader, FontEffectsAndCleanUp)
{
  ASSERT_TRUE(shader.init("gui_fake", true));
  GuiRenderState rs;
  rs.fontFxEnabled = 1;
  rs.fontFxType = 3;
  rs.fontFxScale = 48;
  rs.fontFxColor = 0xFF336699u;
  rs.fontFxOfsX = 2;
  rs.fontFxOfsY = -1;
  rs.fontTexture = 9;
  rs.maskTexture = 4;
  rs.maskMatrixLine0 = Point3(1, 2, 3);
  states(rs);
  EXPECT_EQ(rec.ints[var_of("fontFxType")], 3);
  EXPECT_EQ(rec.floats[var_of("fontFxScale")], (std::vector<float>{1.5f}));
  // The packed colour holds alpha in its top byte, then red, green and blue; the variable receives
  // red first and alpha last.
  EXPECT_EQ(rec.floats[var_of("fontFxColor")], (std::vector<float>{0x33 / 255.f, 0x66 / 255.f, 0x99 / 255.f, 1.f}));
  EXPECT_EQ(rec.floats[var_of("fontFxOfs")], (std::vector<float>{2, -1, 1.f / 64, 1.f / 32}));
  EXPECT_EQ(rec.textures[var_of("mask_tex")], 4);
  EXPECT_EQ(rec.floats[var_of("mask_matrix_line_0")], (std::vector<float>{1, 2, 3, 0}));
  // The type in rs is still 3, so the 0 below comes from the enable flag alone.
  rs.fontFxEnabled = 0;
  states(rs);
  EXPECT_EQ(rec.ints[var_of("fontFxType")], 0);
  shader.cleanup();
  // A texture never written would read as 0 from the map, so -1 shows that cleanup unbound it.
  EXPECT_EQ(rec.textures[var_of("tex")], -1);
  EXPECT_EQ(rec.textures[var_of("mask_tex")], -1);
  EXPECT_EQ(rec.textures[var_of("fontTex2")], -1);
}

TEST_F(Shader, StartUpErrorsAreFatal)
{
  // The child process of each check runs the test again from its start, SetUp included, instead of
  // continuing from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(shader.init("gui_missing", true), ::testing::ExitedWithCode(1),
    "StdGuiRender - shader 'gui_missing' not found!");
  // The statements run in the child only, so the shader system set here does not reach the parent.
  EXPECT_EXIT(
    {
      set_gui_shader_system(shader_set_gui_system()); // no shader dump is loaded
      init_render();
    },
    ::testing::ExitedWithCode(1), "StdGuiRender - shader 'gui_default' not found!");
  // Channels are rejected only after init has succeeded, so the fatal error has to come from the
  // calls that follow it.
  EXPECT_EXIT(
    {
      set_gui_shader_system(fake_system());
      install_gui_driver_materials();
      start_renderer();
      set_gui_shader_system(fake_system());
      shader.init("gui_fake", true);
      rec.rejectChannels = true;
      reset_render_state();
      start_render();
      set_shader(&shader);
    },
    ::testing::ExitedWithCode(1), "StdGuiRender - invalid channels for shader 'gui_fake'!");
}
