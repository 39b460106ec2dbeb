// Stream benchmarks: a 64 MB file read through each compressed stream against the codec
// library called directly on the same bytes, in 64 KB reads and, for the buffered readers, in
// small reads of 16 to 2,048 bytes against the codec called for every read, the codec with
// its own 4 KB buffer and (for information) with a 64 KB buffer. Each pair ends with a ratio
// line (direct time / stream time: the stream's share of the direct speed; the goal is at
// least 0.9), from sides run in turn, each after the other has closed its files and freed its
// buffers: medians, with the fastest and slowest run.
#include "benchCompare.h"
#include "ioBench.h"

#include <ioSys/vx_fileIo.h>
#include <ioSys/vx_lzmaIo.h>
#include <ioSys/vx_memIo.h>
#include <ioSys/vx_zlibIo.h>
#include <ioSys/vx_zstdIo.h>
#include <osApiWrappers/vx_miscApi.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const int DATA_SIZE = bench::full_or(64 << 20, 1 << 20);
constexpr int READ_CHUNK = 65536;
std::string bench_dir;
std::string packed_path[4];
int packed_size[4];
enum
{
  C_ZLIB,
  C_RAW,
  C_ZSTD,
  C_LZMA
};

// Text-like data: words in a pseudo-random order with some random bytes.
std::vector<unsigned char> sample(size_t size)
{
  static const char *words[] = {"stream ", "block ", "texture ", "frame ", "vyxor ", "kalvorn ", "\n", "data=", "0123 "};
  std::vector<unsigned char> out;
  out.reserve(size);
  uint32_t x = 12345;
  while (out.size() < size)
  {
    x = x * 1664525u + 1013904223u;
    if ((x >> 28) == 0)
      out.push_back(uint8_t(x >> 8));
    else
      for (const char *w = words[(x >> 16) % 9]; *w && out.size() < size; w++)
        out.push_back(uint8_t(*w));
  }
  return out;
}

bool save(const std::string &path, const void *p, size_t n)
{
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  bool ok = fwrite(p, 1, n, f) == n;
  return fclose(f) == 0 && ok;
}

bool prepare()
{
  std::vector<unsigned char> data = sample(DATA_SIZE);
  std::string plain = bench_dir + "/plain.bin";
  if (!save(plain, data.data(), data.size()))
    return false;
  for (int c : {C_ZLIB, C_RAW})
  {
    DynamicMemGeneralSaveCB out(default_allocator, 0, 1 << 20);
    ZlibSaveCB cwr(out, 6, c == C_RAW);
    cwr.write(data.data(), int(data.size()));
    cwr.finish();
    packed_path[c] = bench_dir + (c == C_RAW ? "/data.deflate" : "/data.zlib");
    packed_size[c] = out.size;
    if (!save(packed_path[c], out.data, size_t(out.size)))
      return false;
  }
  std::vector<unsigned char> z(zstd_compress_bound(data.size()));
  size_t zn = zstd_compress(z.data(), z.size(), data.data(), data.size(), 3);
  if (zstd_is_error(zn))
    return false;
  packed_path[C_ZSTD] = bench_dir + "/data.zst";
  packed_size[C_ZSTD] = int(zn);
  if (!save(packed_path[C_ZSTD], z.data(), zn))
    return false;
  // LZMA: the "alone" form of python's lzma module without its size field.
  packed_path[C_LZMA] = bench_dir + "/data.lzma";
  std::string cmd =
    "python3 -c \"import lzma,sys; d=open(sys.argv[1],'rb').read(); "
    "a=lzma.compress(d, format=lzma.FORMAT_ALONE, preset=1); open(sys.argv[2],'wb').write(a[:5]+a[13:])\" '" +
    plain + "' '" + packed_path[C_LZMA] + "'";
  if (system(cmd.c_str()) != 0)
    return false;
  FILE *f = fopen(packed_path[C_LZMA].c_str(), "rb");
  if (!f)
    return false;
  fseek(f, 0, SEEK_END);
  packed_size[C_LZMA] = int(ftell(f));
  fclose(f);
  unlink(plain.c_str());
  return true;
}

// Reads the whole unpacked data through the reader in reads of piece bytes, looking at each.
template <typename Reader>
size_t read_through(int c, bool raw_flag, int piece = READ_CHUNK)
{
  static unsigned char chunk[READ_CHUNK];
  FullFileLoadCB src(packed_path[c].c_str());
  Reader crd;
  if constexpr (std::is_base_of_v<ZlibLoadCB, Reader>)
    crd.open(src, packed_size[c], raw_flag);
  else
    crd.open(src, packed_size[c]);
  size_t total = 0;
  unsigned sum = 0;
  for (int left = DATA_SIZE; left > 0;)
  {
    int n = left < piece ? left : piece;
    crd.read(chunk, n);
    sum += chunk[0];
    left -= n;
    total += size_t(n);
  }
  crd.finishReading();
  benchmark::DoNotOptimize(sum);
  return total;
}

