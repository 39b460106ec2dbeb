// The downloader worker's runs end to end: the fake package master and its CDN configuration on
// HTTPS, an HTTP seed (nginx) serving the game, a real download loader on 127.0.0.1. A first
// install, a forced check while seeding, a check with nothing to do, a repair, an update to a
// newly published version, and a launcher that closes during a download.
#include <worker/downloaderProject.h>
#include <native/launcherState.h>
#include <native/statSender.h>

#include <debug/vx_log.h>
#include <foundation/KyDigest.h>

#include <vyxlGameKit.h>
#include <vyxlTestSupport.h>
#include <vyxlUdpListener.h>

#include <chrono>
#include <sys/time.h>
#include <set>
#include <atomic>
#include <thread>

using namespace vyxltest;
namespace fs = std::filesystem;

namespace
{
std::map<std::string, std::string> game_files(uint32_t seed)
{
  return {{"Contents/Resources/game/config.blk", "language:t=\"English\"\n"},
    {"Contents/Resources/res/world.grp", game_bytes(300000, seed)}, {"Contents/Resources/res/ui.grp", game_bytes(70000, 7)},
    {"Contents/Info.txt", "Kalvorn"}};
}

void expect_installed(const GamePackage &g, const std::string &folder)
{
  for (const auto &f : g.files)
  {
    const std::string got = read_file(folder + "/" + f.first);
    EXPECT_EQ(KyDigest::sha1Hex(got.data(), got.size()), KyDigest::sha1Hex(f.second.data(), f.second.size())) << f.first;
  }
}

const char *const SHOULD_FIRST = "SHOULD UPDATE: 0, SHOULD DOWNLOAD: 1, SHOULD UPDATE KYP: 1";
const char *const SHOULD_FORCED = "SHOULD UPDATE: 0, SHOULD DOWNLOAD: 1, SHOULD UPDATE KYP: 0";
const char *const SHOULD_NOTHING = "SHOULD UPDATE: 0, SHOULD DOWNLOAD: 0, SHOULD UPDATE KYP: 0";
const char *const SHOULD_UPDATE = "SHOULD UPDATE: 1, SHOULD DOWNLOAD: 0, SHOULD UPDATE KYP: 1";

struct WorkerRuns : ::testing::Test
{
  UdpListener statsd;
  std::unique_ptr<DownloadEnv> env;
  std::unique_ptr<DownloaderProject> worker;
  std::string folder;

  void SetUp() override
  {
    start_log_capture();
    env = std::make_unique<DownloadEnv>(true);
    StatSender &s = get_stat_sender();
    s.configure("KalvornLauncher", "127.0.0.1", statsd.port());
    ASSERT_TRUE(s.init());
    ASSERT_TRUE(wait_until([&] { return s.isInitialized(); }, 5000));
    worker = std::make_unique<DownloaderProject>(env->launcher);
    folder = env->dir.path() + "/inst/Game";
    worker->setProject("game");
    worker->setFolders(KyPath(folder));
  }
  // One run of the worker, started and ended within timeout_ms.
  ::testing::AssertionResult run_once(int timeout_ms)
  {
    if (!worker->start())
      return ::testing::AssertionFailure() << "the run did not start";
    if (!worker->wait(timeout_ms))
      return ::testing::AssertionFailure() << "the run never ended";
    return ::testing::AssertionSuccess();
  }
  // Replaces a file of the installed game (relative to its folder) with text.
  void overwrite_installed(const std::string &file, const char *text)
  {
    std::ofstream f(folder + "/" + file, std::ios::binary | std::ios::trunc);
    f << text;
  }
  void TearDown() override
  {
    // a failed run is told by its log
    if (HasFailure())
      for (const std::string &l : logged())
        if (l.find("LT: ") == std::string::npos)
          fprintf(stderr, "log: %s\n", l.c_str());
    // As the launcher closes: the run ends, the project stops, the loader goes, then the worker
    // (whose proxy the projects call until the loader is gone).
    app_closing_event.set();
    EXPECT_TRUE(worker->stopAndJoin(10000));
    worker->sendShutdownStats();
    env->loader.reset();
    worker.reset();
    app_closing_event.reset();
    env.reset();
    get_stat_sender().shutdown();
    set_log_filter_hook(nullptr);
  }

