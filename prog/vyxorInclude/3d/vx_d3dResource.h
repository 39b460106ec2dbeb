#pragma once
// The driver's resources: textures (3d/vx_baseTexture.h) and buffers share this base, so a
// shader slot can hold either.
#include <stdint.h>

enum
{
  RES3D_TEX = 0,
  RES3D_CUBETEX = 1,
  RES3D_VOLTEX = 2,
  RES3D_ARRTEX = 3,
  RES3D_CUBEARRTEX = 4,
  RES3D_VBUF = 5,
  RES3D_IBUF = 6,
  RES3D_SBUF = 7,
};

class D3dResource
{
public:
  // Frees the resource (the object is deleted).
  virtual void destroy() = 0;
  // RES3D_*: kinds below RES3D_VBUF are textures.
  virtual int restype() const = 0;
  // Bytes of GPU memory the resource holds.
  virtual int ressize() const = 0;

protected:
  virtual ~D3dResource() = default;
};

inline bool is_texture_restype(int t) { return t >= RES3D_TEX && t < RES3D_VBUF; }
