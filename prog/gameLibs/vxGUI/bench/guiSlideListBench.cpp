// A circular sliding list box sliding for one second, frame by frame (the timer call, the
// scene's relayout and the draw pass), against a bare relayout and draw of the same tree with
// the strip standing still; both sides in one run, in turn, at 100 and 1,000 items (goal at
// 1,000: at most 1.5 times the bare frame, a speed ratio of 0.67).
#include "internal/bhvSlideListBox.h"
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <benchCompare.h>

#include "guiBenchMain.h"

#include <ioSys/vx_dataBlock.h>

#include <stdio.h>

using namespace vxgui;

namespace
{

// A strip 400 pixels wide at (0, 0) with count items of 20 x 20, circular, sliding from the
// first item to the one count / 2 away (the wrap moves items every frame).
struct StripScene
{
  explicit StripScene(int count)
  {
    scene = guibench::new_scene(800, 100, 8 << 20);
    strip = scene->createObject(scene->root);
    strip->setProp(PROP_TAG, "strip");
    strip->setProp(PROP_POSITION, "absolute");
    strip->setProp(PROP_POS, "0,0");
    strip->setProp(PROP_SIZE, "400,20");
    strip->setPropText(add_name_id("circular"), "yes");
    strip->setPropText(add_name_id("slide-time"), "1000");
    for (int i = 0; i < count; i++)
    {
      Object *o = scene->createObject(strip);
      o->setProp(PROP_TAG, "item");
      o->setProp(PROP_SIZE, "20,20");
      scene->insertChild(strip, o, -1);
    }
    strip->setPropText(PROP_BEHAVIOUR, "listbox+slide");
    scene->insertChild(scene->root, strip, -1);
    frame(0);
    frame(0);
    bhv = find_behaviour_by_id(BHV_LISTBOX_SLIDE);
    int64_t h = 0;
    list = strip->dynProps.get64(get_name_id("slide_list_box_elemnt_list"), h) ? resolve_bits(uint64_t(h)) : nullptr;
    target = count / 2;
  }
  ~StripScene() { delete scene; }

  void frame(float dt)
  {
    scene->act(dt);
    scene->flags |= SF_CHANGED;
    scene->recalcChanged();
    scene->render();
  }

  // The list box's report of a new selection, then one second of frames at 60 a second.
  int slideOneSecond()
  {
    int sel = list->dynProps.getInt(PROP_ITEM_SEL, 0) == 0 ? target : 0;
    list->dynProps.setInt(PROP_ITEM_SEL, sel);
    bhv->onEvent(strip, EV_SELECT, list->children[sel], list->children[sel], 2);
    int sliding = 0;
    for (int i = 0; i < 60; i++)
    {
      frame(1.0f / 60.0f);
      sliding += slide_list_box_sliding(strip);
    }
    return sliding;
  }
  void bareFrames()
  {
    for (int i = 0; i < 60; i++)
      frame(0);
  }

  ObjScene *scene;
  Object *strip = nullptr, *list = nullptr;
  IBehaviour *bhv = nullptr;
  int target = 0;
};

// A strip that did not slide: the program ends with status 1.
bool failed = false;

void bench_slide(bench::Goals &goals)
{
  for (int count : bench::sizes({100, 1000}))
  {
    StripScene sliding(count), still(count);
    if (!sliding.list)
    {
      printf("the strip made no inner list\n");
      failed = true;
      return;
    }
    int frames_sliding = 0;
    bench::Pair p = bench::compare(
      7, bench::Order::ALTERNATE, [&] { frames_sliding = sliding.slideOneSecond(); }, [&] { still.bareFrames(); }, 1);
    if (frames_sliding < 50)
    {
      printf("the strip slid in only %d of 60 frames\n", frames_sliding);
      failed = true;
    }
    char what[128];
    snprintf(what, sizeof(what), "60 frames of a circular strip of %d items sliding (per frame: %.3f ms)", count,
      p.a_ms / 60.0);
    goals.ratioWithRuns(what, "sliding", "bare relayout", p, count >= 1000 ? 1.0 / 1.5 : 0);
  }
}
} // namespace

int main() { return guibench::run_recorded_bench(bench_slide, failed); }
