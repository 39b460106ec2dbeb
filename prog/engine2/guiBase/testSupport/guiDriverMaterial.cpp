// The driver-level "gui_default" material: a GLSL program of the GUI vertex and the class's
// four variables, applied with the driver's own calls.
#include "internal/guiGlobals.h"

#include <3d/vx_baseTexture.h>
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_drvShaders.h>
#include <3d/vx_renderState.h>
#include <3d/vx_texMgr.h>
#include <debug/vx_log.h>
#include <gui/vx_guiDriverMaterial.h>
#include <gui/vx_guiShader.h>

#include <atomic>
#include <string.h>

namespace StdGuiRender
{
namespace
{
// The same colouring as the launcher's gui_default shader: the vertex flag pair selects solid,
// textured, glyph alpha or draw-list colouring. The driver feeds two-short channels as integer
// attributes.
const char *const vs_text =
  "in ivec2 attr_POS;\nin vec4 attr_COL0;\nin ivec2 attr_TC0;\nin ivec2 attr_TC1;\n"
  "uniform vec4 viewportRect_VF0;\n"
  "layout(location = 0) out vec4 v_color;\nlayout(location = 1) out vec2 v_tc;\n"
  "layout(location = 2) out vec2 v_mode;\n"
  "void main(void) {\n"
  "  gl_Position = vec4(vec2(attr_POS) * viewportRect_VF0.xy + viewportRect_VF0.zw, 0.0, 1.0);\n"
  "  v_color = attr_COL0;\n  v_tc = vec2(attr_TC0) * (1.0 / 4096.0);\n  v_mode = vec2(attr_TC1);\n}\n";
// The flag pair in v_mode picks the case. Both set gives the vertex colour alone; only y set
// multiplies it by the texel; only x set keeps the vertex rgb and scales its alpha by the texel's
// r and a (0.8 * 0.5 * 1 = 0.4); neither set multiplies by the texel again. With params_PF0.x at 0
// the texel is white, so all four cases give the plain vertex colour.
const char *const ps_text = "layout(location = 0) in vec4 v_color;\nlayout(location = 1) in vec2 v_tc;\n"
                            "layout(location = 2) in vec2 v_mode;\n"
                            "uniform sampler2D tex_PS0;\nuniform vec4 params_PF0;\n"
                            "layout(location = 0) out vec4 out_color;\n"
                            "void main(void) {\n"
                            "  vec4 t = params_PF0.x > 0.5 ? texture(tex_PS0, v_tc) : vec4(1.0);\n"
                            "  bool solid = v_mode.x > 0.5, textured = v_mode.y > 0.5;\n"
                            "  if (solid && textured) out_color = v_color;\n"
                            "  else if (textured) out_color = v_color * t;\n"
                            "  else if (solid) out_color = vec4(v_color.rgb, v_color.a * t.r * t.a);\n"
                            "  else out_color = v_color * t;\n}\n";

constexpr int SHADER_VAR_LOCAL = 0x40000000; // material-local ids, as the shader set gives them
enum
{
  // The order must match the names array in variable_id, which returns the base id plus the index:
  // "hasTexture" is at index 2 and so gets 0x40000002, the value of VAR_HAS_TEXTURE.
  VAR_VIEWPORT_RECT = SHADER_VAR_LOCAL,
  VAR_TEX,
  VAR_HAS_TEXTURE,
  VAR_TRANSPARENT,
};

// Shared by every DriverMaterial. A negative program also means "not installed": new_material then
// returns null and install_gui_driver_materials builds everything.
int program = -1, vdecl = -1, vshader = -1, pshader = -1;
RenderStateId blend_state = BAD_RENDER_STATE_ID;

class DriverElement;

// Stores the values set by variable id and sends them to the driver only in apply(), which an
// element's setStates() calls. A setter returns false and changes nothing for an id it does not
// handle. The count starts at 1 for the creator, and the private destructor leaves delRef() as the
// way to free the object.
class DriverMaterial final : public GuiMaterial
{
public:
  void addRef() override { refs++; }
  void delRef() override
  {
    if (--refs == 0)
      delete this;
  }
  bool set_int(int var, int v) override
  {
    if (var == VAR_HAS_TEXTURE)
      hasTexture = v;
    else if (var == VAR_TRANSPARENT)
      transparent = v;
    else
      return false;
    return true;
  }
  bool set_real(int, float) override { return false; }
  bool set_color4(int var, float r, float g, float b, float a) override
  {
    if (var != VAR_VIEWPORT_RECT)
      return false;
    const float v[4] = {r, g, b, a};
    memcpy(viewportRect, v, sizeof(v));
    return true;
  }
  bool set_texture(int var, int id) override
  {
    if (var != VAR_TEX)
      return false;
    // Naming the same texture again must leave its reference count alone; going on would release
    // the texture before acquiring it again.
    if (id == texId)
      return true;
    // The material holds a reference to the texture it names.
    if (texId != -1)
      release_managed_texture(texId);
    texId = id;
    texture = id != -1 ? acquire_managed_texture(id) : nullptr;
    return true;
  }
  GuiElement *make_elem() override;
  bool check_channels(const GuiChannel *ch, int n) override
  {
    // Channels are compared position by position, so the same channels in another order are
    // refused, as is a list of another length.
    int m = 0;
    const GuiChannel *mine = gui_vertex_channels(m);
    if (n != m)
      return false;
    for (int i = 0; i < n; i++)
      if (ch[i].type != mine[i].type || ch[i].usage != mine[i].usage || ch[i].usageIndex != mine[i].usageIndex)
        return false;
    return true;
  }
  const char *class_name() const override { return "gui_default"; }

