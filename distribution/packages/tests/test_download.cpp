// Downloads against real peers on 127.0.0.1: nginx as the HTTP seed, opentracker with
// transmission-cli or aria2c as independent seeders, aria2c as a leecher of ours.

#include "KydSwarmKit.h"

#include <packages/KydFiles.h>

#include <packages/KydDownloadStats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace kydtest;

namespace
{
const char *const userAgent = "kyload/3.3.11";

// The seed's answers from line from on: for each file, the byte ranges asked and how much of each
// was sent ("GET <uri> "<agent>" <status> bytes=<first>-<last> <sent> <time>").
struct Asked
{
  std::string file;
  int64_t first = 0, last = 0, sent = 0;
};
std::vector<Asked> rangesAsked(const std::vector<std::string> &log, size_t from)
{
  std::vector<Asked> out;
  for (size_t i = from; i < log.size(); i++)
  {
    const std::string &l = log[i];
    const size_t uri = l.find(' ');
    const size_t range = l.find(" bytes=");
    Asked a;
    long long first = 0, last = 0, sent = 0;
    if (uri == std::string::npos || range == std::string::npos ||
        sscanf(l.c_str() + range + 7, "%lld-%lld %lld", &first, &last, &sent) != 3)
    {
      ADD_FAILURE() << "not a range request: " << l;
      continue;
    }
    a.file = l.substr(uri + 1, l.find(' ', uri + 1) - uri - 1);
    a.first = first;
    a.last = last;
    a.sent = sent;
    out.push_back(a);
  }
  return out;
}

// Each range was sent whole and no byte was asked twice: no connection was cut while it still
// delivered, and no two connections shared the work.
void expectEveryByteAskedOnce(const std::vector<Asked> &asked)
{
  std::map<std::string, std::vector<std::pair<int64_t, int64_t>>> byFile;
  for (const Asked &a : asked)
  {
    EXPECT_EQ(a.sent, a.last - a.first + 1) << a.file << " " << a.first << "-" << a.last << " cut short";
    byFile[a.file].push_back({a.first, a.last});
  }
  for (auto &[file, ranges] : byFile)
  {
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); i++)
      EXPECT_GT(ranges[i].first, ranges[i - 1].second)
        << file << " " << ranges[i].first << "-" << ranges[i].second << " asked again";
  }
}

class KydDownload : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string error;
    // a slow seed: the downloads take long enough to be watched and stopped half-way
    ASSERT_TRUE(seed.start(tmp / "seed", error, 300000)) << error;
  }
  // A failed download is told by its log: the last lines go with the failure.
  void TearDown() override
  {
    if (!HasFailure())
      return;
    const std::vector<std::string> lines = log.lines();
    const size_t from = lines.size() > 400 ? lines.size() - 400 : 0;
    for (size_t i = from; i < lines.size(); i++)
      if (lines[i].rfind("LT: ", 0) != 0 || lines[i].find("peer") == std::string::npos)
        fprintf(stderr, "log: %s\n", lines[i].c_str());
  }

  // A game with loose files, files in folders, and a zip pack in the pack "ui".
  Package makeGame(const std::string &name = "game", const std::string &extraArgs = "")
  {
    std::map<std::string, std::string> files = {
      {"readme.txt", "Kalvorn readme\n"},
      {"bin/game.bin", bytes(900000, 1)},
      {"data/levels/one.dat", bytes(70000, 2)},
      {"data/levels/two.dat", bytes(33000, 3)},
      {"data/small.txt", "small"},
    };
    const std::string parts = tmp / (name + "-zip");
    std::filesystem::create_directories(parts);
    makeZip(parts + "/ui.zip", zipItems);
    files["packs/ui.zip"] = KyTempDir::read(parts + "/ui.zip");
    return makePackage(tmp.path(), name, "kalvorn", "1.0." + name, files,
      "--piece-length 16384 --tag bin=packs/*.zip --tag pack_ui=packs/* " + extraArgs);
  }

  IKyvane2DownloaderProject *openProject(KydLoader &loader, const std::string &folder, Recorder &cb,
    const std::string &name = "game")
  {
    IKyvane2DownloaderProject *p = loader.createProject(name.c_str(), folder.c_str(), &cb);
    EXPECT_NE(p, nullptr);
    return p;
  }

  // Downloads from the HTTP seed to the end.
  bool downloadWhole(const std::string &folder, const std::string &name)
  {
    Recorder cb;
    LoaderPtr loader = makeSwarmLoader();
    loader->addHttpSeed(seed.url().c_str(), 1);
    IKyvane2DownloaderProject *p = openProject(*loader, folder, cb, name);
    p->startDownload();
    const bool done = cb.waitFor("downloadDone", 60000);
    stopProject(p, cb);
    return done;
  }

  // Downloads from the HTTP seed and stops while some of the data is in and much is still to come.
  void downloadHalfWay(const std::string &folder, const std::string &name)
  {
    Recorder cb;
    LoaderPtr loader = makeSwarmLoader();
    loader->addHttpSeed(seed.url().c_str(), 1);
    IKyvane2DownloaderProject *p = openProject(*loader, folder, cb, name);
    p->startDownload();
    EXPECT_TRUE(waitUntil(
      [&] {
        KydDownloadStats s;
        return p->getState() == 4 && p->getStats(&s) && s.wanted > 0 && s.bytesLeft < s.wanted - 50000 &&
               s.bytesLeft > s.wanted / 2;
      },
      30000));
    stopProject(p, cb);
  }

  // Stops the project and waits for its action to end.
  void stopProject(IKyvane2DownloaderProject *p, Recorder &cb)
  {
    p->stop();
    EXPECT_TRUE(cb.waitFor("terminated", 20000));
  }

  bool accessLogIsClean(const Package &p, size_t from = 0)
  {
    // "GET /<project>/<version>/<name>/<file> "<agent>" 200 or 206 <range>"
    const std::string head = "GET /" + p.project + "/" + p.version + "/" + p.name + "/";
    const std::string tail = std::string(" \"") + userAgent + "\" 20";
    const std::vector<std::string> log = seed.accessLog();
    for (size_t i = from; i < log.size(); i++)
    {
      const std::string &l = log[i];
      const size_t space = l.find(' ', head.size());
      const bool ok = l.rfind(head, 0) == 0 && space != std::string::npos && space > head.size() &&
                      l.compare(space, tail.size(), tail) == 0 && l.size() > space + tail.size() &&
                      (l[space + tail.size()] == '0' || l[space + tail.size()] == '6');
      if (!ok)
      {
        ADD_FAILURE() << "request " << l;
        return false;
      }
    }
    return log.size() > from;
  }

  KyTempDir tmp;
  demo::HttpSeed seed;
  KyLogCapture log;
  const std::vector<ZipItem> zipItems = {{"ui/menu.txt", "menu", 2023, 6, 7, 8, 9, 10},
    {"ui/deep/logo.bin", bytes(40000, 9), 2022, 1, 2, 3, 4, 6}};
};

