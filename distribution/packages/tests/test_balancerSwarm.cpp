// The peer balancer on a real download from three nginx HTTP seeds on 127.0.0.1, its status
// timer running 40 times faster (a minute step every 1.5 s) and the download held to 100 KB/s: a
// minute on target drops the slowest casual seed; then the download is held to 8 KB/s, and a
// minute below the target takes one back, so seeds come and go while the download completes.
// The limits change on the test's thread while the download reads them on its own.
// test labels: tsan

#include "KydSwarmKit.h"

#include <cstring>

using namespace kydtest;

namespace
{
TEST(KydBalancerSwarm, ThreeHttpSeedsComeAndGo)
{
  KyTempDir tmp;
  KyLogCapture log;
  std::string error;
  demo::HttpSeed seeds[3];
  std::map<std::string, std::string> files;
  for (int i = 0; i < 4; i++)
    files["data/part" + std::to_string(i) + ".bin"] = bytes(300000, uint32_t(40 + i));
  const Package p = makePackage(tmp.path(), "game", "kalvorn", "5.0", files, "--piece-length 16384");
  for (int i = 0; i < 3; i++)
  {
    ASSERT_TRUE(seeds[i].start(tmp / ("seed" + std::to_string(i)), error)) << error;
    ASSERT_TRUE(seeds[i].publish(p.project, p.version, p.name, p.source, error)) << error;
  }
  const std::string folder = prepareInstall(tmp / "install/game", p, "game");
  Recorder cb;
  LoaderPtr loader = makeSwarmLoader();
  for (demo::HttpSeed &s : seeds)
    loader->addHttpSeed(s.url().c_str(), 1);
  // any seed alone is fast enough: each minute on target gives one up, a minute without any
  // takes one back
  loader->setBalancerSpeeds(1000, 20000);
  // about 12 s for the game, whichever seeds serve it
  loader->setDownloadLimit(100000);
  loader->setStatusPeriodMs(25);
  IKyvane2DownloaderProject *project = loader->createProject("game", folder.c_str(), &cb);
  ASSERT_NE(project, nullptr);
  project->startDownload();
  auto count = [&](const char *tail) {
    size_t n = 0;
    const size_t len = strlen(tail);
    for (const std::string &l : log.lines())
      n += l.rfind("HTTP seed ", 0) == 0 && l.size() > len && l.compare(l.size() - len, len, tail) == 0;
    return n;
  };
  // once a fast minute gave a seed up, the download is held below the target for a while: a
  // minute without it takes a seed back
  ASSERT_TRUE(waitUntil([&] { return count(" removed") > 0 || cb.waitFor("downloadDone", 0); }, 60000));
  loader->setDownloadLimit(8000);
  EXPECT_TRUE(waitUntil([&] { return count(" added") > 3 || cb.waitFor("downloadDone", 0); }, 60000));
  loader->setDownloadLimit(100000);
  ASSERT_TRUE(cb.waitFor("downloadDone", 120000));
  project->stop();
  ASSERT_TRUE(cb.waitFor("terminated", 20000));
  expectInstalled(p, folder);

  size_t added = 0, removed = 0, minutes = 0;
  for (const std::string &l : log.lines())
  {
    added += l.rfind("HTTP seed ", 0) == 0 && l.size() > 6 && l.compare(l.size() - 6, 6, " added") == 0;
    removed += l.rfind("HTTP seed ", 0) == 0 && l.size() > 8 && l.compare(l.size() - 8, 8, " removed") == 0;
    minutes += l.rfind("Avg speed: ", 0) == 0;
  }
  EXPECT_GE(minutes, 2u);
  EXPECT_GE(removed, 1u) << "a fast minute gives the slowest seed up";
  EXPECT_GT(added, 3u) << "three at the start, and at least one taken back later";
  if (HasFailure())
    for (const std::string &l : log.lines())
      if (l.rfind("LT: ", 0) != 0)
        fprintf(stderr, "log: %s\n", l.c_str());
  bool slowestNamed = false;
  for (const std::string &l : log.lines())
    slowestNamed = slowestNamed || l.rfind("Slowest HTTP seed http://127.0.0.1:", 0) == 0;
  EXPECT_TRUE(slowestNamed);
}
} // namespace
