/*
 * Keeps a download's speed between a minimal and a desired rate by adding and removing HTTP seeds.
 * A status reaches tick through onStatusTimer; tick first records the rates, then works on two
 * levels. A highband seed is switched on while the speed stays below target and is picked again
 * every 300 ticks, and ordinary seeds are added or dropped once every 60 ticks. Both kinds come
 * from the loader's registry, where a highband seed is released and a slow ordinary one demoted
 * when it goes.
 */
#include "internal/KydPeerBalancer.h"
#include <packages/KydLoader.h>
#include <packages/KydSeedRegistry.h>

#include <foundation/KyLog.h>
#include <foundation/KyStringUtils.h>
#include <foundation/KyUrl.h>

namespace
{
// Checked before an ordinary seed is added; the highband seed is added without this check.
constexpr size_t maxUrlSeeds = 8;

std::string speed(uint64_t bytesPerSecond)
{
  return KyStr::formatSize(int64_t(bytesPerSecond), "GB/s", "MB/s", "KB/s", "B/s");
}
} // namespace

std::unique_ptr<KydProject::Download::StatusTimerClient> KydProject::Download::makePeerBalancer()
{
  KydLoader *l = project->loader;
  if (!l)
    return nullptr;
  const KydKypDescription &d = project->description;
  return std::make_unique<PeerBalancer>(d.project, d.version, l->getSeeds(),
    PeerBalancer::Config::fromSettings(l->getDownloadLimit(), l->getMinSpeed(), l->getDesiredSpeed(), l->getPatience(),
      l->getFirstCheck()));
}

KydProject::Download::PeerBalancer::Config KydProject::Download::PeerBalancer::Config::fromSettings(uint64_t limit,
  uint64_t minimal, uint64_t desired, uint64_t patience, uint64_t firstCheck)
{
  Config c;
  // A target above the download limit could never be reached and would keep the highband seed on.
  // With a limit of 500000 and a minimal speed of 800000 the target becomes 500000; a limit of 0
  // caps nothing.
  c.minSpeed = limit != 0 && limit < minimal ? limit : minimal;
  c.desiredSpeed = limit != 0 && limit < desired ? limit : desired;
  c.patience = patience;
  c.firstCheck = firstCheck == 0 ? 60 : firstCheck;
  return c;
}

KydProject::Download::PeerBalancer::PeerBalancer(const std::string &name, const std::string &v, KydSeedRegistry &registry,
  const Config &c) :
  seeds(registry),
  projectName(name),
  version(v),
  minSpeed(c.minSpeed),
  desiredSpeed(c.desiredSpeed),
  patience(c.patience),
  firstCheck(c.firstCheck)
{}

void KydProject::Download::PeerBalancer::onStatusTimer(Download &download, const KydTorrent::Status &status,
  const std::vector<KydTorrent::PeerInfo> &peers)
{
  // nothing is counted, and the torrent is not read; paused, it asks nothing of any seed
  if (status.state != KydTorrent::stateDownloading || status.paused)
    return;
  KydTorrent::Torrent t = download.getTorrent();
  KydTorrentHandleControl control(t);
  tick(KydTorrentSecond::read(t, status.state, peers), control);
}

