// The application shell's start-up and shut-down of the graphics road, its frame-loop hooks
// and its per-frame duties.
#include <appShell/vx_appShell.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_picMgr.h>
#include <3d/vx_texMgr.h>
#include <3d/vx_texPackMgr2.h>
#include <debug/vx_log.h>
#include <gui/vx_guiBaseStartup.h>
#include <gui/vx_stdGuiRender.h>
#include <humanInput/vx_humanInput.h>
#include <humanInput/vx_keyboard.h>
#include <humanInput/vx_mouse.h>
#include <perfMon/vx_profiler.h>
#include <shaders/vx_shStateBlock.h>
#include <shaders/vx_shaderBlock.h>
#include <shaders/vx_shaders.h>
#include <startup/vx_restart.h>
#include <workCycle/vx_initVideo.h>
#include <workCycle/vx_workCycle.h>

namespace appshell
{
namespace
{
// The first flag says whether there is anything to shut down; the second is never cleared, so a
// start after a shut-down is refused as well.
bool started = false, ever_started = false;
// Raised by the frame duties and cleared by take_late_loads(), so loads in several frames between
// two reads come out as a single true.
bool late_loads = false;
void (*observer)(const char *duty) = nullptr;

// Runs just before the duty it names: an observer learns that a duty is about to begin, not that
// it has ended.
void observe(const char *duty)
{
  if (observer)
    observer(duty);
}

// Used by position: the frame duties take entries 0 to 2 and the act's input poll takes entry 3,
// so a reordering here must be matched at those calls.
const char *const duty_list[] = {"ddsx::load_queued_ddsx_files", "tex_pack2_perform_delayed_data_loading",
  "PictureManager::discard_unused_pictures", "HumanInput::update_input_devices"};

// Each frame, before the platform events: what the texture and picture layers do once a frame.
void per_frame_duties()
{
  observe(duty_list[0]);
  ddsx::load_queued_ddsx_files();
  observe(duty_list[1]);
  // The flag is only raised, never assigned the call's result: a later frame with nothing to load
  // must not wipe out a true that nobody has read yet.
  if (tex_pack2_perform_delayed_data_loading(0))
    late_loads = true;
  observe(duty_list[2]);
  PictureManager::discard_unused_pictures();
}

// Each act: the joystick and mouse drivers' poll.
void act_input_update()
{
  observe(duty_list[3]);
  HumanInput::update_input_devices();
}

void reset_frame_shader_block() { set_shader_block(-1, SHADER_BLOCK_LAYER_FRAME, true); }

const WorkCycleHooks &shell_hooks()
{
  // Built once, on first use, so that install_hooks() and remove_hooks() hand the frame loop the
  // same set of functions.
  static const WorkCycleHooks h = [] {
    WorkCycleHooks w = {};
    w.updateInputDevices = act_input_update;
    w.acquireAllDevices = HumanInput::acquire_all_devices;
    w.resetDeviceStates = HumanInput::reset_device_states;
    w.resetCachedStateBlock = reset_cached_state_block;
    w.resetFrameShaderBlock = reset_frame_shader_block;
    w.setDisplayGamma = set_display_gamma;
    w.perFrame = per_frame_duties;
    return w;
  }();
  return h;
}

// The input layer's per-frame hook (the shortcuts' end of frame) joins the frame loop's list;
// a later one replaces it.
void (*input_frame_hook)() = nullptr;
// The current hook is remembered because taking it out needs a set holding the same function. With
// a null hook the old one is removed and nothing is added.
void set_input_frame_hook(void (*hook)())
{
  WorkCycleHooks h = {};
  if (input_frame_hook)
  {
    h.perFrame = input_frame_hook;
    remove_work_cycle_hooks(h);
  }
  input_frame_hook = hook;
  h.perFrame = hook;
  if (hook)
    add_work_cycle_hooks(h);
}

void driver_screen_size(int &w, int &h) { d3d::get_screen_size(w, h); }

void install_hooks()
{
  add_work_cycle_hooks(shell_hooks());
  HumanInput::HostServices host;
  host.getScreenSize = driver_screen_size;
  host.getDriverCode = d3d::get_driver_code;
  host.setFrameHook = set_input_frame_hook;
  HumanInput::set_host_services(host);
  profiler_init_from_settings();
}

void remove_hooks()
{
  // Clearing the host services would not take the input layer's hook out of the frame loop, as the
  // shell added it there itself; this call does.
  set_input_frame_hook(nullptr);
  remove_work_cycle_hooks(shell_hooks());
  profiler_remove_work_cycle_hooks();
  HumanInput::set_host_services(HumanInput::HostServices{});
}

void step(const char *what) { logdbg("app shell: %s", what); }
} // namespace

bool startup(const Config &c)
{
  if (ever_started)
  {
    logerr("app shell: %s", started ? "already started" : "starts once per process");
    return false;
  }
  // Set before any step has run, so that shutdown() does its work when the video fails below. A
  // failed start therefore also uses up the process's one start.
  started = ever_started = true;
  step("managed textures");
  init_managed_textures();
  step("frame loop hooks");
  install_hooks();

  step("video");
  vyxor_init_video(c.appId, 0, nullptr, c.windowTitle, c.windowMode, nullptr);
  startup_restart_procs(RESTART_ALL);
  // Success is judged by the driver's state after the start-up procedures have run, since the
  // calls above report nothing here.
  if (!d3d::is_inited())
  {
    logerr("app shell: the video did not start: %s", d3d::get_last_error());
    shutdown();
    return false;
  }

  step("pictures");
  PictureManager::init(nullptr);
  if (c.input)
  {
    step("input");
    HumanInput::register_keyboard_restart_proc();
    HumanInput::register_mouse_restart_procs();
  }

  step("shaders");
  startup_shaders(c.shaderPrefix, c.shaderModel);
  // The keyboard and mouse procedures registered above run in this call, together with the
  // shaders' own.
  startup_restart_procs(RESTART_ALL);
  start_registered_subsystems();

  if (c.guiBase)
  {
    step("GUI base");
    // A count of 0 or less skips the call and leaves the renderer's own buffer sizes in force.
    if (c.guiBufQuads > 0)
      StdGuiRender::set_buffer_sizes(c.guiBufQuads, 1024);
    startup_gui_base(c.fontsBlk);
    startup_restart_procs(RESTART_ALL);
  }
  step("started");
  return true;
}

void shutdown()
{
  // Makes a second call, or a call after a failed start, do nothing.
  if (!started)
    return;
  step("shut-down");
  // Pictures and texture packs go first, while the driver is still there: the video's restart
  // procedure releases it further down.
  PictureManager::release();
  ddsx::release_all_tex_packs();
  shutdown_restart_procs(4);
  // Taken out of the registry too: nothing is left registered when the process exits.
  shutdown_restart_procs(RESTART_ALL | RESTART_FLAG_REMOVE);
  remove_hooks();
  started = false;
  step("stopped");
}

bool is_started() { return started; }

// Reading clears the flag, so one caller should own this: a second reader would miss what the
// first has taken.
bool take_late_loads()
{
  const bool any = late_loads;
  late_loads = false;
  return any;
}

// The returned array is static and stays owned by the shell; its order is the order of the duties
// in a pass with one act.
const char *const *duty_names(int &count)
{
  count = int(sizeof(duty_list) / sizeof(duty_list[0]));
  return duty_list;
}

// Null switches the reports off. The pointer outlives shutdown(), which does not reset it.
void set_duty_observer(void (*o)(const char *duty)) { observer = o; }
} // namespace appshell
