// DXT decoding: the fixed values of the format rules, libsquish's decoder as the reference on
// random blocks, the vector path against the scalar one, clipping and the half-size forms.
#include <gtest/gtest.h>
#include <image/vx_downsample.h>
#include <image/vx_dxtDecode.h>
#include <random>
#include <squish.h>
#include <string.h>
#include <vector>

#include "internal/kernelPaths.h"

namespace
{
std::vector<uint8_t> random_blocks(int count, int block_bytes, uint32_t seed)
{
  // The fixed seed keeps the block numbers in failure messages meaningful from run to run.
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(size_t(count) * block_bytes);
  for (auto &b : v)
    b = uint8_t(rng());
  return v;
}

// libsquish decodes to RGBA; ours is BGRA.
void squish_block(const uint8_t *block, int flags, uint8_t *bgra)
{
  uint8_t rgba[64];
  squish::Decompress(rgba, block, flags);
  for (int i = 0; i < 16; i++)
    bgra[4 * i] = rgba[4 * i + 2], bgra[4 * i + 1] = rgba[4 * i + 1], bgra[4 * i + 2] = rgba[4 * i],
             bgra[4 * i + 3] = rgba[4 * i + 3];
}

// Bytes are stored B, G, R, A, so on a little-endian machine alpha is the top byte of the word.
uint8_t alpha_of(const uint32_t px) { return uint8_t(px >> 24); }
} // namespace

TEST(DxtDecode, Dxt5AlphaTables)
{
  // want is listed by 3-bit index. With a0 > a1 there are six steps between the endpoints: index 2
  // is 6 * 255 / 7 = 218. Otherwise there are four steps and indices 6 and 7 are fixed at 0 and
  // 255: for 0 and 255, index 2 is 255 / 5 = 51. Equal endpoints take the second form.
  struct Case
  {
    uint8_t a0, a1;
    uint8_t want[8];
  } cases[] = {
    {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
    {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
    {10, 10, {10, 10, 10, 10, 10, 10, 0, 255}},
  };
  for (const Case &c : cases)
  {
    // One block whose pixel i uses alpha index i % 8.
    uint8_t block[16] = {c.a0, c.a1};
    // Sixteen 3-bit indices make 48 bits, pixel 0 lowest, stored low byte first in bytes 2 to 7.
    uint64_t bits = 0;
    for (int i = 0; i < 16; i++)
      bits |= uint64_t(i % 8) << 3 * i;
    for (int k = 0; k < 6; k++)
      block[2 + k] = uint8_t(bits >> 8 * k);
    uint32_t px[16];
    decode_dxt5((uint8_t *)px, 4, 4, 16, block);
    for (int i = 0; i < 16; i++)
      EXPECT_EQ(alpha_of(px[i]), c.want[i % 8]) << int(c.a0) << "," << int(c.a1) << " index " << i % 8;
  }
}

TEST(DxtDecode, AlphaTablesSimdEqualScalarForEveryEndpointPair)
{
  // All 65536 pairs are cheap to try, and they cover both orders, equality and every remainder of
  // the divisions.
  for (int a0 = 0; a0 < 256; a0++)
    for (int a1 = 0; a1 < 256; a1++)
    {
      uint8_t s[8], v[8];
      image_scalar::dxt5_alpha_table(uint8_t(a0), uint8_t(a1), s);
      image_simd::dxt5_alpha_table(uint8_t(a0), uint8_t(a1), v);
      ASSERT_EQ(memcmp(s, v, 8), 0) << a0 << "," << a1;
      // The divisions are floors.
      if (a0 > a1)
      {
        // For 255 and 0 this is 1530 / 7 = 218; a rounding division would give 219.
        ASSERT_EQ(s[2], (6 * a0 + a1) / 7);
      }
      else
      {
        // Index 5 is the step nearest a1: for 0 and 255 it is 1020 / 5 = 204.
        ASSERT_EQ(s[5], (a0 + 4 * a1) / 5);
      }
    }
}

TEST(DxtDecode, Dxt1OpaqueRedEndpoints)
{
  // c0 = 0xF800 (red 31), c1 = 0x0800 (red 1); pixel i uses index i % 4.
  uint8_t block[8] = {0x00, 0xF8, 0x00, 0x08, 0xE4, 0xE4, 0xE4, 0xE4};
  uint8_t px[64];
  decode_dxt1_opaque(px, 4, 4, 16, block);
  // Five-bit red 31 widens to 255 and 1 to 8. The mixes are floors: (2 * 255 + 8) / 3 = 172 and
  // (255 + 2 * 8) / 3 = 90. Byte 0xE4 holds indices 0, 1, 2, 3 from its low bits up.
  const uint8_t red[4] = {255, 8, 172, 90};
  for (int i = 0; i < 16; i++)
  {
    const uint8_t *p = px + 4 * i;
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], red[i % 4]) << i;
    EXPECT_EQ(p[3], 255);
  }
}

