/*
 * Keeps a bounded queue of speed pairs; both query helpers answer 0 when it is empty and otherwise
 * scan from the index firstOf gives to the newest sample.
 */
#include <worker/speedHistory.h>

#include <limits.h>

void SpeedHistory::push(int32_t p2p, int32_t http)
{
  if (samples.size() >= MAX_SAMPLES)
    samples.pop_front();
  samples.push_back({p2p, http});
}

// With 10 samples, n = 3 gives index 7, so 7, 8 and 9 are read; n = 12 gives 0.
size_t SpeedHistory::firstOf(int n) const { return n <= 0 || size_t(n) >= samples.size() ? 0 : samples.size() - size_t(n); }

int32_t SpeedHistory::avg(int n, Part p) const
{
  if (samples.empty())
    return 0;
  const size_t first = firstOf(n);
  float sum = 0.f;
  for (size_t i = first; i < samples.size(); i++)
    sum += float(part(samples[i], p));
  const float q = sum / float(samples.size() - first);
  // Saturate instead of overflowing when a sum of both speeds leaves the 32-bit range.
  return q >= 2147483647.f ? INT_MAX : q <= -2147483648.f ? INT_MIN : int32_t(q);
}

int32_t SpeedHistory::extreme(int n, Part p, bool largest) const
{
  if (samples.empty())
    return 0;
  const size_t first = firstOf(n);
  // Held in 64 bits because a TOTAL can exceed INT_MAX; the return clamps it.
  int64_t best = part(samples[first], p);
  for (size_t i = first + 1; i < samples.size(); i++)
  {
    const int64_t v = part(samples[i], p);
    if (largest ? v > best : v < best)
      best = v;
  }
  return best > INT_MAX ? INT_MAX : best < INT_MIN ? INT_MIN : int32_t(best);
}
