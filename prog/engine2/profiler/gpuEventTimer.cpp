// GPU timers of main-thread events: a timestamp query at each end of a sample (driver command
// 28), read back in order once the driver has the results (command 29), with the driver's
// frame counters kept per sample.
#include "internal/profilerTypes.h"

#include <3d/vx_drv3d.h>

#include <new>
#include <stddef.h>
#include <string.h>

namespace
{
enum
{
  DRV_DELETE_QUERY = 6,
  DRV_TIMESTAMP_FREQUENCY = 27,
  DRV_ISSUE_TIMESTAMP = 28,
  DRV_TIMESTAMP_RESULT = 29,
};

profiler_stats_reader_t stats_reader = nullptr;

// The eleven 32-bit counters subtract as 32-bit values (they wrap), the primitives as 64-bit.
struct StatsWords
{
  uint32_t counters[11];
  uint64_t primitives;
};
static_assert(sizeof(StatsWords) == sizeof(DriverFrameStats) &&
                offsetof(DriverFrameStats, primitives) == offsetof(StatsWords, primitives),
  "the driver's counters: eleven 32-bit values and one 64-bit value");

void stats_delta(DriverFrameStats &out, const DriverFrameStats &now, const DriverFrameStats &then)
{
  StatsWords a, b, d;
  memcpy(&a, &now, sizeof(a));
  memcpy(&b, &then, sizeof(b));
  for (int i = 0; i < 11; i++)
    d.counters[i] = a.counters[i] - b.counters[i];
  d.primitives = a.primitives - b.primitives;
  memcpy(&out, &d, sizeof(out));
}

// A pair without a query counts as ready (with 0).
bool query_result(uint32_t query, uint64_t &ts)
{
  ts = 0;
  if (!query)
    return true;
  return d3d::driver_command(DRV_TIMESTAMP_RESULT, (void *)uintptr_t(query), &ts) == 1;
}

void delete_query(uint32_t &query)
{
  if (query)
    d3d::driver_command(DRV_DELETE_QUERY, &query);
  query = 0;
}
} // namespace

void profiler_set_stats_reader(profiler_stats_reader_t reader) { stats_reader = reader; }

namespace profiler
{
int64_t gpu_frequency = 0;

void read_driver_stats(DriverFrameStats &out)
{
  if (stats_reader)
  {
    memset(&out, 0, sizeof(out));
    stats_reader(out);
  }
  else
    out = driver_frame_stats;
}

GpuEventTimer::GpuEventTimer()
{
  clearRings();
  if (gpu_frequency == 0)
  {
    int64_t f = 0;
    gpu_frequency = d3d::driver_command(DRV_TIMESTAMP_FREQUENCY, &f) == 1 && f > 0 ? f : -1;
  }
}

GpuEventTimer::~GpuEventTimer()
{
  if (!pool)
    return;
  for (int i = 0; i < poolSize; i++)
  {
    delete_query(pool[i]->beginQuery);
    delete_query(pool[i]->endQuery);
    delete pool[i];
  }
  delete[] pool;
}

void GpuEventTimer::clearRings()
{
  memset(gpuMs, 0, sizeof(gpuMs));
  memset(stats, 0, sizeof(stats));
  memset(summaryMax, 0, sizeof(summaryMax));
}

void GpuEventTimer::beginSample()
{
  if (gpu_frequency < 1)
    return;
  if (!pool)
  {
    pool = new (std::nothrow) GpuTimestampPair *[HISTORY];
    if (!pool)
      return;
    for (int i = 0; i < HISTORY; i++)
      pool[i] = new GpuTimestampPair{};
    poolSize = HISTORY;
    nextIndex = 0;
    pending.reserve(16);
  }
  // Results that never come must not let the queue name one pair twice: the oldest sample
  // makes room for the new one.
  if (pending.size() >= poolSize)
    pending.erase(0, 1);
  GpuTimestampPair *pair = pool[nextIndex];
  if (pending.size() == pending.capacity())
    pending.reserve(pending.capacity() + pending.capacity() / 2);
  pending.push_back(nextIndex);
  nextIndex = (nextIndex + 1) % poolSize;
  d3d::driver_command(DRV_ISSUE_TIMESTAMP, &pair->beginQuery);
  read_driver_stats(pair->snapshot);
  flying = true;
}

void GpuEventTimer::endSample()
{
  if (gpu_frequency >= 1 && pool && !pending.empty())
  {
    GpuTimestampPair *pair = pool[pending.back()];
    d3d::driver_command(DRV_ISSUE_TIMESTAMP, &pair->endQuery);
    DriverFrameStats now;
    read_driver_stats(now);
    stats_delta(pair->delta, now, pair->snapshot);
  }
  flying = false;
}

void GpuEventTimer::collect()
{
  if (gpu_frequency < 1 || !pool)
    return;
  double ticks_per_ms = double(gpu_frequency) / 1000.0;
  while (!pending.empty())
  {
    GpuTimestampPair *pair = pool[pending[0]];
    if (!query_result(pair->beginQuery, pair->beginTs) || !query_result(pair->endQuery, pair->endTs))
      return; // not ready: the rest waits for the next frame
    // A sample whose end was never issued has no later end time: it counts as 0.
    gpuMs[writePos] = pair->endTs > pair->beginTs ? float(double(pair->endTs - pair->beginTs) / ticks_per_ms) : 0.f;
    stats[writePos] = pair->delta;
    lastBeginTs = pair->beginTs;
    lastEndTs = pair->endTs;
    writePos = (writePos + 1) % HISTORY;
    pending.erase(0, 1);
  }
}

void GpuEventTimer::releaseQueries()
{
  for (int i = 0; pool && i < poolSize; i++)
  {
    delete_query(pool[i]->beginQuery);
    delete_query(pool[i]->endQuery);
  }
}

float GpuEventTimer::lastGpuTime() const
{
  if (gpu_frequency < 1)
    return 0.f;
  return gpuMs[(writePos + HISTORY - 1) % HISTORY];
}

const DriverFrameStats *GpuEventTimer::lastQueuedDelta() const
{
  return pool && !pending.empty() ? &pool[pending.back()]->delta : nullptr;
}

void GpuEventTimer::averageAndMax(float &avg, float &avg2, float *max_value) const
{
  float sum = 0, largest = 0;
  for (float v : gpuMs)
  {
    sum += v;
    if (v > largest)
      largest = v;
  }
  avg = avg2 = sum / HISTORY;
  if (max_value)
    *max_value = largest > avg ? largest : avg;
}
} // namespace profiler
