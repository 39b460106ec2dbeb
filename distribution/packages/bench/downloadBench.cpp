// Download benchmark (release build, not a test). Each pair runs in one process, alternating
// ours and the reference, at several sizes; medians of the repeats give the ratios.
//  - check: the Download's full hash check of an install in the page cache against the
//    single-core SHA-1 throughput that `openssl speed -evp sha1` reports for blocks of the
//    piece length. Goal: at least 0.8 of it (the check runs on one thread).
//  - download: a package fetched over loopback from the same swarm (opentracker with a
//    transmission-cli and an aria2c seeder) by our downloader and by aria2c. Goal: at least
//    aria2c's speed (ratio ours/aria2c of the speeds >= 1). Ours connects over TCP only, as
//    aria2c does (uTP over loopback stalls against these clients).
//  - seed: the same package fetched from one nginx HTTP seed alone by our downloader (a new
//    downloader each time: start-up counts) and by curl fetching the same files one after the
//    other on one connection, five times each in turn (a shared machine's load spreads single
//    runs widely). Goals: at 24 MiB at most 0.1 s more than curl's time; at 256 MiB at least
//    0.9 of curl's rate and at 1 GiB (200 files, as the demo game) at least 0.95 (ratio
//    curl/ours of the times); the package with pad files (kypMaker's default, which meets the
//    library's lost web seed requests, each costing up to a second before the seed is asked
//    again) at most 2x curl's time at 24 MiB (ratio >= 0.5); the anonymous memory (not
//    file-backed pages) the download adds, sampled every 20 ms, at most 64 MiB at 1 GiB. Where
//    our time goes is printed beside: the files' check, the library's session start (which
//    reads the system's CA certificates whole), the torrent's add, the transfer and the final
//    steps, medians from the download's log.
//  - index: the Download's mapping between description entries and torrent files at 200,000
//    files, as the per-file loops (check, priorities, packs, update) use it: the maps built once
//    and looked up, against the former scan of the file list per lookup (timed on every 100th
//    file and scaled to all of them).
// The data goes below the folder given as the first argument (the build tree) and is removed
// afterwards. A second argument "check", "download", "seed" or "index" runs one of them; a third
// ("quick") limits the sizes to the smallest (for a quick try). KYD_BENCH_ROUNDS sets the rounds
// of the HTTP seed's sizes and KYD_BENCH_ONLY keeps those whose name holds it ("1 GiB");
// KYD_BENCH_LOG shows the download's log with its times. A smoke run
// (VX_BENCH_SMOKE) needs no folder: it runs small sizes once in the temporary folder.

#include <DemoSwarm.h>

#include "internal/KydDownload.h"
#include <packages/KydLoader.h>
#include "internal/KydProject.h"
#include <packages/KydTorrent.h>

#include <foundation/KyLog.h>

