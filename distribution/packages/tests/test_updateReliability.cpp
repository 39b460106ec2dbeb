// The updating process killed (SIGKILL) at 20 random moments, and started again each time: the
// last run always ends with the new version installed whole (every file's SHA-1 equal to the
// new description's, the files the package dropped gone, the new pack unpacked) and the new
// description in place. Each run is kyDownload --action update against an nginx HTTP seed,
// slowed so that the moments fall into the deletions, the check, the download and the final
// steps. KYD_RELIABILITY_SEED repeats a run's moments.

#include "KydUpdateKit.h"
#include "KydKillKit.h"

#include <packages/KydKypDescription.h>

using namespace kydtest;

namespace
{
TEST(KydUpdateReliability, KilledAtRandomMomentsAlwaysEndsWithTheNewVersion)
{
  KyTempDir tmp;
  demo::HttpSeed seed;
  std::string error;
  ASSERT_TRUE(seed.start(tmp / "seed", error, 100000)) << error;

  constexpr int64_t t1 = 1600000000, t2 = 1700000000;
  std::map<std::string, TimedFile> oldFiles, newFiles;
  for (int i = 0; i < 24; i++)
  {
    const std::string name = "data/part" + std::to_string(i) + ".bin";
    const std::string content = bytes(size_t(20000 + i * 3000), uint32_t(100 + i));
    if (i % 3 != 2)
      oldFiles[name] = {content, t1};
    if (i % 4 == 0)
      newFiles[name] = {bytes(content.size() + 500, uint32_t(200 + i)), t2}; // changed
    else if (i % 4 == 1)
      newFiles[name] = {content, t2}; // the same, re-stamped
    else if (i % 4 == 2)
      newFiles[name] = {content, t1}; // the same (or new where the old lacked it)
  }
  oldFiles["big/world.bin"] = {bytes(400000, 7), t1};
  newFiles["big/world.bin"] = {bytes(400000, 8), t2};
  const std::vector<ZipItem> oldZip = {{"ui/a.txt", "a"}}, newZip = {{"ui/a.txt", "a2"}, {"ui/b.bin", bytes(30000, 9)}};
  makeZip(tmp / "old.zip", oldZip);
  makeZip(tmp / "new.zip", newZip);
  oldFiles["packs/ui.zip"] = {KyTempDir::read(tmp / "old.zip"), t1};
  newFiles["packs/ui.zip"] = {KyTempDir::read(tmp / "new.zip"), t2};
  const std::string args = "--piece-length 16384 --tag bin=packs/*.zip";
  const Package before = makeTimedPackage(tmp / "v1", "game", "1.0", oldFiles, args);
  const Package after = makeTimedPackage(tmp / "v2", "game", "2.0", newFiles, args);
  ASSERT_TRUE(seed.publish(after.project, after.version, after.name, after.source, error)) << error;
  const std::string folder = tmp / "install/game";
  installCopy(before, folder, "game");
  std::filesystem::copy_file(before.kyp, folder + "/game_old.kyp");
  std::filesystem::copy_file(after.kyp, folder + "/game.kyp", std::filesystem::copy_options::overwrite_existing);

  const std::vector<std::string> argv = {KY_DOWNLOAD, "--project", "game", "--folder", folder, "--seed", seed.url(),
    "--listen", "127.0.0.1", "--ports", "0-0", "--timeout", "60", "--action", "update", "-v"};
  const StepMarkers steps = {{"File to delete", "deleting"}, {"Creating resume info", "resume info"}, {"Checking ", "check"},
    {"Resume data used", "added"}, {"Resume info with manually", "added"}, {"Update file", "downloading"},
    {"Download complete", "final steps"}, {"Unpacked ", "unpacking"}, {"Torrent complete", "complete"}};
  KillRuns runs;
  ASSERT_TRUE(killAtRandomMoments(argv, tmp, 20, 30, 1500, steps, runs, error)) << error;
  const uint32_t randomSeed = runs.randomSeed;
  demo::Process last;
  ASSERT_TRUE(last.start(argv, tmp / "last.log", error)) << error;
  const int rc = last.waitExit(90000);
  EXPECT_EQ(rc, 0) << "seed " << randomSeed << "\n" << KyTempDir::read(tmp / "last.log");

  EXPECT_EQ(KyTempDir::read(folder + "/game.kyp"), KyTempDir::read(after.kyp));
  KydKypDescription d;
  ASSERT_TRUE(KydFiles::loadKyp(folder + "/game.kyp", d, 0));
  ASSERT_EQ(d.files.size(), newFiles.size());
  for (const KydKypDescription::Entry &e : d.files)
    EXPECT_EQ(sha1Hex(KyTempDir::read(folder + "/" + e.name.str())), e.hash) << e.name.str() << " seed " << randomSeed;
  for (const auto &kv : oldFiles)
    EXPECT_TRUE(newFiles.count(kv.first) || !exists(folder + "/" + kv.first)) << kv.first << " seed " << randomSeed;
  for (const ZipItem &z : newZip)
    EXPECT_EQ(KyTempDir::read(folder + "/packs/" + z.name), z.data) << z.name;
  EXPECT_FALSE(exists(folder + "/game.kyp.resume"));
  EXPECT_FALSE(exists(folder + "/game.kyp.update"));
  RecordProperty("randomSeed", int(randomSeed));
  RecordProperty("runsFinishedBeforeTheKill", runs.finished);
}
} // namespace
