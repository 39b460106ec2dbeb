#pragma once
// The downloader: the launcher makes one per process with kyvane2CreateDownloader, configures
// it (trackers, HTTP seeds, ports, limits, protocol switches, statistics prefix), creates its
// package projects through it and finally releases it. Operations are declared in slot order;
// settings are stored and take effect when the BitTorrent session or a torrent is next made,
// unless an operation says it changes a running session.

#include <packages/IKyvane2DownloaderProject.h>

#include <cstdint>

// What getSessionStats fills.
struct KydSessionStats
{
  int64_t downloaded = 0; // payload bytes
  int64_t uploaded = 0;
  uint64_t uptime = 0; // whole seconds since the session was made
};

class IKyvane2Downloader
{
public:
  virtual void release() = 0;
  virtual bool getSessionStats(KydSessionStats *stats) = 0;
  virtual void enableStatsd(const char *prefix) = 0;
  virtual void addHttpSeed(const char *url, int32_t tier) = 0;
  virtual void addHighbandHttpSeed(const char *url) = 0;
  virtual void addPreferredHttpSeed(const char *url) = 0;
  virtual void setListenPorts(int32_t first, int32_t last) = 0;
  virtual void addGlobalTrackers(const char *const *urls, uint32_t count) = 0;
  virtual void addLocalTrackers(const char *const *urls, uint32_t count) = 0;
  virtual void addSeederTrackers(const char *const *urls, uint32_t count) = 0;
  virtual void setBalancerSpeeds(uint32_t minimal, uint32_t desired) = 0;
  virtual void setBalancerPatience(uint32_t seconds) = 0;
  virtual void setBalancerFirstCheck(uint32_t seconds) = 0;
  virtual void setSilentMode(bool on) = 0;
  virtual void setSilentLimits(uint32_t downloadLimit, int32_t connectionsLimit) = 0;
  virtual void addForcedPeer(const char *host, int32_t port) = 0;
  virtual void setDht(bool on) = 0;
  virtual void setLsd(bool on) = 0;
  virtual void setPeerExchange(bool on) = 0;
  virtual void setMetadataExchange(bool on) = 0;
  virtual void setTrackerExchange(bool on) = 0;
  virtual void setUtp(bool on) = 0;
  virtual void setForceIncomingEncryption(bool on) = 0;
  virtual void setForceOutgoingEncryption(bool on) = 0;
  virtual void setEncryptionLevel(int32_t level) = 0;
  virtual void setPreferRc4(bool on) = 0;
  virtual void setDownloadLimit(uint32_t bytesPerSecond) = 0;
  virtual void setUploadLimit(uint32_t bytesPerSecond) = 0;
  virtual IKyvane2DownloaderProject *createProject(const char *name, const char *folder,
    IKyvane2DownloaderProjectCB *callback) = 0;

protected:
  ~IKyvane2Downloader() = default;
};

IKyvane2Downloader *kyvane2CreateDownloader();
