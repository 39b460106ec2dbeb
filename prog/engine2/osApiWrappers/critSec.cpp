// Recursive critical section over a POSIX mutex, with the owner's depth counted beside it.
#include <osApiWrappers/vx_critSec.h>
#include <errno.h>
#include <string.h>
#include <time.h>

void create_critical_section(CriticalSection *cs, const char * /*name*/)
{
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Recursive, so the owning thread can enter again without deadlock; it must leave as many times
  // as it entered.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  __atomic_store_n(&cs->lockCount, 0, __ATOMIC_RELEASE);
}

void destroy_critical_section(CriticalSection *cs)
{
  if (!cs)
    return;
  pthread_mutex_destroy(&cs->mutex);
  // The section must be created again before its next use.
  memset(static_cast<void *>(cs), 0, sizeof(*cs));
}

void enter_critical_section(CriticalSection *cs)
{
  pthread_mutex_lock(&cs->mutex);
  __atomic_add_fetch(&cs->lockCount, 1, __ATOMIC_ACQ_REL);
}

void leave_critical_section(CriticalSection *cs)
{
  // Lowered before the unlock, as it is raised after the lock, so the count changes only while the
  // caller holds the mutex.
  __atomic_sub_fetch(&cs->lockCount, 1, __ATOMIC_ACQ_REL);
  pthread_mutex_unlock(&cs->mutex);
}

bool try_enter_critical_section(CriticalSection *cs)
{
  if (pthread_mutex_trylock(&cs->mutex) != 0)
    return false;
  __atomic_add_fetch(&cs->lockCount, 1, __ATOMIC_ACQ_REL);
  return true;
}

// A timeout of zero or less makes a single attempt; the owner succeeds at once and goes one level
// deeper.
bool try_enter_critical_section_timed(CriticalSection *cs, int timeout_ms)
{
  int rc = pthread_mutex_trylock(&cs->mutex);
  if (rc == EBUSY && timeout_ms > 0)
  {
    // Sleep on the mutex itself until the deadline instead of polling it.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += long(timeout_ms % 1000) * 1000000L;
    // Carries into seconds, as tv_nsec must stay below one billion: 1700 ms added to 5.5 s gives 6
    // s and 1200000000 ns, stored as 7 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L)
    {
      deadline.tv_sec++;
      deadline.tv_nsec -= 1000000000L;
    }
    do
      rc = pthread_mutex_clocklock(&cs->mutex, CLOCK_MONOTONIC, &deadline);
    while (rc == EINTR);
  }
  if (rc != 0)
    return false;
  __atomic_add_fetch(&cs->lockCount, 1, __ATOMIC_ACQ_REL);
  return true;
}

// Call it only from the owning thread, since the count is the owner's depth whoever reads it. At
// depth 3 it unlocks three times and returns 3, which reenter_critical_section takes to restore
// the depth.
int full_leave_critical_section(CriticalSection *cs)
{
  // Read once before the loop, because each leave lowers it.
  int count = __atomic_load_n(&cs->lockCount, __ATOMIC_ACQUIRE);
  for (int i = 0; i < count; i++)
    leave_critical_section(cs);
  return count;
}

void reenter_critical_section(CriticalSection *cs, int count)
{
  for (int i = 0; i < count; i++)
    enter_critical_section(cs);
}
