#pragma once
// The connected peers of a running download, a copy made for one caller, who releases it.

#include <packages/IKyvane2DownloaderProject.h>
#include <packages/KydDownloadStats.h>

#include <vector>

class KydPeersInfo final : public IKyvane2DownloaderPeers
{
public:
  KydPeersInfo() = default;
  KydPeersInfo(const KydPeersInfo &) = delete;
  KydPeersInfo &operator=(const KydPeersInfo &) = delete;

  uint32_t getCount() const override { return uint32_t(peers.size()); }
  const KydPeerEntry *getPeer(uint32_t index) const override { return index < peers.size() ? &peers[index] : nullptr; }
  void release() override { delete this; }

  std::vector<KydPeerEntry> peers;

private:
  ~KydPeersInfo() = default;
};
