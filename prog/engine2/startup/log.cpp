// The log core: deciding whether to log, building a line and writing it to its sinks.
#include "logState.h"

#include <debug/vx_log.h>
#include <generic/vx_tab.h>
#include <ioSys/vx_genIo.h>
#include <osApiWrappers/vx_miscApi.h>
#include <osApiWrappers/vx_threadTls.h>
#include <perfMon/vx_perfTimer.h>
#include <util/vx_safeArg.h>

#include <charconv>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

LogState g_log;

namespace
{
constexpr uint32_t TAG_F = make_log_tag("[F] ");
constexpr uint32_t TAG_E = make_log_tag("[E] ");
constexpr uint32_t TAG_W = make_log_tag("[W] ");
constexpr uint32_t TAG_D = make_log_tag("[D] ");
constexpr uint32_t TAG_R = make_log_tag("[R] ");
constexpr uint32_t LEVEL_TAGS[5] = {TAG_F, TAG_E, TAG_W, TAG_D, TAG_R};

constexpr int LINE_BUF = 8192;
// The prefix (thread header, time, tag, source position) ends here at the latest, so the
// hand-written time stamp and the newline always fit behind a cut thread name or file name.
constexpr int PREFIX_LIMIT = LINE_BUF - 64;
constexpr int HEAP_LIMIT_ARGS = 1048576;
constexpr int HEAP_LIMIT_VA = 131072;

// Per-thread context, kept in the thread's TLS block.
struct LogThreadContext
{
  int32_t indexPlus1;
  const char *threadName;
  const char *file;
  int32_t line;
  uint8_t noNewline;
  uint8_t continuation;
};
static_assert(sizeof(LogThreadContext) == 32);

int64_t log_ctx_offset = -1;
thread_local LogThreadContext fallback_ctx; // only when the TLS block had no room

LogThreadContext &ctx()
{
  if (auto *c = get_tls_slot<LogThreadContext>(log_ctx_offset))
    return *c;
  return fallback_ctx;
}

alignas(CriticalSection) unsigned char lock_storage[sizeof(CriticalSection)];

// Static initialisers: before they run, log calls do nothing.
void init_log_context() { alloc_tls_slot(&log_ctx_offset, sizeof(LogThreadContext)); }
void init_log_lock()
{
  g_log.lock = new (lock_storage) CriticalSection("log");
  g_log.ready.store(true, std::memory_order_release);
}
struct LogStaticInit
{
  LogStaticInit()
  {
    init_log_context();
    init_log_lock();
  }
} log_static_init;

const char *skip_path_prefix(const char *file)
{
  while (file && (*file == '.' || *file == '/' || *file == '\\'))
    file++;
  return file;
}

bool in_list(const LogChannelList &list, uint32_t v)
{
  const int n = list.count.load(std::memory_order_acquire);
  for (int i = 0; i < n; i++)
    if (list.values[i].load(std::memory_order_relaxed) == v)
      return true;
  return false;
}

bool channel_enabled(uint32_t v, const char *format, const SafeFmtArg *args, int count, const char *file, int line)
{
  if (v == LOG_NEVER)
    return false;
  // Only the entries set are scanned (usually none): an empty slot (-1) never matches a value
  // that may be logged.
  bool on;
  if (g_log.chEnabledSet.count.load(std::memory_order_acquire) > 0)
    on = in_list(g_log.chEnabledSet, v);
  else
    on = !in_list(g_log.chDisabledSet, v);
  if (log_filter_hook_t hook = g_log.filterHook.load(std::memory_order_acquire))
    on = hook(v, format, args, count, file, line) > 0;
  return on;
}

int format_wall_clock(char *buf, int size, int t)
{
  if (size <= 0)
    return 0;
  int rel = t - g_log.wcBaseMsec;
  int64_t secs = int64_t(g_log.wcTimeOfDay) + rel / 1000;
  int64_t hours = secs / 3600 - (secs / 86400) * 24;
  int n;
  if (g_log.wcDigits > 0)
    n = snprintf(buf, size, "%2d:%02d:%02d.%0*d", int(hours), int((secs / 60) % 60), int(secs % 60), g_log.wcDigits,
      (rel % 1000) / g_log.wcDivisor);
  else
    n = snprintf(buf, size, "%2d:%02d:%02d", int(hours), int((secs / 60) % 60), int(secs % 60));
  if (n < 0 || n >= size)
  {
    buf[0] = 0;
    return 0;
  }
  return n;
}

char tag_char(uint32_t tag, int i)
{
  char c = char((tag >> (8 * i)) & 0xFF);
  return c ? c : ' ';
}

// The text of a line logged as ("%s", text): its length when it fits in room as it is, else -1
// (the general formatter then cuts or measures it, as for any other format).
int plain_text_length(const char *format, const SafeFmtArg *args, int count, int room)
{
  if (count != 1 || args[0].kind != SafeFmtArg::KIND_STR || format[0] != '%' || format[1] != 's' || format[2])
    return -1;
  const char *text = args[0].s ? args[0].s : "";
  size_t len = strnlen(text, size_t(room));
  return len < size_t(room) ? int(len) : -1;
}

// Builds one line and writes it to the sink of file number fno (0 fatal, 1 error, 2 warning, 3 main).
// Called under the log lock, which the caller holds from choosing the sink to the write, so a
// concurrent close_log_files never leaves this line a closed sink and lines never interleave.
void write_log_line(LogThreadContext &c, uintptr_t sink, uint32_t tag, int time, bool newline, int fno, const char *format,
  const SafeFmtArg *args, int count)
{
  if (g_log.key && g_log.sizeLimit && fno != 0 && g_log.written[fno].load() >= g_log.sizeLimit)
    return;

  char stackBuf[LINE_BUF];
  int pos = 0;
  int index = 0;
  // Room for the next prefix piece; a piece cut by snprintf counts as what it wrote.
  auto room = [&] { return pos < PREFIX_LIMIT ? PREFIX_LIMIT - pos : 0; };
  auto put = [&](int n) {
    int r = room();
    if (n > 0 && r > 0)
      pos += n < r ? n : r - 1;
  };
  // The same cut for text copied in by hand: what snprintf would keep of it.
  auto append = [&](const char *text, size_t len) {
    if (pos >= PREFIX_LIMIT - 1)
      return;
    size_t r = size_t(PREFIX_LIMIT - 1 - pos);
    size_t n = len < r ? len : r;
    memcpy(stackBuf + pos, text, n);
    pos += int(n);
  };
  if (g_log.openMask.load() & LOG_MASK_THREAD_IDS)
  {
    if (c.indexPlus1 == 0)
    {
      if (is_main_thread())
        c.indexPlus1 = 1;
      else
      {
        c.indexPlus1 = g_log.threadCounter.fetch_add(1) + 1;
        put(snprintf(stackBuf + pos, room(), "---$%02X %.255s ---\n", c.indexPlus1 - 1, c.threadName ? c.threadName : ""));
      }
    }
    index = c.indexPlus1 - 1;
  }

  char t0 = tag_char(tag, 0), t1 = tag_char(tag, 1), t2 = tag_char(tag, 2), t3 = tag_char(tag, 3);
  if (g_log.wallClock)
  {
    put(format_wall_clock(stackBuf + pos, room(), time));
    if (index >= 1)
      put(snprintf(stackBuf + pos, room(), " %c%c%c%c $%02X ", t0, t1, t2, t3, index));
    else
      put(snprintf(stackBuf + pos, room(), " %c%c%c%c ", t0, t1, t2, t3));
  }
  else if (time >= 0)
  {
    // "%3d.%02d %c%c%c%c " (and "$%02X " with an index), written by hand: this runs for
    // every line.
    char *p = stackBuf + pos;
    char digits[12];
    int nd = 0;
    for (int sec = time / 1000; nd == 0 || sec > 0; sec /= 10)
      digits[nd++] = char('0' + sec % 10);
    for (int pad = 3 - nd; pad > 0; pad--)
      *p++ = ' ';
    while (nd > 0)
      *p++ = digits[--nd];
    int hundredths = (time % 1000) / 10;
    *p++ = '.', *p++ = char('0' + hundredths / 10), *p++ = char('0' + hundredths % 10), *p++ = ' ';
    *p++ = t0, *p++ = t1, *p++ = t2, *p++ = t3, *p++ = ' ';
    if (index >= 1)
    {
      static const char hex[] = "0123456789ABCDEF";
      *p++ = '$';
      if (index > 0xFF)
        p += snprintf(p, 16, "%X", index);
      else
        *p++ = hex[index >> 4], *p++ = hex[index & 15];
      *p++ = ' ';
    }
    *p = 0;
    pos = int(p - stackBuf);
  }
  else if (tag != TAG_D)
  {
    const char head[5] = {t0, t1, t2, t3, ' '};
    append(head, sizeof(head));
  }

  if (c.file)
  {
    // ". %s,%d: " without printf: the source position is in every line of the call-site macros.
    char number[16];
    number[0] = ',';
    char *e = std::to_chars(number + 1, number + sizeof(number) - 2, c.line).ptr;
    *e++ = ':', *e++ = ' ';
    append(". ", 2);
    append(c.file, strlen(c.file));
    append(number, size_t(e - number));
  }

  char *buf = stackBuf;
  char *heap = nullptr;
  int textRoom = LINE_BUF - pos - 1; // one byte stays free for the newline
  // Most lines are ready-made text: copied as the formatter would, without parsing "%s".
  int n = plain_text_length(format, args, count, textRoom - 1);
  if (n >= 0)
    memcpy(buf + pos, args[0].s, size_t(n));
  else
  {
    n = safe_vsnprintf(buf + pos, textRoom, format, args, count);
    if (n < 0)
      n = 0;
  }
  if (n >= textRoom - 1)
  {
    // Filled completely: measure and format again on the heap.
    int len, limit;
    if (count >= 0)
      len = format_length(format, args, count), limit = HEAP_LIMIT_ARGS;
    else
    {
      va_list ap;
      va_copy(ap, *(va_list *)args);
      len = vsnprintf(nullptr, 0, format, ap);
      va_end(ap);
      limit = HEAP_LIMIT_VA;
    }
    if (len > limit)
      len = limit;
    if (len > n)
    {
      heap = (char *)malloc(size_t(pos) + len + 2);
      if (heap)
      {
        memcpy(heap, stackBuf, pos);
        n = safe_vsnprintf(heap + pos, len + 1, format, args, count);
        if (n < 0)
          n = 0;
        buf = heap;
      }
    }
  }
  pos += n;
  if (newline)
    buf[pos++] = '\n';
  buf[pos] = 0;

  if (g_log.key)
    for (int i = 0; i < pos; i++)
    {
      buf[i] ^= char(g_log.key[g_log.keyPos[fno]]);
      g_log.keyPos[fno] = (g_log.keyPos[fno] + 1) & 127;
    }
  log_sink_write(sink, fno, buf, pos);
  g_log.written[fno].fetch_add(uint32_t(pos));
  free(heap);
}

// One line to file fno (error, warning or main), opening the file on its first line; the lock
// is taken once for the whole line.
void write_to_log_file(LogThreadContext &c, uint32_t tag, int time, bool newline, int fno, const char *format,
  const SafeFmtArg *args, int count)
{
  WinAutoLock lock(g_log.lock);
  uintptr_t s = g_log.sinks[fno];
  if (!s)
    s = ensure_log_file_open(fno);
  if (!s)
    return;
  write_log_line(c, s, tag, time, newline, fno, format, args, count);
  if (g_log.effFlush)
    log_sink_flush(g_log.sinks[fno], fno);
}

void reset_line_context(LogThreadContext &c, bool written)
{
  c.file = nullptr;
  if (written)
    c.continuation = c.noNewline;
  c.noNewline = 0;
}

int dispatch_log_message(uint32_t value, const char *format, const SafeFmtArg *args, int count)
{
  if (!g_log.ready.load(std::memory_order_acquire))
    return 0;
  LogThreadContext &c = ctx();
  if (!channel_enabled(value, format, args, count, c.file, c.line))
  {
    // A filtered line must not leave its source position to the next one.
    reset_line_context(c, false);
    return 0;
  }
  uint32_t tag = value <= 4 ? LEVEL_TAGS[value] : value;
  int time = (g_log.timestamps && !c.continuation) ? get_time_msec() : -1;
  bool newline = !c.noNewline;

  write_to_log_file(c, tag, time, newline, LOG_FILE_MAIN, format, args, count);
  if (g_log.copyToLevelFiles && value <= 2)
  {
    if (value == 0)
    {
      WinAutoLock lock(g_log.lock);
      if (g_log.paths[LOG_FILE_FATAL][0])
        if (FILE *f = fopen(g_log.paths[LOG_FILE_FATAL], "at"))
        {
          write_log_line(c, uintptr_t(f) | 1, tag, time, newline, LOG_FILE_FATAL, format, args, count);
          fclose(f);
        }
    }
    else
      write_to_log_file(c, tag, time, newline, value == 1 ? LOG_FILE_ERR : LOG_FILE_WARN, format, args, count);
  }
  reset_line_context(c, true);
  return 0;
}
} // namespace

