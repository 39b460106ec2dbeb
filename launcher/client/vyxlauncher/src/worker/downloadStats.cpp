// The download statistics: how often downloading, seeding and pauses are seen with their
// speeds, how long a whole deploy took and what it fetched (kept in the registry across
// launcher runs as the deploy record), and what each launcher session transferred.
#include <worker/downloaderProject.h>
#include <native/registry.h>
#include <native/statSender.h>
#include <native/textUtils.h>

#include <debug/vx_log.h>
#include <packages/IKyvane2Downloader.h>

#include <time.h>
#include <vector>

namespace
{
StatEntry entry(const std::string &bucket, int64_t value, int32_t type) { return StatEntry{bucket, value, type}; }

// The key hangs on the project name, so each project has its own record and two games never share
// a start time or a byte count.
std::string registry_key_of(DownloaderProject &worker)
{
  return worker.services().registryKey() + "\\" + worker.getDeployKeyName();
}

// The registry key and value names of the current project's deploy, built from the name at
// construction. For a project "abc" the values are abcDownloadTime, abcDownloadTraffic and
// abcDeployType. The time value is the marker: while it exists, the deploy counts as unfinished.
struct DeployRecord
{
  std::string key, time, traffic, type;
  explicit DeployRecord(DownloaderProject &worker) : key(registry_key_of(worker))
  {
    const std::string name = worker.getProjectName();
    time = name + "DownloadTime";
    traffic = name + "DownloadTraffic";
    type = name + "DeployType";
  }
};

// Zeroes the totals when there is no loader or it fails, so a caller that ignores ok reports zero
// traffic and not whatever a failed call left in the struct.
KydSessionStats session_totals(IKyvane2Downloader *loader, bool &ok)
{
  KydSessionStats s;
  ok = loader && loader->getSessionStats(&s);
  if (!ok)
    s = KydSessionStats();
  return s;
}

int64_t now_seconds() { return int64_t(time(nullptr)); }
} // namespace

std::string DownloaderProject::getDeployKeyName() { return md5_hex_text(getProjectName().c_str()).str(); }

void DownloaderProject::sendProgressStats()
{
  // Lets a call through only when the tick count is a multiple of 60, 0 included, so one
  // occurrence stands for a sampled tick.
  if (progressTicks % 60 != 0)
    return;
  IKyvane2DownloaderProject *p = getProject();
  if (!p)
    return;
  const std::string prefix = get_stat_bucket_prefix();
  if (p->isPaused())
  {
    get_stat_sender().sendStat({entry(prefix + ".on_progress.paused.occurences", 1, StatEntry::COUNTER)});
    return;
  }
  const int32_t st = p->getState();
  if (st == KydState::Downloading)
  {
    const int32_t a = speedHistory.avgP2p(60), h = speedHistory.avgHttp(60);
    // The shift by 10 turns bytes into whole KiB, rounding down: 2097152 goes out as 2048, and
    // anything from 0 to 1023 as 0.
    get_stat_sender().sendStat({entry(prefix + ".on_progress.download.speed.p2p.avg", a >> 10, StatEntry::GAUGE_INCREMENT),
      entry(prefix + ".on_progress.download.speed.http.avg", h >> 10, StatEntry::GAUGE_INCREMENT),
      entry(prefix + ".on_progress.download.occurences", 1, StatEntry::COUNTER)});
  }
  else if (st == KydState::Seeding)
    get_stat_sender().sendStat({entry(prefix + ".on_progress.seed.occurences", 1, StatEntry::COUNTER)});
}

void DownloaderProject::sendDeployStartStats(bool shouldDownload, bool shouldUpdate, bool shouldUpdateKyp)
{
  const DeployRecord r(*this);
  std::string type;
  // A missing start time means a new deploy, whatever else is stored. All three values are then
  // written afresh, so bytes added to the record after an earlier deploy finished do not count for
  // this one.
  if (!registry_value_exists(r.key.c_str(), r.time.c_str()))
  {
    logdbg("This is a new deploy");
    // The order matters: runSteps sets shouldUpdateKyp along with shouldUpdate, and that pair must
    // still give "update". Of its other choices, a missing description gives "clean_install", and
    // a forced or failed check with the description in place gives "repair".
    type = shouldUpdate ? "update" : shouldUpdateKyp ? "clean_install" : shouldDownload ? "repair" : "unknown";
    registry_set_int(r.key.c_str(), r.time.c_str(), int32_t(now_seconds()));
    registry_set_int64(r.key.c_str(), r.traffic.c_str(), 0);
    registry_set_string(r.key.c_str(), r.type.c_str(), type.c_str());
  }
  else
  {
    // The stored type wins over the flags, which may differ on a resumed deploy: a clean install
    // broken off after its description arrived looks like a repair to the next run.
    type = registry_get_string(r.key.c_str(), r.type.c_str(), "unknown");
    const int32_t started = registry_get_int(r.key.c_str(), r.time.c_str(), -1);
    const int64_t traffic = registry_get_int64(r.key.c_str(), r.traffic.c_str(), -1);
    logdbg("Continuing previously aborted deploy. Restored values are downloadTime: %d, downloadTraffic: %ld, "
           "deployType: %s",
      started, (long)traffic, type);
  }
  get_stat_sender().sendStat(
    {entry(get_stat_bucket_prefix() + ".on_start.deploy." + type + ".occurences", 1, StatEntry::COUNTER)});
  logdbg("%s start", getProjectName());
}

