// Loading BLK files by name: the four candidate names, empty and missing files with their
// messages, the file notifier, and ".patch" files inside mounted images.
#include "blkioTestUtil.h"

#include "fatalToStderr.h"

#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_vromfs.h>

using namespace blktest;

namespace
{
// Each test runs with the working directory moved into the fixture's directory and the empty base
// path registered, so short relative names reach both written files and mounted images. The images
// live until TearDown, which undoes the setup in reverse.
class BlkLoad : public BlkTest
{
protected:
  char oldCwd[4096] = {};
  std::vector<VromfsImage *> images;
  // Holds what add_base_path returned, so TearDown removes the empty base path only if this
  // fixture added it.
  bool addedBase = false;

  void SetUp() override
  {
    BlkTest::SetUp();
    ASSERT_TRUE(getcwd(oldCwd, sizeof(oldCwd)));
    ASSERT_EQ(chdir(dir.c_str()), 0); // image names are relative and lower case
    addedBase = add_base_path("");    // relative names are found along the base paths
  }
  void TearDown() override
  {
    // Each image is taken out of the mounted set before its memory is freed, so no lookup can
    // reach a freed image.
    for (VromfsImage *img : images)
    {
      remove_vromfs(img);
      free_vromfs_single_file(img);
    }
    if (addedBase)
      remove_base_path("");
    EXPECT_EQ(chdir(oldCwd), 0);
    BlkTest::TearDown();
  }
  void mount(const char *name, const std::string &data)
  {
    VromfsImage *img = vromfs_single_file_from_mem(default_allocator, data.data(), int(data.size()), name, true);
    add_vromfs(img);
    images.push_back(img);
  }
};

TEST_F(BlkLoad, CandidateNamesInOrder)
{
  writeFile("settings.blk", "which:t=blk\n");
  DataBlock b;
  ASSERT_TRUE(b.load("settings"));
  EXPECT_STREQ(b.getStr("which", nullptr), "blk");
  EXPECT_STREQ(b.sourceFileName(), "settings.blk");

  // Now both "settings" and "settings.blk" exist, and the bare name wins because it is tried
  // first.
  writeFile("settings", "which:t=bare\n");
  ASSERT_TRUE(b.load("settings"));
  EXPECT_STREQ(b.getStr("which", nullptr), "bare");

  // "cfg" exists only as "cfg.bin" and "x" only as "x.blk.bin", so these loads reach the third and
  // fourth candidates.
  DataBlock bin;
  bin.addStr("which", "bin");
  ASSERT_TRUE(bin.saveToBinaryFile("cfg.bin"));
  ASSERT_TRUE(b.load("cfg"));
  EXPECT_STREQ(b.getStr("which", nullptr), "bin");
  ASSERT_TRUE(bin.saveToBinaryFile("x.blk.bin"));
  ASSERT_TRUE(b.load("x"));
  EXPECT_STREQ(b.sourceFileName(), "x.blk.bin");
}

TEST_F(BlkLoad, EmptyFileIsAnEmptyValidBlock)
{
  writeFile("empty.blk", "");
  DataBlock b;
  // The old parameter shows that loading an empty file still clears the block.
  b.addInt("old", 1);
  EXPECT_TRUE(b.load("empty.blk"));
  EXPECT_TRUE(b.isValid());
  EXPECT_EQ(b.paramCount(), 0);
}

TEST_F(BlkLoad, MissingAndInvalidNames)
{
  DataBlock b;
  // A failed load must drop the earlier content too, not keep it beside the invalid state.
  b.addInt("old", 1);
  EXPECT_FALSE(b.load("nothing"));
  EXPECT_FALSE(b.isValid());
  EXPECT_EQ(b.paramCount(), 0);
  EXPECT_TRUE(logged("Unable to load BLK from files \"nothing\", \"nothing.blk\", \"nothing.bin\", \"nothing.blk.bin\""));
  EXPECT_TRUE(logged("BLK not found: 'nothing'"));
  EXPECT_EQ(captured().size(), 2u) << logText();

  captured().clear();
  EXPECT_FALSE(b.load(""));
  EXPECT_TRUE(logged("invalid BLK filename: ''"));
  EXPECT_FALSE(b.load(nullptr));

  captured().clear();
  DataBlock q;
  q.setQuiet(true);
  EXPECT_FALSE(q.load("nothing"));
  EXPECT_TRUE(captured().empty());

  writeFile("bad.blk", "a:i=oops\n");
  captured().clear();
  EXPECT_FALSE(b.load("bad"));
  // The message carries the candidate that was opened, "bad.blk", not the requested "bad".
  EXPECT_TRUE(logged("invalid int value in line 1 of 'bad.blk': 'oops'")) << logText();
}

TEST_F(BlkLoad, PatchInMountedImageEditsTheTree)
{
  writeFile("cfg/a.blk", "v:i=1\nw:i=2\nsub{x:i=3;}\n");
  // The patch is matched to the resolved name: "cfg/a" opens "cfg/a.blk", which leads to
  // "cfg/a.blk.patch".
  mount("cfg/a.blk.patch", "\"@override:v\":i=10\n\"@delete:w\":i=0\n\"@override:sub\"{y:i=4;}\n");
  DataBlock b;
  ASSERT_TRUE(b.load("cfg/a")) << logText();
  EXPECT_EQ(b.getInt("v", 0), 10);
  // The default -1 comes back only if w is gone. A kept w would give 2, and one merely overwritten
  // by the patch would give 0.
  EXPECT_EQ(b.getInt("w", -1), -1);
  EXPECT_EQ(b.getBlockByName("sub")->getInt("y", 0), 4);
  EXPECT_TRUE(logged("patched BLK after loading with: cfg/a.blk.patch"));
}

TEST_F(BlkLoad, FileAndPatchBothInsideImages)
{
  mount("gui/style.blk", "color:c=1,2,3\n");
  // A patch line without a directive simply adds its parameter.
  mount("gui/style.blk.patch", "extra:b=yes\n");
  DataBlock b;
  ASSERT_TRUE(b.load("gui/style.blk")) << logText();
  EXPECT_EQ(b.getE3dcolor("color", E3DCOLOR()).u, E3DCOLOR(1, 2, 3).u);
  EXPECT_TRUE(b.getBool("extra", false));
}

TEST_F(BlkLoad, PatchOnDiskIsIgnored)
{
  writeFile("cfg/b.blk", "v:i=1\n");
  // This text would turn v into 10 if it were applied; v stays 1 because the patch is a plain file
  // and not a mounted image.
  writeFile("cfg/b.blk.patch", "\"@override:v\":i=10\n");
  DataBlock b;
  ASSERT_TRUE(b.load("cfg/b"));
  EXPECT_EQ(b.getInt("v", 0), 1);
}

TEST_F(BlkLoad, BrokenPatchLeavesWhatItDidAndFails)
{
  writeFile("cfg/c.blk", "v:i=1\n");
  mount("cfg/c.blk.patch", "\"@override:v\":i=5\nbroken:q=1\nnever:i=1\n");
  DataBlock b;
  EXPECT_FALSE(b.load("cfg/c"));
  EXPECT_FALSE(b.isValid());
  EXPECT_EQ(b.getInt("v", 0), 5);
  EXPECT_EQ(b.getInt("never", 0), 0);
  EXPECT_TRUE(logged("BLK error '.patch',2: unknown type")) << logText();
  EXPECT_TRUE(logged("failed to patch BLK after loading with: cfg/c.blk.patch"));
}

TEST_F(BlkLoad, NotifierAndConstructor)
{
  struct Notify : DataBlock::IFileNotify
  {
    std::vector<std::string> names;
    void onFileLoaded(const char *f) override { names.push_back(f); }
  } n;
  DataBlock::setFileNotify(&n);
  writeFile("k.blk", "v:i=3\n");
  DataBlock b("k");
  // The hook is a static pointer to a local object, so it is cleared before the ASSERT below can
  // leave the test early.
  DataBlock::setFileNotify(nullptr);
  EXPECT_TRUE(b.isValid());
  EXPECT_EQ(b.getInt("v", 0), 3);
  ASSERT_EQ(n.names.size(), 1u);
  // One load of "k" reports one name, the one that opened; the candidate "k" that was tried first
  // is not reported.
  EXPECT_EQ(n.names[0], "k.blk");
}

TEST_F(BlkLoad, FatalWhenFileMissingSwitchIsOn)
{
  DataBlock::fatalOnFileMissing = true;
  // The block runs in a child process, so the hook and handler changes do not reach the other
  // tests. The pattern is matched against the child's stderr, and the exit code must be 1.
  EXPECT_EXIT(
    {
      set_log_filter_hook(nullptr);
      fatal_handler = fatal_to_stderr;
      DataBlock b;
      b.load("definitely_missing");
    },
    ::testing::ExitedWithCode(1), "BLK not found");
}
} // namespace
