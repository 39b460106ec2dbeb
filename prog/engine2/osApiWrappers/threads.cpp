// Named engine threads and the process-wide list of started ones.
#include <osApiWrappers/vx_threads.h>

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_events.h>
#include <osApiWrappers/vx_spinLock.h>
#include <osApiWrappers/vx_miscApi.h>
#include <perfMon/vx_perfTimer.h>

#include <errno.h>
#include <linux/futex.h>
#include <sched.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

void os_word_wait(int *word, int expected, int timeout_ms)
{
  if (timeout_ms < 0)
  {
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
    return;
  }
  timespec ts;
  ts.tv_sec = timeout_ms / 1000;
  ts.tv_nsec = long(timeout_ms % 1000) * 1000000;
  syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, &ts, nullptr, 0);
}

void os_word_wake_all(int *word) { syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 0x7fffffff, nullptr, nullptr, 0); }

namespace
{
SpinLock thread_list_lock; // constant-initialised to 0 before any static constructor
VxThread *thread_list_head = nullptr;
VxThread *thread_list_tail = nullptr;
// Counts body ends, so terminate_all sleeps until one happens instead of polling.
int body_end_count = 0;

// Waits until *word leaves `value` or the deadline (get_time_msec) passes; false on time-out.
bool wait_word_change(int *word, int value, int deadline_ms)
{
  for (;;)
  {
    if (__atomic_load_n(word, __ATOMIC_ACQUIRE) != value)
      return true;
    int left = deadline_ms - get_time_msec();
    if (left <= 0)
      return false;
    os_word_wait(word, value, left);
  }
}
} // namespace

bool raise_thread_priority(pthread_t thread, int &policy, int &new_prio)
{
  sched_param param;
  policy = -1;
  new_prio = 0;
  if (pthread_getschedparam(thread, &policy, &param) != 0)
  {
    policy = -1;
    return false;
  }
  new_prio = param.sched_priority + 1;
  param.sched_priority = new_prio;
  return pthread_setschedparam(thread, policy, &param) == 0;
}

bool raise_current_thread_priority(int &policy, int &new_prio)
{
  return raise_thread_priority(pthread_self(), policy, new_prio);
}

VxThread::VxThread(const char *nm, size_t stack_size, int prio) : stackSize(stack_size * 2), priority(prio)
{
  if (!nm)
    nm = "VxThread";
  strncpy(name, nm, sizeof(name) - 1);
  name[sizeof(name) - 1] = 0;
  memset(&handle, 0, sizeof(handle));
}

VxThread::~VxThread()
{
  if (isBodyAlive() && pthread_equal(handle, pthread_self()))
    fatal_error("VxThread <%s> destroyed by its own thread", name);
  __atomic_store_n(&terminating, 1, __ATOMIC_RELEASE);
  // Join when the thread is still joinable; a detached body is waited for through its word.
  if (__atomic_load_n(&handleValid, __ATOMIC_ACQUIRE))
    terminate(true, -1, nullptr);
  else
    terminate(false, -1, nullptr);
  while (__atomic_load_n(&bodyAlive, __ATOMIC_ACQUIRE))
    os_word_wait(&bodyAlive, 1, -1);
}

size_t VxThread::getEffectiveStackSize() const { return stackSize > MIN_STACK_SIZE ? stackSize : MIN_STACK_SIZE; }

bool VxThread::isListed(const VxThread *t)
{
  SpinLockAutoLock lock(thread_list_lock);
  for (VxThread *p = thread_list_head; p; p = p->next)
    if (p == t)
      return true;
  return false;
}

void VxThread::unlink()
{
  SpinLockAutoLock lock(thread_list_lock);
  VxThread *prev = nullptr;
  for (VxThread *p = thread_list_head; p; prev = p, p = p->next)
    if (p == this)
    {
      (prev ? prev->next : thread_list_head) = next;
      if (thread_list_tail == this)
        thread_list_tail = prev;
      next = nullptr;
      return;
    }
}

bool VxThread::start()
{
  int s = getState();
  if (s == 1 || s == 2)
    return false;
  // An earlier body that was detached may still be running on this object.
  if (isBodyAlive())
    return false;
  {
    SpinLockAutoLock lock(thread_list_lock);
    next = nullptr;
    if (thread_list_tail)
      thread_list_tail->next = this;
    else
      thread_list_head = this;
    thread_list_tail = this;
  }
  __atomic_store_n(&state, 1, __ATOMIC_RELEASE);
  __atomic_store_n(&terminating, 0, __ATOMIC_RELEASE);
  __atomic_store_n(&bodyAlive, 1, __ATOMIC_RELEASE);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, getEffectiveStackSize());
  int err = pthread_create(&handle, &attr, &VxThread::threadMain, this);
  pthread_attr_destroy(&attr);
  if (err != 0)
  {
    __atomic_store_n(&bodyAlive, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&state, 0, __ATOMIC_RELEASE);
    unlink();
    logerr("failed to create thread <%s>, stk=%d, err=%d", name, int(getEffectiveStackSize()), err);
    return false;
  }
  __atomic_store_n(&handleValid, true, __ATOMIC_RELEASE);
  return true;
}

