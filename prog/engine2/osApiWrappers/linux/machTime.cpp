// Mach absolute time on Linux: the monotonic clock in nanoseconds, so the timebase is 1:1.
#include <osApiWrappers/vx_linuxLayer.h>
#include <time.h>

uint64_t vxos::absolute_time()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

void vxos::timebase_info(uint32_t &numer, uint32_t &denom)
{
  numer = 1;
  denom = 1;
}
