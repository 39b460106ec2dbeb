/*
 * Turns the caller's requests into actions and passes their results to the callback. A start
 * operation builds an action and hands it to the action manager through queueAction; the report
 * methods, setState and setError carry news the other way. The loaded description is shared under
 * descriptionLock and the error text under errorMutex, while the pack and tag sets feed
 * isFileWanted. The manager exists from the constructor until shutdown, which stops the actions
 * before deleting it.
 */
#include "internal/KydActionManager.h"
#include "internal/KydCheckFast.h"
#include <packages/KydFiles.h>
#include "internal/KydKypCompare.h"
#include "internal/KydKypStatus.h"
#include "internal/KydProject.h"
#include "internal/KydProjectPoll.h"
#include <packages/KydStrings.h>

#include <foundation/KyFileUtils.h>
#include <foundation/KyLog.h>
#include <foundation/KyThread.h>

#include <sys/stat.h>

// Empties the install folder's ".obsolete" once, beside the actions.
class KydProject::ClearObsolete : public KyBetterThread
{
public:
  explicit ClearObsolete(const KyPath &f) : KyBetterThread("Clear .obsolete"), folder(f) {}
  // Stops and waits here, not in the base class, because run uses folder, which is already
  // destroyed when the base destructor begins.
  ~ClearObsolete() override
  {
    requestStop();
    wait(-1);
  }
  void run() override { KydFiles::clearObsoleteFolder(folder, &stopEvent); }

private:
  KyPath folder;
};

namespace
{
std::atomic<bool> processFlag{false};

// A null array gives an empty set whatever the count, null items are skipped and duplicates merge:
// "a", null, "a" gives one entry.
KydProject::MaskSet nonNullStrings(const char *const *items, uint32_t count)
{
  KydProject::MaskSet out;
  if (items)
    for (uint32_t i = 0; i < count; i++)
      if (items[i])
        out.insert(items[i]);
  return out;
}
} // namespace

KydProject *KydProject::create(KydLoader *loader, const char *name, const char *folder,
  IKyvane2DownloaderProjectCB *callback)
{
  if (!name || !*name || !folder || !*folder || !callback)
    return nullptr;
  // the name becomes a file name in the install folder and in the package store
  if (!KydFiles::isPlainName(name))
  {
    KyLog::print("Wrong project name %s", name);
    return nullptr;
  }
  KydProject *project = callback->wantsPolling() ? new KydProjectPoll(loader, name, KyPath(folder), callback)
                                                 : new KydProject(loader, name, KyPath(folder), callback);
  // The constructor cannot return a failure, so started carries the result of starting the action
  // manager.
  if (!project->started)
  {
    delete project;
    return nullptr;
  }
  return project;
}

KydProject::KydProject(KydLoader *l, const std::string &n, const KyPath &f, IKyvane2DownloaderProjectCB *cb) :
  callback(cb), loader(l), name(n), folder(f)
{
  obsoleteCleaner = new ClearObsolete(folder);
  actionManager = new ActionManager(this, name);
  started = actionManager->start();
  // a name with an extension of its own (game.beta) still gives game.kyp
  kypPath = folder / name;
  kypPath.replaceExtension(".kyp");
  obsoleteCleaner->start();
  // The callback gets this first state before create has returned the project to the caller.
  reportState(0, 0);
}

KydProject::~KydProject()
{
  shutdown();
  delete obsoleteCleaner;
}

// Can be called again: once the manager is gone it returns at once, and stopActions and addPeers
// do nothing.
void KydProject::shutdown()
{
  if (!actionManager)
    return;
  stopActions();
  lastError = -1;
  clearErrorText();
  delete actionManager;
  actionManager = nullptr;
}

bool KydProject::getStats(KydDownloadStats *stats)
{
  if (!stats)
    return false;
  // Held from the cast until the figures are copied, so the download pointer is never used outside
  // the manager's lock.
  KyMutexLock lock(actionManager->getMutex());
  KydRtti *download = actionManager->cast(KydRtti::castDownload);
  return download && downloadStats(download, *stats);
}

IKyvane2DownloaderPeers *KydProject::getPeersInfo()
{
  KyMutexLock lock(actionManager->getMutex());
  KydRtti *download = actionManager->cast(KydRtti::castDownload);
  return download ? downloadPeers(download) : nullptr;
}

