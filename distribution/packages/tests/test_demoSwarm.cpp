// The demo's swarm, end to end: demo_services --swarm serves a generated game from a tracker,
// an HTTP seed and an independent seeder; kyDownload installs it from there.

#include "KydSwarmKit.h"

#include <DemoGame.h>

#include <packages/KydKypDescription.h>

#include <fstream>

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
} // namespace
