#include <foundation/KyWatchdog.h>
#include <foundation/KyLog.h>

#include <cstdlib>
#include <unistd.h>

KyWatchdog::KyWatchdog(uint32_t timeoutSeconds, uint32_t tickMs) : KyBetterThread("Watchdog thread"), timeout(timeoutSeconds)
{
  // Without its tick the watchdog can never fire: say so rather than guard silently.
  if (!tickTimer.start(tickMs))
    KyLog::print("Couldn't start the watchdog tick timer");
}

KyWatchdog::~KyWatchdog()
{
  stopEvent.set();
  // Without this the thread would notice the stop only at its next tick, or never once the
  // timer thread has been stopped at process exit.
  tickTimer.interrupt();
  wait(-1);
}

void KyWatchdog::run()
{
  for (;;)
  {
    if (isStopRequested())
      return;
    const bool ticked = tickTimer.wait(-1);
    if (ticked && countingEnabled)
      secondsWithoutPing++;
    if (isStopRequested())
      return;
    if (secondsWithoutPing > timeout)
      break;
  }
  KyLog::printUnlocked("Watchdog hasn't been pinged for %u seconds", unsigned(secondsWithoutPing));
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
