#pragma once
// The name map's reader-writer lock: lookups share it, a registration takes it alone. One
// atomic word (writer bit and reader count); waiters sleep on the word. A waiting writer keeps
// new readers out, so registrations are not starved by a stream of lookups.
#include <atomic>
#include <stdint.h>

namespace texmgr
{
class NameRwLock
{
public:
  void lockShared()
  {
    for (;;)
    {
      uint32_t v = state.load(std::memory_order_relaxed);
      if (!(v & WRITER))
      {
        if (state.compare_exchange_weak(v, v + 1, std::memory_order_acquire, std::memory_order_relaxed))
          return;
        continue;
      }
      state.wait(v, std::memory_order_relaxed);
    }
  }
  void unlockShared()
  {
    if (state.fetch_sub(1, std::memory_order_release) - 1 == WRITER)
      state.notify_all(); // the last reader lets the waiting writer in
  }
  void lock()
  {
    for (;;)
    {
      uint32_t v = state.load(std::memory_order_relaxed);
      if (!(v & WRITER))
      {
        if (state.compare_exchange_weak(v, v | WRITER, std::memory_order_acquire, std::memory_order_relaxed))
          break;
        continue;
      }
      state.wait(v, std::memory_order_relaxed);
    }
    for (uint32_t v = state.load(std::memory_order_acquire); v != WRITER; v = state.load(std::memory_order_acquire))
      state.wait(v, std::memory_order_acquire);
  }
  void unlock()
  {
    state.fetch_and(~WRITER, std::memory_order_release);
    state.notify_all();
  }

private:
  static constexpr uint32_t WRITER = 0x80000000u;
  std::atomic<uint32_t> state{0};
};

struct SharedNameLock
{
  explicit SharedNameLock(NameRwLock &l) : lk(l) { lk.lockShared(); }
  ~SharedNameLock() { lk.unlockShared(); }
  SharedNameLock(const SharedNameLock &) = delete;
  SharedNameLock &operator=(const SharedNameLock &) = delete;
  NameRwLock &lk;
};
struct ExclusiveNameLock
{
  explicit ExclusiveNameLock(NameRwLock &l) : lk(l) { lk.lock(); }
  ~ExclusiveNameLock() { lk.unlock(); }
  ExclusiveNameLock(const ExclusiveNameLock &) = delete;
  ExclusiveNameLock &operator=(const ExclusiveNameLock &) = delete;
  NameRwLock &lk;
};
} // namespace texmgr
