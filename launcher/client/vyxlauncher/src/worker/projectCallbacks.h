#pragma once
// How the package project's events reach the downloader worker. The project knows one callback,
// the worker's ProjectCbProxy, which forwards every event (under the worker's cbMutex) to the
// callback object of the blocking step that waits right now, or drops it between steps. Each
// step's object (fast check, update, seeding, uninstall) turns the events into the worker's
// status texts, progress, speed texts and statistics, and finishes the step.
#include <worker/gameResPatcher.h>

#include <foundation/KyEvent.h>
#include <packages/IKyvane2DownloaderProject.h>

#include <atomic>

class DownloaderProject;

// A blocking step's result and done event.
class DownloaderAction
{
public:
  explicit DownloaderAction(DownloaderProject &worker) : worker(worker) {}
  virtual ~DownloaderAction() = default;

  // Until done, or the launcher closing (polling every 50 ms); false when closing ended it.
  virtual bool wait();
  void finish(bool ok);
  bool getResult() const { return result.load(); }

protected:
  DownloaderProject &worker;
  std::atomic<bool> result{false};
  KyEvent doneEvent;
};

// The base of every step's callback object: each event does nothing, but the unpack hook,
// which places the game bundle's files (unpackHook.cpp).
class DownProjectCb : public KydNullProjectCB, public DownloaderAction
{
public:
  explicit DownProjectCb(DownloaderProject &worker) : DownloaderAction(worker) {}
  virtual ~DownProjectCb() = default;

  // Kind 1 goes to Contents/Frameworks, 2 to Contents/MacOS (each emptied of its old files
  // before the first file of a step), 3 to Contents/_CodeSignature, others to
  // Contents/Resources, all in the game bundle.
  IKyvane2String *translateUnpackPath(const char *defaultPath, const char *entryName, int32_t kind) override;
  bool wantsPolling() override { return false; }

  bool frameworksCleaned = false;
  bool macosCleaned = false;
};

// The one callback object the project is made with.
class ProjectCbProxy final : public IKyvane2DownloaderProjectCB
{
public:
  explicit ProjectCbProxy(DownloaderProject &worker) : worker(worker) {}
  virtual ~ProjectCbProxy() = default;

  void onStateChanged(int32_t newState, int32_t previousState) override;
  void onProgress(float percent) override;
  void onNetStatus(const KydDownloadStats &stats) override;
  void onPackComplete(const char *packName) override;
  void onTerminated() override;
  void onCheckDone(const IKyvane2Strings *files) override;
  void onCheckPassed() override;
  void onDownloadDone() override;
  void onUninstallDone() override;
  void onPurifyDone() override;
  void onError(int32_t code) override;
  // Enables the window's pause button; not forwarded.
  void onTorrentPause(bool paused) override;
  void onFilesToDownload(const IKyvane2Strings *files) override;
  void onCompareDone(const IKyvane2Strings *) override {}
  IKyvane2String *translateUnpackPath(const char *defaultPath, const char *entryName, int32_t kind) override;
  bool wantsPolling() override { return false; }

  // Under the worker's cbMutex.
  DownProjectCb *target = nullptr;

private:
  template <class F>
  void forward(F f);
  DownloaderProject &worker;
};

// The fast check: clean or broken, the package status file written in both outcomes.
class FastCheckCb final : public DownProjectCb
{
public:
  using DownProjectCb::DownProjectCb;
  void onCheckDone(const IKyvane2Strings *files) override;
  void onCheckPassed() override;
  void onError(int32_t code) override;
};

// A download or update: status, progress, speeds and statistics until it is done or fails.
class UpdateCb final : public DownProjectCb
{
public:
  UpdateCb(DownloaderProject &worker, bool shouldDownload, bool shouldUpdate, bool shouldUpdateKyp) :
    DownProjectCb(worker), shouldDownload(shouldDownload), shouldUpdate(shouldUpdate), shouldUpdateKyp(shouldUpdateKyp)
  {}
  void onStateChanged(int32_t newState, int32_t previousState) override;
  void onProgress(float percent) override;
  void onNetStatus(const KydDownloadStats &stats) override;
  void onPackComplete(const char *packName) override;
  void onTerminated() override;
  void onDownloadDone() override;
  void onError(int32_t code) override;

  // Until done or closing, as every step; besides, once the download has had no source for the
  // worker's no-source time, the servers are asked once: when they do not answer, the wait ends
  // with false and outage() is true (the run then waits for them and starts again).
  bool wait() override;
  bool outageFound() const { return outage.load(); }

  KyEvent terminatedEvent;
  const bool shouldDownload, shouldUpdate, shouldUpdateKyp;

private:
  std::atomic<uint64_t> noSourceSinceMs{0}; // 0: a source sends, or the download is paused
  std::atomic<bool> asked{false};           // the servers were asked in this spell
  std::atomic<bool> outage{false};
  std::atomic<bool> holdProgress{false}; // checking a complete game: the progress stays at 100
  std::atomic<bool> started{false};      // this step's action has left the idle state
};

// Seeding after a complete run: only the speed figures and statistics; its wait also ends on
// the worker's forced check.
class SeedingCb final : public DownProjectCb
{
public:
  using DownProjectCb::DownProjectCb;
  // A seeder with nothing to do reports every few seconds: each second of seeding still counts
  // as one progress tick.
  void onNetStatus(const KydDownloadStats &stats) override;
  void onError(int32_t code) override;
  bool wait() override;

private:
  int64_t lastSeedingTime = -1; // the seeding seconds of the previous report
};

class UninstallCb final : public DownProjectCb
{
public:
  using DownProjectCb::DownProjectCb;
  void onTerminated() override { finish(false); }
  void onUninstallDone() override { finish(false); }
};

// The progress the resource patcher reports while the package description is renewed.
class DownloadKyp final : public IGameResPatchProgressBar
{
public:
  explicit DownloadKyp(DownloaderProject &worker) : worker(worker) {}
  void setStage(int stage) override;
  void setProgress(int tenthsOfPercent) override;
  bool isCancelled() override;
  bool shouldSkipPack(const char *name) override;

private:
  DownloaderProject &worker;
};

// The callbacks run on the download library's threads, the GUI on the main thread: each request
// is copied and performed there by the delayed actions, through the sink the GUI installs
// (until then, and after it left, each request is only logged).
void set_gui_element_property(const char *element, const char *property, const char *value);
typedef void (*GuiElementPropertySink)(const char *element, const char *property, const char *value);
void set_gui_element_property_sink(GuiElementPropertySink sink);
