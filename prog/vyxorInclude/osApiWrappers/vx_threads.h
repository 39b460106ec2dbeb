#pragma once
// VxThread: the engine's named long-lived thread; a subclass supplies the body (execute) and
// polls `terminating` to learn that a stop was requested.
#include <pthread.h>
#include <stdint.h>

struct OsEvent;

// Waits on a 32-bit word (futex): sleeps while *word == expected, until a wake, a signal or
// the time-out (timeout_ms < 0 waits for ever). Callers re-check their condition.
// The wake is safe on a word whose owner may already have returned.
void os_word_wait(int *word, int expected, int timeout_ms);
void os_word_wake_all(int *word);

class VxThread
{
public:
  // stack_size is doubled; a null name gives "VxThread"; longer names keep 31 characters.
  VxThread(const char *name = nullptr, size_t stack_size = 0, int priority = 0);
  // Stops the thread first: a thread that still runs is asked to end and waited for, so the
  // object never goes away under its body. A body destroying its own object is fatal.
  virtual ~VxThread();
  VxThread(const VxThread &) = delete;
  VxThread &operator=(const VxThread &) = delete;

  // False when already started (state 1 or 2), while an earlier detached body still runs, or
  // when the thread cannot be created.
  bool start();
  // Sets `terminating`, wakes wake_event when given, then: wait false or timeout 0 detaches;
  // a negative time-out joins; a positive one waits that long and joins, or detaches when the
  // body has not finished. A body already detached by terminate_all is waited for the same
  // way. The object is then unlisted in state 0.
  void terminate(bool wait, int timeout_ms = -1, OsEvent *wake_event = nullptr);
  // Asks every listed thread to stop (waiting up to timeout_ms when wait), then detaches and
  // unlists whatever remains.
  static void terminate_all(bool wait, int timeout_ms = 3000);
  // No effect on this platform.
  void setAffinity(unsigned mask) { (void)mask; }
  // Priority requests of running threads have no effect on this platform.
  void setThreadPriority(int prio) { (void)prio; }

  bool isThreadStarted() const { return __atomic_load_n(&state, __ATOMIC_ACQUIRE) != 0; }
  bool isThreadRunning() const { return __atomic_load_n(&state, __ATOMIC_ACQUIRE) == 1; }
  bool isThreadTerminating() const { return __atomic_load_n(&terminating, __ATOMIC_ACQUIRE) != 0; }
  // True while a body started by this object has not finished (even when detached).
  bool isBodyAlive() const { return __atomic_load_n(&bodyAlive, __ATOMIC_ACQUIRE) != 0; }
  const char *getName() const { return name; }
  int getState() const { return __atomic_load_n(&state, __ATOMIC_ACQUIRE); }
  int getPriority() const { return priority; }
  size_t getStackSize() const { return stackSize; }
  // The stack size the thread is created with: max(stackSize, 256 KB).
  size_t getEffectiveStackSize() const;
  static bool isListed(const VxThread *t);

  virtual void execute() = 0;

  static constexpr size_t MIN_STACK_SIZE = 256 << 10;

protected:
  volatile int terminating = 0;

private:
  static void *threadMain(void *arg);
  void unlink();
  // Sleeps until a body without a joinable handle has ended (timeout_ms < 0: for ever).
  void waitBodyEnd(int timeout_ms);

  int state = 0; // 0 not running, 1 running, 2 body returned while listed
  size_t stackSize;
  int priority;
  char name[32];
  VxThread *next = nullptr;
  pthread_t handle;
  bool handleValid = false; // handle is joinable (created and neither joined nor detached)
  int bodyAlive = 0;        // 1 from start until the body's last access to this object
};

// Raises the calling thread's scheduling priority by one; false with the policy and the
// priority tried when the parameters cannot be read (policy -1) or set.
bool raise_current_thread_priority(int &policy, int &new_prio);
bool raise_thread_priority(pthread_t thread, int &policy, int &new_prio);
// Clamps a requested priority step to 0 or 1.
inline int clamp_thread_priority_step(int p) { return p <= 0 ? 0 : 1; }
