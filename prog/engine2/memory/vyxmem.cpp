// The counting system allocator, the global allocator instances and the global operator
// new/delete. The operators live in this object file on purpose: every program that uses
// any allocator pulls this file in, and with it the replacement operators.
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_linuxLayer.h>
#include <debug/vx_fatal.h>
#include <util/vx_safeArg.h>
#include <atomic>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{
constexpr const char *VYXMEM_SRC = "../../../../prog/engine2/memory/vyxmem";

std::atomic<int> live_ptrs{0};
std::atomic<int> live_units{0}; // 16-byte units

inline int units_of(void *p) { return (int)((vxos::malloc_size(p) + 15) / 16); }

inline void count_block(void *p)
{
  live_ptrs.fetch_add(1, std::memory_order_relaxed);
  live_units.fetch_add(units_of(p), std::memory_order_relaxed);
}

inline void uncount_block(void *p)
{
  live_ptrs.fetch_sub(1, std::memory_order_relaxed);
  live_units.fetch_sub(units_of(p), std::memory_order_relaxed);
}

[[noreturn]] void fatal_no_memory(size_t sz)
{
  SafeFmtArg a[] = {SafeFmtArg((unsigned long long)sz)};
  fatal_error_at(VYXMEM_SRC, 757, true, "Not enough memory to alloc %llu bytes", a, 1);
}

inline void *counted_malloc(size_t sz)
{
  void *p = malloc(sz);
  if (p)
    count_block(p);
  return p;
}

inline void counted_free(void *p)
{
  if (!p)
    return;
  uncount_block(p);
  ::free(p);
}

// Constant-initialised, so valid before any static constructor of any translation unit.
// The eighth instance is kept as a spare and serves nothing.
StdDlmallocAllocator instances[8];
bool allocators_inited = false;
} // namespace

// Every program linking the kernel is made to reference this symbol (link option of the
// memory library), so this object file and its operators are in every link, even where a
// sanitizer runtime already satisfies operator new.
extern "C" void vx_memory_link_anchor() {}

IMemAlloc *default_allocator = &instances[0];
IMemAlloc *secondary_allocator = &instances[1];
IMemAlloc *general_allocator = &instances[2];
IMemAlloc *string_allocator = &instances[3];
IMemAlloc *gui_allocator = &instances[4];
IMemAlloc *mem_stream_allocator = &instances[5];
IMemAlloc *script_allocator = &instances[6];

void init_default_allocators()
{
  if (allocators_inited)
    return;
  allocators_inited = true;
  vxos::configure_system_heap();
  default_allocator = &instances[0];
  secondary_allocator = &instances[1];
  general_allocator = &instances[2];
  string_allocator = &instances[3];
  gui_allocator = &instances[4];
  mem_stream_allocator = &instances[5];
  script_allocator = &instances[6];
}

namespace
{
struct MemStaticInit
{
  MemStaticInit() { init_default_allocators(); }
} mem_static_init;
} // namespace

void StdDlmallocAllocator::destroy() { free_counted(this); }
bool StdDlmallocAllocator::isExhausted() { return false; }
size_t StdDlmallocAllocator::getSize(void *p) { return p ? vxos::malloc_size(p) : 0; }

void *StdDlmallocAllocator::alloc(size_t sz)
{
  void *p = counted_malloc(sz);
  if (!p)
    fatal_no_memory(sz);
  return p;
}

void *StdDlmallocAllocator::tryAlloc(size_t sz) { return counted_malloc(sz); }

void *StdDlmallocAllocator::allocAligned(size_t sz, size_t alignment, void **out_base)
{
  void *p = nullptr;
  if (alignment == 0 || (alignment > 16 && alignment <= 4096))
    p = valloc(sz);
  else if (alignment <= 16)
    p = malloc(sz);
  if (p)
  {
    count_block(p);
    if (out_base)
      *out_base = p;
    return p;
  }
  size_t a = alignment ? alignment : 4096;
  size_t padded;
  // a size whose padding wraps must fail, not hand out a small block
  if (__builtin_add_overflow(sz, a - 1, &padded))
    fatal_no_memory(SIZE_MAX);
  char *block = (char *)alloc(padded);
  if (out_base)
    *out_base = block;
  uintptr_t addr = (uintptr_t)block;
  // works for any alignment, not only powers of two
  uintptr_t aligned = (addr + a - 1) / a * a;
  return (void *)aligned;
}

// The system allocator cannot promise to shrink without moving; keeping the block as it is
// satisfies the contract (the address stays valid) and keeps the counters exact.
void StdDlmallocAllocator::shrinkInPlace(void *, size_t) {}

bool StdDlmallocAllocator::resizeInPlace(void *p, size_t sz) { return p && vxos::malloc_size(p) >= sz; }

