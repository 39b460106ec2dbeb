// The DXT encoder: round trips of the fixture images (decoded by libsquish, PSNR printed beside
// libsquish's own range and cluster fit), the block modes it must produce, edge blocks.
#include <gtest/gtest.h>
#include <image/vx_dxtDecode.h>
#include <image/vx_dxtEncode.h>
#include <squish.h>
#include <stdio.h>
#include <string.h>
#include <vector>

#include "imageFixtures.h"

namespace
{
// Decodes with libsquish (an independent decoder) back to BGRA.
std::vector<uint8_t> squish_decode(const std::vector<uint8_t> &blocks, int w, int h, int flags)
{
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  squish::DecompressImage(rgba.data(), w, h, blocks.data(), flags);
  return fixtures::swap_red_blue(rgba);
}

size_t block_bytes(int w, int h, int mode)
{
  // Sides round up to whole blocks: 10x7 in DXT5 is 3 * 2 * 16 = 96 bytes.
  return size_t((w + 3) / 4) * ((h + 3) / 4) * (mode == DXT_COMPRESS_DXT1 ? 8 : 16);
}

std::vector<uint8_t> encode(const fixtures::Image &im, int mode)
{
  std::vector<uint8_t> out(block_bytes(im.width, im.height, mode));
  // The pitch is in bytes per row of blocks, not of pixels; here the rows are packed without gaps.
  compress_dxt_blocks(mode, im.bgra.data(), im.width, im.height, ((im.width + 3) / 4) * (mode == DXT_COMPRESS_DXT1 ? 8 : 16),
    out.data());
  return out;
}

std::vector<uint8_t> squish_encode(const fixtures::Image &im, int flags)
{
  std::vector<uint8_t> out(size_t(squish::GetStorageRequirements(im.width, im.height, flags)));
  // Equal channel weights make libsquish minimise plain squared error, the quantity PSNR measures,
  // so the comparison is even.
  float uniform[3] = {1, 1, 1};
  std::vector<uint8_t> rgba = fixtures::swap_red_blue(im.bgra);
  squish::CompressImage(rgba.data(), im.width, im.height, out.data(), flags, uniform);
  return out;
}

// DXT1 treats alpha as a cut at 128: compare against the image with that cut applied.
fixtures::Image cut_alpha(const fixtures::Image &im)
{
  // Alpha 127 becomes 0 and 128 becomes 255. Colour is zeroed along with alpha because a
  // transparent DXT1 pixel decodes to black; otherwise the hidden colour would count as error.
  fixtures::Image c = im;
  for (size_t i = 3; i < c.bgra.size(); i += 4)
    if (c.bgra[i] < 128)
      c.bgra[i - 3] = c.bgra[i - 2] = c.bgra[i - 1] = 0, c.bgra[i] = 0;
    else
      c.bgra[i] = 255;
  return c;
}
} // namespace

TEST(DxtEncode, FixturesRoundTripAtLeastAsWellAsRangeFit)
{
  struct Mode
  {
    const char *name;
    int mode, flags;
  } modes[] = {{"DXT1", DXT_COMPRESS_DXT1, squish::kDxt1}, {"DXT3", DXT_COMPRESS_DXT3, squish::kDxt3},
    {"DXT5", DXT_COMPRESS_DXT5, squish::kDxt5}};
  for (const fixtures::Image &im : fixtures::all(256, 256))
    for (const Mode &m : modes)
    {
      // Alpha enters the score only where the format stores a range of alpha and the image has
      // some. For DXT1 the cut is checked exactly at the end of the loop instead.
      bool alpha = m.mode != DXT_COMPRESS_DXT1 && im.hasAlpha;
      fixtures::Image ref = m.mode == DXT_COMPRESS_DXT1 ? cut_alpha(im) : im;
      int px = im.width * im.height;
      auto ours = squish_decode(encode(im, m.mode), im.width, im.height, m.flags);
      auto range = squish_decode(squish_encode(im, m.flags | squish::kColourRangeFit), im.width, im.height, m.flags);
      auto cluster = squish_decode(squish_encode(im, m.flags | squish::kColourClusterFit), im.width, im.height, m.flags);
      // Colour where the pixel is kept; DXT1's transparent pixels are compared as black.
      double pOurs = fixtures::psnr(ours.data(), ref.bgra.data(), px, alpha);
      double pRange = fixtures::psnr(range.data(), ref.bgra.data(), px, alpha);
      double pCluster = fixtures::psnr(cluster.data(), ref.bgra.data(), px, alpha);
      printf("%-13s %s  PSNR ours %6.2f dB, libsquish range fit %6.2f dB, cluster fit %6.2f dB\n", im.name.c_str(), m.name,
        pOurs, pRange, pCluster);
      // Range fit is the bar, with 0.05 dB of slack for near ties. Cluster fit is printed for
      // information and never fails the test.
      EXPECT_GE(pOurs, pRange - 0.05) << im.name << " " << m.name;
      // An absolute floor, so a fixture on which range fit itself does badly cannot let a poor
      // result pass.
      EXPECT_GT(pOurs, 25.0) << im.name << " " << m.name;
      if (m.mode != DXT_COMPRESS_DXT1)
        continue;
      for (int i = 0; i < px; i++)
        ASSERT_EQ(ours[4 * i + 3], ref.bgra[4 * i + 3]) << im.name << " pixel " << i << ": the alpha cut must survive";
    }
}

