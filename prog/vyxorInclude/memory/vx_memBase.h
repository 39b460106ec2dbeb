#pragma once
// The engine's allocator interface and the global allocators every subsystem shares.
// All of them are usable from the first instruction of the process (they are constant
// initialised), so static constructors may allocate freely.
#include <stddef.h>
#include <stdint.h>

// Ten operations in this slot order. No virtual destructor: allocators are released with
// destroy(), never with delete.
class IMemAlloc
{
public:
  virtual void destroy() = 0;
  virtual bool isExhausted() = 0;
  // Usable size of a block, 0 for null.
  virtual size_t getSize(void *p) = 0;
  // Never returns null: a failure goes to the fatal path.
  virtual void *alloc(size_t sz) = 0;
  virtual void *tryAlloc(size_t sz) = 0;
  // Returns the aligned block; *out_base receives the address to pass to free().
  virtual void *allocAligned(size_t sz, size_t alignment, void **out_base) = 0;
  virtual void shrinkInPlace(void *p, size_t sz) = 0;
  // True when the block can hold sz bytes where it is.
  virtual bool resizeInPlace(void *p, size_t sz) = 0;
  virtual void *realloc(void *p, size_t sz) = 0;
  virtual void free(void *p) = 0;

protected:
  ~IMemAlloc() = default;
};

// The system allocator with live-block counting; all instances share the counters.
class StdDlmallocAllocator : public IMemAlloc
{
public:
  constexpr StdDlmallocAllocator() = default;
  void destroy() override;
  bool isExhausted() override;
  size_t getSize(void *p) override;
  void *alloc(size_t sz) override;
  void *tryAlloc(size_t sz) override;
  void *allocAligned(size_t sz, size_t alignment, void **out_base) override;
  void shrinkInPlace(void *p, size_t sz) override;
  bool resizeInPlace(void *p, size_t sz) override;
  void *realloc(void *p, size_t sz) override;
  void free(void *p) override;
};

extern IMemAlloc *default_allocator;    // global new/delete, streams, most containers
extern IMemAlloc *secondary_allocator;  // DataBlock default, registries, localization
extern IMemAlloc *general_allocator;    // name maps, delayed actions, render and shaders
extern IMemAlloc *string_allocator;     // String and copied texts
extern IMemAlloc *gui_allocator;        // GUI scene objects
extern IMemAlloc *mem_stream_allocator; // memory streams
extern IMemAlloc *script_allocator;     // script-machine blocks its pools do not serve

// Sets up the instances and globals once; later calls do nothing. The globals are already
// valid before it runs, so calling it is never required.
void init_default_allocators();

// Plain allocation functions over default_allocator (for libraries taking callbacks).
void *memalloc_default(size_t sz);
void memfree_default(void *p);
void *mem_realloc_default(void *p, size_t sz);
void *mem_calloc_default(size_t count, size_t sz);
// Only alignments up to 4096, whose blocks memfree_default can free.
void *mem_memalign_default(size_t alignment, size_t sz);

// Frees a block of the global operator new (uncounts it, then the system free); what the
// deleting destructors of DObject classes call.
void free_counted(void *p);

// A copy of text with its terminator from allocator's alloc; null gives null.
char *str_dup(const char *text, IMemAlloc *allocator);

// Stores count copies of a 32-bit value.
void fill_dwords(void *buffer, uint32_t value, size_t count);

// Shared destructor bodies of objects whose first field owns a block: the first frees it
// with operator delete[], the second through string_allocator. The holder is not changed.
void delete_owned_ptr(void *holder);
void release_string_ptr(void *holder);

// Live blocks and bytes (16-byte units) of the counting allocator. with_crt adds the
// system-library counters (always zero here).
int get_mem_ptr_count(bool with_crt = false);
int64_t get_mem_bytes(bool with_crt = false);
// Writes "--- Mem stats ---\n" and "%dK in %d ptrs (CRT: %dK in %d)\n"; returns buffer.
char *dump_mem_stats(char *buffer, int size);

// Kept for callers of the debug build; they do nothing.
void mem_debug_init();
void mem_debug_check();
void mem_debug_mark(int mark);
