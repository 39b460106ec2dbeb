// Event trees per thread: opening and closing events, the frame tick with its roll-up into
// the 120-frame histories, the thread registry and the shut-down.
//
// Every thread reaches its tree through its own record, whose lock it holds around each
// event operation; a walker takes the lock of each other thread's record while it reads that
// tree, and the shut-down takes every record's lock before it frees the tree and clears the
// record's current event. So a shut-down while other threads profile leaves none of them with
// a freed current event, and a roll-up never reads a child table another thread is growing.
#include "internal/profilerNodePool.h"
#include "internal/profilerTypes.h"

#include <3d/vx_drv3d.h>
#include <osApiWrappers/vx_appActive.h>
#include <osApiWrappers/vx_miscApi.h>
#include <perfMon/vx_perfTimer.h>

#include <mutex>
#include <new>
#include <stdlib.h>
#include <string.h>

namespace profiler
{
std::atomic<bool> profiling_on{false}, continuous_on{false}, gpu_timing_on{false}, gpu_timers_allowed{true},
  reset_requested{false};
std::atomic<profiler_end_frame_cb_t> end_frame_cb{nullptr};

namespace
{
thread_local ThreadRecord *tls_record = nullptr;

// Ends with the thread: a record without a tree goes at once; one with a tree stays in the
// registry (its tree is still walked until it idles) and goes with the next shut-down.
struct RecordOwner
{
  ThreadRecord *rec = nullptr;
  ~RecordOwner()
  {
    if (!rec)
      return;
    Registry &r = registry();
    std::unique_lock<std::shared_mutex> w(r.rw);
    if (rec->registered)
      rec->threadGone = true;
    else
      delete rec;
    rec = nullptr;
    tls_record = nullptr;
  }
};
thread_local RecordOwner tls_owner;

std::mutex &registration_mutex()
{
  static std::mutex &m = *new std::mutex;
  return m;
}

inline uint64_t now_ticks() { return ref_time_ticks(); }
inline int64_t usec_between(uint64_t from, uint64_t to) { return ticks_to_usec(to - from); }

ThreadRecord *make_record()
{
  ThreadRecord *rec = new (std::nothrow) ThreadRecord;
  if (!rec)
    return nullptr;
  rec->mainThread = is_main_thread();
  tls_owner.rec = rec;
  tls_record = rec;
  return rec;
}

// Gives the record a new root and registers it. Called without the record's lock held: the
// registry is always taken before a record's lock.
bool register_root(ThreadRecord *rec)
{
  ProfilerEvent *root = new_event("~", false, nullptr);
  if (!root)
    return false;
  Registry &r = registry();
  std::lock_guard<std::mutex> reg(registration_mutex());
  std::unique_lock<std::shared_mutex> w(r.rw);
  r.registrations++;
  rec->lock.lock();
  if (rec->current)
  {
    rec->lock.unlock();
    delete_tree(root);
    return true;
  }
  root->startTicks = now_ticks();
  rec->root = rec->current = root;
  if (!rec->registered)
  {
    int64_t n = r.records.size();
    if (n == r.records.capacity())
      r.records.reserve((n / 32 + 1) * 32);
    r.records.push_back(rec);
    rec->registered = true;
  }
  rec->lock.unlock();
  return true;
}

// The calling thread's record, locked, with a tree; null when it cannot have one.
ThreadRecord *lock_own_tree()
{
  ThreadRecord *rec = tls_record;
  if (!rec && !(rec = make_record()))
    return nullptr;
  rec->lock.lock();
  if (rec->current)
    return rec;
  rec->lock.unlock();
  if (!register_root(rec))
    return nullptr;
  rec->lock.lock();
  if (rec->current)
    return rec;
  rec->lock.unlock(); // a shut-down came in between: nothing to profile into
  return nullptr;
}

inline uint32_t hash_of(const char *name, uint32_t hash) { return hash ? hash : profiler_name_hash(name ? name : ""); }

// Steps shared by opening an event and adding a finished one: the child of the current event
// for this hash (made when missing); null without memory.
ProfilerEvent *enter_child(ThreadRecord *rec, const char *name, uint32_t hash, bool gpu, bool copy_name)
{
  ProfilerEvent *cur = rec->current;
  ProfilerEvent *child = cur->findChild(hash);
  if (!child)
  {
    bool timer = gpu && rec->mainThread && gpu_timers_allowed.load(std::memory_order_relaxed);
    child = cur->addChild(hash, name, copy_name, timer);
  }
  return child;
}

void clear_total_calls(ProfilerEvent *e)
{
  e->totalCalls = 0;
  for (ProfilerEvent *c : e->children)
    clear_total_calls(c);
}

void clear_histories(ProfilerEvent *e, bool gpu)
{
  memset(e->history, 0, sizeof(e->history));
  memset(e->summaryMax, 0, sizeof(e->summaryMax));
  if (gpu && e->gpu)
    e->gpu->clearRings();
  for (ProfilerEvent *c : e->children)
    clear_histories(c, gpu);
}

void roll_up(ProfilerEvent *e, bool gpu)
{
  if (e->callsThisFrame)
  {
    e->frameSlots[e->frameSlotPos] = uint8_t(e->historyPos);
    e->lastMs = float(e->accumulatedUsec) / 1000.f;
    e->history[e->historyPos] = e->lastMs;
    e->historyPos = (e->historyPos + 1) % HISTORY;
    e->smoothedUsec = (e->accumulatedUsec + 9 * e->smoothedUsec) / 10;
    e->idleFrames = 0;
    e->totalCalls += e->callsThisFrame;
  }
  else
  {
    e->frameSlots[e->frameSlotPos] = NOT_CALLED;
    e->idleFrames++;
  }
  e->frameSlotPos = (e->frameSlotPos + 1) % HISTORY;
  e->accumulatedUsec = 0;
  for (ProfilerEvent *c : e->children)
    roll_up(c, gpu);
  if (gpu && e->gpu && e->callsThisFrame)
    e->gpu->collect();
  e->callsThisFrame = 0;
}

void tick_tree(ThreadRecord *rec, bool gpu, uint64_t now)
{
  ProfilerEvent *root = rec->root;
  if (!root)
    return;
  if (uint64_t(root->callsThisFrame) + root->totalCalls > 1000)
    clear_total_calls(root);
  if (rec->mainThread)
  {
    if (root->gpu && root->gpu->inFlight())
      root->gpu->endSample();
    if (root->callsThisFrame)
    {
      root->accumulatedUsec = usec_between(root->startTicks, now);
      root->lastMs = float(root->accumulatedUsec) / 1000.f;
    }
  }
  roll_up(root, gpu);
}
} // namespace

Registry &registry()
{
  static Registry &r = *new Registry; // never destroyed: threads may end after static exit
  return r;
}

ThreadRecord *own_record() { return tls_record; }

ThreadRecord *thread_record_with_root()
{
  ThreadRecord *rec = lock_own_tree();
  if (rec)
    rec->lock.unlock();
  return rec;
}

void TreeLock::lockSlow()
{
  int c = state.exchange(2, std::memory_order_acquire);
  while (c != 0)
  {
    state.wait(2, std::memory_order_relaxed);
    c = state.exchange(2, std::memory_order_acquire);
  }
}
} // namespace profiler

