// The GUI scene's hot paths against the standard containers, both sides in one run, in turn:
// - property reads (hits and misses) over objects' final properties against a per-object
//   std::unordered_map<int, const char *> holding the same values (goals: 1x hits, 3x misses
//   at 10,000 objects);
// - interning distinct texts into a scene's string table and then looking interned texts up
//   again, against std::unordered_set<std::string> (goal: 1x for the lookups of 20,000 texts;
//   the interning time is printed);
// - a property pass over a whole tree in which nothing changed (goal: under 1 ms for 10,000
//   objects).
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <benchCompare.h>

#include <stdio.h>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace vxgui;

namespace
{
volatile long sink;

// The properties every object gets (a typical skin object), and ids it never has: a few share
// a mask bit with a present id, the rest are cut short by the mask.
const int present_ids[] = {PROP_TAG, PROP_ID, PROP_CLASS, PROP_POS, PROP_WIDTH, PROP_HEIGHT, PROP_TEXT, PROP_FONT,
  PROP_COLOR, PROP_BACKGROUND_COLOR, PROP_PADDING, PROP_MARGIN};
const int absent_ids[] = {PROP_TOOLTIP, PROP_CURSOR, PROP_ROTATION, PROP_EFFECT, PROP_OVERFLOW, PROP_ORDER_POPUP,
  PROP_TAB_STOP, PROP_INTERVAL, PROP_TAG + 64, PROP_HEIGHT + 64, PROP_DISPLAY, PROP_STYLE};

struct Tree
{
  ObjScene scene{nullptr, 4 << 20};
  std::vector<Object *> objs;
  std::vector<std::unordered_map<int, const char *>> maps;

