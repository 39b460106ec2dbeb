// The skyline packer against stb_rect_pack on the same rectangles: occupancy and time, one run
// each side in turn. stb packs bottom-left after sorting by height; ours gets the same order
// (its sort is timed) and is shown with each rule, with and without the waste map.
#include <3d/vx_guillotinePacker.h>
#include <3d/vx_skylinePacker.h>
#include <algorithm>
#include <benchCompare.h>
#include <random>
#include <stb/stb_rect_pack.h>
#include <stdio.h>
#include <vector>

namespace
{
struct Set
{
  const char *name;
  int count, minSide, maxSide, bin;
  bool goal; // the goals are set for the 10,000-rectangle sets
};

std::vector<PackItem> make_items(const Set &s, uint32_t seed)
{
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> side(s.minSide, s.maxSide);
  std::vector<PackItem> items(size_t(s.count));
  for (int i = 0; i < s.count; i++)
    items[size_t(i)] = PackItem{side(rng), side(rng), i};
  return items;
}

double stb_pack(const Set &s, const std::vector<PackItem> &items, double &occupancy)
{
  std::vector<stbrp_rect> rects(items.size());
  std::vector<stbrp_node> nodes(size_t(s.bin));
  for (size_t i = 0; i < items.size(); i++)
    rects[i] = stbrp_rect{int(i), items[i].width, items[i].height, 0, 0, 0};
  double ms = bench::time_ms([&] {
    stbrp_context ctx;
    stbrp_init_target(&ctx, s.bin, s.bin, nodes.data(), s.bin);
    stbrp_pack_rects(&ctx, rects.data(), int(rects.size()));
  });
  double used = 0;
  for (const stbrp_rect &r : rects)
    if (r.was_packed)
      used += double(r.w) * r.h;
  occupancy = used / (double(s.bin) * s.bin);
  return ms;
}

double ours_pack(const Set &s, const std::vector<PackItem> &items, int rule, bool waste, double &occupancy)
{
  std::vector<PackItem> order = items;
  SkylinePacker p;
  double ms = bench::time_ms([&] {
    std::sort(order.begin(), order.end(),
      [](const PackItem &a, const PackItem &b) { return a.height != b.height ? a.height > b.height : a.width > b.width; });
    p.init(s.bin, s.bin, waste);
    for (const PackItem &it : order)
      p.insert(it.width, it.height, rule, false);
  });
  occupancy = p.occupancy();
  return ms;
}
} // namespace

int main()
{
  bench::Goals goals;
  // Bins a little too small for everything, so occupancy tells the packers apart.
  const Set sets[] = {
    {"10,000 glyph-sized (4-32)", 10000, 4, 32, 1792, true},
    {"10,000 mixed (4-64)", 10000, 4, 64, 3328, true},
    {"1,000 mixed (8-96)", 1000, 8, 96, 1536, false},
  };
  struct Variant
  {
    const char *name;
    int rule;
    bool waste;
    bool goal;
  } variants[] = {
    {"bottom-left", SKYLINE_BOTTOM_LEFT, false, false},
    {"bottom-left + waste map", SKYLINE_BOTTOM_LEFT, true, true},
    {"min waste", SKYLINE_MIN_WASTE, false, false},
    {"min waste + waste map", SKYLINE_MIN_WASTE, true, false},
  };
  for (const Set &s : sets)
  {
    if (bench::smoke() && s.count > 1000) // the smallest set only
      continue;
    auto items = make_items(s, 42);
    printf("== %s rectangles into %dx%d ==\n", s.name, s.bin, s.bin);
    for (const Variant &v : variants)
    {
      std::vector<double> ta, tb;
      double occOurs = 0, occStb = 0;
      for (int r = 0; r < bench::rounds(7); r++)
      {
        bench::settle_heap();
        ta.push_back(ours_pack(s, items, v.rule, v.waste, occOurs));
        bench::settle_heap();
        tb.push_back(stb_pack(s, items, occStb));
      }
      bench::Pair p = bench::pair_of(ta, tb);
      char what[160];
      snprintf(what, sizeof(what), "skyline %s vs stb_rect_pack", v.name);
      // The goal: no more than twice stb's time, that is a speed ratio of at least 0.5.
      bool goal = v.goal && s.goal;
      goals.ratio(what, "ours", "stb", p, goal ? 0.5 : 0);
      bench::Goals::spread("ours", "stb", p);
      bool ok = occOurs >= occStb;
      printf("  occupancy: ours %.4f, stb %.4f", occOurs, occStb);
      if (goal)
      {
        printf("  (goal: at least stb's: %s)\n", ok ? "met" : "MISSED");
        (ok ? goals.met : goals.missed)++;
      }
      else
        printf("  (no goal set)\n");
    }
  }
  goals.summary();
  return 0;
}
