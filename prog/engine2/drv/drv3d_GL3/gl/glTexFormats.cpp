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
// Turns the format code held in the top bits of a texture format word into a pixel format and its
// GL values, and answers what a format can be used for. The fixed rows give each code its pixel
// format, and build_descs fills the parallel descs array from the pixel format table on first use.
// The driver's lookups and the d3d queries read those descriptors, where an internal format of 0
// means the format is refused. sync_tex_formats must run after the pixel format table changes,
// since the descriptors are cached behind descs_ready.
struct Row
{
  uint32_t pixfmt;
  const char *name;
};

// Indexed by the format code; PIXFMT_UNKNOWN marks the refused codes. The GL formats, sizes
// and flags of each are the pixel format table's (sync_tex_formats).
const Row rows[] = {
  {PIXFMT_A8R8G8B8, "PIXFMT_A8R8G8B8"},
  {PIXFMT_A2R10G10B10, "PIXFMT_A2R10G10B10"},
  {PIXFMT_A2B10G10R10, "PIXFMT_A2B10G10R10"},
  {PIXFMT_A16B16G16R16, "PIXFMT_A16B16G16R16"},
  {PIXFMT_A16B16G16R16F, "PIXFMT_A16B16G16R16F"},
  {PIXFMT_A32B32G32R32F, "PIXFMT_A32B32G32R32F"},
  {PIXFMT_G16R16, "PIXFMT_G16R16"},
  {PIXFMT_G16R16F, "PIXFMT_G16R16F"},
  {PIXFMT_G32R32F, "PIXFMT_G32R32F"},
  {PIXFMT_R16F, "PIXFMT_R16F"},
  {PIXFMT_R32F, "PIXFMT_R32F"},
  {PIXFMT_DXT1, "PIXFMT_DXT1"},
  {PIXFMT_DXT3, "PIXFMT_DXT3"},
  {PIXFMT_DXT5, "PIXFMT_DXT5"},
  {PIXFMT_R32G32UI, "PIXFMT_R32G32UI"},
  {PIXFMT_V16U16, "PIXFMT_V16U16"},
  {PIXFMT_L16, "PIXFMT_L16"},
  {PIXFMT_A8, "PIXFMT_A8"},
  {PIXFMT_L8, "PIXFMT_L8"},
  {PIXFMT_A1R5G5B5, "PIXFMT_A1R5G5B5"},
  {PIXFMT_A4R4G4B4, "PIXFMT_A4R4G4B4"},
  {PIXFMT_R5G6B5, "PIXFMT_R5G6B5"},
  {PIXFMT_A8L8, "PIXFMT_A8L8"},
  {PIXFMT_A16B16G16R16S, "PIXFMT_A16B16G16R16S"},
  {PIXFMT_A16B16G16R16UI, "PIXFMT_A16B16G16R16UI"},
  {PIXFMT_A32B32G32R32UI, "PIXFMT_A32B32G32R32UI"},
  {PIXFMT_ATI1N, "PIXFMT_ATI1N"},
  {PIXFMT_ATI2N, "PIXFMT_ATI2N"},
  {PIXFMT_UNKNOWN, "PIXFMT_UNKNOWN"}, // 0x1C
  {PIXFMT_UNKNOWN, "PIXFMT_UNKNOWN"}, // 0x1D
  {PIXFMT_R11G11B10F, "PIXFMT_R11G11B10F"},
  {PIXFMT_R8G8, "PIXFMT_R8G8"},
  {PIXFMT_UNKNOWN, "PIXFMT_UNKNOWN"}, // 0x20 BC6H
  {PIXFMT_BC7, "PIXFMT_BC7"},
  {PIXFMT_D24S8, "PIXFMT_D24S8"},
  {PIXFMT_D16, "PIXFMT_D16"},
  {PIXFMT_D32F_LOCKABLE, "PIXFMT_D32F_LOCKABLE"},
  {PIXFMT_D32FS8, "PIXFMT_D32FS8"},
};
constexpr int ROW_COUNT = int(sizeof(rows) / sizeof(rows[0]));
// A new row also moves the literal 0x26 in desc_of_word, and the order of the rows is fixed:
// get_tex_format_desc takes DXT1 straight from index 0x0B.
static_assert(ROW_COUNT == 0x26, "one row per format code 0x00..0x25");

