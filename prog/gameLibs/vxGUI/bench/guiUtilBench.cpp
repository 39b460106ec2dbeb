// The scene utilities' and the tooltip's costs, both sides in one run, in turn:
// - cloning a subtree with its properties (own and final lists, numeric values and state words)
//   against a plain deep copy of the same texts into nodes of
//   std::vector<std::pair<int, std::string>> written here (goal: at most twice its time, a
//   speed ratio of 0.5 or more, for 1,000 objects);
// - the tooltip's work of one frame (the dispatch's offer of the hovered object, the timer
//   step and the pointer step) with the pointer over a scene of many objects, moving between
//   the children of one tooltip owner, and entering a new owner every frame (goal: under
//   0.1 ms, 100 us, a frame at 10,000 objects).
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <benchCompare.h>

#include <stdio.h>
#include <string>
#include <utility>
#include <vector>

using namespace vxgui;

namespace
{
volatile long sink;

// Plain elements for the objects and the tooltip object: the scene's side of the work, with
// nothing drawn.
class BenchElemFactory : public IRenderElemFactory
{
public:
  void registerTypes() override
  {
    box = add_rend_elem_type_name("box");
    textarea = add_rend_elem_type_name("textarea");
  }
  IRenderElem *createElem(int type_id) override
  {
    if (type_id != box && type_id != textarea)
      return nullptr;
    IRenderElem *e = new IRenderElem;
    e->typeId = type_id;
    e->addRef();
    return e;
  }
  int box = -1, textarea = -1;
};

void set_props(Object *o, int i)
{
  char buf[96];
  o->setPropKeyword(PROP_TAG, KW_TD);
  snprintf(buf, sizeof(buf), "row_%d", i);
  o->setProp(PROP_ID, buf);
  o->setProp(PROP_CLASS, "list-row highlighted");
  snprintf(buf, sizeof(buf), "Caption of the row number %d in the list", i);
  o->setProp(PROP_TEXT, buf);
  o->setProp(PROP_WIDTH, "pw-20");
  snprintf(buf, sizeof(buf), "10, %d", i % 300);
  o->setProp(PROP_POS, buf);
  o->setProp(PROP_RE_TYPE, "box");
}

// count objects under (and including) top: groups of up to 100 children, two levels deep.
Object *build_subtree(ObjScene &scene, Object *parent, int count)
{
  Object *top = scene.createObject(parent);
  set_props(top, 0);
  scene.insertChild(parent, top, -1);
  int made = 1;
  while (made < count)
  {
    Object *group = scene.createObject(top);
    set_props(group, made++);
    scene.insertChild(top, group, -1);
    for (int k = 0; k < 100 && made < count; k++)
    {
      Object *o = scene.createObject(group);
      set_props(o, made++);
      scene.insertChild(group, o, -1);
    }
  }
  return top;
}

struct PlainNode
{
  std::vector<std::pair<int, std::string>> own, final;
  std::vector<PlainNode> kids;
};

PlainNode plain_of(const Object *o)
{
  PlainNode n;
  for (const StProps::Prop &p : o->ownProps().props)
    n.own.emplace_back(p.id, p.str);
  for (const StProps::Prop &p : o->finalProps().props)
    n.final.emplace_back(p.id, p.str);
  for (const Object *c : o->children)
    n.kids.push_back(plain_of(c));
  return n;
}

long count_nodes(const PlainNode &n)
{
  long c = 1;
  for (const PlainNode &k : n.kids)
    c += count_nodes(k);
  return c;
}

long count_objects(const Object *o)
{
  long c = 1;
  for (const Object *k : o->children)
    c += count_objects(k);
  return c;
}

void bench_clone(bench::Goals &goals, int count)
{
  ObjScene scene(nullptr, 4 << 20);
  scene.rootW = 1280;
  scene.rootH = 720;
  scene.resetRoot();
  Object *src = build_subtree(scene, scene.root, count);
  scene.applyRootProps(true);
  PlainNode plain = plain_of(src);

  const int flags = CLONE_PROPS | CLONE_DYN_PROPS | CLONE_CHILDREN;
  auto ours = [&] {
    Object *c = nullptr;
    double t = bench::time_ms([&] { c = scene.cloneObject(src, nullptr, flags); });
    sink = count_objects(c);
    ObjScene::destroyObject(c);
    return t;
  };
  auto theirs = [&] {
    PlainNode *copy = nullptr;
    double t = bench::time_ms([&] { copy = new PlainNode(plain); });
    sink = count_nodes(*copy);
    delete copy;
    return t;
  };
  bench::Pair p = bench::compare_self_timed(15, bench::Order::ALTERNATE, ours, theirs, 3);
  char what[200];
  snprintf(what, sizeof(what),
    "cloning %d objects with their properties vs a deep copy of the same texts into vector<pair<int, string>> nodes", count);
  goals.ratioWithRuns(what, "cloneObject", "plain copy", p, count == 1000 ? 0.5 : 0);
}

// A scene of count objects in panels of 100; every panel carries a tooltip and its items are
// the hovered objects.
struct TooltipScene
{
  ObjScene scene{nullptr, 4 << 20};
  std::vector<Object *> panels;
  std::vector<Object *> items;

