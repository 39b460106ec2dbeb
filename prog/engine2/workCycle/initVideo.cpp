// Video start-up as the "video" start-up procedure, the main window's message handler and the
// platform's event pump.
#include "internal/workCycleState.h"

#include <3d/vx_drv3d.h>
#include <3d/vx_glInfo.h>
#include <3d/vx_platformWindow.h>
#include <3d/vx_texMemHooks.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <math/vx_color.h>
#include <osApiWrappers/vx_appActive.h>
#include <osApiWrappers/vx_miscApi.h>
#include <osApiWrappers/vx_wndMessages.h>
#include <osApiWrappers/vx_wndProcComponent.h>
#include <startup/vx_restart.h>
#include <startup/vx_settings.h>
#include <util/vx_delayedAction.h>
#include <workCycle/vx_initVideo.h>

#include <string.h>
#include <strings.h>

namespace workcycle
{
// Raised by onStartUp before the driver is touched and lowered as its last step, so a failed start
// leaves it up. While it is up, main_wnd_proc still runs the device hooks on activation messages
// but leaves app_active and application_active as they are.
bool video_startup_in_progress = false;

void clear_whole_target()
{
  int w = 1, h = 1;
  if (d3d::get_target_size(w, h))
  {
    d3d::set_viewport(0, 0, w, h, 0.f, 1.f);
    d3d::clear_view(d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER | d3d::CLEAR_STENCIL, E3DCOLOR(0), 1.f, 0);
  }
}

void clear_back_buffer_black()
{
  d3d::set_default_render_target();
  d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0), 0.f, 0);
}
} // namespace workcycle

using namespace workcycle;

namespace
{
// Falls back to the shared empty block when there is no settings function, no root or no such
// block, so callers can read values at once and get the defaults they pass.
const DataBlock &sub_block(const char *name)
{
  const DataBlock *root = get_settings_blk ? get_settings_blk() : nullptr;
  const DataBlock *b = root ? root->getBlockByName(name) : nullptr;
  return b ? *b : DataBlock::emptyBlock;
}

class MyD3dInitCB : public Driver3dInitCallback
{};

// Keeps the arguments of vyxor_init_video, because a restart runs onStartUp again with the same
// values. Strings and pointers are stored uncopied, so they must stay valid as long as the
// procedure can be started.
class VideoRestartProc : public SRestartProc
{
public:
  VideoRestartProc() : SRestartProc(1, 100) {}
  const char *getName() override { return "video"; }
  void onStartUp() override;
  void onShutDown() override
  {
    hooks.profilerShutdown.call();
    d3d::release_driver();
  }

