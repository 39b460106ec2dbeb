// The status web server: its snapshot of a project (keys, their order, the checking form, the
// peers' texts), and the server itself on a real socket: its two pages, 404 for the rest, the
// websocket on any path and its answers, 127.0.0.1 only.
#include "internal/localHttpServer.h"
#include <statusServer/statWebServer.h>

#include <foundation/KyJson.h>

#include <vyxlFakeProject.h>
#include <vyxlLoopback.h>
#include <vyxlTestSupport.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>

using namespace vyxltest;

namespace
{
// The object keys of a compact JSON object in the order written.
std::vector<std::string> top_keys(const std::string &object)
{
  // Scans by hand instead of parsing, because a parsed object need not keep the written order. A
  // quoted text counts as a key only at depth 1 with a colon right after its closing quote:
  // {"a":{"b":1},"c":"x"} gives a and c, since b lies at depth 2 and "x" is followed by a brace.
  std::vector<std::string> keys;
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < object.size(); i++)
  {
    const char c = object[i];
    if (inString)
    {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (c == '\\')
        i++;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"')
    {
      if (depth == 1)
      {
        // Takes the next quote as the end without looking at backslashes, so a key must hold no
        // escaped quote.
        const size_t end = object.find('"', i + 1);
        if (end != std::string::npos && end + 1 < object.size() && object[end + 1] == ':')
        {
          keys.push_back(object.substr(i + 1, end - i - 1));
          // Leaves i on the closing quote for the loop to step over; otherwise that quote would be
          // read as opening a string.
          i = end;
          continue;
        }
      }
      // A value, or any text deeper down: its braces and brackets must not change the depth.
      inString = true;
    }
    else if (c == '{' || c == '[')
      depth++;
    else if (c == '}' || c == ']')
      depth--;
  }
  return keys;
}

// The figures agree with each other: 1000 of 4000 is 0.25, 3000 are left, and 600 + 400 a second
// need 3 seconds for them. The tests below compare against these numbers.
KydDownloadStats sample_stats()
{
  KydDownloadStats s;
  s.progress = 0.25f;
  s.projectSize = 4000;
  s.bytesLeft = 3000;
  s.wanted = 4000;
  s.downloaded = 1000;
  s.uploaded = 10;
  s.peersUsed = 2;
  s.p2pPeers = 3;
  s.httpPeers = 1;
  s.uploadSpeed = 11;
  s.p2pDownloadSpeed = 600;
  s.httpDownloadSpeed = 400;
  s.eta = 3;
  s.activeTime = 7;
  s.finishedTime = 0;
  return s;
}

std::string object_of(const std::string &doc)
{
  // "[{...}]"
  EXPECT_GE(doc.size(), 4u);
  EXPECT_EQ(doc.front(), '[');
  EXPECT_EQ(doc.back(), ']');
  // Without the outer brackets the project's own keys lie at depth 1, where top_keys looks for
  // them.
  return doc.substr(1, doc.size() - 2);
}

KyParserVal parse_object(const std::string &doc)
{
  KyJson j;
  EXPECT_TRUE(j.parseText(doc)) << doc;
  const KyParserVal &root = j.result;
  EXPECT_TRUE(root.isArray());
  EXPECT_EQ(root.getArray().size(), 1u);
  // The expectations above do not end the function, so an empty array must not be indexed; a
  // default value is returned and the caller's checks fail instead.
  return root.getArray().empty() ? KyParserVal() : root.getArray()[0];
}

// Copies the characters, so the text compares with literals and does not depend on the parsed
// value's lifetime.
std::string text_of(const KyParserVal &v) { return std::string(v.getString().begin(), v.getString().end()); }

TEST(StatusSnapshot, StateNamesCutToTheBuffer)
{
  // Covers every named state and the number on either side of the range, 8 and -1.
  struct Case
  {
    int32_t state;
    const char *name;
  } cases[] = {{0, "Idle"}, {1, "Checking"}, {2, "Preparing"}, {3, "Copying"}, {4, "Downloading"}, {5, "Finished"},
    {6, "Seeding"}, {7, "Other"}, {8, ""}, {-1, ""}};
  for (const Case &c : cases)
  {
    // Filled beforehand, so the empty names pass only when the function writes a terminator
    // itself.
    char buf[64] = "junk";
    project_state_name(c.state, buf, sizeof(buf));
    EXPECT_STREQ(buf, c.name) << c.state;
  }
  // Five bytes hold four letters and the terminator, so "Downloading" is cut to "Down".
  char small[5];
  project_state_name(4, small, sizeof(small));
  EXPECT_STREQ(small, "Down");
}

TEST(StatusSnapshot, PeerTexts)
{
  KydPeerEntry p = make_peer("10.0.0.1", 6881);
  p.choked = p.remoteChoked = p.localConnection = true;
  EXPECT_EQ(peer_state_text(p), ""); // choked, remote choked, outgoing: nothing to say
  EXPECT_EQ(peer_source_text(p), "");
  p = make_peer("10.0.0.1", 6881);
  p.fromTracker = p.fromDht = p.fromPex = p.fromLsd = p.fromResumeData = true;
  EXPECT_EQ(peer_source_text(p), "TRACKER DHT PEX LSD RESUMED ");
  // The two choke flags and localConnection stay off here, and being off is what gives the first
  // three texts; the other seven come from flags that are set. Each text ends with a space, the
  // last one too.
  p.handshake = p.connecting = p.queued = p.onParole = p.seed = p.snubbed = p.holepunched = true;
  EXPECT_EQ(peer_state_text(p), "UNCHOKED R-UNCHOKED INCOMING HANDSHAKE CONNECTING QUEUED ON-PAROLE SEED SNUBBED NAT ");
  // Numbers 0 to 3 have names. Index 4 is tested as itself, and index 5 stands for -1; both give
  // an empty text.
  const char *protocols[] = {"TCP", "UTP", "HTTP BEP19", "HTTP BEP17", "", ""};
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(peer_protocol_text(i == 5 ? -1 : i), protocols[i]);
  // An IPv6 address in full, and an address filling its array without a terminator.
  EXPECT_EQ(peer_address_text(make_peer("2001:0db8:85a3:0000:0000:8a2e:0370:7334", 51413)),
    "2001:0db8:85a3:0000:0000:8a2e:0370:7334:51413");
  KydPeerEntry full;
  // No NUL ends the text inside the array, so only the array's size can bound the read.
  memset(full.address, 'a', sizeof(full.address));
  full.port = 1;
  EXPECT_EQ(peer_address_text(full), std::string(sizeof(full.address), 'a') + ":1");
}

TEST(StatusSnapshot, KeysSortedCheckingFormAndLastRecordKept)
{
  FakeProject project;
  // One record goes through all three calls: the first fills it, and the last relies on what it
  // kept.
  KydDownloadStats record;
  const KydDownloadStats s = sample_stats();
  project.set(4, &s);
  const std::string doc = status_snapshot_json(project, record);
  const std::vector<std::string> keys = top_keys(object_of(doc));
  // There is no "peers" key, which would stand before "progress": the project has no peers here,
  // and only the count is sent.
  const std::vector<std::string> expected{"active_time", "downloaded", "eta", "finished_time", "http_download_speed",
    "http_peers_available", "p2p_download_speed", "p2p_peers_available", "progress", "project_size", "state", "to_download",
    "total_peers", "total_peers_used", "upload_speed", "uploaded", "wanted"};
  EXPECT_EQ(keys, expected) << doc;
  KyParserVal o = parse_object(doc);
  EXPECT_EQ(text_of(o["state"]), "Downloading");
  EXPECT_TRUE(o["progress"].isFloat());
  EXPECT_FLOAT_EQ(o["progress"].getFloat(), 0.25f);
  EXPECT_EQ(o["downloaded"].getInt(), 1000);
  EXPECT_EQ(o["eta"].getInt(), 3);
  EXPECT_EQ(o["total_peers"].getInt(), 0);

  // Checking: the state alone.
  project.set(1, &s);
  // The statistics were set again along with the state, so it is the state that shortens the
  // answer, not missing figures.
  EXPECT_EQ(status_snapshot_json(project, record), "[{\"state\":\"Checking\"}]");

  // Nothing new to report: the last record goes out again.
  project.set(6, nullptr);
  // The project was given no statistics this time, so the 1000 and 600 below can come only from
  // the record, while the state is read afresh.
  o = parse_object(status_snapshot_json(project, record));
  EXPECT_EQ(text_of(o["state"]), "Seeding");
  EXPECT_EQ(o["downloaded"].getInt(), 1000);
  EXPECT_EQ(o["p2p_download_speed"].getInt(), 600);
}

TEST(StatusSnapshot, PeersInIndexOrderWithTheirRoundTripRule)
{
  FakeProject project;
  KydDownloadStats record;
  const KydDownloadStats s = sample_stats();
  std::vector<KydPeerEntry> peers;
  // The four peers cover the cases of the round trip key: outgoing and connected gives the number,
  // incoming with zero gives "N/A", and the other two give no key.
  KydPeerEntry outgoing = make_peer("127.0.0.1", 6881);
  outgoing.localConnection = true;
  outgoing.roundTripTime = 12;
  outgoing.downloadRate = 300;
  snprintf(outgoing.client, sizeof(outgoing.client), "%s", "Transmission 3.00");
  peers.push_back(outgoing);
  KydPeerEntry incomingZero = make_peer("::1", 7000); // incoming, no round trip yet: "N/A"
  peers.push_back(incomingZero);
  KydPeerEntry incoming = make_peer("127.0.0.2", 7001); // incoming with a round trip: no key
  incoming.roundTripTime = 25;
  peers.push_back(incoming);
  KydPeerEntry connecting = make_peer("127.0.0.3", 7002); // outgoing but still connecting: no key
  connecting.localConnection = connecting.connecting = true;
  connecting.roundTripTime = 5;
  peers.push_back(connecting);
  project.set(4, &s, peers);
  const std::string doc = status_snapshot_json(project, record);
  KyParserVal o = parse_object(doc);
  EXPECT_EQ(o["total_peers"].getInt(), 4);
  // Refers into o, which must stay unchanged while the list is read.
  const KyParserVal::Array &list = o["peers"].getArray();
  ASSERT_EQ(list.size(), 4u) << doc;
  EXPECT_EQ(text_of(list[0]["peer_ip"]), "127.0.0.1:6881");
  EXPECT_EQ(text_of(list[0]["peer_client"]), "Transmission 3.00");
  EXPECT_EQ(list[0]["peer_round_trip_time"].getInt(), 12);
  EXPECT_EQ(list[0]["peer_download_speed"].getInt(), 300);
  EXPECT_EQ(text_of(list[0]["peer_protocol"]), "TCP");
  // localConnection is set, so INCOMING is missing; the choke flags are off, so both unchoked
  // texts appear.
  EXPECT_EQ(text_of(list[0]["peer_state"]), "UNCHOKED R-UNCHOKED ");
  // An IPv6 address gets no brackets; the port is what follows the last colon.
  EXPECT_EQ(text_of(list[1]["peer_ip"]), "::1:7000");
  EXPECT_EQ(text_of(list[1]["peer_round_trip_time"]), "N/A");
  EXPECT_FALSE(list[2].hasKey("peer_round_trip_time"));
  EXPECT_FALSE(list[3].hasKey("peer_round_trip_time"));
  // Cuts out the first peer's object, from its opening brace to the next closing one. This works
  // because that object holds no nested object and no text with a brace; the + 1 keeps the closing
  // brace.
  const std::vector<std::string> peerKeys =
    top_keys(doc.substr(doc.find("{\"peer_"), doc.find('}', doc.find("{\"peer_")) - doc.find("{\"peer_") + 1));
  EXPECT_TRUE(std::is_sorted(peerKeys.begin(), peerKeys.end())) << doc;
  // The first peer is the one with a measured round trip, so that key is among the 13.
  EXPECT_EQ(peerKeys.size(), 13u) << doc;
}

// The server on a real socket, with pages and a project the test controls.
struct ServerFixture : ::testing::Test
{
  // The sources are plain function pointers without an object, so what they read must be static.
  // It is atomic because a test changes it while the server runs on other threads.
  static inline std::atomic<bool> hasWorker{true};
  static inline std::atomic<IKyvane2DownloaderProject *> project{nullptr};
  // Has no lock: it is written before the server starts, or between requests that have been
  // answered.
  static inline std::map<std::string, std::string> pages;

