// BC7 decoding: a known block, mode refusals, the bit reader, Mesa's own BPTC decoder (through
// an offscreen GL context) as the reference on random blocks of every mode, and the level
// conversion to DXT5 checked with libsquish-independent decoding of its result.
#include <image/vx_bc7Decode.h>
#include <gtest/gtest.h>
#include <image/vx_dxtDecode.h>
#include <random>
#include <string.h>
#include <vector>

#include "support/glOffscreen.h"

namespace
{
// Needs 32 hex digits, two per byte, first byte first.
std::vector<uint8_t> hex_block(const char *hex)
{
  std::vector<uint8_t> b(16);
  for (int i = 0; i < 16; i++)
  {
    unsigned v;
    sscanf(hex + 2 * i, "%2x", &v);
    b[size_t(i)] = uint8_t(v);
  }
  return b;
}

// Writes fields least significant bit first, as the format reads them.
struct BitWriter
{
  uint8_t block[16] = {};
  int pos = 0;
  // Bits are ORed into a zeroed block, so each position is written once, and the fields of one
  // block may add up to 128 bits at most.
  void put(uint64_t v, int n)
  {
    for (int i = 0; i < n; i++, pos++)
      block[pos >> 3] |= uint8_t((v >> i & 1) << (pos & 7));
  }
};

// A mode-6 block whose two endpoints are the same 7-bit colour and P-bit: one colour.
std::vector<uint8_t> mode6_flat(int r7, int g7, int b7, int a7, int p)
{
  BitWriter w;
  // Six zeros and then a one select mode 6.
  w.put(1 << 6, 7);
  for (int v : {r7, r7, g7, g7, b7, b7, a7, a7})
    w.put(uint32_t(v), 7);
  w.put(uint32_t(p), 1);
  w.put(uint32_t(p), 1);
  // The index bits, three for the first pixel and four for each of the other 15, complete 7 + 56 +
  // 2 + 63 = 128. With equal endpoints their value does not change the colour.
  w.put(0, 63);
  return std::vector<uint8_t>(w.block, w.block + 16);
}
// The P-bit becomes the lowest of the 8 bits: 127 with 1 is 255, 64 with 0 is 128.
inline int expand8(int v7, int p) { return (v7 << 1 | p); }

uint32_t rgba(int r, int g, int b, int a) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24; }
} // namespace

TEST(Bc7Decode, KnownBlock)
{
  // Endpoint 0 of this mode-6 block is (255, 1, 129, 255) and endpoint 1 is (0, 254, 0, 254).
  // Pixels 0, 1 and 2 have the indices 0, 15 and 8, the others 0. Index 8 weighs endpoint 1 by 34
  // of 64, so red is (30 * 255 + 32) >> 6 = 120.
  auto b = hex_block("c03f00f00702fefff008000000000000");
  EXPECT_EQ(bc7_get_block_mode(b.data()), 6);
  uint32_t px[16];
  ASSERT_TRUE(decode_bc7_block(b.data(), 255, 0, px));
  EXPECT_EQ(px[0], rgba(255, 1, 129, 255));
  EXPECT_EQ(px[1], rgba(0, 254, 0, 254));
  EXPECT_EQ(px[2], rgba(120, 135, 60, 254));
  for (int i = 3; i < 16; i++)
    EXPECT_EQ(px[i], px[0]) << i;
}

TEST(Bc7Decode, RefusedBlocksLeaveTheOutput)
{
  // Bit n of mask admits mode n: mask 1 refuses mode 1 but takes mode 0. The range flags are tried
  // with the full mask 255, so there the flag alone decides.
  struct Case
  {
    int mode; // -1: first byte 0
    uint32_t mask, flags;
    bool accepted;
  } cases[] = {
    {-1, 255, 0, false},
    {1, 1, 0, false},
    {0, 1, 0, true},
    {4, 255, BC7_ONLY_MODES_0_TO_3, false},
    {7, 255, BC7_ONLY_MODES_0_TO_3, false},
    {3, 255, BC7_ONLY_MODES_0_TO_3, true},
    {2, 255, BC7_ONLY_MODES_4_TO_7, false},
    {5, 255, BC7_ONLY_MODES_4_TO_7, true},
    {6, 255, 1, true},
  };
  for (const Case &c : cases)
  {
    uint8_t block[16];
    memset(block, 0x5A, 16);
    if (c.mode < 0)
      block[0] = 0;
    else
      EXPECT_EQ(bc7_set_block_mode(block, c.mode), 1u << c.mode);
    uint32_t px[16];
    // The known fill shows whether a refused block wrote even one pixel.
    memset(px, 0xAB, sizeof(px));
    EXPECT_EQ(decode_bc7_block(block, c.mask, c.flags, px), c.accepted) << "mode " << c.mode;
    if (c.accepted)
      continue;
    for (uint32_t v : px)
      ASSERT_EQ(v, 0xABABABABu);
  }
}

