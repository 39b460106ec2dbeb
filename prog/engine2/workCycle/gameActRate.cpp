// The frame loop: act rate, scene selection, acts, draws and presents.
#include "internal/workCycleState.h"

#include <3d/vx_drv3d.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_miscApi.h>
#include <perfMon/vx_perfTimer.h>
#include <startup/vx_restart.h>
#include <util/vx_delayedAction.h>

namespace workcycle
{
// The rate, the step in seconds and the step in microseconds describe one act and change together:
// 100 acts a second is 0.01 s and 10000 usec.
int act_rate = 100;
float act_time = 0.01f;
int act_interval_usec = 10000;
// Zero selects fixed-step acts; any other value selects one act of measured length per frame and
// serves as the target frame time.
int target_frame_usec = 0;
int fixed_act_per_frame = 0;
int acts_since_draw = 0;
// Scaled act time gathered since the last frame draw; beforeDrawScene receives it, then it starts
// again from zero.
float game_time = 0.f;
float time_speed = 1.f;
bool limit_fps = false;
bool idle_when_inactive = false;
bool windowed = false;
bool app_active = true;
int frame_depth = 0;

// act_clock is the moment the acts have caught up to, not the time of the last act; draw_clock is
// taken just before a draw begins.
uint64_t act_clock = 0, draw_clock = 0;
// False only while a drawn frame still waits to be shown; it starts true because nothing has been
// drawn yet.
bool presented = true;
bool present_suppressed = false;
VyxorGameScene *current_scene = nullptr;
bool scene_change_in_progress = false;
// Doubles as the veto channel: a scene callback that selects another scene overwrites it, and the
// outer select_game_scene notices the difference.
VyxorGameScene *requested_scene = nullptr;
IVyxorFrameRenderer *frame_renderer = nullptr;
bool (*draw_gate)() = nullptr;
HookLists hooks;

namespace
{
DefaultVyxorGameSceneRenderer default_renderer;
IVyxorGameSceneRenderer *scene_renderer = &default_renderer;

void engine_sleep(int ms) { sleep_msec(ms); }
const WorkCycleClock engine_clock = {ref_time_ticks, get_time_usec_since, ticks_add_usec, engine_sleep};
const WorkCycleClock *clock = &engine_clock;

// The profiler's name hash: FNV-1 over the characters taken as signed bytes.
constexpr uint32_t fnv1(const char *s)
{
  uint32_t h = 2166136261u;
  for (; *s; s++)
    h = (h * 16777619u) ^ uint32_t(int32_t(int8_t(*s)));
  return h;
}

// A profiler event around a scope (nothing while no profiler is installed); gpu asks for the
// event to be timed on the GPU too.
class ProfileEvent
{
public:
  // The flag remembers whether a begin was sent, so a profiler installed in the middle of a scope
  // gets no end without its begin.
  ProfileEvent(const char *name, uint32_t hash, bool gpu = false) : on(!hooks.profilerBeginEvent.empty())
  {
    if (on)
      hooks.profilerBeginEvent.call(name, hash, gpu);
  }
  ~ProfileEvent() { end(); }
  void end()
  {
    if (on)
      hooks.profilerEndEvent.callReversed();
    // Makes a second end() do nothing, so the destructor may follow an early call.
    on = false;
  }

private:
  bool on;
};
// The integral_constant forces the hash to be computed at compile time, so name must be a constant
// expression such as a literal.
#define WC_PROFILE(var, name) ProfileEvent var(name, std::integral_constant<uint32_t, fnv1(name)>::value)
#define WC_PROFILE_GPU(var, name) ProfileEvent var(name, std::integral_constant<uint32_t, fnv1(name)>::value, true)

// work_cycle_frame returns from many places; the destructor keeps the nesting count right on each
// of them.
struct DepthGuard
{
  DepthGuard() { frame_depth++; }
  ~DepthGuard() { frame_depth--; }
};
} // namespace

uint64_t now() { return clock->ticks(); }
int usec_since(uint64_t t) { return clock->usecSince(t); }
uint64_t add_usec(uint64_t t, int usec) { return clock->addUsec(t, usec); }
void sleep_ms(int ms) { clock->sleepMsec(ms); }
void set_clock(const WorkCycleClock *c) { clock = c ? c : &engine_clock; }
IVyxorGameSceneRenderer *&renderer_slot() { return scene_renderer; }
IVyxorGameSceneRenderer *default_scene_renderer() { return &default_renderer; }
} // namespace workcycle

