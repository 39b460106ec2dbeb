// Effects and the drawn-shape elements, both sides in one run, in turn:
// - one step of the transition runner over objects running fade and move effects (every other
//   object each), against a bare loop over the same objects doing the same arithmetic with the
//   same property reads and writes, without the runner: no walk of the registered list, no
//   flags protocol, no lookup of the effect, no virtual call (goal: at least 0.5 of its rate).
//   Also counted: the allocations of the runner's steps once every text they write has been
//   met (goal: none), through counting allocators in the engine's place from the start. For
//   scale only, the same arithmetic over plain structs (no goal: effects keep their state in
//   the objects' property lists by design). Sizes 100, 1,000 and 10,000 objects; 60 steps of
//   16 ms a run, 15 runs a side, alternated, after 3 warm-up runs.
// - a frame of sector and rotation elements (half each, angles of every kind) drawn by the
//   scene's pass (offscreen Mesa llvmpipe, the driver-level GUI material), against the bare 2D
//   renderer emitting the same quads: the calls the elements made in one frame, recorded once
//   and replayed straight into StdGuiRender (goal: at least 0.7 of its frame rate). Sizes 1,000,
//   2,000 and 4,000 elements; 20 frames a side, alternated, after 5 warm-up frames.
#include <vxGUI/vxGuiEffect.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <benchCompare.h>
#include <guiTestRenderer.h>
#include <vxTestVideo.h>

#include "guiBenchAllocs.h"
#include "guiBenchFrames.h"
#include "guiBenchVideo.h"

#include <3d/vx_drv3d.h>
#include <3d/vx_glApi.h>
#include <3d/vx_texMgr.h>
#include <gui/vx_guiDrawContext.h>
#include <gui/vx_guiDriverMaterial.h>
#include <gui/vx_stdGuiRender.h>
#include <ioSys/vx_dataBlock.h>
#include <memory/vx_memBase.h>

#include <atomic>
#include <math.h>
#include <stdio.h>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::DrawCall;

namespace
{
constexpr int W = 1280, H = 720;
constexpr guibench::Transforms REPLAYED = guibench::Transforms::FROM_PIXELS;
volatile long sink;
// A part that could not run or ran wrong: the program ends with status 1.
bool failed = false;

using guibench::CountingAlloc;

// In place before anything is built, so that every array made later (they keep the allocator
// they were made with) is counted too.
CountingAlloc counters[4];
void install_counters()
{
  IMemAlloc **slots[4] = {&default_allocator, &string_allocator, &gui_allocator, &general_allocator};
  for (int i = 0; i < 4; i++)
  {
    counters[i].next = *slots[i];
    *slots[i] = &counters[i];
  }
}
long allocations()
{
  long n = 0;
  for (const CountingAlloc &c : counters)
    n += c.count;
  return n;
}

// ---- the runner

constexpr int STEPS = 60, STEP_MS = 16;

struct RunnerScene
{
  enum Kind
  {
    FADE,
    MOVE
  };
  explicit RunnerScene(int count)
  {
    DataBlock settings;
    settings.setInt("rootW", W);
    settings.setInt("rootH", H);
    scene = new ObjScene(&settings, 8 << 20);
    scene->resetRoot();
    scene->transitionMgr = new TransitionMgr;
    char pos[32];
    for (int i = 0; i < count; i++)
    {
      Object *o = scene->createObject(scene->root);
      auto set = [&](const char *name, const char *value) { o->setPropText(add_name_id(name), value); };
      snprintf(pos, sizeof(pos), "%d, %d", (i % 20) * 10, (i / 20 % 20) * 10);
      set("position", "absolute");
      set("pos", pos);
      set("size", "40, 20");
      set("transparent", "80");
      set("effect-time", "2000");
      if (i % 2)
      {
        set("effect", "move");
        set("effect-move-x", "200");
        set("effect-move-y", "-100");
        set("effect-size-x", "40");
      }
      else
        set("effect", "fade");
      scene->insertChild(scene->root, o, -1);
      objs.push_back(o);
      kinds.push_back(i % 2 ? MOVE : FADE);
    }
    scene->flags |= SF_CHANGED;
    scene->recalcChanged();
    for (Object *o : objs)
      scene->regTransitionEffect(o, false);
    scene->transitionMgr->update(scene, 0.001f); // the moves' second start
    fadeDirection = add_name_id("effectFadeDirection");
    posSave[0] = add_name_id("effectMovePosSaveX");
    posSave[1] = add_name_id("effectMovePosSaveY");
    sizeSave[0] = add_name_id("effectMoveSizeSaveX");
    sizeSave[1] = add_name_id("effectMoveSizeSaveY");
  }
  ~RunnerScene() { delete scene; }

