// The watchdog thread. Kicks and option changes write single 32-bit fields without a lock;
// the thread sleeps on its event between looks, so stopping it wakes it at once.
#include <perfMon/vx_watchdog.h>

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_cpuJobs.h>
#include <osApiWrappers/vx_events.h>
#include <osApiWrappers/vx_threads.h>
#include <perfMon/vx_perfTimer.h>

namespace
{
// The fields other threads write live outside the thread object, so a kick or an option change
// racing with watchdog_shutdown never touches freed memory.
int last_kick = 0;
int freeze_threshold = WATCHDOG_FREEZE_THRESHOLD_MS;
int warning_threshold = WATCHDOG_WARNING_THRESHOLD_MS;

void kick_now() { __atomic_store_n(&last_kick, get_time_msec(), __ATOMIC_RELEASE); }

class WatchDogThread final : public VxThread
{
public:
  explicit WatchDogThread(const WatchdogConfig &c) : VxThread("WatchDogThread", 0x20000, 0), cfg(c)
  {
    if (cfg.freezeThresholdMs == 0)
      cfg.freezeThresholdMs = WATCHDOG_FREEZE_THRESHOLD_MS;
    if (cfg.warningThresholdMs == 0)
      cfg.warningThresholdMs = WATCHDOG_WARNING_THRESHOLD_MS;
    if (cfg.quantumMs <= 0)
      cfg.quantumMs = WATCHDOG_QUANTUM_MS;
    __atomic_store_n(&freeze_threshold, cfg.freezeThresholdMs, __ATOMIC_RELEASE);
    __atomic_store_n(&warning_threshold, cfg.warningThresholdMs, __ATOMIC_RELEASE);
    kick_now();
    os_event_create(&wake, "watchdog");
  }
  ~WatchDogThread() override
  {
    terminate(true, -1, &wake);
    os_event_destroy(&wake);
  }

  void stop() { terminate(true, -1, &wake); }

  void execute() override
  {
    kick_now();
    os_event_wait(&wake, unsigned(cfg.quantumMs));
    while (!isThreadTerminating())
    {
      check();
      if (isThreadTerminating())
        break;
      os_event_wait(&wake, unsigned(cfg.quantumMs));
    }
  }

  WatchdogConfig cfg; // thresholds are read from the globals above
  OsEvent wake;

private:
  void check()
  {
    int now = get_time_msec();
    int last = __atomic_load_n(&last_kick, __ATOMIC_ACQUIRE);
    int freeze = __atomic_load_n(&freeze_threshold, __ATOMIC_ACQUIRE);
    int warn = __atomic_load_n(&warning_threshold, __ATOMIC_ACQUIRE);
    // A kick that landed after `now` was read counts as one.
    if ((cfg.flags & WATCHDOG_DISABLE) || freeze == 0 || in_fatal_error || (cfg.busyCallback && cfg.busyCallback()) ||
        last - now > 0)
    {
      kick_now();
      return;
    }
    int elapsed = now - last;
    if (elapsed > warn && elapsed < freeze)
      logwarn("WatchDog: no kick in %d ms", elapsed);
    if (elapsed >= freeze)
    {
      kick_now();
      logerr("Watchdog: freeze detected, timeout %d >= %d msec, quant = %d msec", elapsed, freeze, cfg.quantumMs);
      set_log_flush_temporarily(false);
      // Give the log a moment to reach the disk; a stop request ends the wait early.
      os_event_wait(&wake, 100);
      if (!(cfg.flags & WATCHDOG_NO_FATAL) && !isThreadTerminating())
        fatal_error("Freeze detected");
    }
  }
};

WatchDogThread *watchdog = nullptr;
} // namespace

int watchdog_thread_priority_for_cores(int cores) { return cores < 3 ? -1 : cores <= 7 ? -5 : -13; }

void watchdog_init(const WatchdogConfig *cfg)
{
  // Only one watchdog: a running one is stopped first, never left behind unowned.
  watchdog_shutdown();
  WatchdogConfig c = cfg ? *cfg : WatchdogConfig();
  WatchDogThread *w = new WatchDogThread(c);
  __atomic_store_n(&watchdog, w, __ATOMIC_RELEASE);
  if (!w->start())
  {
    __atomic_store_n(&watchdog, (WatchDogThread *)nullptr, __ATOMIC_RELEASE);
    delete w;
    logerr("watchdog: failed to start its thread");
    return;
  }
  w->setThreadPriority(watchdog_thread_priority_for_cores(cpujobs::get_core_count()));
}

void watchdog_shutdown()
{
  WatchDogThread *w = __atomic_exchange_n(&watchdog, (WatchDogThread *)nullptr, __ATOMIC_ACQ_REL);
  if (!w)
    return;
  w->stop();
  delete w;
}

bool watchdog_is_running() { return __atomic_load_n(&watchdog, __ATOMIC_ACQUIRE) != nullptr; }

void watchdog_kick()
{
  if (watchdog_is_running())
    kick_now();
}

int64_t watchdog_set_option(int option, int64_t value, bool silent)
{
  if (!watchdog_is_running())
    return -1;
  int *field;
  const char *text;
  int v = int(value);
  switch (option)
  {
    case WATCHDOG_OPTION_FREEZE_THRESHOLD:
      field = &freeze_threshold;
      text = "set watchdog threshold %lld ms";
      if (value < 0)
        v = WATCHDOG_FREEZE_THRESHOLD_MS;
      break;
    case WATCHDOG_OPTION_WARNING_THRESHOLD:
      field = &warning_threshold;
      text = "set watchdog callstacks threshold %lld ms";
      break;
    default: return -1;
  }
  if (!silent)
    logdbg(text, (long long)value);
  kick_now();
  return __atomic_exchange_n(field, v, __ATOMIC_ACQ_REL);
}
