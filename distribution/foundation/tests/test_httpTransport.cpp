// One transfer against a local HTTPS server: what goes on the wire, how replies and failures
// are reported, certificate checks compared with the curl command, and host lookups.
#include <KyHttpTestEnv.h>
#include <KyLogCapture.h>

#include <foundation/KyHttpBody.h>
#include <foundation/KyHttpTransport.h>
#include <foundation/KySystem.h>
#include <foundation/KyUrl.h>

#include "internal/KyAresBoundary.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

using KyHttp::Bytes;
using KyHttp::HttpReq;
using KyHttp::Manager;
using KyHttp::StringMap;
using testhttp::Reply;
using testhttp::Request;
using testhttp::Server;

namespace
{
class HttpTransport : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(env().ready()) << env().error();
    ASSERT_TRUE(server.start({env().localhost.combined, "", 32})) << server.error();
    Reply echo;
    echo.body = "hello";
    echo.headers = {{"Content-Type", "text/plain"}};
    server.setReply("/echo", echo);
  }
  static KyHttpTestEnv &env() { return KyHttpTestEnv::get(); }

  // Runs a request on this thread and returns its recorded callbacks.
  static void runReq(HttpReq &req) { req.run(); }

  Request onlyRequest()
  {
    EXPECT_TRUE(server.waitForRequests(1, 5000));
    const std::vector<Request> all = server.requests();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Request() : all.back();
  }

  KyLogCapture log;
  Server server;
};

void expectCommonHeaders(const Request &r)
{
  EXPECT_EQ(r.header("User-Agent"), "kyvane2 lib");
  EXPECT_EQ(r.headerCount("User-Agent"), 1u);
  EXPECT_EQ(r.header("X-Client-Id"), KySys::getDeviceId());
  EXPECT_EQ(r.headerCount("X-Client-Id"), 1u);
}

struct ParsedPart
{
  std::string name, filename, contentType, data;
};

// The body as python's email parser reads it back.
std::vector<ParsedPart> parseMultipart(const std::string &contentType, const std::string &body, const KyTempDir &dir)
{
  const std::string file =
    dir.write("multipart.eml", "Content-Type: " + contentType + "\r\nMIME-Version: 1.0\r\n\r\n" + body);
  const char *script = "import sys, email\n"
                       "from email import policy\n"
                       "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.HTTP)\n"
                       "assert m.is_multipart(), 'not multipart'\n"
                       "for p in m.iter_parts():\n"
                       "  cd = p.get('Content-Disposition')\n"
                       "  assert cd.split(';')[0].strip() == 'form-data', cd\n"
                       "  print(p.get_param('name', header='content-disposition') or '', "
                       "p.get_param('filename', header='content-disposition') or '', "
                       "p.get('Content-Type', ''), p.get_payload(decode=True).hex(), sep='\\t')\n"
                       "assert not m.defects, m.defects\n";
  std::string out;
  const int rc = testhttp::runProgram({"python3", "-c", script, file}, &out);
  EXPECT_EQ(rc, 0) << out;
  std::vector<ParsedPart> parts;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
  {
    std::vector<std::string> cells;
    std::stringstream cs(line);
    std::string c;
    while (std::getline(cs, c, '\t'))
      cells.push_back(c);
    cells.resize(4);
    std::string data;
    for (size_t i = 0; i + 1 < cells[3].size(); i += 2)
      data += char(std::stoi(cells[3].substr(i, 2), nullptr, 16));
    parts.push_back({cells[0], cells[1], cells[2], data});
  }
  return parts;
}
} // namespace

TEST_F(HttpTransport, GetSendsFormAsQueryWithClientHeaders)
{
  RecordingCb cb;
  HttpReq req(server.url("/echo"), StringMap{{"b", "2 3"}, {"a", "x&y=z"}, {"k&=", "v"}}, KyHttp::GET, 5, 20, &cb);
  req.run();
  EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"start", "headers", "data", "finished"}));
  EXPECT_EQ(cb.body, "hello");
  EXPECT_EQ(cb.startUrl, server.url("/echo"));
  const Request r = onlyRequest();
  EXPECT_EQ(r.line(), "GET /echo?a=x%26y%3dz&b=2+3&k&==v HTTP/1.1") << "keys go out as they are";
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(r.headerCount("Content-Type"), 0u);
  EXPECT_EQ(r.header("Host"), "localhost:" + std::to_string(server.port()));
  EXPECT_TRUE(r.tls);
  expectCommonHeaders(r);
  EXPECT_TRUE(req.fields.empty());
  // the reply's own header lines reach onHeaders
  EXPECT_EQ(cb.headers["Content-Type"], "text/plain");
  EXPECT_EQ(cb.headers.count("HTTP/1.1 200 OK"), 1u);
}