  // Every run replays the same stretch of the effects' time.
  void rewind()
  {
    for (Object *o : objs)
    {
      o->dynProps.setInt(PROP_EFFECT_FULL_TIME, 0);
      o->dynProps.setInt(PROP_EFFECT_ACT_TIME, 0);
    }
  }
  int running() const
  {
    int n = 0;
    for (Object *o : objs)
      n += (o->dynProps.stateFlags & OS_TRANSITION_RUNNING) != 0;
    return n;
  }

  double runnerRun()
  {
    rewind();
    return bench::time_ms([&] {
      for (int s = 0; s < STEPS; s++)
        sink = scene->transitionMgr->update(scene, (STEP_MS + 0.5f) / 1000.0f);
    });
  }

  // The same reads, arithmetic and writes, by hand.
  double bareRun()
  {
    rewind();
    return bench::time_ms([&] {
      for (int s = 0; s < STEPS; s++)
        for (int64_t i = int64_t(objs.size()) - 1; i >= 0; i--)
          bareStep(objs[i], kinds[i]);
    });
  }
  void bareStep(Object *o, int kind)
  {
    DynProps &d = o->dynProps;
    if (!(d.stateFlags & OS_TRANSITION_RUNNING))
      return;
    int act = int(d.add(PROP_EFFECT_ACT_TIME, STEP_MS));
    int t = int(d.add(PROP_EFFECT_FULL_TIME, STEP_MS));
    if (act < 1)
      return;
    if (kind == FADE)
    {
      int tr = o->finalProps().getInt(PROP_TRANSPARENT, 100);
      int x = int(floorf(d.getFloat(PROP_EFFECT_DELTA, 0.0f) * float(t)));
      int dir;
      if (d.get(fadeDirection, dir) && dir == 0)
        d.setInt(PROP_TRANSPARENT_NOW, tr - x);
      else if (x <= tr)
        d.setInt(PROP_TRANSPARENT_NOW, x);
      scene->flags |= SF_CHANGED;
    }
    else
    {
      int time_ms;
      if (d.get(PROP_EFFECT_TIME, time_ms) && time_ms >= t)
      {
        int x = d.getInt(posSave[0], 0) + int(floorf(d.getFloat(PROP_EFFECT_MOVE_X, 0.0f) * float(t)));
        int y = d.getInt(posSave[1], 0) + int(floorf(d.getFloat(PROP_EFFECT_MOVE_Y, 0.0f) * float(t)));
        o->setPropPoint(PROP_POS, x, y);
        int w = d.getInt(sizeSave[0], 0) + int(floorf(d.getFloat(PROP_EFFECT_SIZE_X, 0.0f) * float(t)));
        int h = d.getInt(sizeSave[1], 0) + int(floorf(d.getFloat(PROP_EFFECT_SIZE_Y, 0.0f) * float(t)));
        o->setPropPoint(PROP_SIZE, w, h);
      }
    }
    d.setInt(PROP_EFFECT_ACT_TIME, 0);
  }

