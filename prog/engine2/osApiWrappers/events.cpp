// Auto-reset event over a mutex, a condition and a flag. Deadlines use the monotonic clock so
// a change of the wall clock neither stretches nor cuts a wait.
#include <osApiWrappers/vx_events.h>
#include <debug/vx_fatal.h>
#include <time.h>

static void event_create_failed(OsEvent *ev, const char *name, int err)
{
  ev->signalled = 0;
  fatal_at("prog/engine2/osApiWrappers/events", 49, "failed to create os event '%s' with error %d (0x%x)", name ? name : "",
    err, err);
}

void os_event_create(OsEvent *ev, const char *name)
{
  if (!ev)
    return;
  int err = pthread_mutex_init(&ev->mutex, nullptr);
  if (err)
    return event_create_failed(ev, name, err);
  pthread_condattr_t attr;
  err = pthread_condattr_init(&attr);
  if (!err)
  {
    // os_event_wait computes its deadlines on this clock, so the condition must measure them on
    // the same one.
    err = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (!err)
      err = pthread_cond_init(&ev->cond, &attr);
    pthread_condattr_destroy(&attr);
  }
  if (err)
  {
    // The mutex was already made, so it is undone before the failure is reported.
    pthread_mutex_destroy(&ev->mutex);
    return event_create_failed(ev, name, err);
  }
  ev->signalled = 0;
}

int os_event_destroy(OsEvent *ev)
{
  if (!ev)
    return -1;
  // Both parts are destroyed even if the first fails; a mutex error (-2) takes precedence over a
  // condition error (-1).
  int condErr = pthread_cond_destroy(&ev->cond);
  int mutexErr = pthread_mutex_destroy(&ev->mutex);
  if (mutexErr)
    return -2;
  return condErr ? -1 : 0;
}

int os_event_set(OsEvent *ev)
{
  if (!ev)
    return -1;
  int err = pthread_mutex_lock(&ev->mutex);
  if (err)
    return err;
  // Sets do not add up: two sets before a wait release one waiter, once.
  if (ev->signalled)
  {
    pthread_mutex_unlock(&ev->mutex);
    return 0;
  }
  ev->signalled = 1;
  // Signalled before the unlock: once the flag can be seen, a waiter may free the event.
  pthread_cond_signal(&ev->cond);
  pthread_mutex_unlock(&ev->mutex);
  return 0;
}

// Returns 0 when this call has taken the signal. The waiter clears the flag under the mutex, so
// one set lets one waiter through.
int os_event_wait(OsEvent *ev, unsigned timeout_ms)
{
  if (!ev)
    return -1;
  int err = pthread_mutex_lock(&ev->mutex);
  if (err)
    return err;
  // Tested before the timeout, so a signal already pending is taken even by an immediate wait.
  if (ev->signalled)
  {
    ev->signalled = 0;
    pthread_mutex_unlock(&ev->mutex);
    return 0;
  }
  if (timeout_ms == OS_WAIT_IMMEDIATE)
  {
    pthread_mutex_unlock(&ev->mutex);
    return OS_EVENT_TIMEOUT;
  }
  if (timeout_ms == OS_WAIT_INFINITE)
  {
    // The flag decides, not the wake-up: a condition can wake without cause, or another thread may
    // have taken the signal first.
    do
      err = pthread_cond_wait(&ev->cond, &ev->mutex);
    while (err == 0 && !ev->signalled);
  }
  else
  {
    timespec deadline;
    // The deadline is absolute and computed once, so waking early and waiting again does not
    // lengthen the total wait.
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += time_t(timeout_ms / 1000);
    deadline.tv_nsec += long(timeout_ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
      deadline.tv_sec++;
      deadline.tv_nsec -= 1000000000L;
    }
    do
      err = pthread_cond_timedwait(&ev->cond, &ev->mutex, &deadline);
    while (err == 0 && !ev->signalled);
  }
  if (err)
  {
    // The flag is left as it is, so a signal that arrives just as the wait times out is kept for
    // the next wait.
    pthread_mutex_unlock(&ev->mutex);
    return err;
  }
  ev->signalled = 0;
  pthread_mutex_unlock(&ev->mutex);
  return 0;
}