// Adds to what earlier launcher runs stored, a missing value counting as 0. Each call adds again,
// so a session's total may go into a record only once.
int64_t DownloaderProject::addDeployTraffic(int64_t bytes)
{
  const DeployRecord r(*this);
  const int64_t total = registry_get_int64(r.key.c_str(), r.traffic.c_str(), 0) + bytes;
  registry_set_int64(r.key.c_str(), r.traffic.c_str(), total);
  return total;
}

// Has to be asked before sendDeployDoneStats, which removes the record; after that the answer is
// "unknown".
std::string DownloaderProject::getDeployType()
{
  const DeployRecord r(*this);
  return registry_get_string(r.key.c_str(), r.type.c_str(), "unknown");
}

void DownloaderProject::sendDeployDoneStats()
{
  const DeployRecord r(*this);
  const int32_t started = registry_get_int(r.key.c_str(), r.time.c_str(), 0);
  const std::string type = registry_get_string(r.key.c_str(), r.type.c_str(), "unknown");
  // Without a stored start time there is no duration to report, so time and size are left out, but
  // the record is still cleared below.
  if (started != 0)
  {
    bool ok;
    const KydSessionStats s = session_totals(getLoader(), ok);
    const int64_t traffic = addDeployTraffic(s.downloaded);
    // Wall-clock time since the deploy first began, including any time the launcher was closed in
    // between.
    const int32_t elapsed = int32_t(now_seconds() - started);
    const std::string base = get_stat_bucket_prefix() + ".on_done.deploy." + type;
    get_stat_sender().sendStat(
      {entry(base + ".time", elapsed, StatEntry::TIMING), entry(base + ".size", traffic >> 10, StatEntry::GAUGE_INCREMENT)});
    logdbg("Deploy time %d sec (%g hours). Downloaded %d KiB", elapsed, elapsed / 3600.0, int(traffic >> 10));
  }
  registry_remove_value(r.key.c_str(), r.time.c_str());
  registry_remove_value(r.key.c_str(), r.traffic.c_str());
  registry_remove_value(r.key.c_str(), r.type.c_str());
  logdbg("%s done", getProjectName());
}

void DownloaderProject::sendDownloadDoneStats(const std::string &type)
{
  bool ok;
  const KydSessionStats s = session_totals(getLoader(), ok);
  // Counts from the time runSteps stores just before the download; if that was not set it is 0,
  // and the result would span from 1970.
  const int32_t elapsed = int32_t(now_seconds() - get_download_start_time());
  const int64_t kib = s.downloaded >> 10;
  logdbg("Downloading session finished: time %d sec (%g hours). Downloaded this session %d KiB", elapsed, elapsed / 3600.0,
    int(kib));
  const std::string prefix = get_stat_bucket_prefix();
  const std::string done = prefix + ".on_done";
  const SpeedHistory &h = speedHistory;
  get_stat_sender().sendStat({entry(prefix + ".on_done.deploy." + type + ".occurences", 1, StatEntry::COUNTER),
    entry(done + ".session.download.time", elapsed, StatEntry::TIMING),
    entry(done + ".session.download.size", kib, StatEntry::GAUGE_INCREMENT),
    entry(done + ".session.download.speed.p2p.avg", h.avgP2p(0) >> 10, StatEntry::GAUGE_INCREMENT),
    entry(done + ".session.download.speed.p2p.min", h.minP2p(0) >> 10, StatEntry::GAUGE_INCREMENT),
    entry(done + ".session.download.speed.p2p.max", h.maxP2p(0) >> 10, StatEntry::GAUGE_INCREMENT),
    entry(done + ".session.download.speed.http.avg", h.avgHttp(0) >> 10, StatEntry::GAUGE_INCREMENT),
    entry(done + ".session.download.speed.http.min", h.minHttp(0) >> 10, StatEntry::GAUGE_INCREMENT),
    entry(done + ".session.download.speed.http.max", h.maxHttp(0) >> 10, StatEntry::GAUGE_INCREMENT)});
}

void DownloaderProject::sendShutdownStats()
{
  IKyvane2DownloaderProject *p = getProject();
  if (!p || shutdownStatsSent)
    return;
  p->stop();
  // The project reports Idle once its actions have ended; the wait is bounded so that a
  // project that never reports cannot hold up the launcher's exit.
  if (!idleEvent.wait(SHUTDOWN_IDLE_WAIT_MS))
    logdbg("The download project didn't report Idle within %d ms", SHUTDOWN_IDLE_WAIT_MS);
  // Detached after the wait, so the project's last reports still reach the target, and before the
  // speed texts are zeroed, so a late report does not put old figures back.
  attachCallback(nullptr);
  setSpeedInfo(nullptr);
  bool ok;
  const KydSessionStats s = session_totals(getLoader(), ok);
  if (!ok)
    return;
  // Set only once the totals are in hand: a call that fails to get them leaves the flag clear, and
  // a later one tries again.
  shutdownStatsSent = true;
  // Keeps this session's bytes for a deploy that was broken off, so the next launcher run
  // continues its sum.
  addDeployTraffic(s.downloaded);
  const int64_t down = s.downloaded >> 10, up = s.uploaded >> 10;
  get_stat_sender().sendStat({entry("on_shutdown.occurences", 1, StatEntry::COUNTER),
    entry("on_shutdown.session.upload.size", up, StatEntry::GAUGE_INCREMENT),
    entry("on_shutdown.session.download.size", down, StatEntry::GAUGE_INCREMENT),
    entry("on_shutdown.session.time", int64_t(s.uptime), StatEntry::TIMING)});
  logdbg("Total download (KiB): %d; Total upload: %d", int(down), int(up));
}
