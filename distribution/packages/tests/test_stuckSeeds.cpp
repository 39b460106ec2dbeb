// The restart of URL seeds that lost a request or went silent while blocks are asked of them,
// tick by tick with made-up connections: which seeds go and come back, when, and which are left
// alone.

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

// The torrent's payload is what its seeds received, plus p2p from other peers.
KydTorrentSecond second(std::vector<KydTorrentSecond::WebSeed> seeds, int32_t state = KydTorrent::stateDownloading,
  int64_t p2p = 0, bool rateLimited = false)
{
  KydTorrentSecond s;
  s.state = state;
  s.webSeeds = std::move(seeds);
  s.payload = p2p;
  for (const KydTorrentSecond::WebSeed &w : s.webSeeds)
    s.payload += w.received;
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
  EXPECT_EQ(t.actions, (std::vector<std::string>{"-" + a, "+" + a})) << "b owes nothing: left alone";
  EXPECT_EQ(t.seeds, (std::set<std::string>{a, b}));
  EXPECT_EQ(watch.getRestarts(), 1u);
  EXPECT_TRUE(log.has("HTTP seed " + a + " restarted: nothing received for 3000 ms while blocks are asked of it"));
  // its new connection is new: seen afresh, with its own silence counted from there
  watch.tick(second({seed(a, 0, true, false), seed(b, 4000, false)}), false, 7000, t);
  watch.tick(second({seed(a, 800, true), seed(b, 4000, false)}), false, 8000, t);
  watch.tick(second({seed(a, 800, true), seed(b, 4000, false)}), false, 10999, t);
  EXPECT_EQ(t.actions.size(), 2u);
  watch.tick(second({seed(a, 800, true), seed(b, 4000, false)}), false, 11000, t);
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
  EXPECT_EQ(t.actions, (std::vector<std::string>{"-" + b, "+" + b}));
  EXPECT_TRUE(log.has("HTTP seed " + b + " restarted: a request of it was lost (a piece refused)"));
  // once: the note goes with the tick, and a note while the torrent is not downloading is dropped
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
  EXPECT_EQ(t.actions, (std::vector<std::string>{"-" + a, "+" + a}));
}
} // namespace
