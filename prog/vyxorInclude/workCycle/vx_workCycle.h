#pragma once
// The frame loop: the application's main loop calls work_cycle_frame once per pass on the main
// thread. A pass does the main thread's delayed work, applies a requested restart of the start-up
// procedures, pumps the platform's events, runs zero or more acts (fixed steps of game logic)
// and at most one draw of the current scene followed by a present.
//
// Acts run at a fixed rate (set_game_act_rate(n), 1..10000 acts a second, with catch-up capped
// at 250 ms after a stall) or at a variable rate (set_game_act_rate(-fps): one act per pass,
// timed by the real elapsed time, aiming at fps frames a second).
//
// Services of higher layers (input devices, profiler, shader state, texture gamma, per-frame
// duties) are reached through WorkCycleHooks: each layer adds its own handlers and every
// handler of an event runs, so layers compose; an event without handlers does nothing. The
// clock is replaceable so tests can run the loop on made-up time.
#include <stdint.h>

class VyxorGameScene
{
public:
  virtual ~VyxorGameScene() = default;
  virtual void actScene() = 0;
  virtual void drawScene() = 0;
  // Before each draw, outside the main context lock: real time since the previous draw and
  // the game time the acts accumulated since then.
  virtual void beforeDrawScene(unsigned realtime_elapsed_usec, float gametime_elapsed_sec) = 0;
  virtual void sceneSelected(VyxorGameScene *prev_scene) { (void)prev_scene; }
  virtual void sceneDeselected(VyxorGameScene *new_scene) { (void)new_scene; }
};

class IVyxorGameSceneRenderer
{
public:
  virtual void renderScene(VyxorGameScene *scene) = 0;

protected:
  ~IVyxorGameSceneRenderer() = default;
};

class DefaultVyxorGameSceneRenderer : public IVyxorGameSceneRenderer
{
public:
  void renderScene(VyxorGameScene *scene) override;
};

// Draws whole frames while no scene is current (no part of the system installs one).
class IVyxorFrameRenderer
{
public:
  virtual void drawFrame() = 0;
  virtual void endFrame() = 0;

protected:
  ~IVyxorFrameRenderer() = default;
};

void set_game_act_rate(int rate);
int get_game_act_rate();
void select_game_scene(VyxorGameScene *scene, bool keep_old_during_select = false);
VyxorGameScene *get_current_game_scene();
// Null installs the default renderer.
void set_game_scene_renderer(IVyxorGameSceneRenderer *renderer);
IVyxorGameSceneRenderer *get_game_scene_renderer();
void reset_work_cycle_timers();
void work_cycle_frame();
void work_cycle_act();
void work_cycle_draw(int elapsed_usec, bool call_before_draw, float game_time);
bool work_cycle_present(bool wait);
bool work_cycle_present_now();
void work_cycle_draw_now(bool call_before_draw);
int work_cycle_usec_since_draw();
// reset_work_cycle_timers, then work_cycle_frame for ever.
[[noreturn]] void work_cycle_loop();
void suppress_present(bool on);
// Redraw on demand: with a gate set, a pass draws and presents only when the gate, asked after
// the pass's acts, answers true (a program whose picture changes only with its content or its
// input). Null, the default: every pass draws.
void set_work_cycle_draw_gate(bool (*gate)());
void set_frame_renderer(IVyxorFrameRenderer *renderer);
void draw_empty_frame();
// The driver's frame-end callback: counts presented frames.
void on_frame_presented();

// The platform's event pump: runs the pump callbacks, then (unless callbacks_only) hands every
// queued platform event to the window procedure without waiting.
void process_os_events(bool callbacks_only = false);

// Number of presented frames (frame_counter, advanced by on_frame_presented).
#include <3d/vx_frameCounter.h>

// The work cycle's state (main thread only).
namespace workcycle
{
extern int act_rate;            // fixed: acts a second; variable: recomputed per act
extern float act_time;          // seconds per act
extern int act_interval_usec;   // microseconds per act
extern int target_frame_usec;   // variable mode: microseconds per frame; 0 in fixed mode
extern int fixed_act_per_frame; // 0: no limit; else exactly this many acts between draws
extern int acts_since_draw;
extern float game_time;  // act time accumulated since the last draw
extern float time_speed; // factor on the act time when accumulating game time
extern bool limit_fps;
// An inactive full-screen application sleeps instead of acting (work_cycle_idle_when_inactive).
extern bool idle_when_inactive;
extern bool windowed;
extern bool app_active;
extern int frame_depth;
} // namespace workcycle

// One layer's handlers, one per event (null: none for that event). Each event keeps a list of
// the handlers layers added (at most 16), called in the order added; the profiler's end event
// runs its handlers in the reverse order, so nested begins and ends pair up. Main thread only.
struct WorkCycleHooks
{
  // Each act: under the input lock, the joystick driver's and then the mouse driver's
  // updateDevices (HumanInput::update_input_devices).
  void (*updateInputDevices)();
  // HumanInput::acquire_all_devices and HumanInput::reset_device_states(report).
  void (*acquireAllDevices)();
  void (*resetDeviceStates)(bool report);
  // The frame profiler: per-frame tick (outermost pass), events with their 32-bit FNV-1
  // name hash (gpu: the draw and present events ask to be timed on the GPU too), the
  // end-of-frame hook and shut-down.
  void (*profilerTickFrame)(bool outermost);
  void (*profilerBeginEvent)(const char *name, uint32_t hash, bool gpu);
  void (*profilerEndEvent)();
  void (*profilerFrameEndHook)();
  void (*profilerShutdown)();
  // The shader layer: reset_cached_state_block and set_shader_block(-1, frame layer, invalidate).
  void (*resetCachedStateBlock)();
  void (*resetFrameShaderBlock)();
  // The texture layer's display gamma.
  void (*setDisplayGamma)(float gamma);
  // Called every pass after the restart check, and instead of acting while idling inactive.
  void (*perFrame)();
  void (*inactive)();
};
// Adds each set handler of hooks to its event's list, after those already there; a handler
// already in the list is not added twice. False (with an error logged) when a list is full;
// the handlers added before it stay.
bool add_work_cycle_hooks(const WorkCycleHooks &hooks);
// Removes each set handler of hooks from its event's list (those not listed are ignored).
void remove_work_cycle_hooks(const WorkCycleHooks &hooks);
// True when hooks sets at least one handler and every set one is in its event's list.
bool has_work_cycle_hooks(const WorkCycleHooks &hooks);
// Empties every list (a test's clean slate).
void clear_work_cycle_hooks();

// The clock the work cycle runs on: monotonic ticks and sleeping. The default is the engine's
// (ref_time_ticks, get_time_usec_since, ticks_add_usec, sleep_msec).
struct WorkCycleClock
{
  uint64_t (*ticks)();
  int (*usecSince)(uint64_t ticks);
  uint64_t (*addUsec)(uint64_t ticks, int usec);
  void (*sleepMsec)(int ms);
};
void set_work_cycle_clock(const WorkCycleClock *clock); // null: the engine's clock
