/*
 * Restarts HTTP seeds whose connection falls silent while blocks are asked of it, or that lost a
 * request to a refused piece. onStatusTimer() takes a snapshot of the torrent and hands it to
 * tick(), which compares each seed's received count with the one kept in seen. A stuck seed is
 * removed from the torrent and parked in away; a later tick gives its URL back once the old
 * connection has left or a time limit has passed.
 */
#include "internal/KydStuckSeeds.h"

#include <packages/KydLoader.h>

#include <foundation/KyLog.h>
#include <foundation/KySystem.h>

#include <algorithm>

void KydProject::Download::StuckSeeds::onStatusTimer(Download &download, const KydTorrent::Status &status,
  const std::vector<KydTorrent::PeerInfo> &peers)
{
  // A parked seed must be given back even after a pause or the end of the download, so ticks go on
  // until away is empty.
  if ((status.state != KydTorrent::stateDownloading || status.paused) && away.empty())
  {
    seen.clear(); // and the torrent is not read
    return;
  }
  KydTorrent::Torrent t = download.getTorrent();
  KydTorrentHandleControl control(t);
  KydTorrentSecond second = KydTorrentSecond::read(t, status.state, peers);
  second.payload = status.payloadDownloaded;
  second.rateLimited = download.project->loader && download.project->loader->getDownloadLimit() != 0;
  tick(second, status.paused, KySys::monotonicMs(), control);
}

void KydProject::Download::StuckSeeds::tick(const KydTorrentSecond &second, bool paused, uint64_t nowMs,
  KydTorrentControl &torrent)
{
  lastTickMs = nowMs;
  addBack(second, nowMs, torrent);
  // A refusal counts for one tick: one that matches no connected seed now is dropped.
  std::set<std::pair<std::string, uint16_t>> lost;
  lost.swap(refused);
  if (second.state != KydTorrent::stateDownloading || paused)
  {
    seen.clear();
    // No real count equals -1, so the next downloading tick starts the silence clock anew.
    payload = -1;
    return;
  }
  if (second.payload != payload)
  {
    payload = second.payload;
    payloadSinceMs = nowMs;
  }
  std::map<std::string, Seen> next;
  for (const KydTorrentSecond::WebSeed &w : second.webSeeds)
  {
    if (!w.connected || away.count(w.url))
      continue; // a new connection starts afresh
    if (lost.count({w.address, w.port}))
    {
      KyLog::print("HTTP seed %s restarted: a request of it was lost (a piece refused)", w.url.c_str());
      restart(second, w, nowMs, torrent);
      continue;
    }
    auto it = seen.find(w.url);
    // held back by our own disk is no silence of the seed's
    if (it == seen.end() || it->second.received != w.received || w.diskBound)
    {
      next[w.url] = Seen{w.received, nowMs};
      continue;
    }
    const Seen &s = it->second;
    // Counted from the later of the two: a seed quiet since 1000 and a payload unchanged since
    // 4000 give 5000 ms at 9000. While payload arrives from anyone, no seed counts as silent.
    const uint64_t silentMs = nowMs - std::max(s.sinceMs, payloadSinceMs);
    if (w.waiting && w.received > 0 && !second.rateLimited && silentMs >= stuckMs)
    {
      KyLog::print("HTTP seed %s restarted: nothing received for %u ms while blocks are asked of it", w.url.c_str(),
        unsigned(silentMs));
      restart(second, w, nowMs, torrent);
      continue; // forgotten: its next connection is new
    }
    next[w.url] = s;
  }
  seen.swap(next);
}

void KydProject::Download::StuckSeeds::restart(const KydTorrentSecond &second, const KydTorrentSecond::WebSeed &w,
  uint64_t nowMs, KydTorrentControl &torrent)
{
  torrent.removeUrlSeed(w.url);
  // The snapshot still lists the connection being dropped. If it shows 1 at this address,
  // addBack() waits for 0.
  const std::pair<std::string, uint16_t> at{w.address, w.port};
  away[w.url] = Away{at, second.webSeedConnections.count(at), nowMs};
  restarts++;
}

void KydProject::Download::StuckSeeds::addBack(const KydTorrentSecond &second, uint64_t nowMs, KydTorrentControl &torrent)
{
  for (auto it = away.begin(); it != away.end();)
  {
    const Away &a = it->second;
    const bool gone = second.webSeedConnections.count(a.at) < a.connections;
    // Without the limit, a connection that never leaves the list would keep its seed away for
    // good.
    if (!gone && nowMs - a.sinceMs < awayLimitMs)
    {
      ++it;
      continue;
    }
    if (gone)
      KyLog::print("HTTP seed %s added back: its old connection left after %u ms", it->first.c_str(),
        unsigned(nowMs - a.sinceMs));
    else
      KyLog::print("HTTP seed %s added back: its old connection is still listed after %u ms", it->first.c_str(),
        unsigned(nowMs - a.sinceMs));
    torrent.addUrlSeed(it->first);
    it = away.erase(it);
  }
}

std::set<std::string> KydProject::Download::StuckSeeds::awayUrls() const
{
  std::set<std::string> out;
  for (const auto &kv : away)
    out.insert(kv.first);
  return out;
}

// Only noted here; the next tick() matches the pair with a seed's current connection.
void KydProject::Download::StuckSeeds::noteRefusedPiece(const std::string &address, uint16_t port)
{
  refused.insert({address, port});
}
