// The headless launcher driving a real download as the demo runs it: the fake package master and
// its CDN configuration on HTTPS, an nginx HTTP seed, the launcher laid out with its settings
// pointing at them. A Ctrl-C (SIGINT) during the download ends it with 130 and a last line that
// says how much of the game is in place; the next run finishes the game and exits 0; a run
// whose download cannot get the files gives up with 1 and the error. Every status line's
// progress is the share of the sizes it shows. Every run is bounded.
// test labels: tsan
#include <vyxlGameKit.h>
#include <vyxlTestSupport.h>

#include <filesystem>
#include <math.h>
#include <stdio.h>
#include <signal.h>
#include <sys/wait.h>

using namespace vyxltest;

namespace
{
const std::string CONTENT = std::string(VX_SOURCE_ROOT) + "/launcher/client/vyxlauncher/content";

struct HeadlessRun : ::testing::Test
{
  std::unique_ptr<DownloadEnv> env;
  std::string program, logs, folder;

  void SetUp() override
  {
    env = std::make_unique<DownloadEnv>(true);
    const std::string root = std::filesystem::canonical(env->dir.path()).string();
    const std::string base = root + "/launcher/MacOS";
    std::filesystem::create_directories(base);
    program = base + "/vyxl_headless";
    std::filesystem::copy_file(std::string(VYXL_BUNDLE_DIR) + "/MacOS/vyxl_headless", program);
    logs = root + "/logs";
    folder = root + "/inst/Game";
    // the content as loose files; the services block points at the test's services
    const std::string image = root + "/launcher/Resources/launcher.vromfs.bin/";
    std::filesystem::create_directories(image);
    for (const char *name : {"main.csv", "version.txt"})
      env->dir.write("launcher/Resources/launcher.vromfs.bin/" + std::string(name), read_file(CONTENT + "/" + name));
    std::string props = read_file(CONTENT + "/app_properties.blk");
    props.erase(props.find("services{"));
    props += "services{\n  statsServer:t=\"127.0.0.1\"\n  statsPort:i=9\n  kypmasterHost:t=\"" + env->services.host() +
             "\"\n  udpTrackerHost:t=\"127.0.0.1\"\n  retrackerHost:t=\"127.0.0.1\"\n  torrentListen:t=\"127.0.0.1\"\n"
             "  torrentDht:t=\"no\"\n  torrentLsd:t=\"no\"\n  packageStoreHome:t=\"" +
             root + "/home\"\n}\n";
    env->dir.write("launcher/Resources/launcher.vromfs.bin/app_properties.blk", props);
    std::filesystem::copy_file(env->services.caFile(), root + "/launcher/Resources/ca-bundle.crt");
  }

