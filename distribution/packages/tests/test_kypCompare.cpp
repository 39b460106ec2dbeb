// The compare action: an install described by its previous description meets a new one made
// from the next version's files; renamed content is moved (or copied) into place and the files
// still to download are reported.

#include "KydTestProject.h"

#include <foundation/KyBencode.h>
#include <foundation/KyFileUtils.h>

#include <thread>

using namespace kydtest;

namespace
{
struct Item
{
  const char *name;
  const char *data;
  int64_t time;
};

void writeTree(KyTempDir &tmp, const std::string &root, std::initializer_list<Item> items)
{
  for (const Item &i : items)
  {
    tmp.write(root + "/" + i.name, i.data);
    setTime(tmp / (root + "/" + i.name), i.time);
  }
}

class KydCompare : public ::testing::Test
{
protected:
  void SetUp() override
  {
    writeTree(tmp, "prev",
      {{"old/name.bin", "RENAMED CONTENT", 1000000000}, {"dup/a.bin", "DUP", 1000000001}, {"same.txt", "same", 1000000003},
        {"twin1.bin", "TWIN", 1000000004}, {"twin2.bin", "TWIN", 1000000005}, {"drift.bin", "DRIFT", 1000000006}});
    writeTree(tmp, "next",
      {{"new/name.bin", "RENAMED CONTENT", 2000000000}, {"dup/a.bin", "DUP", 1000000001}, {"dup/b.bin", "DUP", 2000000001},
        {"same.txt", "same", 2000000003}, {"twinNew.bin", "TWIN", 2000000004}, {"drift2.bin", "DRIFT", 2000000006},
        {"fresh.txt", "FRESH", 2000000007}});
    folder = tmp / "game";
    ASSERT_EQ(run("cp -a " + quote(tmp / "prev") + " " + quote(folder)), 0);
    makeKyp(tmp / "prev", "game", "1", folder + "/game_old.kyp", "--no-pad");
    makeKyp(tmp / "next", "game", "2", folder + "/game.kyp", "--no-pad");
    // this file's time no longer matches the previous description
    setTime(folder + "/drift.bin", 1500000000);
  }
  std::string compare(TestProject &p)
  {
    cb.clear();
    p.startKypCompare();
    return cb.waitForPrefix("compareDone");
  }

  KyTempDir tmp;
  std::string folder;
  Recorder cb;
};

TEST_F(KydCompare, MovesRenamedContentAndListsTheRest)
{
  TestProject p(nullptr, "game", KyPath(folder), &cb);
  KyLogCapture log;
  EXPECT_EQ(compare(p), "compareDone drift2.bin,fresh.txt");
  // moved, and given the new time because it still had the previous one
  EXPECT_FALSE(exists(folder + "/old/name.bin"));
  EXPECT_EQ(KyTempDir::read(folder + "/new/name.bin"), "RENAMED CONTENT");
  EXPECT_EQ(fileTime(folder + "/new/name.bin"), 2000000000);
  EXPECT_TRUE(log.has(folder + "/old/name.bin renamed to " + folder + "/new/name.bin"));
  // still listed under its old name: copied, so both names stay
  EXPECT_EQ(KyTempDir::read(folder + "/dup/a.bin"), "DUP");
  EXPECT_EQ(KyTempDir::read(folder + "/dup/b.bin"), "DUP");
  EXPECT_EQ(fileTime(folder + "/dup/a.bin"), 1000000001);
  EXPECT_EQ(fileTime(folder + "/dup/b.bin"), 2000000001);
  EXPECT_TRUE(log.has(folder + "/dup/a.bin copied to " + folder + "/dup/b.bin"));
  // of two previous files with the hash, the later is the source
  EXPECT_TRUE(exists(folder + "/twin1.bin"));
  EXPECT_FALSE(exists(folder + "/twin2.bin"));
  EXPECT_EQ(fileTime(folder + "/twinNew.bin"), 2000000004);
  // moved but with a time of its own: it keeps it and is listed
  EXPECT_EQ(fileTime(folder + "/drift2.bin"), 1500000000);
  EXPECT_TRUE(log.has("Moved 27.0B of 4 files"));
  // same.txt kept the previous description's time and is the unchanged old file
  EXPECT_EQ(fileTime(folder + "/same.txt"), 1000000003);
}

TEST_F(KydCompare, CopyKeepsTheTimeOfItsSource)
{
  // the source no longer has the previous description's time: its copy keeps that time
  setTime(folder + "/dup/a.bin", 1400000000);
  TestProject p(nullptr, "game", KyPath(folder), &cb);
  EXPECT_EQ(compare(p), "compareDone drift2.bin,dup/a.bin,dup/b.bin,fresh.txt");
  EXPECT_EQ(fileTime(folder + "/dup/b.bin"), 1400000000);
  EXPECT_EQ(fileTime(folder + "/dup/a.bin"), 1400000000);
}

TEST_F(KydCompare, FailedMoveIsListed)
{
  // a folder in the way of the new name makes the move fail
  tmp.write("game/new/name.bin/blocker", "");
  TestProject p(nullptr, "game", KyPath(folder), &cb);
  KyLogCapture log;
  EXPECT_EQ(compare(p), "compareDone drift2.bin,fresh.txt,new/name.bin");
  EXPECT_TRUE(log.has("Couldn't rename file " + folder + "/old/name.bin to " + folder + "/new/name.bin"));
  EXPECT_TRUE(exists(folder + "/old/name.bin"));
  EXPECT_TRUE(log.has("Moved 12.0B of 3 files"));
}

TEST_F(KydCompare, WithoutAPreviousDescriptionNothingIsListed)
{
  unlink((folder + "/game_old.kyp").c_str());
  TestProject p(nullptr, "game", KyPath(folder), &cb);
  EXPECT_EQ(compare(p), "compareDone null");
  EXPECT_TRUE(exists(folder + "/old/name.bin"));
}

TEST_F(KydCompare, EmptyDescriptionGivesAnEmptyList)
{
  KyBencoder empty;
  empty.result["info"]["name"].setString("game");
  empty.result["kyp"]["kyp_version"].setInt(2);
  ASSERT_TRUE(empty.writeFile(folder + "/game.kyp"));
  TestProject p(nullptr, "game", KyPath(folder), &cb);
  KyLogCapture log;
  EXPECT_EQ(compare(p), "compareDone ");
  for (const std::string &l : log.lines())
    EXPECT_EQ(l.rfind("Moved ", 0), std::string::npos) << l;
}
} // namespace
