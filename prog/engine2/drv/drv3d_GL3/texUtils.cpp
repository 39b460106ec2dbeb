// The pixel format table, its framebuffer check, the format names and the texture-format byte
// of a format code.
#include "internal/pixelFormats.h"

#include <debug/vx_log.h>

#include <ctype.h>
#include <stdio.h>
#include <string.h>

namespace drv3d_gl
{
using namespace pixfmt;

namespace
{
// GL names the core header lacks (EXT_texture_compression_s3tc, EXT_texture_sRGB).
constexpr GLenum GL_S3TC_DXT1 = 0x83F1, GL_S3TC_DXT3 = 0x83F2, GL_S3TC_DXT5 = 0x83F3;
constexpr GLenum GL_SRGB_DXT1 = 0x8C4D, GL_SRGB_DXT3 = 0x8C4E, GL_SRGB_DXT5 = 0x8C4F;

// The position of a row becomes the format's index in the finished table. The array has a fixed
// size, so too many rows fail to compile, while a missing row would be filled with zeros and leave
// an entry with code 0 at the end.
struct BaseRow
{
  // For the DXT and ATI rows this is 1 and does not give the image size; init_format_table sets
  // blockBytes for those.
  uint32_t code;
  int bytes;
  uint16_t depth, stencil;
};

// In table order.
const BaseRow base_rows[PIXEL_FORMAT_COUNT] = {
  {PIXFMT_UNKNOWN, 0, 0, 0},
  {PIXFMT_UYVY, 2, 0, 0},
  {PIXFMT_YUY2, 2, 0, 0},
  {PIXFMT_DXT1, 1, 0, 0},
  {PIXFMT_DXT2, 1, 0, 0},
  {PIXFMT_DXT3, 1, 0, 0},
  {PIXFMT_DXT4, 1, 0, 0},
  {PIXFMT_DXT5, 1, 0, 0},
  {PIXFMT_BC7, 1, 0, 0},
  {PIXFMT_ATI1N, 1, 0, 0},
  {PIXFMT_ATI2N, 1, 0, 0},
  {PIXFMT_MULTI2_ARGB8, 1, 0, 0},
  {PIXFMT_G8R8_G8B8, 1, 0, 0},
  {PIXFMT_R8G8_B8G8, 1, 0, 0},
  {PIXFMT_R32F, 4, 0, 0},
  {PIXFMT_G32R32F, 8, 0, 0},
  {PIXFMT_A32B32G32R32F, 16, 0, 0},
  {PIXFMT_CxV8U8, 2, 0, 0},
  {PIXFMT_R16F, 2, 0, 0},
  {PIXFMT_G16R16F, 4, 0, 0},
  {PIXFMT_G16R16, 4, 0, 0},
  {PIXFMT_A16B16G16R16F, 8, 0, 0},
  {PIXFMT_A8P8, 2, 0, 0},
  {PIXFMT_P8, 1, 0, 0},
  {PIXFMT_R8G8, 2, 0, 0},
  {PIXFMT_A8R8G8B8, 4, 0, 0},
  {PIXFMT_X8R8G8B8, 4, 0, 0},
  {PIXFMT_R5G6B5, 2, 0, 0},
  {PIXFMT_X1R5G5B5, 2, 0, 0},
  {PIXFMT_A1R5G5B5, 2, 0, 0},
  {PIXFMT_A4R4G4B4, 2, 0, 0},
  {PIXFMT_R3G3B2, 1, 0, 0},
  {PIXFMT_A8, 1, 0, 0},
  {PIXFMT_A8R3G3B2, 2, 0, 0},
  {PIXFMT_X4R4G4B4, 2, 0, 0},
  {PIXFMT_A2B10G10R10, 4, 0, 0},
  {PIXFMT_A8B8G8R8, 4, 0, 0},
  {PIXFMT_X8B8G8R8, 4, 0, 0},
  {PIXFMT_A2R10G10B10, 4, 0, 0},
  {PIXFMT_A16B16G16R16, 8, 0, 0},
  {PIXFMT_A16B16G16R16S, 8, 0, 0},
  {PIXFMT_A16B16G16R16UI, 8, 0, 0},
  {PIXFMT_A32B32G32R32UI, 16, 0, 0},
  {PIXFMT_R11G11B10F, 4, 0, 0},
  {PIXFMT_R32G32UI, 8, 0, 0},
  {PIXFMT_L8, 1, 0, 0},
  {PIXFMT_A8L8, 2, 0, 0},
  {PIXFMT_A4L4, 1, 0, 0},
  {PIXFMT_V8U8, 2, 0, 0},
  {PIXFMT_L6V5U5, 2, 0, 0},
  {PIXFMT_X8L8V8U8, 4, 0, 0},
  {PIXFMT_Q8W8V8U8, 4, 0, 0},
  {PIXFMT_V16U16, 4, 0, 0},
  {PIXFMT_A2W10V10U10, 4, 0, 0},
  {PIXFMT_D16_LOCKABLE, 2, 16, 0},
  {PIXFMT_D32, 4, 32, 0},
  {PIXFMT_D15S1, 2, 15, 1},
  {PIXFMT_D24S8, 4, 24, 8},
  {PIXFMT_D24X8, 4, 24, 0},
  {PIXFMT_D24X4S4, 4, 24, 4},
  {PIXFMT_D16, 2, 16, 0},
  {PIXFMT_L16, 2, 16, 0},
  {PIXFMT_D32F_LOCKABLE, 4, 32, 0},
  {PIXFMT_D32FS8, 4, 32, 8},
};

// The GL side of a format. A format with no row here keeps no internal format, and the framebuffer
// check passes over it.
struct GlRow
{
  uint32_t code;
  // internal and srgb are the linear and sRGB storage formats, often the same where no sRGB
  // variant is given. rt is a second format to try as a render target when internal is refused, 0
  // for no fallback. format and type describe the pixel data handed to GL.
  GLenum internal, srgb, rt, format, type;
  uint32_t flags;
};

// Applied in order; a later row of the same code replaces the formats and adds its flags.
const GlRow gl_rows[] = {
  {PIXFMT_DXT1, GL_S3TC_DXT1, GL_SRGB_DXT1, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0x83},
  {PIXFMT_DXT2, GL_S3TC_DXT3, GL_SRGB_DXT3, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0x83},
  {PIXFMT_DXT3, GL_S3TC_DXT3, GL_SRGB_DXT3, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0x83},
  {PIXFMT_DXT4, GL_S3TC_DXT5, GL_SRGB_DXT5, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0x83},
  {PIXFMT_DXT5, GL_S3TC_DXT5, GL_SRGB_DXT5, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0x83},
  {PIXFMT_ATI1N, GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_RED_RGTC1, 0, GL_RED, GL_UNSIGNED_BYTE, 0x82},
  {PIXFMT_ATI2N, GL_COMPRESSED_RG_RGTC2, GL_COMPRESSED_RG_RGTC2, 0, GL_RG, GL_UNSIGNED_BYTE, 0x82},
  {PIXFMT_R32F, GL_R32F, GL_R32F, 0, GL_RED, GL_FLOAT, 0x13},
  {PIXFMT_G32R32F, GL_RG32F, GL_RG32F, 0, GL_RG, GL_FLOAT, 0x13},
  {PIXFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA32F, 0, GL_RGBA, GL_FLOAT, 0x13},
  {PIXFMT_R16F, GL_R16F, GL_R16F, 0, GL_RED, GL_HALF_FLOAT, 0x13},
  {PIXFMT_G16R16F, GL_RG16F, GL_RG16F, 0, GL_RG, GL_HALF_FLOAT, 0x13},
  {PIXFMT_G16R16, GL_RG16, GL_RG16, 0, GL_RG, GL_UNSIGNED_SHORT, 0x13},
  {PIXFMT_G16R16, GL_RG16, GL_RG16, 0, GL_RG, GL_UNSIGNED_SHORT, 0x10},
  {PIXFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA16F, 0, GL_RGBA, GL_HALF_FLOAT, 0x13},
  {PIXFMT_R8G8, GL_RG8, GL_RG8, 0, GL_RG, GL_UNSIGNED_BYTE, 0x13},
  {PIXFMT_A8R8G8B8, GL_RGBA8, GL_SRGB8_ALPHA8, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 0x13},
  {PIXFMT_X8R8G8B8, GL_RGB8, GL_SRGB8, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 0x13},
  {PIXFMT_R5G6B5, GL_RGB5, GL_RGB5, GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0x13},
  {PIXFMT_X1R5G5B5, GL_RGB5, GL_RGB5_A1, 0, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 0x03},
  {PIXFMT_A1R5G5B5, GL_RGB5_A1, GL_RGB5_A1, 0, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 0x03},
  {PIXFMT_A4R4G4B4, GL_RGBA4, GL_SRGB8_ALPHA8, 0, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 0x03},
  {PIXFMT_R3G3B2, GL_R3_G3_B2, GL_R3_G3_B2, 0, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, 0x01},
  {PIXFMT_X4R4G4B4, GL_RGB4, GL_RGB4, 0, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 0x13},
  {PIXFMT_A2B10G10R10, GL_RGB10_A2, GL_RGB10_A2, 0, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 0x13},
  {PIXFMT_X8B8G8R8, GL_RGB8, GL_RGB8, 0, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, 0x03},
  {PIXFMT_A2R10G10B10, GL_RGB10_A2, GL_RGB10_A2, 0, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 0x13},
  {PIXFMT_A16B16G16R16, GL_RGBA16, GL_RGBA16, 0, GL_RGBA, GL_UNSIGNED_SHORT, 0x13},
  {PIXFMT_A16B16G16R16S, GL_RGBA16_SNORM, GL_RGBA16_SNORM, 0, GL_RGBA, GL_SHORT, 0x13},
  {PIXFMT_A16B16G16R16UI, GL_RGBA16UI, GL_RGBA16UI, GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 0x11},
  {PIXFMT_A32B32G32R32UI, GL_RGBA32UI, GL_RGBA32UI, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 0x11},
  {PIXFMT_R11G11B10F, GL_R11F_G11F_B10F, GL_R11F_G11F_B10F, 0, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 0x13},
  {PIXFMT_R32G32UI, GL_RG32UI, GL_RG32UI, GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, 0x11},
  {PIXFMT_L8, GL_R8, GL_R8, 0, GL_RED, GL_UNSIGNED_BYTE, 0x13},
  {PIXFMT_A8L8, GL_RG8, GL_RG8, 0, GL_RG, GL_UNSIGNED_BYTE, 0x13},
  {PIXFMT_V8U8, GL_RGB8, GL_RGB8, 0, GL_BGR, GL_UNSIGNED_BYTE, 0x03},
  {PIXFMT_L6V5U5, GL_RGB5, GL_RGB5, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0x03},
  {PIXFMT_X8L8V8U8, GL_RGB8, GL_RGB8, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 0x03},
  {PIXFMT_Q8W8V8U8, GL_RGBA8, GL_RGBA8, 0, GL_BGRA, GL_UNSIGNED_BYTE, 0x03},
  {PIXFMT_D16_LOCKABLE, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT24, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 0x04},
  {PIXFMT_D32, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT32, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 0x04},
  {PIXFMT_D15S1, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT24, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 0x04},
  {PIXFMT_D15S1, GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 0x0C},
  {PIXFMT_D24S8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT24, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 0x57},
  {PIXFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 0x5F},
  {PIXFMT_D24X8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT24, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 0x57},
  {PIXFMT_D24X4S4, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT24, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 0x04},
  {PIXFMT_D24X4S4, GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 0x0C},
  {PIXFMT_D16, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT24, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 0x57},
  {PIXFMT_L16, GL_R16, GL_R16, 0, GL_RED, GL_UNSIGNED_SHORT, 0x13},
  {PIXFMT_D32F_LOCKABLE, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT32F, 0, GL_DEPTH_COMPONENT, GL_FLOAT, 0x04},
  {PIXFMT_D32FS8, GL_DEPTH32F_STENCIL8, GL_DEPTH32F_STENCIL8, 0, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 0x0C},
};

// Codes 0 to 118 are looked up by plain indexing. A code of 119 or more is found only if it is
// also in fourcc_list, so a new format with such a code needs an entry there as well as a base
// row.
constexpr int DIRECT_INDEX_SIZE = 119;
// Entry k pairs with fourcc_index[k]. The length 13 is written out again in the loops that fill
// and search the index, so they all have to change together.
const uint32_t fourcc_list[13] = {PIXFMT_UYVY, PIXFMT_R8G8_B8G8, PIXFMT_YUY2, PIXFMT_G8R8_G8B8, PIXFMT_DXT1, PIXFMT_DXT2,
  PIXFMT_DXT3, PIXFMT_DXT4, PIXFMT_DXT5, PIXFMT_ATI1N, PIXFMT_ATI2N, PIXFMT_MULTI2_ARGB8, PIXFMT_BC7};

// Null until init_format_table has succeeded once. The array is owned here and is freed only when
// a later successful init replaces it.
PixelFormatDesc *table = nullptr;
// Row numbers into table, or -1 for a code that has no row.
int direct_index[DIRECT_INDEX_SIZE];
int fourcc_index[13];

bool is_fourcc(uint32_t code)
{
  for (uint32_t f : fourcc_list)
    if (f == code)
      return true;
  return false;
}

// Linear search, first match wins, -1 if there is none. It takes the array as a parameter because
// it runs on the new one before that is published as table.
int first_entry(const PixelFormatDesc *t, uint32_t code)
{
  for (int i = 0; i < PIXEL_FORMAT_COUNT; i++)
    if (t[i].code == code)
      return i;
  return -1;
}

// GL can hold several error flags at once, and one glGetError call clears just one. The limit of
// 100 ends the loop even if the call keeps reporting an error, as it may without a usable context.
void drain_gl_errors()
{
  for (int i = 0; i < 100 && glGetError() != GL_NO_ERROR; i++)
  {}
}

// The format check's GL error test: logged, never fatal.
void check_gl(const char *what)
{
  // Reading the error also clears it, so the value is kept for the log. The rest are drained so
  // that the next check does not report them as its own.
  GLenum e = glGetError();
  if (e == GL_NO_ERROR)
    return;
  logerr("%s: GL error (code 0x%X)", what, unsigned(e));
  drain_gl_errors();
}

// Gives tex a 16 x 16 level 0 in the given internal format, attaches it to the bound framebuffer
// and returns the completeness status. The texture stays bound and attached; the caller detaches
// it. It can be called again on the same texture with another internal format.
GLenum make_image(GLuint tex, GLenum internal, const PixelFormatDesc &d)
{
  glBindTexture(GL_TEXTURE_2D, tex);
  // The null pointer allocates storage without uploading pixels, but format and type must still
  // suit the internal format: integer formats, for example, need an _INTEGER pixel format.
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), 16, 16, 0, d.format, d.type, nullptr);
  // The default minifying filter reads mipmaps, and only level 0 exists here. Nearest filtering
  // keeps the texture complete, and integer textures accept no linear filter.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  check_gl("Framebuffer format check");
  return status;
}

