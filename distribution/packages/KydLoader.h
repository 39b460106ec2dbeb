#pragma once
// The downloader object: the BitTorrent session of the process (made when a download first
// asks for it), the tracker and forced-peer lists, the HTTP seed registry, the package store,
// and every project, one per project name and install folder. Downloads read its settings
// when they add a torrent and on their status ticks, on their own threads, while the caller
// may change them: a setting is atomic, or (lists and texts) read as a copy under settingsLock.

#include <packages/IKyvane2Downloader.h>
#include <packages/KydEndpoint.h>
#include <packages/KydSeedRegistry.h>
#include <packages/KydStorage.h>
#include <packages/KydTorrentSession.h>

#include <foundation/KyPath.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class KydProject;

class KydLoader final : public IKyvane2Downloader
{
public:
  using UrlSet = std::set<std::string>;

  // storeHome: the home folder under which the package store keeps its registry (empty: no
  // registry). kyvane2CreateDownloader gives the user's home folder.
  explicit KydLoader(const std::string &storeHome);
  KydLoader(const KydLoader &) = delete;
  KydLoader &operator=(const KydLoader &) = delete;

  void release() override;
  bool getSessionStats(KydSessionStats *stats) override;
  void enableStatsd(const char *prefix) override;
  void addHttpSeed(const char *url, int32_t tier) override;
  void addHighbandHttpSeed(const char *url) override;
  void addPreferredHttpSeed(const char *url) override;
  void setListenPorts(int32_t first, int32_t last) override;
  void addGlobalTrackers(const char *const *urls, uint32_t count) override;
  void addLocalTrackers(const char *const *urls, uint32_t count) override;
  void addSeederTrackers(const char *const *urls, uint32_t count) override;
  void setBalancerSpeeds(uint32_t minimal, uint32_t desired) override;
  void setBalancerPatience(uint32_t seconds) override { patience = seconds; }
  void setBalancerFirstCheck(uint32_t seconds) override { firstCheck = seconds ? seconds : 60; }
  void setSilentMode(bool on) override;
  void setSilentLimits(uint32_t downloadLimit, int32_t connectionsLimit) override;
  void addForcedPeer(const char *host, int32_t port) override;
  void setDht(bool on) override;
  void setLsd(bool on) override;
  void setPeerExchange(bool on) override { pexEnabled = on; }
  void setMetadataExchange(bool on) override { metadataExchangeEnabled = on; }
  // Stored only: the library has no tracker exchange any more.
  void setTrackerExchange(bool on) override { trackerExchangeEnabled = on; }
  void setUtp(bool on) override;
  void setForceIncomingEncryption(bool on) override;
  void setForceOutgoingEncryption(bool on) override;
  void setEncryptionLevel(int32_t level) override;
  void setPreferRc4(bool on) override;
  void setDownloadLimit(uint32_t bytesPerSecond) override;
  void setUploadLimit(uint32_t bytesPerSecond) override;
  IKyvane2DownloaderProject *createProject(const char *name, const char *folder,
    IKyvane2DownloaderProjectCB *callback) override;

  // Not in the interface: the session listens on this address only and lets several peers
  // share it, as every peer of a swarm on one machine does (tests, the demo). Before the
  // session is made.
  void setLocalNetwork(const std::string &address);

  // The session, made on the first call; null (logged) when the library refuses to make it.
  KydTorrent::Session *getSession();

  // What the downloads read.
  KydSeedRegistry &getSeeds() { return seeds; }
  KydStorage *getPackageStore() { return packageStore.get(); }
  UrlSet getGlobalTrackers() const;
  UrlSet getLocalTrackers() const;
  UrlSet getSeederTrackers() const;
  KydEndpointSet getForcedPeers();
  uint32_t getDownloadLimit() const { return downloadLimit; }
  uint32_t getUploadLimit() const { return uploadLimit; }
  uint32_t getMinSpeed() const { return minSpeed; }
  uint32_t getDesiredSpeed() const { return desiredSpeed; }
  uint32_t getPatience() const { return patience; }
  uint32_t getFirstCheck() const { return firstCheck; }
  std::string getStatsdPrefix() const;
  bool isSilent() const { return silentMode; }
  uint16_t getListenPortFirst() const { return listenPortFirst; }
  uint16_t getListenPortLast() const { return listenPortLast; }
  // The period of the downloads' status timer, which is the clock of their once-a-second rules
  // (1000 ms; tests run those rules faster). 0 is the default.
  void setStatusPeriodMs(uint32_t ms) { statusPeriodMs = ms ? ms : 1000; }
  uint32_t getStatusPeriodMs() const { return statusPeriodMs; }
  // How long a download may gain nothing (no wanted byte verified, no payload received) before
  // its pieces are checked again, and once more after that check before it ends with the
  // network error: 30 s each (tests use less). 0 is the default.
  void setStallTimeoutMs(uint32_t ms) { stallTimeoutMs = ms ? ms : 30000; }
  uint32_t getStallTimeoutMs() const { return stallTimeoutMs; }

private:
  ~KydLoader();

  struct ProjectKey
  {
    std::string name;
    KyPath folder;
    bool operator<(const ProjectKey &o) const;
  };

  // The session when it has been made, else null.
  KydTorrent::Session *runningSession();
  void addUrls(UrlSet &set, const char *const *urls, uint32_t count);
  KydTorrent::SessionConfig sessionConfig() const;

  std::map<ProjectKey, KydProject *> projects;
  std::mutex sessionLock; // the session is made once
  std::unique_ptr<KydTorrent::Session> session;
  std::mutex peersLock; // forced peers may arrive while a download reads them
  KydEndpointSet forcedPeers;
  mutable std::mutex settingsLock; // the lists and texts below
  UrlSet globalTrackers;
  UrlSet localTrackers;
  UrlSet seederTrackers;
  std::string statsdPrefix;
  std::string localNetwork;
  uint32_t sessionStart = 0;
  KydSeedRegistry seeds;
  std::unique_ptr<KydStorage> packageStore;

  std::atomic<uint16_t> listenPortFirst{27032};
  std::atomic<uint16_t> listenPortLast{27042};
  std::atomic<bool> dhtEnabled{true};
  std::atomic<bool> lsdEnabled{true};
  std::atomic<bool> pexEnabled{true};
  std::atomic<bool> trackerExchangeEnabled{false};
  std::atomic<bool> metadataExchangeEnabled{true};
  std::atomic<bool> utpEnabled{true};
  std::atomic<bool> forceIncomingEncryption{false};
  std::atomic<bool> forceOutgoingEncryption{false};
  std::atomic<int32_t> encryptionLevel{3};
  std::atomic<bool> preferRc4{false};
  std::atomic<uint32_t> minSpeed{0};
  std::atomic<uint32_t> desiredSpeed{0};
  std::atomic<uint32_t> patience{300};
  std::atomic<uint32_t> firstCheck{60};
  std::atomic<uint32_t> statusPeriodMs{1000};
  std::atomic<uint32_t> stallTimeoutMs{30000};
  std::atomic<uint32_t> downloadLimit{0};
  std::atomic<uint32_t> uploadLimit{0};
  std::atomic<bool> silentMode{false};
  std::atomic<uint32_t> silentDownloadLimit{0};
  std::atomic<int32_t> silentConnectionsLimit{50};
};
