// HTTP benchmark: a 256 MB body downloaded from the local server through our request layer
// against the curl command on the same URL (plain and TLS), printed as a speed ratio (curl's
// time / ours, best of several each; the goal is at least 0.9), and 200 small requests in
// parallel.

#include <foundation/KyHttpManager.h>
#include <foundation/KyLog.h>

#include <TestCa.h>
#include <TestHttpServer.h>

#include "benchCompare.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>

namespace
{
bool failed = false; // a download went wrong: no figure to trust
const uint64_t bigSize = bench::full_or(256ull << 20, 8ull << 20);
const int bigMb = int(bigSize >> 20);

// Creates the scratch directory, the test CA and both servers, and sets ok only after the last
// step. An early return leaves ok false, and the destructor still cleans up what was made.
struct Setup
{
  std::string dir;
  testhttp::TestCa ca;
  testhttp::Server plain, tls;
  bool ok = false;

  Setup()
  {
    // A proxy set in the environment could otherwise carry the local downloads; the curl command
    // gets --noproxy for the same reason.
    for (const char *v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(v);
    std::string pattern = (std::filesystem::temp_directory_path() / "kyhttpbench.XXXXXX").string();
    // mkdtemp writes the final name into pattern. dir is set only on success, so the destructor
    // can remove no directory but the one created here.
    if (!mkdtemp(pattern.data()))
      return;
    dir = pattern;
    if (!ca.create(dir))
      return;
    const testhttp::CertFiles cert = ca.issue("localhost", {{"localhost"}, {}, false, ""});
    if (cert.combined.empty() || !plain.start({"", "", 64}) || !tls.start({cert.combined, "", 64}))
      return;
    testhttp::Reply big;
    big.generatedSize = bigSize;
    testhttp::Reply small;
    small.body = "{\"status\":\"OK\"}";
    for (testhttp::Server *s : {&plain, &tls})
    {
      s->setReply("/big", big);
      s->setReply("/small", small);
    }
    // Lets our requests verify the TLS server's certificate; curl is given the same CA file with
    // --cacert.
    KyHttp::Manager::instance().setCaFile("localhost", ca.caFile());
    ok = true;
  }
  ~Setup()
  {
    plain.stop();
    tls.stop();
    std::error_code ec;
    if (!dir.empty())
      std::filesystem::remove_all(dir, ec);
  }
};

// Built on the first call, which main makes before anything is measured, and destroyed after main
// returns.
Setup &setup()
{
  static Setup s;
  return s;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Best of three, in seconds; negative when a run failed.
double ours(const std::string &url)
{
  double best = 1e9;
  for (int i = 0; i < bench::rounds(3); i++)
  {
    // A new buffer each round, so every run pays for growing it. It is freed after the clock has
    // been read.
    KyHttp::Bytes out;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = KyHttp::Manager::instance().getSync(url, out);
    const double t = seconds(std::chrono::steady_clock::now() - t0);
    // The length is checked as well, so a body cut short cannot pass for a fast download.
    if (!ok || out.size() != bigSize)
      return -1;
    best = std::min(best, t);
  }
  return best;
}

// output "/dev/null" discards the body; a file in /dev/shm keeps it in memory as we do.
double curlCommand(const std::string &url, const std::string &output)
{
  double best = 1e9;
  const bool scratch = output != "/dev/null"; // only our own file is ever removed
  for (int i = 0; i < bench::rounds(3); i++)
  {
    // Done before the clock starts, so each round writes a new file and dropping the previous one
    // is not timed.
    if (scratch)
      unlink(output.c_str());
    const auto t0 = std::chrono::steady_clock::now();
    // The measured time includes starting the curl process, not just the transfer.
    const int rc =
      testhttp::runProgram({"curl", "--noproxy", "*", "-s", "-o", output, "--cacert", setup().ca.caFile(), url});
    const double t = seconds(std::chrono::steady_clock::now() - t0);
    if (rc != 0)
      return -1;
    best = std::min(best, t);
  }
  return best;
}

// What keeping the body costs by itself: our requests hold the reply in memory, the curl
// command writes it to /dev/null.
double storeOnly()
{
  double best = 1e9;
  std::vector<uint8_t> piece(512 << 10, 'x');
  for (int i = 0; i < bench::rounds(3); i++)
  {
    const auto t0 = std::chrono::steady_clock::now();
    {
      KyHttp::Bytes body;
      // Reserving up front leaves out the copies a growing vector makes. What remains is copying
      // the pieces in, 512 of them for 256 MB, and freeing the body, since the inner block closes
      // before the clock is read.
      body.reserve(bigSize);
      while (body.size() < bigSize)
        body.insert(body.end(), piece.begin(), piece.end());
      benchmark::DoNotOptimize(body.data());
    }
    best = std::min(best, seconds(std::chrono::steady_clock::now() - t0));
  }
  return best;
}

// Both sides must succeed for a ratio to be printed; a failure of either counts as a missed goal
// and makes the process exit with 1.
void compareDownload(bench::Goals &goals, const char *what, const std::string &url)
{
  const double a = ours(url), b = curlCommand(url, "/dev/null");
  if (a < 0 || b < 0)
  {
    printf("download %d MB %s: failed (ours %s, curl %s)\n", bigMb, what, a < 0 ? "failed" : "ok", b < 0 ? "failed" : "ok");
    goals.missed++;
    failed = true;
    return;
  }
  const double mb = double(bigSize) / (1 << 20);
  printf("download %d MB %s: ours %.0f MB/s, curl -o /dev/null %.0f MB/s\n", bigMb, what, mb / a, mb / b);
  char line[128];
  snprintf(line, sizeof(line), "download %d MB %s", bigMb, what);
  // The times go in as milliseconds. With ours at 0.50 s and curl at 0.45 s the ratio is 0.9, just
  // at the goal.
  goals.ratio(line, "ours", "curl -o /dev/null", {a * 1000, b * 1000}, 0.9);
  const std::string shm = "/dev/shm/kyhttpbench." + std::to_string(getpid());
  // Without /dev/shm, or when this extra curl run fails, c is negative and the second comparison
  // is left out without failing the benchmark.
  const double c = std::filesystem::is_directory("/dev/shm") ? curlCommand(url, shm) : -1;
  unlink(shm.c_str());
  if (c > 0)
  {
    snprintf(line, sizeof(line), "download %d MB %s, curl keeping the body in memory (/dev/shm)", bigMb, what);
    goals.ratio(line, "ours", "curl", {a * 1000, c * 1000}, 0);
  }
}

// Lets one thread wait for n requests that share this callback. wait() returns only after n calls
// of onFinished, so a failed request has to report its end too; it then shows as ok falling short
// of n.
class CountDown : public IHttpCallback
{
public:
  explicit CountDown(int n) : left(n) {}
  bool onStart(const std::string &) override { return true; }
  // Counts calls, not bytes: the check for 200 relies on each small reply arriving in a single
  // call.
  void onData(const std::string &, const std::vector<uint8_t> &) override { ok++; }
  void onError(const std::string &, int32_t) override {}
  void onFinished(const std::string &) override
  {
    // Notifying with the lock held keeps wait() from returning, and the caller from destroying
    // this object, while notify_all is still using cond.
    std::lock_guard<std::mutex> g(lock);
    if (--left == 0)
      cond.notify_all();
  }
  void wait()
  {
    std::unique_lock<std::mutex> g(lock);
    cond.wait(g, [&] { return left == 0; });
  }
  std::atomic<int> ok{0};

private:
  std::mutex lock;
  std::condition_variable cond;
  int left;
};

void BM_Parallel200Small(benchmark::State &state, testhttp::Server *server)
{
  const std::string url = server->url("/small");
  for (auto _ : state)
  {
    CountDown done(200);
    for (int i = 0; i < 200; i++)
      KyHttp::Manager::instance().get(url, &done);
    // The requests hold a pointer to done, which lives on this stack frame, so the iteration must
    // not end before all of them have finished.
    done.wait();
    if (done.ok != 200)
      state.SkipWithError("a request failed");
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
} // namespace

int main(int argc, char **argv)
{
  KyLog::setPrimaryCallback(nullptr);
  KyLog::setCallback(nullptr);
  if (!setup().ok)
  {
    fprintf(stderr, "http bench: the local server could not start\n");
    return 1;
  }
  // Real time is used because the requests are finished through callbacks while this thread sleeps
  // in wait(), so its own CPU time would show little of the work.
  benchmark::RegisterBenchmark("Parallel200Small/http", BM_Parallel200Small, &setup().plain)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::rounds(5));
  benchmark::RegisterBenchmark("Parallel200Small/https", BM_Parallel200Small, &setup().tls)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::rounds(5));
  bench::smoke_benchmark_args(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  printf("storing %d MB in memory alone: %.0f ms\n", bigMb, storeOnly() * 1000);
  bench::Goals goals;
  compareDownload(goals, "over http", setup().plain.url("/big"));
  compareDownload(goals, "over https", setup().tls.url("/big"));
  goals.summary();
  // Requests are stopped while the servers still run; those stop only when the static in setup()
  // is destroyed.
  KyHttp::Manager::instance().stopAll();
  // Only a failed download changes the exit status; a ratio below its goal appears in the summary
  // alone.
  return failed ? 1 : 0;
}
