// A list under a rule that matches through siblings ("label + button"), emptied of its buttons
// one child-list call at a time (what a behaviour that takes its items one by one does), then
// updated, against the same list and the same takes under a rule that matches through the
// parent instead ("list button"), which no take can turn; both sides in one run, in turn, at
// 100, 1,000 and 5,000 buttons. Goal at 1,000 and 5,000: the sibling rule costs at most ten
// times as much (a speed ratio of 0.1; each take reads the taken child's state and properties,
// which the reference never touches), so emptying a list one by one grows with its length, not
// with its square (which costs hundreds of times as much at 1,000).
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <benchCompare.h>

#include "guiBenchMain.h"

#include <chrono>
#include <stdio.h>

using namespace vxgui;

namespace
{
// A side that did not leave the label alone, or a button that lost the rule's colour after the
// list was given back: the program ends with status 1.
bool failed = false;

const char *const SIBLING_RULES = "button { size: 20,10; }\n"
                                  "label + button { color: #FFFF4040; }\n"
                                  "list { flow: vertical; }\n";
const char *const PARENT_RULES = "button { size: 20,10; }\n"
                                 "list button { color: #FFFF4040; }\n"
                                 "list { flow: vertical; }\n";

// A list at (0, 0) under the rules: a label, then count buttons.
struct ListScene
{
  ListScene(int count, const char *rules)
  {
    scene = guibench::new_scene(800, 600, 8 << 20);
    list = scene->createObject(scene->root);
    list->setProp(PROP_TAG, "list");
    list->setProp(PROP_POSITION, "absolute");
    list->setProp(PROP_POS, "0,0");
    for (int i = 0; i <= count; i++)
    {
      Object *o = scene->createObject(list);
      o->setProp(PROP_TAG, i ? "button" : "label");
      scene->insertChild(list, o, -1);
    }
    scene->insertChild(scene->root, list, -1);
    scene->loadCssText(rules, nullptr);
    // The tag index and what the rules read of each property, as a sheet's load leaves them.
    scene->applyCssToTree();
    all = list->children;
    update();
  }
  ~ListScene()
  {
    list->setChildren(all);
    delete scene;
  }

  void update()
  {
    scene->recalcChanged();
    scene->render();
  }

  // The buttons taken one by one from the end, the label kept; the update after them.
  double takeOneByOne()
  {
    const auto t0 = std::chrono::steady_clock::now();
    while (list->children.size() > 1)
      list->takeChildAt(int(list->children.size()) - 1);
    update();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    check();
    restore();
    return ms;
  }
  void check()
  {
    if (list->children.size() != 1 || list->children[0] != all[0])
    {
      printf("the list did not keep its label alone\n");
      failed = true;
    }
  }
  void restore()
  {
    list->setChildren(all);
    update();
    if (!all[all.size() - 1]->finalProps().getStr(PROP_COLOR))
    {
      printf("a button beside the label lost its colour\n");
      failed = true;
    }
  }

  ObjScene *scene;
  Object *list = nullptr;
  Tab<Object *> all;
};

void bench_emptying(bench::Goals &goals)
{
  for (int count : bench::sizes({100, 1000, 5000}))
  {
    ListScene sibling(count, SIBLING_RULES), parent(count, PARENT_RULES);
    const bench::Pair p = bench::compare_self_timed(
      7, bench::Order::ALTERNATE, [&] { return sibling.takeOneByOne(); }, [&] { return parent.takeOneByOne(); }, 1);
    char what[128];
    snprintf(what, sizeof(what), "%d buttons beside a label taken one by one and updated", count);
    goals.ratioWithRuns(what, "sibling rule", "parent rule", p, count >= 1000 ? 0.1 : 0);
  }
}
} // namespace

int main() { return guibench::run_recorded_bench(bench_emptying, failed); }
