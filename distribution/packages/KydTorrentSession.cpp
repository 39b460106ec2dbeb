#include "internal/KydTorrentMetaImpl.h"
#include <packages/KydTorrentSession.h>

#include <foundation/KyLog.h>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/announce_entry.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/extensions/ut_metadata.hpp>
#include <libtorrent/extensions/ut_pex.hpp>
#include <libtorrent/fingerprint.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>

namespace KydTorrent
{
namespace
{
// The alert categories the download follows: error, peer, storage, tracker, status,
// performance warning and file progress.
constexpr int alertMask = 0x20025B;

// Progress notes are not logged; 2.0 spreads them over these bits.
bool isProgressNote(lt::alert_category_t category)
{
  return bool(category &
              (lt::alert_category::file_progress | lt::alert_category::piece_progress | lt::alert_category::block_progress));
}

int encryptionPolicy(bool forced) { return forced ? lt::settings_pack::pe_forced : lt::settings_pack::pe_enabled; }

// URL seeds given to a running torrent (a restarted one, one the balancer adds) connect on a
// tick: the library's 500 ms put up to half a second before their first request. A download
// ticks every fiftieth of a second: a seed restarted for a request lost at a pad file (one in
// most downloads of a padded package) waited up to a tenth at 100 ms, a fifth of a 24 MiB
// download's time; the tick's own work is a few connections' upkeep. Seeders keep the library's 500 ms while they serve
// peers, and a seeder with nothing to do ticks once a second (torrents count their seconds on the ticks).
int tickFor(Pace pace) { return pace == Pace::active ? 20 : pace == Pace::serving ? 500 : 1000; }

// The library's full checks (a resumed torrent's pieces read back) run on these; a download's
// pieces are hashed as they are written, on the disk threads below. One thread's SHA-1 (about
// 1.5 GB/s) is near a fast disk's rate, so two share a check.
constexpr int hashingThreads = 2;
// A download writes mostly to one file at a time, and the kernel takes the file's lock for each
// write: the library's ten disk threads spent two fifths of their time spinning on it. Four kept
// the speed and took half the system time; two keep it as well and take a tenth less processor
// time again (the hashing has threads of its own).
constexpr int diskThreads = 2;

Event copyAlert(const lt::alert *a)
{
  Event e;
  e.message = a->message();
  if (lt::alert_cast<lt::torrent_removed_alert>(a))
    e.type = Event::torrentRemoved;
  else if (auto *r = lt::alert_cast<lt::save_resume_data_alert>(a))
  {
    e.type = Event::saveResumeData;
    const std::vector<char> bytes = lt::write_resume_data_buf(r->params);
    e.resumeData.assign(bytes.begin(), bytes.end());
  }
  else if (lt::alert_cast<lt::torrent_paused_alert>(a))
    e.type = Event::torrentPaused;
  else if (auto *s = lt::alert_cast<lt::state_changed_alert>(a))
  {
    e.type = Event::stateChanged;
    e.state = int32_t(s->state);
    e.previousState = int32_t(s->prev_state);
  }
  else if (lt::alert_cast<lt::cache_flushed_alert>(a))
    e.type = Event::cacheFlushed;
  else if (auto *f = lt::alert_cast<lt::save_resume_data_failed_alert>(a))
  {
    e.type = Event::saveResumeDataFailed;
    e.errorMessage = f->error.message();
  }
  else if (auto *j = lt::alert_cast<lt::fastresume_rejected_alert>(a))
  {
    e.type = Event::fastresumeRejected;
    e.errorMessage = j->error.message();
  }
  else if (lt::alert_cast<lt::torrent_resumed_alert>(a))
    e.type = Event::torrentResumed;
  else if (auto *c = lt::alert_cast<lt::file_completed_alert>(a))
  {
    e.type = Event::fileCompleted;
    e.fileIndex = int32_t(static_cast<int>(c->index));
  }
  else if (lt::alert_cast<lt::tracker_reply_alert>(a))
    e.type = Event::trackerReply;
  else if (lt::alert_cast<lt::tracker_error_alert>(a))
    e.type = Event::trackerError;
  else if (lt::alert_cast<lt::tracker_warning_alert>(a))
    e.type = Event::trackerWarning;
  else if (auto *fe = lt::alert_cast<lt::file_error_alert>(a))
  {
    e.type = Event::fileError;
    e.errorValue = fe->error.value();
    e.errorMessage = fe->error.message();
    e.fileName = fe->filename();
  }
  else if (auto *h = lt::alert_cast<lt::hash_failed_alert>(a))
  {
    e.type = Event::hashFailed;
    e.pieceIndex = int32_t(static_cast<int>(h->piece_index));
  }
  else if (auto *pe = lt::alert_cast<lt::peer_error_alert>(a))
  {
    if (pe->error == lt::errors::peer_sent_empty_piece || pe->error == lt::errors::invalid_piece)
    {
      e.type = Event::pieceRefused;
      e.peerAddress = pe->endpoint.address().to_string();
      e.peerPort = pe->endpoint.port();
    }
  }
  return e;
}

PeerInfo copyPeer(const lt::peer_info &p)
{
  PeerInfo o;
  // connection_type is a set of bits in 2.0
  if (p.connection_type & lt::peer_info::web_seed)
    o.kind = PeerInfo::urlSeed;
  else if (p.connection_type & lt::peer_info::http_seed)
    o.kind = PeerInfo::httpSeed;
  o.utp = bool(p.flags & lt::peer_info::utp_socket);
  o.address = p.ip.address().to_string();
  o.port = p.ip.port();
  o.downloadRate = p.payload_down_speed;
  o.uploadRate = p.payload_up_speed;
  o.totalDownloaded = p.total_download;
  o.totalUploaded = p.total_upload;
  o.fromTracker = bool(p.source & lt::peer_info::tracker);
  o.fromDht = bool(p.source & lt::peer_info::dht);
  o.fromPex = bool(p.source & lt::peer_info::pex);
  o.fromLsd = bool(p.source & lt::peer_info::lsd);
  o.fromResumeData = bool(p.source & lt::peer_info::resume_data);
  o.choked = bool(p.flags & lt::peer_info::choked);
  o.remoteChoked = bool(p.flags & lt::peer_info::remote_choked);
  o.localConnection = bool(p.flags & lt::peer_info::outgoing_connection);
  o.queued = false; // the library no longer queues connections
  o.connecting = bool(p.flags & lt::peer_info::connecting);
  o.handshake = bool(p.flags & lt::peer_info::handshake);
  o.onParole = bool(p.flags & lt::peer_info::on_parole);
  o.snubbed = bool(p.flags & lt::peer_info::snubbed);
  o.holepunched = bool(p.flags & lt::peer_info::holepunched);
  o.seed = bool(p.flags & lt::peer_info::seed);
  o.failCount = p.failcount;
  o.client = p.client;
  o.sendQuota = p.send_quota;
  o.downloadRatePeak = p.download_rate_peak;
  o.roundTripTime = p.rtt;
  o.requestsWaiting = p.download_queue_length;
  o.readWaitsForDisk = bool(p.read_state & lt::peer_info::bw_disk);
  o.remoteInterested = bool(p.flags & lt::peer_info::remote_interested);
  return o;
}

void logError(const std::exception &e) { KyLog::print("LT error: %s", e.what()); }
} // namespace

Event Event::stateChange(int32_t previous, int32_t next)
{
  Event e;
  e.type = stateChanged;
  e.previousState = previous;
  e.state = next;
  return e;
}

struct Torrent::Impl
{
  lt::torrent_handle handle;
  // The library ends the URL seeds given with a multi-file torrent with a slash (a seed added
  // later stays as given): each such form, by the URL it was given as, so callers see and remove
  // their own URLs.
  std::mutex seedsLock;
  std::map<std::string, std::string> givenAs;