  const char *platformText = nullptr;
  int platformValue = 0;
  const char *title = nullptr;
  void *platformPointer1 = nullptr;
  int mode = -1;
  void *platformPointer2 = nullptr;
};
VideoRestartProc *video_proc = nullptr;

void VideoRestartProc::onStartUp()
{
  video_startup_in_progress = true;
  const DataBlock &video = sub_block("video"), &graphics = sub_block("graphics"), &wc = sub_block("workcycle");
  bool fatal = video.getBool("fatalOnInitFailure", true);

  int rate = wc.getInt("act_rate", 0);
  // 0 stands for no setting and keeps the current rate; passing it on would be fatal. The rate
  // must be set before the check of fixed_act_per_frame below, which reads target_frame_usec: a
  // rate of -30 makes it 33333.
  if (rate != 0)
  {
    set_game_act_rate(rate);
    if (rate > 0)
      logdbg("workcycle setup: %d acts/sec", rate);
    else
      logdbg("workcycle setup: variable act rate, target %d frames/sec", -rate);
  }
  fixed_act_per_frame = wc.getInt("fixed_act_per_frame", 0);
  if (fixed_act_per_frame != 0)
  {
    if (target_frame_usec)
    {
      logerr("workcycle setup: fixed_act_per_frame is incompatible with variable act rate");
      // A variable rate acts once per pass and never counts acts toward a draw: a fixed count
      // would keep the window from drawing at all.
      fixed_act_per_frame = 0;
    }
    logdbg("workcycle setup: fixed %d acts/frame", fixed_act_per_frame);
    acts_since_draw = 0;
  }
  limit_fps = graphics.getBool("limitfps", false);
  // A mode of 0 or more overrides the settings. Otherwise only the exact word "fullscreen", or no
  // setting, gives full screen.
  if (mode >= 0)
    windowed = mode != 0;
  else
    windowed = strcmp(video.getStr("mode", "fullscreen"), "fullscreen") != 0;

  if (!d3d::init_driver())
  {
    if (fatal)
      fatal_at("initVideo", 117, "Error initializing 3D driver:\n%s", d3d::get_last_error());
    set_log_context_file_line("initVideo", 117, 0, true);
    logerr("Error initializing 3D driver:\n%s", d3d::get_last_error());
    return;
  }
  MyD3dInitCB cb;
  void *mainWnd = nullptr;
  if (!d3d::init_video(get_app_instance_handle(), main_wnd_proc, &windowed, platformText, platformValue, &mainWnd, nullptr,
        platformPointer1, title, &cb, platformPointer2))
  {
    if (fatal)
      fatal_at("initVideo", 153, "Error initializing video (%s):\n%s", d3d::get_driver_name(), d3d::get_last_error());
    set_log_context_file_line("initVideo", 153, 0, true);
    logerr("Error initializing video (%s):\n%s", d3d::get_driver_name(), d3d::get_last_error());
    return;
  }
  set_main_window_handle(mainWnd);

  // The first picture of a window the driver showed; a program that shows its window itself
  // draws that picture (nobody would see this one in the hidden window).
  if (!vxwnd::window_shown_by_program())
  {
    // Zero elapsed and game time: this picture does not advance the scene. beforeDrawScene runs
    // outside the context lock, drawScene inside it.
    if (current_scene)
      current_scene->beforeDrawScene(0, 0.f);
    d3d::lock_main_context();
    if (current_scene)
      current_scene->drawScene();
    else
      d3d::clear_view(d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER | d3d::CLEAR_STENCIL, E3DCOLOR(0), 1.f, 0);
    d3d::unlock_main_context();
    d3d::present(true);
  }

  // Pumped while video_startup_in_progress is still set, so activation messages already queued
  // reach main_wnd_proc but cannot switch app_active.
  process_os_events(false);

  float gamma = graphics.getReal("gamma", video.getReal("gamma", 1.f));
  hooks.setDisplayGamma.call(gamma);

  anisotropy_base = graphics.getInt("anisotropy", -1);
  // A missing or non-positive integer falls through to the real value, cut to a whole number: 4.5
  // gives 4, and with neither present the result is 1.
  if (anisotropy_base <= 0)
    anisotropy_base = int(graphics.getReal("anisotropy", 1.f));

  if (const char *q = graphics.getStr("texquality", nullptr))
  {
    if (gl_info.maxFragmentSamplers <= 2 && !strcasecmp(q, "high"))
      q = "medium";
    // The index is the stored level, so "low" gives 2. An unknown word matches nothing and
    // tex_quality keeps its value.
    static const char *const levels[] = {"high", "medium", "low", "ultralow"};
    for (int i = 0; i < 4; i++)
      if (!strcasecmp(q, levels[i]))
        tex_quality = i;
  }
  video_startup_in_progress = false;
}
} // namespace

// Only stores the arguments and registers the procedure; the driver and window come when
// start_registered_subsystems runs onStartUp. Later calls reuse the one VideoRestartProc and
// overwrite its arguments.
void vyxor_init_video(const char *platform_text, int platform_value, void *platform_pointer_1, const char *window_title,
  int mode, void *platform_pointer_2)
{
  if (!video_proc)
    video_proc = new VideoRestartProc;
  video_proc->platformText = platform_text;
  video_proc->platformValue = platform_value;
  video_proc->platformPointer1 = platform_pointer_1;
  video_proc->title = window_title;
  video_proc->mode = mode;
  video_proc->platformPointer2 = platform_pointer_2;
  d3d::set_frame_end_callback(on_frame_presented);
  add_restart_proc(video_proc);
}

void start_registered_subsystems() { startup_restart_procs(0x3FFFFFFFu); }

bool is_video_startup_in_progress() { return video_startup_in_progress; }

// Components get the message first, and one that handles it decides the return value. Otherwise
// the result is 0 and only WNDMSG_ACTIVATE has an effect here.
intptr_t main_wnd_proc(void *wnd, unsigned msg, uintptr_t wparam, intptr_t lparam)
{
  intptr_t result = 0;
  if (process_wnd_proc_components(wnd, msg, wparam, lparam, result))
    return result;
  if (msg != WNDMSG_ACTIVATE)
    return 0;
  if (wparam)
    hooks.acquireAllDevices.call();
  // Looks at the low 32 bits only, while the check above takes the full value: 0 resets, 1
  // acquires, and 1 << 40 does both.
  if (uint32_t(wparam) == 0)
    hooks.resetDeviceStates.call(true);
  // Another non-zero value, such as 5, acquires devices without activating. Testing app_active
  // keeps repeated messages from logging again.
  if ((wparam == WNDMSG_ACTIVE || wparam == WNDMSG_CLICK_ACTIVE) && !app_active && !video_startup_in_progress)
  {
    app_active = true;
    application_active = true;
    logdbg("activate");
  }
  else if (app_active && wparam == 0 && !video_startup_in_progress)
  {
    app_active = false;
    application_active = false;
    logdbg("activate-");
    set_log_flush_temporarily(false);
  }
  return 0;
}

// Pump callbacks run on both paths, before any platform event is delivered.
void process_os_events(bool callbacks_only)
{
  run_pump_callbacks();
  if (callbacks_only)
    return;
  vxwnd::pump_events();
}