  ObjScene *scene;
  std::vector<Object *> objs;
  std::vector<int> kinds;
  int fadeDirection, posSave[2], sizeSave[2];
};

// The same arithmetic over plain records (times, rates, the values written as texts).
struct PlainRecord
{
  int kind, act, full, tr, time;
  float delta, rate[4];
  int save[4];
  int opacity;
  char pos[16], size[16];
};
double plain_run(std::vector<PlainRecord> &recs)
{
  for (PlainRecord &r : recs)
    r.full = r.act = 0;
  return bench::time_ms([&] {
    for (int s = 0; s < STEPS; s++)
      for (int64_t i = int64_t(recs.size()) - 1; i >= 0; i--)
      {
        PlainRecord &r = recs[i];
        r.act += STEP_MS;
        r.full += STEP_MS;
        if (r.kind == RunnerScene::FADE)
        {
          int x = int(floorf(r.delta * float(r.full)));
          if (x <= r.tr)
            r.opacity = x;
        }
        else if (r.time >= r.full)
        {
          int v[4];
          for (int k = 0; k < 4; k++)
            v[k] = r.save[k] + int(floorf(r.rate[k] * float(r.full)));
          snprintf(r.pos, sizeof(r.pos), "%d,%d", v[0], v[1]);
          snprintf(r.size, sizeof(r.size), "%d,%d", v[2], v[3]);
        }
        r.act = 0;
      }
  });
}

void bench_runner(bench::Goals &goals, int count)
{
  RunnerScene rs(count);
  if (rs.running() != count)
  {
    printf("runner: only %d of %d objects run their effect\n", rs.running(), count);
    goals.missed++;
    failed = true;
    return;
  }
  // Both sides meet every text of the stretch once before anything is measured.
  rs.runnerRun();
  rs.bareRun();
  long before = allocations();
  double one = rs.runnerRun();
  long allocs = allocations() - before;
  bench::Pair p = bench::compare_self_timed(
    15, bench::Order::ALTERNATE, [&] { return rs.runnerRun(); }, [&] { return rs.bareRun(); }, 3);
  char what[200];
  snprintf(what, sizeof(what), "one runner step over %d objects (fade and move) vs the same work by hand over them", count);
  goals.ratioWithRuns(what, "runner", "bare loop", p, 0.5);
  printf("  per step: runner %.2f us, bare loop %.2f us (first measured run %.2f us)\n", p.a_ms * 1000 / STEPS,
    p.b_ms * 1000 / STEPS, one * 1000 / STEPS);
  snprintf(what, sizeof(what), "  allocations in %d warm runner steps over %d objects", STEPS, count);
  goals.atMost(what, double(allocs), "", 0.5);

  std::vector<PlainRecord> recs(count);
  for (int i = 0; i < count; i++)
  {
    PlainRecord &r = recs[i];
    r = PlainRecord{};
    r.kind = rs.kinds[i];
    r.tr = 80, r.time = 2000, r.delta = 80.f / 2000;
    r.rate[0] = 0.1f, r.rate[1] = -0.05f, r.rate[2] = 0.02f, r.rate[3] = 0;
    r.save[0] = (i % 20) * 10, r.save[1] = (i / 20 % 20) * 10, r.save[2] = 40, r.save[3] = 20;
  }
  bench::Pair q = bench::compare_self_timed(
    15, bench::Order::ALTERNATE, [&] { return rs.runnerRun(); }, [&] { return plain_run(recs); }, 3);
  snprintf(what, sizeof(what), "  for scale: the same arithmetic over %d plain structs", count);
  goals.ratio(what, "runner", "plain structs", q, 0);
}

// ---- the elements

// A grid of 30 x 30 cells, sectors and rotation elements in turn, with angles that give every
// kind of piece; `count` elements, wrapping over the screen.
ObjScene *build_shapes(int count)
{
  DataBlock settings;
  settings.setInt("rootW", W);
  settings.setInt("rootH", H);
  ObjScene *scene = new ObjScene(&settings, 8 << 20);
  scene->resetRoot();
  char text[32];
  for (int i = 0; i < count; i++)
  {
    Object *o = scene->createObject(scene->root);
    auto set = [&](const char *name, const char *value) { o->setPropText(add_name_id(name), value); };
    int cell = i % 1000;
    snprintf(text, sizeof(text), "%d, %d", (cell % 40) * 32 + i / 1000, (cell / 40) * 28 + i / 1000);
    set("position", "absolute");
    set("pos", text);
    set("size", "30, 26");
    set("background-color", i % 3 ? "#FF4080C0" : "#C0C08040");
    if (i % 2 == 0)
    {
      set("re-type", "sector");
      snprintf(text, sizeof(text), "%d", (i * 37) % 360);
      set("sector-angle-1", text);
      snprintf(text, sizeof(text), "%d", (i * 37 + 40 + (i * 13) % 300) % 360);
      set("sector-angle-2", text);
    }
    else
    {
      set("re-type", "rotation");
      snprintf(text, sizeof(text), "%d", (i * 11) % 360);
      set("background-rotation", text);
      if (i % 4 == 1)
      {
        set("border", "yes");
        set("border-color", "#FFFFFFFF");
      }
    }
    scene->insertChild(scene->root, o, -1);
  }
  scene->flags |= SF_CHANGED;
  scene->recalcChanged();
  return scene;
}

// Whether drawing a turned element leaves the GUI transform as it found it (the figures mean
// nothing otherwise: the rest of the frame would be drawn under another transform).
bool transform_restored(ObjScene *scene)
{
  StdGuiRender::reset_render_state();
  StdGuiRender::start_render();
  StdGuiRender::reset_transform();
  float before[6], after[6];
  StdGuiRender::get_transform(before, false);
  for (Object *o : scene->root->children)
    if (o->finalProps().getStr(PROP_BACKGROUND_ROTATION))
    {
      o->re->drawBackground(100);
      break;
    }
  StdGuiRender::get_transform(after, false);
  StdGuiRender::end_render();
  for (int i = 0; i < 6; i++)
    if (fabsf(before[i] - after[i]) > 1e-4f)
    {
      printf("  the GUI transform after a turned element: %g %g %g %g %g %g, before: %g %g %g %g %g %g\n", after[0],
        after[1], after[2], after[3], after[4], after[5], before[0], before[1], before[2], before[3], before[4], before[5]);
      return false;
    }
  return true;
}

void bench_shapes(bench::Goals &goals, int count)
{
  ObjScene *scene = build_shapes(count);
  if (!transform_restored(scene))
  {
    printf("a frame of %d sector and rotation elements: not measured, the elements' renderer does not restore the "
           "transform it gave (MISSED)\n",
      count);
    goals.missed++;
    failed = true;
    delete scene;
    return;
  }
  for (int i = 0; i < 3; i++)
    guibench::frame_of(scene);
  std::vector<DrawCall> calls = guibench::record(scene, W, H);
  size_t quads = 0, rects = 0;
  for (const DrawCall &c : calls)
    quads += c.kind == DrawCall::QUAD, rects += c.kind == DrawCall::TEXTURED_RECT;
  printf("%d sector and rotation elements: %zu calls recorded, %zu quads and %zu rectangles\n", count, calls.size(), quads,
    rects);
  bench::Pair p = bench::compare(
    20, bench::Order::ALTERNATE, [&] { guibench::frame_of(scene); }, [&] { guibench::replay(calls, REPLAYED); }, 5);
  char what[96];
  snprintf(what, sizeof(what), "a frame of %d sector and rotation elements", count);
  goals.ratioWithRuns(what, "elements", "replayed quads", p, 0.7);
  long before = allocations();
  for (int i = 0; i < 10; i++)
    guibench::frame_of(scene);
  snprintf(what, sizeof(what), "  allocations in 10 warm frames of %d elements", count);
  goals.atMost(what, double(allocations() - before), "", 0.5);
  delete scene;
}
} // namespace

int main(int argc, char **argv)
{
  install_counters();
  register_prop_names();
  register_std_gui_factory();
  register_std_effects();
  bool runner_only = argc > 1 && std::string(argv[1]) == "runner";
  bench::Goals goals;
  for (int count : bench::sizes({100, 1000, 10000}))
    bench_runner(goals, count);
  if (!runner_only)
  {
    std::string err;
    if (!guibench::start_video("gui transition bench", err))
    {
      fprintf(stderr, "cannot start the elements' part: %s\n", err.c_str());
      goals.missed++;
      failed = true;
    }
    else
      for (int count : bench::sizes({1000, 2000, 4000}))
        bench_shapes(goals, count);
  }
  goals.summary();
  return failed ? 1 : 0;
}
