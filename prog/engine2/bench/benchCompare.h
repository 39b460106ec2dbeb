#pragma once
// Side-by-side timing for the benchmarks: both sides run in one process, in a chosen order,
// several times; each figure is the median, printed with the fastest and slowest run, and
// every ratio line names its goal and says whether the median meets it. Ratios are speeds
// (reference time / our time): higher is better. compare and compare_self_timed do nothing
// between runs: each side finds the heap as the other side (or its own previous run) left
// it, as in a program, so the cost of what a run leaves behind is part of what is measured.
//
// Smoke mode (VX_BENCH_SMOKE set to anything but "" or "0", as tools/bench-smoke runs them):
// a benchmark runs once at its smallest size with the fewest rounds, so CI sees in seconds
// that it builds, runs and prints its figures. Those figures measure nothing; goals missed
// in a smoke run mean nothing either. Every benchmark takes its sizes and round counts
// through smoke(), rounds(), warmups() and sizes() below.
#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

namespace bench
{
inline bool smoke()
{
  static const bool on = [] {
    const char *v = getenv("VX_BENCH_SMOKE");
    return v && *v && strcmp(v, "0") != 0;
  }();
  return on;
}
// A count of timed runs (rounds, repetitions, samples): one in a smoke run.
inline int rounds(int n) { return smoke() ? 1 : n; }
// A count of untimed runs before the timed ones: none in a smoke run.
inline int warmups(int n) { return smoke() ? 0 : n; }
// The full value, or the small one in a smoke run (a data size, an iteration count).
template <class T>
T full_or(T full, T small)
{
  return smoke() ? small : full;
}
// The sizes a benchmark runs at, smallest first: only the first in a smoke run.
template <class T>
std::vector<T> sizes(std::initializer_list<T> all)
{
  return std::vector<T>(all.begin(), smoke() && all.size() > 1 ? all.begin() + 1 : all.end());
}
template <class T>
std::vector<T> sizes(const std::vector<T> &all)
{
  return std::vector<T>(all.begin(), smoke() && all.size() > 1 ? all.begin() + 1 : all.end());
}
// The command line of a Google Benchmark program before benchmark::Initialize: in a smoke run
// every benchmark runs once for a moment (one that sets its own minimum time or repetitions
// takes them through full_or() and rounds()).
inline void smoke_benchmark_args(int &argc, char **&argv)
{
  if (!smoke())
    return;
  static std::vector<char *> args;
  static char min_time[] = "--benchmark_min_time=0.005";
  static char repetitions[] = "--benchmark_repetitions=1";
  args.assign(argv, argv + argc);
  args.push_back(min_time);
  args.push_back(repetitions);
  argc = int(args.size());
  args.push_back(nullptr);
  argv = args.data();
}

template <class F>
double time_ms(F &&fn)
{
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

inline double median(std::vector<double> v)
{
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Makes whatever the system heap still holds for a later merge be merged now, by one large
// request. The engine's heap policy merges freed blocks as they are freed, so this is cheap;
// it stays for benchmarks that keep one side's leftovers out of the other side's figure.
inline void settle_heap()
{
  void *volatile p = malloc(1 << 16);
  free(p);
}

// The median, fastest and slowest of a set of runs.
struct Runs
{
  double median = 0, min = 0, max = 0;
};
inline Runs runs_of(const std::vector<double> &v)
{
  Runs r;
  if (v.empty())
    return r;
  r.median = median(v);
  r.min = *std::min_element(v.begin(), v.end());
  r.max = *std::max_element(v.begin(), v.end());
  return r;
}

// Alternate: A B A B ...; the two back-to-back orders run every A first (or every B first),
// which lets whichever side runs second find the heap the other left behind.
enum class Order
{
  ALTERNATE,
  A_THEN_B,
  B_THEN_A,
};
inline const char *order_name(Order o)
{
  return o == Order::ALTERNATE  ? "alternated"
         : o == Order::A_THEN_B ? "back to back, ours first"
                                : "back to back, reference first";
}

struct Pair
{
  double a_ms = 0, b_ms = 0;
  // The fastest and slowest run of each side, for the spread of a noisy machine.
  double a_min = 0, a_max = 0, b_min = 0, b_max = 0;
  double speed() const { return a_ms > 0 ? b_ms / a_ms : 0; }
};

inline Pair pair_of(const std::vector<double> &ta, const std::vector<double> &tb)
{
  Runs a = runs_of(ta), b = runs_of(tb);
  Pair p;
  p.a_ms = a.median, p.a_min = a.min, p.a_max = a.max;
  p.b_ms = b.median, p.b_min = b.min, p.b_max = b.max;
  return p;
}

// Median times of a and b over rounds runs each, in the given order; a and b return the
// milliseconds they measured themselves (so that work around the measured part, such as
// freeing what it built, stays out). warmup runs of each side (alternated) come first and are
// not counted, so neither side pays for first touches of the heap or the input. A smoke run
// makes one round without warm-up.
template <class A, class B>
Pair compare_self_timed(int rounds, Order order, A &&a, B &&b, int warmup = 0)
{
  rounds = bench::rounds(rounds);
  warmup = warmups(warmup);
  for (int i = 0; i < warmup; i++)
  {
    a();
    b();
  }
  std::vector<double> ta, tb;
  if (order == Order::ALTERNATE)
    for (int i = 0; i < rounds; i++)
    {
      ta.push_back(a());
      tb.push_back(b());
    }
  else
  {
    bool aFirst = order == Order::A_THEN_B;
    for (int side = 0; side < 2; side++)
      for (int i = 0; i < rounds; i++)
        if ((side == 0) == aFirst)
          ta.push_back(a());
        else
          tb.push_back(b());
  }
  return pair_of(ta, tb);
}

// The same with every run of a and b timed whole.
template <class A, class B>
Pair compare(int rounds, Order order, A &&a, B &&b, int warmup = 0)
{
  return compare_self_timed(
    rounds, order, [&] { return time_ms(a); }, [&] { return time_ms(b); }, warmup);
}

// Counts the goals for the summary line at the end.
struct Goals
{
  int met = 0, missed = 0;

  // "<what>: <a> X ms, <b> Y ms, speed ratio R (goal >= G: met)" from the medians; goal 0
  // prints "no goal set". The times may be in another unit, named by unit.
  bool ratio(const char *what, const char *a_name, const char *b_name, Pair p, double goal, const char *unit = "ms")
  {
    double r = p.speed();
    printf("%s: %s %.3f %s, %s %.3f %s, speed ratio %.2fx", what, a_name, p.a_ms, unit, b_name, p.b_ms, unit, r);
    return verdict(r >= goal, goal, ">=", "x");
  }
  // The ratio line followed by the runs' spread (the line of spread below).
  bool ratioWithRuns(const char *what, const char *a_name, const char *b_name, Pair p, double goal, const char *unit = "ms")
  {
    bool ok = ratio(what, a_name, b_name, p, goal, unit);
    spread(a_name, b_name, p, unit);
    return ok;
  }
  // The spread of a pair's runs and the ratio it allows: "  runs: <a> X-Y ms, <b> X-Y ms,
  // ratio from R1 (slowest ours against fastest reference) to R2".
  static void spread(const char *a_name, const char *b_name, Pair p, const char *unit = "ms")
  {
    printf("  runs: %s %.3f-%.3f %s, %s %.3f-%.3f %s, ratio %.2fx-%.2fx\n", a_name, p.a_min, p.a_max, unit, b_name, p.b_min,
      p.b_max, unit, p.a_max > 0 ? p.b_min / p.a_max : 0, p.a_min > 0 ? p.b_max / p.a_min : 0);
  }
  // A plain figure against a ceiling (memory, time per operation).
  bool atMost(const char *what, double value, const char *unit, double goal)
  {
    printf("%s: %.3f%s", what, value, unit);
    return verdict(value <= goal, goal, "<=", unit);
  }
  // The same for a figure taken over several runs: the median against the ceiling, with the
  // fastest and slowest run.
  bool atMost(const char *what, const std::vector<double> &runs, const char *unit, double goal)
  {
    Runs r = runs_of(runs);
    printf("%s: median %.3f%s (runs %.3f-%.3f%s)", what, r.median, unit, r.min, r.max, unit);
    return verdict(r.median <= goal, goal, "<=", unit);
  }
  bool verdict(bool ok, double goal, const char *cmp, const char *unit)
  {
    if (goal <= 0)
    {
      printf("  (no goal set)\n");
      return true;
    }
    printf("  (goal %s %.2f%s: %s)\n", cmp, goal, unit, ok ? "met" : "MISSED");
    (ok ? met : missed)++;
    return ok;
  }
  void summary() const
  {
    if (smoke())
      printf("smoke run (VX_BENCH_SMOKE): one round at the smallest size; these figures do not measure speed\n");
    if (!met && !missed)
      printf("goals: none set for these figures\n");
    else if (missed)
      printf("goals: %d met, %d MISSED\n", met, missed);
    else
      printf("goals: all %d met\n", met);
  }
};
} // namespace bench
