#pragma once
// The engine's single log: one call (log_message) with a level or a four-character channel
// tag, a format and an array of typed arguments. Lines get a time prefix, the tag, an optional
// thread index and an optional source position, and go to the main log file; fatal, error and
// warning lines are also copied into files of their own.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include <util/vx_safeArg.h>

template <typename T>
class Tab;
class IGenSave;

// Levels (the first argument of log_message); any other value is a channel tag.
enum
{
  LOGLEVEL_FATAL = 0,
  LOGLEVEL_ERR = 1,
  LOGLEVEL_WARN = 2,
  LOGLEVEL_DEBUG = 3,
  LOGLEVEL_REMARK = 4,
};
// A value that is never logged.
inline constexpr uint32_t LOG_NEVER = 0xFFFFFFFFu;

// A channel tag: four characters, the first in the lowest byte ("LAG ", "RSRT").
constexpr uint32_t make_log_tag(char a, char b, char c, char d)
{
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) | (uint32_t(uint8_t(d)) << 24);
}
constexpr uint32_t make_log_tag(const char (&s)[5]) { return make_log_tag(s[0], s[1], s[2], s[3]); }

// Core entry. A negative count means args points at a C va_list (pass (const SafeFmtArg *)&ap);
// otherwise count is the number of SafeFmtArg records. Returns 0.
int log_message(uint32_t value, const char *format, const SafeFmtArg *args, int count);
int log_message_va(uint32_t value, const char *format, va_list ap);
void debug_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void debug_printf_no_newline(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Source position and newline choice of the calling thread's next line. Leading '.', '/'
// and '\' of file are skipped; the file text is not copied.
void set_log_context_file_line(const char *file, int line, int ignored, bool newline);
// Whether the calling thread's next line ends with a newline.
void set_log_newline(bool newline);
// Logs "cp: <file>,<line>" at the debug level.
void log_check_point(const char *file, int line);
// Name shown in the thread's announcement line (not copied; null at thread exit).
void set_thread_log_name(const char *name);
void report_error_context(const char *caption, int);

// Starting the log files.
// path "<folder>/" gives a dated main file in the folder, "<folder>/#" the scrambled ".clog"
// form; "*" is standard output; any other path is the main file itself. Null or empty sets
// up only the fatal file under the current folder.
void start_log_files(const char *path, bool timestamps, bool wall_clock, int digits, bool append);
// Fixed file names "debug", "logerr", "logwarn", "fatalerr" in <folder><last part of name>.
void start_log_files_in_folder(const char *name, const char *folder, bool dated);

void setup_log_timestamps(bool on, bool wall_clock, int digits);
// Each non-null argument replaces its table (its first 32 entries); null or empty clears it.
void set_log_channel_filters(const Tab<int> *enabled, const Tab<int> *disabled, const Tab<int> *third);
// When installed, a line is logged exactly when the hook returns more than 0.
typedef int (
  *log_filter_hook_t)(uint32_t value, const char *format, const SafeFmtArg *args, int count, const char *file, int line);
log_filter_hook_t set_log_filter_hook(log_filter_hook_t hook);
bool log_channel_enabled(uint32_t value);
// False when a line of value would certainly not be written now (its channel is filtered out
// and no filter hook decides, or no file takes it): callers skip work done only for the line.
bool log_line_may_be_written(uint32_t value);
void set_log_copy_to_level_files(bool on);
void set_log_thread_ids(bool on);
void set_log_file_open_mode(const char *mode);

// The asynchronous sink comes from the stream layer, which sits above the kernel: it installs
// a factory here. Without one (or when it returns null) the log writes through stdio.
typedef IGenSave *(*log_async_writer_factory_t)(const char *path, int buffer_size, bool append);
void set_log_async_writer_factory(log_async_writer_factory_t factory);

// Flushing and closing.
void flush_log_files();
void set_log_always_flush(bool on);
void set_log_flush_temporarily(bool on);
// Closes the sinks; a later line reopens its file in append mode after a separator.
void close_log_files();

// Queries.
const char *get_main_log_file_path();
const char *get_fatal_log_file_path();
const char *get_log_directory();
const char *get_crash_dump_path();
// The last bytes of the main log file (descrambled), at most size; 0 when none.
int read_log_tail(char *buffer, int size);

// Appends "-HH.MM.SS.dmp" to the crash-dump base path and logs it.
void setupCrashDumpFileName();

// A process-wide flag kept beside the log (nothing in the log reads it).
void set_global_flag(bool on);
bool get_global_flag();
class GlobalFlagSuspend
{
public:
  GlobalFlagSuspend() : wasSet(get_global_flag())
  {
    if (wasSet)
      set_global_flag(false);
  }
  ~GlobalFlagSuspend()
  {
    if (wasSet)
      set_global_flag(true);
  }
  GlobalFlagSuspend(const GlobalFlagSuspend &) = delete;
  GlobalFlagSuspend &operator=(const GlobalFlagSuspend &) = delete;

private:
  bool wasSet;
};

// System console log (syslog here), optionally mirrored to a file.
void console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void console_write(const char *text);
// (FILE *)-1 means no mirror (the initial value).
void set_console_mirror_file(FILE *f);
FILE *get_console_mirror_file();

// Typed front ends: logerr("x=%d", x) builds the argument array on the stack.
template <typename... A>
inline int logmessage(uint32_t value, const char *format, const A &...a)
{
  if constexpr (sizeof...(A) == 0)
    return log_message(value, format, nullptr, 0);
  else
  {
    const SafeFmtArg args[] = {SafeFmtArg(a)...};
    return log_message(value, format, args, int(sizeof...(A)));
  }
}
template <typename... A>
inline int logerr(const char *format, const A &...a)
{
  return logmessage(LOGLEVEL_ERR, format, a...);
}
template <typename... A>
inline int logwarn(const char *format, const A &...a)
{
  return logmessage(LOGLEVEL_WARN, format, a...);
}
template <typename... A>
inline int logdbg(const char *format, const A &...a)
{
  return logmessage(LOGLEVEL_DEBUG, format, a...);
}
template <typename... A>
inline int logremark(const char *format, const A &...a)
{
  return logmessage(LOGLEVEL_REMARK, format, a...);
}
template <typename... A>
inline int logfatal_line(const char *format, const A &...a)
{
  return logmessage(LOGLEVEL_FATAL, format, a...);
}

// The same with the call site's source position (". file,line: " in the line).
#define VX_LOG_AT(value, ...) (set_log_context_file_line(__FILE__, __LINE__, 0, true), logmessage((value), __VA_ARGS__))
#define logerr_ctx(...) VX_LOG_AT(LOGLEVEL_ERR, __VA_ARGS__)
#define logwarn_ctx(...) VX_LOG_AT(LOGLEVEL_WARN, __VA_ARGS__)
#define logdbg_ctx(...) VX_LOG_AT(LOGLEVEL_DEBUG, __VA_ARGS__)
