#pragma once
// What the once-a-second rules of a download (the peer balancer, the statistics) see of its
// torrent, and what they may do to it. The Download fills a KydTorrentSecond from the torrent on
// its status timer and hands its torrent over as a KydTorrentControl; tests feed both directly,
// so the 60 and 300 second rules run without waiting.

#include <packages/KydTorrentSession.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct KydTorrentSecond
{
  struct WebSeed
  {
    std::string url;
    bool connected = false; // a connection serves it
    int32_t rate = 0;       // that connection's payload download rate
    std::string address;    // that connection's address and port
    uint16_t port = 0;
    int64_t received = 0; // the payload that connection has received
    // That connection waits for data: blocks are asked of it, or the library snubbed it for a
    // request that timed out.
    bool waiting = false;
    // That connection stopped reading its socket until the disk takes what it received: the
    // seed may well be sending.
    bool diskBound = false;
  };
  int32_t state = 0;
  int32_t p2pRate = 0;      // BitTorrent connections, summed
  int32_t httpRate = 0;     // URL-seed connections, summed
  int64_t payload = 0;      // the torrent's payload received so far
  bool rateLimited = false; // a download rate limit holds the torrent back
  std::vector<WebSeed> webSeeds;
  // The address and port of every URL-seed connection, whether its seed is still listed or not
  // (a removed seed's connection stays in the list until the library has let it go).
  std::multiset<std::pair<std::string, uint16_t>> webSeedConnections;
  // The seconds this sample stands for: 1, or more when a seeder with nothing to do was left
  // alone for a while (the seconds are counted all the same).
  uint32_t seconds = 1;

  // One second of a live torrent: its connections (as read for this second), and its URL seeds
  // matched to the connections serving them by address and port.
  static KydTorrentSecond read(const KydTorrent::Torrent &torrent, int32_t state,
    const std::vector<KydTorrent::PeerInfo> &peers);
  // The matching alone: a URL seed is served by the URL-seed connection whose address and port
  // are the URL's host (a literal address, or localhost) and port (80 or 443 by scheme when the
  // URL gives none).
  static std::vector<WebSeed> matchWebSeeds(const std::set<std::string> &urls,
    const std::vector<KydTorrent::PeerInfo> &peers);
};

class KydTorrentControl
{
public:
  virtual ~KydTorrentControl() = default;
  virtual std::set<std::string> urlSeeds() = 0;
  virtual void addUrlSeed(const std::string &url) = 0;
  virtual void removeUrlSeed(const std::string &url) = 0;
  virtual void addTracker(const std::string &url) = 0;
};

// The control of a live torrent.
class KydTorrentHandleControl : public KydTorrentControl
{
public:
  explicit KydTorrentHandleControl(KydTorrent::Torrent torrent) : torrent(std::move(torrent)) {}
  std::set<std::string> urlSeeds() override { return torrent.urlSeeds(); }
  void addUrlSeed(const std::string &url) override { torrent.addUrlSeed(url); }
  void removeUrlSeed(const std::string &url) override { torrent.removeUrlSeed(url); }
  void addTracker(const std::string &url) override { torrent.addTracker(url); }

private:
  KydTorrent::Torrent torrent;
};
