/*
 * Turns a crash signal, a fatal error or a requested dump into a dump file, a reporter process and
 * a crash statistic. The configuration lives under context_lock; a change to it builds a new
 * Prepared holding the strings the signal handler needs and publishes it through an atomic
 * pointer, so the handler need not take that lock. Signals enter at on_crash_signal, fatal errors
 * at fatal_error_crash_hook, which calls write_crash_dump; both ways meet in dump_written. A
 * signal crash leaves a marker file beside its dump, and count_crashes_of_earlier_runs sends the
 * statistic for it in a later run.
 */
#include "internal/crashDump.h"

#include <native/crashReport.h>
#include <native/launcherPlatform.h>
#include <native/launcherState.h>
#include <native/secretArgs.h>
#include "internal/signalSafeText.h"
#include <native/statSender.h>

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <foundation/KyWatchdog.h>
#include <osApiWrappers/vx_miscApi.h>
#include <util/vx_commandLine.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// ---- build information and configuration

std::string make_build_id(const char *date_text, const char *time_text)
{
  // The widths in the formats leave room for the terminating zero of each buffer. Null text leaves
  // its fields empty. The colons are dropped, so 10:20:30 ends the id as 102030, and a one-digit
  // day is not padded.
  char month[8] = "", day[8] = "", year[8] = "", hh[4] = "", mm[4] = "", ss[4] = "";
  if (date_text)
    sscanf(date_text, "%7s %7s %7s", month, day, year);
  if (time_text)
    sscanf(time_text, "%3[^:]:%3[^:]:%3s", hh, mm, ss);
  return std::string(year) + month + day + hh + mm + ss;
}

// An argument without a space passes unchanged; one with a space gets a backslash and a quote at
// both ends, the backslashes being part of the text.
std::string quote_crash_command_line_argument(const std::string &arg)
{
  return arg.find(' ') == std::string::npos ? arg : "\\\"" + arg + "\\\"";
}

CrashBuildInfo::CrashBuildInfo() : version("0.0.0.0"), productName("Unknown"), releaseChannel("rel")
{
  // The date and time are those of compiling this source file, so the id changes only when this
  // file is compiled again.
  buildId = make_build_id(__DATE__, __TIME__).c_str();
  startupTime.printf(0, "%llu", (unsigned long long)time(nullptr));
  std::vector<std::string> args;
  char **argv = get_command_line_argv();
  for (int i = 0; argv && i < get_command_line_argc(); i++)
    args.push_back(argv[i] ? argv[i] : "");
  // The reporter's command line is visible to every user of the machine: no secret goes there.
  for (const std::string &a : mask_secret_command_line(args))
    commandLine.push_back(quote_crash_command_line_argument(a));
}

CrashReportConfig CrashReportConfig::forThisProcess()
{
  CrashReportConfig c;
  c.dumpFolder = get_log_directory() ? get_log_directory() : "";
  c.logFile = get_main_log_file_path() ? get_main_log_file_path() : "";
  int pos = 0;
  // pos carries the search from one match to the next, so a repeated option adds each of its
  // files; an empty value is skipped.
  while (const char *v = find_command_line_arg("add_file_to_report", pos, nullptr))
    if (*v)
      c.filesToAttach.push_back(v);
  // The new search starts from the beginning again. When the option is given, reporterPath stays
  // empty, and dump_written takes that to mean that no reporter is to be started.
  pos = 0;
  if (!find_command_line_arg("disable_breakpad", pos, nullptr))
  {
    String folder;
    get_executable_path(folder);
    c.reporterPath = std::string(folder.str()) + CRASH_REPORTER_NAME;
  }
  return c;
}

