#include <foundation/KyWatchdog.h>
#include <foundation/KyLog.h>
#include <foundation/KySystem.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

KyWatchdog::KyWatchdog(uint32_t timeoutSeconds, uint32_t tick) :
  KyBetterThread("Watchdog thread"),
  tickMs(std::max<uint32_t>(tick, 1)),
  timeout(timeoutSeconds),
  sinceMs(KySys::monotonicMs())
{}

KyWatchdog::~KyWatchdog()
{
  // the thread sleeps on the wake event: it ends at once
  stopEvent.set();
  wake.set();
  wait(-1);
}

uint64_t KyWatchdog::countedMs(uint64_t now) const
{
  const uint64_t end = paused ? pausedAtMs : now;
  return end > sinceMs ? end - sinceMs : 0;
}

void KyWatchdog::ping()
{
  std::lock_guard<std::mutex> g(lock);
  sinceMs = KySys::monotonicMs();
  pausedAtMs = sinceMs;
}

void KyWatchdog::setCountingEnabled(bool on)
{
  std::lock_guard<std::mutex> g(lock);
  const uint64_t now = KySys::monotonicMs();
  if (!on && !paused)
  {
    paused = true;
    pausedAtMs = now;
  }
  else if (on && paused)
  {
    // the time counting was off is not counted
    sinceMs += now - pausedAtMs;
    paused = false;
    wake.set();
  }
}

uint32_t KyWatchdog::getSecondsWithoutPing() const
{
  std::lock_guard<std::mutex> g(lock);
  return uint32_t(countedMs(KySys::monotonicMs()) / tickMs);
}

void KyWatchdog::run()
{
  // the count exceeds the time-out once timeout + 1 ticks are counted
  const uint64_t limitMs = uint64_t(tickMs) * (uint64_t(timeout) + 1);
  for (;;)
  {
    if (isStopRequested())
      return;
    int32_t sleepMs = -1; // while counting is off, until it is on again
    {
      std::lock_guard<std::mutex> g(lock);
      const uint64_t counted = countedMs(KySys::monotonicMs());
      if (counted >= limitMs)
        break;
      if (!paused)
        sleepMs = int32_t(std::min<uint64_t>(limitMs - counted, 1u << 30));
    }
    wake.wait(sleepMs);
    wake.reset();
  }
  const unsigned seconds = unsigned(timeout) + 1;
  KyLog::printUnlocked("Watchdog hasn't been pinged for %u seconds", seconds);
  if (Callback cb = terminationCb)
  {
    KyLog::printUnlocked("Process terminated");
    cb();
    _exit(100);
  }
  if (Callback cb = fallbackCb)
    cb();
  // A hung process is ended abnormally, so the crash handler can record where it hung.
  abort();
}
