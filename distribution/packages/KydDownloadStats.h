#pragma once
// Records the download layer hands to the launcher: the transfer snapshot of a running
// download and one connected peer. The launcher's status page reads them field by field, so
// their order and widths are an interface.

#include <cstdint>

struct KydDownloadStats
{
  float progress = 0.f; // 0 to 1
  bool paused = false;
  int64_t projectSize = 0;
  int64_t bytesLeft = 0;
  int64_t wanted = 0;
  int64_t downloaded = 0;
  int64_t uploaded = 0;
  int32_t peersUsed = 0;
  int32_t p2pPeers = 0;
  int32_t httpPeers = 0;
  int64_t uploadSpeed = 0;
  int64_t p2pDownloadSpeed = 0;
  int64_t httpDownloadSpeed = 0;
  int64_t eta = -1; // seconds, -1 when unknown
  int64_t activeTime = 0;
  int64_t finishedTime = 0;
  int64_t seedingTime = 0;
};

// How a peer is connected (KydPeerEntry::protocol).
namespace KydPeerProtocol
{
enum : int32_t
{
  Tcp = 0,
  Utp = 1,
  UrlSeed = 2, // an HTTP seed of BEP 19
  HttpSeed = 3 // an HTTP seed of BEP 17
};
} // namespace KydPeerProtocol

struct KydPeerEntry
{
  char address[46] = {}; // room for an IPv6 address in full (INET6_ADDRSTRLEN)
  uint32_t port = 0;
  int32_t downloadRate = 0;
  int32_t uploadRate = 0;
  int64_t totalDownloaded = 0;
  int64_t totalUploaded = 0;
  bool fromTracker = false;
  bool fromDht = false;
  bool fromPex = false;
  bool fromLsd = false;
  bool fromResumeData = false;
  bool choked = false;
  bool remoteChoked = false;
  bool localConnection = false;
  bool queued = false;
  bool connecting = false;
  bool handshake = false;
  bool onParole = false;
  bool snubbed = false;
  bool holepunched = false;
  bool seed = false;
  int32_t failCount = 0;
  char client[512] = {};
  int32_t protocol = 0; // KydPeerProtocol
  int32_t sendQuota = 0;
  int32_t downloadRatePeak = 0;
  int32_t roundTripTime = 0;
};