using namespace profiler;

ProfilerEvent::ProfilerEvent(const char *n, bool copy_name, ProfilerEvent *p) : parent(p)
{
  memset(history, 0, sizeof(history));
  memset(summaryMax, 0, sizeof(summaryMax));
  memset(frameSlots, 255, sizeof(frameSlots));
  if (!n)
    n = "";
  if (copy_name)
  {
    if (char *c = strdup(n))
    {
      name = c;
      nameCopied = true;
      return;
    }
  }
  name = n;
}

ProfilerEvent::~ProfilerEvent()
{
  delete gpu;
  if (nameCopied)
    free(const_cast<char *>(name));
}

namespace
{
// The position of the first lookup entry whose hash is not below hash (the entries are sorted).
int64_t first_not_below(const Tab<ProfilerEvent::Lookup> &lookup, uint32_t hash)
{
  int64_t lo = 0, hi = lookup.size();
  while (lo < hi)
  {
    int64_t mid = (lo + hi) / 2;
    if (lookup[mid].hash < hash)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}
} // namespace

ProfilerEvent *ProfilerEvent::findChild(uint32_t hash) const
{
  const int64_t lo = first_not_below(lookup, hash);
  // An entry whose index is past the children is treated as absent.
  if (lo < lookup.size() && lookup[lo].hash == hash && lookup[lo].index < uint64_t(children.size()))
    return children[lookup[lo].index];
  return nullptr;
}

ProfilerEvent *ProfilerEvent::addChild(uint32_t hash, const char *n, bool copy_name, bool gpu_timer)
{
  ProfilerEvent *child = new_event(n, copy_name, this);
  if (!child)
    return nullptr;
  if (gpu_timer)
    child->gpu = new (std::nothrow) GpuEventTimer;
  const int64_t lo = first_not_below(lookup, hash);
  // A stale entry of this hash (index past the children) is replaced, not duplicated.
  if (lo < lookup.size() && lookup[lo].hash == hash)
    lookup[lo].index = uint32_t(children.size());
  else
    lookup.insert(lo, Lookup{hash, uint32_t(children.size())});
  if (children.capacity() == 0)
    children.reserve(8);
  else if (children.size() == children.capacity())
    children.reserve(children.capacity() + children.capacity() / 2);
  children.push_back(child);
  return child;
}

namespace profiler
{
ProfilerEvent *new_event(const char *name, bool copy_name, ProfilerEvent *parent)
{
  void *slot = node_alloc();
  return slot ? new (slot) ProfilerEvent(name, copy_name, parent) : nullptr;
}

void delete_tree(ProfilerEvent *e)
{
  if (!e)
    return;
  for (ProfilerEvent *c : e->children)
    delete_tree(c);
  e->~ProfilerEvent();
  node_free(e);
}
} // namespace profiler

namespace
{
// A child of the calling thread's current event, entered with the thread's tree locked (rec and
// prev, the event it was entered from, are set); null, with nothing locked, when there is none.
ProfilerEvent *enter_locked(ThreadRecord *&rec, ProfilerEvent *&prev, const char *name, uint32_t hash, bool gpu,
  bool copy_name)
{
  rec = lock_own_tree();
  if (!rec)
    return nullptr;
  prev = rec->current;
  ProfilerEvent *child = enter_child(rec, name, hash_of(name, hash), gpu, copy_name);
  if (!child)
    rec->lock.unlock();
  return child;
}

// The first event of a frame under the root starts the root's frame at its own start.
void open_root_frame(ProfilerEvent *prev, uint64_t ticks)
{
  if (prev->parent || prev->callsThisFrame)
    return;
  prev->startTicks = ticks;
  prev->callsThisFrame = 1;
  if (gpu_timing_on.load(std::memory_order_relaxed) && prev->gpu)
    prev->gpu->beginSample();
}
} // namespace

void profiler_get_thread_root() { thread_record_with_root(); }

void profiler_begin_event(const char *name, uint32_t hash, bool gpu, bool copy_name)
{
  if (!profiling_on.load(std::memory_order_relaxed))
    return;
  ThreadRecord *rec = nullptr;
  ProfilerEvent *prev = nullptr;
  ProfilerEvent *child = enter_locked(rec, prev, name, hash, gpu, copy_name);
  if (!child)
    return;
  rec->current = child;
  if (child->gpu)
  {
    if (gpu_timing_on.load(std::memory_order_relaxed))
      child->gpu->beginSample();
    d3d::begin_event_marker(child->name);
  }
  child->startTicks = now_ticks();
  open_root_frame(prev, child->startTicks);
  rec->lock.unlock();
}

void profiler_end_event()
{
  if (!profiling_on.load(std::memory_order_relaxed))
    return;
  ThreadRecord *rec = tls_record;
  if (!rec)
    return;
  rec->lock.lock();
  ProfilerEvent *e = rec->current;
  if (!e)
  {
    rec->lock.unlock();
    return;
  }
  uint64_t now = now_ticks();
  int32_t elapsed = int32_t(usec_between(e->startTicks, now));
  if (e->gpu)
  {
    d3d::end_event_marker();
    if (e->gpu->inFlight())
      e->gpu->endSample();
  }
  e->callsThisFrame++;
  e->accumulatedUsec += elapsed;
  if (e->parent)
    rec->current = e->parent;
  if (!rec->current->parent)
    rec->current->accumulatedUsec = usec_between(rec->current->startTicks, now);
  rec->lock.unlock();
}

void profiler_add_event_time(uint32_t usec, const char *name, uint32_t hash, bool copy_name)
{
  if (!profiling_on.load(std::memory_order_relaxed))
    return;
  ThreadRecord *rec = nullptr;
  ProfilerEvent *prev = nullptr;
  ProfilerEvent *child = enter_locked(rec, prev, name, hash, false, copy_name);
  if (!child)
    return;
  child->startTicks = now_ticks();
  open_root_frame(prev, child->startTicks);
  child->callsThisFrame++;
  child->accumulatedUsec += usec;
  rec->current = prev;
  if (!prev->parent)
    prev->accumulatedUsec = usec;
  rec->lock.unlock();
}

void profiler_tick_frame(bool frame_start)
{
  bool active = application_active;
  if (frame_start && (!profiling_on.load(std::memory_order_relaxed) || !active))
  {
    if (!(active && !continuous_on.load(std::memory_order_relaxed)))
      profiling_on.store(active, std::memory_order_relaxed);
    return;
  }
  ThreadRecord *own = thread_record_with_root();
  bool gpu = gpu_timing_on.load(std::memory_order_relaxed);
  {
    Registry &r = registry();
    std::shared_lock<std::shared_mutex> walk(r.rw);
    uint64_t now = now_ticks();
    for (ThreadRecord *rec : r.records)
    {
      if (rec != own)
        rec->lock.lock();
      tick_tree(rec, gpu, now);
      if (rec != own)
        rec->lock.unlock();
    }
    if (reset_requested.load(std::memory_order_relaxed))
    {
      for (ThreadRecord *rec : r.records)
      {
        if (rec != own)
          rec->lock.lock();
        if (rec->root)
          clear_histories(rec->root, gpu);
        if (rec != own)
          rec->lock.unlock();
      }
      reset_requested.store(false, std::memory_order_relaxed);
    }
  }
  if (frame_start && !(continuous_on.load(std::memory_order_relaxed) && active))
    profiling_on.store(false, std::memory_order_relaxed);
}

void profiler_frame_end_hook()
{
  if (profiler_end_frame_cb_t cb = end_frame_cb.load(std::memory_order_relaxed))
    cb();
}

void profiler_request_reset() { reset_requested.store(true, std::memory_order_relaxed); }

void profiler_shutdown()
{
  Registry &r = registry();
  std::lock_guard<std::mutex> reg(registration_mutex());
  std::unique_lock<std::shared_mutex> w(r.rw);
  for (ThreadRecord *rec : r.records)
  {
    rec->lock.lock();
    ProfilerEvent *root = rec->root;
    rec->root = rec->current = nullptr;
    rec->registered = false;
    rec->lock.unlock();
    delete_tree(root);
    if (rec->threadGone)
      delete rec;
  }
  r.records.clear();
}

void profiler_set_enabled(bool on) { profiling_on.store(on, std::memory_order_relaxed); }
bool profiler_is_enabled() { return profiling_on.load(std::memory_order_relaxed); }
void profiler_set_continuous(bool on) { continuous_on.store(on, std::memory_order_relaxed); }
bool profiler_is_continuous() { return continuous_on.load(std::memory_order_relaxed); }
void profiler_set_gpu_timing(bool on) { gpu_timing_on.store(on, std::memory_order_relaxed); }
bool profiler_is_gpu_timing() { return gpu_timing_on.load(std::memory_order_relaxed); }
void profiler_set_gpu_timers_allowed(bool on) { gpu_timers_allowed.store(on, std::memory_order_relaxed); }
bool profiler_are_gpu_timers_allowed() { return gpu_timers_allowed.load(std::memory_order_relaxed); }
void profiler_set_end_frame_callback(profiler_end_frame_cb_t cb) { end_frame_cb.store(cb, std::memory_order_relaxed); }
