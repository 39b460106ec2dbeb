// Driver textures: the texture list, creation of empty textures, GL storage, destruction,
// sizes and the texture layer's start-up and shut-down.
#include "internal/glTex.h"
#include "internal/glTexLinks.h"

#include <3d/vx_drv3dTex.h>
#include <3d/vx_glInfo.h>
#include <3d/vx_texMemHooks.h>
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_critSec.h>

#include "internal/driverState.h"

#include <stdlib.h>
#include <string.h>

namespace drv3d_gl3
{
namespace
{
// Creates, sizes and destroys the driver's texture objects, which live in one linked list guarded
// by tex_state_lock. Creation links a new object, fills its descriptor, generates its GL name and
// reports its size, then uploads pixels or allocates storage where needed and signals that the
// texture is ready. A failure on the way goes through destroy, which unlinks the object again. A
// texture that is neither a render target nor given pixels leaves creation without GL storage,
// which allocate_tex_space can add later. Shut-down destroys the other textures before the stubs.
CriticalSection *state_lock = nullptr;
BaseTex *list_head = nullptr;
int list_count = 0;

int clamp_to_16bits(int v) { return v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v; }
} // namespace

// The lock is made on first use; init_driver_textures calls this before its other steps so that it
// exists from the start.
CriticalSection &tex_state_lock()
{
  if (!state_lock)
    state_lock = new CriticalSection("texState");
  return *state_lock;
}

BaseTex *tex_list_head() { return list_head; }
int tex_list_count() { return list_count; }

void tex_link(BaseTex *t)
{
  WinAutoLock lock(tex_state_lock());
  t->prev = nullptr;
  t->next = list_head;
  if (list_head)
    list_head->prev = t;
  list_head = t;
  list_count++;
}

void tex_unlink(BaseTex *t)
{
  WinAutoLock lock(tex_state_lock());
  // A node without a predecessor is either the head or not in the list at all. The second case
  // returns early, so unlinking twice does not lower the count twice.
  if (t->prev)
    t->prev->next = t->next;
  else if (list_head == t)
    list_head = t->next;
  else
    return; // not linked
  if (t->next)
    t->next->prev = t->prev;
  t->next = t->prev = nullptr;
  list_count--;
}

BaseTex *get_tex_gl(BaseTexture *t) { return t ? static_cast<TexBase *>(t) : nullptr; }
// The cast is valid only for texture types, hence the type check first; buffers give null, which
// callers use to tell them apart. It goes through BaseTexture because TexBase is reached from that
// interface.
BaseTex *get_tex_gl(D3dResource *r)
{
  if (!r || !is_texture_restype(r->restype()))
    return nullptr;
  return static_cast<TexBase *>(static_cast<BaseTexture *>(r));
}

// Rounds up to whole 4 KB pages and answers in KB: 1 byte gives 4, 4097 bytes give 8 and 0 gives
// 0. The 64-bit sum keeps sizes near the int limit from overflowing.
int kb_pages(int bytes) { return int((int64_t(bytes) + 4095) / 4096 * 4); }

bool BaseTex::usesSrgb() const { return (cflg & TEXCF_SRGBREAD) && sRGB_rw_allowed(); }

GLenum BaseTex::internalFormat() const
{
  const TexFormatDesc &d = fmt();
  if (usesSrgb())
    return d.srgbInternalFormat;
  // A render target is stored in the format a framebuffer takes (R5G6B5 as RGB8).
  return isRenderTarget() && d.rtInternalFormat ? d.rtInternalFormat : d.internalFormat;
}

// Covers all depth slices of a volume level, but just one face of a cube and one slice of an
// array.
int BaseTex::chainLevelSize(int l) const
{
  int s = levelSize(l);
  return target == GL_TEXTURE_3D ? s * levelDepth(l) : s;
}

// Byte offset of level l when the levels lie one after another. Asking for l equal to levels gives
// the size of the whole chain, and larger values give the same.
int BaseTex::chainOffset(int l) const
{
  int ofs = 0;
  for (int i = 0; i < l && i < levels; i++)
    ofs += chainLevelSize(i);
  return ofs;
}

void BaseTex::setName(const char *n)
{
  if (!n)
  {
    name[0] = 0;
    return;
  }
  size_t len = strnlen(n, 4096);
  // A long name keeps its end: for 200 characters the result is a star and characters 74 to 199,
  // which with the terminator fills 128 bytes. A name with no terminator in the first 4096 bytes
  // is cut to its first 127 instead.
  if (len > 128 && len < 4096)
  {
    name[0] = '*';
    memcpy(name + 1, n + len - 126, 126);
    name[127] = 0;
    return;
  }
  size_t k = len < 127 ? len : 127;
  memcpy(name, n, k);
  name[k] = 0;
}

namespace
{
// One freed lock buffer per thread waits for the next lock, so uploading texture after texture
// does not pay for fresh pages each time. Buffers beyond the cap go back to the heap.
constexpr int SPARE_CAP = 32 << 20;
struct SpareBuffer
{
  uint8_t *p = nullptr;
  int cap = 0;
  ~SpareBuffer() { free(p); }
};
thread_local SpareBuffer spare;
} // namespace

// The buffer becomes the thread's spare only if it is larger than the present one and within the
// cap. With a 4 MB spare, an 8 MB buffer replaces it, while a 40 MB buffer is freed.
void BaseTex::freeLockBuf()
{
  if (lockBuf && lockBufCap <= SPARE_CAP && lockBufCap > spare.cap)
  {
    free(spare.p);
    spare.p = lockBuf;
    spare.cap = lockBufCap;
  }
  else
    free(lockBuf);
  lockBuf = nullptr;
  lockBufSize = lockBufCap = 0;
}

// Contents survive only when the size is unchanged; otherwise they are undefined, as neither the
// spare nor malloc clears memory. A size of 0 or less just drops the buffer and counts as success.
bool BaseTex::sizeLockBuf(int size)
{
  if (lockBuf && lockBufSize == size)
    return true; // kept as it is: deferred locks fill one buffer level by level
  // Releasing before looking at the spare lets a buffer come straight back: shrinking from 8 MB to
  // 2 MB can reuse the same memory, with lockBufCap still at 8 MB.
  freeLockBuf();
  if (size <= 0)
    return true;
  if (spare.p && spare.cap >= size)
  {
    lockBuf = spare.p;
    lockBufCap = spare.cap;
    spare.p = nullptr;
    spare.cap = 0;
  }
  else
  {
    lockBuf = (uint8_t *)malloc(size_t(size));
    if (!lockBuf)
      return false;
    lockBufCap = size;
  }
  lockBufSize = size;
  return true;
}

BaseTex::~BaseTex()
{
  freeLockBuf();
  free(sysCopy);
  sysCopy = nullptr;
  // For a TexBase the name is already 0 here, because its destructor runs first; this deletes the
  // name of a bare BaseTex.
  if (glName)
  {
    glDeleteTextures(1, &glName);
    glName = 0;
  }
}

int levels_size_from(const BaseTex *t, int first)
{
  int64_t sum = 0;
  for (int l = first; l < t->levels; l++)
    sum += int64_t(t->levelSize(l)) * t->depth;
  return int(sum);
}

// Size of the whole texture in bytes. A volume's level size already includes its depth, so only
// other targets are multiplied by the slice count, and a cube by its six faces.
int tex_ressize(const BaseTex *t)
{
  int64_t sum = 0;
  for (int l = 0; l < t->levels; l++)
    sum += int64_t(t->chainLevelSize(l)) * (t->target == GL_TEXTURE_3D ? 1 : t->depth);
  if (t->isCube())
    sum *= 6;
  return int(sum);
}

// Halves until the smaller side reaches the limit, which is 4 for block-compressed formats and 1
// otherwise. A 256x64 texture gets 5 levels compressed, ending at 16x4, and 7 levels plain, ending
// at 4x1.
int full_chain_levels(int w, int h, bool rt_or_plain)
{
  int min = rt_or_plain ? 1 : 4;
  int n = 1;
  while (w > min && h > min)
  {
    n++;
    w >>= 1;
    h >>= 1;
  }
  return n;
}

namespace
{
// Level count of a block-compressed format given explicit levels.
int compressed_level_limit(int w, int h)
{
  // For 64x64 the count reaches 5, whose last level is 4x4, one block. A width of 4 or less allows
  // a single level.
  int m = 1;
  if (w >= 5)
    for (;;)
    {
      m++;
      if (h < 10)
        break;
      h >>= 1;
      int before = w;
      if (before <= 9)
        break;
      w >>= 1;
    }
  return m;
}

int full_mip_chain(int w, int h)
{
  int n = 1;
  while (w > 1 && h > 1)
  {
    n++;
    w >>= 1;
    h >>= 1;
  }
  return n;
}

// The descriptor of a new texture; false (with the driver error) when it cannot be made.
bool init_descriptor(BaseTex *t, GLenum target, int &w, int &h, uint32_t &flags, int levels)
{
  uint32_t pixfmt = tex_format_to_pixfmt(flags);
  bool depth = is_depth_pixfmt(pixfmt);
  const TexFormatDesc &d = get_tex_format_desc(pixfmt);
  if (flags & TEXCF_RTARGET)
  {
    // The flag is added before the descriptor stores it, so a target written as sRGB also gets the
    // sRGB internal format from usesSrgb.
    if ((flags & TEXCF_SRGBWRITE) && sRGB_rw_allowed())
      flags |= TEXCF_SRGBREAD;
    if (pixfmt != PIXFMT_UNKNOWN && !depth &&
        (d.flags & (FMT_RENDERTARGET | FMT_FBO_ATTACHABLE)) != (FMT_RENDERTARGET | FMT_FBO_ATTACHABLE))
    {
      DRV_ERROR("format %s is not renderable", tex_pixfmt_name(pixfmt));
      return false;
    }
  }
  int maxSize = target == GL_TEXTURE_3D         ? gl_info.max3dTextureSize
                : target == GL_TEXTURE_CUBE_MAP ? gl_info.maxCubeTextureSize
                                                : gl_info.maxTextureSize;
  if (maxSize <= 0)
    maxSize = 16384;
  // Width and height are references, so the caller goes on with the reduced size.
  if (w > maxSize || h > maxSize)
  {
    w = w > maxSize ? maxSize : w;
    h = h > maxSize ? maxSize : h;
    logerr("texture size changed, as it was bigger, than maximum tex size");
  }
  if (!depth && (flags & TEXCF_RTARGET) && (flags & TEXCF_USE_ZBUF))
    if (rt_grow_shared_depth_buffer(w, h))
      logerr("render target size changed, due to requirement of zbuf");
  if (pixfmt == PIXFMT_UNKNOWN)
  {
    DRV_ERROR("unknown format");
    return false;
  }
  if (w <= 0 || h <= 0)
  {
    DRV_ERROR("invalid texture size %dx%d", w, h);
    return false;
  }

  // The GL name is generated only after all checks have passed, so a rejected descriptor creates
  // no GL texture.
  glGenTextures(1, &t->glName);
  t->target = target;
  t->borderColor = 0;
  t->anisotropy = 0;
  t->magFilter = t->minFilter = GL_LINEAR;
  t->addrU = t->addrV = t->addrW = target == GL_TEXTURE_CUBE_MAP ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  t->descFlags = (t->descFlags & 0xFFC00F00u) | 3u | (2u << 4) | DESC_SEND_ALL;
  t->setBaseLevel(0);
  t->setMaxLevel(15);
  t->width = uint16_t(clamp_to_16bits(w));
  t->height = uint16_t(clamp_to_16bits(h));
  t->pixfmt = pixfmt;
  t->cflg = flags;

  int n;
  // Explicit levels of a compressed format are cut to the limit, so asking for 10 at 64x64 gives
  // 5. Other formats take the count as given, up to 16.
  if (levels > 0 && d.compressed())
  {
    int m = compressed_level_limit(w, h);
    n = levels < m ? levels : m;
  }
  else if (levels > 0)
    n = levels;
  else
    n = full_chain_levels(w, h, (flags & TEXCF_RTARGET) || !d.compressed());
  t->levels = uint8_t(n > 16 ? 16 : n);

  // Drops errors left by earlier GL calls, which the check at the end of creation would otherwise
  // blame on this texture.
  clear_gl_errors();
  choose_filters(t);
  send_sampler_state(t, SMP_BORDER);

  if (flags & TEXCF_RTARGET)
  {
    t->descFlags |= DESC_RTARGET;
    if (depth)
      t->descFlags |= DESC_DEPTH;
    if (is_stencil_pixfmt(pixfmt))
      t->descFlags |= DESC_STENCIL;
  }
  return true;
}

template <typename T>
T *new_texture(const char *name)
{
  // The object enters the list before it has a descriptor, so a caller that gives up must use
  // destroy to take it out again.
  T *t = new T;
  t->res.lastUsedFrame = tex_mem_frame_counter;
  t->res.setTid(-1);
  t->setName(name);
  tex_link(t);
  return t;
}

} // namespace

TexBase *new_tex_object(int restype, const char *name)
{
  switch (restype)
  {
    case RES3D_TEX: return new_texture<Tex>(name);
    case RES3D_CUBETEX: return new_texture<CubeTex>(name);
    case RES3D_VOLTEX: return new_texture<VolTex>(name);
    case RES3D_ARRTEX: return new_texture<ArrTex>(name);
    default: return nullptr;
  }
}

namespace
{
// Levels, format and depth must be final by now, since the reported size is computed from them.
void report_created(BaseTex *t) { tex_mem_accounting_hooks.gpuMemAdded(kb_pages(tex_ressize(t))); }

void finish_creation(BaseTex *t)
{
  t->res.currentKB = 0;
  tex_mem_accounting_hooks.texReady(t->asTexture());
}

} // namespace

// Gives the texture empty storage for all its levels and returns false on a GL error; one that
// already has storage is left alone. The texture stays bound on the active unit.
bool allocate_tex_space(BaseTex *t, bool immutable_allowed, const char *name)
{
  if (t->isAllocated())
    return true;
  const TexFormatDesc &d = t->fmt();
  GLenum ifmt = t->internalFormat();
  bind_texture_for_edit(t->target, t->glName);
  // Immutable storage cannot be specified again, so render targets and dynamic textures take the
  // level-by-level path even when the caller allows it.
  if (!(t->cflg & (TEXCF_RTARGET | TEXCF_DYNAMIC)) && immutable_allowed &&
      (t->target == GL_TEXTURE_2D || t->target == GL_TEXTURE_CUBE_MAP))
    glTexStorage2D(t->target, t->levels, ifmt, t->width, t->height);
  else if (!(t->cflg & (TEXCF_RTARGET | TEXCF_DYNAMIC)) && immutable_allowed)
    glTexStorage3D(t->target, t->levels, ifmt, t->width, t->height, t->depth);
  else
    for (int l = 0; l < t->levels; l++)
    {
      int w = t->levelWidth(l), h = t->levelHeight(l);
      if (t->target == GL_TEXTURE_3D || t->target == GL_TEXTURE_2D_ARRAY)
      {
        // A volume loses depth from level to level, while an array keeps its slice count.
        int dd = t->target == GL_TEXTURE_3D ? t->levelDepth(l) : t->depth;
        if (d.compressed())
          glCompressedTexImage3D(t->target, l, ifmt, w, h, dd, 0, d.levelSize(w, h) * dd, nullptr);
        else
          glTexImage3D(t->target, l, GLint(ifmt), w, h, dd, 0, d.format, d.type, nullptr);
        continue;
      }
      for (int f = 0; f < (t->isCube() ? 6 : 1); f++)
      {
        GLenum tgt = t->isCube() ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f) : t->target;
        if (d.compressed())
          glCompressedTexImage2D(tgt, l, ifmt, w, h, 0, d.levelSize(w, h), nullptr);
        else
          glTexImage2D(tgt, l, GLint(ifmt), w, h, 0, d.format, d.type, nullptr);
      }
    }
  send_all_sampler_state(t);
  char label[256];
  snprintf(label, sizeof(label), "allocate_tex_space: tex=%s desc.target=%04X, desc.levels=%d srgb=%d, fmt=%04X %dx%d",
    name ? name : t->name, unsigned(t->target), int(t->levels), int(t->usesSrgb()), unsigned(ifmt), int(t->width),
    int(t->height));
  return TEX_CHECK_GL(label);
}

