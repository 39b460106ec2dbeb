// The main-thread queue of delayed actions and the pump callback list. The lock is held only
// while the lists are walked or changed, never while an entry runs.
#include <util/vx_delayedAction.h>

#include <atomic>

#include <debug/vx_log.h>
#include <generic/vx_tab.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_critSec.h>
#include <osApiWrappers/vx_miscApi.h>
#include <osApiWrappers/vx_threads.h>
#include <perfMon/vx_perfTimer.h>

namespace
{
struct Entry
{
  DelayedAction *action;
  delayed_callback_t cb;
  void *arg;
  const char *name;
};

struct PumpPair
{
  delayed_callback_t cb;
  void *arg;
  bool operator==(const PumpPair &o) const { return cb == o.cb && arg == o.arg; }
};

constexpr int LIST_STEP = 32;
constexpr const char *DEFAULT_NAME = "DelayedAction";

// Appends with growth in steps of 32 entries.
template <typename T>
void append_stepped(Tab<T> &list, const T &v)
{
  if (list.size() == list.capacity())
    list.reserve(list.capacity() + LIST_STEP);
  list.push_back(v);
}

// Made on first use (static constructors of other files may queue work); never destroyed, so
// late calls at process exit stay safe. Entries still queued at exit are neither run nor deleted.
struct Queue
{
  Tab<Entry> main{default_allocator};
  Tab<Entry> buffered{default_allocator};
  CriticalSection lock{"delayedActions"};
  int quotaUsec = 4000000;
  Tab<PumpPair> pump{general_allocator};
  // The pairs a run_pump_callbacks call has taken out; a removal during the run clears its
  // entry here, so the pair is neither called later in that run nor registered again after it.
  Tab<PumpPair> pumpRunning{general_allocator};
};
Queue &queue()
{
  static Queue *q = new Queue;
  return *q;
}

std::atomic<void (*)()> wake_hook{nullptr};

void add_entry(bool buffered, DelayedAction *action, delayed_callback_t cb, void *arg, const char *name)
{
  if (!action && !cb)
    return;
  Queue &q = queue();
  {
    WinAutoLock lock(q.lock);
    append_stepped(buffered ? q.buffered : q.main, Entry{action, action ? nullptr : cb, arg, name ? name : DEFAULT_NAME});
  }
  // Only work from another thread wakes the wait: the main thread queuing for itself is
  // already awake, and an entry that queues itself again must not spin the loop.
  if (void (*wake)() = wake_hook.load(std::memory_order_acquire); wake && !is_main_thread())
    wake();
}

// The buffered entries appended to the main list; the caller holds the lock.
void move_buffered(Queue &q)
{
  for (const Entry &b : q.buffered)
    append_stepped(q.main, b);
  q.buffered.clear();
}

// Performs a wrapped action on the main thread and tells the waiting caller.
class SyncDoWaitAction final : public DelayedAction
{
public:
  SyncDoWaitAction(int *done_, DelayedAction *wrapped_) : done(done_), wrapped(wrapped_) {}
  void performAction() override
  {
    if (wrapped)
    {
      wrapped->performAction();
      delete wrapped;
    }
    // The waiter may return as soon as it sees the flag: nothing after the store touches it
    // except the wake, which is harmless on a stale address.
    int *d = done;
    __atomic_store_n(d, 1, __ATOMIC_RELEASE);
    os_word_wake_all(d);
  }

private:
  int *done;
  DelayedAction *wrapped;
};
} // namespace

void add_delayed_action(DelayedAction *action, const char *name) { add_entry(false, action, nullptr, nullptr, name); }
void add_delayed_action_buffered(DelayedAction *action, const char *name)
{
  add_entry(true, action, nullptr, nullptr, name);
}
void add_delayed_callback(delayed_callback_t cb, void *arg, const char *name) { add_entry(false, nullptr, cb, arg, name); }
void add_delayed_callback_buffered(delayed_callback_t cb, void *arg, const char *name)
{
  add_entry(true, nullptr, cb, arg, name);
}

void set_delayed_action_wake(void (*wake)()) { wake_hook.store(wake, std::memory_order_release); }

void remove_delayed_action(DelayedAction *action)
{
  if (!action)
    return;
  Queue &q = queue();
  WinAutoLock lock(q.lock);
  for (int64_t i = 0; i < q.main.size(); i++)
    if (q.main[i].action == action)
    {
      q.main.erase(i);
      return;
    }
}

void set_delayed_actions_quota(int usec)
{
  Queue &q = queue();
  WinAutoLock lock(q.lock);
  q.quotaUsec = usec;
}