  // Starts a run and waits until the worker's run logged line.
  bool runUntil(const std::string &line, int ms = 90000)
  {
    return wait_until([&] { return count_logged(line) > 0; }, ms);
  }
  std::vector<std::string> statsSent()
  {
    std::vector<std::string> out;
    for (const std::string &d : statsd.receiveAll())
      out.push_back(d);
    return out;
  }
};

TEST_F(WorkerRuns, InstallSeedForcedCheckThenNothingToDoThenRepair)
{
  const GamePackage v1 = make_game(env->dir.path() + "/pub1", "Game", "game", "1.0", game_files(1));
  env->publish(v1);

  // A first install: no description, so it is fetched and the game downloaded without a check.
  ASSERT_TRUE(worker->start());
  ASSERT_TRUE(runUntil("Keep seeding...")) << "the first install did not complete";
  EXPECT_EQ(count_logged(SHOULD_FIRST), 1);
  EXPECT_EQ(count_logged("Fast checking files"), 0);
  EXPECT_TRUE(worker->getComplete());
  EXPECT_EQ(worker->getProgress(), 100u);
  EXPECT_EQ(worker->getStatusText(), "kyvane/download_complete");
  EXPECT_EQ(worker->getVersion(), "1.0");
  EXPECT_TRUE(worker->isRunning()) << "it seeds on";
  expect_installed(v1, folder);
  EXPECT_EQ(read_file(folder + "/game.kyp"), v1.kyp);
  EXPECT_TRUE(exists(folder + "/content/game.blk"));
  EXPECT_GE(count_logged("Downloader status: kyvane/downloading"), 1);
  EXPECT_EQ(count_logged("This is a new deploy"), 1);
  const std::vector<std::string> sent = statsSent();
  EXPECT_NE(std::find(sent.begin(), sent.end(),
              "production.launcher.osx.game.production.on_start.deploy.clean_install.occurences:1|c"),
    sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(),
              "production.launcher.osx.game.production.on_done.deploy.clean_install.occurences:1|c"),
    sent.end());
  // The download service got the CDN configuration's seed.
  int32_t tier = -1;
  EXPECT_TRUE(env->kydLoader().getSeeds().findTier(env->seed.url(), tier));

  // A forced check while seeding: the seeding wait ends and a forced run downloads again.
  start_log_capture();
  worker->checkFiles();
  ASSERT_TRUE(wait_until([&] { return !worker->isRunning() && count_logged(SHOULD_FORCED) == 1; }, 90000))
    << "the forced run did not finish";
  EXPECT_TRUE(worker->getComplete());
  // Still forced: the seeding wait after it ends at once.
  EXPECT_EQ(count_logged("Keep seeding..."), 1);
  expect_installed(v1, folder);

  // Nothing to do: the same version is published and the fast check finds every file.
  start_log_capture();
  worker->setSeedingOn(false);
  ASSERT_TRUE(run_once(60000));
  EXPECT_EQ(count_logged("Fast checking files in " + folder + "..."), 1);
  EXPECT_EQ(count_logged(SHOULD_NOTHING), 1);
  EXPECT_EQ(count_logged("Fast check complete, ready to game"), 1);
  EXPECT_EQ(count_logged("Updating game in"), 0);
  EXPECT_TRUE(worker->getComplete());