#include "benchCompare.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace
{
using Clock = std::chrono::steady_clock;
// A part that could not run (its data, a server, a download failed): the program ends with status 1.
bool failed = false;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The processor time (user and system) of this process, or of its ended children, in seconds:
// under a loaded machine's contention it shows the work each side does, where the times spread.
double cpuSeconds(int who)
{
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// With KYD_BENCH_LOG set, the download's log goes to standard error, each line with the
// milliseconds since the download began (to see where its time goes).
Clock::time_point logStart = Clock::now();

// Where a download's time goes, from the first log line of each step: the check of the files
// has ended, the session has started (the first seed is given to the torrent), the torrent is
// added and running, the transfer has ended (the library reports the torrent finished).
struct Phases
{
  static constexpr int count = 4;
  static constexpr const char *markers[count] = {"Resume info with manually checked files used", "HTTP seed ",
    "Torrent resumed", "state changed to: finished"};
  static constexpr const char *names[count + 1] = {"check", "session start", "add", "transfer", "final steps"};
  double at[count] = {0, 0, 0, 0};
};
std::mutex phasesLock;
Phases phases;

void notePhase(const char *line)
{
  const double ms = secondsSince(logStart) * 1e3;
  std::lock_guard<std::mutex> g(phasesLock);
  for (int i = 0; i < Phases::count; i++)
    if (phases.at[i] == 0 && strstr(line, Phases::markers[i]))
      phases.at[i] = ms;
}

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void ratioLine(const std::string &what, const char *unit, double ours, const char *refName, double ref, double goal)
{
  const double r = ours / ref;
  printf("ratio %s: kyvane %.1f %s, %s %.1f %s, kyvane/%s %.2f (goal >= %.2f: %s)\n", what.c_str(), ours, unit, refName, ref,
    unit, refName, r, goal, r >= goal ? "met" : "NOT met");
  fflush(stdout);
}

// Files of pseudo-random bytes adding up to total, in files of fileSize.
bool writeData(const std::string &folder, int64_t total, int64_t fileSize)
{
  std::filesystem::create_directories(folder);
  std::vector<uint64_t> block(1 << 17);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int64_t written = 0, n = 0; written < total; n++)
  {
    std::ofstream out(folder + "/part" + std::to_string(n) + ".bin", std::ios::binary | std::ios::trunc);
    for (int64_t inFile = 0; inFile < fileSize && written < total;)
    {
      for (uint64_t &v : block)
      {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        v = x;
      }
      const int64_t n2 = std::min<int64_t>({int64_t(block.size() * 8), fileSize - inFile, total - written});
      out.write(reinterpret_cast<const char *>(block.data()), n2);
      inFile += n2;
      written += n2;
    }
    if (!out)
      return false;
  }
  return true;
}

bool describe(const std::string &folder, const std::string &kyp, int pieceLength, bool pad)
{
  KydTorrent::KypOptions o;
  o.folder = folder;
  o.project = std::string("bench");
  o.version = std::string("1.0");
  o.pieceLength = pieceLength;
  o.padFiles = pad;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!KydTorrent::makeKyp(o, bytes, error))
  {
    fprintf(stderr, "kyp: %s\n", error.c_str());
    return false;
  }
  std::ofstream(kyp, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  return true;
}

// Reads every file once, so the check finds them in the page cache.
void warm(const std::string &folder)
{
  std::vector<char> buf(1 << 20);
  for (const auto &e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file())
    {
      std::ifstream in(e.path(), std::ios::binary);
      while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0)
      {}
    }
}

// A callback that only tells when the download is done.
class Waiter : public KydNullProjectCB
{
public:
  void onTerminated() override { set(terminated); }
  void onDownloadDone() override { set(done); }
  void onError(int32_t code) override { fprintf(stderr, "download error %d\n", code); }
  bool wait(bool &flag, int seconds)
  {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(seconds), [&] { return flag || terminated; }) && flag;
  }
  void set(bool &flag)
  {
    std::lock_guard<std::mutex> g(m);
    flag = true;
    cv.notify_all();
  }
  bool done = false, terminated = false;

private:
  std::mutex m;
  std::condition_variable cv;
};

// The project with its description's hash check reached from outside the action thread.
class CheckProject : public KydProject
{
public:
  using KydProject::descriptionLock;
  using KydProject::KydProject;
};

// ---- full hash check against openssl speed

double opensslSha1(int blockBytes)
{
  const std::string cmd = "openssl speed -evp sha1 -seconds 2 -bytes " + std::to_string(blockBytes) + " 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p)
    return 0;
  char line[512];
  double kb = 0;
  while (fgets(line, sizeof(line), p))
    if (strncmp(line, "sha1", 4) == 0)
      kb = atof(line + 4);
  pclose(p);
  return kb * 1000.0; // the numbers are in 1000s of bytes per second
}

double checkOnce(const std::string &install, int64_t &bytes, bool &allGood)
{
  Waiter cb;
  CheckProject project(nullptr, "bench", KyPath(install), &cb);
  KydProject::Download download(&project, nullptr);
  std::lock_guard<std::recursive_mutex> hold(project.descriptionLock);
  if (!download.start())
    return 0;
  const KydTorrent::Metadata &m = download.getMetadata();
  bytes = m.totalSize();
  std::vector<bool> complete(size_t(m.numFiles())), partly(size_t(m.numFiles())), verified(size_t(m.numPieces()));
  const Clock::time_point t = Clock::now();
  download.checkFiles(download.getSelection(), complete, partly, verified);
  const double s = secondsSince(t);
  allGood = std::count(verified.begin(), verified.end(), true) == m.numPieces();
  return s;
}