void tex_delete_gl_name(BaseTex *t, GLuint name)
{
  if (!name)
    return;
  tex_mem_accounting_hooks.texReleased(t->asTexture());
  // Framebuffers go before the name does: GL may hand a deleted name to a new texture, and a
  // cached framebuffer would then be found under it.
  if (t->isRenderTarget())
    rt_drop_framebuffers_of_texture(name);
  glDeleteTextures(1, &name);
}

// Needs an object made with new; the pointer is dead after the call.
void TexBase::destroy() { delete this; }

TexBase::~TexBase()
{
  // Held for the whole teardown so that no other thread finds the object half removed. The calls
  // below take the same lock again, so it must allow re-entry by its owner.
  WinAutoLock lock(tex_state_lock());
  forget_resource_bindings(this);
  rt_forget_texture(this);
  tex_unlink(this);
  int stub = res.stubIndex();
  // A texture without data of its own may be showing a stub's GL name. That name belongs to the
  // stub, and deleting it here would break every other texture that shows it.
  bool stub_name = !res.ownsData() && stub < stub_texture_count && stub_textures && stub_textures[stub] &&
                   get_tex_gl(stub_textures[stub])->glName == glName;
  if (!stub_name)
    tex_delete_gl_name(this, glName);
  // Keeps the BaseTex destructor, which runs next, from deleting the name a second time or
  // deleting a stub's name.
  glName = 0;
}

