#pragma once
// Frame memory: a bump allocator over one static 10 MiB arena for short-lived main-thread
// data. Only the most recent block can be freed; reset_frame_mem drops all of them at once.
// Requests that don't fit go to default_allocator, and so do blocks outside the arena.
#include <memory/vx_memBase.h>

inline constexpr size_t FRAME_MEM_ARENA_SIZE = 0xA00000;

class FrameMemAlloc : public IMemAlloc
{
public:
  // The one instance works on the static arena (constant initialised: usable at any time).
  constexpr explicit FrameMemAlloc(char *arena_start) : top(arena_start) {}
  void destroy() override {}
  bool isExhausted() override;
  size_t getSize(void *p) override;
  void *alloc(size_t sz) override;
  void *tryAlloc(size_t sz) override;
  void *allocAligned(size_t sz, size_t alignment, void **out_base) override;
  void shrinkInPlace(void *p, size_t sz) override;
  bool resizeInPlace(void *p, size_t sz) override;
  void *realloc(void *p, size_t sz) override;
  void free(void *p) override;

  // Drops every block (top back to the arena start).
  void reset();
  char *getTop() const { return top; }
  char *getLast() const { return last; }
  static char *arenaBegin();
  static char *arenaEnd();
  static bool inArena(const void *p);

private:
  char *top;            // first free byte
  char *last = nullptr; // start of the most recent block
};

// Forwards to the frame allocator's rules on the main thread for arena blocks, else to
// default_allocator. Nothing in the system allocates through it; kept for callers that do.
class FrameMemProxy : public IMemAlloc
{
public:
  void destroy() override {}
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

extern IMemAlloc *frame_mem_proxy;

// The frame allocator on the main thread, default_allocator on any other thread.
IMemAlloc *get_frame_mem_allocator();
// Main thread only (ignored elsewhere): every frame block is dropped at once.
void reset_frame_mem();