using namespace workcycle;

void DefaultVyxorGameSceneRenderer::renderScene(VyxorGameScene *scene)
{
  if (scene)
    scene->drawScene();
}

// Stops at the first list that refuses a hook; those added earlier in the same call stay
// registered.
bool add_work_cycle_hooks(const WorkCycleHooks &h)
{
#define WORK_CYCLE_HOOK_ADD(name, type)                       \
  if (h.name && !hooks.name.add(h.name))                      \
  {                                                           \
    logerr("work cycle: no room for another %s hook", #name); \
    return false;                                             \
  }
  WORK_CYCLE_HOOK_EVENTS(WORK_CYCLE_HOOK_ADD)
#undef WORK_CYCLE_HOOK_ADD
  return true;
}

void remove_work_cycle_hooks(const WorkCycleHooks &h)
{
#define WORK_CYCLE_HOOK_REMOVE(name, type) \
  if (h.name)                              \
    hooks.name.remove(h.name);
  WORK_CYCLE_HOOK_EVENTS(WORK_CYCLE_HOOK_REMOVE)
#undef WORK_CYCLE_HOOK_REMOVE
}

// True only when h names at least one hook and each one it names is registered; an empty set gives
// false.
bool has_work_cycle_hooks(const WorkCycleHooks &h)
{
  bool any = false;
#define WORK_CYCLE_HOOK_HAS(name, type) \
  if (h.name)                           \
  {                                     \
    if (!hooks.name.has(h.name))        \
      return false;                     \
    any = true;                         \
  }
  WORK_CYCLE_HOOK_EVENTS(WORK_CYCLE_HOOK_HAS)
#undef WORK_CYCLE_HOOK_HAS
  return any;
}

void clear_work_cycle_hooks() { hooks = HookLists(); }
void set_work_cycle_clock(const WorkCycleClock *c) { set_clock(c); }

// A positive rate fixes the act step: 60 gives 16666 usec. A negative one sets only the target
// frame time, -60 giving 16666 usec, and the step is then measured in each frame.
void set_game_act_rate(int rate)
{
  if (rate == 0 || rate > 10000)
    fatal_at("gameActRate", __LINE__, "incorrect act rate: %d", rate);
  if (rate > 0)
  {
    act_rate = rate;
    act_time = 1.0f / float(rate);
    act_interval_usec = 1000000 / rate;
    target_frame_usec = 0;
  }
  else
    target_frame_usec = 1000000 / -rate;
}

// A negative rate is worked back from whole microseconds, so it can differ from the one set: -3000
// is stored as 333 usec and comes back as -3003.
int get_game_act_rate() { return target_frame_usec ? -1000000 / target_frame_usec : act_rate; }

void select_game_scene(VyxorGameScene *scene, bool keep_old_during_select)
{
  // A call made from inside a scene callback only records its request. That cancels the change
  // under way; it does not start a change to the other scene.
  if (scene_change_in_progress)
  {
    requested_scene = scene;
    return;
  }
  if (scene == current_scene)
    return;
  scene_change_in_progress = true;
  requested_scene = scene;
  VyxorGameScene *old = current_scene;
  // Clears the change state on every way out, rejections included; otherwise later calls would be
  // taken for nested ones.
  struct Finish
  {
    ~Finish()
    {
      scene_change_in_progress = false;
      requested_scene = nullptr;
    }
  } finish;
  if (old)
  {
    old->sceneDeselected(scene);
    if (requested_scene != scene)
    {
      logdbg("VyxorGameScene %p rejected change to %p", (void *)old, (void *)scene);
      return;
    }
  }
  // While the new scene's sceneSelected runs, the current scene is the old one or none, never the
  // new one.
  current_scene = keep_old_during_select ? old : nullptr;
  if (scene)
  {
    scene->sceneSelected(old);
    if (requested_scene != scene)
    {
      logdbg("VyxorGameScene %p rejected change from %p", (void *)scene, (void *)current_scene);
      // The old scene has already been told it was deselected, so when it was kept it is selected
      // again, with itself as the previous scene. When it was not kept, no scene remains current.
      if (current_scene)
        current_scene->sceneSelected(current_scene);
      return;
    }
  }
  current_scene = scene;
}

VyxorGameScene *get_current_game_scene() { return current_scene; }
void set_game_scene_renderer(IVyxorGameSceneRenderer *r) { renderer_slot() = r ? r : default_scene_renderer(); }
IVyxorGameSceneRenderer *get_game_scene_renderer() { return renderer_slot(); }

void reset_work_cycle_timers()
{
  act_clock = draw_clock = now();
  game_time = 0.f;
}

void work_cycle_act()
{
  WC_PROFILE(ev, "act");
  hooks.updateInputDevices.call();
  if (current_scene)
  {
    WC_PROFILE(sceneEv, "actScene");
    current_scene->actScene();
  }
}

// True means no frame is left waiting, or presenting is suppressed. After a false the frame stays
// pending and a later call tries again.
bool work_cycle_present(bool wait)
{
  if (present_suppressed || presented)
    return true;
  ProfileEvent ev(wait ? "blockedPresent" : "lazyPresent", wait ? fnv1("blockedPresent") : fnv1("lazyPresent"), true);
  d3d::driver_command(d3d::DRV3D_COMMAND_ACQUIRE_GPU);
  presented = d3d::present(wait);
  d3d::driver_command(d3d::DRV3D_COMMAND_RELEASE_GPU);
  return presented;
}

bool work_cycle_present_now() { return work_cycle_present(true); }

void work_cycle_draw(int elapsed_usec, bool call_before_draw, float gtime)
{
  if (!d3d::is_inited())
    return;
  if (d3d::driver_command(d3d::DRV3D_COMMAND_IS_FATAL_IN_PROGRESS) > 0)
    return;
  d3d::driver_command(d3d::DRV3D_COMMAND_ACQUIRE_GPU);
  hooks.resetCachedStateBlock.call();
  // beforeDrawScene runs with the GPU acquired but before the main context is locked.
  if (call_before_draw && current_scene)
  {
    WC_PROFILE(ev, "beforeDraw");
    current_scene->beforeDrawScene(unsigned(elapsed_usec), gtime);
  }
  d3d::lock_main_context();
  {
    WC_PROFILE_GPU(ev, "drawScene");
    if (current_scene)
      renderer_slot()->renderScene(current_scene);
    else if (frame_renderer)
      frame_renderer->drawFrame();
    else
      clear_whole_target();
  }
  hooks.profilerFrameEndHook.call();
  if (frame_renderer)
  {
    hooks.resetFrameShaderBlock.call();
    frame_renderer->endFrame();
  }
  d3d::unlock_main_context();
  d3d::driver_command(d3d::DRV3D_COMMAND_RELEASE_GPU);
}

void work_cycle_draw_now(bool call_before_draw)
{
  int elapsed = usec_since(draw_clock);
  draw_clock = now();
  work_cycle_draw(elapsed, call_before_draw, 0.f);
}

int work_cycle_usec_since_draw() { return usec_since(draw_clock); }

void work_cycle_frame()
{
  bool outermost = frame_depth == 0;
  DepthGuard depth;
  hooks.profilerTickFrame.call(outermost);
  perform_delayed_actions();

  // The sign bit of the result marks a pending restart; it is stripped before the flags go to the
  // restart procedures.
  int flags = is_restart_flag_set(0xBFFFFFFFu);
  if (flags < 0)
  {
    unsigned f = unsigned(flags) & 0x7FFFFFFFu;
    int t0 = get_time_msec();
    logdbg("\nRestarting...\n");
    shutdown_restart_procs(f);
    startup_restart_procs(f);
    logdbg("\n\nRestarted in %d ms\n", get_time_msec() - t0);
    // Without this the time spent restarting would be counted as elapsed time and caught up with
    // acts.
    reset_work_cycle_timers();
  }
  hooks.perFrame.call();
  process_os_events(false);

  bool inactive = !windowed && !app_active;
  if (inactive && idle_when_inactive)
  {
    hooks.inactive.call();
    sleep_ms(200);
    reset_work_cycle_timers();
    return;
  }

  int T;
  if (target_frame_usec)
  {
    int dt = usec_since(act_clock);
    act_clock = now();
    // The measured step is kept within 100 to 100000 usec: a long stall advances the game by at
    // most 0.1 s, and act_time cannot be zero in the division below.
    if (dt > 100000)
      dt = 100000;
    else if (dt <= 99)
      dt = 100;
    act_interval_usec = dt;
    act_time = float(dt) / 1000000.0f;
    act_rate = int(1.0f / act_time);
    game_time += act_time * time_speed;
    work_cycle_act();
    T = target_frame_usec;
  }
  else
  {
    T = act_interval_usec;
    int elapsed = usec_since(act_clock);
    while (elapsed >= T)
    {
      bool capped = false;
      // Bounds the catch-up after a stall. At 100 acts a second, 400000 usec is cut to 250000,
      // which is 25 acts. Below 5 a second that cap could be shorter than one step, so the limit
      // is two steps instead: 1000000 usec at 2 a second.
      if (elapsed > 250000)
      {
        if (act_rate >= 5)
        {
          elapsed = 250000;
          capped = true;
        }
        else if (uint32_t(act_rate) * uint32_t(elapsed) > 2000000u)
        {
          elapsed = 2000000 / act_rate;
          capped = true;
        }
      }
      while (elapsed >= T)
      {
        // Advances by whole steps rather than to the present time, so the remainder carries over:
        // 25000 usec at a 10000 usec step runs two acts and leaves 5000.
        act_clock = add_usec(act_clock, T);
        // Once the fixed number of acts is reached, further steps are used up without acting until
        // a draw resets the count.
        if (fixed_act_per_frame == 0 || acts_since_draw < fixed_act_per_frame)
        {
          game_time += act_time * time_speed;
          work_cycle_act();
          acts_since_draw++;
        }
        elapsed -= T;
      }
      // Drops the time beyond the cap, which would otherwise come back as more acts on the next
      // pass.
      if (capped)
        reset_work_cycle_timers();
      // Tries to show the previous frame without blocking. While it is not accepted, acts go on as
      // long as another full step has passed.
      if (work_cycle_present(false))
        break;
      elapsed = usec_since(act_clock);
    }
  }

  if (draw_gate && !inactive && !draw_gate())
    return;
  // Draws are kept at least half an interval apart: 5000 usec for a 10000 usec step. Fixed-step
  // mode yields and returns, so acts keep running meanwhile.
  if (limit_fps && usec_since(draw_clock) < T / 2)
  {
    if (!target_frame_usec)
    {
      sleep_ms(0);
      return;
    }
    // Sleep until the half-frame is due instead of spinning on zero-length sleeps.
    for (int left; (left = T / 2 - usec_since(draw_clock)) > 0;)
      sleep_ms((left + 999) / 1000);
  }
  if (inactive)
    return;
  if (fixed_act_per_frame != 0 && acts_since_draw < fixed_act_per_frame)
    return;
  // The previous frame must be out before a new one is drawn over it.
  if (!work_cycle_present(true))
    return;
  int elapsed = usec_since(draw_clock);
  draw_clock = now();
  acts_since_draw = 0;
  work_cycle_draw(elapsed, true, game_time);
  game_time = 0.f;
  // Must come before the present below, which returns at once while this is true.
  presented = false;
  // Drawn on demand, the frame is shown at once: the next passes may draw nothing.
  work_cycle_present(draw_gate != nullptr);
}

void work_cycle_loop()
{
  reset_work_cycle_timers();
  for (;;)
    work_cycle_frame();
}

void suppress_present(bool on) { present_suppressed = on; }
void set_work_cycle_draw_gate(bool (*gate)()) { draw_gate = gate; }
void set_frame_renderer(IVyxorFrameRenderer *r) { frame_renderer = r; }

// Neither presents nor marks a frame as pending; an installed frame renderer is called without the
// main context being locked here.
void draw_empty_frame()
{
  if (frame_renderer)
  {
    frame_renderer->drawFrame();
    return;
  }
  d3d::lock_main_context();
  clear_back_buffer_black();
  d3d::unlock_main_context();
}

void on_frame_presented() { frame_counter++; }
