#pragma once
// Crash reporting. While installed, a crash signal (or a fatal error of the engine) writes a
// dump into the launcher's log folder, starts the crash reporter "bpreport" beside the
// executable with the dump and a command line describing product, build and circumstances,
// counts the crash on statsd and ends the process with exit code 1.
//
// A crash signal may come while the crashed thread, or another, holds the allocator's or the
// log's lock: the handler only writes the prepared dump and a marker beside it, starts the
// reporter and ends the process. The crash is counted, and logged, at the next start
// (count_crashes_of_earlier_runs); a fatal error of the engine, which is no signal, counts it
// at once.
//
// The dump is a text file of ours, "<dump id>.dmp": the signal, the faulting address, the
// registers and the call stack. The signal handler runs on an alternate stack (a stack
// overflow leaves none to run on) and makes only async-signal-safe calls up to the reporter's
// start; everything it needs is prepared beforehand, whenever the configuration changes.
#include <util/vx_string.h>

#include <stdint.h>
#include <string>
#include <vector>

struct CrashBuildInfo
{
  String version;
  String productName;
  String buildId;     // the compile date and time: 2020Mar16112123
  String startupTime; // seconds since the epoch when the record was made
  String releaseChannel;
  String comments;
  // The program path, then every argument; secrets masked, arguments with a blank quoted.
  std::vector<std::string> commandLine;

  CrashBuildInfo(); // the defaults, the command line from the stored command line
};

struct CrashRecord
{
  int32_t hang = 0;
  int64_t crashTime = 0;
  const char *crashType = nullptr; // overrides the configured crash type
  const char *message = nullptr;
  const char *sourceFile = nullptr;
  int32_t sourceLine = 0;
  bool dumpRequested = false;
  bool dumpResult = false;
  const char *productName = nullptr; // overrides the product name
  bool fromSignal = false;           // the hooks run in a signal handler: async-signal-safe calls only
};

typedef void (*CrashHook)(CrashRecord &record);

struct CrashReportConfig
{
  bool silent = false;
  std::vector<std::string> reportUrls;
  std::string productCode = "Breakpad/1.1";
  std::string dumpFolder; // the engine's log folder
  std::string logFile;    // the engine's main log file
  std::vector<std::string> filesToAttach;
  std::string reporterPath; // empty: no reporter is started
  std::string systemId;
  uint64_t userId = 0;
  std::string crashType = "Exception";
  std::string language = "en-US";
  std::string environment;
  CrashHook afterDump = nullptr;
  CrashHook afterDumpUnlessSilent = nullptr;
  CrashHook beforeDump = nullptr;
  // Called after a dump when no reporter is configured (unless silent).
  CrashHook dumpWrittenWithoutReporter = nullptr;

  // The defaults for this process: folders and log file from the engine's log, the
  // "add_file_to_report" values, the reporter beside the executable unless "disable_breakpad".
  static CrashReportConfig forThisProcess();
};

inline constexpr const char *CRASH_REPORTER_NAME = "bpreport";
inline constexpr const char *LAUNCHER_PRODUCT_NAME = "KalvornVxLauncher";
inline constexpr const char *LAUNCHER_PRODUCT_CODE = "KV";
inline constexpr const char *CRASH_STAT_BUCKET = "on_crash.occurences";
inline constexpr int CRASH_REPORTER_MAX_ARGS = 255;
// How long the steps after the dump (statistics, log flush) may take before the process ends
// anyway: they take locks that the crashed thread may hold.
inline constexpr int CRASH_HOOK_SECONDS = 5;

// The launcher's set-up: installs the handler with the launcher's configuration and the
// engine's fatal-report hook.
void setup_crash_handling();
// Replaces the live product name and version with the non-empty ones given.
void set_crash_report_product(const char *product_name, const char *version);
// Removes the handler (the previous signal actions come back) and the context.
void finish_crash_handling();
bool is_crash_handling_installed();

// Writes a dump now for the record (message, source position) and hands it to the reporter
// as a crash does; false when nothing is installed. With the launcher's hooks it ends the
// process.
bool write_crash_dump(const CrashRecord &record);
// A dump with a record made of a message and two numbers (the source line and the hang flag).
bool request_crash_dump(const char *message, int32_t line, int32_t hang);
// The engine's fatal-report hook: the error box, then a dump with the message and position.
bool fatal_error_crash_hook(const char *message, const char *call_stack, const char *file, int line);
// The watchdog the fatal hook pauses while its message box is up (the application layer's; null: none).
class KyWatchdog;
void set_crash_report_watchdog(KyWatchdog *watchdog);
KyWatchdog *get_crash_report_watchdog();
class StatSender;
// Counts one crash on statsd (only logged when the stat sender is gone).
void send_crash_stat();
// The launcher's after-dump hook: the crash count and the log flushed (not from a signal
// handler: the next start counts those), exit code 1.
void on_crash_exit(CrashRecord &record);
// Counts, logs and forgets the crashes that earlier runs left marked in the dump folder (the
// marker is the dump's path with CRASH_PENDING_SUFFIX) on the sender, once it sends.
int count_crashes_of_earlier_runs(StatSender &sender);
inline constexpr const char *CRASH_PENDING_SUFFIX = ".pending";

// Further operations on the live configuration (nothing happens while not installed).
void crash_report_add_file(const char *path);
void crash_report_remove_file(const char *path);
void crash_report_set_user_id(uint64_t id);
void crash_report_set_language(const char *text);
void crash_report_set_environment(const char *text);
// A copy of the live configuration and build information; false when not installed.
bool crash_report_get_context(CrashReportConfig &config, CrashBuildInfo &build);

// Installs the handler with a configuration of the caller's (the launcher's set-up uses this
// with its own); replaces an installed one.
void install_crash_handler(const CrashReportConfig &config, const CrashBuildInfo &build);

// ---- pieces, for the set-up and tests
// "Mar 16 2020", "11:21:23" -> "2020Mar16112123".
std::string make_build_id(const char *date_text, const char *time_text);
// An argument holding a blank is enclosed between two pairs of backslash and double quote.
std::string quote_crash_command_line_argument(const std::string &arg);
// The reporter's arguments in their fixed order, the reporter path first (at most
// CRASH_REPORTER_MAX_ARGS entries).
std::vector<std::string> build_reporter_arguments(const CrashReportConfig &config, const CrashBuildInfo &build,
  const CrashRecord &record, const char *dump_id, const char *dump_folder);
// This process's dump id (the same for every dump it writes) and dump path.
std::string get_crash_dump_id();
std::string get_launcher_crash_dump_path();
