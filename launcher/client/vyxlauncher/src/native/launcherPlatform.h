#pragma once
// The launcher's thin platform layer: localized message boxes, the constant answers the
// scripts get about the platform, the single-instance test, and starting other programs.
#include <string>

// The platform name the launcher reports (statistics, scripts): the product keeps its macOS
// identity.
inline constexpr const char *LAUNCHER_STATS_PLATFORM = "osx";

// Message box flags.
inline constexpr int MB_FLAGS_QUESTION = 770; // question icon, Yes and No
inline constexpr int MB_FLAGS_INFO = 1024;    // information, OK
inline constexpr int MB_FLAGS_ERROR = 256;    // error, OK

// Both keys are looked up in the localization table (a missing key is shown as itself).
// True when Yes, the first button, was pressed.
bool ask_question_message(const char *text_key, const char *caption_key);
int show_info_message(const char *text_key, const char *caption_key);
int show_error_message(const char *text_key, const char *caption_key);

// A file of the launcher's own content (its skin, sheet, script or fonts) that does not load:
// logged with the file's name and shown in an error box that names the file and the place
// (line 0: none known; column 0: line only) with what is wrong. The watchdog does not count
// while the box is open. Returns the text shown.
std::string report_content_error(const char *file, int line, int column, const char *what);
// The box's caption.
inline constexpr const char *CONTENT_ERROR_CAPTION = "Launcher content error";

void minimize_window();
bool is_nvidia();
const char *get_platform();
bool is_steamos();
bool is_windows_xp();
bool is_windows_64bit();
bool is_windows_sse41();
// The single-instance test: native/singleInstance.h.
bool is_another_instance_running();

namespace os
{
// Starts module (searched along PATH when it has no "/") as a detached child with the
// parameter text cut at every single blank (no quoting). A working folder, when given, becomes
// the launcher's own current folder first. True when the child exists: a failed exec happens
// in the child, which writes ".forked_log" in the current folder and exits with 1. Finished
// children are reaped automatically (SIGCHLD is ignored from the first call on). Main thread.
bool shell_execute(const char *module, const char *params, const char *folder);
} // namespace os

// The program that opens a path or URL with the user's default application: macOS calls it
// "open"; on Linux "open" may be another program altogether (openvt), so ours is xdg-open.
inline constexpr const char *URL_OPENER_PROGRAM = "xdg-open";

// Whether a link may go to the system opener: "https://" (or "http://" when allow_http) and a
// host name of letters, digits, dots and hyphens with an optional port, then a path of
// printable ASCII without blanks, quotes, angle brackets or backslashes; no user part, at most
// URL_OPENER_MAX_LENGTH bytes. Such a text never begins with "-", so no opener takes it for an
// option. why (when given) receives the reason of a refusal.
inline constexpr int URL_OPENER_MAX_LENGTH = 2048;
bool is_openable_url(const char *url, bool allow_http, const char **why = nullptr);
// Whether the launcher's settings let plain "http:" links open (off unless they say so).
void set_url_opener_allows_http(bool allow);
bool url_opener_allows_http();

// Told (from any thread) about a link that did not open: refused by is_openable_url, or the
// opener could not run or ended with a failure (xdg-open exits with a non-zero status when it
// finds no program for the link). Null: nobody is told; the log line is written anyway.
typedef void (*UrlOpenFailureSink)(const char *url);
void set_url_open_failure_sink(UrlOpenFailureSink sink);

// Opens a URL with URL_OPENER_PROGRAM: a link that is_openable_url refuses is logged and goes
// nowhere; any other is the opener's one argument (never split; xdg-open refuses "--" itself,
// and a checked link cannot look like an option). False when the link was refused or no
// process could be made; the opener's own outcome comes later, to the failure sink.
bool shell_execute_open(const char *url);
bool shell_execute_wrap(const char *module, const char *params, const char *folder);

// At most this many arguments besides the terminating null (the module takes the first place);
// further pieces of the parameter text are dropped with a log line.
inline constexpr int SHELL_EXECUTE_MAX_ARGS = 4094;
