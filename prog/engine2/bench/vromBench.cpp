// Image loading benchmarks: a 2,000-file image in each form (stored, zlib, zstd) loaded
// from its file and from memory, a pack's directory opened, and lookups in a mounted image.
// Each load line is followed by its time per load in milliseconds. At the end, side by side:
// the engine's MD5 against OpenSSL's (goal 0.9) and a stored image's load against reading
// the file and taking one MD5 of it.
#include "benchCompare.h"
#include "vromBench.h"

#include <hash/vx_md5.h>
#include <ioSys/vx_vromfsLoad.h>
#include <ioSys/vx_zlibIo.h>
#include <ioSys/vx_zstdIo.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_miscApi.h>
#include <osApiWrappers/vx_vromfs.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vromfs_format;

namespace
{
const int FILE_COUNT = bench::full_or(2000, 200);
std::string bench_dir;
// In the sorted order of the files. Filled by main before the benchmarks run, as BM_LookupMounted
// takes an index modulo its size.
std::vector<std::string> names;

// The values index FORM_NAMES and image_bytes, and the loops and DenseRange calls run from STORED
// to ZSTD. A new form therefore has to extend both arrays and those ranges.
enum Form
{
  STORED,
  ZLIB,
  ZSTD
};
const char *const FORM_NAMES[] = {"stored", "zlib", "zstd"};

// Copies in the machine's own byte order and works at an unaligned offset. The caller guarantees
// that at + 4 lies within b.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }
// Rounds up to a multiple of 16: 16 stays 16 and 17 becomes 32.
size_t align16(size_t v) { return (v + 15) & ~size_t(15); }

// Configuration-like text files of 200 bytes to 8 KB under a few folders.
std::vector<std::pair<std::string, std::string>> make_files()
{
  std::vector<std::pair<std::string, std::string>> files;
  // A fixed seed and wrapping unsigned arithmetic give the same files on every run, so figures
  // from different runs are comparable.
  uint32_t x = 12345;
  for (int i = 0; i < FILE_COUNT; i++)
  {
    char name[64];
    snprintf(name, sizeof(name), "%s/item_%04d.blk", i % 3 == 0 ? "config" : i % 3 == 1 ? "gui/scenes" : "levels", i);
    x = x * 1664525u + 1013904223u;
    // Gives 200 to 8199 bytes.
    size_t size = 200 + (x >> 8) % 8000;
    std::string text;
    while (text.size() < size)
    {
      x = x * 1664525u + 1013904223u;
      text += "param" + std::to_string(x % 97) + ":i=" + std::to_string(x >> 20) + "\n";
    }
    // The loop above overshoots by part of a line, so the cut may leave the last line incomplete.
    text.resize(size);
    files.emplace_back(name, std::move(text));
  }
  std::sort(files.begin(), files.end(), [](auto &a, auto &b) { return strcmp(a.first.c_str(), b.first.c_str()) < 0; });
  return files;
}

// Lays out a 48-byte header, 8 bytes per name offset, 16 bytes per data record, the name strings,
// then the contents, each starting on a 16-byte boundary. With 200 files the name table is at 48,
// the records at 1648 and the strings at 4848. Offsets and sizes are written as 32-bit values.
std::vector<uint8_t> make_payload(const std::vector<std::pair<std::string, std::string>> &files)
{
  size_t n = files.size(), namesOfs = 48, dataOfs = align16(namesOfs + 8 * n), strOfs = dataOfs + 16 * n;
  size_t dirSize = strOfs;
  for (auto &f : files)
    dirSize += f.first.size() + 1;
  dirSize = align16(dirSize);
  size_t total = dirSize;
  // This sizing pass must round exactly as the writing loop below does, or the cursor c would run
  // past the buffer.
  for (auto &f : files)
    total = align16(total + f.second.size());
  // The zero fill supplies the padding and the words never written, such as the upper half of each
  // 8-byte name slot.
  std::vector<uint8_t> p(total, 0);
  put32(p, 0, uint32_t(namesOfs));
  put32(p, 4, uint32_t(n));
  put32(p, 16, uint32_t(dataOfs));
  put32(p, 20, uint32_t(n));
  put32(p, 32, uint32_t(dirSize));
  size_t s = strOfs, c = dirSize;
  for (size_t i = 0; i < n; i++)
  {
    put32(p, namesOfs + 8 * i, uint32_t(s));
    // The extra byte copies the terminating zero, which the directory size above has counted.
    memcpy(p.data() + s, files[i].first.c_str(), files[i].first.size() + 1);
    s += files[i].first.size() + 1;
    put32(p, dataOfs + 16 * i, uint32_t(c));
    put32(p, dataOfs + 16 * i + 4, uint32_t(files[i].second.size()));
    memcpy(p.data() + c, files[i].second.data(), files[i].second.size());
    c = align16(c + files[i].second.size());
  }
  return p;
}

// Writes the header, the payload in the chosen form, then a 16-byte MD5. The digest is taken over
// the unpacked payload in all three forms, and a pack word of 0 marks a stored one.
std::vector<uint8_t> make_image(const std::vector<uint8_t> &payload, Form form)
{
  std::vector<uint8_t> stored = payload;
  uint32_t packWord = 0;
  if (form == ZLIB)
  {
    unsigned long len = zlib_compress_bound(payload.size());
    stored.resize(len);
    zlib_compress(stored.data(), &len, payload.data(), payload.size(), 9);
    // The compressor has put the real length in len, so the buffer shrinks from the worst case to
    // that.
    stored.resize(len);
    packWord = uint32_t(len);
  }
  else if (form == ZSTD)
  {
    stored.resize(zstd_compress_bound(payload.size()));
    size_t r = zstd_compress(stored.data(), stored.size(), payload.data(), payload.size(), 9); // the packer's level
    stored.resize(r);
    // Scrambled in place after the resize, so that only the packed bytes are covered and not the
    // spare room behind them.
    scramble_zstd_payload(stored.data(), stored.size());
    // The length and the zstd flag share one word, so the length must stay below the flag's bit.
    packWord = uint32_t(r) | PACK_ZSTD_BIT;
  }
  Header h{MAGIC_VRFS, PLATFORM_PC, uint32_t(payload.size()), packWord};
  std::vector<uint8_t> out(reinterpret_cast<uint8_t *>(&h), reinterpret_cast<uint8_t *>(&h) + sizeof(h));
  out.insert(out.end(), stored.begin(), stored.end());
  md5_state_t st;
  md5_init(&st);
  md5_append(&st, payload.data(), int(payload.size()));
  uint8_t d[16];
  md5_finish(&st, d);
  out.insert(out.end(), d, d + 16);
  return out;
}

std::string image_path(int form) { return bench_dir + "/" + FORM_NAMES[form] + ".vromfs.bin"; }
// Filled by main before the benchmarks run, and only read after that, so each iteration starts
// from the same bytes.
std::vector<uint8_t> image_bytes[3];

void write_file(const std::string &path, const std::vector<uint8_t> &b)
{
  FILE *f = fopen(path.c_str(), "wb");
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

void BM_LoadDump(benchmark::State &state)
{
  std::string path = image_path(int(state.range(0)));
  for (auto _ : state)
  {
    // The timed part covers reading the file, building the image and freeing it. Freeing on each
    // pass keeps memory from growing with the iteration count.
    VromfsImage *img = load_vromfs_dump(path.c_str(), default_allocator);
    if (!img)
    {
      state.SkipWithError("load failed");
      break;
    }
    default_allocator->free(img);
  }
  state.SetLabel(FORM_NAMES[state.range(0)]);
  // Counts the bytes of the file as packed, so the rates of the compressed forms are not rates of
  // unpacked data.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image_bytes[state.range(0)].size()));
}
BENCHMARK(BM_LoadDump)->DenseRange(STORED, ZSTD)->Unit(benchmark::kMillisecond);

// Does the same work as BM_LoadDump without the file, so the gap between the two shows what file
// access costs.
void BM_LoadDumpFromMem(benchmark::State &state)
{
  const std::vector<uint8_t> &b = image_bytes[state.range(0)];
  for (auto _ : state)
  {
    VromfsImage *img = load_vromfs_dump_from_mem(b.data(), int64_t(b.size()), default_allocator);
    if (!img)
    {
      state.SkipWithError("load failed");
      break;
    }
    default_allocator->free(img);
  }
  state.SetLabel(FORM_NAMES[state.range(0)]);
}
BENCHMARK(BM_LoadDumpFromMem)->DenseRange(STORED, ZSTD)->Unit(benchmark::kMillisecond);

void BM_OpenPack(benchmark::State &state)
{
  std::string path = image_path(STORED); // a stored image with the root extension is a pack
  for (auto _ : state)
  {
    VromfsImage *img = open_vromfs_pack(path.c_str(), default_allocator);
    if (!img)
    {
      state.SkipWithError("open failed");
      break;
    }
    // A pack is closed through its own call, while a loaded dump is handed straight back to the
    // allocator.
    close_vromfs_dump(img, default_allocator);
  }
}
BENCHMARK(BM_OpenPack)->Unit(benchmark::kMillisecond);

void BM_LookupMounted(benchmark::State &state)
{
  // Loading and mounting happen before the loop, so only the lookups are timed.
  VromfsImage *img = load_vromfs_dump(image_path(ZSTD).c_str(), default_allocator);
  add_vromfs(img);
  size_t i = 0;
  for (auto _ : state)
  {
    // Walks the names in turn, and each of them is in the image, so misses are not measured.
    VromfsFileData d = vromfs_find_mounted_file(names[i++ % names.size()].c_str());
    benchmark::DoNotOptimize(d);
  }
  // Unmounted before it is freed, so that the mounted images never include freed memory.
  remove_vromfs(img);
  default_allocator->free(img);
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_LookupMounted);

// The engine's digest of b, as a dump load computes it over its payload.
void engine_md5(const std::vector<uint8_t> &b)
{
  md5_state_t st;
  md5_init(&st);
  md5_append(&st, b.data(), int(b.size()));
  uint8_t d[16];
  md5_finish(&st, d);
  benchmark::DoNotOptimize(d);
}

void BM_Md5(benchmark::State &state)
{
  const std::vector<uint8_t> &b = image_bytes[STORED];
  for (auto _ : state)
    engine_md5(b);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_Md5)->Unit(benchmark::kMillisecond);

class LoadTimeReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run> &runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    // The adjusted time is in the run's own unit. It can be printed as ms because both benchmarks
    // with "Load" in their names are registered in milliseconds, and a new one must be too.
    for (const Run &r : runs)
      if (r.iterations > 0 && r.benchmark_name().find("Load") != std::string::npos)
        printf("  -> %s (%s): %.3f ms per load of %d files\n", r.benchmark_name().c_str(), r.report_label.c_str(),
          r.GetAdjustedRealTime(), FILE_COUNT);
  }
};
} // namespace

