#include <foundation/KyEvent.h>
#include "internal/KyPosixSync.h"
#include <foundation/KySystem.h>

#include <cerrno>
#include <ctime>

namespace
{
using PLock = KyPosixSync::Lock;

timespec monotonicIn(uint64_t ms)
{
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += time_t(ms / 1000);
  t.tv_nsec += long(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L)
  {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}
} // namespace

// One waitAny: it sleeps on its own condition, which each of its events signals when set.
struct KyEvent::AnyWaiter
{
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  bool woken = false;
  AnyWaiter()
  {
    pthread_mutex_init(&mutex, nullptr);
    KyPosixSync::initMonotonicCond(cond);
  }
  ~AnyWaiter()
  {
    pthread_cond_destroy(&cond);
    pthread_mutex_destroy(&mutex);
  }
};

void KyEvent::init()
{
  signalled = false;
  pthread_mutex_init(&mutex, nullptr);
  KyPosixSync::initMonotonicCond(cond);
}

void KyEvent::destroy()
{
  pthread_cond_destroy(&cond);
  pthread_mutex_destroy(&mutex);
}

bool KyEvent::isSet() const
{
  PLock lock(mutex);
  return signalled;
}

void KyEvent::set()
{
  PLock lock(mutex);
  signalled = true;
  pthread_cond_broadcast(&cond);
  for (AnyWaiter *w : anyWaiters)
  {
    PLock waiter(w->mutex);
    w->woken = true;
    pthread_cond_signal(&w->cond);
  }
}

void KyEvent::addWaiter(AnyWaiter *w)
{
  PLock lock(mutex);
  anyWaiters.push_back(w);
}

void KyEvent::removeWaiter(AnyWaiter *w)
{
  PLock lock(mutex);
  for (size_t i = 0; i < anyWaiters.size(); i++)
    if (anyWaiters[i] == w)
    {
      anyWaiters.erase(anyWaiters.begin() + std::ptrdiff_t(i));
      return;
    }
}

void KyEvent::reset()
{
  PLock lock(mutex);
  signalled = false;
}

bool KyEvent::wait(int32_t ms) const
{
  PLock lock(mutex);
  if (signalled)
    return true;
  if (ms < 0)
  {
    while (!signalled)
      pthread_cond_wait(&cond, &mutex);
    return true;
  }
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += long(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L)
  {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (!signalled)
    if (pthread_cond_timedwait(&cond, &mutex, &deadline) != 0 && !signalled)
    {
      // Only a time-out ends the wait early; EINTR-like returns retry.
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
        break;
    }
  return signalled;
}

int KyEvent::waitAny(KyEvent *const *events, int32_t count, uint32_t seconds)
{
  if (!events || count <= 0)
    return -1;
  const uint64_t limitMs = uint64_t(seconds > 2147483647u ? 2147483647u : seconds) * 1000u;
  const uint64_t startMs = KySys::monotonicMs();
  // the deadline as the condition measures it; a limit of decades waits in effect for ever
  const timespec deadline = monotonicIn(limitMs);
  // Listed with every event before the looks, so a set() after a look wakes the wait; it sleeps
  // until one of its events is set or the time runs out, and looks at them in order again.
  AnyWaiter w;
  for (int32_t i = 0; i < count; i++)
    if (events[i])
      events[i]->addWaiter(&w);
  int found = -1;
  for (;;)
  {
    for (int32_t i = 0; i < count && found < 0; i++)
      if (events[i] && events[i]->isSet())
        found = i;
    if (found >= 0 || KySys::monotonicMs() - startMs >= limitMs)
      break;
    PLock lock(w.mutex);
    while (!w.woken)
      if (pthread_cond_timedwait(&w.cond, &w.mutex, &deadline) == ETIMEDOUT)
        break;
    w.woken = false;
  }
  for (int32_t i = 0; i < count; i++)
    if (events[i])
      events[i]->removeWaiter(&w);
  return found;
}