void benchCheck(const std::string &root, bool quick)
{
  const int pieceLength = 1 << 20;
  const std::vector<int64_t> sizes = bench::smoke() ? std::vector<int64_t>{16ll << 20}
                                     : quick        ? std::vector<int64_t>{256ll << 20}
                                                    : std::vector<int64_t>{256ll << 20, 1ll << 30, 2ll << 30};
  for (int64_t size : sizes)
  {
    const std::string install = root + "/check/bench";
    std::filesystem::remove_all(root + "/check");
    if (!writeData(install, size, 128ll << 20) || !describe(install, root + "/check/bench.kyp", pieceLength, true))
    {
      failed = true;
      return;
    }
    std::filesystem::rename(root + "/check/bench.kyp", install + "/bench.kyp");
    warm(install);
    std::vector<double> ours, ref;
    for (int round = 0; round < bench::rounds(3); round++)
    {
      ref.push_back(opensslSha1(pieceLength));
      int64_t bytes = 0;
      bool good = false;
      const double s = checkOnce(install, bytes, good);
      if (!good || s <= 0)
      {
        fprintf(stderr, "check failed\n");
        failed = true;
        return;
      }
      ours.push_back(double(bytes) / s);
    }
    ratioLine("full check " + std::to_string(size >> 20) + " MB", "MB/s", median(ours) / 1e6, "openssl-sha1",
      median(ref) / 1e6, 0.8);
  }
  std::filesystem::remove_all(root + "/check");
}

// ---- download against aria2c from the same swarm

double downloadOurs(const std::string &kyp, const std::string &folder, const std::string &tracker)
{
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(kyp, folder + "/bench.kyp");
  Waiter cb;
  KydLoader *loader = new KydLoader("");
  loader->setLocalNetwork("127.0.0.1");
  loader->setDht(false);
  loader->setLsd(false);
  loader->setPeerExchange(false);
  // TCP only, as aria2c: uTP over loopback stalls against these clients
  loader->setUtp(false);
  const uint16_t port = demo::freePort();
  loader->setListenPorts(port, port);
  const char *trackers[] = {tracker.c_str()};
  loader->addGlobalTrackers(trackers, 1);
  IKyvane2DownloaderProject *p = loader->createProject("bench", folder.c_str(), &cb);
  const Clock::time_point t = Clock::now();
  p->startDownload();
  const bool ok = cb.wait(cb.done, 600);
  const double s = secondsSince(t);
  p->stop();
  cb.wait(cb.terminated, 60);
  loader->release();
  return ok ? s : 0;
}

double downloadAria2(const std::string &kyp, const std::string &root, const std::string &tracker)
{
  std::filesystem::remove_all(root + "/aria2-leech");
  demo::Aria2Peer leecher;
  std::string error;
  const Clock::time_point t = Clock::now();
  if (!leecher.startLeecher(root + "/aria2-leech", kyp, root + "/aria2-leech/data", tracker, error))
    return 0;
  const int rc = leecher.waitExit(600000);
  return rc == 0 ? secondsSince(t) : 0;
}

