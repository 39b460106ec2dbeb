// The downloader object: its settings, the session it makes and the changes it applies to a
// running session, its projects and its peer list record.

#include <KydTestKit.h>

#include <packages/KydLoader.h>
#include "internal/KydPeersInfo.h"

#include <memory>
#include <thread>

using namespace kydtest;

namespace
{
// Ends a loader through its own release() instead of delete, so a LoaderPtr going out of scope
// runs the release, which the silent mode test relies on for its last log lines.
struct LoaderRelease
{
  void operator()(KydLoader *l) const { l->release(); }
};
using LoaderPtr = std::unique_ptr<KydLoader, LoaderRelease>;

// Builds a loader with its settings applied but no session yet. The session comes with the first
// getSession() call, so a test can still change settings before that.
LoaderPtr makeLoader()
{
  LoaderPtr l(new KydLoader(""));
  // a test session listens on loopback only and asks no router for ports
  l->setLocalNetwork("127.0.0.1");
  l->setDht(false);
  l->setLsd(false);
  // Port 0 leaves the choice of a free port to the system, so tests running side by side do not
  // collide.
  l->setListenPorts(0, 0);
  return l;
}

// Until the session exists the call returns false and leaves the caller's struct alone, which is
// why the 77 must survive.
TEST(KydLoader, SessionStatsOnlyOnceTheSessionExists)
{
  LoaderPtr l = makeLoader();
  KydSessionStats stats;
  stats.downloaded = 77;
  EXPECT_FALSE(l->getSessionStats(nullptr));
  EXPECT_FALSE(l->getSessionStats(&stats));
  EXPECT_EQ(stats.downloaded, 77);
  // Longer than one second on purpose: an uptime counted from the construction of the loader would
  // already be 1 and fail the check for 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_NE(l->getSession(), nullptr);
  // A second call has to hand back the same session, not make another one.
  EXPECT_EQ(l->getSession(), l->getSession());
  ASSERT_TRUE(l->getSessionStats(&stats));
  // counted from the session, not from the object
  EXPECT_EQ(stats.uptime, 0u);
  EXPECT_EQ(stats.downloaded, 0);
  EXPECT_EQ(stats.uploaded, 0);
}

TEST(KydLoader, SessionIdentityAndSwitches)
{
  LoaderPtr l = makeLoader();
  l->setUploadLimit(12345);
  l->setForceOutgoingEncryption(true);
  l->setEncryptionLevel(1);
  // The values are read back from the session, so this checks that settings made before it existed
  // reached it.
  const KydTorrent::SessionSettings s = l->getSession()->readSettings();
  EXPECT_EQ(s.userAgent, "kyload/3.3.11");
  EXPECT_EQ(s.fingerprint, "-ky3311-");
  EXPECT_TRUE(s.alwaysSendUserAgent);
  EXPECT_EQ(s.listenInterfaces, "127.0.0.1:0");
  EXPECT_FALSE(s.dht);
  EXPECT_FALSE(s.lsd);
  EXPECT_FALSE(s.upnp);
  EXPECT_FALSE(s.natpmp);
  EXPECT_EQ(s.uploadLimit, 12345u);
  // No call here sets a connection limit, so 50 is the default, the same number silent mode gives
  // back when it is switched off.
  EXPECT_EQ(s.connectionsLimit, 50);
  EXPECT_TRUE(s.outgoingEncryptionForced);
  EXPECT_FALSE(s.incomingEncryptionForced);
  EXPECT_EQ(s.encryptionLevel, 1);
  EXPECT_TRUE(s.outgoingUtp && s.incomingUtp);
}

TEST(KydLoader, SilentModeAndLimitsOnARunningSession)
{
  KyLogCapture log;
  {
    // made in silent mode without a silent limit: the normal limit holds
    LoaderPtr l = makeLoader();
    l->setDownloadLimit(500000);
    // The first value is the download limit, the second the connection limit. The 7 applies at
    // once, while the 0 is treated differently at creation and on a running session.
    l->setSilentLimits(0, 7);
    l->setSilentMode(true);
    KydTorrent::SessionSettings s = l->getSession()->readSettings();
    EXPECT_EQ(s.downloadLimit, 500000u);
    EXPECT_EQ(s.connectionsLimit, 7);
    EXPECT_FALSE(s.outgoingUtp || s.incomingUtp);
    // switched on again later, 0 means no limit
    l->setSilentMode(true);
    s = l->getSession()->readSettings();
    EXPECT_EQ(s.downloadLimit, 0u);
    // the normal limit replaces the silent one until silent mode is set again
    l->setDownloadLimit(300000);
    EXPECT_EQ(l->getSession()->readSettings().downloadLimit, 300000u);
    // uTP comes back on even in silent mode
    l->setUtp(true);
    s = l->getSession()->readSettings();
    EXPECT_TRUE(s.outgoingUtp && s.incomingUtp);
    // The limit that returns is the last normal one, 300000, although it was set while silent mode
    // was on; the first one, 500000, is gone.
    l->setSilentMode(false);
    s = l->getSession()->readSettings();
    EXPECT_EQ(s.downloadLimit, 300000u);
    EXPECT_EQ(s.connectionsLimit, 50);
    EXPECT_TRUE(s.outgoingUtp);
    l->setForceIncomingEncryption(true);
    l->setPreferRc4(true);
    s = l->getSession()->readSettings();
    EXPECT_TRUE(s.incomingEncryptionForced);
    EXPECT_TRUE(s.preferRc4);
  }
  // Checked after the inner block, because the two session lines are written only when the loader
  // is released at its end.
  EXPECT_TRUE(log.has("Silent mode on"));
  EXPECT_TRUE(log.has("Silent mode off"));
  EXPECT_TRUE(log.has("Set download limit to 300000 (0.29 MB/sec)"));
  EXPECT_TRUE(log.has("Releasing LT session..."));
  EXPECT_TRUE(log.has("LT session deleted"));
}

TEST(KydLoader, StoredSettings)
{
  KyLogCapture log;
  LoaderPtr l = makeLoader();
  // 0 stands for the default of 60 seconds, other values are kept as given.
  l->setBalancerFirstCheck(0);
  EXPECT_EQ(l->getFirstCheck(), 60u);
  l->setBalancerFirstCheck(10);
  EXPECT_EQ(l->getFirstCheck(), 10u);
  // Ports are kept in 16 bits: 70000 becomes 70000 - 65536 = 4464, and 70010 becomes 4474.
  l->setListenPorts(70000, 70010);
  EXPECT_EQ(l->getListenPortFirst(), 70000 & 0xffff);
  EXPECT_EQ(l->getListenPortLast(), 70010 & 0xffff);
  // Null entries are skipped and exact repeats stored once, but letter case counts, so these four
  // leave two trackers.
  const char *trackers[] = {"http://t/a", nullptr, "http://t/a", "http://T/a"};
  l->addGlobalTrackers(trackers, 4);
  l->addLocalTrackers(nullptr, 3);
  EXPECT_EQ(l->getGlobalTrackers().size(), 2u);
  EXPECT_TRUE(l->getLocalTrackers().empty());
  l->enableStatsd("");
  l->enableStatsd(nullptr);
  EXPECT_EQ(l->getStatsdPrefix(), "");
  l->enableStatsd("launcher");
  EXPECT_EQ(l->getStatsdPrefix(), "launcher");
  EXPECT_TRUE(log.has("Enabled statsd with prefix launcher"));
  // Null and empty addresses are ignored, so the five calls leave three seeds.
  l->addHttpSeed(nullptr, 1);
  l->addHttpSeed("", 1);
  l->addHttpSeed("http://seed", 3);
  l->addHighbandHttpSeed("http://fast");
  l->addPreferredHttpSeed("http://near");
  EXPECT_EQ(l->getSeeds().size(), 3u);
  // The preferred seed wins over the tier 3 and highband ones, and the name and version are
  // appended to its address.
  EXPECT_EQ(l->getSeeds().pick("g", "1"), "http://near/g/1");
}

TEST(KydLoader, ForcedPeersResolveThroughTheSystem)
{
  LoaderPtr l = makeLoader();
  l->addForcedPeer("localhost", 6000);
  l->addForcedPeer("127.0.0.1", 6001);
  l->addForcedPeer("", 6002); // does not resolve: ignored
  l->addForcedPeer(nullptr, 6003);
  const KydEndpointSet peers = l->getForcedPeers();
  ASSERT_EQ(peers.size(), 2u);
  EXPECT_EQ(peers.begin()->address, 0x7f000001u);
  EXPECT_EQ(peers.begin()->port, 6000);
}

TEST(KydLoader, OneProjectPerNameAndFolder)
{
  KyTempDir tmp;
  Recorder cb;
  LoaderPtr l = makeLoader();
  // A null name, an empty folder, a null callback and a name that climbs out of its folder each
  // give no project.
  EXPECT_EQ(l->createProject(nullptr, tmp.path().c_str(), &cb), nullptr);
  EXPECT_EQ(l->createProject("game", "", &cb), nullptr);
  EXPECT_EQ(l->createProject("game", tmp.path().c_str(), nullptr), nullptr);
  EXPECT_EQ(l->createProject("../game", tmp.path().c_str(), &cb), nullptr);
  IKyvane2DownloaderProject *a = l->createProject("game", (tmp / "Games/Kalvorn").c_str(), &cb);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(cb.waitFor("state 0 0"));
  // the same folder in other letters or with backslashes is the same project
  EXPECT_EQ(l->createProject("game", (tmp / "games/KALVORN").c_str(), &cb), a);
  EXPECT_EQ(l->createProject("game", (tmp.path() + "\\Games\\Kalvorn").c_str(), &cb), a);
  // The name is part of the key too: another name in the same folder gives a second project.
  IKyvane2DownloaderProject *b = l->createProject("tools", (tmp / "Games/Kalvorn").c_str(), &cb);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
}

TEST(KydLoader, PeersInfoBounds)
{
  KydPeersInfo *info = new KydPeersInfo;
  info->peers.resize(2);
  EXPECT_EQ(info->getCount(), 2u);
  EXPECT_NE(info->getPeer(1), nullptr);
  // Valid indexes run from 0 to getCount() - 1, so with two peers index 2 gives null.
  EXPECT_EQ(info->getPeer(2), nullptr);
  info->release();
}
} // namespace
