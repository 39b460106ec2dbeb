// The fontMaker program: writing each version from DejaVu faces, listing what it wrote through
// the engine's parser, and refusing bad arguments and damaged files.
#include <vxTempDir.h>

#include "fontMaker.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>

namespace
{
// Drives the built fontMaker program through a shell in a temporary directory and judges it by
// exit status and printed text, so a written file is checked by listing it again. Only the range
// parser is called directly. The tests need the two DejaVu faces at these paths.
const std::string sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Merges stderr into the output so refusals can be matched too. Returns the exit status, or -1
// when the program could not be started or was ended by a signal. Arguments pass through the shell
// without added quoting.
int run(const std::string &args, std::string &out)
{
  std::string cmd = std::string(FONT_MAKER) + " " + args + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  out.clear();
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0)
    out.append(buf, n);
  // pclose gives a wait status, which has to be decoded before it is an exit code.
  int rc = p ? pclose(p) : -1;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}
} // namespace

TEST(FontMakerTool, WritesAndListsEachVersion)
{
  VxTempDir dir;
  struct Case
  {
    int version;
    const char *magic;
    bool dyn;
  } cases[] = {{5, "VFB version 5", false}, {6, "VFB version 6", true}, {7, "VFz version 7", true}};
  // Version 5 runs without dynamic glyphs, because font_make refuses them there.
  for (const Case &c : cases)
  {
    std::string file = dir / ("f" + std::to_string(c.version) + ".bin"), out;
    // Ranges are joined by a colon here, since a comma would end the font field.
    std::string font = "--font name=ui,face=" + sans + ",px=15,chars=32-126:0xA0-0xFF" +
                       std::string(c.dyn ? ",dyn=0x400-0x45F,dynface=DejaVuSans.ttf" : "");
    ASSERT_EQ(run("make -o " + file + " -v " + std::to_string(c.version) + " " + font + " --font name=mono,face=" + mono +
                    ",px=11,chars=48-57",
                out),
      0)
      << out;
    ASSERT_EQ(run("list " + file, out), 0) << out;
    EXPECT_NE(out.find(c.magic), std::string::npos) << out;
    // One texture for two fonts shows that they share the packer.
    EXPECT_NE(out.find("2 font(s), 1 texture(s)"), std::string::npos) << out;
    EXPECT_NE(out.find("font #0 \"ui\": fontHt=15"), std::string::npos) << out;
    EXPECT_NE(out.find("font #1 \"mono\": fontHt=11"), std::string::npos) << out;
    // One span covers the page, although 0x7F to 0x9F were not asked for.
    EXPECT_NE(out.find("page 00: codes 0020-00FF"), std::string::npos) << out;
    // Comparing with c.dyn also checks that version 5 lists no group.
    EXPECT_EQ(out.find("dynamic group 0: face \"DejaVuSans.ttf\" pixelHt=15") != std::string::npos, c.dyn) << out;
    EXPECT_EQ(out.find("page 04: codes 0400-045F") != std::string::npos, c.dyn) << out;
    EXPECT_NE(out.find("format L8 (50)"), std::string::npos) << out; // 8-bit DDSx
  }
}

TEST(FontMakerTool, ListsEachDynamicGroupUnderTheFontsThatUseIt)
{
  VxTempDir dir;
  std::string file = dir / "groups.bin", out;
  // The first dynamic range holds 96 codes. The second holds 25, of which 24 have a glyph, and
  // those are the counts expected below.
  ASSERT_EQ(run("make -o " + file + " --font name=ui,face=" + sans +
                  ",px=15,chars=65-70,dyn=0x400-0x45F,dynface=DejaVuSans.ttf --font name=mono,face=" + mono +
                  ",px=11,chars=48-57,dyn=0x391-0x3A9,dynface=DejaVuSansMono.ttf", // 0x3A2 has no letter
              out),
    0)
    << out;
  ASSERT_EQ(run("list " + file, out), 0) << out;
  const size_t font0 = out.find("font #0 \"ui\""), font1 = out.find("font #1 \"mono\""), tex = out.find("texture 0");
  const size_t group0 = out.find("dynamic group 0: face \"DejaVuSans.ttf\" pixelHt=15 flags=0, 96 glyph(s)");
  const size_t group1 = out.find("dynamic group 1: face \"DejaVuSansMono.ttf\" pixelHt=11 flags=0, 24 glyph(s)");
  ASSERT_NE(group0, std::string::npos) << out;
  ASSERT_NE(group1, std::string::npos) << out;
  // Each group must stand between its own font's line and whatever follows that font.
  EXPECT_TRUE(font0 < group0 && group0 < font1 && font1 < group1 && group1 < tex) << out;
  // Searching from the first font finds the earliest mention, so a group 1 line wrongly printed
  // under font 0 would be caught.
  EXPECT_EQ(out.find("dynamic group 1", font0), group1) << "group 1 is not the first font's: " << out;
  EXPECT_EQ(out.find("dynamic group 0", font1), std::string::npos) << "group 0 is not the second font's: " << out;
}

