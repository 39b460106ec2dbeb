#include "internal/KydSpeedHistory.h"

void KydSpeedHistory::push(uint64_t p2p, uint64_t http)
{
  while (samples.size() >= size_t(capacity))
    samples.pop_back();
  samples.push_front(Sample{p2p, http});
}

KydSpeedHistory::Sample KydSpeedHistory::average(uint64_t n) const
{
  const size_t take = n == 0 || n > samples.size() ? samples.size() : size_t(n);
  if (take == 0)
    return Sample();
  Sample sum;
  for (size_t i = 0; i < take; i++)
  {
    sum.p2p += samples[i].p2p;
    sum.http += samples[i].http;
  }
  return Sample{sum.p2p / take, sum.http / take};
}

template <class Key>
KydSpeedHistory::Sample KydSpeedHistory::maxBy(uint64_t n, Key key) const
{
  const size_t take = n == 0 || n > samples.size() ? samples.size() : size_t(n);
  Sample best;
  for (size_t i = 0; i < take; i++)
    if (key(samples[i]) > key(best))
      best = samples[i];
  return best;
}

KydSpeedHistory::Sample KydSpeedHistory::maxByHttp(uint64_t n) const
{
  return maxBy(n, [](const Sample &s) { return s.http; });
}

KydSpeedHistory::Sample KydSpeedHistory::maxByP2p(uint64_t n) const
{
  return maxBy(n, [](const Sample &s) { return s.p2p; });
}
