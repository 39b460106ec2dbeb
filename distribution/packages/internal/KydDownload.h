#pragma once
// The Download action: brings the installed files up to the package description over
// BitTorrent with HTTP seeds. start() reads the description as torrent metadata; run() copies
// what the package store holds, checks the installed files into resume data (or uses the saved
// resume data), adds the torrent, and then follows the torrent's events as they come, waking
// only for them, for stop and pause requests and for what is due, until it is stopped: states,
// completed files and packs, the final steps, errors. Update, Seed and Uninstall build on it.
//
// Files: KydDownload.cpp (set-up, loop, events, pause and removal), KydDownloadCheck.cpp (the
// piece check and the resume data), KydDownloadPacks.cpp (packs, completion, clean-up),
// KydDownloadStore.cpp (store copies, the update list, write permissions, error events),
// KydDownloadReport.cpp (statistics snapshot, peer list, the statistics events).
//
// Once a second (every few seconds for a seeder with nothing to do), on the status tick of the
// loop, every status-timer client runs with the torrent's fresh status and its peer list, both
// read once for the tick. The statistics plugin is one; the peer balancer joins through
// makePeerBalancer, the restart of stuck URL seeds (KydStuckSeeds.h) beside it. Clients act on
// the torrent through getTorrent() and never block.

#include "internal/KydAction.h"
#include <packages/KydDownloadStats.h>
#include "internal/KydSpeedHistory.h"
#include "internal/KydTorrentSecond.h"
#include <packages/KydTorrentSession.h>

#include <foundation/KyEvent.h>
#include <foundation/KyFileUtils.h>
#include <foundation/KyParserVal.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class KydPeersInfo;
class KydStorage;
class KydStrings;

class KydProject::Download : public KydProject::Action
{
public:
  using Bytes = std::vector<uint8_t>;
  using BitSet = std::vector<bool>;
  using PackSet = KydKypDescription::NameSet;

  class StatusTimerClient
  {
  public:
    virtual ~StatusTimerClient() = default;
    // peers: the torrent's connections of this tick (empty while it neither downloads nor seeds)
    virtual void onStatusTimer(Download &download, const KydTorrent::Status &status,
      const std::vector<KydTorrent::PeerInfo> &peers) = 0;
  };

  class PeerBalancer;
  class StuckSeeds;

  // The download statistics: once a second while downloading it keeps a minute of the
  // torrent's rates and of each HTTP seed host's rate, and every 60 s of downloading reports a
  // stuck download and each host's speed; after 300 s of seeding it adds the seed trackers and
  // reports the seeder every 60 s. tick() is a pure state machine over one second of the
  // torrent (see KydTorrentSecond.h); sendEvent is also the Download's own door to statsd.
  class Stats : public StatusTimerClient
  {
  public:
    Stats(const std::set<std::string> &seedTrackers, const std::string &statsdPrefix);
    void onStatusTimer(Download &download, const KydTorrent::Status &status,
      const std::vector<KydTorrent::PeerInfo> &peers) override;
    void tick(const KydTorrentSecond &second, KydTorrentControl &torrent);
    // Nothing without a prefix; else the counter prefix + name, value 1.
    void sendEvent(const std::string &name) const;
    const std::string &getPrefix() const { return prefix; }
    // The host (with the URL's port) of each connected web seed and its rate; a later seed of
    // the same host wins.
    static std::map<std::string, int32_t> currentHostRates(const KydTorrentSecond &second);

    uint32_t getSeedingTicks() const { return seedingTicks; }
    uint32_t getDownloadingTicks() const { return downloadingTicks; }
    bool getTrackersAdded() const { return trackersAdded; }
    const std::map<std::string, KydSpeedHistory> &getHostRates() const { return hostRates; }

  private:
    std::set<std::string> seedTrackers;
    bool trackersAdded = false;
    std::map<std::string, KydSpeedHistory> hostRates;
    KydSpeedHistory rates{60};
    uint32_t seedingTicks = 0;
    uint32_t downloadingTicks = 0;
    std::string prefix;
  };

  Download(KydProject *project, KydStorage *packageStore, const char *name = "Files download");
  ~Download() override;

  KydRtti *cast(int32_t id) override { return id == castDownload ? this : nullptr; }
  bool start() override;
  void run() override;
  void addPeers(const KydEndpointSet &peers) override;
  void pause() override;
  void resume() override;
  bool isPaused() override;
  void setPackPriority(const std::string &pack, int32_t priority) override;
  bool processArchiveEntry(KydZip::Entry &entry, const KyPath &target, const KydZip::EntryInfo &info, int32_t kind) override;
  void stop() override;
  // Also wakes the loop from its wait.
  void requestStop() override;
  // Fills out with resume data the torrent can start from; false to have the files checked.
  virtual bool loadResumeData(Bytes &out);
  // The state the first reported state change starts from.
  virtual int32_t initialTorrentState() { return KydTorrent::stateCheckingFiles; }

