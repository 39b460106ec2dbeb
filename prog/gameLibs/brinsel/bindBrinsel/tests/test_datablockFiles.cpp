// DataBlock files written by scripts, read back by the engine's BLK tool and by the engine:
// the text form and both byte orders of the binary form describe the same tree.
#include <vxRunCommand.h>
#include <vxTempDir.h>
#include "bind_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

using bindtest::BoundVM;

namespace
{
std::string tool_output(const std::string &file) { return vxtest::command_output(std::string(BLK_TOOL) + " " + file); }
} // namespace

TEST_F(BoundVM, ScriptSavedFilesReadByTheBlkTool)
{
  VxTempDir tmp;
  std::string dir = tmp.path();
  std::string text = dir + "/cfg.blk", little = dir + "/le.bin", big = dir + "/be.bin", edited = dir + "/edited.blk";
  ASSERT_TRUE(run("local b = DataBlock()\n"
                  "b.name = \"Kalvorn\"; b.width = 1280; b.big = 5000000000; b.scale = 1.25; b.on = false\n"
                  "b.pos = Point2(10, 20); b.dir = Point3(0, 1, 0)\n"
                  "local v = b.addBlock(\"video\"); v.vsync = 1; v.addNewBlock(\"mode\").kind = \"window\"\n"
                  "v.addNewBlock(\"mode\").kind = \"full\"\n"
                  "return b.saveToTextFile(\"" +
                  text + "\") && b.saveToBinaryFile(\"" + little +
                  "\", true) && "
                  "b.saveToBinaryFile(\"" +
                  big + "\", false)"))
    << bindtest::out();
  std::string printed = tool_output(text);
  EXPECT_NE(printed.find("name:t=\"Kalvorn\""), std::string::npos) << printed;
  EXPECT_NE(printed.find("big:i64=5000000000"), std::string::npos) << printed;
  EXPECT_NE(printed.find("kind:t=\"full\""), std::string::npos) << printed;
  EXPECT_EQ(tool_output(little), printed) << "the little-endian binary form is the same tree";
  EXPECT_EQ(tool_output(big), printed) << "and so is the big-endian one";

  // A script loads the file, changes it and saves it; the engine sees the change.
  ASSERT_TRUE(run("local b = DataBlock(\"" + text +
                  "\")\n"
                  "b.width = 1920\n"
                  "b.video.removeBlock(\"mode\")\n"
                  "b.addBlock(\"audio\").volume = 0.5\n"
                  "b.on <- true\n"
                  "b.saveToTextFile(\"" +
                  edited + "\")"));
  DataBlock back;
  ASSERT_TRUE(back.load(edited.c_str()));
  EXPECT_EQ(back.getInt("width", 0), 1920);
  EXPECT_EQ(back.getBlockByName("video")->blockCount(), 0);
  EXPECT_FLOAT_EQ(back.getBlockByName("audio")->getReal("volume", 0), 0.5f);
  EXPECT_EQ(back.paramCount(), 8) << "on <- true added a second parameter on";
  EXPECT_EQ(tool_output(edited).find("mode{"), std::string::npos);
}

// An empty root makes '#' includes resolve against the current folder.
TEST_F(BoundVM, EmptyIncludeRootIsTheCurrentFolder)
{
  VxTempDir tmp;
  std::string dir = tmp.path();
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  FILE *f = fopen("inc.blk", "wb");
  fputs("included:i=42\n", f);
  fclose(f);
  std::string main_blk = dir + "/main.blk";
  f = fopen(main_blk.c_str(), "wb");
  fputs("include \"#/inc.blk\"\nown:i=1\n", f);
  fclose(f);
  BrinselObject r = eval("datablock_set_root(\"\")\nlocal b = DataBlock(\"" + main_blk +
                         "\")\nreturn b.getInt(\"included\", -1) * 10 + b.getInt(\"own\", -1)");
  EXPECT_EQ(r.toInt(), 421) << bindtest::out();
  EXPECT_STREQ(eval("try { datablock_set_root(5) } catch (e) { return e }").getStringValue(), "Incorrect function argument");
  ASSERT_EQ(chdir(here), 0);
}