  std::string given(const std::string &url)
  {
    std::lock_guard<std::mutex> g(seedsLock);
    auto it = givenAs.find(url);
    return it == givenAs.end() ? url : it->second;
  }
};

Torrent::Torrent() = default;
Torrent::~Torrent() = default;
Torrent::Torrent(const Torrent &) = default;
Torrent &Torrent::operator=(const Torrent &) = default;

bool Torrent::isValid() const { return impl && impl->handle.is_valid(); }

bool Torrent::status(Status &out, uint32_t query) const
{
  if (!isValid())
    return false;
  try
  {
    lt::status_flags_t flags{};
    if (query & queryAccurateCounters)
      flags |= lt::torrent_handle::query_accurate_download_counters;
    if (query & queryPieces)
      flags |= lt::torrent_handle::query_pieces;
    const lt::torrent_status s = impl->handle.status(flags);
    out.state = int32_t(s.state);
    out.paused = bool(s.flags & lt::torrent_flags::paused);
    out.hasMetadata = s.has_metadata;
    out.progress = s.progress;
    out.totalWanted = s.total_wanted;
    out.totalWantedDone = s.total_wanted_done;
    out.payloadDownloaded = s.total_payload_download;
    out.payloadUploaded = s.total_payload_upload;
    out.numPeers = s.num_peers;
    out.activeTime = int64_t(s.active_duration.count());
    out.finishedTime = int64_t(s.finished_duration.count());
    out.seedingTime = int64_t(s.seeding_duration.count());
    out.pieces.clear();
    if (query & queryPieces)
    {
      out.pieces.resize(size_t(s.pieces.size()));
      for (int i = 0; i < s.pieces.size(); i++)
        out.pieces[size_t(i)] = s.pieces.get_bit(lt::piece_index_t(i));
    }
    return true;
  }
  catch (const std::exception &e)
  {
    logError(e);
    return false;
  }
}

void Torrent::pause()
{
  if (isValid())
    impl->handle.pause();
}

void Torrent::resume()
{
  if (isValid())
    impl->handle.resume();
}

void Torrent::flushCache()
{
  if (isValid())
    impl->handle.flush_cache();
}

void Torrent::forceRecheck()
{
  if (isValid())
    impl->handle.force_recheck();
}

void Torrent::saveResumeData()
{
  if (isValid())
    impl->handle.save_resume_data();
}

bool Torrent::needSaveResumeData() const
{
  try
  {
    return isValid() && impl->handle.need_save_resume_data();
  }
  catch (const std::exception &e)
  {
    logError(e);
    return false;
  }
}

void Torrent::setSequentialDownload(bool on)
{
  if (!isValid())
    return;
  if (on)
    impl->handle.set_flags(lt::torrent_flags::sequential_download);
  else
    impl->handle.unset_flags(lt::torrent_flags::sequential_download);
}

void Torrent::addUrlSeed(const std::string &url)
{
  if (isValid())
    impl->handle.add_url_seed(url);
}

void Torrent::removeUrlSeed(const std::string &url)
{
  if (!isValid())
    return;
  impl->handle.remove_url_seed(url);
  std::lock_guard<std::mutex> g(impl->seedsLock);
  for (auto it = impl->givenAs.begin(); it != impl->givenAs.end();)
    if (it->second == url)
    {
      impl->handle.remove_url_seed(it->first);
      it = impl->givenAs.erase(it);
    }
    else
      ++it;
}

std::set<std::string> Torrent::urlSeeds() const
{
  try
  {
    if (isValid())
    {
      std::set<std::string> out;
      for (const std::string &url : impl->handle.url_seeds())
        out.insert(impl->given(url));
      return out;
    }
  }
  catch (const std::exception &e)
  {
    logError(e);
  }
  return {};
}

void Torrent::addTracker(const std::string &url)
{
  if (isValid())
    impl->handle.add_tracker(lt::announce_entry(url));
}

void Torrent::connectPeer(const KydEndpoint &peer)
{
  if (isValid())
    impl->handle.connect_peer(lt::tcp::endpoint(lt::address_v4(peer.address), peer.port));
}

int32_t Torrent::filePriority(int32_t file) const
{
  try
  {
    if (isValid())
      return int32_t(static_cast<std::uint8_t>(impl->handle.file_priority(lt::file_index_t(file))));
  }
  catch (const std::exception &e)
  {
    logError(e);
  }
  return -1;
}

std::vector<int32_t> Torrent::filePriorities() const
{
  std::vector<int32_t> out;
  try
  {
    if (isValid())
      for (lt::download_priority_t p : impl->handle.get_file_priorities())
        out.push_back(int32_t(static_cast<std::uint8_t>(p)));
  }
  catch (const std::exception &e)
  {
    logError(e);
  }
  return out;
}

void Torrent::setFilePriority(int32_t file, int32_t priority)
{
  try
  {
    if (isValid())
      impl->handle.file_priority(lt::file_index_t(file), lt::download_priority_t(std::uint8_t(priority)));
  }
  catch (const std::exception &e)
  {
    logError(e);
  }
}

bool Torrent::peers(std::vector<PeerInfo> &out) const
{
  out.clear();
  try
  {
    if (!isValid())
      return false;
    std::vector<lt::peer_info> list;
    impl->handle.get_peer_info(list);
    out.reserve(list.size());
    for (const lt::peer_info &p : list)
      out.push_back(copyPeer(p));
    return true;
  }
  catch (const std::exception &e)
  {
    logError(e);
    return false;
  }
}

bool Torrent::piecesNotWritten(std::vector<int32_t> &out) const
{
  out.clear();
  try
  {
    if (!isValid())
      return false;
    std::vector<lt::partial_piece_info> queue;
    impl->handle.get_download_queue(queue);
    for (const lt::partial_piece_info &p : queue)
      if (p.finished < p.blocks_in_piece)
        out.push_back(int32_t(static_cast<int>(p.piece_index)));
    std::sort(out.begin(), out.end());
    return true;
  }
  catch (const std::exception &e)
  {
    logError(e);
    return false;
  }
}

bool Torrent::hasMetadata() const
{
  try
  {
    return isValid() && impl->handle.torrent_file() != nullptr;
  }
  catch (const std::exception &e)
  {
    logError(e);
    return false;
  }
}

struct Session::Impl
{
  explicit Impl(lt::session_params &&params) : session(std::move(params)) {}

