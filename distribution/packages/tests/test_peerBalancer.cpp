// The peer balancer and its rate history, driven second by second with made-up rates: the
// minute steps, the hysteresis of the target, the early check, highband mode at multiples of
// 300 s, and the cap of eight URL seeds.

#include <KyLogCapture.h>
#include "KydFakeTorrent.h"

#include "internal/KydPeerBalancer.h"
#include <packages/KydSeedRegistry.h>

#include <gtest/gtest.h>

#include <memory>

using namespace kydtest;
using Balancer = KydProject::Download::PeerBalancer;
using Sample = KydSpeedHistory::Sample;

namespace
{
// The history keeps the last samples up to its capacity. The first number of a sample is the p2p
// rate, the second the http rate.
TEST(KydSpeedHistory, PushAverageAndMaxima)
{
  KydSpeedHistory empty(60);
  EXPECT_EQ(empty.average(), Sample());
  EXPECT_EQ(empty.maxByHttp(), Sample());
  EXPECT_EQ(empty.maxByP2p(), Sample());
  EXPECT_EQ(KydSpeedHistory().getCapacity(), 1);

  // With room for three, the fourth push drops {10, 0} and leaves {20, 7}, {30, 7} and {1, 5}.
  KydSpeedHistory h(3);
  h.push(10, 0);
  h.push(20, 7);
  h.push(30, 7);
  h.push(1, 5); // the first sample goes
  EXPECT_EQ(h.count(), 3u);
  EXPECT_EQ(h.average(), (Sample{17, 6})); // (1+30+20)/3, (5+7+7)/3
  EXPECT_EQ(h.average(1), (Sample{1, 5}));
  // A count limits the average to the newest samples, and the division drops the fraction:
  // (1+30)/2 = 15 and (5+7)/2 = 6.
  EXPECT_EQ(h.average(2), (Sample{15, 6}));
  // A count above the number of samples held means all of them, so the divisor is 3 here and not
  // 9.
  EXPECT_EQ(h.average(9), h.average());
  // the newest of equal maxima wins
  EXPECT_EQ(h.maxByHttp(), (Sample{30, 7}));
  EXPECT_EQ(h.maxByP2p(), (Sample{30, 7}));
  // The count limits the maxima as well: among the newest one sample, {1, 5} is the largest
  // although 30 is still held.
  EXPECT_EQ(h.maxByP2p(1), (Sample{1, 5}));

  KydSpeedHistory zeros(5);
  zeros.push(4, 0);
  zeros.push(0, 0);
  // A maximum has to be above 0 to count, so without any http traffic the result is an empty
  // sample and not {4, 0}.
  EXPECT_EQ(zeros.maxByHttp(), Sample()) << "every http is 0";
  EXPECT_EQ(zeros.maxByP2p(), (Sample{4, 0}));
}

TEST(KydPeerBalancer, SpeedsFromTheSettings)
{
  struct Case
  {
    // A limit of 0 means no limit. A limit of 150 lies above the minimal 100 and lowers only the
    // desired 200 to 150, while a limit of 50 lies below both and turns both into 50.
    uint64_t limit, minimal, desired, firstCheck;
    uint64_t wantMin, wantDesired, wantFirst;
  } cases[] = {
    {0, 100, 200, 60, 100, 200, 60}, {150, 100, 200, 10, 100, 150, 10}, // the limit caps the desired speed only
    {50, 100, 200, 60, 50, 50, 60}, {0, 0, 0, 0, 0, 0, 60},             // a first check of 0 is the default
  };
  for (const Case &c : cases)
  {
    const Balancer::Config cfg = Balancer::Config::fromSettings(c.limit, c.minimal, c.desired, 300, c.firstCheck);
    EXPECT_EQ(cfg.minSpeed, c.wantMin);
    EXPECT_EQ(cfg.desiredSpeed, c.wantDesired);
    EXPECT_EQ(cfg.firstCheck, c.wantFirst);
  }
}

// A balancer over a fake torrent, with casual seeds s1.. and highband seeds h1.. registered.
struct Rig
{
  // The casual seeds all go into tier 1, so which of them is picked first is random and tests
  // compare counts or read the name back from the torrent.
  Rig(Balancer::Config config, int casual = 10, int highband = 1)
  {
    for (int i = 1; i <= casual; i++)
      seeds.addSeed("http://s" + std::to_string(i) + ".example", 1);
    for (int i = 1; i <= highband; i++)
      seeds.addHighbandSeed("http://h" + std::to_string(i) + ".example");
    balancer = std::make_unique<Balancer>("kalvorn", "1.0", seeds, config);
  }
  // seconds of downloading at a p2p rate (the seeds at their seedRate)
  void run(int seconds, int32_t p2p, int32_t state = 3)
  {
    for (int i = 0; i < seconds; i++)
      balancer->tick(torrent.second(state, p2p), torrent);
  }
  // The balancer works on this registry itself and not on a copy, as seeds added after the
  // constructor are still picked. It is declared last, so it is destroyed before the registry and
  // the torrent.
  KydSeedRegistry seeds;
  FakeTorrent torrent;
  std::unique_ptr<Balancer> balancer;
};

// Fills the fields directly and skips fromSettings(), so no limit is applied and a first check of
// 0 would not be replaced by the default.
Balancer::Config config(uint64_t minSpeed, uint64_t desired, uint64_t patience = 300, uint64_t firstCheck = 60)
{
  Balancer::Config c;
  c.minSpeed = minSpeed;
  c.desiredSpeed = desired;
  c.patience = patience;
  c.firstCheck = firstCheck;
  return c;
}

// A minute step does two things: it adds or removes one casual seed by the desired speed, and it
// updates the below target flag. The rows vary the two speeds to show that these are separate.
TEST(KydPeerBalancer, MinuteSteps)
{
  // Each row runs minutes of downloading at one p2p rate per minute (no seed gives anything).
  struct Case
  {
    const char *name;
    Balancer::Config cfg;
    // One entry is one minute. In {10, 100000} with speeds 1000 and 100000, the first minute is
    // slow, adds a seed and sets the flag. The second reaches the desired speed exactly, which is
    // enough to clear the flag and remove the seed.
    std::vector<int32_t> minuteRates;
    // Numbers of actions over the whole run, not seeds left at the end. A fast minute removes one
    // seed if there is one, so {200000, 200000} gives no removal at all.
    size_t added, removed;
    // The flag after the last minute. An average equal to the minimum sets it, 1001 against 1000
    // does not.
    bool below;
  } cases[] = {
    {"targets off: only samples", config(0, 0), {0, 0, 0}, 0, 0, false},
    {"slow: one casual seed a minute", config(0, 100000), {10, 10, 10}, 3, 0, false},
    {"fast: nothing to add", config(0, 100000), {200000, 200000}, 0, 0, false},
    {"slow then fast: the slowest goes", config(0, 100000), {10, 10, 500000}, 2, 1, false},
    {"at most the minimum falls below", config(1000, 100000), {1000}, 1, 0, true},
    {"just above the minimum does not", config(1000, 100000), {1001}, 1, 0, false},
    // hysteresis: once below, only the desired speed brings it back
    {"below stays below the desired", config(1000, 100000), {10, 50000}, 2, 0, true},
    {"the desired speed clears it", config(1000, 100000), {10, 100000}, 1, 1, false},
    // without a desired speed the minimum is the way back, and seeds stay as they are
    {"no desired speed: the minimum clears", config(1000, 0), {10, 999, 1000}, 0, 0, false},
    {"no desired speed: below it stays", config(1000, 0), {10, 999}, 0, 0, true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    Rig rig(c.cfg);
    // Sixty seconds at one rate end exactly on a minute step, so the average the step sees is that
    // rate.
    for (int32_t r : c.minuteRates)
      rig.run(60, r);
    EXPECT_EQ(rig.balancer->getTicks(), 60u * c.minuteRates.size());
    EXPECT_EQ(rig.torrent.count('+'), c.added);
    EXPECT_EQ(rig.torrent.count('-'), c.removed);
    EXPECT_EQ(rig.balancer->isBelowTarget(), c.below);
    // The default first check of 60 also keeps the early check out of these runs; otherwise a slow
    // row with a minimal speed could turn highband on.
    EXPECT_FALSE(rig.balancer->isHighbandOn()) << "no minute run here lasts the patience";
  }
}

TEST(KydPeerBalancer, MinuteLineNamesTheDesiredSpeedOrNa)
{
  KyLogCapture log;
  {
    Rig rig(config(0, 0));
    // One second short of the minute: the line must not be there yet, and the next single tick
    // must write it, even with both targets off.
    rig.run(59, 2048);
    EXPECT_FALSE(log.has("Avg speed: p2p: 2.0KB/s; http: 0.0B/s; total: 2.0KB/s. Desired speed: n/a"));
    rig.run(1, 2048);
    EXPECT_TRUE(log.has("Avg speed: p2p: 2.0KB/s; http: 0.0B/s; total: 2.0KB/s. Desired speed: n/a"));
  }
  Rig rig(config(0, 1048576));
  rig.run(60, 2048);
  EXPECT_TRUE(log.has("Avg speed: p2p: 2.0KB/s; http: 0.0B/s; total: 2.0KB/s. Desired speed: 1.0MB/s"));
  // 2048 is below the desired speed, so the same minute also added a seed. It is the only one, so
  // begin() names the random pick.
  ASSERT_EQ(rig.torrent.seeds.size(), 1u);
  EXPECT_TRUE(log.has("HTTP seed " + *rig.torrent.seeds.begin() + " added"));
}

// Seconds in other states neither count nor reset the count: 30 downloading, 100 seeding and 30
// downloading seconds make 60 ticks and one minute step.
TEST(KydPeerBalancer, OnlyDownloadingSecondsCount)
{
  Rig rig(config(0, 100000));
  for (int32_t state : {1, 4, 5, 7})
    rig.run(100, 0, state);
  EXPECT_EQ(rig.balancer->getTicks(), 0u);
  rig.run(30, 0);
  rig.run(100, 0, 5); // seeding in between: the minute is still to come
  EXPECT_TRUE(rig.torrent.actions.empty());
  rig.run(30, 0);
  EXPECT_EQ(rig.balancer->getTicks(), 60u);
  ASSERT_EQ(rig.torrent.actions.size(), 1u);
  EXPECT_EQ(rig.torrent.count('+'), 1u);
}

// The early check happens once, at the second given by firstCheck, and compares the best second so
// far with the minimal speed. Equal is still poor: 5000 against 5000 turns highband on, 5001 does
// not.
TEST(KydPeerBalancer, EarlyCheck)
{
  struct Case
  {
    const char *name;
    uint64_t firstCheck, minSpeed;
    int32_t p2p;
    bool highband;
  } cases[] = {
    {"poor best second turns highband on", 10, 5000, 5000, true},
    {"a better second does not", 10, 5000, 5001, false},
    {"the default 60 never checks early", 60, 5000, 10, false},
    {"59 is the last second that checks", 59, 5000, 10, true},
    {"no minimal speed: never", 10, 0, 10, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    KyLogCapture log;
    // A desired speed of 0 keeps casual seeds out, and no row runs longer than 60 seconds, so the
    // patience of 300 cannot turn highband on in place of the early check.
    Rig rig(config(c.minSpeed, 0, 300, c.firstCheck));
    // Stops one second before the check, to pin the switch to the exact tick.
    rig.run(int(c.firstCheck) - 1, c.p2p);
    EXPECT_FALSE(rig.balancer->isHighbandOn());
    rig.run(1, c.p2p);
    EXPECT_EQ(rig.balancer->isHighbandOn(), c.highband);
    // the highband seed is picked on the same second
    EXPECT_EQ(rig.balancer->getHighband(), c.highband ? "http://h1.example/kalvorn/1.0" : "");
    EXPECT_EQ(rig.torrent.seeds.count("http://h1.example/kalvorn/1.0"), c.highband ? 1u : 0u);
    // At 60 there is no early check and so no line. In the other rows the line says "less" for an
    // equal speed too, as it follows the decision and not a strict comparison.
    if (c.firstCheck < 60)
    {
      EXPECT_TRUE(log.has(std::string("After ") + std::to_string(c.firstCheck) +
                          " sec downloading max p2p: " + KyStr::formatSize(c.p2p, "GB/s", "MB/s", "KB/s", "B/s") +
                          "; http: 0.0B/s; total: " + KyStr::formatSize(c.p2p, "GB/s", "MB/s", "KB/s", "B/s") + " that is " +
                          (c.highband ? "less" : "more") + " than minimal " +
                          KyStr::formatSize(int64_t(c.minSpeed), "GB/s", "MB/s", "KB/s", "B/s")));
    }
  }
}

TEST(KydPeerBalancer, EarlyCheckTakesTheBestSecondSoFar)
{
  Rig rig(config(5000, 0, 300, 10));
  // Three, one and six seconds make the ten of the first check. Their average is 690, far below
  // 5000, so only a check by the maximum, 6000, leaves highband off.
  rig.run(3, 100);
  rig.run(1, 6000); // one good second is enough
  rig.run(6, 100);
  EXPECT_FALSE(rig.balancer->isHighbandOn());
}

TEST(KydPeerBalancer, HighbandAfterPatienceRotatesEvery300SecondsAndGoesOnTarget)
{
  KyLogCapture log;
  // No casual seeds are registered, so each action on the torrent comes from the highband mode.
  // The patience is 120 seconds.
  Rig rig(config(1000, 100000, 120), 0, 2);
  rig.run(60, 10); // the minute finds it below target
  ASSERT_TRUE(rig.balancer->isBelowTarget());
  // Patience runs from the minute that set the flag, at tick 60, and not from the start: tick 179
  // is still too early and tick 180 switches.
  rig.run(119, 10);
  EXPECT_FALSE(rig.balancer->isHighbandOn());
  rig.run(1, 10); // 120 seconds below target
  EXPECT_TRUE(rig.balancer->isHighbandOn());
  // The speed named is the minimal one: 1000 bytes are 0.98 KB and print as 1.0KB/s.
  EXPECT_TRUE(log.has("Couldn't reach average 1.0KB/s and turned on highband HTTP seed"));
  const std::string first = rig.balancer->getHighband();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(rig.torrent.actions.back(), "+" + first);
  // The registry has to mark the picked seed as in use as long as the balancer holds it, and free
  // it once it is replaced or dropped.
  EXPECT_TRUE(rig.seeds.isInUse(first));
  // 299 seconds later nothing has changed; at 300 the other highband seed takes over
  rig.run(299, 10);
  EXPECT_EQ(rig.balancer->getHighband(), first);
  rig.run(1, 10);
  // re-picked among the two (the released one may come again); the torrent holds just that one
  const std::string second = rig.balancer->getHighband();
  ASSERT_FALSE(second.empty());
  EXPECT_TRUE(rig.seeds.isInUse(second));
  EXPECT_EQ(rig.torrent.seeds, std::set<std::string>{second});
  // The new pick is random and may be the same seed, so the checks of a change run only if there
  // was one.
  if (second != first)
  {
    EXPECT_FALSE(rig.torrent.seeds.count(first));
    EXPECT_FALSE(rig.seeds.isInUse(first));
    EXPECT_TRUE(log.has("Current highband HTTP seed changed from " + first + " to " + second));
  }
  // back on target: the next minute clears it, the next 300 s step drops the seed
  rig.run(300, 200000);
  // Two steps are at work in these 300 seconds: a minute step clears the flag first, but highband
  // stays on until its own step at the end of the 300 seconds.
  EXPECT_FALSE(rig.balancer->isBelowTarget());
  EXPECT_FALSE(rig.balancer->isHighbandOn());
  EXPECT_TRUE(rig.balancer->getHighband().empty());
  EXPECT_FALSE(rig.torrent.seeds.count(second));
  EXPECT_FALSE(rig.seeds.isInUse(second));
  EXPECT_TRUE(log.has("Highband HTTP seed " + second + " removed"));
}

TEST(KydPeerBalancer, TheOnlyHighbandSeedPickedAgainChangesNothing)
{
  KyLogCapture log;
  // The first check at second 5 turns highband on early. With no casual seeds and no desired
  // speed, nothing but a change of the highband seed could add an action.
  Rig rig(config(1000, 0, 300, 5), 0, 1);
  rig.run(5, 10);
  ASSERT_TRUE(rig.balancer->isHighbandOn());
  const size_t actions = rig.torrent.actions.size();
  // Takes the run to the next re-pick, 300 seconds after the switch. The one registered seed has
  // to be released and picked again without being removed from the torrent in between.
  rig.run(300, 10);
  EXPECT_EQ(rig.torrent.actions.size(), actions);
  EXPECT_EQ(rig.balancer->getHighband(), "http://h1.example/kalvorn/1.0");
  size_t changes = 0;
  // Counts the lines that begin with the text. The first pick writes one as well, with nothing as
  // the old seed, so 1 is expected and not 0.
  for (const std::string &l : log.lines())
    changes += l.rfind("Current highband HTTP seed changed", 0) == 0;
  EXPECT_EQ(changes, 1u) << "only the first pick";
}

TEST(KydPeerBalancer, EightUrlSeedsTradeTheSlowestCasualOne)
{
  KyLogCapture log;
  // The desired speed is far out of reach: eight seeds give at most 7 * 100 + 1 = 701, so each
  // minute is a slow one. Without a minimal speed, highband mode stays out of it.
  Rig rig(config(0, 1000000), 0, 0);
  // every seed gives a little, s3 least
  rig.torrent.seedRate = [](const std::string &url) { return url.find("//s3.") != std::string::npos ? 1 : 100; };
  // s3 in the first tier, so among the first eight (picks within a tier are random)
  rig.seeds.addSeed("http://s3.example", 1);
  // Twelve seeds in all, four more than the cap, so a replacement is still free when the ninth
  // minute needs one.
  for (int i = 1; i <= 12; i++)
    if (i != 3)
      rig.seeds.addSeed("http://s" + std::to_string(i) + ".example", 2);
  rig.run(60, 0);
  ASSERT_EQ(rig.torrent.actions, (std::vector<std::string>{"+http://s3.example/kalvorn/1.0"}));
  // One seed a minute: with the first one, seven more minutes reach exactly eight, still without a
  // removal.
  rig.run(7 * 60, 0);
  ASSERT_EQ(rig.torrent.seeds.size(), 8u);
  const std::set<std::string> firstEight = rig.torrent.seeds;
  EXPECT_EQ(rig.torrent.count('-'), 0u);
  // At the cap a slow minute swaps instead of adding: the removal comes first and the addition
  // after it, so the torrent never holds nine.
  rig.run(60, 0);
  EXPECT_EQ(rig.torrent.seeds.size(), 8u);
  EXPECT_EQ(rig.torrent.count('-'), 1u);
  EXPECT_EQ(rig.torrent.actions[rig.torrent.actions.size() - 2], "-http://s3.example/kalvorn/1.0");
  const std::string added = rig.torrent.actions.back().substr(1);
  EXPECT_EQ(rig.torrent.actions.back()[0], '+');
  EXPECT_FALSE(firstEight.count(added)) << added;
  EXPECT_TRUE(log.has("Slowest HTTP seed http://s3.example/kalvorn/1.0 with average speed 1.0B/s"));
  EXPECT_TRUE(log.has("HTTP seed http://s3.example/kalvorn/1.0 removed"));
  // demoted behind every tier, free again
  int32_t tier = 0;
  // The tier is looked up by the address as registered, while use is tracked by the full URL with
  // name and version.
  EXPECT_TRUE(rig.seeds.findTier("http://s3.example", tier));
  EXPECT_GT(tier, 1);
  EXPECT_FALSE(rig.seeds.isInUse("http://s3.example/kalvorn/1.0"));
}

TEST(KydPeerBalancer, EightUrlSeedsWithoutACasualOneStayAsTheyAre)
{
  // Four casual seeds are free in the registry, so only the full torrent can keep the balancer
  // from adding one.
  Rig rig(config(0, 1000000), 4, 0);
  // eight seeds the balancer never sampled as casual: highband ones
  for (int i = 1; i <= 8; i++)
  {
    const std::string url = "http://hb" + std::to_string(i) + ".example";
    rig.seeds.addHighbandSeed(url);
    // Put straight into the fake torrent, so no action is recorded and the list below has to stay
    // empty.
    rig.torrent.seeds.insert(url + "/kalvorn/1.0");
    rig.seeds.pickHighband("kalvorn", "1.0");
  }
  rig.run(120, 0);
  EXPECT_TRUE(rig.torrent.actions.empty());
  // The seed to trade is chosen from the casual seeds with a history. There is none, so two slow
  // minutes change nothing.
  EXPECT_EQ(rig.balancer->seedHistoryCount(), 0u);
}

TEST(KydPeerBalancer, FewerSeedsThanWantedAddsWhatTheRegistryHas)
{
  Rig rig(config(0, 1000000), 2, 0);
  // The first two minutes use up both seeds, and the other three get an empty pick.
  rig.run(5 * 60, 0);
  EXPECT_EQ(rig.torrent.seeds.size(), 2u) << "an empty pick adds nothing";
  EXPECT_EQ(rig.torrent.count('+'), 2u);
}

TEST(KydTorrentSecond, UrlSeedsMatchTheirConnections)
{
  auto peer = [](KydTorrent::PeerInfo::Kind kind, const char *address, uint16_t port, int32_t rate) {
    KydTorrent::PeerInfo p;
    p.kind = kind;
    p.address = address;
    p.port = port;
    p.downloadRate = rate;
    return p;
  };
  using K = KydTorrent::PeerInfo;
  // The first two peers share address and port and differ only in kind, so a match by endpoint
  // alone could take the rate of 5 for the seed.
  const std::vector<KydTorrent::PeerInfo> peers = {peer(K::bittorrent, "127.0.0.1", 8001, 5),
    peer(K::urlSeed, "127.0.0.1", 8001, 700), peer(K::urlSeed, "127.0.0.1", 80, 300), peer(K::urlSeed, "::1", 8003, 9)};
  // A URL without a port means 80 for http, which matches the rate of 300, and 443 for https,
  // which no peer here has. The name localhost also matches the IPv6 loopback ::1.
  const std::set<std::string> urls = {"http://127.0.0.1:8001/a/1", "http://127.0.0.1/b/1", "http://localhost:8003/c",
    "http://127.0.0.1:8002/none", "https://127.0.0.1/tls"};
  const std::vector<KydTorrentSecond::WebSeed> seeds = KydTorrentSecond::matchWebSeeds(urls, peers);
  // Each URL gets an entry, connected or not; one without a connection has the rate 0.
  ASSERT_EQ(seeds.size(), urls.size());
  std::map<std::string, std::pair<bool, int32_t>> got;
  for (const KydTorrentSecond::WebSeed &w : seeds)
    got[w.url] = {w.connected, w.rate};
  EXPECT_EQ(got["http://127.0.0.1:8001/a/1"], std::make_pair(true, 700)) << "never the BitTorrent peer";
  EXPECT_EQ(got["http://127.0.0.1/b/1"], std::make_pair(true, 300));
  EXPECT_EQ(got["http://localhost:8003/c"], std::make_pair(true, 9));
  EXPECT_EQ(got["http://127.0.0.1:8002/none"], std::make_pair(false, 0));
  EXPECT_EQ(got["https://127.0.0.1/tls"], std::make_pair(false, 0));
}
} // namespace