// Opaque DXT1 blocks are four-colour (c0 > c1, or equal endpoints with every index 0), so the
// opaque decoder and the full rule agree on them; DXT3/DXT5 colour halves likewise.
TEST(DxtEncode, OpaqueBlocksAreFourColour)
{
  for (const fixtures::Image &src : fixtures::all(64, 64))
  {
    // Works on a copy with alpha forced to 255, so no block has a reason to use the three-colour
    // mode with its transparent entry.
    fixtures::Image im = src;
    for (size_t i = 3; i < im.bgra.size(); i += 4)
      im.bgra[i] = 255;
    for (int mode : {DXT_COMPRESS_DXT1, DXT_COMPRESS_DXT5})
    {
      auto blocks = encode(im, mode);
      int bytes = mode == DXT_COMPRESS_DXT1 ? 8 : 16;
      for (size_t b = 0; b < blocks.size(); b += bytes)
      {
        const uint8_t *c = &blocks[b + bytes - 8];
        int c0 = c[0] | c[1] << 8, c1 = c[2] | c[3] << 8;
        uint32_t idx;
        memcpy(&idx, c + 4, 4);
        // Equal endpoints select the three-colour mode in a DXT1 decoder, where index 3 is
        // transparent. Index 0 is c0 in both modes, so all-zero indices are what make such a block
        // opaque everywhere.
        ASSERT_TRUE(c0 > c1 || (c0 == c1 && idx == 0)) << im.name << " block " << b / bytes;
      }
      std::vector<uint8_t> a(im.bgra.size()), o(im.bgra.size());
      if (mode == DXT_COMPRESS_DXT1)
      {
        decode_dxt1(a.data(), 64, 64, 256, blocks.data());
        decode_dxt1_opaque(o.data(), 64, 64, 256, blocks.data());
        EXPECT_EQ(a, o) << im.name;
      }
    }
  }
}

TEST(DxtEncode, FlatColoursComeBackWithinOneStep)
{
  // Colours a 565 endpoint cannot hold: the interpolated entry must come within 1 per channel.
  const uint8_t colours[][4] = {{0, 0, 0, 255}, {255, 255, 255, 255}, {100, 150, 200, 255}, {3, 129, 77, 255},
    {254, 1, 128, 255}};
  // For example, 200 in a 5-bit channel lies between 198 and 206, and neither is within 1. Using
  // them as the two endpoints, the entry (2 * 198 + 206) / 3 = 200 hits it.
  for (const auto &c : colours)
    for (int mode : {DXT_COMPRESS_DXT1, DXT_COMPRESS_DXT3, DXT_COMPRESS_DXT5})
    {
      std::vector<uint8_t> img(16 * 4);
      for (int i = 0; i < 16; i++)
        memcpy(&img[4 * i], c, 4);
      // Sixteen bytes hold a block of any mode; DXT1 fills the first eight.
      uint8_t block[16];
      compress_dxt_blocks(mode, img.data(), 4, 4, 16, block);
      uint8_t out[64];
      if (mode == DXT_COMPRESS_DXT1)
        decode_dxt1(out, 4, 4, 16, block);
      else if (mode == DXT_COMPRESS_DXT3)
        decode_dxt3(out, 4, 4, 16, block);
      else
        decode_dxt5(out, 4, 4, 16, block);
      for (int i = 0; i < 16; i++)
        for (int k = 0; k < 4; k++)
          ASSERT_LE(abs(out[4 * i + k] - c[k]), 1)
            << "mode " << mode << " colour " << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
    }
}

TEST(DxtEncode, AlphaValuesOfTheTablesAreExact)
{
  // DXT5 keeps 0 and 255 exactly beside a ramp, and a two-value block exactly; DXT3 holds
  // multiples of 17 exactly.
  struct Case
  {
    // In the second case 0 and 255 take the fixed entries, leaving six for the ramp. With
    // endpoints 100 and 180 these are 100, 116, 132, 148, 164 and 180, so 140 is off by 8, the
    // tolerance used below. DXT3 stores 4 bits n and widens them to 17 * n.
    int mode;
    uint8_t alpha[16];
  } cases[] = {
    {DXT_COMPRESS_DXT5, {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255}},
    {DXT_COMPRESS_DXT5, {0, 255, 100, 120, 140, 160, 180, 100, 0, 255, 100, 120, 140, 160, 180, 100}},
    {DXT_COMPRESS_DXT5, {37, 37, 37, 37, 200, 200, 200, 200, 37, 37, 37, 37, 200, 200, 200, 200}},
    {DXT_COMPRESS_DXT3, {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}},
  };
  for (const Case &c : cases)
  {
    uint8_t img[64];
    // A flat colour keeps the colour half out of the picture; only alpha varies.
    for (int i = 0; i < 16; i++)
      img[4 * i] = img[4 * i + 1] = img[4 * i + 2] = 90, img[4 * i + 3] = c.alpha[i];
    uint8_t block[16], out[64];
    compress_dxt_blocks(c.mode, img, 4, 4, 16, block);
    (c.mode == DXT_COMPRESS_DXT5 ? decode_dxt5 : decode_dxt3)(out, 4, 4, 16, block);
    for (int i = 0; i < 16; i++)
    {
      int want = c.alpha[i];
      // c refers to the array element itself, so its address identifies the case; looping by value
      // would break this test. Only the ramp case may be inexact, and even there 0 and 255 must
      // survive.
      bool exact = c.mode == DXT_COMPRESS_DXT3 || want == 0 || want == 255 || &c != &cases[1];
      if (exact)
        EXPECT_EQ(out[4 * i + 3], want) << "case " << (&c - cases) << " pixel " << i;
      else
        EXPECT_LE(abs(out[4 * i + 3] - want), 8) << "case " << (&c - cases) << " pixel " << i;
    }
  }
}

