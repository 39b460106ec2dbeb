// The behaviours' hot paths against their plain counterparts, both sides in one run, in turn:
// - a click (press and release through the scene's input ring and act) on one of 1,000 and
//   10,000 buttons through the button behaviour, against the same click on the same objects
//   without behaviours (goal: at most 1.5 times the time at 10,000, a speed ratio of 0.67);
// - calc_anim_value over 10^6 points of each timing function, against a direct expression of
//   the same curve with the same base, end and scale (goal: at least 0.8 of its rate). The
//   goal is the function known at the call; beside it, the id read at run time, whose dispatch
//   a point costs a nanosecond or two (printed, no goal).
#include <vxGUI/vxGuiAnim.h>
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <benchCompare.h>
#include <guiTestRenderer.h>

#include "guiBenchSetup.h"

#include <ioSys/vx_dataBlock.h>

#include <math.h>
#include <stdio.h>
#include <utility>
#include <vector>

using namespace vxgui;

namespace
{
volatile float sink;

// Every press a second after the last: no two make a double click.

struct ClickCounter : ObjScene::IUserEventNotify
{
  int clicks = 0;
  void onUserEvent(int event, Object *, void *, int) override { clicks += event == EV_CLICK; }
};

// count objects of 10 x 10 pixels in rows of 100, each opaque, with the button behaviour or
// none; the object in the middle is clicked.
struct ButtonScene
{
  ButtonScene(int count, bool behaviours)
  {
    scene = guibench::new_scene(1000, (count / 100 + 1) * 10, 4 << 20);
    scene->userEventNotify = &counter;
    char pos[32];
    for (int i = 0; i < count; i++)
    {
      Object *o = scene->createObject(scene->root);
      o->setProp(PROP_TAG, "button");
      o->setProp(PROP_POSITION, "absolute");
      snprintf(pos, sizeof(pos), "%d,%d", (i % 100) * 10, (i / 100) * 10);
      o->setProp(PROP_POS, pos);
      o->setProp(PROP_SIZE, "10,10");
      o->setProp(PROP_INPUT_TRANSPARENT, "no");
      if (behaviours)
        o->setPropText(PROP_BEHAVIOUR, "button");
      scene->insertChild(scene->root, o, -1);
    }
    scene->flags |= SF_CHANGED;
    scene->recalcChanged();
    scene->render();
    x = (count / 2 % 100) * 10 + 5;
    y = (count / 2 / 100) * 10 + 5;
  }
  ~ButtonScene() { delete scene; }

  void clicks(int n)
  {
    for (int i = 0; i < n; i++)
    {
      scene->onMouseEvent(1, 0, x, y, 1);
      scene->act(0);
      scene->onMouseEvent(2, 0, x, y, 0);
      scene->act(0);
    }
  }