// Gives fn the shared description when its lock is free, or already held by this thread. When
// another thread holds it, the call does not wait but reads a private copy from disk, and
// resetStatuses then has no effect. The reference is good only during fn, as the lock or the copy
// ends with the call. False means that the file could not be loaded and fn was not run.
template <class Fn>
bool KydProject::withDescription(bool resetStatuses, Fn fn)
{
  std::unique_lock<std::recursive_mutex> own(descriptionLock, std::try_to_lock);
  if (own.owns_lock())
  {
    if (!loadKyp(resetStatuses))
      return false;
    fn(description);
    return true;
  }
  KydKypDescription copy;
  if (!KydFiles::loadKyp(kypPath, copy, KydFiles::kypKeepPieces))
    return false;
  fn(copy);
  return true;
}

// The status is made inside the callback, so the result stays null when no description can be
// loaded.
IKyvane2Kyp *KydProject::getKypStatus()
{
  KydKypStatus *status = nullptr;
  withDescription(false, [&](const KydKypDescription &d) {
    status = new KydKypStatus;
    status->fill(d);
  });
  return status;
}

void KydProject::stopAndClearError()
{
  stopActions();
  lastError = -1;
  clearErrorText();
}

bool KydProject::pause()
{
  if (state != KydState::Downloading)
    return false;
  actionManager->pause();
  return true;
}

bool KydProject::resume()
{
  actionManager->resume();
  return true;
}

bool KydProject::isPaused() { return actionManager->isPaused(); }

void KydProject::queueAction(Action *action)
{
  // The pack names come from the description, so they are read as late as possible. The flag is
  // not cleared here: while it is set, each queued action takes the list afresh.
  if (allPacksPending)
    applyAllPacks();
  actionManager->queue(action);
}

void KydProject::startFastCheck()
{
  // The other start operations only queue; this one first stops the actions and forgets the last
  // error.
  stopAndClearError();
  queueAction(new CheckFast(this));
}

void KydProject::startDownload() { queueAction(makeDownload()); }

void KydProject::startUpdate() { queueAction(makeUpdate()); }

void KydProject::startSeed() { queueAction(makeSeed()); }

void KydProject::startUninstall() { queueAction(makeUninstall()); }

void KydProject::startPurify(const char *const *keepPaths, uint32_t count)
{
  queueAction(makePurify(nonNullStrings(keepPaths, count)));
}

void KydProject::startPurify(const char *const *masks, uint32_t maskCount, const char *const *keepNames, uint32_t keepCount)
{
  queueAction(makePurify(nonNullStrings(masks, maskCount), nonNullStrings(keepNames, keepCount)));
}

void KydProject::startKypCompare() { queueAction(new KypCompare(this)); }

void KydProject::setKypCacheFolder(const char *f)
{
  if (!f || !*f)
  {
    kypCacheFolder.clear();
    KyLog::print(".kyp contents caching turned off");
    return;
  }
  kypCacheFolder = KyPath::resolve(folder, f).str();
  KyLog::print("Using .kyp contents cache in %s", kypCacheFolder.c_str());
  // A folder that cannot be made is only logged, and the setting stays.
  if (!KyFile::isFolder(kypCacheFolder) && !KyFile::makeFolder(kypCacheFolder))
    KyLog::print("Couldn't create folder %s", kypCacheFolder.c_str());
}

void KydProject::loadPackRequests(const char *f)
{
  if (!f || !*f)
  {
    packRequestsFolder = KyPath();
    KyLog::print("Content packs list clear");
    return;
  }
  packRequestsFolder = KyPath(f);
  // With all packs pending, queueAction replaces the selection anyway, so the requests are not
  // read.
  if (allPacksPending)
    return;
  // The folder replaces the whole selection, including tags set by enableTag. A file level2.rq2
  // then enables the pack level2 and the tag pack_level2.
  packs.clear();
  enabledTags.clear();
  skipLogged = false;
  KyLog::print("Looking for content pack requests in %s", packRequestsFolder.c_str());
  KydFiles::PathSet requests;
  KydFiles::listFiles(requests, packRequestsFolder, "*.rq2", false);
  for (const KyPath &r : requests)
  {
    KyLog::print("Found pack request %s", r.c_str());
    enablePack(KydFiles::fileStem(r).c_str());
  }
}

