#pragma once
// The threads of started asynchronous requests. The list owns every thread it holds (in its
// slots and in its queue) and deletes finished ones when a new one is added. It has no lock of
// its own: its owner serialises every call.

#include <foundation/KyMutex.h>
#include <foundation/KyThread.h>

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

class KyWorkerList
{
public:
  using StartFn = bool (*)(KyBetterThread *thread);

  explicit KyWorkerList(int32_t maximum = 0) { init(maximum); }
  ~KyWorkerList();
  KyWorkerList(const KyWorkerList &) = delete;
  KyWorkerList &operator=(const KyWorkerList &) = delete;

  // 0 or less: unlimited; otherwise at most that many run, the rest wait in a queue.
  void init(int32_t maximum);
  // True when the thread got a slot and should be started now.
  bool add(KyBetterThread *thread);
  // Deletes finished threads that nobody waits for, then starts queued ones in freed slots.
  void reap();
  // reap, add, and start the thread when it got a slot. False when its start failed
  // (the thread stays listed and is deleted by a later reap) or for null.
  bool addAndStart(KyBetterThread *thread);
  bool contains(const KyBetterThread *thread) const;
  // Sets every stop event and waits until all threads have ended, deleting them; queued
  // threads are deleted unstarted. `lock`, when given, is held for each pass and released
  // while sleeping between passes, so running threads may use their owner meanwhile.
  // Called from a listed thread's own body (a callback that stops everything), that thread is
  // told to stop but not waited for: it stays listed, and the list's destruction lets it go.
  void stopAll(KyMutex *lock = nullptr);

  // Marks, for its lifetime, the listed thread whose body runs on the calling thread.
  class RunningHere
  {
  public:
    explicit RunningHere(const KyBetterThread *thread);
    ~RunningHere();
    static bool is(const KyBetterThread *thread);
    RunningHere(const RunningHere &) = delete;
    RunningHere &operator=(const RunningHere &) = delete;

  private:
    const KyBetterThread *previous;
  };

  // A pinned thread is not deleted, so another thread may wait on it outside the lock.
  void pin(KyBetterThread *thread) { pins[thread]++; }
  void unpin(KyBetterThread *thread);
  // How threads are started; tests replace it to see a thread that cannot start.
  void setStarter(StartFn fn) { starter = fn ? fn : &defaultStart; }

  size_t size() const;

private:
  static bool defaultStart(KyBetterThread *thread) { return thread->start(); }
  bool isPinned(KyBetterThread *thread) const { return pins.count(thread) != 0; }

  bool limited = false;
  std::vector<KyBetterThread *> slots;
  std::deque<KyBetterThread *> queue;
  std::map<KyBetterThread *, int> pins;
  StartFn starter = &defaultStart;
};
