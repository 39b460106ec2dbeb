#pragma once
// A package project: one package (named by its project name) installed in one folder. The
// launcher configures packs, tags and folders on it and starts actions; each action runs on
// the project's action manager thread, one at a time, the newest request winning. Actions
// report through the project's notifications, which reach the launcher's callback (directly
// here, through a queue in KydProjectPoll).
//
// Developer note: the start operations build the download actions through the make* factories
// below, and the statistics queries reach a running Download through downloadStats and
// downloadPeers (both in KydDownload.cpp, with makeDownload). Update and Seed make theirs in
// KydUpdate.cpp, Purify and Uninstall in KydPurify.cpp. The Download, Update, Seed and
// Uninstall take the package store from the downloader object (KydLoader, which also creates
// projects through KydProject::create).

#include <packages/IKyvane2DownloaderProject.h>
#include <packages/KydEndpoint.h>
#include <packages/KydKypDescription.h>

#include <foundation/KyFileUtils.h>
#include <foundation/KyMutex.h>
#include <foundation/KyPath.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

class KydLoader;
class KydRtti;
class KydStrings;

class KydProject : public IKyvane2DownloaderProject
{
public:
  class Action;
  class ActionManager;
  class CheckFast;
  class KypCompare;
  class ClearObsolete;
  // Built with the download.
  class Download;
  class Update;
  class Seed;
  class Purify;
  class Uninstall;

  using NameSet = KydKypDescription::NameSet;
  using Entry = KydKypDescription::Entry;
  using MaskSet = std::set<std::string>;

  // A KydProjectPoll when the callback wants polling, else a KydProject. Null for a missing
  // argument, a name that is not a plain name, or when the action thread cannot start.
  static KydProject *create(KydLoader *loader, const char *name, const char *folder, IKyvane2DownloaderProjectCB *callback);

  KydProject(KydLoader *loader, const std::string &name, const KyPath &folder, IKyvane2DownloaderProjectCB *callback);
  virtual ~KydProject();
  KydProject(const KydProject &) = delete;
  KydProject &operator=(const KydProject &) = delete;

  // IKyvane2DownloaderProject
  int32_t getState() const override { return state.load(); }
  bool getStats(KydDownloadStats *stats) override;
  IKyvane2DownloaderPeers *getPeersInfo() override;
  IKyvane2Kyp *getKypStatus() override;
  const char *getKypPath() const override { return kypPath.c_str(); }
  bool poll() override { return false; }
  void stopAndClearError() override;
  void stop() override { stopActions(); }
  bool pause() override;
  bool resume() override;
  bool isPaused() override;
  void startFastCheck() override;
  void startDownload() override;
  void startUpdate() override;
  void startSeed() override;
  void startUninstall() override;
  void startPurify(const char *const *keepPaths, uint32_t count) override;
  void startPurify(const char *const *masks, uint32_t maskCount, const char *const *keepNames, uint32_t keepCount) override;
  void setKypCacheFolder(const char *folder) override;
  void loadPackRequests(const char *folder) override;
  void enablePack(const char *packName) override;
  void enableTag(const char *tag) override;
  void enableAllPacks() override { allPacksPending = true; }
  void setPackPriority(const char *packName, int32_t priority) override;
  void setChangedFilesOnly() override { changedFilesOnly = true; }
  void setTaggedFilesOnly() override;
  void setProcessFlag() override;
  void setPreviousKypPath(const char *path) override;
  void addKeptPath(const char *path) override;
  void copyPackSelection(IKyvane2DownloaderProject *other) override;
  void addRemovableMask(const char *mask) override;
  void addProtectedMask(const char *mask) override;
  const char *getLastErrorText() override;
  void startKypCompare() override;