// Which colour formats a framebuffer takes, and which of those blend.
void check_framebuffer_formats(PixelFormatDesc *t)
{
  GLint prev_fbo = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &prev_fbo);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  for (int i = 0; i < PIXEL_FORMAT_COUNT; i++)
  {
    PixelFormatDesc &d = t[i];
    // This relies on the flags being final: FMT_COMPRESSED comes from the base rows and the others
    // from the GL rows, so both passes must run before this check.
    if (!d.internalFormat || (d.flags & (FMT_DEPTH | FMT_STENCIL | FMT_COMPRESSED)))
      continue;
    // Start with no pending errors, or one raised earlier would be blamed on this format.
    drain_gl_errors();
    // The blend test of an earlier format leaves blending on.
    glDisable(GL_BLEND);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    GLenum status = make_image(tex, d.internalFormat, d);
    bool complete = status == GL_FRAMEBUFFER_COMPLETE;
    if (complete)
    {
      d.flags |= FMT_FBO_ATTACHABLE;
      // The preferred format wins over the fallback in the row. PIXFMT_R5G6B5, for example,
      // renders to GL_RGB5 where that is complete and keeps GL_RGB8 only where it is not.
      d.rtInternalFormat = d.internalFormat;
    }
    else if (d.rtInternalFormat)
    {
      // Second try with the row's fallback format. Detach first, then respecify the same texture.
      // The variable complete stays false even if this succeeds, so the format gets no
      // FMT_FBO_ATTACHABLE and skips the blend test below.
      drain_gl_errors();
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
      status = make_image(tex, d.rtInternalFormat, d);
      if (status != GL_FRAMEBUFFER_COMPLETE)
      {
        logerr("Format %s rtInternal format is not supported as FBO color attachment.", pixfmt_name(d.code));
        d.flags &= ~FMT_RENDERTARGET;
      }
    }
    else
    {
      // Only a format whose row claims to be a render target is worth a log line; the others just
      // end up without FMT_FBO_ATTACHABLE.
      if (d.flags & FMT_RENDERTARGET)
      {
        logerr("Format %s with rendertarget flag is not supported as FBO color attachment, and no fallback specified.",
          pixfmt_name(d.code));
        d.flags &= ~FMT_RENDERTARGET;
      }
      // With no fallback given, the field still gets a nonzero format, so a checked format never
      // leaves here with 0.
      d.rtInternalFormat = d.internalFormat;
    }
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    if (complete && (d.flags & FMT_BLENDING))
    {
      // The clear is tried with a depth-stencil buffer attached next to the colour image. One
      // packed renderbuffer serves both attachment points, and its 16 x 16 size matches the
      // texture.
      GLuint rb = 0;
      glGenRenderbuffers(1, &rb);
      glBindRenderbuffer(GL_RENDERBUFFER, rb);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 16, 16);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
      check_gl("RB attachment");
      glEnable(GL_BLEND);
      // The clear asks only whether the framebuffer takes it: with the rasterizer discarding,
      // the answer (the error) is the same and no pixel is drawn, so a software rasterizer
      // does not render and flush a scene for each format of the start-up.
      glEnable(GL_RASTERIZER_DISCARD);
      glClear(GL_COLOR_BUFFER_BIT);
      const GLenum clear_error = glGetError();
      glDisable(GL_RASTERIZER_DISCARD);
      // Only this error takes the blending flag away. Any other error from the clear has been
      // consumed by the read above and changes nothing.
      if (clear_error == GL_INVALID_FRAMEBUFFER_OPERATION)
      {
        drain_gl_errors();
        d.flags &= ~FMT_BLENDING;
      }
      // The framebuffer is reused for the next format, so its attachments are removed before the
      // objects behind them are deleted.
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
      glBindRenderbuffer(GL_RENDERBUFFER, 0);
      glDeleteRenderbuffers(1, &rb);
      check_gl("RB cleanup");
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &tex);
  }
  // The check leaves GL as the state cache expects it after start-up (blending off).
  glDisable(GL_BLEND);
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(prev_fbo));
  glDeleteFramebuffers(1, &fbo);
  // Errors left by the check must not show up in the caller's next error test.
  drain_gl_errors();
}
} // namespace

