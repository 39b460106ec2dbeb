#pragma once
// The peer balancer keeps a downloading torrent fast while it loads the HTTP seeds no more than
// needed. Each second of downloading it records the torrent's p2p and http rates and each URL
// seed's rate; once a minute it compares the average with the desired speed: below it one more
// casual seed comes from the seed registry (the slowest one gives way at eight URL seeds),
// at or above it the slowest casual seed goes. A speed that stays low (patience seconds, or a
// poor best second at the early check) switches on highband mode: one highband seed, re-picked
// every 300 s while the speed stays low and dropped once it is back on target.
//
// It is a pure state machine: tick() takes one second of the torrent (a KydTorrentSecond) and
// acts through a KydTorrentControl, so tests drive it second by second. The Download calls it
// from its status timer, once a second.

#include "internal/KydDownload.h"
#include "internal/KydSpeedHistory.h"
#include "internal/KydTorrentSecond.h"

#include <cstdint>
#include <map>
#include <string>

class KydSeedRegistry;

class KydProject::Download::PeerBalancer : public KydProject::Download::StatusTimerClient
{
public:
  struct Config
  {
    uint64_t minSpeed = 0;     // bytes per second; 0 switches the speed targets off
    uint64_t desiredSpeed = 0; // 0 switches adding and removing seeds off
    uint64_t patience = 300;   // seconds below target before highband mode
    uint64_t firstCheck = 60;  // the early check's second; only 1 to 59 take effect

    // The targets from the settings: a download limit below a target replaces it.
    static Config fromSettings(uint64_t downloadLimit, uint64_t minimal, uint64_t desired, uint64_t patience,
      uint64_t firstCheck);
  };

  PeerBalancer(const std::string &projectName, const std::string &version, KydSeedRegistry &seeds, const Config &config);

  void onStatusTimer(Download &download, const KydTorrent::Status &status,
    const std::vector<KydTorrent::PeerInfo> &peers) override;
  void tick(const KydTorrentSecond &second, KydTorrentControl &torrent);

  uint32_t getTicks() const { return ticks; }
  uint32_t getBelowTicks() const { return belowTicks; }
  bool isBelowTarget() const { return belowTarget; }
  bool isHighbandOn() const { return highbandOn; }
  const std::string &getHighband() const { return highband; }
  size_t seedHistoryCount() const { return seedRates.size(); }

private:
  std::string sampleRates(const KydTorrentSecond &second);
  void rotateHighband(KydTorrentControl &torrent);
  void dropHighband(KydTorrentControl &torrent);
  void removeSeed(const std::string &url, KydTorrentControl &torrent);
  KydSpeedHistory &seedHistory(const std::string &url);

  KydSpeedHistory rates{60};
  std::map<std::string, KydSpeedHistory> seedRates;
  KydSeedRegistry &seeds;
  std::string projectName;
  std::string version;
  uint32_t ticks = 0;
  uint32_t belowTicks = 0;
  uint32_t highbandTicks = 0;
  bool belowTarget = false;
  bool highbandOn = false;
  std::string highband;
  uint64_t minSpeed;
  uint64_t desiredSpeed;
  uint64_t patience;
  uint64_t firstCheck;
};
