// The demo's swarm, end to end: demo_services --swarm serves a generated game from a tracker,
// an HTTP seed and an independent seeder; kyDownload installs it from there.

#include "KydSwarmKit.h"

#include <DemoGame.h>

#include <packages/KydKypDescription.h>

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sys/wait.h>

using namespace kydtest;

namespace
{
std::string field(const std::string &text, const std::string &prefix)
{
  const size_t at = text.find(prefix);
  if (at == std::string::npos)
    return std::string();
  const size_t start = at + prefix.size();
  return text.substr(start, text.find_first_of(" \n", start) - start);
}

TEST(KydDemoSwarm, ServesAGameThatDownloadsWhole)
{
  KyTempDir tmp;
  demo::Process services;
  std::string error;
  ASSERT_TRUE(services.start(
    {DEMO_SERVICES, "--dir", tmp / "svc", "--swarm", "kalvorn=1.2.3", "--swarm-files", "60", "--swarm-bytes", "800000"},
    tmp / "svc.log", error))
    << error;
  std::string out;
  ASSERT_TRUE(waitUntil(
    [&] {
      out = KyTempDir::read(tmp / "svc.log");
      return out.find("serving at") != std::string::npos || !services.isRunning();
    },
    60000))
    << out;
  ASSERT_NE(out.find("serving at"), std::string::npos) << out;
  const std::string kyp = field(out, "description ");
  const std::string seedUrl = field(out, "HTTP seed ");
  const std::string trackerUrl = field(out, "  tracker ");
  ASSERT_FALSE(kyp.empty());
  const std::string folder = tmp / "install/kalvorn";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(kyp, folder + "/kalvorn.kyp");
  demo::Process download;
  ASSERT_TRUE(
    download.start({KY_DOWNLOAD, "--project", "kalvorn", "--folder", folder, "--seed", seedUrl, "--tracker", trackerUrl,
                     "--listen", "127.0.0.1", "--ports", "0-0", "--utp", "off", "--pack", "ui", "--timeout", "60"},
      tmp / "download.log", error))
    << error;
  EXPECT_EQ(download.waitExit(90000), 0) << KyTempDir::read(tmp / "download.log");
  services.stop();
  KydKypDescription d;
  ASSERT_TRUE(KydFiles::loadKyp(folder + "/kalvorn.kyp", d, 0));
  EXPECT_EQ(d.files.size(), 61u);
  for (const KydKypDescription::Entry &e : d.files)
    EXPECT_EQ(sha1Hex(KyTempDir::read(folder + "/" + e.name.str())), e.hash) << e.name.str();
  for (const std::string &entry : demo::demoPackEntries())
    EXPECT_TRUE(exists(folder + "/packs/" + entry)) << entry;
}
// The processes whose parent is pid, from /proc.
std::set<pid_t> childrenOf(pid_t pid)
{
  std::set<pid_t> out;
  DIR *d = opendir("/proc");
  if (!d)
    return out;
  while (dirent *e = readdir(d))
  {
    const pid_t p = pid_t(atoi(e->d_name));
    if (p <= 0)
      continue;
    const std::string stat = KyTempDir::read("/proc/" + std::to_string(p) + "/stat");
    const size_t close = stat.rfind(')');
    int ppid = 0;
    char state = 0;
    if (close != std::string::npos && sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == pid)
      out.insert(p);
  }
  closedir(d);
  return out;
}

// The demo's pack is the same bytes on every start: installs keep a description of it under the
// same version, and a changed pack fails their pieces.
TEST(KydDemoSwarm, TheGameIsTheSameOnEveryStart)
{
  KyTempDir tmp;
  demo::GameOptions o;
  o.files = 12;
  o.totalBytes = 50000;
  std::vector<demo::GameFile> first, second;
  std::string error;
  ASSERT_TRUE(demo::makeDemoGame(tmp / "a", o, first, error)) << error;
  ASSERT_TRUE(demo::makeDemoGame(tmp / "b", o, second, error)) << error;
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); i++)
  {
    EXPECT_EQ(first[i].path, second[i].path);
    EXPECT_EQ(KyTempDir::read(tmp / ("a/" + first[i].path)), KyTempDir::read(tmp / ("b/" + second[i].path)))
      << first[i].path;
  }
  // the folders the pack is made of are new each time: every entry of the pack carries the
  // game's fixed times (2023), none of the clock's
  std::string out;
  ASSERT_EQ(run("TZ=UTC /usr/bin/python3 -c 'import sys,zipfile; "
                "print(sorted({i.date_time[0] for i in zipfile.ZipFile(sys.argv[1]).infolist()}))' " +
                  quote(tmp / "a/packs/ui.zip"),
              &out),
    0)
    << out;
  EXPECT_EQ(out, "[2023]\n");
}

// Every process the services start ends when the services are asked to stop: the services wait
// for SIGTERM with it blocked, and their children must not inherit that.
TEST(KydDemoSwarm, TheServicesChildrenEndWithThem)
{
  KyTempDir tmp;
  demo::Process services;
  std::string error;
  ASSERT_TRUE(services.start(
    {DEMO_SERVICES, "--dir", tmp / "svc", "--swarm", "kalvorn=1.0", "--swarm-files", "10", "--swarm-bytes", "100000"},
    tmp / "svc.log", error))
    << error;
  ASSERT_TRUE(waitUntil(
    [&] { return KyTempDir::read(tmp / "svc.log").find("serving at") != std::string::npos || !services.isRunning(); },
    60000))
    << KyTempDir::read(tmp / "svc.log");
  const pid_t pid = services.getPid();
  const std::set<pid_t> children = childrenOf(pid);
  // opentracker, nginx (its master) and the aria2c seeder
  EXPECT_GE(children.size(), 3u);
  for (pid_t c : children)
  {
    const std::string status = KyTempDir::read("/proc/" + std::to_string(c) + "/status");
    const size_t at = status.find("SigBlk:");
    ASSERT_NE(at, std::string::npos);
    const unsigned long long blocked = strtoull(status.c_str() + at + 7, nullptr, 16);
    EXPECT_EQ(blocked & (1ull << (SIGTERM - 1)), 0u) << "child " << c << " blocks SIGTERM";
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(services.waitExit(30000), 0) << KyTempDir::read(tmp / "svc.log");
  for (pid_t c : children)
    EXPECT_NE(kill(c, 0), 0) << "child " << c << " outlived the services";
}
} // namespace
