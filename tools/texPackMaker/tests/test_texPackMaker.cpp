// texPackMaker as its users run it: DDSx files, DxP2 and patch packs read back through the
// pack reader, GRP2 packs through their layout, header caches through the image loader, the
// listings, and refusals.
#include <3d/vx_dxpFormat.h>
#include <ioSys/vx_vromfsLoad.h>
#include <memory/vx_memBase.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Tests that start texPackMaker through a shell, then check its exit status and combined output
// and the bytes of the files it wrote. Arguments are quoted into one command line, and the files
// come back as byte vectors from which header fields are picked by offset. The fixture gives each
// test a temporary folder, so commands within a test can build on earlier outputs, as a patch does
// on its base pack. Expected offsets are recomputed from sizes stored in the file rather than
// fixed.
struct Result
{
  int status;
  std::string out;
};

// Single quotes keep the shell from expanding the *, ? and $ that texture names carry. A quote
// inside closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string quote(const std::string &s)
{
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Status is -1 when the pipe cannot be opened or the tool dies by a signal, so a crash also passes
// a plain "not 0" check. Reading to the end before pclose keeps the tool from blocking on a full
// pipe.
Result tool(const std::vector<std::string> &args)
{
  std::string cmd = quote(TEX_PACK_MAKER);
  for (const std::string &a : args)
    cmd += " " + quote(a);
  cmd += " 2>&1";
  Result r{-1, ""};
  FILE *p = popen(cmd.c_str(), "r");
  if (!p)
    return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
    r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// A file that cannot be opened gives an empty vector, so check the size or status before reading
// fields.
std::vector<uint8_t> bytes(const std::string &p)
{
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Reads in the host's byte order and without a bounds check: at + 4 must not exceed b.size().
uint32_t get32(const std::vector<uint8_t> &b, size_t at)
{
  uint32_t v = 0;
  memcpy(&v, b.data() + at, 4);
  return v;
}

class TexPackMakerTest : public ::testing::Test
{
protected:
  std::string dir;
  void SetUp() override
  {
    // A writable array, because mkdtemp replaces the X's in place.
    char t[] = "/tmp/texPackMaker.XXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    dir = t;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string at(const std::string &n) const { return dir + "/" + n; }
};

TEST_F(TexPackMakerTest, DdsxAndDxpPackReadBack)
{
  ASSERT_EQ(tool({"ddsx", at("a.ddsx"), "DXT1", "64x32", "3", "1000", "5"}).status, 0);
  std::vector<uint8_t> ddsx = bytes(at("a.ddsx"));
  ASSERT_EQ(ddsx.size(), 32u + 1000);
  DdsxHeader h;
  memcpy(&h, ddsx.data(), 32);
  EXPECT_EQ(h.label, DDSX_MAGIC);
  // The bytes D, X, T, 1 read as a little-endian number.
  EXPECT_EQ(h.d3dFormat, 0x31545844u);
  EXPECT_EQ(h.w, 64);
  EXPECT_EQ(h.h, 32);
  EXPECT_EQ(h.levels, 3);
  EXPECT_EQ(h.memSz, 1000u);

  // Given out of order, to show that the pack sorts by name. The last name holds an = itself, so
  // the first = cannot be taken as the end of the name.
  ASSERT_EQ(
    tool({"dxp", at("p.dxp.bin"), "wall*=" + at("a.ddsx"), "b$hq*=@ddsx:BC7 :128x128:1:77:2", "a*?m=1=@ddsx:5:8x8:1:8:3"})
      .status,
    0);
  std::vector<uint8_t> p = bytes(at("p.dxp.bin"));
  // The view starts after the first 16 bytes, and the length at offset 12 does not count them.
  // headersOffset() is relative to the view, while dataOffset counts from the start of the file.
  dxp::PackView v;
  ASSERT_EQ(v.parse(p.data() + 16, get32(p, 12)), dxp::OK);
  int bad;
  EXPECT_EQ(v.checkDataRanges(p.size(), bad), dxp::OK);
  ASSERT_EQ(v.count(), 3);
  EXPECT_STREQ(v.name(0), "a*?m=1");
  EXPECT_STREQ(v.name(1), "b$hq*");
  EXPECT_STREQ(v.name(2), "wall*");
  EXPECT_EQ(v.header(0).d3dFormat, 5u);
  // "BC7 " with its trailing space fills the four bytes; the plain 5 above is stored as a number.
  EXPECT_EQ(v.header(1).d3dFormat, 0x20374342u);
  EXPECT_EQ(0, memcmp(&ddsx[0], &p[16 + v.headersOffset() + 2 * 32], 32)); // the header as the file has it
  EXPECT_EQ(0, memcmp(ddsx.data() + 32, p.data() + v.record(2).dataOffset, 1000));

  Result l = tool({"--list", at("p.dxp.bin")});
  EXPECT_EQ(l.status, 0);
  EXPECT_NE(l.out.find("3 textures"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("wall*"), std::string::npos);
  EXPECT_NE(l.out.find("DXT1 64x32 levels=3"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("BC7  128x128"), std::string::npos) << l.out;
}

TEST_F(TexPackMakerTest, PatchPackHoldsOnlyWhatChanged)
{
  ASSERT_EQ(tool({"dxp", at("base.dxp.bin"), "a*=@ddsx:DXT1:8x8:1:32:1", "b*=@ddsx:DXT1:8x8:1:32:2"}).status, 0);
  // a* is identical and drops out. b* differs only in its last field, 2 against 9, with format and
  // sizes alike, so comparing headers would miss it.
  ASSERT_EQ(tool({"patch", at("base.dxp.bin"), at("patch.dxp.bin"), "a*=@ddsx:DXT1:8x8:1:32:1", "b*=@ddsx:DXT1:8x8:1:32:9",
                   "c*=@ddsx:DXT1:8x8:1:32:3", "a$hq*=@ddsx:DXT1:16x16:0:0:0"})
              .status,
    0);
  std::vector<uint8_t> p = bytes(at("patch.dxp.bin"));
  dxp::PackView v;
  ASSERT_EQ(v.parse(p.data() + 16, get32(p, 12)), dxp::OK);
  ASSERT_EQ(v.count(), 3);
  EXPECT_STREQ(v.name(0), "a$hq*"); // an HQ part of 0 levels: a patch that removes one
  EXPECT_EQ(v.header(0).levels, 0);
  EXPECT_STREQ(v.name(1), "b*");
  EXPECT_STREQ(v.name(2), "c*");
}

TEST_F(TexPackMakerTest, GrpPackLayout)
{
  ASSERT_EQ(tool({"grp", at("r.grp"), "one=@gen:100:1", "two=@gen:33:2"}).status, 0);
  std::vector<uint8_t> g = bytes(at("r.grp"));
  EXPECT_EQ(get32(g, 0), 0x32505247u);
  EXPECT_EQ(get32(g, 12) + 16, g.size());
  const uint32_t dirSize = get32(g, 8), entries = get32(g, 32);
  EXPECT_EQ(get32(g, 36), 2u);
  EXPECT_EQ(get32(g, 52), 2u); // one descriptor per resource
  // Entries are 12 bytes apart with the data offset 4 bytes in, hence + 4 and + 16.
  const uint32_t o1 = get32(g, entries + 4), o2 = get32(g, entries + 16);
  EXPECT_EQ(o1, (16 + dirSize + 15) / 16 * 16);
  // o1 is a multiple of 16, so 100 bytes round up to 112 and o2 is o1 + 112. The last resource
  // gets no padding.
  EXPECT_EQ(o2, (o1 + 100 + 15) / 16 * 16);
  EXPECT_EQ(g.size(), o2 + 33);
  Result l = tool({"--list", at("r.grp")});
  EXPECT_EQ(l.status, 0);
  EXPECT_NE(l.out.find("one"), std::string::npos);
  EXPECT_NE(l.out.find("size=112"), std::string::npos) << l.out; // padded to the next resource
  EXPECT_NE(l.out.find("size=33"), std::string::npos) << l.out;
}

TEST_F(TexPackMakerTest, HeaderCacheImage)
{
  fs::create_directories(at("g/res/sub"));
  ASSERT_EQ(tool({"grp", at("g/res/sub/R.grp"), "x=@gen:50:1"}).status, 0);
  ASSERT_EQ(tool({"dxp", at("g/res/t.dxp.bin"), "t*=@ddsx:DXT1:8x8:1:32:1"}).status, 0);
  std::ofstream(at("g/res/resPacks.blk"))
    << "ddsxTexPacks{\n  pack:t=\"t.dxp.bin\"\n}\ngameResPacks{\n  pack:t=\"sub/R.grp\"\n}\n";
  ASSERT_EQ(tool({"cache", at("g"), "res", at("c.vromfs.bin")}).status, 0);
  VromfsImage *img = load_vromfs_dump(at("c.vromfs.bin").c_str(), default_allocator);
  ASSERT_NE(img, nullptr);
  std::vector<std::string> names;
  for (uint64_t i = 0; i < img->dir.namesCount; i++)
    names.push_back(img->dir.names[i]);
  // Names come out in lower case and sorted, which fixes the indices 1 and 2 used below.
  EXPECT_EQ(names, (std::vector<std::string>{"res/respacks.blk", "res/sub/r.grpcache.bin", "res/t.dxp.bincache.bin"}));
  const std::vector<uint8_t> grp = bytes(at("g/res/sub/R.grp")), tex = bytes(at("g/res/t.dxp.bin"));
  const VromfsFileData &gc = img->dir.data[1], &tc = img->dir.data[2];
  // A cache entry is the pack's own beginning: 16 bytes plus the directory, whose size is at
  // offset 8 in a GRP2 pack and at 12 in a DxP2 pack.
  ASSERT_EQ(size_t(gc.size), 16 + size_t(get32(grp, 8)));
  EXPECT_EQ(0, memcmp(gc.ptr(), grp.data(), size_t(gc.size)));
  ASSERT_EQ(size_t(tc.size), 16 + size_t(get32(tex, 12)));
  EXPECT_EQ(0, memcmp(tc.ptr(), tex.data(), size_t(tc.size)));
  default_allocator->free(img);
}

TEST_F(TexPackMakerTest, Refusals)
{
  // In order: a duplicate name, a missing source, an empty name, a missing fifth field, a size
  // that is no number, a width of 70000, and a missing pack and folder.
  const std::vector<std::vector<std::string>> bad = {
    {"dxp", at("x.dxp.bin"), "a*=@ddsx:DXT1:8x8:1:32:1", "a*=@ddsx:DXT1:8x8:1:32:2"},
    {"dxp", at("x.dxp.bin"), "a*=" + at("missing.ddsx")},
    {"dxp", at("x.dxp.bin"), "=@ddsx:DXT1:8x8:1:32:1"},
    {"dxp", at("x.dxp.bin"), "a*=@ddsx:DXT1:8x8:1:32"},
    {"grp", at("x.grp"), "a=@gen:x:1"},
    {"ddsx", at("x.ddsx"), "DXT1", "70000x8", "1", "8", "1"},
    {"--list", at("missing")},
    {"cache", at("nothing"), "res", at("x.bin")},
  };
  for (const auto &args : bad)
  {
    SCOPED_TRACE(args[0] + " " + args.back());
    Result r = tool(args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("texPackMaker:"), std::string::npos) << r.out;
  }
  // Checked after the loop, since the four dxp rows share one output path.
  EXPECT_FALSE(fs::exists(at("x.dxp.bin")));
  EXPECT_FALSE(fs::exists(at("x.grp")));
  // a file that is no pack is refused by the listing with the reader's reason
  std::ofstream(at("junk")) << "DxP2junkjunk";
  Result r = tool({"--list", at("junk")});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("shorter than its header"), std::string::npos) << r.out;
}
} // namespace