  // Called by the library on its network thread when alerts arrive in an empty queue: wakes every
  // mailbox's taker (it cannot tell whose alerts they are before they are taken). Declared before
  // the session, so they outlive its thread.
  void wakeAll()
  {
    std::lock_guard<std::mutex> g(wakeLock);
    for (Mailbox *b : waking)
      b->wake.set();
  }
  std::mutex wakeLock;
  std::set<Mailbox *> waking;

  lt::session session;
  std::mutex dispatchLock; // pop_alerts and the mailboxes
  std::map<lt::torrent_handle, Mailbox *> boxes;
  std::mutex paceLock;
  std::map<const Mailbox *, Pace> paces;
  int tick = tickFor(Pace::active); // a session is made for a download

  // The tick the busiest torrent needs, set when it changes. Called with paceLock held.
  void applyPace()
  {
    Pace busiest = Pace::idle;
    for (const auto &kv : paces)
      busiest = std::max(busiest, kv.second);
    const int wanted = tickFor(busiest);
    if (wanted == tick)
      return;
    tick = wanted;
    lt::settings_pack p;
    p.set_int(lt::settings_pack::tick_interval, wanted);
    // with no hashing threads the disk thread hashes as well
    p.set_int(lt::settings_pack::aio_threads, busiest == Pace::idle ? 1 : diskThreads);
    p.set_int(lt::settings_pack::hashing_threads, busiest == Pace::idle ? 0 : hashingThreads);
    session.apply_settings(std::move(p));
  }
  std::mutex totalsLock;
  int64_t removedDownloaded = 0;
  int64_t removedUploaded = 0;
};

Session::Session(std::unique_ptr<Impl> i) : impl(std::move(i)) {}

Session::~Session() = default;

std::unique_ptr<Session> Session::create(const SessionConfig &c, std::string &error)
{
  lt::settings_pack p;
  p.set_str(lt::settings_pack::user_agent, c.userAgent);
  p.set_str(lt::settings_pack::peer_fingerprint, lt::generate_fingerprint("ky", 3, 3, 1, 1));
  // web seeds see our user agent in every request, not only in a connection's first
  p.set_bool(lt::settings_pack::always_send_user_agent, true);
  p.set_str(lt::settings_pack::listen_interfaces, c.listenInterfaces);
  p.set_int(lt::settings_pack::max_retry_port_bind, c.listenRetries);
  p.set_int(lt::settings_pack::alert_mask, alertMask);
  p.set_bool(lt::settings_pack::enable_dht, c.dht);
  if (c.dht)
    p.set_str(lt::settings_pack::dht_bootstrap_nodes, c.dhtBootstrapNodes);
  p.set_bool(lt::settings_pack::enable_lsd, c.lsd);
  p.set_bool(lt::settings_pack::enable_upnp, c.upnp);
  p.set_bool(lt::settings_pack::enable_natpmp, c.natpmp);
  p.set_int(lt::settings_pack::urlseed_wait_retry, 128);
  // A web seed's answer counts as payload (and its pieces as done) only once the whole request
  // has arrived; the library's 16 MiB requests made the first two thirds of a 24 MiB download
  // show no speed and no progress. 1 MiB requests keep both following the bytes that arrive.
  p.set_int(lt::settings_pack::urlseed_max_request_bytes, 1 << 20);
  // a session is made for a download; its torrents set the pace later (see setPace)
  p.set_int(lt::settings_pack::tick_interval, tickFor(Pace::active));
  // Connections stop reading their sockets while this many received bytes wait for the disk
  // threads: the library's 1 MiB is about a millisecond of an HTTP seed on the same machine or
  // network, and held a 1 GiB download at half the speed of a plain HTTP client. The buffers
  // count in the anonymous memory (at most 64 MiB while downloading).
  p.set_int(lt::settings_pack::max_queued_disk_bytes, 16 << 20);
  p.set_int(lt::settings_pack::hashing_threads, hashingThreads);
  p.set_int(lt::settings_pack::aio_threads, diskThreads);
  p.set_bool(lt::settings_pack::announce_to_all_trackers, true);
  p.set_bool(lt::settings_pack::announce_to_all_tiers, true);
  p.set_int(lt::settings_pack::torrent_connect_boost, 16);
  p.set_int(lt::settings_pack::peer_timeout, 90);
  p.set_int(lt::settings_pack::peer_connect_timeout, 10);
  p.set_int(lt::settings_pack::inactivity_timeout, 60);
  p.set_int(lt::settings_pack::handshake_timeout, 7);
  p.set_int(lt::settings_pack::send_buffer_low_watermark, 2097152);
  p.set_int(lt::settings_pack::send_buffer_watermark, 8388608);
  p.set_int(lt::settings_pack::send_buffer_watermark_factor, 100);
  p.set_int(lt::settings_pack::seed_choking_algorithm, lt::settings_pack::fastest_upload);
  p.set_int(lt::settings_pack::suggest_mode, lt::settings_pack::suggest_read_cache);
  p.set_int(lt::settings_pack::connection_speed, 10);
  p.set_int(lt::settings_pack::max_http_recv_buffer_size, 8388608);
  p.set_int(lt::settings_pack::max_suggest_pieces, 15);
  p.set_int(lt::settings_pack::dht_announce_interval, 600);
  p.set_int(lt::settings_pack::unchoke_slots_limit, 16);
  p.set_int(lt::settings_pack::connections_slack, 15);
  p.set_bool(lt::settings_pack::anonymous_mode, false);
  p.set_bool(lt::settings_pack::strict_end_game_mode, false);
  p.set_int(lt::settings_pack::alert_queue_size, 10000);
  p.set_int(lt::settings_pack::mixed_mode_algorithm, lt::settings_pack::prefer_tcp);
  p.set_int(lt::settings_pack::upload_rate_limit, int(c.uploadLimit));
  p.set_int(lt::settings_pack::download_rate_limit, int(c.downloadLimit));
  p.set_int(lt::settings_pack::connections_limit, c.connectionsLimit);
  p.set_bool(lt::settings_pack::enable_outgoing_utp, c.utp);
  p.set_bool(lt::settings_pack::enable_incoming_utp, c.utp);
  p.set_int(lt::settings_pack::out_enc_policy, encryptionPolicy(c.forceOutgoingEncryption));
  p.set_int(lt::settings_pack::in_enc_policy, encryptionPolicy(c.forceIncomingEncryption));
  p.set_int(lt::settings_pack::allowed_enc_level, c.encryptionLevel);
  p.set_bool(lt::settings_pack::prefer_rc4, c.preferRc4);
  if (c.localSwarm)
    p.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
  try
  {
    // no default plugins: the ones wanted are added below
    lt::session_params params(std::move(p), {});
    auto impl = std::make_unique<Impl>(std::move(params));
    Impl *raw = impl.get();
    impl->session.set_alert_notify([raw] { raw->wakeAll(); });
    if (c.pex)
      impl->session.add_extension(&lt::create_ut_pex_plugin);
    if (c.metadataExchange)
      impl->session.add_extension(&lt::create_ut_metadata_plugin);
    impl->session.add_extension(&lt::create_smart_ban_plugin);
    if (c.localSwarm)
    {
      // every address in the global class only: the local class would lift the rate limits
      lt::ip_filter classes;
      const std::uint32_t global = 1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id);
      classes.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"), global);
      classes.add_rule(lt::make_address("::"), lt::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), global);
      impl->session.set_peer_class_filter(classes);
    }
    return std::unique_ptr<Session>(new Session(std::move(impl)));
  }
  catch (const std::exception &e)
  {
    error = e.what();
    return nullptr;
  }
}

