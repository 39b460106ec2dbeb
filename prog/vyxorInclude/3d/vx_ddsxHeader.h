#pragma once
// The 32-byte header of a DDSx texture (little-endian, fields back to back). A DDSx file is
// this header followed by the level data; in a DxP2 texture pack the headers sit in the
// directory and the level data at each entry's data offset.
#include <stdint.h>

struct DdsxHeader
{
  static constexpr uint32_t MAGIC = 0x78534444; // "DDSx"

  // flags
  static constexpr uint32_t FLG_ADDR_U_MASK = 0xF;
  static constexpr uint32_t FLG_ADDR_V_MASK = 0xF0;
  static constexpr uint32_t FLG_CUBTEX = 0x800;
  static constexpr uint32_t FLG_VOLTEX = 0x1000;
  static constexpr uint32_t FLG_GENMIP_BOX = 0x2000;
  static constexpr uint32_t FLG_GENMIP_KAIZER = 0x4000;
  static constexpr uint32_t FLG_GAMMA_EQ_1 = 0x8000;
  static constexpr uint32_t FLG_HOLD_SYSMEM_COPY = 0x10000;
  static constexpr uint32_t FLG_NEED_PAIRED_BASETEX = 0x20000;
  static constexpr uint32_t FLG_REV_MIP_ORDER = 0x40000;
  static constexpr uint32_t FLG_HQ_PART = 0x80000;
  static constexpr uint32_t FLG_ALT_BLOCK_LAYOUT = 0x100000;
  static constexpr uint32_t FLG_ARRTEX = 0x200000;
  static constexpr uint32_t FLG_PACKER_MASK = 0xE0000000;
  static constexpr int FLG_PACKER_SHIFT = 29;

  uint32_t magic;
  uint32_t format; // a four-character code such as "DXT1" or a numeric format
  uint32_t flags;
  uint16_t width, height;
  uint8_t levels;
  uint8_t hqPartLevels;
  uint16_t depth; // volume depth or array slices
  uint16_t bitsPerPixel;
  uint16_t lqMip : 4, mqMip : 4, blockShift : 4, uqMip : 4;
  uint32_t memSz;  // level data after unpacking
  uint32_t diskSz; // stored stream of a packed texture

  uint32_t packer() const { return flags >> FLG_PACKER_SHIFT; }
  // Bytes the level data takes where it is stored.
  uint32_t storedSize() const { return packer() != 0 && packer() <= 4 ? diskSz : memSz; }
};
static_assert(sizeof(DdsxHeader) == 32, "DDSx header layout");