int get_delayed_actions_quota() { return queue().quotaUsec; }

int get_delayed_actions_count(bool buffered)
{
  Queue &q = queue();
  WinAutoLock lock(q.lock);
  return int(buffered ? q.buffered.size() : q.main.size());
}

void perform_delayed_actions()
{
  Queue &q = queue();
  uint64_t start = ref_time_ticks();
  int performed = 0;
  int64_t pos = 0;
  for (;;)
  {
    Entry e;
    int64_t left;
    {
      WinAutoLock lock(q.lock);
      while (pos < q.main.size() && q.main[pos].action && !q.main[pos].action->precondition())
        pos++;
      if (pos >= q.main.size())
      {
        // Nothing (more) to run: the buffered entries join under this same lock, so an idle
        // frame takes it once.
        move_buffered(q);
        return;
      }
      e = q.main[pos];
      q.main.erase(pos);
      left = q.main.size();
    }
    {
      LagTimer lag(e.name, 100);
      if (e.action)
      {
        e.action->performAction();
        delete e.action;
      }
      else
        e.cb(e.arg);
    }
    performed++;
    int elapsed = get_time_usec_since(start);
    if (elapsed >= q.quotaUsec) // a quota of 0 performs exactly one entry per pass
    {
      int buffered;
      {
        WinAutoLock lock(q.lock);
        buffered = int(q.buffered.size());
      }
      logwarn("stop perform_delayed_actions() after %d actions performed for %d usec; quota is %d usec; "
              "actions left in list: %d normal and %d buffered",
        performed, elapsed, q.quotaUsec, int(left), buffered);
      break;
    }
  }
  WinAutoLock lock(q.lock);
  move_buffered(q);
}

void execute_delayed_action_on_main_thread(DelayedAction *action, bool run_queued, int wait_quantum_ms)
{
  if (!is_main_thread())
  {
    int done = 0;
    add_delayed_action(new SyncDoWaitAction(&done, action));
    // Sleeps on the flag itself; the quantum only bounds each sleep.
    while (!__atomic_load_n(&done, __ATOMIC_ACQUIRE))
      os_word_wait(&done, 0, wait_quantum_ms > 0 ? wait_quantum_ms : 10);
    return;
  }
  if (run_queued)
  {
    int done = 0;
    add_delayed_action(new SyncDoWaitAction(&done, action));
    // Every pass performs at least one entry, and the wrapper is always ready, so this ends.
    while (!__atomic_load_n(&done, __ATOMIC_ACQUIRE))
      perform_delayed_actions();
    return;
  }
  if (action)
  {
    action->performAction();
    delete action;
  }
}

void add_pump_callback(delayed_callback_t cb, void *arg)
{
  Queue &q = queue();
  WinAutoLock lock(q.lock);
  PumpPair p{cb, arg};
  if (q.pump.indexOf(p) >= 0)
    return;
  if (q.pump.size() == q.pump.capacity())
    q.pump.reserve(q.pump.capacity() < 4 ? 4 : q.pump.capacity() + q.pump.capacity() / 2);
  q.pump.push_back(p);
}

void remove_pump_callback(delayed_callback_t cb, void *arg)
{
  Queue &q = queue();
  WinAutoLock lock(q.lock);
  PumpPair p{cb, arg};
  int64_t i = q.pump.indexOf(p);
  if (i >= 0)
    q.pump.erase(i);
  else if ((i = q.pumpRunning.indexOf(p)) >= 0)
    q.pumpRunning[i] = PumpPair{nullptr, nullptr};
}

void run_pump_callbacks()
{
  Queue &q = queue();
  int64_t count;
  {
    WinAutoLock lock(q.lock);
    // A nested call (from inside a callback) finds the list taken and does nothing.
    if (q.pump.empty() || !q.pumpRunning.empty())
      return;
    q.pumpRunning.swap(q.pump);
    count = q.pumpRunning.size();
  }
  for (int64_t i = 0; i < count; i++)
  {
    PumpPair p;
    {
      WinAutoLock lock(q.lock);
      p = q.pumpRunning[i];
    }
    if (p.cb)
      p.cb(p.arg);
  }
  WinAutoLock lock(q.lock);
  // Pairs registered meanwhile go behind the taken ones that are still registered
  // (duplicates dropped).
  Tab<PumpPair> kept(general_allocator);
  for (const PumpPair &p : q.pumpRunning)
    if (p.cb)
      kept.push_back(p);
  for (const PumpPair &p : q.pump)
    if (kept.indexOf(p) < 0)
      kept.push_back(p);
  q.pump.swap(kept);
  q.pumpRunning.clear();
}
