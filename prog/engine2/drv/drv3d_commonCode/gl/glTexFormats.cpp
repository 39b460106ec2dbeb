// Texture format codes, their pixel formats and GL values, the size rules and the format queries.
#include "internal/glTex.h"
#include "internal/glTexLinks.h"

#include <3d/vx_drv3dTex.h>
#include <3d/vx_glInfo.h>
#include <debug/vx_log.h>

namespace drv3d_gl3
{
namespace
{
// GL names the core header lacks (EXT_texture_compression_s3tc, EXT_texture_sRGB).
constexpr GLenum S3TC_DXT1 = 0x83F1, S3TC_DXT3 = 0x83F2, S3TC_DXT5 = 0x83F3;
constexpr GLenum SRGB_DXT1 = 0x8C4D, SRGB_DXT3 = 0x8C4E, SRGB_DXT5 = 0x8C4F;

// One compile-time entry per format code. build_descs turns it into the TexFormatDesc that the
// rest of the driver sees, so a value that must change at run time belongs in the descriptor and
// not here.
struct Row
{
  uint32_t pixfmt;
  const char *name;
  // A zero internal marks a format with no GL storage, which tex_format_to_pixfmt refuses. A zero
  // rt means that rendering uses the same format as internal.
  GLenum internal, srgb, rt, format, type;
  // bw and bh are the block size in texels and bb the bytes of a block. bw also selects the size
  // rule: at zero, sizes are counted with bpp.
  int bpp, bw, bh, bb;
  uint32_t flags;
};

// Indexed by the format code; PIXFMT_UNKNOWN marks the refused codes.
const Row rows[] = {
  {PIXFMT_A8R8G8B8, "PIXFMT_A8R8G8B8", GL_RGBA8, GL_SRGB8_ALPHA8, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, 0, 0, 0, 0x13},
  {PIXFMT_A2R10G10B10, "PIXFMT_A2R10G10B10", GL_RGB10_A2, GL_RGB10_A2, 0, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, 0, 0,
    0, 0x13},
  {PIXFMT_A2B10G10R10, "PIXFMT_A2B10G10R10", GL_RGB10_A2, GL_RGB10_A2, 0, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, 0, 0,
    0, 0x13},
  {PIXFMT_A16B16G16R16, "PIXFMT_A16B16G16R16", GL_RGBA16, GL_RGBA16, 0, GL_RGBA, GL_UNSIGNED_SHORT, 8, 0, 0, 0, 0x13},
  {PIXFMT_A16B16G16R16F, "PIXFMT_A16B16G16R16F", GL_RGBA16F, GL_RGBA16F, 0, GL_RGBA, GL_HALF_FLOAT, 8, 0, 0, 0, 0x13},
  {PIXFMT_A32B32G32R32F, "PIXFMT_A32B32G32R32F", GL_RGBA32F, GL_RGBA32F, 0, GL_RGBA, GL_FLOAT, 16, 0, 0, 0, 0x13},
  {PIXFMT_G16R16, "PIXFMT_G16R16", GL_RG16, GL_RG16, 0, GL_RG, GL_UNSIGNED_SHORT, 4, 0, 0, 0, 0x13},
  {PIXFMT_G16R16F, "PIXFMT_G16R16F", GL_RG16F, GL_RG16F, 0, GL_RG, GL_HALF_FLOAT, 4, 0, 0, 0, 0x13},
  {PIXFMT_G32R32F, "PIXFMT_G32R32F", GL_RG32F, GL_RG32F, 0, GL_RG, GL_FLOAT, 8, 0, 0, 0, 0x13},
  {PIXFMT_R16F, "PIXFMT_R16F", GL_R16F, GL_R16F, 0, GL_RED, GL_HALF_FLOAT, 2, 0, 0, 0, 0x13},
  {PIXFMT_R32F, "PIXFMT_R32F", GL_R32F, GL_R32F, 0, GL_RED, GL_FLOAT, 4, 0, 0, 0, 0x13},
  {PIXFMT_DXT1, "PIXFMT_DXT1", S3TC_DXT1, SRGB_DXT1, 0, GL_RGBA, GL_UNSIGNED_BYTE, 1, 4, 4, 8, 0xA3},
  {PIXFMT_DXT3, "PIXFMT_DXT3", S3TC_DXT3, SRGB_DXT3, 0, GL_RGBA, GL_UNSIGNED_BYTE, 1, 4, 4, 16, 0xA3},
  {PIXFMT_DXT5, "PIXFMT_DXT5", S3TC_DXT5, SRGB_DXT5, 0, GL_RGBA, GL_UNSIGNED_BYTE, 1, 4, 4, 16, 0xA3},
  {PIXFMT_R32G32UI, "PIXFMT_R32G32UI", GL_RG32UI, GL_RG32UI, GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, 8, 0, 0, 0, 0x11},
  {PIXFMT_V16U16, "PIXFMT_V16U16", 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x00},
  {PIXFMT_L16, "PIXFMT_L16", GL_R16, GL_R16, 0, GL_RED, GL_UNSIGNED_SHORT, 2, 0, 0, 0, 0x13},
  {PIXFMT_A8, "PIXFMT_A8", 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x00},
  {PIXFMT_L8, "PIXFMT_L8", GL_R8, GL_R8, 0, GL_RED, GL_UNSIGNED_BYTE, 1, 0, 0, 0, 0x13},
  {PIXFMT_A1R5G5B5, "PIXFMT_A1R5G5B5", GL_RGB5_A1, GL_RGB5_A1, 0, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, 0, 0, 0, 0x03},
  {PIXFMT_A4R4G4B4, "PIXFMT_A4R4G4B4", GL_RGBA4, GL_SRGB8_ALPHA8, 0, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, 0, 0, 0,
    0x03},
  {PIXFMT_R5G6B5, "PIXFMT_R5G6B5", GL_RGB5, GL_RGB5, GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 0, 0, 0, 0x13},
  {PIXFMT_A8L8, "PIXFMT_A8L8", GL_RG8, GL_RG8, 0, GL_RG, GL_UNSIGNED_BYTE, 2, 0, 0, 0, 0x13},
  {PIXFMT_A16B16G16R16S, "PIXFMT_A16B16G16R16S", GL_RGBA16_SNORM, GL_RGBA16_SNORM, 0, GL_RGBA, GL_SHORT, 8, 0, 0, 0, 0x13},
  {PIXFMT_A16B16G16R16UI, "PIXFMT_A16B16G16R16UI", GL_RGBA16UI, GL_RGBA16UI, GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT,
    8, 0, 0, 0, 0x11},
  {PIXFMT_A32B32G32R32UI, "PIXFMT_A32B32G32R32UI", GL_RGBA32UI, GL_RGBA32UI, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
    16, 0, 0, 0, 0x11},
  {PIXFMT_ATI1N, "PIXFMT_ATI1N", GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_RED_RGTC1, 0, GL_RED, GL_UNSIGNED_BYTE, 1, 4, 4, 8,
    0xA2},
  {PIXFMT_ATI2N, "PIXFMT_ATI2N", GL_COMPRESSED_RG_RGTC2, GL_COMPRESSED_RG_RGTC2, 0, GL_RG, GL_UNSIGNED_BYTE, 1, 4, 4, 16,
    0xA2},
  {PIXFMT_UNKNOWN, "PIXFMT_UNKNOWN", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // 0x1C
  {PIXFMT_UNKNOWN, "PIXFMT_UNKNOWN", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // 0x1D
  {PIXFMT_R11G11B10F, "PIXFMT_R11G11B10F", GL_R11F_G11F_B10F, GL_R11F_G11F_B10F, 0, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV,
    4, 0, 0, 0, 0x13},
  {PIXFMT_R8G8, "PIXFMT_R8G8", GL_RG8, GL_RG8, 0, GL_RG, GL_UNSIGNED_BYTE, 2, 0, 0, 0, 0x13},
  {PIXFMT_UNKNOWN, "PIXFMT_UNKNOWN", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // 0x20 BC6H
  {PIXFMT_BC7, "PIXFMT_BC7", 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x20},
  {PIXFMT_D24S8, "PIXFMT_D24S8", GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 0,
    0, 0, 0x5F},
  {PIXFMT_D16, "PIXFMT_D16", GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT24, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 0, 0,
    0, 0x57},
  {PIXFMT_D32F_LOCKABLE, "PIXFMT_D32F_LOCKABLE", GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT32F, 0, GL_DEPTH_COMPONENT,
    GL_FLOAT, 4, 0, 0, 0, 0x04},
  // Its GL pixel type takes 8 bytes a pixel: level sizes and lock buffers must count them.
  {PIXFMT_D32FS8, "PIXFMT_D32FS8", GL_DEPTH32F_STENCIL8, GL_DEPTH32F_STENCIL8, 0, GL_DEPTH_STENCIL,
    GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, 0, 0, 0, 0x0C},
};
constexpr int ROW_COUNT = int(sizeof(rows) / sizeof(rows[0]));
// Codes index the table directly, so a row added or dropped in the middle would shift the meaning
// of all later codes. This catches a wrong count, but not a wrong order.
static_assert(ROW_COUNT == 0x26, "one row per format code 0x00..0x25");

// Writable copies of the rows: probe_tex_formats_renderable changes the flags and the render
// format here to match the running GL.
TexFormatDesc descs[ROW_COUNT];
// Handed out by reference for a pixel format that has no row. Its zero internalFormat makes the
// support queries answer no, and its zero sizes make levelSize return 0.
TexFormatDesc unknown_desc = {PIXFMT_UNKNOWN, "PIXFMT_UNKNOWN", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
bool descs_ready = false;

void build_descs()
{
  // Filling the table a second time would throw away what the probe wrote into it.
  if (descs_ready)
    return;
  for (int i = 0; i < ROW_COUNT; i++)
  {
    const Row &r = rows[i];
    // A zero rt is resolved here, so readers of rtInternalFormat need no fallback: A8R8G8B8 gets
    // GL_RGBA8 from internal, while R5G6B5 keeps its own GL_RGB8.
    descs[i] = TexFormatDesc{r.pixfmt, r.name, r.internal, r.srgb, r.rt ? r.rt : r.internal, r.format, r.type, r.bpp, r.bw,
      r.bh, r.bb, r.flags};
  }
  descs_ready = true;
}

int code_of_pixfmt(uint32_t pixfmt)
{
  // The refused codes carry PIXFMT_UNKNOWN in their rows. Without this test the search would stop
  // at row 0x1C and report it as a real format.
  if (pixfmt == PIXFMT_UNKNOWN)
    return -1;
  for (int i = 0; i < ROW_COUNT; i++)
    if (rows[i].pixfmt == pixfmt)
      return i;
  return -1;
}
} // namespace

// Bytes of one tightly packed level. The product is computed in int, so it must stay below 2^31:
// 16384 x 16384 at 4 bytes a pixel is 2^30 and fits.
int TexFormatDesc::levelSize(int w, int h) const
{
  // Partial blocks count as whole ones. A 5 x 5 DXT1 level takes 2 x 2 blocks of 8 bytes, 32 in
  // all, and a 1 x 1 level still takes 8.
  if (blockW)
    return ((w + blockW - 1) / blockW) * ((h + blockH - 1) / blockH) * blockBytes;
  return w * h * bytesPerPixel;
}

// For block formats this is the pitch of a row of blocks, which covers blockH rows of texels. DXT5
// at width 10 gives 3 blocks, 48 bytes; A8R8G8B8 at width 10 gives 40.
int TexFormatDesc::rowPitch(int w) const
{
  if (blockW)
    return ((w + blockW - 1) / blockW) * blockBytes;
  return w * bytesPerPixel;
}

uint32_t tex_format_to_pixfmt(uint32_t format_word)
{
  // The word also carries creation flags such as TEXCF_RTARGET, so they are masked off before the
  // code is used as an index.
  uint32_t code = (format_word & TEXFMT_MASK) >> 24;
  // A format without GL storage here (V16U16, A8, BC7) is refused like an unknown one, so its
  // texture fails at creation instead of at its first upload.
  if (code >= uint32_t(ROW_COUNT) || rows[code].pixfmt == PIXFMT_UNKNOWN || !rows[code].internal)
  {
    logerr("tex format %08x unsupported", format_word);
    return PIXFMT_UNKNOWN;
  }
  return rows[code].pixfmt;
}

// Does not fail: an unlisted format yields unknown_desc. The reference points into static storage,
// so a caller that keeps it also sees the changes made by a later probe.
const TexFormatDesc &get_tex_format_desc(uint32_t pixfmt)
{
  build_descs();
  if (pixfmt == PIXFMT_DXT1)
    return descs[0x0B]; // the common case of lookups by pixel format
  int i = code_of_pixfmt(pixfmt);
  return i >= 0 ? descs[i] : unknown_desc;
}

const char *tex_pixfmt_name(uint32_t pixfmt)
{
  // Reads the constant rows, so it works before the descriptors are built. The search also returns
  // -1 for PIXFMT_UNKNOWN, which is why that value is told apart from an unlisted one below.
  int i = code_of_pixfmt(pixfmt);
  return i >= 0 ? rows[i].name : pixfmt == PIXFMT_UNKNOWN ? "PIXFMT_UNKNOWN" : "unrecognized";
}

// Takes a pixel format value, not a format code. The values accepted by is_stencil_pixfmt all lie
// inside this range, so a stencil format is also a depth format.
bool is_depth_pixfmt(uint32_t pixfmt) { return pixfmt >= 75 && pixfmt <= 87; }

bool is_stencil_pixfmt(uint32_t pixfmt)
{
  return pixfmt == 77 || pixfmt == 78 || pixfmt == 80 || pixfmt == 82 || pixfmt == 87;
}

// Quiet counterpart of tex_format_to_pixfmt: it logs nothing and returns 0 both for a code past
// the table and for a row without GL storage, such as 0x21.
GLenum get_gl_internal_format(uint32_t format_word)
{
  uint32_t code = (format_word & TEXFMT_MASK) >> 24;
  if (code >= uint32_t(ROW_COUNT))
    return 0;
  return rows[code].internal;
}

// Replaces the table's assumption about colour rendering with a trial on the running GL: each
// candidate gets a small texture attached to a scratch framebuffer. It needs a current context,
// and the support queries give the probed answer only after it has run.
void probe_tex_formats_renderable()
{
  build_descs();
  // attachable judges a format by glGetError, so an error left by earlier calls would wrongly fail
  // the first format tried.
  clear_gl_errors();
  GLint prev_fbo = 0, prev_tex = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &prev_fbo);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev_tex);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  for (TexFormatDesc &d : descs)
  {
    // The trial uses a colour attachment, which says nothing about depth, stencil or compressed
    // formats; these keep the flags from their rows.
    if (!d.internalFormat || (d.flags & (FMT_DEPTH | FMT_STENCIL | FMT_COMPRESSED)))
      continue;
    auto attachable = [&](GLenum ifmt) {
      GLuint t = 0;
      glGenTextures(1, &t);
      glBindTexture(GL_TEXTURE_2D, t);
      // Null data allocates storage without an upload. The format and type still have to suit the
      // internal format, or GL raises an error that counts as a refusal.
      glTexImage2D(GL_TEXTURE_2D, 0, GLint(ifmt), 16, 16, 0, d.format, d.type, nullptr);
      // Only level 0 exists, while the default minification filter expects a mip chain.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
      // When the status is already bad, glGetError is not reached, so the errors stay queued until
      // the clear_gl_errors below.
      bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && glGetError() == GL_NO_ERROR;
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
      glDeleteTextures(1, &t);
      clear_gl_errors();
      return ok;
    };
    // The sampling format is tried first. For R5G6B5, if GL_RGB5 attaches, it also becomes the
    // render format; if not, GL_RGB8 gets a second trial.
    bool ok = attachable(d.internalFormat);
    if (!ok && d.rtInternalFormat != d.internalFormat)
      ok = attachable(d.rtInternalFormat);
    else if (ok)
      d.rtInternalFormat = d.internalFormat;
    if (ok)
      d.flags |= FMT_FBO_ATTACHABLE;
    else
    {
      // Dropping both flags makes rt_supported refuse the format as a render target, while it
      // stays usable as a plain texture.
      d.flags &= ~(FMT_FBO_ATTACHABLE | FMT_RENDERTARGET);
      logdbg("%s is not renderable here", d.name);
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(prev_fbo));
  glBindTexture(GL_TEXTURE_2D, GLuint(prev_tex));
  glDeleteFramebuffers(1, &fbo);
  clear_gl_errors();
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

namespace
{
// Codes past the table and refused codes both end at unknown_desc, without the log line that
// tex_format_to_pixfmt writes. Queries may therefore ask about a format freely.
const TexFormatDesc &desc_of_word(uint32_t format_word)
{
  uint32_t code = (format_word & TEXFMT_MASK) >> 24;
  if (code >= 0x26)
    return get_tex_format_desc(PIXFMT_UNKNOWN);
  return get_tex_format_desc(rows[code].pixfmt);
}

bool rt_supported(uint32_t format_word)
{
  const TexFormatDesc &d = desc_of_word(format_word);
  if (!d.internalFormat)
    return false; // creation would fail
  // Without the render-target flag, GL storage alone is enough.
  if (!(format_word & TEXCF_RTARGET))
    return true;
  // Both flags are needed: one says that the table offers the format as a target, the other that
  // it can be attached.
  return (d.flags & (FMT_RENDERTARGET | FMT_FBO_ATTACHABLE)) == (FMT_RENDERTARGET | FMT_FBO_ATTACHABLE);
}
} // namespace

namespace d3d
{
unsigned tex_format_usage_bits(uint32_t format_word)
{
  const TexFormatDesc &d = desc_of_word(format_word);
  if (!d.internalFormat)
    return 0;
  unsigned bits = 0x01 | 0x40;
  if (d.flags & FMT_BLENDING)
    bits |= 0x20;
  if (d.flags & FMT_FILTERING)
    bits |= 0x10;
  if ((d.flags & (FMT_RENDERTARGET | FMT_FBO_ATTACHABLE)) == (FMT_RENDERTARGET | FMT_FBO_ATTACHABLE))
    bits |= 0x0C;
  if (d.flags & FMT_DEPTH)
    bits |= 0x02;
  // The table repeats the linear format where there is no sRGB twin, so inequality means a real
  // one: A8R8G8B8 passes, A16B16G16R16F does not.
  if (sRGB_rw_allowed() && d.srgbInternalFormat != d.internalFormat)
    bits |= 0x180;
  return bits;
}

bool tex_format_supported(uint32_t format_word) { return rt_supported(format_word); }
bool cube_format_supported(uint32_t format_word) { return rt_supported(format_word); }

bool vol_format_supported(uint32_t format_word)
{
  const TexFormatDesc &d = desc_of_word(format_word);
  // Compressed volumes depend on the VTC extension, and ATI1N is refused even where the extension
  // exists.
  if (d.compressed() && (!gl_info.ext[GLEXT_NV_TEXTURE_COMPRESSION_VTC] || d.pixfmt == PIXFMT_ATI1N))
    return false;
  return rt_supported(format_word);
}

// Compares pixel formats only, so differing creation flags do not matter. Refused codes share
// PIXFMT_UNKNOWN and match one another, for example 0x1C and 0x20.
bool tex_formats_match(uint32_t a, uint32_t b) { return desc_of_word(a).pixfmt == desc_of_word(b).pixfmt; }
bool cube_formats_match(uint32_t a, uint32_t b) { return tex_formats_match(a, b); }
bool vol_formats_match(uint32_t a, uint32_t b) { return tex_formats_match(a, b); }
} // namespace d3d
