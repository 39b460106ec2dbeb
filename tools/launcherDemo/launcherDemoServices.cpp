// launcher_demo_services: everything the launcher's headless demo downloads from, on 127.0.0.1,
// until SIGINT or SIGTERM.
//
//   launcher_demo_services --dir DIR --kyp-maker PATH [--project NAME] [--version V] [--mb N]
//
// It writes a generated game below DIR/publish/<version>/<game folder>, describes it with
// kypMaker, and serves it: the fake package master (HTTPS, its CA in DIR/services/ca/ca.pem)
// publishes the description and a CDN configuration naming the tracker (opentracker) and the
// HTTP seed (nginx); aria2c seeds the same files as an independent peer. Once everything runs
// it writes DIR/demo.env (KEY=VALUE lines: KYPMASTER, CA_FILE, TRACKER, SEED, PROJECT, VERSION,
// GAME_FOLDER) and prints "ready". The same options give the same game, so a second demo run
// finds its install current.
#include <DemoGame.h>
#include <DemoServices.h>
#include <DemoSwarm.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
int usage()
{
  fprintf(stderr, "usage: launcher_demo_services --dir DIR --kyp-maker PATH [--project NAME] [--version V] [--mb N]\n");
  return 2;
}

int fail(const std::string &what)
{
  fprintf(stderr, "launcher_demo_services: %s\n", what.c_str());
  return 1;
}

std::string shell_quote(const std::string &s) { return "'" + s + "'"; }
} // namespace

int main(int argc, char **argv)
{
  std::string dir, kypMaker, project = "kalvorn_demo", version = "1.0";
  int megabytes = 24;
  for (int i = 1; i < argc; i++)
  {
    const std::string a = argv[i];
    if (i + 1 >= argc)
      return usage();
    const std::string v = argv[++i];
    if (a == "--dir")
      dir = v;
    else if (a == "--kyp-maker")
      kypMaker = v;
    else if (a == "--project")
      project = v;
    else if (a == "--version")
      version = v;
    else if (a == "--mb")
      megabytes = atoi(v.c_str());
    else
      return usage();
  }
  if (dir.empty() || kypMaker.empty() || megabytes <= 0)
    return usage();
  dir = std::filesystem::absolute(dir).string();

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); // before any thread exists

  // The game, the same bytes every time for the same options.
  const std::string gameFolder = "KalvornDemo";
  const std::string published = dir + "/publish/" + version;
  const std::string source = published + "/" + gameFolder;
  std::error_code ec;
  std::filesystem::remove_all(published, ec);
  demo::GameOptions options;
  options.files = 120;
  options.totalBytes = int64_t(megabytes) << 20;
  options.zipPack = false;
  std::vector<demo::GameFile> files;
  std::string error;
  if (!demo::makeDemoGame(source, options, files, error))
    return fail(error);
  const std::string kyp = published + "/" + project + ".kyp";
  const std::string cmd = shell_quote(kypMaker) + " --folder " + shell_quote(source) + " --project " + shell_quote(project) +
                          " --version " + shell_quote(version) + " --out " + shell_quote(kyp) + " >/dev/null";
  if (system(cmd.c_str()) != 0)
    return fail("kypMaker failed: " + cmd);
  std::ifstream in(kyp, std::ios::binary);
  const std::string kypBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string infoHash = demo::infoHashHex(kyp);

  demo::Tracker tracker;
  if (!tracker.start(dir + "/tracker", {infoHash}, error))
    return fail(error);
  demo::HttpSeed seed;
  if (!seed.start(dir + "/seed", error) || !seed.publish(project, version, gameFolder, source, error))
    return fail(error);
  // An independent peer seeding the same files; the demo goes on without it when it fails.
  demo::Aria2Peer seeder;
  const std::string announced = published + "/announced.torrent";
  if (!demo::writeWithAnnounce(kyp, tracker.announceUrl(), announced, error) ||
      !seeder.startSeeder(dir + "/aria2", announced, published, tracker.announceUrl(), error))
    fprintf(stderr, "launcher_demo_services: no independent seeder: %s\n", error.c_str());

  demo::Services services;
  services.addPackageKyp(project, "", version, kypBytes);
  demo::CdnConf cdn;
  cdn.trackers.push_back(tracker.announceUrl());
  cdn.seeds.push_back({1, seed.url()});
  services.setCdnConf(project, "", cdn);
  if (!services.start(dir + "/services"))
    return fail(services.error());

  const std::string envPath = dir + "/demo.env";
  {
    std::ofstream env(envPath + ".tmp");
    env << "KYPMASTER=" << services.host() << "\n"
        << "CA_FILE=" << services.caFile() << "\n"
        << "TRACKER=" << tracker.announceUrl() << "\n"
        << "SEED=" << seed.url() << "\n"
        << "PROJECT=" << project << "\n"
        << "VERSION=" << version << "\n"
        << "GAME_FOLDER=" << gameFolder << "\n";
  }
  std::filesystem::rename(envPath + ".tmp", envPath, ec);
  printf("ready: package master %s, tracker %s, HTTP seed %s, %d files (%d MiB) of %s %s\n", services.host().c_str(),
    tracker.announceUrl().c_str(), seed.url().c_str(), int(files.size()), megabytes, project.c_str(), version.c_str());
  fflush(stdout);
  int sig = 0;
  sigwait(&stopSignals, &sig);
  services.stop();
  seeder.stop();
  seed.stop();
  tracker.stop();
  std::filesystem::remove(envPath, ec);
  return 0;
}