// Values in the record win over those of the build and the configuration. The result is the
// program's path, then the options in name and value pairs, then "--" and the launcher's own
// command line.
std::vector<std::string> build_reporter_arguments(const CrashReportConfig &config, const CrashBuildInfo &build,
  const CrashRecord &record, const char *dump_id, const char *dump_folder)
{
  std::vector<std::string> a{config.reporterPath};
  auto opt = [&](const char *name, const std::string &value) {
    a.push_back(name);
    a.push_back(value);
  };
  opt("--Version", build.version.str());
  opt("--ProductName", record.productName ? record.productName : build.productName.str());
  opt("--BuildID", build.buildId.str());
  opt("--StartupTime", build.startupTime.str());
  opt("--ReleaseChannel", build.releaseChannel.str());
  if (!build.comments.empty())
    opt("--Comments", build.comments.str());
  opt("--Hang", record.hang == 1 ? "1" : "0");
  opt("--CrashTime", std::to_string((long)record.crashTime));
  opt("--lang", config.language);
  opt("--log", config.logFile);
  opt("--silent", config.silent ? "1" : "0");
  opt("--dump_id", dump_id ? dump_id : "");
  opt("--dump_dir", dump_folder ? dump_folder : "");
  for (const std::string &url : config.reportUrls)
    opt("--url", url);
  opt("--useragent", config.productCode);
  opt("--crashtype", record.crashType ? record.crashType : config.crashType);
  if (!config.systemId.empty())
    opt("--systemid", config.systemId);
  if (!config.environment.empty())
    opt("--env", config.environment);
  opt("--uid", std::to_string((unsigned long long)config.userId));
  for (const std::string &f : config.filesToAttach)
    opt("--file", f);
  if (!build.commandLine.empty())
  {
    a.push_back("--");
    a.insert(a.end(), build.commandLine.begin(), build.commandLine.end());
  }
  // The launcher's command line stands last so that the cut takes from it first, before the
  // reporter's options.
  if (a.size() > size_t(CRASH_REPORTER_MAX_ARGS))
    a.resize(CRASH_REPORTER_MAX_ARGS);
  return a;
}

// ---- the live context and what a crash needs of it

