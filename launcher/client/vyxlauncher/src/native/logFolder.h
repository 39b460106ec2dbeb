#pragma once
// Where the launcher writes its log, and which certificate authorities the distribution
// library trusts for its update hosts.
#include <stdint.h>
#include <string>

class KyConfig;

inline constexpr const char *LAUNCHER_LOG_FOLDER = "KalvornLauncherLogs";
inline constexpr const char *LAUNCHER_LOG_EXTENSION = "txt";
inline constexpr int LOG_KEEP_DAYS = 30;
inline constexpr int64_t LOG_MAX_AGE_SECONDS = 2592001; // 30 days and one second
inline constexpr const char *CA_BUNDLE_RELATIVE = "../Resources/ca-bundle.crt";

// Makes the log folder (the user's home folder joined with folder_name, or the command line's
// "log_dir" value), starts the engine's log files on a file named after the start time and the
// process id, removes the launcher's own log files older than 30 days and returns the log
// file's path; empty when the folder cannot be made (the log files are not started then).
std::string init_log_folder(const char *folder_name, const char *extension);
// The same with the command line given as a configuration.
std::string init_log_folder(const char *folder_name, const char *extension, const KyConfig &command_line);
// The path of the current log file; empty before init_log_folder.
std::string get_launcher_log_path();

// "%04d_%02d_%02d_%02d_%02d_%02d_%d.<extension>" for the local time and the process id.
std::string make_log_file_name(int year, int month, int day, int hour, int minute, int second, int pid,
  const char *extension);
// Whether a file name is one the launcher writes into its log folder: its log files (with
// the extension, or "clog"), their fatal copies (".fatal" appended) and its crash dumps.
// Nothing else in the folder is ever removed.
bool is_launcher_log_file_name(const std::string &name, const char *extension);
// Removes the launcher's own files in the folder whose status changed LOG_MAX_AGE_SECONDS or
// more before now (seconds since the epoch).
void purge_old_log_files(const std::string &folder, const char *extension, int64_t now);

// Registers the bundle for every host (null hosts: the four built-in ones; a host table with
// a count of 0 registers nothing). A null path means CA_BUNDLE_RELATIVE. False, with a log line,
// when the file does not exist.
bool get_ca_bundle_path(const char *const *hosts, int count, const char *bundle_path);
// The built-in host table; count becomes 4.
const char *const *get_distribution_hosts(int &count);
