#pragma once
// Named POSIX threads with stop and done events.
//  KyThread: its owner may stop it with a time limit, after which the thread is cancelled;
//            it may delete itself when it ends (auto-delete).
//  KyBetterThread: never killed; stopping means setting the stop event and waiting.
// A thread object is never freed while its thread runs: cancelled threads are joined first.

#include <foundation/KyEvent.h>
#include <foundation/KyMutex.h>
#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <set>
#include <string>

class KyThread
{
public:
  KyThread(const char *name, bool autoDelete);
  virtual ~KyThread();
  KyThread(const KyThread &) = delete;
  KyThread &operator=(const KyThread &) = delete;

  // The work; it should poll isStopRequested().
  virtual void run() = 0;
  // Called on the thread after run() returns, and by kill() right after the cancellation.
  virtual void onFinish() {}

  bool start();
  void requestStop();
  // Asks the thread to stop, waits up to ms milliseconds, then kills it.
  void stop(int32_t ms);
  void kill();
  // False when no thread was started; otherwise waits for the done event (ms < 0: for ever).
  bool wait(int32_t ms);
  bool isRunning() const;
  bool isStarted() const { return hasHandle.load(); }
  bool isStopRequested() const { return stopEvent.isSet(); }
  bool isDone() const { return doneEvent.isSet(); }
  // run() then onFinish() on the calling thread.
  void runInline();

  const char *getName() const { return name.c_str(); }

  std::atomic<bool> autoDelete;

protected:
  KyEvent stopEvent;
  KyEvent doneEvent;

private:
  static void threadBody(KyThread *t);
  void cancelAndJoin();
  void joinEnded();

  std::string name;
  KyEvent launched; // set by start() once the handle is stored
  pthread_t handle{};
  std::atomic<bool> hasHandle{false};
  // True while the last created thread has been neither joined nor detached.
  bool joinable = false;
};

class KyBetterThread
{
public:
  explicit KyBetterThread(const char *name);
  // Subclasses whose work is still running must stop it in their own destructor.
  virtual ~KyBetterThread();
  KyBetterThread(const KyBetterThread &) = delete;
  KyBetterThread &operator=(const KyBetterThread &) = delete;

  // True while no thread runs.
  virtual bool isDone() const;
  // Waits for the done event (ms < 0: for ever); returns whether it is set.
  virtual bool wait(int32_t ms);
  virtual void run() = 0;

  // False (with a log line) when already running or when the thread could not be created.
  bool start();
  void requestStop() { stopEvent.set(); }
  bool isStopRequested() const { return stopEvent.isSet(); }
  const char *getName() const { return name.c_str(); }

protected:
  // Logs that the thread's work is done; once per run. A run() that tells a waiter it has
  // finished calls this first: the waiter may end the process, log included, as soon as it
  // hears. Otherwise the thread logs it after run() returns.
  void logDone();

  KyEvent stopEvent;
  // Joins the last created thread once it has ended; for a thread that ends for good while its
  // object stays (a process-wide one), after its wait.
  void reap();

private:
  static void threadBody(KyBetterThread *t);

  bool doneLogged = false; // touched by the thread only, and by start() before it exists

  std::string name;
  KyEvent doneEvent;
  pthread_t handle{};
  std::atomic<bool> hasHandle{false};
  // The last created thread, joined before the object is reused or freed.
  pthread_t joinHandle{};
  bool joinable = false;
};

// A set of KyThread objects (not owned) started and stopped together.
class KyThreadPool
{
public:
  KyThreadPool() = default;
  ~KyThreadPool();
  KyThreadPool(const KyThreadPool &) = delete;
  KyThreadPool &operator=(const KyThreadPool &) = delete;

  bool add(KyThread *thread);
  bool remove(KyThread *thread);
  bool contains(KyThread *thread);
  uint32_t count();
  void startAll();
  // Stops every member with 1000 ms each, then waits in 100 ms steps for the pool to empty;
  // after 2000 ms the remaining members are killed and the pool is emptied.
  void stopAll();

private:
  std::set<KyThread *> threads;
  uint32_t members = 0;
  KyMutex mutex;
};
