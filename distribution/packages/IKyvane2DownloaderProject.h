#pragma once
// The public face of a package project: what the launcher calls on a project, the callback
// it implements to hear from it, and the read-only views of a package description.
// Operations are declared in slot order; none of these objects is deleted by its user.

#include <foundation/IKyvane2Strings.h>
#include <packages/KydDownloadStats.h>

#include <cstdint>

// One file of a package description.
class IKyvane2KypFile
{
public:
  virtual const char *getName() const = 0;
  virtual const char *getHash() const = 0;
  virtual int64_t getSize() const = 0;
  virtual uint32_t getTagCount() const = 0;
  virtual const char *getTag(uint32_t index) const = 0;
  virtual bool isUnpack() const = 0;
  virtual int32_t getUnpackKind() const = 0;
  virtual bool hasPack(const char *packName) const = 0;
  virtual int32_t getStatus() const = 0;

protected:
  ~IKyvane2KypFile() = default;
};

// A copy of a project's description with the per-file check results; the receiver releases it.
class IKyvane2Kyp
{
public:
  virtual const char *getProject() const = 0;
  virtual const char *getVersion() const = 0;
  virtual uint32_t getPieceLength() const = 0;
  virtual uint32_t getFileCount() const = 0;
  virtual const IKyvane2KypFile *getFile(uint32_t index) const = 0;
  virtual void release() = 0;

protected:
  ~IKyvane2Kyp() = default;
};

// The peers of a running download; the receiver releases it.
class IKyvane2DownloaderPeers
{
public:
  virtual uint32_t getCount() const = 0;
  virtual const KydPeerEntry *getPeer(uint32_t index) const = 0;
  virtual void release() = 0;

protected:
  ~IKyvane2DownloaderPeers() = default;
};

// Implemented by the project's owner. Plain projects call it on their action thread; a
// project made for an owner that wants polling calls it from poll() on the owner's thread.
// Lists are valid during the call only.
class IKyvane2DownloaderProjectCB
{
public:
  virtual void onStateChanged(int32_t newState, int32_t previousState) = 0;
  virtual void onProgress(float percent) = 0;
  virtual void onNetStatus(const KydDownloadStats &stats) = 0;
  virtual void onPackComplete(const char *packName) = 0;
  virtual void onTerminated() = 0;
  virtual void onCheckDone(const IKyvane2Strings *files) = 0;
  virtual void onCheckPassed() = 0;
  virtual void onDownloadDone() = 0;
  virtual void onUninstallDone() = 0;
  virtual void onPurifyDone() = 0;
  virtual void onError(int32_t code) = 0;
  virtual void onTorrentPause(bool paused) = 0;
  virtual void onFilesToDownload(const IKyvane2Strings *files) = 0;
  virtual void onCompareDone(const IKyvane2Strings *files) { (void)files; }
  // kind: 1 "bin", 2 "exe", 3 "sign". Another target path, or null for the default.
  virtual IKyvane2String *translateUnpackPath(const char *defaultPath, const char *entryName, int32_t kind)
  {
    (void)defaultPath;
    (void)entryName;
    (void)kind;
    return nullptr;
  }
  virtual bool wantsPolling() { return false; }

protected:
  ~IKyvane2DownloaderProjectCB() = default;
};

// Every event ignored: the base of owners that want only some of them.
class KydNullProjectCB : public IKyvane2DownloaderProjectCB
{
public:
  void onStateChanged(int32_t, int32_t) override {}
  void onProgress(float) override {}
  void onNetStatus(const KydDownloadStats &) override {}
  void onPackComplete(const char *) override {}
  void onTerminated() override {}
  void onCheckDone(const IKyvane2Strings *) override {}
  void onCheckPassed() override {}
  void onDownloadDone() override {}
  void onUninstallDone() override {}
  void onPurifyDone() override {}
  void onError(int32_t) override {}
  void onTorrentPause(bool) override {}
  void onFilesToDownload(const IKyvane2Strings *) override {}

protected:
  ~KydNullProjectCB() = default;
};

// Project states and error codes as the callback receives them.
namespace KydState
{
enum : int32_t
{
  Idle = 0,
  Checking = 1,
  Preparing = 2,
  Copying = 3,
  Downloading = 4,
  Finished = 5,
  Seeding = 6
};
} // namespace KydState

namespace KydError
{
enum : int32_t
{
  Unknown = 0,
  Access = 1,
  Space = 2,
  Running = 3,
  Kyp = 4,
  Disk = 5,
  Unzip = 6,
  Locked = 7,
  Network = 8
};
} // namespace KydError

class IKyvane2DownloaderProject
{
public:
  virtual int32_t getState() const = 0;
  virtual bool getStats(KydDownloadStats *stats) = 0;
  virtual IKyvane2DownloaderPeers *getPeersInfo() = 0;
  virtual IKyvane2Kyp *getKypStatus() = 0;
  virtual const char *getKypPath() const = 0;
  virtual bool poll() = 0;
  virtual void stopAndClearError() = 0;
  virtual void stop() = 0;
  virtual bool pause() = 0;
  virtual bool resume() = 0;
  virtual bool isPaused() = 0;
  virtual void startFastCheck() = 0;
  virtual void startDownload() = 0;
  virtual void startUpdate() = 0;
  virtual void startSeed() = 0;
  virtual void startUninstall() = 0;
  virtual void startPurify(const char *const *keepPaths, uint32_t count) = 0;
  virtual void startPurify(const char *const *masks, uint32_t maskCount, const char *const *keepNames,
    uint32_t keepCount) = 0;
  virtual void setKypCacheFolder(const char *folder) = 0;
  virtual void loadPackRequests(const char *folder) = 0;
  virtual void enablePack(const char *packName) = 0;
  virtual void enableTag(const char *tag) = 0;
  virtual void enableAllPacks() = 0;
  virtual void setPackPriority(const char *packName, int32_t priority) = 0;
  virtual void setChangedFilesOnly() = 0;
  virtual void setTaggedFilesOnly() = 0;
  virtual void setProcessFlag() = 0;
  virtual void setPreviousKypPath(const char *path) = 0;
  virtual void addKeptPath(const char *path) = 0;
  virtual void copyPackSelection(IKyvane2DownloaderProject *other) = 0;
  virtual void addRemovableMask(const char *mask) = 0;
  virtual void addProtectedMask(const char *mask) = 0;
  virtual const char *getLastErrorText() = 0;
  virtual void startKypCompare() = 0;

protected:
  ~IKyvane2DownloaderProject() = default;
};