void benchDownload(const std::string &root, bool quick)
{
  KyLog::setPrimaryCallback([](const char *) {});
  const std::vector<int64_t> sizes = bench::smoke() ? std::vector<int64_t>{16ll << 20}
                                     : quick        ? std::vector<int64_t>{128ll << 20}
                                                    : std::vector<int64_t>{256ll << 20, 1ll << 30};
  for (int64_t size : sizes)
  {
    std::filesystem::remove_all(root + "/swarm");
    const std::string source = root + "/swarm/bench";
    const std::string kyp = root + "/swarm/bench.kyp";
    // independent clients know no pad files
    if (!writeData(source, size, 64ll << 20) || !describe(source, kyp, 1 << 20, false))
    {
      failed = true;
      return;
    }
    const std::string infoHash = demo::infoHashHex(kyp);
    demo::Tracker tracker;
    std::string error;
    if (!tracker.start(root + "/swarm/tracker", {infoHash}, error))
    {
      fprintf(stderr, "%s\n", error.c_str());
      failed = true;
      return;
    }
    const std::string torrent = root + "/swarm/bench.torrent";
    demo::writeWithAnnounce(kyp, tracker.announceUrl(), torrent, error);
    demo::TransmissionPeer transmission;
    demo::Aria2Peer aria2;
    if (!transmission.start(root + "/swarm/transmission", torrent, root + "/swarm", error) ||
        !aria2.startSeeder(root + "/swarm/aria2", kyp, root + "/swarm", tracker.announceUrl(), error) ||
        !tracker.waitForSeeders(infoHash, 2, 300000))
    {
      fprintf(stderr, "the swarm did not come up: %s\n", error.c_str());
      failed = true;
      return;
    }
    std::vector<double> ours, ref;
    for (int round = 0; round < bench::rounds(3); round++)
    {
      const double a = downloadAria2(kyp, root + "/swarm", tracker.announceUrl());
      const double o = downloadOurs(kyp, root + "/swarm/ours/bench", tracker.announceUrl());
      if (a <= 0 || o <= 0)
      {
        fprintf(stderr, "a download failed (ours %.1f s, aria2c %.1f s)\n", o, a);
        failed = true;
        return;
      }
      ours.push_back(double(size) / o / 1e6);
      ref.push_back(double(size) / a / 1e6);
    }
    ratioLine("download " + std::to_string(size >> 20) + " MB", "MB/s", median(ours), "aria2c", median(ref), 1.0);
  }
  std::filesystem::remove_all(root + "/swarm");
}

// ---- from the HTTP seed alone against curl

// The process's anonymous resident memory (RssAnon) in bytes.
int64_t anonymousBytes()
{
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("RssAnon:", 0) == 0)
      return atoll(line.c_str() + 8) * 1024;
  return 0;
}

