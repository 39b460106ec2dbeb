#pragma once
// The engine's way out: an unrecoverable condition calls fatal_error_at with its source
// position; the fatal path logs the message with the call stack, lets the application report
// it through the hooks, runs the quit hooks and ends the process (exit code 1).
#include <debug/vx_log.h>
#include <stdarg.h>
#include <stdint.h>

// Set when the fatal path or the crash-signal handler starts; never cleared.
extern volatile bool in_fatal_error;

// Hook slots the application sets (null = none). Each call goes through a re-entry guard, so
// a hook that causes a fatal error or a quit inside itself is not entered again.
// A true result from fatal_handler keeps the quit lock held: other threads reaching the fatal
// path then wait until this one ends the process.
extern bool (*fatal_handler)(const char *message, const char *call_stack, const char *file, int line);
extern void (*post_fatal_hook)(const char *title, const char *message, const char *call_stack);
extern void (*quit_hook)();
// Appends context lines to a fatal message; push_fatal_context installs append_fatal_context.
extern int (*fatal_context_appender)(char *buffer, int size, bool inline_text);

// A negative count means args points at a C va_list (pass (const SafeFmtArg *)&ap).
[[noreturn]] void fatal_error_at(const char *file, int line, bool call_quit_hooks, const char *format,
  const SafeFmtArg *args, int count);
[[noreturn]] void fatal_error_core(bool call_quit_hooks, const char *format, const SafeFmtArg *args, int count);
[[noreturn]] void fatal_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal_error_va(const char *format, va_list ap);
[[noreturn]] void fatal_error_no_hooks(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal_error_no_hooks_va(const char *format, va_list ap);

// Records the position (leading '.', '/', '\' skipped; kept when file is null or line < 0)
// and captures the current call stack.
void set_fatal_file_line(const char *file, int line);
const char *get_fatal_file();
int get_fatal_line();

void create_quit_critical_section();
// Runs quit_hook through the guard, flushing the log around it.
void run_quit_hooks();
// status -1 skips the quit hooks. With restart the process image is replaced with the saved
// command line (at most 31 arguments) plus extra_args (null-terminated, may be null).
[[noreturn]] void quit_application(int status, bool restart, char **extra_args);
// The command line a restart uses (the start-up code saves it).
void set_quit_command_line(int argc, char **argv);

// Installs crash_signal_handler for SIGILL, SIGSEGV and SIGBUS; returns -1.
int install_crash_signal_handlers();
void crash_signal_handler(int sig);

struct ExceptionRecord
{
  int code;
  const char *text;
};
// Writes the record to the system console; with terminate, ends the process with code 2.
void report_exception(const ExceptionRecord &record, bool terminate);

// Call stacks: unused entries hold the all-ones value.
inline constexpr int FATAL_CALL_STACK_DEPTH = 64;
void capture_call_stack(void **frames, int max);
void clear_call_stack(void **frames, int max);
const char *format_call_stack(char *buffer, int size, void *const *frames, int max);
void dump_thread_call_stack(intptr_t thread);
void end_thread_call_stack_dump();

// Per-thread stack of context lines (16 x 255 characters) added to fatal messages.
void push_fatal_context(const char *text);
void pop_fatal_context();
int set_fatal_context_max_depth(int n);
int append_fatal_context(char *buffer, int size, bool inline_text);

template <typename... A>
[[noreturn]] inline void fatal_at(const char *file, int line, const char *format, const A &...a)
{
  if constexpr (sizeof...(A) == 0)
    fatal_error_at(file, line, true, format, nullptr, 0);
  else
  {
    const SafeFmtArg args[] = {SafeFmtArg(a)...};
    fatal_error_at(file, line, true, format, args, int(sizeof...(A)));
  }
}
// VX_FATAL("bad size %d", n): the fatal path with this call site's position.
#define VX_FATAL(...) fatal_at(__FILE__, __LINE__, __VA_ARGS__)