int log_message(uint32_t value, const char *format, const SafeFmtArg *args, int count)
{
  return dispatch_log_message(value, format ? format : "", args, count);
}

int log_message_va(uint32_t value, const char *format, va_list ap)
{
  va_list cp;
  va_copy(cp, ap);
  int r = dispatch_log_message(value, format ? format : "", (const SafeFmtArg *)&cp, -1);
  va_end(cp);
  return r;
}

void debug_printf(const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  log_message_va(LOGLEVEL_DEBUG, format, ap);
  va_end(ap);
}

void debug_printf_no_newline(const char *format, ...)
{
  set_log_newline(false);
  va_list ap;
  va_start(ap, format);
  log_message_va(LOGLEVEL_DEBUG, format, ap);
  va_end(ap);
}

void set_log_context_file_line(const char *file, int line, int, bool newline)
{
  LogThreadContext &c = ctx();
  c.file = skip_path_prefix(file);
  c.line = line;
  c.noNewline = !newline;
}

void set_log_newline(bool newline) { ctx().noNewline = !newline; }

void log_check_point(const char *file, int line)
{
  const SafeFmtArg args[] = {SafeFmtArg(skip_path_prefix(file)), SafeFmtArg(line)};
  log_message(LOGLEVEL_DEBUG, "cp: %s,%d", args, 2);
}

