// An event is signalled while its mutex is held: a waiter that sees the flag may free the
// event at once, so nothing may touch it after the unlock. The test program wraps the C
// library's condition signal to see whether the event's mutex is held at that moment.
#include <osApiWrappers/vx_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <thread>

namespace
{
OsEvent *watched = nullptr;
std::atomic<int> signals{0}, signalsWhileHeld{0};
} // namespace

extern "C" int pthread_cond_signal(pthread_cond_t *cond)
{
  using SignalFn = int (*)(pthread_cond_t *);
  static SignalFn real = [] {
    void *f = dlvsym(RTLD_NEXT, "pthread_cond_signal", "GLIBC_2.3.2");
    return reinterpret_cast<SignalFn>(f ? f : dlsym(RTLD_NEXT, "pthread_cond_signal"));
  }();
  if (OsEvent *ev = watched; ev && cond == &ev->cond)
  {
    signals++;
    // the setter's own default mutex: a try-lock answers EBUSY while it (or anyone) holds it
    int r = pthread_mutex_trylock(&ev->mutex);
    if (r == EBUSY)
      signalsWhileHeld++;
    else if (r == 0)
      pthread_mutex_unlock(&ev->mutex);
  }
  return real(cond);
}

TEST(OsEventSignal, TheSetterSignalsWhileHoldingTheMutex)
{
  OsEvent *ev = new OsEvent;
  os_event_create(ev, "signal order");
  watched = ev;
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    EXPECT_EQ(os_event_wait(ev, OS_WAIT_INFINITE), 0);
    done = true;
  });
  while (!done)
  {
    os_event_set(ev);
    std::this_thread::yield();
  }
  waiter.join();
  os_event_set(ev); // unconsumed: set again without a waiter
  watched = nullptr;
  EXPECT_GE(signals, 1);
  EXPECT_EQ(signalsWhileHeld, signals);
  EXPECT_EQ(os_event_destroy(ev), 0);
  delete ev;
}

TEST(OsEventSignal, AWaiterMayFreeTheEventAsSoonAsItSeesTheFlag)
{
  // the pattern the order protects: a worker sets, the waiter frees right away
  for (int i = 0; i < 200; i++)
  {
    OsEvent *ev = new OsEvent;
    os_event_create(ev);
    std::thread setter([ev] { os_event_set(ev); });
    while (os_event_wait(ev, OS_WAIT_IMMEDIATE) != 0)
      std::this_thread::yield();
    os_event_destroy(ev);
    delete ev;
    setter.join();
  }
}