namespace
{
void applyOne(lt::session &s, int name, int value)
{
  lt::settings_pack p;
  p.set_int(name, value);
  s.apply_settings(std::move(p));
}

void applyOne(lt::session &s, int name, bool value)
{
  lt::settings_pack p;
  p.set_bool(name, value);
  s.apply_settings(std::move(p));
}
} // namespace

void Session::setDownloadRateLimit(uint32_t v) { applyOne(impl->session, lt::settings_pack::download_rate_limit, int(v)); }

void Session::setUploadRateLimit(uint32_t v) { applyOne(impl->session, lt::settings_pack::upload_rate_limit, int(v)); }

void Session::setConnectionsLimit(int32_t v) { applyOne(impl->session, lt::settings_pack::connections_limit, int(v)); }

void Session::setUtp(bool on)
{
  lt::settings_pack p;
  p.set_bool(lt::settings_pack::enable_outgoing_utp, on);
  p.set_bool(lt::settings_pack::enable_incoming_utp, on);
  impl->session.apply_settings(std::move(p));
}

void Session::setOutgoingEncryption(bool forced)
{
  applyOne(impl->session, lt::settings_pack::out_enc_policy, encryptionPolicy(forced));
}

void Session::setIncomingEncryption(bool forced)
{
  applyOne(impl->session, lt::settings_pack::in_enc_policy, encryptionPolicy(forced));
}

