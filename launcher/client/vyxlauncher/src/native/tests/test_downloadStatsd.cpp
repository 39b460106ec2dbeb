// The download library's statistics through the launcher's statsd client to a UDP listener on
// 127.0.0.1: the lines carry the launcher's prefix (or its tags), byte for byte, from the
// moment the stat sender is set up until it shuts down.
#include "internal/downloadStatsd.h"
#include <native/statSender.h>

#include <vyxlUdpListener.h>

#include <KydStatsFeed.h>
#include <packages/KydStatsd.h>
#include <statsd/statsd.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
struct DownloadStatsdTest : ::testing::Test
{
  UdpListener listener;
  StatSender sender;
  void TearDown() override
  {
    sender.shutdown();
    statsd::clear_tags();
  }
  bool startAndWait()
  {
    sender.configure("KalvornLauncher", "127.0.0.1", listener.port());
    if (!sender.init())
      return false;
    for (int i = 0; i < 500 && !sender.isInitialized(); i++)
      usleep(10000);
    return sender.isInitialized();
  }
  std::string next()
  {
    std::string d;
    return listener.receive(d, 2000) ? d : std::string("<nothing>");
  }
};

TEST_F(DownloadStatsdTest, DownloadMetricsGoOutWithTheLauncherPrefix)
{
  statsd::counter("before.setup", 1, "", ""); // nothing yet, no crash
  ASSERT_TRUE(startAndWait());
  kydtest::StatsFeed stats("kyd");
  for (int i = 0; i < 60; i++)
    stats.slowSecond();
  // a minute below 1024 B/s of payload, and the host's speed in KiB/s
  EXPECT_EQ(next(), "production.launcher.osx.kyd.error.stuck:1|c");
  EXPECT_EQ(next(), "production.launcher.osx.kyd.http.hosts.127_0_0_1:8001.speed:+4|g");
  // the door's extra tag is not part of a plain line
  statsd::counter("kyd.error.disk", 1, "project", "game");
  EXPECT_EQ(next(), "production.launcher.osx.kyd.error.disk:1|c");
  sender.shutdown();
  stats.sendEvent("after.shutdown");
  EXPECT_TRUE(listener.receiveAll(150).empty());
}

TEST_F(DownloadStatsdTest, TaggedLinesCarryTheExtraTag)
{
  const char *const parts[] = {"production", "launcher.osx", nullptr};
  ASSERT_TRUE(
    statsd::init(nullptr, parts, "127.0.0.1", listener.port(), "prod", "main", "launcher", "osx", "kalvorn", "h1"));
  connect_download_statsd(true);
  statsd::counter("kyd.error.disk", 1, "project", "game");
  EXPECT_EQ(next(), "kyd.error.disk,env=prod,circuit=main,application=launcher,project=kalvorn,platform=osx,host=h1,"
                    "project=game:1|c");
  statsd::gauge_increment("kyd.http.hosts.cdn.speed", 7, "", "");
  EXPECT_EQ(next(), "kyd.http.hosts.cdn.speed,env=prod,circuit=main,application=launcher,project=kalvorn,platform=osx,"
                    "host=h1:+7|g");
  connect_download_statsd(false);
  statsd::counter("kyd.cut", 1, "", "");
  EXPECT_TRUE(listener.receiveAll(150).empty());
  statsd::shutdown();
}
} // namespace
