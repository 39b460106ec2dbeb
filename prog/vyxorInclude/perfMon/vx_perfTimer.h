#pragma once
// The engine's clock: one monotonic tick counter and its timebase (ns = ticks * numer / denom).
#include <stdint.h>

void init_timers();
uint64_t ref_time_ticks();
// Meant for steps well below a second: the step is computed in 32 bits.
uint64_t ticks_add_usec(uint64_t ticks, int usec);
int64_t ticks_to_usec(uint64_t ticks);
int get_time_usec_since(uint64_t ticks);
// Milliseconds since init_timers.
int get_time_msec();

// Logs "WARNING: <name> lag timeout <n>ms" on the "LAG " channel when its scope lasted at least
// threshold_ms. The name is not copied.
class LagTimer
{
public:
  LagTimer(const char *name, int threshold_ms);
  ~LagTimer();
  LagTimer(const LagTimer &) = delete;
  LagTimer &operator=(const LagTimer &) = delete;

private:
  int thresholdMs;
  int startMs;
  const char *name;
};

void log_lag_warning(const char *name, float ms);

// Forced demo mode with an idle time-out.
void set_demo_mode(bool demo, int timeout_ms);
bool is_demo_mode();
void reset_demo_idle_timer();
bool is_demo_idle_timeout();