void Session::setEncryptionLevel(int32_t level)
{
  applyOne(impl->session, lt::settings_pack::allowed_enc_level, int(level));
}

void Session::setPreferRc4(bool on) { applyOne(impl->session, lt::settings_pack::prefer_rc4, on); }

void Session::setDht(bool on, const std::string &bootstrapNodes)
{
  lt::settings_pack p;
  if (on)
    p.set_str(lt::settings_pack::dht_bootstrap_nodes, bootstrapNodes);
  p.set_bool(lt::settings_pack::enable_dht, on);
  impl->session.apply_settings(std::move(p));
}

void Session::setLsd(bool on) { applyOne(impl->session, lt::settings_pack::enable_lsd, on); }

void Session::shortenTrackerTimeouts()
{
  lt::settings_pack p;
  p.set_int(lt::settings_pack::tracker_completion_timeout, 1);
  p.set_int(lt::settings_pack::tracker_receive_timeout, 1);
  p.set_int(lt::settings_pack::stop_tracker_timeout, 1);
  impl->session.apply_settings(std::move(p));
}

SessionSettings Session::readSettings() const
{
  const lt::settings_pack p = impl->session.get_settings();
  SessionSettings out;
  out.userAgent = p.get_str(lt::settings_pack::user_agent);
  out.fingerprint = p.get_str(lt::settings_pack::peer_fingerprint);
  out.listenInterfaces = p.get_str(lt::settings_pack::listen_interfaces);
  out.alwaysSendUserAgent = p.get_bool(lt::settings_pack::always_send_user_agent);
  out.downloadLimit = uint32_t(p.get_int(lt::settings_pack::download_rate_limit));
  out.uploadLimit = uint32_t(p.get_int(lt::settings_pack::upload_rate_limit));
  out.connectionsLimit = p.get_int(lt::settings_pack::connections_limit);
  out.outgoingUtp = p.get_bool(lt::settings_pack::enable_outgoing_utp);
  out.incomingUtp = p.get_bool(lt::settings_pack::enable_incoming_utp);
  out.outgoingEncryptionForced = p.get_int(lt::settings_pack::out_enc_policy) == lt::settings_pack::pe_forced;
  out.incomingEncryptionForced = p.get_int(lt::settings_pack::in_enc_policy) == lt::settings_pack::pe_forced;
  out.encryptionLevel = p.get_int(lt::settings_pack::allowed_enc_level);
  out.preferRc4 = p.get_bool(lt::settings_pack::prefer_rc4);
  out.dht = p.get_bool(lt::settings_pack::enable_dht);
  out.lsd = p.get_bool(lt::settings_pack::enable_lsd);
  out.upnp = p.get_bool(lt::settings_pack::enable_upnp);
  out.natpmp = p.get_bool(lt::settings_pack::enable_natpmp);
  out.trackerStopTimeout = p.get_int(lt::settings_pack::stop_tracker_timeout);
  return out;
}

