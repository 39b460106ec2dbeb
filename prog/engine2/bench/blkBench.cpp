// BLK benchmark: generated trees of 1, 10 and 100 MB of BLK text. At each size the text
// reader runs against jsoncpp parsing the same tree's JSON-style export (goal 1.5x), the
// binary reader against the text reader (goal 5x), from memory streams and from files by
// name, and the text writer against jsoncpp's writer. Each pair starts with one untimed run
// of each side (the files are in the page cache for both), then the sides alternate, each run
// after the other side's run has freed what it built, with nothing tidying the heap between
// them; each figure is a median, printed with the fastest and slowest run. Reads are timed from
// making the block to the loaded tree, and freeing it is a figure of its own. A string read on the loaded tree
// is timed too: it must not grow with the tree.
#include "benchCompare.h"
#include "blkBenchJson.h"

#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>

#include <random>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const char *const WORDS[] = {"width", "height", "name", "enabled", "color", "pos", "scale", "speed", "count", "path",
  "texture", "font", "offset", "size", "limit", "mode", "quality", "volume", "timeout", "url", "title", "style", "id",
  "weight"};

void fill(DataBlock &b, std::mt19937 &rng, int depth)
{
  int params = 6 + int(rng() % 20);
  for (int i = 0; i < params; i++)
  {
    char name[48];
    snprintf(name, sizeof(name), "%s%d", WORDS[rng() % 24], int(rng() % 50));
    switch (rng() % 8)
    {
      case 0:
      case 1:
      {
        char v[64];
        snprintf(v, sizeof(v), "some/value/%s_%u.dds", WORDS[rng() % 24], unsigned(rng() % 100000));
        b.addStr(name, v);
        break;
      }
      case 2: b.addInt(name, int(rng() % 200000) - 100000); break;
      case 3: b.addReal(name, float(rng() % 100000) / 128.f); break;
      case 4: b.addBool(name, rng() & 1); break;
      case 5: b.addPoint3(name, Point3(float(rng() % 100), float(rng() % 100) / 4.f, 1.5f)); break;
      case 6: b.addE3dcolor(name, E3DCOLOR(uint8_t(rng()), uint8_t(rng()), uint8_t(rng()))); break;
      default: b.addInt64(name, int64_t(rng()) * 1000003); break;
    }
  }
  if (depth < 3)
  {
    int blocks = 1 + int(rng() % 4);
    for (int i = 0; i < blocks; i++)
    {
      char name[32];
      snprintf(name, sizeof(name), "%s_block%d", WORDS[rng() % 24], int(rng() % 8));
      fill(*b.addNewBlock(name), rng, depth + 1);
    }
  }
}

std::string text_of(const DataBlock &b)
{
  DynamicMemGeneralSaveCB cb(default_allocator, 8 << 20, 8 << 20);
  b.saveToTextStream(cb);
  return std::string((const char *)cb.getData(), size_t(cb.getSize()));
}

// Sections are added until the tree's text reaches the size. The text is measured only at
// doublings and then once per 1% step, so building a 100 MB tree stays near linear.
void build_tree(DataBlock &tree, size_t mb)
{
  std::mt19937 rng(2024);
  size_t target = mb << 20, sections = 0;
  auto grow_to = [&](size_t n) {
    for (; sections < n; sections++)
      fill(*tree.addNewBlock("section"), rng, 0);
  };
  for (size_t next = 64;; next *= 2)
  {
    grow_to(next);
    size_t have = text_of(tree).size();
    size_t estimate = sections * target / have + 1;
    if (estimate <= next * 2)
    {
      grow_to(estimate);
      while (text_of(tree).size() < target)
        grow_to(sections + sections / 100 + 1);
      return;
    }
  }
}