  void apply()
  {
    d3d::set_program(program);
    d3d::set_render_state(blend_state);
    // The shader scales the position by xy and shifts it by zw. Until viewportRect is set it is
    // all zeros, which collapses every vertex to one point.
    d3d::set_const(STAGE_VS, 0, viewportRect, 1);
    // The texture flag goes out as 0 when no texture is held, even if hasTexture was set to 1, so
    // the shader uses white instead of a sample.
    const float params[4] = {float(texture ? hasTexture : 0), float(transparent), 0, 0};
    d3d::set_const(STAGE_PS, 0, params, 1);
    d3d::set_tex(STAGE_PS, 0, texture);
  }

private:
  ~DriverMaterial() override
  {
    if (texId != -1)
      release_managed_texture(texId);
  }
  std::atomic<int> refs{1};
  float viewportRect[4] = {};
  int hasTexture = 0, transparent = 0;
  int texId = -1;
  BaseTexture *texture = nullptr;
};

class DriverElement final : public GuiElement
{
public:
  // The element keeps its material alive: this reference is dropped in the destructor, so the
  // creator may release the material first.
  explicit DriverElement(DriverMaterial *m) : mat(m) { mat->addRef(); }
  void addRef() override { refs++; }
  void delRef() override
  {
    if (--refs == 0)
      delete this;
  }
  void setStates() override { mat->apply(); }

private:
  ~DriverElement() override { mat->delRef(); }
  std::atomic<int> refs{1};
  DriverMaterial *mat;
};

GuiElement *DriverMaterial::make_elem() { return new DriverElement(this); }

GuiMaterial *new_material(const char *name)
{
  // Creation fails until a program exists. On success the caller owns the one reference the new
  // object starts with.
  if (program < 0 || strcmp(name, "gui_default") != 0)
    return nullptr;
  return new DriverMaterial;
}

int variable_id(const char *name, bool)
{
  static const char *const names[] = {"viewportRect", "tex", "hasTexture", "transparent"};
  for (int i = 0; i < 4; i++)
    if (strcmp(name, names[i]) == 0)
      return SHADER_VAR_LOCAL + i;
  return -1;
}

} // namespace

bool install_gui_driver_materials()
{
  // A repeated call keeps the existing program and blend state and only installs the callbacks
  // again.
  if (program < 0)
  {
    // The order and formats must stay in step with the GUI vertex and the shader's attr_ inputs.
    // Short pairs arrive as ivec2, so the shader converts them itself: a texture coordinate of
    // 2048 becomes 0.5.
    static const uint64_t decl[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_SHORT2), VSD_REG(VSDR_DIFF, VSDT_E3DCOLOR),
      VSD_REG(VSDR_TEXC0, VSDT_SHORT2), VSD_REG(VSDR_TEXC1, VSDT_SHORT2), VSD_END};
    vdecl = d3d::create_vdecl(decl);
    int vs = create_vertex_shader_from_source(vs_text);
    int ps = create_pixel_shader_from_source(ps_text);
    program = vs >= 0 && ps >= 0 && vdecl >= 0 ? d3d::create_program(vs, ps, vdecl) : -1;
    if (program < 0)
    {
      // Each part is deleted only if it was made. Since program stays negative, a later call
      // starts again from nothing.
      logerr("the GUI driver material could not be made: %s", d3d::get_last_error());
      if (vs >= 0)
        d3d::delete_vertex_shader(vs);
      if (ps >= 0)
        d3d::delete_pixel_shader(ps);
      if (vdecl >= 0)
        d3d::delete_vdecl(vdecl);
      vdecl = -1;
      return false;
    }
    vshader = vs;
    pshader = ps;
    RenderStateDesc rs;
    // Colour is weighted by source alpha, but the source's own alpha by one, so that coverage
    // builds up: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75, where the colour factors would give
    // 0.5.
    rs.word0 = (uint32_t(BLEND_SRCALPHA) << RenderStateDesc::W0_SRC_BLEND_SHIFT) |
               (uint32_t(BLEND_INVSRCALPHA) << RenderStateDesc::W0_DST_BLEND_SHIFT) |
               (uint32_t(BLEND_ONE) << RenderStateDesc::W0_SRC_ALPHA_BLEND_SHIFT) |
               (uint32_t(BLEND_INVSRCALPHA) << RenderStateDesc::W0_DST_ALPHA_BLEND_SHIFT) |
               (uint32_t(CMPF_ALWAYS) << RenderStateDesc::W0_DEPTH_FUNC_SHIFT);
    // With culling off, quads of either winding are drawn.
    rs.word1 = (uint32_t(BLENDOP_ADD) << RenderStateDesc::W1_BLEND_OP_SHIFT) |
               (uint32_t(BLENDOP_ADD) << RenderStateDesc::W1_ALPHA_BLEND_OP_SHIFT) |
               (uint32_t(CULL_NONE) << RenderStateDesc::W1_CULL_SHIFT) | RenderStateDesc::W1_BLEND |
               RenderStateDesc::W1_SEPARATE_ALPHA | RenderStateDesc::W1_DEPTH_CLIP;
    blend_state = d3d::create_render_state(rs);
  }
  GuiShaderSystem sys;
  sys.new_material = new_material;
  sys.get_variable_id = variable_id;
  sys.get_texture_size = managed_texture_size;
  set_gui_shader_system(sys);
  return true;
}

void release_gui_driver_materials()
{
  // The shader set's system goes back first, so the GUI no longer holds these callbacks when the
  // program is deleted.
  set_gui_shader_system(shader_set_gui_system());
  if (program >= 0)
  {
    d3d::delete_program(program);
    d3d::delete_vertex_shader(vshader);
    d3d::delete_pixel_shader(pshader);
    d3d::delete_vdecl(vdecl);
  }
  // With program negative again, a second release deletes nothing and a later install rebuilds
  // everything.
  program = vdecl = vshader = pshader = -1;
  blend_state = BAD_RENDER_STATE_ID;
}
} // namespace StdGuiRender