// Builds the table in a new array: base rows, then GL rows, then the framebuffer check, which
// needs a current GL context. Only a finished array replaces the old one, so a failure returns
// false and leaves any earlier table in use. A successful second call frees the old array, so
// pointers and references taken from it must not be kept across the call.
bool init_format_table()
{
  // The empty parentheses value-initialize the entries, so the flags merged in below do not start
  // from garbage. With nothrow, a failed allocation gives null instead of an exception.
  PixelFormatDesc *t = new (std::nothrow) PixelFormatDesc[PIXEL_FORMAT_COUNT]();
  if (!t)
  {
    logerr("Failed to allocate memory.");
    return false;
  }
  for (int i = 0; i < PIXEL_FORMAT_COUNT; i++)
  {
    const BaseRow &b = base_rows[i];
    t[i].code = b.code;
    t[i].bytes = b.bytes;
    t[i].depthBits = b.depth;
    t[i].stencilBits = b.stencil;
    if (is_fourcc(b.code))
      t[i].flags |= FMT_FOURCC;
    // Both kinds use 4 x 4 pixel blocks, of 8 or 16 bytes. A 16 x 16 image has 16 blocks, which
    // makes 128 bytes in DXT1 and 256 in DXT5.
    bool small_block = b.code == PIXFMT_DXT1 || b.code == PIXFMT_ATI1N;
    bool big_block = b.code == PIXFMT_DXT2 || b.code == PIXFMT_DXT3 || b.code == PIXFMT_DXT4 || b.code == PIXFMT_DXT5 ||
                     b.code == PIXFMT_ATI2N;
    if (small_block || big_block)
    {
      t[i].blockW = t[i].blockH = 4;
      t[i].blockBytes = small_block ? 8 : 16;
      t[i].flags |= FMT_COMPRESSED;
    }
  }
  for (const GlRow &r : gl_rows)
  {
    int i = first_entry(t, r.code);
    // Every code in gl_rows must also have a base row; one that does not makes the whole init
    // fail.
    if (i < 0)
    {
      logerr("Format %s (%#x) not found.", pixfmt_name(r.code), r.code);
      delete[] t;
      return false;
    }
    t[i].internalFormat = r.internal;
    t[i].srgbInternalFormat = r.srgb;
    t[i].rtInternalFormat = r.rt;
    t[i].format = r.format;
    t[i].type = r.type;
    // Flags add up while the formats above are overwritten. PIXFMT_D15S1 gets 0x04, then 0x0C, and
    // ends with 0x0C and the GL_DEPTH24_STENCIL8 formats of its second row. A later row therefore
    // cannot take a flag away.
    t[i].flags |= r.flags;
  }
  check_framebuffer_formats(t);
  // Codes without a row get -1, which get_format_desc turns into the PIXFMT_UNKNOWN entry.
  for (int c = 0; c < DIRECT_INDEX_SIZE; c++)
    direct_index[c] = first_entry(t, uint32_t(c));
  for (int k = 0; k < 13; k++)
    fourcc_index[k] = first_entry(t, fourcc_list[k]);
  delete[] table;
  table = t;
  return true;
}

