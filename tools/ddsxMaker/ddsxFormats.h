#pragma once
// Texture formats by name for the texture tools: the pixel-format numbers and four-character
// codes a DDSx header holds, their names, their texel bits and block class, and whether the
// engine's texture loader can store them (the others it refuses when the file is loaded).
#include <stdint.h>
#include <string>

struct DdsxFormatInfo
{
  uint32_t code;
  const char *name; // as the formats are known, e.g. "A8R8G8B8", "DXT1"
  int bits;         // bits per texel (block formats: 4 or 8)
  int blockShift;   // log2 of a 4x4 block's bytes; 0 for plain pixels
  bool loads;       // the engine's loader stores it (BC7 as DXT5)
};

// The format of a code, or null for a code no format has.
const DdsxFormatInfo *ddsx_format_info(uint32_t code);
// "A8R8G8B8 (21)", "DXT5", or for a code of no format "unknown (1234)" / "unknown 'ABCD'".
std::string ddsx_format_name(uint32_t code);
// A format from its tool name (argb, dxt1, dxt3, dxt5, bc7), its own name in any case (l8,
// R5G6B5, ATI2), its number or its four characters; false for anything else.
bool ddsx_parse_format(const char *text, uint32_t &code);