TEST_F(KydDownload, FromHttpSeedAlone)
{
  StatsdRecorder statsd;
  const Package p = makeGame();
  std::string error;
  ASSERT_TRUE(seed.publish(p.project, p.version, p.name, p.source, error)) << error;
  // the install folder has another name than the torrent's top folder, and old files
  const std::string folder = prepareInstall(tmp / "install/Kalvorn", p, "game");
  tmp.write("install/Kalvorn/stale.txt", "left from an old version");
  tmp.write("install/Kalvorn/old/gone.dat", "old");
  tmp.write("requests/ui.rq2", "");

  Recorder cb;
  {
    LoaderPtr loader = makeSwarmLoader();
    loader->addHttpSeed(seed.url().c_str(), 1);
    loader->enableStatsd("kyd.test");
    IKyvane2DownloaderProject *project = openProject(*loader, folder, cb);
    project->addRemovableMask("*");
    project->loadPackRequests((tmp / "requests").c_str());
    project->startDownload();

    // while it downloads, the statistics and the peer list show the HTTP seed
    bool seenSeed = false, seenStats = false;
    ASSERT_TRUE(waitUntil(
      [&] {
        KydDownloadStats s;
        if (project->getStats(&s) && s.httpPeers > 0 && s.wanted > 0)
          seenStats = true;
        if (IKyvane2DownloaderPeers *peers = project->getPeersInfo())
        {
          for (uint32_t i = 0; i < peers->getCount(); i++)
            if (peers->getPeer(i)->protocol == 2 && std::string(peers->getPeer(i)->address) == "127.0.0.1" &&
                peers->getPeer(i)->port == seed.getPort())
              seenSeed = true;
          peers->release();
        }
        return (seenSeed && seenStats) || cb.waitFor("downloadDone", 0);
      },
      30000));
    EXPECT_TRUE(seenSeed);
    EXPECT_TRUE(seenStats);
    ASSERT_TRUE(cb.waitFor("downloadDone", 60000));
    ASSERT_TRUE(waitUntil([&] { return countEvents(cb, "pack ui") > 0 && project->getState() == 6; }, 10000));
    // seeding, the network status still comes once a second
    EXPECT_TRUE(cb.waitFor("net", 5000));
    stopProject(project, cb);
  }

  // states in order: preparing, checking, downloading, finished, seeding, and idle at the end
  const std::vector<int> s = states(cb);
  std::vector<int> wanted = {2, 1, 4, 5, 6, 0};
  auto it = s.begin();
  for (int w : wanted)
  {
    it = std::find(it, s.end(), w);
    EXPECT_NE(it, s.end()) << "state " << w << " missing or out of order";
  }
  EXPECT_EQ(countEvents(cb, "downloadDone"), 1u);
  EXPECT_EQ(countEvents(cb, "pack ui"), 1u);
  EXPECT_EQ(countEvents(cb, "pack -"), 1u);

  expectInstalled(p, folder);
  EXPECT_TRUE(accessLogIsClean(p));
  EXPECT_FALSE(exists(folder + "/game.kyp.resume"));
  EXPECT_FALSE(exists(folder + "/game.kyp.update"));
  EXPECT_TRUE(exists(folder + "/game.kyp"));
  EXPECT_EQ(KyTempDir::read(tmp / "requests/ui.ver"), p.version);
  // the pack unpacked beside itself, with the archive's times
  for (const ZipItem &z : zipItems)
  {
    EXPECT_EQ(KyTempDir::read(folder + "/packs/" + z.name), z.data) << z.name;
    EXPECT_EQ(fileTime(folder + "/packs/" + z.name), zipTime(z)) << z.name;
  }
  // files the package no longer has went to .obsolete, the old folder with them
  EXPECT_FALSE(exists(folder + "/stale.txt"));
  EXPECT_FALSE(exists(folder + "/old"));
  KydFiles::PathSet obsolete;
  KydFiles::listFiles(obsolete, folder + "/.obsolete", "*", false);
  size_t stale = 0;
  for (const KyPath &o : obsolete)
    stale += o.getFileName().str().rfind("stale.txt.", 0) == 0 || o.getFileName().str().rfind("gone.dat.", 0) == 0;
  EXPECT_EQ(stale, 2u);
  // the next project of the folder clears them
  {
    Recorder again;
    LoaderPtr loader = makeSwarmLoader();
    openProject(*loader, folder, again);
    EXPECT_TRUE(waitUntil(
      [&] {
        KydFiles::PathSet left;
        KydFiles::listFiles(left, folder + "/.obsolete", "*", false);
        return left.empty();
      },
      10000));
  }
  EXPECT_TRUE(log.has("Resume info with manually checked files used"));
  EXPECT_TRUE(log.has("HTTP seed " + seed.url() + "/" + p.project + "/" + p.version + " added"));
}

