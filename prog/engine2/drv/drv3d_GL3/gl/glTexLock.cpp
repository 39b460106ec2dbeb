// Texture data transfer: locks of 2D levels, cube faces and volumes, read-back of render
// targets through a pixel buffer, and copies of regions between 2D textures.
#include "internal/glTex.h"
#include "internal/glTexLinks.h"

#include <3d/vx_glInfo.h>
#include <debug/vx_log.h>

#include "internal/driverState.h"

#include <algorithm>
#include <stdlib.h>
#include <string.h>

namespace drv3d_gl3
{
namespace
{
// Moves texels between GL textures and CPU memory, and from one texture to another. A lock records
// lockedLevel and lockFlags and hands out the texture's lock buffer; the matching unlock reads
// those two fields to decide whether to upload, so the calls must come in pairs. A render target
// is read back in two steps: a lock without a data pointer starts the transfer into the texture's
// pixel buffer, and a later lock with one maps it. Region copies try a direct image copy, then a
// framebuffer copy, then a pixel buffer, and the destination texture remembers which of the first
// two failed.
constexpr unsigned ACCESS = TEXLOCK_READ | TEXLOCK_WRITE | TEXLOCK_WHOLE_CHAIN_KEPT;
// With one of these the lock buffer spans the whole mip chain. TEXLOCK_DEFERRED as the sole one
// makes the unlock upload nothing.
constexpr unsigned CHAIN = TEXLOCK_WHOLE_CHAIN | TEXLOCK_WHOLE_CHAIN_KEPT | TEXLOCK_DEFERRED;

// One read and draw pair per context, because GL does not share framebuffer objects between
// contexts; slot 0 is the main context's.
GLuint copy_fbos[16][2];

unsigned normalise_lock_flags(const BaseTex *t, unsigned flags)
{
  // The default goes in before the removals below, so they apply to it as well: flags of 0 become
  // read only on an allocated render target and write only on a plain texture without storage.
  if (!(flags & ACCESS))
    flags |= TEXLOCK_READ | TEXLOCK_WRITE;
  if (t->isRenderTarget())
    flags &= ~TEXLOCK_WRITE;
  if (!t->isAllocated())
    flags &= ~TEXLOCK_READ;
  return flags;
}

int clamp_level(const BaseTex *t, int level)
{
  // A texture with no levels yet counts as having level 0. With 5 levels, a request for 9 gives 4
  // and one for -2 gives 0.
  int last = t->levels > 0 ? t->levels - 1 : 0;
  return level < 0 ? 0 : level > last ? last : level;
}

// Reads level l (face target tgt) into dst.
bool read_level(BaseTex *t, GLenum tgt, int l, void *dst)
{
  // The texture must already be bound to its edit target and no pixel pack buffer may be bound, or
  // GL would take dst as an offset into that buffer.
  const TexFormatDesc &d = t->fmt();
  if (d.compressed())
  {
    glGetCompressedTexImage(tgt, l, dst);
    return TEX_CHECK_GL("lock compressed target image");
  }
  // A row length left by other code would spread the rows apart, while the buffer is sized for
  // rows of exactly rowPitch.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glGetTexImage(tgt, l, d.format, d.type, dst);
  return TEX_CHECK_GL("lock target image");
}

void upload_2d_level(BaseTex *t, int l, const void *data)
{
  // Replaces texels in place, so the level must have storage already: unlockimg calls
  // allocate_tex_space first.
  const TexFormatDesc &d = t->fmt();
  int w = t->levelWidth(l), h = t->levelHeight(l);
  if (d.compressed())
    glCompressedTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, w, h, t->internalFormat(), d.levelSize(w, h), data);
  else
    glTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, w, h, d.format, d.type, data);
}