namespace
{
// Everything the signal handler reads, made in ordinary context whenever the configuration
// changes. Replaced ones are kept until crash handling ends: a crash may be reading one.
struct Prepared
{
  std::string dumpPath, tmpPath, pendingPath, dumpFolder, header, reporterPath, failurePrefix;
  std::vector<std::string> args;
  // Points into the strings of args and ends with a null, as execve needs. args must not change
  // once this is filled.
  std::vector<char *> argv;
  // The place in argv of the value after --CrashTime, or -1 without one. The time is known only at
  // the crash, when dump_written points this entry at crashTimeText.
  int crashTimeIndex = -1;
  char crashTimeText[32] = "0";
  bool silent = false;
  CrashHook afterDump = nullptr, afterDumpUnlessSilent = nullptr, beforeDump = nullptr, withoutReporter = nullptr;
};

struct Context
{
  CrashReportConfig config;
  CrashBuildInfo build;
};

// Guards context and prepared_list. It is recursive because write_crash_dump holds it while the
// hooks run, and a hook may call a function here that locks it again.
std::recursive_mutex context_lock;
std::unique_ptr<Context> context;
std::vector<std::unique_ptr<Prepared>> prepared_list;
// The newest entry of prepared_list, or null while nothing is installed. The handler reads it
// without context_lock, which the crashed thread may hold.
std::atomic<Prepared *> prepared{nullptr};
// The record of the crash being handled; plain data, written by the handler.
CrashRecord live_record;

// 0 until a crash signal is handled, then the id of the thread that took it; it is not set back.
std::atomic<long> handling_thread{0};
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int SIGNAL_COUNT = int(sizeof(CRASH_SIGNALS) / sizeof(CRASH_SIGNALS[0]));
// The actions found at the first installation, which restore_signal_actions puts back.
struct sigaction previous_actions[SIGNAL_COUNT];
bool handlers_installed = false;
// A stack overflow leaves no stack to run the handler on: it runs on this one.
alignas(64) char signal_stack[256 * 1024];
stack_t previous_stack;

// One id for the whole process, made at the first call: the dump's name, its marker and the
// reporter's --dump_id have to agree. A second dump into the same folder therefore replaces the
// first.
std::string dump_id_text()
{
  static const std::string id = [] {
    uint8_t b[16] = {};
    if (getrandom(b, sizeof(b), 0) != ssize_t(sizeof(b)))
    {
      // Without system randomness the bytes come from the time and the process id. The id goes
      // into the upper half, so two processes started in the same second begin with different
      // seeds.
      uint64_t seed = uint64_t(time(nullptr)) ^ (uint64_t(getpid()) << 32);
      for (uint8_t &x : b)
      {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        x = uint8_t(seed >> 56);
      }
    }
    // Sets the version and variant bits of a random (version 4) UUID: 0xab in b[6] becomes 0x4b,
    // and 0xff in b[8] becomes 0xbf.
    b[6] = uint8_t((b[6] & 0x0f) | 0x40);
    b[8] = uint8_t((b[8] & 0x3f) | 0x80);
    char t[40];
    snprintf(t, sizeof(t), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2], b[3],
      b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return std::string(t);
  }();
  return id;
}

std::string dump_path_in(const std::string &folder)
{
  // "logs" and "logs/" give the same path. An empty folder gives a bare file name, which is
  // relative to the current folder.
  std::string f = folder;
  if (!f.empty() && f.back() != '/')
    f += '/';
  return f + dump_id_text() + ".dmp";
}

// Allocates memory, so it belongs in ordinary context and not in the signal handler.
std::unique_ptr<Prepared> make_prepared(const Context &c, const CrashRecord &record)
{
  auto p = std::make_unique<Prepared>();
  p->dumpFolder = c.config.dumpFolder;
  p->dumpPath = dump_path_in(c.config.dumpFolder);
  p->tmpPath = p->dumpPath + ".tmp";
  p->pendingPath = p->dumpPath + CRASH_PENDING_SUFFIX;
  const char *product = record.productName ? record.productName : c.build.productName.str();
  p->header =
    std::string("product: ") + product + "\nversion: " + c.build.version.str() + "\nbuild: " + c.build.buildId.str() + "\n";
  p->reporterPath = c.config.reporterPath;
  // The bracket left open here is closed by spawn_crash_reporter, which adds the error number and
  // its text: error 2 ends the line with "(2) No such file or directory".
  p->failurePrefix = std::string(product) + ": Could not execute " + c.config.reporterPath + ": (";
  p->args = build_reporter_arguments(c.config, c.build, record, dump_id_text().c_str(), c.config.dumpFolder.c_str());
  // The bound i + 1 makes sure that a value follows the name, even in a list that was cut to its
  // maximum.
  for (size_t i = 0; i + 1 < p->args.size(); i++)
    if (p->args[i] == "--CrashTime")
      p->crashTimeIndex = int(i + 1);
  // Taken only when args is complete: adding a string later could move the others and leave these
  // pointers dangling.
  for (std::string &a : p->args)
    p->argv.push_back(a.data());
  p->argv.push_back(nullptr);
  p->silent = c.config.silent;
  p->afterDump = c.config.afterDump;
  p->afterDumpUnlessSilent = c.config.afterDumpUnlessSilent;
  p->beforeDump = c.config.beforeDump;
  p->withoutReporter = c.config.dumpWrittenWithoutReporter;
  return p;
}

// Under context_lock.
void refresh_prepared()
{
  if (!context)
    return;
  // An empty record is used because the crash has not happened yet: the product name and crash
  // type come from the configuration, and the crash time is filled in later.
  prepared_list.push_back(make_prepared(*context, CrashRecord()));
  prepared = prepared_list.back().get();
}

// _exit runs no exit handlers or destructors, which could wait for the same locks that held up the
// hooks.
void on_alarm(int) { _exit(LAUNCHER_EXIT_FAILED); }

// The steps after the dump take locks a crashed thread may hold: they get a few seconds.
void bound_remaining_steps()
{
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = on_alarm;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  // If the hooks take longer than this, SIGALRM ends the process through on_alarm; dump_written
  // cancels the alarm when they return in time.
  alarm(CRASH_HOOK_SECONDS);
}

// The dump has been written (or failed): the reporter, then the hooks.
bool dump_written(Prepared &p, bool result)
{
  // The reporter is started even when the dump failed, so the crash can still be reported. It goes
  // before the hooks because a hook may end the process.
  if (!p.reporterPath.empty())
  {
    if (p.crashTimeIndex >= 0)
    {
      SignalSafeText t(p.crashTimeText, sizeof(p.crashTimeText));
      t.putDec(live_record.crashTime);
      // Only a pointer is exchanged; the argument list is not rebuilt, since this also runs inside
      // the signal handler.
      p.argv[size_t(p.crashTimeIndex)] = p.crashTimeText;
    }
    spawn_crash_reporter(p.reporterPath.c_str(), p.argv.data(), p.failurePrefix.c_str());
  }
  else if (!p.silent && p.withoutReporter)
    p.withoutReporter(live_record);
  live_record.dumpResult = result;
  bound_remaining_steps();
  // Runs ahead of afterDump, which may not return: on_crash_exit ends the process there.
  if (!p.silent && p.afterDumpUnlessSilent)
    p.afterDumpUnlessSilent(live_record);
  if (p.afterDump)
    p.afterDump(live_record);
  alarm(0);
  // Cleared so that a later dump does not inherit this one's message or time.
  live_record = CrashRecord();
  return result;
}

void restore_signal_actions()
{
  if (!handlers_installed)
    return;
  for (int i = 0; i < SIGNAL_COUNT; i++)
    sigaction(CRASH_SIGNALS[i], &previous_actions[i], nullptr);
  handlers_installed = false;
}

// The crash is counted at the next start: from here, a statistic and a log line would take
// locks and memory that the crash may have left taken.
void mark_crash_pending(const Prepared &p)
{
  // The file stays empty, as its name is the whole message: the dump's name plus
  // CRASH_PENDING_SUFFIX, which count_crashes_of_earlier_runs looks for.
  const int fd = open(p.pendingPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0)
    close(fd);
}

// clock_gettime is among the calls POSIX allows in a signal handler.
int64_t signal_safe_now()
{
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec);
}

