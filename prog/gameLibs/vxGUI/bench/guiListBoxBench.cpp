// The list box's key path, both sides in one run, in turn, at 100, 1,000 and 10,000 items:
// - a Down key on the focused list (the scene's shortcut dispatch, the selection moving on with
//   its marks, notes and events) with the list box's layout pass that follows it (equal widths,
//   the items' minimum widths, the owed notification), against the least any selection does:
//   the two items' "selected" marks moved by hand and marked for restyling. Goal: a Down with
//   its layout pass under 2 ms at 10,000 items.
// - the same key with the whole relayout of the list (its properties applied again, its items
//   sized and placed by the scene, the list box's pass among them), against the same relayout
//   of the same list as a plain vertical flow after the same two items were marked changed.
//   Printed without a goal: the scene's own sizing and placing of 10,000 items is the larger
//   part of both sides. Beside it, the key followed by the scene's own update of what it marked.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <benchCompare.h>
#include <guiTestRenderer.h>

#include "guiBenchSetup.h"

#include <humanInput/vx_humanInput.h>
#include <ioSys/vx_dataBlock.h>
#include <vxGUI/vxGuiKeys.h>

#include <stdio.h>
#include <vector>

using namespace vxgui;

namespace
{
struct SelectCounter : ObjScene::IUserEventNotify
{
  int selects = 0;
  void onUserEvent(int event, Object *, void *, int) override { selects += event == EV_SELECT; }
};

// A vertical list of count items 20 pixels high, with the list box behaviour or as a plain
// vertical flow.
struct ListScene
{
  ListScene(int count, bool behaviour)
  {
    scene = guibench::new_scene(800, 600, 16 << 20);
    scene->userEventNotify = &counter;
    list = scene->createObject(scene->root);
    list->setProp(PROP_TAG, "list");
    list->setProp(PROP_POSITION, "absolute");
    list->setProp(PROP_POS, "0,0");
    list->setProp(PROP_MIN_WIDTH, "200");
    if (behaviour)
      list->setPropText(PROP_BEHAVIOUR, "select");
    else
      list->setProp(PROP_FLOW, "vertical");
    scene->insertChild(scene->root, list, -1);
    char text[32];
    for (int i = 0; i < count; i++)
    {
      Object *o = scene->createObject(list);
      o->setProp(PROP_TAG, "item");
      snprintf(text, sizeof(text), "item %d", i);
      o->setProp(PROP_TEXT, text);
      o->setProp(PROP_HEIGHT, "20");
      scene->insertChild(list, o, -1);
    }
    frame();
    frame();
    if (behaviour)
    {
      scene->selectObject(list, false, false);
      down = scene->getHotkeyMainCombo(list->dynProps.getInt(get_name_id("shortcutDown"), -1));
      list->setValue(0);
      frame();
    }
  }
  ~ListScene() { delete scene; }

  void frame()
  {
    scene->flags |= SF_CHANGED;
    scene->recalcChanged();
  }

  // The list laid out again: its properties re-applied where marked, its items sized and
  // placed, its behaviours' layout pass; or only the list box's layout pass.
  void relayout(bool whole)
  {
    scene->flags &= ~SF_CHANGED;
    if (!whole)
    {
      if (IBehaviour *b = list->behaviours.empty() ? nullptr : list->behaviours[0])
        b->onLayout(list, LAYOUT_AFTER_CHILDREN);
      return;
    }
    list->applyProps(false, false);
    list->recalcSize(false);
    list->recalcPos(IPoint2i{0, 0}, -1, -1, false);
  }

  // n Down keys, each with its relayout; back to the first item when the end is near.
  void downs(int n, bool whole)
  {
    for (int i = 0; i < n; i++)
    {
      scene->dispatchShortcut(list, down, 1, nullptr);
      relayout(whole);
      if (list->dynProps.getInt(PROP_ITEM_SEL, 0) >= list->children.size() - 1)
      {
        list->setValue(0);
        frame();
      }
    }
  }

