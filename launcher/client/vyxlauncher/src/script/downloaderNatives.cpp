// Downloader control natives: the worker's settings and values (each copied or assigned under
// the worker's own lock by its accessors), the run, pause and resume, and the download loader's
// network settings.
#include <script/scriptMachine.h>
#include <script/launcherNatives.h>

#include <app/appServices.h>
#include <native/launcherServices.h>
#include <worker/downloaderProject.h>
#include <worker/downloadFolder.h>

#include <packages/IKyvane2Downloader.h>
#include <packages/IKyvane2DownloaderProject.h>
#include <session/Kyvane2Results.h>
#include <session/Kyvane2Session.h>

#include <debug/vx_log.h>

#include <memory>
#include <stdio.h>

namespace
{
// The worker start_downloader_project made when the services had none.
std::unique_ptr<DownloaderProject> own_worker;

// Looked up afresh on every call, because the services are null while the machine is closed and
// their worker can be set or cleared between calls. Callers must take null as a normal answer:
// setters then do nothing and getters return a default.
DownloaderProject *worker()
{
  LauncherServices *s = script::native_services();
  return s ? s->downloaderProject : nullptr;
}

// Independent of worker(): either one can be null while the other is present.
IKyvane2Downloader *loader()
{
  LauncherServices *s = script::native_services();
  return s ? s->downloadLoader : nullptr;
}

// The getters pass temporaries here. The copy in script_result_string outlives them, but it is one
// shared buffer, so a returned text holds only until the next one is made.
const char *text_result(const std::string &t) { return script::result_text(t.c_str(), t.size()); }

// The longest value, -2147483648, takes 11 characters and a terminator, so 16 are enough.
const char *count_result(int32_t n)
{
  char text[16];
  snprintf(text, sizeof(text), "%d", n);
  return text_result(text);
}
} // namespace

