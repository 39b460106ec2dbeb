// The walks over every thread's tree (summaries and full histories), the robust frame-time
// statistic and the release of all GPU queries. Each runs as a walker of the registry and
// holds the lock of every other thread's tree while it reads it.
#include "internal/profilerTypes.h"

#include <osApiWrappers/vx_appActive.h>

#include <mutex>
#include <string.h>

using namespace profiler;

namespace
{
// A thread whose root was idle for 10 frames or more is left out of the walks.
bool walked(const ProfilerEvent *root) { return root && (root->callsThisFrame != 0 || root->idleFrames <= 9); }

// With profiling off, walks are refused only while the application is active; an inactive one can
// still be dumped.
bool walks_gated() { return !profiling_on.load(std::memory_order_relaxed) && application_active; }

// Locks the tree of another thread for the length of a scope.
class TreeScope
{
public:
  // The lock is not recursive: were the caller's own tree locked here, a callback that opens an
  // event on this thread would wait for itself.
  TreeScope(ThreadRecord *r, ThreadRecord *own) : rec(r != own ? r : nullptr)
  {
    if (rec)
      rec->lock.lock();
  }
  ~TreeScope()
  {
    if (rec)
      rec->lock.unlock();
  }

private:
  ThreadRecord *rec;
};

void summarize(const ProfilerEvent *root, ProfilerEvent *e, int depth, profiler_summary_cb_t cb, void *user)
{
  ProfilerEventSummary s;
  memset(&s, 0, sizeof(s));
  s.depth = depth;
  int64_t children_acc = 0;
  for (const ProfilerEvent *c : e->children)
    children_acc += c->accumulatedUsec;
  // Time since the last tick, less that of the direct children: 5000 us with 3000 us in children
  // gives 2.0 ms. Without any child time it is 0, not the event's full time.
  s.exclusiveMs = children_acc != 0 ? double(e->accumulatedUsec - children_acc) / 1000.0 : 0.0;

  double sum = 0, largest = 0;
  for (float v : e->history)
  {
    sum += v;
    if (v > largest)
      largest = v;
  }
  // Unfilled entries count as 0, so a single 12 ms frame in a fresh 120-entry ring averages 0.1
  // ms.
  double avg = sum / HISTORY;
  // The walk writes to the tree: each summary stores its peak in a ring of six, so the reported
  // maximum can outlast the history entry it came from.
  e->summaryMax[e->summaryPos] = largest > avg ? largest : avg;
  double mx = 0;
  for (double v : e->summaryMax)
    if (v > mx)
      mx = v;

  if (gpu_timers_allowed.load(std::memory_order_relaxed) && e->gpu && e->gpu->hasPool())
  {
    GpuEventTimer *g = e->gpu;
    s.hasGpu = true;
    s.gpuLastSec = double(g->lastGpuTime()) / 1000.0;
    float gavg, gavg2, gmax;
    g->averageAndMax(gavg, gavg2, &gmax);
    s.gpuAverageMs = gavg;
    s.gpuAverageMs2 = gavg2;
    // Shares the CPU ring's position, so this must come before summaryPos advances below.
    g->summaryMax[e->summaryPos] = gmax;
    double gm = 0;
    for (double v : g->summaryMax)
      if (v > gm)
        gm = v;
    s.gpuMaxMs = gm;
    // These counters belong to the newest sample still queued, not to the last collected one; they
    // stay zero when nothing is queued.
    if (const DriverFrameStats *d = g->lastQueuedDelta())
      s.stats = *d;
  }
  e->summaryPos = (e->summaryPos + 1) % SUMMARY;
  s.averageMs = s.averageMs2 = avg;
  s.maxMs = mx;
  s.lastMs = e->lastMs;
  s.totalCalls = e->totalCalls;
  s.rootTotalCalls = root->totalCalls;
  s.callsThisFrame = e->callsThisFrame;
  s.idleFrames = e->idleFrames;
  // The summary lives on this stack frame, so the callback must copy what it wants to keep.
  cb(user, e, e->parent, e->name, &s);
  for (ProfilerEvent *c : e->children)
    summarize(root, c, depth + 1, cb, user);
}

void histories(int thread, ProfilerEvent *e, int depth, profiler_history_cb_t cb)
{
  float cpu[HISTORY], gpu[HISTORY];
  DriverFrameStats stats[HISTORY];
  bool has_gpu = gpu_timers_allowed.load(std::memory_order_relaxed) && e->gpu && e->gpu->hasPool();
  for (int i = 0; i < HISTORY; i++)
  {
    // frameSlotPos points at the oldest frame, so output runs from oldest to newest. Frames
    // without a call, and those not yet recorded (255), fail the test below and read as 0.
    int slot = e->frameSlots[(e->frameSlotPos + i) % HISTORY];
    bool called = slot < NOT_CALLED;
    cpu[i] = called ? e->history[slot] : 0.f;
    if (has_gpu)
    {
      // The GPU ring advances on its own as results arrive, so slots are shifted to line up the
      // newest entries of both rings. With writePos 8 and historyPos 10 the shift is 118, and slot
      // 9 maps to 127 % 120 = 7, the last GPU entry written. Adding HISTORY keeps the difference
      // from going negative.
      int at = int(((e->gpu->writePos - int64_t(e->historyPos) + HISTORY) % HISTORY + slot) % HISTORY);
      gpu[i] = called ? e->gpu->gpuMs[at] : 0.f;
      if (called)
        stats[i] = e->gpu->stats[at];
      else
        memset(&stats[i], 0, sizeof(stats[i]));
    }
  }
  cb(thread, e, e->parent, e->name, depth, cpu, has_gpu ? gpu : nullptr, has_gpu ? stats : nullptr, HISTORY);
  for (ProfilerEvent *c : e->children)
    histories(thread, c, depth + 1, cb);
}

void release_queries(ProfilerEvent *e)
{
  if (e->gpu)
    e->gpu->releaseQueries();
  for (ProfilerEvent *c : e->children)
    release_queries(c);
}
} // namespace

