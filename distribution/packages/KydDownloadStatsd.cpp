// The download statistics (KydProject::Download::Stats): what a torrent's seconds add up to,
// sent to statsd.

#include "internal/KydDownload.h"
#include <packages/KydLoader.h>
#include <packages/KydStatsd.h>

#include <foundation/KyLog.h>
#include <foundation/KyStringUtils.h>
#include <foundation/KyUrl.h>

#include <algorithm>

namespace
{
// seederAfter is compared with seconds of seeding. reportEvery divides seeding seconds, but while
// downloading it counts calls of tick(). stuckBelow is held against the average total rate.
constexpr uint32_t seederAfter = 300;
constexpr uint32_t reportEvery = 60;
constexpr uint64_t stuckBelow = 1024;
} // namespace

// Without a loader the plugin is still made, with no trackers and an empty prefix: it keeps
// counting but sends no event.
std::unique_ptr<KydProject::Download::Stats> KydProject::Download::makeStatsPlugin()
{
  const KydLoader *l = project->loader;
  return std::make_unique<Stats>(l ? l->getSeederTrackers() : std::set<std::string>(),
    l ? l->getStatsdPrefix() : std::string());
}

KydProject::Download::Stats::Stats(const std::set<std::string> &trackers, const std::string &statsdPrefix) :
  seedTrackers(trackers), prefix(statsdPrefix)
{
  // The prefix ends in a dot so that names can be appended directly: "kyd" becomes "kyd.". An
  // empty one stays empty, because that is what turns sending off.
  if (!prefix.empty() && prefix.back() != '.')
    prefix += '.';
}

void KydProject::Download::Stats::sendEvent(const std::string &name) const
{
  if (prefix.empty())
    return;
  const std::string full = prefix + name;
  statsd::counter(full.c_str(), 1, "", "");
  KyLog::print("Stats \"%s\" sent", full.c_str());
}

std::map<std::string, int32_t> KydProject::Download::Stats::currentHostRates(const KydTorrentSecond &second)
{
  std::map<std::string, int32_t> out;
  for (const KydTorrentSecond::WebSeed &w : second.webSeeds)
  {
    if (!w.connected)
      continue;
    // the host as the URL gives it, port included, so two servers of one machine stay apart
    std::string host = KyUrl::getHost(w.url);
    const KyUrl::Span port = KyUrl::findPort(w.url);
    if (port.found())
    {
      // appends: gcc 12 misreads the same as a chain of string additions
      host.push_back(':');
      host.append(w.url, size_t(port.start), size_t(port.end - port.start));
    }
    out[host] = w.rate;
  }
  return out;
}

void KydProject::Download::Stats::onStatusTimer(Download &download, const KydTorrent::Status &status,
  const std::vector<KydTorrent::PeerInfo> &peers)
{
  KydTorrent::Torrent t = download.getTorrent();
  KydTorrentHandleControl control(t);
  KydTorrentSecond second;
  // Web seed and rate figures are read only while downloading; in other states tick() needs just
  // the state and the seconds. Both are set after the read, since its result replaces the whole
  // record.
  if (status.state == KydTorrent::stateDownloading)
    second = KydTorrentSecond::read(t, status.state, peers);
  second.state = status.state;
  second.seconds = download.getTickPeriods();
  tick(second, control);
}

void KydProject::Download::Stats::tick(const KydTorrentSecond &second, KydTorrentControl &torrent)
{
  if (second.state == KydTorrent::stateFinished || second.state == KydTorrent::stateSeeding)
  {
    const uint32_t before = seedingTicks;
    // A tick counts as one second at least, even when it reports 0. Going from 295 to 305 passes
    // seederAfter, so the trackers are added, and 295 / 60 = 4 against 305 / 60 = 5 sends the
    // event.
    seedingTicks += std::max<uint32_t>(second.seconds, 1);
    if (seedingTicks >= seederAfter)
    {
      if (!trackersAdded)
      {
        for (const std::string &url : seedTrackers)
        {
          KyLog::print("Using seed tracker %s", url.c_str());
          torrent.addTracker(url);
        }
        trackersAdded = true;
      }
      // once for each minute's end the seconds reached or passed
      if (seedingTicks / reportEvery != before / reportEvery)
        sendEvent("p2p.seeder");
    }
    downloadingTicks = 0;
    return;
  }
  if (second.state != KydTorrent::stateDownloading)
  {
    // Any other state breaks the run, so seeding has to last the full 300 seconds again.
    // trackersAdded stays set, so the trackers aren't added twice.
    seedingTicks = downloadingTicks = 0;
    return;
  }
  seedingTicks = 0;
  downloadingTicks++;
  // A negative rate is taken as 0, as the cast to unsigned would turn it into a huge one.
  rates.push(uint64_t(second.p2pRate < 0 ? 0 : second.p2pRate), uint64_t(second.httpRate < 0 ? 0 : second.httpRate));
  const std::map<std::string, int32_t> current = currentHostRates(second);
  for (const auto &kv : current)
    hostRates.try_emplace(kv.first, KydSpeedHistory(60));
  // Every known host gets one sample per tick, 0 when it is no longer connected, so a host that
  // left fades out of its average.
  for (auto &kv : hostRates)
  {
    auto it = current.find(kv.first);
    kv.second.push(0, it == current.end() || it->second < 0 ? 0 : uint64_t(it->second));
  }
  // full() keeps a new host from being dropped before its history is filled. erase() returns the
  // next iterator, so the loop steps forward only when nothing was erased.
  for (auto it = hostRates.begin(); it != hostRates.end();)
    if (it->second.full() && it->second.average(0).http == 0)
      it = hostRates.erase(it); // a host that gave nothing for a whole minute
    else
      ++it;
  if (downloadingTicks % reportEvery != 0)
    return;
  if (rates.average(0).total() < stuckBelow)
    sendEvent("error.stuck");
  if (prefix.empty())
    return;
  for (const auto &kv : hostRates)
  {
    // Dots separate the levels of a metric name, so those in the host are replaced: "a.b.c"
    // becomes "a_b_c". The division rounds down, so an average of 2047 is sent as 1.
    const std::string full = prefix + "http.hosts." + KyStr::replaceChar(kv.first, '.', '_') + ".speed";
    const uint64_t value = kv.second.average(0).http / 1024;
    statsd::gauge_increment(full.c_str(), value, "", "");
    KyLog::print("Stats \"%s\" %d sent", full.c_str(), int(value));
  }
}
