#pragma once
// Per-thread block of TLS_BLOCK_SIZE zero-filled bytes. Modules reserve fixed slots in it
// once per process (from static initialisers, before other threads run); every thread then
// has its own zero-initialised copy of every slot.
#include <stdint.h>

constexpr int TLS_BLOCK_SIZE = 1024;

// Reserves size bytes (aligned to the size class); the offset is -1 and an error is logged
// when the block is full.
void alloc_tls_slot(int64_t *out_offset, int size);
// The calling thread's slot, or null for an offset that is not inside the block (e.g. -1).
void *get_tls_slot_ptr(int64_t offset);

template <typename T>
inline T *get_tls_slot(int64_t offset)
{
  return static_cast<T *>(get_tls_slot_ptr(offset));
}
