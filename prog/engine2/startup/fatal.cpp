// The fatal path, the hook re-entry guard, quit and restart.
#include <debug/vx_fatal.h>
#include <osApiWrappers/vx_critSec.h>
#include <util/vx_safeArg.h>

#include <new>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

// Turns a fatal error into a logged message with a call stack, lets the hooks see it and ends the
// process. The fatal entry points lead to run_fatal_path, which takes the quit lock, formats and
// logs the text, calls the handler and hooks, and finishes in quit_application, which never
// returns. Position and call stack are shared by all threads, so the lock serialises their use
// once create_quit_critical_section has run; before that the path runs unlocked. A restart also
// needs set_quit_command_line to have been called.
volatile bool in_fatal_error = false;
bool (*fatal_handler)(const char *, const char *, const char *, int) = nullptr;
void (*post_fatal_hook)(const char *, const char *, const char *) = nullptr;
void (*quit_hook)() = nullptr;
int (*fatal_context_appender)(char *, int, bool) = nullptr;

extern char **environ;

namespace
{
constexpr int GUARD_SLOTS = 16;
constexpr int MESSAGE_BUF = 4096;
constexpr int CALL_STACK_BUF = 8192;
constexpr int RESTART_ARGV = 32;

// Raw storage keeps the lock free of static construction and destruction order: it is built on
// request and never destroyed.
alignas(CriticalSection) unsigned char quit_cs_storage[sizeof(CriticalSection)];
CriticalSection *quit_cs = nullptr;

const char *fatal_file = "<unknown>";
int fatal_line = 0;
// All null until the first capture, which format_call_stack prints as "n/a" lines.
void *fatal_frames[FATAL_CALL_STACK_DEPTH];

// Only the pointer is kept, so the array must stay alive until the process exits.
int saved_argc = 0;
char **saved_argv = nullptr;

// Hooks currently running up this call chain (the fatal and quit paths only).
const void *guard_hooks[GUARD_SLOTS];
uint64_t guard_depth = 0;

// Calls hook unless it is already running further up; returns whether it was called.
template <typename Call>
bool guarded_call(const void *hook, Call &&call)
{
  // The scan below stops short of this call's own slot. If a quit hook running at depth 0 calls
  // quit_application(0), the nested call has d = 1, finds the hook in slot 0 and skips it, and the
  // exit goes ahead instead of recursing.
  uint64_t d = guard_depth;
  if (d < GUARD_SLOTS)
    guard_hooks[d] = hook;
  guard_depth = d + 1;
  bool running = false;
  if (d != 0)
    for (uint64_t i = 0, n = d < GUARD_SLOTS ? d : GUARD_SLOTS; i < n; i++)
      if (guard_hooks[i] == hook)
        running = true;
  if (!running)
    call();
  // Nested calls have restored the depth, so this is d + 1 again. Beyond 16 levels nothing was
  // stored, and the range check keeps the index inside the array.
  uint64_t e = guard_depth;
  if (e >= 1 && e <= GUARD_SLOTS && guard_hooks[e - 1] == hook)
    guard_hooks[e - 1] = nullptr;
  guard_depth = e - 1;
  return !running;
}

void log_fatal_block(const char *message, const char *stack)
{
  const SafeFmtArg args[] = {SafeFmtArg(fatal_file), SafeFmtArg(fatal_line), SafeFmtArg(message), SafeFmtArg(stack)};
  log_message(LOGLEVEL_FATAL, "FATAL ERROR:\n%s,%d:\n    %s\n%s", args, 4);
}
} // namespace

void create_quit_critical_section()
{
  if (!quit_cs)
    quit_cs = new (quit_cs_storage) CriticalSection("quitcrit");
}

void set_fatal_file_line(const char *file, int line)
{
  // A null file or negative line keeps the previous position, but the call stack is captured
  // regardless. "../../prog/a.cpp" is stored as "prog/a.cpp", a pointer into the caller's string,
  // which must outlive its use.
  if (file && line >= 0)
  {
    while (*file == '.' || *file == '/' || *file == '\\')
      file++;
    fatal_file = file;
    fatal_line = line;
  }
  capture_call_stack(fatal_frames, FATAL_CALL_STACK_DEPTH);
}

const char *get_fatal_file() { return fatal_file; }
int get_fatal_line() { return fatal_line; }

void set_quit_command_line(int argc, char **argv)
{
  saved_argc = argc;
  saved_argv = argv;
}

