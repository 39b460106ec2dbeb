// Shared texture holders.
#include <shaders/vx_shaderVars.h>
#include <shaders/vx_sharedTex.h>

#include <3d/vx_drv3dDdsx.h>
#include <ioSys/vx_genIo.h>

void SharedTexHolder::drop()
{
  // The id leaves the global shader variables and the registry before the texture is destroyed, so
  // neither still refers to it. The resets below make a second drop() do nothing.
  if (id != BAD_TEXTUREID)
  {
    clear_global_shader_texture_refs(id);
    unregister_managed_texture(id);
  }
  if (texture)
    texture->destroy();
  texture = nullptr;
  id = BAD_TEXTUREID;
  variable = -1;
}

void SharedTexHolder::set(BaseTexture *tex, const char *name)
{
  drop();
  if (tex)
  {
    texture = tex;
    id = register_managed_texture(name, tex, -1);
  }
  // Looked up even for a null tex, so setVar() then assigns BAD_TEXTUREID to the variable.
  variable = get_shader_variable_id(name, true);
}

void SharedTexHolder::release() { drop(); }

bool SharedTexHolder::setVar() const { return set_global_shader_texture(variable, id); }

BaseTexture *create_ddsx_texture_from_stream(IGenLoad &crd, int version, uint32_t flags, int levels, const char *name)
{
  if (version <= 0)
  {
    // For version 0 or below, four bytes precede the data and are skipped; a short read gives
    // null.
    uint32_t skipped;
    if (crd.tryRead(&skipped, 4) != 4)
      return nullptr;
  }
  return d3d::create_ddsx_tex(crd, flags, 0, levels, name, nullptr);
}
