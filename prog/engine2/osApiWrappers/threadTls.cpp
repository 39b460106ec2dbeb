// Per-thread block of TLS_BLOCK_SIZE bytes behind one process-wide key; slots are fixed
// offsets reserved once per process.
#include <osApiWrappers/vx_threadTls.h>
#include <debug/vx_log.h>
#include <pthread.h>
#include <stdlib.h>

namespace
{
pthread_key_t block_key;
pthread_once_t key_once = PTHREAD_ONCE_INIT;
int used_bytes = 0;
int slot_count = 0;

// The C library's free releases a thread's block when the thread ends.
void create_key() { pthread_key_create(&block_key, free); }

int align_for(int size)
{
  if (size >= 16)
    return 16;
  if (size >= 8)
    return 8;
  if (size >= 4)
    return 4;
  if (size >= 2)
    return 2;
  return 1;
}
} // namespace

void alloc_tls_slot(int64_t *out_offset, int size)
{
  pthread_once(&key_once, create_key);
  int a = align_for(size);
  int start = (used_bytes + a - 1) / a * a;
  int end = start + (size < 2 ? 1 : size);
  if (size < 0 || size > TLS_BLOCK_SIZE || end > TLS_BLOCK_SIZE)
  {
    *out_offset = -1;
    logerr("no more TLS space, %d bytes total used for %d keys", TLS_BLOCK_SIZE, slot_count);
    return;
  }
  // A refused reservation leaves the end where it was, so its alignment wastes nothing.
  *out_offset = start;
  used_bytes = end;
  slot_count++;
}

void *get_tls_slot_ptr(int64_t offset)
{
  if (uint64_t(offset) >= uint64_t(TLS_BLOCK_SIZE))
    return nullptr;
  pthread_once(&key_once, create_key);
  void *block = pthread_getspecific(block_key);
  if (!block)
  {
    // Without memory for the block the slot is reported as missing (null).
    block = calloc(1, TLS_BLOCK_SIZE);
    if (!block)
      return nullptr;
    pthread_setspecific(block_key, block);
  }
  return static_cast<char *>(block) + offset;
}
