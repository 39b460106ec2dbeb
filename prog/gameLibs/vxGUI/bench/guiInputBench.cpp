// Scene input against the input driver alone, both measured in one run:
// - dispatch latency on scenes of 1,000 and 10,000 objects: from an event put into the
//   platform's event queue, through the pump, the keyboard or mouse driver, a viewer client,
//   the scene's queue and act, to the call of the behaviour of the object it is for; beside it
//   the same event from the queue to a bare client of the driver (the cost the scene adds is
//   the difference). Goal: p99 under 1 ms at 10,000 objects, for a key and for a click.
// - matching one key press against 100, 1,000 and 10,000 registered key combinations (the
//   shortcut search of a key press with Ctrl held). Goal: under 20 us at 1,000.
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiSceneInput.h>

#include <benchCompare.h>

#include <3d/vx_platformWindow.h>
#include <humanInput/vx_keyboard.h>
#include <humanInput/vx_mouse.h>
#include <ioSys/vx_dataBlock.h>
#include <workCycle/vx_initVideo.h>

#include <algorithm>
#include <chrono>
#include <stdio.h>
#include <stdlib.h>
#include <vector>

using namespace vxgui;
using Clock = std::chrono::steady_clock;

namespace
{
Clock::time_point called_at;
Object *bench_target = nullptr;

// The behaviour double: every object has it; the call for the target object is timed.
class TimedBehaviour : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "bench-timed"))
      return false;
    eventMask = BM_MOUSE_LEFT | BM_KEY_DOWN | BM_KEY_UP;
    return true;
  }
  int onMouseLeft(Object *o, int, int, bool released, uint32_t) override { return mark(o, !released); }
  int onKey(Object *o, int kind, int) override { return mark(o, kind == BM_KEY_DOWN); }

private:
  int mark(Object *o, bool timed)
  {
    if (o != bench_target)
      return 0;
    if (timed)
      called_at = Clock::now();
    return BR_TAKEN;
  }
};
TimedBehaviour timed_behaviour;

// The viewers' scene input client forwarding to the scene, or a bare client timing the
// driver's call.
struct Clients : SceneInputClient
{
  ObjScene *scene = nullptr; // null: bare
  ObjScene *inputScene() override { return scene; }
  void keyDown(HumanInput::IGenKeyboard *k, int key, bool repeat, wchar_t ch) override
  {
    if (!scene)
      called_at = Clock::now();
    else
      SceneInputClient::keyDown(k, key, repeat, ch);
  }
  void mouseButtonDown(HumanInput::IGenPointing *m, int b) override
  {
    if (!scene)
      called_at = Clock::now();
    else
      SceneInputClient::mouseButtonDown(m, b);
  }
};
Clients clients;

// A flat scene of count opaque objects in a grid of 8 x 8 pixel cells, each with the double.
struct Scene
{
  ObjScene scene;
  explicit Scene(int count, const DataBlock *settings) : scene(settings, 4 << 20)
  {
    scene.resetRoot();
    scene.root->re->w = scene.root->re->h = 2000;
    int behaviour = get_name_id("behaviour");
    int transparent = get_name_id("input-transparent");
    for (int i = 0; i < count; i++)
    {
      Object *o = scene.createObject(scene.root);
      o->setProp(PROP_TAG, "cell");
      o->setPropText(behaviour, "bench-timed");
      o->setPropText(transparent, "no");
      scene.insertChild(scene.root, o, -1);
      o->applyProps(true, false);
      IRenderElem *e = new IRenderElem;
      e->addRef();
      e->x = (i % 100) * 8;
      e->y = (i / 100) * 8;
      e->w = e->h = 8;
      o->re = e;
    }
    bench_target = scene.root->children[count / 2];
    scene.selectObject(bench_target, false, false);
    scene.render();
  }
};

vxwnd::InputEvent event_of(vxwnd::InputEvent::Kind kind)
{
  vxwnd::InputEvent ev = {};
  ev.kind = kind;
  return ev;
}

