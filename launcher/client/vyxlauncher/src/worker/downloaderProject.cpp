/*
 * Takes a game from whatever is on disk to ready: a pass prepares the bundle, decides from the
 * description file and the published version what to fetch, fetches it, then seeds or sends the
 * closing statistics. run() repeats the pass when it ends in an outage, with waitForServers
 * between two passes. The steps report by writing guarded values, which the scripts poll from
 * another thread. Closing and stop requests are checked between steps, and a pass that finds one
 * returns without marking the game complete. Project name and folders have to be set before
 * start(), since a pass reads them as it goes.
 */
#include <worker/downloaderProject.h>
#include <native/launcherAddresses.h>
#include <native/launcherState.h>
#include "internal/statusTexts.h"

#include <debug/vx_log.h>
#include <foundation/KyBencode.h>
#include <foundation/KyStringUtils.h>
#include <ioSys/vx_dataBlock.h>
#include <packages/IKyvane2Downloader.h>
#include <packages/KydFiles.h>
#include <session/Kyvane2Codes.h>
#include <session/Kyvane2Session.h>
#include <util/vx_localization.h>

#include <algorithm>
#include <ctype.h>
#include <stdlib.h>
#include <mutex>
#include <time.h>

namespace
{
std::mutex prefix_lock;
std::string stat_bucket_prefix;
std::atomic<int64_t> download_start_time{0};

// Falls back to the process's current folder, so relative paths have a base even when the
// launcher's own folder is unknown.
KyPath launcher_folder()
{
  const KyPath base = get_launcher_base_folder();
  return base.empty() ? KyFile::getCurrentFolder() : base;
}

// One file of the game bundle: copied from source to target unless target already holds the
// same bytes.
bool copy_bundle_file(const KyPath &source, const KyPath &target)
{
  if (!KyFile::exists(source))
  {
    logdbg("File %s doesn't exist", source.str());
    return false;
  }
  KyFile::Bytes bytes, old;
  if (!KyFile::readFile(source, bytes))
  {
    logdbg("Couldn't read file %s", source.str());
    return false;
  }
  // A target that already matches needs no write, so it passes even where the bundle is read-only.
  // One that cannot be read counts as different and is written again.
  if (KyFile::exists(target) && KyFile::readFile(target, old) && old == bytes)
    return true;
  const KyPath folder = target.getFolder();
  if (!KyFile::isFolder(folder) && !KyFile::createFolder(folder))
  {
    logdbg("Couldn't write file %s", target.str());
    return false;
  }
  if (!KyFile::saveBuffer(target, bytes))
  {
    logdbg("Couldn't write file %s", target.str());
    return false;
  }
  return true;
}
} // namespace

std::string get_stat_bucket_prefix()
{
  std::lock_guard<std::mutex> g(prefix_lock);
  return stat_bucket_prefix;
}

void set_stat_bucket_prefix(const std::string &prefix)
{
  std::lock_guard<std::mutex> g(prefix_lock);
  stat_bucket_prefix = prefix;
}

int64_t get_download_start_time() { return download_start_time.load(); }
void set_download_start_time(int64_t seconds) { download_start_time = seconds; }

DownloaderProject::DownloaderProject(IKyvane2Session *session, IKyvane2Downloader *loader) :
  KyThread(THREAD_NAME, false), cbProxy(*this), session(session), loader(loader), launcher(ownServices)
{
  init();
}

// Copies the session and loader pointers once, so replacing them in services later has no effect
// here. The services block itself is kept by reference and must outlive the worker.
DownloaderProject::DownloaderProject(LauncherServices &services) :
  KyThread(THREAD_NAME, false),
  cbProxy(*this),
  session(services.session),
  loader(services.downloadLoader),
  launcher(services)
{
  init();
}

