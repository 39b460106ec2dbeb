// Kernel benchmarks: log lines against plain fprintf to a file, frame memory against malloc.
// Each pair ends with a speed ratio line (reference time / ours per operation; above 1 is
// faster); these are figures to watch, with no goal to meet.
#include "benchCompare.h"

#include <debug/vx_log.h>
#include <memory/vx_frameMem.h>
#include <osApiWrappers/vx_miscApi.h>
#include <util/vx_safeArg.h>

#include <benchmark/benchmark.h>

#include <map>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace
{
// Filled by main before the benchmarks run. Each log benchmark must unlink its own file here,
// because the final rmdir removes only an empty directory.
std::string bench_dir;

// Opening, closing and unlinking stay outside the timed loop, so the figure is the cost per line
// alone.
void BM_LogLine(benchmark::State &state)
{
  std::string path = bench_dir + "/log.txt";
  start_log_files(path.c_str(), true, false, 0, false);
  int i = 0;
  for (auto _ : state)
    logdbg("bench line %d: %s", i++, "some text of an ordinary length");
  close_log_files();
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLine);

void BM_FprintfLine(benchmark::State &state)
{
  std::string path = bench_dir + "/plain.txt";
  FILE *f = fopen(path.c_str(), "wb");
  int i = 0;
  for (auto _ : state)
  {
    // The same line the log writes, time prefix included.
    int t = i / 3;
    // With i = 3100, t is 1033, which prints as "  1.03": whole seconds, then hundredths.
    fprintf(f, "%3d.%02d [D]  bench line %d: %s\n", t / 1000, (t % 1000) / 10, i, "some text of an ordinary length");
    i++;
  }
  fclose(f);
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FprintfLine);

constexpr int BLOCKS_PER_FRAME = 256;

void BM_FrameMemAlloc(benchmark::State &state)
{
  IMemAlloc *fm = get_frame_mem_allocator();
  void *blocks[BLOCKS_PER_FRAME];
  for (auto _ : state)
  {
    // Sizes cycle through eight steps, 16, 40, 64 and so on up to 184 bytes. BM_Malloc must use
    // the same formula for the ratio to compare like with like.
    for (int i = 0; i < BLOCKS_PER_FRAME; i++)
      blocks[i] = fm->alloc(size_t(16 + (i & 7) * 24));
    benchmark::DoNotOptimize(blocks);
    // Gives back all 256 blocks at once, so it is timed as the counterpart of the free loop in
    // BM_Malloc.
    reset_frame_mem();
  }
  state.SetItemsProcessed(state.iterations() * BLOCKS_PER_FRAME);
}
BENCHMARK(BM_FrameMemAlloc);

void BM_Malloc(benchmark::State &state)
{
  void *blocks[BLOCKS_PER_FRAME];
  for (auto _ : state)
  {
    for (int i = 0; i < BLOCKS_PER_FRAME; i++)
      blocks[i] = malloc(size_t(16 + (i & 7) * 24));
    benchmark::DoNotOptimize(blocks);
    // Freed last to first, inside the timed part.
    for (int i = BLOCKS_PER_FRAME - 1; i >= 0; i--)
      free(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * BLOCKS_PER_FRAME);
}
BENCHMARK(BM_Malloc);

// Keeps the time per iteration of every run for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
  std::map<std::string, double> perIter;
  void ReportRuns(const std::vector<Run> &runs) override
  {
    // The console output comes first, then the times are kept. A later run with the same name
    // replaces the earlier one.
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs)
      if (r.iterations > 0)
        perIter[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void printRatio(bench::Goals &goals, const char *what, const char *ours, const char *ref)
  {
    auto a = perIter.find(ours), b = perIter.find(ref);
    // A benchmark left out by a command line filter has no entry, so its ratio line is silently
    // dropped. The zero check keeps the reference time usable in a ratio.
    if (a == perIter.end() || b == perIter.end() || b->second <= 0)
      return;
    goals.ratio(what, ours, ref, {a->second, b->second}, 0, "ns");
  }
};
} // namespace

int main(int argc, char **argv)
{
  set_main_thread();
  // A writable array, since mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/vx_kernel_bench_XXXXXX";
  if (!mkdtemp(tmpl))
  {
    perror("mkdtemp");
    return 1;
  }
  bench_dir = tmpl;
  bench::smoke_benchmark_args(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  bench::Goals goals;
  // Must follow RunSpecifiedBenchmarks, which fills the reporter's map. The second pair is timed
  // per iteration, that is per frame and not per block.
  reporter.printRatio(goals, "log line vs fprintf, per line", "BM_LogLine", "BM_FprintfLine");
  reporter.printRatio(goals, "FrameMemAlloc vs malloc, per frame of 256 blocks", "BM_FrameMemAlloc", "BM_Malloc");
  goals.summary();
  rmdir(tmpl);
  return 0;
}