  // n Down keys, each followed by the scene's own update of what the key marked (no changed
  // flag raised by hand: what a frame of the window does).
  void downsUpdated(int n)
  {
    for (int i = 0; i < n; i++)
    {
      scene->dispatchShortcut(list, down, 1, nullptr);
      scene->recalcChanged();
      if (list->dynProps.getInt(PROP_ITEM_SEL, 0) >= list->children.size() - 1)
      {
        list->setValue(0);
        frame();
      }
    }
  }
  // The same relayout for the plain list: the item left and the item reached marked changed.
  void relayouts(int n)
  {
    for (int i = 0; i < n; i++)
    {
      int k = at;
      at = at + 1 < list->children.size() ? at + 1 : 0;
      list->children[k]->markForApply();
      list->children[at]->markForApply();
      list->markForApply();
      scene->flags |= SF_CHANGED;
      relayout(true);
    }
  }

  // The two "selected" marks moved by hand.
  void marks(int n)
  {
    for (int i = 0; i < n; i++)
    {
      Object *from = list->children[at];
      at = at + 1 < list->children.size() ? at + 1 : 0;
      Object *to = list->children[at];
      from->setProp(PROP_SELECTED, nullptr);
      to->setPropKeyword(PROP_SELECTED, KW_YES);
      from->markForApply();
      to->markForApply();
      list->dynProps.setInt(PROP_ITEM_SEL, at);
    }
  }

  ObjScene *scene;
  Object *list = nullptr;
  SelectCounter counter;
  int down = -1;
  int at = 0;
};

// A list that did not answer its keys: the program ends with status 1.
bool failed = false;

void bench_downs(bench::Goals &goals, bool whole)
{
  for (int count : bench::sizes({100, 1000, 10000}))
  {
    ListScene with(count, true), without(count, false);
    const int n = 50, runs = bench::rounds(7) + bench::warmups(1);
    int before = with.counter.selects;
    bench::Pair p = bench::compare(
      7, bench::Order::ALTERNATE, [&] { with.downs(n, whole); },
      [&] {
        if (whole)
          without.relayouts(n);
        else
          without.marks(n);
      },
      1);
    if (with.counter.selects - before < runs * n)
    {
      printf("the list raised %d selects for %d keys\n", with.counter.selects - before, runs * n);
      failed = true;
    }
    char what[160];
    snprintf(what, sizeof(what), "%d Down keys, each with %s, %d items", n,
      whole ? "the list's whole relayout" : "the list box's layout pass", count);
    goals.ratioWithRuns(what, "list box", whole ? "plain relayout" : "marks by hand", p, 0);
    snprintf(what, sizeof(what), "  one Down with %s, %d items", whole ? "the whole relayout" : "the layout pass", count);
    goals.atMost(what, p.a_ms / n, " ms", !whole && count >= 10000 ? 2.0 : 0);
    if (whole)
    {
      // The scene's own update after each key, against the same hand-made marks updated alike.
      const uint32_t bounded = with.scene->boundedLayouts;
      bench::Pair u = bench::compare(
        7, bench::Order::ALTERNATE, [&] { with.downsUpdated(n); },
        [&] {
          without.marks(n);
          without.scene->recalcChanged();
        },
        1);
      snprintf(what, sizeof(what), "  one Down with the scene's own update, %d items (%u of the updates bounded)", count,
        with.scene->boundedLayouts - bounded);
      goals.atMost(what, u.a_ms / n, " ms", 0);
    }
  }
}
} // namespace

int main()
{
  vxgui_test::RecordingRenderer renderer;
  // One keyboard device, so that the GUI's fixed key names ("Down" ...) exist.
  guibench::BenchKeyboard keyboard("list box bench");
  guibench::register_gui();
  bench::Goals goals;
  bench_downs(goals, false);
  bench_downs(goals, true);
  goals.summary();
  HumanInput::keyboard_class_drv = nullptr;
  release_key_names();
  return failed ? 1 : 0;
}