namespace
{
// The fatal path proper. With a position it is recorded only once this thread holds the quit
// lock, so a second thread's fatal error cannot put its position and call stack under the
// first one's message.
[[noreturn]] void run_fatal_path(const char *file, int line, bool record_position, bool call_quit_hooks, const char *format,
  const SafeFmtArg *args, int count)
{
  in_fatal_error = true;
  // Trying first lets the wait be logged before this thread blocks.
  if (quit_cs && !try_enter_critical_section(quit_cs))
  {
    const SafeFmtArg a[] = {SafeFmtArg("enter_quit_critsec")};
    log_message(LOGLEVEL_DEBUG, "%s", a, 1);
    enter_critical_section(quit_cs);
  }
  if (record_position)
    set_fatal_file_line(file, line);
  flush_log_files();

  // Thread-local, since another thread may get in once the lock is released below; static, to keep
  // 12 KB of buffers off a possibly short stack.
  static thread_local char message[MESSAGE_BUF];
  int n = safe_vsnprintf(message, MESSAGE_BUF, format ? format : "", args, count);
  if (n < 0)
    n = 0;
  // A result of 5000 is cut to 4095, leaving the appender one byte, enough for its terminator.
  if (n > MESSAGE_BUF - 1)
    n = MESSAGE_BUF - 1;
  message[n] = 0;
  if (auto appender = fatal_context_appender)
    appender(message + n, MESSAGE_BUF - n, false);
  message[MESSAGE_BUF - 1] = 0;

  static thread_local char stack[CALL_STACK_BUF];
  format_call_stack(stack, CALL_STACK_BUF, fatal_frames, FATAL_CALL_STACK_DEPTH);

  log_fatal_block(message, stack);
  flush_log_files();

  if (auto handler = fatal_handler)
  {
    bool keep = false;
    guarded_call((const void *)handler, [&] { keep = handler(message, stack, fatal_file, fatal_line); });
    // A handler returning true, or no handler at all, keeps the lock until exit, so other threads'
    // fatal errors stay blocked.
    if (!keep && quit_cs)
      leave_critical_section(quit_cs);
  }
  if (call_quit_hooks)
    run_quit_hooks();
  flush_log_files();
  if (auto hook = post_fatal_hook)
    guarded_call((const void *)hook, [&] { hook("FATAL ERROR", message, stack); });
  // Status -1 tells quit_application to skip the quit hooks; a parent process sees it as 255.
  quit_application(call_quit_hooks ? 1 : -1, false, nullptr);
}
} // namespace

void fatal_error_core(bool call_quit_hooks, const char *format, const SafeFmtArg *args, int count)
{
  run_fatal_path(nullptr, 0, false, call_quit_hooks, format, args, count);
}

void fatal_error_at(const char *file, int line, bool call_quit_hooks, const char *format, const SafeFmtArg *args, int count)
{
  run_fatal_path(file, line, true, call_quit_hooks, format, args, count);
}

void fatal_error_va(const char *format, va_list ap)
{
  // A va_list parameter may have decayed to a pointer, so &ap need not be the address of a
  // va_list; the local copy's address is. It travels as the argument pointer with a count of -1.
  va_list cp;
  va_copy(cp, ap);
  fatal_error_core(true, format, (const SafeFmtArg *)&cp, -1);
}

void fatal_error(const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  fatal_error_core(true, format, (const SafeFmtArg *)&ap, -1);
}

void fatal_error_no_hooks_va(const char *format, va_list ap)
{
  va_list cp;
  va_copy(cp, ap);
  fatal_error_core(false, format, (const SafeFmtArg *)&cp, -1);
}

void fatal_error_no_hooks(const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  fatal_error_core(false, format, (const SafeFmtArg *)&ap, -1);
}

void run_quit_hooks()
{
  flush_log_files();
  if (auto hook = quit_hook)
    guarded_call((const void *)hook, [&] { hook(); });
  flush_log_files();
}

void quit_application(int status, bool restart, char **extra_args)
{
  if (status != -1)
    run_quit_hooks();
  if (restart && saved_argv && saved_argc > 0)
  {
    // Both loops stop at 31 entries, leaving the null terminator execve needs: with 30 saved
    // arguments and 3 extra ones, only the first extra fits.
    char *argv[RESTART_ARGV] = {};
    int n = 0;
    for (; n < saved_argc && n < RESTART_ARGV - 1; n++)
      argv[n] = saved_argv[n];
    for (char **e = extra_args; e && *e && n < RESTART_ARGV - 1; e++)
      argv[n++] = *e;
    flush_log_files();
    // Returns only on failure. PATH is not searched, so argv[0] must itself lead to the
    // executable.
    execve(argv[0], argv, environ);
    // A failed restart is not reported; the process exits with the given status.
  }
  const SafeFmtArg args[] = {SafeFmtArg(status)};
  log_message(LOGLEVEL_DEBUG, "Exit with code %d\n", args, 1);
  flush_log_files();
  // _exit neither flushes stdio nor runs atexit handlers and static destructors, so buffered
  // output must go out here.
  fflush(stdout);
  fflush(stdin);
  fflush(stderr);
  close_log_files();
  _exit(status);
}
