#include "swarmMode.h"

#include <packages/KydTorrent.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace demo
{
namespace
{
// 25048396 gives "23.9 MiB (25,048,396 bytes)": the unit the launcher and the status page show.
std::string sizeText(int64_t bytes)
{
  std::string digits = std::to_string(bytes), grouped;
  for (size_t i = 0; i < digits.size(); i++)
  {
    if (i && (digits.size() - i) % 3 == 0)
      grouped += ',';
    grouped += digits[i];
  }
  char mib[32];
  snprintf(mib, sizeof(mib), "%.1f MiB", double(bytes) / 1048576.0);
  return std::string(mib) + " (" + grouped + " bytes)";
}

// The kyDownload program of the same build: the services run from <build>/tools/demoServices,
// kyDownload sits in <build>/tools/kyDownload. Its bare name when it is not there (on PATH).
std::string kyDownloadPath()
{
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n > 0)
  {
    self[n] = 0;
    const std::filesystem::path p = std::filesystem::path(self).parent_path().parent_path() / "kyDownload" / "kyDownload";
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec))
      return p.string();
  }
  return "kyDownload";
}
} // namespace

bool startSwarm(Services &services, const std::string &dir, const SwarmSetup &setup, ServedPackage &served,
  std::string &howTo, std::string &error)
{
  const std::string root = std::filesystem::absolute(dir + "/swarm").string();
  const std::string game = root + "/" + setup.project;
  std::filesystem::remove_all(game);
  std::vector<GameFile> files;
  if (!makeDemoGame(game, setup.game, files, error))
    return false;
  // no pad files: the independent seeder does not know them
  KydTorrent::KypOptions o;
  o.folder = game;
  o.project = setup.project;
  o.version = setup.version;
  o.padFiles = false;
  o.tags = {{"bin", "mac", {"packs/*.zip"}}, {"pack_ui", "mac", {"packs/*"}}};
  std::vector<uint8_t> kyp;
  if (!KydTorrent::makeKyp(o, kyp, error))
    return false;
  const std::string kypPath = root + "/" + setup.project + ".kyp";
  std::ofstream(kypPath, std::ios::binary).write(reinterpret_cast<const char *>(kyp.data()), std::streamsize(kyp.size()));
  if (!served.start(root, setup.project, setup.version, game, kypPath, error, setup.rate, setup.rate))
    return false;
  services.addPackage(setup.project, "", setup.version);
  services.edit([&](Data &d) {
    for (Package &p : d.packages)
      if (p.project == setup.project && p.tag.empty())
        p.kyp.assign(kyp.begin(), kyp.end());
    return 0;
  });
  // The launcher learns the swarm from the CDN configuration. nginx holds each connection to
  // the rate, not their sum, and a client opens many: a rated swarm names only the tracker,
  // whose seeder's whole upload is held to the rate.
  CdnConf cdn;
  cdn.trackers.push_back(served.trackerUrl());
  if (setup.rate <= 0)
    cdn.seeds.push_back({1, served.seedUrl()});
  services.setCdnConf(setup.project, "", cdn);
  int64_t bytes = 0;
  for (const GameFile &f : files)
    bytes += f.size;
  howTo = "swarm: " + std::to_string(files.size()) + " files, " + sizeText(bytes) + " in " + game + "\n";
  howTo += "  tracker " + served.trackerUrl() + "\n  HTTP seed " + served.seedUrl() + "\n";
  howTo += "  independent seeder (aria2c) on 127.0.0.1:" + std::to_string(served.seederPort()) + "\n";
  howTo += "  description " + kypPath + " (also from the package master as " + setup.project + ")\n";
  howTo += "download it: mkdir -p INSTALL && cp " + kypPath + " INSTALL/" + setup.project + ".kyp && " + kyDownloadPath() +
           " --project " + setup.project + " --folder INSTALL --seed " + served.seedUrl() + " --tracker " +
           served.trackerUrl() + " --listen 127.0.0.1 --utp off --pack ui\n";
  return true;
}
} // namespace demo
