// The fast check over a real install: a description made by kypMaker, a zip pack unpacked by
// unzip beside it, pack requests and version files, and the update list.

#include "KydTestProject.h"

#include <packages/KydFiles.h>
#include <packages/KydStrings.h>

#include <foundation/KyBencode.h>
#include <foundation/KyFileUtils.h>

#include <thread>

using namespace kydtest;

namespace
{
class KydCheckFast : public ::testing::Test
{
protected:
  void SetUp() override
  {
    folder = tmp / "game";
    tmp.write("game/a.txt", "alpha");
    tmp.write("game/b.bin", std::string(3000, 'b'));
    tmp.write("game/data/c.dat", "charlie");
    tmp.write("game/hd/tex.dds", "hd texture");
    tmp.write("game/junk.zip", "not an archive");
    tmp.write("game/packs/.keep", "");
    zip = folder + "/packs/ui.zip";
    items = {{"ui/x.txt", "the x file", 2022, 3, 4, 5, 6, 8}, {"ui/deep/y.bin", std::string(70000, 'y')},
      {"ui/z.txt", "zed", 2021, 1, 1, 0, 0, 0, true}};
    makeZip(zip, items);
    const std::string made = tmp / "made.kyp";
    makeKyp(folder, "game", "3.1", made,
      "--no-pad --tag bin=packs/*.zip,junk.zip --tag ignorable=junk.zip --tag pack_hd=hd/* "
      "--tag pack_empty=nothing/*");
    ASSERT_EQ(rename(made.c_str(), (folder + "/game.kyp").c_str()), 0);
    // the pack's contents, as unzip puts them there
    std::string log;
    ASSERT_EQ(run("cd " + quote(folder + "/packs") + " && unzip -q -o ui.zip 2>&1", &log), 0) << log;
    project = std::make_unique<TestProject>(nullptr, "game", KyPath(folder), &cb);
  }
  // Runs a fast check and returns its result line.
  std::string check()
  {
    cb.clear();
    const size_t before = countLines(done);
    project->startFastCheck();
    const std::string result = cb.waitForPrefix("check");
    // the action is gone once the manager says so; the statuses are read after that
    for (int i = 0; i < 2000 && countLines(done) == before; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(countLines(done), before + 1);
    return result;
  }
  size_t countLines(const std::string &line)
  {
    size_t n = 0;
    for (const std::string &l : log.lines())
      n += l == line;
    return n;
  }
  const std::string done = "Delete complete action \"Fast files check\"";
  std::map<std::string, int32_t> statuses()
  {
    std::map<std::string, int32_t> out;
    IKyvane2Kyp *k = project->getKypStatus();
    for (uint32_t i = 0; k && i < k->getFileCount(); i++)
      out[k->getFile(i)->getName()] = k->getFile(i)->getStatus();
    kyRelease(k);
    return out;
  }

  KyTempDir tmp;
  std::string folder, zip;
  std::vector<ZipItem> items;
  Recorder cb;
  KyLogCapture log;
  std::unique_ptr<TestProject> project;
};

TEST_F(KydCheckFast, IntactInstallPasses)
{
  EXPECT_EQ(check(), "checkPassed");
  const std::vector<std::string> ev = cb.events();
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev.front(), "progress 0");
  EXPECT_EQ(ev[ev.size() - 2], "progress 100");
  EXPECT_EQ(ev.back(), "checkPassed");
  // the pack's entries are checked by size, CRC and time; the pack of another entry is not
  // selected, so its file counts as not handled here
  EXPECT_EQ(statuses(), (std::map<std::string, int32_t>{{"a.txt", 1}, {"b.bin", 1}, {"data/c.dat", 1}, {"hd/tex.dds", 2},
                          {"junk.zip", 1}, {"packs/ui.zip", 1}}));
}

TEST_F(KydCheckFast, FindsDeletedGrownAndTouchedFiles)
{
  unlink((folder + "/a.txt").c_str());
  tmp.write("game/b.bin", std::string(3001, 'b'));
  const int64_t t = fileTime(folder + "/data/c.dat");
  setTime(folder + "/data/c.dat", t + 10);
  setTime(folder + "/hd/tex.dds", t + 10); // not selected: not looked at
  project->stopAndClearError();
  KyLogCapture lines;
  EXPECT_EQ(check(), "checkDone a.txt,b.bin,data/c.dat");
  EXPECT_TRUE(lines.has("File " + folder + "/a.txt doesn't exist"));
  EXPECT_TRUE(lines.has("File " + folder + "/b.bin size mismatch: 3001 instead of 3000"));
  EXPECT_TRUE(lines.has(KyStr::format("File %s/data/c.dat time mismatch: %lld instead of %lld", folder.c_str(),
    (long long)(t + 10), (long long)t)));
  EXPECT_EQ(statuses(), (std::map<std::string, int32_t>{{"a.txt", 3}, {"b.bin", 3}, {"data/c.dat", 3}, {"hd/tex.dds", 2},
                          {"junk.zip", 0}, {"packs/ui.zip", 0}}));
  EXPECT_EQ(cb.events().back(), "checkDone a.txt,b.bin,data/c.dat");
  EXPECT_EQ(cb.events().front(), "progress 0");
}

TEST_F(KydCheckFast, RepairsUnpackedEntries)
{
  const std::string x = folder + "/packs/ui/x.txt";
  const std::string y = folder + "/packs/ui/deep/y.bin";
  tmp.write("game/packs/ui/x.txt", "the X file"); // same size, other bytes
  setTime(x, zipTime(items[0]));
  unlink(y.c_str());
  KyLogCapture lines;
  EXPECT_EQ(check(), "checkPassed");
  std::string crcLine;
  for (const std::string &l : lines.lines())
    if (l.rfind("In-zip file " + x + " CRC mismatch: ", 0) == 0)
      crcLine = l;
  EXPECT_FALSE(crcLine.empty());
  EXPECT_TRUE(lines.has("In-zip file " + x + " size match: 10"));
  std::string unzipped;
  ASSERT_EQ(run("unzip -p " + quote(zip) + " ui/x.txt", &unzipped), 0);
  EXPECT_EQ(KyTempDir::read(x), unzipped);
  ASSERT_EQ(run("unzip -p " + quote(zip) + " ui/deep/y.bin", &unzipped), 0);
  EXPECT_EQ(KyTempDir::read(y), unzipped);
  EXPECT_EQ(fileTime(x), zipTime(items[0]));
  // the next check finds nothing to repair
  lines.clear();
  EXPECT_EQ(check(), "checkPassed");
  for (const std::string &l : lines.lines())
    EXPECT_EQ(l.find("mismatch"), std::string::npos) << l;

  // an entry whose time alone differs is unpacked again as well
  setTime(x, zipTime(items[0]) + 2);
  lines.clear();
  EXPECT_EQ(check(), "checkPassed");
  EXPECT_TRUE(lines.has(KyStr::format("In-zip file %s time mismatch: %lld instead of %lld", x.c_str(),
    (long long)zipTime(items[0]) + 2, (long long)zipTime(items[0]))));
  EXPECT_EQ(fileTime(x), zipTime(items[0]));
}

TEST_F(KydCheckFast, BrokenPacksAreListedUnlessIgnorable)
{
  // junk.zip is no archive but ignorable; now ui.zip, same size and time, is no archive either
  const int64_t t = fileTime(zip);
  const int64_t size = KyFile::getSize(zip);
  tmp.write("game/packs/ui.zip", std::string(size_t(size), 'Z'));
  setTime(zip, t);
  KyLogCapture lines;
  EXPECT_EQ(check(), "checkDone packs/ui.zip");
  EXPECT_TRUE(lines.has("Processing " + folder + "/junk.zip..."));
  EXPECT_TRUE(lines.has("Processing " + zip + "..."));
  const auto st = statuses();
  EXPECT_EQ(st.at("packs/ui.zip"), 3);
  EXPECT_EQ(st.at("junk.zip"), 0);
}

TEST_F(KydCheckFast, PackRequestsAndVersionFiles)
{
  const std::string req = tmp / "requests";
  tmp.write("requests/hd.rq2", "");
  tmp.write("requests/unknown.rq2", ""); // a pack the description does not know
  project->loadPackRequests(req.c_str());
  // delete a file: the pack result comes first and the file tests do not run
  unlink((folder + "/a.txt").c_str());
  KyLogCapture lines;
  EXPECT_EQ(check(), "checkDone hd/tex.dds");
  EXPECT_TRUE(lines.has(req + "/hd.rq2 matches pack hd and have no corresponding " + req + "/hd.ver"));
  EXPECT_TRUE(lines.has("Found pack request " + req + "/unknown.rq2"));
  EXPECT_FALSE(lines.has("File " + folder + "/a.txt doesn't exist"));
  EXPECT_EQ(statuses()["hd/tex.dds"], 3);
  EXPECT_EQ(statuses()["a.txt"], 0);

  // with the version file the pack is complete and the file tests run again
  tmp.write("requests/hd.ver", "3.1");
  tmp.write("game/a.txt", "alpha");
  const KyPath kyp(folder + "/game.kyp");
  KydKypDescription d;
  ASSERT_TRUE(KydFiles::loadKyp(kyp, d, 0));
  for (const auto &e : d.files)
    if (e.name.str() == "a.txt")
      setTime(folder + "/a.txt", e.mtime);
  EXPECT_EQ(check(), "checkPassed");

  // a requested pack without files gets its version file written
  tmp.write("requests/empty.rq2", "");
  project->enablePack("empty");
  lines.clear();
  EXPECT_EQ(check(), "checkPassed");
  EXPECT_EQ(KyTempDir::read(req + "/empty.ver"), "3.1");
  EXPECT_TRUE(lines.has("Version file " + req + "/empty.ver for empty pack empty updated"));
}

TEST_F(KydCheckFast, UnfinishedUpdateListsItsFiles)
{
  KydStrings *names = new KydStrings;
  names->add("B.BIN");
  names->add("gone/elsewhere.txt");
  ASSERT_TRUE(KydFiles::saveUpdateList(folder + "/game.kyp", *names));
  names->release();
  unlink((folder + "/a.txt").c_str()); // not looked at
  KyLogCapture lines;
  EXPECT_EQ(check(), "checkDone B.BIN,gone/elsewhere.txt");
  EXPECT_FALSE(lines.has("File " + folder + "/a.txt doesn't exist"));
  const auto st = statuses();
  EXPECT_EQ(st.at("b.bin"), 3);
  EXPECT_EQ(st.at("a.txt"), 0);
  EXPECT_EQ(st.at("hd/tex.dds"), 2);
}

TEST_F(KydCheckFast, DescriptionsWithoutFilesOrTimes)
{
  // an empty description passes
  KyBencoder empty;
  empty.result["info"]["name"].setString("game");
  empty.result["kyp"]["project"].setString("game");
  empty.result["kyp"]["version"].setString("1");
  empty.result["kyp"]["kyp_version"].setInt(2);
  ASSERT_TRUE(empty.writeFile(folder + "/game.kyp"));
  EXPECT_EQ(check(), "checkPassed");
  EXPECT_EQ(cb.events(), (std::vector<std::string>{"progress 0", "progress 100", "checkPassed"}));

  // legacy entries carry no time: any time on disk passes
  KyBencoder legacy;
  KyParserVal e;
  e["path"].setString("a.txt");
  e["hash"].setString("whatever");
  e["size"].setInt(5);
  legacy.result["kyp"]["files"].setArray(KyParserVal::Array{e});
  ASSERT_TRUE(legacy.writeFile(folder + "/game.kyp"));
  setTime(folder + "/a.txt", 12345);
  EXPECT_EQ(check(), "checkPassed");
}
} // namespace