void KydProject::enablePack(const char *pack)
{
  if (!pack || !*pack)
    return;
  // the pack's version file is written and deleted by this name
  if (!KydFiles::isSafePackName(pack))
  {
    KyLog::print("Pack name \"%s\" refused: it would lead out of the pack folder", pack);
    return;
  }
  packs.insert(pack);
  // isFileWanted looks only at tags, so a pack without its "pack_" tag would have no effect there;
  // the two sets must change together.
  enabledTags.insert(std::string("pack_") + pack);
  skipLogged = false;
  KyLog::print("Enable pack %s", pack);
}

void KydProject::enableTag(const char *tag)
{
  if (!tag || !*tag)
    return;
  enabledTags.insert(tag);
  skipLogged = false;
  KyLog::print("Enable tag %s", tag);
}

void KydProject::setPackPriority(const char *pack, int32_t priority)
{
  if (!pack || !*pack)
    return;
  // Kept in the project and also passed on at once to the manager.
  packPriorities[pack] = priority;
  actionManager->setPackPriority(pack, priority);
}

void KydProject::setTaggedFilesOnly()
{
  taggedFilesOnly = true;
  skipLogged = false;
}

void KydProject::setProcessFlag() { processFlag = true; }

bool KydProject::getProcessFlag() { return processFlag; }

void KydProject::setPreviousKypPath(const char *path)
{
  if (path)
    previousKypPath = path;
}

// A relative path is taken from the install folder: saves/a.dat is stored as that folder's
// saves/a.dat, while an absolute path is stored unchanged.
void KydProject::addKeptPath(const char *path)
{
  if (!path || !*path)
    return;
  const KyPath p(path);
  keptPaths.insert(p.isAbsolute() ? p : folder / p.str());
}

void KydProject::copyPackSelection(IKyvane2DownloaderProject *other)
{
  if (!other)
    return;
  // The argument must be a project made by this class, as the cast does not check it. Only packs
  // and tags are copied; priorities and taggedFilesOnly stay as they were.
  KydProject *o = static_cast<KydProject *>(other);
  if (o != this)
  {
    packs = o->packs;
    enabledTags = o->enabledTags;
  }
  skipLogged = false;
}

void KydProject::addRemovableMask(const char *mask)
{
  if (mask && *mask)
    removableMasks.insert(mask);
}

void KydProject::addProtectedMask(const char *mask)
{
  if (mask && *mask)
    protectedMasks.insert(mask);
}

const char *KydProject::getLastErrorText()
{
  KyMutexLock lock(errorMutex);
  // The caller gets a pointer into this second string, so a later appendErrorText or
  // clearErrorText does not disturb it. It holds until the next call of this method.
  errorTextOut = errorText;
  return errorTextOut.c_str();
}

void KydProject::appendErrorText(const std::string &text)
{
  KyMutexLock lock(errorMutex);
  errorText += text;
}

void KydProject::clearErrorText()
{
  KyMutexLock lock(errorMutex);
  errorText.clear();
}

void KydProject::setLastErrorFile(const KyPath &path)
{
  KyMutexLock lock(errorMutex);
  lastErrorFile = path;
}

void KydProject::reportState(int32_t newState, int32_t previousState) { callback->onStateChanged(newState, previousState); }

void KydProject::reportProgress(float percent) { callback->onProgress(percent); }

void KydProject::reportError(int32_t code) { callback->onError(code); }

void KydProject::reportNetStatus(const KydDownloadStats &stats) { callback->onNetStatus(stats); }

// Unlike setIdle, this reports Idle even when the state was Idle already, and after onTerminated.
void KydProject::reportTerminated()
{
  callback->onTerminated();
  const int32_t previous = state.exchange(KydState::Idle);
  reportState(KydState::Idle, previous);
}

// Takes over the caller's reference: the list is released after the callback and must not be used
// afterwards. A null list means that the check passed.
void KydProject::reportCheckDone(KydStrings *list)
{
  if (list)
  {
    callback->onCheckDone(list);
    list->release();
  }
  else
    callback->onCheckPassed();
}

void KydProject::reportDownloadDone() { callback->onDownloadDone(); }

void KydProject::reportUninstallDone() { callback->onUninstallDone(); }

void KydProject::reportPurifyDone() { callback->onPurifyDone(); }

void KydProject::reportFilesToDownload(KydStrings *list)
{
  if (!list)
    return;
  callback->onFilesToDownload(list);
  list->release();
}

void KydProject::reportPackComplete(const char *packName) { callback->onPackComplete(packName); }

