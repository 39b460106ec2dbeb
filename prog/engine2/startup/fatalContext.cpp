// Per-thread stack of context lines that fatal messages carry.
#include <debug/vx_fatal.h>
#include <osApiWrappers/vx_outBufCursor.h>
#include <osApiWrappers/vx_threadTls.h>

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

namespace
{
// Stores short text lines per thread and copies them into a fatal message. A push also installs
// append_fatal_context as the appender, which run_fatal_path calls on the failing thread, so the
// message shows that thread's lines. Depth and text live in separate thread-local places, while
// the depth limit is shared by all threads.
constexpr int MAX_ENTRIES = 16;
constexpr int ENTRY_SIZE = 256;

int64_t depth_offset = -1;
thread_local int32_t fallback_depth;
pthread_key_t buffer_key;
pthread_once_t buffer_key_once = PTHREAD_ONCE_INIT;
int max_depth = MAX_ENTRIES;

// Created on first use too, so a context pushed from an earlier static constructor works.
void create_buffer_key() { pthread_key_create(&buffer_key, free); }
// The key's destructor is free, so a thread's buffer goes away when the thread exits.
pthread_key_t context_buffer_key()
{
  pthread_once(&buffer_key_once, create_buffer_key);
  return buffer_key;
}

void init_fatal_context()
{
  alloc_tls_slot(&depth_offset, sizeof(int32_t));
  context_buffer_key();
}
struct FatalContextInit
{
  FatalContextInit() { init_fatal_context(); }
} fatal_context_init;

int32_t &depth()
{
  if (int32_t *d = get_tls_slot<int32_t>(depth_offset))
    return *d;
  return fallback_depth;
}

char *entries(bool create)
{
  char *b = (char *)pthread_getspecific(context_buffer_key());
  if (!b && create)
  {
    b = (char *)calloc(MAX_ENTRIES, ENTRY_SIZE);
    if (b)
      pthread_setspecific(context_buffer_key(), b);
  }
  return b;
}

void put(OutBufCursor &c, const char *text) { out_buf_append(c, text, int(strlen(text))); }
} // namespace

void push_fatal_context(const char *text)
{
  int32_t &d = depth();
  if (d >= max_depth)
    return;
  char *b = entries(true);
  if (!b)
    return;
  // With d = 2 the line starts at byte 512; text beyond 255 characters is cut.
  char *e = b + d * ENTRY_SIZE;
  strncpy(e, text ? text : "", ENTRY_SIZE - 1);
  e[ENTRY_SIZE - 1] = 0;
  d++;
  fatal_context_appender = append_fatal_context;
}

void pop_fatal_context()
{
  int32_t &d = depth();
  if (d > 0)
    d--;
}

int set_fatal_context_max_depth(int n)
{
  // 20 becomes 16 and -3 becomes 0. Lowering the limit keeps lines already pushed and only stops
  // new ones.
  max_depth = n < 0 ? 0 : (n > MAX_ENTRIES ? MAX_ENTRIES : n);
  return max_depth;
}

int append_fatal_context(char *buffer, int size, bool inline_text)
{
  int d = depth();
  // Does not create the buffer, so the fatal path allocates nothing here.
  const char *b = entries(false);
  if (d <= 0 || !b || !buffer || size <= 0)
    return 0;
  OutBufCursor c{buffer, size};
  *buffer = 0;
  put(c, inline_text ? ", context:\n" : "\n---fatal context---\n");
  put(c, b);
  for (int i = 1; i < d; i++)
  {
    put(c, "\n");
    put(c, b + i * ENTRY_SIZE);
  }
  if (!inline_text)
    put(c, "\n~~~~~~~~~~~~~~~~~~~\n");
  return int(c.pos - buffer);
}
