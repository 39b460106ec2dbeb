// The Download's set-up, its loop over the torrent's events, pausing, resuming and removal.

#include "internal/KydDownload.h"
#include <packages/KydFiles.h>
#include <packages/KydLoader.h>
#include "internal/KydPeersInfo.h"
#include "internal/KydStuckSeeds.h"
#include <packages/KydStorage.h>

#include <foundation/KyBencode.h>
#include <foundation/KyLog.h>
#include <foundation/KyStringUtils.h>
#include <foundation/KySystem.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int32_t stopWaitMs = 5000;
// A seeder with nothing to do (no connection, nothing waiting) is looked at every this many
// status periods instead of every period.
constexpr uint32_t idleStatusPeriods = 5;
// The longest a wait for one of the torrent's events goes without looking at the time limits.
constexpr int32_t eventWaitMs = 1000;
// Less free space than one block of the torrent is a full disk.
constexpr uint64_t fullDiskBytes = 16384;

const char *trackerKindName(int kind)
{
  static const char *const names[] = {"global", "local", "seeder"};
  return kind >= 0 && kind <= 2 ? names[kind] : "unknown";
}

void logWaited(const char *what, uint64_t startMs)
{
  const uint64_t ms = KySys::monotonicMs() - startMs;
  KyLog::print("Waited %u.%03u seconds for %s", unsigned(ms / 1000), unsigned(ms % 1000), what);
}
} // namespace

KydProject::Action *KydProject::makeDownload() { return new Download(this, loader ? loader->getPackageStore() : nullptr); }

bool KydProject::downloadStats(KydRtti *download, KydDownloadStats &out)
{
  static_cast<Download *>(download)->getStats(out);
  return true;
}

IKyvane2DownloaderPeers *KydProject::downloadPeers(KydRtti *download)
{
  return static_cast<Download *>(download)->getPeers();
}

KydProject::Download::Download(KydProject *p, KydStorage *store, const char *n) :
  Action(p, n), metadata(std::make_unique<KydTorrent::Metadata>()), packageStore(store)
{}

KydProject::Download::~Download()
{
  waitForUpdateListSave();
  if (session)
    session->forget(mailbox);
}

bool KydProject::Download::start()
{
  if (!Action::start())
    return false;
  const KydKypDescription &d = project->description;
  if (d.project.empty() || d.version.empty())
  {
    KyLog::print("Couldn't get project or version from %s", project->kypPath.c_str());
    return false;
  }
  Bytes bytes;
  if (!KyFile::readFile(project->kypPath, bytes))
  {
    KyLog::print("Couldn't read file %s", project->kypPath.c_str());
    return false;
  }
  std::string error;
  if (!metadata->load(bytes, error))
  {
    KyLog::print("LT error: %s", error.c_str());
    return false;
  }
  // the torrent's top folder becomes the install folder's name; the save path is its parent
  metadata->renameTopFolder(project->folder.getFileName());
  buildIndexMaps();
  return true;
}

void KydProject::Download::buildIndexMaps()
{
  const int32_t n = metadata->numFiles();
  entryOfFile.assign(size_t(n), 0);
  fileOfEntry.clear();
  fileOfEntry.reserve(project->description.files.size());
  for (int32_t i = 0; i < n; i++)
  {
    entryOfFile[size_t(i)] = fileOfEntry.size();
    if (!metadata->file(i).pad)
      fileOfEntry.push_back(i);
  }
}

KyPath KydProject::Download::storagePath(int32_t torrentFile) const { return savePath() / metadata->file(torrentFile).path; }

size_t KydProject::Download::descriptionIndex(int32_t torrentFile) const
{
  if (entryOfFile.size() != size_t(metadata->numFiles()))
  {
    size_t d = 0;
    for (int32_t i = 0; i < torrentFile && i < metadata->numFiles(); i++)
      if (!metadata->file(i).pad)
        d++;
    return d;
  }
  if (torrentFile <= 0)
    return 0;
  if (size_t(torrentFile) >= entryOfFile.size())
    return fileOfEntry.size();
  return entryOfFile[size_t(torrentFile)];
}

bool KydProject::Download::isFileSelected(int32_t torrentFile) const
{
  return !metadata->file(torrentFile).pad && isSelected(descriptionIndex(torrentFile));
}

KydTorrent::Torrent KydProject::Download::getTorrent()
{
  std::lock_guard<std::mutex> g(torrentLock);
  return torrent;
}

void KydProject::Download::addStatusTimerClient(std::unique_ptr<StatusTimerClient> client)
{
  if (client)
    statusClients.push_back(std::move(client));
}