TEST_F(HttpTransport, PostFormBodyAndContentType)
{
  struct Case
  {
    StringMap fields;
    StringMap headers;
    std::string body;
  } cases[] = {
    {{{"b", "2 3"}, {"a", "x"}}, {}, "a=x&b=2+3"},
    {{{"name", "caf\xc3\xa9 ~%"}}, {}, "name=caf%c3%a9+%7e%25"},
    {{}, {}, ""}, // an empty POST still says what it is
    // a caller's content type never doubles ours
    {{{"a", "1"}}, {{"content-type", "text/plain"}, {"X-Extra", "yes"}}, "a=1"},
  };
  for (const Case &c : cases)
  {
    server.clearRequests();
    RecordingCb cb;
    HttpReq req(server.url("/echo"), c.fields, c.headers, KyHttp::POST, 5, 20, &cb);
    req.run();
    EXPECT_EQ(cb.body, "hello");
    const Request r = onlyRequest();
    EXPECT_EQ(r.line(), "POST /echo HTTP/1.1");
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(r.headerCount("Content-Type"), 1u);
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    if (c.headers.count("X-Extra"))
    {
      EXPECT_EQ(r.header("X-Extra"), "yes");
    }
    expectCommonHeaders(r);
  }
}

TEST_F(HttpTransport, BinaryPostKeepsCallersContentType)
{
  const std::string bytes("\x00\x01\xff binary", 10);
  for (bool own : {false, true})
  {
    server.clearRequests();
    RecordingCb cb;
    StringMap headers;
    if (own)
      headers["CONTENT-TYPE"] = "image/png";
    HttpReq req(server.url("/echo"), toBytes(bytes), headers, 5, 20, &cb);
    req.run();
    const Request r = onlyRequest();
    EXPECT_EQ(r.body, bytes);
    EXPECT_EQ(r.headerCount("Content-Type"), 1u);
    EXPECT_EQ(r.header("Content-Type"), own ? "image/png" : "application/octet-stream");
  }
}

TEST_F(HttpTransport, MultipartReadsBackWithPythonsParser)
{
  KyTempDir dir;
  std::string binary;
  for (int i = 0; i < 256; i++)
    binary += char(i);
  binary += "\r\n--not-the-boundary\r\n";
  KyHttp::PartMap parts;
  parts["comment"] = {"", toBytes("plain text")};
  parts["upload"] = {"report.bin", toBytes(binary)};
  parts["empty"] = {"", {}};
  parts["quo\"te\r\nX-Evil: 1"] = {"na\"me.txt", toBytes("q")};
  StringMap headers{{"Content-Type", "text/plain"}, {"X-Client-Id", "caller"}};
  RecordingCb cb;
  HttpReq req(server.url("/echo"), parts, headers, 5, 20, &cb);
  req.run();
  EXPECT_EQ(cb.body, "hello");
  const Request r = onlyRequest();
  EXPECT_EQ(r.line(), "POST /echo HTTP/1.1");
  // the caller's content type gives way to the boundary; its client id goes beside ours
  ASSERT_EQ(r.headerCount("Content-Type"), 1u);
  const std::string type = r.header("Content-Type");
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
  const std::string boundary = type.substr(30);
  EXPECT_EQ(boundary.size(), 24u);
  EXPECT_EQ(boundary.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(r.headerCount("X-Client-Id"), 2u);
  EXPECT_EQ(r.header("User-Agent"), "kyvane2 lib");
  EXPECT_TRUE(req.parts.empty());

  const std::vector<ParsedPart> got = parseMultipart(type, r.body, dir);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].name, "comment");
  EXPECT_EQ(got[0].data, "plain text");
  EXPECT_EQ(got[1].name, "empty");
  EXPECT_EQ(got[1].data, "");
  EXPECT_EQ(got[2].name, "quo%22te%0D%0AX-Evil: 1");
  EXPECT_EQ(got[2].filename, "na%22me.txt");
  EXPECT_EQ(got[3].name, "upload");
  EXPECT_EQ(got[3].filename, "report.bin");
  EXPECT_EQ(got[3].contentType, "application/octet-stream");
  EXPECT_EQ(got[3].data, binary);
}

