// Foundation benchmark: the JSON reader on web-service replies of 1, 10 and 100 MB against
// jsoncpp, in three arrangements (alternated, and back to back with either side first, which
// lets the second side find the heap the first left behind); the JSON writer against
// jsoncpp's; and the bencode reader on package descriptions of 2,000, 20,000 and 200,000
// files against libtorrent's bdecode, with and without the info digest, with the memory the
// decoded tree holds. Each run frees what it built before the other side runs, and nothing
// tidies the heap between runs. Every figure is a median, printed with the fastest and slowest
// run; ratios are speeds (reference time / ours).
// Arguments: "json" or "bencode" runs only that half.

#include <foundation/KyBencode.h>
#include <foundation/KyJson.h>

#include "benchCompare.h"
#include "refs.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// A reply as the account service sends it: items of text, numbers, prices with fractions,
// flags and lists, with escapes, until it reaches the size.
std::string jsonReply(size_t bytes, bool withFloats)
{
  std::string s = "{\"status\":\"OK\",\"total\":0,\"items\":[";
  s.reserve(bytes + 1024);
  for (int i = 0; s.size() < bytes; ++i)
  {
    if (i)
      s += ',';
    char item[640];
    int n = snprintf(item, sizeof(item),
      "{\"id\":%d,\"name\":\"Item \\u00e9 #%d\",\"desc\":\"A \\\"quoted\\\" text\\nwith \\/slashes and "
      "more words\",\"tags\":[\"tank\",\"air\",\"premium\"],\"enabled\":%s,\"count\":%d,"
      "\"price\":{\"gold\":%d,\"silver\":%d},\"url\":\"https:\\/\\/store.example\\/item\\/%d\"",
      i, i, i % 3 ? "true" : "false", i * 7, i % 1000, i * 13, i);
    if (withFloats)
      n += snprintf(item + n, sizeof(item) - size_t(n), ",\"rating\":%d.%02d,\"discount\":0.%d,\"weight\":-%d.5", i % 5,
        i % 100, i % 90 + 10, i % 40);
    s.append(item, static_cast<size_t>(n));
    s += '}';
  }
  s += "],\"more\":false}";
  return s;
}

