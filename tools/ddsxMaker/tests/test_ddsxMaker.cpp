// The ddsxMaker program: a PNG written by Pillow becomes a DDSx file whose header, level table
// and top level agree with what Pillow says of the image, for every packer (unpacked through
// the engine's streams); bad arguments fail with a message.
#include "ddsxWriter.h"

#include <ioSys/vx_lzmaIo.h>
#include <ioSys/vx_memIo.h>
#include <ioSys/vx_zlibIo.h>
#include <ioSys/vx_zstdIo.h>
#include <vxRunCommand.h>
#include <vxTempDir.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <string>

namespace
{
// A 16x8 RGBA PNG from Pillow, and its pixels as Pillow reads them (B, G, R, A order).
std::string make_png(const VxTempDir &dir, std::vector<uint8_t> &bgra)
{
  std::string png = dir / "in.png", raw = dir / "in.raw";
  std::string py =
    "from PIL import Image\n"
    "im = Image.new('RGBA', (16, 8))\n"
    "im.putdata([((x * 16) & 255, (y * 32) & 255, (x * y * 7) & 255, 255 - x * 3) for y in range(8) for x in range(16)])\n"
    "im.save('" +
    png +
    "')\n"
    "r, g, b, a = Image.open('" +
    png +
    "').split()\n"
    "open('" +
    raw + "', 'wb').write(Image.merge('RGBA', (b, g, r, a)).tobytes())\n";
  dir.write("mk.py", py);
  int st = 0;
  std::string out = vxtest::command_output("/usr/bin/python3 " + (dir / "mk.py"), &st);
  EXPECT_EQ(st, 0) << out;
  std::string r = VxTempDir::read(raw);
  bgra.assign(r.begin(), r.end());
  return png;
}

std::vector<uint8_t> unpack(const DdsxHeader &h, const uint8_t *data, int size)
{
  std::vector<uint8_t> out(h.memSz);
  InPlaceMemLoadCB src(data, size);
  int packer = int(h.flags >> 29);
  if (packer == DDSX_PACK_ZSTD)
  {
    ZstdLoadCB z(src, int(h.packedSz));
    z.read(out.data(), int(out.size()));
  }
  else if (packer == DDSX_PACK_LZMA)
  {
    LzmaLoadCB z(src, int(h.packedSz));
    z.read(out.data(), int(out.size()));
  }
  else if (packer == DDSX_PACK_ZLIB)
  {
    ZlibLoadCB z(src, int(h.packedSz));
    z.read(out.data(), int(out.size()));
  }
  else
    memcpy(out.data(), data, out.size());
  return out;
}
} // namespace

TEST(DdsxMaker, PngToEveryPackerKeepsTheImageAndListsTheLevels)
{
  VxTempDir dir;
  std::vector<uint8_t> bgra;
  std::string png = make_png(dir, bgra);
  ASSERT_EQ(bgra.size(), 16u * 8 * 4);
  struct Row
  {
    const char *packer;
    int code;
  } rows[] = {{"none", 0}, {"zstd", 1}, {"lzma", 2}, {"zlib", 4}};
  for (const Row &r : rows)
  {
    std::string out = dir / (std::string(r.packer) + ".ddsx");
    int st = -1;
    std::string msg = vxtest::command_output(
      std::string(DDSX_MAKER) + " --png " + png + " --packer " + r.packer + " --quality 1,2,3 -o " + out, &st);
    ASSERT_EQ(st, 0) << msg;
    std::string file = VxTempDir::read(out);
    ASSERT_GE(file.size(), sizeof(DdsxHeader));
    DdsxHeader h;
    memcpy(&h, file.data(), sizeof(h));
    EXPECT_EQ(h.label, DDSX_MAGIC);
    EXPECT_EQ(h.d3dFormat, DDSX_FMT_A8R8G8B8);
    EXPECT_EQ(int(h.flags >> 29), r.code) << r.packer;
    EXPECT_EQ(h.w, 16);
    EXPECT_EQ(h.h, 8);
    EXPECT_EQ(h.levels, 5); // 16x8 .. 1x1
    EXPECT_EQ(h.lQmip(), 1);
    EXPECT_EQ(h.mQmip(), 2);
    EXPECT_EQ(h.uQmip(), 3);
    EXPECT_EQ(h.memSz, (16 * 8 + 8 * 4 + 4 * 2 + 2 * 1 + 1) * 4u);
    if (r.code)
    {
      EXPECT_EQ(h.packedSz, file.size() - sizeof(h));
    }
    std::vector<uint8_t> levels = unpack(h, (const uint8_t *)file.data() + sizeof(h), int(file.size() - sizeof(h)));
    EXPECT_TRUE(std::equal(bgra.begin(), bgra.end(), levels.begin())) << r.packer;

    std::string listed = vxtest::command_output(std::string(DDSX_MAKER) + " --list " + out, &st);
    EXPECT_EQ(st, 0);
    EXPECT_NE(listed.find("size: 16x8"), std::string::npos) << listed;
    EXPECT_NE(listed.find(std::string("packer: ") + r.packer), std::string::npos) << listed;
    EXPECT_NE(listed.find("    0    16x8      512"), std::string::npos) << listed;
    EXPECT_NE(listed.find("    4     1x1      4"), std::string::npos) << listed;
  }
}

