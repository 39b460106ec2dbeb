// DDSx data into driver textures: allocation from a header with its two qualities and stub,
// loading the target quality (into a new GL texture swapped in when the texture already shows
// something), the 2D, cube, volume and array loaders, generated mips, and the system copy and
// base pairing of difference textures.
#include <3d/vx_genmip.h>
#include "internal/glTex.h"
#include "internal/glTexLinks.h"

#include <3d/vx_drv3dDdsx.h>
#include <3d/vx_texMemHooks.h>
#include <3d/vx_texMemMgr.h>
#include <debug/vx_log.h>
#include <image/vx_bc7Decode.h>
#include <ioSys/vx_memIo.h>
#include <osApiWrappers/vx_critSec.h>

#include "internal/driverState.h"

#include <algorithm>
#include <memory>
#include <stdlib.h>
#include <string.h>

namespace drv3d_gl3
{
namespace
{
// The stored base reference while a paired texture waits for its base; get_base_tex answers
// it as PENDING_BASE_OUT.
constexpr uintptr_t PENDING_BASE_STORED = 51, PENDING_BASE_OUT = 43;

// A stream without a name gives an empty string, because the result goes straight into %s of the
// error messages.
const char *src_name(IGenLoad &crd)
{
  const char *n = crd.getTargetName();
  return n ? n : "";
}

// The texture format code (bits 24-29) of a DDSx format; 0 when the driver has none.
uint32_t ddsx_format_to_tex_format(uint32_t fmt)
{
  // PIXFMT_BC7 has no case here: alloc_ddsx_tex turns it into DXT5 before it asks.
  switch (fmt)
  {
    case PIXFMT_A8R8G8B8: return TEXFMT_A8R8G8B8;
    case PIXFMT_A2R10G10B10: return TEXFMT_A2R10G10B10;
    case PIXFMT_A2B10G10R10: return TEXFMT_A2B10G10R10;
    case PIXFMT_A16B16G16R16: return TEXFMT_A16B16G16R16;
    case PIXFMT_A16B16G16R16F: return TEXFMT_A16B16G16R16F;
    case PIXFMT_A32B32G32R32F: return TEXFMT_A32B32G32R32F;
    case PIXFMT_G16R16: return TEXFMT_G16R16;
    case PIXFMT_G16R16F: return TEXFMT_G16R16F;
    case PIXFMT_G32R32F: return TEXFMT_G32R32F;
    case PIXFMT_R16F: return TEXFMT_R16F;
    case PIXFMT_R32F: return TEXFMT_R32F;
    case PIXFMT_DXT1: return TEXFMT_DXT1;
    case PIXFMT_DXT3: return TEXFMT_DXT3;
    case PIXFMT_DXT5: return TEXFMT_DXT5;
    case PIXFMT_L16: return TEXFMT_L16;
    case PIXFMT_L8: return TEXFMT_L8;
    case PIXFMT_A1R5G5B5: return TEXFMT_A1R5G5B5;
    case PIXFMT_A4R4G4B4: return TEXFMT_A4R4G4B4;
    case PIXFMT_R5G6B5: return TEXFMT_R5G6B5;
    case PIXFMT_A8L8: return TEXFMT_A8L8;
    case PIXFMT_ATI1N: return TEXFMT_ATI1N;
    case PIXFMT_ATI2N: return TEXFMT_ATI2N;
    case PIXFMT_R11G11B10F: return TEXFMT_R11G11B10F;
    case PIXFMT_R8G8: return TEXFMT_R8G8;
    default: return 0;
  }
}

int restype_of(const BaseTex *t)
{
  switch (t->target)
  {
    case GL_TEXTURE_CUBE_MAP: return RES3D_CUBETEX;
    case GL_TEXTURE_3D: return RES3D_VOLTEX;
    case GL_TEXTURE_2D_ARRAY: return RES3D_ARRTEX;
    default: return RES3D_TEX;
  }
}

// The class has to follow the target, since a temporary made here for a quality switch stands in
// for the real texture during the load. The caller owns the object and ends it with destroy().
TexBase *new_of_class(GLenum target)
{
  switch (target)
  {
    case GL_TEXTURE_CUBE_MAP: return new CubeTex;
    case GL_TEXTURE_3D: return new VolTex;
    case GL_TEXTURE_2D_ARRAY: return new ArrTex;
    default: return new Tex;
  }
}

// Null passes through, but the cast checks nothing, so the texture must be one of this driver's
// own.
TexBase *as_tex(BaseTexture *t) { return t ? static_cast<TexBase *>(t) : nullptr; }

// A level's side (at least 1); levels past the 16-bit sizes give 1.
int side(int v, int l) { return l > 30 || !(v >> l) ? 1 : v >> l; }

// A stored level (sz bytes) the load leaves out, read past; false, with the error, when the
// data ends first.
bool skip_level(DdsxLevelDataReader &rd, const DdsxHeader &hdr, int s, int sz)
{
  // Packed data cannot be jumped over: the reader decodes the level and drops the bytes.
  if (rd.skip(sz))
    return true;
  DRV_ERROR("inconsistent input tex data, mip=%d %dx%d mip_data_sz=%d", s, side(hdr.w, s), side(hdr.h, s), sz);
  return false;
}

// The header's level size (one face or slice) must be what the texture's format stores for
// that size, so no upload reads past the level buffer.
bool level_bytes_match(const DdsxHeader &hdr, int hdr_level, const BaseTex *t, int w, int h)
{
  const TexFormatDesc &d = t->fmt();
  // Block formats round up to whole blocks: a 10x10 DXT5 level is 3 * 3 blocks of 16 bytes, 144 in
  // all, while 10x10 at 4 bytes per pixel is 400. The product is taken in 64 bits so that large
  // sizes do not wrap before the comparison.
  int64_t bytes = d.blockW ? int64_t((w + d.blockW - 1) / d.blockW) * ((h + d.blockH - 1) / d.blockH) * d.blockBytes
                           : int64_t(w) * h * d.bytesPerPixel;
  return bytes > 0 && int64_t(hdr.getLevelSize(hdr_level)) == bytes;
}

bool fits_limits(const DdsxLevelFit &f, GLenum target, const DdsxTexLimits &l)
{
  if (target == GL_TEXTURE_3D)
    return f.w <= l.maxVolSize && f.h <= l.maxVolSize && f.d <= l.maxVolSize;
  // One side is enough for a cube, as fit_ddsx_levels_to_caps gives it equal width and height.
  if (target == GL_TEXTURE_CUBE_MAP)
    return f.w <= l.maxCubeSize;
  return f.w <= l.maxWidth && f.h <= l.maxHeight;
}

void flush_if_worker()
{
  // A worker's upload becomes visible to other contexts only once it has finished.
  if (on_worker_context())
    glFinish();
}

void apply_header_addressing(TexBase *t, const DdsxHeader &hdr)
{
  // The U mode sits in the low bits and the V mode four bits higher, so a V mode of 3 is stored as
  // 0x30. Zero means the header names no mode, and wrap is used.
  int u = int(hdr.flags & DDSX_ADDR_U_MASK), v = int((hdr.flags & DDSX_ADDR_V_MASK) >> 4);
  t->texaddru(u ? u : TEXADDR_WRAP);
  t->texaddrv(v ? v : TEXADDR_WRAP);
}

// Owns one level's bytes for the length of a load, so that every early return frees them. A size
// of zero still asks for one byte, which leaves a null p to mean only that memory ran out; the
// loaders test it before reading.
struct LevelBuf
{
  uint8_t *p = nullptr;
  explicit LevelBuf(size_t n) : p((uint8_t *)malloc(n ? n : 1)) {}
  ~LevelBuf() { free(p); }
};

// Returns false so that a loader can log and fail in one statement.
bool read_texdata_error(BaseTex *t, const DdsxHeader &hdr)
{
  DRV_ERROR("can't read texdata <%s>, comp=%08X", t->name, unsigned(hdr.flags & DDSX_PACKER_MASK));
  return false;
}

// BC7 level data is converted in place into DXT5 blocks before upload.
bool convert_bc7(uint8_t *data, int w, int h)
{
  // Works in place because BC7 and DXT5 both store a 4x4 block in 16 bytes: the buffer, the level
  // size and the upload size stay the same.
  decode_bc7_image(data, w, h, 1);
  return true;
}

// Which stored levels go where: header level src into texture level dst, n levels; base >= 0
// when the texture's base level must move.
struct LevelMap
{
  int src = 0, dst = 0, n = 0, base = -1;
  bool nothing = false;
};

// Pairs stored levels with texture levels, where a is the first stored level wanted and T the
// texture's level count. If enough levels are stored, level a goes to texture level 0. If not, it
// starts from larger stored levels: 10 stored, a = 3, T = 8 gives src 2, dst 0, n 8. If even those
// are too few, the top of the texture stays empty: 10 stored, a = 1, T = 12 gives src 0, dst 2, n
// 10 and base 2.
LevelMap map_levels(const DdsxHeader &hdr, int count, int a, int T)
{
  LevelMap m;
  int U = hdr.levels;
  if (U < a + T)
  {
    if (hdr.flags & DDSX_HQ_PART)
    {
      // The other fields are still filled in when nothing is set, with n zero or less, so callers
      // must test nothing or n before using them.
      if (a >= U)
        m.nothing = true;
      m.src = a, m.dst = 0, m.n = U - a, m.base = 0;
    }
    else
    {
      int v = a + T - U;
      if (v < a)
        m.src = a - v, m.dst = 0, m.n = U - (a - v), m.base = 0;
      else
        m.src = 0, m.dst = v - a, m.n = U, m.base = v - a;
    }
  }
  else
    m.src = a, m.dst = 0, m.n = count;
  // The count must not run past the texture's last level: 10 wanted levels in a texture of 4
  // become 4.
  m.n = std::min(m.n, T - m.dst);
  return m;
}

// Walks the stored levels in stored order: fn(stored level, destination or -1 to skip) -> 1
// go on, 0 stop, -1 fail.
template <class Fn>
bool walk_levels(const DdsxHeader &hdr, const LevelMap &m, Fn &&fn)
{
  // Files store levels largest first, or smallest first when reversed. With 5 levels, src 1, dst 0
  // and n 3, forward order skips level 0, hands over 1 to 3 and stops at 4; reversed order skips
  // 4, hands over 3, 2 and 1 and stops at 0. Levels after the stopping point stay unread in the
  // stream.
  bool rev = (hdr.flags & DDSX_REVERSED) != 0;
  int U = hdr.levels;
  for (int i = 0; i < U; i++)
  {
    int s = rev ? U - 1 - i : i;
    int dest = s - m.src + m.dst;
    if (dest < m.dst)
    {
      if (rev)
        return true; // larger than wanted: the rest is larger still
      if (fn(s, -1) < 0)
        return false;
      continue;
    }
    if (dest >= m.dst + m.n)
    {
      // In forward order the remaining levels are smaller still, so none is wanted. In reversed
      // order the wanted ones come after this one, so it has to be read past.
      if (!rev)
        return true;
      if (fn(s, -1) < 0)
        return false;
      continue;
    }
    int r = fn(s, dest);
    if (r < 0)
      return false;
    if (r == 0)
      return true;
  }
  return true;
}

// Expects the texture to be bound, its storage to exist and the unpack state to be set for tight
// rows. The image is the 2D target or one cube face; size matters only to compressed formats.
bool upload_2d_level(TexBase *t, GLenum image, int dest, const uint8_t *data, int size)
{
  const TexFormatDesc &d = t->fmt();
  int w = t->levelWidth(dest), h = t->levelHeight(dest);
  if (d.compressed())
    glCompressedTexSubImage2D(image, dest, 0, 0, w, h, t->internalFormat(), size, data);
  else
    glTexSubImage2D(image, dest, 0, 0, w, h, d.format, d.type, data);
  return true;
}

bool check_pitch(const DdsxHeader &hdr, const TexBase *t, int w)
{
  if (t->fmt().compressed())
    return true;
  // Guards against a header whose pixel size differs from that of the texture's format: 24 bits at
  // width 16 make 48 bytes a row, where a 4-byte format needs 64.
  if (int64_t(hdr.bitsPerPixel) * w / 8 != int64_t(t->fmt().bytesPerPixel) * w)
  {
    DRV_ERROR("source pitch != dest pitch");
    return false;
  }
  return true;
}

// Generated RGBA levels go to GL straight from the genmip buffer, without the copy through a
// lock buffer (anything else takes the lock path).
bool upload_generated_level(BaseTexture *tex, int level, unsigned flags, const uint8_t *src, int row_size, int rows)
{
  BaseTex *t = get_tex_gl(tex);
  // The direct path needs a plain 2D texture of 4-byte pixels and a whole level with tight rows.
  // If any of this fails, the level goes through the lock path instead.
  if (!t || t->target != GL_TEXTURE_2D || t->isRenderTarget() || t->fmt().compressed() || t->fmt().bytesPerPixel != 4 ||
      level < 0 || level >= t->levels || row_size != t->levelWidth(level) * 4 || rows != t->levelHeight(level))
    return genmip_write_level_locked(tex, level, flags, src, row_size, rows);
  if (!allocate_tex_space(t, true, t->name))
    return false;
  const TexFormatDesc &d = t->fmt();
  bind_texture_for_edit(GL_TEXTURE_2D, t->glName);
  // A row length left over from another upload would make GL step wrongly through src. The
  // alignment needs no change: rows of 4-byte pixels fit both GL's default of 4 and the 1 set by
  // the other loaders.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, t->levelWidth(level), rows, d.format, d.type, src);
  return true;
}

bool load_generated_mips(TexBase *t, const DdsxHeader &hdr, IGenLoad &strm, const LevelMap &m, int q)
{
  if (!allocate_tex_space(t, true, t->name))
    return false;
  const uint8_t *base_data = nullptr;
  uint32_t base_fmt = 0;
  if (hdr.flags & DDSX_DIFF)
  {
    // Small values of baseTexRef are markers such as PENDING_BASE_STORED (51) and not addresses,
    // so anything under 256 counts as no base.
    BaseTexture *b = (t->baseTexRef && t->baseTexRef >= 256) ? (BaseTexture *)t->baseTexRef : nullptr;
    BaseTex *bt = get_tex_gl(b);
    // The difference is applied to the base's system copy, not to its GL texture, so the base must
    // have been stored by store_sys_copy first. That copy is a DdsxHeader followed by the top
    // level.
    if (!bt || !bt->sysCopy || bt->sysCopySize < int(sizeof(DdsxHeader)))
    {
      DRV_ERROR("difference texture <%s> has no base data", t->name);
      return read_texdata_error(t, hdr);
    }
    const DdsxHeader &bh = *(const DdsxHeader *)bt->sysCopy;
    // The base must cover the blocks the difference is made against.
    if (bh.w != hdr.w || bh.h != hdr.h || uint64_t(bt->sysCopySize) < sizeof(DdsxHeader) + uint64_t(bh.getLevelSize(0)))
    {
      DRV_ERROR("difference texture <%s> does not match its base", t->name);
      return read_texdata_error(t, hdr);
    }
    base_data = bt->sysCopy + sizeof(DdsxHeader);
    base_fmt = bh.d3dFormat;
  }
  // Covers all texture levels from m.dst to the end, not just the m.n stored ones, since the
  // missing levels are generated.
  int count = t->levels - m.dst;
  bool ok;
  {
    // genmip_level_writer is shared by all users of the generator, so it is set under the lock,
    // and the lock is held until the generator has finished calling it.
    WinAutoLock lock(genmip_lock());
    genmip_level_writer = upload_generated_level;
    bool box = (hdr.flags & DDSX_GENMIP_BOX) != 0;
    uint32_t fmt = hdr.d3dFormat;
    bool dxt = fmt == PIXFMT_DXT1 || fmt == PIXFMT_DXT3 || fmt == PIXFMT_DXT5;
    // Quality 1 gives mode 3, quality 2 gives mode 0 and every other quality gives 4. Only the DXT
    // generators take a mode.
    int mode = q == 1 ? 3 : q == 2 ? 0 : 4;
    GenMipFilter filter;
    BaseTexture *bt = t->asTexture();
    if (dxt)
      ok = box ? genmip_load_dxt_box(bt, base_data, base_fmt, hdr, strm, fmt, m.src, m.dst, count, mode)
               : genmip_load_dxt_kaiser(bt, base_data, base_fmt, hdr, strm, fmt, m.src, m.dst, count, mode, filter);
    else
      ok = box ? genmip_load_rgba_box(bt, hdr, strm, m.src, m.dst, count)
               : genmip_load_rgba_kaiser(bt, hdr, strm, m.src, m.dst, count, filter);
  }
  if (!ok)
    return read_texdata_error(t, hdr);
  return true;
}

bool load_cube(TexBase *t, const DdsxHeader &hdr, DdsxLevelDataReader &rd, const LevelMap &m)
{
  if (!allocate_tex_space(t, true, t->name))
    return false;
  // Sized for the largest wanted level and reused for the smaller ones. Each level's stored size
  // is checked against the texture's format before it is read, so it cannot outgrow the buffer.
  LevelBuf buf(hdr.getLevelSize(m.src));
  if (!buf.p)
    return read_texdata_error(t, hdr);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Stored rows have no padding. With GL's default alignment of 4, a one-byte format at width 2
  // would be read as 4 bytes a row and the image would shear.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  bind_texture_for_edit(GL_TEXTURE_CUBE_MAP, t->glName);
  // Checks, reads and uploads one face of one level. The checks come before the read because the
  // size read is taken from the header.
  auto wanted = [&](int s, int dest, int face) -> int {
    int tw = t->levelWidth(dest), hw = side(hdr.w, s);
    if (tw != hw || !level_bytes_match(hdr, s, t, tw, tw))
    {
      DRV_ERROR("invalid tex size %dx%d  ... %dx%d", tw, tw, hw, side(hdr.h, s));
      return -1;
    }
    if (!check_pitch(hdr, t, tw))
      return -1;
    int sz = int(hdr.getLevelSize(s));
    if (!rd.readFully(buf.p, sz))
    {
      DRV_ERROR("inconsistent input tex data, mip=%d %dx%d mip_data_sz=%d", s, hw, side(hdr.h, s), sz);
      return -1;
    }
    bind_texture_for_edit(GL_TEXTURE_CUBE_MAP, t->glName);
    upload_2d_level(t, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), dest, buf.p, sz);
    return 1;
  };
  bool rev = (hdr.flags & DDSX_REVERSED) != 0;
  if (!rev)
  {
    // In forward order each face is stored with its whole chain before the next face begins.
    // Levels outside the wanted range must therefore be read past on every face, or the next face
    // would start at the wrong byte.
    for (int face = 0; face < 6; face++)
    {
      int last = m.src + m.n; // stored levels after the wanted ones are skipped
      for (int s = 0; s < hdr.levels; s++)
      {
        int dest = s - m.src + m.dst;
        if (s < m.src || s >= last)
        {
          if (!skip_level(rd, hdr, s, int(hdr.getLevelSize(s))))
            return false;
          if (s >= last && face == 5)
            return true; // nothing of the last face is wanted any more
          continue;
        }
        if (wanted(s, dest, face) < 0)
          return false;
      }
    }
    return true;
  }
  // Reversed files are stored by level, smallest first, with the six faces of a level side by
  // side. Once a level is larger than wanted, all that follow are too, and the load is complete.
  for (int i = 0; i < hdr.levels; i++)
  {
    int s = hdr.levels - 1 - i;
    int dest = s - m.src + m.dst;
    if (dest < m.dst)
      return true;
    for (int face = 0; face < 6; face++)
    {
      // Too small to be wanted, but its six faces still lie before the wanted levels in the
      // stream.
      if (dest >= m.dst + m.n)
      {
        if (!skip_level(rd, hdr, s, int(hdr.getLevelSize(s))))
          return false;
        continue;
      }
      if (wanted(s, dest, face) < 0)
        return false;
    }
  }
  return true;
}

bool load_plain_2d(TexBase *t, const DdsxHeader &hdr, DdsxLevelDataReader &rd, const LevelMap &m)
{
  if (!allocate_tex_space(t, true, t->name))
    return false;
  bool bc7 = hdr.d3dFormat == PIXFMT_BC7;
  LevelBuf buf(hdr.getLevelSize(m.src));
  if (!buf.p)
    return read_texdata_error(t, hdr);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  bool ok = walk_levels(hdr, m, [&](int s, int dest) -> int {
    int sz = int(hdr.getLevelSize(s));
    if (dest < 0)
      return skip_level(rd, hdr, s, sz) ? 1 : -1;
    int tw = t->levelWidth(dest), th = t->levelHeight(dest);
    int hw = side(hdr.w, s), hh = side(hdr.h, s);
    // The buffer was sized for level m.src, so a level claiming more bytes is refused before the
    // read.
    if (tw != hw || th != hh || sz > int(hdr.getLevelSize(m.src)) || !level_bytes_match(hdr, s, t, tw, th))
    {
      DRV_ERROR("invalid tex size %dx%d  ... %dx%d", tw, th, hw, hh);
      return -1;
    }
    if (!rd.readFully(buf.p, sz))
    {
      DRV_ERROR("inconsistent input tex data, mip=%d %dx%d mip_data_sz=%d", s, hw, hh, sz);
      return -1;
    }
    // Has to run after the whole level is in the buffer and before the upload, because the GL
    // texture is DXT5.
    if (bc7 && !convert_bc7(buf.p, hw, hh))
      return -1;
    if (!check_pitch(hdr, t, tw))
      return -1;
    bind_texture_for_edit(GL_TEXTURE_2D, t->glName);
    upload_2d_level(t, GL_TEXTURE_2D, dest, buf.p, sz);
    return 1;
  });
  if (!ok)
    return read_texdata_error(t, hdr);
  // The upload's GL error check decides the result, so a level GL refused is not reported as
  // loaded.
  return TEX_CHECK_GL("loadTexData");
}

// Common path for every 2D and cube load: it checks format and size against the texture, maps the
// levels, then hands a decompressing reader to the loader that the header's flags call for. Here
// count is the number of levels wanted, a the first stored one and q the quality passed on to the
// mip generator.
bool load_tex_data(const DdsxHeader &hdr, IGenLoad &crd, int count, int a, TexBase *t, int q)
{
  uint32_t fmt = hdr.d3dFormat;
  // BC7 data may go into a DXT5 texture because load_plain_2d converts it; any other difference in
  // format is an error.
  if (fmt != t->pixfmt && !(fmt == PIXFMT_BC7 && t->pixfmt == PIXFMT_DXT5))
  {
    DRV_ERROR("non-matching DDSx format, src=%s: %s != %s", src_name(crd), tex_pixfmt_name(t->pixfmt), tex_pixfmt_name(fmt));
    return false;
  }
  int T = t->levels;
  LevelMap m = map_levels(hdr, count, a, T);
  // No level to give the texture counts as success, and the texture is left as it was.
  if (m.nothing)
    return true;
  if (m.n <= 0 || m.src < 0 || m.src >= hdr.levels)
    return true;
  // The first pair of levels must have equal sides. A stored 1024 wide image with src 2 needs a
  // texture level of 256 at dst.
  if (side(hdr.w, m.src) != t->levelWidth(m.dst) || side(hdr.h, m.src) != t->levelHeight(m.dst))
  {
    DRV_ERROR("non-matching DDSx size, %dx%d != %dx%d start_level=%d, src=%s", int(hdr.w), int(hdr.h), int(t->width),
      int(t->height), m.dst, src_name(crd));
    return false;
  }
  // The generator flags are ignored for cubes, which are loaded from stored levels only.
  bool generated = !hdr.isCube() && (hdr.flags & (DDSX_GENMIP_BOX | DDSX_GENMIP_KAISER));
  if (!generated && !level_bytes_match(hdr, m.src, t, t->levelWidth(m.dst), t->levelHeight(m.dst)))
  {
    // Checked before any buffer is sized from the header.
    DRV_ERROR("invalid tex size %dx%d  ... %dx%d", t->levelWidth(m.dst), t->levelHeight(m.dst), side(hdr.w, m.src),
      side(hdr.h, m.src));
    return false;
  }
  // Cubes keep the edge clamping they got at allocation, whatever the header asks for.
  if (!t->isCube())
    apply_header_addressing(t, hdr);
  send_sampler_state(t, SMP_BORDER);
  // Created only after the checks, since a decoder may begin reading the stream. It has to outlive
  // the loader, which reads through it.
  DdsxLevelDataReader rd(crd, hdr);
  bool ok;
  // The order decides: a header with generated mips may also be a difference, which the generator
  // handles, so a difference flag that reaches the later branch has no loader and is an error.
  if (hdr.isCube())
    ok = t->isCube() && load_cube(t, hdr, rd, m);
  else if (hdr.flags & (DDSX_GENMIP_BOX | DDSX_GENMIP_KAISER))
    ok = load_generated_mips(t, hdr, rd.stream(), m, q);
  else if (hdr.flags & DDSX_DIFF)
    ok = read_texdata_error(t, hdr);
  else
    ok = load_plain_2d(t, hdr, rd, m);
  if (!ok)
    return false;
  // Levels above the base received no data, so sampling has to begin below them. With base 2 and
  // 12 levels the range becomes 2 to 11.
  if (m.base >= 0)
    t->texmiplevel(std::min(m.base, T - 1), T - 1);
  t->descFlags |= DESC_ALLOCATED | DESC_SEND_ALL;
  send_all_sampler_state(t);
  flush_if_worker();
  return true;
}

// Loads L stored levels beginning with level k, which must have exactly the size of the texture's
// top level. No storage is made beforehand, because glTexImage3D and its compressed form define
// each level as it arrives.
bool load_vol_data(TexBase *t, const DdsxHeader &hdr, IGenLoad &crd, int L, int k)
{
  if (hdr.d3dFormat != t->pixfmt)
  {
    DRV_ERROR("non-matching DDSx format, src=%s: %s != %s", src_name(crd), tex_pixfmt_name(t->pixfmt),
      tex_pixfmt_name(hdr.d3dFormat));
    return false;
  }
  if (side(hdr.w, k) != t->width || side(hdr.h, k) != t->height || side(hdr.depth, k) != t->depth)
  {
    DRV_ERROR("non-matching DDSx size, src=%s", src_name(crd));
    return false;
  }
  if (!level_bytes_match(hdr, k, t, t->width, t->height))
  {
    DRV_ERROR("invalid voltex size %dx%dx%d <> %dx%dx%d", int(t->width), int(t->height), int(t->depth), side(hdr.w, k),
      side(hdr.h, k), side(hdr.depth, k));
    return false;
  }
  apply_header_addressing(t, hdr);
  send_sampler_state(t, SMP_BORDER);
  DdsxLevelDataReader rd(crd, hdr);
  bind_texture_for_edit(GL_TEXTURE_3D, t->glName);
  // Holds all slices of the largest wanted level, because a volume level is uploaded in one call.
  LevelBuf buf(size_t(hdr.getLevelSize(k)) * size_t(side(hdr.depth, k)));
  if (!buf.p)
    return false;
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  LevelMap m;
  // The caller has already chosen k and L to fit both sides, so the pairing is direct and
  // map_levels is not needed.
  m.src = k, m.dst = 0, m.n = L;
  const TexFormatDesc &d = t->fmt();
  bool ok = walk_levels(hdr, m, [&](int s, int dest) -> int {
    // Depth halves along with the sides: level 2 of 64x64x32 is 16x16 with 8 slices.
    int slices = side(hdr.depth, s);
    int64_t sz = int64_t(hdr.getLevelSize(s)) * slices;
    if (dest < 0)
      return skip_level(rd, hdr, s, int(sz)) ? 1 : -1;
    int tw = t->levelWidth(dest), th = t->levelHeight(dest), td = t->levelDepth(dest);
    if (tw != side(hdr.w, s) || th != side(hdr.h, s) || td != slices || !level_bytes_match(hdr, s, t, tw, th))
    {
      DRV_ERROR("invalid voltex size %dx%dx%d <> %dx%dx%d", tw, th, td, side(hdr.w, s), side(hdr.h, s), slices);
      return -1;
    }
    if (!rd.readFully(buf.p, int(sz)))
    {
      DRV_ERROR("inconsistent input tex data, mip=%d %dx%d mip_data_sz=%d", s, tw, th, int(sz));
      return -1;
    }
    bind_texture_for_edit(GL_TEXTURE_3D, t->glName);
    if (d.compressed())
      glCompressedTexImage3D(GL_TEXTURE_3D, dest, t->internalFormat(), tw, th, td, 0, GLsizei(sz), buf.p);
    else
    {
      if (!check_pitch(hdr, t, tw))
        return -1;
      glTexImage3D(GL_TEXTURE_3D, dest, GLint(t->internalFormat()), tw, th, td, 0, d.format, d.type, buf.p);
    }
    return 1;
  });
  if (!ok)
    return false;
  t->descFlags |= DESC_ALLOCATED | DESC_SEND_ALL;
  send_all_sampler_state(t);
  flush_if_worker();
  return TEX_CHECK_GL("loadVolTexData");
}

// Makes a temporary object load like the original. The allocated flag is left out because the new
// object has no storage yet, and the GL name, residency record and system copy are not shared. The
// base reference must come along, or a difference texture could not find its base while loading
// into the temporary.
void copy_descriptor(TexBase *to, const TexBase *from)
{
  to->target = from->target;
  to->descFlags = (from->descFlags & ~DESC_ALLOCATED) | DESC_SEND_ALL;
  to->addrU = from->addrU, to->addrV = from->addrV, to->addrW = from->addrW;
  to->magFilter = from->magFilter, to->minFilter = from->minFilter;
  to->borderColor = from->borderColor;
  to->pixfmt = from->pixfmt;
  to->width = from->width, to->height = from->height, to->depth = from->depth;
  to->cflg = from->cflg;
  to->anisotropy = from->anisotropy;
  to->levels = from->levels;
  to->baseTexRef = from->baseTexRef;
  memcpy(to->name, from->name, sizeof(to->name));
}

// Exchanges the GL name together with the state that describes it, such as size, level count and
// the allocated flag, which would be wrong for the other name. The residency record and system
// copy stay with their objects, so the caller deals with those itself.
void swap_storage(TexBase *a, TexBase *b)
{
  std::swap(a->glName, b->glName);
  std::swap(a->descFlags, b->descFlags);
  std::swap(a->addrU, b->addrU), std::swap(a->addrV, b->addrV), std::swap(a->addrW, b->addrW);
  std::swap(a->magFilter, b->magFilter), std::swap(a->minFilter, b->minFilter);
  std::swap(a->width, b->width), std::swap(a->height, b->height), std::swap(a->depth, b->depth);
  std::swap(a->levels, b->levels);
}

// The 32-byte header (short reads retried until a read gives nothing); false when it is short
// or its magic is not "DDSx".
bool read_ddsx_header(IGenLoad &crd, DdsxHeader &hdr)
{
  uint8_t *p = (uint8_t *)&hdr;
  int got = 0;
  while (got < int(sizeof(hdr)))
  {
    int n = crd.tryRead(p + got, int(sizeof(hdr)) - got);
    if (n <= 0)
      break;
    got += n;
  }
  return got == int(sizeof(hdr)) && hdr.label == DDSX_MAGIC;
}

// Gives the GL name the texture borrows from a shared stub, or 0 when it has data of its own or no
// such stub exists. The quality switch compares against it so as not to delete a name other
// textures still show.
GLuint stub_gl_name(const BaseTex *t)
{
  int stub = t->res.stubIndex();
  if (t->res.ownsData() || stub >= stub_texture_count || !stub_textures || !stub_textures[stub])
    return 0;
  return get_tex_gl(stub_textures[stub])->glName;
}
} // namespace