Tex::~Tex()
{
  if (pbo)
  {
    if (pboMapped)
    {
      glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo);
      glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
      // Leaves no pack buffer bound; with one bound, later pixel reads would take their pointer as
      // an offset into it.
      glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    glDeleteBuffers(1, &pbo);
  }
}

ArrTex::~ArrTex()
{
  // Each staging block comes from malloc and the array itself from new[], so they are released
  // differently.
  for (int i = 0; i < stagingCount; i++)
    free(staging[i].data);
  delete[] staging;
}

bool Tex::getinfo(TextureInfo &info, int level) const
{
  info.w = uint16_t(levelWidth(level));
  info.h = uint16_t(levelHeight(level));
  info.d = 1;
  info.cflg = cflg;
  return true;
}

bool CubeTex::getinfoCube(TextureInfo &info, int level) const
{
  info.w = info.h = uint16_t(levelWidth(level));
  info.d = 1;
  info.cflg = cflg;
  return true;
}

bool VolTex::getinfoBox(TextureInfo &info, int level) const
{
  info.w = uint16_t(levelWidth(level));
  info.h = uint16_t(levelHeight(level));
  info.d = depth;
  info.cflg = cflg;
  return true;
}

bool ArrTex::getinfoBox(TextureInfo &info, int level) const
{
  info.w = uint16_t(levelWidth(level));
  info.h = uint16_t(levelHeight(level));
  info.d = depth;
  info.cflg = cflg;
  return true;
}