TEST_F(HttpTransport, LargeBodiesAndEncodedPaths)
{
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); i++)
    big[i] = char(i * 131 + i / 7);
  server.setReply("/a b/c", Reply{});
  RecordingCb cb;
  HttpReq req(server.url("/a%20b/c"), toBytes(big), 5, 20, &cb);
  req.run();
  const Request r = onlyRequest();
  EXPECT_EQ(r.line(), "POST /a b/c HTTP/1.1"); // the server decodes the path
  EXPECT_EQ(r.header("Expect"), "100-continue");
  EXPECT_EQ(r.body.size(), big.size());
  EXPECT_TRUE(r.body == big);
  EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"start", "headers", "data", "finished"}));
}

TEST_F(HttpTransport, ClientIdLineEqualToOursCollapses)
{
  RecordingCb cb;
  const std::string id = KySys::getDeviceId();
  HttpReq same(server.url("/echo"), StringMap{}, StringMap{{"X-Client-Id", id}}, KyHttp::GET, 5, 20, &cb);
  same.run();
  EXPECT_EQ(onlyRequest().headerCount("X-Client-Id"), 1u);
  EXPECT_EQ(same.headers.size(), 1u); // request headers stay after the transfer
}

TEST_F(HttpTransport, LineBreaksCannotAddHeaderLines)
{
  struct Case
  {
    const char *what;
    StringMap headers;
    std::string url;
    int code;
  } cases[] = {
    {"value", {{"X-Token", "abc\r\nX-Evil: 1"}}, "", 43}, {"bare LF in a value", {{"X-Token", "abc\nX-Evil: 1"}}, "", 43},
    {"bare CR in a value", {{"X-Token", "abc\rX-Evil: 1"}}, "", 43}, {"name", {{"X-Evil: 1\r\nX-Token", "abc"}}, "", 43},
    {"NUL cuts a value short", {{"X-Token", std::string("abc\0X", 5)}}, "", 43},
    {"URL", {}, "/echo\r\nX-Evil: 1", 3}, // libcurl refuses it itself
  };
  for (const Case &c : cases)
  {
    server.clearRequests();
    RecordingCb cb;
    HttpReq req(server.url("/echo") + c.url, StringMap{}, c.headers, KyHttp::GET, 5, 20, &cb);
    req.run();
    EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"start", "error", "finished"})) << c.what;
    EXPECT_EQ(cb.code, c.code) << c.what;
    EXPECT_EQ(server.requestCount(), 0u) << c.what;
    for (const Request &r : server.requests())
      EXPECT_EQ(r.headerCount("X-Evil"), 0u) << c.what;
  }
  // nor through the user-agent suffix, which keeps its old value
  Manager::instance().setUserAgentSuffix("Launcher 1.2");
  Manager::instance().setUserAgentSuffix("Launcher\r\nX-Evil: 1");
  EXPECT_EQ(Manager::instance().getUserAgentSuffix(), "Launcher 1.2");
  Manager::instance().setUserAgentSuffix("");
  EXPECT_TRUE(log.has("Refused a user-agent suffix with a line break or NUL byte"));
  for (const std::string &l : log.lines())
    EXPECT_EQ(l.find("abc"), std::string::npos) << l; // the refused value is not logged
}

TEST_F(HttpTransport, HeadSendsNoBody)
{
  RecordingCb cb;
  HttpReq req(server.url("/echo"), StringMap{{"a", "1"}}, KyHttp::HEAD, 5, 20, &cb);
  req.run();
  const Request r = onlyRequest();
  EXPECT_EQ(r.line(), "HEAD /echo HTTP/1.1");
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"start", "headers", "data", "finished"}));
  EXPECT_EQ(cb.body, "");
}

TEST_F(HttpTransport, StatusOtherThan200IsError22)
{
  for (int status : {204, 304, 403, 404, 500, 503})
  {
    Reply reply;
    reply.status = status;
    reply.body = status == 204 || status == 304 ? "" : "{\"status\":\"ERROR\"}";
    server.setReply("/status", reply);
    RecordingCb cb;
    HttpReq req(server.url("/status"), KyHttp::GET, 5, 20, &cb);
    req.run();
    EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"start", "error", "finished"})) << status;
    EXPECT_EQ(cb.code, 22) << status;
  }
}

TEST_F(HttpTransport, RepliesWithoutCallbackAreOnlyLogged)
{
  HttpReq req(server.url("/echo"), KyHttp::GET, 5, 20, nullptr);
  req.run();
  EXPECT_EQ(toText(req.replyBody), "hello");
  EXPECT_TRUE(log.has("Sending GET request to " + server.url("/echo")));
}

