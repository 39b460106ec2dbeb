// Run-time error raising: the VM's last error becomes a string.
#include "bsstate.h"
#include "bsstring.h"
#include "bsvm.h"
#include <stdarg.h>
#include <stdio.h>

void BSVM::Raise_Error(const BSChar *fmt, ...)
{
  va_list args, probe;
  va_start(args, fmt);
  va_copy(probe, args);
  BSChar local[256];
  int len = vsnprintf(local, sizeof(local), fmt, probe);
  va_end(probe);
  if (len < 0)
    len = 0;
  if (size_t(len) < sizeof(local))
    _lasterror = BSString::Create(_sharedstate, local, len);
  else
  {
    BSChar *pad = _sharedstate->GetScratchPad(len + 1);
    vsnprintf(pad, size_t(len) + 1, fmt, args);
    _lasterror = BSString::Create(_sharedstate, pad, len);
  }
  va_end(args);
}
