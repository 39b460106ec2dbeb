#pragma once
// The profiler's event nodes, GPU timers, per-thread records and the registry of trees.
#include <generic/vx_tab.h>
#include <perfMon/vx_profiler.h>

#include <atomic>
#include <shared_mutex>
#include <stdint.h>

namespace profiler
{
constexpr int HISTORY = PROFILER_HISTORY;
constexpr int SUMMARY = 6;
constexpr int NOT_CALLED = 120;
constexpr int NODE_SLOT_SIZE = 800;
// Slots start on cache lines, so the hot fields of two threads' events never share one.
constexpr int NODE_SLOT_STRIDE = (NODE_SLOT_SIZE + 63) / 64 * 64;

struct GpuTimestampPair
{
  uint32_t beginQuery, endQuery; // GL query names, 0 = none yet
  uint64_t beginTs, endTs;
  DriverFrameStats delta;
  DriverFrameStats snapshot;
};

class GpuEventTimer
{
public:
  GpuEventTimer();
  ~GpuEventTimer();
  void beginSample();
  void endSample();
  void collect();
  void clearRings();
  // Deletes the queries of every pair (they are made again on the next sample).
  void releaseQueries();
  float lastGpuTime() const;
  const DriverFrameStats *lastQueuedDelta() const;
  void averageAndMax(float &avg, float &avg2, float *max_value) const;
  bool hasPool() const { return pool != nullptr; }
  bool inFlight() const { return flying; }

  float gpuMs[HISTORY];
  DriverFrameStats stats[HISTORY];
  double summaryMax[SUMMARY];
  int64_t writePos = 0;
  // Timestamps of the sample collected last (frequency ticks).
  uint64_t lastBeginTs = 0, lastEndTs = 0;

private:
  GpuTimestampPair **pool = nullptr;
  int poolSize = 0;
  Tab<int32_t> pending;
  int32_t nextIndex = 0;
  bool flying = false;
};

// Process-wide GPU timestamp frequency: 0 before the first timer, -1 without timestamps.
extern int64_t gpu_frequency;
} // namespace profiler

class ProfilerEvent
{
public:
  int64_t accumulatedUsec = 0;
  float lastMs = 0;
  uint32_t callsThisFrame = 0;
  uint32_t idleFrames = 0;
  uint32_t totalCalls = 0;
  int64_t smoothedUsec = 0;
  float history[profiler::HISTORY];
  double summaryMax[profiler::SUMMARY];
  uint8_t frameSlots[profiler::HISTORY];
  uint32_t frameSlotPos = 0, summaryPos = 0, historyPos = 0;
  uint64_t startTicks = 0;
  ProfilerEvent *parent = nullptr;
  struct Lookup
  {
    uint32_t hash;
    uint32_t index;
  };
  Tab<Lookup> lookup;
  Tab<ProfilerEvent *> children;
  profiler::GpuEventTimer *gpu = nullptr;
  const char *name = nullptr;
  bool nameCopied = false;

  ProfilerEvent(const char *name, bool copy_name, ProfilerEvent *parent);
  ~ProfilerEvent();
  // The child of this hash (null when none), or, with create, a new one.
  ProfilerEvent *findChild(uint32_t hash) const;
  ProfilerEvent *addChild(uint32_t hash, const char *name, bool copy_name, bool gpu_timer);
};
static_assert(sizeof(ProfilerEvent) <= profiler::NODE_SLOT_SIZE, "an event must fit a pool slot");

namespace profiler
{

ProfilerEvent *new_event(const char *name, bool copy_name, ProfilerEvent *parent);
// Frees the event's children first, then its GPU timer, owned name and lookup.
void delete_tree(ProfilerEvent *e);

// A small lock of one thread's tree: taken by its own thread around every event operation and
// by a walker of another thread's tree; waiting sleeps on the lock word.
class TreeLock
{
public:
  void lock()
  {
    int expected = 0;
    if (state.compare_exchange_strong(expected, 1, std::memory_order_acquire))
      return;
    lockSlow();
  }
  void unlock()
  {
    if (state.exchange(0, std::memory_order_release) == 2)
      state.notify_one();
  }

private:
  void lockSlow();
  std::atomic<int> state{0}; // 0 free, 1 held, 2 held with waiters
};

// One cache line or more of its own, so threads never share the line of a lock they take.
struct alignas(64) ThreadRecord
{
  TreeLock lock;
  ProfilerEvent *current = nullptr; // null: no tree (never made, or freed by a shut-down)
  ProfilerEvent *root = nullptr;
  bool mainThread = false;
  bool threadGone = false; // the thread ended; the registry owns the record
  bool registered = false;
};

// The registry: every thread record that has a tree, guarded as a reader/writer lock (walkers
// share it; registration and shut-down are writers).
struct Registry
{
  std::shared_mutex rw;
  Tab<ThreadRecord *> records;
  int registrations = 0;
};
Registry &registry();

// The calling thread's record with a tree (made and registered when needed); null only when
// no memory was left.
ThreadRecord *thread_record_with_root();
// The calling thread's record, or null when it never profiled.
ThreadRecord *own_record();

// Switches.
extern std::atomic<bool> profiling_on, continuous_on, gpu_timing_on, gpu_timers_allowed, reset_requested;
extern std::atomic<profiler_end_frame_cb_t> end_frame_cb;
void read_driver_stats(DriverFrameStats &out);
} // namespace profiler
