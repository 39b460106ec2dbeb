#pragma once
// A torrent for the once-a-second rules: URL seeds and trackers it was given, and seconds made
// from them at chosen rates.

#include "internal/KydTorrentSecond.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kydtest
{
class FakeTorrent : public KydTorrentControl
{
public:
  std::set<std::string> urlSeeds() override { return seeds; }
  void addUrlSeed(const std::string &url) override
  {
    seeds.insert(url);
    actions.push_back("+" + url);
  }
  void removeUrlSeed(const std::string &url) override
  {
    seeds.erase(url);
    actions.push_back("-" + url);
  }
  void addTracker(const std::string &url) override { actions.push_back("tracker " + url); }

  // One second in state: every URL seed connected at seedRate(url), p2p from BitTorrent peers.
  KydTorrentSecond second(int32_t state, int32_t p2p) const
  {
    KydTorrentSecond s;
    s.state = state;
    s.p2pRate = p2p;
    for (const std::string &url : seeds)
    {
      const int32_t r = seedRate ? seedRate(url) : 0;
      s.webSeeds.push_back({url, true, r});
      s.httpRate += r;
    }
    return s;
  }

  size_t count(char sign) const
  {
    size_t n = 0;
    for (const std::string &a : actions)
      n += !a.empty() && a[0] == sign;
    return n;
  }

  std::set<std::string> seeds;
  std::vector<std::string> actions;
  std::function<int32_t(const std::string &)> seedRate;
};
} // namespace kydtest
