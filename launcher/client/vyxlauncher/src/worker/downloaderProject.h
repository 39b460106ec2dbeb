#pragma once
// The one downloader project worker: it keeps the game installed and current. The scripts
// configure it (folders, project, channel, flags) and poll its texts and numbers from the main
// thread; each run, on the worker's own thread, decides what has to be done (nothing, a
// download, an update with or without a new package description) and does it with blocking
// calls on the package project, whose callbacks arrive through the proxy (projectCallbacks.h).
//
// Every value below valueMutex is guarded by it (recursive: compound updates hold it while they
// assign several values); cbMutex guards the proxy's target and is taken before valueMutex,
// never after it.
#include <native/launcherServices.h>
#include <worker/guardedValue.h>
#include <worker/projectCallbacks.h>
#include <worker/speedHistory.h>

#include <foundation/KyEvent.h>
#include <foundation/KyFileUtils.h>
#include <foundation/KyMutex.h>
#include <foundation/KyPath.h>
#include <foundation/KyThread.h>
#include <packages/KydDownloadStats.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <map>
#include <set>
#include <stdint.h>
#include <string>
#include <vector>

class IKyvane2Downloader;
class IKyvane2DownloaderProject;
class IKyvane2ItemProc;
class IKyvane2Session;

// The worker's latest transfer figures as the scripts show them.
struct TransferStatsTexts
{
  std::string downTotal = "0 B/s";
  std::string downP2p = "0 B/s";
  std::string downHttp = "0 B/s";
  std::string upTotal = "0 B/s";
  int32_t p2pSeeds = 0;
  int32_t httpSeeds = 0;
};

// What the CDN configuration gives the download service.
struct CdnConfig
{
  std::map<int32_t, std::set<std::string>> seeds; // by tier, ascending
  std::set<std::string> highSeeds;
  std::set<std::string> trackers;
  int32_t minSpeed = 1024000;
  int32_t goodSpeed = 2097152;
};

class DownloaderProject : public KyThread
{
public:
  // The launcher's services, of which it drives the session and the download loader and reads
  // the configuration, the game's paths and the settings; the application layer hands its own.
  explicit DownloaderProject(LauncherServices &services);
  // Tests: the session and loader given, and services of its own (services() sets them).
  explicit DownloaderProject(IKyvane2Session *session = nullptr, IKyvane2Downloader *loader = nullptr);
  ~DownloaderProject() override;

  // ---- the run
  // Clears the forced check and starts the thread; false while a run is still active.
  bool start();
  // Forces a new run that downloads, after removing the project's resume data; while a run
  // stays busy longer than 2 s, only the error text says so.
  void checkFiles();
  void run() override;
  // Asks the run to end (the waits end within 50 ms) and waits at most ms for it; false, logged,
  // when it has not ended by then. The thread is never killed.
  bool stopAndJoin(int ms);

  // ---- the run's steps, in the order a run takes them
  bool setupBundle();
  // -1, 0 or 1: the published version of tag a older than, equal to or newer than tag b's.
  int compareTagVersions(const char *a, const char *b);
  bool isUpdateAvailable();
  void readInstalledVersion();
  bool fastCheck();
  void clearCacheFolders();
  bool updateKyp();
  bool updateGame(bool shouldDownload, bool shouldUpdate, bool shouldUpdateKyp);
  // The download or update; when it ends because no source sends the files, the package
  // description is renewed once and the download runs again.
  bool updateGameRenewing(bool shouldDownload, bool shouldUpdate, bool shouldUpdateKyp);
  bool keepSeeding();
  bool uninstall();
  // The trackers, seeds and speeds of the CDN configuration, handed to the download service.
  bool setupKyload();
  // The package status file beside the game: content/<project>.blk.
  void saveKypStatus();

  // ---- configuration (the scripts, before a run)
  // The project's description becomes <download folder>/<name>.kyp (a name's own extension is
  // replaced) and the statistics prefix <name>.<"curCircuitSel" of config.blk, default
  // "production">. A name that is not a plain name (empty, starting with ".", holding a slash or
  // a backslash) would place the description elsewhere: refused (false), nothing changes.
  bool setProject(const char *name);
  static bool isPlainProjectName(const std::string &name);
  // A relative folder is taken below the launcher's base folder; "." and ".." are resolved; a
  // folder already there (compared without case) is not added twice.
  void addCacheFolder(const char *folder);
  KyFile::PathSet getCacheFolders();
  // The install folder (relative: below the launcher folder); the description and the packs
  // folder follow it. The same folder in other letter case changes nothing.
  void setFolders(const KyPath &path);

