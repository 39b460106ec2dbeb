#pragma once
// RingQueue: a fixed ring of a power-of-two number of slots that any number of threads push to
// and pop from without a mutex. It holds one entry less than its slots.
//
// The write counter counts pushes in bits 1-31; bit 0 is the writer bit, held by the one
// producer filling a slot. The read counter is twice the number of pops. A consumer claims an
// entry by moving the read counter past it, then moves the entry out and marks the slot free;
// a producer that reaches a slot whose entry is still being moved out waits for it, so a slot
// is never refilled while a consumer reads it. Waits sleep on the counters (no polling).
#include <debug/vx_log.h>
#include <memory/vx_memBase.h>

#include <atomic>
#include <new>
#include <stdint.h>
#include <utility>

template <typename T>
class RingQueue
{
public:
  RingQueue() = default;
  RingQueue(const RingQueue &) = delete;
  RingQueue &operator=(const RingQueue &) = delete;
  ~RingQueue() { reset(0); }

  // n slots (a power of two; 0 frees the storage) in the free state, dropping what they held.
  // Only while no other thread uses the ring; the counters keep their values.
  void reset(uint32_t n)
  {
    for (uint32_t i = 0; i < capacity; i++)
      slots[i].~Slot();
    default_allocator->free(slots);
    slots = nullptr;
    capacity = n;
    mask = n ? n - 1 : 0;
    if (n)
    {
      slots = (Slot *)default_allocator->alloc(sizeof(Slot) * n);
      for (uint32_t i = 0; i < n; i++)
        new (&slots[i]) Slot();
    }
  }

  uint32_t slotCount() const { return capacity; }
  // Entries in the ring now (a snapshot).
  uint32_t size() const { return ((writeCounter.load() >> 1) - (readCounter.load() >> 1)); }

  // Returns once the entry is in the ring. When the ring is full, the first wait runs
  // on_full(arg) (when given) and logs "queue is full!", then sleeps until a pop.
  void push(T entry, void (*on_full)(void *) = nullptr, void *arg = nullptr)
  {
    bool waited = false;
    for (;;)
    {
      uint32_t w = writeCounter.load(std::memory_order_acquire);
      if (w & 1)
      {
        writeCounter.wait(w, std::memory_order_acquire); // another producer is filling
        continue;
      }
      uint32_t r = readCounter.load(std::memory_order_acquire);
      if ((((w >> 1) + 1) & mask) == ((r >> 1) & mask))
      {
        if (!waited)
        {
          waited = true;
          if (on_full)
            on_full(arg);
          logmessage(LOGLEVEL_DEBUG, "queue is full!");
          continue; // the action may have made room
        }
        readCounter.wait(r, std::memory_order_acquire);
        continue;
      }
      if (!writeCounter.compare_exchange_weak(w, w | 1, std::memory_order_acquire))
        continue;
      Slot &s = slots[(w >> 1) & mask];
      // The consumer that claimed this slot's last entry may still be moving it out.
      for (uint8_t st = s.full.load(std::memory_order_acquire); st; st = s.full.load(std::memory_order_acquire))
        s.full.wait(st, std::memory_order_acquire);
      s.value = std::move(entry);
      s.full.store(1, std::memory_order_release);
      writeCounter.fetch_add(1, std::memory_order_release); // clears the writer bit, advances
      writeCounter.notify_all();
      return;
    }
  }

  // The oldest entry, or a default T when the ring is empty.
  T pop()
  {
    for (;;)
    {
      uint32_t r = readCounter.load(std::memory_order_acquire);
      uint32_t w = writeCounter.load(std::memory_order_acquire);
      if (((r >> 1) & mask) == ((w >> 1) & mask))
        return T();
      if (!readCounter.compare_exchange_weak(r, r + 2, std::memory_order_acq_rel))
        continue; // another consumer took it
      readCounter.notify_all();
      Slot &s = slots[(r >> 1) & mask];
      T out = std::move(s.value);
      s.value = T();
      s.full.store(0, std::memory_order_release);
      s.full.notify_all();
      return out;
    }
  }

private:
  struct Slot
  {
    T value{};
    std::atomic<uint8_t> full{0};
  };

  alignas(128) std::atomic<uint32_t> writeCounter{0};
  alignas(128) std::atomic<uint32_t> readCounter{0};
  alignas(128) Slot *slots = nullptr;
  uint32_t capacity = 0;
  uint32_t mask = 0;
};