// Loads into an existing 2D texture, whose size and format stay as they are.
bool ddsx_load_2d(Tex *t, IGenLoad &crd, int levels, int start_level)
{
  DdsxHeader hdr;
  if (!read_ddsx_header(crd, hdr))
  {
    DRV_ERROR("invalid DDSx format, src=%s", src_name(crd));
    return false;
  }
  if (hdr.flags & (DDSX_CUBE | DDSX_VOLUME))
  {
    DRV_ERROR("not DDSx plain tex, src=%s", src_name(crd));
    return false;
  }
  int L = hdr.levels;
  if (hdr.flags & DDSX_HQ_PART)
    levels = levels > 0 ? levels : L - start_level;
  else
  {
    // A start past the end falls back to the last stored level: with 8 levels, start 10 and a
    // count of 0 become start 7 and count 1.
    start_level = std::min(start_level, L - 1);
    if (levels <= 0 || levels > L - start_level)
      levels = L - start_level;
  }
  start_level = std::max(0, std::min(start_level, L - 1));
  return load_tex_data(hdr, crd, levels, start_level, t, 0);
}

// Collects one level from each slice's file in staging memory and uploads the level when all
// slices are there, because glTexImage3D replaces every layer at once. Arrivals are counted, not
// told apart, so each slice has to be loaded once per round. A finished level frees its staging
// memory, and the next round starts from an empty one.
bool ddsx_load_slice(ArrTex *t, int slice, const DdsxHeader &hdr, IGenLoad &crd, int quality)
{
  if (slice < 0 || slice >= t->depth)
  {
    DRV_ERROR("slice %d outside the %d slices of <%s>", slice, int(t->depth), t->name);
    return false;
  }
  if (hdr.d3dFormat != t->pixfmt && !(hdr.d3dFormat == PIXFMT_BC7 && t->pixfmt == PIXFMT_DXT5))
  {
    DRV_ERROR("non-matching DDSx format, src=%s: %s != %s", src_name(crd), tex_pixfmt_name(t->pixfmt),
      tex_pixfmt_name(hdr.d3dFormat));
    return false;
  }
  int U = hdr.levels;
  int D = hdr.skipLevels(quality);
  int d, o;
  if (hdr.flags & DDSX_HQ_PART)
  {
    d = D;
    o = t->levels ? t->levels : U - D;
  }
  else
  {
    d = std::min(D, U - 1);
    o = U - d;
    if (t->levels && t->levels < o)
      o = t->levels;
  }
  int avail = U - d;
  // Passes over stored levels larger than the texture: for a 1024x1024 file with 11 levels and a
  // 256x256 texture, d goes from 0 to 2 and 9 levels remain.
  while (avail > 0 && (side(hdr.w, d) > t->width || side(hdr.h, d) > t->height ||
                        ((hdr.flags & DDSX_VOLUME) && side(hdr.depth, d) > t->depth)))
    d++, avail--;
  int H = std::min(avail, o);
  if (H < 1)
    return true;
  LevelMap m = map_levels(hdr, H, d, t->levels);
  if (m.nothing || m.n <= 0)
    return true;
  // Made on the first slice with one entry per texture level, and kept in the texture because the
  // slices arrive in separate calls.
  if (!t->staging)
  {
    t->staging = new ArrTex::Staging[t->levels];
    t->stagingCount = t->levels;
  }
  bool bc7 = hdr.d3dFormat == PIXFMT_BC7;
  DdsxLevelDataReader rd(crd, hdr);
  const TexFormatDesc &fd = t->fmt();
  bool ok = walk_levels(hdr, m, [&](int s, int dest) -> int {
    int sz = int(hdr.getLevelSize(s));
    if (dest < 0)
      return skip_level(rd, hdr, s, sz) ? 1 : -1;
    int tw = t->levelWidth(dest), th = t->levelHeight(dest);
    if (tw != side(hdr.w, s) || th != side(hdr.h, s) || !level_bytes_match(hdr, s, t, tw, th))
    {
      DRV_ERROR("invalid tex size %dx%d  ... %dx%d", tw, th, side(hdr.w, s), side(hdr.h, s));
      return -1;
    }
    ArrTex::Staging &st = t->staging[dest];
    if (!st.data)
    {
      // One zeroed block holds the level for all slices, each at its index times the slice size:
      // slice 3 of a 1024-byte level starts at byte 3072.
      st.data = (uint8_t *)calloc(size_t(sz), t->depth);
      st.slices = 0;
      if (!st.data)
        return -1;
    }
    if (!rd.readFully(st.data + size_t(sz) * slice, sz))
    {
      DRV_ERROR("inconsistent input tex data, mip=%d %dx%d mip_data_sz=%d", s, tw, th, sz);
      return -1;
    }
    if (bc7 && !convert_bc7(st.data + size_t(sz) * slice, tw, th))
      return -1;
    st.slices++;
    // Other slices of this level are still to come; the walk goes on with this file's next level.
    if (st.slices < t->depth)
      return 1;
    bind_texture_for_edit(GL_TEXTURE_2D_ARRAY, t->glName);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (fd.compressed())
      glCompressedTexImage3D(GL_TEXTURE_2D_ARRAY, dest, t->internalFormat(), tw, th, t->depth, 0, sz * t->depth, st.data);
    else
    {
      if (!check_pitch(hdr, t, tw))
        return -1;
      glTexImage3D(GL_TEXTURE_2D_ARRAY, dest, GLint(t->internalFormat()), tw, th, t->depth, 0, fd.format, fd.type, st.data);
    }
    free(st.data);
    st.data = nullptr;
    st.slices = 0;
    // The sampled range grows as levels are completed, so GL is not asked to sample one that has
    // no data. The first finished level sets both ends, say 3 to 3; when level 2 follows, the
    // range becomes 2 to 3.
    int last = t->levels - 1;
    if (t->isAllocated())
      t->texmiplevel(std::min(dest, t->baseLevel()), std::min(std::max(dest, t->maxLevel()), last));
    else
    {
      t->setBaseLevel(dest);
      t->setMaxLevel(dest);
      t->descFlags |= DESC_ALLOCATED | DESC_SEND_ALL;
      send_all_sampler_state(t);
    }
    return 1;
  });
  // Done on failure too, since some levels may already have been uploaded.
  flush_if_worker();
  return ok;
}