// A package description: torrent metainfo with the given number of files and an extra
// dictionary.
KyParserVal::Bytes packageDescription(size_t fileCount)
{
  std::mt19937 rng(3);
  KyParserVal root;
  root["announce"].setString("http://tracker.example/announce");
  root["creation date"].setInt(1766300000);
  root["kyp"]["version"].setString("2.41.0.17");
  root["kyp"]["platform"].setString("mac");
  KyParserVal &info = root["info"];
  info["name"].setString("kalvorn");
  info["piece length"].setInt(1 << 20);
  KyParserVal::Array files(fileCount);
  int64_t total = 0;
  for (size_t i = 0; i < files.size(); ++i)
  {
    int64_t len = rng() % 2000000;
    total += len;
    files[i]["length"].setInt(len);
    KyParserVal::Array path(3);
    char a[32], b[32];
    snprintf(a, sizeof(a), "pack%02zu", i % 40);
    snprintf(b, sizeof(b), "file%06zu.bin", i);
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
}

// What the package layer reads of every file: its length and its path texts.
size_t walkFiles(const KyParserVal &root, uint64_t *sum)
{
  const KyParserVal::Array &files = root["info"]["files"].getArray();
  for (const KyParserVal &f : files)
  {
    *sum += static_cast<uint64_t>(f["length"].getInt());
    for (const KyParserVal &p : f["path"].getArray())
      *sum += p.toString().size();
  }
  return files.size();
}

int roundsFor(size_t bytes) { return bench::rounds(bytes >= (50u << 20) ? 5 : bytes >= (5u << 20) ? 7 : 15); }

bool failed = false;

void jsonHalf(bench::Goals &goals)
{
  for (size_t mb : bench::sizes<size_t>({1, 10, 100}))
  {
    const std::string doc = jsonReply(mb << 20, true);
    printf("\nJSON reply %zu bytes (with fractions)\n", doc.size());
    auto ours = [&] {
      KyJson j;
      if (!j.parseText(doc) || !j.result.isDict() || j.result.getDict().size() != 4)
        failed = true;
    };
    auto theirs = [&] {
      ref::JsonDoc d;
      if (!d.parse(doc.data(), doc.size()) || d.topLevelSize() != 4)
        failed = true;
    };
    for (bench::Order order : {bench::Order::ALTERNATE, bench::Order::A_THEN_B, bench::Order::B_THEN_A})
    {
      char what[128];
      snprintf(what, sizeof(what), "json parse %zu MB, %s", mb, bench::order_name(order));
      goals.ratioWithRuns(what, "kyvane", "jsoncpp", bench::compare(roundsFor(doc.size()), order, ours, theirs), 1.0);
    }
  }
  // The writer refuses fractions (they are not part of the JSON it writes), so it writes a
  // reply without them.
  const std::string plain = jsonReply(1u << 20, false);
  KyJson j;
  ref::JsonDoc d;
  if (!j.parseText(plain) || !d.parse(plain.data(), plain.size()))
    failed = true;
  size_t oursSize = 0, theirSize = 0;
  bench::Pair w = bench::compare(
    bench::rounds(15), bench::Order::ALTERNATE,
    [&] {
      std::string out;
      if (!j.write(out))
        failed = true;
      oursSize = out.size();
    },
    [&] { theirSize = d.write().size(); });
  goals.ratioWithRuns("\njson write 1 MB, alternated", "kyvane", "jsoncpp", w, 0);
  if (!oursSize || !theirSize)
    failed = true;
}

void bencodeHalf(bench::Goals &goals)
{
  for (size_t files : bench::sizes<size_t>({2000, 20000, 200000}))
  {
    const KyParserVal::Bytes doc = packageDescription(files);
    const char *raw = reinterpret_cast<const char *>(doc.data());
    printf("\npackage description of %zu files, %zu bytes\n", files, doc.size());
    const int rounds = roundsFor(doc.size() * 8);
    for (bool digest : {false, true})
    {
      auto ours = [&] {
        KyBencode b;
        KyParserVal::Bytes hash;
        if (!b.parse(doc, digest ? &hash : nullptr) || (digest && hash.size() != 20))
          failed = true;
      };
      auto theirs = [&] {
        size_t n = 0;
        if (!ref::bdecode(raw, doc.size(), digest, &n) || n != 4)
          failed = true;
      };
      char what[128];
      snprintf(what, sizeof(what), "bencode read %zu files%s, alternated", files, digest ? " with info digest" : "");
      goals.ratioWithRuns(what, "kyvane", "bdecode", bench::compare(rounds, bench::Order::ALTERNATE, ours, theirs), 0.5);
    }
    // Reading every file after the decode, as the package layer does.
    uint64_t sumOurs = 0, sumTheirs = 0;
    bench::Pair walk = bench::compare(
      rounds, bench::Order::ALTERNATE,
      [&] {
        KyBencode b;
        if (!b.parse(doc, nullptr) || walkFiles(b.result, &sumOurs) != files)
          failed = true;
      },
      [&] {
        if (ref::bdecodeWalk(raw, doc.size(), &sumTheirs) != files)
          failed = true;
      });
    char what[128];
    snprintf(what, sizeof(what), "bencode read %zu files and every file's length and path, alternated", files);
    goals.ratioWithRuns(what, "kyvane", "bdecode", walk, 0);
    if (sumOurs != sumTheirs)
      failed = true;

    size_t before = ref::heapInUse();
    size_t held;
    {
      KyBencode b;
      if (!b.parse(doc, nullptr))
        failed = true;
      held = ref::heapInUse() - before;
    }
    snprintf(what, sizeof(what), "bencode %zu files: heap the decoded tree holds, per input byte", files);
    goals.atMost(what, double(held) / double(doc.size()), "x", 2.0);
    snprintf(what, sizeof(what), "bdecode %zu files: heap its node index holds, per input byte", files);
    goals.atMost(what, double(ref::bdecodeHeapBytes(raw, doc.size())) / double(doc.size()), "x", 0);
  }
}
} // namespace

int main(int argc, char **argv)
{
  const bool json = argc < 2 || strcmp(argv[1], "json") == 0;
  const bool bencode = argc < 2 || strcmp(argv[1], "bencode") == 0;
  bench::Goals goals;
  if (json)
    jsonHalf(goals);
  if (bencode)
    bencodeHalf(goals);
  if (failed)
  {
    printf("a run failed or the two sides disagreed\n");
    return 1;
  }
  printf("\n");
  goals.summary();
  return 0;
}
