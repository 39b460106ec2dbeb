/*
 * Turns the package library's events into status texts, progress, speeds, statistics and a result
 * for the step that is waiting. An event that ProjectCbProxy forwards runs under cbMutex in the
 * current target, which updates the worker and, when the step has ended, calls finish so that the
 * thread blocked in wait can go on. UpdateCb shares atomics between onNetStatus, which marks when
 * data stopped arriving, and wait, which measures how long that has lasted. Window changes take a
 * separate path: their strings are copied into a delayed action that calls the installed sink
 * later.
 */
#include <worker/downloaderProject.h>
#include <native/launcherState.h>
#include <worker/projectCallbacks.h>
#include "internal/statusTexts.h"

#include <debug/vx_log.h>
#include <foundation/KySystem.h>
#include <util/vx_delayedAction.h>
#include <packages/IKyvane2DownloaderProject.h>
#include <util/vx_localization.h>

#include <algorithm>
#include <atomic>
#include <string>

#include <math.h>
#include <time.h>

namespace
{
std::atomic<GuiElementPropertySink> gui_property_sink{nullptr};

// Owns copies of its three strings, because the caller's pointers need not outlive the call that
// queued the request.
class GuiPropertyRequest final : public DelayedAction
{
public:
  GuiPropertyRequest(const char *e, const char *p, const char *v) : element(e), property(p), value(v) {}
  void performAction() override
  {
    // Read here: the GUI may have gone between the request and its turn.
    if (GuiElementPropertySink sink = gui_property_sink.load())
      sink(element.c_str(), property.c_str(), value.c_str());
    else
      logdbg("GUI element \"%s\": %s = %s (no window)", element, property, value);
  }

private:
  std::string element, property, value;
};
} // namespace

// Passing null withdraws the sink; requests still queued then end in the log.
void set_gui_element_property_sink(GuiElementPropertySink sink) { gui_property_sink = sink; }

void set_gui_element_property(const char *element, const char *property, const char *value)
{
  // Only spares queueing a request that has no window; performAction loads the sink again, since
  // it can change before the request's turn.
  if (!gui_property_sink.load())
  {
    logdbg("GUI element \"%s\": %s = %s (no window yet)", element ? element : "", property ? property : "",
      value ? value : "");
    return;
  }
  // Null arguments become empty strings here, as a std::string must not be built from a null
  // pointer.
  add_delayed_action(new GuiPropertyRequest(element ? element : "", property ? property : "", value ? value : ""),
    "set_gui_element_property");
}

namespace
{
// Cuts the fraction off, so 99.9 gives 99 and 100 appears only once it is reached; -3 gives 0 and
// 130 gives 100. NaN is sorted out first because it would pass both range tests and its conversion
// to an integer is undefined.
int64_t truncated_percent(float percent)
{
  if (!(percent == percent)) // NaN
    return 0;
  const float t = truncf(percent);
  return t < 0.f ? 0 : t > 100.f ? 100 : int64_t(t);
}
} // namespace

// ---- the proxy

template <class F>
void ProjectCbProxy::forward(F f)
{
  // The lock is held for the whole call, so a target changed under cbMutex cannot be swapped out
  // while one of its methods runs. Target methods therefore hold up whoever else needs that mutex.
  KyMutexLock g(worker.cbMutex);
  if (target)
    f(*target);
}

// The order around forward matters: idleEvent is reset before the step hears of a busy state and
// set only after it has handled Idle, so a thread woken by idleEvent finds that handling finished.
void ProjectCbProxy::onStateChanged(int32_t n, int32_t p)
{
  if (n != KydState::Idle)
    worker.idleEvent.reset();
  forward([&](DownProjectCb &t) { t.onStateChanged(n, p); });
  if (n == KydState::Idle)
    worker.idleEvent.set();
}

