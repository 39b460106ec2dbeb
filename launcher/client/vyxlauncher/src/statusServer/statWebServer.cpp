/*
 * Serves the launcher's status page and answers every websocket message with a JSON snapshot of
 * the current download. The sources set by the owner provide the page bytes and the downloader
 * project; each handler copies them under one lock and calls them without it. A second lock covers
 * the shared document, record and state text while a snapshot is built. Stopping releases the
 * first lock before it waits for the handlers, since they may be waiting for it.
 */
#include "statWebServer.h"

#include "internal/jsonDocument.h"
#include "internal/localHttpServer.h"

#include <debug/vx_log.h>
#include <packages/IKyvane2DownloaderProject.h>

#include <mutex>
#include <stdio.h>
#include <string.h>

namespace
{
// The websocket close code of a launcher that has no download to show yet.
constexpr uint16_t WEBSOCKET_TRY_AGAIN_LATER = 1013;

struct ServerState
{
  // Handlers take this lock too, in current_sources, so it must not be held while waiting for them
  // to end.
  std::mutex lock; // start, stop and the sources
  bool started = false;
  LocalHttpServer http;
  StatWebServerSources sources;

  // The websocket answers share one document, one record and one state text.
  std::mutex snapshotLock;
  JsonDocument document;
  KydDownloadStats record;
  char stateText[64] = {};
};

ServerState &state()
{
  // Made on first use, so it does not depend on the order in which other static objects are set
  // up.
  static ServerState s;
  return s;
}

// Returns a copy, so that a slow source does not block setSources, start or stop. A handler that
// already has its copy goes on using the old sources after setSources.
StatWebServerSources current_sources()
{
  ServerState &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.sources;
}

const char *page_for(const LocalHttpServer::Request &r)
{
  if (r.path == "/launcher-status")
    return "launcher-status.html";
  // With a query the root path is not a page and ends in the server's 404, while the status page
  // accepts one.
  if (r.path == "/" && !r.hasQuery)
    return "webui.html";
  return nullptr;
}

bool on_request(LocalHttpServer::Connection &conn, const LocalHttpServer::Request &r)
{
  const char *page = page_for(r);
  if (!page)
    return false;
  const StatWebServerSources sources = current_sources();
  std::string bytes;
  // A page that cannot be loaded also becomes a 404, which works because nothing has been written
  // yet.
  if (!sources.loadPage || !sources.loadPage(page, bytes))
    return false;
  char header[160];
  snprintf(header, sizeof(header), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n",
    int(bytes.size()));
  conn.writeText(header);
  // HEAD gets the same Content-Length as GET but not the bytes.
  if (!r.head)
    conn.writeText(bytes);
  return true;
}

// The content of the message is ignored: any data frame is a request for one fresh snapshot.
bool on_websocket_data(LocalHttpServer::Connection &conn, int, const char *, size_t)
{
  const StatWebServerSources sources = current_sources();
  IKyvane2DownloaderProject *project = nullptr;
  // The page tells a launcher without a download (closed with "try again later") from one that
  // has gone (the socket ends without a word).
  if (!sources.getProject || !sources.getProject(project))
  {
    logdbg("StatWebServer::onWebsocketGetsData: no downloader project! Closing web socket");
    conn.websocketClose(WEBSOCKET_TRY_AGAIN_LATER, "no download running");
    return false;
  }
  if (!project)
  {
    logdbg("StatWebServer: Couldn't get project info. Closing web socket");
    conn.websocketClose(WEBSOCKET_TRY_AGAIN_LATER, "no download running");
    return false;
  }
  ServerState &s = state();
  // The record is passed by reference and only filled under the snapshot lock, inside the call.
  const std::string text = status_snapshot_json(*project, s.record);
  const int written = conn.websocketText(text);
  if (written == 0)
    logdbg("StatWebServer: mg_websocket_write: Connection was closed");
  else if (written < 0)
    logdbg("StatWebServer: mg_websocket_write error");
  // Stays true after a failed write as well; only a missing project makes this handler end the
  // socket.
  return true;
}

// The position is the state's number, so the order must not change.
const char *const STATE_NAMES[] = {"Idle", "Checking", "Preparing", "Copying", "Downloading", "Finished", "Seeding",
  "Other"};
} // namespace

void project_state_name(int32_t st, char *buf, size_t size)
{
  if (!buf || !size)
    return;
  // States outside the table give an empty text: 4 is "Downloading", while -1 and 8 are "".
  const char *name = st >= 0 && st < int32_t(sizeof(STATE_NAMES) / sizeof(STATE_NAMES[0])) ? STATE_NAMES[st] : "";
  snprintf(buf, size, "%s", name);
}

// Each flag adds its word and a space, so a peer known from the tracker and DHT reads "TRACKER DHT
// " with the space at the end, and one without flags gives an empty text.
std::string peer_source_text(const KydPeerEntry &p)
{
  std::string t;
  if (p.fromTracker)
    t += "TRACKER ";
  if (p.fromDht)
    t += "DHT ";
  if (p.fromPex)
    t += "PEX ";
  if (p.fromLsd)
    t += "LSD ";
  if (p.fromResumeData)
    t += "RESUMED ";
  return t;
}

std::string peer_state_text(const KydPeerEntry &p)
{
  std::string t;
  // The first three words mark a flag that is not set, the others one that is.
  if (!p.choked)
    t += "UNCHOKED ";
  if (!p.remoteChoked)
    t += "R-UNCHOKED ";
  if (!p.localConnection)
    t += "INCOMING ";
  if (p.handshake)
    t += "HANDSHAKE ";
  if (p.connecting)
    t += "CONNECTING ";
  if (p.queued)
    t += "QUEUED ";
  if (p.onParole)
    t += "ON-PAROLE ";
  if (p.seed)
    t += "SEED ";
  if (p.snubbed)
    t += "SNUBBED ";
  if (p.holepunched)
    t += "NAT ";
  return t;
}

