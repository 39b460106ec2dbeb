// Text entry and scrolling against their plain counterparts, both sides in one run, in turn:
// - a key typed into an edit field holding 1,000 and 4,000 bytes (the edit behaviour's key
//   event, then the edit element's measure of the new text, as the next layout does), then a
//   character-only Backspace the same way so the text keeps its size, against a std::string insert and erase
//   with one string-width measure after each (goal at 4,000: at most 3 times the time, a
//   speed ratio of 0.33);
// - one scroll step of a scroll box holding 1,000 and 10,000 children, the relayout of the
//   scene included (goal at 10,000: under 2 ms a step); the relayout alone of the same scene
//   is printed beside it.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiDrawHelpers.h>
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <benchCompare.h>
#include <guiTestRenderer.h>

#include "guiBenchSetup.h"

#include <ioSys/vx_dataBlock.h>

#include <stdio.h>
#include <string>
#include <vector>

using namespace vxgui;

namespace
{
volatile int sink;

struct EditScene
{
  explicit EditScene(int bytes)
  {
    scene = guibench::new_scene(800, 600, 4 << 20);
    field = scene->createObject(scene->root);
    field->setProp(PROP_RE_TYPE, "edit");
    field->setProp(PROP_POSITION, "absolute");
    field->setProp(PROP_SIZE, "400,20");
    field->setPropText(PROP_BEHAVIOUR, "edit");
    std::string text(size_t(bytes), 'a');
    field->setProp(PROP_TEXT, text.c_str());
    scene->insertChild(scene->root, field, -1);
    scene->flags |= SF_CHANGED;
    scene->recalcChanged();
    scene->render();
    scene->selectObject(field, false, false);
    bhv = find_behaviour_by_id(BHV_EDIT);
    field->dynProps.setInt(get_name_id(":behaviour_edit_position_pos"), bytes / 2);
  }
  ~EditScene() { delete scene; }

  void keys(int n)
  {
    for (int i = 0; i < n; i++)
    {
      set_key_down(30, 0, 'x');
      bhv->onKey(field, BM_KEY_DOWN, 30);
      field->re->calcSize(field);
      // A Backspace that came as a character alone.
      set_key_down(0, 0, 8);
      bhv->onKey(field, BM_KEY_DOWN, 0);
      field->re->calcSize(field);
    }
  }

  ObjScene *scene;
  Object *field;
  IBehaviour *bhv;
};

// A run that went wrong: the program ends with status 1.
bool failed = false;

void bench_keys(bench::Goals &goals)
{
  for (int bytes : bench::sizes({1000, 4000}))
  {
    EditScene s(bytes);
    std::string ref(size_t(bytes), 'a');
    FontDrawSetting font;
    font.fontId = 0;
    const int n = 2000;
    int pos = bytes / 2, width = 0;
    bench::Pair p = bench::compare(
      7, bench::Order::ALTERNATE, [&] { s.keys(n); },
      [&] {
        for (int i = 0; i < n; i++)
        {
          ref.insert(size_t(pos), "x");
          width += measure_text_width(int(ref.size()), ref.c_str(), font);
          ref.erase(size_t(pos), 1);
          width += measure_text_width(int(ref.size()), ref.c_str(), font);
        }
      },
      1);
    sink = width;
    const char *t = s.field->ownProps().getStr(PROP_TEXT);
    if (!t || int(strlen(t)) != bytes)
    {
      printf("the field holds %d bytes, not %d\n", t ? int(strlen(t)) : -1, bytes);
      failed = true;
    }
    char what[96];
    snprintf(what, sizeof(what), "%d keys and Backspaces into %d bytes", n, bytes);
    goals.ratioWithRuns(what, "edit field", "string insert + width", p, bytes >= 4000 ? 1.0 / 3.0 : 0);
  }
}

struct ScrollScene
{
  explicit ScrollScene(int count)
  {
    DataBlock settings;
    settings.setInt("rootW", 800);
    settings.setInt("rootH", 600);
    scene = new ObjScene(&settings, 16 << 20);
    scene->loadCssText("ScrollBar { behaviour: scrollbar; }", nullptr);
    scene->finishCss();
    scene->resetRoot();
    box = scene->createObject(scene->root);
    box->setProp(PROP_POSITION, "absolute");
    box->setProp(PROP_SIZE, "400,300");
    box->setProp(PROP_OVERFLOW_Y, "auto");
    box->setProp(PROP_FLOW, "vertical");
    box->setPropText(PROP_BEHAVIOUR, "ScrollBox");
    scene->insertChild(scene->root, box, -1);
    for (int i = 0; i < count; i++)
    {
      Object *c = scene->createObject(box);
      c->setProp(PROP_SIZE, "380,20");
      scene->insertChild(box, c, -1);
    }
    for (int i = 0; i < 4; i++)
    {
      scene->flags |= SF_CHANGED;
      scene->recalcChanged();
      scene->render();
    }
    range = box->getScrollRangeY();
  }
  ~ScrollScene() { delete scene; }

  // One step down (wrapping at the end) and the relayout the next frame makes.
  double step()
  {
    return bench::time_ms([&] {
      offset = offset + 7 > range ? 0 : offset + 7;
      box->setScrollY(offset);
      scene->recalcChanged();
    });
  }
  double relayout()
  {
    return bench::time_ms([&] {
      scene->flags |= SF_CHANGED;
      scene->recalcChanged();
    });
  }

  ObjScene *scene;
  Object *box;
  int range = 0, offset = 0;
};

void bench_scroll(bench::Goals &goals)
{
  for (int count : bench::sizes({1000, 10000}))
  {
    ScrollScene s(count);
    if (s.range <= 0)
    {
      printf("the box has no scroll range (%d)\n", s.range);
      failed = true;
    }
    std::vector<double> steps, layouts;
    for (int i = 0; i < bench::warmups(5); i++)
      s.step(), s.relayout();
    for (int i = 0; i < bench::rounds(50); i++)
    {
      steps.push_back(s.step());
      layouts.push_back(s.relayout());
    }
    char what[96];
    snprintf(what, sizeof(what), "one scroll step of a box of %d children, relayout included", count);
    goals.atMost(what, steps, " ms", count >= 10000 ? 2.0 : 0);
    snprintf(what, sizeof(what), "  the relayout alone, %d children", count);
    goals.atMost(what, layouts, " ms", 0);
  }
}
} // namespace

int main()
{
  vxgui_test::RecordingRenderer renderer;
  guibench::register_gui();
  init_keyboard_input();
  bench::Goals goals;
  bench_keys(goals);
  bench_scroll(goals);
  goals.summary();
  return failed ? 1 : 0;
}
