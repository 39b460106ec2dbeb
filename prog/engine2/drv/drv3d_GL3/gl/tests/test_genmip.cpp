// Mip generation on load, read back level by level on offscreen GL: RGBA chains from the box
// and Kaiser kernels (every level reaches the texture), skipped top levels, DXT chains encoded
// from the decoded top level (full and half-size decode), difference textures rebuilt from
// their base, and the refusals (no buffer, top level larger than the buffer).
#include "ddsxTestUtil.h"

#include <3d/vx_genmip.h>
#include <image/vx_downsample.h>
#include <image/vx_dxtDecode.h>
#include <image/vx_dxtEncode.h>

#include <math.h>
#include <string.h>

using namespace ddsxtest;
using textest::TexPtr;

namespace
{
testing::Environment *const env = testing::AddGlobalTestEnvironment(new DdsxEnv);

// The chain the kernels make, by the halving rule of each filter.
std::vector<std::vector<uint8_t>> kernel_chain(std::vector<uint8_t> img, int w, int h, int levels, bool kaiser)
{
  // Builds the expected chain on the CPU with the same kernels as the loader, so the tests compare
  // exact bytes. What it proves is the choice of kernel, the order of the levels and their
  // delivery, not the quality of the filters.
  std::vector<std::vector<uint8_t>> out;
  float c[KAISER_TAPS];
  // Levels made by the Kaiser kernel compare equal only if the payload carries these same two
  // parameters.
  kaiser_sinc_coefficients(c, 4.f, 1.f);
  for (int l = 0; l < levels; l++)
  {
    // Stored before the image is halved, so entry 0 is the input itself and entry l is level l.
    out.push_back(std::vector<uint8_t>(img.begin(), img.begin() + long(size_t(w) * h * 4)));
    // A side stops at 1 while the other goes on shrinking: 16x2 gives 8x1, 4x1, 2x1 and 1x1.
    int nw = w / 2 ? w / 2 : 1, nh = h / 2 ? h / 2 : 1;
    std::vector<uint8_t> next(size_t(nw) * nh * 4);
    // Once a side is 1 there are no 2x2 groups left, so pixels are averaged along the line. One of
    // the two halves in the length is then 0: 8x1 gives 4 + 0 = 4 pixels.
    bool line = kaiser ? (w / 2 == 0 || h <= 1) : (w < 2 || h < 2);
    if (line)
      downsample_line_rgba8(next.data(), img.data(), w / 2 + h / 2);
    else if (kaiser && (w > 17 || h > 17))
    {
      // The scratch space depends on the target size, so it is allocated and freed for each level.
      // The Kaiser kernel is used while a side is above 17: 64x32 and 32x16 go through it, and
      // from 16x8 on the box takes over.
      uint8_t *scratch = alloc_kaiser_scratch_rgba8(nw, nh);
      downsample_kaiser_rgba8(nw, nh, img.data(), next.data(), c, scratch);
      free_kaiser_scratch(scratch);
    }
    else
      downsample_box_rgba8(next.data(), img.data(), nw, nh);
    img.swap(next);
    w = nw, h = nh;
  }
  return out;
}

std::vector<uint8_t> blocks_of(const std::vector<uint8_t> &rgba, int w, int h, uint32_t fmt)
{
  return ddsx_encode_blocks(rgba.data(), w, h, fmt);
}

// The level count is that of the finished chain, although the file holds just the top level; the
// generation flag tells the loader to make the rest.
DdsxMakeOptions genmip_opts(uint32_t fmt, int w, int h, int levels, bool kaiser)
{
  DdsxMakeOptions o;
  o.format = fmt;
  o.w = w, o.h = h, o.levels = levels;
  o.flags = DDSX_GAMMA1 | (kaiser ? DDSX_GENMIP_KAISER : DDSX_GENMIP_BOX);
  return o;
}

std::vector<uint8_t> decode(const std::vector<uint8_t> &blocks, int w, int h, uint32_t fmt)
{
  std::vector<uint8_t> img(size_t(w) * h * 4);
  // Any format other than DXT1 is decoded as DXT5, so callers may pass just these two.
  if (fmt == DDSX_FMT_DXT1)
    decode_dxt1(img.data(), w, h, w * 4, blocks.data());
  else
    decode_dxt5(img.data(), w, h, w * 4, blocks.data());
  return img;
}
} // namespace