TEST(FontMakerTool, RefusesBadArgumentsAndDamagedFiles)
{
  VxTempDir dir;
  std::string out;
  struct Case
  {
    std::string args;
    const char *says;
  } cases[] = {
    {"", "usage"},
    {"make -o " + (dir / "x.bin"), "no fonts"},
    {"make -o " + (dir / "x.bin") + " --font name=a,px=12", "a font needs name, face and px"},
    {"make -o " + (dir / "x.bin") + " --font name=a,face=" + sans + ",px=12,colour=red", "bad font field"},
    {"make -o " + (dir / "x.bin") + " -v 5 --font name=a,face=" + sans + ",px=12,dyn=0x400-0x401",
      "dynamic glyphs need version 6 or 7"},
    {"make -o " + (dir / "x.bin") + " --font name=a,face=/nonexistent.ttf,px=12", "cannot open /nonexistent.ttf"},
    {"make -o " + (dir / "x.bin") + " -v 9 --font name=a,face=" + sans + ",px=12", "version must be 5, 6 or 7"},
    {"list " + (dir / "none.bin"), "cannot read"},
    {"make -o " + (dir / "x.bin") + " -v seven --font name=a,face=" + sans + ",px=12", "-v seven"},
    {"make -o " + (dir / "x.bin") + " --tex-pack lz4 --font name=a,face=" + sans + ",px=12", "--tex-pack lz4"},
    {"make -o " + (dir / "x.bin") + " --tex-size big --font name=a,face=" + sans + ",px=12", "--tex-size big"},
    {"make -o " + (dir / "x.bin") + " --bogus 1", "unknown option --bogus"},
    {"make --font name=a,face=" + sans + ",px=12", "needs -o"},
    {"remake", "unknown command remake"},
  };
  // Only a non-zero status is required, since command line refusals exit with 2 and failures in
  // font_make or reading with 1.
  for (const Case &c : cases)
  {
    EXPECT_NE(run(c.args, out), 0) << c.args;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
  }
  std::string file = dir / "cut.bin";
  ASSERT_EQ(run("make -o " + file + " --font name=a,face=" + sans + ",px=12,chars=65-70", out), 0) << out;
  // The file was written successfully first, so the cut is what makes the listing fail.
  ASSERT_EQ(truncate(file.c_str(), 700), 0);
  // Status 1 with the file's name is the parser's refusal, as opposed to 2 for a wrong command
  // line.
  EXPECT_EQ(run("list " + file, out), 1);
  EXPECT_NE(out.find("cut.bin: "), std::string::npos) << out;
}

TEST(FontMakerRanges, Parse)
{
  std::vector<FontMakeRange> r;
  // Mixes both separators, decimal and hexadecimal, and a single code that must come back as both
  // ends of its range.
  ASSERT_TRUE(parse_ranges("32-126:0xA0-0xFF,0x410", r));
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].first, 0xA0u);
  EXPECT_EQ(r[2].last, 0x410u);
  // In order: no number, reversed ends, a missing end, a code above 0xFFFF, and trailing text.
  for (const char *bad : {"x", "5-3", "1-", "0x10000", "12z"})
    EXPECT_FALSE(parse_ranges(bad, r)) << bad;
}