void on_crash_signal(int sig, siginfo_t *info, void *uc)
{
  const long self = syscall(SYS_gettid);
  long expected = 0;
  // The first thread to replace 0 with its own id handles the crash. When the exchange fails,
  // expected receives the id of the thread that came first, which tells a crash inside the handler
  // from one in another thread.
  if (!handling_thread.compare_exchange_strong(expected, self))
  {
    if (expected == self)
      _exit(LAUNCHER_EXIT_FAILED); // the handler itself crashed
    for (;;)
      pause(); // another thread handles its crash and ends the process
  }
  // Null when crash handling is not set up or has ended; the signal then goes straight to its
  // earlier action.
  Prepared *p = prepared.load();
  if (p)
  {
    // The exception filter.
    in_fatal_error = true;
    live_record.fromSignal = true;
    // Only missing values are filled in: if the crash comes while write_crash_dump is at work, the
    // message and time of that request are kept.
    if (!live_record.message)
      live_record.message = "Exception";
    if (!live_record.crashTime)
      live_record.crashTime = signal_safe_now();
    if (p->beforeDump)
      p->beforeDump(live_record);
    CrashDumpInput in;
    in.path = p->dumpPath.c_str();
    in.tmpPath = p->tmpPath.c_str();
    in.header = p->header.c_str();
    in.signal = sig;
    in.info = info;
    in.context = static_cast<const ucontext_t *>(uc);
    in.message = live_record.message;
    in.crashTime = live_record.crashTime;
    const bool written = write_crash_dump_file(in);
    // Marked only when a dump exists, and before dump_written, whose hooks may end the process.
    if (written)
      mark_crash_pending(*p);
    dump_written(*p, written);
  }
  // The hooks returned: the crash takes its ordinary course.
  restore_signal_actions();
  // A positive si_code means the kernel raised the signal for a fault, and returning runs the
  // faulting instruction again under the restored action. Zero or less means it was sent by a call
  // such as abort or kill, so it would not come back by itself and is raised again.
  if (!info || info->si_code <= 0)
    raise(sig);
}