void KydProject::Download::PeerBalancer::tick(const KydTorrentSecond &second, KydTorrentControl &torrent)
{
  if (second.state != KydTorrent::stateDownloading)
    return;
  ticks++;
  if (minSpeed != 0 && belowTarget)
  {
    belowTicks++;
    // Equality fires once per spell below target, since belowTicks goes back to 0 only when the
    // speed recovers.
    if (belowTicks == patience)
    {
      highbandOn = true;
      highbandTicks = 0;
      KyLog::print("Couldn't reach average %s and turned on highband HTTP seed", speed(minSpeed).c_str());
    }
  }
  const std::string slowest = sampleRates(second);

  // An early verdict, for a firstCheck under a minute; from 60 on, the minute average further down
  // decides alone. Setting highbandOn before the next block brings the seed in on this same tick.
  if (ticks == firstCheck && firstCheck <= 59)
  {
    const KydSpeedHistory::Sample byHttp = rates.maxByHttp(0), byP2p = rates.maxByP2p(0);
    const KydSpeedHistory::Sample best = byHttp.total() > byP2p.total() ? byHttp : byP2p;
    const bool poor = minSpeed != 0 && best.total() <= minSpeed;
    KyLog::print("After %zd sec downloading max p2p: %s; http: %s; total: %s that is %s than minimal %s",
      ssize_t(firstCheck), speed(best.p2p).c_str(), speed(best.http).c_str(), speed(best.total()).c_str(),
      poor ? "less" : "more", speed(minSpeed).c_str());
    if (poor)
    {
      KyLog::print("Turned on highband HTTP seed usage");
      belowTarget = true;
      highbandOn = true;
      highbandTicks = 0;
    }
  }

  if (highbandOn)
  {
    // Acts on ticks 0, 300, 600 of the highband spell, so after a recovery the seed stays until
    // the next multiple of 300.
    if (highbandTicks % 300 == 0)
    {
      if (belowTarget)
        rotateHighband(torrent);
      else
        dropHighband(torrent);
    }
    highbandTicks++;
  }

  if (ticks % 60 != 0)
    return;
  const KydSpeedHistory::Sample avg = rates.average(0);
  const uint64_t total = avg.total();
  KyLog::print("Avg speed: p2p: %s; http: %s; total: %s. Desired speed: %s", speed(avg.p2p).c_str(), speed(avg.http).c_str(),
    speed(total).c_str(), desiredSpeed ? speed(desiredSpeed).c_str() : "n/a");
  // With a minimal speed of 1000 and a desired one of 3000, an average of 1000 falls below target,
  // 2000 leaves it there and 3000 ends it.
  if (minSpeed != 0)
  {
    // it takes a poor minute to fall below target, and the desired speed to climb back
    if (belowTarget)
      belowTarget = total < (desiredSpeed ? desiredSpeed : minSpeed);
    else
      belowTarget = total <= minSpeed;
    if (!belowTarget)
      belowTicks = 0;
  }
  if (desiredSpeed == 0)
    return;
  if (total >= desiredSpeed)
  {
    if (!slowest.empty())
      removeSeed(slowest, torrent);
    return;
  }
  // A full list first loses its slowest seed, then the size is read again: 8 becomes 7 and there
  // is room for a new one.
  if (torrent.urlSeeds().size() >= maxUrlSeeds && !slowest.empty())
    removeSeed(slowest, torrent);
  if (torrent.urlSeeds().size() < maxUrlSeeds)
  {
    const std::string url = seeds.pick(projectName, version);
    if (!url.empty())
    {
      torrent.addUrlSeed(url);
      KyLog::print("HTTP seed %s added", url.c_str());
    }
  }
}

std::string KydProject::Download::PeerBalancer::sampleRates(const KydTorrentSecond &second)
{
  // A negative rate cast to unsigned would become an enormous speed, so it counts as 0.
  rates.push(uint64_t(second.p2pRate < 0 ? 0 : second.p2pRate), uint64_t(second.httpRate < 0 ? 0 : second.httpRate));
  for (const KydTorrentSecond::WebSeed &w : second.webSeeds)
    if (!seeds.isHighband(w.url))
      seedHistory(w.url).push(0, uint64_t(w.connected && w.rate > 0 ? w.rate : 0));
  std::string slowest;
  uint64_t slowestRate = 0;
  for (const auto &kv : seedRates)
  {
    if (seeds.isHighband(kv.first))
      continue;
    const uint64_t r = kv.second.average(0).http;
    if (slowest.empty() || r < slowestRate)
    {
      slowest = kv.first;
      slowestRate = r;
    }
  }
  return slowest;
}

void KydProject::Download::PeerBalancer::rotateHighband(KydTorrentControl &torrent)
{
  // The old seed is released first so that the registry may pick it again; in that case the
  // torrent is left as it is.
  const std::string old = highband;
  if (!old.empty())
    seeds.release(old);
  highband = seeds.pickHighband(projectName, version);
  if (highband == old)
    return;
  KyLog::print("Current highband HTTP seed changed from %s to %s", old.c_str(), highband.c_str());
  if (!old.empty())
    torrent.removeUrlSeed(old);
  if (!highband.empty())
    torrent.addUrlSeed(highband);
}

void KydProject::Download::PeerBalancer::dropHighband(KydTorrentControl &torrent)
{
  if (!highbandOn)
    return;
  KyLog::print("Highband HTTP seed %s removed", highband.c_str());
  if (!highband.empty())
    torrent.removeUrlSeed(highband);
  highbandOn = false;
  if (!highband.empty())
    seeds.release(highband);
  // Cleared so that the next rotateHighband has no old seed to release or remove.
  highband.clear();
}

void KydProject::Download::PeerBalancer::removeSeed(const std::string &url, KydTorrentControl &torrent)
{
  KyLog::print("Slowest HTTP seed %s with average speed %s", url.c_str(), speed(seedHistory(url).average(0).http).c_str());
  torrent.removeUrlSeed(url);
  seeds.demote(url);
  KyLog::print("HTTP seed %s removed", url.c_str());
  // Without this the old history would go on competing for the slowest seed.
  seedRates.erase(url);
}

KydSpeedHistory &KydProject::Download::PeerBalancer::seedHistory(const std::string &url)
{
  return seedRates.try_emplace(url, KydSpeedHistory(1)).first->second;
}