void KydProject::reportTorrentPause(bool paused) { callback->onTorrentPause(paused); }

// A null list is not filtered here, unlike in reportFilesToDownload: the callback receives it.
void KydProject::reportCompareDone(KydStrings *list)
{
  callback->onCompareDone(list);
  kyRelease(list);
}

void KydProject::stopActions()
{
  if (actionManager)
    actionManager->stopAll();
}

void KydProject::addPeers(const KydEndpointSet &peers)
{
  if (actionManager)
    actionManager->addPeers(peers);
}

// Repeating the current state is silent unless force is set.
void KydProject::setState(int32_t newState, bool force)
{
  const int32_t previous = state.load();
  if (newState == previous && !force)
    return;
  state = newState;
  reportState(newState, previous);
}

void KydProject::setError(int32_t code)
{
  // The exchange lets one report through for a repeated code: error 4 set twice calls onError
  // once, until lastError is put back to -1.
  if (lastError.exchange(code) != code)
    reportError(code);
}

void KydProject::setIdle()
{
  const int32_t previous = state.exchange(KydState::Idle);
  if (previous != KydState::Idle)
    reportState(KydState::Idle, previous);
  // Cleared after the state report, so the error text can still be read from within
  // onStateChanged. With -1 stored, the same code can be reported again.
  lastError = -1;
  clearErrorText();
}

bool KydProject::loadKyp(bool resetStatuses)
{
  // A new description saved in the same second, of the same size, is still a new file: the
  // file's identity and its time to the nanosecond tell it from the one loaded.
  struct stat st;
  // Taken before the file is read: if it is replaced meanwhile, the older stamp is remembered and
  // the next call loads again.
  const bool found = stat(kypPath.c_str(), &st) == 0;
  const int64_t size = found ? int64_t(st.st_size) : -1;
  const int64_t time = found ? int64_t(st.st_mtim.tv_sec) : 0;
  const int64_t identity = found ? int64_t(st.st_ino) : -1;
  const int64_t nanos = found ? int64_t(st.st_mtim.tv_nsec) : -1;
  // A description without files never counts as loaded, so it is read again on each call.
  if (!description.files.empty() && size == kypSize && time == kypTime && identity == kypIdentity && nanos == kypNanos)
  {
    // Entries kept from an earlier load still carry their statuses; the caller chooses whether to
    // start from 0.
    if (resetStatuses)
      for (Entry &e : description.files)
        e.status = 0;
    KyLog::print("Using previously loaded %s", kypPath.c_str());
    return true;
  }
  if (!description.files.empty())
    description.reset();
  if (!KydFiles::loadKyp(kypPath, description, KydFiles::kypKeepPieces))
  {
    // a description that failed half-way is never used as loaded
    description.reset();
    kypSize = -1;
    return false;
  }
  kypSize = size;
  kypTime = time;
  kypIdentity = identity;
  kypNanos = nanos;
  skipLogged = false;
  return true;
}

void KydProject::applyAllPacks()
{
  if (!KyFile::exists(kypPath))
  {
    KyLog::print("Couldn't enable all packs due to %s file is missing", kypPath.c_str());
    return;
  }
  // Filled first and assigned only on success, so a missing or broken file leaves the earlier
  // selection in place.
  NameSet all;
  if (!withDescription(true, [&](const KydKypDescription &d) { all = d.packs; }))
  {
    KyLog::print("Couldn't enable all packs due to %s file error", kypPath.c_str());
    return;
  }
  packs = all;
  // Tags set by enableTag go too; only the "pack_" tags of the description remain.
  enabledTags.clear();
  skipLogged = false;
  for (const std::string &p : packs)
  {
    enabledTags.insert("pack_" + p);
    KyLog::print("Enable pack %s", p.c_str());
  }
}

// A file in a pack needs an enabled tag whatever the mode: with only pack_a enabled, a file tagged
// pack_b is left out. A file outside the packs is wanted by default, and needs a tag only once
// taggedFilesOnly is set.
bool KydProject::isFileWanted(const Entry &entry) const
{
  const bool tagged = entry.hasAnyTag(enabledTags);
  if (entry.inPack)
    return tagged;
  return tagged || !taggedFilesOnly;
}

IKyvane2String *KydProject::translateUnpackPath(const std::string &defaultPath, const std::string &entryName, int32_t kind)
{
  return callback->translateUnpackPath(defaultPath.c_str(), entryName.c_str(), kind);
}