void Session::payloadTotals(int64_t &downloaded, int64_t &uploaded)
{
  std::lock_guard<std::mutex> g(impl->totalsLock);
  downloaded = impl->removedDownloaded;
  uploaded = impl->removedUploaded;
  try
  {
    for (const lt::torrent_status &s : impl->session.get_torrent_status([](const lt::torrent_status &) { return true; }))
    {
      downloaded += s.total_payload_download;
      uploaded += s.total_payload_upload;
    }
  }
  catch (const std::exception &e)
  {
    logError(e);
  }
}

bool Session::addTorrent(const AddParams &in, Torrent &out, Mailbox &box, std::string &error, std::string &resumeError)
{
  if (!in.metadata || !in.metadata->isLoaded())
  {
    error = "no torrent metadata";
    return false;
  }
  lt::add_torrent_params params;
  if (!in.resumeData.empty())
  {
    lt::error_code ec;
    params = lt::read_resume_data(
      lt::span<const char>(reinterpret_cast<const char *>(in.resumeData.data()), std::ptrdiff_t(in.resumeData.size())), ec);
    if (ec)
    {
      resumeError = ec.message();
      params = lt::add_torrent_params();
    }
  }
  params.ti = in.metadata->getImpl()->info;
  params.save_path = in.savePath;
  // exactly these flags: neither auto-managed nor anything the resume data asked for
  params.flags = in.running ? lt::torrent_flags_t{} : lt::torrent_flags::paused;
  if (in.sequential)
    params.flags |= lt::torrent_flags::sequential_download;
  // Beside what the resume data lists, once each. The library ends a multi-file torrent's URL
  // seeds with "/" and saves them so: a seed given without it is the same seed. Listed twice, it
  // got two connections, which asked its files in parallel and at the end each other's blocks.
  const bool slashed = params.ti->num_files() > 1;
  for (const std::string &url : in.urlSeeds)
    if (std::none_of(params.url_seeds.begin(), params.url_seeds.end(),
          [&](const std::string &listed) { return listed == url || (slashed && listed == url + "/"); }))
      params.url_seeds.push_back(url);
  for (const std::string &url : in.trackers)
    if (std::find(params.trackers.begin(), params.trackers.end(), url) == params.trackers.end())
    {
      params.trackers.push_back(url);
      params.tracker_tiers.resize(params.trackers.size() - 1, 0);
      params.tracker_tiers.push_back(0);
    }
  params.storage_mode = lt::storage_mode_sparse;
  params.file_priorities.clear();
  for (uint8_t prio : in.filePriorities)
    params.file_priorities.push_back(lt::download_priority_t(prio));
  std::lock_guard<std::mutex> g(impl->dispatchLock);
  lt::error_code ec;
  lt::torrent_handle h = impl->session.add_torrent(std::move(params), ec);
  if (ec)
  {
    error = ec.message();
    return false;
  }
  out.impl = std::make_shared<Torrent::Impl>();
  out.impl->handle = h;
  for (const std::string &url : in.urlSeeds)
    if (!url.empty() && url.back() != '/')
      out.impl->givenAs[url + "/"] = url;
  impl->boxes[h] = &box;
  {
    std::lock_guard<std::mutex> w(impl->wakeLock);
    impl->waking.insert(&box);
    // the alerts of the add may have come before the box was listed
    box.wake.set();
  }
  setPace(box, Pace::active);
  return true;
}