  // -1, 0 or 1: a older than, equal to or newer than b. Each text is cut at "."; each part
  // gives the first run of decimal digits in it (parts without one give nothing); the lists
  // compare number by number, and a list that is a prefix of the other is the older.
  static int compareVersions(const char *a, const char *b);
  // The digit runs of the parts, without leading zeros ("007" gives "7", "000" gives "0").
  static std::vector<std::string> versionNumbers(const char *text);

  // ---- values (copies under valueMutex)
  std::string getProjectName() { return projectName.get(); }
  KyPath getKypPath() { return kypPath.get(); }
  void setKypPath(const KyPath &p) { kypPath.set(p); }
  KyPath getDownloadFolder() { return downloadFolder.get(); }
  void setDownloadFolder(const KyPath &folder) { downloadFolder.set(folder); }
  KyPath getPacksFolder() { return packsFolder.get(); }
  void setPacksFolder(const KyPath &p) { packsFolder.set(p); }
  std::string getTag() { return tag.get(); }
  void setTag(const std::string &t) { tag.set(t); }
  bool getUseReleaseCandidate() { return useReleaseCandidate.get(); }
  void setUseReleaseCandidate(bool on) { useReleaseCandidate.set(on); }
  std::string getVersion() { return version.get(); }
  std::string getStatusText() { return statusText.get(); }
  std::string getErrorText() { return errorText.get(); }
  void setError(const std::string &text) { errorText.set(text); }
  uint32_t getProgress() { return progress.get(); }
  bool getComplete() { return complete.get(); }
  // The latest run has returned (the game ready and not seeding, or given up with an error);
  // false while a run goes on or seeds.
  bool getRunEnded() { return runEnded.get(); }
  // The error code the project reported last in this run (KydError), -1 for none.
  int32_t getLastErrorCode() { return lastErrorCode.get(); }
  void setLastErrorCode(int32_t code) { lastErrorCode.set(code); }
  bool getCheckGameUpdate() { return checkGameUpdate.get(); }
  void setCheckGameUpdate(bool on) { checkGameUpdate.set(on); }
  bool getSeedingOn() const { return seedingOn.load(); }
  void setSeedingOn(bool on) { seedingOn = on; }
  TransferStatsTexts getSpeedInfo() { return speedInfo.get(); }
  // The project of the latest run; null before the first.
  IKyvane2DownloaderProject *getProject() const { return project.load(); }
  // The project the steps work on until a run makes its own.
  void attachProject(IKyvane2DownloaderProject *p) { project = p; }
  bool kypExists();

  // ---- what the callbacks write
  void setStatusText(const std::string &text);
  // The key's localized text (the key itself without one), taken as it is.
  void setStatusFromKey(const char *key);
  void reportError(const std::string &text);
  void reportErrorKey(const char *key);
  // Clamped to 0..100.
  void setProgress(int64_t percent);
  void setComplete(bool done);
  void setSpeedInfo(const KydDownloadStats *status);
  // No speed at all (the texts empty): what a paused download shows.
  void clearSpeedInfo();

  // ---- pause
  // Pauses or resumes the project's download (false when there is no project, or pausing
  // found nothing downloading). The wish holds for the worker: while it stands the status says
  // "kyvane/paused" and shows no speed, and a download that starts meanwhile starts paused.
  bool pauseDownload(bool pause);
  bool isPauseWanted() const { return pauseWanted.load(); }

  // ---- outages
  // True while the run waits for the servers to answer again; the status says so
  // ("kyvane/servers_unreachable") and no error stands.
  bool getServersUnreachable() const { return serversUnreachable.load(); }
  // A new try at once (the window's Retry); the wait goes on when the servers still do not
  // answer.
  void retryNow() { retryEvent.set(); }
  // Whether the package master answers (the published version of the project's channel). The
  // run asks before it calls a failure an outage, and then again after each pause. Tests may
  // give their own question (null: the package master's).
  bool serversAnswer();
  void setServerProbe(std::function<bool()> probe);
  // In whole seconds: how long a download may see no source before the servers are asked, the
  // first pause between tries and the longest (each pause doubles up to it).
  void setOutageTiming(int noSourceSeconds, int firstRetrySeconds, int maxRetrySeconds);
  int getNoSourceSeconds() const { return noSourceSeconds.load(); }
  // The run's steps mark an outage here (a request the servers never answered).
  void markOutage() { outage = true; }
  static constexpr int DEFAULT_NO_SOURCE_SECONDS = 10;
  static constexpr int DEFAULT_FIRST_RETRY_SECONDS = 5;
  static constexpr int DEFAULT_MAX_RETRY_SECONDS = 30;

