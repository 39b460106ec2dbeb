// The DDSx header's level-size rule and the reversed-order fix-up.
#include <3d/vx_ddsxTex.h>

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace
{
// Builds a header with all other fields zero. shift goes into the high byte of qualityWord, so 3
// is stored as 0x300. For the DXT rows it is the power of two of the block size: 3 for 8 bytes, 4
// for 16. The uncompressed rows use 0 and are sized by bpp.
DdsxHeader header(uint32_t fmt, int w, int h, int levels, int shift, int bpp, uint32_t flags = 0, int depth = 0)
{
  DdsxHeader hd;
  memset(&hd, 0, sizeof(hd));
  hd.label = DDSX_MAGIC;
  hd.d3dFormat = fmt;
  hd.flags = flags;
  hd.w = uint16_t(w), hd.h = uint16_t(h);
  hd.levels = uint8_t(levels);
  hd.depth = uint16_t(depth);
  hd.bitsPerPixel = uint16_t(bpp);
  hd.qualityWord = uint16_t(shift << 8);
  return hd;
}
} // namespace

TEST(DdsxHeader, LevelSizesFollowTheBlockRules)
{
  struct Row
  {
    const char *what;
    DdsxHeader hdr;
    int level;
    uint32_t bytes;
  } rows[] = {
    {"4x4 DXT1 level 0", header(DDSX_FMT_DXT1, 4, 4, 3, 3, 4), 0, 8},
    {"4x4 DXT1 level 1: still one block", header(DDSX_FMT_DXT1, 4, 4, 3, 3, 4), 1, 8},
    {"4x4 DXT1 level 2: still one block", header(DDSX_FMT_DXT1, 4, 4, 3, 3, 4), 2, 8},
    {"1x1 32-bit", header(21, 1, 1, 1, 0, 32), 0, 4},
    {"16x8 32-bit level 1", header(21, 16, 8, 5, 0, 32), 1, 8 * 4 * 4},
    {"5x3 8-bit: product then /8", header(50, 5, 3, 1, 0, 8), 0, 15},
    {"256x256 DXT5 level 3", header(DDSX_FMT_DXT5, 256, 256, 9, 4, 8), 3, 8 * 8 * 16},
    {"320x240 DXT1 level 3: 40x30 pads to 10x8 blocks", header(DDSX_FMT_DXT1, 320, 240, 9, 3, 4), 3, 10 * 8 * 8},
    {"6x6 DXT5 level 0: 2x2 blocks", header(DDSX_FMT_DXT5, 6, 6, 3, 4, 8), 0, 2 * 2 * 16},
    {"1024x768 DXT5 level 8: 4x3 is one block", header(DDSX_FMT_DXT5, 1024, 768, 11, 4, 8), 8, 16},
    {"alternative layout, s=7, 24x24", header(0, 24, 24, 1, 7, 8, DDSX_ALT_BLOCKS), 0, 64},
    {"alternative layout, s=3: none", header(0, 24, 24, 1, 3, 8, DDSX_ALT_BLOCKS), 0, 0},
    {"alternative layout, s=5, 8x4", header(0, 8, 4, 1, 5, 8, DDSX_ALT_BLOCKS), 0, 32},
    {"alternative layout, s=2, 4x4: at least 2x2 blocks", header(0, 4, 4, 1, 2, 4, DDSX_ALT_BLOCKS), 0, 4 * 16 * 2 * 2 / 8},
    {"alternative layout, s=1, 16x8", header(0, 16, 8, 1, 1, 2, DDSX_ALT_BLOCKS), 0, 2 * 32 * 2 * 2 / 8},
    {"level past the chain: smallest", header(21, 2, 2, 2, 0, 32), 40, 4},
  };
  // For DXT, each side is halved per level, rounded up to whole 4-texel blocks and never below one
  // block: 320x240 at level 3 is 40x30, so 10 x 8 blocks of 8 bytes make 640. Other formats
  // multiply before dividing by 8. Level 40 would be too large a shift for a 32-bit value, so it
  // has to be limited and gives the 1x1 size.
  for (const Row &r : rows)
    EXPECT_EQ(r.hdr.getLevelSize(r.level), r.bytes) << r.what;
  // Depth halves along with the other sides: the levels have 4, 2 and 1 slices and take 256 + 32 +
  // 4 = 292 bytes.
  DdsxHeader vol = header(21, 4, 4, 3, 0, 32, DDSX_VOLUME, 4);
  EXPECT_EQ(vol.getLevelBytesAllSlices(1), 2u * 2 * 4 * 2);
  EXPECT_EQ(vol.chainBytes(), 4u * 4 * 4 * 4 + 2 * 2 * 4 * 2 + 4);
  DdsxHeader cube = header(DDSX_FMT_DXT1, 8, 8, 2, 3, 4, DDSX_CUBE);
  // One face takes 32 bytes for 2x2 blocks and 8 for the single block of level 1, so six faces
  // take 240.
  EXPECT_EQ(cube.chainBytes(), (32u + 8) * 6);
}