// Reads every string parameter of the tree in order; returns the count and leaves the last
// one in last_blk and last_idx.
size_t read_strings(const DataBlock &b, size_t &sum, const DataBlock *&last_blk, int &last_idx)
{
  size_t n = 0;
  for (int i = 0; i < b.paramCount(); i++)
    if (b.getParamType(i) == DataBlock::TYPE_STRING)
    {
      sum += size_t(b.getStrAt(i)[0]);
      n++;
      last_blk = &b;
      last_idx = i;
    }
  for (int i = 0; i < b.blockCount(); i++)
    n += read_strings(*b.getBlock(i), sum, last_blk, last_idx);
  return n;
}

int rounds_for(size_t mb) { return bench::rounds(mb >= 100 ? 7 : mb >= 10 ? 9 : 15); }

bool save_file(const std::string &path, const std::string &data)
{
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok;
}
} // namespace

int main(int argc, char **argv)
{
  DataBlock::fatalOnLoadError = DataBlock::fatalOnTypeConflict = false;
  std::vector<size_t> sizes = bench::sizes<size_t>({1, 10, 100});
  if (argc > 1)
  {
    sizes.clear();
    for (int i = 1; i < argc; i++)
      sizes.push_back(size_t(atoi(argv[i])));
  }
  char dir[] = "/tmp/vx_blk_bench_XXXXXX";
  if (!mkdtemp(dir))
  {
    perror("mkdtemp");
    return 1;
  }
  const std::string textPath = std::string(dir) + "/tree.blk", binPath = std::string(dir) + "/tree.bin";
  bench::Goals goals;
  for (size_t mb : sizes)
  {
    std::string text, bin, json;
    DataBlock tree;
    build_tree(tree, mb);
    text = text_of(tree);
    {
      DynamicMemGeneralSaveCB bcb(default_allocator, 4 << 20, 8 << 20);
      tree.saveToBinaryStream(bcb);
      bin.assign((const char *)bcb.getData(), size_t(bcb.getSize()));
      DynamicMemGeneralSaveCB jcb(default_allocator, 8 << 20, 8 << 20);
      tree.writeJsonText(jcb, false, 4, 4);
      json.assign((const char *)jcb.getData(), size_t(jcb.getSize()));
    }
    if (!json_parse(json))
    {
      printf("jsoncpp refused the export\n");
      return 1;
    }
    printf("\n%zu MB tree: BLK text %zu bytes, binary %zu bytes, JSON-style %zu bytes, %zu JSON values\n", mb, text.size(),
      bin.size(), json.size(), json_value_count());

    // A read is timed from making an empty block to the loaded tree; freeing the tree
    // afterwards is timed on its own (it is the same for both forms, and jsoncpp frees its
    // document outside its parse too).
    bool ok = true;
    std::vector<double> freeMs;
    // The block is made inside the timed part: a program makes it to read into, and making
    // it is the read's first allocation (its name map), which pays for whatever state the
    // heap was left in.
    auto timedLoad = [&](auto load) {
      DataBlock *b = nullptr;
      double ms = bench::time_ms([&] {
        b = new DataBlock;
        ok &= load(*b);
      });
      freeMs.push_back(bench::time_ms([&] { delete b; }));
      return ms;
    };
    auto textRead = [&] {
      return timedLoad([&](DataBlock &b) { return b.loadFromText(text.data(), int(text.size()), "bench.blk"); });
    };
    auto binRead = [&] {
      return timedLoad([&](DataBlock &b) {
        InPlaceMemLoadCB cb(bin.data(), int(bin.size()));
        return b.loadFromStream(cb, "bench.bin", 128);
      });
    };
    auto jsonParse = [&] {
      bool parsed = false;
      double ms = json_parse_ms(json, parsed);
      ok &= parsed;
      return ms;
    };
    // The same from files by name, as a program loads them: each reader takes the file's
    // bytes from the page cache into memory of its own.
    if (!save_file(textPath, text) || !save_file(binPath, bin))
    {
      printf("cannot write the files in %s\n", dir);
      return 1;
    }
    auto textLoad = [&] { return timedLoad([&](DataBlock &b) { return b.load(textPath.c_str()); }); };
    auto binLoad = [&] { return timedLoad([&](DataBlock &b) { return b.load(binPath.c_str()); }); };
    int rounds = rounds_for(mb);
    bench::Pair tj = bench::compare_self_timed(rounds, bench::Order::ALTERNATE, textRead, jsonParse, bench::warmups(1));
    bench::Pair bt = bench::compare_self_timed(rounds, bench::Order::ALTERNATE, binRead, textRead, bench::warmups(1));
    bench::Pair bf = bench::compare_self_timed(rounds, bench::Order::ALTERNATE, binLoad, textLoad, bench::warmups(1));

    size_t written = 0, jsonWritten = 0;
    bench::Pair wr = bench::compare(
      rounds, bench::Order::ALTERNATE, [&] { written = text_of(tree).size(); }, [&] { jsonWritten = json_write(); });
    if (!ok || written != text.size() || !jsonWritten)
    {
      printf("a run failed\n");
      return 1;
    }
    {
      DataBlock check;
      InPlaceMemLoadCB cb(bin.data(), int(bin.size()));
      check.loadFromStream(cb, "bench.bin", 128);
      if (!check.isEqual(&tree))
      {
        printf("binary read gave another tree\n");
        return 1;
      }
    }
    DataBlock loaded;
    ok &= loaded.loadFromText(text.data(), int(text.size()), "bench.blk");
    // Every string in tree order, and the string loaded last (its slot is in the arena's last
    // chunk) read over and over.
    size_t sum = 0, reads = 0;
    const DataBlock *lastBlk = &loaded;
    int lastIdx = -1;
    auto walk = [&] { reads = read_strings(loaded, sum, lastBlk, lastIdx); };
    std::vector<double> walkNs, lastNs;
    for (int i = 0; i < bench::rounds(5); i++)
      walkNs.push_back(bench::time_ms(walk));
    for (double &t : walkNs)
      t *= 1e6 / double(reads ? reads : 1);
    constexpr int LAST_READS = 200000;
    auto readLast = [&] {
      for (int i = 0; i < LAST_READS; i++)
      {
        const char *volatile s = lastBlk->getStrAt(lastIdx);
        sum += size_t(s[0]);
      }
    };
    for (int i = 0; i < bench::rounds(5); i++)
      lastNs.push_back(bench::time_ms(readLast) * 1e6 / LAST_READS);

    char what[96];
    snprintf(what, sizeof(what), "%zu MB text read vs jsoncpp parse", mb);
    goals.ratioWithRuns(what, "blk text", "jsoncpp", tj, 1.5);
    snprintf(what, sizeof(what), "%zu MB binary read vs text read, memory streams", mb);
    goals.ratioWithRuns(what, "blk binary", "blk text", bt, 5.0);
    snprintf(what, sizeof(what), "%zu MB binary read vs text read, files by name", mb);
    goals.ratioWithRuns(what, "blk binary", "blk text", bf, 5.0);
    snprintf(what, sizeof(what), "%zu MB text write vs jsoncpp write", mb);
    goals.ratioWithRuns(what, "blk text", "jsoncpp", wr, 0);
    printf("%zu MB read speed: text %.1f ms/MB, binary %.1f ms/MB\n", mb, tj.a_ms / double(mb), bt.a_ms / double(mb));
    snprintf(what, sizeof(what), "%zu MB freeing a loaded tree", mb);
    goals.atMost(what, freeMs, " ms", 0);
    snprintf(what, sizeof(what), "%zu MB every string of the tree in order (%zu strings), per read", mb, reads);
    goals.atMost(what, walkNs, " ns", 0);
    snprintf(what, sizeof(what), "%zu MB the last loaded string, per read", mb);
    goals.atMost(what, lastNs, " ns", 30);
  }
  unlink(textPath.c_str());
  unlink(binPath.c_str());
  rmdir(dir);
  printf("\n");
  goals.summary();
  return 0;
}
