// The torrent boundary against the library itself: what a torrent added with its URL seeds
// reports and removes of them.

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
} // namespace
