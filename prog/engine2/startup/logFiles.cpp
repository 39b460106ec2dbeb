// Log files: naming and starting them, opening each on first use, flushing and closing.
#include "logInternal.h"
#include "logState.h"

#include <debug/vx_log.h>
#include <ioSys/vx_genIo.h>
#include <osApiWrappers/vx_linuxLayer.h>
#include <osApiWrappers/vx_miscApi.h>
#include <perfMon/vx_perfTimer.h>
#include <util/vx_safeArg.h>

#include <errno.h>
#include <stdarg.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
log_async_writer_factory_t async_writer_factory = nullptr;
std::atomic<bool> global_flag{false};

constexpr int ASYNC_WRITER_BUFFER = 131072;

// Any fixed value serves; it only keeps the log from being read as plain text.
const uint8_t *scramble_key()
{
  static uint8_t key[128];
  static bool made = false;
  if (!made)
  {
    uint32_t x = 0x9E3779B9u;
    for (uint8_t &b : key)
    {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      b = uint8_t(x >> 24) | 1; // never 0, so no byte is left as it was
    }
    made = true;
  }
  return key;
}

// Paths are cut at 515 characters, as the log has always done.
__attribute__((format(printf, 2, 3))) void path_printf(char *dst, const char *format, ...)
{
  va_list ap;
  va_start(ap, format);
  vsnprintf(dst, LOG_PATH_SIZE, format, ap);
  va_end(ap);
}

void copy_path(char *dst, const char *src) { path_printf(dst, "%s", src ? src : ""); }

// Creates the folders leading to path (not its last component).
void make_parent_folders(const char *path)
{
  char buf[LOG_PATH_SIZE];
  copy_path(buf, path);
  for (char *p = buf + 1; *p; p++)
    if (*p == '/')
    {
      *p = 0;
      mkdir(buf, 0777);
      *p = '/';
    }
}

// The current folder; when unknown, empty or "/", the user's home, TMPDIR or "/var/tmp/".
void get_root_folder(char *out, int size)
{
  char cwd[LOG_PATH_SIZE];
  if (getcwd(cwd, sizeof(cwd)) && cwd[0] && strcmp(cwd, "/") != 0)
  {
    snprintf(out, size, "%s", cwd);
    return;
  }
  char home[LOG_PATH_SIZE];
  if (vxos::home_folder(home, sizeof(home)))
    snprintf(out, size, "%s", home);
  else if (const char *t = getenv("TMPDIR"); t && t[0])
    snprintf(out, size, "%s", t);
  else
    snprintf(out, size, "/var/tmp/");
}

const char *last_component(const char *name)
{
  if (!name)
    return "";
  const char *s = strrchr(name, '/');
  return s ? s + 1 : name;
}

void report_log_problem(const char *what, const char *path, int err)
{
  // The log itself is what failed: tell standard error and the system console.
  char text[LOG_PATH_SIZE + 128];
  snprintf(text, sizeof(text), "log: %s '%s': %s\n", what, path, strerror(err));
  fputs(text, stderr);
  console_write(text);
}

void write_raw_locked(uintptr_t sink, int fno, const char *text, int len) { log_sink_write(sink, fno, text, len); }

void open_crash_fd(const char *path)
{
  int old = g_log.crashFd.exchange(-1);
  if (old > 2)
    close(old);
  if (path[0] == '*')
    g_log.crashFd.store(1);
  else
    g_log.crashFd.store(open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
}

void reset_key_positions()
{
  for (int i = 0; i < LOG_FILE_COUNT; i++)
  {
    g_log.keyPos[i] = 0;
    g_log.written[i].store(0);
  }
}
} // namespace

void log_sink_write(uintptr_t sink, int fno, const char *data, int length)
{
  if (!sink || length <= 0)
    return;
  bool ok;
  errno = 0; // a failure below is reported with its own error, not an earlier one
  if (sink & 1)
  {
    FILE *f = (FILE *)(sink & ~uintptr_t(1));
    ok = fwrite(data, 1, size_t(length), f) == size_t(length);
  }
  else
    ok = ((IGenSave *)sink)->tryWrite(data, length) == length;
  if (!ok && !g_log.writeErrorReported[fno])
  {
    // A full disk is reported once per file; the process keeps running.
    g_log.writeErrorReported[fno] = true;
    report_log_problem("cannot write log file", g_log.paths[fno], errno ? errno : EIO);
  }
}

