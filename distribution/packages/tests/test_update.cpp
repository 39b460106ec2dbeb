// The update from an installed old version to a new description against an nginx HTTP seed:
// only what changed is fetched, what the package dropped is deleted, unchanged files of the
// old time are re-stamped; and forced seeding of an install to aria2c without a check.

#include "KydTestProject.h"
#include "KydUpdateKit.h"

#include <packages/KydFiles.h>

#include <functional>

using namespace kydtest;

namespace
{
constexpr int64_t t1 = 1600000000, t2 = 1700000000, t3 = 1650000000;

class KydUpdate : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string error;
    ASSERT_TRUE(seed.start(tmp / "seed", error)) << error;
    old = makeTimedPackage(tmp / "v1", "game", "1.0",
      {{"keep.bin", {bytes(200000, 1), t1}}, {"restamp.bin", {bytes(50000, 3), t1}}, {"change.bin", {bytes(100000, 2), t1}},
        {"stale.bin", {bytes(40000, 4), t1}}, {"gone.txt", {"gone", t1}}, {"sub/dbghelp.dll", {"dll", t1}},
        {"sub/old/gone.dat", {bytes(3000, 5), t1}}, {"missing.bin", {bytes(20000, 7), t1}}});
    fresh = makeTimedPackage(tmp / "v2", "game", "2.0",
      {{"keep.bin", {bytes(200000, 1), t1}}, {"restamp.bin", {bytes(50000, 3), t2}}, {"change.bin", {bytes(100000, 12), t2}},
        {"stale.bin", {bytes(40000, 4), t2}}, {"new/new.bin", {bytes(30000, 6), t2}},
        {"missing.bin", {bytes(20000, 7), t1}}});
    ASSERT_TRUE(seed.publish(fresh.project, fresh.version, fresh.name, fresh.source, error)) << error;
    folder = tmp / "install/game";
    installCopy(old, folder, "game");
    std::filesystem::copy_file(old.kyp, folder + "/game_old.kyp");
    std::filesystem::copy_file(fresh.kyp, folder + "/game.kyp", std::filesystem::copy_options::overwrite_existing);
    // a file of unchanged hash whose time is neither version's: it is checked, and its one
    // broken piece fetched
    {
      std::fstream f(folder + "/stale.bin", std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(20000);
      f.put('x');
    }
    setTime(folder + "/stale.bin", t3);
    // an unchanged file already gone
    std::filesystem::remove(folder + "/missing.bin");
  }
  void TearDown() override
  {
    if (HasFailure())
      for (const std::string &l : log.lines())
        if (l.rfind("LT: ", 0) != 0)
          fprintf(stderr, "log: %s\n", l.c_str());
  }

  using Step = std::function<void(IKyvane2DownloaderProject &)>;

  // Updates the install from the HTTP seed, set up by before, and stops the project once the
  // download is done (after done has run). False when it never got done.
  bool update(const Step &before = nullptr, const Step &done = nullptr, const std::string &storeHome = "")
  {
    Recorder cb;
    LoaderPtr loader = makeSwarmLoader(storeHome);
    loader->addHttpSeed(seed.url().c_str(), 1);
    IKyvane2DownloaderProject *p = loader->createProject("game", folder.c_str(), &cb);
    if (!p)
      return false;
    if (before)
      before(*p);
    p->startUpdate();
    const bool ok = cb.waitFor("downloadDone", 60000);
    if (ok && done)
      done(*p);
    p->stop();
    EXPECT_TRUE(cb.waitFor("terminated", 20000));
    return ok;
  }

  void expectNewVersion()
  {
    for (const auto &kv : fresh.files)
      EXPECT_EQ(sha1Hex(KyTempDir::read(folder + "/" + kv.first)), sha1Hex(kv.second)) << kv.first;
    EXPECT_EQ(fileTime(folder + "/restamp.bin"), t2);
    EXPECT_EQ(fileTime(folder + "/keep.bin"), t1);
    EXPECT_FALSE(exists(folder + "/gone.txt"));
    EXPECT_FALSE(exists(folder + "/sub/old/gone.dat"));
    EXPECT_TRUE(exists(folder + "/sub/dbghelp.dll")) << "a dbghelp.dll is never deleted";
    EXPECT_EQ(KyTempDir::read(folder + "/game.kyp"), KyTempDir::read(fresh.kyp));
  }

  KyTempDir tmp;
  demo::HttpSeed seed;
  KyLogCapture log;
  Package old, fresh;
  std::string folder;
};