  // Statistics and peers for the project's queries, on the caller's thread.
  void getStats(KydDownloadStats &out);
  KydPeersInfo *getPeers();

  // File checking: the torrent file standing for a description entry.
  size_t torrentFileIndex(size_t descriptionIndex) const;
  // The description entry a torrent file stands for (the non-pad files before it).
  size_t descriptionIndex(int32_t torrentFile) const;
  // Both maps are built once from the metadata when the action starts, so the per-file loops
  // (check, priorities, packs, update) look an index up instead of counting files.
  void buildIndexMaps();
  // False only when the stop event ended the check. The sets are sized by the caller.
  bool checkFiles(const Selection &files, BitSet &complete, BitSet &partlyPresent, BitSet &verified);
  // Whether each of the pieces of the file is shared with other files, all of them left out of
  // the selection (so their bytes are not on disk to hash the piece with).
  bool sharedOnlyWithSkipped(int32_t file, const std::vector<int32_t> &pieces, const Selection &files) const;
  bool buildResumeData(Bytes &out, const Selection &files, const BitSet &verified);
  bool buildSeedResumeData(Bytes &out, const Selection &files);
  // The store copy of one entry; copied tells whether some file was copied in this action.
  bool copyFromStore(size_t index, const KyPath &target, bool &copied);
  void removeResumeFile(bool log);

  KydTorrent::Torrent getTorrent();
  const KydTorrent::Metadata &getMetadata() const { return *metadata; }
  // The status periods the status tick running now stands for: 1, or more after a seeder with
  // nothing to do was left alone for a while.
  uint32_t getTickPeriods() const { return tickPeriods; }
  void addStatusTimerClient(std::unique_ptr<StatusTimerClient> client);

protected:
  // The set-up; false when the download cannot go on.
  bool addTorrent();
  void processAlerts();
  void handleEvent(const KydTorrent::Event &event);
  void onStateChanged(int32_t state, int32_t previous);
  void pauseTorrent(bool wait);
  void saveResumeData(bool wait);
  void removeTorrent();
  void flushCache();
  bool waitForEvent(KyEvent &event, int32_t limitMs);
  // Until the session may hold events for this download or a stop or pause is asked for, at
  // most ms milliseconds.
  void waitForWork(int32_t ms);
  // periods: the status periods since the previous tick. True when the torrent is a seeder with
  // nothing to do: the next tick may wait longer.
  bool statusTick(int &finishCount, uint32_t periods);
  // Whether the torrent holds every piece its wanted files need (false when it cannot say).
  bool allWantedInPlace();
  // The torrent's own progress over the wanted bytes: 0 to 1.
  static float wantedProgress(const KydTorrent::Status &status);
  // A download that gains nothing is checked again once, and then ends with the network error
  // (see KydDownload.cpp).
  void watchForStall(const KydTorrent::Status &status, const std::vector<KydTorrent::PeerInfo> &peers);
  void updateStats(const KydTorrent::Status &status, const std::vector<KydTorrent::PeerInfo> &peers);
  void buildFilePriorities(Bytes &out) const;
  // The packs' priorities set so far, into the add's file priorities.
  void packFilePriorities(Bytes &priorities);
  void forPackFiles(const std::string &pack, int32_t priority, const std::function<void(int32_t, int32_t)> &set);
  void applyFilePriorities();
  void addTrackers(int kind);
  void connectForcedPeers(const KydEndpointSet &peers);
  std::unique_ptr<Stats> makeStatsPlugin();
  std::unique_ptr<StatusTimerClient> makePeerBalancer();
  bool isFileSelected(int32_t torrentFile) const;
  // The resume data the library gave, with each file's size and time on disk added.
  void saveResumeFile(const Bytes &libraryData);
  // [size, time] of a file as the resume data lists it: a pad file's from the metadata, any
  // other's from the disk (both 0 when it is missing).
  static KyParserVal sizeAndTime(const KydTorrent::Metadata::File &f, const KyPath &path);
  bool resumeMatchesDisk(const KyParserVal &resume);
  void logOpenFiles();
  bool isDiskFull(int32_t errorValue) const;

