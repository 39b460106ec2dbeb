// ddsxMaker --ta-bin: the atlas file holds the magic, the description's length, the description
// (read back by the engine's data-block reader to the same block) and then exactly the DDSx
// file the same options make alone; bad descriptions fail with a message and write nothing.
#include "taBinWriter.h"

#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>
#include <vxRunCommand.h>
#include <vxTempDir.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <string>
#include <sys/wait.h>

namespace
{
// Copies the bytes because the offset need not be aligned for a 32-bit read. The result is in the
// machine's byte order, and the string must hold 4 bytes from at.
uint32_t u32_at(const std::string &s, size_t at)
{
  uint32_t v = 0;
  memcpy(&v, s.data() + at, 4);
  return v;
}
} // namespace

TEST(TaBin, TheAtlasHoldsItsDescriptionThenTheTexture)
{
  VxTempDir dir;
  std::string px;
  // 32 bytes for 4x2 pixels. The values step by 9 and wrap at 256, so no two are equal and a
  // shifted or reordered texture would show.
  for (int i = 0; i < 4 * 2 * 4; i++)
    px.push_back(char(i * 9 + 1));
  dir.write("px.raw", px);
  const char *desc = "tex{\nwd:r=4\nht:r=2\npic{\nname:t=\"Left\"\nleft:r=0\ntop:r=0\nwd:r=2\nht:r=2\n}\n"
                     "stripe{\ncount:i=2\nprefix:t=\"s\"\nleft:r=0\ntop:r=0\nwd:r=1\nht:r=1\n}\n}\n";
  dir.write("desc.blk", desc);
  // Both runs share this command, so --ta-bin is the only option that differs and the textures can
  // be compared byte for byte.
  std::string base = std::string(DDSX_MAKER) + " --bgra " + (dir / "px.raw") + " --size 4x2 --levels 1";
  int st = 0;
  std::string out = vxtest::command_output(base + " -o " + (dir / "plain.ddsx"), &st);
  ASSERT_EQ(st, 0) << out;
  out = vxtest::command_output(base + " --ta-bin " + (dir / "desc.blk") + " -o " + (dir / "a.ta.bin"), &st);
  ASSERT_EQ(st, 0) << out;

  std::string ddsx = VxTempDir::read(dir / "plain.ddsx"), atlas = VxTempDir::read(dir / "a.ta.bin");
  ASSERT_GT(atlas.size(), 8u);
  // The length 4 is needed because the magic begins with a zero byte, where a plain C string would
  // end.
  EXPECT_EQ(atlas.substr(0, 4), std::string("\x00\x54\x41\x2E", 4));
  uint32_t len = u32_at(atlas, 4);
  // Must stop the test on failure: with a wrong length, substr below could start past the end and
  // throw.
  ASSERT_EQ(atlas.size(), 8 + len + ddsx.size());
  EXPECT_EQ(atlas.substr(8 + len), ddsx) << "the texture follows the description unchanged";

  DataBlock expected, got;
  ASSERT_TRUE(expected.loadFromText(desc, int(strlen(desc)), "desc.blk"));
  // The reader is given the description's bytes alone, so it cannot run on into the texture.
  InPlaceMemLoadCB crd(atlas.data() + 8, int(len));
  ASSERT_TRUE(got.loadFromStream(crd, "a.ta.bin"));
  EXPECT_EQ(crd.tell(), int(len)) << "the description ends where its length says";
  EXPECT_TRUE(got.isEqual(&expected));
  const DataBlock *tex = got.getBlockByName("tex");
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->blockCount(), 2);
  EXPECT_STREQ(tex->getBlock(0)->getStr("name", ""), "Left");
}

TEST(TaBin, BadDescriptionsFailAndWriteNothing)
{
  VxTempDir dir;
  // 16 bytes fill a 2x2 BGRA image exactly, so the description is the only thing wrong in these
  // runs.
  dir.write("px.raw", std::string(16, '\x7f'));
  // The block is never closed, which makes the text unparsable.
  dir.write("bad.blk", "tex{ wd:r=4 ");
  struct Row
  {
    const char *what, *desc, *message;
  } rows[] = {
    {"missing file", "none.blk", "cannot read"},
    {"unparsable text", "bad.blk", "cannot parse the atlas description"},
  };
  for (const Row &r : rows)
  {
    int st = 0;
    std::string out = vxtest::command_output(std::string(DDSX_MAKER) + " --bgra " + (dir / "px.raw") +
                                               " --size 2x2 --ta-bin " + (dir / r.desc) + " -o " + (dir / "x.ta.bin"),
      &st);
    EXPECT_EQ(st, 1) << r.what << ": " << out;
    EXPECT_NE(out.find(r.message), std::string::npos) << r.what << ": " << out;
    EXPECT_FALSE(std::ifstream(dir / "x.ta.bin").good()) << r.what;
  }

  std::vector<uint8_t> file;
  std::string err;
  // 40 bytes pass the minimum length, so it is the comparison with the DDSx label that refuses
  // them.
  EXPECT_FALSE(ta_bin_write(DataBlock(), std::vector<uint8_t>(40, 0), file, err)) << "texture data that is not DDSx";
  EXPECT_NE(err.find("not DDSx"), std::string::npos) << err;
}