// kypMaker pads every file to a piece boundary by default. libtorrent 2.0.8 now and then hands the
// block that holds a file's end and the start of its pad file on as an empty piece from a web
// seed, and left alone asks for it again only after the web seed's 20 s time-out: most downloads
// of such a package ended with that wait. This package (24 MiB in 121 files, pieces of 1 MiB)
// met it in every run without the Download's restart of the seed (22 s against 0.3 s); the
// sanitizers' allocator hides the fault (their build downloads it in time either way), the plain
// build shows it. The bound leaves room for a loaded machine and stays well under the 20 s.
// Each seed restarted is back in the torrent once its old connection has left (not only at the
// limit, which would cost a second).
TEST_F(KydDownload, APaddedPackageFromAnHttpSeedEndsWithoutTheTimeOutTail)
{
  std::map<std::string, std::string> files;
  for (int i = 0; i < 120; i++)
    files["part" + std::to_string(i) + ".bin"] = bytes(209715, uint32_t(100 + i));
  files["part120.bin"] = bytes(24, 220); // 24 MiB in all
  const Package p = makePackage(tmp.path(), "padded", "kalvorn", "3.0", files, "--piece-length 1048576");
  demo::HttpSeed fast;
  std::string error;
  ASSERT_TRUE(fast.start(tmp / "fast-seed", error)) << error;
  ASSERT_TRUE(fast.publish(p.project, p.version, p.name, p.source, error)) << error;
  for (int round = 0; round < 2; round++)
  {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string folder = prepareInstall(tmp / ("install" + std::to_string(round) + "/padded"), p, "padded");
    Recorder cb;
    LoaderPtr loader = makeSwarmLoader();
    loader->addHttpSeed(fast.url().c_str(), 1);
    IKyvane2DownloaderProject *project = openProject(*loader, folder, cb, "padded");
    log.clear();
    const auto start = std::chrono::steady_clock::now();
    project->startDownload();
    ASSERT_TRUE(cb.waitFor("downloadDone", 60000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 12.0) << "the download waited for the web seed's time-out";
    size_t restarted = 0, back = 0;
    for (const std::string &l : log.lines())
    {
      restarted += l.find(" restarted: ") != std::string::npos;
      back += l.find(" added back: its old connection left after ") != std::string::npos;
      EXPECT_EQ(l.find("is still listed"), std::string::npos) << l;
    }
    EXPECT_EQ(back, restarted);
    stopProject(project, cb);
    expectInstalled(p, folder);
  }
}

// A seed slow enough that one range takes several seconds is left to send it: its connection
// receives all the time, and no rule of the download takes that for a lost request.
TEST_F(KydDownload, ASlowSeedStillSendingIsNeverRestarted)
{
  const Package p = makePackage(tmp.path(), "slow", "kalvorn", "4.0",
    {{"one.bin", bytes(330000, 61)}, {"two.bin", bytes(1000, 62)}}, "--piece-length 16384");
  demo::HttpSeed slow;
  std::string error;
  // the seed sends its first second's share at once: one.bin's range then takes 5 s more
  ASSERT_TRUE(slow.start(tmp / "slow-seed", error, 55000)) << error;
  ASSERT_TRUE(slow.publish(p.project, p.version, p.name, p.source, error)) << error;
  const std::string folder = prepareInstall(tmp / "install/slow", p, "slow");
  Recorder cb;
  LoaderPtr loader = makeSwarmLoader();
  loader->addHttpSeed(slow.url().c_str(), 1);
  IKyvane2DownloaderProject *project = openProject(*loader, folder, cb, "slow");
  project->startDownload();
  ASSERT_TRUE(cb.waitFor("downloadDone", 30000));
  stopProject(project, cb);
  expectInstalled(p, folder);
  for (const std::string &l : log.lines())
    EXPECT_EQ(l.find(" restarted: "), std::string::npos) << l;
  const std::vector<Asked> asked = rangesAsked(slow.accessLog(), 0);
  EXPECT_FALSE(asked.empty());
  expectEveryByteAskedOnce(asked);
}

TEST_F(KydDownload, SecondInstallCopiesFromThePackageStore)
{
  const Package p = makeGame();
  std::string error;
  ASSERT_TRUE(seed.publish(p.project, p.version, p.name, p.source, error)) << error;
  const std::string home = tmp / "home";
  const std::string first = prepareInstall(tmp / "one/Kalvorn", p, "game");
  {
    Recorder cb;
    LoaderPtr loader = makeSwarmLoader(home);
    loader->addHttpSeed(seed.url().c_str(), 1);
    IKyvane2DownloaderProject *project = openProject(*loader, first, cb);
    project->enablePack("ui");
    project->startDownload();
    ASSERT_TRUE(cb.waitFor("downloadDone", 60000));
    stopProject(project, cb);
  }
  const size_t requests = seed.accessLog().size();
  const std::string second = prepareInstall(tmp / "two/Kalvorn", p, "game");
  Recorder cb;
  LoaderPtr loader = makeSwarmLoader(home);
  loader->addHttpSeed(seed.url().c_str(), 1);
  IKyvane2DownloaderProject *project = openProject(*loader, second, cb);
  // the store reads the first install's description on its own thread
  const std::string &game = p.files.at("bin/game.bin");
  ASSERT_TRUE(waitUntil(
    [&] { return !loader->getPackageStore()->findFile(sha1Hex(game), second, int64_t(game.size())).empty(); }, 10000));
  project->enablePack("ui");
  project->startDownload();
  ASSERT_TRUE(cb.waitFor("downloadDone", 60000));
  stopProject(project, cb);
  const std::vector<int> s = states(cb);
  EXPECT_NE(std::find(s.begin(), s.end(), 3), s.end()) << "never Copying";
  expectInstalled(p, second);
  EXPECT_EQ(seed.accessLog().size(), requests) << "the HTTP seed was asked again";
  EXPECT_TRUE(log.has("Copied " + first + "/bin/game.bin to " + second + "/bin/game.bin"));
}

TEST_F(KydDownload, StoppedAndStartedAgainContinuesFromResumeData)
{
  const Package p = makePackage(tmp.path(), "big", "kalvorn", "2.0",
    {{"one.bin", bytes(1400000, 4)}, {"two.bin", bytes(600000, 5)}}, "--piece-length 16384");
  std::string error;
  ASSERT_TRUE(seed.publish(p.project, p.version, p.name, p.source, error)) << error;
  const std::string folder = prepareInstall(tmp / "install/big", p, "big");
  downloadHalfWay(folder, "big");
  ASSERT_TRUE(exists(folder + "/big.kyp.resume"));
  EXPECT_TRUE(log.has("Resume info has been saved into " + folder + "/big.kyp.resume"));
  log.clear();
  // The seed logs a request the stop cut short only once it sees the closed connection: wait
  // until its log is quiet, so those bytes are not counted against the second run.
  size_t requestsBefore = seed.accessLog().size();
  for (int quiet = 0, i = 0; quiet < 3 && i < 50; i++)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t now = seed.accessLog().size();
    quiet = now == requestsBefore ? quiet + 1 : 0;
    requestsBefore = now;
  }
  ASSERT_TRUE(downloadWhole(folder, "big"));
  EXPECT_TRUE(log.has("Resume data used"));
  for (const std::string &l : log.lines())
    EXPECT_EQ(l.rfind("Checking ", 0), std::string::npos) << "a full check ran: " << l;
  // What the first run had verified before the stop is not fetched again: it stopped with more
  // than 50,000 bytes done in order, so the first three 16 KiB pieces of one.bin at least. The
  // seed the resume data lists is the one given again: one connection, each byte asked once.
  const std::vector<std::string> all = seed.accessLog();
  expectEveryByteAskedOnce(rangesAsked(all, requestsBefore));
  for (size_t i = requestsBefore; i < all.size(); i++)
  {
    const size_t range = all[i].find(" bytes=");
    if (all[i].find("/big/one.bin ") != std::string::npos && range != std::string::npos)
      EXPECT_GE(atoll(all[i].c_str() + range + 7), 3 * 16384) << all[i];
    else
      EXPECT_NE(all[i].find("/big/two.bin "), std::string::npos) << all[i];
  }
  expectInstalled(p, folder);
  EXPECT_FALSE(exists(folder + "/big.kyp.resume"));
}