bool Tex::loadDDSx(IGenLoad &crd, int levels, int start_level) { return ddsx_load_2d(this, crd, levels, start_level); }
bool ArrTex::loadDDSxSlice(int slice, const DdsxHeader &hdr, IGenLoad &crd, int quality)
{
  return ddsx_load_slice(this, slice, hdr, crd, quality);
}

void init_driver_textures()
{
  tex_state_lock();
  reset_texture_unit_records();
  sync_tex_formats();
  const DataBlock *gl = drv3d_gl::settings_root().getBlockByName("openGL");
  // A missing openGL block or setting reserves 0.
  genmip_reserve((gl ? *gl : DataBlock::emptyBlock).getInt("max_genmip_tex_sz", 0));
  init_tex_stubs();
}

void term_driver_textures()
{
  release_copy_framebuffers();
  rt_release_framebuffer_cache();
  blit_release();
  // Each round starts again from the head, since destroying a texture changes the list. The victim
  // is picked under the lock and destroyed after it is released.
  for (;;)
  {
    BaseTex *victim = nullptr;
    {
      WinAutoLock lock(tex_state_lock());
      for (BaseTex *t = list_head; t && !victim; t = t->next)
      {
        bool is_stub = false;
        for (int i = 0; i < stub_texture_count && stub_textures && !is_stub; i++)
          is_stub = stub_textures[i] == t->asTexture();
        if (!is_stub)
          victim = t;
      }
    }
    if (!victim)
      break;
    victim->asTexture()->destroy();
  }
  // Stubs go last because the destructor of each other texture compares its GL name with theirs.
  term_tex_stubs();
  genmip_reserve(0);
  reset_texture_unit_records();
  rt_reset_state();
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

namespace d3d
{
BaseTexture *create_tex(const void *image, int w, int h, uint32_t flags, int levels, const char *name)
{
  const uint8_t *pixels = nullptr;
  int iw = 0, ih = 0;
  if (image)
  {
    // The image starts with two 16-bit values, width and height, and the pixels follow at byte 4.
    // A size of 0x0 takes the image's own; any other mismatch is logged and the texture is created
    // without the pixels.
    const uint16_t *sz = (const uint16_t *)image;
    iw = sz[0];
    ih = sz[1];
    if (w == 0 && h == 0)
      w = iw, h = ih;
    if (iw != w || ih != h)
      logerr("create_tex: image size differs from texture size (%dx%d != %dx%d)", iw, ih, w, h);
    else
      pixels = (const uint8_t *)image + 4;
  }
  // Without pixels or the render target flag, a level count of 0 is passed on and init_descriptor
  // chooses.
  if ((pixels || (flags & TEXCF_RTARGET)) && levels == 0)
    levels = full_mip_chain(w, h);

  Tex *t = new_texture<Tex>(name);
  if (!init_descriptor(t, GL_TEXTURE_2D, w, h, flags, levels))
  {
    t->destroy();
    return nullptr;
  }
  report_created(t);
  const TexFormatDesc &d = t->fmt();
  if (pixels)
  {
    bind_texture_for_edit(GL_TEXTURE_2D, t->glName);
    if (d.compressed())
      glCompressedTexImage2D(GL_TEXTURE_2D, 0, t->internalFormat(), w, h, 0, d.levelSize(w, h), pixels);
    else
    {
      // Row length is context state, so it is put back to 0 to keep later uploads from using this
      // width.
      glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
      glTexImage2D(GL_TEXTURE_2D, 0, GLint(t->internalFormat()), w, h, 0, d.format, d.type, pixels);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    // GL cannot generate mips of block-compressed data: those levels get empty storage.
    if (t->levels > 1 && !d.compressed())
      glGenerateMipmap(GL_TEXTURE_2D);
    else
      for (int l = 1; l < t->levels; l++)
        glCompressedTexImage2D(GL_TEXTURE_2D, l, t->internalFormat(), t->levelWidth(l), t->levelHeight(l), 0,
          t->levelSize(l), nullptr);
    send_all_sampler_state(t);
    // The upload's GL error fails the creation.
    if (!TEX_CHECK_GL("create_tex"))
    {
      t->destroy();
      return nullptr;
    }
  }
  else if (flags & TEXCF_RTARGET)
  {
    int chain = full_mip_chain(w, h);
    if ((flags & TEXCF_GENERATEMIPS) && t->levels != chain)
      logerr(
        "texture <%s> of size %dx%d created with %d levels, and autogenmipmap flags.With autogenmipmap, there should be "
        "mipchain to 1x1 (%d mips)",
        t->name, w, h, int(t->levels), chain);
    if (!allocate_tex_space(t, false, t->name))
    {
      t->destroy();
      return nullptr;
    }
  }
  finish_creation(t);
  return t;
}

namespace
{
template <typename T>
BaseTexture *create_other(GLenum target, int w, int h, int d, uint32_t flags, int levels, const char *name)
{
  if ((flags & TEXCF_RTARGET) && levels == 0)
    levels = full_mip_chain(w, h);
  T *t = new_texture<T>(name);
  if (!init_descriptor(t, target, w, h, flags, levels))
  {
    t->destroy();
    return nullptr;
  }
  // Depth is at least 1 and is set before the report, which multiplies by it.
  t->depth = uint16_t(clamp_to_16bits(d < 1 ? 1 : d));
  report_created(t);
  if (flags & TEXCF_RTARGET)
  {
    if (!allocate_tex_space(t, false, t->name))
    {
      t->destroy();
      return nullptr;
    }
  }
  finish_creation(t);
  return t;
}
} // namespace

BaseTexture *create_cubetex(int size, uint32_t flags, int levels, const char *name)
{
  return create_other<CubeTex>(GL_TEXTURE_CUBE_MAP, size, size, 1, flags, levels, name);
}

BaseTexture *create_voltex(int w, int h, int d, uint32_t flags, int levels, const char *name)
{
  return create_other<VolTex>(GL_TEXTURE_3D, w, h, d, flags, levels, name);
}

BaseTexture *create_arrtex(int w, int h, int slices, uint32_t flags, int levels, const char *name)
{
  return create_other<ArrTex>(GL_TEXTURE_2D_ARRAY, w, h, slices, flags, levels, name);
}
} // namespace d3d
