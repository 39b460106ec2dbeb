#pragma once
// What the download tests share: packages made by kypMaker, install folders holding their
// description, a downloader set up for a swarm on 127.0.0.1, and checks of an install.

#include <KydTestKit.h>

#include <DemoSwarm.h>

#include <packages/KydLoader.h>
#include <packages/KydStatsd.h>

#include <foundation/KyDigest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace kydtest
{
struct LoaderRelease
{
  void operator()(KydLoader *l) const { l->release(); }
};
using LoaderPtr = std::unique_ptr<KydLoader, LoaderRelease>;

// A downloader for a swarm on one machine: loopback only, no DHT, discovery or peer exchange,
// and TCP only unless asked (uTP over loopback stalls against transmission-cli and waits for
// aria2c, which has none, to time out).
inline LoaderPtr makeSwarmLoader(const std::string &storeHome = "", bool utp = false)
{
  LoaderPtr l(new KydLoader(storeHome));
  l->setLocalNetwork("127.0.0.1");
  l->setDht(false);
  l->setLsd(false);
  l->setPeerExchange(false);
  l->setUtp(utp);
  const uint16_t port = demo::freePort();
  l->setListenPorts(port, port);
  return l;
}

struct Package
{
  std::string project, version, name; // name: the torrent's top folder (the source folder's name)
  std::string source;                 // the files as published
  std::string kyp;
  std::string infoHash;
  std::map<std::string, std::string> files; // relative path -> content, as written
};

// Writes the files below dir/name and describes them with kypMaker.
inline Package makePackage(const std::string &dir, const std::string &name, const std::string &project,
  const std::string &version, const std::map<std::string, std::string> &files, const std::string &kypArgs = "")
{
  Package p;
  p.project = project;
  p.version = version;
  p.name = name;
  p.source = dir + "/" + name;
  p.files = files;
  for (const auto &kv : files)
  {
    const std::string path = p.source + "/" + kv.first;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << kv.second;
  }
  p.kyp = dir + "/" + name + ".kyp";
  makeKyp(p.source, project, version, p.kyp, kypArgs);
  p.infoHash = demo::infoHashHex(p.kyp);
  return p;
}

// Deterministic bytes that differ per seed.
inline std::string bytes(size_t n, uint32_t seed)
{
  std::string s(n, 0);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++)
  {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = char(x);
  }
  return s;
}

// An install folder that holds the package's description as <projectName>.kyp.
inline std::string prepareInstall(const std::string &folder, const Package &p, const std::string &projectName)
{
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(p.kyp, folder + "/" + projectName + ".kyp", std::filesystem::copy_options::overwrite_existing);
  return folder;
}

inline std::string sha1Hex(const std::string &data) { return KyDigest::sha1Hex(data.data(), data.size()); }

// Every file of the package is in the folder, byte for byte, with its source's time.
inline void expectInstalled(const Package &p, const std::string &folder)
{
  for (const auto &kv : p.files)
  {
    const std::string path = folder + "/" + kv.first;
    EXPECT_EQ(sha1Hex(KyTempDir::read(path)), sha1Hex(kv.second)) << path;
    EXPECT_EQ(fileTime(path), fileTime(p.source + "/" + kv.first)) << path;
  }
}

// The states reported, in order.
inline std::vector<int> states(Recorder &cb)
{
  std::vector<int> out;
  for (const std::string &e : cb.events())
    if (e.rfind("state ", 0) == 0)
      out.push_back(atoi(e.c_str() + 6));
  return out;
}

inline size_t countEvents(Recorder &cb, const std::string &event)
{
  size_t n = 0;
  for (const std::string &e : cb.events())
    n += e == event;
  return n;
}

// Counters and gauges sent to statsd while it is installed.
class StatsdRecorder : public statsd::Client
{
public:
  StatsdRecorder() { statsd::setClient(this); }
  ~StatsdRecorder() { statsd::setClient(nullptr); }
  void counter(const char *metric, uint64_t, const char *, const char *) override { add(metric); }
  void gauge_increment(const char *metric, uint64_t, const char *, const char *) override { add(metric); }
  std::vector<std::string> metrics()
  {
    std::lock_guard<std::mutex> g(m);
    return list;
  }

private:
  void add(const char *metric)
  {
    std::lock_guard<std::mutex> g(m);
    list.push_back(metric);
  }
  std::mutex m;
  std::vector<std::string> list;
};

// Waits for cond, checking every 20 ms; false after ms.
template <class Cond>
bool waitUntil(Cond cond, int ms)
{
  for (int waited = 0; waited < ms; waited += 20)
  {
    if (cond())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}
} // namespace kydtest
