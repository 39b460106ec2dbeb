/*
 * The test replaces the state, the figures and the peers together through set(), and the getters
 * read them under the same mutex, so a reader on another thread never sees half an update within
 * one call. Two getter calls in a row may still fall on either side of a set(). The peers go out
 * as a separate heap object that the reader must release. The paused flag stands apart from the
 * mutex, and the test writes it directly.
 */
#pragma once
// A package project that only reports: its state, its transfer record and its peers are what
// the test sets. For the readers of a project's figures (the status page), which call nothing
// else.
#include <packages/IKyvane2DownloaderProject.h>

#include <atomic>
#include <mutex>
#include <stdio.h>
#include <vector>

namespace vyxltest
{
// The private destructor leaves release() as the one way to end an instance, so it has to be
// created with new. Entry pointers from getPeer() die with it.
class FakePeers final : public IKyvane2DownloaderPeers
{
public:
  explicit FakePeers(std::vector<KydPeerEntry> peers) : peers(std::move(peers)) {}
  uint32_t getCount() const override { return uint32_t(peers.size()); }
  const KydPeerEntry *getPeer(uint32_t i) const override { return i < peers.size() ? &peers[i] : nullptr; }
  void release() override { delete this; }

private:
  ~FakePeers() = default;
  std::vector<KydPeerEntry> peers;
};

class FakeProject final : public IKyvane2DownloaderProject
{
public:
  // Null newStats makes getStats() report false, though the old figures stay in stats; leaving out
  // newPeers empties the list.
  void set(int32_t newState, const KydDownloadStats *newStats, std::vector<KydPeerEntry> newPeers = {})
  {
    std::lock_guard<std::mutex> g(lock);
    state = newState;
    hasStats = newStats != nullptr;
    if (newStats)
      stats = *newStats;
    peers = std::move(newPeers);
  }

  int32_t getState() const override
  {
    std::lock_guard<std::mutex> g(lock);
    return state;
  }
  bool getStats(KydDownloadStats *out) override
  {
    std::lock_guard<std::mutex> g(lock);
    // A null out still learns from the result whether there are figures; without figures, out is
    // left untouched.
    if (hasStats && out)
      *out = stats;
    return hasStats;
  }
  IKyvane2DownloaderPeers *getPeersInfo() override
  {
    std::lock_guard<std::mutex> g(lock);
    // No peers gives null, not an empty list. Otherwise the copy keeps its entries through later
    // set() calls.
    return peers.empty() ? nullptr : new FakePeers(peers);
  }
  IKyvane2Kyp *getKypStatus() override { return nullptr; }
  const char *getKypPath() const override { return ""; }
  bool poll() override { return false; }
  void stopAndClearError() override {}
  void stop() override {}
  // Neither pause() nor resume() changes what isPaused() returns.
  bool pause() override { return false; }
  bool resume() override { return true; }
  bool isPaused() override { return paused; }
  void startFastCheck() override {}
  void startDownload() override {}
  void startUpdate() override {}
  void startSeed() override {}
  void startUninstall() override {}
  void startPurify(const char *const *, uint32_t) override {}
  void startPurify(const char *const *, uint32_t, const char *const *, uint32_t) override {}
  void setKypCacheFolder(const char *) override {}
  void loadPackRequests(const char *) override {}
  void enablePack(const char *) override {}
  void enableTag(const char *) override {}
  void enableAllPacks() override {}
  void setPackPriority(const char *, int32_t) override {}
  void setChangedFilesOnly() override {}
  void setTaggedFilesOnly() override {}
  void setProcessFlag() override {}
  void setPreviousKypPath(const char *) override {}
  void addKeptPath(const char *) override {}
  void copyPackSelection(IKyvane2DownloaderProject *) override {}
  void addRemovableMask(const char *) override {}
  void addProtectedMask(const char *) override {}
  const char *getLastErrorText() override { return ""; }
  void startKypCompare() override {}

  std::atomic<bool> paused{false};

private:
  // Mutable so that the const getState() can lock it.
  mutable std::mutex lock;
  int32_t state = 0;
  bool hasStats = false;
  KydDownloadStats stats;
  std::vector<KydPeerEntry> peers;
};

inline KydPeerEntry make_peer(const char *address, uint32_t port)
{
  KydPeerEntry p;
  // An address too long for the field is cut, still zero-terminated.
  snprintf(p.address, sizeof(p.address), "%s", address);
  p.port = port;
  return p;
}
} // namespace vyxltest