// Block data of a volume level in the GL_NV_texture_compression_vtc layout: slices in groups of
// up to four, the blocks of a group's slices at one position one after another.
void to_vtc_layout(const uint8_t *src, uint8_t *dst, int blocks_per_slice, int block_bytes, int slices)
{
  size_t slice_bytes = size_t(blocks_per_slice) * size_t(block_bytes);
  uint8_t *out = dst;
  // With 6 slices of 2 blocks the groups are 4 and 2 slices: block 0 of slices 0 to 3, block 1 of
  // slices 0 to 3, then block 0 of slices 4 and 5, block 1 of slices 4 and 5.
  for (int z0 = 0; z0 < slices; z0 += 4)
  {
    int group = std::min(4, slices - z0);
    for (int b = 0; b < blocks_per_slice; b++)
      for (int z = 0; z < group; z++)
      {
        memcpy(out, src + size_t(z0 + z) * slice_bytes + size_t(b) * size_t(block_bytes), size_t(block_bytes));
        out += block_bytes;
      }
  }
}

bool ensure_pbo(Tex *t, GLenum usage, int size, GLenum bind_as)
{
  // A buffer of the same usage that is large enough is reused. Either way it is left bound to
  // bind_as, and the caller has to unbind it. A replaced buffer takes its contents with it.
  if (t->pbo && t->pboUsage == usage && t->pboSize >= size)
  {
    glBindBuffer(bind_as, t->pbo);
    return true;
  }
  if (t->pbo)
    glDeleteBuffers(1, &t->pbo);
  t->pbo = 0;
  glGenBuffers(1, &t->pbo);
  glBindBuffer(bind_as, t->pbo);
  glBufferData(bind_as, size, nullptr, usage);
  t->pboUsage = usage;
  t->pboSize = size;
  return t->pbo != 0;
}
} // namespace

void get_copy_framebuffers(GLuint &read_fbo, GLuint &draw_fbo)
{
  // The pair is made on the first copy in each context and kept for the later ones.
  GLuint *pair = copy_fbos[current_context_index() & 15];
  if (!pair[0])
    glGenFramebuffers(2, pair);
  read_fbo = pair[0];
  draw_fbo = pair[1];
}

void release_copy_framebuffers_of_context(int ctx)
{
  // Must run while the context of that index is current, since GL deletes the names of the current
  // context. A second call finds zeros and does nothing.
  if (ctx < 0 || ctx >= 16 || !copy_fbos[ctx][0])
    return;
  glDeleteFramebuffers(2, copy_fbos[ctx]);
  copy_fbos[ctx][0] = copy_fbos[ctx][1] = 0;
}

void release_copy_framebuffers()
{
  // Framebuffers belong to the context that made them: the workers delete theirs when they
  // give their context back; what is left here is the main context's.
  release_copy_framebuffers_of_context(0);
  for (int i = 1; i < 16; i++)
    copy_fbos[i][0] = copy_fbos[i][1] = 0;
}

