// Style sheets and scene files against the references their goals name, both sides in one run,
// in turn, at several sizes:
// - applying rules to a tree through the tag index against a straightforward matcher written
//   here that tests every rule against every object with the same selector rules; both make
//   the same final properties (checked); goal: 5x at 500 rules and 10,000 objects;
// - loading a scene file in text form (the text parsed and the scene built) against the BLK
//   text parse of the same file alone; goal: at most 3x its time at 10,000 objects;
// - parsing a style sheet, MB/s beside the BLK text parser's on a file of the same size.
#include <vxGUI/vxGuiCssParser.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <benchCompare.h>

#include <ioSys/vx_dataBlock.h>

#include <stdio.h>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace vxgui;

namespace
{
volatile long sink;

// Base elements for every object (the scene's tooltip and sizes need one), as a program that
// has no element library of its own would install.
class PlainElems : public IRenderElemFactory
{
public:
  void registerTypes() override
  {
    add_rend_elem_type_name("root");
    add_rend_elem_type_name("textarea");
  }
  IRenderElem *createElem(int) override
  {
    IRenderElem *e = new IRenderElem;
    e->addRef();
    return e;
  }
};

std::string sheet_of(int rules, int tags)
{
  std::string s;
  char buf[256];
  // One rule in 25 applies whatever the tag (a class alone, as skins write a few); the rest name
  // one tag each, or two, with a class, an attribute, a parent or nothing more.
  for (int i = 0; i < rules; i++)
  {
    int t = (i * 7) % tags;
    switch (i % 10)
    {
      case 0:
        if (i % 25 == 0)
          snprintf(buf, sizeof(buf), ".c%d { common%d: yes; }\n", i % 13, i);
        else
          snprintf(buf, sizeof(buf), "w%d:hover { border: %d; }\n", t, i % 3);
        break;
      case 1: snprintf(buf, sizeof(buf), "w%d.c%d { color: #%06x; }\n", t, i % 13, i * 2654435761u & 0xffffff); break;
      case 2: snprintf(buf, sizeof(buf), "w%d[kind=k%d] { size: %d; }\n", t, i % 5, i); break;
      case 3: snprintf(buf, sizeof(buf), "panel > w%d { margin: %d; }\n", t, i % 9); break;
      case 4: snprintf(buf, sizeof(buf), "w%d, w%d { padding: %d; }\n", t, (t + 1) % tags, i % 7); break;
      default: snprintf(buf, sizeof(buf), "w%d { p%d: v%d; }\n", t, i % 40, i); break;
    }
    s += buf;
  }
  return s;
}

struct StyledTree
{
  ObjScene scene{nullptr, 4 << 20};
  std::vector<Object *> objs;

  StyledTree(int count, int rules, int tags)
  {
    scene.resetRoot();
    std::string sheet = sheet_of(rules, tags);
    scene.loadCssText(sheet.c_str(), nullptr);
    scene.finishCss();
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
      snprintf(buf, sizeof(buf), "w%d", (i * 31) % tags);
      o->setProp(PROP_TAG, buf);
      snprintf(buf, sizeof(buf), "c%d", i % 13);
      o->setProp(PROP_CLASS, buf);
      snprintf(buf, sizeof(buf), "k%d", i % 5);
      o->setProp(add_name_id("kind"), buf);
      o->setProp(PROP_TEXT, "caption");
      scene.insertChild(panel, o, -1);
      objs.push_back(o);
    }
    scene.applyRootProps(true);
  }

  void markAll()
  {
    for (Object *p : scene.root->children)
    {
      p->markForApply();
      for (Object *o : p->children)
        o->markForApply();
    }
  }

  // The every-rule matcher's lists: its own (an object's lists are the scene's to write), one per
  // object in the order it walks them, and where each object's list is.
  std::vector<std::unique_ptr<StProps>> refLists;
  std::unordered_map<const Object *, size_t> refAt;