// Sides that are not multiples of 4 repeat the edge: every pixel inside decodes close to the
// source, and the block-row pitch is honoured.
TEST(DxtEncode, EdgeBlocksAndPitch)
{
  struct Size
  {
    int w, h;
  } sizes[] = {{1, 1}, {2, 2}, {3, 5}, {6, 6}, {10, 7}};
  for (Size s : sizes)
  {
    // A smooth ramp in every channel.
    std::vector<uint8_t> img(size_t(s.w) * s.h * 4);
    // The slopes are small enough that no channel wraps at the largest size: at 10x7 blue reaches
    // 148 and alpha falls to 165.
    for (int y = 0; y < s.h; y++)
      for (int x = 0; x < s.w; x++)
      {
        uint8_t *p = &img[(size_t(y) * s.w + x) * 4];
        p[0] = uint8_t(40 + 12 * x), p[1] = uint8_t(200 - 9 * y), p[2] = uint8_t(90 + 5 * x + 6 * y),
        p[3] = uint8_t(255 - 10 * x);
      }
    // Each block row has a 16-byte gap after it, so a 10x7 image has 48 used bytes in a pitch of
    // 64.
    int bw = (s.w + 3) / 4, bh = (s.h + 3) / 4, pitch = bw * 16 + 16;
    std::vector<uint8_t> blocks(size_t(pitch) * bh, 0xCD);
    compress_dxt_blocks(DXT_COMPRESS_DXT5, img.data(), s.w, s.h, pitch, blocks.data());
    for (int by = 0; by < bh; by++)
      for (int k = bw * 16; k < pitch; k++)
        ASSERT_EQ(blocks[size_t(by) * pitch + k], 0xCD) << "wrote past the block row";
    // The decoder takes no pitch for its input, so the gaps are removed first. The gap after the
    // last row also keeps the end index of the copied range inside the vector.
    std::vector<uint8_t> packed;
    for (int by = 0; by < bh; by++)
      packed.insert(packed.end(), &blocks[size_t(by) * pitch], &blocks[size_t(by) * pitch + bw * 16]);
    std::vector<uint8_t> out(img.size());
    decode_dxt5(out.data(), s.w, s.h, s.w * 4, packed.data());
    // Only pixels inside the image are compared; whatever filled the rest of an edge block shows
    // up only through its pull on the endpoints.
    for (size_t i = 0; i < out.size(); i++)
      ASSERT_LE(abs(out[i] - img[i]), 20) << s.w << "x" << s.h << " byte " << i;
  }
}

TEST(DxtEncode, Dxt1WithTransparentPixelsUsesThreeColours)
{
  uint8_t img[64];
  // Blue rises while red falls, so the block needs a real colour ramp; pixels 0, 5, 10 and 15 are
  // transparent.
  for (int i = 0; i < 16; i++)
    img[4 * i] = uint8_t(16 * i), img[4 * i + 1] = 200, img[4 * i + 2] = uint8_t(255 - 16 * i),
            img[4 * i + 3] = i % 5 == 0 ? 0 : 255;
  uint8_t block[8], out[64];
  compress_dxt_blocks(DXT_COMPRESS_DXT1, img, 4, 4, 16, block);
  int c0 = block[0] | block[1] << 8, c1 = block[2] | block[3] << 8;
  // c0 <= c1 is what tells the decoder to treat index 3 as transparent. In the other order those
  // four pixels would come back opaque.
  EXPECT_LE(c0, c1);
  decode_dxt1(out, 4, 4, 16, block);
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(out[4 * i + 3], i % 5 == 0 ? 0 : 255) << i;
  // Every pixel transparent: three-colour block with all indices 3.
  for (int i = 0; i < 16; i++)
    img[4 * i + 3] = 0;
  // The colours are left as they were, so the block still has a ramp, but none of its pixels is
  // visible and there is no opaque colour to fit.
  compress_dxt_blocks(DXT_COMPRESS_DXT1, img, 4, 4, 16, block);
  decode_dxt1(out, 4, 4, 16, block);
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(out[4 * i + 3], 0);
}