void Session::removeTorrent(const Torrent &torrent)
{
  if (!torrent.impl)
    return;
  Status s;
  if (torrent.status(s, queryAccurateCounters))
  {
    std::lock_guard<std::mutex> g(impl->totalsLock);
    impl->removedDownloaded += s.payloadDownloaded;
    impl->removedUploaded += s.payloadUploaded;
  }
  try
  {
    impl->session.remove_torrent(torrent.impl->handle);
  }
  catch (const std::exception &e)
  {
    logError(e);
  }
}

void Session::takeEvents(Mailbox &box, std::vector<Event> &out)
{
  std::lock_guard<std::mutex> g(impl->dispatchLock);
  std::vector<lt::alert *> alerts;
  impl->session.pop_alerts(&alerts);
  // the alerts die at the next pop from any thread: everything is copied here
  for (const lt::alert *a : alerts)
  {
    Event e = copyAlert(a);
    if (!isProgressNote(a->category()))
      KyLog::print("LT: %s", e.message.c_str());
    const auto *ta = dynamic_cast<const lt::torrent_alert *>(a);
    if (!ta)
      continue;
    auto it = impl->boxes.find(ta->handle);
    if (it != impl->boxes.end())
    {
      it->second->events.push_back(std::move(e));
      // the library notifies once per empty queue: another box's taker learns of its records here
      if (it->second != &box)
        it->second->wake.set();
    }
  }
  for (Event &e : box.events)
    out.push_back(std::move(e));
  box.events.clear();
}

