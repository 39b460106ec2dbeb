#pragma once
// Small pieces over the pthread calls shared by the event and the timers (private to the library).

#include <pthread.h>
#include <time.h>

namespace KyPosixSync
{
// Unlocks on every way out, so a cancelled waiter never leaves the mutex locked.
struct Lock
{
  explicit Lock(pthread_mutex_t &mutex) : m(mutex) { pthread_mutex_lock(&m); }
  ~Lock() { pthread_mutex_unlock(&m); }
  Lock(const Lock &) = delete;
  Lock &operator=(const Lock &) = delete;

  pthread_mutex_t &m;
};

// Deadlines on the monotonic clock, so a wall-clock jump neither stretches nor cuts a wait.
inline void initMonotonicCond(pthread_cond_t &cond)
{
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&cond, &attr);
  pthread_condattr_destroy(&attr);
}
} // namespace KyPosixSync