void install_signal_handlers()
{
  warm_up_crash_backtrace();
  stack_t ss;
  memset(&ss, 0, sizeof(ss));
  ss.ss_sp = signal_stack;
  ss.ss_size = sizeof(signal_stack);
  // On a repeated installation the old values are not asked for: they would be this file's own
  // stack and handler, and would overwrite the ones to restore at the end.
  sigaltstack(&ss, handlers_installed ? nullptr : &previous_stack);
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = on_crash_signal;
  // NODEFER: a crash inside the handler comes back to it and ends the process with code 1.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < SIGNAL_COUNT; i++)
    sigaction(CRASH_SIGNALS[i], &sa, handlers_installed ? nullptr : &previous_actions[i]);
  handlers_installed = true;
}

void empty_hook(CrashRecord &) {}
} // namespace

// ---- public operations

void install_crash_handler(const CrashReportConfig &config, const CrashBuildInfo &build)
{
  std::lock_guard<std::recursive_mutex> g(context_lock);
  context = std::make_unique<Context>(Context{config, build});
  live_record = CrashRecord();
  // Done before the handlers go in, so that a crash right after the first installation already
  // finds its prepared data.
  refresh_prepared();
  install_signal_handlers();
}

void setup_crash_handling()
{
  CrashBuildInfo build;
  build.productName = LAUNCHER_PRODUCT_NAME;
  // Stands until set_crash_report_product supplies the real version.
  build.version = "0.0.0.0";
  CrashReportConfig config = CrashReportConfig::forThisProcess();
  config.productCode = LAUNCHER_PRODUCT_CODE;
  // This hook does not return, so under this configuration a dump ends the process, whether it
  // came from a signal, a fatal error or a request.
  config.afterDump = on_crash_exit;
  config.afterDumpUnlessSilent = empty_hook;
  config.silent = false;
  install_crash_handler(config, build);
  // Set last: a fatal error that reaches the hook then finds a context to write its dump with.
  fatal_handler = fatal_error_crash_hook;
}

void set_crash_report_product(const char *product_name, const char *version)
{
  std::lock_guard<std::recursive_mutex> g(context_lock);
  if (!context)
    return;
  // Null or empty text keeps the earlier value, so one of the two can be changed alone.
  if (product_name && *product_name)
    context->build.productName = product_name;
  if (version && *version)
    context->build.version = version;
  refresh_prepared();
}

void finish_crash_handling()
{
  std::lock_guard<std::recursive_mutex> g(context_lock);
  // A handler that someone else has set in the meantime is left in place.
  if (fatal_handler == fatal_error_crash_hook)
    fatal_handler = nullptr;
  // The earlier signal actions come back first, so that a new crash no longer enters
  // on_crash_signal while the data it reads is freed below.
  restore_signal_actions();
  // previous_stack is filled by an installation, so without a context there is nothing to put
  // back.
  if (context)
    sigaltstack(&previous_stack, nullptr);
  // The pointer is cleared before the list that owns its target.
  prepared = nullptr;
  context.reset();
  prepared_list.clear();
}

bool is_crash_handling_installed()
{
  std::lock_guard<std::recursive_mutex> g(context_lock);
  return context && handlers_installed;
}