  static bool loadPage(const char *name, std::string &out)
  {
    auto it = pages.find(name);
    if (it == pages.end())
      return false;
    out = it->second;
    return true;
  }
  // Gives the two cases in which no snapshot can be made: false for no worker, and true with a
  // null project for a worker that has none yet.
  static bool getProject(IKyvane2DownloaderProject *&p)
  {
    p = project.load();
    return hasWorker.load();
  }

  void SetUp() override
  {
    start_log_capture();
    pages = {{"webui.html", "<html>web ui</html>"}, {"launcher-status.html", "<html>status</html>"}};
    hasWorker = true;
    project = nullptr;
    StatWebServerSources s;
    s.loadPage = &loadPage;
    s.getProject = &getProject;
    // The sources are set before the start, so the first request already finds them.
    StatWebServer::setSources(s);
    StatWebServer::start(0);
    // A fatal failure in SetUp skips the test body, so no test talks to a server that did not
    // start.
    ASSERT_TRUE(StatWebServer::isRunning());
    port = StatWebServer::port();
    ASSERT_GT(port, 0);
  }
  void TearDown() override
  {
    StatWebServer::stop();
    // The started mark must be gone, or the start for the next test would do nothing.
    EXPECT_FALSE(StatWebServer::isStarted());
    set_log_filter_hook(nullptr);
  }
  int port = 0;
};

TEST_F(ServerFixture, ServesItsTwoPagesAndNothingElse)
{
  HttpAnswer a = http_get(port, "/");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "<html>web ui</html>");
  EXPECT_NE(a.headers.find("Content-Type: text/html"), std::string::npos);
  // The page is 19 bytes: 6 for the opening tag, 6 for "web ui" and 7 for the closing tag.
  EXPECT_NE(a.headers.find("Content-Length: 19"), std::string::npos);
  // This path may carry a query; the root may not, as the first of the paths below shows.
  a = http_get(port, "/launcher-status?x=1");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "<html>status</html>");
  for (const char *other : {"/?x=1", "/webui.html", "/launcher-status.html", "/Launcher-Status", "/../../etc/passwd",
         "/CMakeCache.txt", "/launcher-status/x", "/a/../launcher-status"})
    EXPECT_EQ(http_get(port, other).status, 404) << other;
  // the whole decoded path is compared: a NUL is a byte of it, never its end
  for (const char *nul : {"/launcher-status%00.html", "/launcher-status%00", "/%00", "/%00x"})
  {
    const HttpAnswer a = http_get(port, nul);
    EXPECT_EQ(a.status, 404) << nul;
    // Looks at the body too, so a page sent under a 404 status would be noticed.
    EXPECT_EQ(a.body.find("status</html>"), std::string::npos) << nul;
  }
  // %73 is the letter s, so the decoded path is exactly /launcher-status.
  EXPECT_EQ(http_get(port, "/launcher-%73tatus").body, "<html>status</html>") << "escapes decode as before";
  // A page the file manager cannot give is not found either.
  pages.erase("webui.html");
  // The same page was served above, so the 404 also shows that the loader is asked again and no
  // earlier copy is sent.
  EXPECT_EQ(http_get(port, "/").status, 404);
}

