// The download statistics, second by second: the stuck event below 1024 B/s, the per-host
// speed gauges, forgotten hosts, the seeder event at 300 s and then every 60 s, and the seed
// trackers added once after 300 s of seeding, also when a seeder with nothing to do is looked
// at only every few seconds.

#include <KyLogCapture.h>
#include "KydFakeTorrent.h"

#include "internal/KydDownload.h"
#include <packages/KydStatsd.h>

#include <gtest/gtest.h>

#include <mutex>

using namespace kydtest;
using Stats = KydProject::Download::Stats;

namespace
{
class Sent final : public statsd::Client
{
public:
  Sent() { statsd::setClient(this); }
  ~Sent() { statsd::setClient(nullptr); }
  void counter(const char *m, uint64_t v, const char *, const char *) override { add("c", m, v); }
  void gauge_increment(const char *m, uint64_t v, const char *, const char *) override { add("g", m, v); }
  std::vector<std::string> lines;

private:
  void add(const char *kind, const char *m, uint64_t v)
  {
    lines.push_back(std::string(kind) + " " + m + " " + std::to_string(v));
  }
};

void run(Stats &stats, FakeTorrent &t, int seconds, int32_t state, int32_t p2p = 0)
{
  for (int i = 0; i < seconds; i++)
    stats.tick(t.second(state, p2p), t);
}

TEST(KydStatsPlugin, PrefixGetsOneDot)
{
  struct Case
  {
    const char *given, *prefix, *stuck;
  } cases[] = {
    {"kyd", "kyd.", "c kyd.error.stuck 1"},
    {"kyd.", "kyd.", "c kyd.error.stuck 1"},
    {"", "", nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.given);
    Sent sent;
    KyLogCapture log;
    Stats stats({}, c.given);
    EXPECT_EQ(stats.getPrefix(), c.prefix);
    FakeTorrent t;
    run(stats, t, 60, 3);
    EXPECT_EQ(sent.lines, c.stuck ? std::vector<std::string>{c.stuck} : std::vector<std::string>{});
    EXPECT_EQ(log.has(std::string("Stats \"") + c.prefix + "error.stuck\" sent"), c.stuck != nullptr);
  }
}

TEST(KydStatsPlugin, StuckBelow1024BytesASecondAtEveryMinute)
{
  struct Case
  {
    int32_t p2p, http;
    size_t stuck;
  } cases[] = {{1023, 0, 2}, {1024, 0, 0}, {0, 1023, 2}, {512, 512, 0}, {0, 0, 2}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::to_string(c.p2p) + "+" + std::to_string(c.http));
    Sent sent;
    Stats stats({}, "kyd");
    FakeTorrent t;
    t.seeds = {"http://127.0.0.1:8001/p/1"};
    t.seedRate = [&](const std::string &) { return c.http; };
    run(stats, t, 59, 3, c.p2p);
    EXPECT_EQ(std::count(sent.lines.begin(), sent.lines.end(), "c kyd.error.stuck 1"), 0);
    run(stats, t, 61, 3, c.p2p);
    EXPECT_EQ(size_t(std::count(sent.lines.begin(), sent.lines.end(), "c kyd.error.stuck 1")), c.stuck);
  }
}

TEST(KydStatsPlugin, HostSpeedsKeepThePortAndMergeOneHost)
{
  Sent sent;
  KyLogCapture log;
  Stats stats({}, "kyd");
  FakeTorrent t;
  // two seeds of one host and port, one of another port, one without a port
  t.seeds = {"http://127.0.0.1:8001/a/1", "http://127.0.0.1:8001/b/1", "http://127.0.0.1:8002/c/1", "http://cdn.example/d"};
  t.seedRate = [](const std::string &url) {
    return url.find("/a/") != std::string::npos ? 1024 : url.find("/b/") != std::string::npos ? 4096 : 20480;
  };
  run(stats, t, 60, 3, 5000);
  const std::map<std::string, KydSpeedHistory> &hosts = stats.getHostRates();
  ASSERT_EQ(hosts.size(), 3u);
  // the later seed of the host in the torrent's list gives its rate
  EXPECT_EQ(hosts.at("127.0.0.1:8001").average().http, 4096u);
  EXPECT_EQ(sent.lines, (std::vector<std::string>{"g kyd.http.hosts.127_0_0_1:8001.speed 4",
                          "g kyd.http.hosts.127_0_0_1:8002.speed 20", "g kyd.http.hosts.cdn_example.speed 20"}));
  EXPECT_TRUE(log.has("Stats \"kyd.http.hosts.127_0_0_1:8001.speed\" 4 sent"));
}

TEST(KydStatsPlugin, AHostThatGivesNothingForAMinuteIsForgotten)
{
  Sent sent;
  Stats stats({}, "kyd");
  FakeTorrent t;
  t.seeds = {"http://127.0.0.1:8001/a/1"};
  t.seedRate = [](const std::string &) { return 2048; };
  run(stats, t, 30, 3, 5000);
  // the connection drops: the seed is listed but nothing serves it
  t.seedRate = [](const std::string &) { return 0; };
  t.seeds.clear();
  run(stats, t, 30, 3, 5000); // second 60: half a minute of 2048 still shows
  EXPECT_EQ(sent.lines, (std::vector<std::string>{"g kyd.http.hosts.127_0_0_1:8001.speed 1"}));
  run(stats, t, 29, 3, 5000);
  EXPECT_EQ(stats.getHostRates().size(), 1u);
  run(stats, t, 1, 3, 5000); // 60 zero samples
  EXPECT_TRUE(stats.getHostRates().empty());
  run(stats, t, 60, 3, 5000);
  EXPECT_EQ(sent.lines.size(), 1u) << "no gauge for a forgotten host";
}