  // Every object's final properties (or, with reference, the matcher's), in tree order.
  std::vector<std::vector<std::pair<int, const char *>>> finals(bool reference = false) const
  {
    std::vector<std::vector<std::pair<int, const char *>>> out;
    for (const Object *o : objs)
    {
      auto &v = out.emplace_back();
      for (const StProps::Prop &p : (reference ? *refLists[refAt.at(o)] : o->finalProps()).props)
        v.emplace_back(p.id, p.str);
    }
    return out;
  }
};

// Every rule tested against every object: what the scene's pass does without its index.
void apply_every_rule(StyledTree &tree)
{
  const char *any = tree.scene.anyValue();
  const Tab<CssRule *> &rules = tree.scene.css;
  size_t at = 0;
  auto one = [&](Object *o) {
    if (at == tree.refLists.size())
    {
      tree.refAt[o] = at;
      tree.refLists.push_back(std::make_unique<StProps>(o->ownProps().strTable));
    }
    StProps &f = *tree.refLists[at++];
    f.copyFrom(o->ownProps());
    for (const CssRule *r : rules)
      for (int64_t c = r->selectors.size() - 1; c >= 0; c--)
        if (css_cond_matches(r->selectors[c], o, any))
        {
          f.merge(r->props);
          break;
        }
    f.merge(o->styleProps());
  };
  for (Object *p : tree.scene.root->children)
  {
    one(p);
    for (Object *o : p->children)
      one(o);
  }
}

// Two sides that disagree: the program ends with status 1.
bool failed = false;

void bench_matching(bench::Goals &goals, int count, int rules)
{
  StyledTree tree(count, rules, 100);
  auto ours = [&] {
    tree.markAll();
    return bench::time_ms([&] { tree.scene.applyRootProps(true); });
  };
  auto theirs = [&] { return bench::time_ms([&] { apply_every_rule(tree); }); };

  ours();
  auto through_index = tree.finals();
  theirs();
  auto every_rule = tree.finals(true);
  if (through_index != every_rule)
  {
    printf("MISMATCH: the tag index and the all-rules matcher give different final properties\n");
    goals.missed++;
    failed = true;
  }
  bench::Pair p = bench::compare_self_timed(7, bench::Order::ALTERNATE, ours, theirs, 1);
  char what[160];
  snprintf(what, sizeof(what), "%d rules applied to %d objects through the tag index vs every rule on every object", rules,
    count);
  goals.ratioWithRuns(what, "index", "all rules", p, count == 10000 && rules == 500 ? 5.0 : 0);
}

std::string scene_text_of(int count)
{
  std::string s = "cssText:t=\"item { height: 24; } .odd { color: #ccc; } panel > item:hover { color: #fff; }\"\n";
  char buf[512];
  for (int i = 0; i < count; i++)
  {
    if (i % 100 == 0)
    {
      if (i)
        s += "}\n";
      snprintf(buf, sizeof(buf), "panel {\n  id:t=\"panel_%d\"\n  flow:t=\"v-flow\"\n  width:t=\"pw\"\n", i / 100);
      s += buf;
    }
    if (i % 10 == 5)
      s += "  _newline {}\n";
    snprintf(buf, sizeof(buf),
      "  item {\n    id:t=\"item_%d\"\n    class:t=\"%s\"\n    text:t=\"Item %d\"\n    width:t=\"pw-20\"\n"
      "    behaviour:t=\"none\"\n    tooltip:t=\"Open the entry\"\n  }\n",
      i, i & 1 ? "odd" : "even", i % 250);
    s += buf;
  }
  s += "}\n";
  return s;
}