TEST_F(KydUpdate, FetchesOnlyTheChangedFilesAndEndsSeeding)
{
  bool seeded = false;
  ASSERT_TRUE(update(nullptr,
    [&](IKyvane2DownloaderProject &p) { seeded = waitUntil([&] { return p.getState() == KydState::Seeding; }, 20000); }));
  EXPECT_TRUE(seeded) << "it seeds after the update";

  expectNewVersion();
  EXPECT_EQ(requestedFiles(seed, fresh), (std::set<std::string>{"change.bin", "missing.bin", "new/new.bin", "stale.bin"}));
  EXPECT_TRUE(log.has("Resume data used"));
  EXPECT_TRUE(log.has("Calculated resume info for updated files"));
  EXPECT_TRUE(log.has("Set file " + folder + "/restamp.bin time " + std::to_string(t2)));
  EXPECT_TRUE(log.has("File to update due to hash changed: " + folder + "/change.bin"));
  EXPECT_TRUE(log.has("File to update due to hash changed: " + folder + "/new/new.bin"));
  EXPECT_TRUE(log.has("File to update due to time mismatch: " + folder + "/stale.bin"));
  EXPECT_TRUE(log.has("File to update due to file inexistent: " + folder + "/missing.bin"));
  EXPECT_TRUE(log.has("File to delete: " + folder + "/gone.txt"));
  EXPECT_TRUE(log.has("Total 4 files to update"));
  EXPECT_FALSE(exists(folder + "/game.kyp.update")) << "the completed update removes its list";
  // the kept files were taken as they are: only the files to update were read
  EXPECT_TRUE(log.has("Checking 4 of 6 files..."));
}

TEST_F(KydUpdate, ARepeatedUpdateChecksEveryFileAndStillDeletes)
{
  // a list left by an update that never completed
  tmp.write("install/game/game.kyp.update", "l8:keep.bine");
  ASSERT_TRUE(update());
  EXPECT_TRUE(log.has("Already updating, fast update skipped, full files check must be performed"));
  EXPECT_FALSE(log.has("Resume data used"));
  EXPECT_TRUE(log.has("Checking 6 of 6 files..."));
  expectNewVersion();
}

TEST_F(KydUpdate, WithoutAPreviousDescriptionItIsADownload)
{
  std::filesystem::remove(folder + "/game_old.kyp");
  ASSERT_TRUE(update());
  EXPECT_TRUE(log.has("File " + folder + "/game_old.kyp doesn't exist"));
  EXPECT_TRUE(log.has("Checking 6 of 6 files..."));
  for (const auto &kv : fresh.files)
    EXPECT_EQ(sha1Hex(KyTempDir::read(folder + "/" + kv.first)), sha1Hex(kv.second)) << kv.first;
}

TEST_F(KydUpdate, ChangedFilesOnlyLeavesAWrongSizedUnchangedFile)
{
  tmp.write("install/game/keep.bin", "short");
  setTime(folder + "/keep.bin", t1);
  ASSERT_TRUE(update([](IKyvane2DownloaderProject &p) { p.setChangedFilesOnly(); }));
  // only changed files are selected then, so the unchanged one is never looked at
  EXPECT_EQ(KyTempDir::read(folder + "/keep.bin"), "short");
  EXPECT_EQ(requestedFiles(seed, fresh).count("keep.bin"), 0u);
}

TEST_F(KydUpdate, AWrongSizedFileMeansAFullCheck)
{
  tmp.write("install/game/keep.bin", "short");
  ASSERT_TRUE(update());
  EXPECT_TRUE(log.has("File keep.bin size mismatch (5 instead of 200000), full files check must be performed"));
  EXPECT_TRUE(log.has("Checking 6 of 6 files..."));
  expectNewVersion();
}

TEST_F(KydUpdate, FilesToUpdateComeFromThePackageStore)
{
  // another install of the new version, known to the store of the same home
  const std::string home = tmp / "home";
  const std::string other = tmp / "other/game";
  {
    Recorder cb;
    LoaderPtr loader = makeSwarmLoader(home);
    loader->addHttpSeed(seed.url().c_str(), 1);
    prepareInstall(other, fresh, "game");
    IKyvane2DownloaderProject *p = loader->createProject("game", other.c_str(), &cb);
    ASSERT_NE(p, nullptr);
    p->startDownload();
    ASSERT_TRUE(cb.waitFor("downloadDone", 60000));
    p->stop();
    ASSERT_TRUE(cb.waitFor("terminated", 20000));
  }
  const size_t served = seed.accessLog().size();
  log.clear();
  ASSERT_TRUE(update(
    [&](IKyvane2DownloaderProject &) {
      // the store reads the other install's description on a thread of its own
      EXPECT_TRUE(log.waitFor("Registered 6 files from " + other + "/game.kyp", 10000));
    },
    nullptr, home));
  expectNewVersion();
  EXPECT_EQ(seed.accessLog().size(), served) << "the HTTP seed was asked again";
  EXPECT_TRUE(log.has("Copied " + other + "/change.bin to " + folder + "/change.bin"));
  EXPECT_TRUE(log.has("Resume data used"));
  EXPECT_FALSE(log.has("Total 4 files to update"));
}