int main(int argc, char **argv)
{
  set_main_thread();
  char tmpl[] = "/tmp/vx_vrom_bench_XXXXXX";
  if (!mkdtemp(tmpl))
  {
    perror("mkdtemp");
    return 1;
  }
  bench_dir = tmpl;
  auto files = make_files();
  for (auto &f : files)
    names.push_back(f.first);
  std::vector<uint8_t> payload = make_payload(files);
  // All three images must exist in memory and on disk before any benchmark runs.
  for (int form = STORED; form <= ZSTD; form++)
  {
    image_bytes[form] = make_image(payload, Form(form));
    write_file(image_path(form), image_bytes[form]);
    printf("%s image: %d files, %zu bytes unpacked, %zu bytes in the file\n", FORM_NAMES[form], FILE_COUNT, payload.size(),
      image_bytes[form].size());
  }
  bench::smoke_benchmark_args(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  LoadTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  bench::Goals goals;
  bool ok = true;
  const std::vector<uint8_t> &plain = image_bytes[STORED];
  bench::Pair md5 = bench::compare(
    bench::rounds(21), bench::Order::ALTERNATE, [&] { engine_md5(plain); },
    [&] {
      unsigned char d[16];
      ok &= ref_md5(plain.data(), plain.size(), d);
      benchmark::DoNotOptimize(d);
    });
  printf("\n");
  char what[96];
  snprintf(what, sizeof(what), "md5 of the %.0f MB payload vs OpenSSL EVP md5", double(payload.size()) / (1 << 20));
  goals.ratio(what, "engine", "openssl", md5, 0.9);
  std::string stored = image_path(STORED);
  // Kept outside the lambda so that its capacity is reused, and later rounds do not pay for a
  // fresh allocation.
  std::vector<unsigned char> file;
  bench::Pair load = bench::compare(
    bench::rounds(15), bench::Order::ALTERNATE,
    [&] {
      VromfsImage *img = load_vromfs_dump(stored.c_str(), default_allocator);
      ok &= img != nullptr;
      default_allocator->free(img);
    },
    [&] {
      unsigned char d[16];
      // The offset skips the 16-byte header, and the 32 leaves out the trailing digest as well.
      // The size is compared first, so a failed read never reaches the subtraction, which would
      // wrap on an empty vector.
      ok &= ref_read_file(stored.c_str(), file) == plain.size() && ref_md5(file.data() + 16, file.size() - 32, d);
    });
  goals.ratio("stored image load vs reading the file and one MD5 of its payload", "load", "read+md5", load, 0);
  if (!ok)
    printf("a run failed\n");
  goals.summary();
  // The files go first, because rmdir fails on a directory that is not empty.
  for (int form = STORED; form <= ZSTD; form++)
    unlink(image_path(form).c_str());
  rmdir(tmpl);
  return 0;
}