TEST_F(KydDownload, ResumeDataOfChangedFilesIsNotUsed)
{
  const Package p = makePackage(tmp.path(), "big", "kalvorn", "2.0",
    {{"one.bin", bytes(1400000, 4)}, {"two.bin", bytes(1000, 6)}}, "--piece-length 16384");
  std::string error;
  ASSERT_TRUE(seed.publish(p.project, p.version, p.name, p.source, error)) << error;
  const std::string folder = prepareInstall(tmp / "install/big", p, "big");
  downloadHalfWay(folder, "big");
  ASSERT_TRUE(exists(folder + "/big.kyp.resume"));
  // someone overwrote the start of the file with the same size: the data no longer describes it
  std::string damaged = KyTempDir::read(folder + "/one.bin");
  damaged[5] ^= 1;
  tmp.write("install/big/one.bin", damaged);
  setTime(folder + "/one.bin", 1000000000);
  log.clear();
  ASSERT_TRUE(downloadWhole(folder, "big"));
  EXPECT_FALSE(log.has("Resume data used"));
  EXPECT_TRUE(log.has("Resume info with manually checked files used"));
  expectInstalled(p, folder);
}

TEST_F(KydDownload, TwoProjectsAtOnceSeeOnlyTheirOwnEvents)
{
  // alpha comes from the HTTP seed, beta from an independent seeder through the tracker
  const Package a = makePackage(tmp.path(), "alpha", "alpha", "1",
    {{"a1.bin", bytes(900000, 11)}, {"a2.bin", bytes(90000, 12)}}, "--piece-length 16384 --tag pack_pa=a2.bin");
  const Package b = makePackage(tmp.path(), "beta", "beta", "1",
    {{"b1.bin", bytes(120000, 13)}, {"b2.bin", bytes(180000, 14)}, {"b3.bin", bytes(1000, 15)}},
    "--no-pad --piece-length 16384 --tag pack_pb=b3.bin");
  std::string error;
  ASSERT_TRUE(seed.publish(a.project, a.version, a.name, a.source, error)) << error;
  demo::Tracker tracker;
  ASSERT_TRUE(tracker.start(tmp / "tracker", {b.infoHash}, error)) << error;
  demo::Aria2Peer seeder;
  ASSERT_TRUE(seeder.startSeeder(tmp / "aria2", b.kyp, tmp.path(), tracker.announceUrl(), error)) << error;
  ASSERT_TRUE(tracker.waitForSeeders(b.infoHash, 1, 30000));

  const std::string fa = prepareInstall(tmp / "install/alpha", a, "alpha");
  const std::string fb = prepareInstall(tmp / "install/beta", b, "beta");
  Recorder ca, cbb;
  LoaderPtr loader = makeSwarmLoader();
  loader->addHttpSeed(seed.url().c_str(), 1);
  const std::string url = tracker.announceUrl();
  const char *trackers[] = {url.c_str()};
  loader->addGlobalTrackers(trackers, 1);
  IKyvane2DownloaderProject *pa = openProject(*loader, fa, ca, "alpha");
  IKyvane2DownloaderProject *pb = openProject(*loader, fb, cbb, "beta");
  pa->enablePack("pa");
  pb->enablePack("pb");
  pa->startDownload();
  ASSERT_TRUE(ca.waitFor("state 4 1", 30000));
  pb->startDownload();
  ASSERT_TRUE(cbb.waitFor("state 4 1", 30000));
  EXPECT_EQ(pa->getState(), 4) << "alpha should still be downloading while beta starts";
  ASSERT_TRUE(ca.waitFor("downloadDone", 60000));
  ASSERT_TRUE(cbb.waitFor("downloadDone", 60000));
  ASSERT_TRUE(waitUntil([&] { return countEvents(ca, "pack pa") && countEvents(cbb, "pack pb"); }, 10000));
  stopProject(pa, ca);
  stopProject(pb, cbb);
  expectInstalled(a, fa);
  expectInstalled(b, fb);
  for (const std::string &e : ca.events())
  {
    EXPECT_NE(e, "pack pb");
    for (const char *other : {"b1.bin", "b2.bin", "b3.bin"})
      EXPECT_EQ(e.find(other), std::string::npos) << e;
  }
  for (const std::string &e : cbb.events())
  {
    EXPECT_NE(e, "pack pa");
    for (const char *other : {"a1.bin", "a2.bin"})
      EXPECT_EQ(e.find(other), std::string::npos) << e;
  }
  EXPECT_EQ(countEvents(ca, "downloadDone"), 1u);
  EXPECT_EQ(countEvents(cbb, "downloadDone"), 1u);
  EXPECT_EQ(countEvents(ca, "filesToDownload a1.bin,a2.bin"), 1u);
}

