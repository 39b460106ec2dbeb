// The torrent boundary against the library itself: what a torrent added with its URL seeds
// reports and removes of them, and how often the library ticks for its torrents.

#include "KydSwarmKit.h"

#include <KyLogCapture.h>
#include <packages/KydTorrentSession.h>

#include <gtest/gtest.h>

using namespace kydtest;

namespace
{
// The library ends the seeds given with a multi-file torrent with a slash; the callers (the seed
// registry, the balancer, the restart of stuck seeds) know them as they gave them.
TEST(KydTorrentSession, UrlSeedsGivenWithTheTorrentAreListedAndRemovedAsGiven)
{
  KyLogCapture log;
  KyTempDir tmp;
  const Package p = makePackage(tmp.path(), "game", "kalvorn", "1.0",
    {{"a.bin", std::string(40000, 'a')}, {"b.bin", std::string(20000, 'b')}}, "--piece-length 16384");
  KydTorrent::Metadata metadata;
  std::string error;
  const std::string kyp = KyTempDir::read(p.kyp);
  ASSERT_TRUE(metadata.load(std::vector<uint8_t>(kyp.begin(), kyp.end()), error)) << error;
  ASSERT_GT(metadata.numFiles(), 1);
  KydTorrent::SessionConfig config;
  config.listenInterfaces = "127.0.0.1:0";
  config.utp = false;
  std::unique_ptr<KydTorrent::Session> session = KydTorrent::Session::create(config, error);
  ASSERT_NE(session, nullptr) << error;
  // the ports are closed: the seeds are listed, never reached
  const std::string one = "http://127.0.0.1:9/kalvorn/1.0", two = "http://127.0.0.1:9/mirror/";
  KydTorrent::AddParams params;
  params.metadata = &metadata;
  params.savePath = tmp / "install";
  params.filePriorities.assign(size_t(metadata.numFiles()), 1);
  params.urlSeeds = {one, two};
  params.running = true;
  KydTorrent::Mailbox box;
  KydTorrent::Torrent torrent;
  std::string resumeError;
  ASSERT_TRUE(session->addTorrent(params, torrent, box, error, resumeError)) << error;
  EXPECT_EQ(torrent.urlSeeds(), (std::set<std::string>{one, two}));
  torrent.removeUrlSeed(one);
  EXPECT_EQ(torrent.urlSeeds(), (std::set<std::string>{two}));
  // one added again later is listed as it is added
  torrent.addUrlSeed(one);
  EXPECT_EQ(torrent.urlSeeds(), (std::set<std::string>{one, two}));
  torrent.removeUrlSeed(one);
  torrent.removeUrlSeed(two);
  EXPECT_TRUE(torrent.urlSeeds().empty());
  session->removeTorrent(torrent);
  session->forget(box);
}

// The library ticks as often as the busiest torrent needs: a fiftieth of a second while one
// downloads, half a second while one serves peers, a second when every one has nothing to do
// (or none is left); a session is made for a download.
TEST(KydTorrentSession, TheLibraryTicksAsOftenAsTheBusiestTorrentNeeds)
{
  KyLogCapture log;
  KydTorrent::SessionConfig config;
  config.listenInterfaces = "127.0.0.1:0";
  config.utp = false;
  std::string error;
  std::unique_ptr<KydTorrent::Session> session = KydTorrent::Session::create(config, error);
  ASSERT_NE(session, nullptr) << error;
  EXPECT_EQ(session->tickInterval(), 20);
  using KydTorrent::Pace;
  KydTorrent::Mailbox a, b;
  struct Step
  {
    KydTorrent::Mailbox *box;
    Pace pace;
    bool forget;
    int tick;
  } steps[] = {
    {&a, Pace::idle, false, 1000},   // the only torrent has nothing to do
    {&b, Pace::serving, false, 500}, // another serves peers
    {&a, Pace::active, false, 20},   // the first downloads
    {&b, Pace::idle, false, 20},     // the first still downloads
    {&a, Pace::serving, false, 500}, // and serves now
    {&a, Pace::idle, true, 1000},    // a forgotten: b has nothing to do
    {&b, Pace::active, false, 20},   // b downloads
    {&b, Pace::idle, true, 1000},    // none left
  };
  int n = 0;
  for (const Step &s : steps)
  {
    SCOPED_TRACE("step " + std::to_string(n++));
    if (s.forget)
      session->forget(*s.box);
    else
      session->setPace(*s.box, s.pace);
    EXPECT_EQ(session->tickInterval(), s.tick);
  }
}
} // namespace