TEST(Bc7Decode, ModeBitsAndBitReader)
{
  uint8_t block[16] = {0xFF};
  EXPECT_EQ(bc7_get_block_mode(block), 0);
  // Modes outside 0 to 7 return 0 and leave the block as it was.
  EXPECT_EQ(bc7_set_block_mode(block, 8), 0u);
  EXPECT_EQ(bc7_set_block_mode(block, -1), 0u);
  EXPECT_EQ(block[0], 0xFF);
  EXPECT_EQ(bc7_set_block_mode(block, 5), 32u);
  EXPECT_EQ(block[0], 0xE0); // bits above 5 kept, below cleared
  EXPECT_EQ(bc7_get_block_mode(block), 5);
  block[0] = 0;
  EXPECT_EQ(bc7_get_block_mode(block), -1);

  uint8_t bits[16] = {0xB4, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
  Bc7BitCursor c{bits, 0};
  // Counts of zero or less return 0 without moving the cursor.
  EXPECT_EQ(bc7_read_bits(c, 0), 0u);
  EXPECT_EQ(bc7_read_bits(c, -3), 0u);
  EXPECT_EQ(c.pos, 0);
  EXPECT_EQ(bc7_read_bits(c, 2), 0u);    // bits 0-1 of 0xB4
  EXPECT_EQ(bc7_read_bits(c, 3), 5u);    // bits 2-4: 101
  EXPECT_EQ(bc7_read_bits(c, 7), 0x7Du); // bits 5-11 across the byte boundary: 1,0,1,1,1,1,1
  EXPECT_EQ(c.pos, 12);
  c.pos = 127;
  EXPECT_EQ(bc7_read_bits(c, 4), 1u); // the last bit, then nothing past the block
}

TEST(Bc7Decode, MatchesMesaOnRandomBlocksOfEveryMode)
{
  gltest::OffscreenGl &gl = gltest::OffscreenGl::get();
  // Without a working GL context the test fails rather than being skipped.
  ASSERT_TRUE(gl.ok()) << gl.error();
  printf("reference: %s\n", gl.renderer().c_str());
  // The fixed seed makes a failing block come back in the next run.
  std::mt19937 rng(2024);
  const int W = 64, H = 32, blocks = W / 4 * (H / 4);
  for (int mode = 0; mode < 8; mode++)
  {
    std::vector<uint8_t> data(size_t(blocks) * 16);
    for (auto &b : data)
      b = uint8_t(rng());
    // The mode goes in after the random fill, because it fixes only the low bits of the first byte
    // and leaves the rest random.
    for (int i = 0; i < blocks; i++)
      bc7_set_block_mode(&data[size_t(i) * 16], mode);
    std::vector<uint8_t> ref = gl.decodeBc7(data.data(), W, H);
    ASSERT_EQ(ref.size(), size_t(W) * H * 4) << "GL read-back failed";
    int mismatches = 0;
    for (int i = 0; i < blocks; i++)
    {
      uint32_t px[16];
      ASSERT_TRUE(decode_bc7_block(&data[size_t(i) * 16], 255, 0, px));
      int bx = i % (W / 4), by = i / (W / 4);
      for (int p = 0; p < 16; p++)
      {
        // The read-back is in whole image rows, so block and pixel numbers turn into image
        // coordinates: pixel 6 of block 17 is column 6 of row 5.
        const uint8_t *r = &ref[(size_t(4 * by + p / 4) * W + 4 * bx + p % 4) * 4];
        uint32_t want = rgba(r[0], r[1], r[2], r[3]);
        // The counter rises at each mismatch, but only the first five of a mode are reported in
        // detail.
        if (px[p] != want && mismatches++ < 5)
          ADD_FAILURE() << "mode " << mode << " block " << i << " pixel " << p << ": ours " << std::hex << px[p] << " Mesa "
                        << want;
      }
    }
    EXPECT_EQ(mismatches, 0) << "mode " << mode;
  }
}

TEST(Bc7Decode, ImageBecomesDxt5InPlace)
{
  // Four flat blocks of different colours and alphas in a 2x2-block level.
  const int colours[4][5] = {{127, 0, 0, 127, 1}, {0, 127, 0, 64, 0}, {10, 20, 30, 127, 1}, {100, 90, 80, 0, 0}};
  std::vector<uint8_t> data;
  for (const auto &c : colours)
  {
    auto b = mode6_flat(c[0], c[1], c[2], c[3], c[4]);
    data.insert(data.end(), b.begin(), b.end());
  }
  std::vector<uint8_t> bc7 = data;
  // Both formats take 16 bytes per block, so the converted level fits exactly where the source
  // was.
  decode_bc7_image(data.data(), 8, 8, 1);
  std::vector<uint8_t> out(8 * 8 * 4);
  decode_dxt5(out.data(), 8, 8, 32, data.data());
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
    {
      const int *c = colours[(y / 4) * 2 + x / 4];
      const uint8_t *p = &out[(size_t(y) * 8 + x) * 4]; // blue, green, red, alpha
      int want[4] = {expand8(c[2], c[4]), expand8(c[1], c[4]), expand8(c[0], c[4]), expand8(c[3], c[4])};
      // Colour passes through 5- and 6-bit endpoints, hence the tolerance of 2. DXT5 alpha
      // endpoints have 8 bits, so a flat alpha must come back exactly.
      for (int k = 0; k < 3; k++)
        ASSERT_LE(abs(p[k] - want[k]), 2) << x << "," << y << " channel " << k;
      ASSERT_EQ(p[3], want[3]) << x << "," << y;
    }
  // count 0 does nothing.
  std::vector<uint8_t> again = bc7;
  decode_bc7_image(again.data(), 8, 8, 0);
  EXPECT_EQ(again, bc7);
}

TEST(Bc7Decode, SmallAndOddLevelsAndRefusedBlocks)
{
  struct Case
  {
    // 2x2 is less than one block, 6x4 needs two and 5x7 four, which covers clipping at the right
    // and bottom edges.
    int w, h;
  } cases[] = {{2, 2}, {6, 4}, {5, 7}};
  std::mt19937 rng(5);
  for (Case c : cases)
  {
    int bw = (c.w + 3) / 4, bh = (c.h + 3) / 4;
    std::vector<uint8_t> data;
    for (int i = 0; i < bw * bh; i++)
    {
      int r = int(rng() % 128), g = int(rng() % 128), b = int(rng() % 128);
      // Block 1 is all zeros, has no mode bit and is refused. The 2x2 level has a single block and
      // so does not include this case.
      auto blk = i == 1 ? std::vector<uint8_t>(16, 0) : mode6_flat(r, g, b, 127, 1);
      data.insert(data.end(), blk.begin(), blk.end());
    }
    std::vector<uint8_t> src = data;
    decode_bc7_image(data.data(), c.w, c.h, 1);
    std::vector<uint8_t> out(size_t(c.w) * c.h * 4);
    decode_dxt5(out.data(), c.w, c.h, c.w * 4, data.data());
    for (int y = 0; y < c.h; y++)
      for (int x = 0; x < c.w; x++)
      {
        int blk = (y / 4) * bw + x / 4;
        uint32_t px[16];
        bool ok = decode_bc7_block(&src[size_t(blk) * 16], 255, 1, px);
        // A refused block is expected to come out as zero in every channel, alpha included.
        uint32_t v = ok ? px[(y % 4) * 4 + x % 4] : 0;
        const uint8_t *p = &out[(size_t(y) * c.w + x) * 4];
        // Reordered to blue, green, red, alpha, the byte order decode_dxt5 writes.
        int want[4] = {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255), int(v >> 24)};
        for (int k = 0; k < 4; k++)
          ASSERT_LE(abs(p[k] - want[k]), 2) << c.w << "x" << c.h << " pixel " << x << "," << y << " channel " << k;
      }
  }
}
