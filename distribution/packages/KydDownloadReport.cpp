// What the Download reports: the statistics snapshot, the peer list and the statistics events.

#include "internal/KydDownload.h"
#include <packages/KydLoader.h>
#include "internal/KydPeersInfo.h"

#include <foundation/KyLog.h>
#include <foundation/KySystem.h>

#include <algorithm>
#include <cstring>

namespace
{
// Cut to fit, always terminated.
template <size_t N>
void copyText(char (&out)[N], const std::string &text)
{
  const size_t n = std::min(text.size(), N - 1);
  memcpy(out, text.data(), n);
  out[n] = 0;
}
} // namespace

void KydProject::Download::updateStats(const KydTorrent::Status &s, const std::vector<KydTorrent::PeerInfo> &peers)
{
  if (!s.hasMetadata)
  {
    KyLog::print("No torrent info found");
    return;
  }
  const int64_t left = std::max<int64_t>(s.totalWanted - s.totalWantedDone, 0);
  std::lock_guard<std::mutex> g(statsLock);
  // the wanted bytes only: packs left out are no part of the install, seeding is 100 %
  stats.progress = wantedProgress(s);
  stats.projectSize = metadata->totalSize();
  stats.downloaded = s.payloadDownloaded;
  stats.uploaded = s.payloadUploaded;
  stats.bytesLeft = left;
  stats.wanted = s.totalWanted;
  stats.peersUsed = s.numPeers;
  stats.activeTime = s.activeTime;
  stats.finishedTime = s.finishedTime;
  stats.seedingTime = s.seedingTime;
  stats.paused = s.paused;
  stats.p2pPeers = stats.httpPeers = 0;
  stats.uploadSpeed = stats.p2pDownloadSpeed = stats.httpDownloadSpeed = 0;
  for (const KydTorrent::PeerInfo &p : peers)
  {
    if (p.kind == KydTorrent::PeerInfo::bittorrent)
    {
      stats.p2pPeers++;
      stats.p2pDownloadSpeed += p.downloadRate;
    }
    else
    {
      stats.httpPeers++;
      stats.httpDownloadSpeed += p.downloadRate;
    }
    stats.uploadSpeed += p.uploadRate;
  }
  // The bytes received per second as the status ticks measured them, shared between BitTorrent
  // peers and HTTP seeds as their own rates are (all to the HTTP seeds when only they are
  // connected, to the peers when only peers are).
  const int64_t measured = payloadRate;
  if (s.state == KydTorrent::stateDownloading && measured >= 0)
  {
    const int64_t p2p = stats.p2pDownloadSpeed, http = stats.httpDownloadSpeed;
    if (p2p + http > 0)
      stats.p2pDownloadSpeed = int64_t(double(measured) * double(p2p) / double(p2p + http));
    else
      stats.p2pDownloadSpeed = stats.httpPeers > 0 ? 0 : measured;
    stats.httpDownloadSpeed = measured - stats.p2pDownloadSpeed;
  }
  const int64_t speed = stats.p2pDownloadSpeed + stats.httpDownloadSpeed;
  stats.eta = peers.empty() || speed == 0 ? -1 : stats.bytesLeft / speed;
}

void KydProject::Download::getStats(KydDownloadStats &out)
{
  // The status tick's figures while they are its latest (each read of the torrent waits on the
  // library's network thread: callers asking once a second kept a seeder with nothing to do
  // awake), else the torrent's own.
  if (KySys::monotonicMs() >= statsFreshUntilMs)
  {
    KydTorrent::Torrent t = getTorrent();
    KydTorrent::Status s;
    const bool seeding =
      t.status(s, KydTorrent::queryAll) && (s.state == KydTorrent::stateFinished || s.state == KydTorrent::stateSeeding);
    if (seeding || s.state == KydTorrent::stateDownloading)
    {
      std::vector<KydTorrent::PeerInfo> peers;
      if (!(seeding && s.numPeers == 0))
        t.peers(peers);
      updateStats(s, peers);
    }
  }
  std::lock_guard<std::mutex> g(statsLock);
  out = stats;
}

KydPeersInfo *KydProject::Download::getPeers()
{
  std::vector<KydTorrent::PeerInfo> peers;
  if (!getTorrent().peers(peers))
    return nullptr;
  KydPeersInfo *info = new KydPeersInfo;
  info->peers.resize(peers.size());
  for (size_t i = 0; i < peers.size(); i++)
  {
    const KydTorrent::PeerInfo &p = peers[i];
    KydPeerEntry &e = info->peers[i];
    copyText(e.address, p.address);
    e.port = p.port;
    e.downloadRate = p.downloadRate;
    e.uploadRate = p.uploadRate;
    e.totalDownloaded = p.totalDownloaded;
    e.totalUploaded = p.totalUploaded;
    e.fromTracker = p.fromTracker;
    e.fromDht = p.fromDht;
    e.fromPex = p.fromPex;
    e.fromLsd = p.fromLsd;
    e.fromResumeData = p.fromResumeData;
    e.choked = p.choked;
    e.remoteChoked = p.remoteChoked;
    e.localConnection = p.localConnection;
    e.queued = p.queued;
    e.connecting = p.connecting;
    e.handshake = p.handshake;
    e.onParole = p.onParole;
    e.snubbed = p.snubbed;
    e.holepunched = p.holepunched;
    e.seed = p.seed;
    e.failCount = p.failCount;
    copyText(e.client, p.client);
    e.protocol = p.kind == KydTorrent::PeerInfo::urlSeed    ? KydPeerProtocol::UrlSeed
                 : p.kind == KydTorrent::PeerInfo::httpSeed ? KydPeerProtocol::HttpSeed
                 : p.utp                                    ? KydPeerProtocol::Utp
                                                            : KydPeerProtocol::Tcp;
    e.sendQuota = p.sendQuota;
    e.downloadRatePeak = p.downloadRatePeak;
    e.roundTripTime = p.roundTripTime;
  }
  return info;
}
