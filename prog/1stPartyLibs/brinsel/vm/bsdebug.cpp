// Run-time error raising: the VM's last error becomes a string.
#include "bsstate.h"
#include "bsstring.h"
#include "bsvm.h"
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

void BSVM::Raise_Error(const BSChar *fmt, ...)
{
  // The message is cut at the format's length plus 99 characters.
  BSInteger bound = BSInteger(strlen(fmt)) + 100;
  va_list args;
  va_start(args, fmt);
  BSChar local[256];
  // Arguments may point into the scratch pad, so short messages are formatted beside it.
  BSChar *buf = bound <= BSInteger(sizeof(local)) ? local : nullptr;
  BSChar *heap = nullptr;
  if (!buf)
    buf = heap = new BSChar[size_t(bound)];
  int len = vsnprintf(buf, size_t(bound), fmt, args);
  va_end(args);
  if (len < 0)
    len = 0;
  if (len >= bound)
    len = int(bound - 1);
  _lasterror = BSString::Create(_sharedstate, buf, len);
  delete[] heap;
}