TEST_F(KydDownload, AFileErrorStopsTheDownloadWithItsEvent)
{
  StatsdRecorder statsd;
  const Package p = makePackage(tmp.path(), "game", "kalvorn", "3.0",
    {{"a.bin", bytes(50000, 21)}, {"b.bin", bytes(50000, 22)}}, "--piece-length 16384");
  std::string error;
  ASSERT_TRUE(seed.publish(p.project, p.version, p.name, p.source, error)) << error;
  const std::string folder = prepareInstall(tmp / "install/game", p, "game");
  // a folder where the file must go: the library cannot write it
  std::filesystem::create_directories(folder + "/b.bin");
  Recorder cb;
  LoaderPtr loader = makeSwarmLoader();
  loader->addHttpSeed(seed.url().c_str(), 1);
  loader->enableStatsd("kyd.test.");
  IKyvane2DownloaderProject *project = openProject(*loader, folder, cb);
  project->startDownload();
  ASSERT_TRUE(cb.waitFor("terminated", 60000));
  EXPECT_TRUE(cb.waitFor("error 5", 0));
  EXPECT_EQ(countEvents(cb, "downloadDone"), 0u);
  const std::vector<std::string> m = statsd.metrics();
  EXPECT_NE(std::find(m.begin(), m.end(), "kyd.test.error.disk"), m.end());
  EXPECT_TRUE(log.has("Stats \"error.disk\" sent"));
  EXPECT_EQ(std::string(project->getKypPath()), folder + "/game.kyp");
}

struct SeederCase
{
  const char *name;
  bool transmission;
  bool utp;
};
// Test names stay the same from build to build (not the bytes of the case).
void PrintTo(const SeederCase &c, std::ostream *os) { *os << c.name; }

class KydDownloadFromSeeder : public KydDownload, public ::testing::WithParamInterface<SeederCase>
{};

TEST_P(KydDownloadFromSeeder, ThroughTheTracker)
{
  // independent clients know no pad files: the description has none
  const Package p = makePackage(tmp.path(), "game", "kalvorn", "4.0",
    {{"a.bin", bytes(300000, 31)}, {"dir/b.bin", bytes(100000, 32)}, {"dir/c.txt", "ccc"}}, "--no-pad --piece-length 32768");
  demo::Tracker tracker;
  std::string error;
  ASSERT_TRUE(tracker.start(tmp / "tracker", {p.infoHash}, error)) << error;
  const std::string torrent = tmp / "game.torrent";
  ASSERT_TRUE(demo::writeWithAnnounce(p.kyp, tracker.announceUrl(), torrent, error)) << error;
  demo::TransmissionPeer transmission;
  demo::Aria2Peer aria2;
  if (GetParam().transmission)
    ASSERT_TRUE(transmission.start(tmp / "transmission", torrent, tmp.path(), error)) << error;
  else
    ASSERT_TRUE(aria2.startSeeder(tmp / "aria2", torrent, tmp.path(), tracker.announceUrl(), error)) << error;
  ASSERT_TRUE(tracker.waitForSeeders(p.infoHash, 1, 30000)) << "the seeder never announced";

  const std::string folder = prepareInstall(tmp / "install/game", p, "game");
  Recorder cb;
  LoaderPtr loader = makeSwarmLoader("", GetParam().utp);
  const std::string url = tracker.announceUrl();
  const char *trackers[] = {url.c_str()};
  loader->addGlobalTrackers(trackers, 1);
  IKyvane2DownloaderProject *project = openProject(*loader, folder, cb);
  project->startDownload();
  bool seenPeer = false;
  waitUntil(
    [&] {
      if (IKyvane2DownloaderPeers *peers = project->getPeersInfo())
      {
        for (uint32_t i = 0; i < peers->getCount(); i++)
          seenPeer = seenPeer || (peers->getPeer(i)->fromTracker && peers->getPeer(i)->protocol <= 1);
        peers->release();
      }
      return seenPeer || cb.waitFor("downloadDone", 0);
    },
    30000);
  ASSERT_TRUE(cb.waitFor("downloadDone", 60000));
  stopProject(project, cb);
  expectInstalled(p, folder);
  EXPECT_TRUE(log.has("Using global tracker " + url));
  EXPECT_TRUE(seenPeer || log.has("File a.bin complete"));
}

