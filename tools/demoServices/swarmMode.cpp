#include "swarmMode.h"

#include <packages/KydTorrent.h>

#include <filesystem>
#include <fstream>

namespace demo
{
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
  if (!served.start(root, setup.project, setup.version, game, kypPath, error))
    return false;
  services.addPackage(setup.project, "", setup.version);
  services.edit([&](Data &d) {
    for (Package &p : d.packages)
      if (p.project == setup.project && p.tag.empty())
        p.kyp.assign(kyp.begin(), kyp.end());
    return 0;
  });
  // The launcher learns the swarm from the CDN configuration.
  CdnConf cdn;
  cdn.trackers.push_back(served.trackerUrl());
  cdn.seeds.push_back({1, served.seedUrl()});
  services.setCdnConf(setup.project, "", cdn);
  int64_t bytes = 0;
  for (const GameFile &f : files)
    bytes += f.size;
  howTo = "swarm: " + std::to_string(files.size()) + " files, " + std::to_string(bytes) + " bytes in " + game + "\n";
  howTo += "  tracker " + served.trackerUrl() + "\n  HTTP seed " + served.seedUrl() + "\n";
  howTo += "  independent seeder (aria2c) on 127.0.0.1:" + std::to_string(served.seederPort()) + "\n";
  howTo += "  description " + kypPath + " (also from the package master as " + setup.project + ")\n";
  howTo += "download it: mkdir -p INSTALL && cp " + kypPath + " INSTALL/" + setup.project + ".kyp && kyDownload --project " +
           setup.project + " --folder INSTALL --seed " + served.seedUrl() + " --tracker " + served.trackerUrl() +
           " --listen 127.0.0.1 --utp off --pack ui\n";
  return true;
}
} // namespace demo