bool Mailbox::wait(int32_t ms)
{
  const bool woken = wake.wait(ms);
  // before the next take, so alerts arriving after it wake the box again
  wake.reset();
  return woken;
}

bool Session::waitForEvents(Mailbox &box, int32_t ms) { return box.wait(ms); }

void Session::setPace(Mailbox &box, Pace pace)
{
  try
  {
    std::lock_guard<std::mutex> g(impl->paceLock);
    impl->paces[&box] = pace;
    impl->applyPace();
  }
  catch (const std::exception &e)
  {
    logError(e);
  }
}

int32_t Session::tickInterval() const { return impl->session.get_settings().get_int(lt::settings_pack::tick_interval); }

void Session::forget(Mailbox &box)
{
  {
    std::lock_guard<std::mutex> w(impl->wakeLock);
    impl->waking.erase(&box);
  }
  try
  {
    std::lock_guard<std::mutex> g(impl->paceLock);
    if (impl->paces.erase(&box))
      impl->applyPace();
  }
  catch (const std::exception &e)
  {
    logError(e);
  }
  std::lock_guard<std::mutex> g(impl->dispatchLock);
  for (auto it = impl->boxes.begin(); it != impl->boxes.end();)
    if (it->second == &box)
      it = impl->boxes.erase(it);
    else
      ++it;
  box.events.clear();
}
} // namespace KydTorrent
