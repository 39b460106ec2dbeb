#pragma once
// The native application layer: before anything is shown it reads the launcher's image and
// its app_properties.blk, the game's config.blk, the language (config.blk against the
// registry), the localization table, the launcher's version and the start-up options, then
// starts the services that live for the whole run (watchdog, status web server, account
// session, download loader, stat sender, the downloader project). At exit it frees them in a
// fixed order, saves config.blk and may run a program after the launcher.
//
// Every file is placed once, at start-up, relative to the launcher's base folder (the
// executable's folder): later changes of the current folder move nothing.
#include <native/launcherServices.h>

#include <foundation/KyPath.h>

#include <string>

class KyConfig;

// Relative to the base folder.
inline constexpr const char *LAUNCHER_RESOURCES_RELATIVE = "../Resources";
inline constexpr const char *CONFIG_BLK_RELATIVE = "../Kalvorn.app/Contents/Resources/game/config.blk";
// The single-instance lock, in the resources folder beside the registry.
inline constexpr const char *SINGLE_INSTANCE_LOCK_NAME = "launcher.lock";
inline constexpr int DEFAULT_WEB_STATUS_PORT = 23456;
inline constexpr int WATCHDOG_TIMEOUT_SECONDS = 30;
inline constexpr int WATCHDOG_TICK_MS = 1000;

// True when the launcher may go on; otherwise app_exit_code says why (LAUNCHER_EXIT_FAILED:
// app_properties.blk missing or unreadable, or a service thread that would not start).
bool native_init_application(const KyConfig &launcher_config);
// Starts reading the launcher's image (in the resources folder of the base folder) on a thread
// of its own, for native_init_application to mount: call it before other start-up work.
void prefetch_launcher_image();
// Frees the services; with save, writes config.blk (unless it existed at start-up but could
// not be read). Safe to call in any state, also after a refused start, and more than once.
void shutdown_application_layer(bool save);

// The run's services, owned by the application layer: filled by native_init_application,
// emptied by shutdown_application_layer. The program takes it here and hands it to what it
// starts (the worker gets it from the application layer).
LauncherServices &application_services();

// Pings the run's watchdog when there is one; any thread. The watchdog is made and freed
// under the same lock, so a thread other than the main one never reads the services record
// for it (the main thread, which makes it, may).
void ping_application_watchdog();

// The watchdog's time-out (in ticks) and tick length for the next native_init_application;
// tests shorten them. 0 restores WATCHDOG_TIMEOUT_SECONDS and WATCHDOG_TICK_MS.
void set_watchdog_timing(int timeout_ticks, int tick_ms);

// The display's scale factor comes from the window layer; until it exists it is 1.
typedef float (*DisplayScaleSource)();
void set_display_scale_source(DisplayScaleSource source);

// The program named by the "execute" option: accepted only inside the base folder. Out:
// the program's absolute path and the parameters (the text after its first blank).
bool resolve_after_exit_program(const KyPath &base_folder, const std::string &execute, KyPath &program,
  std::string &parameters);

// A launcher properties file: "width" (900), "height" (700) and "mac" ("") of a BLK file,
// and the whole text of a second file without surrounding blanks, tabs and line ends. False
// when either cannot be read (each logged).
struct LauncherPropertiesFile
{
  int width = 900;
  int height = 700;
  std::string mac;
  std::string text;
};
bool read_launcher_properties_file(const char *blk_path, const char *text_path, LauncherPropertiesFile &out);
