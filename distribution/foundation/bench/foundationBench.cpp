// Foundation benchmark: the JSON reader and writer on a 1 MB web-service reply against
// jsoncpp, and the bencode reader on a package description of 20,000 files against
// libtorrent's bdecode. Ends with one ratio line per pair (ours / reference; below 1 is faster).

#include <foundation/KyBencode.h>
#include <foundation/KyJson.h>

#include "refs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace
{
// A reply as the account service sends it: many items of text, numbers, flags and lists,
// with escapes, until it reaches 1 MB.
const std::string &jsonReply()
{
  static const std::string text = [] {
    std::string s = "{\"status\":\"OK\",\"total\":0,\"items\":[";
    for (int i = 0; s.size() < (1u << 20); ++i)
    {
      if (i)
        s += ',';
      char item[512];
      snprintf(item, sizeof(item),
               "{\"id\":%d,\"name\":\"Item \\u00e9 #%d\",\"desc\":\"A \\\"quoted\\\" text\\nwith \\/slashes and "
               "more words\",\"tags\":[\"tank\",\"air\",\"premium\"],\"enabled\":%s,\"count\":%d,"
               "\"price\":{\"gold\":%d,\"silver\":%d},\"url\":\"https:\\/\\/store.example\\/item\\/%d\"}",
               i, i, i % 3 ? "true" : "false", i * 7, i % 1000, i * 13, i);
      s += item;
    }
    s += "],\"more\":false}";
    return s;
  }();
  return text;
}

// A package description: torrent metainfo with 20,000 files and an extra dictionary.
const KyParserVal::Bytes &packageDescription()
{
  static const KyParserVal::Bytes data = [] {
    std::mt19937 rng(3);
    KyParserVal root;
    root["announce"].setString("http://tracker.example/announce");
    root["creation date"].setInt(1766300000);
    root["kyp"]["version"].setString("2.41.0.17");
    root["kyp"]["platform"].setString("mac");
    KyParserVal &info = root["info"];
    info["name"].setString("kalvorn");
    info["piece length"].setInt(1 << 20);
    KyParserVal::Array files(20000);
    int64_t total = 0;
    for (size_t i = 0; i < files.size(); ++i)
    {
      int64_t len = rng() % 2000000;
      total += len;
      files[i]["length"].setInt(len);
      KyParserVal::Array path(3);
      char a[32], b[32];
      snprintf(a, sizeof(a), "pack%02zu", i % 40);
      snprintf(b, sizeof(b), "file%05zu.bin", i);
      path[0].setString("content");
      path[1].setString(a);
      path[2].setString(b);
      files[i]["path"].setArray(path);
    }
    info["files"].setArray(files);
    KyParserVal::Bytes pieces(static_cast<size_t>((total >> 20) + 1) * 20);
    for (auto &p : pieces)
      p = static_cast<uint8_t>(rng());
    info["pieces"].setString(pieces);
    std::string out;
    KyBencoder::writeValue(out, root);
    return KyParserVal::Bytes(out.begin(), out.end());
  }();
  return data;
}

void jsonParseOurs(benchmark::State &st)
{
  const std::string &doc = jsonReply();
  for (auto _ : st)
  {
    KyJson j;
    if (!j.parseText(doc) || !j.result.isDict())
      st.SkipWithError("parse failed");
    benchmark::DoNotOptimize(j.result);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * doc.size()));
}

void jsonParseJsoncpp(benchmark::State &st)
{
  const std::string &doc = jsonReply();
  for (auto _ : st)
  {
    ref::JsonDoc d;
    if (!d.parse(doc.data(), doc.size()) || d.topLevelSize() != 4)
      st.SkipWithError("parse failed");
    benchmark::DoNotOptimize(d);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * doc.size()));
}

void jsonWriteOurs(benchmark::State &st)
{
  KyJson j;
  j.parseText(jsonReply());
  size_t size = 0;
  for (auto _ : st)
  {
    std::string out;
    if (!j.write(out))
      st.SkipWithError("write failed");
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * size));
}

void jsonWriteJsoncpp(benchmark::State &st)
{
  ref::JsonDoc d;
  d.parse(jsonReply().data(), jsonReply().size());
  size_t size = 0;
  for (auto _ : st)
  {
    std::string out = d.write();
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * size));
}

void bencodeOurs(benchmark::State &st, bool digest)
{
  const KyParserVal::Bytes &doc = packageDescription();
  for (auto _ : st)
  {
    KyBencode b;
    KyParserVal::Bytes hash;
    if (!b.parse(doc, digest ? &hash : nullptr) || (digest && hash.size() != 20))
      st.SkipWithError("parse failed");
    benchmark::DoNotOptimize(b.result);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * doc.size()));
}

void bencodeLibtorrent(benchmark::State &st, bool digest)
{
  const KyParserVal::Bytes &doc = packageDescription();
  for (auto _ : st)
  {
    size_t n = 0;
    if (!ref::bdecode(reinterpret_cast<const char *>(doc.data()), doc.size(), digest, &n) || n != 4)
      st.SkipWithError("bdecode failed");
    benchmark::DoNotOptimize(n);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * doc.size()));
}

// Keeps each benchmark's time per iteration for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run> &runs) override
  {
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void ratio(const char *what, const std::string &ours, const std::string &ref, const char *refName) const
  {
    auto a = ms.find(ours), b = ms.find(ref);
    if (a == ms.end() || b == ms.end() || b->second <= 0)
    {
      printf("ratio %s: not measured\n", what);
      return;
    }
    printf("ratio %s: kyvane %.3f ms, %s %.3f ms, kyvane/%s %.2f\n", what, a->second, refName, b->second, refName,
           a->second / b->second);
  }

private:
  std::map<std::string, double> ms;
};
} // namespace

int main(int argc, char **argv)
{
  benchmark::RegisterBenchmark("json_parse_1MB/kyvane", jsonParseOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("json_parse_1MB/jsoncpp", jsonParseJsoncpp)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("json_write_1MB/kyvane", jsonWriteOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("json_write_1MB/jsoncpp", jsonWriteJsoncpp)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("bencode_20000_files/kyvane", bencodeOurs, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("bencode_20000_files/libtorrent", bencodeLibtorrent, false)
    ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("bencode_20000_files_info_hash/kyvane", bencodeOurs, true)
    ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("bencode_20000_files_info_hash/libtorrent", bencodeLibtorrent, true)
    ->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&argc, argv);
  printf("JSON reply %zu bytes, package description %zu bytes\n", jsonReply().size(), packageDescription().size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.ratio("json parse 1 MB", "json_parse_1MB/kyvane", "json_parse_1MB/jsoncpp", "jsoncpp");
  reporter.ratio("json write 1 MB", "json_write_1MB/kyvane", "json_write_1MB/jsoncpp", "jsoncpp");
  reporter.ratio("bencode read 20000 files", "bencode_20000_files/kyvane", "bencode_20000_files/libtorrent",
                 "libtorrent");
  reporter.ratio("bencode read 20000 files with info hash", "bencode_20000_files_info_hash/kyvane",
                 "bencode_20000_files_info_hash/libtorrent", "libtorrent");
  benchmark::Shutdown();
  return 0;
}
