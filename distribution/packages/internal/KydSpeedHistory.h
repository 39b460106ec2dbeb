#pragma once
// A bounded history of one-second rate samples (bytes per second from BitTorrent peers and
// from URL seeds), newest first, shared by the peer balancer and the download statistics.
// The launcher's worker keeps a history of its own for its status texts, in the other order
// (newest last, up to twelve hours): SpeedHistory in its worker/speedHistory.h.

#include <cstddef>
#include <cstdint>
#include <deque>

class KydSpeedHistory
{
public:
  struct Sample
  {
    uint64_t p2p = 0;
    uint64_t http = 0;
    uint64_t total() const { return p2p + http; }
    bool operator==(const Sample &o) const { return p2p == o.p2p && http == o.http; }
  };

  explicit KydSpeedHistory(int32_t capacity = 1) : capacity(capacity < 1 ? 1 : capacity) {}

  // The oldest sample goes once capacity samples are held.
  void push(uint64_t p2p, uint64_t http);
  // Integer means over the newest n samples (all for 0); (0, 0) when empty.
  Sample average(uint64_t n = 0) const;
  // Among the newest n (all for 0), the newest sample with the strictly largest http (or p2p);
  // (0, 0) when empty or when every value is 0.
  Sample maxByHttp(uint64_t n = 0) const;
  Sample maxByP2p(uint64_t n = 0) const;

  uint64_t count() const { return samples.size(); }
  int32_t getCapacity() const { return capacity; }
  bool full() const { return samples.size() >= size_t(capacity); }

private:
  template <class Key>
  Sample maxBy(uint64_t n, Key key) const;

  std::deque<Sample> samples;
  int32_t capacity;
};