  // A broken file with the update question switched off: the check finds it and the run repairs.
  start_log_capture();
  overwrite_installed("Contents/Info.txt", "changed!");
  worker->setCheckGameUpdate(false);
  ASSERT_TRUE(run_once(90000));
  EXPECT_EQ(count_logged("SHOULD UPDATE: 0, SHOULD DOWNLOAD: 1, SHOULD UPDATE KYP: 0"), 1);
  EXPECT_EQ(count_logged("potentially broken files"), 1);
  expect_installed(v1, folder);
  EXPECT_TRUE(worker->getComplete());
}

TEST_F(WorkerRuns, UpdateToANewVersionFetchesOnlyTheChangedFiles)
{
  const GamePackage v1 = make_game(env->dir.path() + "/pub1", "Game", "game", "1.0", game_files(1));
  env->publish(v1);
  worker->setSeedingOn(false);
  ASSERT_TRUE(run_once(90000));
  ASSERT_TRUE(worker->getComplete());
  expect_installed(v1, folder);

  // The demo publishes 1.1: one file changed.
  const GamePackage v2 = make_game(env->dir.path() + "/pub2", "Game", "game", "1.1", game_files(2));
  env->publish(v2);
  const size_t servedBefore = env->seed.accessLog().size();
  start_log_capture();
  ASSERT_TRUE(run_once(90000));
  EXPECT_EQ(count_logged(SHOULD_UPDATE), 1);
  EXPECT_EQ(count_logged("Fast checking files"), 0);
  // The new description is installed and the old one kept beside it, whatever comes next.
  EXPECT_EQ(read_file(folder + "/game.kyp"), v2.kyp);
  EXPECT_EQ(read_file(folder + "/game_old.kyp"), v1.kyp);
  // The update takes the unchanged files as they are: no full check, and no fall-back download.
  EXPECT_EQ(count_logged("Calculated resume info for updated files"), 1);
  EXPECT_EQ(count_logged("Resume data used"), 1);
  EXPECT_TRUE(worker->getComplete());
  EXPECT_EQ(worker->getVersion(), "1.1");
  expect_installed(v2, folder);
  const std::vector<std::string> log = env->seed.accessLog();
  for (size_t i = servedBefore; i < log.size(); i++)
    EXPECT_EQ(log[i].find("ui.grp"), std::string::npos) << "an unchanged file was fetched: " << log[i];
}

// The package changed under the same version while the install kept the old description (as
// when the demo's game was made anew): the old description's pieces fail at the seed, the
// download ends in the network error, and the worker renews the description once and installs
// the package as it is now. With the new description gone too, the run gives up with the error.
TEST_F(WorkerRuns, NoSourceForTheDescriptionRenewsItOnceThenGivesUp)
{
  env->kydLoader().setStallTimeoutMs(1500);
  const GamePackage v1 = make_game(env->dir.path() + "/pub1", "Game", "game", "1.0", game_files(1));
  env->publish(v1);
  worker->setSeedingOn(false);
  ASSERT_TRUE(run_once(90000));
  ASSERT_TRUE(worker->getComplete());

  // the same version with other bytes; the install is damaged, so its check sends it to download
  const GamePackage changed = make_game(env->dir.path() + "/pub2", "Game", "game", "1.0", game_files(2));
  env->publish(changed);
  overwrite_installed("Contents/Resources/res/world.grp", "cut");
  start_log_capture();
  ASSERT_TRUE(run_once(60000));
  EXPECT_EQ(count_logged("An error 8 occured"), 1);
  EXPECT_EQ(count_logged("No source sends the files of " + folder + "/game.kyp; renewing the package description once"), 1);
  EXPECT_TRUE(worker->getComplete());
  EXPECT_TRUE(worker->getRunEnded());
  EXPECT_EQ(read_file(folder + "/game.kyp"), changed.kyp);
  expect_installed(changed, folder);

  // Neither the installed description nor the renewed one matches what the seed serves: one
  // renewal, then the error stays.
  env->publish(make_game(env->dir.path() + "/pub3", "Game", "game", "1.0", game_files(3)));
  const GamePackage other = make_game(env->dir.path() + "/pub4", "Game", "game", "1.0", game_files(4));
  env->services.addPackageKyp(other.project, "", other.version, other.kyp);
  overwrite_installed("Contents/Resources/res/world.grp", "cut again");
  start_log_capture();
  ASSERT_TRUE(run_once(60000));
  EXPECT_EQ(count_logged("An error 8 occured"), 2);
  EXPECT_EQ(count_logged("Couldn't complete all nested actions"), 1);
  EXPECT_FALSE(worker->getComplete());
  EXPECT_TRUE(worker->getRunEnded());
  EXPECT_EQ(worker->getStatusText(), "kyvane/error");
  EXPECT_EQ(worker->getErrorText(), "kyvane/err_no_sources");
  EXPECT_EQ(worker->getLastErrorCode(), 8);
}

