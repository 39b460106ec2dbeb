// The cost of one profiled scope (open and close) beside a bare pair of clock_gettime calls,
// on one thread and on four threads at once: the scope may cost at most 3 times the pair
// (speed ratio at least 0.33). Each thread times its own loop; a round's figure is the mean
// of its threads' nanoseconds per scope.
#include <benchCompare.h>

#include <osApiWrappers/vx_appActive.h>
#include <perfMon/vx_profiler.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <stdint.h>
#include <thread>
#include <time.h>
#include <vector>

namespace
{
std::atomic<uint64_t> sink{0};

double bare_pair_ns(int n)
{
  auto t0 = std::chrono::steady_clock::now();
  uint64_t acc = 0;
  for (int i = 0; i < n; i++)
  {
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    clock_gettime(CLOCK_MONOTONIC, &b);
    acc += uint64_t(b.tv_nsec - a.tv_nsec);
  }
  sink += acc;
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / n;
}

double profiled_scope_ns(int n)
{
  constexpr uint32_t hash = profiler_name_hash("scope");
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; i++)
  {
    profiler_begin_event("scope", hash);
    profiler_end_event();
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / n;
}

// The mean over threads of fn(n), all threads started together.
template <class F>
double on_threads(int threads, int n, F fn)
{
  if (threads == 1)
    return fn(n);
  std::vector<double> ns(static_cast<size_t>(threads), 0.0);
  std::barrier start(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      profiler_get_thread_root(); // the tree exists before the timed loop, as in a running program
      start.arrive_and_wait();
      ns[size_t(t)] = fn(n);
    });
  for (std::thread &t : pool)
    t.join();
  double sum = 0;
  for (double v : ns)
    sum += v;
  return sum / threads;
}
} // namespace

int main()
{
  application_active = true;
  profiler_set_continuous(true);
  profiler_set_enabled(true);
  profiler_get_thread_root();

  bench::Goals goals;
  printf("profiled scope (open and close) against two clock_gettime calls, ns per scope\n");
  for (int threads : {1, 4})
    for (int n : bench::sizes({10000, 100000, 1000000}))
    {
      bench::Pair p = bench::compare_self_timed(
        bench::rounds(9), bench::Order::ALTERNATE, [&] { return on_threads(threads, n, profiled_scope_ns); },
        [&] { return on_threads(threads, n, bare_pair_ns); }, bench::warmups(2));
      char what[96];
      snprintf(what, sizeof(what), "%d thread%s, %d scopes", threads, threads > 1 ? "s" : "", n);
      goals.ratio(what, "profiler", "clock_gettime pair", p, 1.0 / 3.0, "ns");
      bench::Goals::spread("profiler", "clock_gettime pair", p, "ns");
      // Frames go by between rounds, so the trees stay as small as in a running program.
      profiler_tick_frame(false);
    }
  goals.summary();
  profiler_shutdown();
  return sink.load() == 42 ? 1 : 0;
}
