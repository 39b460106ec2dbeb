// BLK benchmark: on a generated 5 MB tree, the text reader, the binary reader and the text
// writer against jsoncpp parsing and writing the same tree in its JSON-style export.
// Prints one ratio line per pair (jsoncpp time / BLK time; the goals are 1.5x for the text
// read and 5x for the binary read).
#include "blkBenchJson.h"

#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>

#include <chrono>
#include <functional>
#include <random>
#include <stdio.h>
#include <string>

namespace
{
const char *const WORDS[] = {"width", "height", "name", "enabled", "color", "pos", "scale", "speed", "count", "path",
  "texture", "font", "offset", "size", "limit", "mode", "quality", "volume", "timeout", "url", "title", "style", "id",
  "weight"};

void fill(DataBlock &b, std::mt19937 &rng, int depth, size_t &bytes)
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
    bytes += 28;
  }
  if (depth < 3)
  {
    int blocks = 1 + int(rng() % 4);
    for (int i = 0; i < blocks; i++)
    {
      char name[32];
      snprintf(name, sizeof(name), "%s_block%d", WORDS[rng() % 24], int(rng() % 8));
      fill(*b.addNewBlock(name), rng, depth + 1, bytes);
    }
  }
}

double best_ms(int reps, const std::function<void()> &fn)
{
  double best = 1e30;
  for (int i = 0; i < reps; i++)
  {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (ms < best)
      best = ms;
  }
  return best;
}

std::string text_of(const DataBlock &b)
{
  DynamicMemGeneralSaveCB cb(default_allocator, 8 << 20, 1 << 20);
  b.saveToTextStream(cb);
  return std::string((const char *)cb.getData(), size_t(cb.getSize()));
}

void ratio(const char *what, double blk_ms, const char *json_what, double json_ms, double goal)
{
  printf("%-12s blk %8.2f ms   jsoncpp %-6s %8.2f ms   ratio %5.2fx%s\n", what, blk_ms, json_what, json_ms,
    json_ms / blk_ms, goal > 0 ? (json_ms / blk_ms >= goal ? "  (goal met)" : "  (goal missed)") : "");
}
} // namespace

int main()
{
  DataBlock::fatalOnLoadError = DataBlock::fatalOnTypeConflict = false;
  std::mt19937 rng(2024);
  DataBlock tree;
  // sections are added until the tree's BLK text reaches 5 MB
  size_t approx = 0;
  std::string text;
  for (int sections = 0;; sections++)
  {
    fill(*tree.addNewBlock("section"), rng, 0, approx);
    if (sections % 8 == 7)
    {
      text = text_of(tree);
      if (text.size() >= (5u << 20))
        break;
    }
  }
  DynamicMemGeneralSaveCB bcb(default_allocator, 4 << 20, 1 << 20);
  tree.saveToBinaryStream(bcb);
  std::string bin((const char *)bcb.getData(), size_t(bcb.getSize()));
  DynamicMemGeneralSaveCB jcb(default_allocator, 8 << 20, 1 << 20);
  tree.writeJsonText(jcb, false, 4, 4);
  std::string json((const char *)jcb.getData(), size_t(jcb.getSize()));
  if (!json_parse(json))
  {
    printf("jsoncpp refused the export\n");
    return 1;
  }
  printf("tree: BLK text %zu bytes, binary %zu bytes, JSON-style %zu bytes, %zu JSON values\n", text.size(), bin.size(),
    json.size(), json_value_count());

  const int reps = 5;
  bool ok = true;
  double textRead = best_ms(reps, [&] {
    DataBlock b;
    ok &= b.loadFromText(text.data(), int(text.size()), "bench.blk");
  });
  double binRead = best_ms(reps, [&] {
    DataBlock b;
    InPlaceMemLoadCB cb(bin.data(), int(bin.size()));
    ok &= b.loadFromStream(cb, "bench.bin", 128);
  });
  double jsonParse = best_ms(reps, [&] { ok &= json_parse(json); });
  size_t written = 0;
  double textWrite = best_ms(reps, [&] { written = text_of(tree).size(); });
  size_t jsonWritten = 0;
  double jsonWrite = best_ms(reps, [&] { jsonWritten = json_write(); });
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
  ratio("text read", textRead, "parse", jsonParse, 1.5);
  ratio("binary read", binRead, "parse", jsonParse, 5.0);
  ratio("text write", textWrite, "write", jsonWrite, 0);
  return 0;
}
