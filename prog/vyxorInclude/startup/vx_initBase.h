#pragma once
// The engine's first start-up steps, called by the process entry in this order:
// store_command_line (util/vx_commandLine.h), set_app_instance_handle, the crash signal
// set-up, init_engine_base, then (once paths and log folder are set) init_random_seed.
#include <stdint.h>

// The quit lock, the case tables and the main thread.
void init_engine_base();
// Seeds engine_random_seed from the clock and the tick count, then starts the math library.
void init_random_seed();
// The engine's shared random state (1234567 until seeded); see engine_rand().
extern uint32_t engine_random_seed;
// One step of the shared generator: a 15-bit value.
inline int engine_rand()
{
  engine_random_seed = engine_random_seed * 1103515245u + 12345u;
  return int((engine_random_seed >> 16) & 0x7FFF);
}
// The seed init_random_seed derives from its two inputs.
uint32_t mix_random_seed(uint32_t seconds, uint32_t ticks);