TEST_F(HttpTransport, OnStartFalseSkipsTransferAndOnHeadersFalseSuppressesData)
{
  RecordingCb skip;
  skip.acceptStart = false;
  HttpReq a(server.url("/echo"), KyHttp::GET, 5, 20, &skip);
  a.run();
  EXPECT_EQ(skip.eventList(), (std::vector<std::string>{"start", "finished"}));
  EXPECT_EQ(server.requestCount(), 0u);

  RecordingCb refuse;
  refuse.acceptHeaders = false;
  HttpReq b(server.url("/echo"), KyHttp::GET, 5, 20, &refuse);
  b.run();
  EXPECT_EQ(refuse.eventList(), (std::vector<std::string>{"start", "headers", "finished"}));
}

TEST_F(HttpTransport, CertificateFailuresMatchTheCurlCommand)
{
  struct Case
  {
    const char *what;
    const testhttp::CertFiles *cert;
    const char *host;
    int expected; // libcurl 7.88 gives 60 for every failed certificate check
  } cases[] = {
    {"trusted", &env().localhost, "localhost", 0},
    {"untrusted CA", &env().untrusted, "localhost", 60},
    {"wrong host", &env().wrongHost, "localhost", 60},
    {"expired", &env().expired, "localhost", 60},
    {"IP address", &env().ipOnly, "127.0.0.1", 0},
    {"name for an IP certificate", &env().ipOnly, "localhost", 60},
  };
  for (const Case &c : cases)
  {
    Server tls;
    ASSERT_TRUE(tls.start({c.cert->combined, "", 8})) << tls.error();
    tls.setReply("/x", Reply{});
    const std::string url = tls.url("/x", c.host);
    const int curlCode = testhttp::curlExitCode(url, env().ca.caFile());
    RecordingCb cb;
    HttpReq req(url, KyHttp::GET, 5, 20, &cb);
    req.run();
    EXPECT_EQ(curlCode, c.expected) << c.what;
    EXPECT_EQ(cb.code, curlCode) << c.what;
    EXPECT_EQ(cb.eventList().back(), "finished");
  }
}

TEST_F(HttpTransport, HostsWithoutCaFileUseTheSystemBundle)
{
  // 127.0.0.2 is loopback too, but has no CA file registered: our test CA is unknown there
  Server tls;
  ASSERT_TRUE(tls.start({env().ipOnly.combined, "", 8}));
  Manager::instance().setCaFile("127.0.0.1", "");
  RecordingCb cb;
  HttpReq req(tls.url("/x", "127.0.0.1"), KyHttp::GET, 5, 20, &cb);
  req.run();
  Manager::instance().setCaFile("127.0.0.1", env().ca.caFile());
  EXPECT_EQ(cb.code, 60);
}

TEST_F(HttpTransport, TransferFailuresGiveLibcurlCodes)
{
  Server plain;
  ASSERT_TRUE(plain.start());
  const uint16_t closed = plain.port();
  plain.stop(); // nothing listens there now

  Reply big;
  big.bigHeaderBytes = 400 * 1024;
  server.setReply("/bigheader", big);
  Reply shortBody;
  shortBody.body = "only part";
  shortBody.announcedLength = 1000;
  server.setReply("/short", shortBody);
  Reply boasting = shortBody;
  boasting.announcedLength = int64_t(1) << 50; // a petabyte promised: no room is made for it
  server.setReply("/boasting", boasting);
  Reply redirectPlain;
  redirectPlain.status = 302;
  redirectPlain.location = "http://127.0.0.1:" + std::to_string(closed) + "/x";
  server.setReply("/toplain", redirectPlain);
  Reply redirectFile;
  redirectFile.status = 302;
  redirectFile.location = "file:///etc/passwd";
  server.setReply("/tofile", redirectFile);
  const std::string oneSlash = "https:/localhost:" + std::to_string(server.port()) + "/toplain";

  struct Case
  {
    const char *what;
    std::string url;
    int code;
  } cases[] = {
    {"refused port", "https://127.0.0.1:" + std::to_string(closed) + "/x", 7},
    {"malformed URL", "https://localhost:99999999/x", 3},
    {"unclosed bracket", "https://[127.0.0.1/x", 3},
    {"empty URL", "", 3},
    {"not a web scheme", "file:///etc/passwd", 1},
    {"oversized header", server.url("/bigheader"), 0},
    {"body stops early", server.url("/short"), 18},
    // a length over the reply cap ends the transfer before any of the body is kept
    {"huge announced length", server.url("/boasting"), KyHttp::codeReplyTooLarge},
    {"redirect to plain http", server.url("/toplain"), 1},
    // libcurl reads one slash as https too: the redirect rule must see the same scheme
    {"redirect to plain http, one slash", oneSlash, 1},
    {"redirect to plain http, upper case", "HTTPS://localhost:" + std::to_string(server.port()) + "/toplain", 1},
    {"redirect to a file", server.url("/tofile"), 1},
  };
  // our URL helper reads the one-slash form differently: its CA file goes under what it finds
  Manager::instance().setCaFile(KyUrl::getHost(oneSlash), env().ca.caFile());
  for (const Case &c : cases)
  {
    RecordingCb cb;
    HttpReq req(c.url, KyHttp::GET, 5, 20, &cb);
    req.run();
    int expected = c.code;
    if (expected == 0) // what libcurl gives for this one is checked against the curl command
    {
      expected = testhttp::curlExitCode(c.url, env().ca.caFile());
      EXPECT_NE(expected, 0) << c.what;
    }
    EXPECT_EQ(cb.code, expected) << c.what;
    EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"start", "error", "finished"})) << c.what;
  }
  Manager::instance().setCaFile(KyUrl::getHost(oneSlash), "");
  bool logged = false;
  for (const std::string &l : log.lines())
    logged |= l == "Couldn't send request to https://127.0.0.1:" + std::to_string(closed) +
                     "/x (IP: empty string). Error code 7 (Couldn't connect to server)";
  EXPECT_TRUE(logged);
  if (!logged)
    for (const std::string &l : log.lines())
      if (l.find("Couldn't send") != std::string::npos)
        ADD_FAILURE() << l;
}