namespace script
{
// Must run before the services are set to null, as shutdown_script_machine does, or the pointer to
// the worker could not be cleared from them. A worker the services brought themselves is left
// alone.
void release_own_worker()
{
  if (!own_worker)
    return;
  LauncherServices *s = native_services();
  if (s && s->downloaderProject == own_worker.get())
    s->downloaderProject = nullptr;
  // After release() the pointer is empty, so the reset below frees nothing. Destroying the worker
  // here would pull the object from under its running thread.
  if (!stop_downloader_worker(*own_worker, 1000))
    (void)own_worker.release(); // its thread still runs: left to the process's exit
  own_worker.reset();
}

// Returns true even without services, so the result does not tell the script that a worker runs.
bool start_downloader_project()
{
  LauncherServices *s = native_services();
  if (!s)
    return true;
  if (!s->downloaderProject)
  {
    // own_worker keeps the ownership and the services only borrow the pointer. A later call finds
    // it there and starts the same worker again instead of making a second.
    own_worker = std::make_unique<DownloaderProject>(*s);
    s->downloaderProject = own_worker.get();
  }
  s->downloaderProject->start();
  return true;
}

void check_files()
{
  if (DownloaderProject *w = worker())
    w->checkFiles();
}

const char *get_local_game_version()
{
  DownloaderProject *w = worker();
  LauncherServices *s = native_services();
  IKyvane2ItemProc *items = s && s->session ? s->session->getItemProc() : nullptr;
  if (!w || !items)
    return "";
  // Named copies, so that the c_str() pointers stay valid through getKypVersion.
  const std::string folder = w->getDownloadFolder().str();
  const std::string project = w->getProjectName();
  IKyvane2Binary *version = nullptr;
  // Success needs both a zero result and an object. A failed call may still have set one, which is
  // released too.
  if (items->getKypVersion(folder.c_str(), project.c_str(), &version) != 0 || !version)
  {
    if (version)
      version->release();
    return "";
  }
  // Copied before the release, since the bytes belong to the version object. A negative size
  // counts as 0.
  const char *r = result_text(reinterpret_cast<const char *>(version->getData()), size_t(std::max(version->getSize(), 0)));
  version->release();
  return r;
}

void determine_download_folder()
{
  // The leading :: picks the global function that takes the worker, not this native.
  if (DownloaderProject *w = worker())
    ::determine_download_folder(*w);
}

// Without a worker the path is dropped, not kept for one made later; the other worker setters act
// alike.
void set_download_folder(const char *path)
{
  if (DownloaderProject *w = worker())
    w->setFolders(KyPath(path));
}
const char *get_download_folder()
{
  DownloaderProject *w = worker();
  return w ? text_result(w->getDownloadFolder().str()) : "";
}
void set_packs_folder(const char *path)
{
  if (DownloaderProject *w = worker())
    w->setPacksFolder(KyPath(path));
}
const char *get_packs_folder()
{
  DownloaderProject *w = worker();
  return w ? text_result(w->getPacksFolder().str()) : "";
}
void set_kyp_path(const char *path)
{
  if (DownloaderProject *w = worker())
    w->setKypPath(KyPath(path));
}
const char *get_kyp_path()
{
  DownloaderProject *w = worker();
  return w ? text_result(w->getKypPath().str()) : "";
}
void add_cache_folder(const char *path)
{
  if (DownloaderProject *w = worker())
    w->addCacheFolder(KyPath(path).c_str());
}
void set_project(const char *name)
{
  if (DownloaderProject *w = worker())
    w->setProject(name);
}
const char *get_project()
{
  DownloaderProject *w = worker();
  return w ? text_result(w->getProjectName()) : "";
}
void set_tag(const char *tag)
{
  if (DownloaderProject *w = worker())
    w->setTag(tag);
}
const char *get_tag()
{
  DownloaderProject *w = worker();
  return w ? text_result(w->getTag()) : "";
}
void set_use_release_candidate(bool on)
{
  if (DownloaderProject *w = worker())
    w->setUseReleaseCandidate(on);
}
bool get_use_release_candidate()
{
  DownloaderProject *w = worker();
  return w && w->getUseReleaseCandidate();
}
const char *get_version()
{
  DownloaderProject *w = worker();
  return w ? text_result(w->getVersion()) : "";
}
const char *get_status()
{
  DownloaderProject *w = worker();
  return w ? text_result(w->getStatusText()) : "";
}
void set_error(const char *text)
{
  if (DownloaderProject *w = worker())
    w->setError(text);
}
const char *get_error()
{
  DownloaderProject *w = worker();
  return w ? text_result(w->getErrorText()) : "";
}
int32_t get_progress()
{
  // Unsigned, so the clamp also catches huge values: 4294967295 gives 100, not -1.
  DownloaderProject *w = worker();
  // The worker keeps it within 0..100; the clamp keeps the script's promise whatever it holds.
  const uint32_t p = w ? w->getProgress() : 0;
  return int32_t(p > 100 ? 100 : p);
}
bool get_complete()
{
  DownloaderProject *w = worker();
  return w && w->getComplete();
}
void set_check_game_update(bool on)
{
  if (DownloaderProject *w = worker())
    w->setCheckGameUpdate(on);
}
bool get_check_game_update()
{
  DownloaderProject *w = worker();
  return w && w->getCheckGameUpdate();
}
const char *get_down_speed_p2p()
{
  DownloaderProject *w = worker();
  return w ? text_result(w->getSpeedInfo().downP2p) : "";
}
const char *get_down_speed_http()
{
  DownloaderProject *w = worker();
  return w ? text_result(w->getSpeedInfo().downHttp) : "";
}
const char *get_down_speed_total()
{
  DownloaderProject *w = worker();
  return w ? text_result(w->getSpeedInfo().downTotal) : "";
}
const char *get_up_speed_total()
{
  DownloaderProject *w = worker();
  return w ? text_result(w->getSpeedInfo().upTotal) : "";
}
// A count is handed over as text, and is "0" without a worker, where the speeds give "".
const char *get_p2p_seeds()
{
  DownloaderProject *w = worker();
  return count_result(w ? w->getSpeedInfo().p2pSeeds : 0);
}
const char *get_http_seeds()
{
  DownloaderProject *w = worker();
  return count_result(w ? w->getSpeedInfo().httpSeeds : 0);
}
const char *get_seeds_total()
{
  DownloaderProject *w = worker();
  if (!w)
    return count_result(0);
  // Two snapshots, one per count, as the worker may change between them.
  const int32_t http = w->getSpeedInfo().httpSeeds;
  const int32_t p2p = w->getSpeedInfo().p2pSeeds;
  // Added as unsigned so that an overflow wraps instead of being undefined; 12 and 30 give "42".
  return count_result(int32_t(uint32_t(http) + uint32_t(p2p)));
}
void set_seeding_on(bool on)
{
  if (DownloaderProject *w = worker())
    w->setSeedingOn(on);
}
// False can mean that there is no worker as well as that pauseDownload returned false.
bool pause_download(bool pause)
{
  DownloaderProject *w = worker();
  return w && w->pauseDownload(pause);
}
bool get_servers_unreachable()
{
  DownloaderProject *w = worker();
  return w && w->getServersUnreachable();
}
void retry_download()
{
  if (DownloaderProject *w = worker())
    w->retryNow();
}
void set_utp(bool on)
{
  if (IKyvane2Downloader *l = loader())
    l->setUtp(on);
}
// The thunk keeps the low 32 bits of a script integer and this cast restores the unsigned value:
// 3000000000 arrives as -1294967296 and goes on as 3000000000.
void set_upload_limit(int32_t bytes_per_second)
{
  if (IKyvane2Downloader *l = loader())
    l->setUploadLimit(uint32_t(bytes_per_second));
}
void set_download_limit(int32_t bytes_per_second)
{
  if (IKyvane2Downloader *l = loader())
    l->setDownloadLimit(uint32_t(bytes_per_second));
}
void set_dht(bool on)
{
  if (IKyvane2Downloader *l = loader())
    l->setDht(on);
}
void set_peer_exchange(bool on)
{
  if (IKyvane2Downloader *l = loader())
    l->setPeerExchange(on);
}
// Like the other network settings it needs only the loader, so it works before a worker exists.
void set_tracker_exchange(bool on)
{
  if (IKyvane2Downloader *l = loader())
    l->setTrackerExchange(on);
}
} // namespace script