void profiler_dump_summaries(profiler_summary_cb_t cb, void *user)
{
  if (!cb || walks_gated())
    return;
  // Must precede the shared lock: making a tree takes the registry exclusively, which would
  // deadlock against a lock this thread already holds.
  ThreadRecord *own = thread_record_with_root();
  Registry &r = registry();
  std::shared_lock<std::shared_mutex> walk(r.rw);
  for (ThreadRecord *rec : r.records)
  {
    TreeScope scope(rec, own);
    if (walked(rec->root))
      summarize(rec->root, rec->root, 1, cb, user);
  }
}

void profiler_dump_histories(profiler_history_cb_t cb)
{
  if (!cb || walks_gated())
    return;
  ThreadRecord *own = thread_record_with_root();
  Registry &r = registry();
  std::shared_lock<std::shared_mutex> walk(r.rw);
  for (int64_t i = 0; i < r.records.size(); i++)
  {
    ThreadRecord *rec = r.records[i];
    TreeScope scope(rec, own);
    // The caller's tree is reported as -1, others by their index in the registry.
    if (walked(rec->root))
      histories(rec == own ? -1 : int(i), rec->root, 1, cb);
  }
}

bool profiler_get_frame_stats(float &deviation, float &mean, float &last)
{
  if (!profiling_on.load(std::memory_order_relaxed))
    return false;
  // Looks up the record without making a tree, so a thread that never profiled gets the first
  // registered tree instead. When false is returned, the outputs are left untouched.
  ThreadRecord *own = own_record();
  Registry &r = registry();
  std::shared_lock<std::shared_mutex> walk(r.rw);
  ThreadRecord *rec = nullptr;
  for (ThreadRecord *t : r.records)
    if (t == own && t->root)
      rec = t;
  if (!rec)
    for (ThreadRecord *t : r.records)
      if (t->root)
      {
        rec = t;
        break;
      }
  if (!rec)
    return false;
  TreeScope scope(rec, own);
  if (!rec->root)
    return false;
  float scratch[HISTORY], lower, upper;
  mean = compute_robust_stats(rec->root->history, HISTORY, 1, deviation, lower, upper, nullptr, scratch, true);
  last = rec->root->lastMs;
  return true;
}

void profiler_release_gpu_queries()
{
  ThreadRecord *own = own_record();
  Registry &r = registry();
  std::shared_lock<std::shared_mutex> walk(r.rw);
  for (ThreadRecord *rec : r.records)
  {
    TreeScope scope(rec, own);
    if (rec->root)
      release_queries(rec->root);
  }
}
