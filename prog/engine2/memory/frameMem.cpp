// The frame allocator: a bump pointer over a static arena, with default_allocator behind it
// for requests that don't fit and for blocks that came from there.
#include <memory/vx_frameMem.h>
#include <osApiWrappers/vx_miscApi.h>
#include <string.h>

namespace
{
alignas(16) char arena[FRAME_MEM_ARENA_SIZE];
constexpr size_t MAX_ROUNDED = FRAME_MEM_ARENA_SIZE + 16;

// The 16-byte rounded size of a request of n bytes (at least 16); requests larger than the
// arena all map to one size that never fits, so the arithmetic cannot wrap.
inline size_t rounded(size_t n)
{
  if (n > FRAME_MEM_ARENA_SIZE)
    return MAX_ROUNDED;
  return n ? (n + 15) & ~size_t(15) : 16;
}

FrameMemAlloc frame_mem(arena);
FrameMemProxy frame_proxy_instance;
} // namespace

IMemAlloc *frame_mem_proxy = &frame_proxy_instance;

char *FrameMemAlloc::arenaBegin() { return arena; }
char *FrameMemAlloc::arenaEnd() { return arena + FRAME_MEM_ARENA_SIZE; }
bool FrameMemAlloc::inArena(const void *p) { return p >= (const void *)arena && p < (const void *)arenaEnd(); }

bool FrameMemAlloc::isExhausted() { return top >= arenaEnd(); }

size_t FrameMemAlloc::getSize(void *p)
{
  if (!p)
    return 0;
  if (!inArena(p))
    return default_allocator->getSize(p);
  return p == last ? size_t(top - (char *)p) : 0;
}

void *FrameMemAlloc::alloc(size_t sz)
{
  size_t r = rounded(sz);
  if (r <= size_t(arenaEnd() - top))
  {
    last = top;
    top += r;
    return last;
  }
  return default_allocator->alloc(sz);
}

void *FrameMemAlloc::tryAlloc(size_t sz)
{
  size_t r = rounded(sz);
  if (r < size_t(arenaEnd() - top))
  {
    last = top;
    top += r;
    return last;
  }
  return default_allocator->tryAlloc(sz);
}

void *FrameMemAlloc::allocAligned(size_t sz, size_t alignment, void **out_base)
{
  size_t a = alignment > 16 ? alignment : 16;
  uintptr_t t = (uintptr_t)top, e = (uintptr_t)arenaEnd();
  if (a <= FRAME_MEM_ARENA_SIZE)
  {
    uintptr_t start = (t + a - 1) / a * a;
    size_t r = rounded(sz);
    if (start < e && r < e - start)
    {
      char *p = (char *)start;
      if (out_base)
        *out_base = p;
      last = p;
      top = p + r;
      return p;
    }
  }
  return default_allocator->allocAligned(sz, a, out_base);
}

void FrameMemAlloc::shrinkInPlace(void *p, size_t sz)
{
  if (p && !inArena(p))
    default_allocator->shrinkInPlace(p, sz);
}

bool FrameMemAlloc::resizeInPlace(void *p, size_t sz)
{
  if (!p || inArena(p))
    return false;
  return default_allocator->resizeInPlace(p, sz);
}

void *FrameMemAlloc::realloc(void *p, size_t sz)
{
  if (p && !inArena(p))
    return default_allocator->realloc(p, sz);
  char *cp = (char *)p;
  size_t r = rounded(sz);
  if (cp && cp == last)
  {
    if (r <= size_t(top - cp))
      return p;
    if (r <= size_t(arenaEnd() - cp))
    {
      top = cp + r;
      return p;
    }
  }
  void *q = alloc(sz);
  if (cp && q)
  {
    // an older arena block's size is unknown: keep what the arena holds after it; the new
    // block may overlap that range, hence memmove
    size_t n = size_t(arenaEnd() - cp);
    memmove(q, cp, sz < n ? sz : n);
  }
  return q;
}

void FrameMemAlloc::free(void *p)
{
  if (!p)
    return;
  if (!inArena(p))
    return default_allocator->free(p);
  if (p == last)
  {
    top = last;
    last = nullptr;
  }
}

void FrameMemAlloc::reset()
{
  top = arena;
  last = nullptr;
}

IMemAlloc *get_frame_mem_allocator() { return is_main_thread() ? (IMemAlloc *)&frame_mem : default_allocator; }

void reset_frame_mem()
{
  if (is_main_thread())
    frame_mem.reset();
}

// The proxy: the frame rules only on the main thread and only for null or arena blocks.
namespace
{
inline bool use_frame(const void *p) { return (!p || FrameMemAlloc::inArena(p)) && is_main_thread(); }
} // namespace

bool FrameMemProxy::isExhausted() { return is_main_thread() ? frame_mem.isExhausted() : default_allocator->isExhausted(); }
size_t FrameMemProxy::getSize(void *p) { return use_frame(p) ? frame_mem.getSize(p) : default_allocator->getSize(p); }
void *FrameMemProxy::alloc(size_t sz) { return use_frame(nullptr) ? frame_mem.alloc(sz) : default_allocator->alloc(sz); }
void *FrameMemProxy::tryAlloc(size_t sz)
{
  return use_frame(nullptr) ? frame_mem.tryAlloc(sz) : default_allocator->tryAlloc(sz);
}
void *FrameMemProxy::allocAligned(size_t sz, size_t alignment, void **out_base)
{
  return use_frame(nullptr) ? frame_mem.allocAligned(sz, alignment, out_base)
                            : default_allocator->allocAligned(sz, alignment, out_base);
}
void FrameMemProxy::shrinkInPlace(void *p, size_t sz)
{
  if (use_frame(p))
    frame_mem.shrinkInPlace(p, sz);
  else
    default_allocator->shrinkInPlace(p, sz);
}
bool FrameMemProxy::resizeInPlace(void *p, size_t sz)
{
  return use_frame(p) ? frame_mem.resizeInPlace(p, sz) : default_allocator->resizeInPlace(p, sz);
}
void *FrameMemProxy::realloc(void *p, size_t sz)
{
  return use_frame(p) ? frame_mem.realloc(p, sz) : default_allocator->realloc(p, sz);
}
void FrameMemProxy::free(void *p)
{
  if (use_frame(p))
    frame_mem.free(p);
  else
    default_allocator->free(p);
}