  // stallSeconds: how long a download may gain nothing before its pieces are checked again, and
  // again before it gives up
  std::vector<std::string> args(int downloadLimit, int stallSeconds) const
  {
    std::vector<std::string> a{"-log_dir", logs, "-nocheck", "-project", "game", "-download_folder", folder, "-seeding",
      "no", "-run_seconds", "120", "-stall_seconds", std::to_string(stallSeconds)};
    if (downloadLimit > 0)
      a.insert(a.end(), {"-download_limit", std::to_string(downloadLimit)});
    return a;
  }
};

int exit_code(int status) { return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// "384.0 KiB" and the like in bytes; -1 for anything else.
double size_bytes(const std::string &text)
{
  char unit[8] = {};
  double v = 0;
  if (sscanf(text.c_str(), "%lf %7s", &v, unit) != 2)
    return -1;
  const std::string u = unit;
  return u == "B" ? v : u == "KiB" ? v * 1024 : u == "MiB" ? v * 1048576 : u == "GiB" ? v * 1073741824 : -1;
}

// Every status line's progress is the share of the sizes beside it (what the status page shows
// from the same figures), as far as the sizes' one decimal allows; "" when all agree.
std::string progress_disagreements(const std::string &out)
{
  std::string bad;
  int lines = 0;
  for (size_t at = out.find("[downloader] Downloading"); at != std::string::npos;
       at = out.find("[downloader] Downloading", at + 1))
  {
    const std::string line = out.substr(at, out.find('\n', at) - at);
    const size_t bar = line.find(" | "), pct = line.find("% | ", bar), of = line.find(" of ", pct);
    if (bar == std::string::npos || pct == std::string::npos || of == std::string::npos)
      continue;
    lines++;
    const double percent = atof(line.substr(bar + 3, pct - bar - 3).c_str());
    const double done = size_bytes(line.substr(pct + 4, of - pct - 4));
    const double total = size_bytes(line.substr(of + 4, line.find(" | ", of) - of - 4));
    // each size is rounded to a tenth of its unit
    const double unit = total >= 1048576 ? 1048576 : total >= 1024 ? 1024 : 1;
    const double slack = 100.0 * 0.05 * unit * (1 / total + done / (total * total)) + 0.05;
    if (total <= 0 || fabs(percent - 100.0 * done / total) > slack)
      bad += line + "\n";
  }
  return lines ? bad : "no status line with sizes\n";
}

std::map<std::string, std::string> game_files()
{
  return {{"Contents/Info.txt", "Kalvorn"}, {"Contents/Resources/res/world.grp", game_bytes(1500000, 3)},
    {"Contents/Resources/res/ui.grp", game_bytes(500000, 4)}};
}

TEST_F(HeadlessRun, ACtrlCStopsTheDownloadAndTheNextRunFinishesIt)
{
  const GamePackage g = make_game(env->dir.path() + "/pub", "Game", "game", "1.0", game_files());
  env->publish(g);
  {
    // held to 200 KiB/s: the game takes about ten seconds
    Child run(program, args(204800, 30));
    ASSERT_TRUE(run.waitForPrefix("[downloader] installing game into " + folder, 30000)) << run.text();
    ASSERT_TRUE(run.waitForPrefix("[downloader] Downloading ", 30000)) << run.text();
    kill(run.id(), SIGINT);
    const int status = run.wait(30000);
    run.readAll();
    EXPECT_EQ(exit_code(status), 130) << run.text();
    const std::string &out = run.text();
    const size_t last = out.find("[downloader] stopped: the install in " + folder);
    EXPECT_NE(last, std::string::npos) << out;
    EXPECT_NE(out.find("the next run continues from there", last), std::string::npos) << out;
  }
  {
    Child run(program, args(0, 30));
    const int status = run.wait(120000);
    run.readAll();
    EXPECT_EQ(exit_code(status), 0) << run.text();
    EXPECT_NE(run.text().find("[downloader] checking game in " + folder), std::string::npos) << run.text();
    EXPECT_NE(run.text().find("[downloader] the game game 1.0 is installed in " + folder), std::string::npos) << run.text();
    EXPECT_EQ(progress_disagreements(run.text()), "") << run.text();
  }
  for (const auto &f : g.files)
    EXPECT_EQ(read_file(folder + "/" + f.first), f.second) << f.first;
}

TEST_F(HeadlessRun, ADownloadWithoutSourcesGivesUpWithTheErrorAndStatusOne)
{
  // the package master offers a description whose files nothing serves
  const GamePackage g = make_game(env->dir.path() + "/pub", "Game", "game", "2.0", game_files());
  env->services.addPackageKyp(g.project, "", g.version, g.kyp);
  demo::CdnConf none;
  env->services.setCdnConf(g.project, "", none);
  // 2 s without progress, the pieces checked, 2 s more: the error; the description is fetched
  // again, and the same happens once more
  Child run(program, args(0, 2));
  const int status = run.wait(90000);
  run.readAll();
  EXPECT_EQ(exit_code(status), 1) << run.text();
  EXPECT_NE(run.text().find("[downloader] gave up: "), std::string::npos) << run.text();
  EXPECT_NE(run.text().find("the next run tries again"), std::string::npos) << run.text();
}
} // namespace