// Microseconds from putting ev into the queue to the timed call (and in whole_us, to the end of
// the act that dispatched it: the objects the dispatch still walks after the one it is for);
// undo is sent afterwards to undo it.
double whole_us = 0;
double one_sample(const vxwnd::InputEvent &ev, ObjScene *scene, const vxwnd::InputEvent &undo)
{
  called_at = Clock::time_point{};
  Clock::time_point t0 = Clock::now();
  vxwnd::post_event(ev);
  vxwnd::pump_events();
  if (scene)
    scene->act(0);
  whole_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
  double us = called_at == Clock::time_point{} ? -1 : std::chrono::duration<double, std::micro>(called_at - t0).count();
  vxwnd::post_event(undo);
  vxwnd::pump_events();
  if (scene)
    scene->act(0);
  return us;
}

double percentile(std::vector<double> v, double p)
{
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[size_t(p * double(v.size() - 1))];
}

// An event that never arrived: the figures are wrong and the program ends with status 1.
bool failed = false;

void bench_latency(bench::Goals &goals, int count)
{
  DataBlock settings;
  settings.setInt("double-click-time", 0); // every press its own click
  Scene s(count, &settings);
  const int ix = (count / 2) % 100, iy = (count / 2) / 100;
  vxwnd::InputEvent move = event_of(vxwnd::InputEvent::MOUSE_MOVE);
  move.x = ix * 8 + 4, move.y = iy * 8 + 4, move.dx = 1, move.dy = 1;
  clients.scene = &s.scene;
  vxwnd::post_event(move);
  vxwnd::pump_events();
  s.scene.act(0);

  struct Kind
  {
    const char *name;
    vxwnd::InputEvent down, up;
  } kinds[2];
  kinds[0].name = "key press";
  kinds[0].down = event_of(vxwnd::InputEvent::KEY_DOWN);
  kinds[0].up = event_of(vxwnd::InputEvent::KEY_UP);
  kinds[0].down.scancode = kinds[0].up.scancode = vxwnd::sdl_scancode_of_mac_key(0x00); // A
  kinds[1].name = "click";
  kinds[1].down = event_of(vxwnd::InputEvent::BUTTON_DOWN);
  kinds[1].up = event_of(vxwnd::InputEvent::BUTTON_UP);
  for (vxwnd::InputEvent *e : {&kinds[1].down, &kinds[1].up})
    e->x = move.x, e->y = move.y, e->button = 0;

  const int samples = bench::full_or(2000, 100);
  for (const Kind &k : kinds)
  {
    std::vector<double> ours, bare, whole;
    bool lost = false;
    // In turn, one of each, after a few of each not counted.
    for (int i = -bench::full_or(50, 5); i < samples; i++)
    {
      clients.scene = &s.scene;
      double a = one_sample(k.down, &s.scene, k.up);
      if (i >= 0)
        whole.push_back(whole_us);
      clients.scene = nullptr;
      double b = one_sample(k.down, nullptr, k.up);
      lost |= a < 0 || b < 0;
      if (i >= 0)
        ours.push_back(a), bare.push_back(b);
    }
    if (lost)
    {
      printf("%s on %d objects: an event did not arrive\n", k.name, count);
      failed = true;
    }
    char what[200];
    printf("%s on %d objects, queue to behaviour: p50 %.1f us, p99 %.1f us; the driver to a bare client: p50 %.1f us, "
           "p99 %.1f us; the scene adds %.1f us at p99\n",
      k.name, count, percentile(ours, 0.5), percentile(ours, 0.99), percentile(bare, 0.5), percentile(bare, 0.99),
      percentile(ours, 0.99) - percentile(bare, 0.99));
    snprintf(what, sizeof(what), "  %s dispatch on %d objects, p99", k.name, count);
    goals.atMost(what, percentile(ours, 0.99) / 1000.0, " ms", count == 10000 ? 1.0 : 0);
    printf("%s on %d objects, queue to the end of its act: p50 %.1f us, p99 %.1f us\n", k.name, count,
      percentile(whole, 0.5), percentile(whole, 0.99));
  }
  clients.scene = nullptr;
}