TEST(DdsxMaker, ReversedCubeAndGeneratedMipFilesHaveTheirLayout)
{
  VxTempDir dir;
  std::vector<uint8_t> bgra;
  std::string png = make_png(dir, bgra);
  int st = -1;
  std::string out = dir / "cube.ddsx";
  std::string msg = vxtest::command_output(
    std::string(DDSX_MAKER) + " --png " + png + " --cube --levels 2 --reversed --format dxt5 -o " + out, &st);
  ASSERT_EQ(st, 0) << msg;
  std::string file = VxTempDir::read(out);
  DdsxHeader h;
  memcpy(&h, file.data(), sizeof(h));
  EXPECT_TRUE(h.isCube());
  EXPECT_TRUE(h.flags & DDSX_REVERSED);
  EXPECT_EQ(h.memSz, (4 * 2 * 16 + 2 * 1 * 16) * 6u); // 16x8 and 8x4 DXT5 on six faces
  EXPECT_EQ(file.size(), sizeof(h) + h.memSz);

  out = dir / "kaiser.ddsx";
  msg = vxtest::command_output(std::string(DDSX_MAKER) + " --png " + png + " --genmip kaiser -o " + out, &st);
  ASSERT_EQ(st, 0) << msg;
  file = VxTempDir::read(out);
  memcpy(&h, file.data(), sizeof(h));
  EXPECT_TRUE(h.flags & DDSX_GENMIP_KAISER);
  EXPECT_EQ(h.levels, 5);
  EXPECT_EQ(h.memSz, 16 * 8 * 4 + 12u); // the top level and three words
  float window = 0;
  memcpy(&window, file.data() + sizeof(h) + 16 * 8 * 4 + 4, 4);
  EXPECT_EQ(window, 4.f);
}

TEST(DdsxMaker, RefusesWhatItCannotWrite)
{
  VxTempDir dir;
  const std::string maker = DDSX_MAKER;
  struct Row
  {
    std::string args, says;
  } rows[] = {
    {"", "usage"},
    {"--data " + dir.write("d.bin", "abc") + " --size 4x4 -o " + (dir / "x"), "level data holds 3 bytes"},
    {"--bgra " + dir.write("b.bin", "abcd") + " --size 2x2 -o " + (dir / "x"), "does not hold 2x2"},
    {"--png /nonexistent.png -o " + (dir / "x"), "nonexistent"},
    {"--list " + dir.write("short.ddsx", "DDSx"), "shorter than a DDSx header"},
    {"--bogus", "unknown option"},
  };
  for (const Row &r : rows)
  {
    int st = 0;
    std::string msg = vxtest::command_output(maker + " " + r.args, &st);
    EXPECT_NE(st, 0) << r.args;
    EXPECT_NE(msg.find(r.says), std::string::npos) << r.args << ": " << msg;
  }
}