TEST(DxtDecode, EqualEndpointsGiveOneColour)
{
  // Both endpoints are 0x1234 and the index bytes include 3. The opaque decoder mixes thirds of
  // equal colours, so the index is irrelevant; under the three-colour rule index 3 would be
  // transparent instead.
  uint8_t block[8] = {0x34, 0x12, 0x34, 0x12, 0x1B, 0xE4, 0x72, 0x9C};
  uint32_t px[16];
  decode_dxt1_opaque((uint8_t *)px, 4, 4, 16, block);
  for (int i = 1; i < 16; i++)
    EXPECT_EQ(px[i], px[0]);
}

TEST(DxtDecode, DecodersMatchLibsquishOnRandomBlocks)
{
  struct Case
  {
    const char *name;
    void (*decode)(uint8_t *, int, int, int, const uint8_t *);
    int flags, bytes;
    bool fourColourOnly; // compare only blocks with c0 > c1
  } cases[] = {
    {"dxt1", decode_dxt1, squish::kDxt1, 8, false},
    {"dxt1_opaque", decode_dxt1_opaque, squish::kDxt1, 8, true},
    {"dxt3", decode_dxt3, squish::kDxt3, 16, false},
    {"dxt5", decode_dxt5, squish::kDxt5, 16, false},
  };
  for (const Case &c : cases)
  {
    auto blocks = random_blocks(4000, c.bytes, 17);
    // Equal and ordered endpoints must both occur often.
    for (int i = 0; i < 4000; i += 7)
    {
      // The colour half is the last 8 bytes: offset 0 in a DXT1 block, 8 in the 16-byte formats.
      // Copying c0 over c1 in every seventh block makes 572 equal pairs, which random bytes would
      // almost never produce.
      uint8_t *colour = &blocks[size_t(i) * c.bytes + c.bytes - 8];
      colour[2] = colour[0], colour[3] = colour[1];
    }
    int compared = 0, three = 0;
    for (int i = 0; i < 4000; i++)
    {
      const uint8_t *b = &blocks[size_t(i) * c.bytes];
      const uint8_t *colour = b + c.bytes - 8;
      // Endpoints are little-endian 16-bit numbers and the choice of mode compares them as
      // integers, so the high byte has to be shifted in first.
      bool ordered = (colour[0] | colour[1] << 8) > (colour[2] | colour[3] << 8);
      // libsquish reads DXT1 blocks with c0 <= c1 as three-colour, which the opaque decoder does
      // not, so those blocks cannot be compared.
      if (c.fourColourOnly && !ordered)
        continue;
      three += !ordered;
      uint8_t ours[64], ref[64];
      c.decode(ours, 4, 4, 16, b);
      squish_block(b, c.flags, ref);
      ASSERT_EQ(memcmp(ours, ref, 64), 0) << c.name << " block " << i;
      compared++;
    }
    // Guards against a loop that skips nearly everything. The opaque case keeps about half of the
    // 3428 blocks left random, some 1700.
    EXPECT_GT(compared, 1500) << c.name;
    if (!c.fourColourOnly && c.flags == squish::kDxt1)
    {
      EXPECT_GT(three, 500);
    }
  }
}

TEST(DxtDecode, Dxt1ThreeColourBlock)
{
  // c0 = 0x001F (blue 31) <= c1 = 0xF800 (red 31): entries blue, red, their mean, transparent.
  uint8_t block[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
  uint8_t px[64];
  decode_dxt1(px, 4, 4, 16, block);
  // Bytes in B, G, R, A order. The mean of 255 and 0 is floored to 127, and the transparent entry
  // has its colour zeroed as well as its alpha.
  const uint8_t want[4][4] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}};
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(memcmp(px + 4 * i, want[i % 4], 4), 0) << i;
}

TEST(DxtDecode, VectorBlockDecodersEqualScalar)
{
  using Fn = void (*)(const uint8_t *, uint32_t *);
  struct Case
  {
    const char *name;
    Fn simd, scalar;
    int bytes;
  } cases[] = {
    {"dxt1_opaque", image_simd::dxt1_opaque_block, image_scalar::dxt1_opaque_block, 8},
    {"dxt1", image_simd::dxt1_block, image_scalar::dxt1_block, 8},
    {"dxt3", image_simd::dxt3_block, image_scalar::dxt3_block, 16},
    {"dxt5", image_simd::dxt5_block, image_scalar::dxt5_block, 16},
  };
  for (const Case &c : cases)
  {
    // Random endpoints come in both orders, so the DXT1 colour modes and the DXT5 alpha modes are
    // all reached.
    auto blocks = random_blocks(20000, c.bytes, 5);
    for (int i = 0; i < 20000; i++)
    {
      uint32_t a[16], b[16];
      c.simd(&blocks[size_t(i) * c.bytes], a);
      c.scalar(&blocks[size_t(i) * c.bytes], b);
      ASSERT_EQ(memcmp(a, b, 64), 0) << c.name << " block " << i;
    }
  }
}