TexFormatDesc descs[ROW_COUNT];
// Its zero internal format makes the queries answer "unsupported" without a null check at the
// callers.
TexFormatDesc unknown_desc = {PIXFMT_UNKNOWN, "PIXFMT_UNKNOWN", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
bool descs_ready = false;

void build_descs()
{
  // Stays false while the pixel format table is not ready, so an early call leaves zeroed
  // descriptors and a later one fills them.
  if (descs_ready)
    return;
  for (int i = 0; i < ROW_COUNT; i++)
  {
    const Row &r = rows[i];
    TexFormatDesc &d = descs[i];
    d = TexFormatDesc{r.pixfmt, r.name, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (r.pixfmt == PIXFMT_UNKNOWN || !drv3d_gl::format_table_ready())
      continue;
    const drv3d_gl::PixelFormatDesc &p = drv3d_gl::get_format_desc(r.pixfmt);
    d.internalFormat = p.internalFormat;
    d.srgbInternalFormat = p.srgbInternalFormat;
    // A format without a render-target internal format of its own renders in its own one.
    d.rtInternalFormat = p.rtInternalFormat ? p.rtInternalFormat : p.internalFormat;
    d.format = p.format;
    d.type = p.type;
    // Its GL pixel type takes 8 bytes a pixel: level sizes and lock buffers must count them.
    d.bytesPerPixel = r.pixfmt == PIXFMT_D32FS8 ? 8 : p.bytes;
    d.blockW = p.blockW;
    d.blockH = p.blockH;
    d.blockBytes = p.blockBytes;
    d.flags = p.flags;
  }
  descs_ready = drv3d_gl::format_table_ready();
}

int code_of_pixfmt(uint32_t pixfmt)
{
  // Without this the search would stop at the first refused row, 0x1C, and pass it off as a real
  // format.
  if (pixfmt == PIXFMT_UNKNOWN)
    return -1;
  for (int i = 0; i < ROW_COUNT; i++)
    if (rows[i].pixfmt == pixfmt)
      return i;
  return -1;
}
} // namespace

int TexFormatDesc::levelSize(int w, int h) const
{
  // Partial blocks count as whole ones: 10x10 texels in 4x4 blocks of 8 bytes take 3 * 3 * 8 = 72
  // bytes. This is one slice; volume code multiplies by the depth.
  if (blockW)
    return ((w + blockW - 1) / blockW) * ((h + blockH - 1) / blockH) * blockBytes;
  return w * h * bytesPerPixel;
}

int TexFormatDesc::rowPitch(int w) const
{
  // For block formats this is the pitch of a row of blocks, not of texels: 10 texels in 4-wide
  // blocks of 8 bytes give 24.
  if (blockW)
    return ((w + blockW - 1) / blockW) * blockBytes;
  return w * bytesPerPixel;
}

uint32_t tex_format_to_pixfmt(uint32_t format_word)
{
  build_descs();
  // Format bits of 0x0B000000 give code 0x0B, the DXT1 row. The range test below has to come
  // first, as the code then indexes both arrays.
  uint32_t code = (format_word & TEXFMT_MASK) >> 24;
  // A format without GL storage here (V16U16, A8, BC7) is refused like an unknown one, so its
  // texture fails at creation instead of at its first upload.
  if (code >= uint32_t(ROW_COUNT) || rows[code].pixfmt == PIXFMT_UNKNOWN || !descs[code].internalFormat)
  {
    logerr("tex format %08x unsupported", format_word);
    return PIXFMT_UNKNOWN;
  }
  return rows[code].pixfmt;
}

const TexFormatDesc &get_tex_format_desc(uint32_t pixfmt)
{
  build_descs();
  if (pixfmt == PIXFMT_DXT1)
    return descs[0x0B]; // the common case of lookups by pixel format
  // The reference points into static storage, so it stays valid after sync_tex_formats, but the
  // values behind it are refilled.
  int i = code_of_pixfmt(pixfmt);
  return i >= 0 ? descs[i] : unknown_desc;
}

const char *tex_pixfmt_name(uint32_t pixfmt)
{
  // Needs no descriptors, so names can be logged before the pixel format table is ready.
  int i = code_of_pixfmt(pixfmt);
  return i >= 0 ? rows[i].name : pixfmt == PIXFMT_UNKNOWN ? "PIXFMT_UNKNOWN" : "unrecognized";
}

// Takes a pixel format value, not a format word. The stencil values below all lie inside this
// range, so a stencil format is a depth format too.
bool is_depth_pixfmt(uint32_t pixfmt) { return pixfmt >= 75 && pixfmt <= 87; }

bool is_stencil_pixfmt(uint32_t pixfmt)
{
  return pixfmt == 77 || pixfmt == 78 || pixfmt == 80 || pixfmt == 82 || pixfmt == 87;
}

GLenum get_gl_internal_format(uint32_t format_word)
{
  build_descs();
  uint32_t code = (format_word & TEXFMT_MASK) >> 24;
  // Returns 0 quietly, where tex_format_to_pixfmt logs the refused word.
  if (code >= uint32_t(ROW_COUNT))
    return 0;
  return descs[code].internalFormat;
}

void sync_tex_formats()
{
  // Dropping the flag is what forces the refill; build_descs alone would return at once.
  descs_ready = false;
  build_descs();
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

namespace
{
const TexFormatDesc &desc_of_word(uint32_t format_word)
{
  uint32_t code = (format_word & TEXFMT_MASK) >> 24;
  // Codes past the table and refused rows both end at the unknown descriptor, so callers only test
  // internalFormat.
  if (code >= 0x26)
    return get_tex_format_desc(PIXFMT_UNKNOWN);
  return get_tex_format_desc(rows[code].pixfmt);
}

bool rt_supported(uint32_t format_word)
{
  const TexFormatDesc &d = desc_of_word(format_word);
  if (!d.internalFormat)
    return false; // creation would fail
  if (!(format_word & TEXCF_RTARGET))
    return true;
  // Both flags are needed, hence the comparison with the full mask instead of a test for any bit.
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
  // A format that can only be blended and filtered gets 0x41 | 0x20 | 0x10 = 0x71; one that can
  // also be a render target gets 0x7D.
  unsigned bits = 0x01 | 0x40;
  if (d.flags & FMT_BLENDING)
    bits |= 0x20;
  if (d.flags & FMT_FILTERING)
    bits |= 0x10;
  if ((d.flags & (FMT_RENDERTARGET | FMT_FBO_ATTACHABLE)) == (FMT_RENDERTARGET | FMT_FBO_ATTACHABLE))
    bits |= 0x0C;
  if (d.flags & FMT_DEPTH)
    bits |= 0x02;
  if (sRGB_rw_allowed() && d.srgbInternalFormat != d.internalFormat)
    bits |= 0x180;
  return bits;
}

bool tex_format_supported(uint32_t format_word) { return rt_supported(format_word); }
bool cube_format_supported(uint32_t format_word) { return rt_supported(format_word); }

bool vol_format_supported(uint32_t format_word)
{
  const TexFormatDesc &d = desc_of_word(format_word);
  // Compressed volumes depend on the VTC extension, whose block order unlockbox produces; ATI1N is
  // refused even with it.
  if (d.compressed() && (!gl_info.ext[GLEXT_NV_TEXTURE_COMPRESSION_VTC] || d.pixfmt == PIXFMT_ATI1N))
    return false;
  return rt_supported(format_word);
}

// Only the pixel formats are compared, so differing creation flags don't matter. Two refused words
// both resolve to PIXFMT_UNKNOWN and therefore match.
bool tex_formats_match(uint32_t a, uint32_t b) { return desc_of_word(a).pixfmt == desc_of_word(b).pixfmt; }
bool cube_formats_match(uint32_t a, uint32_t b) { return tex_formats_match(a, b); }
bool vol_formats_match(uint32_t a, uint32_t b) { return tex_formats_match(a, b); }
} // namespace d3d
