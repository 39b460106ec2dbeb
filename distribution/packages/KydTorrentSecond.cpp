/*
 * Condenses a torrent's peer list into one snapshot: download rates split between URL seeds and
 * the rest, the seeds' connections, and the state of each seed URL. read() gathers it and leaves
 * the pairing of URLs with connections to matchWebSeeds(), which goes by host and port.
 */
#include "internal/KydTorrentSecond.h"

#include <foundation/KyStringUtils.h>
#include <foundation/KyUrl.h>

namespace
{
// The addresses a URL's host stands for without a name lookup.
bool hostIs(const std::string &host, const std::string &address)
{
  if (KyStr::equalNoCase(host, address))
    return true;
  // Other host names are not resolved; unless the peer's address is the same text, such a seed
  // stays unconnected here and is never restarted as stuck.
  return KyStr::equalNoCase(host, "localhost") && (address == "127.0.0.1" || address == "::1");
}
} // namespace

std::vector<KydTorrentSecond::WebSeed> KydTorrentSecond::matchWebSeeds(const std::set<std::string> &urls,
  const std::vector<KydTorrent::PeerInfo> &peers)
{
  std::vector<WebSeed> out;
  std::vector<bool> taken(peers.size());
  for (const std::string &url : urls)
  {
    WebSeed w;
    w.url = url;
    const std::string host = KyUrl::getHost(url);
    const unsigned port = KyUrl::getPort(url, KyStr::equalNoCase(KyUrl::getScheme(url), "https") ? 443 : 80);
    for (size_t i = 0; i < peers.size(); i++)
    {
      const KydTorrent::PeerInfo &p = peers[i];
      if (taken[i] || p.kind != KydTorrent::PeerInfo::urlSeed || p.port != port || !hostIs(host, p.address))
        continue;
      // One connection serves one URL: of two URLs with the same host and port, the first in set
      // order gets it.
      taken[i] = true;
      w.connected = true;
      w.rate = p.downloadRate;
      w.address = p.address;
      w.port = p.port;
      w.received = p.totalDownloaded;
      w.waiting = p.requestsWaiting > 0 || p.snubbed;
      w.diskBound = p.readWaitsForDisk;
      break;
    }
    out.push_back(w);
  }
  return out;
}

KydTorrentSecond KydTorrentSecond::read(const KydTorrent::Torrent &torrent, int32_t state,
  const std::vector<KydTorrent::PeerInfo> &peers)
{
  KydTorrentSecond s;
  s.state = state;
  for (const KydTorrent::PeerInfo &p : peers)
  {
    (p.kind == KydTorrent::PeerInfo::urlSeed ? s.httpRate : s.p2pRate) += p.downloadRate;
    // Recorded even when no URL matches, as with a removed seed's old connection, which addBack()
    // watches.
    if (p.kind == KydTorrent::PeerInfo::urlSeed)
      s.webSeedConnections.insert({p.address, p.port});
  }
  s.webSeeds = matchWebSeeds(torrent.urlSeeds(), peers);
  return s;
}