INSTANTIATE_TEST_SUITE_P(Seeders, KydDownloadFromSeeder,
  ::testing::Values(SeederCase{"transmission", true, false}, SeederCase{"transmissionOverUtp", true, true},
    SeederCase{"aria2", false, false}),
  [](const ::testing::TestParamInfo<SeederCase> &i) { return std::string(i.param.name); });

TEST_F(KydDownload, ACorruptHttpSeedNeverLeavesACorruptFile)
{
  const Package p = makePackage(tmp.path(), "game", "kalvorn", "5.0",
    {{"a.bin", bytes(200000, 41)}, {"b.bin", bytes(100000, 42)}}, "--no-pad --piece-length 16384");
  // the HTTP seed's copy of one file is altered
  const std::string bad = tmp / "bad/game";
  std::filesystem::create_directories(bad);
  std::string altered = p.files.at("a.bin");
  for (size_t i = 0; i < altered.size(); i += 997)
    altered[i] ^= 0x5a;
  std::ofstream(bad + "/a.bin", std::ios::binary) << altered;
  std::filesystem::copy_file(p.source + "/b.bin", bad + "/b.bin");
  std::string error;
  ASSERT_TRUE(seed.publish(p.project, p.version, p.name, bad, error)) << error;
  // a good source that the download only learns of once the seed has failed
  demo::Tracker tracker;
  ASSERT_TRUE(tracker.start(tmp / "tracker", {p.infoHash}, error)) << error;
  demo::Aria2Peer good;
  ASSERT_TRUE(good.startSeeder(tmp / "aria2", p.kyp, tmp.path(), tracker.announceUrl(), error)) << error;
  ASSERT_TRUE(tracker.waitForSeeders(p.infoHash, 1, 30000));

  const std::string folder = prepareInstall(tmp / "install/game", p, "game");
  Recorder cb;
  LoaderPtr loader = makeSwarmLoader();
  loader->addHttpSeed(seed.url().c_str(), 1);
  IKyvane2DownloaderProject *project = openProject(*loader, folder, cb);
  project->startDownload();
  ASSERT_TRUE(waitUntil(
    [&] {
      for (const std::string &l : log.lines())
        if (l.find("hash for piece") != std::string::npos && l.find("failed") != std::string::npos)
          return true;
      return false;
    },
    30000))
    << "the altered data never failed its hash";
  EXPECT_FALSE(cb.waitFor("downloadDone", 0));
  // handed again now and then: a connection attempt that a busy machine lets time out is retried.
  // The bound leaves room for the download's recovery when the library loses failed pieces (no
  // progress for 30 s, then a check of the pieces).
  for (int attempt = 0; attempt < 10 && !cb.waitFor("downloadDone", 0); attempt++)
  {
    loader->addForcedPeer("127.0.0.1", good.getPort());
    cb.waitFor("downloadDone", 15000);
  }
  ASSERT_TRUE(cb.waitFor("downloadDone", 0));
  stopProject(project, cb);
  expectInstalled(p, folder);
  EXPECT_TRUE(log.has("Forced peer 127.0.0.1:" + std::to_string(good.getPort())));
}

// A download without a usable source never stalls in silence: with nothing gained for the stall
// time its pieces are checked again, and when still nothing comes it ends with the network
// error (8). Each case ends within a bound of a few stall times.
TEST_F(KydDownload, ADownloadWithoutUsableSourcesEndsInTheNetworkError)
{
  struct Case
  {
    const char *name;
    bool changedDescription; // the seed serves the files of a newer package under this version
    bool refusingTracker;    // and no HTTP seed, only a tracker that does not know the torrent
  } cases[] = {{"changedDescription", true, false}, {"refusingTrackerOnly", false, true}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("stall") + c.name;
    const Package p = makePackage(tmp.path(), name, "kalvorn", "7.0",
      {{"a.bin", bytes(120000, 51)}, {"b.bin", bytes(60000, 52)}}, "--no-pad --piece-length 16384");
    std::string error;
    demo::Tracker tracker;
    if (c.changedDescription)
    {
      // the package changed under the same version: every piece the seed sends fails its hash
      const std::string changed = tmp / (name + "-changed/" + name);
      std::filesystem::create_directories(changed);
      std::ofstream(changed + "/a.bin", std::ios::binary) << bytes(120000, 61);
      std::ofstream(changed + "/b.bin", std::ios::binary) << bytes(60000, 62);
      ASSERT_TRUE(seed.publish(p.project, p.version, p.name, changed, error)) << error;
    }
    if (c.refusingTracker)
    {
      ASSERT_TRUE(tracker.start(tmp / (name + "-tracker"), {std::string(40, 'a')}, error)) << error;
    }
    const std::string folder = prepareInstall(tmp / ("install/" + name), p, name);
    StatsdRecorder statsd;
    Recorder cb;
    LoaderPtr loader = makeSwarmLoader();
    loader->setStallTimeoutMs(2000);
    loader->enableStatsd("kyd.test.");
    if (c.changedDescription)
      loader->addHttpSeed(seed.url().c_str(), 1);
    const std::string url = c.refusingTracker ? tracker.announceUrl() : std::string();
    const char *trackers[] = {url.c_str()};
    if (c.refusingTracker)
      loader->addGlobalTrackers(trackers, 1);
    IKyvane2DownloaderProject *project = openProject(*loader, folder, cb, name);
    project->startDownload();
    ASSERT_TRUE(cb.waitFor("terminated", 60000)) << "the download stalled without an end";
    EXPECT_TRUE(cb.waitFor("error 8", 0));
    EXPECT_EQ(countEvents(cb, "downloadDone"), 0u);
    auto logged = [&](const std::string &part) {
      for (const std::string &l : log.lines())
        if (l.find(part) != std::string::npos)
          return true;
      return false;
    };
    EXPECT_TRUE(logged("checking pieces again"));
    EXPECT_TRUE(logged("no source sends the files, download stopped"));
    const std::vector<std::string> m = statsd.metrics();
    EXPECT_NE(std::find(m.begin(), m.end(), "kyd.test.error.network"), m.end());
    log.clear();
  }
}