void log_sink_flush(uintptr_t sink, int fno)
{
  if (!sink)
    return;
  bool ok = true;
  errno = 0;
  if (sink & 1)
    ok = fflush((FILE *)(sink & ~uintptr_t(1))) == 0;
  else
    ((IGenSave *)sink)->flush();
  if (!ok && !g_log.writeErrorReported[fno])
  {
    g_log.writeErrorReported[fno] = true;
    report_log_problem("cannot write log file", g_log.paths[fno], errno ? errno : EIO);
  }
}

static void close_sink(uintptr_t sink)
{
  if (!sink)
    return;
  if (sink & 1)
  {
    FILE *f = (FILE *)(sink & ~uintptr_t(1));
    if (f == stdout || f == stderr)
      fflush(f);
    else
      fclose(f);
  }
  else
  {
    IGenSave *s = (IGenSave *)sink;
    s->flush();
    delete s;
  }
}

bool log_file_may_take_lines(int fno)
{
  if (!g_log.lock)
    return false;
  WinAutoLock lock(g_log.lock);
  static constexpr uint32_t masks[LOG_FILE_COUNT] = {0, LOG_MASK_ERR, LOG_MASK_WARN, LOG_MASK_MAIN};
  return g_log.sinks[fno] || ((g_log.openMask.load() & masks[fno]) && g_log.paths[fno][0]);
}

uintptr_t ensure_log_file_open(int fno)
{
  if (!g_log.lock)
    return 0;
  WinAutoLock lock(g_log.lock);
  if (g_log.sinks[fno])
    return g_log.sinks[fno];
  static constexpr uint32_t masks[LOG_FILE_COUNT] = {0, LOG_MASK_ERR, LOG_MASK_WARN, LOG_MASK_MAIN};
  uint32_t mv = masks[fno];
  const char *path = g_log.paths[fno];
  if (!(g_log.openMask.load() & mv) || !path[0])
    return 0;
  g_log.openMask.fetch_and(~mv); // a file that fails is not tried again

  make_parent_folders(path);
  if (fno == LOG_FILE_MAIN && g_log.lastDebugPath[0])
  {
    make_parent_folders(g_log.lastDebugPath);
    if (FILE *f = fopen(g_log.lastDebugPath, "wt"))
    {
      int len = int(strlen(path));
      fprintf(f, "%.*s", len > 5 ? len - 5 : 0, path);
      fclose(f);
    }
    g_log.lastDebugPath[0] = 0;
  }

  uintptr_t sink = 0;
  if (path[0] == '*')
    sink = uintptr_t(stdout) | 1;
  else
  {
    if (async_writer_factory)
      if (IGenSave *s = async_writer_factory(path, ASYNC_WRITER_BUFFER, g_log.append))
        sink = uintptr_t(s);
    if (!sink)
      if (FILE *f = fopen(path, g_log.append ? "ab" : g_log.openMode))
      {
        // Batch like the asynchronous writer would; flushing is the flush settings' job.
        setvbuf(f, nullptr, _IOFBF, ASYNC_WRITER_BUFFER);
        sink = uintptr_t(f) | 1;
      }
  }
  if (!sink)
  {
    report_log_problem("cannot open log file", path, errno);
    return 0;
  }
  g_log.sinks[fno] = sink;
  g_log.writeErrorReported[fno] = false;
  if (fno == LOG_FILE_MAIN)
    open_crash_fd(path);

  if (g_log.append && g_log.prevFileCount > 0)
  {
    static const char sep[] = "\n-------\n\n"; // plain even in the scrambled form
    write_raw_locked(sink, fno, sep, int(sizeof(sep) - 1));
    g_log.written[fno].fetch_add(uint32_t(sizeof(sep) - 1));
  }
  if (!(g_log.append && g_log.prevFileCount == 2))
  {
    char hdr[256];
    int n = snprintf(hdr, sizeof(hdr), "BUILD TIMESTAMP:   %s %s\n\n", __DATE__, __TIME__);
    if (n > int(sizeof(hdr)) - 1)
      n = int(sizeof(hdr)) - 1;
    if (g_log.key)
      for (int i = 0; i < n; i++)
      {
        hdr[i] ^= char(g_log.key[g_log.keyPos[fno]]);
        g_log.keyPos[fno] = (g_log.keyPos[fno] + 1) & 127;
      }
    write_raw_locked(sink, fno, hdr, n);
    g_log.written[fno].fetch_add(uint32_t(n));
  }
  g_log.openMask.fetch_or(mv);
  return sink;
}

void set_log_async_writer_factory(log_async_writer_factory_t factory) { async_writer_factory = factory; }

void set_log_file_open_mode(const char *mode) { snprintf(g_log.openMode, sizeof(g_log.openMode), "%s", mode ? mode : "wb"); }

