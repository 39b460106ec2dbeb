#include <foundation/KyEvent.h>
#include "internal/KyPosixSync.h"
#include <foundation/KySystem.h>

#include <ctime>

namespace
{
using PLock = KyPosixSync::Lock;
} // namespace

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
  for (;;)
  {
    for (int32_t i = 0; i < count; i++)
      if (events[i] && events[i]->isSet())
        return i;
    if (KySys::monotonicMs() - startMs >= limitMs)
      return -1;
    KySys::sleepMs(50);
  }
}
