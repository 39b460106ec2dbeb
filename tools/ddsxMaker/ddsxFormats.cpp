// The texture format table of the tools. Which formats load follows the render driver's format
// codes that have GL storage, plus BC7, which it converts to DXT5.
#include "ddsxFormats.h"

#include <3d/vx_ddsxTex.h>

#include <ctype.h>
#include <stdlib.h>
#include <strings.h>

namespace
{
// Turns format codes into table rows and printable names, and user text into codes, all from one
// constant table. Lookups walk it front to back and keep no state, so the order of calls does not
// matter. ddsx_parse_format hands out just codes that have a row, which lets its callers fetch the
// row afterwards without a null test. The loads column plays no part in parsing, so a caller that
// needs a loadable format must check it.
const DdsxFormatInfo formats[] = {
  {20, "R8G8", 16, 0, true},
  {21, "A8R8G8B8", 32, 0, true},
  {22, "X8R8G8B8", 32, 0, false},
  {23, "R5G6B5", 16, 0, true},
  {24, "X1R5G5B5", 16, 0, false},
  {25, "A1R5G5B5", 16, 0, true},
  {26, "A4R4G4B4", 16, 0, true},
  {27, "R3G3B2", 8, 0, false},
  {28, "A8", 8, 0, false},
  {29, "A8R3G3B2", 16, 0, false},
  {30, "X4R4G4B4", 16, 0, false},
  {31, "A2B10G10R10", 32, 0, true},
  {32, "A8B8G8R8", 32, 0, false},
  {33, "X8B8G8R8", 32, 0, false},
  {34, "G16R16", 32, 0, true},
  {35, "A2R10G10B10", 32, 0, true},
  {36, "A16B16G16R16", 64, 0, true},
  {40, "A8P8", 16, 0, false},
  {41, "P8", 8, 0, false},
  {50, "L8", 8, 0, true},
  {51, "A8L8", 16, 0, true},
  {52, "A4L4", 8, 0, false},
  {60, "V8U8", 16, 0, false},
  {61, "L6V5U5", 16, 0, false},
  {62, "X8L8V8U8", 32, 0, false},
  {63, "Q8W8V8U8", 32, 0, false},
  {64, "V16U16", 32, 0, false},
  {67, "A2W10V10U10", 32, 0, false},
  {68, "A16B16G16R16S", 64, 0, true},
  {69, "A16B16G16R16UI", 64, 0, true},
  {70, "A32B32G32R32UI", 128, 0, true},
  {71, "R11G11B10F", 32, 0, true},
  {72, "R32G32UI", 64, 0, true},
  {75, "D16_LOCKABLE", 16, 0, false},
  {76, "D32", 32, 0, false},
  {77, "D15S1", 16, 0, false},
  {78, "D24S8", 32, 0, true},
  {79, "D24X8", 32, 0, false},
  {80, "D24X4S4", 32, 0, false},
  {81, "D16", 16, 0, true},
  {82, "D32FS8", 64, 0, true},
  {85, "D32_LOCKABLE", 32, 0, false},
  {86, "D32F_LOCKABLE", 32, 0, true},
  {87, "S8_LOCKABLE", 8, 0, false},
  {88, "L16", 16, 0, true},
  {110, "Q16W16V16U16", 64, 0, false},
  {111, "R16F", 16, 0, true},
  {112, "G16R16F", 32, 0, true},
  {113, "A16B16G16R16F", 64, 0, true},
  {114, "R32F", 32, 0, true},
  {115, "G32R32F", 64, 0, true},
  {116, "A32B32G32R32F", 128, 0, true},
  {117, "CxV8U8", 16, 0, false},
  {118, "A1", 1, 0, false},
  {ddsx_fourcc('U', 'Y', 'V', 'Y'), "UYVY", 16, 0, false},
  {ddsx_fourcc('R', 'G', 'B', 'G'), "RGBG", 16, 0, false},
  {ddsx_fourcc('Y', 'U', 'Y', '2'), "YUY2", 16, 0, false},
  {ddsx_fourcc('G', 'R', 'G', 'B'), "GRGB", 16, 0, false},
  {DDSX_FMT_DXT1, "DXT1", 4, 3, true},
  {ddsx_fourcc('D', 'X', 'T', '2'), "DXT2", 8, 4, false},
  {DDSX_FMT_DXT3, "DXT3", 8, 4, true},
  {ddsx_fourcc('D', 'X', 'T', '4'), "DXT4", 8, 4, false},
  {DDSX_FMT_DXT5, "DXT5", 8, 4, true},
  {ddsx_fourcc('A', 'T', 'I', '1'), "ATI1", 4, 3, true},
  {ddsx_fourcc('A', 'T', 'I', '2'), "ATI2", 8, 4, true},
  {ddsx_fourcc('M', 'E', 'T', '1'), "MET1", 32, 0, false},
  {DDSX_FMT_BC7, "BC7", 8, 4, true},
  {ddsx_fourcc('B', 'C', '6', 'H'), "BC6H", 8, 4, false},
};

bool is_fourcc(uint32_t code)
{
  // The mask keeps the value within 0 to 255, the range isprint accepts.
  for (int i = 0; i < 4; i++)
    if (!isprint(int((code >> (8 * i)) & 0xFF)))
      return false;
  return true;
}
} // namespace

