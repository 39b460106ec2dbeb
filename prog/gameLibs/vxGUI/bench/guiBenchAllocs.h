#pragma once
// An engine allocator's stand-in for the GUI benchmarks that count allocations: it counts the
// blocks asked of it and hands every call to the allocator it stands in for (next).
#include <memory/vx_memBase.h>

#include <atomic>

namespace guibench
{
class CountingAlloc final : public IMemAlloc
{
public:
  explicit CountingAlloc(IMemAlloc *to = nullptr) : next(to) {}
  void destroy() override {}
  bool isExhausted() override { return next->isExhausted(); }
  size_t getSize(void *p) override { return next->getSize(p); }
  void *alloc(size_t sz) override { return count++, next->alloc(sz); }
  void *tryAlloc(size_t sz) override { return count++, next->tryAlloc(sz); }
  void *allocAligned(size_t sz, size_t a, void **base) override { return count++, next->allocAligned(sz, a, base); }
  void shrinkInPlace(void *p, size_t sz) override { next->shrinkInPlace(p, sz); }
  bool resizeInPlace(void *p, size_t sz) override { return next->resizeInPlace(p, sz); }
  void *realloc(void *p, size_t sz) override { return count++, next->realloc(p, sz); }
  void free(void *p) override { next->free(p); }
  IMemAlloc *next;
  std::atomic<long> count{0};
};
} // namespace guibench
