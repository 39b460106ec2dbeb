// The ddsxMaker program: a PNG written by Pillow becomes a DDSx file whose header, level table
// and top level agree with what Pillow says of the image, for every packer (unpacked through
// the engine's streams); block chains of any size hold whole padded blocks; what the loader
// would refuse fails in one line and writes nothing; listings name formats, read atlases and
// say what a truncated file misses.
#include "ddsxWriter.h"

#include <ioSys/vx_lzmaIo.h>
#include <ioSys/vx_memIo.h>
#include <ioSys/vx_zlibIo.h>
#include <ioSys/vx_zstdIo.h>
#include <vxRunCommand.h>
#include <vxTempDir.h>

#include <gtest/gtest.h>

#include <fstream>
#include <stdio.h>
#include <string.h>
#include <string>

namespace
{
// A 16x8 RGBA PNG from Pillow, and its pixels as Pillow reads them (B, G, R, A order).
std::string make_png(const VxTempDir &dir, std::vector<uint8_t> &bgra)
{
  std::string png = dir / "in.png", raw = dir / "in.raw";
  // Pixel (1,1) is R 16, G 32, B 7, A 252, so the raw file holds 7, 32, 16, 252 at byte (16 + 1) *
  // 4 = 68. The paths are pasted into single-quoted Python strings and so must not hold a quote.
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
  // EXPECT and not ASSERT: gtest's ASSERT returns without a value, which does not compile in a
  // function that returns one.
  EXPECT_EQ(st, 0) << out;
  std::string r = VxTempDir::read(raw);
  bgra.assign(r.begin(), r.end());
  return png;
}

// Gives back the level data in file order, sized by memSz. The packed branches bound their stream
// by packedSz; the stored branch copies memSz bytes, so data must hold at least that many.
std::vector<uint8_t> unpack(const DdsxHeader &h, const uint8_t *data, int size)
{
  std::vector<uint8_t> out(h.memSz);
  InPlaceMemLoadCB src(data, size);
  // The packer is the top three bits of the flags, so the shift leaves a number from 0 to 7.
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

namespace
{
// A PNG of w x h from Pillow with smooth colours.
std::string make_sized_png(const VxTempDir &dir, int w, int h)
{
  // The size is part of the name, so images of different sizes can share one directory. The script
  // mk.py is overwritten by each call, which is fine as it has run by the time the call returns.
  std::string png = dir / ("in" + std::to_string(w) + "x" + std::to_string(h) + ".png");
  dir.write("mk.py", "from PIL import Image\n"
                     "w, h = " +
                       std::to_string(w) + ", " + std::to_string(h) +
                       "\n"
                       "im = Image.new('RGBA', (w, h))\n"
                       "im.putdata([(x * 255 // w, y * 255 // h, (x + y) & 255, 255) for y in range(h) for x in range(w)])\n"
                       "im.save('" +
                       png + "')\n");
  int st = 0;
  std::string out = vxtest::command_output("/usr/bin/python3 " + (dir / "mk.py"), &st);
  EXPECT_EQ(st, 0) << out;
  return png;
}

// Standard error alone of a command (its output thrown away).
std::string errors_of(const std::string &cmd, int *status)
{
  return vxtest::command_output("(" + cmd + " >/dev/null)", status);
}

// Counts a last line without a newline too: "a\n" gives 1, "a\nb" gives 2 and an empty string 0.
int lines_of(const std::string &s)
{
  int n = 0;
  for (char c : s)
    n += c == '\n';
  return n + (!s.empty() && s.back() != '\n');
}
} // namespace

// Each packer makes a file from the same image; the header is checked first, then the unpacked
// pixels, then the listing.
TEST(DdsxMaker, PngToEveryPackerKeepsTheImageAndListsTheLevels)
{
  VxTempDir dir;
  std::vector<uint8_t> bgra;
  std::string png = make_png(dir, bgra);
  ASSERT_EQ(bgra.size(), 16u * 8 * 4);
  struct Row
  {
    const char *packer;
    // The number expected in the top three bits of the header's flags.
    int code;
  } rows[] = {{"none", 0}, {"zstd", 1}, {"lzma", 2}, {"zlib", 4}};
  for (const Row &r : rows)
  {
    std::string out = dir / (std::string(r.packer) + ".ddsx");
    // Starts at a value that fails the check below, so a status left unset cannot pass for
    // success.
    int st = -1;
    // Three different quality values, so that two of them swapped in the header would show.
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
    // Without --levels the chain is full: 16x8, 8x4, 4x2, 2x1, 1x1.
    EXPECT_EQ(h.levels, 5); // 16x8 .. 1x1
    EXPECT_EQ(h.lQmip(), 1);
    EXPECT_EQ(h.mQmip(), 2);
    EXPECT_EQ(h.uQmip(), 3);
    // 171 pixels of 4 bytes, 684 in all; memSz is the unpacked size, so it is the same for each
    // packer.
    EXPECT_EQ(h.memSz, (16 * 8 + 8 * 4 + 4 * 2 + 2 * 1 + 1) * 4u);
    // For packed files the packed data must run exactly to the end of the file; the stored row
    // makes no claim about packedSz.
    if (r.code)
    {
      EXPECT_EQ(h.packedSz, file.size() - sizeof(h));
    }
    std::vector<uint8_t> levels = unpack(h, (const uint8_t *)file.data() + sizeof(h), int(file.size() - sizeof(h)));
    // Compares the first 512 bytes of the 684, which are level 0 because the file is not reversed.
    // The smaller levels are not compared here.
    EXPECT_TRUE(std::equal(bgra.begin(), bgra.end(), levels.begin())) << r.packer;

    std::string listed = vxtest::command_output(std::string(DDSX_MAKER) + " --list " + out, &st);
    EXPECT_EQ(st, 0);
    EXPECT_NE(listed.find("size: 16x8"), std::string::npos) << listed;
    EXPECT_NE(listed.find(std::string("packer: ") + r.packer), std::string::npos) << listed;
    // The spaces are part of the match, as they are the listing's columns; 512 is 16 * 8 pixels of
    // 4 bytes. A change of column widths in the listing has to be made here too.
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
  // a cube's faces are square
  std::string out = dir / "cube.ddsx", square = make_sized_png(dir, 16, 16);
  // One PNG is enough for the cube; the size check below expects room for six faces.
  std::string msg = vxtest::command_output(
    std::string(DDSX_MAKER) + " --png " + square + " --cube --levels 2 --reversed --format dxt5 -o " + out, &st);
  ASSERT_EQ(st, 0) << msg;
  std::string file = VxTempDir::read(out);
  DdsxHeader h;
  memcpy(&h, file.data(), sizeof(h));
  EXPECT_TRUE(h.isCube());
  EXPECT_TRUE(h.flags & DDSX_REVERSED);
  // A DXT5 block takes 16 bytes for 4x4 pixels, so a face is 256 + 64 = 320 bytes and the cube
  // 1920.
  EXPECT_EQ(h.memSz, (4 * 4 * 16 + 2 * 2 * 16) * 6u); // 16x16 and 8x8 DXT5 on six faces
  // No packer was asked for, so the data is stored as it is and the file is the header plus memSz.
  EXPECT_EQ(file.size(), sizeof(h) + h.memSz);

  out = dir / "kaiser.ddsx";
  msg = vxtest::command_output(std::string(DDSX_MAKER) + " --png " + png + " --genmip kaiser -o " + out, &st);
  ASSERT_EQ(st, 0) << msg;
  file = VxTempDir::read(out);
  memcpy(&h, file.data(), sizeof(h));
  EXPECT_TRUE(h.flags & DDSX_GENMIP_KAISER);
  // The header counts the levels the texture gets, though the file stores just the top one.
  EXPECT_EQ(h.levels, 5);
  EXPECT_EQ(h.memSz, 16 * 8 * 4 + 12u); // the top level and three words
  float window = 0;
  // The window is the second of the three words, hence the extra 4 bytes: 32 of header, 512 of
  // pixels and 4 for the first word put it at byte 548.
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
    // Starts at 0 so that a status left unset fails the check for a non-zero one.
    int st = 0;
    std::string msg = vxtest::command_output(maker + " " + r.args, &st);
    EXPECT_NE(st, 0) << r.args;
    EXPECT_NE(msg.find(r.says), std::string::npos) << r.args << ": " << msg;
  }
}

TEST(DdsxMaker, BlockFormatChainsOfAnySizeHoldWholePaddedBlocks)
{
  VxTempDir dir;
  struct Row
  {
    int w, h;
    const char *format;
    int blockBytes;
  } rows[] = {{320, 240, "dxt1", 8}, {1024, 768, "dxt5", 16}, {30, 18, "dxt1", 8}, {6, 6, "dxt5", 16}};
  for (const Row &r : rows)
  {
    std::string png = make_sized_png(dir, r.w, r.h), out = dir / "chain.ddsx";
    int st = -1;
    std::string msg =
      vxtest::command_output(std::string(DDSX_MAKER) + " --png " + png + " --format " + r.format + " -o " + out, &st);
    ASSERT_EQ(st, 0) << r.w << "x" << r.h << " " << r.format << ": " << msg;
    // Each level of the truncating chain, rounded up to whole 4x4 blocks.
    int levels = 0;
    uint64_t bytes = 0;
    // The test for 1x1 comes after the count, so that last level is included. A side that reaches
    // 1 stays there while the other goes on, as in 320x240, which ends with 2x1 and 1x1. For 30x18
    // in DXT1 the levels take 40, 12, 2, 1 and 1 blocks: 56 blocks, 448 bytes.
    for (int lw = r.w, lh = r.h;; lw = lw > 1 ? lw / 2 : 1, lh = lh > 1 ? lh / 2 : 1)
    {
      bytes += uint64_t((lw + 3) / 4) * ((lh + 3) / 4) * r.blockBytes;
      levels++;
      if (lw == 1 && lh == 1)
        break;
    }
    std::string file = VxTempDir::read(out);
    DdsxHeader h;
    ASSERT_GE(file.size(), sizeof(h));
    memcpy(&h, file.data(), sizeof(h));
    EXPECT_EQ(h.levels, levels) << r.w << "x" << r.h;
    EXPECT_EQ(h.memSz, bytes) << r.w << "x" << r.h;
    EXPECT_EQ(file.size(), sizeof(h) + bytes) << r.w << "x" << r.h;
    msg = vxtest::command_output(std::string(DDSX_MAKER) + " --list " + out, &st);
    EXPECT_EQ(st, 0) << msg;
    // The listing reports absent bytes with this word, so its absence means that the tool's own
    // level sizes agree with the file.
    EXPECT_EQ(msg.find("missing"), std::string::npos) << msg;
  }
}

TEST(DdsxMaker, RefusesWhatTheLoaderWouldRefuseInOneLine)
{
  VxTempDir dir;
  // One output path serves every row, so a file left by any of them would be seen by the check at
  // the end of the loop.
  std::string png = make_sized_png(dir, 16, 8), out = dir / "refused.ddsx";
  // 16 bytes: exactly one 4x4 level at one byte a pixel.
  dir.write("l8.bin", std::string(4 * 4, 'x'));
  // A complete command that would work by itself, so the option each row appends is what gets
  // refused. Options that need raw data build their own command.
  const std::string base = std::string(DDSX_MAKER) + " --png " + png + " -o " + out + " ";
  struct Row
  {
    std::string args, says;
  } rows[] = {
    {base + "--format bogus", "not a texture format"},
    {base + "--format 1234", "not a texture format"},
    {base + "--format a8", "cannot load A8"},
    {base + "--format l8", "other formats come with --data"},
    {base + "--packer oodle", "--packer oodle"},
    {base + "--packer 3", "--packer 3"},
    {base + "--packer 8", "--packer 8"},
    {base + "--packer lz4", "--packer lz4"},
    {base + "--levels 100", "has 5 levels"},
    {base + "--levels 0", "--levels 0"},
    {base + "--levels abc", "--levels abc"},
    {base + "--quality 16,0,0", "--quality"},
    {base + "--quality 1,2", "--quality"},
    {base + "--addr 7,1", "--addr"},
    {base + "--hq-part-levels 6", "--hq-part-levels 6"},
    {base + "--genmip lanczos", "--genmip"},
    {base + "--flags zz", "--flags"},
    {base + "--bogus", "unknown option --bogus"},
    {base + "--cube", "16x8 is not"},
    {std::string(DDSX_MAKER) + " --data " + (dir / "l8.bin") + " --size 4x0 --format l8 -o " + out, "--size"},
    {std::string(DDSX_MAKER) + " --data " + (dir / "l8.bin") + " --size 4x4 --format l8 --levels 4 -o " + out,
      "has 3 levels"},
  };
  for (const Row &r : rows)
  {
    int st = 0;
    // Only standard error is taken, so that ordinary output cannot upset the line count.
    std::string msg = errors_of(r.args, &st);
    EXPECT_NE(st, 0) << r.args;
    EXPECT_EQ(lines_of(msg), 1) << r.args << ": " << msg;
    EXPECT_NE(msg.find(r.says), std::string::npos) << r.args << ": " << msg;
    // Opening for reading creates nothing, so this finds a file only if the refused command left
    // one.
    EXPECT_FALSE(std::ifstream(out).good()) << r.args;
  }
  // What the loader takes still goes through.
  int st = -1;
  // The same l8.bin as in the refused rows above, so there it was the size and the level count
  // that failed and not the data.
  std::string msg = vxtest::command_output(
    std::string(DDSX_MAKER) + " --data " + (dir / "l8.bin") + " --size 4x4 --format l8 --packer 6 -o " + out, &st);
  EXPECT_EQ(st, 0) << msg;
}

TEST(DdsxMaker, ListsAtlasesTruncatedFilesAndFormatsByName)
{
  VxTempDir dir;
  std::string png = make_sized_png(dir, 16, 8);
  // One picture and a stripe of two make the 3 atlas pictures expected below.
  dir.write("atlas.blk", "tex{\nwd:r=16\nht:r=8\npic{\nname:t=\"Left\"\nleft:r=0\ntop:r=0\nwd:r=8\nht:r=8\n}\n"
                         "stripe{\ncount:i=2\nprefix:t=\"s\"\nleft:r=8\ntop:r=0\nwd:r=4\nht:r=4\n}\n}\n");
  int st = -1;
  std::string msg = vxtest::command_output(
    std::string(DDSX_MAKER) + " --png " + png + " --ta-bin " + (dir / "atlas.blk") + " -o " + (dir / "ui.ta.bin"), &st);
  ASSERT_EQ(st, 0) << msg;
  msg = vxtest::command_output(std::string(DDSX_MAKER) + " --list " + (dir / "ui.ta.bin"), &st);
  EXPECT_EQ(st, 0) << msg;
  // The size and the 1x1 level come from the texture, so finding them shows that the listing got
  // past the description to the DDSx data behind it.
  for (const char *says : {"picture \"Left\"", "stripe \"s\" of 2", "atlas pictures: 3", "format: A8R8G8B8 (21)",
         "size: 16x8", "    4     1x1      4"})
    EXPECT_NE(msg.find(says), std::string::npos) << says << " in " << msg;

  // Files cut short, stored and packed: listed, then the missing bytes said, status 1.
  for (const char *packer : {"none", "zlib"})
  {
    std::string whole = dir / "whole.ddsx";
    msg = vxtest::command_output(std::string(DDSX_MAKER) + " --png " + png + " --packer " + packer + " -o " + whole, &st);
    ASSERT_EQ(st, 0) << msg;
    std::string file = VxTempDir::read(whole);
    // The 10 bytes come off the end, so the header stays whole and the size can still be listed.
    // For the zlib file they are packed bytes, and the count in the message is of those.
    std::string cut = dir.write("cut.ddsx", file.substr(0, file.size() - 10));
    msg = vxtest::command_output(std::string(DDSX_MAKER) + " --list " + cut, &st);
    // Exactly 1 and not just non-zero, so a crash with another status does not pass.
    EXPECT_EQ(st, 1) << packer << ": " << msg;
    EXPECT_NE(msg.find("size: 16x8"), std::string::npos) << msg;
    EXPECT_NE(msg.find("10 of its"), std::string::npos) << packer << ": " << msg;
  }

  // Formats by name, known or not; an array's file holds one slice and lists whole.
  struct Row
  {
    uint32_t format;
    // 0 leaves the bits to be derived from the format, which is done for the block formats here;
    // the other rows state them.
    int bits;
    uint32_t flags;
    int depth;
    const char *says;
  } rows[] = {
    {50, 8, 0, 0, "format: L8 (50)\n"},
    {DDSX_FMT_DXT1, 0, 0, 0, "format: DXT1\n"},
    {ddsx_fourcc('A', 'T', 'I', '2'), 0, 0, 0, "format: ATI2\n"},
    {28, 8, 0, 0, "format: A8 (28), which the engine cannot load"},
    {12345, 32, 0, 0, "format: unknown (12345), which the engine cannot load"},
    {ddsx_fourcc('Q', 'Q', 'Q', 'Q'), 32, 0, 0, "format: unknown 'QQQQ'"},
    {21, 32, DDSX_ARRAY, 3, "kind: array"},
  };
  for (const Row &r : rows)
  {
    DdsxMakeOptions o;
    o.format = r.format, o.w = 8, o.h = 8, o.levels = 1, o.bitsPerPixel = r.bits, o.flags = r.flags, o.depth = r.depth;
    std::vector<uint8_t> file;
    std::string err;
    // The level size comes from the same header the options make, so the zeroed buffer fits each
    // format. It is one level of one slice, for the array of depth 3 too.
    ASSERT_TRUE(ddsx_write(o, std::vector<uint8_t>(ddsx_make_header(o).getLevelSize(0)), file, err)) << err;
    std::string path = dir.write("fmt.ddsx", std::string(file.begin(), file.end()));
    msg = vxtest::command_output(std::string(DDSX_MAKER) + " --list " + path, &st);
    // A format the engine cannot load is still listed with status 0; the remark in the text is the
    // only sign of it.
    EXPECT_EQ(st, 0) << msg;
    EXPECT_NE(msg.find(r.says), std::string::npos) << r.says << " in " << msg;
  }
}