TEST_F(HttpTransport, RedirectsWithinHttpsAreFollowed)
{
  Reply moved;
  moved.status = 302;
  moved.location = "/echo";
  moved.headers = {{"X-Stage", "first"}};
  server.setReply("/moved", moved);
  RecordingCb cb;
  HttpReq req(server.url("/moved"), KyHttp::GET, 5, 20, &cb);
  req.run();
  EXPECT_EQ(cb.body, "hello");
  EXPECT_EQ(server.requestCount(), 2u);
  // the last reply's values win; the first reply's own lines stay
  EXPECT_EQ(cb.headers["Content-Type"], "text/plain");
  EXPECT_EQ(cb.headers["X-Stage"], "first");
}

TEST_F(HttpTransport, TimeLimitsEndStalledTransfers)
{
  Reply slow;
  slow.delayMs = 10000;
  server.setReply("/slow", slow);
  Reply trickle;
  trickle.body = std::string(400, 't');
  trickle.trickleBytes = 8;
  trickle.trickleMs = 400; // 20 bytes per second, below the 64 that must flow
  server.setReply("/trickle", trickle);

  const auto t0 = std::chrono::steady_clock::now();
  RecordingCb total;
  HttpReq a(server.url("/slow"), KyHttp::GET, 5, 1, &total);
  a.run();
  EXPECT_EQ(total.code, 28);

  RecordingCb lowSpeed;
  HttpReq b(server.url("/trickle"), StringMap{}, KyHttp::GET, 5, 0, 1, &lowSpeed);
  b.run();
  EXPECT_EQ(lowSpeed.code, 28);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, std::chrono::seconds(8));
}

TEST_F(HttpTransport, ADefaultTotalLimitEndsATrickleThatPassesTheStallRule)
{
  // 200 bytes per second: above the stall rate, so only a total limit ends it
  Reply trickle;
  trickle.body = std::string(1000, 't');
  trickle.trickleBytes = 20;
  trickle.trickleMs = 100;
  server.setReply("/trickle", trickle);
  Manager &m = Manager::instance();
  ASSERT_EQ(m.totalTimeout, KyHttp::defaultTotalTimeout);
  m.totalTimeout = 2;
  Bytes out;
  uint32_t code = 0;
  EXPECT_FALSE(m.getSync(server.url("/trickle"), out, code));
  EXPECT_EQ(code, uint32_t(KyHttp::codeTimedOut));
  EXPECT_TRUE(out.empty());
  // a file download asks for no total limit: the same trickle comes in whole
  RecordingCb file;
  KyHttp::HttpReqAsync *req = m.getFormTimed(server.url("/trickle"), {}, 0, KyHttp::noTimeLimit, &file);
  m.totalTimeout = KyHttp::defaultTotalTimeout;
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->totalTimeout, KyHttp::noTimeLimit);
  ASSERT_TRUE(file.waitFinished(30000));
  EXPECT_EQ(file.code, 0);
  EXPECT_EQ(file.body, trickle.body);
}