void finish_state(benchmark::State &state, size_t produced)
{
  if (produced != size_t(DATA_SIZE))
    state.SkipWithError("wrong unpacked size");
  state.SetBytesProcessed(int64_t(state.iterations()) * DATA_SIZE);
}

void BM_ZlibStream(benchmark::State &state)
{
  size_t n = 0;
  for (auto _ : state)
    n = read_through<ZlibLoadCB>(C_ZLIB, false);
  finish_state(state, n);
}
void BM_ZlibDirect(benchmark::State &state)
{
  size_t n = 0;
  for (auto _ : state)
    n = direct_inflate_file(packed_path[C_ZLIB].c_str(), false);
  finish_state(state, n);
}
void BM_RawDeflateStream(benchmark::State &state)
{
  size_t n = 0;
  for (auto _ : state)
    n = read_through<BufferedZlibLoadCB>(C_RAW, true);
  finish_state(state, n);
}
void BM_RawDeflateDirect(benchmark::State &state)
{
  size_t n = 0;
  for (auto _ : state)
    n = direct_inflate_file(packed_path[C_RAW].c_str(), true);
  finish_state(state, n);
}
void BM_ZstdStream(benchmark::State &state)
{
  size_t n = 0;
  for (auto _ : state)
    n = read_through<ZstdLoadCB>(C_ZSTD, false);
  finish_state(state, n);
}
void BM_ZstdDirect(benchmark::State &state)
{
  size_t n = 0;
  for (auto _ : state)
    n = direct_zstd_file(packed_path[C_ZSTD].c_str());
  finish_state(state, n);
}
void BM_LzmaStream(benchmark::State &state)
{
  size_t n = 0;
  for (auto _ : state)
    n = read_through<BufferedLzmaLoadCB>(C_LZMA, false);
  finish_state(state, n);
}
void BM_LzmaDirect(benchmark::State &state)
{
  size_t n = 0;
  for (auto _ : state)
    n = direct_lzma_file(packed_path[C_LZMA].c_str());
  finish_state(state, n);
}

// Five repetitions of each, reported as mean, median, fastest and slowest repetition.
double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
double slowest(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }
void repeated(benchmark::internal::Benchmark *b)
{
  b->Unit(benchmark::kMillisecond)
    ->MinTime(bench::full_or(0.5, 0.005))
    ->Repetitions(bench::rounds(5))
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", fastest)
    ->ComputeStatistics("max", slowest);
}
BENCHMARK(BM_ZlibStream)->Apply(repeated);
BENCHMARK(BM_ZlibDirect)->Apply(repeated);
BENCHMARK(BM_RawDeflateStream)->Apply(repeated);
BENCHMARK(BM_RawDeflateDirect)->Apply(repeated);
BENCHMARK(BM_ZstdStream)->Apply(repeated);
BENCHMARK(BM_ZstdDirect)->Apply(repeated);
BENCHMARK(BM_LzmaStream)->Apply(repeated);
BENCHMARK(BM_LzmaDirect)->Apply(repeated);

// The shared machine is noisy: each ratio comes from stream and direct runs taken in turn,
// medians of several, so both sides see the same conditions.
template <typename A, typename B>
void ratio(bench::Goals &goals, const char *what, A stream_run, B direct_run, int rounds, double goal = 0.9)
{
  bool ok = true;
  bench::Pair p = bench::compare(
    bench::rounds(rounds), bench::Order::ALTERNATE, [&] { ok &= stream_run() == size_t(DATA_SIZE); },
    [&] { ok &= direct_run() == size_t(DATA_SIZE); });
  if (!ok)
    printf("%s: wrong unpacked size\n", what);
  goals.ratioWithRuns(what, "stream", "direct", p, goal);
}
} // namespace