  // Notifications of the running action (the polling project queues them instead).
  virtual void reportState(int32_t newState, int32_t previousState);
  virtual void reportProgress(float percent);
  virtual void reportError(int32_t code);
  virtual void reportNetStatus(const KydDownloadStats &stats);
  // The action ended: onTerminated, then the state goes back to 0 (reported even when it was 0).
  virtual void reportTerminated();
  // The list passes to the project; null means every file passed.
  virtual void reportCheckDone(KydStrings *list);
  virtual void reportDownloadDone();
  virtual void reportUninstallDone();
  virtual void reportPurifyDone();
  virtual void reportFilesToDownload(KydStrings *list);
  virtual void reportPackComplete(const char *packName);
  virtual void reportTorrentPause(bool paused);
  virtual void reportCompareDone(KydStrings *list);
  virtual void stopActions();
  // The downloader's forced peers, for the running action.
  void addPeers(const KydEndpointSet &peers);

  void setState(int32_t newState, bool force = false);
  // A code equal to the last one is reported once.
  void setError(int32_t code);
  void setIdle();
  bool loadKyp(bool resetStatuses);
  void applyAllPacks();
  bool isFileWanted(const Entry &entry) const;
  // The callback's target path for an archive entry, or null for the default.
  IKyvane2String *translateUnpackPath(const std::string &defaultPath, const std::string &entryName, int32_t kind);

  KydLoader *getLoader() const { return loader; }
  const std::string &getName() const { return name; }
  const KyPath &getFolder() const { return folder; }
  int32_t getLastError() const { return lastError.load(); }
  void appendErrorText(const std::string &text);
  void clearErrorText();
  void setLastErrorFile(const KyPath &path);

  static bool getProcessFlag();

protected:
  // Stops the actions and ends the action thread; the polling project calls it before it
  // drops its queue, so that no action appends any more. Safe to call twice.
  void shutdown();

  // Factories of the actions that arrive with the download (see the note at the top).
  Action *makeDownload();
  Action *makeUpdate();
  Action *makeSeed();
  Action *makeUninstall();
  Action *makePurify(const MaskSet &keepPaths);
  Action *makePurify(const MaskSet &masks, const MaskSet &keepNames);
  // What the statistics queries ask of a running Download (found with cast id 0).
  static bool downloadStats(KydRtti *download, KydDownloadStats &out);
  static IKyvane2DownloaderPeers *downloadPeers(KydRtti *download);

  void queueAction(Action *action);
  // Runs fn on the project's description, freshly loaded, when no action holds it; while one
  // does, on a description of its own read from the same file. False when the file fails.
  template <class Fn>
  bool withDescription(bool resetStatuses, Fn fn);

  IKyvane2DownloaderProjectCB *callback;
  KydLoader *loader;
  std::string name;
  KydKypDescription description;
  int64_t kypSize = -1;
  int64_t kypTime = 0;
  int64_t kypIdentity = -1; // the file's inode
  int64_t kypNanos = -1;    // and its time's nanoseconds
  KyPath folder;
  bool coarseTimes = false;
  KyPath kypPath;
  std::string previousKypPath;
  std::atomic<int32_t> state{0};
  std::atomic<int32_t> lastError{-1};
  KyPath lastErrorFile;
  ActionManager *actionManager = nullptr;
  std::string kypCacheFolder;
  KyPath packRequestsFolder;
  NameSet packs;
  NameSet enabledTags;
  std::map<std::string, int32_t> packPriorities;
  bool allPacksPending = false;
  bool changedFilesOnly = false;
  bool taggedFilesOnly = false;
  bool skipLogged = false;
  KyFile::PathSet keptPaths;
  MaskSet removableMasks;
  MaskSet protectedMasks;
  ClearObsolete *obsoleteCleaner = nullptr;
  bool started = false; // the action thread runs

  // Held by the action thread while an action starts and runs, so the owner's threads never
  // reload the description under it.
  std::recursive_mutex descriptionLock;

private:
  KyMutex errorMutex; // errorText and lastErrorFile: the action thread writes, the owner reads
  std::string errorText;
  std::string errorTextOut;
};