bool format_table_ready() { return table != nullptr; }
// Null before the first successful init, otherwise PIXEL_FORMAT_COUNT entries in the order of
// base_rows.
const PixelFormatDesc *format_table() { return table; }

// Always returns a usable reference. Before init it is a static empty entry, without a log line;
// after init, a code that is not found is logged and gets the PIXFMT_UNKNOWN entry.
const PixelFormatDesc &get_format_desc(uint32_t code)
{
  static const PixelFormatDesc unknown_before_init = {};
  if (!table)
    return unknown_before_init;
  int i = -1;
  if (code < uint32_t(DIRECT_INDEX_SIZE))
    i = direct_index[code];
  else
    for (int k = 0; k < 13; k++)
      if (fourcc_list[k] == code)
      {
        i = fourcc_index[k];
        break;
      }
  // Reached with -1 both for a gap among the direct codes and for a larger code that is not in
  // fourcc_list.
  if (i < 0)
  {
    logerr("Can't find format %s(%d) in the format lookup table", pixfmt_name(code), int(code));
    // This needs PIXFMT_UNKNOWN to be below DIRECT_INDEX_SIZE and to have a base row. It is the
    // first row, so the index is 0.
    i = direct_index[PIXFMT_UNKNOWN];
  }
  return table[i];
}

