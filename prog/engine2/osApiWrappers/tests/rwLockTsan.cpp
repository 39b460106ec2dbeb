// The reader-writer lock's stress run built with ThreadSanitizer: the lock and its spin locks
// are compiled into this program alone, so the sanitizer sees every access they order.
#include "rwLockStress.h"

#include <stdio.h>
#include <stdlib.h>

struct SafeFmtArg;

// The lock's only call into the rest of the kernel.
[[noreturn]] void fatal_error_at(const char *file, int line, bool, const char *format, const SafeFmtArg *, int)
{
  fprintf(stderr, "fatal at %s:%d: %s\n", file, line, format);
  abort();
}

int main()
{
  for (unsigned seed = 1; seed <= 4; seed++)
  {
    long writes = 0;
    if (!rwstress::run(8, 4000, seed, &writes))
    {
      fprintf(stderr, "rwLock stress: a check failed with seed %u\n", seed);
      return 1;
    }
    printf("rwLock stress seed %u: %ld writes\n", seed, writes);
  }
  return 0;
}