void KydProject::Download::run()
{
  if (stopEvent.isSet())
  {
    stop();
    return;
  }
  project->setState(KydState::Preparing);
  if (!addTorrent())
  {
    project->reportTerminated();
    return;
  }
  // The loop sleeps until the torrent's next event, a stop or pause request or the next thing
  // due (the status tick, the final steps' next look at their files), whichever comes first.
  const uint32_t period = project->loader ? project->loader->getStatusPeriodMs() : 1000;
  uint64_t nextStatusMs = KySys::monotonicMs() + period;
  uint32_t statusPeriods = 1; // the periods the next status tick stands for
  int finishCount = 0;
  for (;;)
  {
    if (stopEvent.isSet())
      break;
    if (pauseRequestEvent.isSet())
    {
      pauseRequestEvent.reset();
      pauseTorrent(true);
    }
    processAlerts();
    if (stopEvent.isSet())
      break;
    KydTorrent::Torrent t = getTorrent();
    if (needInitialState && resumedEvent.isSet() && t.isValid())
    {
      needInitialState = false;
      KydTorrent::Status s;
      if (t.status(s, 0) && s.state != KydTorrent::stateCheckingResume)
      {
        resumedEvent.reset();
        handleEvent(KydTorrent::Event::stateChange(initialTorrentState(), s.state));
      }
    }
    if (stopEvent.isSet())
      break;
    uint64_t now = KySys::monotonicMs();
    if (diskCheckDueMs && now >= diskCheckDueMs)
      finishWhenWritten();
    if (stopEvent.isSet())
      break;
    // a change of the torrent's state may end (or begin) a seeder's idle time: look at once
    if (statusPeriods > 1 && (stateSeen != lastState || lookAtOnce))
      nextStatusMs = now;
    lookAtOnce = false;
    if (now >= nextStatusMs && t.isValid())
    {
      stateSeen = lastState;
      const bool idle = statusTick(finishCount, statusPeriods);
      now = KySys::monotonicMs();
      statusPeriods = idle ? idleStatusPeriods : 1;
      if (idle)
        nextStatusMs = now + uint64_t(period) * idleStatusPeriods;
      else
        // on the period's grid; a late tick does not bring the next one closer
        nextStatusMs = now - nextStatusMs < period ? nextStatusMs + period : now + period;
    }
    if (stopEvent.isSet())
      break;
    // a seed removed for a restart comes back the moment its old connection is gone
    if (stuckSeeds && stuckSeeds->nextLookMs() && now >= stuckSeeds->nextLookMs() && t.isValid())
    {
      KydTorrent::Status s;
      std::vector<KydTorrent::PeerInfo> peers;
      if (t.status(s, 0) && t.peers(peers))
        stuckSeeds->onStatusTimer(*this, s, peers);
      now = KySys::monotonicMs();
    }
    uint64_t due = nextStatusMs;
    if (diskCheckDueMs)
      due = std::min(due, diskCheckDueMs);
    if (stuckSeeds && stuckSeeds->nextLookMs())
      due = std::min(due, stuckSeeds->nextLookMs());
    waitForWork(due > now ? int32_t(std::min<uint64_t>(due - now, 60000)) : 0);
  }
  stop();
}

bool KydProject::Download::allWantedInPlace()
{
  KydTorrent::Status st;
  return getTorrent().status(st, KydTorrent::queryAccurateCounters) && st.totalWanted > 0 &&
         st.totalWantedDone >= st.totalWanted;
}

float KydProject::Download::wantedProgress(const KydTorrent::Status &s)
{
  if (s.totalWanted <= 0 || s.totalWantedDone >= s.totalWanted)
    return 1.f;
  return float(double(std::max<int64_t>(s.totalWantedDone, 0)) / double(s.totalWanted));
}

