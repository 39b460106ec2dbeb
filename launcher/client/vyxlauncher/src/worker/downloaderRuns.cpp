// The worker's blocking steps on the package project. Each makes its callback object, makes it
// the proxy's target, starts one project action (the seeding wait starts none), waits, and
// detaches the object before it goes.
#include <worker/downloaderProject.h>
#include "internal/folderTree.h"
#include <native/launcherState.h>

#include <debug/vx_log.h>
#include <packages/IKyvane2DownloaderProject.h>

#include <vector>

namespace
{
// Attached for the life of one step.
class AttachedCallback
{
public:
  // The target is set here, before the step calls its start method, so a report the project makes
  // straight after starting already has somewhere to go.
  AttachedCallback(DownloaderProject &worker, DownProjectCb &cb) : worker(worker) { worker.attachCallback(&cb); }
  // Each step declares this object after its callback, so it is destroyed first and the worker
  // lets go of the pointer while the callback still exists.
  ~AttachedCallback() { worker.attachCallback(nullptr); }

private:
  DownloaderProject &worker;
};
} // namespace

// Blocks without a time limit until the launcher closes, the action finishes or the worker is
// asked to stop. It returns true only for the finish.
bool DownloaderAction::wait()
{
  // The order matters: the return below compares with 1, the index of doneEvent.
  KyEvent *events[] = {&app_closing_event, &doneEvent, worker.stopRequest()};
  return KyEvent::waitAny(events, 3, uint32_t(-1)) == 1;
}

void DownloaderAction::finish(bool ok)
{
  // The result is stored before the event is set, so a thread woken in wait() reads the final
  // value.
  result = ok;
  doneEvent.set();
}

bool DownloaderProject::fastCheck()
{
  IKyvane2DownloaderProject *p = getProject();
  logdbg("Fast checking files in %s...", getDownloadFolder().str());
  setStatusFromKey("kyvane/checking_files");
  if (!p)
    return false;
  FastCheckCb cb(*this);
  AttachedCallback attached(*this, cb);
  p->startFastCheck();
  // getResult() is read only when wait() saw the action finish; a closing launcher or a stop
  // request makes the step fail.
  return cb.wait() && cb.getResult();
}

bool DownloaderProject::updateGame(bool shouldDownload, bool shouldUpdate, bool shouldUpdateKyp)
{
  IKyvane2DownloaderProject *p = getProject();
  logdbg("Updating game in %s", getDownloadFolder().str());
  saveKypStatus();
  if (!setupKyload())
    logdbg("Download routine haven't been properly configured");
  if (!p)
    return false;
  UpdateCb cb(*this, shouldDownload, shouldUpdate, shouldUpdateKyp);
  AttachedCallback attached(*this, cb);
  if (shouldDownload)
    p->startDownload();
  else
    p->startUpdate();
  const bool done = cb.wait() && cb.getResult();
  // An outage is recorded only for a run that did not succeed; one noticed during a run that still
  // completed is ignored.
  if (!done && cb.outageFound())
    markOutage();
  return done;
}

bool DownloaderProject::keepSeeding()
{
  logdbg("Keep seeding...");
  SeedingCb cb(*this);
  AttachedCallback attached(*this, cb);
  // The outcome of the wait is dropped: seeding lasts until one of the three events ends it, and
  // the step counts as done either way.
  cb.wait();
  return true;
}

bool DownloaderProject::uninstall()
{
  IKyvane2DownloaderProject *p = getProject();
  logdbg("Uninstalling game in %s", getDownloadFolder().str());
  if (!p)
    return false;
  UninstallCb cb(*this);
  AttachedCallback attached(*this, cb);
  p->startUninstall();
  cb.wait();
  return cb.getResult();
}

void DownloaderProject::clearCacheFolders()
{
  for (const KyPath &folder : getCacheFolders())
  {
    KyFile::PathSet files, folders;
    // The walk does not report the starting folder itself, so a cache folder is emptied but stays.
    // Files go before folders because only empty folders can be removed, and a failed removal is
    // logged without stopping the rest.
    list_folder_tree(folder, files, folders);
    if (files.empty() && folders.empty())
      continue;
    for (const KyPath &f : files)
      if (!KyFile::deleteFile(f))
        logdbg("Couldn't remove file %s", f.str());
    // Deepest first: an inner folder goes before the folder holding it.
    std::vector<KyPath> ordered(folders.begin(), folders.end());
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it)
      if (!KyFile::removeEmptyFolder(*it))
        logdbg("Couldn't remove folder %s", it->str());
  }
}
