// The downloading process killed (SIGKILL) at 20 random moments, and started again each time:
// the last run always ends with a correct install, every file's SHA-1 equal to the
// description's and the pack unpacked. Each run is kyDownload against an nginx HTTP seed,
// slowed so that the moments fall into the check, the download and the final steps.
// KYD_RELIABILITY_SEED repeats a run's moments.

#include "KydKillKit.h"

#include <packages/KydKypDescription.h>

using namespace kydtest;

namespace
{
TEST(KydReliability, KilledAtRandomMomentsAlwaysEndsWithACorrectInstall)
{
  KyTempDir tmp;
  demo::HttpSeed seed;
  std::string error;
  // about 1.2 MB from a seed that sends 100 KB a second: the download takes some twelve
  // seconds over the runs, so the moments fall before, during and after it
  ASSERT_TRUE(seed.start(tmp / "seed", error, 100000)) << error;

  std::map<std::string, std::string> files;
  for (int i = 0; i < 24; i++)
    files["data/part" + std::to_string(i) + ".bin"] = bytes(size_t(20000 + i * 3000), uint32_t(100 + i));
  files["big/world.bin"] = bytes(500000, 7);
  const std::vector<ZipItem> zip = {{"ui/a.txt", "a"}, {"ui/b.bin", bytes(30000, 8)}};
  makeZip(tmp / "ui.zip", zip);
  files["packs/ui.zip"] = KyTempDir::read(tmp / "ui.zip");
  const Package p = makePackage(tmp.path(), "game", "kalvorn", "9.0", files, "--piece-length 16384 --tag bin=packs/*.zip");
  ASSERT_TRUE(seed.publish(p.project, p.version, p.name, p.source, error)) << error;
  const std::string folder = prepareInstall(tmp / "install/game", p, "game");

  const std::vector<std::string> argv = {KY_DOWNLOAD, "--project", "game", "--folder", folder, "--seed", seed.url(),
    "--listen", "127.0.0.1", "--ports", "0-0", "--timeout", "60", "-v"};
  const StepMarkers steps = {{"Checking ", "check"}, {"Resume info with manually", "added"}, {"Update file", "downloading"},
    {"Download complete", "final steps"}, {"Unpacked ", "unpacking"}, {"Torrent complete", "complete"}};
  KillRuns runs;
  ASSERT_TRUE(killAtRandomMoments(argv, tmp, 20, 30, 2000, steps, runs, error,
    [](const std::string &text, std::string &step) {
      const size_t will = text.find("Will download ");
      if (step == "downloading" && will != std::string::npos)
        step += "(" + text.substr(will + 14, text.find(' ', will + 14) - will - 14) + ")";
    }))
    << error;
  const uint32_t randomSeed = runs.randomSeed;
  demo::Process last;
  ASSERT_TRUE(last.start(argv, tmp / "last.log", error)) << error;
  const int rc = last.waitExit(90000);
  EXPECT_EQ(rc, 0) << "seed " << randomSeed << "\n" << KyTempDir::read(tmp / "last.log");

  // every file of the description as it describes it
  KydKypDescription d;
  ASSERT_TRUE(KydFiles::loadKyp(folder + "/game.kyp", d, 0));
  ASSERT_EQ(d.files.size(), files.size());
  for (const KydKypDescription::Entry &e : d.files)
    EXPECT_EQ(sha1Hex(KyTempDir::read(folder + "/" + e.name.str())), e.hash) << e.name.str() << " seed " << randomSeed;
  for (const ZipItem &z : zip)
    EXPECT_EQ(KyTempDir::read(folder + "/packs/" + z.name), z.data) << z.name;
  EXPECT_FALSE(exists(folder + "/game.kyp.resume"));
  RecordProperty("randomSeed", int(randomSeed));
  RecordProperty("runsFinishedBeforeTheKill", runs.finished);
}
} // namespace