bool KydProject::Download::statusTick(int &finishCount, uint32_t periods)
{
  KydTorrent::Torrent t = getTorrent();
  KydTorrent::Status s;
  if (!t.status(s, KydTorrent::queryAccurateCounters))
    return false;
  const bool seeding = s.state == KydTorrent::stateFinished || s.state == KydTorrent::stateSeeding;
  const bool live = s.state == KydTorrent::stateDownloading || seeding;
  // one read of the connections serves every client of this tick; a torrent without any (a
  // seeder nobody asks, a paused download) has none to read
  std::vector<KydTorrent::PeerInfo> peers;
  if (live && !((seeding || s.paused) && s.numPeers == 0))
    t.peers(peers);
  const bool settled = writtenFiles.empty() && readyPacks.empty() && diskCheckDueMs == 0;
  // nothing to send (no connection wants a piece, none is being sent), nothing waiting on the
  // disk or on the final steps
  const bool idleSeeder = seeding && settled && project->getState() != KydState::Downloading &&
                          std::none_of(peers.begin(), peers.end(),
                            [](const KydTorrent::PeerInfo &p) { return p.remoteInterested || p.uploadRate > 0; });
  // a paused torrent has no connection and asks for nothing: once its received blocks are
  // written it needs the library's fast tick and its hashing threads no more than an idle seeder
  const bool quietPause = s.paused && s.state != KydTorrent::stateCheckingFiles && settled;
  const bool idle = idleSeeder || quietPause;
  if (session)
    session->setPace(mailbox, idle      ? KydTorrent::Pace::idle
                              : seeding ? KydTorrent::Pace::serving
                                        : KydTorrent::Pace::active);
  if (idle != wasIdle)
  {
    if (!idle)
      KyLog::print("Torrent busy again (%d connections): looked at every status period", int(peers.size()));
    else if (idleSeeder)
      KyLog::print("Seeding with nothing to do (%d connections): looked at every %u status periods", int(peers.size()),
        idleStatusPeriods);
    else
      KyLog::print("Paused with nothing to write: looked at every %u status periods", idleStatusPeriods);
  }
  wasIdle = idle;
  if (s.state == KydTorrent::stateCheckingFiles)
  {
    if (stopEvent.isSet())
      return idle;
    project->reportProgress(s.progress * 100.f);
  }
  // the share of the wanted bytes on disk and verified, as the torrent counts them
  if (s.state == KydTorrent::stateDownloading)
  {
    project->reportProgress(wantedProgress(s) * 100.f);
    // the files the library completed count as done once their writes went through, without
    // waiting for their pack's or the torrent's end
    confirmWrittenFiles();
  }
  watchForStall(s, peers);
  if (stopEvent.isSet())
    return idle;
  if (live)
  {
    const uint64_t now = KySys::monotonicMs();
    if (rateSampleBytes >= 0 && now > rateSampleMs && s.payloadDownloaded >= rateSampleBytes)
    {
      const int64_t rate = (s.payloadDownloaded - rateSampleBytes) * 1000 / int64_t(now - rateSampleMs);
      const int64_t before = payloadRate;
      // half the new second, half the ones before: a steady line that still follows the bytes
      payloadRate = before < 0 ? rate : (before + rate) / 2;
    }
    rateSampleBytes = s.payloadDownloaded;
    rateSampleMs = now;
    updateStats(s, peers);
    const uint32_t period = project->loader ? project->loader->getStatusPeriodMs() : 1000;
    statsFreshUntilMs = now + uint64_t(period) * (idle ? idleStatusPeriods : 1);
    if (stopEvent.isSet())
      return idle;
    KydDownloadStats copy;
    {
      std::lock_guard<std::mutex> g(statsLock);
      copy = stats;
    }
    project->reportNetStatus(copy);
  }
  if (project->getState() == KydState::Downloading &&
      (s.state == KydTorrent::stateFinished || s.state == KydTorrent::stateSeeding))
    finishCount++;
  if (finishCount >= 6)
  {
    if (statsPlugin)
      statsPlugin->sendEvent("error.finish");
    KyLog::print("Stats \"error.finish\" sent");
    KyLog::print("Torrent is finished but we still treat it as downloading");
    cacheDirty = false;
    handleEvent(KydTorrent::Event::stateChange(KydTorrent::stateDownloading, KydTorrent::stateFinished));
    handleEvent(KydTorrent::Event::stateChange(KydTorrent::stateFinished, KydTorrent::stateSeeding));
    finishCount = 0;
  }
  if (stopEvent.isSet())
    return idle;
  tickPeriods = periods;
  if (statsPlugin)
    statsPlugin->onStatusTimer(*this, s, peers);
  for (const std::unique_ptr<StatusTimerClient> &c : statusClients)
    c->onStatusTimer(*this, s, peers);
  return idle;
}

// A download that gains nothing (no wanted byte verified and no payload received) for the stall
// time has no usable source: its web seeds were banned (their pieces failed the hash, as when the
// description changed under the same version), the tracker refuses the torrent, or every request
// fails. The library (2.0.8) can also leave pieces that failed their hash from a web seed it bans
// at that moment as requested from the gone seed, never asking for them again although a seed
// unchokes us. So the pieces are checked once (which rebuilds the library's piece state from the
// disk); a download that still gains nothing for the stall time after that check ends with the
// network error instead of waiting forever. A paused download is not stalled.
void KydProject::Download::watchForStall(const KydTorrent::Status &s, const std::vector<KydTorrent::PeerInfo> &peers)
{
  const uint64_t now = KySys::monotonicMs();
  if (s.state != KydTorrent::stateDownloading || s.paused || seedMode || s.totalWantedDone != stallDone ||
      s.payloadDownloaded != stallPayload)
  {
    const bool downloading = s.state == KydTorrent::stateDownloading && !s.paused;
    stallDone = downloading ? s.totalWantedDone : -1;
    stallPayload = downloading ? s.payloadDownloaded : -1;
    stallSinceMs = now;
    return;
  }
  const uint64_t stallMs = project->loader ? project->loader->getStallTimeoutMs() : 30000;
  if (now - stallSinceMs < stallMs)
    return;
  stallSinceMs = now;
  const unsigned seconds = unsigned((stallMs + 999) / 1000);
  int bittorrent = 0, webSeeds = 0;
  for (const KydTorrent::PeerInfo &p : peers)
    (p.kind == KydTorrent::PeerInfo::bittorrent ? bittorrent : webSeeds)++;
  if (!stallRecovered)
  {
    stallRecovered = true;
    const KydTorrent::PeerInfo *unchoking = nullptr;
    for (const KydTorrent::PeerInfo &p : peers)
      if (p.kind == KydTorrent::PeerInfo::bittorrent && p.seed && !p.remoteChoked)
        unchoking = &p;
    if (unchoking)
      KyLog::print("No progress for %u seconds while seed %s:%d unchokes us, checking pieces again", seconds,
        unchoking->address.c_str(), int(unchoking->port));
    else
      KyLog::print("No progress for %u seconds (%d peers, %d web seeds connected), checking pieces again", seconds,
        bittorrent, webSeeds);
    getTorrent().forceRecheck();
    return;
  }
  KyLog::print("No progress for %u seconds after the pieces were checked again (%d peers, %d web seeds connected): "
               "no source sends the files, download stopped",
    seconds, bittorrent, webSeeds);
  sendErrorStat(KydError::Network);
  stopEvent.set();
}