void set_thread_log_name(const char *name) { ctx().threadName = name; }

void report_error_context(const char *, int) {}

bool log_channel_enabled(uint32_t value)
{
  LogThreadContext &c = ctx();
  return channel_enabled(value, nullptr, nullptr, 0, c.file, c.line);
}

bool log_line_may_be_written(uint32_t value)
{
  if (!g_log.ready.load(std::memory_order_acquire) || value == LOG_NEVER)
    return false;
  if (g_log.filterHook.load(std::memory_order_acquire))
    return true; // the hook decides line by line, from the line itself
  if (!channel_enabled(value, nullptr, nullptr, 0, nullptr, 0))
    return false;
  // Fatal, error and warning lines also go to files of their own.
  return value <= LOGLEVEL_WARN || log_file_may_take_lines(LOG_FILE_MAIN);
}

void log_reset_thread_index_to_main() { ctx().indexPlus1 = 1; }

void set_log_channel_filters(const Tab<int> *enabled, const Tab<int> *disabled, const Tab<int> *third)
{
  auto fill = [](int32_t(&list)[LOG_CHANNEL_LIST_SIZE], const Tab<int> *src) {
    for (int i = 0; i < LOG_CHANNEL_LIST_SIZE; i++)
      list[i] = (src && i < src->size()) ? src->data()[i] : -1;
  };
  fill(g_log.chEnabled, enabled);
  fill(g_log.chDisabled, disabled);
  fill(g_log.chThird, third);
  auto pack = [](LogChannelList &set, const int32_t(&list)[LOG_CHANNEL_LIST_SIZE]) {
    set.count.store(0, std::memory_order_release);
    int n = 0;
    for (int32_t e : list)
      if (e != -1)
        set.values[n++].store(uint32_t(e), std::memory_order_relaxed);
    set.count.store(n, std::memory_order_release);
  };
  pack(g_log.chEnabledSet, g_log.chEnabled);
  pack(g_log.chDisabledSet, g_log.chDisabled);
}

log_filter_hook_t set_log_filter_hook(log_filter_hook_t hook)
{
  return g_log.filterHook.exchange(hook, std::memory_order_acq_rel);
}

void set_log_copy_to_level_files(bool on) { g_log.copyToLevelFiles = on; }

void set_log_thread_ids(bool on)
{
  if (on)
    g_log.openMask.fetch_or(LOG_MASK_THREAD_IDS);
  else
    g_log.openMask.fetch_and(~LOG_MASK_THREAD_IDS);
}

void setup_log_timestamps(bool on, bool wall_clock, int digits)
{
  g_log.timestamps = on;
  g_log.wallClock = false;
  if (!wall_clock)
    return;
  g_log.wcBaseMsec = get_time_msec();
  LocalTime lt{};
  get_local_time(&lt);
  g_log.wcTimeOfDay = lt.hour * 3600 + lt.minute * 60 + lt.second;
  if (digits != 0)
    digits = digits < 1 ? 1 : (digits > 3 ? 3 : digits);
  g_log.wcDigits = digits;
  g_log.wcDivisor = digits == 1 ? 100 : (digits == 2 ? 10 : 1);
  g_log.wallClock = true;
}