long peakRssKb()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST_F(HttpTransport, AReplyOverTheCapEndsAndFreesItsMemory)
{
  Reply flood;
  flood.generatedSize = 512ull << 20; // far more than the cap, sent as fast as loopback goes
  flood.noLength = true;              // no length to refuse up front: the bytes themselves count
  server.setReply("/flood", flood);
  Reply exact;
  exact.body = std::string(4096, 'e');
  exact.noLength = true;
  server.setReply("/exact", exact);
  Manager &m = Manager::instance();
  m.maxReplyBody = 4096;
  const long before = peakRssKb();
  struct Case
  {
    const char *path;
    int32_t code;
    size_t bytes;
  } cases[] = {
    {"/flood", KyHttp::codeReplyTooLarge, 0},
    {"/exact", 0, 4096}, // a body of exactly the cap is taken
    {"/echo", 0, 5},
  };
  for (const Case &c : cases)
  {
    RecordingCb cb;
    HttpReq req(server.url(c.path), KyHttp::GET, 5, 60, &cb);
    req.run();
    EXPECT_EQ(cb.code, c.code) << c.path;
    EXPECT_EQ(cb.body.size(), c.bytes) << c.path;
    if (c.code)
    {
      EXPECT_TRUE(req.replyBody.empty()) << c.path;
      EXPECT_EQ(req.replyBody.capacity(), 0u) << c.path << ": the memory is freed at once";
    }
  }
  // a request's own cap wins over the manager's
  RecordingCb own;
  HttpReq wide(server.url("/exact"), KyHttp::GET, 5, 60, &own);
  wide.maxReplyBytes = 4095;
  wide.run();
  EXPECT_EQ(own.code, KyHttp::codeReplyTooLarge);
  m.maxReplyBody = KyHttp::defaultMaxReplyBody;
  EXPECT_LT(peakRssKb() - before, 128 * 1024) << "the flood was not kept";
  bool logged = false;
  for (const std::string &l : log.lines())
    logged |= l == "Reply of " + server.url("/flood") + " is larger than 4096 bytes: refused";
  EXPECT_TRUE(logged);
}

TEST_F(HttpTransport, RequestsWithCredentialsFollowNoRedirectToAnotherOrigin)
{
  Server otherPort, otherHost;
  ASSERT_TRUE(otherPort.start({env().localhost.combined, "", 8})) << otherPort.error();
  ASSERT_TRUE(otherHost.start({env().ipOnly.combined, "", 8})) << otherHost.error();
  Reply landed;
  landed.body = "landed";
  for (Server *s : {&server, &otherPort, &otherHost})
    s->setReply("/land", landed);
  const std::string samePort = std::to_string(server.port());
  const struct
  {
    const char *what;
    std::string location;
    Server *target;
  } places[] = {
    {"same origin, relative", "/land", &server},
    {"same origin, host in upper case", "https://LOCALHOST:" + samePort + "/land", &server},
    {"another port", otherPort.url("/land"), &otherPort},
    {"another host", otherHost.url("/land", "127.0.0.1"), &otherHost},
  };
  enum Kind
  {
    none,
    passwordField,
    tokenInQuery,
    authorizationHeader,
    markedBody
  };
  const Kind kinds[] = {none, passwordField, tokenInQuery, authorizationHeader, markedBody};
  for (int status : {302, 307})
    for (const auto &p : places)
      for (Kind k : kinds)
      {
        Reply moved;
        moved.status = status;
        moved.location = p.location;
        server.setReply("/login", moved);
        for (Server *s : {&server, &otherPort, &otherHost})
          s->clearRequests();
        RecordingCb cb;
        const std::string url = server.url(k == tokenInQuery ? "/login?user=a&token=t0k" : "/login");
        StringMap fields{{"user", "alice"}};
        if (k == passwordField)
          fields["password"] = "pw-alice";
        HttpReq req(url, fields, KyHttp::POST, 5, 20, &cb);
        if (k == authorizationHeader)
          req.headers["Authorization"] = "Bearer abc";
        if (k == markedBody)
        {
          req.body = toBytes("{\"secret\":1}");
          req.carriesCredentials = true;
        }
        req.run();
        const bool refused = k != none && p.target != &server;
        const std::string what = std::string(p.what) + ", status " + std::to_string(status) + ", kind " + std::to_string(k);
        if (refused)
        {
          EXPECT_EQ(cb.code, KyHttp::codeRedirectRefused) << what;
          EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"start", "error", "finished"})) << what;
          EXPECT_EQ(p.target->requestCount(), 0u) << what << ": nothing reaches the other address";
        }
        else
        {
          EXPECT_EQ(cb.code, 0) << what;
          EXPECT_EQ(cb.body, "landed") << what;
          EXPECT_EQ(p.target->requestCount(), p.target == &server ? 2u : 1u) << what;
        }
      }
  bool logged = false;
  for (const std::string &l : log.lines())
    logged |= l.find("Refused the redirect of " + server.url("/login") + " to " + otherPort.url("/land") +
                     ": the request carries credentials") == 0;
  EXPECT_TRUE(logged);
  EXPECT_STREQ(KyHttp::resultText(KyHttp::codeRedirectRefused),
    "Redirect to another scheme, host or port refused: the request carries credentials");
}