void ProjectCbProxy::onProgress(float percent)
{
  forward([&](DownProjectCb &t) { t.onProgress(percent); });
}
void ProjectCbProxy::onNetStatus(const KydDownloadStats &s)
{
  forward([&](DownProjectCb &t) { t.onNetStatus(s); });
}
void ProjectCbProxy::onPackComplete(const char *name)
{
  forward([&](DownProjectCb &t) { t.onPackComplete(name); });
}
void ProjectCbProxy::onTerminated()
{
  forward([&](DownProjectCb &t) { t.onTerminated(); });
}
void ProjectCbProxy::onCheckDone(const IKyvane2Strings *files)
{
  forward([&](DownProjectCb &t) { t.onCheckDone(files); });
}
void ProjectCbProxy::onCheckPassed()
{
  forward([&](DownProjectCb &t) { t.onCheckPassed(); });
}
void ProjectCbProxy::onDownloadDone()
{
  forward([&](DownProjectCb &t) { t.onDownloadDone(); });
}
void ProjectCbProxy::onUninstallDone()
{
  forward([&](DownProjectCb &t) { t.onUninstallDone(); });
}
void ProjectCbProxy::onPurifyDone()
{
  forward([&](DownProjectCb &t) { t.onPurifyDone(); });
}
void ProjectCbProxy::onError(int32_t code)
{
  forward([&](DownProjectCb &t) { t.onError(code); });
}
// Enables the button whichever value the flag has, and without cbMutex or a target, so it also
// works between steps.
void ProjectCbProxy::onTorrentPause(bool) { set_gui_element_property("pauseButton", "enable", "yes"); }
void ProjectCbProxy::onFilesToDownload(const IKyvane2Strings *files)
{
  forward([&](DownProjectCb &t) { t.onFilesToDownload(files); });
}

IKyvane2String *ProjectCbProxy::translateUnpackPath(const char *defaultPath, const char *entryName, int32_t kind)
{
  // Stays null when no step is waiting, as forward then skips the lambda.
  IKyvane2String *out = nullptr;
  forward([&](DownProjectCb &t) { out = t.translateUnpackPath(defaultPath, entryName, kind); });
  return out;
}

// ---- the fast check

void FastCheckCb::onCheckDone(const IKyvane2Strings *files)
{
  // The file list is only logged: the result is false even when the list is null or empty.
  worker.saveKypStatus();
  if (files)
    logdbg("%d potentially broken files", int(files->getCount()));
  finish(false);
}

void FastCheckCb::onCheckPassed()
{
  worker.saveKypStatus();
  finish(true);
}

void FastCheckCb::onError(int32_t code)
{
  // Gives the same false as a check that found broken files, but leaves the status file unwritten.
  logdbg("An error %d occured", code);
  finish(false);
}

// ---- downloads and updates

void UpdateCb::onStateChanged(int32_t n, int32_t p)
{
  logdbg("Project state changed from %d to %d", p, n);
  // Set before the early return below and never cleared; onTerminated relies on it to tell this
  // step's end from that of the action before.
  if (n != KydState::Idle)
    started = true;
  // Once the action has ended, late state changes no longer touch the status, the progress or the
  // pause button.
  if (terminatedEvent.isSet())
    return;
  if (n == KydState::Downloading)
  {
    // Releases the hold that a preceding check of a complete game may have set; otherwise
    // onProgress would drop this download's percentages.
    holdProgress = false;
    worker.setProgress(0);
    worker.setSpeedInfo(nullptr);
    worker.saveKypStatus();
    // A pause wished for before the download began (or while it was being prepared) holds.
    if (worker.isPauseWanted())
    {
      if (IKyvane2DownloaderProject *project = worker.getProject())
        project->pause();
      worker.setStatusFromKey("kyvane/paused");
      worker.clearSpeedInfo();
    }
    else
      worker.setStatusFromKey("kyvane/downloading");
    // Averages and extremes then cover this download alone.
    worker.speedHistory.clear();
    set_download_start_time(int64_t(time(nullptr)));
    worker.sendDeployStartStats(shouldDownload, shouldUpdate, shouldUpdateKyp);
    set_gui_element_property("pauseButton", "display", "yes");
  }
  else if (n == KydState::Checking)
  {
    worker.setStatusFromKey("kyvane/checking_files");
    // A check of a complete game stays at 100: its own percentages are no download's, and
    // only a download that follows starts again from 0.
    holdProgress = worker.getProgress() >= 100;
    if (!holdProgress)
      worker.setProgress(0);
    worker.setSpeedInfo(nullptr);
    set_gui_element_property("pauseButton", "display", "hide");
  }
  else
    set_gui_element_property("pauseButton", "display", "hide");
}

