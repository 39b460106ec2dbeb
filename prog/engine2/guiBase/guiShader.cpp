// GUI shaders: the material binding and the standard shader's variables.
#include <3d/vx_drv3d.h>
#include <3d/vx_drvShaders.h>
#include <3d/vx_renderTarget.h>
#include <debug/vx_fatal.h>
#include <gui/vx_guiShader.h>

#include <string.h>

namespace StdGuiRender
{
namespace
{
// Binds GUI materials to the engine through a replaceable table of callbacks and feeds them the
// render state. init() creates the material and element, then link() looks up variable ids, which
// setStates() uses to write each value before it applies the element. The ids are static and so
// shared by all StdGuiShader objects. Most callbacks are tested for null before use, so a partial
// table still works.
GuiShaderSystem &shader_system()
{
  static GuiShaderSystem sys = shader_set_gui_system();
  return sys;
}

int var_id(const char *name)
{
  const GuiShaderSystem &s = shader_system();
  return s.get_variable_id ? s.get_variable_id(name, true) : -1;
}

// True when colour slot 0 or the depth slot is in use with a texture; calc_viewport_rect() then
// flips its vertical terms.
bool render_into_texture()
{
  RenderTargetState rts;
  d3d::get_render_target_state(rts);
  return (rts.colorUsed(0) && rts.slots[0].tex) || (rts.depthUsed() && rts.slots[RenderTargetState::DEPTH_SLOT].tex);
}
} // namespace

StdGuiShader::VarIds StdGuiShader::vars;

// Overwrites the shared table in place. Ids already stored in vars stay as they were until link()
// runs again.
void set_gui_shader_system(const GuiShaderSystem &sys) { shader_system() = sys; }
const GuiShaderSystem &get_gui_shader_system() { return shader_system(); }

GuiShader::~GuiShader() { close(); }

bool GuiShader::init(const char *name, bool fatal)
{
  const GuiShaderSystem &s = shader_system();
  GuiMaterial *m = s.new_material ? s.new_material(name) : nullptr;
  // The new material is made before the old one is released, so a failed init() leaves the
  // previous material and element in use.
  if (!m)
  {
    if (fatal)
      VX_FATAL("StdGuiRender - shader '%s' not found!", name);
    return false;
  }
  if (material)
    material->delRef();
  material = m;
  GuiElement *e = m->make_elem();
  if (element)
    element->delRef();
  element = e;
  link();
  inited = true;
  return true;
}

void GuiShader::close()
{
  // Makes a second close() harmless, so the destructor may run after an explicit one.
  if (!inited)
    return;
  inited = false;
  if (element)
    element->delRef();
  element = nullptr;
  if (material)
    material->delRef();
  material = nullptr;
}

void StdGuiShader::channels(const GuiChannel *&list, int &count) { list = gui_vertex_channels(count); }

void StdGuiShader::link()
{
  const GuiShaderSystem &s = shader_system();
  // Gathered in a local and stored at the end, so vars is replaced as a whole.
  VarIds v;
  v.maskTex = var_id("mask_tex");
  v.maskMatrixLine0 = var_id("mask_matrix_line_0");
  v.maskMatrixLine1 = var_id("mask_matrix_line_1");
  v.viewportRect = var_id("viewportRect");
  v.tex = var_id("tex");
  v.transparent = var_id("transparent");
  v.hasTexture = var_id("hasTexture");
  v.fontFxType = var_id("fontFxType");
  v.fontFxOfs = var_id("fontFxOfs");
  v.fontFxColor = var_id("fontFxColor");
  v.fontFxScale = var_id("fontFxScale");
  v.fontTex2 = var_id("fontTex2");
  v.fontTex2ofs = var_id("fontTex2ofs");
  v.fontTex2rotCCSmS = var_id("fontTex2rotCCSmS");
  int ps = var_id("gui_user_const_ps_no"), vs = var_id("gui_user_const_vs_no");
  // Two steps: the id finds a global variable, whose integer value is the constant's register
  // number. If either step is impossible the result is -1 and setStates() skips that upload.
  v.userConstPsNo = ps >= 0 && s.get_global_int ? s.get_global_int(ps) : -1;
  v.userConstVsNo = vs >= 0 && s.get_global_int ? s.get_global_int(vs) : -1;
  v.textDepth = var_id("gui_text_depth");
  v.writeToZ = var_id("gui_write_to_z");
  v.testDepth = var_id("gui_test_depth");
  vars = v;
}

void StdGuiShader::cleanup()
{
  if (!material)
    return;
  // Clears the texture slots so the material no longer names textures that may be released
  // afterwards.
  material->set_texture(vars.tex, -1);
  material->set_texture(vars.maskTex, -1);
  material->set_texture(vars.fontTex2, -1);
}

// Writes horizontal scale, vertical scale, horizontal offset and vertical offset. For {0, 0, 800,
// 600} outside a texture that is 0.000625, -0.000833, -1, 1; into a texture the second and fourth
// change sign. A size below 1 truncates to 0 and zeroes that axis rather than dividing by zero.
void calc_viewport_rect(const float vp[4], bool into_texture, float out[4])
{
  int w = int(vp[2]), h = int(vp[3]);
  float x = w >= 1 ? 0.5f / w : 0.f;
  float z = w >= 1 ? -2.f * vp[0] / w - 1.f : 0.f;
  float y = 0, oy = 0;
  if (h >= 1)
  {
    y = into_texture ? 0.5f / h : -0.5f / h;
    oy = 2.f * vp[1] / h + 1.f;
    if (into_texture)
      oy = -oy;
  }
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = oy;
}

void StdGuiShader::setStates(const float viewport[4], const GuiRenderState &rs, const GuiExtState &es, bool viewport_changed,
  bool, bool, GuiMaterial *mat_override, GuiElement *elem_override, int, int)
{
  GuiMaterial *mat = mat_override ? mat_override : material;
  GuiElement *elem = elem_override ? elem_override : element;
  if (!mat)
    return;
  const GuiShaderSystem &s = shader_system();
  // Written only when the caller reports a change, so a material that has not had the rectangle
  // yet needs viewport_changed set.
  if (viewport_changed)
  {
    float r[4];
    calc_viewport_rect(viewport, render_into_texture(), r);
    mat->set_color4(vars.viewportRect, r[0], r[1], r[2], r[3]);
  }
  if (rs.fontTex2 != -1)
  {
    if (vars.fontTex2rotCCSmS != -1)
      mat->set_color4(vars.fontTex2rotCCSmS, es.fontTex2Rot[0], es.fontTex2Rot[1], es.fontTex2Rot[2], es.fontTex2Rot[3]);
    mat->set_color4(vars.fontTex2ofs, es.fontTex2Gen[0], es.fontTex2Gen[1], es.fontTex2Gen[2], es.fontTex2Gen[3]);
  }
  if (vars.userConstPsNo >= 0)
    d3d::set_const(STAGE_PS, vars.userConstPsNo, es.userConsts, 2);
  if (vars.userConstVsNo >= 0)
    d3d::set_const(STAGE_VS, vars.userConstVsNo, es.userConsts, 2);
  // Set even when it is -1, so a second font texture from an earlier draw does not linger.
  mat->set_texture(vars.fontTex2, rs.fontTex2);
  mat->set_int(vars.transparent, rs.blendMode);
  if (rs.fontFxEnabled)
  {
    int tw = 1, th = 1;
    // An unknown or empty size falls back to 1 by 1, which keeps the reciprocals below finite. A
    // 256 by 128 texture gives 0.00390625 and 0.0078125.
    if (!(s.get_texture_size && s.get_texture_size(rs.fontTexture, tw, th)) || tw < 1 || th < 1)
      tw = th = 1;
    mat->set_int(vars.fontFxType, rs.fontFxType);
    // The factor is 1/32, so a stored scale of 32 reaches the shader as 1.
    mat->set_real(vars.fontFxScale, rs.fontFxScale * 0.03125f);
    E3DCOLOR c(rs.fontFxColor);
    mat->set_color4(vars.fontFxColor, c.r() / 255.f, c.g() / 255.f, c.b() / 255.f, c.a() / 255.f);
    mat->set_color4(vars.fontFxOfs, float(rs.fontFxOfsX), float(rs.fontFxOfsY), 1.f / tw, 1.f / th);
  }
  else
    mat->set_int(vars.fontFxType, 0);
  // A font texture takes precedence over an ordinary one: hasTexture is 2 for a font, 1 for a
  // plain texture and 0 for neither, and both kinds share the tex variable.
  if (rs.fontTexture != -1)
  {
    mat->set_int(vars.hasTexture, 2);
    mat->set_texture(vars.tex, rs.fontTexture);
  }
  else if (rs.texture != -1)
  {
    mat->set_int(vars.hasTexture, 1);
    mat->set_texture(vars.tex, rs.texture);
  }
  else
    mat->set_int(vars.hasTexture, 0);
  if (s.set_global_color4)
    s.set_global_color4(vars.textDepth, 1, 1, 0, 0);
  if (s.set_global_int)
  {
    s.set_global_int(vars.writeToZ, rs.writeToZ);
    s.set_global_int(vars.testDepth, rs.testDepth);
  }
  if (s.set_block)
    s.set_block(-1, 2, false);
  if (vars.maskTex != -1)
  {
    if (s.set_global_texture)
      s.set_global_texture(vars.maskTex, rs.maskTexture);
    // The matrix lines matter only with a mask bound; the texture itself is passed on even as -1,
    // which clears the previous mask.
    if (rs.maskTexture != -1 && s.set_global_color4)
    {
      s.set_global_color4(vars.maskMatrixLine0, rs.maskMatrixLine0.x, rs.maskMatrixLine0.y, rs.maskMatrixLine0.z, 0);
      s.set_global_color4(vars.maskMatrixLine1, rs.maskMatrixLine1.x, rs.maskMatrixLine1.y, rs.maskMatrixLine1.z, 0);
    }
  }
  // Comes last so that the element is applied with all the values written above.
  if (elem)
    elem->setStates();
}
} // namespace StdGuiRender
