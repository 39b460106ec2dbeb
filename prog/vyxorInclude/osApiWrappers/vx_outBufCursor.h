#pragma once
// Bounded text cursor for writers that must not allocate (fatal reports, memory statistics):
// output stops once the free count reaches 0 and the text stays terminated in its buffer.
#include <stdarg.h>

struct OutBufCursor
{
  char *pos;
  int free;
};

void out_buf_printf(OutBufCursor &cursor, const char *format, va_list ap);
void out_buf_printf_v(OutBufCursor &cursor, const char *format, ...) __attribute__((format(printf, 2, 3)));
void out_buf_append(OutBufCursor &cursor, const char *bytes, int length);
