#pragma once
// Ends the process when its owner stops pinging it: the ticks (one a second) since the last ping
// are counted while counting is enabled, and the process ends once the count exceeds the
// time-out. The thread sleeps until the moment that would happen (a ping moves it later), so a
// pinged watchdog wakes about once per time-out, not once per tick.

#include <foundation/KyEvent.h>
#include <foundation/KyThread.h>
#include <atomic>
#include <cstdint>
#include <mutex>

class KyWatchdog : public KyBetterThread
{
public:
  typedef void (*Callback)();

  // tickMs: length of one counted tick (1000 in the product; shorter in tests).
  explicit KyWatchdog(uint32_t timeoutSeconds, uint32_t tickMs = 1000);
  ~KyWatchdog() override;

  void run() override;

  void ping();
  void setCountingEnabled(bool on);
  // Called just before the process ends with exit status 100.
  void setTerminationCallback(Callback cb) { terminationCb = cb; }
  // Called when no termination callback is set; the process then aborts.
  void setFallbackCallback(Callback cb) { fallbackCb = cb; }

  // The whole ticks counted since the last ping.
  uint32_t getSecondsWithoutPing() const;

private:
  // The milliseconds counted since the last ping. Called with lock held.
  uint64_t countedMs(uint64_t now) const;

  uint32_t tickMs;
  uint32_t timeout;
  mutable std::mutex lock;
  uint64_t sinceMs;        // the last ping (or the start), moved on by the time counting was off
  uint64_t pausedAtMs = 0; // when counting was switched off
  bool paused = false;     // counting is off
  KyEvent wake;            // the stop, or counting switched on again
  std::atomic<Callback> terminationCb{nullptr};
  std::atomic<Callback> fallbackCb{nullptr};
};