bool KydProject::Download::addTorrent()
{
  restoreFromStore();
  KydTorrent::AddParams params;
  params.metadata = metadata.get();
  params.savePath = savePath();
  buildFilePriorities(params.filePriorities);
  if (loadResumeData(params.resumeData))
    KyLog::print("Resume data used");
  else
  {
    params.resumeData.clear();
    BitSet complete(project->description.files.size()), partly(project->description.files.size()),
      verified(size_t(metadata->numPieces()));
    project->setState(KydState::Checking);
    if (!checkFiles(selection, complete, partly, verified))
    {
      KyLog::print("Couldn't check files");
      return false;
    }
    if (buildResumeData(params.resumeData, selection, verified))
      KyLog::print("Resume info with manually checked files used");
  }
  session = project->loader ? project->loader->getSession() : nullptr;
  if (!session)
    return false;
  packFilePriorities(params.filePriorities);
  // The seeds, trackers and order go in with the torrent, which is added running: the library
  // connects the URL seeds the moment the check of its resume data ends.
  KydSeedRegistry &seeds = project->loader->getSeeds();
  const KydKypDescription &d = project->description;
  std::string url = seeds.pick(d.project, d.version);
  if (url.empty())
  {
    url = seeds.pickHighband(d.project, d.version);
    if (!url.empty())
    {
      params.urlSeeds.push_back(url);
      startSeeds.insert(url);
      KyLog::print("Highband HTTP seed %s added due to lack of casual seeds", url.c_str());
    }
  }
  else
    for (int n = 0; n < 4 && !url.empty(); n++)
    {
      params.urlSeeds.push_back(url);
      startSeeds.insert(url);
      KyLog::print("HTTP seed %s added", url.c_str());
      if (n < 3)
        url = seeds.pick(d.project, d.version);
    }
  const bool local = !project->loader->getLocalTrackers().empty();
  for (const std::string &tracker : local ? project->loader->getLocalTrackers() : project->loader->getGlobalTrackers())
  {
    KyLog::print("Using %s tracker %s", trackerKindName(local ? 1 : 0), tracker.c_str());
    params.trackers.push_back(tracker);
  }
  allTrackersUsed = !local;
  params.sequential = true;
  params.running = true;
  KydTorrent::Torrent added;
  std::string error, resumeError;
  if (!session->addTorrent(params, added, mailbox, error, resumeError))
  {
    KyLog::print("LT error: %s", error.c_str());
    for (const std::string &picked : startSeeds)
      seeds.release(picked);
    startSeeds.clear();
    // the caller waits for an end: a description the library refuses is the description's error
    sendErrorStat(KydError::Kyp);
    return false;
  }
  if (!resumeError.empty())
  {
    // as when the library rejects resume data: it checks the files itself
    KyLog::print("Resume info rejected due to: %s", resumeError.c_str());
    seedMode = false;
    removeResumeFile(false);
  }
  {
    std::lock_guard<std::mutex> g(torrentLock);
    torrent = added;
  }
  applyFilePriorities();
  statsPlugin = makeStatsPlugin();
  addStatusTimerClient(makePeerBalancer());
  auto stuck = std::make_unique<StuckSeeds>();
  stuckSeeds = stuck.get();
  addStatusTimerClient(std::move(stuck));
  connectForcedPeers(project->loader->getForcedPeers());
  needInitialState = true;
  // running from the add: no resume of ours, so no event of the library's for it
  KydTorrent::Event resumed;
  resumed.type = KydTorrent::Event::torrentResumed;
  handleEvent(resumed);
  return true;
}

void KydProject::Download::buildFilePriorities(Bytes &out) const
{
  out.assign(size_t(metadata->numFiles()), 0);
  for (int32_t i = 0; i < metadata->numFiles(); i++)
    out[size_t(i)] = isFileSelected(i) ? 1 : 0;
}

