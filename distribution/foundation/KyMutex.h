#pragma once
// Recursive mutex guarding the shared state of the library's classes.

#include <pthread.h>

class KyMutex
{
public:
  KyMutex() { init(); }
  ~KyMutex() { destroy(); }
  KyMutex(const KyMutex &) = delete;
  KyMutex &operator=(const KyMutex &) = delete;

  // The pthread results (0 on success).
  int lock() { return pthread_mutex_lock(&mutex); }
  int unlock() { return pthread_mutex_unlock(&mutex); }

private:
  void init();
  void destroy();

  pthread_mutex_t mutex;
};

// Scoped lock: unlocks on every way out of the scope, thread cancellation included.
class KyMutexLock
{
public:
  explicit KyMutexLock(KyMutex &m) : mutex(m) { mutex.lock(); }
  ~KyMutexLock() { mutex.unlock(); }
  KyMutexLock(const KyMutexLock &) = delete;
  KyMutexLock &operator=(const KyMutexLock &) = delete;

private:
  KyMutex &mutex;
};