TEST_F(HttpTransport, ProgressReportsPercentages)
{
  Reply sized;
  sized.generatedSize = 3 << 20;
  sized.trickleBytes = 256 << 10;
  sized.trickleMs = 20;
  server.setReply("/sized", sized);
  Reply unsized = sized;
  unsized.noLength = true;
  server.setReply("/unsized", unsized);

  RecordingCb a;
  HttpReq ra(server.url("/sized"), KyHttp::GET, 5, 20, &a);
  ra.run();
  ASSERT_EQ(a.body.size(), size_t(3 << 20));
  std::vector<int32_t> p = a.progressList();
  ASSERT_FALSE(p.empty());
  EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
  EXPECT_EQ(p.back(), 100);
  EXPECT_GE(p.front(), 0);

  RecordingCb b;
  HttpReq rb(server.url("/unsized"), KyHttp::GET, 5, 20, &b);
  rb.run();
  ASSERT_EQ(b.body.size(), size_t(3 << 20));
  for (int32_t v : b.progressList())
    EXPECT_EQ(v, 0);
}

TEST_F(HttpTransport, ClientCertificateTravelsInMemory)
{
  Server mutual;
  ASSERT_TRUE(mutual.start({env().localhost.combined, env().ca.caFile(), 8})) << mutual.error();
  mutual.setReply("/me", Reply{});
  const auto read = [](const std::string &p) { return toBytes(KyTempDir::read(p)); };
  struct Case
  {
    const char *what;
    const testhttp::CertFiles *cert;
    std::string password;
    bool accepted;
  } cases[] = {
    {"no certificate", nullptr, "", false},
    {"plain key", &env().client, "", true},
    {"encrypted key", &env().clientLocked, KyHttpTestEnv::clientKeyPassword, true},
    {"wrong pass phrase", &env().clientLocked, "wrong", false},
  };
  for (const Case &c : cases)
  {
    RecordingCb cb;
    HttpReq req(mutual.url("/me"), KyHttp::GET, 5, 20, &cb);
    if (c.cert)
    {
      req.clientCert = read(c.cert->cert);
      req.clientKey = read(c.cert->key);
      req.keyPassword = c.password;
    }
    req.run();
    if (c.accepted)
    {
      EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"start", "headers", "data", "finished"})) << c.what;
    }
    else
    {
      EXPECT_NE(cb.code, 0) << c.what;
    }
  }
  for (const Request &r : mutual.requests())
    EXPECT_TRUE(r.clientCert);
}

TEST_F(HttpTransport, JsonReplyLogHidesCredentials)
{
  // also when the server names another type, or none, for its JSON
  for (const char *type : {"application/json; charset=utf-8", "text/plain", "text/html", ""})
  {
    Reply json;
    if (*type)
      json.headers = {{"Content-Type", type}};
    json.body =
      "{\"status\":\"OK\",\"jwt\":\"eyJhbGciOi.payload.sig\",\"token\":\"abcdef123456\",\"login\":\"player@example.com\"}";
    server.setReply("/json", json);
    log.clear();
    HttpReq req(server.url("/json"), KyHttp::GET, 5, 20, nullptr);
    req.run();
    std::string all;
    for (const std::string &l : log.lines())
      all += l + "\n";
    EXPECT_NE(all.find("\"status\":\"OK\""), std::string::npos) << type << "\n" << all;
    for (const char *secret : {"eyJhbGciOi", "abcdef", "player@example.com"})
      EXPECT_EQ(all.find(secret), std::string::npos) << type << ": " << secret << "\n" << all;
  }
}

