// Stream benchmarks: a 64 MB file read through each compressed stream against the codec
// library called directly on the same bytes, in 64 KB reads and, for the buffered readers, in
// small reads of 16 to 2,048 bytes (the direct side then copies its output out in pieces of
// the same size). Each pair ends with a ratio line (direct time / stream time: the stream's
// share of the direct speed; the goal is at least 0.9), from sides run in turn, medians.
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
constexpr int DATA_SIZE = 64 << 20;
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
  std::string cmd = "python3 -c \"import lzma,sys; d=open(sys.argv[1],'rb').read(); "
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

BENCHMARK(BM_ZlibStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZlibDirect)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawDeflateStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawDeflateDirect)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZstdStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZstdDirect)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LzmaStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LzmaDirect)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The shared machine is noisy: each ratio comes from stream and direct runs taken in turn,
// medians of several, so both sides see the same conditions.
template <typename A, typename B>
void ratio(bench::Goals &goals, const char *what, A stream_run, B direct_run, int rounds)
{
  bool ok = true;
  bench::Pair p = bench::compare(
    rounds, bench::Order::ALTERNATE, [&] { ok &= stream_run() == size_t(DATA_SIZE); },
    [&] { ok &= direct_run() == size_t(DATA_SIZE); });
  if (!ok)
    printf("%s: wrong unpacked size\n", what);
  goals.ratio(what, "stream", "direct", p, 0.9);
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
  ratio(goals, "zlib stream vs direct, 64 KB reads", [] { return read_through<ZlibLoadCB>(C_ZLIB, false); },
    [] { return direct_inflate_file(packed_path[C_ZLIB].c_str(), false); }, 9);
  ratio(goals, "raw deflate (buffered) stream vs direct, 64 KB reads",
    [] { return read_through<BufferedZlibLoadCB>(C_RAW, true); },
    [] { return direct_inflate_file(packed_path[C_RAW].c_str(), true); }, 9);
  ratio(goals, "zstd stream vs direct, 64 KB reads", [] { return read_through<ZstdLoadCB>(C_ZSTD, false); },
    [] { return direct_zstd_file(packed_path[C_ZSTD].c_str()); }, 15);
  ratio(goals, "lzma (buffered) stream vs direct, 64 KB reads", [] { return read_through<BufferedLzmaLoadCB>(C_LZMA, false); },
    [] { return direct_lzma_file(packed_path[C_LZMA].c_str()); }, 5);
  // The buffered readers exist for small reads: every read up to 2,048 bytes is served from
  // their decoded buffer.
  for (int piece : {16, 64, 256, 2048})
  {
    direct_set_piece(piece);
    char what[96];
    snprintf(what, sizeof(what), "zlib (buffered) stream vs direct, %d-byte reads", piece);
    ratio(goals, what, [piece] { return read_through<BufferedZlibLoadCB>(C_ZLIB, false, piece); },
      [] { return direct_inflate_file(packed_path[C_ZLIB].c_str(), false); }, 7);
    snprintf(what, sizeof(what), "raw deflate (buffered) stream vs direct, %d-byte reads", piece);
    ratio(goals, what, [piece] { return read_through<BufferedZlibLoadCB>(C_RAW, true, piece); },
      [] { return direct_inflate_file(packed_path[C_RAW].c_str(), true); }, 7);
    snprintf(what, sizeof(what), "lzma (buffered) stream vs direct, %d-byte reads", piece);
    ratio(goals, what, [piece] { return read_through<BufferedLzmaLoadCB>(C_LZMA, false, piece); },
      [] { return direct_lzma_file(packed_path[C_LZMA].c_str()); }, 3);
  }
  direct_set_piece(0);
  // What the zlib figures above are made of: zlib itself is slower when each call may write
  // only 4 KB (the buffered reader's decoded buffer), and the stream against zlib called with
  // that same window is what the reader adds.
  auto raw64k = [] {
    direct_set_zlib_output(0);
    return direct_inflate_file(packed_path[C_RAW].c_str(), true);
  };
  auto raw4k = [] {
    direct_set_zlib_output(4096);
    return direct_inflate_file(packed_path[C_RAW].c_str(), true);
  };
  printf("\n");
  bench::Pair window = bench::compare(7, bench::Order::ALTERNATE, raw4k, raw64k);
  goals.ratio("raw deflate direct: 4 KB output per inflate call vs 64 KB", "4 KB", "64 KB", window, 0);
  direct_set_piece(16);
  bench::Pair own = bench::compare(
    7, bench::Order::ALTERNATE, [] { return read_through<BufferedZlibLoadCB>(C_RAW, true, 16); }, raw4k);
  goals.ratio("raw deflate (buffered) stream, 16-byte reads, vs direct with a 4 KB window", "stream", "direct", own, 0);
  direct_set_piece(0);
  direct_set_zlib_output(0);
  goals.summary();
  for (const std::string &p : packed_path)
    if (!p.empty())
      unlink(p.c_str());
  rmdir(tmpl);
  return 0;
}