// The way for dumps made outside a signal handler. The lock is held to the end, hooks included, so
// two threads cannot use live_record here at once. False when crash handling is not installed or
// the dump could not be written.
bool write_crash_dump(const CrashRecord &record)
{
  std::lock_guard<std::recursive_mutex> g(context_lock);
  if (!context)
    return false;
  live_record = record;
  live_record.dumpRequested = true;
  if (!live_record.crashTime)
    live_record.crashTime = int64_t(time(nullptr));
  // Made anew instead of taking the published one, because the record may bring its own product
  // name, crash type, hang flag and time, which go into the header and the arguments.
  std::unique_ptr<Prepared> p = make_prepared(*context, live_record);
  ucontext_t uc;
  // These are the registers at this call, not at the place where the error arose.
  const bool haveRegisters = getcontext(&uc) == 0;
  CrashDumpInput in;
  in.path = p->dumpPath.c_str();
  in.tmpPath = p->tmpPath.c_str();
  in.header = p->header.c_str();
  in.context = haveRegisters ? &uc : nullptr;
  in.message = live_record.message;
  in.sourceFile = live_record.sourceFile;
  in.sourceLine = live_record.sourceLine;
  in.crashTime = live_record.crashTime;
  return dump_written(*p, write_crash_dump_file(in));
}

// A hang of 1 reaches the reporter as --Hang 1, any other value as 0.
bool request_crash_dump(const char *message, int32_t line, int32_t hang)
{
  CrashRecord r;
  r.message = message;
  r.sourceLine = line;
  r.hang = hang;
  return write_crash_dump(r);
}

namespace
{
// Atomic and apart from context_lock, so the fatal error hook can read it without waiting for that
// lock.
std::atomic<KyWatchdog *> crash_watchdog{nullptr};
} // namespace

void set_crash_report_watchdog(KyWatchdog *watchdog) { crash_watchdog = watchdog; }
KyWatchdog *get_crash_report_watchdog() { return crash_watchdog.load(); }

bool fatal_error_crash_hook(const char *message, const char *, const char *file, int line)
{
  // Read once, so that the watchdog stopped here is the one started again below, even if another
  // is set while the message is shown.
  KyWatchdog *w = crash_watchdog.load();
  // Counting stops while the message is up: the time a user takes to read it must not pass for a
  // hang.
  if (w)
    w->setCountingEnabled(false);
  show_error_message(message, "Fatal error");
  if (w)
    w->setCountingEnabled(true);
  CrashRecord r;
  r.message = message;
  r.sourceFile = file;
  r.sourceLine = line;
  write_crash_dump(r);
  // Reached only when the hooks return; with on_crash_exit installed the process has already
  // ended.
  return true;
}

void send_crash_stat()
{
  StatSender *s = get_app_stat_sender();
  if (!s)
  {
    logdbg("Could not send crash stat to statsd, because stat sender was already shut down");
    return;
  }
  s->sendStat({StatEntry{CRASH_STAT_BUCKET, 1, StatEntry::COUNTER}});
}

void on_crash_exit(CrashRecord &record)
{
  // After a signal, sending and logging could wait for a lock the crashed thread holds; the marker
  // file lets a later run count that crash instead. Other dumps leave no marker, so they are
  // counted here.
  if (!record.fromSignal)
  {
    send_crash_stat();
    flush_log_files();
  }
  // _exit writes out no buffers, which is why the log is flushed above in the case where that can
  // be done.
  _exit(LAUNCHER_EXIT_FAILED);
}

