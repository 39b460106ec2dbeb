#pragma once
// Watchdog: a thread of its own measures the time since the last kick; past the warning
// threshold it warns every quantum, past the freeze threshold it reports a freeze and, unless
// configured to report only, ends the process through the fatal path ("Freeze detected").
#include <stdint.h>

// Flag bits of WatchdogConfig::flags.
inline constexpr unsigned WATCHDOG_DISABLE = 0x4;  // only keeps resetting its clock
inline constexpr unsigned WATCHDOG_NO_FATAL = 0x8; // a freeze is logged, the process goes on

inline constexpr int WATCHDOG_FREEZE_THRESHOLD_MS = 20000;
inline constexpr int WATCHDOG_WARNING_THRESHOLD_MS = 5000;
inline constexpr int WATCHDOG_QUANTUM_MS = 500;

struct WatchdogConfig
{
  bool (*busyCallback)() = nullptr; // while it returns true the watchdog counts as kicked
  unsigned flags = 0;
  int freezeThresholdMs = 0;  // 0: 20000
  int warningThresholdMs = 0; // 0: 5000 (the "callstacks threshold")
  int quantumMs = 0;          // 0: 500
};

// Options of watchdog_set_option.
enum
{
  WATCHDOG_OPTION_FREEZE_THRESHOLD = 0,
  WATCHDOG_OPTION_WARNING_THRESHOLD = 1,
};

// Starts the watchdog (a running one is stopped first); the settings are copied; null gives
// the defaults.
void watchdog_init(const WatchdogConfig *cfg = nullptr);
void watchdog_shutdown();
// Any thread; nothing without a running watchdog.
void watchdog_kick();
// Previous value, or -1 without a watchdog or for an unknown option.
int64_t watchdog_set_option(int option, int64_t value, bool silent = false);
bool watchdog_is_running();
// The thread priority the watchdog requests for a core count (no effect on this platform).
int watchdog_thread_priority_for_cores(int cores);