void bench_matching(bench::Goals &goals, int combos)
{
  Scene s(1, nullptr);
  // Distinct combinations of up to four keys; many hold Ctrl, so the press below examines
  // their every key.
  const char *mods[] = {"Ctrl", "Shift", "Alt", "LWin", "Ctrl Shift", "Ctrl Alt", "Shift Alt", "Ctrl Shift Alt"};
  const char *keys[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T",
    "U", "V", "W", "X", "Y", "Z", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "F1", "F2", "F3", "F4", "F5", "F6", "F7",
    "F8", "F9", "F10", "F11", "F12", "Up", "Down", "Left", "Right", "Home", "End", "PageUp", "PageDown", "Ins", "Del", "Esc",
    "Tab", "Space", "Enter", "Backspace", "Num0", "Num1", "Num2", "Num3", "Num4", "Num5", "Num6", "Num7", "Num8", "Num9",
    "Num+", "Num-", "Num*", "Num/", "NumEnter", "[", "]", ";", "'", ",", ".", "/", "-", "="};
  const int nkeys = int(sizeof(keys) / sizeof(keys[0])), nmods = int(sizeof(mods) / sizeof(mods[0]));
  char text[96];
  int made = 0;
  for (int i = 0; made < combos && i < nkeys * nmods * nkeys; i++)
  {
    int k1 = i % nkeys, m = (i / nkeys) % nmods, k2 = i / (nkeys * nmods);
    if (k2 == 0)
      snprintf(text, sizeof(text), "%s %s", mods[m], keys[k1]);
    else
      snprintf(text, sizeof(text), "%s %s %s", mods[m], keys[k2], keys[k1]);
    if (s.scene.getHotkeyId(text) >= 0)
      made++;
  }
  int x_key = find_key_id("X") & 0xFF;
  set_key_down(HumanInput::DKEY_LCONTROL, 0, 0);
  set_key_down(x_key, 0, 'x');
  std::vector<double> runs;
  const int reps = 2000;
  for (int r = 0; r < bench::rounds(11); r++)
    runs.push_back(bench::time_ms([&] {
      for (int i = 0; i < reps; i++)
        s.scene.processKey(BM_KEY_DOWN, x_key);
    }) * 1000.0 / reps);
  set_key_up(x_key, 0);
  set_key_up(HumanInput::DKEY_LCONTROL, 0);
  char what[160];
  snprintf(what, sizeof(what), "a key press with Ctrl held against %d combinations (%zu in the table)", made,
    size_t(s.scene.hotkeyCombos.size()));
  goals.atMost(what, runs, " us", combos == 1000 ? 20.0 : 0);
}
} // namespace

int main()
{
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (!vxwnd::init())
  {
    printf("no video: %s\n", vxwnd::last_error());
    return 1;
  }
  vxwnd::WindowDesc desc = {"input bench", true, 0, 0, 1024, 1024};
  if (!vxwnd::create_window(desc))
  {
    printf("no window: %s\n", vxwnd::last_error());
    return 1;
  }
  vxwnd::set_window_proc(main_wnd_proc);
  register_prop_names();
  register_event_names();
  register_behaviour(&timed_behaviour);
  HumanInput::keyboard_class_drv = HumanInput::create_keyboard_class_driver();
  HumanInput::pointing_class_drv = HumanInput::create_mouse_class_driver();
  HumanInput::keyboard_class_drv->useDefClient(&clients);
  HumanInput::pointing_class_drv->useDefClient(&clients);
  init_keyboard_input();
  init_mouse_input();

  bench::Goals goals;
  for (int count : bench::sizes({1000, 10000}))
    bench_latency(goals, count);
  for (int combos : bench::sizes({100, 1000, 10000}))
    bench_matching(goals, combos);
  goals.summary();

  HumanInput::destroy_all_class_drivers();
  release_key_names();
  vxwnd::destroy_window();
  vxwnd::shutdown();
  return failed ? 1 : 0;
}
