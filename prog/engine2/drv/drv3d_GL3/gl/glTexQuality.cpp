// Quality switches of streamed textures: the new quality is loaded into a new GL texture and
// swapped in only when the load succeeded, so the texture shows its previous contents (and
// keeps its quality) until the new ones are complete.
#include "internal/glTex.h"
#include "internal/glTexLinks.h"

#include <3d/vx_texMemHooks.h>

#include <string.h>
#include <utility>

namespace drv3d_gl3
{
namespace
{
TexBase *new_of_class(const BaseTex *t)
{
  switch (const_cast<BaseTex *>(t)->asTexture()->restype())
  {
    case RES3D_TEX: return new Tex;
    case RES3D_CUBETEX: return new CubeTex;
    case RES3D_VOLTEX: return new VolTex;
    case RES3D_ARRTEX: return new ArrTex;
    default: return nullptr;
  }
}

// The descriptor fields that travel with a GL texture.
void swap_descriptor(BaseTex &a, BaseTex &b)
{
  std::swap(a.glName, b.glName);
  std::swap(a.target, b.target);
  std::swap(a.descFlags, b.descFlags);
  std::swap(a.addrU, b.addrU), std::swap(a.addrV, b.addrV), std::swap(a.addrW, b.addrW);
  std::swap(a.magFilter, b.magFilter), std::swap(a.minFilter, b.minFilter);
  std::swap(a.borderColor, b.borderColor);
  std::swap(a.pixfmt, b.pixfmt);
  std::swap(a.width, b.width), std::swap(a.height, b.height), std::swap(a.depth, b.depth);
  std::swap(a.cflg, b.cflg);
  std::swap(a.anisotropy, b.anisotropy);
  std::swap(a.levels, b.levels);
}
} // namespace

bool load_quality_into_new_texture(BaseTex *t, int quality, quality_load_fn load, void *ctx)
{
  TexBase *tmp = new_of_class(t);
  if (!tmp)
    return false;
  BaseTex &n = *tmp;
  n.target = t->target;
  n.descFlags = (t->descFlags & ~DESC_ALLOCATED) | DESC_SEND_ALL;
  n.addrU = t->addrU, n.addrV = t->addrV, n.addrW = t->addrW;
  n.magFilter = t->magFilter, n.minFilter = t->minFilter;
  n.borderColor = t->borderColor;
  n.pixfmt = t->pixfmt;
  n.width = t->width, n.height = t->height, n.depth = t->depth;
  n.cflg = t->cflg;
  n.anisotropy = t->anisotropy;
  n.levels = t->levels;
  n.res = t->res;
  memcpy(n.name, t->name, sizeof(n.name));
  glGenTextures(1, &n.glName);

  bool ok = load(&n, ctx);
  if (ok)
  {
    swap_descriptor(*t, n);
    send_sampler_state(t, SMP_BORDER);
    if (!t->sysCopy && n.sysCopy)
    {
      std::swap(t->sysCopy, n.sysCopy);
      std::swap(t->sysCopySize, n.sysCopySize);
    }
    t->res.flags = uint16_t((t->res.flags & ~0xF0) | ((quality & 0xF) << 4));
    t->res.currentKB = quality >= 0 && quality < 2 ? t->res.sizeKB[quality] : 0;
    rebind_texture_everywhere(t);
    tex_mem_accounting_hooks.texReady(t->asTexture());
    // The old GL texture, now the temporary's, goes unless it is the stub's (only forgotten).
    int stub = t->res.stubIndex();
    BaseTex *st = stub < stub_texture_count && stub_textures ? get_tex_gl(stub_textures[stub]) : nullptr;
    if (n.glName && !(st && st->glName == n.glName))
      tex_delete_gl_name(t, n.glName);
    n.glName = 0;
  }
  tmp->destroy();
  return ok;
}
} // namespace drv3d_gl3