namespace
{
// The game with a pack as the demo's: "packs/ui.zip" (two entries, zipped by Info-ZIP with fixed
// times) tagged "bin" and "pack_ui" for the platform, and no pad files, so pieces span the ends
// of files (the pack's archive shares its first piece with the last installed file).
GamePackage make_game_with_pack(const std::string &dir, uint32_t seed)
{
  const std::string parts = dir + "/parts";
  std::filesystem::create_directories(parts + "/ui/images");
  std::ofstream(parts + "/ui/menu.txt", std::ios::binary) << game_bytes(3000, seed);
  std::ofstream(parts + "/ui/images/logo.bin", std::ios::binary) << game_bytes(9000, seed + 1);
  std::filesystem::create_directories(dir + "/Game/packs");
  const std::string zip = dir + "/Game/packs/ui.zip";
  const std::string cmd = "cd " + quote_arg(parts) +
                          " && touch -t 202001020304 ui ui/menu.txt ui/images ui/images/logo.bin" + " && TZ=UTC zip -q -X " +
                          quote_arg(zip) + " ui/ ui/images/ ui/menu.txt ui/images/logo.bin";
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
  std::map<std::string, std::string> files = game_files(seed);
  files["packs/ui.zip"] = read_file(zip);
  GamePackage g{"game", "1.0", "Game", dir + "/Game", dir + "/Game-1.0.kyp", "", files};
  int64_t t = 1700000000;
  for (const auto &f : files)
  {
    const std::string path = g.source + "/" + f.first;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << f.second;
    const timeval times[2] = {{t, 0}, {t, 0}};
    utimes(path.c_str(), times);
    t++;
  }
  const std::string make =
    std::string(KYP_MAKER) + " --folder " + quote_arg(g.source) +
    " --project game --version 1.0 --tag bin@mac=packs/*.zip --tag pack_ui@mac=packs/* --no-pad --out " +
    quote_arg(g.kypPath) + " >/dev/null 2>&1";
  EXPECT_EQ(system(make.c_str()), 0) << make;
  g.kyp = read_file(g.kypPath);
  return g;
}
} // namespace