void KydProject::Download::applyFilePriorities()
{
  KydTorrent::Torrent t = getTorrent();
  // read once: a query per file waited on the library's network thread for each of them
  const std::vector<int32_t> priorities = t.filePriorities();
  for (int32_t i = 0; i < metadata->numFiles() && size_t(i) < priorities.size() && !stopEvent.isSet(); i++)
  {
    const KydTorrent::Metadata::File &f = metadata->file(i);
    if (f.pad || priorities[size_t(i)] == 0 || isSelected(descriptionIndex(i)))
      continue;
    t.setFilePriority(i, 0);
    if (f.size <= 0)
      continue;
    const int32_t last = metadata->pieceOf(i, f.size - 1);
    const std::vector<KydTorrent::Metadata::Slice> slices = metadata->mapBlock(last, 0, metadata->pieceSize(last));
    if (slices.size() == 2 && i + 1 < metadata->numFiles() && metadata->file(i + 1).pad)
    {
      t.setFilePriority(i + 1, 0);
      i++;
    }
  }
}

void KydProject::Download::addTrackers(int kind)
{
  const KydLoader *l = project->loader;
  const KydLoader::UrlSet &set = kind == 0   ? l->getGlobalTrackers()
                                 : kind == 1 ? l->getLocalTrackers()
                                             : l->getSeederTrackers();
  if (kind > 2)
    return;
  KydTorrent::Torrent t = getTorrent();
  for (const std::string &url : set)
  {
    KyLog::print("Using %s tracker %s", trackerKindName(kind), url.c_str());
    t.addTracker(url);
  }
}

void KydProject::Download::connectForcedPeers(const KydEndpointSet &peers)
{
  KydTorrent::Torrent t = getTorrent();
  if (!t.isValid())
    return;
  for (const KydEndpoint &p : peers)
  {
    in_addr a{htonl(p.address)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof(text));
    KyLog::print("Forced peer %s:%d", text, int(p.port));
    t.connectPeer(p);
  }
}

void KydProject::Download::addPeers(const KydEndpointSet &peers)
{
  KydTorrent::Torrent t = getTorrent();
  KydTorrent::Status s;
  if (t.status(s, 0) && s.state == KydTorrent::stateDownloading)
    connectForcedPeers(peers);
}

void KydProject::Download::pause()
{
  pauseRequestEvent.set();
  mailbox.notify();
}

void KydProject::Download::resume()
{
  pauseRequestEvent.reset();
  getTorrent().resume();
}

bool KydProject::Download::isPaused()
{
  KydTorrent::Status s;
  return getTorrent().status(s, 0) && s.paused;
}

void KydProject::Download::stop()
{
  removeTorrent();
  waitForUpdateListSave();
  Action::stop();
}

bool KydProject::Download::loadResumeData(Bytes &out)
{
  const KyPath path = KydFiles::getResumeFileName(project->kypPath);
  if (!KyFile::exists(path))
    return false;
  Bytes bytes;
  if (!KyFile::readFile(path, bytes))
  {
    KyLog::print("Couldn't load resume info from %s", path.c_str());
    return false;
  }
  KyBencoder entry;
  // unreadable data is as good as none: the files are checked instead
  if (!entry.parse(bytes, nullptr) || !entry.result.isDict())
    return false;
  // data saved for another description (renewed under the same version) would fail the add
  const KyParserVal::Bytes &savedHash = entry.result.findChild("info-hash").getString();
  if (entry.result.hasKey("info-hash") && std::string(savedHash.begin(), savedHash.end()) != metadata->infoHash())
  {
    KyLog::print("Resume info rejected due to: %s", "it was saved for another package description");
    removeResumeFile(false);
    return false;
  }
  if (entry.result.hasKey("save_path"))
    entry.result["save_path"].setString(savePath().str());
  if (entry.result.hasKey("file_priority") && entry.result.hasKey("mapped_files"))
  {
    const KyParserVal::Array &prio = entry.result.findChild("file_priority").getArray();
    const KyParserVal::Array &mapped = entry.result.findChild("mapped_files").getArray();
    if (prio.size() != mapped.size())
    {
      KyLog::print("Wrong resume: file priority and path arrays size mismatch");
      return false;
    }
    const std::vector<Entry> &files = project->description.files;
    // the first entry of each name, as a scan from the start would find it
    std::map<std::string, size_t, KyStr::LessNoCase> byName;
    for (size_t d = 0; d < files.size(); d++)
      byName.emplace(files[d].name.str(), d);
    for (size_t i = 0; i < mapped.size(); i++)
    {
      const std::string name = KyPath(mapped[i].toString()).removeFirstComponent().str();
      auto found = byName.find(name);
      if (found != byName.end())
      {
        const size_t d = found->second;
        const bool selected = isSelected(d);
        const bool download = prio[i].getInt() != 0;
        if (selected != download)
        {
          KyLog::print("File %s resume info priority mismatch (%s vs %s in resume)", files[d].name.c_str(),
            selected ? "download" : "skip", download ? "download" : "skip");
          return false;
        }
      }
    }
  }
  // the library no longer compares the files' times: a file changed since the data was saved
  // must not pass for the one it describes
  if (!resumeMatchesDisk(entry.result))
  {
    removeResumeFile(false);
    return false;
  }
  std::string encoded;
  if (!entry.write(encoded))
    return false;
  out.assign(encoded.begin(), encoded.end());
  return true;
}