TEST(Genmip, RgbaChainsReachTheTextureLevelByLevel)
{
  struct Row
  {
    const char *what;
    bool kaiser;
    // The levels dropped through mqMip take effect in the rows that load at quality 1; the others
    // load at quality 0 with no skip.
    int w, h, levels, quality, mq;
  } rows[] = {
    {"box 64x32", false, 64, 32, 7, 0, 0},
    {"Kaiser 64x32 (Kaiser above 17, box below)", true, 64, 32, 7, 0, 0},
    {"box, 2 levels skipped", false, 64, 64, 7, 1, 2},
    {"Kaiser, 1 level skipped", true, 128, 32, 8, 1, 1},
    {"box, odd levels down to lines", false, 16, 2, 5, 0, 0},
  };
  for (const Row &r : rows)
  {
    std::vector<uint8_t> px = image(r.w, r.h, 30);
    DdsxMakeOptions o = genmip_opts(DDSX_FMT_A8R8G8B8, r.w, r.h, r.levels, r.kaiser);
    o.mqMip = r.mq;
    // The payload is the top level followed by the filter data, with no lower levels.
    std::vector<uint8_t> file = make_file(o, ddsx_genmip_payload(px, r.kaiser));
    TexPtr t(load(file, r.quality));
    ASSERT_TRUE(t) << r.what << ": " << d3d::get_last_error();
    ASSERT_EQ(t->level_count(), r.levels - r.mq) << r.what;
    // The whole chain is computed even for rows that skip levels, because the kept levels still
    // derive from the full-size top level.
    std::vector<std::vector<uint8_t>> want = kernel_chain(px, r.w, r.h, r.levels, r.kaiser);
    for (int l = 0; l < t->level_count(); l++)
      EXPECT_EQ(level_bytes(t.get(), l), want[l + r.mq]) << r.what << ": level " << l;
  }
}

// DXT loses detail, so the lower levels have to be derived from the decoded blocks and not from
// the source picture. The expected chain follows the same path: encode, decode, halve, encode
// again.
TEST(Genmip, DxtChainsAreEncodedFromTheDecodedTopLevel)
{
  struct Row
  {
    const char *what;
    uint32_t fmt;
    bool kaiser;
    int w, h, levels, reserve;
  } rows[] = {
    {"DXT5 box", DDSX_FMT_DXT5, false, 32, 32, 6, 1024},
    {"DXT1 box", DDSX_FMT_DXT1, false, 32, 16, 6, 1024},
    {"DXT5 Kaiser", DDSX_FMT_DXT5, true, 64, 32, 7, 1024},
    {"DXT5 box, half-size decode in a small buffer", DDSX_FMT_DXT5, false, 256, 128, 3, 64},
  };
  for (const Row &r : rows)
  {
    // Sets the size of the buffer that generation works in, which is shared by all loads and so
    // has to be set before this one.
    d3d_genmip_reserve(r.reserve);
    std::vector<uint8_t> px = image(r.w, r.h, 31);
    std::vector<uint8_t> top = blocks_of(px, r.w, r.h, r.fmt);
    std::vector<uint8_t> file =
      make_file(genmip_opts(r.fmt, r.w, r.h, r.levels, r.kaiser), ddsx_genmip_payload(top, r.kaiser));
    TexPtr t(load(file));
    ASSERT_TRUE(t) << r.what << ": " << d3d::get_last_error();
    // The top level must arrive with the file's own bytes, without being decoded and encoded
    // again.
    EXPECT_EQ(level_bytes(t.get(), 0), top) << r.what;
    std::vector<uint8_t> img = decode(top, r.w, r.h, r.fmt);
    int w = r.w, h = r.h;
    bool half = r.reserve == 64;
    if (half)
    {
      // Half of 256x128 is 128x64. The scratch space holds four full-width rows of RGBA, one row
      // of blocks: 256 * 16 = 4096 bytes.
      std::vector<uint8_t> hi(size_t(w / 2) * (h / 2) * 4), scratch(size_t(w) * 16);
      decode_dxt5_half(hi.data(), w, h, w * 4, top.data(), scratch.data());
      img.swap(hi);
      w /= 2, h /= 2;
    }
    std::vector<std::vector<uint8_t>> chain = kernel_chain(img, w, h, r.levels, r.kaiser);
    for (int l = 1; l < r.levels; l++)
    {
      // After a half-size decode the chain begins at texture level 1, so its index lags by one.
      const std::vector<uint8_t> &lv = chain[half ? l - 1 : l];
      EXPECT_EQ(level_bytes(t.get(), l), blocks_of(lv, std::max(1, r.w >> l), std::max(1, r.h >> l), r.fmt))
        << r.what << ": level " << l;
    }
  }
  // Puts back the buffer size for the tests that run after this one.
  d3d_genmip_reserve(1024);
}

