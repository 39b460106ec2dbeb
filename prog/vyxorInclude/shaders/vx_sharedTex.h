#pragma once
// A driver texture owned together with its managed name and the global shader variable of the
// same name. Giving the holder a new texture, or releasing it, first detaches the old one from
// every shader variable and from the texture table, then destroys it.
#include <3d/vx_baseTexture.h>
#include <3d/vx_texMgr.h>

class IGenLoad;

class SharedTexHolder
{
public:
  SharedTexHolder() = default;
  ~SharedTexHolder() { release(); }
  SharedTexHolder(const SharedTexHolder &) = delete;
  SharedTexHolder &operator=(const SharedTexHolder &) = delete;

  void set(BaseTexture *tex, const char *name);
  void release();
  // set_global_shader_texture(variable, id).
  bool setVar() const;

  BaseTexture *getTex() const { return texture; }
  TextureId getId() const { return id; }
  int getVarId() const { return variable; }

  bool isTex2d() const { return !texture || texture->restype() == RES3D_TEX; }
  bool isCubeTex() const
  {
    return !texture || texture->restype() == RES3D_CUBETEX || texture->restype() == RES3D_CUBEARRTEX;
  }
  bool isVolTex() const { return !texture || texture->restype() == RES3D_VOLTEX; }
  bool isArrayTex() const
  {
    return !texture || texture->restype() == RES3D_ARRTEX || texture->restype() == RES3D_CUBEARRTEX;
  }

private:
  void drop();

  BaseTexture *texture = nullptr;
  TextureId id = BAD_TEXTUREID;
  int variable = -1;
};

// A DDSx texture from a stream (quality 0, no base texture); a version of 0 or less first skips
// one 4-byte word. Null on failure.
BaseTexture *create_ddsx_texture_from_stream(IGenLoad &crd, int version, uint32_t flags, int levels, const char *name);
