#pragma once
// The Download's statistics fed by hand, for tests of other libraries that receive what they
// send (the launcher's statsd client): the statistics object lives inside the download library.
#include <memory>
#include <string>

namespace kydtest
{
class StatsFeed
{
public:
  explicit StatsFeed(const std::string &statsdPrefix);
  ~StatsFeed();
  StatsFeed(const StatsFeed &) = delete;
  StatsFeed &operator=(const StatsFeed &) = delete;

  // One status second of a download from a single HTTP seed host (127.0.0.1:8001) at
  // 4 KiB/s, no BitTorrent peers.
  void slowSecond();
  // The Download's sendEvent.
  void sendEvent(const std::string &name) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};
} // namespace kydtest
