// The engine's clock over the platform's monotonic tick counter, and lag reports.
#include <perfMon/vx_perfTimer.h>
#include <osApiWrappers/vx_linuxLayer.h>
#include <debug/vx_log.h>
#include <atomic>
#include <mutex>

namespace
{
// Nanoseconds per tick as a fraction. 1/1 holds until the platform has been asked.
uint32_t tb_numer = 1, tb_denom = 1;
uint64_t start_ticks = 0;
std::atomic<bool> timers_ready{false};
std::once_flag timers_once;

// Static constructors in other sources may need the clock before the initialiser below has run, so
// the conversions call this first. The acquire load pairs with the release store in init_timers: a
// thread that sees true also sees the fraction and the start tick.
inline void ensure_timers()
{
  if (!timers_ready.load(std::memory_order_acquire))
    init_timers();
}

// Multiplies before dividing to keep precision: at 125/3, 24 ticks give 1000 ns. The product has
// to fit in 64 signed bits.
inline int64_t ticks_to_ns(int64_t ticks) { return ticks * int64_t(tb_numer) / int64_t(tb_denom); }

// Read the clock while static initialisers run, so the log's first lines count from start-up.
struct TimersAtStart
{
  TimersAtStart() { init_timers(); }
} timers_at_start;

constexpr uint32_t LAG_TAG = make_log_tag("LAG ");

bool demo_mode = false;
int demo_timeout_ms = 0;
int demo_idle_start_ms = 0;
} // namespace

void init_timers()
{
  std::call_once(timers_once, [] {
    vxos::timebase_info(tb_numer, tb_denom);
    // A zero in either half would cause a division by zero in one of the conversions, so ticks
    // then count as nanoseconds.
    if (!tb_numer || !tb_denom)
      tb_numer = tb_denom = 1;
    start_ticks = vxos::absolute_time();
    // Must stay last, since it publishes the values written above.
    timers_ready.store(true, std::memory_order_release);
  });
}

uint64_t ref_time_ticks() { return vxos::absolute_time(); }

uint64_t ticks_add_usec(uint64_t ticks, int usec)
{
  // The inverse of ticks_to_usec: at 125/3, 1 usec adds 1 * 1000 * 3 / 125 = 24 ticks.
  ensure_timers();
  // 64-bit, so steps of several seconds and negative steps are exact too.
  return ticks + uint64_t(int64_t(usec) * 1000 * int64_t(tb_denom) / int64_t(tb_numer));
}

int64_t ticks_to_usec(uint64_t ticks)
{
  ensure_timers();
  return ticks_to_ns(int64_t(ticks)) / 1000;
}

int get_time_usec_since(uint64_t ticks)
{
  ensure_timers();
  // The int result holds intervals of up to about 35 minutes.
  return int(ticks_to_ns(int64_t(vxos::absolute_time() - ticks)) / 1000);
}

int get_time_msec()
{
  ensure_timers();
  return int(ticks_to_ns(int64_t(vxos::absolute_time() - start_ticks)) / 1000000);
}

LagTimer::LagTimer(const char *n, int threshold_ms) : thresholdMs(threshold_ms), startMs(get_time_msec()), name(n) {}

// Reports when the scope ends. Reaching the threshold exactly counts as a lag.
LagTimer::~LagTimer()
{
  int elapsed = get_time_msec() - startMs;
  if (elapsed >= thresholdMs)
    logmessage(LAG_TAG, "WARNING: %s lag timeout %dms", name ? name : "", elapsed);
}

void log_lag_warning(const char *name, float ms) { logmessage(LAG_TAG, "WARNING: %s lag %.1fms", name ? name : "", ms); }

// Also restarts the idle period, so the timeout counts from this call.
void set_demo_mode(bool demo, int timeout_ms)
{
  demo_mode = demo;
  demo_timeout_ms = timeout_ms;
  demo_idle_start_ms = get_time_msec();
  logdbg("force %s mode, timeout=%d ms, idleStartT=%d", demo ? "DEMO" : "normal", timeout_ms, demo_idle_start_ms);
}

bool is_demo_mode() { return demo_mode; }

void reset_demo_idle_timer() { demo_idle_start_ms = get_time_msec(); }

bool is_demo_idle_timeout()
{
  // A timeout of 0 means demo mode never times out. With idle start 5000 and timeout 30000 the
  // answer turns true at 35000.
  if (!demo_mode || demo_timeout_ms == 0)
    return false;
  return get_time_msec() >= demo_idle_start_ms + demo_timeout_ms;
}
