#pragma once
// Manual-reset event: once set it stays set until reset; every waiter is woken.

#include <cstdint>
#include <pthread.h>
#include <vector>

class KyEvent
{
public:
  KyEvent() { init(); }
  ~KyEvent() { destroy(); }
  KyEvent(const KyEvent &) = delete;
  KyEvent &operator=(const KyEvent &) = delete;

  bool isSet() const;
  void set();
  void reset();
  // Milliseconds, negative for ever. Returns the flag at return.
  bool wait(int32_t ms) const;
  // Index of the first set event, or -1 once `seconds` whole seconds have passed
  // (capped at 2147483647, so -1 converted waits in effect for ever). It sleeps until one of
  // the events (or any other event) is set or the time runs out, and looks at them in order.
  static int waitAny(KyEvent *const *events, int32_t count, uint32_t seconds);

private:
  struct AnyWaiter;
  void init();
  void destroy();
  // A waitAny sleeping on this event among others (guarded by the mutex).
  void addWaiter(AnyWaiter *w);
  void removeWaiter(AnyWaiter *w);

  mutable pthread_cond_t cond;
  mutable pthread_mutex_t mutex;
  bool signalled;
  std::vector<AnyWaiter *> anyWaiters;
};