  ObjScene *scene;
  ClickCounter counter;
  int x, y;
};

// A run that gave a wrong result: the program ends with status 1.
bool failed = false;

void bench_clicks(bench::Goals &goals)
{
  for (int count : bench::sizes({1000, 10000}))
  {
    ButtonScene with(count, true), without(count, false);
    const int n = 200, runs = bench::rounds(7) + bench::warmups(1);
    bench::Pair p = bench::compare(
      7, bench::Order::ALTERNATE, [&] { with.clicks(n); }, [&] { without.clicks(n); }, 1);
    if (with.counter.clicks != runs * n)
    {
      printf("the buttons raised %d clicks for %d\n", with.counter.clicks, runs * n);
      failed = true;
    }
    char what[96];
    snprintf(what, sizeof(what), "%d clicks on one of %d objects", n, count);
    goals.ratioWithRuns(what, "buttons", "plain", p, count >= 10000 ? 1.0 / 1.5 : 0);
  }
}

// The reference: the curve written out, for t folded into [0, 1] as the value function folds it.
struct Sum
{
  double ms;
  float sum;
};
template <class F>
Sum curve_ms(const std::vector<float> &ts, float base, float end, float scale, F curve)
{
  float sum = 0;
  double ms = bench::time_ms([&] {
    for (float t : ts)
    {
      float x = fabsf(t);
      x = x > 1.0f ? 1.0f : x;
      sum += ((end - base) * curve(x) + base) * scale;
    }
  });
  sink = sum;
  return {ms, sum};
}

float blink_ref(float x) { return x < 0.1 ? 10.0f * x : float(1.0 + (0.1 - x) / 0.9); }
float elastic_ref(float x) { return x < 0.25f ? (4.0f * x) * (4.0f * x) : 1.0f; }

Sum reference(int func, const std::vector<float> &ts, float b, float e, float s)
{
  const float two_pi = 6.2831855f, four_pi = 12.566371f, forty_pi = 125.66371f, eighty_pi = 251.32741f, half_pi = 1.5707964f;
  switch (func)
  {
    case TF_LINEAR: return curve_ms(ts, b, e, s, [](float x) { return x; });
    case TF_SQUARE: return curve_ms(ts, b, e, s, [](float x) { return x * x; });
    case TF_SQUARE_INV: return curve_ms(ts, b, e, s, [](float x) { return 1.0f - (1.0f - x) * (1.0f - x); });
    case TF_DELAYED_SQUARE_INV:
      return curve_ms(ts, b, e, s, [](float x) { return x < 0.5f ? 1.0f - (1.0f - 2.0f * x) * (1.0f - 2.0f * x) : 1.0f; });
    case TF_SQUARE_SYM:
      return curve_ms(ts, b, e, s, [](float x) { return x <= 0.5f ? 2.0f * x * x : 1.0f - 2.0f * (1.0f - x) * (1.0f - x); });
    case TF_CUBE: return curve_ms(ts, b, e, s, [](float x) { return x * x * x; });
    case TF_CUBE_INV: return curve_ms(ts, b, e, s, [](float x) { return 1.0f - (1.0f - x) * (1.0f - x) * (1.0f - x); });
    case TF_ELASTIC:
      return curve_ms(ts, b, e, s, [&](float x) { return elastic_ref(x) + (1.0f - x) * sinf(two_pi * x * x); });
    case TF_ELASTIC_SMALL:
      return curve_ms(ts, b, e, s, [&](float x) { return elastic_ref(x) + (0.1f - 0.1f * x) * sinf(two_pi * x * x); });
    case TF_DELAYED_SQUARE:
      return curve_ms(ts, b, e, s, [](float x) { return x <= 0.5f ? 0.0f : 4.0f * (x - 0.5f) * (x - 0.5f); });
    case TF_PROJECTOR: return curve_ms(ts, b, e, s, [](float x) { return 80.0f * fmodf(x, 0.0125f); });
    case TF_DOUBLE_COS: return curve_ms(ts, b, e, s, [&](float x) { return 0.5f + 0.5f * cosf(four_pi * x); });
    case TF_DOUBLE_BLINK: return curve_ms(ts, b, e, s, [&](float x) { return 0.5f - 0.5f * cosf(four_pi * x); });
    case TF_BLINK: return curve_ms(ts, b, e, s, [](float x) { return blink_ref(x); });
    case TF_SIN: return curve_ms(ts, b, e, s, [&](float x) { return 0.5f + 0.5f * sinf(two_pi * x - half_pi); });
    case TF_DELAYED: return curve_ms(ts, b, e, s, [](float x) { return x <= 0.25f ? 4.0f * x : 1.0f; });
    case TF_DELAYED_INV: return curve_ms(ts, b, e, s, [](float x) { return x <= 0.75f ? 4.0f * x - 3.0f : 0.0f; });
    case TF_BLINK_SIN:
      return curve_ms(ts, b, e, s, [&](float x) {
        return x < 0.5f ? blink_ref(x) * float(0.75 + 0.25 * sin(double(eighty_pi * x - half_pi))) : blink_ref(x);
      });
    case TF_BLINK_COS:
      return curve_ms(ts, b, e, s,
        [&](float x) { return x < 0.5f ? blink_ref(x) * (0.75f + 0.25f * cosf(forty_pi * x - half_pi)) : blink_ref(x); });
    case TF_ROULETTE_CUBIC_BEZIER:
      return curve_ms(ts, b, e, s, [](float x) {
        float w = solve_cubic_bezier(x, 0.000001f, 1.48f, -0.96f, 0.48f);
        return w * w * (3.0f - 2.0f * w);
      });
    default:
      return curve_ms(ts, b, e, s, [](float x) {
        float w = solve_cubic_bezier(1.0f - x, 0.000001f, 1.69f, -2.3400002f, 1.6500001f);
        return 1.0f + w * w * (3.2599998f * w - 4.26f);
      });
  }
}

// calc_anim_value over every point with the function known where it is called (a literal id,
// as the compiler sees it at a call site that names the function).
template <int F>
Sum known_ms(const std::vector<float> &ts, float b, float e, float s)
{
  float sum = 0;
  double ms = bench::time_ms([&] {
    for (float t : ts)
      sum += calc_anim_value(F, b, e, t, s);
  });
  sink = sum;
  return {ms, sum};
}
typedef Sum (*known_fn)(const std::vector<float> &, float, float, float);
template <int... F>
std::vector<known_fn> known_table(std::integer_sequence<int, F...>)
{
  return {&known_ms<F>...};
}

// The same with the id read at run time (the animated behaviours' way: each object names its
// function): one dispatch a point.
Sum runtime_ms(int func, const std::vector<float> &ts, float b, float e, float s)
{
  float sum = 0;
  double ms = bench::time_ms([&] {
    for (float t : ts)
      sum += calc_anim_value(func, b, e, t, s);
  });
  sink = sum;
  return {ms, sum};
}

void bench_timing(bench::Goals &goals)
{
  const int n = bench::full_or(1000000, 10000);
  // Both signs and past both ends: the fold is part of the curve.
  std::vector<float> ts(n);
  for (int i = 0; i < n; i++)
    ts[i] = -1.5f + 3.0f * float(i) / float(n - 1);
  // Read at run time, so that neither side folds them away.
  volatile float vb = 2, ve = 7, vs = 1.5f;
  const float b = vb, e = ve, s = vs;
  const std::vector<known_fn> known = known_table(std::make_integer_sequence<int, TIMING_FUNC_COUNT>());
  for (int func = 0; func < TIMING_FUNC_COUNT; func++)
  {
    volatile int vf = func;
    const int f = vf;
    float ours_sum = 0, ref_sum = 0;
    bench::Pair p = bench::compare_self_timed(
      5, bench::Order::ALTERNATE,
      [&] {
        Sum r = known[func](ts, b, e, s);
        ours_sum = r.sum;
        return r.ms;
      },
      [&] {
        Sum r = reference(func, ts, b, e, s);
        ref_sum = r.sum;
        return r.ms;
      },
      1);
    bench::Pair rt = bench::compare_self_timed(
      5, bench::Order::ALTERNATE, [&] { return runtime_ms(f, ts, b, e, s).ms; },
      [&] { return reference(func, ts, b, e, s).ms; }, 1);
    if (ours_sum != ref_sum)
    {
      printf("\"%s\": the sums differ: %.9g against %.9g\n", timing_func_name(func), double(ours_sum), double(ref_sum));
      // The float rounding of the two ways may differ in the last bits; more is a wrong curve.
      failed |= fabs(double(ours_sum) - double(ref_sum)) > 1e-6 * fabs(double(ref_sum));
    }
    char what[96];
    snprintf(what, sizeof(what), "calc_anim_value \"%s\", %d points", timing_func_name(func), n);
    goals.ratio(what, "calc_anim_value", "the curve written out", p, 0.8);
    printf("  the id read at run time: %.3f ms, speed ratio %.2fx\n", rt.a_ms, rt.speed());
  }
}
} // namespace

int main()
{
  vxgui_test::RecordingRenderer renderer;
  guibench::register_gui();
  guibench::use_fake_clock(1000);
  bench::Goals goals;
  bench_clicks(goals);
  bench_timing(goals);
  goals.summary();
  return failed ? 1 : 0;
}