TEST_F(ServerFixture, AnswersOnlyWhatIsAddressedToItWithGetOrHead)
{
  const std::string p = std::to_string(port);
  struct Case
  {
    std::string request;
    int status;
    std::string body;
  } cases[] = {
    {"GET / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 200, "<html>web ui</html>"},
    {"GET / HTTP/1.1\r\nHost: localhost:" + p + "\r\n\r\n", 200, "<html>web ui</html>"},
    {"GET / HTTP/1.1\r\nHost: LocalHost:" + p + "\r\n\r\n", 200, "<html>web ui</html>"},
    // a page elsewhere whose name was made to resolve here (DNS rebinding) names itself
    {"GET / HTTP/1.1\r\nHost: evil.example:" + p + "\r\n\r\n", 403, "Forbidden\n"},
    {"GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403, "Forbidden\n"},
    {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403, "Forbidden\n"},
    {"GET / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "0\r\n\r\n", 403, "Forbidden\n"},
    {"GET / HTTP/1.1\r\nHost: 127.0.0.1:" + p + ".evil.example\r\n\r\n", 403, "Forbidden\n"},
    {"GET / HTTP/1.0\r\n\r\n", 403, "Forbidden\n"},
    {"POST / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nContent-Length: 0\r\n\r\n", 405, "Method Not Allowed\n"},
    {"PUT /launcher-status HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nContent-Length: 0\r\n\r\n", 405, "Method Not Allowed\n"},
    {"DELETE / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 405, "Method Not Allowed\n"},
    {"OPTIONS / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 405, "Method Not Allowed\n"},
    // HEAD: the headers of the answer, no body
    {"HEAD / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 200, ""},
    {"HEAD /launcher-status HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 200, ""},
    {"HEAD /missing HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 404, ""},
  };
  for (const Case &c : cases)
  {
    const HttpAnswer a = http_exchange(port, c.request);
    const std::string line = c.request.substr(0, c.request.find('\r'));
    EXPECT_EQ(a.status, c.status) << line;
    EXPECT_EQ(a.body, c.body) << line;
    if (c.status == 405)
    {
      EXPECT_NE(a.headers.find("Allow: GET, HEAD"), std::string::npos) << line;
    }
  }
  // The table checks only that HEAD has no body; its length header is checked here.
  const HttpAnswer head = http_exchange(port, "HEAD / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n");
  EXPECT_NE(head.headers.find("Content-Length: 19"), std::string::npos) << "the length of the body GET would send";
}

TEST_F(ServerFixture, WebsocketsOnlyFromItsOwnPages)
{
  FakeProject fp;
  const KydDownloadStats st = sample_stats();
  // The peer's address marks the download's data: finding it in a frame means a snapshot was sent.
  fp.set(4, &st, {make_peer("10.1.2.3", 6881)});
  project = &fp;
  const std::string p = std::to_string(port);
  // A missing origin is accepted, but one that is given must match in scheme, host and port. The
  // text "null" counts as given, and is refused.
  struct Case
  {
    std::string origin; // empty: no Origin line
    bool accepted;
  } cases[] = {
    {"", true},
    {"http://127.0.0.1:" + p, true},
    {"http://localhost:" + p, true},
    {"http://evil.example", false},
    {"http://evil.example:" + p, false},
    {"https://127.0.0.1:" + p, false},
    {"http://127.0.0.1:" + p + "0", false},
    {"http://127.0.0.1", false},
    {"null", false},
  };
  for (const Case &c : cases)
  {
    WebSocketClient ws;
    // The extra header is pasted in as a whole line, so it brings its own line end.
    const bool opened = ws.open(port, "/status", c.origin.empty() ? "" : "Origin: " + c.origin + "\r\n");
    EXPECT_EQ(opened, c.accepted) << c.origin;
    if (!c.accepted)
    {
      EXPECT_EQ(ws.status, 403) << c.origin;
      // nothing of the download reaches the page, whatever it sends
      ws.sendText("snapshot");
      // The connection may be closed already, so the result of the send is not checked and a frame
      // without payload is fine; only the peer's address would fail the test.
      const WebSocketClient::Frame f = ws.readFrame(1000);
      EXPECT_EQ(f.payload.find("10.1.2.3"), std::string::npos) << c.origin;
      continue;
    }
    ASSERT_TRUE(ws.sendText("snapshot"));
    EXPECT_NE(ws.readFrame().payload.find("10.1.2.3:6881"), std::string::npos) << c.origin;
  }
  // a foreign Host is refused before the origin counts
  WebSocketClient rebound;
  const int fd = connect_to("127.0.0.1", port);
  ASSERT_GE(fd, 0);
  // Written by hand to carry a foreign Host. It has no Origin line, which alone would be accepted,
  // so the 403 can come only from the Host.
  const std::string req = "GET /status HTTP/1.1\r\nHost: evil.example:" + p +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n\r\n";
  ASSERT_EQ(write(fd, req.data(), req.size()), ssize_t(req.size()));
  std::string got;
  read_some(fd, got, 5000);
  close(fd);
  // The first 12 characters are the version and the status code; a shorter or empty answer
  // compares unequal.
  EXPECT_EQ(got.compare(0, 12, "HTTP/1.1 403"), 0) << got;
  // The project ends with this function, but the server stops only in TearDown, so the pointer is
  // taken back first.
  project = nullptr;
}

TEST_F(ServerFixture, HeldConnectionsCannotStarveThePage)
{
  FakeProject fp;
  project = &fp;
  // what any page the user visits could hold open: idle connections and websockets
  std::vector<int> idle;
  // These connections send nothing, so the server cannot tell them from slow clients until the
  // idle time has passed.
  for (int i = 0; i < 100; i++)
  {
    const int fd = connect_to("127.0.0.1", port);
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  // Keeps the clients open until the vector is cleared; being held by pointer, they stay in place
  // as it grows.
  std::vector<std::unique_ptr<WebSocketClient>> sockets;
  for (int i = 0; i < 50; i++)
  {
    sockets.push_back(std::make_unique<WebSocketClient>());
    ASSERT_TRUE(sockets.back()->open(port, "/status")) << i;
  }
  // each of them holds a worker, and there are workers left: the page comes at once (the
  // bound here is only against hanging: with the old 8 workers it took 30 s and more)
  const auto t0 = std::chrono::steady_clock::now();
  const HttpAnswer a = http_get(port, "/");
  EXPECT_EQ(a.status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  // websockets beyond the limit are refused; the held ones still answer
  while (int(sockets.size()) < LocalHttpServer::MAX_WEBSOCKETS)
  {
    // Tops up the 50 sockets from above to exactly the limit, so the next one is the first too
    // many.
    sockets.push_back(std::make_unique<WebSocketClient>());
    ASSERT_TRUE(sockets.back()->open(port, "/status")) << sockets.size();
  }
  WebSocketClient extra;
  EXPECT_FALSE(extra.open(port, "/status"));
  // The refusal is an HTTP answer to the handshake, not a websocket that opens and then closes.
  EXPECT_EQ(extra.status, 503);
  ASSERT_TRUE(sockets.front()->sendText("snapshot"));
  // The oldest socket still gets a text frame, so reaching the limit did not cost an earlier
  // client its place.
  EXPECT_EQ(sockets.front()->readFrame().opcode, 1);
  // idle connections are closed by the server
  for (int fd : idle)
  {
    pollfd pf{fd, POLLIN, 0};
    // The time allowed is the idle time plus 5 seconds for each connection. They were opened
    // together, so the first wait takes up most of the time and the others follow quickly.
    ASSERT_EQ(poll(&pf, 1, LocalHttpServer::IDLE_MS + 5000), 1) << "closed within the idle time";
    char b;
    // 0 is an orderly end and -1 a reset; a positive count would mean that the server sent
    // something unasked.
    EXPECT_LE(read(fd, &b, 1), 0);
    close(fd);
  }
  sockets.clear();
  project = nullptr;
}

TEST_F(ServerFixture, ListensOn127001Only)
{
  EXPECT_EQ(http_get(port, "/", "127.0.0.2").status, 0); // another loopback address is refused
  // Shows that the server was up, so the failure above is due to the address.
  EXPECT_EQ(http_get(port, "/").status, 200);
}

TEST_F(ServerFixture, WebsocketOnAnyPathAnswersEachMessage)
{
  FakeProject p;
  const KydDownloadStats s = sample_stats();
  p.set(4, &s, {make_peer("127.0.0.1", 6881)});
  project = &p;
  for (const char *path : {"/", "/status", "/any/where?x=1"})
  {
    WebSocketClient ws;
    ASSERT_TRUE(ws.open(port, path)) << path;
    // Several messages on one socket show that an answer does not close it.
    for (int i = 0; i < 3; i++)
    {
      ASSERT_TRUE(ws.sendText("snapshot"));
      const WebSocketClient::Frame f = ws.readFrame();
      ASSERT_EQ(f.opcode, 1) << path; // text
      KyParserVal o = parse_object(f.payload);
      EXPECT_EQ(text_of(o["state"]), "Downloading");
      EXPECT_EQ(o["total_peers"].getInt(), 1);
      EXPECT_EQ(top_keys(object_of(f.payload)).front(), "active_time");
    }
  }
  // While the project checks its files, each answer holds the state alone.
  p.set(1, &s);
  WebSocketClient ws;
  ASSERT_TRUE(ws.open(port, "/ws"));
  ASSERT_TRUE(ws.sendText("whatever"));
  // The message was "whatever": its text does not matter, any message asks for a snapshot.
  EXPECT_EQ(ws.readFrame().payload, "[{\"state\":\"Checking\"}]");
  project = nullptr;
}

TEST_F(ServerFixture, WebsocketClosedWithoutWorkerOrProject)
{
  hasWorker = false;
  {
    WebSocketClient ws;
    ASSERT_TRUE(ws.open(port, "/"));
    ASSERT_TRUE(ws.sendText("snapshot"));
    const WebSocketClient::Frame f = ws.readFrame();
    // closed with "try again later" (1013): the page tells it from a launcher that has gone
    EXPECT_EQ(f.opcode, 8);
    // A close frame's payload begins with its code, high byte first: 0x03f5 is 3 * 256 + 245 =
    // 1013.
    EXPECT_EQ(f.payload.substr(0, 2), std::string("\x03\xf5", 2)) << f.payload;
  }
  EXPECT_EQ(count_logged("StatWebServer::onWebsocketGetsData: no downloader project! Closing web socket"), 1);
  // Now there is a worker but the project is still null: the close code is the same, but the log
  // line is another. A new socket is needed, as the first was closed.
  hasWorker = true;
  {
    WebSocketClient ws;
    ASSERT_TRUE(ws.open(port, "/"));
    ASSERT_TRUE(ws.sendText("snapshot"));
    const WebSocketClient::Frame f = ws.readFrame();
    EXPECT_EQ(f.opcode, 8);
    EXPECT_EQ(f.payload.substr(0, 2), std::string("\x03\xf5", 2)) << f.payload;
  }
  EXPECT_EQ(count_logged("StatWebServer: Couldn't get project info. Closing web socket"), 1);
  // Once a run has made its project, a new socket gets snapshots.
  FakeProject p;
  project = &p;
  WebSocketClient ws;
  ASSERT_TRUE(ws.open(port, "/"));
  ASSERT_TRUE(ws.sendText("snapshot"));
  // Nothing was set on this project, so its state is still 0.
  EXPECT_EQ(text_of(parse_object(ws.readFrame().payload)["state"]), "Idle");
  project = nullptr;
}

// Does not use the fixture, as starting and stopping are themselves under test.
TEST(StatWebServerStart, StartsOnceAndWarnsWithoutFiles)
{
  start_log_capture();
  // Both functions are null, so the server has to run without a file manager.
  StatWebServer::setSources(StatWebServerSources());
  StatWebServer::start(0);
  EXPECT_EQ(count_logged("StatWebServer warning: file_manager was not provided"), 1);
  const int first = StatWebServer::port();
  StatWebServer::start(0); // started already: nothing happens
  EXPECT_EQ(StatWebServer::port(), first);
  // Still one warning in all, so the second start did not get as far as looking at the sources.
  EXPECT_EQ(count_logged("StatWebServer warning"), 1);
  // Without a loader the root is answered as a page not found, and the server keeps running.
  EXPECT_EQ(http_get(first, "/").status, 404);
  StatWebServer::stop();
  // A second stop finds nothing to do and must not fail.
  StatWebServer::stop();
  EXPECT_FALSE(StatWebServer::isRunning());

  // A port that cannot be had: started, without a server, and stop has nothing to stop.
  const int blocker = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and the system picks a free one at bind; getsockname then tells
  // which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
  // The socket listens on that port, so the server cannot take the same address and port.
  ASSERT_EQ(listen(blocker, 1), 0);
  socklen_t len = sizeof(a);
  getsockname(blocker, reinterpret_cast<sockaddr *>(&a), &len);
  // The port in the address is in network byte order, while start takes a plain number.
  StatWebServer::start(ntohs(a.sin_port));
  EXPECT_TRUE(StatWebServer::isStarted());
  EXPECT_FALSE(StatWebServer::isRunning());
  StatWebServer::stop();
  // Stop clears the mark even though there was no server, so a later start can try again.
  EXPECT_FALSE(StatWebServer::isStarted());
  close(blocker);
  set_log_filter_hook(nullptr);
}
} // namespace