// The highest anonymous memory while it lives, sampled every 20 ms.
class AnonymousPeak
{
public:
  AnonymousPeak() :
    sampler([this] {
      while (!done)
      {
        peak = std::max<int64_t>(peak, anonymousBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    })
  {}
  ~AnonymousPeak() { finish(); }
  int64_t finish()
  {
    done = true;
    if (sampler.joinable())
      sampler.join();
    return peak;
  }

private:
  std::atomic<bool> done{false};
  std::atomic<int64_t> peak{0};
  std::thread sampler;
};

double downloadFromSeed(const std::string &kyp, const std::string &folder, const std::string &seedUrl, int64_t &anonPeak)
{
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(kyp, folder + "/bench.kyp");
  Waiter cb;
  const int64_t before = anonymousBytes();
  AnonymousPeak peak;
  const Clock::time_point t = Clock::now();
  {
    std::lock_guard<std::mutex> g(phasesLock);
    phases = Phases();
    logStart = t;
  }
  KydLoader *loader = new KydLoader("");
  loader->setLocalNetwork("127.0.0.1");
  loader->setDht(false);
  loader->setLsd(false);
  loader->setPeerExchange(false);
  loader->setUtp(false);
  const uint16_t port = demo::freePort();
  loader->setListenPorts(port, port);
  loader->addHttpSeed(seedUrl.c_str(), 1);
  IKyvane2DownloaderProject *p = loader->createProject("bench", folder.c_str(), &cb);
  p->startDownload();
  const bool ok = cb.wait(cb.done, 600);
  const double s = secondsSince(t);
  anonPeak = peak.finish() - before;
  p->stop();
  cb.wait(cb.terminated, 60);
  loader->release();
  return ok ? s : 0;
}

// curl fetching every file of the package from the seed, one after the other on one connection.
double downloadCurl(const std::string &source, const std::string &seedUrl, const std::string &out)
{
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  const std::string config = out + ".curlrc";
  {
    std::ofstream c(config);
    for (const auto &e : std::filesystem::recursive_directory_iterator(source))
      if (e.is_regular_file())
      {
        const std::string rel = std::filesystem::relative(e.path(), source).string();
        c << "url = \"" << seedUrl << "/bench/1.0/bench/" << rel << "\"\noutput = \"" << out << "/" << rel << "\"\n";
      }
  }
  const Clock::time_point t = Clock::now();
  const int rc = system(("curl -s --fail --create-dirs -K '" + config + "'").c_str());
  const double s = secondsSince(t);
  std::filesystem::remove(config);
  return rc == 0 ? s : 0;
}

void setBenchLog()
{
  if (getenv("KYD_BENCH_LOG"))
    KyLog::setPrimaryCallback([](const char *line) {
      notePhase(line);
      std::string one(line);
      while (!one.empty() && (one.back() == '\n' || one.back() == '\r'))
        one.pop_back();
      if (one.empty())
      {
        failed = true;
        return;
      }
      std::replace(one.begin(), one.end(), '\n', ' ');
      std::replace(one.begin(), one.end(), '\r', ' ');
      fprintf(stderr, "%8.1f %s\n", secondsSince(logStart) * 1e3, one.c_str());
    });
  else
    KyLog::setPrimaryCallback([](const char *line) { notePhase(line); });
}

void benchSeed(const std::string &root, bool quick)
{
  setBenchLog();
  struct Size
  {
    int64_t bytes, fileSize;
    bool pad;     // kypMaker's default: every file padded to a piece boundary
    double goal;  // the least ratio curl/ours of the times; 0: the time goal below holds
    double extra; // with no ratio goal: the most seconds ours may take beyond curl's
    const char *name;
  };
  std::vector<Size> sizes = {{24ll << 20, (24ll << 20) / 120, false, 0, 0.1, "24 MiB (120 files)"},
    {24ll << 20, (24ll << 20) / 120, true, 0.5, 0, "24 MiB (120 files, pad files)"}};
  if (bench::smoke())
    sizes = {{4ll << 20, (4ll << 20) / 20, true, 0.5, 0, "4 MiB (20 files, pad files)"}};
  else if (!quick)
  {
    sizes.push_back({256ll << 20, 16ll << 20, false, 0.9, 0, "256 MiB (16 files)"});
    sizes.push_back({1ll << 30, (1ll << 30) / 200, false, 0.95, 0, "1 GiB (200 files)"});
  }
  // KYD_BENCH_ONLY keeps the sizes whose name holds it (one size under a profiler)
  if (const char *only = getenv("KYD_BENCH_ONLY"))
    sizes.erase(std::remove_if(sizes.begin(), sizes.end(), [&](const Size &s) { return !strstr(s.name, only); }),
      sizes.end());
  for (const Size &size : sizes)
  {
    std::filesystem::remove_all(root + "/seed");
    const std::string source = root + "/seed/bench";
    const std::string kyp = root + "/seed/bench.kyp";
    if (!writeData(source, size.bytes, size.fileSize) || !describe(source, kyp, 1 << 20, size.pad))
    {
      failed = true;
      return;
    }
    demo::HttpSeed seed;
    std::string error;
    if (!seed.start(root + "/seed/nginx", error) || !seed.publish("bench", "1.0", "bench", source, error))
    {
      fprintf(stderr, "the HTTP seed did not come up: %s\n", error.c_str());
      failed = true;
      return;
    }
    std::vector<double> ours, ref, anon;
    std::vector<double> phaseMs[Phases::count + 1];
    const int rounds = getenv("KYD_BENCH_ROUNDS") ? std::max(1, atoi(getenv("KYD_BENCH_ROUNDS"))) : bench::rounds(5);
    for (int round = 0; round < rounds; round++)
    {
      const double curlCpu0 = cpuSeconds(RUSAGE_CHILDREN);
      const double c = downloadCurl(source, seed.url(), root + "/seed/curl");
      const double curlCpu = cpuSeconds(RUSAGE_CHILDREN) - curlCpu0;
      int64_t peak = 0;
      const double ourCpu0 = cpuSeconds(RUSAGE_SELF);
      const double o = downloadFromSeed(kyp, root + "/seed/ours/bench", seed.url(), peak);
      const double ourCpu = cpuSeconds(RUSAGE_SELF) - ourCpu0;
      if (c <= 0 || o <= 0)
      {
        fprintf(stderr, "a download failed (ours %.2f s, curl %.2f s)\n", o, c);
        failed = true;
        return;
      }
      ours.push_back(o);
      ref.push_back(c);
      anon.push_back(double(peak) / 1048576.0);
      {
        std::lock_guard<std::mutex> g(phasesLock);
        double before = 0;
        for (int i = 0; i < Phases::count; i++)
        {
          const double at = phases.at[i] > 0 ? phases.at[i] : before;
          phaseMs[i].push_back(at - before);
          before = at;
        }
        phaseMs[Phases::count].push_back(o * 1e3 - before);
      }
      printf("  %s round %d: kyvane %.2f s (anonymous memory +%.1f MiB, processor %.2f s), curl %.2f s (processor %.2f s)\n",
        size.name, round + 1, o, double(peak) / 1048576.0, ourCpu, c, curlCpu);
    }
    if (const char *seedLog = getenv("KYD_BENCH_SEED_LOG"))
    {
      // the seed's requests of every round (curl's and ours), to see how ours are spaced
      std::ofstream out(seedLog, std::ios::app);
      out << "# " << size.name << "\n";
      for (const std::string &line : seed.accessLog())
        out << line << "\n";
    }
    std::vector<double> ratios, extras;
    for (size_t i = 0; i < ours.size(); i++)
    {
      ratios.push_back(ref[i] / ours[i]);
      extras.push_back(ours[i] - ref[i]);
    }
    const double r = median(ratios);
    if (size.goal > 0)
      printf("ratio seed %s: kyvane %.2f s, curl %.2f s, curl/kyvane %.2f (min %.2f, max %.2f) (goal >= %.2f: %s)\n",
        size.name, median(ours), median(ref), r, *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()), size.goal, r >= size.goal ? "met" : "NOT met");
    else
    {
      const double e = median(extras);
      printf("time seed %s: kyvane %.3f s, curl %.3f s, kyvane - curl %.3f s (min %.3f, max %.3f) (goal <= %.3f s: "
             "%s)\n",
        size.name, median(ours), median(ref), e, *std::min_element(extras.begin(), extras.end()),
        *std::max_element(extras.begin(), extras.end()), size.extra, e <= size.extra ? "met" : "NOT met");
    }
    printf("  where kyvane's time goes at %s (medians):", size.name);
    for (int i = 0; i <= Phases::count; i++)
      printf("%s %s %.0f ms", i ? "," : "", Phases::names[i], median(phaseMs[i]));
    printf("\n");
    if (size.bytes >= (1ll << 30))
    {
      const double m = *std::max_element(anon.begin(), anon.end());
      printf("memory seed %s: anonymous memory added by the download, highest of %zu runs %.1f MiB (median %.1f) "
             "(goal <= 64 MiB: %s)\n",
        size.name, anon.size(), m, median(anon), m <= 64.0 ? "met" : "NOT met");
    }
    fflush(stdout);
  }
  std::filesystem::remove_all(root + "/seed");
}

// ---- the index maps at 200,000 files

// The former lookups: a scan of the torrent's file list for each.
size_t scanDescriptionIndex(const KydTorrent::Metadata &m, int32_t torrentFile)
{
  size_t d = 0;
  for (int32_t i = 0; i < torrentFile && i < m.numFiles(); i++)
    if (!m.file(i).pad)
      d++;
  return d;
}

size_t scanTorrentFileIndex(const KydTorrent::Metadata &m, size_t d)
{
  size_t seen = 0;
  for (int32_t i = 0; i < m.numFiles(); i++)
  {
    if (m.file(i).pad)
      continue;
    if (seen == d)
      return size_t(i);
    seen++;
  }
  return 0;
}

void benchIndex(const std::string &root)
{
  const int files = bench::full_or(200000, 20000);
  const std::string install = root + "/index/bench";
  std::filesystem::remove_all(root + "/index");
  // small files in 200 folders, with pad files between them as the launcher's packages have
  for (int i = 0; i < files; i++)
  {
    const std::string folder = install + "/d" + std::to_string(i % 200);
    if (i < 200)
      std::filesystem::create_directories(folder);
    std::ofstream(folder + "/f" + std::to_string(i) + ".bin", std::ios::binary) << std::string(size_t(100 + i % 900), 'x');
  }
  if (!describe(install, root + "/index/bench.kyp", 16384, true))
  {
    failed = true;
    return;
  }
  std::filesystem::rename(root + "/index/bench.kyp", install + "/bench.kyp");
  Waiter cb;
  CheckProject project(nullptr, "bench", KyPath(install), &cb);
  KydProject::Download download(&project, nullptr);
  std::lock_guard<std::recursive_mutex> hold(project.descriptionLock);
  static std::string startLog;
  startLog.clear();
  KyLog::setPrimaryCallback([](const char *line) { startLog += line; });
  const bool started = download.start();
  KyLog::setPrimaryCallback([](const char *) {});
  if (!started)
  {
    fprintf(stderr, "index: the description did not load:\n%s", startLog.c_str());
    failed = true;
    return;
  }
  const KydTorrent::Metadata &m = download.getMetadata();
  const size_t entries = size_t(files);
  std::vector<double> before, after;
  size_t sink = 0;
  for (int round = 0; round < bench::rounds(3); round++)
  {
    Clock::time_point t = Clock::now();
    for (int32_t i = 0; i < m.numFiles(); i += 100)
      sink += scanDescriptionIndex(m, i);
    for (size_t d = 0; d < entries; d += 100)
      sink += scanTorrentFileIndex(m, d);
    before.push_back(secondsSince(t) * 100.0);
    t = Clock::now();
    download.buildIndexMaps();
    for (int32_t i = 0; i < m.numFiles(); i++)
      sink += download.descriptionIndex(i);
    for (size_t d = 0; d < entries; d++)
      sink += download.torrentFileIndex(d);
    after.push_back(secondsSince(t));
  }
  printf("index %d files (%d torrent files): every file mapped both ways: scanning %.1f s (from every 100th file), "
         "maps built once %.2f ms, %.0fx (min %.0f, max %.0f) (%zu)\n",
    files, m.numFiles(), median(before), median(after) * 1e3, median(before) / median(after),
    *std::min_element(before.begin(), before.end()) / *std::max_element(after.begin(), after.end()),
    *std::max_element(before.begin(), before.end()) / *std::min_element(after.begin(), after.end()), sink % 1000);
  fflush(stdout);
  std::filesystem::remove_all(root + "/index");
}
} // namespace

int main(int argc, char **argv)
{
  // A smoke run without a folder takes the temporary folder (its data is small).
  if (argc < 2 && !bench::smoke())
  {
    fprintf(stderr, "usage: download_bench DATA-FOLDER [check|download|seed|index] [quick]\n");
    return 2;
  }
  KyLog::setPrimaryCallback([](const char *) {});
  // absolute: nginx resolves its paths against its own prefix
  const std::string root = std::filesystem::absolute(
    argc > 1 ? std::string(argv[1]) + "/download-bench-data"
             : (std::filesystem::temp_directory_path() / ("download-bench-data." + std::to_string(getpid()))).string())
                             .string();
  const std::string which = argc > 2 ? argv[2] : "";
  const bool quick = argc > 3 && std::string(argv[3]) == "quick";
  if (which.empty() || which == "check")
    benchCheck(root, quick);
  if (which.empty() || which == "download")
    benchDownload(root, quick);
  if (which.empty() || which == "seed")
    benchSeed(root, quick);
  if (which.empty() || which == "index")
    benchIndex(root);
  std::filesystem::remove_all(root);
  return failed ? 1 : 0;
}
