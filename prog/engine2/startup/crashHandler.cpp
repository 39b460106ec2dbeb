// Crash signals, call stacks and exception reports.
//
// The crash handler runs on a thread that may hold any lock (the log's, the allocator's), so
// it uses only async-signal-safe calls: no log lock, no stdio, no allocation.
#include "logInternal.h"

#include <debug/vx_fatal.h>
#include <osApiWrappers/vx_miscApi.h>
#include <osApiWrappers/vx_outBufCursor.h>

#include <execinfo.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace
{
constexpr int CRASH_SIGNALS[] = {SIGILL, SIGSEGV, SIGBUS};
char crash_line[512]; // prepared at install time: the handler must not format
// A stack overflow leaves no stack to run the handler on: it runs on this one instead (for
// the installing thread, unless that already has an alternate stack).
alignas(16) char crash_stack[65536];

void ensure_alternate_stack()
{
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
    return;
  stack_t ss;
  memset(&ss, 0, sizeof(ss));
  ss.ss_sp = crash_stack;
  ss.ss_size = sizeof(crash_stack);
  sigaltstack(&ss, nullptr);
}

void restore_default_actions()
{
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int s : CRASH_SIGNALS)
    sigaction(s, &sa, nullptr);
}

void on_crash_signal(int sig, siginfo_t *info, void *)
{
  crash_signal_handler(sig);
  // A signal sent by a process (raise, kill) would not come back on return: send it again,
  // now with the default action, so the process still ends with its own crash report.
  if (!info || info->si_code <= 0)
    raise(sig);
}

void put(OutBufCursor &c, const char *text) { out_buf_append(c, text, int(strlen(text))); }
} // namespace

void crash_signal_handler(int)
{
  in_fatal_error = true;
  log_write_signal_safe(crash_line, int(strlen(crash_line)));
  restore_default_actions();
}

int install_crash_signal_handlers()
{
  const char *name = get_process_name();
  OutBufCursor c{crash_line, int(sizeof(crash_line))};
  put(c, "[E] see crash log in ~/Library/Logs/CrashReporter/");
  put(c, name ? name : "");
  put(c, "_*.crash\n");

  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  ensure_alternate_stack();
  sa.sa_sigaction = on_crash_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int s : CRASH_SIGNALS)
    sigaction(s, &sa, nullptr);
  return -1;
}

void report_exception(const ExceptionRecord &record, bool terminate)
{
  console_printf("reportException: code=%d", record.code);
  console_write(record.text ? record.text : "");
  if (terminate)
    _exit(2);
}

void clear_call_stack(void **frames, int max)
{
  for (int i = 0; i < max; i++)
    frames[i] = (void *)~uintptr_t(0);
}

void capture_call_stack(void **frames, int max)
{
  if (!frames || max <= 0)
    return;
  clear_call_stack(frames, max);
  backtrace(frames, max);
}

const char *format_call_stack(char *buffer, int size, void *const *frames, int max)
{
  if (!buffer || size <= 0)
    return buffer;
  int n = 0;
  while (n < max && frames[n] != (void *)~uintptr_t(0))
    n++;
  int pos = snprintf(buffer, size_t(size), "Call stack (%d frames):\n", n);
  if (pos >= size)
    return buffer;
  char **syms = n > 0 ? backtrace_symbols(frames, n) : nullptr;
  for (int i = 0; i < n && pos < size - 1; i++)
  {
    const char *text = !frames[i] ? "n/a" : (syms && syms[i] ? syms[i] : "?");
    int w = snprintf(buffer + pos, size_t(size - pos), "  %s\n", text);
    if (w < 0 || w >= size - pos)
    {
      buffer[pos] = 0; // stops silently when full
      break;
    }
    pos += w;
  }
  free(syms);
  return buffer;
}

void dump_thread_call_stack(intptr_t) {}
void end_thread_call_stack_dump() {}
