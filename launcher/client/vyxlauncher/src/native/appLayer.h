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
#include <foundation/KyPath.h>
#include <util/vx_string.h>

#include <stdint.h>
#include <string>

class DataBlock;
class DownloaderProject;
class IKyvane2Downloader;
class IKyvane2Session;
class KyConfig;
class KyWatchdog;

struct LauncherAppProperties
{
  String appId;
  String language;
  String caption;
  String executablePath; // the base folder joined with the running executable's file name
  String baseFolder;
  KyPath gameBundlePath;
  KyPath gameIconPath;
  KyPath gameInfoPlistPath;
  String icon;
  String regKey;
  String localVersion;
  String afterExitExecutable;
  std::string afterExitParameters;
  int32_t windowWidth = 900;
  int32_t windowHeight = 700;
  bool localizationLoaded = false;
  bool justUpdate = false;
  bool singleInstance = true;
  bool joystickConnected = false;
};

// Relative to the base folder.
inline constexpr const char *LAUNCHER_RESOURCES_RELATIVE = "../Resources";
inline constexpr const char *CONFIG_BLK_RELATIVE = "../Kalvorn.app/Contents/Resources/game/config.blk";
inline constexpr const char *DEFAULT_REGISTRY_KEY = "Software\\Morvex\\Default";
inline constexpr int DEFAULT_WEB_STATUS_PORT = 23456;
inline constexpr int WATCHDOG_TIMEOUT_SECONDS = 30;

// True when the launcher may go on; otherwise app_exit_code says why (1: app_properties.blk
// missing or unreadable, or a service thread that would not start).
bool native_init_application(const KyConfig &launcher_config);
// Frees the services; with save, writes config.blk (unless it existed at start-up but could
// not be read). Safe to call in any state, also after a refused start, and more than once.
void shutdown_application_layer(bool save);

// The record; null before native_init_application.
LauncherAppProperties *get_launcher_app_properties();
// The game bundle and the Info.plist and icon copied into it, as the scripts set them (stored
// normalised, under a lock of their own: the worker reads them on its thread).
void set_game_bundle_path(const char *path);
void set_game_info_plist_path(const char *path);
void set_game_icns_path(const char *path);
KyPath get_game_bundle_path();
KyPath get_game_info_plist_path();
KyPath get_game_icns_path();
// app_properties.blk, also the engine's settings block once the start-up installs the getter.
DataBlock *get_app_properties_blk();
DataBlock *get_config_blk();

KyWatchdog *get_app_watchdog();
IKyvane2Session *get_app_session();
IKyvane2Downloader *get_app_download_loader();
DownloaderProject *get_downloader_project();

// The absolute paths fixed at start-up (empty before).
std::string get_launcher_image_path();
std::string get_config_blk_path();
bool config_blk_was_unreadable();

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