TEST_F(HttpTransport, LogLinesHideCredentialsInUrlsAndFormReplies)
{
  // the certificate table is keyed by the host, not by the user name: the request succeeds
  Reply form;
  form.body = "access_token=AT-0123456789&expires=3600&refresh_token=RT-9876543210";
  form.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  server.setReply("/form", form);
  std::string withUser = server.url("/form?user_password=PW-secret&stoken=ST-secret&page=2", "localhost");
  withUser.insert(withUser.find("://") + 3, "someone:US-secret@");
  HttpReq ok(withUser, KyHttp::GET, 5, 20, nullptr);
  ok.run();
  // a failing request logs its URL too
  HttpReq failing("https://someone:US-secret@127.0.0.1:1/x?jwt=JW-secret", KyHttp::GET, 2, 2, nullptr);
  failing.run();
  std::string all;
  for (const std::string &l : log.lines())
    all += l + "\n";
  EXPECT_NE(all.find("Sending GET request to https://[17 bytes]@localhost:"), std::string::npos) << all;
  EXPECT_NE(all.find("user_password=[9 bytes]&stoken=[9 bytes]&page=2 loaded from"), std::string::npos) << all;
  EXPECT_NE(all.find("with HTTP status code 200"), std::string::npos) << all;
  EXPECT_NE(all.find("access_token=[13 bytes]&expires=3600&refresh_token=[13 bytes]"), std::string::npos) << all;
  EXPECT_NE(all.find("Couldn't send request to https://[17 bytes]@127.0.0.1:1/x?jwt=[9 bytes]"), std::string::npos) << all;
  for (const char *secret : {"US-secret", "PW-secret", "ST-secret", "JW-secret", "AT-0123456789", "RT-9876543210"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << "\n" << all;
}

TEST_F(HttpTransport, UserAgentSuffix)
{
  Manager::instance().setUserAgentSuffix("Launcher 1.2");
  RecordingCb cb;
  HttpReq req(server.url("/echo"), KyHttp::GET, 5, 20, &cb);
  req.run();
  Manager::instance().setUserAgentSuffix("");
  EXPECT_EQ(onlyRequest().header("User-Agent"), "kyvane2 lib / Launcher 1.2");
  EXPECT_EQ(KyHttp::userAgent(""), "kyvane2 lib");
}

TEST(HttpReplyHeaders, Parsing)
{
  const std::string raw = "HTTP/1.1 302 Found\r\nLocation: /a\r\nX-Same: one\r\n\r\n"
                          "HTTP/1.1 200 OK\r\nDate: Mon, 01 Jan 2024 10:00:00 GMT\r\n  Spaced  :  v  \r\n"
                          "NoColon\r\nX-Same: two\r\nEmpty:\r\n\r\n";
  const StringMap h = KyHttp::parseReplyHeaders(toBytes(raw));
  const StringMap expected = {{"HTTP/1.1 302 Found", ""}, {"HTTP/1.1 200 OK", ""}, {"Location", "/a"}, {"X-Same", "two"},
    {"Date", "Mon, 01 Jan 2024 10:00:00 GMT"}, {"Spaced", "v"}, {"NoColon", ""}, {"Empty", ""}};
  EXPECT_EQ(h, expected);
  EXPECT_TRUE(KyHttp::parseReplyHeaders({}).empty());
}

TEST_F(HttpTransport, LocalhostResolvesThroughCares)
{
  // c-ares answers "localhost" from the hosts file; the DNS server is never asked
  const std::set<std::string> dns{"127.0.0.1:1"};
  EXPECT_EQ(KyHttp::resolveHosts({"https://localhost:8443/path"}, dns),
    (std::vector<std::string>{"localhost:443:127.0.0.1"}));
  EXPECT_EQ(KyHttp::resolveHosts({"http://localhost/x"}, dns), (std::vector<std::string>{"localhost:80:127.0.0.1"}));
  EXPECT_EQ(KyHttp::resolveHosts({"localhost"}, dns), (std::vector<std::string>{"localhost:443:127.0.0.1"}));
  EXPECT_TRUE(KyHttp::resolveHosts({"https://localhost/"}, {}).empty());
  EXPECT_TRUE(KyHttp::resolveHosts({}, dns).empty());

  // a whole transfer with DNS servers set still reaches the server
  Manager::instance().setDnsServers(dns);
  RecordingCb cb;
  HttpReq req(server.url("/echo"), KyHttp::GET, 5, 20, &cb);
  req.run();
  Manager::instance().setDnsServers({});
  EXPECT_EQ(cb.body, "hello");
}
