// DDSx files on disk made into textures by the built-in factory through the driver's DDSx
// loading (offscreen GL): stored and packed files read back through a read lock, BC7 data
// converted by this library's decoder, and damaged files that give no texture.
#include <3d/vx_createTex.h>
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <vxLogCapture.h>
#include <vxTempDir.h>
#include <vxTestVideo.h>

#include "ddsxWriter.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace
{

class GlEnv : public testing::Environment
{
public:
  void SetUp() override
  {
    ASSERT_TRUE(vxtest::start_test_video("video{resolution:t=\"64x48\"}", "ddsx files")) << d3d::get_last_error();
    init_texture_loaders();
  }
  void TearDown() override
  {
    d3d::unlock_main_context();
    d3d::release_driver();
  }
};
// Registered while statics are initialised, so it is in place before RUN_ALL_TESTS starts.
// googletest owns the object; the pointer only gives the call something to initialise.
testing::Environment *const env = testing::AddGlobalTestEnvironment(new GlEnv);

std::string write_file(const VxTempDir &dir, const char *name, const std::vector<uint8_t> &bytes)
{
  return dir.write(name, std::string(bytes.begin(), bytes.end()));
}

// Returns the first size bytes of a level, or an empty vector if the lock fails, so that a
// comparison fails instead of reading through null. The stride is ignored, so rows must lie
// without gaps, and size must not exceed the level.
std::vector<uint8_t> read_level(BaseTexture *t, int level, int size)
{
  void *p = nullptr;
  int stride = 0;
  std::vector<uint8_t> out;
  if (t->lockimg(&p, stride, level, TEXLOCK_READ) && p)
    out.assign((const uint8_t *)p, (const uint8_t *)p + size);
  t->unlockimg();
  return out;
}
} // namespace

TEST(DdsxFiles, TheFileFactoryLoadsEveryPackerThroughTheDriver)
{
  VxTempDir dir;
  std::vector<uint8_t> px(8 * 8 * 4);
  // There are 256 bytes and 7 is odd, so each byte value occurs exactly once and a shifted or
  // swapped byte cannot go unnoticed.
  for (size_t i = 0; i < px.size(); i++)
    px[i] = uint8_t(i * 7 + 3);
  for (int packer : {0, 1, 2, 4})
  {
    DdsxMakeOptions o;
    o.w = o.h = 8;
    // Four levels are the full chain for 8x8: 8, 4, 2 and 1.
    o.levels = 4;
    o.packer = packer;
    o.flags = DDSX_GAMMA1;
    std::vector<uint8_t> file;
    std::string err;
    ASSERT_TRUE(ddsx_write(o, ddsx_levels_from_bgra(px.data(), 8, 8, 4, o.format), file, err)) << err;
    std::string path = write_file(dir, ("t" + std::to_string(packer) + ".ddsx").c_str(), file);
    BaseTexture *t = create_texture(path.c_str(), 0, 0, false);
    ASSERT_NE(t, nullptr) << "packer " << packer << ": " << d3d::get_last_error();
    EXPECT_EQ(t->level_count(), 4);
    EXPECT_EQ(read_level(t, 0, int(px.size())), px) << "packer " << packer;
    t->destroy();
  }
}

TEST(DdsxFiles, Bc7DataIsConvertedByThisLibrarysDecoder)
{
  VxTempDir dir;
  // One BC7 mode 6 block of one colour (equal endpoints 7-bit 100, p-bits 0).
  uint8_t block[16] = {};
  int pos = 0;
  // Appends the n low bits of v, lowest first, filling each byte from its lowest bit. pos carries
  // on from one call to the next, so the order of the calls is the layout of the block.
  auto put = [&](uint32_t v, int n) {
    for (int k = 0; k < n; k++, pos++)
      if ((v >> k) & 1)
        block[pos / 8] |= uint8_t(1 << (pos % 8));
  };
  // Mode 6 is written as six zero bits and a one, which makes the first byte 0x40.
  put(1u << 6, 7);
  // Two 7-bit endpoints for each of four channels take 56 bits, up to bit 63. The p-bits and
  // indices after them stay zero from the initialiser.
  for (int c = 0; c < 4; c++)
    put(100, 7), put(100, 7);
  DdsxMakeOptions o;
  o.format = DDSX_FMT_BC7;
  o.w = o.h = 4;
  o.flags = DDSX_GAMMA1;
  std::vector<uint8_t> file;
  std::string err;
  ASSERT_TRUE(ddsx_write(o, std::vector<uint8_t>(block, block + 16), file, err)) << err;
  BaseTexture *t = create_texture(write_file(dir, "bc7.ddsx", file).c_str(), 0, 0, false);
  ASSERT_NE(t, nullptr) << d3d::get_last_error();
  // A DXT5 block has 16 bytes: the alpha part in 0 to 7 and the colour part in 8 to 15.
  std::vector<uint8_t> dxt5 = read_level(t, 0, 16);
  ASSERT_EQ(dxt5.size(), 16u);
  EXPECT_EQ(dxt5[0], 200); // alpha endpoint: 100 << 1
  EXPECT_NE(std::vector<uint8_t>(dxt5.begin() + 8, dxt5.end()), std::vector<uint8_t>(8, 0)) << "colour blocks written";
  t->destroy();
}

TEST(DdsxFiles, DamagedFilesGiveNoTexture)
{
  VxTempDir dir;
  std::vector<uint8_t> px(8 * 8 * 4, 9);
  DdsxMakeOptions o;
  o.w = o.h = 8;
  o.packer = DDSX_PACK_ZSTD;
  std::vector<uint8_t> file;
  std::string err;
  ASSERT_TRUE(ddsx_write(o, px, file, err)) << err;
  VxLogCapture log;
  // The cuts run from an empty file to one that lacks only its last byte, so even the end of the
  // packed data has to be present.
  for (size_t len : {size_t(0), size_t(20), size_t(32), file.size() / 2, file.size() - 1})
  {
    std::vector<uint8_t> cut(file.begin(), file.begin() + long(len));
    std::string path = write_file(dir, ("cut" + std::to_string(len) + ".ddsx").c_str(), cut);
    EXPECT_EQ(create_texture(path.c_str(), 0, 0, false), nullptr) << "length " << len;
  }
}