// Keeps the header and the top level in memory, in the layout load_generated_mips expects of a
// base. The data at top must hold at least the bytes the header gives for level 0.
void store_sys_copy(BaseTex *t, const DdsxHeader &hdr, const void *top)
{
  int need = int(hdr.getLevelSize(0)) + int(sizeof(DdsxHeader));
  tex_mem_accounting_hooks.sysMemAdded(kb_pages(need));
  // A buffer of the right size is reused. If memory runs out, the old copy is gone and the size is
  // 0, so a later user sees that there is no copy.
  if (t->sysCopySize != need)
  {
    free(t->sysCopy);
    t->sysCopy = (uint8_t *)malloc(size_t(need));
    t->sysCopySize = t->sysCopy ? need : 0;
    if (!t->sysCopy)
      return;
  }
  DdsxHeader h = hdr;
  // The stored header must describe what follows it: a single level, in plain order.
  h.flags &= ~DDSX_REVERSED;
  h.levels = 1;
  memcpy(t->sysCopy, &h, sizeof(h));
  memcpy(t->sysCopy + sizeof(h), top, size_t(need) - sizeof(h));
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

void store_tex_sys_copy(BaseTexture *t, const DdsxHeader &hdr, const void *top_level)
{
  if (BaseTex *b = get_tex_gl(t))
    store_sys_copy(b, hdr, top_level);
}

namespace d3d
{
// Creates the texture object and works out both qualities from the header alone; no level data is
// read. The object either owns a GL texture or shows a shared stub until load_ddsx_tex_data fills
// it. On a refusal it returns null and leaves nothing behind.
BaseTexture *alloc_ddsx_tex(const DdsxHeader &hdr, uint32_t flags, int quality, int levels, const char *name,
  BaseTexture *base, int stub_index)
{
  uint32_t fmt = hdr.d3dFormat == PIXFMT_BC7 ? PIXFMT_DXT5 : hdr.d3dFormat;
  // The format comes from the header, so only the low 24 bits of the caller's flags count. Reads
  // are sRGB unless the header marks the data as gamma 1.
  uint32_t word = ddsx_format_to_tex_format(fmt) | (flags & 0xFFFFFFu) | ((hdr.flags & DDSX_GAMMA1) ? 0u : TEXCF_SRGBREAD);
  // The driver stores the texture in the header's own format: one it has no storage for is
  // refused here, before any data is read.
  const TexFormatDesc &fd = get_tex_format_desc(fmt);
  if (fd.pixfmt == PIXFMT_UNKNOWN || !fd.internalFormat || hdr.w == 0 || hdr.h == 0 || hdr.levels == 0)
  {
    DRV_ERROR("DDSx texture <%s>: format %08X, %dx%d, %d levels cannot be stored", name ? name : "", unsigned(hdr.d3dFormat),
      int(hdr.w), int(hdr.h), int(hdr.levels));
    return nullptr;
  }
  if (levels < 1)
    levels = hdr.levels;

  GLenum target = hdr.isCube()     ? GL_TEXTURE_CUBE_MAP
                  : hdr.isVolume() ? GL_TEXTURE_3D
                  : hdr.isArray()  ? GL_TEXTURE_2D_ARRAY
                                   : GL_TEXTURE_2D;
  TexBase *t = new_of_class(target);
  t->res.lastUsedFrame = tex_mem_frame_counter;
  t->res.setTid(-1);
  t->setName(name);
  // Only a plain 2D texture remembers a base; for other kinds the argument is ignored.
  if (target == GL_TEXTURE_2D && base)
    t->baseTexRef = uintptr_t(base);
  t->target = target;
  t->addrU = t->addrV = t->addrW = target == GL_TEXTURE_CUBE_MAP ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  glGenTextures(1, &t->glName);
  t->magFilter = t->minFilter = GL_LINEAR;
  t->borderColor = 0;
  t->anisotropy = 0;
  t->descFlags = (t->descFlags & 0xFFC00F00u) | 3u | (2u << 4) | DESC_SEND_ALL;
  t->setBaseLevel(0);
  t->setMaxLevel(15);
  t->pixfmt = fmt;
  t->cflg = word;

  DdsxTexLimits limits = ddsx_driver_limits();
  DdsxQualitySplit s = split_ddsx_quality(hdr, quality, levels, limits);
  if (!fits_limits(s.fit[0], target, limits) || !fits_limits(s.fit[1], target, limits))
  {
    // Even the smallest stored level is beyond what the driver can hold.
    DRV_ERROR("DDSx texture <%s> of %dx%d has no level within the driver's limits", name ? name : "", int(hdr.w),
      int(hdr.h));
    t->destroy();
    return nullptr;
  }
  for (int q = 0; q < 2; q++)
  {
    t->res.quality[q] = {s.fit[q].w, s.fit[q].h, s.fit[q].d, s.fit[q].levels};
    t->res.sizeKB[q] = s.sizeKB[q];
  }
  t->res.startLevel0 = uint16_t(s.start[0]);
  // The texture takes the size of quality 1; load_ddsx_tex_data changes it when the target quality
  // is another one.
  t->width = s.fit[1].w;
  t->height = s.fit[1].h;
  t->depth = (target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY) ? s.fit[1].d : 1;
  // Limited by the stored levels, the caller's count and 16. The quality record is set to the same
  // number, because a later switch takes the level count from there.
  t->levels = uint8_t(std::min<int>(std::min<int>(s.fit[1].levels, levels), 16));
  t->res.quality[1].levels = t->levels;
  if (t->res.quality[0].levels > 16)
    t->res.quality[0].levels = 16;
  tex_link(t);
  choose_filters(t);
  send_sampler_state(t, SMP_BORDER);

  if (stub_index >= 0 && stub_texture_count > 0 && stub_textures && stub_index < stub_texture_count)
  {
    // The stub is normally the one at the index of the texture's resource type. A positive
    // stub_index picks the entry three further on, if it exists, has the same type and its index
    // is at most 0x7F.
    int kind = restype_of(t);
    int chosen = kind;
    if (stub_index > 0 && stub_index + 3 < stub_texture_count && stub_textures[stub_index + 3] &&
        stub_textures[stub_index + 3]->restype() == kind && stub_index + 3 <= 0x7F)
      chosen = stub_index + 3;
    BaseTex *st = get_tex_gl(stub_textures[chosen]);
    // The low four bits are kept, bits 4 to 7 become 0xF for no quality loaded, and the stub's
    // index goes above them: stub 7 gives 0x07F0 plus the low bits.
    t->res.flags = uint16_t((t->res.flags & 0x000F) | 0x00F0 | (uint16_t(chosen) << 8));
    t->res.currentKB = 0;
    // The texture's own name is given up for the stub's, which it only borrows. Whoever later
    // replaces it must not delete the borrowed name.
    glDeleteTextures(1, &t->glName);
    t->glName = st ? st->glName : 0;
    return t;
  }
  tex_mem_accounting_hooks.gpuMemAdded(kb_pages(tex_ressize(t)));
  int cur = t->res.currentQuality();
  t->res.currentKB = cur >= 0 && cur < 2 ? t->res.sizeKB[cur] : 0;
  tex_mem_accounting_hooks.texReady(t);
  return t;
}

// Loads the record's target quality from a stream that stands just after the header. When the
// texture already shows something, the data goes into a temporary object whose storage is swapped
// in only on success, so pointers to the texture stay valid and a failure leaves the old image.
bool load_ddsx_tex_data(BaseTexture *tex, const DdsxHeader &hdr, IGenLoad &crd, int quality)
{
  TexBase *t = as_tex(tex);
  if (!t || quality < 0)
    return true;
  ResidencyRecord &res = t->res;
  // With bit 0x8 set and no data of its own, the texture is marked as having no quality loaded,
  // and the call succeeds without touching the stream.
  if ((res.flags & 0x8) && !res.ownsData())
  {
    res.flags |= 0xF0;
    res.currentKB = 0;
    return true;
  }
  // Marks the texture as loading; the current frame number is put back at the end, on success and
  // on failure alike.
  res.lastUsedFrame = ResidencyRecord::LOADING_FRAME;

  // What a failed switch puts back: the texture keeps showing what it showed.
  uint16_t oldFlags = res.flags;
  uint32_t oldKB = res.currentKB;
  uint16_t oldW = t->width, oldH = t->height, oldD = t->depth;
  uint8_t oldLevels = t->levels;

  // The temporary object's GL texture goes with it (after a swap it holds nothing).
  std::unique_ptr<TexBase, void (*)(TexBase *)> tmp(nullptr, [](TexBase *p) {
    if (p->glName)
      glDeleteTextures(1, &p->glName);
    p->glName = 0;
    p->destroy();
  });
  TexBase *dst = t;
  int target = res.targetQuality();
  if (target != res.currentQuality())
  {
    // There are two quality records, so every target above 1 uses record 1. The bits in flags keep
    // the target itself.
    int tq = target < 0 ? -1 : std::min(target, 1);
    res.flags = uint16_t((res.flags & ~0xF0) | ((target & 0xF) << 4));
    tex_mem_accounting_hooks.gpuMemAdded(tq < 0 ? 0 : int(res.sizeKB[tq]));
    if (tq >= 0)
    {
      const ResidencyRecord::QualityDesc &qd = res.quality[tq];
      // The new size is set before the temporary is made, because copy_descriptor passes it on.
      t->width = qd.w, t->height = qd.h, t->levels = uint8_t(std::min<int>(qd.levels, 16));
      if (t->target == GL_TEXTURE_3D || t->target == GL_TEXTURE_2D_ARRAY)
        t->depth = qd.d;
    }
    // An upload into a borrowed name would overwrite the stub for everyone, and one into an
    // allocated texture would change what is being shown. A texture with its own, still empty name
    // is loaded directly.
    if ((!res.ownsData() || t->isAllocated()) && t->target != GL_TEXTURE_2D_ARRAY)
    {
      TexBase *n = new_of_class(t->target);
      copy_descriptor(n, t);
      n->res.setTid(-1);
      glGenTextures(1, &n->glName);
      tmp.reset(n);
      dst = n;
    }
  }

  int L = std::min<int>(dst->levels, hdr.levels);
  int k = 0;
  // Finds the first stored level that fits the destination: a 2048x2048 file with 12 levels and a
  // 512x512 texture with 10 give k = 2 and L = 10.
  while (k + 1 < hdr.levels && (side(hdr.w, k) > dst->width || side(hdr.h, k) > dst->height ||
                                 (hdr.isVolume() && side(hdr.depth, k) > dst->depth)))
    k++;
  L = std::min(L, hdr.levels - k);

  bool ok = true;
  if (L > 0)
  {
    // Arrays fail here because their data comes slice by slice through ddsx_load_slice. With no
    // level to load, this is skipped and the result stays true.
    if (dst->target == GL_TEXTURE_3D)
      ok = load_vol_data(dst, hdr, crd, L, k);
    else if (dst->target == GL_TEXTURE_2D_ARRAY)
      ok = false;
    else
      ok = load_tex_data(hdr, crd, L, k, dst, quality);
  }

  if (ok && tmp)
  {
    GLuint stubName = stub_gl_name(t);
    swap_storage(t, tmp.get());
    send_sampler_state(t, SMP_BORDER);
    // A system copy made during the load belongs to the temporary. It is moved over and cleared
    // there, so that it ends up with one owner.
    if (!t->sysCopy && tmp->sysCopy)
    {
      t->sysCopy = tmp->sysCopy, t->sysCopySize = tmp->sysCopySize;
      tmp->sysCopy = nullptr, tmp->sysCopySize = 0;
    }
    int cur = res.currentQuality();
    res.currentKB = cur >= 0 && cur < 2 ? res.sizeKB[cur] : 0;
    tex_mem_accounting_hooks.texReady(t);
    // After the swap the temporary holds the old name. It is taken away before the temporary is
    // destroyed, which would delete it, and then deleted here unless it is the shared stub's.
    GLuint old = tmp->glName;
    tmp->glName = 0;
    if (old && old != stubName)
      tex_delete_gl_name(t, old);
  }
  else if (!ok)
  {
    // The size and quality were changed before the load, so they must go back to match the GL
    // texture still in place.
    res.flags = oldFlags;
    res.currentKB = oldKB;
    t->width = oldW, t->height = oldH, t->depth = oldD, t->levels = oldLevels;
  }
  res.lastUsedFrame = tex_mem_frame_counter;
  return ok;
}

BaseTexture *create_ddsx_tex(IGenLoad &crd, uint32_t flags, int quality, int levels, const char *name, BaseTexture *base)
{
  DdsxHeader hdr;
  if (!read_ddsx_header(crd, hdr))
  {
    logdbg("expected ddsx format");
    return nullptr;
  }
  // Stub index -1 gives the texture a GL name of its own. The header has been read already, so the
  // stream stands at the level data for the load that follows.
  BaseTexture *t = alloc_ddsx_tex(hdr, flags, quality, levels, name, base, -1);
  if (!t)
    return nullptr;
  if (!load_ddsx_tex_data(t, hdr, crd, quality))
  {
    t->destroy();
    return nullptr;
  }
  return t;
}

// Goes by the first four bytes: DDSx data is loaded, plain DDS is refused with a driver error, and
// anything else, like null or fewer than 4 bytes, gives null without a message.
BaseTexture *create_tex_from_dds(const void *data, int size, uint32_t flags, int levels, int quality, const char *name)
{
  if (!data || size < 4)
    return nullptr;
  if (size >= 5 && memcmp(data, "DDSx", 4) == 0)
  {
    InPlaceMemLoadCB crd(data, size);
    return create_ddsx_tex(crd, flags, quality, levels, name, nullptr);
  }
  if (memcmp(data, "DDS ", 4) == 0)
  {
    DRV_ERROR("DDS textures unsupported");
    return nullptr;
  }
  return nullptr;
}

TexSysCopy get_tex_sys_copy(BaseTexture *t)
{
  BaseTex *b = get_tex_gl(t);
  if (!b)
    return {};
  return {b->sysCopy, b->sysCopy ? b->sysCopySize : 0};
}

BaseTexture *get_base_tex(BaseTexture *t)
{
  BaseTex *b = get_tex_gl(t);
  if (!b || !b->baseTexRef)
    return nullptr;
  if (b->baseTexRef == PENDING_BASE_STORED)
    return (BaseTexture *)PENDING_BASE_OUT;
  return (BaseTexture *)b->baseTexRef;
}

void set_base_tex(BaseTexture *t, BaseTexture *base)
{
  BaseTex *b = get_tex_gl(t);
  // A texture created without a base reference stays unpaired, and the call has no effect on it.
  if (!b || !b->baseTexRef)
    return;
  // A null base sets the waiting marker, not zero, so the texture still counts as paired and can
  // be given a base later.
  b->baseTexRef = base ? uintptr_t(base) : PENDING_BASE_STORED;
}
} // namespace d3d