void start_log_files(const char *path, bool timestamps, bool wall_clock, int digits, bool append)
{
  if (!g_log.lock)
    return;
  WinAutoLock lock(g_log.lock);
  size_t plen = path ? strlen(path) : 0;
  bool scrambled = plen >= 2 && strcmp(path + plen - 2, "/#") == 0;
  const char *ext = scrambled ? "clog" : "txt";
  if (scrambled)
  {
    g_log.key = scramble_key();
    g_log.sizeLimit = LOG_SCRAMBLED_SIZE_LIMIT;
  }
  else
  {
    g_log.key = nullptr;
    g_log.sizeLimit = 0;
  }

  char named[LOG_PATH_SIZE];
  if (plen && (path[plen - 1] == '/' || scrambled))
  {
    int folderLen = int(plen) - (scrambled ? 2 : 1);
    LocalTime lt{};
    get_local_time(&lt);
    path_printf(named, "%.*s/%04d_%02d_%02d_%02d_%02d_%02d__%d.%s", folderLen, path, lt.year, lt.month, lt.day, lt.hour,
      lt.minute, lt.second, get_process_id(), ext);
  }
  else
    copy_path(named, path);

  for (auto &p : g_log.paths)
    p[0] = 0;
  g_log.crashDumpPath[0] = g_log.logDir[0] = g_log.lastDebugPath[0] = 0;
  g_log.openMask.fetch_and(LOG_MASK_THREAD_IDS);

  char root[LOG_PATH_SIZE];
  get_root_folder(root, sizeof(root));
  if (named[0] == '/')
    path_printf(g_log.paths[LOG_FILE_FATAL], "%s.fatal", named);
  else
    path_printf(g_log.paths[LOG_FILE_FATAL], "%s/fatalerr", root);

  setup_log_timestamps(timestamps, wall_clock, digits);
  init_timers();

  if (named[0])
  {
    if (named[0] == '/' || named[0] == '*')
      copy_path(g_log.paths[LOG_FILE_MAIN], named);
    else
    {
      char cwd[LOG_PATH_SIZE];
      path_printf(g_log.paths[LOG_FILE_MAIN], "%s/%s", getcwd(cwd, sizeof(cwd)) ? cwd : ".", named);
    }
  }
  g_log.openMask.fetch_or(LOG_MASK_MAIN);
  copy_path(g_log.crashDumpPath, named);

  g_log.append = append;
  const char *mainPath = g_log.paths[LOG_FILE_MAIN];
  if (append)
  {
    snprintf(g_log.openMode, sizeof(g_log.openMode), "ab");
    g_log.prevFileCount = (mainPath[0] && mainPath[0] != '*' && access(mainPath, F_OK) == 0) ? 1 : 0;
  }
  else
  {
    snprintf(g_log.openMode, sizeof(g_log.openMode), "wb");
    g_log.prevFileCount = 0;
    if (mainPath[0] && mainPath[0] != '*')
      unlink(mainPath);
  }
  if (const char *slash = strrchr(mainPath, '/'))
    path_printf(g_log.logDir, "%.*s", int(slash - mainPath + 1), mainPath);

  unlink(g_log.paths[LOG_FILE_FATAL]);
  reset_key_positions();
  log_reset_thread_index_to_main();
}

void start_log_files_in_folder(const char *name, const char *folder, bool dated)
{
  if (!g_log.lock)
    return;
  WinAutoLock lock(g_log.lock);
  for (auto &p : g_log.paths)
    p[0] = 0;
  g_log.crashDumpPath[0] = g_log.logDir[0] = g_log.lastDebugPath[0] = 0;
  set_log_channel_filters(nullptr, nullptr, nullptr);
  init_timers();
  g_log.key = nullptr;
  g_log.sizeLimit = 0;

  if (!folder)
    folder = "";
  char base[LOG_PATH_SIZE];
  if (folder[0] == '/')
  {
    path_printf(g_log.lastDebugPath, "%s/last_debug", folder);
    path_printf(base, "%s/%s", folder, last_component(name));
  }
  else
  {
    char root[LOG_PATH_SIZE];
    get_root_folder(root, sizeof(root));
    path_printf(g_log.lastDebugPath, "%s/%slast_debug", root, folder);
    path_printf(base, "%s/%s%s", root, folder, last_component(name));
  }
  if (dated)
  {
    LocalTime lt{};
    get_local_time(&lt);
    size_t l = strlen(base);
    snprintf(base + l, sizeof(base) - l, "-%04d.%02d.%02d-%02d.%02d.%02d", lt.year, lt.month, lt.day, lt.hour, lt.minute,
      lt.second);
  }
  path_printf(g_log.paths[LOG_FILE_MAIN], "%s/debug", base);
  path_printf(g_log.paths[LOG_FILE_ERR], "%s/logerr", base);
  path_printf(g_log.paths[LOG_FILE_WARN], "%s/logwarn", base);
  path_printf(g_log.paths[LOG_FILE_FATAL], "%s/fatalerr", base);
  path_printf(g_log.crashDumpPath, "%s/crashDump", base);
  path_printf(g_log.logDir, "%s/", base);
  g_log.timestamps = true;
  g_log.openMask.store((g_log.openMask.load() & LOG_MASK_THREAD_IDS) | LOG_MASK_MAIN | LOG_MASK_ERR | LOG_MASK_WARN);
  for (int i = 0; i < LOG_FILE_COUNT; i++)
    unlink(g_log.paths[i]);
  reset_key_positions();
  log_reset_thread_index_to_main();
}