bool Tex::lockimg(void **data, int &stride, int level, unsigned flags)
{
  // Three ways lead on from here: starting a render target read-back, mapping one that was
  // started, or an ordinary lock through the CPU buffer.
  int L = clamp_level(this, level);
  const TexFormatDesc &d = fmt();
  if (isRenderTarget() && !data)
  {
    // Start a read-back. The texture is taken off the colour targets while GL reads it, and
    // the targets the caller had are put back afterwards.
    bool was_target = rt_find_color_target_index(this, L) >= 0;
    RtState saved;
    // rt_set_default changes only the record, so rt_apply has to follow before GL really lets go
    // of the texture; the same holds when the targets are put back.
    if (was_target)
    {
      rt_get_state(saved);
      rt_set_default();
      rt_apply();
    }
    lockedLevel = L;
    // Sized for level 0, the largest, so that a read-back of another level can reuse the buffer.
    ensure_pbo(this, GL_STREAM_READ, levelSize(0), GL_PIXEL_PACK_BUFFER);
    bind_texture_for_edit(GL_TEXTURE_2D, glName);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // With a pack buffer bound the null pointer means offset 0 in it, and the call needn't wait
    // for the pixels.
    if (d.compressed())
      glGetCompressedTexImage(GL_TEXTURE_2D, L, nullptr);
    else
      glGetTexImage(GL_TEXTURE_2D, L, d.format, d.type, nullptr);
    // Left bound, it would catch the next glGetTexImage that is meant for CPU memory.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // The pending mark outlives unlockimg, so the caller may unlock between starting the read-back
    // and collecting it.
    lockFlags = (flags & ~TEXLOCK_WRITE) | LOCK_READBACK_PENDING;
    // Another context does not submit this one's queued commands, so the read is pushed out here.
    if (on_worker_context())
      glFlush();
    if (was_target)
    {
      rt_set_state(saved);
      rt_apply();
    }
    return TEX_CHECK_GL("lock target image");
  }
  if (isRenderTarget() && data && (lockFlags & LOCK_READBACK_PENDING))
  {
    // The stride and the mapped size come from the level given now, so it must be the level the
    // read-back was started with.
    lockFlags = LOCK_READBACK_MAPPED | TEXLOCK_READ;
    lockedLevel = L;
    stride = d.rowPitch(levelWidth(L));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo);
    *data = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, levelSize(L), GL_MAP_READ_BIT);
    // The mapping survives the unbinding; unlockimg binds the buffer again to unmap it.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    pboMapped = *data != nullptr;
    if (!pboMapped)
    {
      DRV_ERROR("can't map the read-back of <%s>", name);
      // With the pending mark gone the next lock takes the ordinary way instead of trying to map
      // again.
      lockFlags = 0;
      lockedLevel = -1;
      return false;
    }
    return true;
  }

  lockedLevel = L;
  flags = normalise_lock_flags(this, flags);
  // Stored after normalising, because unlockimg decides by these flags whether anything is
  // uploaded.
  lockFlags = flags;
  // A null pointer here only records the level and flags; no buffer is sized.
  if (!data)
    return true;
  int offset = 0, size = levelSize(L);
  // The buffer then holds all levels and the caller gets a pointer to the locked one inside it.
  // Otherwise it holds that level alone, from offset 0.
  if (flags & CHAIN)
  {
    offset = chainOffset(L);
    size = chainSize();
  }
  stride = d.rowPitch(levelWidth(L));
  if (!sizeLockBuf(size))
  {
    DRV_ERROR("can't allocate %d bytes to lock <%s>", size, name);
    *data = nullptr;
    lockedLevel = -1;
    return false;
  }
  *data = lockBuf + offset;
  // A deferred lock hands out the buffer without fetching the texture's contents into it.
  if ((flags & TEXLOCK_READ) && !(flags & TEXLOCK_DEFERRED))
  {
    if (on_worker_context() && isRenderTarget())
      glFlush();
    bind_texture_for_edit(target, glName);
    allocate_tex_space(this, true, name);
    return read_level(this, target, L, *data);
  }
  return true;
}

bool Tex::unlockimg()
{
  if (lockedLevel == -1)
  {
    DRV_ERROR("image not locked");
    return false;
  }
  // Only the level is cleared. lockFlags keep the pending mark, which the next lockimg looks for.
  if ((lockFlags & CHAIN) == TEXLOCK_DEFERRED || (lockFlags & LOCK_READBACK_PENDING))
  {
    lockedLevel = -1;
    return true;
  }
  if (lockFlags & LOCK_READBACK_MAPPED)
  {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo);
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    pboMapped = false;
    lockFlags &= ~LOCK_READBACK_MAPPED;
    lockedLevel = -1;
    return true;
  }
  // TEXLOCK_WHOLE_CHAIN_KEPT counts as access by itself, so a lock with only that flag also
  // uploads although TEXLOCK_WRITE is not set.
  if ((lockFlags & (TEXLOCK_WRITE | TEXLOCK_WHOLE_CHAIN | TEXLOCK_WHOLE_CHAIN_KEPT)) && lockBuf)
  {
    bind_texture_for_edit(GL_TEXTURE_2D, glName);
    allocate_tex_space(this, true, name);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    bool chain = (lockFlags & (TEXLOCK_WHOLE_CHAIN | TEXLOCK_WHOLE_CHAIN_KEPT)) != 0;
    if (chain)
      for (int l = 0; l < levels; l++)
        upload_2d_level(this, l, lockBuf + chainOffset(l));
    else
      upload_2d_level(this, lockedLevel, lockBuf);
    // Generated only from a newly written level 0. With a kept chain the lower levels have just
    // come from the buffer and would be overwritten.
    if ((cflg & TEXCF_GENERATEMIPS) && lockedLevel == 0 && !(lockFlags & TEXLOCK_WHOLE_CHAIN_KEPT) && levels > 1)
    {
      bind_texture_for_edit(GL_TEXTURE_2D, glName);
      glGenerateMipmap(GL_TEXTURE_2D);
    }
    // Has an effect on the first upload only: it marks the texture allocated and sends the state
    // gathered until then.
    send_all_sampler_state(this);
    // The buffer survives when TEXLOCK_WHOLE_CHAIN_KEPT is the chain flag of the lock, so the next
    // lock finds its memory still there.
    if ((lockFlags & (TEXLOCK_WHOLE_CHAIN | TEXLOCK_WHOLE_CHAIN_KEPT)) != TEXLOCK_WHOLE_CHAIN_KEPT)
      freeLockBuf();
    lockedLevel = -1;
    if (on_worker_context() && (lockFlags & TEXLOCK_WRITE) && (cflg & TEXCF_DYNAMIC))
      glFlush();
    return TEX_CHECK_GL("unlock image");
  }
  // A render target keeps its buffer, which spares an allocation when it is read again.
  if (!isRenderTarget())
    freeLockBuf();
  lockedLevel = -1;
  return true;
}

