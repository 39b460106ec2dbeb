#pragma once
// The launcher's process state that its start-up, main loop, application layer and crash
// handling share, with the few start-up steps that fill it.
#include <foundation/KyEvent.h>
#include <foundation/KyPath.h>

#include <atomic>
#include <stdint.h>
#include <string>

// Leave the main loop; start the launcher again after exit.
extern std::atomic<bool> quit_requested;
extern std::atomic<bool> restart_requested;
// The codes a launcher run ends with.
inline constexpr int32_t LAUNCHER_EXIT_OK = 0;
// app_properties.blk missing or unreadable, a service thread that would not start, a crash.
inline constexpr int32_t LAUNCHER_EXIT_FAILED = 1;
// The just-update mode (-justupdate) ended.
inline constexpr int32_t LAUNCHER_EXIT_JUST_UPDATE = 100;
// The code returned to the quit routine, one of the above.
extern std::atomic<int32_t> app_exit_code;
// Set once at the start of the close sequence; waits of other threads end on it.
extern KyEvent app_closing_event;

// The login hand-over values of the last "/viewer_id=" and "/onetime_token=" arguments.
std::string get_viewer_id();
std::string get_onetime_token();
void set_login_handover(const std::string &viewer_id, const std::string &onetime_token);

// The running executable's real, absolute path (argv[0] may be relative).
KyPath get_running_executable_path();

// The folder of the running executable (absolute), which the launcher makes its current folder
// at start-up; every file the launcher keeps is placed relative to it, once, at start-up.
KyPath get_launcher_base_folder();
void set_launcher_base_folder(const KyPath &folder);

// Logs every argument ("Command line argument: %s ", login tokens as asterisks) and keeps the
// login hand-over values; argv[0] is the program path.
void read_login_handover_arguments(int argc, const char *const *argv);

// The distribution library's configuration from the arguments after the program path. The
// login hand-over arguments ("/onetime_token=...") are no options of it; the parser logs such
// arguments, so secrets among them are masked first.
class KyConfig;
void read_launcher_config(int argc, const char *const *argv, KyConfig &config);

// The data block switches the launcher runs with: a missing file, a syntax error, a wrong type
// or a missing parameter is logged, never fatal; overrides may change a parameter's type.
void set_launcher_blk_switches();

// The distribution library's log lines go into the engine log at level 3.
void distribution_log_sink(const char *text);
void install_distribution_log_sink();
