// kyDownload: downloads (or keeps up to date) one installed package with the download
// library, as the launcher would, and prints what the project reports, one line each.
//
//   kyDownload --project NAME --folder DIR [--seed URL]... [--highband-seed URL]... [--tracker URL]...
//              [--peer ADDRESS:PORT]... [--listen ADDRESS] [--ports FIRST-LAST] [--store-home DIR]
//              [--download-limit BYTES] [--pack NAME]... [--removable MASK]... [--protected MASK]...
//              [--pack-folder DIR] [--statsd-prefix TEXT] [--seed-after SECONDS] [--timeout SECONDS]
//              [--utp on|off] [--action download|update|seed] [--pause-after SECONDS] [--log FILE] [-v]
//
// The package description is DIR/NAME.kyp; an update goes from DIR/NAME_old.kyp to it, and
// forced seeding seeds the installed files without a check (done once it seeds). DHT, local
// discovery and port mapping are off; with --listen the session listens on that address only
// (the swarm of a test or the demo).
// Lines: "state NAME (from NAME)", "error NAME (CODE)", "progress P% | DONE of TOTAL | down
// SPEED (peers N, HTTP N) | TIME left" at most once a second while it downloads, "pack NAME",
// "filesToDownload A,B", "checkDone A,B", "checkPassed", "downloadDone", "terminated", "paused",
// "resumed". The library's log goes to FILE (by default DIR.kyDownload.log, beside the install
// folder), or with -v to standard error. Exit status: 0 once the download is done (after
// --seed-after seconds of seeding), 1 when the action ended without it or the time ran out, 2
// for a wrong command line. --pause-after pauses an action still going after that many seconds
// and leaves it paused (a paused download's cost can be measured).

#include <packages/KydLoader.h>

#include <foundation/KyLog.h>
#include <foundation/KyStringUtils.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
const char usageText[] = "usage: kyDownload --project NAME --folder DIR [--seed URL]... [--highband-seed URL]..."
                         " [--tracker URL]... [--peer ADDRESS:PORT]... [--listen ADDRESS] [--ports FIRST-LAST]"
                         " [--store-home DIR] [--download-limit BYTES] [--pack NAME]... [--removable MASK]..."
                         " [--protected MASK]... [--pack-folder DIR] [--statsd-prefix TEXT] [--seed-after SECONDS]"
                         " [--timeout SECONDS] [--utp on|off] [--action download|update|seed] [--pause-after SECONDS]"
                         " [--log FILE] [-v]\n"
                         "       kyDownload --help\n";

int usage(const char *why)
{
  fprintf(stderr, "kyDownload: %s\n", why);
  fputs(usageText, stderr);
  return 2;
}

const char *stateName(int32_t s)
{
  static const char *const names[] = {"Idle", "Checking", "Preparing", "Copying", "Downloading", "Finished", "Seeding"};
  return s >= 0 && s < 7 ? names[s] : "unknown";
}

const char *errorName(int32_t e)
{
  static const char *const names[] = {"unknown", "access", "space", "running", "kyp", "disk", "unzip", "locked", "network"};
  return e >= 0 && e < 9 ? names[e] : "other";
}

// Binary units with their names, one decimal.
std::string sizeText(int64_t bytes) { return KyStr::formatSize(bytes < 0 ? 0 : bytes, " GiB", " MiB", " KiB", " B"); }

std::string timeLeft(int64_t seconds)
{
  if (seconds < 0)
    return "time left unknown";
  char buf[64];
  if (seconds >= 3600)
    snprintf(buf, sizeof(buf), "%lldh %02lldm left", (long long)(seconds / 3600), (long long)(seconds % 3600 / 60));
  else if (seconds >= 60)
    snprintf(buf, sizeof(buf), "%lldm %02llds left", (long long)(seconds / 60), (long long)(seconds % 60));
  else
    snprintf(buf, sizeof(buf), "%llds left", (long long)seconds);
  return buf;
}

std::string joined(const IKyvane2Strings *list)
{
  std::string out;
  for (uint32_t i = 0; list && i < list->getCount(); i++)
  {
    if (i)
      out += ',';
    out += list->get(i);
  }
  return out;
}