void *StdDlmallocAllocator::realloc(void *p, size_t sz)
{
  if (p)
    uncount_block(p);
  void *np = ::realloc(p, sz);
  if (np)
  {
    count_block(np);
    return np;
  }
  if (sz == 0)
    return nullptr;
  SafeFmtArg a[] = {SafeFmtArg(p), SafeFmtArg((unsigned long long)sz)};
  fatal_error_at(VYXMEM_SRC, 850, true, "Not enough memory in realloc(%p,%llu) call", a, 2);
}

void StdDlmallocAllocator::free(void *p) { counted_free(p); }

void free_counted(void *p) { counted_free(p); }

// Global operators: blocks always come from the system allocator, so delete bypasses the
// virtual free and uncounts directly.
void *operator new(size_t sz) { return default_allocator->alloc(sz); }
void *operator new[](size_t sz) { return default_allocator->alloc(sz); }
void *operator new(size_t sz, const std::nothrow_t &) noexcept { return default_allocator->tryAlloc(sz); }
void *operator new[](size_t sz, const std::nothrow_t &) noexcept { return default_allocator->tryAlloc(sz); }
void operator delete(void *p) noexcept { counted_free(p); }
void operator delete[](void *p) noexcept { counted_free(p); }
void operator delete(void *p, size_t) noexcept { counted_free(p); }
void operator delete[](void *p, size_t) noexcept { counted_free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { counted_free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { counted_free(p); }

// Over-aligned types: the system's aligned blocks can be freed with free().
static void *counted_aligned(size_t sz, std::align_val_t al, bool may_fail)
{
  size_t a = (size_t)al < sizeof(void *) ? sizeof(void *) : (size_t)al;
  void *p = nullptr;
  if (posix_memalign(&p, a, sz ? sz : 1) != 0)
    p = nullptr;
  if (p)
    count_block(p);
  else if (!may_fail)
    fatal_no_memory(sz);
  return p;
}
void *operator new(size_t sz, std::align_val_t al) { return counted_aligned(sz, al, false); }
void *operator new[](size_t sz, std::align_val_t al) { return counted_aligned(sz, al, false); }
void *operator new(size_t sz, std::align_val_t al, const std::nothrow_t &) noexcept { return counted_aligned(sz, al, true); }
void *operator new[](size_t sz, std::align_val_t al, const std::nothrow_t &) noexcept
{
  return counted_aligned(sz, al, true);
}
void operator delete(void *p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { counted_free(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { counted_free(p); }

void *memalloc_default(size_t sz) { return default_allocator->alloc(sz); }
void memfree_default(void *p) { default_allocator->free(p); }
void *mem_realloc_default(void *p, size_t sz) { return default_allocator->realloc(p, sz); }

void *mem_calloc_default(size_t count, size_t sz)
{
  size_t total;
  // an overflowing product must not turn into a small block
  if (__builtin_mul_overflow(count, sz, &total))
    fatal_no_memory(SIZE_MAX);
  void *p = default_allocator->alloc(total);
  memset(p, 0, total);
  return p;
}

void *mem_memalign_default(size_t alignment, size_t sz)
{
  void *base = nullptr;
  return default_allocator->allocAligned(sz, alignment, &base);
}

char *str_dup(const char *text, IMemAlloc *allocator)
{
  if (!text)
    return nullptr;
  size_t n = strlen(text) + 1;
  char *p = (char *)allocator->alloc(n);
  memcpy(p, text, n);
  return p;
}

void fill_dwords(void *buffer, uint32_t value, size_t count)
{
  if (value == 0)
  {
    memset(buffer, 0, count * 4);
    return;
  }
  uint32_t *d = (uint32_t *)buffer;
  for (size_t i = 0; i < count; i++)
    memcpy(d + i, &value, 4); // buffer may be unaligned
}

void delete_owned_ptr(void *holder)
{
  char *p = *(char **)holder;
  if (p)
    delete[] p;
}

void release_string_ptr(void *holder)
{
  void *p = *(void **)holder;
  if (p)
    string_allocator->free(p);
}

int get_mem_ptr_count(bool) { return live_ptrs.load(std::memory_order_relaxed); }
int64_t get_mem_bytes(bool) { return (int64_t)live_units.load(std::memory_order_relaxed) * 16; }

char *dump_mem_stats(char *buffer, int size)
{
  if (!buffer || size <= 0)
    return buffer;
  int n = snprintf(buffer, size, "--- Mem stats ---\n");
  if (n >= 0 && n < size)
    snprintf(buffer + n, size - n, "%dK in %d ptrs (CRT: %dK in %d)\n", live_units.load() / 64, live_ptrs.load(), 0, 0);
  return buffer;
}

void mem_debug_init() {}
void mem_debug_check() {}
void mem_debug_mark(int) {}