void UpdateCb::onProgress(float percent)
{
  if (app_closing_event.isSet() || holdProgress.load())
    return;
  worker.setProgress(truncated_percent(percent));
}

void UpdateCb::onNetStatus(const KydDownloadStats &s)
{
  IKyvane2DownloaderProject *p = worker.getProject();
  // A spell in which nothing arrives while not paused: the wait asks the servers once it has
  // lasted the worker's no-source time. (A gone web seed stays among the HTTP peers, which the
  // library keeps trying, so the peer counts tell nothing here.)
  const bool noSource = s.p2pDownloadSpeed + s.httpDownloadSpeed == 0;
  // Data or a pause ends the spell and clears asked, so a later spell can query the servers again.
  // Within a spell only the first empty report stores the time; later ones must not move it, or
  // the limit would never be reached.
  if (worker.isPauseWanted() || !noSource)
  {
    noSourceSinceMs = 0;
    asked = false;
  }
  else if (noSourceSinceMs.load() == 0)
    noSourceSinceMs = KySys::monotonicMs();
  if (worker.isPauseWanted())
  {
    // Paused: what still trickles in (the last requests answered) is no download speed.
    worker.setStatusFromKey("kyvane/paused");
    worker.clearSpeedInfo();
  }
  else
  {
    worker.setStatusText(download_status_text(s.p2pDownloadSpeed + s.httpDownloadSpeed, s.eta));
    worker.setSpeedInfo(&s);
    // Reports that come in other states, such as checking, are kept out of the history so that
    // they do not distort its averages.
    if (p && p->getState() == KydState::Downloading)
      worker.speedHistory.push(int32_t(s.p2pDownloadSpeed), int32_t(s.httpDownloadSpeed));
  }
  worker.progressTicks++;
  worker.sendProgressStats();
}

// True means only that the step finished; getResult tells whether it succeeded. The index from
// waitAny follows the order of the events array, so the two must be changed together. Any other
// value falls through to the no-source test.
bool UpdateCb::wait()
{
  KyEvent *events[] = {&app_closing_event, &doneEvent, worker.stopRequest(), &worker.retryEvent};
  for (;;)
  {
    const int r = KyEvent::waitAny(events, 4, 1);
    if (r == 1)
      return true;
    if (r == 0 || r == 2)
      return false;
    if (r == 3)
      worker.retryEvent.reset(); // a Retry left over from an outage: this download is the retry
    // Loaded once, so that onNetStatus clearing it cannot come between the zero test and the
    // subtraction. With a limit of 30 s and a start at 10000 ms, the servers are asked from 40000
    // ms on.
    const uint64_t since = noSourceSinceMs.load();
    if (since == 0 || asked.load() || KySys::monotonicMs() - since < uint64_t(worker.getNoSourceSeconds()) * 1000u)
      continue;
    // Set before the query, so that data arriving meanwhile can clear it for the next spell.
    asked = true;
    if (!worker.serversAnswer())
    {
      logdbg("No source for %d s and the servers do not answer", worker.getNoSourceSeconds());
      outage = true;
      return false;
    }
    logdbg("No source for %d s, but the servers answer: the download goes on", worker.getNoSourceSeconds());
  }
}