bool KydProject::Download::resumeMatchesDisk(const KyParserVal &resume)
{
  const KyParserVal::Array &sizes = resume.findChild("file sizes").getArray();
  if (sizes.size() != size_t(metadata->numFiles()))
  {
    KyLog::print("Resume info rejected due to: %s", "no file sizes for every file");
    return false;
  }
  for (int32_t i = 0; i < metadata->numFiles(); i++)
  {
    const KydTorrent::Metadata::File &f = metadata->file(i);
    if (f.pad)
      continue;
    const KyParserVal::Array &pair = sizes[size_t(i)].getArray();
    int64_t size = 0, mtime = 0;
    if (!KydFiles::statFile(storagePath(i), size, mtime))
      size = mtime = 0;
    if (pair.size() != 2 || pair[0].getInt() != size || pair[1].getInt() != mtime)
    {
      KyLog::print("Resume info rejected due to: file %s changed", f.path.c_str());
      return false;
    }
  }
  return true;
}

void KydProject::Download::saveResumeFile(const Bytes &libraryData)
{
  KyBencoder entry;
  if (!entry.parse(libraryData, nullptr) || !entry.result.isDict())
  {
    KyLog::print("Couldn't get resume info");
    return;
  }
  KyParserVal &sizes = entry.result["file sizes"];
  sizes.setArray(KyParserVal::Array());
  KyParserVal::Array &list = sizes.getArray();
  for (int32_t i = 0; i < metadata->numFiles(); i++)
    list.push_back(sizeAndTime(metadata->file(i), storagePath(i)));
  std::string encoded;
  const KyPath path = KydFiles::getResumeFileName(project->kypPath);
  if (entry.write(encoded) && KyFile::saveText(path, encoded))
    KyLog::print("Resume info has been saved into %s", path.c_str());
}

void KydProject::Download::processAlerts()
{
  if (!session)
    return;
  std::vector<KydTorrent::Event> events;
  session->takeEvents(mailbox, events);
  for (const KydTorrent::Event &e : events)
  {
    handleEvent(e);
  }
}

void KydProject::Download::handleEvent(const KydTorrent::Event &e)
{
  using E = KydTorrent::Event;
  switch (e.type)
  {
    case E::torrentRemoved: removedEvent.set(); return;
    case E::saveResumeData:
      if (!(stopEvent.isSet() && resumeSavedEvent.isSet()))
        saveResumeFile(e.resumeData);
      resumeSavedEvent.set();
      return;
    case E::torrentPaused:
      statsFreshUntilMs = 0;
      KyLog::print("Torrent paused");
      pausedEvent.set();
      project->reportTorrentPause(true);
      return;
    case E::cacheFlushed:
      // the resume data waits for the flush
      cacheFlushedEvent.set();
      return;
    default: break;
  }
  if (stopEvent.isSet())
  {
    KyLog::print("LT message skipped due to action stop");
    return;
  }
  switch (e.type)
  {
    case E::stateChanged:
      // the library's report and the one made when the torrent resumed may both come: a change to
      // the state already handled is no change
      if (e.state != lastState)
      {
        lastState = e.state;
        onStateChanged(e.state, e.previousState);
      }
      break;
    case E::saveResumeDataFailed:
      KyLog::print("Couldn't get resume info");
      removeResumeFile(true);
      resumeSavedEvent.set();
      break;
    case E::fastresumeRejected:
      KyLog::print("Resume info rejected due to: %s", e.errorMessage.c_str());
      seedMode = false;
      removeResumeFile(false);
      break;
    case E::torrentResumed:
      statsFreshUntilMs = 0;
      lookAtOnce = true; // a quiet pause ends: the torrent's pace and its looks follow at once
      KyLog::print("Torrent resumed");
      resumedEvent.set();
      pausedEvent.set();
      project->reportTorrentPause(false);
      break;
    case E::fileCompleted:
      if (!seedMode)
        onFileCompleted(e.fileIndex, !cacheDirty, cacheDirty);
      break;
    case E::pieceRefused:
      if (stuckSeeds)
      {
        stuckSeeds->noteRefusedPiece(e.peerAddress, e.peerPort);
        // at once rather than at the next status tick: the lost block may be the last one
        KydTorrent::Torrent t = getTorrent();
        KydTorrent::Status s;
        std::vector<KydTorrent::PeerInfo> peers;
        if (t.status(s, 0) && t.peers(peers))
          stuckSeeds->onStatusTimer(*this, s, peers);
      }
      break;
    case E::trackerReply:
    case E::trackerError:
    case E::trackerWarning:
      if (!allTrackersUsed)
      {
        allTrackersUsed = true;
        addTrackers(0);
      }
      break;
    case E::fileError:
      resumeSavedEvent.set();
      pausedEvent.set();
      KyLog::print("File system error %d", e.errorValue);
      project->setLastErrorFile(KyPath(e.fileName));
      if (e.errorValue == EMFILE)
        logOpenFiles();
      forgetWrittenFiles();
      sendErrorStat(isDiskFull(e.errorValue) ? KydError::Space : KydError::Disk);
      stopEvent.set();
      break;
    default: break;
  }
}