void DownloaderProject::init()
{
  const KyPath base = launcher_folder();
  // Both folders are set here because setFolders returns early, without touching the packs folder,
  // when the new path equals the current one.
  downloadFolder.set(base);
  packsFolder.set(base / "content");
  setFolders(KyPath());
  setSpeedInfo(nullptr);
  // The services block may shorten the outage timing (tests, the demo).
  auto seconds = [&](const char *key) { return atoi(services().service(key, "0").c_str()); };
  setOutageTiming(seconds(OUTAGE_NO_SOURCE_KEY), seconds(OUTAGE_FIRST_RETRY_KEY), seconds(OUTAGE_MAX_RETRY_KEY));
}

// The join has to happen here: run() uses this class's members, which are already gone when the
// base destructor runs.
DownloaderProject::~DownloaderProject()
{
  // The base would kill a thread still running; this one is asked and joined.
  if (isRunning())
  {
    requestStop();
    wait(-1);
  }
}

IKyvane2ItemProc *DownloaderProject::itemProc() const { return session ? session->getItemProc() : nullptr; }

bool DownloaderProject::closing() const { return app_closing_event.isSet() || isStopRequested(); }

// ---- names, folders, versions

bool DownloaderProject::isPlainProjectName(const std::string &name)
{
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

bool DownloaderProject::setProject(const char *name)
{
  const std::string n = name ? name : "";
  if (!isPlainProjectName(n))
  {
    logdbg("Refused project name \"%s\": not a plain name", n);
    return false;
  }
  // Held from reading the folder to storing the path, so a setFolders on another thread cannot
  // slip in between and leave the description path pointing into the old folder.
  KyMutexLock g(valueMutex);
  KyPath path = downloadFolder.get() / n;
  path.replaceExtension(".kyp");
  projectName.set(n);
  kypPath.set(path);
  const DataBlock *config = services().configBlk;
  const char *circuit = config ? config->getStr("curCircuitSel", "production") : "production";
  set_stat_bucket_prefix(n + "." + (circuit ? circuit : ""));
  return true;
}

void DownloaderProject::addCacheFolder(const char *folder)
{
  KyPath f(folder ? folder : "");
  if (!f.isAbsolute())
    f = launcher_folder() / f.str();
  f.resolveDots();
  // One lock over the copy, the insert and the store; otherwise two callers could each store a set
  // without the other's folder.
  KyMutexLock g(valueMutex);
  KyFile::PathSet set = cacheFolders.get();
  set.insert(f);
  cacheFolders.set(set);
}

KyFile::PathSet DownloaderProject::getCacheFolders() { return cacheFolders.get(); }

void DownloaderProject::setFolders(const KyPath &given)
{
  KyMutexLock g(valueMutex);
  KyPath path = given;
  if (!path.isAbsolute())
    path = launcher_folder() / path.str();
  path.resolveDots();
  logdbg("Download folder is set to %s", path.str());
  if (KyStr::equalNoCase(path.str(), downloadFolder.get().str()))
    return;
  downloadFolder.set(path);
  KyPath kyp = path / projectName.get();
  kyp.replaceExtension(".kyp");
  kypPath.set(kyp);
  packsFolder.set(path / "content");
  logdbg("Packs folder is set to %s", packsFolder.get().str());
}

// For example, "v1.007.beta.12rc3" gives "1", "7" and "12": letters before the digits are skipped,
// the part without digits adds nothing, and only the first run of digits in a part counts.
std::vector<std::string> DownloaderProject::versionNumbers(const char *text)
{
  std::vector<std::string> out;
  if (!text)
    return out;
  const char *p = text;
  while (*p)
  {
    const char *end = p;
    while (*end && *end != '.')
      end++;
    const char *d = p;
    while (d < end && !isdigit((unsigned char)*d))
      d++;
    if (d < end)
    {
      // kept as text: a part of any length compares right, where a fixed-width number wraps
      while (d + 1 < end && *d == '0' && isdigit((unsigned char)d[1]))
        d++;
      const char *e = d;
      while (e < end && isdigit((unsigned char)*e))
        e++;
      out.emplace_back(d, e);
    }
    p = *end ? end + 1 : end;
  }
  return out;
}

// "1.9" is older than "1.10": the first numbers match, then "9" is shorter than "10". Runs of
// equal length compare right as text, since digits sort in the order of their value. "1.2" against
// "1.2.0" runs out of parts first and gives -1.
int DownloaderProject::compareVersions(const char *a, const char *b)
{
  const std::vector<std::string> x = versionNumbers(a), y = versionNumbers(b);
  for (size_t i = 0; i < x.size() && i < y.size(); i++)
  {
    // without leading zeros, the longer run of digits is the larger number
    if (x[i].size() != y[i].size())
      return x[i].size() < y[i].size() ? -1 : 1;
    const int c = x[i].compare(y[i]);
    if (c != 0)
      return c < 0 ? -1 : 1;
  }
  if (x.size() == y.size())
    return 0;
  return x.size() < y.size() ? -1 : 1;
}

bool DownloaderProject::kypExists() { return KyFile::exists(kypPath.get()); }

// A missing or unparsable description leaves the earlier version text in place.
void DownloaderProject::readInstalledVersion()
{
  const KyPath kyp = kypPath.get();
  KyBencode reader;
  if (!KyFile::exists(kyp) || !reader.parseFile(kyp))
    return;
  const KyParserVal &root = reader.result;
  const KyParserVal::Bytes &v = root["kyp"]["version"].getString();
  version.set(std::string(v.begin(), v.end()));
}

// ---- texts the scripts read

void DownloaderProject::setStatusText(const std::string &text)
{
  statusText.set(text);
  logdbg("Downloader status: %s", text);
}

void DownloaderProject::setStatusFromKey(const char *key) { setStatusText(get_localized_text(key)); }

void DownloaderProject::reportError(const std::string &text)
{
  errorText.set(text);
  logdbg("Downloader error: %s", text);
}

void DownloaderProject::reportErrorKey(const char *key) { reportError(get_localized_text(key)); }

void DownloaderProject::setProgress(int64_t percent)
{
  // Clamped while still signed: cast first, -1 would become 4294967295 and end up as 100.
  progress.set(uint32_t(percent < 0 ? 0 : percent > 100 ? 100 : percent));
}

// Progress and status are written before the flag, so a script that polls complete and sees true
// reads them after they were set. Passing false changes the flag alone.
void DownloaderProject::setComplete(bool done)
{
  if (done)
  {
    setProgress(100);
    setStatusFromKey("kyvane/download_complete");
  }
  complete.set(done);
}

// Builds the whole record first and stores it in one assignment, so a reader never sees speeds
// from one report with seeds from another. Null gives zero speeds and no seeds.
void DownloaderProject::setSpeedInfo(const KydDownloadStats *s)
{
  TransferStatsTexts t;
  // the language's zero, not the English default of the record
  t.downTotal = t.downP2p = t.downHttp = t.upTotal = format_speed(0);
  if (s)
  {
    t.downTotal = format_speed(s->p2pDownloadSpeed + s->httpDownloadSpeed);
    t.downP2p = format_speed(s->p2pDownloadSpeed);
    t.downHttp = format_speed(s->httpDownloadSpeed);
    t.upTotal = format_speed(s->uploadSpeed);
    t.p2pSeeds = s->p2pPeers;
    t.httpSeeds = s->httpPeers;
  }
  speedInfo.set(t);
}

void DownloaderProject::clearSpeedInfo()
{
  TransferStatsTexts t;
  t.downTotal.clear();
  t.downP2p.clear();
  t.downHttp.clear();
  t.upTotal.clear();
  speedInfo.set(t);
}

bool DownloaderProject::pauseDownload(bool pause)
{
  // Stored before the project is looked up, so a pause asked for too early still holds although
  // the call returns false.
  pauseWanted = pause;
  IKyvane2DownloaderProject *p = getProject();
  if (!p)
    return false;
  if (!pause)
  {
    p->resume();
    // The lock spans the test and the write, so the status changes only if it still says paused;
    // an error or other text set meanwhile survives the resume.
    KyMutexLock g(valueMutex);
    if (statusText.get() == get_localized_text("kyvane/paused"))
    {
      setStatusFromKey("kyvane/downloading");
      setSpeedInfo(nullptr);
    }
    return true;
  }
  if (!p->pause())
    return false;
  // Said at once: the next figures of the library may be a second away.
  setStatusFromKey("kyvane/paused");
  clearSpeedInfo();
  return true;
}

void DownloaderProject::attachCallback(DownProjectCb *target)
{
  KyMutexLock g(cbMutex);
  cbProxy.target = target;
}

// ---- the thread

bool DownloaderProject::start()
{
  forceCheckEvent.reset();
  if (isRunning())
    return KyThread::start(); // refused, with the base's log line
  stopEvent.reset();          // a stop asked of an earlier run does not end this one
  return KyThread::start();
}

void DownloaderProject::checkFiles()
{
  forceCheckEvent.set();
  wait(2000);
  if (isRunning())
  {
    errorText.set(get_localized_text("kyvane/err_downloader_busy"));
    return;
  }
  // Deleted only once the thread has ended, as a run still going could be using or rewriting it.
  const KyPath resume = KydFiles::getResumeFileName(kypPath.get());
  if (KyFile::exists(resume))
    KyFile::deleteFile(resume);
  stopEvent.reset();
  // The base's start is called directly, because start() would reset forceCheckEvent and the new
  // run would not see the forced check.
  KyThread::start();
}

// On false the run still goes on, so the worker and its session and loader must stay alive.
bool DownloaderProject::stopAndJoin(int ms)
{
  if (!isRunning())
  {
    wait(0); // reaps an ended thread
    return true;
  }
  requestStop();
  if (wait(ms))
    return true;
  logdbg("Thread \"%s\" hasn't ended within %d ms", getName(), ms);
  return false;
}

namespace
{
// Marks the run's end on every way out.
class RunEnd
{
public:
  explicit RunEnd(GuardedValue<bool> &flag) : flag(flag) { flag.set(false); }
  ~RunEnd() { flag.set(true); }

private:
  GuardedValue<bool> &flag;
};
} // namespace

bool DownloaderProject::updateGameRenewing(bool shouldDownload, bool shouldUpdate, bool shouldUpdateKyp)
{
  if (updateGame(shouldDownload, shouldUpdate, shouldUpdateKyp))
    return true;
  // The renewal is tried for a network failure only. Another error, a stop, or an outage that
  // updateGame already marked ends the attempt here.
  if (closing() || outage.load() || lastErrorCode.get() != KydError::Network)
    return false;
  // Nothing came for the stall time: an outage when the servers do not answer either.
  if (!serversAnswer())
  {
    logdbg("No source sends the files of %s and the servers do not answer", kypPath.get().str());
    outage = true;
    return false;
  }
  // The files the description names come from no source: the description may be stale (the
  // package changed under the same version). A fresh one is fetched once before giving up.
  logdbg("No source sends the files of %s; renewing the package description once", kypPath.get().str());
  if (IKyvane2DownloaderProject *p = getProject())
    p->stopAndClearError();
  if (!updateKyp())
    return false;
  readInstalledVersion();
  if (closing())
    return false;
  // Cleared so that what stands after the second attempt is that attempt's own error. updateGame
  // is called directly and not through this method, which keeps the renewal to one.
  lastErrorCode.set(-1);
  errorText.set("");
  return updateGame(true, shouldUpdate, true);
}

bool DownloaderProject::serversAnswer()
{
  {
    std::lock_guard<std::mutex> g(probeLock);
    // The probe runs with probeLock held, so it must not call setServerProbe or serversAnswer: the
    // mutex is not recursive.
    if (probe)
      return probe();
  }
  // Without a session there is nobody to ask, and nothing is taken for an outage.
  IKyvane2ItemProc *items = itemProc();
  if (!items)
    return true;
  const std::string project = projectName.get(), t = tag.get();
  IKyvane2String *v = nullptr;
  const uint32_t code = items->getVersion(project.c_str(), t.c_str(), &v);
  kyRelease(v);
  return code == Kyvane2::codeOk;
}

void DownloaderProject::setServerProbe(std::function<bool()> p)
{
  std::lock_guard<std::mutex> g(probeLock);
  probe = std::move(p);
}

void DownloaderProject::setOutageTiming(int noSource, int firstRetry, int maxRetry)
{
  noSourceSeconds = noSource > 0 ? noSource : DEFAULT_NO_SOURCE_SECONDS;
  firstRetrySeconds = firstRetry > 0 ? firstRetry : DEFAULT_FIRST_RETRY_SECONDS;
  maxRetrySeconds = maxRetry >= firstRetrySeconds.load() ? maxRetry : firstRetrySeconds.load();
}

bool DownloaderProject::waitForServers()
{
  // What the player reads: the servers cannot be reached and the launcher keeps trying; the
  // technical failure that led here is in the log only.
  {
    KyMutexLock g(valueMutex);
    errorText.set("");
    setStatusFromKey("kyvane/servers_unreachable");
    clearSpeedInfo(); // nothing moves: no speed to show
  }
  serversUnreachable = true;
  int pause = firstRetrySeconds.load();
  for (;;)
  {
    logdbg("The servers cannot be reached: trying again in %d s", pause);
    KyEvent *events[] = {&app_closing_event, stopRequest(), &retryEvent};
    const int r = KyEvent::waitAny(events, 3, uint32_t(pause));
    if (closing())
      return false;
    if (r == 2)
    {
      retryEvent.reset();
      logdbg("Trying the servers again now, as asked");
    }
    if (serversAnswer())
    {
      logdbg("The servers answer again: the run starts anew");
      serversUnreachable = false;
      return true;
    }
    // A retry asked for by hand leaves the pause as it is; other failed tries double it, up to the
    // maximum. With a first pause of 2 and a maximum of 9 the values go 2, 4, 8, 9.
    if (r != 2)
      pause = std::min(pause * 2, maxRetrySeconds.load());
  }
}

void DownloaderProject::run()
{
  RunEnd ended(runEnded);
  // Drops a retry asked for before this run, which would otherwise cut its first outage wait
  // short.
  retryEvent.reset();
  for (;;)
  {
    // runSteps returns nothing: an outage is signalled by this flag, cleared before each pass so
    // that an old one does not cause another round.
    outage = false;
    runSteps();
    if (!outage.load() || closing())
      break;
    if (IKyvane2DownloaderProject *p = getProject())
      p->stopAndClearError();
    if (!waitForServers())
      break;
  }
  serversUnreachable = false;
}

void DownloaderProject::runSteps()
{
  // Reset for each pass; the early returns below do not set it, so a pass that gives up does not
  // show the game as ready.
  complete.set(false);
  lastErrorCode.set(-1);
  const KyPath folder = downloadFolder.get();
  if (!setupBundle())
  {
    logdbg("Couldn't complete all nested actions");
    setStatusFromKey("kyvane/error");
    reportError(localized_pattern("kyvane/err_access_rights", {folder.str()}) + "\n" +
                get_localized_text("kyvane/err_access_rights_mac"));
    return;
  }

  if (useReleaseCandidate.get())
  {
    const int r = compareTagVersions(RELEASE_CANDIDATE_TAG, "");
    if (r < 0)
      logdbg("Release candidate is older than production");
    else
    {
      logdbg(r == 0 ? "Release candidate is same as production" : "Release candidate is newer than production");
      tag.set(RELEASE_CANDIDATE_TAG);
    }
    logdbg("Tag is set to \"%s\"", tag.get());
  }

  IKyvane2DownloaderProject *p =
    loader ? loader->createProject(projectName.get().c_str(), folder.c_str(), &cbProxy) : nullptr;
  if (!p)
  {
    // Without a project nothing can be checked or downloaded.
    logdbg("Couldn't create download project %s in %s", projectName.get(), folder.str());
    logdbg("Couldn't complete all nested actions");
    setStatusFromKey("kyvane/error");
    return;
  }
  project = p;
  p->loadPackRequests(packsFolder.get().c_str());

  const bool forced = forceCheckEvent.isSet();
  const bool kypFound = kypExists();
  bool shouldUpdate = false, shouldDownload = false, shouldUpdateKyp = false, checkFilesFirst = false;
  // Three cases. A forced check or a missing description downloads without asking for an update.
  // With update checks off or nothing newer published, fastCheck decides below. Otherwise
  // description and game are both renewed, and the version is read only later, since the file on
  // disk is still the old one.
  if (forced || !kypFound)
  {
    shouldDownload = true;
    shouldUpdateKyp = !kypFound;
    readInstalledVersion();
  }
  else if (!checkGameUpdate.get() || !isUpdateAvailable())
  {
    checkFilesFirst = true;
    readInstalledVersion();
  }
  else
  {
    shouldUpdate = true;
    shouldUpdateKyp = true;
  }
  if (closing())
    return;
  if (checkFilesFirst)
    shouldDownload = !fastCheck();
  logdbg("SHOULD UPDATE: %d, SHOULD DOWNLOAD: %d, SHOULD UPDATE KYP: %d", shouldUpdate ? 1 : 0, shouldDownload ? 1 : 0,
    shouldUpdateKyp ? 1 : 0);
  if (closing())
    return;

  if (shouldUpdate || shouldDownload)
  {
    if (shouldUpdate || shouldUpdateKyp)
      clearCacheFolders();
    if (shouldUpdateKyp && !updateKyp())
    {
      logdbg("Couldn't complete all nested actions");
      return;
    }
    readInstalledVersion();
    if (closing())
      return;
    set_download_start_time(int64_t(time(nullptr)));
    if (!updateGameRenewing(shouldDownload, shouldUpdate, shouldUpdateKyp))
    {
      logdbg("Couldn't complete all nested actions");
      return;
    }
    if (closing())
      return;
  }
  else
    logdbg("Fast check complete, ready to game");

  // Comes before the seeding, which blocks this thread while it lasts; set afterwards, the game
  // would not show as ready until seeding ended.
  setComplete(true);
  if (seedingOn)
    keepSeeding();
  else
    sendShutdownStats();
}

// ---- the game bundle

bool DownloaderProject::setupBundle()
{
  logdbg("Creating folders...");
  const KyPath folder = downloadFolder.get();
  if (!KyFile::isFolder(folder) && !KyFile::createFolder(folder))
  {
    logdbg("Couldn't create download folder %s", folder.str());
    return false;
  }
  const KyPath bundle = services().gameBundlePath();
  const KyPath plist = services().gameInfoPlistPath();
  const KyPath icon = services().gameIcnsPath();
  // An unset path skips its copy and is no failure, but a copy that fails returns false, which
  // runSteps reports as missing access rights.
  if (plist.empty())
    logdbg("launcher.gameInfoPlist not specified");
  else if (!copy_bundle_file(plist, bundle / "Contents/Info.plist"))
    return false;
  if (icon.empty())
  {
    logdbg("launcher.gameIcns not specified");
    return true;
  }
  return copy_bundle_file(icon, bundle / "Contents/Resources" / icon.getFileName().str());
}
