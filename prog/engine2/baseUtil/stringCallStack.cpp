// String holding a formatted call stack (kept apart so that String users don't pull in the
// call-stack formatter).
#include <util/vx_string.h>
#include <debug/vx_fatal.h>

String String::fromCallStack(const void *const *frames, int frame_count)
{
  constexpr int SIZE = 8188;
  String s(string_allocator);
  s.dptr = (char *)string_allocator->alloc(SIZE);
  s.dptr[0] = 0;
  format_call_stack(s.dptr, SIZE - 1, (void *const *)frames, frame_count);
  s.dptr[SIZE - 1] = 0;
  s.dcount = s.dcap = SIZE;
  return s;
}