void UpdateCb::onPackComplete(const char *) { worker.saveKypStatus(); }

void UpdateCb::onTerminated()
{
  // Starting this step's action stops the one before it (a seeding run's, when a check is
  // forced): that action's end is not this step's.
  if (!started.load())
  {
    logdbg("The action before this step ended");
    return;
  }
  // Does not finish the step: its result comes from onDownloadDone or onError.
  terminatedEvent.set();
}

void UpdateCb::onDownloadDone()
{
  logdbg("Download complete");
  worker.readInstalledVersion();
  // Copied before the deploy statistics go out, so the download statistics below report the type
  // as it was at this point.
  const std::string deployType = worker.getDeployType();
  worker.sendDeployDoneStats();
  worker.saveKypStatus();
  worker.sendDownloadDoneStats(deployType);
  // Set before finish so that state changes following the completion are ignored. finish comes
  // last, because the waiting thread may go on as soon as it is called.
  terminatedEvent.set();
  finish(true);
}

void UpdateCb::onError(int32_t code)
{
  logdbg("An error %d occured", code);
  worker.setLastErrorCode(code);
  worker.setStatusFromKey("kyvane/error");
  // Codes without a case show just the general error status; their number is still kept by
  // setLastErrorCode.
  switch (code)
  {
    case KydError::Access:
      worker.reportError(localized_pattern("kyvane/err_access_rights", {worker.getDownloadFolder().str()}) + "\n" +
                         get_localized_text("kyvane/err_access_rights_mac"));
      break;
    case KydError::Space: worker.reportErrorKey("kyvane/err_free_space"); break;
    case KydError::Disk: worker.reportErrorKey("kyvane/err_disk_msg"); break;
    case KydError::Network: worker.reportErrorKey("kyvane/err_no_sources"); break;
    default: break;
  }
  finish(false);
}

// ---- seeding

void SeedingCb::onNetStatus(const KydDownloadStats &s)
{
  worker.setSpeedInfo(&s);
  // A move from 100 to 105 gives 5 ticks; the first report, or a time that did not grow, gives 1.
  // The loop stops at 3600 ticks per report, and sendProgressStats runs after each increment, so
  // it sees every tick value.
  const int64_t seconds = lastSeedingTime >= 0 && s.seedingTime > lastSeedingTime ? s.seedingTime - lastSeedingTime : 1;
  lastSeedingTime = s.seedingTime;
  for (int64_t i = 0; i < std::min<int64_t>(seconds, 3600); i++)
  {
    worker.progressTicks++;
    worker.sendProgressStats();
  }
}

// Does not finish the step, so seeding goes on after an error.
void SeedingCb::onError(int32_t code) { logdbg("An error %d occured", code); }

// Closing, a forced check and a stop request all give false, so the caller must look at the events
// to tell them apart.
bool SeedingCb::wait()
{
  KyEvent *events[] = {&app_closing_event, &doneEvent, &worker.forceCheckEvent, worker.stopRequest()};
  return KyEvent::waitAny(events, 4, uint32_t(-1)) == 1;
}

// ---- the resource patcher's progress

void DownloadKyp::setStage(int stage)
{
  worker.setStatusFromKey(stage == 1   ? "kyvane/patch_gameres"
                          : stage == 2 ? "kyvane/patch_tex"
                          : stage == 3 ? "kyvane/patch_finishing"
                                       : "kyvane/patch_preparing");
  // Each stage runs its own percentage from 0.
  worker.setProgress(0);
}

// Whole percents, rounded down: 999 tenths show as 99.
void DownloadKyp::setProgress(int tenths) { worker.setProgress(tenths / 10); }

// Only the launcher closing cancels the patch; the worker's stop request is not consulted.
bool DownloadKyp::isCancelled() { return app_closing_event.isSet(); }

bool DownloadKyp::shouldSkipPack(const char *) { return false; }
