#pragma once
// The download-speed samples of the running download, one per network status while it
// downloads: p2p and HTTP bytes per second, newest last, at most MAX_SAMPLES (twelve hours at
// one a second). Queries take a window of the newest n samples (n <= 0 or more than held: all);
// an empty history answers 0. Not the download library's KydSpeedHistory (the balancer's and
// the statistics' short window, kept newest first), though both hold the same two rates.
#include <deque>
#include <stddef.h>
#include <stdint.h>

class SpeedHistory
{
public:
  static constexpr size_t MAX_SAMPLES = 43200;

  void push(int32_t p2p, int32_t http);
  void clear() { samples.clear(); }
  size_t size() const { return samples.size(); }

  // Averages add the window as floats and truncate the quotient toward zero.
  int32_t avgP2p(int n) const { return avg(n, P2P); }
  int32_t maxP2p(int n) const { return extreme(n, P2P, true); }
  int32_t minP2p(int n) const { return extreme(n, P2P, false); }
  int32_t avgHttp(int n) const { return avg(n, HTTP); }
  int32_t maxHttp(int n) const { return extreme(n, HTTP, true); }
  int32_t minHttp(int n) const { return extreme(n, HTTP, false); }
  // Over the sum of both speeds of each sample.
  int32_t avgTotal(int n) const { return avg(n, TOTAL); }
  int32_t maxTotal(int n) const { return extreme(n, TOTAL, true); }
  int32_t minTotal(int n) const { return extreme(n, TOTAL, false); }

private:
  enum Part
  {
    P2P,
    HTTP,
    TOTAL
  };
  struct Sample
  {
    int32_t p2p, http;
  };
  static int64_t part(const Sample &s, Part p) { return p == P2P ? s.p2p : p == HTTP ? s.http : int64_t(s.p2p) + s.http; }
  size_t firstOf(int n) const;
  int32_t avg(int n, Part p) const;
  int32_t extreme(int n, Part p, bool largest) const;

  std::deque<Sample> samples;
};