bool CubeTex::lockimgFace(void **data, int &stride, int face, int level, unsigned flags)
{
  // Faces can only be read: the access flags have to be exactly TEXLOCK_READ, so flags of 0 are
  // refused instead of getting a default.
  if ((flags & ACCESS) != TEXLOCK_READ || face < 0 || face > 5 || !data)
  {
    DRV_ERROR("cannot lock cube tex image for write - n/a!");
    return false;
  }
  int L = clamp_level(this, level);
  bind_texture_for_edit(target, glName);
  allocate_tex_space(this, true, name);
  if (!sizeLockBuf(levelSize(L)))
  {
    DRV_ERROR("can't allocate %d bytes to lock <%s>", levelSize(L), name);
    return false;
  }
  lockedLevel = L;
  lockFlags = flags;
  stride = fmt().rowPitch(levelWidth(L));
  *data = lockBuf;
  // The GL face targets are consecutive, so face 2 is GL_TEXTURE_CUBE_MAP_POSITIVE_Y.
  return read_level(this, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), L, lockBuf);
}

bool CubeTex::unlockimg()
{
  freeLockBuf();
  lockedLevel = -1;
  return true;
}

bool VolTex::lockbox(void **data, int &row_pitch, int &slice_pitch, int level, unsigned flags)
{
  int L = clamp_level(this, level);
  lockedLevel = L;
  flags = normalise_lock_flags(this, flags);
  lockFlags = flags;
  // All slices of the level: 8x8x4 at 4 bytes a pixel is 256 * 4 = 1024 bytes.
  int offset = 0, size = levelSize(L) * levelDepth(L);
  if (flags & CHAIN)
  {
    offset = chainOffset(L);
    size = chainSize();
  }
  row_pitch = fmt().rowPitch(levelWidth(L));
  slice_pitch = levelSize(L);
  // Both pitches are already filled in, so a call without a data pointer can be used to ask for
  // them.
  if (!data)
    return true;
  if (!sizeLockBuf(size))
  {
    DRV_ERROR("can't allocate %d bytes to lock <%s>", size, name);
    lockedLevel = -1;
    return false;
  }
  *data = lockBuf + offset;
  if ((flags & TEXLOCK_READ) && !(flags & TEXLOCK_DEFERRED))
  {
    bind_texture_for_edit(target, glName);
    // GL returns every slice of the level in one call, one after another at slice_pitch.
    return read_level(this, GL_TEXTURE_3D, L, *data);
  }
  return true;
}