TEST(KydDescriptionReload, ANewDescriptionOfTheSameSizeAndSecondIsRead)
{
  // what an update meets when the launcher saves the new description right after the old one
  KyTempDir tmp;
  const Package a = makeTimedPackage(tmp / "a", "game", "1.0", {{"x.bin", {bytes(1000, 1), t1}}});
  const Package b = makeTimedPackage(tmp / "b", "game", "1.1", {{"x.bin", {bytes(1000, 2), t1}}});
  ASSERT_EQ(std::filesystem::file_size(a.kyp), std::filesystem::file_size(b.kyp));
  const std::string folder = tmp / "install/game";
  prepareInstall(folder, a, "game");
  Recorder cb;
  TestProject project(nullptr, "game", KyPath(folder), &cb);
  ASSERT_TRUE(project.loadKyp(true));
  EXPECT_EQ(project.description.version, "1.0");
  // saved beside it and renamed over it, with the old file's time to the second
  std::filesystem::copy_file(b.kyp, folder + "/game.kyp.new");
  setTime(folder + "/game.kyp.new", fileTime(folder + "/game.kyp"));
  std::filesystem::rename(folder + "/game.kyp.new", folder + "/game.kyp");
  ASSERT_TRUE(project.loadKyp(true));
  EXPECT_EQ(project.description.version, "1.1");
  // an unchanged file is not read again
  KyLogCapture log;
  ASSERT_TRUE(project.loadKyp(true));
  EXPECT_TRUE(log.has("Using previously loaded " + folder + "/game.kyp"));
}

TEST(KydSeed, ServesAria2cFromResumeDataWithoutACheck)
{
  KyTempDir tmp;
  KyLogCapture log;
  const Package p = makeTimedPackage(tmp.path(), "game", "3.0",
    {{"a.bin", {bytes(300000, 21), t1}}, {"b/c.bin", {bytes(70000, 22), t1}}, {"d.txt", {"d", t2}}},
    "--no-pad --piece-length 16384");
  const std::string folder = tmp / "install/game";
  installCopy(p, folder, "game");
  std::string error;
  demo::Tracker tracker;
  ASSERT_TRUE(tracker.start(tmp / "tracker", {p.infoHash}, error)) << error;
  Recorder cb;
  LoaderPtr loader = makeSwarmLoader();
  const std::string url = tracker.announceUrl();
  const char *trackers[] = {url.c_str()};
  loader->addGlobalTrackers(trackers, 1);
  IKyvane2DownloaderProject *project = loader->createProject("game", folder.c_str(), &cb);
  ASSERT_NE(project, nullptr);
  project->startSeed();
  ASSERT_TRUE(waitUntil([&] { return project->getState() == KydState::Seeding; }, 30000));
  ASSERT_TRUE(tracker.waitForSeeders(p.infoHash, 1, 30000)) << "never announced as a seed";
  demo::Aria2Peer leecher;
  ASSERT_TRUE(leecher.startLeecher(tmp / "leecher", p.kyp, tmp / "leeched", url, error)) << error;
  EXPECT_EQ(leecher.waitExit(60000), 0);
  project->stop();
  ASSERT_TRUE(cb.waitFor("terminated", 20000));
  for (const auto &kv : p.files)
    EXPECT_EQ(sha1Hex(KyTempDir::read(tmp / ("leeched/game/" + kv.first))), sha1Hex(kv.second)) << kv.first;
  EXPECT_TRUE(log.has("Creating resume info for forced seeding..."));
  EXPECT_TRUE(log.has("Resume data used"));
  for (const std::string &l : log.lines())
    EXPECT_EQ(l.rfind("Checking ", 0), std::string::npos) << "a check ran: " << l;
  EXPECT_EQ(countEvents(cb, "downloadDone"), 0u) << "seeding is no download";
}
} // namespace