  // Each object's map is made with the object, as an object owning one would make it, so both
  // sides' memory is laid out the way a scene builds it.
  explicit Tree(int count)
  {
    scene.resetRoot();
    maps.reserve(size_t(count));
    Object *panel = nullptr;
    char buf[64];
    for (int i = 0; i < count; i++)
    {
      if (i % 100 == 0)
      {
        panel = scene.createObject(scene.root);
        panel->setProp(PROP_TAG, "panel");
        scene.insertChild(scene.root, panel, -1);
      }
      Object *o = scene.createObject(panel);
      std::unordered_map<int, const char *> &m = maps.emplace_back();
      for (int id : present_ids)
      {
        snprintf(buf, sizeof(buf), "value %d of %d", id, i % 500);
        o->setProp(id, buf);
        m.emplace(id, o->ownProps().getStr(id));
      }
      scene.insertChild(panel, o, -1);
      objs.push_back(o);
    }
    scene.applyRootProps(true);
  }
};

void bench_reads(bench::Goals &goals, int count)
{
  Tree tree(count);
  const int rounds_per_run = 10;
  for (int miss = 0; miss < 2; miss++)
  {
    const int *ids = miss ? absent_ids : present_ids;
    const int n_ids = miss ? int(std::size(absent_ids)) : int(std::size(present_ids));
    auto ours = [&] {
      long found = 0;
      for (int r = 0; r < rounds_per_run; r++)
        for (Object *o : tree.objs)
          for (int k = 0; k < n_ids; k++)
            found += o->finalProps().getStr(ids[k]) != nullptr;
      sink = found;
    };
    auto theirs = [&] {
      long found = 0;
      for (int r = 0; r < rounds_per_run; r++)
        for (const auto &m : tree.maps)
          for (int k = 0; k < n_ids; k++)
          {
            auto it = m.find(ids[k]);
            found += it != m.end() && it->second != nullptr;
          }
      sink = found;
    };
    bench::Pair p = bench::compare(9, bench::Order::ALTERNATE, ours, theirs, 2);
    char what[160];
    snprintf(what, sizeof(what), "%ld property reads (%s) over %d objects vs unordered_map<int, const char *>",
      long(rounds_per_run) * n_ids * count, miss ? "misses" : "hits", count);
    goals.ratioWithRuns(what, "StProps", "map", p, count == 10000 ? (miss ? 3.0 : 1.0) : 0);

    // For comparison only: maps made in one go after the tree, each map's nodes next to the
    // previous map's, which the reads then walk in allocation order.
    std::vector<std::unordered_map<int, const char *>> packed;
    packed.reserve(tree.maps.size());
    for (const auto &m : tree.maps)
      packed.emplace_back(m);
    auto packed_side = [&] {
      long found = 0;
      for (int r = 0; r < rounds_per_run; r++)
        for (const auto &m : packed)
          for (int k = 0; k < n_ids; k++)
          {
            auto it = m.find(ids[k]);
            found += it != m.end() && it->second != nullptr;
          }
      sink = found;
    };
    p = bench::compare(9, bench::Order::ALTERNATE, ours, packed_side, 2);
    snprintf(what, sizeof(what), "  the same (%s) vs maps made apart after the tree", miss ? "misses" : "hits");
    goals.ratio(what, "StProps", "packed maps", p, 0);
  }
}

std::vector<std::string> texts_of(int count)
{
  std::vector<std::string> v;
  char buf[96];
  for (int i = 0; i < count; i++)
  {
    snprintf(buf, sizeof(buf), "ui/widgets/button_%05d.caption", i);
    v.push_back(buf);
  }
  return v;
}

void bench_interning(bench::Goals &goals, int count)
{
  std::vector<std::string> texts = texts_of(count);
  // The lookups: interned texts asked again from copies of their own, spread over the table.
  const int lookups = 1000000;
  std::vector<const char *> queries;
  for (int i = 0; i < lookups; i++)
    queries.push_back(texts[size_t((i * 7919L) % count)].c_str());

  auto intern_ours = [&] {
    StrTable table(nullptr, 4 << 20, 1024);
    double t = bench::time_ms([&] {
      for (const std::string &s : texts)
        sink = long(table.addString(s.c_str()) != nullptr);
    });
    return t;
  };
  auto intern_theirs = [&] {
    std::unordered_set<std::string> set;
    return bench::time_ms([&] {
      for (const std::string &s : texts)
        sink = long(set.insert(s).second);
    });
  };
  bench::Pair pi = bench::compare_self_timed(5, bench::Order::ALTERNATE, intern_ours, intern_theirs, 1);
  char what[160];
  snprintf(what, sizeof(what), "interning %d distinct texts vs unordered_set<std::string> insert", count);
  goals.ratioWithRuns(what, "StrTable", "set", pi, 0);

  StrTable table(nullptr, 4 << 20, 1024);
  std::unordered_set<std::string> set;
  std::vector<std::string> keys;
  for (const std::string &s : texts)
  {
    table.addString(s.c_str());
    set.insert(s);
  }
  for (const char *q : queries)
    keys.emplace_back(q);
  auto ours = [&] {
    long hits = 0;
    for (const char *q : queries)
      hits += table.addString(q) != nullptr;
    sink = hits;
  };
  auto theirs = [&] {
    long hits = 0;
    for (const std::string &k : keys)
      hits += set.find(k) != set.end();
    sink = hits;
  };
  bench::Pair pl = bench::compare(9, bench::Order::ALTERNATE, ours, theirs, 2);
  snprintf(what, sizeof(what), "%d lookups of interned texts among %d vs unordered_set<std::string>::find", lookups, count);
  goals.ratioWithRuns(what, "StrTable", "set", pl, count == 20000 ? 1.0 : 0);
}

void bench_clean_pass(bench::Goals &goals, int count)
{
  Tree tree(count);
  std::vector<double> runs;
  for (int i = 0; i < bench::rounds(21); i++)
    runs.push_back(bench::time_ms([&] { tree.scene.applyRootProps(true); }));
  char what[160];
  snprintf(what, sizeof(what), "a property pass over %d objects with nothing changed", count);
  goals.atMost(what, runs, " ms", count == 10000 ? 1.0 : 0);
}
} // namespace

int main()
{
  register_prop_names();
  bench::Goals goals;
  for (int count : bench::sizes({1000, 10000}))
    bench_reads(goals, count);
  for (int count : bench::sizes({2000, 20000}))
    bench_interning(goals, count);
  for (int count : bench::sizes({1000, 10000}))
    bench_clean_pass(goals, count);
  goals.summary();
  return 0;
}