  explicit TooltipScene(int count)
  {
    scene.rootW = 1280;
    scene.rootH = 720;
    scene.resetRoot();
    char buf[96];
    for (int made = 0; made < count;)
    {
      Object *panel = scene.createObject(scene.root);
      set_props(panel, made++);
      snprintf(buf, sizeof(buf), "Tooltip of panel %d", int(panels.size()));
      panel->setProp(PROP_TOOLTIP, buf);
      panel->setProp(PROP_TOOLTIP_FLOAT, "all");
      scene.insertChild(scene.root, panel, -1);
      panels.push_back(panel);
      for (int k = 0; k < 99 && made < count; k++)
      {
        Object *o = scene.createObject(panel);
        set_props(o, made++);
        scene.insertChild(panel, o, -1);
        items.push_back(o);
      }
    }
    scene.applyRootProps(true);
    scene.recalcRoot();
    // The tooltip as the style sheet's finish makes it.
    scene.tooltip = scene.createTooltipObject();
    Object *t = scene.tooltip->object;
    t->applyProps(true, false);
    t->setStateBits(OS_NO_TIMER, 0);
    t->recalcSize(false);
    t->recalcPos(IPoint2i{0, 0}, -1, -1, false);
    t->re->w = 180;
    t->re->h = 24;
    scene.tooltip->initTiming();
  }
};

void bench_tooltip_frames(bench::Goals &goals, int count)
{
  TooltipScene ts(count);
  const int frames = bench::full_or(2000, 200);
  const float dt = 1.0f / 60.0f;
  for (int entering = 0; entering < 2; entering++)
  {
    std::vector<double> runs;
    for (int r = 0; r < bench::rounds(15); r++)
    {
      ts.scene.tooltip->hide();
      double t = bench::time_ms([&] {
        for (int f = 0; f < frames; f++)
        {
          // Within one owner: the hovered item changes every frame, the text stays. Entering:
          // the first item of another panel every frame.
          Object *hovered = entering ? ts.panels[size_t(f) % ts.panels.size()]->children[0] : ts.items[size_t(f % 40) + 20];
          IPoint2i pointer{200 + (f % 400), 100 + (f % 300)};
          ts.scene.showTooltip(hovered);
          ts.scene.tooltip->act(dt);
          ts.scene.tooltip->update(pointer);
        }
      });
      runs.push_back(t * 1000.0 / frames); // microseconds
    }
    sink = ts.scene.tooltip->object->re->x;
    char what[160];
    snprintf(what, sizeof(what), "the tooltip's work of one frame over %d objects, %s", count,
      entering ? "entering a new owner every frame" : "moving between one owner's children");
    goals.atMost(what, runs, " us", count == 10000 ? 100.0 : 0);
  }
}
} // namespace

int main()
{
  register_prop_names();
  static BenchElemFactory factory;
  add_create_gui_factory(&factory);
  bench::Goals goals;
  for (int count : bench::sizes({100, 1000, 10000}))
    bench_clone(goals, count);
  for (int count : bench::sizes({1000, 10000, 100000}))
    bench_tooltip_frames(goals, count);
  goals.summary();
  return 0;
}
