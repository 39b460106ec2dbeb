#pragma once
// Periodic timers served by one process-wide timer thread that sleeps until the next due timer,
// started by the first timer and running until the process exits.

#include <foundation/KyMutex.h>
#include <foundation/KyThread.h>
#include <cstdint>
#include <pthread.h>
#include <set>

namespace KyTimer
{
struct LoopTimer; // the loop's own schedule entry of one timer record
class KyTimerLoop;

// A timer record owned by its user. Interval 0 makes a one-shot timer that fires at once.
class Timer
{
public:
  Timer() { init(); }
  ~Timer() { destroy(); }
  Timer(const Timer &) = delete;
  Timer &operator=(const Timer &) = delete;

  // Stores the interval and hands the record to the timer thread. A running timer keeps its
  // period (only the stored interval changes). False only when the timer thread cannot start.
  bool start(uint32_t intervalMs);
  void stop();
  // Moves the next expiry to now plus the stored interval; false when not started.
  bool restart();
  // The fired flag, cleared by the call.
  bool checkFired();
  // Waits for the next expiry (ms < 0: for ever); false when the time ran out or interrupt() was called.
  bool wait(int32_t ms);
  // Wakes every waiter of wait(), which then returns false; later waits return false at once
  // until the next start() (used to shut down a thread that waits on the timer).
  void interrupt();

  uint32_t getInterval() const { return interval; }

  // The expiry callout, run on the timer thread; a null record is ignored.
  static void onFire(Timer *t);

private:
  friend class KyTimerLoop;
  friend class KyTimerLinuxLoop;

  void init();
  void destroy();
  bool registerWithLoop();
  void unregister();

  uint32_t interval;
  bool fired;
  pthread_cond_t cond;
  pthread_mutex_t mutex;
  LoopTimer *loopTimer; // guarded by the loop mutex; null while not active on the loop
  uint64_t expiries;    // counts expiries, so wait() tells a wake-up from a spurious return
  bool interrupted;     // set by interrupt(), cleared by start()
};

// The timer thread: queues of records to add and to reschedule, worked off on the thread.
class KyTimerLoop : public KyBetterThread
{
public:
  explicit KyTimerLoop(const char *name);
  ~KyTimerLoop() override;

  void run() override;
  virtual bool createTimer(Timer *t) = 0;
  virtual void addTimer(Timer *t) = 0;
  virtual void removeTimer(Timer *t) = 0;
  virtual void resetTimer(Timer *t) = 0;
  // Runs every due callout; returns how many ran.
  virtual int runOnce() = 0;
  // Sleeps until the next due timer, a queued change or a stop request.
  virtual void idle() = 0;
  virtual void wake() = 0;

  // Sets the stop event, wakes the thread and waits for it.
  void shutdown();

  KyMutex &getMutex() { return loopMutex; }
  void queueAdd(Timer *t);
  void queueReset(Timer *t);
  void dequeue(Timer *t);

protected:
  void addPendingTimers();
  void resetPendingTimers();

  KyMutex loopMutex;
  std::set<Timer *> toAdd;
  std::set<Timer *> toReset;
};

// The Linux loop: a monotonic-clock schedule and a condition variable to sleep on.
class KyTimerLinuxLoop : public KyTimerLoop
{
public:
  KyTimerLinuxLoop();
  ~KyTimerLinuxLoop() override;

  bool createTimer(Timer *t) override;
  void addTimer(Timer *t) override;
  void removeTimer(Timer *t) override;
  void resetTimer(Timer *t) override;
  int runOnce() override;
  void idle() override;
  void wake() override;

private:
  std::set<LoopTimer *> active; // guarded by the loop mutex
  uint64_t sequence = 0;        // orders timers due at the same moment
  pthread_mutex_t sleepMutex;
  pthread_cond_t sleepCond;
  bool wakePending = false;
};

// The process-wide timer loop (thread name "Mac OS timer loop").
KyTimerLoop &timerLoop();
} // namespace KyTimer