// The library writes through a memory mapping: a write to a full disk then faults and comes as
// "Bad address" (EFAULT) instead of "No space left on device", whichever of the two the library
// reports first.
bool KydProject::Download::isDiskFull(int32_t errorValue) const
{
  return errorValue == ENOSPC || (errorValue == EFAULT && KyFile::getFreeSpace(project->folder) < fullDiskBytes);
}

void KydProject::Download::onStateChanged(int32_t s, int32_t p)
{
  using namespace KydTorrent;
  // what the status tick read before the change is no answer after it
  statsFreshUntilMs = 0;
  if (seedMode && s != stateFinished && s != stateSeeding)
    return;
  bool stateSet = false;
  if (s == stateDownloading && p == stateCheckingFiles && allWantedInPlace())
  {
    // A check that found every wanted piece: the library's "finished" follows at once, and a
    // download shown in between would be one that fetches nothing.
    KyLog::print("Files checked, every wanted piece in place");
    return;
  }
  if (s == stateDownloading)
  {
    cacheDirty = true;
    reportFilesToUpdate();
    if (!checkWritePermissions())
    {
      pauseTorrent(true);
      sendErrorStat(KydError::Access);
      stopEvent.set();
    }
    project->setState(KydState::Downloading);
    // what is in place already, at once rather than at the next status tick
    Status st;
    if (getTorrent().status(st, queryAccurateCounters))
      project->reportProgress(wantedProgress(st) * 100.f);
    stateSet = true;
  }
  else if (s == stateSeeding && p == stateDownloading && !finishedSeen)
  {
    KyLog::print("Torrent become seeding before finished");
    cacheDirty = false;
    handleEvent(Event::stateChange(p, stateFinished));
    return;
  }
  else if (s == stateFinished)
  {
    if (finishedSeen)
      return;
    finishedSeen = true;
    if (p == stateDownloading)
      project->reportProgress(100.f);
    if (seedMode)
      cacheDirty = false;
    else
    {
      KyLog::print("Download complete, doing final steps");
      downloadComplete = true;
      // the files written in this action count once their writes went through
      if (cacheDirty)
        finishWhenWritten();
      else
        completePacks();
      cacheDirty = false;
    }
    project->setState(KydState::Finished);
    stateSet = true;
  }
  else if (s == stateSeeding)
  {
    if (downloadComplete && !seedMode)
      return;
    project->setState(KydState::Seeding);
  }
  else
  {
    project->setState(s == stateCheckingFiles         ? KydState::Checking
                      : s == stateDownloadingMetadata ? KydState::Downloading
                                                      : KydState::Preparing);
    stateSet = true;
  }
  if (stateSet && seedMode && s == stateFinished)
    project->setState(KydState::Seeding);
}

void KydProject::Download::flushCache()
{
  KyLog::print("Flushing cache...");
  KydTorrent::Torrent t = getTorrent();
  if (t.isValid())
    t.flushCache();
  else
    KyLog::print("Torrent handle invalid, nothing to flush");
}

bool KydProject::Download::waitForEvent(KyEvent &event, int32_t limitMs)
{
  const uint64_t startMs = KySys::monotonicMs();
  for (;;)
  {
    const uint64_t waited = KySys::monotonicMs() - startMs;
    if (limitMs >= 0 && waited > uint64_t(limitMs))
      return false;
    processAlerts();
    if (event.isSet())
      return true;
    waitForWork(limitMs < 0 ? eventWaitMs : int32_t(std::min<uint64_t>(uint64_t(limitMs) - waited + 1, eventWaitMs)));
  }
}

void KydProject::Download::waitForWork(int32_t ms)
{
  // the torrent's events as they come, a stop or pause request as it is made
  mailbox.wait(ms);
}

void KydProject::Download::requestStop()
{
  Action::requestStop();
  mailbox.notify();
}

void KydProject::Download::pauseTorrent(bool wait)
{
  KyLog::print("Pausing torrent...");
  KydTorrent::Torrent t = getTorrent();
  KydTorrent::Status s;
  if (!t.isValid() || !t.status(s, KydTorrent::queryAll))
  {
    KyLog::print("Torrent handle invalid, nothing to pause");
    pausedEvent.set();
    return;
  }
  if (s.paused)
  {
    KyLog::print("Torrent is already paused");
    pausedEvent.set();
    return;
  }
  if (s.state != KydTorrent::stateDownloading)
  {
    KyLog::print("Torrent isn't downloading, nothing to pause");
    pausedEvent.set();
    return;
  }
  pausedEvent.reset();
  t.pause();
  if (!wait)
    return;
  const uint64_t startMs = KySys::monotonicMs();
  if (stopEvent.isSet())
  {
    if (!waitForEvent(pausedEvent, stopWaitMs))
    {
      KyLog::print("Torrent haven't become paused for reasonable time");
      pausedEvent.set();
    }
  }
  else
    waitForEvent(pausedEvent, -1);
  logWaited("pause", startMs);
}

