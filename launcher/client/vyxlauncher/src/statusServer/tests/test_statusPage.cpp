// The launcher's status page in a real browser: headless Chromium opens the page the status
// web server serves from the launcher's content, the page's websocket asks for snapshots of a
// download whose figures advance, and the test reads the rendered page through Chromium's
// DevTools protocol (on a websocket of its own) twice, checking the texts and that the
// progress moved on; then the download seeds, and the page shows it done; then the launcher
// stops, and the page says so with the time of its figures and shows no live value.
#include <statusServer/statWebServer.h>

#include <foundation/KyJson.h>

#include <vyxlFakeProject.h>
#include <vyxlLoopback.h>
#include <vyxlTestSupport.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <thread>

using namespace vyxltest;

namespace
{
std::string find_chromium()
{
  if (const char *given = getenv("VYXL_CHROMIUM"))
    return given;
  for (const char *p : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"})
    if (access(p, X_OK) == 0)
      return p;
  return std::string();
}

std::string text_of(const KyParserVal &v) { return std::string(v.getString().begin(), v.getString().end()); }

// Chromium with its DevTools on a port of its choosing, ended with the test.
class Browser
{
public:
  ~Browser()
  {
    if (pid > 0)
    {
      kill(pid, SIGTERM);
      for (int i = 0; i < 300 && waitpid(pid, nullptr, WNOHANG) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  bool start(const std::string &program, const std::string &profile, const std::string &url)
  {
    std::vector<std::string> args{program, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
      "--remote-debugging-port=0", url};
    // Chromium refuses to start as root with its sandbox; users never run it so.
    if (geteuid() == 0)
      args.insert(args.begin() + 1, "--no-sandbox");
    pid = fork();
    if (pid == 0)
    {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<char *> argv;
      for (std::string &a : args)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    // Chromium writes its DevTools port into the profile once it listens.
    for (int i = 0; i < 3000 && devtoolsPort == 0; i++)
    {
      const std::string f = profile + "/DevToolsActivePort";
      if (exists(f))
        devtoolsPort = atoi(read_file(f).c_str());
      if (devtoolsPort == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return devtoolsPort > 0;
  }

  // The page's DevTools websocket path, once the page is listed.
  std::string pagePath()
  {
    for (int i = 0; i < 100; i++)
    {
      const HttpAnswer a = http_get(devtoolsPort, "/json/list");
      KyJson j;
      if (a.status == 200 && j.parseText(a.body))
      {
        const KyParserVal &list = j.result;
        for (const KyParserVal &t : list.getArray())
          if (text_of(t["type"]) == "page")
          {
            const std::string ws = text_of(t["webSocketDebuggerUrl"]);
            const size_t slash = ws.find('/', ws.find("://") + 3);
            if (slash != std::string::npos)
              return ws.substr(slash);
          }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::string();
  }

  int devtoolsPort = 0;

private:
  pid_t pid = -1;
};

// What the page shows, read by one expression in the page.
struct Shown
{
  std::string state, progress, speed, eta, peers, firstPeer, bar, sizes, source, connection;
};

bool read_page(WebSocketClient &devtools, int id, Shown &out)
{
  const std::string expression =
    "JSON.stringify([document.getElementById('state').textContent,"
    "document.getElementById('progressText').textContent,document.getElementById('downSpeed').textContent,"
    "document.getElementById('eta').textContent,String(document.getElementById('peerRows').rows.length),"
    "document.getElementById('peerRows').rows.length ? document.getElementById('peerRows').rows[0].cells[0].textContent : "
    "'',document.getElementById('barFill').style.width,document.getElementById('sizes').textContent,"
    "document.getElementById('peerRows').rows.length ? document.getElementById('peerRows').rows[0].cells[6].textContent : "
    "'',document.getElementById('connection').textContent])";
  std::string quoted;
  KyJson::writeString(quoted, expression.data(), expression.size());
  const std::string call = "{\"id\":" + std::to_string(id) +
                           ",\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":" + quoted +
                           ",\"returnByValue\":true}}";
  if (!devtools.sendText(call))
    return false;
  for (int i = 0; i < 50; i++)
  {
    const WebSocketClient::Frame f = devtools.readFrame(5000);
    if (f.opcode != 1)
      return false;
    KyJson j;
    if (!j.parseText(f.payload))
      continue;
    const KyParserVal &root = j.result;
    if (root["id"].getInt() != id)
      continue;
    KyJson values;
    if (!values.parseText(text_of(root["result"]["result"]["value"])))
      return false;
    const KyParserVal &v = values.result;
    const KyParserVal::Array &a = v.getArray();
    if (a.size() != 10)
      return false;
    out = Shown{text_of(a[0]), text_of(a[1]), text_of(a[2]), text_of(a[3]), text_of(a[4]), text_of(a[5]), text_of(a[6]),
      text_of(a[7]), text_of(a[8]), text_of(a[9])};
    return true;
  }
  return false;
}

double percent_of(const std::string &text) { return atof(text.c_str()); }

std::string page_bytes;
FakeProject *served_project = nullptr;

bool load_page(const char *name, std::string &out)
{
  if (strcmp(name, "webui.html") != 0 && strcmp(name, "launcher-status.html") != 0)
    return false;
  out = page_bytes;
  return true;
}

bool get_project(IKyvane2DownloaderProject *&p)
{
  p = served_project;
  return true;
}

TEST(StatusPage, ChromiumShowsTheDownloadAndItsProgressAdvances)
{
  const std::string chromium = find_chromium();
  if (chromium.empty())
    GTEST_SKIP() << "no Chromium installed (tools/install-deps installs Debian's)";
  page_bytes = read_file(std::string(VYXL_CONTENT_DIR) + "/webui.html");
  ASSERT_FALSE(page_bytes.empty());

  // A download whose figures advance every 200 ms, as a running download's do.
  FakeProject project;
  served_project = &project;
  std::atomic<bool> running{true}, seeding{false};
  std::thread feeder([&] {
    KydDownloadStats s;
    s.projectSize = 8 << 20;
    s.wanted = s.projectSize;
    s.p2pPeers = 1;
    s.httpPeers = 1;
    KydPeerEntry peer = make_peer("127.0.0.1", 51413);
    peer.localConnection = true;
    snprintf(peer.client, sizeof(peer.client), "%s", "aria2/1.36.0");
    for (int step = 0; running; step++)
    {
      if (seeding)
      {
        // seeding what the install wants; a pack left out keeps the torrent's own share below 1
        s.wanted = s.projectSize - (1 << 20);
        s.progress = 0.875f;
        s.bytesLeft = 0;
        s.downloaded = s.projectSize + (3 << 20); // more came than the package holds (failed pieces)
        s.p2pDownloadSpeed = 0;
        s.eta = -1;
        project.set(6, &s, {peer});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        continue;
      }
      s.progress = std::min(0.02f * float(step), 0.99f);
      s.downloaded = int64_t(double(s.progress) * double(s.projectSize));
      s.bytesLeft = s.projectSize - s.downloaded;
      s.p2pDownloadSpeed = 600000;
      s.httpDownloadSpeed = 0;
      s.eta = 125;
      project.set(4, &s, {peer});
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });

  StatWebServerSources sources;
  sources.loadPage = &load_page;
  sources.getProject = &get_project;
  StatWebServer::setSources(sources);
  StatWebServer::start(0);
  ASSERT_TRUE(StatWebServer::isRunning());
  const int port = StatWebServer::port();

  {
    TempDir profile;
    Browser browser;
    ASSERT_TRUE(browser.start(chromium, profile.path(), "http://127.0.0.1:" + std::to_string(port) + "/"))
      << "Chromium did not open its DevTools";
    const std::string path = browser.pagePath();
    ASSERT_FALSE(path.empty());
    WebSocketClient devtools;
    ASSERT_TRUE(devtools.open(browser.devtoolsPort, path));

    // The page asks once a second; wait until it shows the download.
    Shown first;
    bool shown = false;
    for (int i = 0; i < 100 && !shown; i++)
    {
      shown = read_page(devtools, 100 + i, first) && first.state == "Downloading" && first.peers == "1";
      if (!shown)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(shown) << "state \"" << first.state << "\", peers " << first.peers;
    EXPECT_EQ(first.speed, "0.6 MiB/s");
    EXPECT_EQ(first.eta, "2m:5s");
    EXPECT_EQ(first.firstPeer, "127.0.0.1:51413");
    EXPECT_NE(first.progress.find('%'), std::string::npos);

    Shown later;
    bool advanced = false;
    for (int i = 0; i < 60 && !advanced; i++)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      advanced = read_page(devtools, 300 + i, later) && percent_of(later.progress) > percent_of(first.progress);
    }
    EXPECT_TRUE(advanced) << first.progress << " then " << later.progress;
    // binary units, and no connection without a source
    EXPECT_NE(later.sizes.find(" of 8.0 MiB"), std::string::npos) << later.sizes;
    EXPECT_EQ(later.source, "ADDED");

    // Seeding: the bar is full, the time left says done, and what is in place is the whole.
    seeding = true;
    Shown done;
    bool seen = false;
    for (int i = 0; i < 60 && !seen; i++)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      seen = read_page(devtools, 400 + i, done) && done.state == "Seeding";
    }
    ASSERT_TRUE(seen) << done.state;
    EXPECT_EQ(done.bar, "100%");
    EXPECT_EQ(done.progress, "100.0%");
    EXPECT_EQ(done.eta, "done");
    EXPECT_EQ(done.sizes, "7.0 MiB of 7.0 MiB");

    // The launcher goes: the page says so with the time of its figures and shows no live value.
    StatWebServer::stop();
    Shown gone;
    bool stopped = false;
    for (int i = 0; i < 100 && !stopped; i++)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      stopped = read_page(devtools, 500 + i, gone) && gone.state == "launcher stopped";
    }
    ASSERT_TRUE(stopped) << gone.state << " / " << gone.connection;
    const std::string said = "the launcher has stopped; the figures are from ";
    ASSERT_EQ(gone.connection.rfind(said, 0), 0u) << gone.connection;
    const std::string clock = gone.connection.substr(said.size());
    EXPECT_TRUE(clock.size() == 8 && clock[2] == ':' && clock[5] == ':' && isdigit((unsigned char)clock[0]) &&
                isdigit((unsigned char)clock[7]))
      << gone.connection;
    EXPECT_EQ(gone.speed, "\u2013");
    EXPECT_EQ(gone.eta, "\u2013");
    EXPECT_EQ(gone.peers, "0");
    // what was in place stays, as figures of that time
    EXPECT_EQ(gone.sizes, "7.0 MiB of 7.0 MiB");
  }
  running = false;
  feeder.join();
  StatWebServer::stop();
  served_project = nullptr;
}
} // namespace
