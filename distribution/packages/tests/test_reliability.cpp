// The downloading process killed (SIGKILL) at 20 random moments, and started again each time:
// the last run always ends with a correct install, every file's SHA-1 equal to the
// description's and the pack unpacked. Each run is kyDownload against an nginx HTTP seed,
// slowed so that the moments fall into the check, the download and the final steps.
// KYD_RELIABILITY_SEED repeats a run's moments.

#include "KydSwarmKit.h"

#include <packages/KydKypDescription.h>

#include <random>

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

  const char *fixed = getenv("KYD_RELIABILITY_SEED");
  const uint32_t randomSeed = fixed ? uint32_t(strtoul(fixed, nullptr, 10)) : std::random_device{}();
  std::mt19937 random(randomSeed);
  std::uniform_int_distribution<int> moment(30, 2000);
  const std::vector<std::string> argv = {KY_DOWNLOAD, "--project", "game", "--folder", folder, "--seed", seed.url(),
    "--listen", "127.0.0.1", "--ports", "0-0", "--timeout", "60"};
  // the furthest step each killed run reached, from its log
  const std::vector<std::pair<std::string, std::string>> steps = {{"Checking ", "check"},
    {"Resume info with manually", "added"}, {"Update file", "downloading"}, {"Download complete", "final steps"},
    {"Unpacked ", "unpacking"}, {"Torrent complete", "complete"}};
  int finished = 0;
  std::string reached;
  for (int kill = 0; kill < 20; kill++)
  {
    demo::Process run;
    const std::string runLog = tmp / ("run" + std::to_string(kill) + ".log");
    ASSERT_TRUE(run.start(argv, runLog, error)) << error;
    const int ms = moment(random);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (!run.killNow())
      finished++;
    const std::string text = KyTempDir::read(runLog);
    std::string step = "start";
    for (const auto &s : steps)
      if (text.find(s.first) != std::string::npos)
        step = s.second;
    const size_t will = text.find("Will download ");
    if (step == "downloading" && will != std::string::npos)
      step += "(" + text.substr(will + 14, text.find(' ', will + 14) - will - 14) + ")";
    reached += std::to_string(ms) + "ms:" + step + " ";
  }
  printf("seed %u, killed at %s\n", randomSeed, reached.c_str());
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
  RecordProperty("runsFinishedBeforeTheKill", finished);
}
} // namespace