// Check files on an intact install of a game with a pack the install does not ask for (as the
// demo's "ui" pack): the pack's archive is not installed, and the pieces it shares with the
// installed files cannot be hashed. The check says "Checking files", stays at 100 and fetches
// nothing again; a file really broken in such a piece is still found and repaired.
TEST_F(WorkerRuns, CheckFilesOnAnIntactInstallWithAPackFetchesNothing)
{
  GamePackage v1 = make_game_with_pack(env->dir.path() + "/pub1", 11);
  env->publish(v1);
  ASSERT_TRUE(worker->start());
  ASSERT_TRUE(runUntil("Keep seeding...")) << "the first install did not complete";
  EXPECT_FALSE(exists(folder + "/packs/ui.zip")) << "a pack nobody asked for is not installed";
  v1.files.erase("packs/ui.zip");
  expect_installed(v1, folder);
  const size_t servedBefore = env->seed.accessLog().size();

  start_log_capture();
  worker->checkFiles();
  ASSERT_TRUE(wait_until([&] { return !worker->isRunning() && count_logged(SHOULD_FORCED) == 1; }, 90000))
    << "the check did not finish";
  EXPECT_TRUE(worker->getComplete());
  EXPECT_EQ(worker->getProgress(), 100u);
  EXPECT_EQ(count_logged("Downloader status: kyvane/checking_files"), 1) << "the check says what it does";
  EXPECT_EQ(count_logged("Downloader status: kyvane/downloading"), 0) << "an intact install shows no download";
  EXPECT_EQ(count_logged("Project state changed from 1 to 4"), 0) << "nothing to download after the check";
  const std::vector<std::string> served = env->seed.accessLog();
  for (size_t i = servedBefore; i < served.size(); i++)
    ADD_FAILURE() << "fetched again: " << served[i];
  expect_installed(v1, folder);

  // The installed file beside the pack, broken in its last byte (the shared piece): found and
  // repaired.
  start_log_capture();
  const std::string beside = folder + "/Contents/Resources/res/world.grp";
  std::string bytes = read_file(beside);
  ASSERT_FALSE(bytes.empty());
  bytes.back() = char(bytes.back() ^ 0x5A);
  std::ofstream(beside, std::ios::binary | std::ios::trunc) << bytes;
  worker->checkFiles();
  ASSERT_TRUE(wait_until([&] { return !worker->isRunning() && count_logged(SHOULD_FORCED) == 1; }, 90000));
  EXPECT_TRUE(worker->getComplete());
  expect_installed(v1, folder);
}

// An outage in the middle of a download: the package master stops answering and the seed goes.
// The worker says that the servers cannot be reached as soon as the download has had no source
// for its no-source time (no error text), asks again after pauses that double up to the longest,
// and once the servers are back resumes by itself and completes the install.
TEST_F(WorkerRuns, AnOutageIsWaitedOutAndTheDownloadResumesByItself)
{
  // Larger than what the loopback's socket buffers hold, so a gone seed is a gone source: 24 MB
  // at 1 MB/s.
  std::map<std::string, std::string> files = game_files(6);
  files["Contents/Resources/res/big.grp"] = game_bytes(24 << 20, 6);
  const GamePackage v1 = make_game(env->dir.path() + "/pub1", "Game", "game", "1.0", files);
  env->publish(v1);
  worker->setOutageTiming(2, 1, 4);
  worker->setSeedingOn(false);
  env->loader->setDownloadLimit(1 << 20);
  ASSERT_TRUE(worker->start());
  ASSERT_TRUE(wait_until([&] { return worker->getProgress() > 2 && worker->getProgress() < 40; }, 60000))
    << worker->getStatusText();
  const char *const paths[] = {"/kyitem/get_version.php", "/kyitem/get_kyp.php", "/kyitem/get_version_kyp.php",
    "/launcher/cdn_conf.php"};
  for (const char *p : paths)
    env->services.answerHttpStatus(p, 503);
  env->seed.stop();
  logdbg("test: the outage begins at %u%%", worker->getProgress());
  ASSERT_TRUE(wait_until([&] { return worker->getServersUnreachable(); }, 30000)) << worker->getStatusText();
  EXPECT_EQ(worker->getStatusText(), "kyvane/servers_unreachable");
  EXPECT_EQ(worker->getErrorText(), "") << "no technical text for the player";
  EXPECT_EQ(worker->getSpeedInfo().downTotal, "") << "no speed while nothing can move";
  EXPECT_FALSE(worker->getComplete());
  // Four failed tries: the pauses double up to the longest.
  ASSERT_TRUE(wait_until([&] { return count_logged("The servers cannot be reached: trying again in") >= 4; }, 30000));
  std::vector<std::string> pauses;
  for (const std::string &l : logged())
    if (l.find("The servers cannot be reached: trying again in") != std::string::npos)
      pauses.push_back(l.substr(l.find("again in ")));
  ASSERT_GE(pauses.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(pauses.begin(), pauses.begin() + 4),
    (std::vector<std::string>{"again in 1 s", "again in 2 s", "again in 4 s", "again in 4 s"}));
  EXPECT_TRUE(worker->isRunning()) << "the run waits; it has not given up";

  // Back: the seed anew (the CDN configuration names it) and the package master answering.
  std::string error;
  ASSERT_TRUE(env->seed.start(env->dir.path() + "/seed", error)) << error;
  env->publish(v1);
  env->services.clearAnswers();
  ASSERT_TRUE(worker->wait(90000)) << "the download did not resume\n" << worker->getStatusText();
  EXPECT_TRUE(worker->getComplete());
  EXPECT_FALSE(worker->getServersUnreachable());
  EXPECT_EQ(count_logged("The servers answer again: the run starts anew"), 1);
  expect_installed(v1, folder);
}

