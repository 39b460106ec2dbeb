// The DDSx reader's operations as the texture loaders call them: the render driver's DDSx
// loading.
#include "internal/ddsxTexLoad.h"

#include <3d/vx_ddsxTex.h>
#include <3d/vx_drv3dDdsx.h>

#include <string.h>

namespace
{
DdsxHeader header_of(const void *header)
{
  DdsxHeader h;
  memcpy(&h, header, sizeof(h));
  return h;
}

BaseTexture *create(IGenLoad &crd, uint32_t flags, int quality, int levels, const char *name, BaseTexture *base)
{
  return d3d::create_ddsx_tex(crd, flags, quality, levels, name, base);
}

BaseTexture *alloc(const void *header, uint32_t flags, int quality, int levels, const char *name, BaseTexture *base)
{
  // Streamed textures show their kind's stub until their data arrives.
  return d3d::alloc_ddsx_tex(header_of(header), flags, quality, levels, name, base, 0);
}

bool load(BaseTexture *tex, const void *header, IGenLoad &crd, int quality)
{
  return d3d::load_ddsx_tex_data(tex, header_of(header), crd, quality);
}

// Plain DDS data is refused by the driver ("DDS textures unsupported"); DDSx data in memory
// loads at high quality.
BaseTexture *dds(const void *data, int size, uint32_t flags, int levels, int skip_levels, const char *name)
{
  (void)skip_levels;
  return d3d::create_tex_from_dds(data, size, flags, levels, 0, name);
}

void base(BaseTexture *tex, BaseTexture *b) { d3d::set_base_tex(tex, b); }
} // namespace

DdsxTexLoader ddsx_tex_loader = {&create, &alloc, &load, &dds, &base};
