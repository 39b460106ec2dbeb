#pragma once
// DDSx: the engine's storage form of a texture. A 32-byte header (little-endian) followed by
// the level data, stored as it is or packed as a whole by one of the packers. Single texture
// files, texture pack entries, HQ parts and the stub textures all use it.
//
// Level data order (after unpacking): 2D levels 0 (largest) to levels-1; cube face-major
// (face 0 with all its levels, then face 1 ...); volume levels of max(1, depth >> l) slices.
// DDSX_REVERSED stores the levels smallest first (a cube then level by level, six faces each).
#include <stdint.h>

inline constexpr uint32_t DDSX_MAGIC = 0x78534444u; // "DDSx"

enum : uint32_t
{
  DDSX_ADDR_U_MASK = 0xFu,
  DDSX_ADDR_V_MASK = 0xF0u,
  DDSX_CUBE = 0x800u,
  DDSX_VOLUME = 0x1000u,
  DDSX_GENMIP_BOX = 0x2000u,
  DDSX_GENMIP_KAISER = 0x4000u,
  DDSX_GAMMA1 = 0x8000u,         // linear data: no sRGB reading
  DDSX_NEED_SYS_COPY = 0x10000u, // keep the top level in memory (base of difference textures)
  DDSX_DIFF = 0x20000u,          // difference texture over a paired base
  DDSX_REVERSED = 0x40000u,      // levels stored smallest first
  DDSX_HQ_PART = 0x80000u,       // the top levels of a split texture (no start-level clamping)
  DDSX_ALT_BLOCKS = 0x100000u,   // the alternative block layout of the level-size rule
  DDSX_ARRAY = 0x200000u,
  DDSX_PACKER_MASK = 0xE0000000u,
};

enum
{
  DDSX_PACK_NONE = 0,
  DDSX_PACK_ZSTD = 1,
  DDSX_PACK_LZMA = 2,
  DDSX_PACK_OODLE = 3,
  DDSX_PACK_ZLIB = 4, // 5 to 7 are read as stored
};

inline constexpr uint32_t ddsx_fourcc(char a, char b, char c, char d)
{
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
inline constexpr uint32_t DDSX_FMT_DXT1 = ddsx_fourcc('D', 'X', 'T', '1');
inline constexpr uint32_t DDSX_FMT_DXT3 = ddsx_fourcc('D', 'X', 'T', '3');
inline constexpr uint32_t DDSX_FMT_DXT5 = ddsx_fourcc('D', 'X', 'T', '5');
inline constexpr uint32_t DDSX_FMT_BC7 = ddsx_fourcc('B', 'C', '7', ' ');
inline constexpr uint32_t DDSX_FMT_A8R8G8B8 = 21;

struct DdsxHeader
{
  uint32_t label;        // DDSX_MAGIC
  uint32_t d3dFormat;    // a pixel-format number or a four-character code
  uint32_t flags;        // DDSX_* and the packer in bits 29-31
  uint16_t w, h;         // level 0
  uint8_t levels;        // levels stored with this header
  uint8_t hqPartLevels;  // top levels that live in a separate HQ part
  uint16_t depth;        // volume depth or array slice count
  uint16_t bitsPerPixel; // texel bits of uncompressed data
  uint16_t qualityWord;  // bits 0-3 lQmip, 4-7 mQmip, 8-11 dxtShift, 12-15 uQmip or the bias group
  uint32_t memSz;        // level data bytes after unpacking
  uint32_t packedSz;     // bytes of the packed stream (when the packer is not 0)

  int lQmip() const { return qualityWord & 0xF; }
  int mQmip() const { return (qualityWord >> 4) & 0xF; }
  int dxtShift() const { return (qualityWord >> 8) & 0xF; }
  int uQmip() const { return (qualityWord >> 12) & 0xF; }
  // The levels skipped at a texture quality: 0 high, 1 medium, 2 low, 3 ultralow.
  int skipLevels(int quality) const { return quality == 1 ? mQmip() : quality == 2 ? lQmip() : quality == 3 ? uQmip() : 0; }
  // DDSX_PACK_*; 5 to 7 come back as DDSX_PACK_NONE.
  int packer() const
  {
    int p = int(flags >> 29);
    return p > DDSX_PACK_ZLIB ? DDSX_PACK_NONE : p;
  }
  bool isCube() const { return (flags & DDSX_CUBE) != 0; }
  bool isVolume() const { return (flags & DDSX_VOLUME) != 0; }
  bool isArray() const { return (flags & DDSX_ARRAY) != 0; }

  // Bytes of one level of one face or slice.
  uint32_t getLevelSize(int level) const
  {
    // Levels past 28 give the size of the smallest level (and keep every shift defined).
    uint32_t lw = w, lh = h, l = level < 0 ? 0u : level > 28 ? 28u : uint32_t(level);
    int s = dxtShift();
    if (s == 0)
      return uint32_t((uint64_t(lw >> l ? lw >> l : 1) * (lh >> l ? lh >> l : 1) * bitsPerPixel) / 8);
    if (!(flags & DDSX_ALT_BLOCKS))
    {
      // Whole 4x4 blocks: a level whose side is not a multiple of 4 (a 40x30 level of a
      // 320x240 chain) pads its last row and column of blocks, as the GPU stores it.
      uint32_t bw = ((lw >> l) + 3) >> 2, bh = ((lh >> l) + 3) >> 2;
      return (bw ? bw : 1) * (bh ? bh : 1) << s;
    }
    if (s == 1 || s == 2)
    {
      uint32_t f = s == 1 ? 1 : 0;
      uint32_t bw = (lw + 4 * f + 3) >> (l + f + 2), bh = (lh + 3) >> (l + 2);
      bw = bw < 2 ? 2 : bw;
      bh = bh < 2 ? 2 : bh;
      return uint32_t(uint64_t(bitsPerPixel) * (4u << (f + 2)) * bw * bh / 8);
    }
    if (s >= 5 && s <= 7)
    {
      uint32_t div = s == 5 ? 4 : s == 6 ? 8 : 12;
      uint32_t fw = (lw >> l) / div, fh = (lh >> l) / div;
      return ((fw ? fw * 16 : 16) * (fh ? fh : 1)) & 0x1FFFFFF0u;
    }
    return 0;
  }
  // Bytes of level l with all its slices (a volume's level holds max(1, depth >> l)).
  uint64_t getLevelBytesAllSlices(int level) const
  {
    uint64_t s = getLevelSize(level);
    if (isVolume())
      return s * uint64_t(level > 30 || !(depth >> level) ? 1 : depth >> level);
    if (isArray())
      return s * depth;
    if (isCube())
      return s * 6;
    return s;
  }
  // Bytes of the whole stored chain (the sum of every level with its faces or slices).
  uint64_t chainBytes() const
  {
    uint64_t sum = 0;
    for (int l = 0; l < levels; l++)
      sum += getLevelBytesAllSlices(l);
    return sum;
  }
};
static_assert(sizeof(DdsxHeader) == 32, "DDSx header is 32 bytes");

namespace ddsx
{
// With DDSX_REVERSED but no generated mips, more than one level and len == memSz: rewrites
// data into the normal order and clears the flag; otherwise leaves both as they are.
void fix_reversed_mip_order(DdsxHeader &hdr, void *data, int len);
} // namespace ddsx
