#pragma once
// Writing font binaries ("VFB" 5 and 6, LZMA-packed "VFz" 7; the version is the magic's fourth
// byte, as a number) from TrueType faces: pre-rendered glyphs packed into shared 8-bit DDSx
// textures, code pages, kerning pairs, and dynamic glyph groups whose glyphs the engine
// rasterises at run time. Also lists a binary's tables.
#include <stdint.h>
#include <string>
#include <vector>

struct FontMakeRange
{
  uint32_t first = 0, last = 0;
};

struct FontMakeFont
{
  std::string name;
  std::string face; // TrueType file read now
  int pixelHt = 16;
  int nominalHt = 0; // 0: pixelHt
  bool autohint = false;
  std::vector<FontMakeRange> chars;    // pre-rendered (default 32-126 and 160-255)
  std::vector<FontMakeRange> dynChars; // left to a dynamic group
  std::string dynFace;                 // face name written for the group (default: face's file name)
};

struct FontMakeOptions
{
  int version = 6; // 5, 6 or 7
  int maxTexSize = 512;
  int texPacker = 0; // DDSx packer of the textures (0 none, 1 zstd, 2 lzma, 4 zlib)
  std::vector<FontMakeFont> fonts;
};

bool font_make(const FontMakeOptions &o, std::vector<uint8_t> &out, std::string &err);
// A text listing of a font binary's header, fonts, tables, textures and dynamic groups; false
// (with the reason) when the file is damaged.
bool font_list(const uint8_t *data, size_t size, const char *file_name, std::string &out, std::string &err);

// "32-126,160-255" or "0x400-0x4FF" ranges; false on a syntax error.
bool parse_ranges(const std::string &text, std::vector<FontMakeRange> &out);