void flush_log_files()
{
  if (!g_log.lock)
    return;
  for (int fno : {LOG_FILE_MAIN, LOG_FILE_ERR, LOG_FILE_WARN})
  {
    WinAutoLock lock(g_log.lock);
    log_sink_flush(g_log.sinks[fno], fno);
  }
}

void set_log_always_flush(bool on)
{
  g_log.permFlush = on;
  flush_log_files();
  g_log.effFlush = on;
}

void set_log_flush_temporarily(bool on)
{
  flush_log_files();
  g_log.effFlush = on || g_log.permFlush;
}

void close_log_files()
{
  if (!g_log.lock)
    return;
  WinAutoLock lock(g_log.lock);
  int fd = g_log.crashFd.exchange(-1);
  if (fd > 2)
    close(fd);
  for (int fno : {LOG_FILE_MAIN, LOG_FILE_ERR, LOG_FILE_WARN})
  {
    close_sink(g_log.sinks[fno]);
    g_log.sinks[fno] = 0;
  }
  g_log.append = true;
  g_log.prevFileCount = 2;
  snprintf(g_log.openMode, sizeof(g_log.openMode), "ab");
}

const char *get_main_log_file_path() { return g_log.paths[LOG_FILE_MAIN]; }
const char *get_fatal_log_file_path() { return g_log.paths[LOG_FILE_FATAL]; }
const char *get_log_directory() { return g_log.logDir; }
const char *get_crash_dump_path() { return g_log.crashDumpPath; }

int read_log_tail(char *buffer, int size)
{
  if (!g_log.lock || !buffer || size <= 0)
    return 0;
  WinAutoLock lock(g_log.lock);
  log_sink_flush(g_log.sinks[LOG_FILE_MAIN], LOG_FILE_MAIN);
  const char *path = g_log.paths[LOG_FILE_MAIN];
  if (!path[0] || path[0] == '*')
    return 0;
  FILE *f = fopen(path, "rb");
  if (!f)
    return 0;
  int n = 0;
  if (fseek(f, 0, SEEK_END) == 0)
  {
    long len = ftell(f);
    n = int(len < size ? len : size);
    // Scrambled files are read from a key boundary, so the key can start at 0; a plain file
    // needs no alignment.
    if (g_log.key && n > 0)
    {
      int kp = g_log.keyPos[LOG_FILE_MAIN];
      n -= ((n - kp) % 128 + 128) % 128;
    }
    if (n > 0 && fseek(f, len - n, SEEK_SET) == 0)
      n = int(fread(buffer, 1, size_t(n), f));
    else
      n = 0;
    if (g_log.key)
      for (int i = 0; i < n; i++)
        buffer[i] ^= char(g_log.key[i & 127]);
  }
  fclose(f);
  return n;
}

void setupCrashDumpFileName()
{
  LocalTime lt{};
  get_local_time(&lt);
  size_t l = strlen(g_log.crashDumpPath);
  snprintf(g_log.crashDumpPath + l, LOG_PATH_SIZE - l, "-%02d.%02d.%02d.dmp", lt.hour, lt.minute, lt.second);
  const SafeFmtArg args[] = {SafeFmtArg(g_log.crashDumpPath)};
  log_message(LOGLEVEL_FATAL, "setupCrashDumpFileName dbgCrashDumpPath = '%s'", args, 1);
}

void set_global_flag(bool on) { global_flag.store(on); }
bool get_global_flag() { return global_flag.load(); }

void log_write_signal_safe(const char *text, int length)
{
  if (length <= 0)
    return;
  int fd = g_log.crashFd.load();
  if (fd >= 0 && !g_log.key)
  {
    ssize_t r = write(fd, text, size_t(length));
    (void)r;
  }
  if (fd != 2)
  {
    ssize_t r = write(2, text, size_t(length));
    (void)r;
  }
}
