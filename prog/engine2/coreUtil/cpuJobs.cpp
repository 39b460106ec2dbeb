// Job managers: a table of slots, each a worker thread with a queue and a release list.
// Lock order: the table lock ("cpujobs") before a slot's queue lock ("jobcrit"); a manager
// thread takes only its own queue lock. Waits (a reused job still queued, term waiting for
// the managers) sleep on one process-wide condition that managers signal after every job and
// when they end.
#include <osApiWrappers/vx_cpuJobs.h>

#include <debug/vx_log.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_critSec.h>
#include <osApiWrappers/vx_events.h>
#include <osApiWrappers/vx_threads.h>
#include <perfMon/vx_perfTimer.h>

#include <errno.h>
#include <new>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace cpujobs
{
namespace
{
// The order carries meaning: a value of ST_RUNNING or above says a manager thread still uses the
// slot. ST_FREE is 0 so that a zeroed table is all free. A slot goes from running through one or
// both stop states to ended, and free_stopped_job_managers makes it free again.
enum : int
{
  ST_FREE = 0,
  ST_RUNNING = 1,
  ST_STOP_WHEN_EMPTY = 2,
  ST_STOP_NOW = 3,
  ST_ENDED = -1,
};

struct Slot
{
  // The head stays linked while its job runs, so it stands for the current job. Both lists chain
  // through the job's own next field, so a job can be in only one list at a time.
  IJob *queueHead, *queueTail;
  IJob *releaseHead, *releaseTail;
  int state;
  // Twice the size the caller asked for.
  int stackSize;
  OsEvent wake;
  pthread_t thread;
  bool hasThread;
  // Raw storage, because the table is zeroed memory and no Slot is ever constructed. The lock
  // exists only from start_slot to destroy_slot_objects, so a free slot's lock must not be
  // touched.
  alignas(CriticalSection) unsigned char lockStorage[sizeof(CriticalSection)];
  char name[32];
  int index;

  CriticalSection *queueLock() { return reinterpret_cast<CriticalSection *>(lockStorage); }
  int getState() const { return __atomic_load_n(&state, __ATOMIC_ACQUIRE); }
};

// Slots below coreCount belong to start_job_manager, and those from coreCount up to tableSize to
// virtual managers. The orphan list holds jobs awaiting release whose slot has been reclaimed.
struct Table
{
  int coreCount = 0;
  int tableSize = 0;
  Slot *slots = nullptr;
  CriticalSection *lock = nullptr;
  IJob *orphanHead = nullptr, *orphanTail = nullptr;
};
Table table;

pthread_mutex_t signal_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t signal_cond = PTHREAD_COND_INITIALIZER;

// Call this with neither the table lock nor a queue lock held: add_job takes signal_mutex first
// and those two after it, so the opposite order could deadlock.
void signal_progress()
{
  pthread_mutex_lock(&signal_mutex);
  pthread_cond_broadcast(&signal_cond);
  pthread_mutex_unlock(&signal_mutex);
}

// Waits on the progress condition (signal_mutex held) until the absolute deadline; false
// when it passed. deadline_ms < 0 waits for the next signal without limit.
bool wait_progress(int deadline_ms)
{
  if (deadline_ms < 0)
  {
    pthread_cond_wait(&signal_cond, &signal_mutex);
    return true;
  }
  int left = deadline_ms - get_time_msec();
  if (left <= 0)
    return false;
  // On the monotonic clock: setting the wall clock back must not stretch the wait.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // With 2500 ms left this adds 2 seconds and 500,000,000 ns. A sum of a full second or more is
  // carried below, as the wait requires a nanosecond part under 1,000,000,000.
  ts.tv_sec += left / 1000;
  ts.tv_nsec += long(left % 1000) * 1000000;
  if (ts.tv_nsec >= 1000000000)
    ts.tv_sec++, ts.tv_nsec -= 1000000000;
  // The result is ignored on purpose of the loop: after a timeout the caller checks its condition
  // once more, and the next call returns false.
  pthread_cond_clockwait(&signal_cond, &signal_mutex, CLOCK_MONOTONIC, &ts);
  return true;
}

bool valid_slot(int manager) { return table.slots && manager >= 0 && manager < table.tableSize; }

void append(IJob *&head, IJob *&tail, IJob *job)
{
  // Overwrites the link, so a caller walking another list must save the job's next first.
  job->next = nullptr;
  if (tail)
    tail->next = job;
  else
    head = job;
  tail = job;
}

bool list_has(IJob *head, IJob *job)
{
  for (IJob *j = head; j; j = j->next)
    if (j == job)
      return true;
  return false;
}

void release_list(IJob *head)
{
  while (head)
  {
    IJob *j = head;
    // The list moves on before releaseJob runs, since that call may destroy the job or queue it
    // again.
    head = j->next;
    j->next = nullptr;
    j->releaseJob();
  }
}

// The outer loop decides whether to stop or sleep, and the inner one runs jobs until the queue is
// empty or a cancelling stop arrives.
void *manager_main(void *arg)
{
  Slot &s = *static_cast<Slot *>(arg);
  set_thread_log_name(s.name);
  for (;;)
  {
    bool empty;
    {
      WinAutoLock lock(s.queueLock());
      empty = s.queueHead == nullptr;
    }
    int st = s.getState();
    if (st == ST_STOP_NOW || (st == ST_STOP_WHEN_EMPTY && empty))
      break;
    if (empty)
    {
      // Woken by add_job or request_stop. The loop then reads the queue and the state again and
      // does not rely on the wake itself.
      os_event_wait(&s.wake, OS_WAIT_INFINITE);
      continue;
    }
    for (;;)
    {
      IJob *job;
      {
        WinAutoLock lock(s.queueLock());
        // Only looks at the head. The job stays in the queue during its run, which is how
        // is_job_queued and is_job_manager_busy still see it.
        job = s.queueHead;
      }
      if (!job)
        break;
      // Runs with no lock held, so other threads can queue jobs meanwhile.
      job->doJob();
      {
        // The job leaves the queue last: once the head moves on its owner may reuse it.
        WinAutoLock lock(s.queueLock());
        // Read only now, under the lock, because jobs may have been inserted behind this one
        // during its run. It is also saved before append clears the link.
        IJob *next = job->next;
        if (!next)
          s.queueTail = nullptr;
        if (job->needRelease)
          append(s.releaseHead, s.releaseTail, job);
        else
          job->next = nullptr;
        // Stored atomically because is_job_manager_busy reads the head without the lock.
        __atomic_store_n(&s.queueHead, next, __ATOMIC_RELEASE);
      }
      signal_progress();
      // Checked between jobs, so a cancelling stop lets the current job finish.
      if (s.getState() == ST_STOP_NOW)
        break;
    }
  }
  // Jobs left behind by a cancelling stop go back to their owner for release (those the owner
  // reuses without release are just unlinked); nothing is run.
  {
    WinAutoLock lock(s.queueLock());
    for (IJob *j = s.queueHead; j;)
    {
      IJob *n = j->next;
      if (j->needRelease)
        append(s.releaseHead, s.releaseTail, j);
      else
        j->next = nullptr;
      j = n;
    }
    s.queueHead = s.queueTail = nullptr;
  }
  // The last access to the slot: from here on free_stopped_job_managers may reclaim it.
  pthread_mutex_lock(&signal_mutex);
  __atomic_store_n(&s.state, ST_ENDED, __ATOMIC_RELEASE);
  // Uses only process-wide objects, since the slot may no longer belong to this thread.
  pthread_cond_broadcast(&signal_cond);
  pthread_mutex_unlock(&signal_mutex);
  set_thread_log_name(nullptr);
  return nullptr;
}

// Valid only when no thread uses the slot. The list pointers are left alone, and
// free_stopped_job_managers still reads the release list afterwards.
void destroy_slot_objects(Slot &s)
{
  s.queueLock()->~CriticalSection();
  os_event_destroy(&s.wake);
}

// Under the table lock. Returns 0 on success, else the error of thread creation.
int start_slot(int index, int stack_size, const char *name, int priority, bool is_virtual)
{
  Slot &s = table.slots[index];
  if (name)
  {
    strncpy(s.name, name, sizeof(s.name) - 1);
    // strncpy leaves no terminator when the name fills the space, so a 40-character name is kept
    // as its first 31 characters.
    s.name[sizeof(s.name) - 1] = 0;
  }
  else
    snprintf(s.name, sizeof(s.name), "JobMgr#%d", index);
  new (s.lockStorage) CriticalSection("jobcrit");
  s.queueHead = s.queueTail = s.releaseHead = s.releaseTail = nullptr;
  s.stackSize = stack_size * 2;
  s.index = index;
  os_event_create(&s.wake, s.name);
  s.hasThread = false;
  // The lock, lists, event and state are all ready before the thread is created, because
  // manager_main uses them at once.
  __atomic_store_n(&s.state, ST_RUNNING, __ATOMIC_RELEASE);

  size_t stk = size_t(unsigned(s.stackSize));
  // Raises only the thread's real stack. The slot keeps the unraised figure, which
  // get_job_manager_stack_size reports.
  if (stk < VxThread::MIN_STACK_SIZE)
    stk = VxThread::MIN_STACK_SIZE;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stk);
  // Nobody joins a manager; its end is known from ST_ENDED.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t th;
  int err = pthread_create(&th, &attr, manager_main, &s);
  pthread_attr_destroy(&attr);
  if (err != 0)
  {
    // Puts the slot back to free but leaves its name, which the callers use in their error
    // message.
    destroy_slot_objects(s);
    __atomic_store_n(&s.state, ST_FREE, __ATOMIC_RELEASE);
    return err;
  }

  if (clamp_thread_priority_step(priority) == 1)
  {
    int policy, prio;
    if (!raise_thread_priority(th, policy, prio))
    {
      const char *kind = is_virtual ? "virtual jobMgr" : "jobMgr";
      if (policy < 0)
        logerr("failed to set thread sched params for %s %d <%s>", kind, index, s.name);
      else
        logerr("failed to set thread sched params (%d:%d) for %s %d <%s>", policy, prio, kind, index, s.name);
    }
  }
  s.thread = th;
  s.hasThread = true;
  return 0;
}

// Under the table lock: the state change of a stop request.
bool request_stop(Slot &s, bool finish_queued)
{
  // A stop can only get stricter: running to either stop state, or finishing the queue to stopping
  // now. A free or ended slot gives false.
  int st = s.getState();
  if (st < ST_RUNNING)
    return false;
  if (st == ST_RUNNING)
  {
    int expected = ST_RUNNING;
    __atomic_compare_exchange_n(&s.state, &expected, finish_queued ? ST_STOP_WHEN_EMPTY : ST_STOP_NOW, false,
      __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  }
  else if (st == ST_STOP_WHEN_EMPTY && !finish_queued)
  {
    int expected = ST_STOP_WHEN_EMPTY;
    // The manager may store ST_ENDED at this very moment. A plain store would overwrite that, and
    // the slot would look alive for good.
    __atomic_compare_exchange_n(&s.state, &expected, ST_STOP_NOW, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  }
  // An idle manager sleeps without a time limit and would not notice the new state otherwise.
  os_event_set(&s.wake);
  return true;
}

// Moves queued jobs after the head that pass the filter to the release list (under the locks).
template <typename F>
void move_queued_to_release(Slot &s, F filter)
{
  WinAutoLock lock(s.queueLock());
  if (!s.queueHead)
    return;
  // The head is passed over because it may be running, and the manager unlinks it itself.
  IJob *prev = s.queueHead;
  for (IJob *j = prev->next; j;)
  {
    IJob *n = j->next;
    if (filter(j))
    {
      prev->next = n;
      // In a queue A, B, C where only C passes the filter, the tail moves back to B.
      if (s.queueTail == j)
        s.queueTail = prev;
      append(s.releaseHead, s.releaseTail, j);
    }
    else
      prev = j;
    j = n;
  }
}

// Detaches the list under the queue lock and calls releaseJob after dropping it, so the manager is
// not held up by the releases.
void release_now(Slot &s)
{
  IJob *head;
  {
    WinAutoLock lock(s.queueLock());
    head = s.releaseHead;
    s.releaseHead = s.releaseTail = nullptr;
  }
  release_list(head);
}
} // namespace

void init(int cores)
{
  if (table.slots)
    return;
  if (cores <= 0)
  {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    cores = n > 0 ? int(n) : 1;
  }
  table.lock = new CriticalSection("cpujobs");
  table.coreCount = cores;
  table.tableSize = cores + VIRTUAL_JOB_MGR_SLOTS;
  size_t bytes = sizeof(Slot) * size_t(table.tableSize);
  table.slots = static_cast<Slot *>(default_allocator->alloc(bytes));
  // Makes every slot ST_FREE; locks and events are created later, per slot, by start_slot.
  memset((void *)table.slots, 0, bytes);
  table.orphanHead = table.orphanTail = nullptr;
}

void term(bool cancel_queued, int timeout_ms)
{
  if (!table.slots)
    return;
  {
    WinAutoLock lock(table.lock);
    // With cancel_queued set, managers already finishing their queue are switched to stopping now.
    for (int i = 0; i < table.tableSize; i++)
      if (table.slots[i].getState() == ST_RUNNING)
        request_stop(table.slots[i], !cancel_queued);
      else if (cancel_queued && table.slots[i].getState() == ST_STOP_WHEN_EMPTY)
        request_stop(table.slots[i], false);
  }
  // The table may be freed only once no manager thread can touch it.
  int deadline = timeout_ms > 0 ? get_time_msec() + timeout_ms : -1;
  // A timeout of zero or less gives a deadline of -1, which waits without limit.
  bool all_ended = false;
  pthread_mutex_lock(&signal_mutex);
  for (;;)
  {
    all_ended = true;
    // Read under signal_mutex, which a manager holds while storing ST_ENDED, so the last change
    // cannot fall between this check and the wait.
    for (int i = 0; i < table.tableSize && all_ended; i++)
      if (table.slots[i].getState() >= ST_RUNNING)
        all_ended = false;
    if (all_ended || !wait_progress(deadline))
      break;
  }
  pthread_mutex_unlock(&signal_mutex);
  free_stopped_job_managers();
  // After a timeout the table stays allocated, as the remaining managers still use their slots. A
  // later term can finish the work.
  if (!all_ended)
    return;
  delete table.lock;
  default_allocator->free(table.slots);
  table = Table();
}

int get_core_count() { return table.coreCount; }
bool is_inited() { return table.slots != nullptr; }

bool start_job_manager(int index, int stack_size, const char *name, int priority)
{
  if (!table.slots || index < 0 || index >= table.coreCount)
    return false;
  WinAutoLock lock(table.lock);
  Slot &s = table.slots[index];
  // Starting a running manager again succeeds if its stack is large enough. A stopping or ended
  // one is refused until its slot has been freed.
  if (s.getState() != ST_FREE)
    return s.getState() == ST_RUNNING && s.stackSize >= stack_size * 2;
  int err = start_slot(index, stack_size, name, priority, false);
  if (err != 0)
  {
    // Unlocked first, so the logging does not run under the table lock.
    lock.unlockFinal();
    logerr("failed to create jobMgr %d <%s>, stk=%d", index, s.name, stack_size * 2);
    return false;
  }
  return true;
}

int create_virtual_job_manager(int stack_size, unsigned core_mask, const char *name, int priority)
{
  (void)core_mask;
  if (!table.slots)
    return -1;
  WinAutoLock lock(table.lock);
  for (int i = table.coreCount; i < table.tableSize; i++)
    if (table.slots[i].getState() == ST_FREE)
    {
      int err = start_slot(i, stack_size, name, priority, true);
      if (err == 0)
        return i;
      char nm[32];
      // Copied before unlocking, because the slot is free again and another thread could claim it
      // and rewrite the name.
      memcpy(nm, table.slots[i].name, sizeof(nm));
      lock.unlockFinal();
      logerr("failed to create virtual jobmgr <%s>, stk=%d, err=%d", nm, stack_size * 2, err);
      return -1;
    }
  return -1;
}

// Only requests the stop and returns at once. The slot becomes usable again after the thread has
// ended and free_stopped_job_managers has run.
bool stop_job_manager(int index, bool finish_queued)
{
  if (!valid_slot(index))
    return false;
  WinAutoLock lock(table.lock);
  return request_stop(table.slots[index], finish_queued);
}

void destroy_virtual_job_manager(int index, bool finish_queued) { stop_job_manager(index, finish_queued); }

bool add_job(int manager, IJob *job, bool insert_after_current, bool need_release)
{
  if (!job)
    return false;
  if (manager == INLINE_JOB_MGR)
  {
    // Runs and releases the job on the calling thread before returning, whatever need_release
    // says.
    job->doJob();
    job->releaseJob();
    return true;
  }
  if (!valid_slot(manager))
    return false;
  Slot &s = table.slots[manager];
  if (!need_release)
  {
    // The owner reuses this object: wait (sleeping) until its earlier run has left the queue.
    pthread_mutex_lock(&signal_mutex);
    // signal_mutex stays held from the check to the wait, so a job finishing in between cannot go
    // unnoticed. A job must not add itself this way from its own doJob, as it would wait for its
    // own end.
    for (;;)
    {
      bool queued;
      {
        WinAutoLock lock(table.lock);
        // Checked on each pass: a stop ends the wait, and a free slot has no queue lock to take.
        if (s.getState() != ST_RUNNING)
        {
          lock.unlockFinal();
          pthread_mutex_unlock(&signal_mutex);
          return false;
        }
        WinAutoLock qlock(s.queueLock());
        queued = list_has(s.queueHead, job);
      }
      if (!queued)
        break;
      wait_progress(-1);
    }
    pthread_mutex_unlock(&signal_mutex);
  }
  // Taken again because the manager may have been stopped since the wait. Holding it also keeps
  // the slot from being reclaimed while the queue changes.
  WinAutoLock lock(table.lock);
  if (s.getState() != ST_RUNNING)
    return false;
  {
    WinAutoLock qlock(s.queueLock());
    // Linking a job twice would corrupt the chain. Only this manager's lists are searched, so the
    // caller must keep a job off two managers at once.
    if (list_has(s.queueHead, job) || list_has(s.releaseHead, job))
    {
      logerr("cpujobs::add_job: job %p is already queued on jobMgr %d", (const void *)job, manager);
      return false;
    }
    job->needRelease = need_release ? 1 : 0;
    if (!insert_after_current || !s.queueHead)
      append(s.queueHead, s.queueTail, job);
    else
    {
      // With A running and B behind it, adding J gives A, J, B. A second such job K goes ahead of
      // J: A, K, J, B.
      job->next = s.queueHead->next;
      s.queueHead->next = job;
      if (s.queueTail == s.queueHead)
        s.queueTail = job;
    }
  }
  lock.unlockFinal();
  // Set after the job is linked; a manager woken earlier could find the queue empty and go back to
  // sleep.
  os_event_set(&s.wake);
  return true;
}

void free_stopped_job_managers()
{
  if (!table.slots)
    return;
  for (int i = 0; i < table.tableSize; i++)
  {
    Slot &s = table.slots[i];
    // A first look without the lock. Slots that are still stopping are skipped, and their release
    // lists wait until the thread has ended.
    int st = s.getState();
    if (st == ST_ENDED)
    {
      WinAutoLock lock(table.lock);
      // Another caller may have reclaimed the slot before the lock was obtained.
      if (s.getState() != ST_ENDED)
        continue;
      destroy_slot_objects(s);
      // Moves the whole list over by its ends, so releaseJob can run later, outside the table
      // lock.
      if (s.releaseHead)
      {
        if (table.orphanTail)
          table.orphanTail->next = s.releaseHead;
        else
          table.orphanHead = s.releaseHead;
        table.orphanTail = s.releaseTail;
      }
      s.releaseHead = s.releaseTail = nullptr;
      s.hasThread = false;
      // Comes last, since a free slot can be taken by the next manager to start.
      __atomic_store_n(&s.state, ST_FREE, __ATOMIC_RELEASE);
    }
    else if (st == ST_RUNNING)
      release_now(s);
  }
  IJob *orphans;
  {
    WinAutoLock lock(table.lock);
    orphans = table.orphanHead;
    table.orphanHead = table.orphanTail = nullptr;
  }
  release_list(orphans);
}

namespace
{
// Takes the queued jobs after the running one that pass the filter off manager's queue; they
// are released now when release is set, else by the next free_stopped_job_managers.
template <typename F>
void remove_queued(int manager, bool release, F filter)
{
  if (!valid_slot(manager))
    return;
  // Held to the end, so with release set the releaseJob calls run under the table lock.
  WinAutoLock lock(table.lock);
  Slot &s = table.slots[manager];
  if (s.getState() == ST_FREE)
    return;
  move_queued_to_release(s, filter);
  if (release)
    release_now(s);
}
} // namespace

void reset_job_queue(int manager, bool release)
{
  remove_queued(manager, release, [](IJob *) { return true; });
}

void remove_jobs_by_tag(int manager, unsigned tag, bool release)
{
  // getJobTag is called with the table and queue locks held, so it should be short.
  remove_queued(manager, release, [tag](IJob *j) { return j->getJobTag() == tag; });
}

bool is_job_manager_busy(int manager)
{
  if (!valid_slot(manager))
    return false;
  Slot &s = table.slots[manager];
  // Also true while the last job runs, since that job is still the head.
  return s.getState() >= ST_RUNNING && __atomic_load_n(&s.queueHead, __ATOMIC_ACQUIRE) != nullptr;
}

namespace
{
// Whether job is in the list of manager's slot that starts at the given head (under the locks).
bool slot_list_has(int manager, IJob *Slot::*head, IJob *job)
{
  if (!valid_slot(manager))
    return false;
  WinAutoLock lock(table.lock);
  Slot &s = table.slots[manager];
  // The queue lock of a free slot does not exist, so this check must come before taking it.
  if (s.getState() == ST_FREE)
    return false;
  WinAutoLock qlock(s.queueLock());
  return list_has(s.*head, job);
}
} // namespace

bool is_job_queued(int manager, IJob *job) { return slot_list_has(manager, &Slot::queueHead, job); }

bool is_job_pending_release(int manager, IJob *job) { return slot_list_has(manager, &Slot::releaseHead, job); }

bool is_job_manager_thread()
{
  if (!table.slots)
    return false;
  pthread_t self = pthread_self();
  for (int i = 0; i < table.tableSize; i++)
  {
    Slot &s = table.slots[i];
    // Ended managers are left out because the system may give a finished thread's id to a new
    // thread.
    if (s.getState() >= ST_RUNNING && s.hasThread && pthread_equal(s.thread, self))
      return true;
  }
  return false;
}

bool is_job_manager_stopping(int manager)
{
  if (!valid_slot(manager))
    return false;
  int st = table.slots[manager].getState();
  // An ended manager counts as stopping until its slot is freed.
  return st == ST_STOP_WHEN_EMPTY || st == ST_STOP_NOW || st == ST_ENDED;
}

int get_job_manager_stack_size(int manager)
{
  if (!valid_slot(manager) || table.slots[manager].getState() == ST_FREE)
    return 0;
  return table.slots[manager].stackSize;
}

const char *get_job_manager_name(int manager)
{
  if (!valid_slot(manager) || table.slots[manager].getState() == ST_FREE)
    return nullptr;
  // Points into the slot, so the text changes when the slot is started again, and the pointer is
  // invalid once term has freed the table.
  return table.slots[manager].name;
}
} // namespace cpujobs