const DdsxFormatInfo *ddsx_format_info(uint32_t code)
{
  for (const DdsxFormatInfo &f : formats)
    if (f.code == code)
      return &f;
  return nullptr;
}

std::string ddsx_format_name(uint32_t code)
{
  const DdsxFormatInfo *f = ddsx_format_info(code);
  // Codes below 256 are plain numbers, so the number is shown beside the name; a four-character
  // code already reads as its name.
  if (f && f->code < 256)
    return std::string(f->name) + " (" + std::to_string(code) + ")";
  if (f)
    return f->name;
  // The low byte is printed first. 1234 is 0x4D2, whose upper two bytes are zero and not
  // printable, so it falls through to the plain number below.
  if (code >= 256 && is_fourcc(code))
    return std::string("unknown '") + char(code) + char(code >> 8) + char(code >> 16) + char(code >> 24) + "'";
  return "unknown (" + std::to_string(code) + ")";
}

bool ddsx_parse_format(const char *text, uint32_t &code)
{
  static const struct
  {
    const char *name;
    uint32_t code;
  } tool_names[] = {{"argb", 21}, {"dxt1", DDSX_FMT_DXT1}, {"dxt3", DDSX_FMT_DXT3}, {"dxt5", DDSX_FMT_DXT5},
    {"bc7", DDSX_FMT_BC7}};
  // The short names go first; code is written on a match alone and stays as it was when the text
  // is refused.
  for (const auto &n : tool_names)
    if (!strcasecmp(text, n.name))
      return code = n.code, true;
  for (const DdsxFormatInfo &f : formats)
    if (!strcasecmp(text, f.name))
      return code = f.code, true;
  char *end = nullptr;
  // Base 0 takes decimal, 0x hexadecimal and leading-zero octal, so 21 and 0x15 are the same
  // format. Text that does not start with a digit leaves end null, which fails the test below and
  // also keeps out signs and spaces.
  unsigned long n = isdigit((unsigned char)*text) ? strtoul(text, &end, 0) : 0;
  if (end && !*end && n <= 0xFFFFFFFFul && ddsx_format_info(uint32_t(n)))
    return code = uint32_t(n), true;
  // The tests run left to right and stop at the terminator, so shorter text is not read past its
  // end.
  if (text[0] && text[1] && text[2] && text[3] && !text[4])
  {
    uint32_t c = ddsx_fourcc(text[0], text[1], text[2], text[3]);
    if (ddsx_format_info(c))
      return code = c, true;
  }
  return false;
}