// Images with sides that are not multiples of 4 get only the pixels inside, at the pitch.
TEST(DxtDecode, ClipsAtTheImageEdgeAndKeepsThePitch)
{
  struct Size
  {
    int w, h;
  } sizes[] = {{1, 1}, {2, 2}, {6, 4}, {5, 7}, {12, 8}};
  for (Size s : sizes)
  {
    // Partial blocks count as whole ones: 5x7 needs 2x2 blocks.
    int bw = (s.w + 3) / 4, bh = (s.h + 3) / 4;
    auto blocks = random_blocks(bw * bh, 16, 9);
    // Twelve spare bytes per row, filled with 0xCD like the 64 at the end, reveal writes outside
    // the image.
    int pitch = s.w * 4 + 12;
    std::vector<uint8_t> out(size_t(pitch) * s.h + 64, 0xCD);
    decode_dxt5(out.data(), s.w, s.h, pitch, blocks.data());
    for (int y = 0; y < s.h; y++)
      for (int x = 0; x < s.w; x++)
      {
        uint8_t ref[64];
        // Finds the block, then the pixel in it. In the 5x7 image, pixel (4, 5) is in block 1 * 2
        // + 1 = 3, at position 4 * 1 + 0 = 4.
        squish_block(&blocks[size_t((y / 4) * bw + x / 4) * 16], squish::kDxt5, ref);
        ASSERT_EQ(memcmp(&out[size_t(y) * pitch + 4 * x], ref + 4 * (4 * (y % 4) + x % 4), 4), 0) << s.w << "x" << s.h;
      }
    // The bytes past each row and past the image stay untouched.
    for (int y = 0; y < s.h; y++)
      for (int k = s.w * 4; k < pitch; k++)
        ASSERT_EQ(out[size_t(y) * pitch + k], 0xCD);
    for (size_t k = size_t(pitch) * s.h; k < out.size(); k++)
      ASSERT_EQ(out[k], 0xCD);
  }
}

TEST(DxtDecode, HalfSizeIsTheBoxOfTheFullDecode)
{
  using Full = void (*)(uint8_t *, int, int, int, const uint8_t *);
  using Half = void (*)(uint8_t *, int, int, int, const uint8_t *, uint8_t *);
  struct Case
  {
    const char *name;
    Full full;
    Half half;
    int bytes;
  } cases[] = {
    {"dxt1", decode_dxt1_opaque, decode_dxt1_opaque_half, 8},
    {"dxt3", decode_dxt3, decode_dxt3_half, 16},
    {"dxt5", decode_dxt5, decode_dxt5_half, 16},
  };
  // Sides are multiples of 4, so the block count below needs no rounding up.
  struct Size
  {
    int w, h;
  } sizes[] = {{4, 4}, {16, 8}, {36, 12}};
  for (const Case &c : cases)
    for (Size s : sizes)
    {
      auto blocks = random_blocks(s.w / 4 * (s.h / 4), c.bytes, 3);
      std::vector<uint8_t> full(size_t(s.w) * s.h * 4), box(size_t(s.w) * s.h), half(size_t(s.w) * s.h, 0xCD);
      c.full(full.data(), s.w, s.h, s.w * 4, blocks.data());
      downsample_box_rgba8(box.data(), full.data(), s.w / 2, s.h / 2);
      // Room for four full-width rows of 4-byte pixels, one row of blocks when decoded.
      std::vector<uint8_t> scratch(size_t(s.w) * 16);
      // The pitch argument is that of the full-size image, w * 4, yet the output has to be packed
      // at w * 2 bytes per row to match box.
      c.half(half.data(), s.w, s.h, s.w * 4, blocks.data(), scratch.data());
      ASSERT_EQ(memcmp(half.data(), box.data(), box.size()), 0) << c.name << " " << s.w << "x" << s.h;
      for (size_t k = box.size(); k < half.size(); k++)
        ASSERT_EQ(half[k], 0xCD) << "written past the half-size image";
    }
}

TEST(DxtDecode, Dxt1OrDxt5FollowsTheFlag)
{
  // One 16-byte block serves both readings: DXT1 takes its first 8 bytes, DXT5 all of it.
  auto blocks = random_blocks(1, 16, 21);
  uint8_t a[64], b[64];
  decode_dxt1_or_dxt5(true, a, 4, 4, 16, blocks.data());
  decode_dxt1_opaque(b, 4, 4, 16, blocks.data());
  EXPECT_EQ(memcmp(a, b, 64), 0);
  decode_dxt1_or_dxt5(false, a, 4, 4, 16, blocks.data());
  decode_dxt5(b, 4, 4, 16, blocks.data());
  EXPECT_EQ(memcmp(a, b, 64), 0);
}