TEST(KydStatsPlugin, SeederEventsAndSeedTrackers)
{
  Sent sent;
  KyLogCapture log;
  Stats stats({"http://127.0.0.1:7000/announce", "http://127.0.0.1:7001/announce"}, "kyd");
  FakeTorrent t;
  run(stats, t, 299, 5);
  EXPECT_TRUE(sent.lines.empty());
  EXPECT_TRUE(t.actions.empty());
  run(stats, t, 1, 4); // finished counts like seeding
  EXPECT_EQ(t.actions,
    (std::vector<std::string>{"tracker http://127.0.0.1:7000/announce", "tracker http://127.0.0.1:7001/announce"}));
  EXPECT_TRUE(log.has("Using seed tracker http://127.0.0.1:7000/announce"));
  EXPECT_EQ(sent.lines, (std::vector<std::string>{"c kyd.p2p.seeder 1"}));
  run(stats, t, 59, 5);
  EXPECT_EQ(sent.lines.size(), 1u);
  run(stats, t, 1, 5);
  EXPECT_EQ(sent.lines.size(), 2u) << "every 60 s after the first";
  // back to checking, then seeding again: another five minutes, and no trackers added again
  run(stats, t, 1, 1);
  EXPECT_EQ(stats.getSeedingTicks(), 0u);
  run(stats, t, 299, 5);
  EXPECT_EQ(sent.lines.size(), 2u);
  run(stats, t, 1, 5);
  EXPECT_EQ(sent.lines.size(), 3u);
  EXPECT_EQ(t.actions.size(), 2u);
  EXPECT_TRUE(stats.getTrackersAdded());
}

// A seeder with nothing to do is looked at every few seconds: each sample counts its seconds, so
// the trackers come at 300 s and the seeder event once for each minute the seconds reach or pass,
// as when every second is looked at.
TEST(KydStatsPlugin, SamplesOfSeveralSecondsCountEverySecond)
{
  struct Case
  {
    uint32_t seconds;       // of each sample
    int samplesBeforeFirst; // samples that stay under 300 s
    int samplesToSecond;    // further samples until the second event (360 s reached or passed)
  } cases[] = {
    {1, 299, 60}, // every second looked at
    {5, 59, 12},  // 295 s, then 300 s; 360 s twelve samples later
    {7, 42, 9},   // 294 s, then 301 s; 364 s nine samples later
    {60, 4, 1},   // 240 s, then 300 s; 360 s
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE("samples of " + std::to_string(c.seconds) + " s");
    Sent sent;
    KyLogCapture log;
    Stats stats({"http://127.0.0.1:7000/announce"}, "kyd");
    FakeTorrent t;
    KydTorrentSecond second = t.second(5, 0);
    second.seconds = c.seconds;
    for (int i = 0; i < c.samplesBeforeFirst; i++)
      stats.tick(second, t);
    EXPECT_TRUE(sent.lines.empty());
    EXPECT_TRUE(t.actions.empty());
    stats.tick(second, t);
    EXPECT_EQ(t.actions, (std::vector<std::string>{"tracker http://127.0.0.1:7000/announce"}));
    EXPECT_EQ(sent.lines, (std::vector<std::string>{"c kyd.p2p.seeder 1"}));
    for (int i = 0; i < c.samplesToSecond - 1; i++)
      stats.tick(second, t);
    EXPECT_EQ(sent.lines.size(), 1u);
    stats.tick(second, t);
    EXPECT_EQ(sent.lines.size(), 2u);
    EXPECT_EQ(t.actions.size(), 1u);
  }
}

TEST(KydStatsPlugin, WithoutAPrefixTrackersStillComeAndNothingIsSent)
{
  Sent sent;
  KyLogCapture log;
  Stats stats({"http://127.0.0.1:7000/announce"}, "");
  FakeTorrent t;
  run(stats, t, 120, 3);
  run(stats, t, 400, 5);
  EXPECT_TRUE(sent.lines.empty());
  EXPECT_EQ(t.actions, (std::vector<std::string>{"tracker http://127.0.0.1:7000/announce"}));
  for (const std::string &l : log.lines())
    EXPECT_EQ(l.rfind("Stats ", 0), std::string::npos) << l;
}

TEST(KydStatsPlugin, DownloadingMinutesNeedUnbrokenSeconds)
{
  Sent sent;
  Stats stats({}, "kyd");
  FakeTorrent t;
  run(stats, t, 59, 3);
  run(stats, t, 1, 7); // checking resume data breaks the minute
  EXPECT_EQ(stats.getDownloadingTicks(), 0u);
  run(stats, t, 59, 3);
  EXPECT_TRUE(sent.lines.empty());
  run(stats, t, 1, 3);
  EXPECT_EQ(sent.lines, (std::vector<std::string>{"c kyd.error.stuck 1"}));
  // seeding resets the downloading count as well
  run(stats, t, 10, 3);
  run(stats, t, 1, 5);
  EXPECT_EQ(stats.getDownloadingTicks(), 0u);
}
} // namespace