// A difference file holds the changes against another texture's top level, so the loader needs the
// base's blocks in system memory. The rows vary how many blocks change and whether both textures
// share a format.
TEST(Genmip, DifferenceTexturesRebuildFromTheirBase)
{
  // 8 by 4 blocks, 32 in all.
  const int w = 32, h = 16, N = (w / 4) * (h / 4);
  struct Row
  {
    const char *what;
    uint32_t baseFmt, fmt;
    int changed; // blocks of the texture that differ from the base
  } rows[] = {
    {"every block differs", DDSX_FMT_DXT5, DDSX_FMT_DXT5, N},
    {"some blocks differ", DDSX_FMT_DXT5, DDSX_FMT_DXT5, 7},
    {"no block differs", DDSX_FMT_DXT5, DDSX_FMT_DXT5, 0},
    {"DXT1 over a DXT5 base", DDSX_FMT_DXT5, DDSX_FMT_DXT1, 5},
    {"DXT5 over a DXT1 base", DDSX_FMT_DXT1, DDSX_FMT_DXT5, 9},
  };
  for (const Row &r : rows)
  {
    std::vector<uint8_t> basePx = image(w, h, 40), otherPx = image(w, h, 41);
    for (size_t i = 0; i < otherPx.size(); i += 4)
      otherPx[i + 2] ^= 0x55;
    std::vector<uint8_t> baseTop = blocks_of(basePx, w, h, r.baseFmt);
    DdsxMakeOptions bo = genmip_opts(r.baseFmt, w, h, 1, false);
    // Without this flag no system copy would be kept, and the difference load below would have
    // nothing to build on.
    bo.flags |= DDSX_NEED_SYS_COPY;
    TexPtr base(load(make_file(bo, ddsx_genmip_payload(baseTop, false)), 0, "base"));
    ASSERT_TRUE(base) << r.what << ": " << d3d::get_last_error();
    d3d::TexSysCopy sc = d3d::get_tex_sys_copy(base.get());
    // The copy is a header followed by the top level's blocks, 512 bytes of them for DXT5 and 256
    // for DXT1.
    ASSERT_EQ(sc.size, int(sizeof(DdsxHeader) + baseTop.size())) << r.what;
    EXPECT_EQ(((const DdsxHeader *)sc.data)->levels, 1);

    // The texture: the base's blocks in its format, with some blocks from another image.
    std::vector<uint8_t> conv = blocks_of(decode(baseTop, w, h, r.baseFmt), w, h, r.fmt);
    // With different formats an unchanged block is the base's block converted without loss: the
    // colour half is copied as it is, not encoded again.
    if (r.fmt != r.baseFmt)
    {
      int bs = r.fmt == DDSX_FMT_DXT1 ? 8 : 16, bbs = r.baseFmt == DDSX_FMT_DXT1 ? 8 : 16;
      for (int i = 0; i < N; i++)
      {
        uint8_t *c = &conv[size_t(i) * bs];
        const uint8_t *b = &baseTop[size_t(i) * bbs];
        // A DXT5 block is 8 bytes of alpha followed by 8 of colour, so the DXT1 block is its
        // second half.
        if (bs == 8)
          memcpy(c, b + 8, 8);
        else
        {
          // Both alpha endpoints are 255 and all indices 0, which makes the sixteen pixels opaque,
          // since a DXT1 base brings no alpha block.
          const uint8_t opaque[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
          memcpy(c, opaque, 8);
          memcpy(c + 8, b, 8);
        }
      }
    }
    else
      conv = baseTop;
    std::vector<uint8_t> other = blocks_of(otherPx, w, h, r.fmt), top = conv;
    int bs = r.fmt == DDSX_FMT_DXT1 ? 8 : 16;
    for (int k = 0; k < r.changed; k++)
    {
      // 5 and 32 share no factor, so the step reaches a different block each time and spreads the
      // changes: 0, 5, 10, 15, 20, 25 and 30 for seven of them.
      int i = (k * 5) % N;
      memcpy(&top[size_t(i) * bs], &other[size_t(i) * bs], size_t(bs));
    }
    DdsxMakeOptions o = genmip_opts(r.fmt, w, h, 3, false);
    o.flags |= DDSX_DIFF;
    std::vector<uint8_t> file = make_file(o, ddsx_diff_payload(baseTop, r.baseFmt, top, r.fmt, w, h, false));
    TexPtr t(load(file, 0, "diff", base.get()));
    ASSERT_TRUE(t) << r.what << ": " << d3d::get_last_error();
    EXPECT_EQ(level_bytes(t.get(), 0), top) << r.what;
    // The lower levels come from the rebuilt top level.
    std::vector<std::vector<uint8_t>> chain = kernel_chain(decode(top, w, h, r.fmt), w, h, 3, false);
    EXPECT_EQ(level_bytes(t.get(), 1), blocks_of(chain[1], w / 2, h / 2, r.fmt)) << r.what;

    // Without its base's system copy the texture fails to load.
    VxLogCapture log;
    EXPECT_EQ(load(file, 0, "orphan", nullptr), nullptr) << r.what;
    EXPECT_TRUE(log.has("can't read texdata <orphan>")) << r.what;
  }
}

// Buffer size is varied against a fixed 64x64 picture, whose top level is 16384 bytes as RGBA and
// 4096 as DXT5. A load that cannot get its top level into the buffer has to fail and leave no
// texture.
TEST(Genmip, LoadsWithoutABufferOrWithTopLevelsLargerThanItAreRefused)
{
  std::vector<uint8_t> px = image(64, 64, 50);
  struct Row
  {
    const char *what;
    int reserve;
    uint32_t fmt;
  } rows[] = {
    {"no buffer, RGBA", 0, DDSX_FMT_A8R8G8B8},
    {"no buffer, DXT5", 0, DDSX_FMT_DXT5},
    {"RGBA top level larger than the buffer", 16, DDSX_FMT_A8R8G8B8},
    {"DXT5 top level larger than the buffer", 8, DDSX_FMT_DXT5},
  };
  for (const Row &r : rows)
  {
    d3d_genmip_reserve(r.reserve);
    std::vector<uint8_t> top = r.fmt == DDSX_FMT_A8R8G8B8 ? px : blocks_of(px, 64, 64, r.fmt);
    std::vector<uint8_t> file = make_file(genmip_opts(r.fmt, 64, 64, 7, false), ddsx_genmip_payload(top, false));
    VxLogCapture log;
    EXPECT_EQ(load(file, 0, "big"), nullptr) << r.what;
    EXPECT_TRUE(log.has("can't read texdata <big>")) << r.what;
  }
  d3d_genmip_reserve(1024);
  // Also confirms that the usual size is back: a reserve of 1024 gives 16 MB plus 8 MB.
  EXPECT_EQ(genmip_buffer_size(), size_t(16 << 20) + size_t(8 << 20));
}

TEST(Genmip, BadFilterWordsAndShortStreamsFail)
{
  std::vector<uint8_t> px = image(32, 32, 51);
  // The first filter parameter is not a number. It has to be refused before coefficients are made
  // from it, or the bad value would spread into the pixels.
  std::vector<uint8_t> payload = ddsx_genmip_payload(px, true, NAN, 1.f);
  VxLogCapture log;
  EXPECT_EQ(load(make_file(genmip_opts(DDSX_FMT_A8R8G8B8, 32, 32, 6, true), payload), 0, "nan"), nullptr);
  EXPECT_TRUE(log.has("Kaiser filter parameters"));
  // The trailing word missing.
  std::vector<uint8_t> shortPayload(px);
  EXPECT_EQ(load(make_file(genmip_opts(DDSX_FMT_A8R8G8B8, 32, 32, 6, false), shortPayload), 0, "short"), nullptr);
}

TEST(Genmip, TheLockPathAlsoDeliversEveryLevel)
{
  // The routine on its own, writing through the texture's locks (deferred levels, then the
  // whole chain), as it does for textures the direct upload does not take.
  std::vector<uint8_t> px = image(32, 16, 60);
  DdsxHeader h = ddsx_make_header(genmip_opts(DDSX_FMT_A8R8G8B8, 32, 16, 6, false));
  std::vector<uint8_t> payload = ddsx_genmip_payload(px, false);
  TexPtr t(d3d::create_tex(nullptr, 32, 16, TEXFMT_A8R8G8B8, 6, "locked"));
  ASSERT_TRUE(t);
  // The writer is a global function pointer. It is put back before the result is asserted, because
  // a failed assertion returns at once and would leave the replacement in place for later tests.
  genmip_level_writer_t saved = genmip_level_writer;
  genmip_level_writer = genmip_write_level_locked;
  // The payload has no header in front; the routine gets that as a separate argument.
  InPlaceMemLoadCB crd(payload.data(), int(payload.size()));
  bool ok = genmip_load_rgba_box(t.get(), h, crd, 0, 0, 6);
  genmip_level_writer = saved;
  ASSERT_TRUE(ok);
  std::vector<std::vector<uint8_t>> want = kernel_chain(px, 32, 16, 6, false);
  for (int l = 0; l < 6; l++)
    EXPECT_EQ(level_bytes(t.get(), l), want[l]) << "level " << l;
}
