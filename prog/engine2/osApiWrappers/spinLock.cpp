// Spin lock on one 32-bit word: a short spin for the usual brief hold, then the waiter sleeps
// on the word (futex) so a preempted holder never leaves others burning the processor.
#include <osApiWrappers/vx_spinLock.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
constexpr int FREE = 0, TAKEN = 1, CONTENDED = 2;
constexpr int SPIN_TRIES = 100;

inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void futex_wait(int *addr, int expected) { syscall(SYS_futex, addr, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0); }
void futex_wake_one(int *addr) { syscall(SYS_futex, addr, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }
} // namespace

void spin_lock_init(SpinLock *lock) { __atomic_store_n(&lock->state, FREE, __ATOMIC_RELEASE); }

void spin_lock_destroy(SpinLock *) {}

bool spin_try_lock(SpinLock *lock)
{
  int expected = FREE;
  return __atomic_compare_exchange_n(&lock->state, &expected, TAKEN, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

void spin_lock(SpinLock *lock, const char * /*label*/)
{
  int c = FREE;
  for (int i = 0; i < SPIN_TRIES; i++)
  {
    c = FREE;
    if (__atomic_compare_exchange_n(&lock->state, &c, TAKEN, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
      return;
    if (c == CONTENDED)
      break;
    cpu_relax();
  }
  // Mark the word contended so the holder's unlock wakes a sleeper.
  c = __atomic_exchange_n(&lock->state, CONTENDED, __ATOMIC_ACQUIRE);
  while (c != FREE)
  {
    futex_wait(&lock->state, CONTENDED);
    c = __atomic_exchange_n(&lock->state, CONTENDED, __ATOMIC_ACQUIRE);
  }
}

void spin_unlock(SpinLock *lock)
{
  if (__atomic_exchange_n(&lock->state, FREE, __ATOMIC_RELEASE) == CONTENDED)
    futex_wake_one(&lock->state);
}
