/*
 * Feeds the download statistics by hand: slowSecond ticks a made-up second into the same
 * statistics object that sendEvent sends through, with a torrent stub that ignores every request.
 */
#include "KydStatsFeed.h"

#include "internal/KydDownload.h"

namespace kydtest
{
namespace
{
class NoTorrent final : public KydTorrentControl
{
public:
  std::set<std::string> urlSeeds() override { return {}; }
  void addUrlSeed(const std::string &) override {}
  void removeUrlSeed(const std::string &) override {}
  void addTracker(const std::string &) override {}
};
} // namespace

struct StatsFeed::Impl
{
  explicit Impl(const std::string &prefix) : stats({}, prefix) {}
  KydProject::Download::Stats stats;
  NoTorrent torrent;
};

StatsFeed::StatsFeed(const std::string &statsdPrefix) : impl(std::make_unique<Impl>(statsdPrefix)) {}
// Defaulted here because unique_ptr can delete Impl only where it is complete.
StatsFeed::~StatsFeed() = default;

void StatsFeed::slowSecond()
{
  // Fields left unset keep their defaults, so seconds is 1 and p2pRate 0.
  KydTorrentSecond s;
  s.state = 3;
  s.webSeeds = {{"http://127.0.0.1:8001/kalvorn/1.0", true, 4096}};
  s.httpRate = 0;
  impl->stats.tick(s, impl->torrent);
}

void StatsFeed::sendEvent(const std::string &name) const { impl->stats.sendEvent(name); }
} // namespace kydtest