// A seeder with nothing to do sleeps: once the download is done and no connection wants
// anything, the library ticks once a second with one disk thread, and the project's figures come
// from the latest status tick without a query of the library each time (they still say what
// the install holds); a leecher that comes later is served (SeedsToAnIndependentLeecher).
TEST_F(KydDownload, ASeederWithNothingToDoSleeps)
{
  const Package p = makeGame();
  std::string error;
  ASSERT_TRUE(seed.publish(p.project, p.version, p.name, p.source, error)) << error;
  const std::string folder = prepareInstall(tmp / "install/game", p, "game");
  Recorder cb;
  LoaderPtr loader = makeSwarmLoader();
  loader->addHttpSeed(seed.url().c_str(), 1);
  IKyvane2DownloaderProject *project = openProject(*loader, folder, cb);
  project->startDownload();
  ASSERT_TRUE(cb.waitFor("downloadDone", 60000));
  KydTorrent::Session *session = loader->getSession();
  ASSERT_NE(session, nullptr);
  auto idle = [&] {
    for (const std::string &l : log.lines())
      if (l.rfind("Seeding with nothing to do", 0) == 0)
        return true;
    return false;
  };
  ASSERT_TRUE(waitUntil(idle, 20000)) << "the seeder never went idle";
  EXPECT_TRUE(waitUntil([&] { return session->tickInterval() == 1000; }, 10000)) << session->tickInterval();
  KydDownloadStats s;
  ASSERT_TRUE(project->getStats(&s));
  EXPECT_EQ(s.bytesLeft, 0);
  EXPECT_GT(s.wanted, 0);
  EXPECT_EQ(s.progress, 1.f);
  stopProject(project, cb);
  // the session's last torrent went: the library ticks as for a seeder with nothing to do
  EXPECT_EQ(session->tickInterval(), 1000);
}

TEST_F(KydDownload, SeedsToAnIndependentLeecher)
{
  const Package p = makePackage(tmp.path(), "game", "kalvorn", "6.0",
    {{"a.bin", bytes(250000, 51)}, {"b/c.bin", bytes(60000, 52)}}, "--no-pad --piece-length 16384");
  std::string error;
  ASSERT_TRUE(seed.publish(p.project, p.version, p.name, p.source, error)) << error;
  demo::Tracker tracker;
  ASSERT_TRUE(tracker.start(tmp / "tracker", {p.infoHash}, error)) << error;
  const std::string folder = prepareInstall(tmp / "install/game", p, "game");
  Recorder cb;
  LoaderPtr loader = makeSwarmLoader();
  loader->addHttpSeed(seed.url().c_str(), 1);
  const std::string url = tracker.announceUrl();
  const char *trackers[] = {url.c_str()};
  loader->addGlobalTrackers(trackers, 1);
  IKyvane2DownloaderProject *project = openProject(*loader, folder, cb);
  project->startDownload();
  ASSERT_TRUE(cb.waitFor("downloadDone", 60000));
  ASSERT_TRUE(tracker.waitForSeeders(p.infoHash, 1, 30000)) << "we never announced as a seed";
  // the leecher's copy lands below its own folder, named after the torrent
  demo::Aria2Peer leecher;
  ASSERT_TRUE(leecher.startLeecher(tmp / "leecher", p.kyp, tmp / "leeched", url, error)) << error;
  EXPECT_EQ(leecher.waitExit(60000), 0);
  stopProject(project, cb);
  for (const auto &kv : p.files)
    EXPECT_EQ(sha1Hex(KyTempDir::read(tmp / ("leeched/game/" + kv.first))), sha1Hex(kv.second)) << kv.first;
}
} // namespace

