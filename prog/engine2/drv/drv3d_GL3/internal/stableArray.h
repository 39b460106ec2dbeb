#pragma once
// A growable array whose elements never move and whose index structure never reallocates:
// chunks of CHUNK elements, made once and kept. One thread at a time appends (under the
// owner's lock); any thread may read an element below size() without a lock.
#include <debug/vx_fatal.h>

#include <atomic>
#include <stddef.h>

namespace drv3d_gl
{
template <typename T, size_t CHUNK = 1024, size_t MAX_CHUNKS = 1024>
class StableArray
{
public:
  StableArray() = default;
  StableArray(const StableArray &) = delete;
  StableArray &operator=(const StableArray &) = delete;
  ~StableArray()
  {
    for (std::atomic<T *> &c : chunks)
      delete[] c.load(std::memory_order_relaxed);
  }

  size_t size() const { return count.load(std::memory_order_acquire); }
  bool empty() const { return size() == 0; }
  T &operator[](size_t i) { return chunks[i / CHUNK].load(std::memory_order_acquire)[i % CHUNK]; }
  const T &operator[](size_t i) const { return chunks[i / CHUNK].load(std::memory_order_acquire)[i % CHUNK]; }

  // A value-initialised element at the end.
  T &emplace_back()
  {
    size_t n = count.load(std::memory_order_relaxed);
    if (n >= CHUNK * MAX_CHUNKS)
      VX_FATAL("driver table full (%d records)", int(n));
    std::atomic<T *> &c = chunks[n / CHUNK];
    if (!c.load(std::memory_order_relaxed))
      c.store(new T[CHUNK](), std::memory_order_release);
    T &e = c.load(std::memory_order_relaxed)[n % CHUNK];
    e = T{};
    count.store(n + 1, std::memory_order_release);
    return e;
  }
  void push_back(const T &v) { emplace_back() = v; }
  // Forgets the elements; the chunks stay for the next ones.
  void clear() { count.store(0, std::memory_order_release); }

private:
  std::atomic<T *> chunks[MAX_CHUNKS] = {};
  std::atomic<size_t> count{0};
};
} // namespace drv3d_gl