bool VolTex::unlockbox()
{
  if (lockedLevel < 0)
  {
    DRV_ERROR("box is not locked");
    return false;
  }
  if ((lockFlags & CHAIN) == TEXLOCK_DEFERRED)
  {
    lockedLevel = -1;
    return true;
  }
  if (!(lockFlags & (TEXLOCK_WRITE | TEXLOCK_WHOLE_CHAIN | TEXLOCK_WHOLE_CHAIN_KEPT)) || !lockBuf)
  {
    if (!isRenderTarget())
      freeLockBuf();
    lockedLevel = -1;
    return true;
  }
  const TexFormatDesc &d = fmt();
  bind_texture_for_edit(GL_TEXTURE_3D, glName);
  // Every level gets storage first, so a level is replaced in place and never leaves the
  // others unspecified.
  allocate_tex_space(this, true, name);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  bool chain = (lockFlags & (TEXLOCK_WHOLE_CHAIN | TEXLOCK_WHOLE_CHAIN_KEPT)) != 0;
  // One loop serves both cases, because a single-level buffer starts with that level and a chain
  // buffer starts with level 0.
  int first = chain ? 0 : lockedLevel, last = chain ? levels - 1 : lockedLevel;
  bool vtc = d.compressed() && gl_info.ext[GLEXT_NV_TEXTURE_COMPRESSION_VTC];
  GLenum ifmt = internalFormat();
  const uint8_t *src = lockBuf;
  for (int l = first; l <= last; l++)
  {
    int w = levelWidth(l), h = levelHeight(l), s = levelDepth(l), bytes = levelSize(l) * s;
    if (d.compressed())
    {
      uint8_t *tmp = nullptr;
      const uint8_t *up = src;
      if (vtc)
      {
        tmp = (uint8_t *)malloc(size_t(bytes));
        if (tmp)
        {
          to_vtc_layout(src, tmp, levelSize(l) / d.blockBytes, d.blockBytes, s);
          up = tmp;
        }
      }
      glCompressedTexSubImage3D(GL_TEXTURE_3D, l, 0, 0, 0, w, h, s, ifmt, bytes, up);
      free(tmp);
    }
    else
      glTexSubImage3D(GL_TEXTURE_3D, l, 0, 0, 0, w, h, s, d.format, d.type, src);
    // Relies on the levels lying back to back in the order of the chain, the layout that
    // chainOffset has to give lockbox.
    src += bytes;
  }
  if ((lockFlags & (TEXLOCK_WHOLE_CHAIN | TEXLOCK_WHOLE_CHAIN_KEPT)) != TEXLOCK_WHOLE_CHAIN_KEPT)
    freeLockBuf();
  lockedLevel = -1;
  send_all_sampler_state(this);
  return TEX_CHECK_GL("lockbox");
}

bool Tex::update(BaseTexture *src)
{
  BaseTex *s = get_tex_gl(src);
  if (!s)
    return false;
  // Level 0 to level 0 at the source's full size, so a smaller destination is refused by the
  // bounds test. A cube source gives its first face.
  return updateSubRegion(src, 0, 0, 0, 0, s->width, s->height, 1, 0, 0, 0, 0);
}

namespace
{
// The GL image of a copy source: a 2D level or a cube face.
GLenum source_image_target(const BaseTex *s, int z)
{
  return s->isCube() ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + (z % 6)) : GL_TEXTURE_2D;
}

// Plain formats have a block size of 0 and keep v; 5 with blocks of 4 becomes 8.
int round_up(int v, int b) { return b ? (v + b - 1) / b * b : v; }

// A source image attached to this context's copy read framebuffer, bound for reading.
void bind_copy_source(GLenum image, GLuint tex, int level)
{
  GLuint rfbo = 0, dfbo = 0;
  get_copy_framebuffers(rfbo, dfbo);
  // The driver's record is cleared first so that the next flush binds the render targets again
  // instead of assuming they are still bound.
  if (rt_take_current_framebuffer_record())
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, rfbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, image, tex, level);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
}

