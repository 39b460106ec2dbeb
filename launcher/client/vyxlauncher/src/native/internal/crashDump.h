#pragma once
// The async-signal-safe pieces of crash reporting: the dump file writer and the reporter's
// start. Everything they take is prepared before a crash; they allocate nothing.
#include <signal.h>
#include <stdint.h>
#include <ucontext.h>

struct CrashDumpInput
{
  const char *path = nullptr;    // the dump
  const char *tmpPath = nullptr; // written first, then renamed over path
  const char *header = nullptr;  // lines naming product, version and build
  int signal = 0;                // 0 for a dump asked for without a signal
  const siginfo_t *info = nullptr;
  const ucontext_t *context = nullptr; // the registers
  const char *message = nullptr;
  const char *sourceFile = nullptr;
  int sourceLine = 0;
  int64_t crashTime = 0;
};

// True when the whole dump is in place.
bool write_crash_dump_file(const CrashDumpInput &in);
// Starts the reporter (no path search) as a child of its own; in the child a failed exec
// writes failure_prefix, errno and its text to standard error. False when no child was made.
bool spawn_crash_reporter(const char *path, char *const *argv, const char *failure_prefix);
// The first call of the stack walker loads what it needs; made once outside any crash.
void warm_up_crash_backtrace();
// "SIGSEGV" ..., "signal" for others.
const char *crash_signal_name(int sig);
