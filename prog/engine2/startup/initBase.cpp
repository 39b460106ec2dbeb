// Base initialisation and the random seed.
#include <startup/vx_initBase.h>

#include <debug/vx_fatal.h>
#include <math/vx_noise.h>
#include <osApiWrappers/vx_miscApi.h>
#include <perfMon/vx_perfTimer.h>
#include <util/vx_fileName.h>

#include <time.h>

uint32_t engine_random_seed = 1234567;

void init_engine_base()
{
  static bool quit_cs_made = false;
  if (!quit_cs_made)
  {
    create_quit_critical_section();
    quit_cs_made = true;
  }
  init_case_tables();
  set_main_thread();
}

uint32_t mix_random_seed(uint32_t seconds, uint32_t ticks)
{
  uint32_t x = seconds + ticks;
  x *= 0x68E31DA4u;
  x ^= x >> 8;
  x += 0xB5297A4Du;
  x ^= x << 8;
  x *= 0x1B56C4E9u;
  x ^= x >> 8;
  return x;
}

void init_random_seed()
{
  engine_random_seed = mix_random_seed(uint32_t(time(nullptr)), uint32_t(ref_time_ticks()));
  init_math_library();
}