// Searches its own list, so it works before the table exists, and init_format_table uses it in its
// messages. The list also names codes without a table row, such as PIXFMT_INDEX16, so having a
// name does not mean that get_format_desc finds the code. The result is never null and needs no
// freeing.
const char *pixfmt_name(uint32_t code)
{
  struct Name
  {
    uint32_t code;
    const char *name;
  };
// Pairs a constant with its own spelling: N(PIXFMT_A8) becomes {PIXFMT_A8, "PIXFMT_A8"}.
#define N(x) \
  {          \
    x, #x    \
  }
  static const Name names[] = {N(PIXFMT_UNKNOWN), N(PIXFMT_R8G8), N(PIXFMT_A8R8G8B8), N(PIXFMT_X8R8G8B8), N(PIXFMT_R5G6B5),
    N(PIXFMT_X1R5G5B5), N(PIXFMT_A1R5G5B5), N(PIXFMT_A4R4G4B4), N(PIXFMT_R3G3B2), N(PIXFMT_A8), N(PIXFMT_A8R3G3B2),
    N(PIXFMT_X4R4G4B4), N(PIXFMT_A2B10G10R10), N(PIXFMT_A8B8G8R8), N(PIXFMT_X8B8G8R8), N(PIXFMT_G16R16),
    N(PIXFMT_A2R10G10B10), N(PIXFMT_A16B16G16R16), N(PIXFMT_A8P8), N(PIXFMT_P8), N(PIXFMT_L8), N(PIXFMT_A8L8),
    N(PIXFMT_A4L4), N(PIXFMT_V8U8), N(PIXFMT_L6V5U5), N(PIXFMT_X8L8V8U8), N(PIXFMT_Q8W8V8U8), N(PIXFMT_V16U16),
    N(PIXFMT_A2W10V10U10), N(PIXFMT_A16B16G16R16S), N(PIXFMT_A16B16G16R16UI), N(PIXFMT_A32B32G32R32UI), N(PIXFMT_R11G11B10F),
    N(PIXFMT_R32G32UI), N(PIXFMT_D16_LOCKABLE), N(PIXFMT_D32), N(PIXFMT_D15S1), N(PIXFMT_D24S8), N(PIXFMT_D24X8),
    N(PIXFMT_D24X4S4), N(PIXFMT_D16), N(PIXFMT_D32FS8), N(PIXFMT_D32_LOCKABLE), N(PIXFMT_D32F_LOCKABLE),
    N(PIXFMT_S8_LOCKABLE), N(PIXFMT_L16), N(PIXFMT_VERTEXDATA), N(PIXFMT_INDEX16), N(PIXFMT_INDEX32), N(PIXFMT_Q16W16V16U16),
    N(PIXFMT_R16F), N(PIXFMT_G16R16F), N(PIXFMT_A16B16G16R16F), N(PIXFMT_R32F), N(PIXFMT_G32R32F), N(PIXFMT_A32B32G32R32F),
    N(PIXFMT_CxV8U8), N(PIXFMT_A1), N(PIXFMT_BINARYBUFFER), N(PIXFMT_BC7), N(PIXFMT_ATI1N), N(PIXFMT_MULTI2_ARGB8),
    N(PIXFMT_DXT1), N(PIXFMT_ATI2N), N(PIXFMT_DXT2), N(PIXFMT_YUY2), N(PIXFMT_DXT3), N(PIXFMT_DXT4), N(PIXFMT_DXT5),
    N(PIXFMT_G8R8_G8B8), N(PIXFMT_R8G8_B8G8), N(PIXFMT_UYVY)};
#undef N
  for (const Name &n : names)
    if (n.code == code)
      return n.name;
  // The lowest byte is the first character: 0x3231564E splits into 0x4E, 0x56, 0x31, 0x32 and
  // reads "NV12".
  char cc[5] = {char(code & 0xFF), char((code >> 8) & 0xFF), char((code >> 16) & 0xFF), char(code >> 24), 0};
  // The text is logged only if all four bytes are printable. The casts matter because isprint is
  // undefined for negative values, which a plain char can hold from 0x80 up.
  if (isprint((unsigned char)cc[0]) && isprint((unsigned char)cc[1]) && isprint((unsigned char)cc[2]) &&
      isprint((unsigned char)cc[3]))
    logerr("Unrecognized %u (as fourcc: %s) WINED3DFORMAT!", code, cc);
  logerr("Unrecognized %u D3DFORMAT!", code);
  return "unrecognized";
}

