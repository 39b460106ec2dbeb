#pragma once
// The locked pool of the profiler's 800-byte event slots.
#include "internal/profilerTypes.h"

namespace profiler
{
// Null when no memory is left.
void *node_alloc();
void node_free(void *slot);

struct NodePoolStats
{
  int pages, slots, used;
};
NodePoolStats node_pool_stats();
} // namespace profiler
