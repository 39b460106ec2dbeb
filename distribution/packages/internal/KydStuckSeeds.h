#pragma once
// Restarts URL seeds whose connection lost a request. libtorrent 2.0.8 can lose a web seed
// request in its handling of pad files: the block holding a file's end and the start of the
// following pad file is now and then handed on as an empty piece, which the library refuses
// ("peer sent 0 length piece"), and the block stays asked of that connection. The library asks
// for it again only once the connection has been idle for the web seed time-out (20 s), which
// packages with pad files (kypMaker's default) met at the end of most downloads. So a URL seed
// whose connection had a piece refused is restarted at the next tick: the connection is dropped
// and the seed added again, and the new connection asks for what the old one owed. Any other
// way of losing a request is caught by the silence: a connection that has sent data and still has
// blocks asked of it (or was snubbed for one that timed out) is restarted too once neither it nor
// the torrent has received anything for the stuck time. Not under a download rate limit, where a
// connection may wait that long for its share, nor while the connection has stopped reading
// until the disk takes what it received.
//
// A restarted seed is removed at once and added back only once its old connection has left the
// torrent's connections (or after awayLimitMs), so the new connection, which the session's fast
// tick may make within milliseconds, finds the blocks the old one owed given back to be asked.
// While a seed is away the Download looks again every lookMs (nextLookMs()), and whatever the
// torrent's state is then, the seed comes back.
//
// A pure state machine like the peer balancer: tick() takes one second of the torrent and the
// time, and acts through a KydTorrentControl. The Download runs it on its status timer.

#include "internal/KydDownload.h"
#include "internal/KydTorrentSecond.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <string>

class KydProject::Download::StuckSeeds : public KydProject::Download::StatusTimerClient
{
public:
  static constexpr uint64_t defaultStuckMs = 3000;
  static constexpr uint64_t lookMs = 5;
  static constexpr uint64_t awayLimitMs = 1000;

  explicit StuckSeeds(uint64_t stuckMs = defaultStuckMs) : stuckMs(stuckMs) {}

  void onStatusTimer(Download &download, const KydTorrent::Status &status,
    const std::vector<KydTorrent::PeerInfo> &peers) override;
  // second.state other than downloading (or a paused torrent) forgets every connection.
  void tick(const KydTorrentSecond &second, bool paused, uint64_t nowMs, KydTorrentControl &torrent);
  // The library refused a piece of the connection at address:port (an Event::pieceRefused).
  void noteRefusedPiece(const std::string &address, uint16_t port);

  uint32_t getRestarts() const { return restarts; }
  // When the Download should look again for a seed to add back (0: none is away).
  uint64_t nextLookMs() const { return away.empty() ? 0 : lastTickMs + lookMs; }
  // The seeds removed and not yet added back: still the torrent's (their registry entries too).
  std::set<std::string> awayUrls() const;

private:
  struct Seen
  {
    int64_t received = 0;
    uint64_t sinceMs = 0; // when received last changed (or the connection was first seen)
  };
  struct Away
  {
    std::pair<std::string, uint16_t> at; // the old connection's address and port
    size_t connections = 0;              // URL-seed connections there when it was removed
    uint64_t sinceMs = 0;
  };
  void restart(const KydTorrentSecond &second, const KydTorrentSecond::WebSeed &w, uint64_t nowMs,
    KydTorrentControl &torrent);
  void addBack(const KydTorrentSecond &second, uint64_t nowMs, KydTorrentControl &torrent);

  std::map<std::string, Seen> seen; // by URL, connected seeds only
  std::map<std::string, Away> away; // by URL, removed for a restart
  uint64_t lastTickMs = 0;
  std::set<std::pair<std::string, uint16_t>> refused; // connections noted since the last tick
  int64_t payload = -1;                               // the torrent's, and when it last changed
  uint64_t payloadSinceMs = 0;
  uint64_t stuckMs;
  uint32_t restarts = 0;
};