void *VxThread::threadMain(void *arg)
{
  VxThread *t = static_cast<VxThread *>(arg);
  t->priority = clamp_thread_priority_step(t->priority);
  if (t->priority == 1)
  {
    int policy, prio;
    if (!raise_current_thread_priority(policy, prio))
    {
      if (policy < 0)
        logerr("failed to set thread sched params <%s>", t->name);
      else
        logwarn("failed to set thread sched params (%d:%d) <%s>", policy, prio, t->name);
    }
  }
  set_thread_log_name(t->name);
  t->execute();
  set_thread_log_name(nullptr);
  {
    SpinLockAutoLock lock(thread_list_lock);
    bool listed = false;
    for (VxThread *p = thread_list_head; p && !listed; p = p->next)
      listed = p == t;
    if (listed)
    {
      int expected = 1;
      __atomic_compare_exchange_n(&t->state, &expected, 2, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    }
  }
  // Last access to the object: after this its owner may destroy it.
  __atomic_store_n(&t->bodyAlive, 0, __ATOMIC_RELEASE);
  os_word_wake_all(&t->bodyAlive);
  __atomic_add_fetch(&body_end_count, 1, __ATOMIC_ACQ_REL);
  os_word_wake_all(&body_end_count);
  return nullptr;
}

void VxThread::waitBodyEnd(int timeout_ms)
{
  if (pthread_equal(handle, pthread_self()))
    return; // the body stopping itself cannot wait for its own end
  if (timeout_ms < 0)
    while (isBodyAlive())
      os_word_wait(&bodyAlive, 1, -1);
  else if (timeout_ms > 0)
    wait_word_change(&bodyAlive, 1, get_time_msec() + timeout_ms);
}

void VxThread::terminate(bool wait, int timeout_ms, OsEvent *wake_event)
{
  if (getState() == 0 && !__atomic_load_n(&handleValid, __ATOMIC_ACQUIRE))
  {
    unlink();
    // terminate_all may have detached a body that still runs: a waiting stop waits for it.
    if (wait && isBodyAlive())
    {
      __atomic_store_n(&terminating, 1, __ATOMIC_RELEASE);
      if (wake_event)
        os_event_set(wake_event);
      waitBodyEnd(timeout_ms);
    }
    return;
  }
  __atomic_store_n(&terminating, 1, __ATOMIC_RELEASE);
  if (wake_event)
    os_event_set(wake_event);

  // Whoever clears handleValid owns the handle: terminate_all may detach it meanwhile.
  if (__atomic_exchange_n(&handleValid, false, __ATOMIC_ACQ_REL))
  {
    bool join = false;
    if (wait && timeout_ms < 0)
      join = true;
    else if (wait && timeout_ms > 0)
      join = wait_word_change(&bodyAlive, 1, get_time_msec() + timeout_ms);
    int err = join ? pthread_join(handle, nullptr) : pthread_detach(handle);
    if (err != 0)
      logdbg(join ? "thread_join(%s) failed with %d" : "thread_detach(%s) failed with %d", name, err);
  }
  else if (wait)
    waitBodyEnd(timeout_ms); // terminate_all detached it meanwhile
  unlink();
  __atomic_store_n(&state, 0, __ATOMIC_RELEASE);
}

void VxThread::terminate_all(bool wait, int timeout_ms)
{
  // Listed objects are touched only under the list lock: an owner may destroy its thread
  // meanwhile, and its destructor unlists the object (under the same lock) before it goes.
  if (wait)
  {
    int deadline = get_time_msec() + timeout_ms;
    {
      SpinLockAutoLock lock(thread_list_lock);
      for (VxThread *p = thread_list_head; p; p = p->next)
        __atomic_store_n(&p->terminating, 1, __ATOMIC_RELEASE);
    }
    for (;;)
    {
      int ends = __atomic_load_n(&body_end_count, __ATOMIC_ACQUIRE);
      bool running = false;
      {
        SpinLockAutoLock lock(thread_list_lock);
        for (VxThread *p = thread_list_head; p && !running; p = p->next)
          running = p->getState() == 1;
      }
      int left = deadline - get_time_msec();
      if (!running || left <= 0)
        break;
      os_word_wait(&body_end_count, ends, left); // until the next body ends
    }
  }
  SpinLockAutoLock lock(thread_list_lock);
  while (VxThread *p = thread_list_head)
  {
    __atomic_store_n(&p->terminating, 1, __ATOMIC_RELEASE);
    if (__atomic_exchange_n(&p->handleValid, false, __ATOMIC_ACQ_REL))
      pthread_detach(p->handle);
    thread_list_head = p->next;
    if (thread_list_tail == p)
      thread_list_tail = nullptr;
    p->next = nullptr;
    __atomic_store_n(&p->state, 0, __ATOMIC_RELEASE);
  }
}