TEST(DdsxHeader, ReversedOrderIsRewrittenOnlyWhenItApplies)
{
  // A 4x1 texture of 8 bits per texel, 3 levels stored 1, 2, 4 bytes (smallest first).
  const uint8_t stored[7] = {9, 7, 8, 1, 2, 3, 4};
  struct Row
  {
    const char *what;
    uint32_t flags;
    int levels, len;
    bool rewritten;
  } rows[] = {
    {"reversed 3 levels", DDSX_REVERSED, 3, 7, true},
    {"one level", DDSX_REVERSED, 1, 7, false},
    {"generated mips", DDSX_REVERSED | DDSX_GENMIP_BOX, 3, 7, false},
    {"length other than memSz", DDSX_REVERSED, 3, 6, false},
    {"not reversed", 0, 3, 7, false},
  };
  for (const Row &r : rows)
  {
    DdsxHeader h = header(50, 4, 1, r.levels, 0, 8, r.flags);
    // The whole chain: 1 + 2 + 4 bytes. The row with length 6 is left alone because it does not
    // match this.
    h.memSz = 7;
    uint8_t data[7];
    memcpy(data, stored, 7);
    ddsx::fix_reversed_mip_order(h, data, r.len);
    if (r.rewritten)
    {
      // The levels {9}, {7, 8}, {1, 2, 3, 4} change places, but the bytes inside each level keep
      // their order.
      const uint8_t normal[7] = {1, 2, 3, 4, 7, 8, 9};
      EXPECT_EQ(memcmp(data, normal, 7), 0) << r.what;
      // Clearing the flag marks the data as normal, so a second call would leave it alone.
      EXPECT_FALSE(h.flags & DDSX_REVERSED) << r.what;
    }
    else
    {
      EXPECT_EQ(memcmp(data, stored, 7), 0) << r.what;
      EXPECT_EQ(h.flags, r.flags) << r.what;
    }
  }
  // A cube: level by level from the smallest, six faces each, becomes face-major.
  DdsxHeader c = header(50, 2, 1, 2, 0, 8, DDSX_REVERSED | DDSX_CUBE);
  // Six faces of 1 + 2 bytes each.
  c.memSz = 18;
  std::vector<uint8_t> d;
  for (int f = 0; f < 6; f++)
    d.push_back(uint8_t(100 + f)); // level 1 (1 byte) of each face
  for (int f = 0; f < 6; f++)
    d.push_back(uint8_t(f * 2)), d.push_back(uint8_t(f * 2 + 1)); // level 0 (2 bytes)
  ddsx::fix_reversed_mip_order(c, d.data(), int(d.size()));
  // Each face now takes three bytes, level 0 before level 1. Face 2 is found at 6 to 8 as 4, 5,
  // 102.
  for (int f = 0; f < 6; f++)
  {
    EXPECT_EQ(d[f * 3], f * 2);
    EXPECT_EQ(d[f * 3 + 1], f * 2 + 1);
    EXPECT_EQ(d[f * 3 + 2], 100 + f);
  }
}