TEST_F(WorkerRuns, BusyDuringADownloadAndClosingEndsIt)
{
  const GamePackage v1 = make_game(env->dir.path() + "/pub1", "Game", "game", "1.0", game_files(3));
  env->publish(v1);
  env->loader->setDownloadLimit(20000); // about 20 s for the game
  ASSERT_TRUE(worker->start());
  ASSERT_TRUE(wait_until(
    [&] {
      return count_logged("Project state changed from") > 0 && worker->getProject() &&
             worker->getProject()->getState() == KydState::Downloading;
    },
    60000));
  // A check asked for while it downloads: the worker is busy; only the error text says so.
  worker->checkFiles();
  EXPECT_EQ(worker->getErrorText(), "kyvane/err_downloader_busy");
  EXPECT_TRUE(worker->forceCheckEvent.isSet());
  EXPECT_TRUE(worker->isRunning());
  // The launcher closes: the download step ends with false and the run with it.
  app_closing_event.set();
  ASSERT_TRUE(worker->wait(5000)) << "the run did not end once the launcher began closing";
  EXPECT_EQ(count_logged("Couldn't complete all nested actions"), 1);
  EXPECT_FALSE(worker->getComplete());
  app_closing_event.reset();
}

TEST_F(WorkerRuns, StartWhileARunIsActiveStartsNothing)
{
  const GamePackage v1 = make_game(env->dir.path() + "/pub1", "Game", "game", "1.0", game_files(4));
  env->publish(v1);
  ASSERT_TRUE(worker->start());
  ASSERT_TRUE(runUntil("Keep seeding..."));
  EXPECT_FALSE(worker->start()) << "the seeding run is still active";
  EXPECT_EQ(count_logged("Couldn't start \"DownloaderProject routine\" thread because thread is still active"), 1);
  EXPECT_TRUE(worker->isRunning()) << "the refused start leaves the run alone";
  // Asked to stop, the seeding run ends without waiting for the seed to finish (the bound is
  // generous: a loaded machine takes seconds to close the session).
  EXPECT_TRUE(worker->stopAndJoin(30000));
  EXPECT_FALSE(worker->isRunning());

  // A forced check left over from before is not the new run's: start clears it first, so the run
  // fast-checks the install instead of downloading it again. (Set while a run seeds, the event
  // ends that run's wait and races the start, so it is set between runs.)
  start_log_capture();
  worker->forceCheckEvent.set();
  ASSERT_TRUE(worker->start());
  EXPECT_FALSE(worker->forceCheckEvent.isSet()) << "start clears the forced check first";
  ASSERT_TRUE(runUntil("Keep seeding..."));
  EXPECT_EQ(count_logged(SHOULD_FORCED), 0);
  EXPECT_EQ(count_logged(SHOULD_NOTHING), 1);
  EXPECT_TRUE(worker->stopAndJoin(30000));
}
} // namespace
