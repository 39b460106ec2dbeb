// The restart of URL seeds that lost a request or went silent while blocks are asked of them,
// tick by tick with made-up connections: which seeds go and come back, when (once the old
// connection has left), and which are left alone.

#include <KyLogCapture.h>
#include "KydFakeTorrent.h"

#include "internal/KydStuckSeeds.h"

#include <gtest/gtest.h>

using namespace kydtest;
using StuckSeeds = KydProject::Download::StuckSeeds;

namespace
{
const std::string a = "http://127.0.0.1:8001/p/1";
const std::string b = "http://127.0.0.1:8002/p/1";

KydTorrentSecond::WebSeed seed(const std::string &url, int64_t received, bool waiting, bool connected = true)
{
  KydTorrentSecond::WebSeed w;
  w.url = url;
  w.address = "127.0.0.1";
  w.port = url == a ? 8001 : 8002;
  w.connected = connected;
  w.received = received;
  w.waiting = waiting;
  return w;
}

// The connection has stopped reading until the disk takes what it received.
KydTorrentSecond::WebSeed diskBound(KydTorrentSecond::WebSeed w)
{
  w.diskBound = true;
  return w;
}

// The torrent's payload is what its seeds received, plus p2p from other peers; the connected
// seeds are its URL-seed connections, and so are the extra ones (of seeds no longer listed).
KydTorrentSecond second(std::vector<KydTorrentSecond::WebSeed> seeds, int32_t state = KydTorrent::stateDownloading,
  int64_t p2p = 0, bool rateLimited = false, std::vector<KydTorrentSecond::WebSeed> extra = {})
{
  KydTorrentSecond s;
  s.state = state;
  s.webSeeds = std::move(seeds);
  s.payload = p2p;
  for (const KydTorrentSecond::WebSeed &w : s.webSeeds)
  {
    s.payload += w.received;
    if (w.connected)
      s.webSeedConnections.insert({w.address, w.port});
  }
  for (const KydTorrentSecond::WebSeed &w : extra)
    s.webSeedConnections.insert({w.address, w.port});
  s.rateLimited = rateLimited;
  return s;
}

TEST(KydStuckSeeds, ASilentSeedThatOwesBlocksIsRestartedOnceTheTorrentIsSilent)
{
  KyLogCapture log;
  FakeTorrent t;
  t.seeds = {a, b};
  StuckSeeds watch(3000);
  // a stops at 5000 bytes with blocks asked of it; b sends until 3000 ms and owes nothing
  watch.tick(second({seed(a, 1000, true), seed(b, 1000, false)}), false, 0, t);
  watch.tick(second({seed(a, 5000, true), seed(b, 2000, false)}), false, 1000, t);
  watch.tick(second({seed(a, 5000, true), seed(b, 3000, false)}), false, 2000, t);
  watch.tick(second({seed(a, 5000, true), seed(b, 4000, false)}), false, 3000, t);
  watch.tick(second({seed(a, 5000, true), seed(b, 4000, false)}), false, 4500, t);
  EXPECT_TRUE(t.actions.empty()) << "a silent for 3500 ms, but the torrent for 1500 ms";
  watch.tick(second({seed(a, 5000, true), seed(b, 4000, false)}), false, 5999, t);
  EXPECT_TRUE(t.actions.empty()) << "the torrent silent for 2999 ms";
  watch.tick(second({seed(a, 5000, true), seed(b, 4000, false)}), false, 6000, t);
  EXPECT_EQ(t.actions, (std::vector<std::string>{"-" + a})) << "b owes nothing: left alone";
  EXPECT_EQ(watch.getRestarts(), 1u);
  EXPECT_TRUE(log.has("HTTP seed " + a + " restarted: nothing received for 3000 ms while blocks are asked of it"));
  // back once its old connection has gone
  watch.tick(second({seed(a, 0, true, false), seed(b, 4000, false)}), false, 6005, t);
  EXPECT_EQ(t.actions, (std::vector<std::string>{"-" + a, "+" + a}));
  EXPECT_EQ(t.seeds, (std::set<std::string>{a, b}));
  // its new connection is new: seen afresh, with its own silence counted from there
  watch.tick(second({seed(a, 0, true, false), seed(b, 4000, false)}), false, 7000, t);
  watch.tick(second({seed(a, 800, true), seed(b, 4000, false)}), false, 8000, t);
  watch.tick(second({seed(a, 800, true), seed(b, 4000, false)}), false, 10999, t);
  EXPECT_EQ(t.actions.size(), 2u);
  watch.tick(second({seed(a, 800, true), seed(b, 4000, false)}), false, 11000, t);
  EXPECT_EQ(t.actions.size(), 3u);
  watch.tick(second({seed(b, 4000, false)}), false, 11005, t);
  EXPECT_EQ(t.actions.size(), 4u);
  EXPECT_EQ(watch.getRestarts(), 2u);
}

TEST(KydStuckSeeds, ASeedWithARefusedPieceIsRestartedAtTheNextTick)
{
  KyLogCapture log;
  FakeTorrent t;
  t.seeds = {a, b};
  StuckSeeds watch(3000);
  watch.tick(second({seed(a, 1000, true), seed(b, 1000, true)}), false, 0, t);
  // b's connection had a piece refused while both keep sending
  watch.noteRefusedPiece("127.0.0.1", 8002);
  watch.noteRefusedPiece("127.0.0.1", 9999); // no seed's connection
  EXPECT_TRUE(t.actions.empty()) << "only on the tick";
  watch.tick(second({seed(a, 2000, true), seed(b, 2000, true)}), false, 1000, t);
  EXPECT_EQ(t.actions, (std::vector<std::string>{"-" + b}));
  EXPECT_TRUE(log.has("HTTP seed " + b + " restarted: a request of it was lost (a piece refused)"));
  // once: the note goes with the tick, and a note while the torrent is not downloading is dropped
  watch.tick(second({seed(a, 3000, true), seed(b, 0, true, false)}), false, 1005, t);
  EXPECT_EQ(t.actions, (std::vector<std::string>{"-" + b, "+" + b}));
  watch.tick(second({seed(a, 3000, true), seed(b, 100, true)}), false, 2000, t);
  watch.noteRefusedPiece("127.0.0.1", 8001);
  watch.tick(second({seed(a, 3000, true), seed(b, 200, true)}, KydTorrent::stateFinished), false, 3000, t);
  watch.tick(second({seed(a, 4000, true), seed(b, 300, true)}), false, 4000, t);
  EXPECT_EQ(t.actions.size(), 2u);
  EXPECT_EQ(watch.getRestarts(), 1u);
}

TEST(KydStuckSeeds, SeedsLeftAlone)
{
  struct Case
  {
    const char *what;
    KydTorrentSecond::WebSeed later; // the seed's state from the second tick on
    int32_t state;
    bool paused;
    bool p2pGoesOn;   // other peers send all the time
    bool rateLimited; // a download limit holds the torrent back
  } cases[] = {
    {"owes nothing: idle because the torrent asks nothing of it", seed(a, 5000, false), KydTorrent::stateDownloading, false,
      false, false},
    {"has sent nothing yet: a server slow to its first byte", seed(a, 0, true), KydTorrent::stateDownloading, false, false,
      false},
    {"not connected", seed(a, 5000, true, false), KydTorrent::stateDownloading, false, false, false},
    {"the torrent is finished", seed(a, 5000, true), KydTorrent::stateFinished, false, false, false},
    {"the torrent is paused", seed(a, 5000, true), KydTorrent::stateDownloading, true, false, false},
    {"other peers keep the torrent going", seed(a, 5000, true), KydTorrent::stateDownloading, false, true, false},
    {"a download limit: it may wait that long for its share", seed(a, 5000, true), KydTorrent::stateDownloading, false,
      false, true},
    {"held back by the disk, not by the seed", diskBound(seed(a, 5000, true)), KydTorrent::stateDownloading, false, false,
      false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    FakeTorrent t;
    t.seeds = {a};
    StuckSeeds watch(3000);
    watch.tick(second({c.later}, c.state, 0, c.rateLimited), c.paused, 0, t);
    for (uint64_t ms = 1000; ms <= 20000; ms += 1000)
      watch.tick(second({c.later}, c.state, c.p2pGoesOn ? int64_t(ms) : 0, c.rateLimited), c.paused, ms, t);
    EXPECT_TRUE(t.actions.empty());
    EXPECT_EQ(watch.getRestarts(), 0u);
  }
}

TEST(KydStuckSeeds, AnyBreakStartsTheSilenceAgain)
{
  FakeTorrent t;
  t.seeds = {a};
  StuckSeeds watch(3000);
  watch.tick(second({seed(a, 100, true)}), false, 0, t);
  watch.tick(second({seed(a, 100, true)}), false, 2000, t);
  // a pause, a disconnection, a state other than downloading: each forgets the silence so far
  watch.tick(second({seed(a, 100, true)}), true, 2500, t);
  watch.tick(second({seed(a, 100, true)}), false, 5000, t);
  watch.tick(second({seed(a, 100, true, false)}), false, 7000, t);
  watch.tick(second({seed(a, 100, true)}), false, 9000, t);
  watch.tick(second({seed(a, 100, true)}, KydTorrent::stateCheckingFiles), false, 11000, t);
  watch.tick(second({seed(a, 100, true)}), false, 13000, t);
  watch.tick(second({seed(a, 100, true)}), false, 15999, t);
  EXPECT_TRUE(t.actions.empty());
  // a second of waiting for the disk too
  watch.tick(second({diskBound(seed(a, 100, true))}), false, 16000, t);
  watch.tick(second({seed(a, 100, true)}), false, 18999, t);
  EXPECT_TRUE(t.actions.empty());
  // and the next three silent seconds restart it
  watch.tick(second({seed(a, 100, true)}), false, 19000, t);
  EXPECT_EQ(t.actions, (std::vector<std::string>{"-" + a}));
  watch.tick(second({}), false, 19005, t);
  EXPECT_EQ(t.actions, (std::vector<std::string>{"-" + a, "+" + a}));
}

// A restarted seed is removed at once and added back once its old connection has left the
// torrent's connections: added back while the old one still held its blocks, the new connection
// found nothing to ask until the library's next second. Whatever the torrent does meanwhile, the
// seed comes back, at the latest after the limit.
TEST(KydStuckSeeds, ARestartedSeedComesBackOnceItsOldConnectionHasLeft)
{
  const std::string a2 = "http://127.0.0.1:8001/q/1"; // another seed on a's server
  struct Case
  {
    const char *what;
    bool sharedServer; // a2 is connected to a's server too
    // what the Download sees on each look after the restart at 1000 ms (5 ms apart)
    std::vector<KydTorrentSecond> looks;
    int backAtLook; // the look that adds a back (-1: none of them)
    const char *logged;
  } cases[] = {
    {"gone at the first look", false, {second({seed(b, 0, false)})}, 0, "its old connection left after 5 ms"},
    {"still listed twice, then gone", false,
      {second({seed(b, 0, false)}, KydTorrent::stateDownloading, 0, false, {seed(a, 5000, true)}),
        second({seed(b, 0, false)}, KydTorrent::stateDownloading, 0, false, {seed(a, 5000, true)}),
        second({seed(b, 0, false)})},
      2, "its old connection left after 15 ms"},
    {"another seed's connection to the same server stays", true,
      {second({seed(a2, 7000, true)}, KydTorrent::stateDownloading, 0, false, {seed(a, 5000, true)}),
        second({seed(a2, 8000, true)})},
      1, "its old connection left after 10 ms"},
    {"the torrent finishes meanwhile", false, {second({}, KydTorrent::stateFinished)}, 0,
      "its old connection left after 5 ms"},
    {"never leaves: back after the limit", false,
      {second({}, KydTorrent::stateDownloading, 0, false, {seed(a, 5000, true)})}, -1, nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    KyLogCapture log;
    FakeTorrent t;
    t.seeds = {a, a2, b};
    StuckSeeds watch(3000);
    std::vector<KydTorrentSecond::WebSeed> before = {seed(a, 5000, true), seed(b, 0, false)};
    if (c.sharedServer)
      before.push_back(seed(a2, 6000, true));
    watch.tick(second(before), false, 0, t);
    watch.noteRefusedPiece("127.0.0.1", 8001);
    watch.tick(second(before), false, 1000, t);
    EXPECT_EQ(t.actions, (std::vector<std::string>{"-" + a}));
    EXPECT_EQ(watch.nextLookMs(), 1000u + StuckSeeds::lookMs);
    EXPECT_EQ(watch.awayUrls(), (std::set<std::string>{a})) << "still the torrent's while away";
    uint64_t ms = 1000;
    for (size_t i = 0; i < c.looks.size(); i++)
    {
      ms += StuckSeeds::lookMs;
      watch.tick(c.looks[i], false, ms, t);
      const bool back = c.backAtLook >= 0 && int(i) >= c.backAtLook;
      EXPECT_EQ(t.seeds.count(a), back ? 1u : 0u) << "look " << i;
    }
    if (c.backAtLook < 0)
    {
      // the last look until the limit, then the limit
      watch.tick(c.looks.back(), false, 1000 + StuckSeeds::awayLimitMs - 1, t);
      EXPECT_EQ(t.seeds.count(a), 0u);
      watch.tick(c.looks.back(), false, 1000 + StuckSeeds::awayLimitMs, t);
      EXPECT_TRUE(log.has("HTTP seed " + a + " added back: its old connection is still listed after 1000 ms"));
    }
    else
      EXPECT_TRUE(log.has("HTTP seed " + a + " added back: " + c.logged));
    EXPECT_EQ(t.actions, (std::vector<std::string>{"-" + a, "+" + a}));
    EXPECT_EQ(watch.nextLookMs(), 0u) << "no look due once it is back";
    EXPECT_TRUE(watch.awayUrls().empty());
    EXPECT_EQ(watch.getRestarts(), 1u);
  }
}

// While a seed is away the torrent may pause: the seed comes back all the same.
TEST(KydStuckSeeds, AnAwaySeedComesBackWhileTheTorrentIsPaused)
{
  FakeTorrent t;
  t.seeds = {a};
  StuckSeeds watch(3000);
  watch.tick(second({seed(a, 5000, true)}), false, 0, t);
  watch.noteRefusedPiece("127.0.0.1", 8001);
  watch.tick(second({seed(a, 5000, true)}), false, 1000, t);
  watch.tick(second({}), true, 1005, t); // paused: no connection left
  EXPECT_EQ(t.actions, (std::vector<std::string>{"-" + a, "+" + a}));
}
} // namespace
