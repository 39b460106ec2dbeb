// The DDSx reader's operations as the texture loaders call them. The reader fills these in;
// until it does, no DDSx or DDS file makes a texture.
#include "internal/ddsxTexLoad.h"

namespace
{
BaseTexture *no_create(IGenLoad &, uint32_t, int, int, const char *, BaseTexture *) { return nullptr; }
BaseTexture *no_alloc(const void *, uint32_t, int, int, const char *, BaseTexture *) { return nullptr; }
bool no_load(BaseTexture *, const void *, IGenLoad &, int) { return false; }
BaseTexture *no_dds(const void *, int, uint32_t, int, int, const char *) { return nullptr; }
void no_base(BaseTexture *, BaseTexture *) {}
} // namespace

DdsxTexLoader ddsx_tex_loader = {&no_create, &no_alloc, &no_load, &no_dds, &no_base};
