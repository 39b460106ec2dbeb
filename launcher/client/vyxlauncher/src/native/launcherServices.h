#pragma once
// The services of one launcher run, handed as one object to everything that uses them: the
// downloader worker, the status page, the program's main loop, and the GUI and script natives.
// The application layer owns the run's instance: it fills the record and starts the services
// (each pointer is null before it started and after it stopped). Tests make their own.
#include <foundation/KyPath.h>
#include <util/vx_string.h>

#include <mutex>
#include <stdint.h>
#include <string>

class DataBlock;
class DownloaderProject;
class IKyvane2Downloader;
class IKyvane2Session;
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

inline constexpr const char *DEFAULT_REGISTRY_KEY = "Software\\Morvex\\Default";

class LauncherServices
{
public:
  LauncherServices() = default;
  LauncherServices(const LauncherServices &) = delete;
  LauncherServices &operator=(const LauncherServices &) = delete;

  LauncherAppProperties properties;
  // app_properties.blk, also the engine's settings block once the start-up installs the getter.
  DataBlock *appPropertiesBlk = nullptr;
  DataBlock *configBlk = nullptr;
  KyWatchdog *watchdog = nullptr;
  IKyvane2Session *session = nullptr;
  IKyvane2Downloader *downloadLoader = nullptr;
  DownloaderProject *downloaderProject = nullptr;
  // The absolute paths fixed at start-up (empty before).
  std::string launcherImagePath;
  std::string configBlkPath;
  bool configBlkUnreadable = false;

  // The registry key of the launcher's values (the default one until the properties name one).
  std::string registryKey() const { return properties.regKey.empty() ? DEFAULT_REGISTRY_KEY : properties.regKey.str(); }
  // A text of the "services" block of app_properties.blk, or def.
  std::string service(const char *key, const char *def) const;

  // The game bundle and the Info.plist and icon copied into it, as the scripts set them (stored
  // normalised, under a lock of their own: the worker reads them on its thread).
  void setGameBundlePath(const char *path) { setGamePath(properties.gameBundlePath, path); }
  void setGameInfoPlistPath(const char *path) { setGamePath(properties.gameInfoPlistPath, path); }
  void setGameIcnsPath(const char *path) { setGamePath(properties.gameIconPath, path); }
  KyPath gameBundlePath() const { return gamePath(properties.gameBundlePath); }
  KyPath gameInfoPlistPath() const { return gamePath(properties.gameInfoPlistPath); }
  KyPath gameIcnsPath() const { return gamePath(properties.gameIconPath); }

private:
  void setGamePath(KyPath &field, const char *path)
  {
    std::lock_guard<std::mutex> g(gamePathsLock);
    field = KyPath(path ? path : "");
  }
  KyPath gamePath(const KyPath &field) const
  {
    std::lock_guard<std::mutex> g(gamePathsLock);
    return field;
  }
  mutable std::mutex gamePathsLock;
};
