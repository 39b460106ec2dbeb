#pragma once
// What the downloader worker's tests share: a game's files described by kypMaker, the fake
// package master (with its CDN configuration) on HTTPS at 127.0.0.1, an account session and a
// download loader pointed at them, and an HTTP seed (nginx) serving the game.
#include <DemoServices.h>
#include <DemoSwarm.h>

#include <native/launcherAddresses.h>
#include <native/launcherServices.h>
#include <native/registry.h>

#include <foundation/KyHttpManager.h>
#include <ioSys/vx_dataBlock.h>
#include <packages/KydLoader.h>
#include <session/Kyvane2Codes.h>
#include <session/Kyvane2Session.h>

#include <vyxlTestSupport.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/time.h>

namespace vyxltest
{
// The game as published: its files below <dir>/<name> and its description.
struct GamePackage
{
  std::string project, version, name, source, kypPath, kyp;
  std::map<std::string, std::string> files;
};

inline std::string quote_arg(const std::string &s) { return "'" + s + "'"; }

inline GamePackage make_game(const std::string &dir, const std::string &name, const std::string &project,
  const std::string &version, const std::map<std::string, std::string> &files)
{
  GamePackage g{project, version, name, dir + "/" + name, dir + "/" + name + "-" + version + ".kyp", "", files};
  int64_t t = 1700000000;
  for (const auto &f : files)
  {
    const std::string p = g.source + "/" + f.first;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << f.second;
    const timeval times[2] = {{t, 0}, {t, 0}};
    utimes(p.c_str(), times);
    t++;
  }
  const std::string cmd = std::string(KYP_MAKER) + " --folder " + quote_arg(g.source) + " --project " + quote_arg(project) +
                          " --version " + quote_arg(version) + " --out " + quote_arg(g.kypPath) + " >/dev/null 2>&1";
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
  g.kyp = read_file(g.kypPath);
  return g;
}

// Bytes that differ per seed: a counter scrambled by a multiplication.
inline std::string game_bytes(size_t n, uint32_t seed)
{
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++)
    s[i] = char(((uint64_t(i) + seed) * 0x9E3779B97F4A7C15ull) >> 56);
  return s;
}

struct LoaderRelease
{
  void operator()(IKyvane2Downloader *l) const { l->release(); }
};
struct SessionRelease
{
  void operator()(IKyvane2Session *s) const { s->release(); }
};

// The services, a session and a loader for one test; the launcher's settings (launcher) and
// registry point at them while it lives.
class DownloadEnv
{
public:
  explicit DownloadEnv(bool withSeed = false)
  {
    if (!services.start(dir.path() + "/services"))
    {
      ADD_FAILURE() << services.error();
      return;
    }
    KyHttp::Manager::instance().setCaFile("localhost", services.caFile());
    appProperties.addBlock(SERVICES_BLOCK)->setStr(KYPMASTER_HOST_KEY, services.host().c_str());
    launcher.appPropertiesBlk = &appProperties;
    registry_reset();
    registry_set_file_path(dir.path() + "/registry.blk");
    session.reset(kyvane2CreateSession(nullptr));
    session->setStringOption(Kyvane2::strKypmasterHost, services.host().c_str());
    KydLoader *l = new KydLoader(dir.path() + "/store");
    l->setLocalNetwork("127.0.0.1");
    l->setDht(false);
    l->setLsd(false);
    l->setPeerExchange(false);
    const uint16_t port = demo::freePort();
    l->setListenPorts(port, port);
    loader.reset(l);
    launcher.session = session.get();
    launcher.downloadLoader = loader.get();
    if (withSeed)
    {
      std::string error;
      if (!seed.start(dir.path() + "/seed", error))
        ADD_FAILURE() << error;
    }
  }
  ~DownloadEnv()
  {
    loader.reset();
    session.reset();
    seed.stop();
    services.stop();
    registry_reset();
  }

  // The package master offers the game, the seed serves it and the CDN configuration names
  // the seed.
  void publish(const GamePackage &g)
  {
    services.addPackageKyp(g.project, "", g.version, g.kyp);
    std::string error;
    if (!seed.publish(g.project, g.version, g.name, g.source, error))
      ADD_FAILURE() << error;
    demo::CdnConf conf;
    conf.seeds.push_back({1, seed.url()});
    conf.speedMin = 1;
    conf.speedGood = 2;
    services.setCdnConf(g.project, "", conf);
  }

  KydLoader &kydLoader() { return *static_cast<KydLoader *>(loader.get()); }

  TempDir dir;
  demo::Services services;
  demo::HttpSeed seed;
  std::unique_ptr<IKyvane2Session, SessionRelease> session;
  std::unique_ptr<IKyvane2Downloader, LoaderRelease> loader;
  // The launcher's services as a worker gets them: the settings point at the services above.
  DataBlock appProperties;
  LauncherServices launcher;
};
} // namespace vyxltest