class Printer : public IKyvane2DownloaderProjectCB
{
public:
  void onStateChanged(int32_t n, int32_t p) override
  {
    line("state %s (from %s)", stateName(n), stateName(p));
    state = n;
    if (doneWhenSeeding && n == KydState::Seeding)
      finish(true);
  }
  void onProgress(float) override {}
  // One line a second while downloading: the torrent's own progress over the wanted bytes.
  void onNetStatus(const KydDownloadStats &s) override
  {
    const auto now = std::chrono::steady_clock::now();
    if (state != KydState::Downloading || now - lastProgress < std::chrono::seconds(1))
      return;
    lastProgress = now;
    const int64_t total = s.wanted, done = std::max<int64_t>(s.wanted - s.bytesLeft, 0);
    line("progress %.1f%% | %s of %s | down %s/s (peers %d, HTTP %d) | %s", double(std::floor(s.progress * 1000.f)) / 10.0,
      sizeText(done).c_str(), sizeText(total).c_str(), sizeText(s.p2pDownloadSpeed + s.httpDownloadSpeed).c_str(),
      int(s.p2pPeers), int(s.httpPeers), timeLeft(s.eta).c_str());
  }
  void onPackComplete(const char *name) override { line("pack %s", name); }
  void onTerminated() override
  {
    line("terminated");
    finish(false);
    std::lock_guard<std::mutex> g(m);
    terminated = true;
    cv.notify_all();
  }
  void onCheckDone(const IKyvane2Strings *files) override { line("checkDone %s", joined(files).c_str()); }
  void onCheckPassed() override { line("checkPassed"); }
  void onDownloadDone() override
  {
    line("downloadDone");
    finish(true);
  }
  void onUninstallDone() override { line("uninstallDone"); }
  void onPurifyDone() override { line("purifyDone"); }
  void onError(int32_t code) override { line("error %s (%d)", errorName(code), int(code)); }
  void onTorrentPause(bool paused) override { line(paused ? "paused" : "resumed"); }
  void onFilesToDownload(const IKyvane2Strings *files) override { line("filesToDownload %s", joined(files).c_str()); }

  // 1: done, 0: ended without it, -1: time ran out.
  int wait(int seconds)
  {
    std::unique_lock<std::mutex> g(m);
    if (!cv.wait_for(g, std::chrono::seconds(seconds), [&] { return ended; }))
      return -1;
    return done ? 1 : 0;
  }

  // Waits until the action has ended or the seconds have passed.
  void waitTerminated(int seconds)
  {
    std::unique_lock<std::mutex> g(m);
    cv.wait_for(g, std::chrono::seconds(seconds), [&] { return terminated; });
  }

private:
  void line(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
  {
    va_list a;
    va_start(a, fmt);
    std::lock_guard<std::mutex> g(m);
    vprintf(fmt, a);
    va_end(a);
    printf("\n");
    fflush(stdout);
  }
  void finish(bool ok)
  {
    std::lock_guard<std::mutex> g(m);
    if (ended)
      return;
    ended = true;
    done = ok;
    cv.notify_all();
  }

public:
  bool doneWhenSeeding = false;

private:
  std::mutex m;
  std::condition_variable cv;
  bool ended = false;
  bool done = false;
  bool terminated = false;
  std::atomic<int32_t> state{-1};
  std::chrono::steady_clock::time_point lastProgress{};
};

bool parsePeer(const std::string &text, std::string &host, int &port)
{
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0)
    return false;
  host = text.substr(0, colon);
  port = atoi(text.c_str() + colon + 1);
  return port > 0 && port < 65536;
}
} // namespace

FILE *logFile = nullptr;

