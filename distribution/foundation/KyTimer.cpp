#include <foundation/KyTimer.h>
#include <foundation/KyLog.h>
#include "internal/KyPosixSync.h"

#include <atomic>
#include <ctime>
#include <vector>
#include <algorithm>

namespace KyTimer
{
struct LoopTimer
{
  Timer *record;
  uint64_t dueNs;
  uint64_t periodNs; // 0: one shot
  uint64_t seq;
  bool valid;
};

namespace
{
uint64_t nowNs()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

timespec toTimespec(uint64_t ns)
{
  timespec ts;
  ts.tv_sec = time_t(ns / 1000000000u);
  ts.tv_nsec = long(ns % 1000000000u);
  return ts;
}

using KyPosixSync::initMonotonicCond;
using PLock = KyPosixSync::Lock;

pthread_mutex_t startedMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
uint32_t startedTimers = 0;
// Read without the started-timers mutex by timers that stop or restart: published only once
// the loop is fully built.
std::atomic<KyTimerLoop *> theLoop{nullptr};

// Stops the timer thread at process exit. The loop object itself stays, so a timer destroyed
// by a later static destructor still unregisters safely.
struct LoopStopper
{
  ~LoopStopper()
  {
    PLock lock(startedMutex);
    if (KyTimerLoop *loop = theLoop.load())
      loop->shutdown();
  }
} loopStopper;
} // namespace

KyTimerLoop &timerLoop()
{
  PLock lock(startedMutex);
  if (!theLoop.load())
    theLoop.store(new KyTimerLinuxLoop);
  return *theLoop.load();
}

// ---- Timer

void Timer::init()
{
  interval = 0;
  fired = false;
  loopTimer = nullptr;
  expiries = 0;
  interrupted = false;
  pthread_mutex_init(&mutex, nullptr);
  initMonotonicCond(cond);
}

void Timer::destroy()
{
  unregister();
  pthread_cond_destroy(&cond);
  pthread_mutex_destroy(&mutex);
}

bool Timer::start(uint32_t ms)
{
  interval = ms;
  {
    PLock lock(mutex);
    interrupted = false;
  }
  return registerWithLoop();
}

void Timer::stop() { unregister(); }

bool Timer::registerWithLoop()
{
  KyTimerLoop &loop = timerLoop();
  bool active;
  {
    KyMutexLock lock(loop.getMutex());
    active = loopTimer != nullptr;
  }
  if (!active)
  {
    PLock lock(startedMutex);
    // A timer thread that cannot start is reported, and the next start tries again.
    if (startedTimers == 0 && !loop.start())
      return false;
    startedTimers++;
  }
  loop.queueAdd(this);
  return true;
}

void Timer::unregister()
{
  KyTimerLoop *loop = theLoop.load();
  if (!loop)
    return;
  KyMutexLock lock(loop->getMutex());
  loop->dequeue(this);
  if (loopTimer)
  {
    loop->removeTimer(this);
    loopTimer = nullptr;
  }
}

bool Timer::restart()
{
  KyTimerLoop *loop = theLoop.load();
  if (!loop)
    return false;
  {
    KyMutexLock lock(loop->getMutex());
    if (!loopTimer)
      return false;
  }
  loop->queueReset(this);
  return true;
}

bool Timer::checkFired()
{
  PLock lock(mutex);
  bool was = fired;
  fired = false;
  return was;
}

bool Timer::wait(int32_t ms)
{
  PLock lock(mutex);
  const uint64_t seen = expiries;
  if (ms < 0)
  {
    while (expiries == seen && !interrupted)
      pthread_cond_wait(&cond, &mutex);
    return expiries != seen;
  }
  const timespec deadline = toTimespec(nowNs() + uint64_t(ms) * 1000000u);
  while (expiries == seen && !interrupted)
    if (pthread_cond_timedwait(&cond, &mutex, &deadline) == ETIMEDOUT)
      break;
  return expiries != seen;
}

void Timer::interrupt()
{
  PLock lock(mutex);
  interrupted = true;
  pthread_cond_broadcast(&cond);
}

void Timer::onFire(Timer *t)
{
  if (!t)
    return;
  PLock lock(t->mutex);
  t->fired = true;
  t->expiries++;
  pthread_cond_signal(&t->cond);
}

// ---- KyTimerLoop

KyTimerLoop::KyTimerLoop(const char *name) : KyBetterThread(name) {}

KyTimerLoop::~KyTimerLoop() { shutdown(); }

void KyTimerLoop::shutdown()
{
  stopEvent.set();
  wake();
  wait(-1);
  // The loop object stays (late timers unregister through it): its thread is joined here.
  reap();
}

void KyTimerLoop::queueAdd(Timer *t)
{
  {
    KyMutexLock lock(loopMutex);
    toAdd.insert(t);
  }
  wake();
}

void KyTimerLoop::queueReset(Timer *t)
{
  {
    KyMutexLock lock(loopMutex);
    toReset.insert(t);
  }
  wake();
}

void KyTimerLoop::dequeue(Timer *t)
{
  KyMutexLock lock(loopMutex);
  toAdd.erase(t);
  toReset.erase(t);
}

void KyTimerLoop::addPendingTimers()
{
  KyMutexLock lock(loopMutex);
  for (Timer *t : toAdd)
    if (t->loopTimer || createTimer(t))
      addTimer(t);
    else
      KyLog::print("Couldn't init timer");
  toAdd.clear();
}

void KyTimerLoop::resetPendingTimers()
{
  KyMutexLock lock(loopMutex);
  for (Timer *t : toReset)
    resetTimer(t);
  toReset.clear();
}

void KyTimerLoop::run()
{
  while (!isStopRequested())
  {
    addPendingTimers();
    if (isStopRequested())
      break;
    resetPendingTimers();
    if (isStopRequested())
      break;
    runOnce();
    idle();
  }
}

// ---- KyTimerLinuxLoop

KyTimerLinuxLoop::KyTimerLinuxLoop() : KyTimerLoop("Mac OS timer loop")
{
  pthread_mutex_init(&sleepMutex, nullptr);
  initMonotonicCond(sleepCond);
}

KyTimerLinuxLoop::~KyTimerLinuxLoop()
{
  // The thread calls into this class: it must end before this part of the object goes.
  shutdown();
  KyMutexLock lock(loopMutex);
  for (LoopTimer *lt : active)
  {
    lt->record->loopTimer = nullptr;
    delete lt;
  }
  active.clear();
  pthread_cond_destroy(&sleepCond);
  pthread_mutex_destroy(&sleepMutex);
}

bool KyTimerLinuxLoop::createTimer(Timer *t)
{
  const uint64_t period = uint64_t(t->interval) * 1000000u;
  t->loopTimer = new LoopTimer{t, nowNs() + period, period, 0, true};
  return true;
}

void KyTimerLinuxLoop::addTimer(Timer *t)
{
  // Adding a timer that is already scheduled changes nothing, as on a run loop.
  if (active.insert(t->loopTimer).second)
    t->loopTimer->seq = sequence++;
}

void KyTimerLinuxLoop::removeTimer(Timer *t)
{
  active.erase(t->loopTimer);
  delete t->loopTimer;
  t->loopTimer = nullptr;
}

void KyTimerLinuxLoop::resetTimer(Timer *t)
{
  if (t->loopTimer && t->loopTimer->valid)
    t->loopTimer->dueNs = nowNs() + uint64_t(t->interval) * 1000000u;
}

int KyTimerLinuxLoop::runOnce()
{
  KyMutexLock lock(loopMutex);
  const uint64_t now = nowNs();
  std::vector<LoopTimer *> due;
  for (LoopTimer *lt : active)
    if (lt->valid && lt->dueNs <= now)
      due.push_back(lt);
  std::sort(due.begin(), due.end(),
    [](const LoopTimer *a, const LoopTimer *b) { return a->dueNs != b->dueNs ? a->dueNs < b->dueNs : a->seq < b->seq; });
  for (LoopTimer *lt : due)
  {
    Timer::onFire(lt->record);
    if (lt->periodNs == 0)
      lt->valid = false; // a one-shot timer fires once and stays inert until stopped
    else
    {
      // Missed expiries are skipped: the next one stays on the timer's own grid.
      const uint64_t behind = (now - lt->dueNs) / lt->periodNs + 1;
      lt->dueNs += behind * lt->periodNs;
    }
  }
  return int(due.size());
}

void KyTimerLinuxLoop::idle()
{
  bool any = false;
  uint64_t next = 0;
  {
    KyMutexLock lock(loopMutex);
    for (LoopTimer *lt : active)
      if (lt->valid && (!any || lt->dueNs < next))
        next = lt->dueNs, any = true;
    if (!toAdd.empty() || !toReset.empty())
      next = 0, any = true;
  }
  PLock lock(sleepMutex);
  if (!wakePending && !isStopRequested())
  {
    if (any)
    {
      const timespec deadline = toTimespec(next);
      if (next > nowNs())
        pthread_cond_timedwait(&sleepCond, &sleepMutex, &deadline);
    }
    else
      pthread_cond_wait(&sleepCond, &sleepMutex);
  }
  wakePending = false;
}

void KyTimerLinuxLoop::wake()
{
  PLock lock(sleepMutex);
  wakePending = true;
  pthread_cond_signal(&sleepCond);
}
} // namespace KyTimer
