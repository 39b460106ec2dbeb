// The pool the profiler's event nodes come from: 800-byte slots (on cache-line boundaries) in
// pages, under one lock. A
// free slot comes from the first page that has one (that page moves to the front); a full
// pool gets a page of twice the largest page's slots (256 first, at most 32768); a page whose
// last used slot comes back is freed.
#include "internal/profilerNodePool.h"

#include <stdint.h>

#include <mutex>
#include <new>
#include <stdlib.h>

namespace profiler
{
namespace
{
struct Page
{
  Page *next;
  void *freeList;
  int slots, used;
  char *base;
  bool owns(void *p) const { return (char *)p >= base && (char *)p < base + size_t(slots) * NODE_SLOT_STRIDE; }
};

struct Pool
{
  std::mutex mutex;
  Page *pages = nullptr;
  int largest = 0;
  int pageCount = 0;
};
Pool &pool()
{
  static Pool &p = *new Pool; // never destroyed: nodes may be given back at exit
  return p;
}

Page *new_page(int slots)
{
  // The page header takes the first cache line; the slots follow on line boundaries.
  static_assert(sizeof(Page) <= 64);
  size_t bytes = 64 + size_t(slots) * NODE_SLOT_STRIDE;
  void *mem = aligned_alloc(64, bytes);
  if (!mem)
    return nullptr;
  Page *pg = new (mem) Page{nullptr, nullptr, slots, 0, (char *)mem + 64};
  // Thread the free list through the slots, first slot first.
  for (int i = slots - 1; i >= 0; i--)
  {
    void *slot = pg->base + size_t(i) * NODE_SLOT_STRIDE;
    *(void **)slot = pg->freeList;
    pg->freeList = slot;
  }
  return pg;
}
} // namespace

void *node_alloc()
{
  Pool &p = pool();
  std::lock_guard<std::mutex> g(p.mutex);
  Page *prev = nullptr, *pg = p.pages;
  while (pg && !pg->freeList)
    prev = pg, pg = pg->next;
  if (!pg)
  {
    int slots = p.largest ? p.largest * 2 : 256;
    if (slots > 32768)
      slots = 32768;
    pg = new_page(slots);
    if (!pg)
      return nullptr;
    if (slots > p.largest)
      p.largest = slots;
    pg->next = p.pages;
    p.pages = pg;
    p.pageCount++;
  }
  else if (prev)
  {
    prev->next = pg->next;
    pg->next = p.pages;
    p.pages = pg;
  }
  void *slot = pg->freeList;
  pg->freeList = *(void **)slot;
  pg->used++;
  return slot;
}

void node_free(void *slot)
{
  if (!slot)
    return;
  Pool &p = pool();
  std::lock_guard<std::mutex> g(p.mutex);
  Page *prev = nullptr, *pg = p.pages;
  while (pg && !pg->owns(slot))
    prev = pg, pg = pg->next;
  if (!pg)
    return;
  *(void **)slot = pg->freeList;
  pg->freeList = slot;
  if (--pg->used == 0)
  {
    (prev ? prev->next : p.pages) = pg->next;
    p.pageCount--;
    if (pg->slots == p.largest)
    {
      p.largest = 0;
      for (Page *q = p.pages; q; q = q->next)
        if (q->slots > p.largest)
          p.largest = q->slots;
    }
    pg->~Page();
    free(pg);
  }
}

NodePoolStats node_pool_stats()
{
  Pool &p = pool();
  std::lock_guard<std::mutex> g(p.mutex);
  NodePoolStats s{p.pageCount, 0, 0};
  for (Page *q = p.pages; q; q = q->next)
    s.slots += q->slots, s.used += q->used;
  return s;
}
} // namespace profiler