int main(int argc, char **argv)
{
  set_main_thread();
  char tmpl[] = "/tmp/vx_io_bench_XXXXXX";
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
  if (!prepare())
  {
    fprintf(stderr, "io_bench: could not prepare the packed files in %s\n", tmpl);
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::Goals goals;
  printf("\n");
  ratio(
    goals, "zlib stream vs direct, 64 KB reads", [] { return read_through<ZlibLoadCB>(C_ZLIB, false); },
    [] { return direct_inflate_file(packed_path[C_ZLIB].c_str(), false); }, 9);
  ratio(
    goals, "raw deflate (buffered) stream vs direct, 64 KB reads",
    [] { return read_through<BufferedZlibLoadCB>(C_RAW, true); },
    [] { return direct_inflate_file(packed_path[C_RAW].c_str(), true); }, 9);
  ratio(
    goals, "zstd stream vs direct, 64 KB reads", [] { return read_through<ZstdLoadCB>(C_ZSTD, false); },
    [] { return direct_zstd_file(packed_path[C_ZSTD].c_str()); }, 15);
  ratio(
    goals, "lzma (buffered) stream vs direct, 64 KB reads", [] { return read_through<BufferedLzmaLoadCB>(C_LZMA, false); },
    [] { return direct_lzma_file(packed_path[C_LZMA].c_str()); }, 5);
  // The buffered readers exist for small reads: every read up to 2,048 bytes is served from
  // their decoded buffer of 4,096 bytes (a size fixed by the readers' design). Three direct
  // references for each: the codec called for every read, straight into the caller's buffer
  // (what a program does without a buffered reader) and the codec with a buffer of the
  // reader's 4 KB that the program copies its pieces from (what the same buffering costs
  // written by hand) carry the goal; the codec with a 64 KB buffer is shown for information:
  // zlib itself is slower with 4 KB of output per call, which the last lines measure.
  printf("\nSmall reads: the goal is against the codec called for every read and against the codec with its own\n"
         "4 KB buffer; the 64 KB-buffer figure is information (the readers' buffer is 4,096 bytes by design).\n");
  for (int piece : bench::sizes({16, 64, 256, 2048}))
  {
    char what[160];
    struct Codec
    {
      const char *name;
      int c;
      bool raw;
      int rounds;
    } codecs[] = {{"zlib", C_ZLIB, false, 7}, {"raw deflate", C_RAW, true, 7}, {"lzma", C_LZMA, false, 3}};
    printf("\n");
    for (const Codec &k : codecs)
    {
      auto stream = [&] {
        return k.c == C_LZMA ? read_through<BufferedLzmaLoadCB>(k.c, false, piece)
                             : read_through<BufferedZlibLoadCB>(k.c, k.raw, piece);
      };
      auto direct = [&](int window) {
        direct_set_piece(piece);
        direct_set_zlib_output(window);
        direct_set_lzma_output(window);
        size_t n =
          k.c == C_LZMA ? direct_lzma_file(packed_path[k.c].c_str()) : direct_inflate_file(packed_path[k.c].c_str(), k.raw);
        direct_set_piece(0);
        direct_set_zlib_output(0);
        direct_set_lzma_output(0);
        return n;
      };
      snprintf(what, sizeof(what), "%s (buffered) stream vs the codec called per read, %d-byte reads", k.name, piece);
      ratio(
        goals, what, stream,
        [&] {
          return k.c == C_LZMA ? direct_lzma_file_reads(packed_path[k.c].c_str(), piece)
                               : direct_inflate_file_reads(packed_path[k.c].c_str(), k.raw, piece);
        },
        k.rounds, 0.9);
      snprintf(what, sizeof(what), "%s (buffered) stream vs the codec with its own 4 KB buffer, %d-byte reads", k.name,
        piece);
      ratio(
        goals, what, stream, [&] { return direct(4096); }, k.rounds, 0.9);
      snprintf(what, sizeof(what), "%s (buffered) stream vs the codec with a 64 KB buffer, %d-byte reads (information)",
        k.name, piece);
      ratio(
        goals, what, stream, [&] { return direct(0); }, k.rounds, 0);
    }
  }
  // What the 64 KB-buffer figures above are made of: zlib itself is slower when each call
  // may write only 4 KB.
  auto raw64k = [] {
    direct_set_zlib_output(0);
    return direct_inflate_file(packed_path[C_RAW].c_str(), true);
  };
  auto raw4k = [] {
    direct_set_zlib_output(4096);
    size_t n = direct_inflate_file(packed_path[C_RAW].c_str(), true);
    direct_set_zlib_output(0);
    return n;
  };
  printf("\n");
  bench::Pair window = bench::compare(bench::rounds(7), bench::Order::ALTERNATE, raw4k, raw64k);
  goals.ratioWithRuns("raw deflate direct: 4 KB output per inflate call vs 64 KB", "4 KB", "64 KB", window, 0);
  goals.summary();
  for (const std::string &p : packed_path)
    if (!p.empty())
      unlink(p.c_str());
  rmdir(tmpl);
  return 0;
}