// Returns the format byte in the top 8 bits with the rest zero, or 0 for no match. PIXFMT_BC7
// gives 0x21000000. The mapping cannot be reversed: PIXFMT_A4R4G4B4 and PIXFMT_X4R4G4B4 both give
// 0x14000000.
uint32_t texfmt_from_pixfmt(uint32_t code)
{
  struct Map
  {
    uint32_t code, fmt;
  };
  static const Map map[] = {{PIXFMT_A2R10G10B10, 0x01}, {PIXFMT_A2B10G10R10, 0x02}, {PIXFMT_A16B16G16R16, 0x03},
    {PIXFMT_A16B16G16R16F, 0x04}, {PIXFMT_A32B32G32R32F, 0x05}, {PIXFMT_G16R16, 0x06}, {PIXFMT_G16R16F, 0x07},
    {PIXFMT_G32R32F, 0x08}, {PIXFMT_R16F, 0x09}, {PIXFMT_R32F, 0x0A}, {PIXFMT_DXT1, 0x0B}, {PIXFMT_DXT3, 0x0C},
    {PIXFMT_DXT5, 0x0D}, {PIXFMT_V16U16, 0x0F}, {PIXFMT_D16, 0x10}, {PIXFMT_A8, 0x11}, {PIXFMT_L8, 0x12},
    {PIXFMT_A1R5G5B5, 0x13}, {PIXFMT_A4R4G4B4, 0x14}, {PIXFMT_X4R4G4B4, 0x14}, {PIXFMT_R5G6B5, 0x15}, {PIXFMT_A8L8, 0x16},
    {PIXFMT_ATI1N, 0x1A}, {PIXFMT_ATI2N, 0x1B}, {make_fourcc('B', 'C', '6', 'H'), 0x20}, {PIXFMT_BC7, 0x21},
    {make_fourcc('P', 'C', '2', 'X'), 0x27}, {make_fourcc('P', 'C', '2', 'A'), 0x28},
    {make_fourcc('P', 'C', '4', 'X'), 0x29}, {make_fourcc('P', 'C', '4', 'A'), 0x2A},
    {make_fourcc('A', 'S', 'T', '4'), 0x2B}, {make_fourcc('A', 'S', 'T', '8'), 0x2C},
    {make_fourcc('A', 'S', 'T', 'C'), 0x2D}};
  for (const Map &m : map)
    if (m.code == code)
      return m.fmt << 24;
  // A code whose low 24 bits are zero may already have the form of a result. The listed top bytes
  // pass through unchanged, so 0x17000000 returns itself, while 0x0B000000 is not listed and gives
  // 0.
  if ((code & 0xFFFFFFu) == 0)
    switch (code >> 24)
    {
      case 0x0E:
      case 0x17:
      case 0x18:
      case 0x19:
      case 0x1A:
      case 0x1B:
      case 0x1D:
      case 0x1E:
      case 0x1F: return code;
      default: break;
    }
  return 0;
}

// Known statuses return string literals. Any other, including the 0 that glCheckFramebufferStatus
// returns on an error, is formatted as hex: 0 gives "Unknown fb error 0."
const char *get_fb_status_text(GLenum status)
{
  switch (status)
  {
    case GL_FRAMEBUFFER_COMPLETE: return "complete";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "Framebuffer incomplete: Attachment is NOT complete.";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "Framebuffer incomplete: No image is attached to FBO.";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: return "Framebuffer incomplete: Draw buffer.";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: return "Framebuffer incomplete: Read buffer.";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "Unsupported by FBO implementation.";
    default: break;
  }
  // One buffer shared by all calls: the next unknown status overwrites the text, so a caller that
  // wants to keep it must copy it.
  static char text[64];
  snprintf(text, sizeof(text), "Unknown fb error %X.", unsigned(status));
  return text;
}
} // namespace drv3d_gl