void bench_scene_load(bench::Goals &goals, int count)
{
  std::string text = scene_text_of(count);
  auto ours = [&] {
    ObjScene scene(nullptr, 1 << 20);
    double t = bench::time_ms([&] {
      DataBlock blk;
      blk.loadFromText(text.c_str(), int(text.size()));
      scene.loadScene(blk, nullptr, nullptr);
    });
    sink = long(scene.root->children.size());
    return t;
  };
  auto theirs = [&] {
    return bench::time_ms([&] {
      DataBlock blk;
      blk.loadFromText(text.c_str(), int(text.size()));
      sink = blk.blockCount();
    });
  };
  bench::Pair p = bench::compare_self_timed(7, bench::Order::ALTERNATE, ours, theirs, 1);
  char what[200];
  snprintf(what, sizeof(what), "a %d-object scene file (%.0f KB of text) loaded vs its BLK text parse alone", count,
    double(text.size()) / 1024.0);
  goals.ratioWithRuns(what, "load", "parse", p, 0);
  snprintf(what, sizeof(what), "  the load's time over the parse's at %d objects", count);
  goals.atMost(what, p.b_ms > 0 ? p.a_ms / p.b_ms : 0, "x", count == 10000 ? 3.0 : 0);
}

std::string big_sheet(size_t bytes)
{
  std::string s = "@const accent: #ff8800;\n@const gap: 4;\n";
  char buf[512];
  for (int i = 0; s.size() < bytes; i++)
  {
    snprintf(buf, sizeof(buf),
      "/* block %d */\npanel.w%d > button:hover, label[kind=k%d] {\n  color: @accent; // the accent\n"
      "  margin: %d; text: \"Label %d\"; width: pw-20;\n}\n",
      i, i % 300, i % 7, i % 9, i % 500);
    s += buf;
  }
  return s;
}

std::string big_blk(size_t bytes)
{
  std::string s;
  char buf[512];
  for (int i = 0; s.size() < bytes; i++)
  {
    snprintf(buf, sizeof(buf),
      "// block %d\nrule {\n  condition { tag:t=\"button\"; class:t=\"w%d\"; }\n  color:t=\"#ff8800\"\n"
      "  margin:t=\"%d\"\n  text:t=\"Label %d\"\n  width:t=\"pw-20\"\n}\n",
      i, i % 300, i % 9, i % 500);
    s += buf;
  }
  return s;
}

void bench_sheet_parse(bench::Goals &goals, size_t bytes)
{
  std::string sheet = big_sheet(bytes), blk_text = big_blk(bytes);
  auto ours = [&] {
    ObjScene scene(nullptr, 1 << 20);
    return bench::time_ms([&] { scene.loadCssText(sheet.c_str(), nullptr); });
  };
  auto theirs = [&] {
    return bench::time_ms([&] {
      DataBlock blk;
      blk.loadFromText(blk_text.c_str(), int(blk_text.size()));
      sink = blk.blockCount();
    });
  };
  bench::Pair p = bench::compare_self_timed(7, bench::Order::ALTERNATE, ours, theirs, 1);
  double mb_ours = double(sheet.size()) / (1 << 20), mb_blk = double(blk_text.size()) / (1 << 20);
  printf("parsing a %.2f MB style sheet into a scene's rules: %.1f MB/s; the BLK text parser on %.2f MB: %.1f MB/s "
         "(ratio %.2fx, no goal set)\n",
    mb_ours, mb_ours / (p.a_ms / 1000.0), mb_blk, mb_blk / (p.b_ms / 1000.0), (mb_ours / p.a_ms) / (mb_blk / p.b_ms));
  bench::Goals::spread("sheet", "BLK", p);
  (void)goals;
}
} // namespace

// An argument ("match", "load" or "parse") runs that part alone.
int main(int argc, char **argv)
{
  register_prop_names();
  static PlainElems elems;
  add_create_gui_factory(&elems);
  DataBlock::fatalOnLoadError = false;
  std::string only = argc > 1 ? argv[1] : "";
  bench::Goals goals;
  if (only.empty() || only == "match")
    for (auto [count, rules] : bench::sizes({std::pair{1000, 100}, std::pair{10000, 100}, std::pair{10000, 500}}))
      bench_matching(goals, count, rules);
  if (only.empty() || only == "load")
    for (int count : bench::sizes({1000, 10000}))
      bench_scene_load(goals, count);
  if (only.empty() || only == "parse")
    for (size_t bytes : bench::sizes({size_t(64) << 10, size_t(1) << 20}))
      bench_sheet_parse(goals, bytes);
  goals.summary();
  return failed ? 1 : 0;
}