// Detached, so the copy framebuffer holds no texture that may be deleted later.
void unbind_copy_source()
{
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// A region of one plain colour texture into another of the same GL format and neither a render
// target (whose pending work goes through the framebuffer path): the texels are copied as they
// are, with no framebuffer to attach and check for each region.
bool can_copy_image(const BaseTex *s, const BaseTex *d)
{
  // The source must have storage already; the destination got its own at the start of
  // updateSubRegion. Compressed, sRGB and depth textures go the other ways.
  if (!gl_info.ext[GLEXT_ARB_COPY_IMAGE] || s->fmt().compressed() || d->fmt().compressed())
    return false;
  if (s->isRenderTarget() || d->isRenderTarget() || !s->isAllocated() || s->usesSrgb() || d->usesSrgb())
    return false;
  if (is_depth_pixfmt(s->pixfmt) || is_stencil_pixfmt(s->pixfmt))
    return false;
  return s->internalFormat() == d->internalFormat();
}
} // namespace

bool Tex::updateSubRegion(BaseTexture *src, int src_level, int sx, int sy, int sz, int w, int h, int depth, int dst_level,
  int dx, int dy, int dz)
{
  (void)depth, (void)dz;
  BaseTex *s = get_tex_gl(src);
  // Sources are 2D textures or cube faces, with sz choosing the face; the depth and dz arguments
  // are ignored.
  if (!s || (s->target != GL_TEXTURE_2D && s->target != GL_TEXTURE_CUBE_MAP))
    return false;
  if (!isAllocated())
  {
    bind_texture_for_edit(target, glName);
    allocate_tex_space(this, false, name);
  }
  const TexFormatDesc &sd = s->fmt(), &dd = fmt();
  int sl = clamp_level(s, src_level), dl = clamp_level(this, dst_level);
  // The destination region: block formats fed by plain texels take one block per texel.
  bool texel_blocks = dd.compressed() && !sd.compressed();
  // A 16x16 region of plain texels covers 64x64 texels of a block-compressed destination.
  int dw = texel_blocks ? w * 4 : w, dh = texel_blocks ? h * 4 : h;
  // Limits are rounded up to whole blocks, so a 4x4 region fits a 2x2 level of a format with 4x4
  // blocks. Offsets on a compressed side must be multiples of 4: the low bits of 4 | 6 are 2,
  // which is refused. Compressed to plain is refused as well.
  if (w <= 0 || h <= 0 || sx < 0 || sy < 0 || dx < 0 || dy < 0 || sx + w > round_up(s->levelWidth(sl), sd.blockW) ||
      sy + h > round_up(s->levelHeight(sl), sd.blockH) || dx + dw > round_up(levelWidth(dl), dd.blockW) ||
      dy + dh > round_up(levelHeight(dl), dd.blockH) || (sd.compressed() && ((sx | sy) & 3)) ||
      (dd.compressed() && ((dx | dy) & 3)) || (sd.compressed() && !dd.compressed()))
  {
    DRV_ERROR("updateSubRegion: can't copy %dx%d at %d,%d of <%s> (%s) to %d,%d of <%s> (%s)", w, h, sx, sy, s->name,
      tex_pixfmt_name(s->pixfmt), dx, dy, name, tex_pixfmt_name(pixfmt));
    return false;
  }
  GLenum src_image = source_image_target(s, sz);

  // For both path fields 0x10 means not tried yet, 0x20 works and 0x30 failed. They belong to the
  // destination, so each texture finds out for itself.
  if (imageCopyPath != 0x30 && can_copy_image(s, this))
  {
    // Older errors would otherwise be blamed on this copy by the glGetError below.
    if (imageCopyPath == 0x10)
      clear_gl_errors();
    // Here a cube face is a layer index with the cube target, while the ways below name the face
    // by its own image target.
    glCopyImageSubData(s->glName, s->target, sl, sx, sy, s->isCube() ? sz % 6 : 0, glName, GL_TEXTURE_2D, dl, dx, dy, 0, w,
      h, 1);
    if (imageCopyPath != 0x10)
      return true;
    // The first copy into this texture is checked; a refused one goes the framebuffer way from
    // now on.
    bool ok = glGetError() == GL_NO_ERROR;
    if (!ok)
      clear_gl_errors();
    imageCopyPath = ok ? 0x20 : 0x30;
    if (ok)
      return true;
  }
  if (!sd.compressed() && !dd.compressed() && copyPath != 0x30)
  {
    if (copyPath == 0x10)
      clear_gl_errors();
    bind_copy_source(src_image, s->glName, sl);
    bool ok = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok)
    {
      bind_texture_for_edit(GL_TEXTURE_2D, glName);
      glCopyTexSubImage2D(GL_TEXTURE_2D, dl, dx, dy, sx, sy, w, h);
    }
    unbind_copy_source();
    // Once the path is proven only the framebuffer's completeness decides; the GL error check is
    // for the first try.
    if (copyPath != 0x10)
      return ok;
    if (TEX_CHECK_GL("glBlitFramebuffer is not working!") && ok)
    {
      copyPath = 0x20;
      return true;
    }
    clear_gl_errors();
    logerr("glCopyTexSubImage2D/glBlitFramebuffer is not working correctly for 0x%X pixfmt", pixfmt);
    // No return here: the same call goes on through the pixel buffer, so the region still arrives.
    copyPath = 0x30;
  }

  // Through a pixel buffer: the source level (or, for a render target, just the region) goes
  // into it, and the region is uploaded from there with its own offset and row length.
  int src_stride, origin, row_bytes, rows;
  // Level 0 of the source is the upper bound for whatever level or region is read below.
  ensure_pbo(this, GL_STREAM_COPY, s->levelSize(0), GL_PIXEL_PACK_BUFFER);
  // The default alignment pads rows to 4 bytes: 5 pixels of 2 bytes would take 12 instead of 10,
  // and the stride and origin below would be wrong.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  if (sd.compressed())
  {
    bind_texture_for_edit(s->target, s->glName);
    glGetCompressedTexImage(src_image, sl, nullptr);
    src_stride = sd.rowPitch(s->levelWidth(sl));
    // With 8-byte 4x4 blocks and a 64 wide level the stride is 128, so a region at 8,4 starts at 1
    // * 128 + 2 * 8 = 144.
    origin = sy / sd.blockH * src_stride + sx / sd.blockW * sd.blockBytes;
    row_bytes = sd.rowPitch(w);
    rows = (h + sd.blockH - 1) / sd.blockH;
  }
  else if (s->isRenderTarget())
  {
    bind_copy_source(src_image, s->glName, sl);
    glReadPixels(sx, sy, w, h, sd.format, sd.type, nullptr);
    unbind_copy_source();
    src_stride = row_bytes = w * sd.bytesPerPixel;
    // Only the region was read, so it starts the buffer and its rows are tight.
    origin = 0;
    rows = h;
  }
  else
  {
    bind_texture_for_edit(s->target, s->glName);
    glGetTexImage(src_image, sl, sd.format, sd.type, nullptr);
    src_stride = s->levelWidth(sl) * sd.bytesPerPixel;
    origin = (sy * s->levelWidth(sl) + sx) * sd.bytesPerPixel;
    // For a compressed destination each row of texels becomes a row of blocks, so a source texel
    // must have as many bytes as a destination block.
    row_bytes = w * sd.bytesPerPixel;
    rows = h;
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  bind_texture_for_edit(GL_TEXTURE_2D, glName);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo);
  if (!dd.compressed())
  {
    // GL counts the row length in pixels. The division is sound because a plain destination
    // implies a plain source here. It is set back to 0 for the uploads that expect tight rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, src_stride / sd.bytesPerPixel);
    glTexSubImage2D(GL_TEXTURE_2D, dl, dx, dy, w, h, dd.format, dd.type, (const void *)(intptr_t)origin);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }
  else if (src_stride == row_bytes)
    glCompressedTexSubImage2D(GL_TEXTURE_2D, dl, dx, dy, dw, dh, internalFormat(), row_bytes * rows,
      (const void *)(intptr_t)origin);
  else
    for (int r = 0; r < rows; r++) // one row of blocks at a time
      glCompressedTexSubImage2D(GL_TEXTURE_2D, dl, dx, dy + r * 4, dw, std::min(4, dh - r * 4), internalFormat(), row_bytes,
        (const void *)(intptr_t)(origin + r * src_stride));
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  return TEX_CHECK_GL("updateSubRegion");
}
} // namespace drv3d_gl3
