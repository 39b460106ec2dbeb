#pragma once
// Writing DDSx data: the fixtures of the texture tests and the ddsxMaker tool. Level data is
// given in the normal order (level 0 first; a cube face by face, each with all its levels; a
// volume level by level with its slices); the writer reverses it when asked and packs it.
#include <3d/vx_ddsxTex.h>

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

struct DdsxMakeOptions
{
  uint32_t format = DDSX_FMT_A8R8G8B8; // a pixel-format number or a four-character code
  int w = 0, h = 0;
  int depth = 0;  // volume depth or array slices
  int levels = 1; // levels stored (or, with generated mips, the levels the texture gets)
  bool reversed = false;
  int packer = DDSX_PACK_NONE;
  int lqMip = 0, mqMip = 0, uqMip = 0; // levels skipped at low, medium, ultralow quality
  int hqPartLevels = 0;
  uint32_t flags = 0;   // further header flags: DDSX_CUBE, DDSX_VOLUME, DDSX_ARRAY, DDSX_GENMIP_*, ...
  int bitsPerPixel = 0; // 0: from the format (32 for plain formats, block formats 4 or 8)
  int dxtShift = -1;    // -1: from the format
};

// The 32-byte header the options describe (packed size and unpacked size set by ddsx_write).
DdsxHeader ddsx_make_header(const DdsxMakeOptions &o);
// Header and data: levels as given, reordered and packed by the options.
bool ddsx_write(const DdsxMakeOptions &o, const std::vector<uint8_t> &levels, std::vector<uint8_t> &out, std::string &err);

// A mip chain of a BGRA8 image made with the truncating 2x2 box (odd sides keep the floor), in
// the format asked for: plain 32-bit pixels, or DXT1/DXT3/DXT5 blocks.
std::vector<uint8_t> ddsx_levels_from_bgra(const uint8_t *bgra, int w, int h, int levels, uint32_t format);
// One level's DXT blocks of a BGRA8 image.
std::vector<uint8_t> ddsx_encode_blocks(const uint8_t *bgra, int w, int h, uint32_t format);

// The stream after the header of a generated-mip texture: the top level, then the filter's
// words (box: one word; Kaiser: a word, the window parameter and the sinc scale).
std::vector<uint8_t> ddsx_genmip_payload(const std::vector<uint8_t> &top, bool kaiser, float window = 4.f,
  float scale = 1.f);
// The stream of a difference texture's top level against its base's top level (both block
// data of w x h; formats DXT1 or DXT5): three filter words, the same-block count, the mask when
// some but not all blocks differ, the alpha entries (DXT5) and the colour entries.
std::vector<uint8_t> ddsx_diff_payload(const std::vector<uint8_t> &base, uint32_t base_format,
  const std::vector<uint8_t> &top, uint32_t format, int w, int h, bool kaiser);

// Packers (the engine's zstd and zlib writers; the LZMA SDK encoder).
bool lzma_pack(const uint8_t *src, size_t size, std::vector<uint8_t> &out);