  // Packs and completion.
  // written: the library reports a file it wrote in this action; it counts as done (status and
  // log) only once its own bytes are found whole on disk after a cache flush (see
  // confirmWrittenFiles).
  void onFileCompleted(int32_t torrentFile, bool checked, bool written = false);
  // Each file of writtenFiles whose writes all went through is done; the others stay written,
  // for a later look.
  void confirmWrittenFiles();
  // What the library knows of its pieces' writes, read once for a confirmation.
  struct WrittenPieces
  {
    std::vector<bool> have;          // pieces that passed their hash and were not taken back
    std::vector<int32_t> notWritten; // pieces with blocks not yet written, ascending
  };
  bool readWrittenPieces(WrittenPieces &out);
  // Every piece of the description entry's file had and written, and the file of its size.
  bool isWholeOnDisk(size_t entry, const WrittenPieces &written) const;
  // Before finished packs (or the finished torrent) take their final steps: true when some of
  // their files are not whole on disk yet, so the steps wait (diskCheckDueMs says when they
  // look again).
  bool finalStepsWaitForDisk();
  // The final steps of the packs ready (and of the torrent, once complete) as soon as their
  // files are whole on disk.
  void finishWhenWritten();
  // A write failed: the files written since the last flush are not known to be whole.
  void forgetWrittenFiles();
  void completePacks();
  bool finishPack(const std::string &pack);
  bool setFileTime(size_t index, const KyPath &path);
  void onTorrentComplete();
  bool finishTorrent();
  void removeObsoleteFiles();
  void removeObsoleteFolder(const KyPath &folder, const KyFile::PathSet &keep, KyFile::PathSet *visited);
  void writeVersionFile(const std::string &pack);
  std::vector<int32_t> packTorrentFiles(const std::string &pack) const;
  bool isPackComplete(const std::string &pack, const std::vector<bool> &pieces) const;

  // Store copies, update list, permissions, error events.
  void restoreFromStore();
  void makeFilesWritable();
  static void makeWritable(const std::string &path);
  KydStrings *collectFilesToUpdate();
  void reportFilesToUpdate();
  // Until the update list being saved is on disk.
  void waitForUpdateListSave();
  bool checkWritePermissions();
  void sendErrorStat(int32_t code);

  KyPath storagePath(int32_t torrentFile) const;
  KyPath savePath() const { return project->folder.getFolder(); }

  std::unique_ptr<KydTorrent::Metadata> metadata;
  std::vector<size_t> entryOfFile;  // by torrent file: the non-pad files before it
  std::vector<int32_t> fileOfEntry; // by description entry: its torrent file
  bool seedMode = false;
  bool finishedSeen = false;
  bool cacheDirty = false;
  std::mutex torrentLock; // the handle: set on the action thread, read by the project's callers
  KydTorrent::Torrent torrent;
  KydTorrent::Mailbox mailbox;
  KydTorrent::Session *session = nullptr;
  std::mutex statsLock;
  KydDownloadStats stats;
  std::unique_ptr<Stats> statsPlugin;
  std::vector<std::unique_ptr<StatusTimerClient>> statusClients;
  StuckSeeds *stuckSeeds = nullptr; // one of statusClients
  KyEvent resumeSavedEvent;
  KyEvent removedEvent;
  KyEvent pausedEvent;
  KyEvent pauseRequestEvent;
  KyEvent resumedEvent;
  KyEvent cacheFlushedEvent;
  uint32_t tickPeriods = 1;
  int32_t stateSeen = -1;  // lastState at the latest status tick
  bool wasIdle = false;    // the latest status tick found a seeder with nothing to do, or a quiet pause
  bool lookAtOnce = false; // resumed: the next status tick is due now, not after an idle stretch
  bool downloadComplete = false;
  bool needInitialState = false;
  int32_t lastState = -1; // the torrent state last handled
  PackSet finishedPacks;
  PackSet readyPacks; // complete, their final steps not taken yet
  int32_t unpackErrorCode = KydError::Unzip;
  KydStorage *packageStore;
  KyFile::PathSet *collectSet = nullptr;
  bool allTrackersUsed = false;
  // The seeds picked when the torrent was added: the library drops a web seed it bans, and the
  // removal must still give it back to the registry.
  std::set<std::string> startSeeds;
  int64_t stallDone = -1;           // the wanted bytes done when they last changed
  int64_t stallPayload = -1;        // the payload received then
  uint64_t stallSinceMs = 0;        // when either last changed
  bool stallRecovered = false;      // the pieces were checked again (once per action)
  std::vector<size_t> writtenFiles; // description entries complete in the library, not yet confirmed
  size_t diskWaitFiles = 0;         // files the final steps wait for (0: no wait)
  uint64_t diskWaitSinceMs = 0;     // when one of them last became whole
  uint64_t diskCheckDueMs = 0;      // when the waiting final steps look again (0: none wait)
  uint64_t diskCheckStepMs = 0;     // the wait before that look
  bool writeFailed = false;         // a space or disk error: the library's piece state is not the disk's
  // The payload received over the latest status ticks, per second: the speed the reports show,
  // as the connections' own rates lag behind the bytes (a web seed's answer counts at its end).
  int64_t rateSampleBytes = -1;
  uint64_t rateSampleMs = 0;
  std::atomic<int64_t> payloadRate{-1};
  // Until when the status tick's figures are the latest (getStats answers them without reading
  // the torrent).
  std::atomic<uint64_t> statsFreshUntilMs{0};
  std::thread updateListSave; // the update list saved beside the download's start
};