std::string peer_protocol_text(int32_t protocol)
{
  switch (protocol)
  {
    case KydPeerProtocol::Tcp: return "TCP";
    case KydPeerProtocol::Utp: return "UTP";
    case KydPeerProtocol::UrlSeed: return "HTTP BEP19";
    case KydPeerProtocol::HttpSeed: return "HTTP BEP17";
    default: return "";
  }
}

std::string peer_address_text(const KydPeerEntry &p)
{
  // The record's text may fill its array without a terminator; it is read within the array.
  const std::string address(p.address, strnlen(p.address, sizeof(p.address)));
  return address + ":" + std::to_string(int(p.port));
}

std::string status_snapshot_json(IKyvane2DownloaderProject &project, KydDownloadStats &record)
{
  ServerState &s = state();
  // Held to the end: workers for different websockets would otherwise mix their members in the one
  // document.
  std::lock_guard<std::mutex> g(s.snapshotLock);
  IKyvane2DownloaderPeers *peers = project.getPeersInfo();
  // The count is taken once and bounds the loop below; without a peer list it is 0 and the loop
  // does not run.
  const uint32_t peerCount = peers ? peers->getCount() : 0;
  project.getStats(&record);
  JsonDocument &doc = s.document;
  // The document is empty here, so the answer is an array holding exactly this one object.
  JsonDocument::Object o = doc.appendRootObject();
  const int32_t st = project.getState();
  project_state_name(st, s.stateText, sizeof(s.stateText));
  o.setText("state", s.stateText);
  // While checking, the answer has no totals at all, but peers are still listed if there are any.
  if (st != KydState::Checking)
  {
    o.setReal("progress", double(record.progress));
    o.setInt("project_size", record.projectSize);
    o.setInt("to_download", record.bytesLeft);
    o.setInt("wanted", record.wanted);
    o.setInt("downloaded", record.downloaded);
    o.setInt("uploaded", record.uploaded);
    o.setUInt("total_peers_used", uint32_t(record.peersUsed));
    o.setInt("p2p_peers_available", record.p2pPeers);
    o.setInt("http_peers_available", record.httpPeers);
    o.setInt("upload_speed", record.uploadSpeed);
    o.setInt("p2p_download_speed", record.p2pDownloadSpeed);
    o.setInt("http_download_speed", record.httpDownloadSpeed);
    o.setInt("eta", record.eta);
    o.setInt("active_time", record.activeTime);
    o.setInt("finished_time", record.finishedTime);
    o.setUInt("total_peers", peerCount);
  }
  for (uint32_t i = 0; i < peerCount; i++)
  {
    const KydPeerEntry *p = peers->getPeer(i);
    // An entry that is missing is skipped, so the array can be shorter than total_peers.
    if (!p)
      continue;
    // The array is made by the first peer; without peers the member "peers" is absent, not empty.
    JsonDocument::Object e = o.appendObject("peers");
    e.setInt("peer_download_speed", p->downloadRate);
    e.setInt("peer_upload_speed", p->uploadRate);
    e.setText("peer_ip", peer_address_text(*p));
    e.setInt("peer_downloaded", p->totalDownloaded);
    e.setInt("peer_uploaded", p->totalUploaded);
    e.setText("peer_source", peer_source_text(*p));
    e.setText("peer_state", peer_state_text(*p));
    e.setText("peer_protocol", peer_protocol_text(p->protocol));
    e.setInt("peer_failcount", p->failCount);
    // Like the address, the name may fill its array without a terminator.
    e.setText("peer_client", std::string(p->client, strnlen(p->client, sizeof(p->client))));
    e.setInt("peer_send_quota", p->sendQuota);
    e.setInt("peer_download_rate_peak", p->downloadRatePeak);
    // An outgoing connection shows its time once it is made, and an incoming one shows "N/A" when
    // the time is 0. In the remaining cases the member is left out, so a reader must expect a
    // number, a text or nothing.
    if (!p->connecting && p->localConnection)
      e.setInt("peer_round_trip_time", p->roundTripTime);
    else if (!p->localConnection && p->roundTripTime == 0)
      e.setText("peer_round_trip_time", "N/A");
  }
  kyRelease(peers);
  std::string text = doc.writeCompact();
  // Without this the next snapshot would be appended as a second object after this one.
  doc.clear();
  return text;
}

namespace StatWebServer
{
void setSources(const StatWebServerSources &sources)
{
  ServerState &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.sources = sources;
}

void start(int port)
{
  ServerState &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // A repeated start is ignored, even with another port; stop has to come first.
  if (s.started)
    return;
  if (!s.sources.loadPage)
    logdbg("StatWebServer warning: file_manager was not provided");
  // Records that a start was asked for, whether or not the port could be opened; isRunning tells
  // whether the server listens.
  s.started = true;
  if (s.http.start(port, on_request, on_websocket_data))
    logdbg("Status web server listens on http://127.0.0.1:%d/", s.http.port());
}

void stop()
{
  ServerState &s = state();
  std::unique_lock<std::mutex> g(s.lock);
  if (!s.started)
    return;
  // Set under the lock, so of two overlapping stops only one goes on to stop the server.
  s.started = false;
  // The handlers read the sources under the same lock: stopping waits for them, so it runs
  // without it.
  g.unlock();
  s.http.stop();
}

bool isStarted()
{
  ServerState &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.started;
}

bool isRunning()
{
  ServerState &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.http.isRunning();
}

int port()
{
  ServerState &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.http.port();
}
} // namespace StatWebServer