void KydProject::Download::saveResumeData(bool wait)
{
  KyLog::print("Saving resume data...");
  KydTorrent::Torrent t = getTorrent();
  if (!t.isValid())
  {
    KyLog::print("Torrent handle invalid, nothing to resume");
    resumeSavedEvent.set();
    return;
  }
  if (!t.needSaveResumeData())
  {
    KyLog::print("Torrent have no reason to save resume data");
    resumeSavedEvent.set();
    return;
  }
  // the files' sizes and times go into the data: the writes still queued must be on disk first
  cacheFlushedEvent.reset();
  flushCache();
  if (!waitForEvent(cacheFlushedEvent, stopEvent.isSet() ? stopWaitMs : -1))
    KyLog::print("Torrent haven't flushed its cache for reasonable time");
  resumeSavedEvent.reset();
  t.saveResumeData();
  if (!wait)
    return;
  const uint64_t startMs = KySys::monotonicMs();
  if (stopEvent.isSet())
  {
    if (!waitForEvent(resumeSavedEvent, stopWaitMs))
    {
      KyLog::print("Torrent haven't generated resume info for reasonable time");
      resumeSavedEvent.set();
    }
  }
  else
    waitForEvent(resumeSavedEvent, -1);
  logWaited("resume", startMs);
}

void KydProject::Download::removeTorrent()
{
  KydTorrent::Torrent t = getTorrent();
  if (!t.isValid())
    return;
  pauseTorrent(true);
  KydTorrent::Status s;
  // after a failed write the library's pieces are not the disk's: the next run checks the files
  if (t.status(s, KydTorrent::queryAll) && s.state == KydTorrent::stateDownloading && !writeFailed)
    saveResumeData(true);
  // the seeds go back to the registry, so the next download of this process finds them free
  KydSeedRegistry &seeds = project->loader->getSeeds();
  std::set<std::string> release = t.urlSeeds();
  release.insert(startSeeds.begin(), startSeeds.end());
  if (stuckSeeds)
    for (const std::string &url : stuckSeeds->awayUrls())
      release.insert(url);
  for (const std::string &url : release)
    seeds.release(url);
  startSeeds.clear();
  KyLog::print("Removing torrent from session...");
  session->removeTorrent(t);
  KyLog::print("Waiting for complete torrent stop...");
  const uint64_t startMs = KySys::monotonicMs();
  if (stopEvent.isSet())
  {
    if (waitForEvent(removedEvent, stopWaitMs))
      KyLog::print("Torrent removed");
    else
    {
      KyLog::print("Torrent haven't removed for reasonable time");
      removedEvent.set();
    }
  }
  else
    waitForEvent(removedEvent, -1);
  logWaited("torrent stop", startMs);
  session->forget(mailbox);
}

namespace
{
// Local and remote port of each IPv4 TCP socket, by inode, from the kernel's table.
std::map<uint64_t, std::pair<int, int>> tcpSockets()
{
  std::map<uint64_t, std::pair<int, int>> out;
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line); // the heading
  while (std::getline(in, line))
  {
    unsigned localAddr = 0, localPort = 0, remoteAddr = 0, remotePort = 0;
    unsigned long long inode = 0;
    if (sscanf(line.c_str(), " %*d: %x:%x %x:%x %*x %*x:%*x %*x:%*x %*x %*u %*u %llu", &localAddr, &localPort, &remoteAddr,
          &remotePort, &inode) == 5)
      out[inode] = {int(localPort), int(remotePort)};
  }
  return out;
}
} // namespace

void KydProject::Download::logOpenFiles()
{
  const std::map<uint64_t, std::pair<int, int>> sockets = tcpSockets();
  std::vector<std::string> lines;
  DIR *dir = opendir("/proc/self/fd");
  if (!dir)
    return;
  while (dirent *e = readdir(dir))
  {
    if (e->d_name[0] == '.')
      continue;
    const std::string fd = std::string("/proc/self/fd/") + e->d_name;
    char target[4096];
    const ssize_t n = readlink(fd.c_str(), target, sizeof(target) - 1);
    struct stat st;
    if (n < 0 || stat(fd.c_str(), &st) != 0)
      continue;
    target[n] = 0;
    if (S_ISSOCK(st.st_mode))
    {
      auto it = sockets.find(uint64_t(st.st_ino));
      if (it == sockets.end())
        lines.push_back("Socket");
      else if (it->second.second != 0)
        lines.push_back(KyStr::format("Connected socket from port %d to port %d", it->second.first, it->second.second));
      else
        lines.push_back(KyStr::format("Listening socket on port %d", it->second.first));
    }
    else if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
      lines.push_back(KyStr::format("File %s", target));
    else
      lines.push_back(KyStr::format("Other type %d", int((st.st_mode & S_IFMT) >> 12)));
  }
  closedir(dir);
  KyLog::print("Too many open files (%d files)", int(lines.size()));
  for (const std::string &l : lines)
    KyLog::print("%s", l.c_str());
}
