#pragma once
// The pixel format table: every surface format by its code (the Direct3D 9 numbering, FourCC
// codes for video and block formats, first character in the low byte) with its GL formats and
// capability flags. Built once the main context is current; the framebuffer check at build
// time drops the render-target and blending flags that this GL cannot honour.
#include <3d/vx_glApi.h>

#include <stdint.h>

namespace drv3d_gl
{
constexpr uint32_t make_fourcc(char a, char b, char c, char d)
{
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

namespace pixfmt
{
enum : uint32_t
{
  PIXFMT_UNKNOWN = 0,
  PIXFMT_R8G8 = 20,
  PIXFMT_A8R8G8B8 = 21,
  PIXFMT_X8R8G8B8 = 22,
  PIXFMT_R5G6B5 = 23,
  PIXFMT_X1R5G5B5 = 24,
  PIXFMT_A1R5G5B5 = 25,
  PIXFMT_A4R4G4B4 = 26,
  PIXFMT_R3G3B2 = 27,
  PIXFMT_A8 = 28,
  PIXFMT_A8R3G3B2 = 29,
  PIXFMT_X4R4G4B4 = 30,
  PIXFMT_A2B10G10R10 = 31,
  PIXFMT_A8B8G8R8 = 32,
  PIXFMT_X8B8G8R8 = 33,
  PIXFMT_G16R16 = 34,
  PIXFMT_A2R10G10B10 = 35,
  PIXFMT_A16B16G16R16 = 36,
  PIXFMT_A8P8 = 40,
  PIXFMT_P8 = 41,
  PIXFMT_L8 = 50,
  PIXFMT_A8L8 = 51,
  PIXFMT_A4L4 = 52,
  PIXFMT_V8U8 = 60,
  PIXFMT_L6V5U5 = 61,
  PIXFMT_X8L8V8U8 = 62,
  PIXFMT_Q8W8V8U8 = 63,
  PIXFMT_V16U16 = 64,
  PIXFMT_A2W10V10U10 = 67,
  PIXFMT_A16B16G16R16S = 68,
  PIXFMT_A16B16G16R16UI = 69,
  PIXFMT_A32B32G32R32UI = 70,
  PIXFMT_R11G11B10F = 71,
  PIXFMT_R32G32UI = 72,
  PIXFMT_D16_LOCKABLE = 75,
  PIXFMT_D32 = 76,
  PIXFMT_D15S1 = 77,
  PIXFMT_D24S8 = 78,
  PIXFMT_D24X8 = 79,
  PIXFMT_D24X4S4 = 80,
  PIXFMT_D16 = 81,
  PIXFMT_D32FS8 = 82,
  PIXFMT_D32_LOCKABLE = 85,
  PIXFMT_D32F_LOCKABLE = 86,
  PIXFMT_S8_LOCKABLE = 87,
  PIXFMT_L16 = 88,
  PIXFMT_VERTEXDATA = 100,
  PIXFMT_INDEX16 = 101,
  PIXFMT_INDEX32 = 102,
  PIXFMT_Q16W16V16U16 = 110,
  PIXFMT_R16F = 111,
  PIXFMT_G16R16F = 112,
  PIXFMT_A16B16G16R16F = 113,
  PIXFMT_R32F = 114,
  PIXFMT_G32R32F = 115,
  PIXFMT_A32B32G32R32F = 116,
  PIXFMT_CxV8U8 = 117,
  PIXFMT_A1 = 118,
  PIXFMT_BINARYBUFFER = 199,
  PIXFMT_UYVY = make_fourcc('U', 'Y', 'V', 'Y'),
  PIXFMT_R8G8_B8G8 = make_fourcc('R', 'G', 'B', 'G'),
  PIXFMT_YUY2 = make_fourcc('Y', 'U', 'Y', '2'),
  PIXFMT_G8R8_G8B8 = make_fourcc('G', 'R', 'G', 'B'),
  PIXFMT_DXT1 = make_fourcc('D', 'X', 'T', '1'),
  PIXFMT_DXT2 = make_fourcc('D', 'X', 'T', '2'),
  PIXFMT_DXT3 = make_fourcc('D', 'X', 'T', '3'),
  PIXFMT_DXT4 = make_fourcc('D', 'X', 'T', '4'),
  PIXFMT_DXT5 = make_fourcc('D', 'X', 'T', '5'),
  PIXFMT_ATI1N = make_fourcc('A', 'T', 'I', '1'),
  PIXFMT_ATI2N = make_fourcc('A', 'T', 'I', '2'),
  PIXFMT_MULTI2_ARGB8 = make_fourcc('M', 'E', 'T', '1'),
  PIXFMT_BC7 = make_fourcc('B', 'C', '7', ' '),
};
} // namespace pixfmt

// Capability flags of an entry.
enum : uint32_t
{
  FMT_BLENDING = 0x01,
  FMT_FILTERING = 0x02,
  FMT_DEPTH = 0x04,
  FMT_STENCIL = 0x08,
  FMT_RENDERTARGET = 0x10,
  FMT_FOURCC = 0x20,
  FMT_FBO_ATTACHABLE = 0x40,
  FMT_COMPRESSED = 0x80,
};

struct PixelFormatDesc
{
  uint32_t code;
  int32_t bytes; // per pixel (1 for block formats)
  uint16_t depthBits, stencilBits;
  int32_t blockW, blockH, blockBytes;                                        // 4, 4 and 8 or 16 for block formats, else 0
  GLenum internalFormat, srgbInternalFormat, rtInternalFormat, format, type; // 0 = none
  uint32_t flags;
};

inline constexpr int PIXEL_FORMAT_COUNT = 64;

// Builds the table (main context current); false when a GL row names a code the base table
// lacks. Runs the framebuffer check on the current context.
bool init_format_table();
bool format_table_ready();
// Never null: an unknown code logs "Can't find format %s(%d) in the format lookup table" and
// gives the PIXFMT_UNKNOWN entry.
const PixelFormatDesc &get_format_desc(uint32_t code);
// The entries in table order (PIXEL_FORMAT_COUNT of them; null before init_format_table).
const PixelFormatDesc *format_table();
// The name of a code, or "unrecognized" (logged).
const char *pixfmt_name(uint32_t code);
// The engine texture-format byte of a code, already in bits 24-31 (0, 32-bit ARGB, when none).
uint32_t texfmt_from_pixfmt(uint32_t code);
// The GL framebuffer status text.
const char *get_fb_status_text(GLenum status);
} // namespace drv3d_gl
