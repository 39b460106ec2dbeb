// The list box's key path, both sides in one run, in turn, at 100, 1,000 and 10,000 items:
// a Down key on the focused list (the scene's shortcut dispatch, the selection moving on with
// its marks, notes and events) and the relayout that follows, against the relayout alone of the
// same tree without the behaviour after the same two items were marked changed. The goal: a
// Down with its relayout under 2 ms at 10,000 items; the ratio to the plain relayout is
// printed without a goal.
#include <vxGuiBehaviour.h>
#include <vxGuiNames.h>
#include <vxGuiScene.h>
#include <vxGuiStdFactory.h>

#include <benchCompare.h>
#include <guiTestRenderer.h>

#include <ioSys/vx_dataBlock.h>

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
    DataBlock settings;
    settings.setInt("rootW", 800);
    settings.setInt("rootH", 600);
    scene = new ObjScene(&settings, 16 << 20);
    scene->userEventNotify = &counter;
    scene->resetRoot();
    list = scene->createObject(scene->root);
    list->ownProps.setStr(PROP_TAG, "list");
    list->ownProps.setStr(PROP_POSITION, "absolute");
    list->ownProps.setStr(PROP_POS, "0,0");
    list->ownProps.setStr(PROP_MIN_WIDTH, "200");
    if (behaviour)
      list->ownProps.setPropText(PROP_BEHAVIOUR, "select");
    else
      list->ownProps.setStr(PROP_FLOW, "vertical");
    scene->insertChild(scene->root, list, -1);
    char text[32];
    for (int i = 0; i < count; i++)
    {
      Object *o = scene->createObject(list);
      o->ownProps.setStr(PROP_TAG, "item");
      snprintf(text, sizeof(text), "item %d", i);
      o->ownProps.setStr(PROP_TEXT, text);
      o->ownProps.setStr(PROP_HEIGHT, "20");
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

  // n Down keys, each with its relayout; back to the first item when the end is near.
  void downs(int n)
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
      scene->recalcChanged();
    }
  }

  ObjScene *scene;
  Object *list = nullptr;
  SelectCounter counter;
  int down = -1;
  int at = 0;
};

void bench_downs(bench::Goals &goals)
{
  for (int count : {100, 1000, 10000})
  {
    ListScene with(count, true), without(count, false);
    const int n = 50;
    int before = with.counter.selects;
    bench::Pair p = bench::compare(
      7, bench::Order::ALTERNATE, [&] { with.downs(n); }, [&] { without.relayouts(n); }, 1);
    if (with.counter.selects - before < 8 * n)
      printf("the list raised %d selects for %d keys\n", with.counter.selects - before, 8 * n);
    char what[112];
    snprintf(what, sizeof(what), "%d Down keys with their relayout, %d items", n, count);
    goals.ratioWithRuns(what, "list box", "plain relayout", p, 0);
    snprintf(what, sizeof(what), "  one Down with its relayout, %d items", count);
    goals.atMost(what, p.a_ms / n, " ms", count >= 10000 ? 2.0 : 0);
  }
}
} // namespace

int main()
{
  vxgui_test::RecordingRenderer renderer;
  register_prop_names();
  register_event_names();
  register_std_gui_factory();
  register_std_behaviours();
  bench::Goals goals;
  bench_downs(goals);
  goals.summary();
  return 0;
}