int main(int argc, char **argv)
{
  std::string project, folder, listen, storeHome, packFolder, statsdPrefix, logPath, action = "download";
  bool verbose = false;
  std::vector<std::string> seeds, highband, trackers, peers, packs, removable, protectedMasks;
  int firstPort = 0, lastPort = 0, seedAfter = 0, timeout = 600, pauseAfter = 0;
  bool utp = true;
  long long downloadLimit = 0;
  for (int i = 1; i < argc; i++)
  {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h")
      return fputs(usageText, stdout), 0;
    if (a == "-v")
    {
      verbose = true;
      continue;
    }
    if (i + 1 >= argc)
      return usage(("missing value after " + a).c_str());
    const std::string v = argv[++i];
    if (a == "--project")
      project = v;
    else if (a == "--folder")
      folder = v;
    else if (a == "--seed")
      seeds.push_back(v);
    else if (a == "--highband-seed")
      highband.push_back(v);
    else if (a == "--tracker")
      trackers.push_back(v);
    else if (a == "--peer")
      peers.push_back(v);
    else if (a == "--listen")
      listen = v;
    else if (a == "--ports")
    {
      if (sscanf(v.c_str(), "%d-%d", &firstPort, &lastPort) != 2)
        return usage("--ports takes FIRST-LAST");
    }
    else if (a == "--store-home")
      storeHome = v;
    else if (a == "--download-limit")
      downloadLimit = atoll(v.c_str());
    else if (a == "--pack")
      packs.push_back(v);
    else if (a == "--removable")
      removable.push_back(v);
    else if (a == "--protected")
      protectedMasks.push_back(v);
    else if (a == "--pack-folder")
      packFolder = v;
    else if (a == "--statsd-prefix")
      statsdPrefix = v;
    else if (a == "--seed-after")
      seedAfter = atoi(v.c_str());
    else if (a == "--pause-after")
      pauseAfter = atoi(v.c_str());
    else if (a == "--timeout")
      timeout = atoi(v.c_str());
    else if (a == "--utp")
      utp = v != "off";
    else if (a == "--log")
      logPath = v;
    else if (a == "--action")
    {
      if (v != "download" && v != "update" && v != "seed")
        return usage("--action takes download, update or seed");
      action = v;
    }
    else
      return usage(("unknown option " + a).c_str());
  }
  if (project.empty() || folder.empty())
    return usage("--project and --folder are needed");
  // the project's reports go to standard output, the library's log to a file (or with -v to
  // standard error)
  if (verbose)
    KyLog::setPrimaryCallback([](const char *text) { fputs(text, stderr); });
  else
  {
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/')
      base.pop_back();
    if (logPath.empty())
      logPath = base + ".kyDownload.log";
    logFile = fopen(logPath.c_str(), "ae");
    if (!logFile)
    {
      fprintf(stderr, "kyDownload: cannot write the log %s\n", logPath.c_str());
      return 2;
    }
    setvbuf(logFile, nullptr, _IOLBF, 0);
    KyLog::setPrimaryCallback([](const char *text) { fputs(text, logFile); });
    printf("log %s\n", logPath.c_str());
    fflush(stdout);
  }

  KydLoader *loader = new KydLoader(storeHome);
  loader->setDht(false);
  loader->setLsd(false);
  loader->setPeerExchange(false);
  loader->setUtp(utp);
  if (!listen.empty())
    loader->setLocalNetwork(listen);
  if (firstPort > 0)
    loader->setListenPorts(firstPort, lastPort);
  if (downloadLimit > 0)
    loader->setDownloadLimit(uint32_t(downloadLimit));
  for (const std::string &s : seeds)
    loader->addHttpSeed(s.c_str(), 1);
  for (const std::string &s : highband)
    loader->addHighbandHttpSeed(s.c_str());
  std::vector<const char *> urls;
  for (const std::string &t : trackers)
    urls.push_back(t.c_str());
  loader->addGlobalTrackers(urls.data(), uint32_t(urls.size()));
  if (!statsdPrefix.empty())
    loader->enableStatsd(statsdPrefix.c_str());
  for (const std::string &p : peers)
  {
    std::string host;
    int port = 0;
    if (!parsePeer(p, host, port))
      return usage("--peer takes ADDRESS:PORT");
    loader->addForcedPeer(host.c_str(), port);
  }

  Printer printer;
  printer.doneWhenSeeding = action == "seed";
  IKyvane2DownloaderProject *p = loader->createProject(project.c_str(), folder.c_str(), &printer);
  if (!p)
  {
    fprintf(stderr, "kyDownload: cannot make project %s in %s\n", project.c_str(), folder.c_str());
    loader->release();
    return 1;
  }
  for (const std::string &m : removable)
    p->addRemovableMask(m.c_str());
  for (const std::string &m : protectedMasks)
    p->addProtectedMask(m.c_str());
  if (!packFolder.empty())
    p->loadPackRequests(packFolder.c_str());
  for (const std::string &pk : packs)
    p->enablePack(pk.c_str());
  if (action == "update")
    p->startUpdate();
  else if (action == "seed")
    p->startSeed();
  else
    p->startDownload();
  if (pauseAfter > 0 && printer.wait(pauseAfter) == -1)
    p->pause();
  const int result = printer.wait(timeout);
  if (result == 1 && seedAfter > 0)
    printer.waitTerminated(seedAfter); // seeding; ends early only when the action does
  p->stop();
  loader->release();
  if (result == -1)
    fprintf(stderr, "kyDownload: no result within %d seconds\n", timeout);
  KyLog::setPrimaryCallback([](const char *) {});
  if (logFile)
    fclose(logFile);
  return result == 1 ? 0 : 1;
}