int count_crashes_of_earlier_runs(StatSender &sender)
{
  std::string folder;
  {
    // The lock covers only the copying of the folder, not the work on files and statistics that
    // follows.
    std::lock_guard<std::recursive_mutex> g(context_lock);
    folder = context ? context->config.dumpFolder : std::string(get_log_directory() ? get_log_directory() : "");
  }
  if (folder.empty())
    return 0;
  if (folder.back() != '/')
    folder += '/';
  // Names are collected first and removed afterwards, so the folder does not change while it is
  // being read.
  std::vector<std::string> marked;
  if (DIR *d = opendir(folder.c_str()))
  {
    const size_t suffix = strlen(CRASH_PENDING_SUFFIX);
    while (dirent *e = readdir(d))
    {
      const std::string name = e->d_name;
      // Accepts names made of some text, ".dmp" and the suffix. The size test comes first and
      // keeps the subtractions below from going under zero.
      if (name.size() > suffix + 4 && name.compare(name.size() - suffix, suffix, CRASH_PENDING_SUFFIX) == 0 &&
          name.compare(name.size() - suffix - 4, 4, ".dmp") == 0)
        marked.push_back(name);
    }
    closedir(d);
  }
  int counted = 0;
  // A marker that cannot be removed is not counted. If two launchers read the same folder, only
  // the one that removed the marker sends its statistic.
  for (const std::string &m : marked)
  {
    // forgotten first: a crash while counting is not counted twice
    if (unlink((folder + m).c_str()) != 0)
      continue;
    logdbg("An earlier run crashed (dump %s)", m.substr(0, m.size() - strlen(CRASH_PENDING_SUFFIX)));
    sender.sendStat({StatEntry{CRASH_STAT_BUCKET, 1, StatEntry::COUNTER}});
    counted++;
  }
  return counted;
}

namespace
{
// Changes the live configuration under the lock and prepares it for the next crash; nothing
// happens while crash handling is not installed.
template <typename Change>
void change_live_config(Change change)
{
  std::lock_guard<std::recursive_mutex> g(context_lock);
  if (!context)
    return;
  // Runs with the lock held; the refresh after it is what makes the change visible to the signal
  // handler.
  change(context->config);
  refresh_prepared();
}
} // namespace

void crash_report_add_file(const char *path)
{
  // A path added twice is kept twice and passed as two --file options; null and empty paths are
  // ignored.
  if (path && *path)
    change_live_config([&](CrashReportConfig &c) { c.filesToAttach.push_back(path); });
}

void crash_report_remove_file(const char *path)
{
  if (path)
    change_live_config([&](CrashReportConfig &c) {
      // Removes every equal entry. The comparison is by exact text, so "a.txt" does not remove
      // "./a.txt".
      c.filesToAttach.erase(std::remove(c.filesToAttach.begin(), c.filesToAttach.end(), std::string(path)),
        c.filesToAttach.end());
    });
}

void crash_report_set_user_id(uint64_t id)
{
  change_live_config([&](CrashReportConfig &c) { c.userId = id; });
}

void crash_report_set_language(const char *text)
{
  // Null counts as empty, and --lang is still passed, with an empty value.
  change_live_config([&](CrashReportConfig &c) { c.language = text ? text : ""; });
}

void crash_report_set_environment(const char *text)
{
  // Null or empty text takes the --env option off the reporter's command line.
  change_live_config([&](CrashReportConfig &c) { c.environment = text ? text : ""; });
}

// Hands out copies, which later changes do not touch. When it returns false, both outputs are left
// as they were.
bool crash_report_get_context(CrashReportConfig &config, CrashBuildInfo &build)
{
  std::lock_guard<std::recursive_mutex> g(context_lock);
  if (!context)
    return false;
  config = context->config;
  build = context->build;
  return true;
}

std::string get_crash_dump_id() { return dump_id_text(); }

std::string get_launcher_crash_dump_path()
{
  std::lock_guard<std::recursive_mutex> g(context_lock);
  // The path is known before any dump exists. Without a context it falls back to the log folder,
  // as count_crashes_of_earlier_runs does.
  return dump_path_in(context ? context->config.dumpFolder : std::string(get_log_directory() ? get_log_directory() : ""));
}
