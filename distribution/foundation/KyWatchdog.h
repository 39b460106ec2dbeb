#pragma once
// Ends the process when its owner stops pinging it: one tick per second is counted while counting
// is enabled, and the process ends once the count exceeds the time-out.

#include <foundation/KyThread.h>
#include <foundation/KyTimer.h>
#include <atomic>
#include <cstdint>

class KyWatchdog : public KyBetterThread
{
public:
  typedef void (*Callback)();

  // tickMs: length of one counted tick (1000 in the product; shorter in tests).
  explicit KyWatchdog(uint32_t timeoutSeconds, uint32_t tickMs = 1000);
  ~KyWatchdog() override;

  void run() override;

  void ping() { secondsWithoutPing = 0; }
  void setCountingEnabled(bool on) { countingEnabled = on; }
  // Called just before the process ends with exit status 100.
  void setTerminationCallback(Callback cb) { terminationCb = cb; }
  // Called when no termination callback is set; the process then aborts.
  void setFallbackCallback(Callback cb) { fallbackCb = cb; }

  uint32_t getSecondsWithoutPing() const { return secondsWithoutPing; }

private:
  KyTimer::Timer tickTimer;
  std::atomic<uint32_t> secondsWithoutPing{0};
  uint32_t timeout;
  std::atomic<bool> countingEnabled{true};
  std::atomic<Callback> terminationCb{nullptr};
  std::atomic<Callback> fallbackCb{nullptr};
};