  // ---- statistics (downloadStats.cpp)
  void sendProgressStats();
  void sendDeployStartStats(bool shouldDownload, bool shouldUpdate, bool shouldUpdateKyp);
  int64_t addDeployTraffic(int64_t bytes);
  void sendDeployDoneStats();
  // The deploy type ("update", "clean_install", "repair", "unknown") of the deploy record.
  std::string getDeployType();
  // The completion statistics of one downloading session of the deploy of type deployType.
  void sendDownloadDoneStats(const std::string &deployType);
  // Once per worker: a run without seeding sends them as it ends, and the launcher's exit
  // would otherwise send them (and add the session's traffic to the deploy record) again.
  void sendShutdownStats();
  // <32 hex digits of the MD5 of the project name>, the deploy record's key below regKey.
  std::string getDeployKeyName();

  // ---- shared with the callbacks
  KyEvent idleEvent;
  KyEvent forceCheckEvent;
  KyEvent retryEvent;
  std::atomic<bool> shutdownStatsSent{false};
  SpeedHistory speedHistory; // touched only by the callbacks, which run one at a time
  int32_t progressTicks = 0; // likewise
  ProjectCbProxy cbProxy;
  KyMutex cbMutex;
  // The proxy's target, under cbMutex.
  void attachCallback(DownProjectCb *target);

  // The thread's stop request, which ends every wait of a run as the launcher closing does.
  KyEvent *stopRequest() { return &stopEvent; }
  IKyvane2Session *getSession() const { return session; }
  IKyvane2Downloader *getLoader() const { return loader; }
  LauncherServices &services() const { return launcher; }

  static constexpr const char *THREAD_NAME = "DownloaderProject routine";
  // How long the shutdown statistics wait for the stopped project to report Idle.
  static constexpr int SHUTDOWN_IDLE_WAIT_MS = 10000;
  // The key of the release-candidate channel.
  static constexpr const char *RELEASE_CANDIDATE_TAG = "production-rc";

private:
  void init();
  // One pass of the run's steps; run() repeats it after an outage once the servers answer.
  void runSteps();
  // The pause of an outage: until the servers answer (true), or the run must end (false).
  bool waitForServers();
  IKyvane2ItemProc *itemProc() const;
  // The run's end when the launcher began closing or the worker is asked to stop.
  bool closing() const;

  IKyvane2Session *session;
  IKyvane2Downloader *loader;
  LauncherServices ownServices;
  LauncherServices &launcher;
  std::atomic<IKyvane2DownloaderProject *> project{nullptr};
  std::atomic<bool> seedingOn{true};
  std::atomic<bool> pauseWanted{false};
  std::atomic<bool> serversUnreachable{false};
  std::atomic<bool> outage{false};
  std::atomic<int> noSourceSeconds{DEFAULT_NO_SOURCE_SECONDS}, firstRetrySeconds{DEFAULT_FIRST_RETRY_SECONDS},
    maxRetrySeconds{DEFAULT_MAX_RETRY_SECONDS};
  std::mutex probeLock;
  std::function<bool()> probe;

  KyMutex valueMutex;
  GuardedPath downloadFolder{valueMutex};
  GuardedPath packsFolder{valueMutex};
  GuardedPath kypPath{valueMutex};
  GuardedValue<KyFile::PathSet> cacheFolders{valueMutex};
  GuardedString projectName{valueMutex};
  GuardedString tag{valueMutex};
  GuardedValue<bool> useReleaseCandidate{valueMutex, false};
  GuardedString version{valueMutex};
  GuardedString statusText{valueMutex};
  GuardedString errorText{valueMutex};
  GuardedValue<uint32_t> progress{valueMutex, 0};
  GuardedValue<bool> complete{valueMutex, false};
  GuardedValue<bool> runEnded{valueMutex, false};
  GuardedValue<int32_t> lastErrorCode{valueMutex, -1};
  GuardedValue<TransferStatsTexts> speedInfo{valueMutex};
  GuardedValue<bool> checkGameUpdate{valueMutex, true};
};

// The prefix of every download statistic: "<project>.<circuit>"; empty until a project is set.
std::string get_stat_bucket_prefix();
void set_stat_bucket_prefix(const std::string &prefix);
// Seconds since the epoch when the latest downloading session began.
int64_t get_download_start_time();
void set_download_start_time(int64_t seconds);

// The URL of the CDN configuration: the package master setting's scheme (https when it names
// none), its host and "/launcher/cdn_conf.php".
std::string cdn_config_url(const std::string &kypmaster_setting);
// Applies a CDN configuration reply to config; false (logged) when the body is no JSON object or
// its status is not "OK", and then config stays as it was.
bool apply_cdn_reply(const std::string &url, const std::string &body, CdnConfig &config);
// The two trackers the launcher knows without a CDN configuration.
std::set<std::string> built_in_trackers(const LauncherServices &services);