namespace
{
TEST_F(KydDownload, SeedsAndTrackersChosenAtSetUp)
{
  const Package p = makePackage(tmp.path(), "game", "kalvorn", "8.0",
    {{"a.bin", bytes(400000, 71)}, {"b.bin", bytes(1000, 72)}}, "--piece-length 16384");
  std::string error;
  ASSERT_TRUE(seed.publish(p.project, p.version, p.name, p.source, error)) << error;
  struct Case
  {
    std::vector<std::string> casual, highband;
    size_t added;
    bool lackMessage;
  } cases[] = {
    // more than four casual seeds: four are added
    {{seed.url(), "http://127.0.0.1:9/a", "http://127.0.0.1:9/b", "http://127.0.0.1:9/c", "http://127.0.0.1:9/d"},
      {"http://127.0.0.1:9/fast"}, 4, false},
    // none: the highband seed stands in
    {{}, {seed.url()}, 1, true},
    {{}, {}, 0, false},
  };
  for (const Case &c : cases)
  {
    log.clear();
    const std::string folder = prepareInstall(tmp / "install/game", p, "game");
    Recorder cb;
    LoaderPtr loader = makeSwarmLoader();
    for (const std::string &u : c.casual)
      loader->addHttpSeed(u.c_str(), 1);
    for (const std::string &u : c.highband)
      loader->addHighbandHttpSeed(u.c_str());
    IKyvane2DownloaderProject *project = openProject(*loader, folder, cb);
    project->startDownload();
    ASSERT_TRUE(cb.waitFor("resumed", 30000));
    stopProject(project, cb);
    size_t added = 0;
    bool lack = false;
    for (const std::string &l : log.lines())
    {
      added += l.rfind("HTTP seed ", 0) == 0 && l.size() > 6 && l.compare(l.size() - 6, 6, " added") == 0;
      lack = lack || l.find("due to lack of casual seeds") != std::string::npos;
    }
    EXPECT_EQ(added + (lack ? 1 : 0), c.added);
    EXPECT_EQ(lack, c.lackMessage);
  }
}

TEST_F(KydDownload, LocalTrackersFirstThenTheGlobalOnes)
{
  const Package p = makePackage(tmp.path(), "game", "kalvorn", "8.1",
    {{"a.bin", bytes(200000, 73)}, {"b.bin", bytes(1000, 74)}}, "--no-pad --piece-length 16384");
  demo::Tracker tracker;
  std::string error;
  ASSERT_TRUE(tracker.start(tmp / "tracker", {p.infoHash}, error)) << error;
  demo::Aria2Peer seeder;
  ASSERT_TRUE(seeder.startSeeder(tmp / "aria2", p.kyp, tmp.path(), tracker.announceUrl(), error)) << error;
  ASSERT_TRUE(tracker.waitForSeeders(p.infoHash, 1, 30000));
  const std::string folder = prepareInstall(tmp / "install/game", p, "game");
  Recorder cb;
  LoaderPtr loader = makeSwarmLoader();
  const std::string local = tracker.announceUrl();
  const std::string global = "http://localhost:" + std::to_string(tracker.getPort()) + "/announce";
  const char *l[] = {local.c_str()};
  const char *g[] = {global.c_str()};
  loader->addLocalTrackers(l, 1);
  loader->addGlobalTrackers(g, 1);
  IKyvane2DownloaderProject *project = openProject(*loader, folder, cb);
  project->startDownload();
  ASSERT_TRUE(cb.waitFor("downloadDone", 60000));
  stopProject(project, cb);
  expectInstalled(p, folder);
  const std::vector<std::string> lines = log.lines();
  const auto usedLocal = std::find(lines.begin(), lines.end(), "Using local tracker " + local);
  const auto usedGlobal = std::find(lines.begin(), lines.end(), "Using global tracker " + global);
  ASSERT_NE(usedLocal, lines.end());
  ASSERT_NE(usedGlobal, lines.end()) << "the first tracker answer adds the global trackers";
  EXPECT_LT(usedLocal, usedGlobal);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Using global tracker " + global), 1);
}

TEST_F(KydDownload, PauseAndResumeWhileDownloading)
{
  const Package p = makePackage(tmp.path(), "game", "kalvorn", "8.2",
    {{"a.bin", bytes(600000, 75)}, {"b.bin", bytes(1000, 76)}}, "--piece-length 16384");
  std::string error;
  ASSERT_TRUE(seed.publish(p.project, p.version, p.name, p.source, error)) << error;
  const std::string folder = prepareInstall(tmp / "install/game", p, "game");
  Recorder cb;
  LoaderPtr loader = makeSwarmLoader();
  loader->addHttpSeed(seed.url().c_str(), 1);
  IKyvane2DownloaderProject *project = openProject(*loader, folder, cb);
  EXPECT_FALSE(project->pause()); // nothing downloads yet
  project->startDownload();
  ASSERT_TRUE(cb.waitFor("state 4 1", 30000));
  ASSERT_TRUE(project->pause());
  ASSERT_TRUE(cb.waitFor("paused", 10000));
  EXPECT_TRUE(project->isPaused());
  EXPECT_TRUE(log.waitFor("Torrent paused"));
  ASSERT_TRUE(project->pause());
  EXPECT_TRUE(log.waitFor("Torrent is already paused"));
  KydDownloadStats s;
  ASSERT_TRUE(project->getStats(&s));
  EXPECT_TRUE(s.paused);
  // paused, the session sleeps as for a seeder with nothing to do: the library's slow tick
  KydTorrent::Session *session = loader->getSession();
  ASSERT_NE(session, nullptr);
  auto logged = [&](const std::string &start) {
    return waitUntil(
      [&] {
        for (const std::string &l : log.lines())
          if (l.rfind(start, 0) == 0)
            return true;
        return false;
      },
      20000);
  };
  EXPECT_TRUE(logged("Paused with nothing to write"));
  EXPECT_TRUE(waitUntil([&] { return session->tickInterval() == 1000; }, 10000)) << session->tickInterval();
  cb.clear();
  log.clear();
  EXPECT_TRUE(project->resume());
  ASSERT_TRUE(cb.waitFor("resumed", 10000));
  EXPECT_FALSE(project->isPaused());
  // and wakes with the resume, not after the paused stretch's look
  EXPECT_TRUE(logged("Torrent busy again"));
  ASSERT_TRUE(cb.waitFor("downloadDone", 60000));
  stopProject(project, cb);
  expectInstalled(p, folder);
}
} // namespace
