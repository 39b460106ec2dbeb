#pragma once
// The BitTorrent session of the downloader, its torrents and their events, in types of our
// own: everything of libtorrent that the download uses goes through KydTorrentSession.cpp and
// KydTorrentMeta.cpp (with KydTorrent.cpp, the one boundary to the library).
//
// Events: the library's alerts are copied into Event records the moment they are taken from
// the session, and one dispatcher per session hands each record to the mailbox of the torrent
// it names. Two downloads running at once therefore each see only their own events, whichever
// of them happened to take the alerts.

#include <packages/KydEndpoint.h>
#include <packages/KydTorrentMeta.h>

#include <foundation/KyEvent.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace KydTorrent
{
// Torrent states as the library numbers them.
enum TorrentState : int32_t
{
  stateCheckingFiles = 1,
  stateDownloadingMetadata = 2,
  stateDownloading = 3,
  stateFinished = 4,
  stateSeeding = 5,
  stateAllocating = 6,
  stateCheckingResume = 7
};

// What a status read asks for beyond the basic fields.
enum StatusQuery : uint32_t
{
  queryAccurateCounters = 1,
  queryPieces = 2,
  queryAll = 0xffffffffu
};

struct Status
{
  int32_t state = 0;
  bool paused = false;
  bool hasMetadata = false;
  float progress = 0.f;
  int64_t totalWanted = 0;
  int64_t totalWantedDone = 0;
  int64_t payloadDownloaded = 0;
  int64_t payloadUploaded = 0;
  int32_t numPeers = 0;
  int64_t activeTime = 0;
  int64_t finishedTime = 0;
  int64_t seedingTime = 0;
  std::vector<bool> pieces; // with queryPieces
};

// One connection of a torrent.
struct PeerInfo
{
  enum Kind
  {
    bittorrent,
    urlSeed, // BEP 19
    httpSeed // BEP 17
  };
  Kind kind = bittorrent;
  bool utp = false;
  std::string address; // IPv4 dotted or IPv6 text, whole
  uint16_t port = 0;
  int32_t downloadRate = 0;
  int32_t uploadRate = 0;
  int64_t totalDownloaded = 0;
  int64_t totalUploaded = 0;
  bool fromTracker = false, fromDht = false, fromPex = false, fromLsd = false, fromResumeData = false;
  bool choked = false, remoteChoked = false, localConnection = false, queued = false, connecting = false, handshake = false,
       onParole = false, snubbed = false, holepunched = false, seed = false;
  int32_t failCount = 0;
  std::string client;
  int32_t sendQuota = 0;
  int32_t downloadRatePeak = 0;
  int32_t roundTripTime = 0;
  int32_t requestsWaiting = 0;   // blocks asked of the peer and not yet received
  bool readWaitsForDisk = false; // the connection stopped reading until the disk takes what it received
  bool remoteInterested = false; // the peer wants pieces of ours
};

// Our copy of one alert.
struct Event
{
  enum Type
  {
    other,
    torrentRemoved,
    saveResumeData,
    torrentPaused,
    stateChanged,
    cacheFlushed,
    saveResumeDataFailed,
    fastresumeRejected,
    torrentResumed,
    fileCompleted,
    trackerReply,
    trackerError,
    trackerWarning,
    fileError,
    hashFailed,
    // The library refused a piece message of a connection as empty or not asked for. From a web
    // seed this is the library's own fault (see KydStuckSeeds.h): the request it stood for is lost.
    pieceRefused
  };
  Type type = other;
  std::string message;
  int32_t state = 0;               // stateChanged: the new state
  int32_t previousState = 0;       // stateChanged
  int32_t fileIndex = -1;          // fileCompleted
  int32_t pieceIndex = -1;         // hashFailed
  int32_t errorValue = 0;          // fileError: the system error number
  std::string errorMessage;        // fileError, fastresumeRejected, saveResumeDataFailed
  std::string fileName;            // fileError
  std::string peerAddress;         // pieceRefused: the connection's address, whole
  uint16_t peerPort = 0;           // pieceRefused
  std::vector<uint8_t> resumeData; // saveResumeData: bencoded

  // A state change made by the download itself rather than by the library.
  static Event stateChange(int32_t previous, int32_t next);
};

// A torrent in a session. Copies share the library's handle; every call is safe from any
// thread and harmless on an invalid torrent (queries then answer false or nothing).
class Torrent
{
public:
  Torrent();
  ~Torrent();
  Torrent(const Torrent &);
  Torrent &operator=(const Torrent &);

  bool isValid() const;
  bool status(Status &out, uint32_t query) const;
  void pause();
  void resume();
  void flushCache();
  // Hashes every piece again and rebuilds the torrent's piece state from what is on disk.
  void forceRecheck();
  void saveResumeData();
  bool needSaveResumeData() const;
  void setSequentialDownload(bool on);
  void addUrlSeed(const std::string &url);
  void removeUrlSeed(const std::string &url);
  std::set<std::string> urlSeeds() const;
  void addTracker(const std::string &url);
  void connectPeer(const KydEndpoint &peer);
  // -1 when the torrent or the file index is not valid.
  int32_t filePriority(int32_t file) const;
  // Every file's priority in one call (each filePriority() is a round trip to the library's
  // network thread); empty when the torrent is not valid.
  std::vector<int32_t> filePriorities() const;
  void setFilePriority(int32_t file, int32_t priority);
  bool peers(std::vector<PeerInfo> &out) const;
  // The pieces the library holds some blocks of that are not all written to disk (its download
  // queue: blocks asked for, received and still being written, or written), ascending. A piece
  // the torrent has and that is not listed here had every block's write go through. False
  // when the torrent is not valid.
  bool piecesNotWritten(std::vector<int32_t> &out) const;
  bool hasMetadata() const;

  struct Impl;

private:
  friend class Session;
  std::shared_ptr<Impl> impl;
};

// Where a torrent's events wait until its download takes them.
class Mailbox
{
public:
  Mailbox() = default;
  Mailbox(const Mailbox &) = delete;
  Mailbox &operator=(const Mailbox &) = delete;

  // Wakes the box's taker from its wait (a stop or pause asked from another thread); any thread.
  void notify() { wake.set(); }
  // Until notified or ms milliseconds (negative: for ever) have passed; true when notified.
  // The notice is taken, so a later notify wakes the next wait.
  bool wait(int32_t ms);

private:
  friend class Session;
  std::deque<Event> events; // guarded by the session's dispatcher lock
  KyEvent wake;             // set when the session may hold events for it
};

struct SessionConfig
{
  std::string userAgent;
  std::string listenInterfaces; // "address:port"
  int32_t listenRetries = 0;    // further ports tried above the first
  bool dht = false;
  std::string dhtBootstrapNodes; // "host:port"
  bool lsd = false;
  bool upnp = false;
  bool natpmp = false;
  bool pex = false;
  bool metadataExchange = false;
  uint32_t downloadLimit = 0;
  uint32_t uploadLimit = 0;
  int32_t connectionsLimit = 50;
  bool utp = true;
  bool forceOutgoingEncryption = false;
  bool forceIncomingEncryption = false;
  int32_t encryptionLevel = 3;
  bool preferRc4 = false;
  // A swarm on one machine (tests, the demo): all its peers share one address, so a connection
  // to each of them is allowed, and they count as remote peers, under the rate limits.
  bool localSwarm = false;
};

// How often the session's torrents need the library's internal tick, and its disk threads: a
// download connects its URL seeds and hands out its rate limits on ticks, a seeder serving peers
// needs fewer, a seeder with nothing to do one a second and one disk thread (each idle disk
// thread of the library wakes once a second).
enum class Pace
{
  idle,
  serving,
  active
};

// What a running session is set to, as the library reports it.
struct SessionSettings
{
  std::string userAgent;
  std::string fingerprint;
  std::string listenInterfaces;
  bool alwaysSendUserAgent = false;
  uint32_t downloadLimit = 0;
  uint32_t uploadLimit = 0;
  int32_t connectionsLimit = 0;
  bool outgoingUtp = false;
  bool incomingUtp = false;
  bool outgoingEncryptionForced = false;
  bool incomingEncryptionForced = false;
  int32_t encryptionLevel = 0;
  bool preferRc4 = false;
  bool dht = false;
  bool lsd = false;
  bool upnp = false;
  bool natpmp = false;
  int32_t trackerStopTimeout = 0;
};

struct AddParams
{
  const Metadata *metadata = nullptr;
  std::string savePath;
  std::vector<uint8_t> resumeData; // bencoded; empty for none
  std::vector<uint8_t> filePriorities;
  std::vector<std::string> urlSeeds;
  std::vector<std::string> trackers;
  bool sequential = false;
  // Added running rather than paused. The library connects URL seeds at once only when the check
  // of a running torrent ends; those of a torrent resumed after its check, or given later, wait
  // for a tick of the session.
  bool running = false;
};

class Session
{
public:
  // Null, with the library's message in error, when the session cannot be made.
  static std::unique_ptr<Session> create(const SessionConfig &config, std::string &error);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Changes of a running session; each touches only the settings it names.
  void setDownloadRateLimit(uint32_t bytesPerSecond);
  void setUploadRateLimit(uint32_t bytesPerSecond);
  void setConnectionsLimit(int32_t limit);
  void setUtp(bool on);
  void setOutgoingEncryption(bool forced);
  void setIncomingEncryption(bool forced);
  void setEncryptionLevel(int32_t level);
  void setPreferRc4(bool on);
  void setDht(bool on, const std::string &bootstrapNodes);
  void setLsd(bool on);
  // Trackers get a second to answer the stop announces while the session goes.
  void shortenTrackerTimeouts();

  SessionSettings readSettings() const;

  // Payload bytes of every torrent the session has had.
  void payloadTotals(int64_t &downloaded, int64_t &uploaded);

  // Adds the torrent paused; its events go to box from the first one on. False with the
  // library's message in error. resumeError tells when the resume data was unreadable and the
  // torrent was added without it.
  bool addTorrent(const AddParams &params, Torrent &out, Mailbox &box, std::string &error, std::string &resumeError);
  void removeTorrent(const Torrent &torrent);
  // Takes every alert pending in the session into records (logging those that are not progress
  // notes), hands each to its torrent's mailbox, then moves box's records into out.
  void takeEvents(Mailbox &box, std::vector<Event> &out);
  // Waits until the session may hold events for box (the library posted alerts, or another
  // taker handed records to it), at most ms milliseconds; true when woken. A download's loop
  // waits here, so it follows its events as they come instead of on a polling period.
  bool waitForEvents(Mailbox &box, int32_t ms);
  // The box gets nothing more; records still waiting in it are dropped.
  void forget(Mailbox &box);
  // The pace the torrent of box needs (a torrent added is active); the library ticks as often as
  // the busiest torrent of the session needs.
  void setPace(Mailbox &box, Pace pace);
  // The library's tick interval now, in milliseconds.
  int32_t tickInterval() const;

  struct Impl;

private:
  explicit Session(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl;
};
} // namespace KydTorrent
