// Bounded text cursor: never writes past the buffer it started in and keeps the text there
// terminated.
#include <osApiWrappers/vx_outBufCursor.h>
#include <stdio.h>
#include <string.h>

void out_buf_printf(OutBufCursor &c, const char *format, va_list ap)
{
  if (c.free <= 0)
    return;
  int n = vsnprintf(c.pos, size_t(c.free), format, ap);
  if (n < 0)
  {
    c.pos[c.free - 1] = '\0';
    c.free = 0;
    return;
  }
  if (n >= c.free)
  {
    // Truncated: stay on the terminator the formatter wrote, inside the buffer.
    c.pos += c.free - 1;
    c.free = 0;
    return;
  }
  c.pos += n;
  c.free -= n;
}

void out_buf_printf_v(OutBufCursor &c, const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  out_buf_printf(c, format, ap);
  va_end(ap);
}

void out_buf_append(OutBufCursor &c, const char *bytes, int length)
{
  if (c.free <= 0 || length < 0)
    return;
  if (length < c.free)
  {
    memcpy(c.pos, bytes, size_t(length));
    c.pos += length;
    c.free -= length;
    *c.pos = '\0'; // not counted: the next write starts on it
    return;
  }
  memcpy(c.pos, bytes, size_t(c.free - 1));
  c.pos += c.free - 1;
  *c.pos = '\0';
  c.free = 0;
}
