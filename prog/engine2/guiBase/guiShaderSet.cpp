// The GUI shader's seam onto the shader set: materials of the loaded dump, their elements,
// variable ids, global variables and shader blocks. This is the default GuiShaderSystem.
#include "internal/guiGlobals.h"

#include <3d/vx_baseTexture.h>
#include <3d/vx_texMgr.h>
#include <gui/vx_guiShader.h>
#include <shaders/vx_shaderBlock.h>
#include <shaders/vx_shaderChannels.h>
#include <shaders/vx_shaderMaterial.h>
#include <shaders/vx_shaderVars.h>

#include <atomic>

namespace StdGuiRender
{
namespace
{
// Counted wrapper around one shader element. The count starts at 1, owned by whoever got the
// object from make_elem, and the delRef that takes it to zero deletes the wrapper, whose
// destructor gives back the reference held on elem. The destructor is private, so callers end the
// object through delRef and not with delete.
class ShaderSetElement final : public GuiElement
{
public:
  explicit ShaderSetElement(ShaderElement *e) : elem(e) {} // takes the reference make_elem gave
  void addRef() override { refs++; }
  void delRef() override
  {
    // The atomic decrement yields zero to a single caller, so the object is deleted once even when
    // references are dropped from several threads.
    if (--refs == 0)
      delete this;
  }
  void setStates() override { elem->set_states(); }

private:
  ~ShaderSetElement() override { elem->delRef(); }
  std::atomic<int> refs{1};
  ShaderElement *elem;
};

class ShaderSetMaterial final : public GuiMaterial
{
public:
  explicit ShaderSetMaterial(ScriptedShaderMaterial *m) : mat(m) {} // takes the creator's reference
  void addRef() override { refs++; }
  void delRef() override
  {
    if (--refs == 0)
      delete this;
  }
  // A var of -1 returns false before the material is touched; the setters below keep the same
  // rule.
  bool set_int(int var, int v) override { return var != -1 && mat->set_int_param(var, v); }
  bool set_real(int var, float v) override { return var != -1 && mat->set_real_param(var, v); }
  bool set_color4(int var, float r, float g, float b, float a) override
  {
    return var != -1 && mat->set_color4_param(var, Color4(r, g, b, a));
  }
  bool set_texture(int var, int tex_id) override { return var != -1 && mat->set_texture_param(var, tex_id); }
  GuiElement *make_elem() override
  {
    ShaderElement *e = mat->make_elem();
    // A null element gives null here, so ShaderSetElement can use elem unchecked.
    return e ? new ShaderSetElement(e) : nullptr;
  }
  bool check_channels(const GuiChannel *ch, int n) override
  {
    ShaderChannelId ids[16];
    // The bound is the size of ids: 16 channels fill it, while 17 or a negative count is refused
    // before anything is copied.
    if (n < 0 || n > 16)
      return false;
    for (int i = 0; i < n; i++)
      ids[i] = ShaderChannelId{ch[i].type, ch[i].usage, ch[i].usageIndex};
    return mat->check_channels(ids, n);
  }
  const char *class_name() const override { return mat->get_shader_class_name(); }

private:
  ~ShaderSetMaterial() override { mat->delRef(); }
  std::atomic<int> refs{1};
  ScriptedShaderMaterial *mat;
};

GuiMaterial *new_material(const char *class_name)
{
  ScriptedShaderMaterial *m = try_new_shader_material_by_name(class_name, nullptr);
  return m ? new ShaderSetMaterial(m) : nullptr;
}

} // namespace

// w and h are written only when the result is true; on failure the caller's values stay.
bool managed_texture_size(int id, int &w, int &h)
{
  BaseTexture *t = acquire_managed_texture(id);
  TextureInfo info;
  bool ok = t && t->getinfo(info, 0);
  if (ok)
    w = info.w, h = info.h;
  // Pairs with the acquire above on both outcomes, so t must not be used past this point.
  release_managed_texture(id);
  return ok;
}

GuiShaderSystem shader_set_gui_system()
{
  GuiShaderSystem s;
  s.new_material = new_material;
  s.get_variable_id = get_shader_variable_id;
  s.get_global_int = get_global_shader_int;
  s.set_global_int = set_global_shader_int;
  s.set_global_color4 = set_global_shader_color4;
  s.set_global_texture = set_global_shader_texture;
  s.get_block_of_layer = get_shader_block_of_layer;
  s.set_block = set_shader_block;
  s.get_texture_size = managed_texture_size;
  return s;
}
} // namespace StdGuiRender
