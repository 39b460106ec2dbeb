// Video start-up and release: the window, the main and shared contexts, and the driver core's
// start-up steps in their fixed order.
#include "internal/driverCore.h"
#include "internal/driverState.h"
#include "internal/stateLayer.h"
#include "internal/videoSettings.h"

#include <3d/vx_glApi.h>
#include <3d/vx_nullPlatform.h>
#include <3d/vx_platformWindow.h>
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <math/vx_ipoint.h>
#include <osApiWrappers/vx_critSec.h>
#include <osApiWrappers/vx_miscApi.h>

#include <pthread.h>

namespace drv3d_gl
{
namespace
{
bool shared_pending = false;

// A fork waits for the shared contexts' helper: Mesa allocates and locks throughout a context's
// making, and a child forked meanwhile (a message box, a started program) would inherit an
// allocator lock held by a thread it does not have. The contexts stay for the driver to collect.
void finish_shared_contexts_before_fork() { (void)vxwnd::wait_shared_contexts(nullptr, 0); }
void guard_forks_from_the_helper()
{
  static const bool registered = pthread_atfork(finish_shared_contexts_before_fork, nullptr, nullptr) == 0;
  (void)registered;
}
bool null_platform_on = false;
// The null platform's main context: a handle that is no context.
char null_main_context;
} // namespace

bool null_platform_requested() { return null_platform_on; }

void virtual_screen_size(const DataBlock &settings, int &w, int &h)
{
  const DataBlock *video = settings.getBlockByName("video");
  IPoint2 v = (video ? *video : DataBlock::emptyBlock).getIPoint2("virtualScreen", IPoint2(1920, 1080));
  w = v.x;
  h = v.y;
}

void start_shared_context_creation()
{
  // The helper writes only the platform layer's own list; the slots are filled from it by
  // wait_for_shared_contexts, after the helper is joined, under the slot lock.
  guard_forks_from_the_helper();
  vxwnd::start_shared_contexts(drv.contextCount - 1);
  WinAutoLock lock(drv.slotLock);
  shared_pending = true;
}

void wait_for_shared_contexts()
{
  if (!drv.slotLock)
    return;
  WinAutoLock lock(drv.slotLock);
  if (!shared_pending)
    return;
  shared_pending = false;
  void *made[MAX_CONTEXTS] = {};
  int n = vxwnd::wait_shared_contexts(made, MAX_CONTEXTS - 1);
  for (int i = 1; i < drv.contextCount; i++)
  {
    drv.contexts[i] = i - 1 < n ? made[i - 1] : nullptr;
    if (!drv.contexts[i])
      logerr("shared context %d: %s", i, vxwnd::last_error());
  }
}

namespace
{
void *lookup_gl(const char *name) { return vxwnd::gl_proc_address(name); }

// The headless screen's size is a setting of its own ("video/virtualScreen").
void apply_virtual_screen(const DataBlock &settings)
{
  int w = 0, h = 0;
  virtual_screen_size(settings, w, h);
  vxwnd::set_virtual_screen_size(w, h);
}

void forget_contexts()
{
  for (int i = 0; i < MAX_CONTEXTS; i++)
  {
    drv.contexts[i] = nullptr;
    drv.bound[i] = false;
  }
  drv.contextCount = 0;
  drv.mainLockDepth = 0;
}

// A restart reuses the window; the contexts of the previous start are destroyed first (the
// main context last), so none is left behind.
void drop_previous_contexts()
{
  wait_for_shared_contexts();
  if (drv.mainLockDepth > 0 && drv.contexts[0])
    unlock_main_platform_context();
  if (!drv.nullPlatform)
    vxwnd::destroy_contexts();
  forget_contexts();
}

// A window's back buffer is the window's drawable: when the user or the window manager resizes
// the window, the back buffer, the view and a viewport on them take the new size, so the next
// frame is drawn at that size. Full screen keeps the size the settings chose.
void follow_window_size(void *, int w, int h)
{
  if (!drv.inited || drv.nullPlatform || !drv.windowed || w <= 0 || h <= 0 || (w == drv.width && h == drv.height))
    return;
  logdbg("OpenGL back buffer follows the window: %dx%d -> %dx%d", drv.width, drv.height, w, h);
  drv.width = drv.viewW = w;
  drv.height = drv.viewH = h;
  back_buffer_resized();
}

bool create_main_context()
{
  if (vxwnd::create_main_context(4, 1))
    return true;
  logdbg("failed to alloc 4.1core, fallback to 3.2core");
  if (vxwnd::create_main_context(3, 2))
    return true;
  logerr("%s", vxwnd::last_error());
  return false;
}
} // namespace
} // namespace drv3d_gl

using namespace drv3d_gl;

namespace d3d
{
bool init_driver()
{
  if (drv.inited)
  {
    DRV_ERROR("Driver is already created");
    return false;
  }
  drv.mainThread = drv.renderThread = get_current_thread_id();
  drv.threadsRecorded = true;
  return true;
}

bool init_video(void *, main_wnd_f wnd_proc, bool *windowed_ptr, const char *, int, void **out_wnd, void *, void *,
  const char *title, Driver3dInitCallback *, void *)
{
  if (!drv.threadsRecorded)
    init_driver();
  const DataBlock &settings = settings_root();
  const bool null_platform = null_platform_on;
  int sw = 0, sh = 0;
  if (null_platform)
    virtual_screen_size(settings, sw, sh);
  else
  {
    if (!vxwnd::init())
    {
      DRV_ERROR("video start failed: %s", vxwnd::last_error());
      return false;
    }
    apply_virtual_screen(settings);
    vxwnd::get_screen_size(sw, sh);
  }

  // 1. Screen and settings.
  bool windowed = windowed_ptr ? *windowed_ptr : false;
  VideoSettings vs;
  read_video_settings(settings, sw, sh, get_driver_code(), windowed, vs);
  drv.width = vs.width;
  drv.height = vs.height;
  drv.colorDepth = 32;
  drv.srgb = vs.sRGBrw;
  int fx = 0, fy = 0, fw = sw, fh = sh;
  if (windowed)
  {
    fw = vs.width;
    fh = vs.height;
    fx = (sw - vs.width) / 2;
    fy = (sh - vs.height) / 2;
  }
  drv.viewW = fw;
  drv.viewH = fh;
  drv.windowed = windowed;

  // 2. The context-slot lock.
  if (!drv.slotLock)
    drv.slotLock = new CriticalSection("glContextSlots");

  // 3.
  logdbg("OpenGL init %s: %dx%d %s", windowed ? "window" : "fullscreen", vs.width, vs.height,
    vs.vsync ? "VSYNC" : "no-vsync");

  drop_previous_contexts();
  drv.nullPlatform = null_platform;
  if (null_platform)
  {
    // No window, no context, no GL library: the GL table is the one current now.
    logdbg("null platform: no window and no GL context");
    drv.contexts[0] = &null_main_context;
    drv.contextCount = 1;
    drv.vsync = false;
  }
  else
  {
    // 4-5. The window (reused after a restart) and the main context: 4.1 core, else 3.2 core.
    vxwnd::WindowDesc desc{title, windowed, fx, fy, fw, fh};
    if (!vxwnd::create_window(desc))
    {
      DRV_ERROR("window creation failed: %s", vxwnd::last_error());
      return false;
    }
    if (!create_main_context())
    {
      DRV_ERROR("failed to alloc NSOpenGLPixelFormat");
      return false;
    }
    logdbg("src_wd=%d scr_ht=%d", vs.width, vs.height);

    // 6. Swap interval; the macOS-only context parameters read as unsupported (-1).
    vxwnd::set_swap_interval(vs.vsync ? 1 : 0);
    logdbg("NSOpenGLCPMPSwapsInFlight=%d", -1);
    logdbg("NSOpenGLCPGPUVertexProcessing=%d", -1);
    logdbg("NSOpenGLCPGPUFragmentProcessing=%d", -1);
    drv.vsync = vxwnd::get_swap_interval() > 0;

    // 7. Slot 0 and the shared contexts. Those are made by a helper thread while start-up goes
    // on (each costs milliseconds of the first frame otherwise); whoever needs the slots first
    // waits for it.
    drv.contexts[0] = vxwnd::main_context();
    drv.contextCount = vs.maxThreads;
    start_shared_context_creation();
  }

  // 8. There is no multi-threaded GL engine to switch on here.
  if (vs.mpGLEngine)
    logerr("failed to enable Multi-threaded OpenGL Execution");
  else
    logdbg("Single-threaded OpenGL Execution");

  if (!null_platform)
  {
    // 9.
    vxwnd::lock_context(drv.contexts[0]);
    vxwnd::make_main_context_current();
    vxwnd::unlock_context(drv.contexts[0]);

    // 10. The GL table, then the driver core's information and capabilities.
    int missing = vxgl::load_gl_function_table(lookup_gl);
    if (missing > 0)
      logdbg("GL: %d entry points not offered by the context", missing);
  }
  if (!core_init_info())
  {
    DRV_ERROR("init_info() failed");
    return false;
  }
  core_init_driver_caps();
  log_check_point(__FILE__, __LINE__);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

  // 11.
  if (!core_create_immediate_buffers())
  {
    DRV_ERROR("can't init buffers");
    return false;
  }

  // 12.
  core_init_genmip_reserve();
  core_create_builtin_programs();
  log_check_point(__FILE__, __LINE__);
  core_set_startup_states(vs.width, vs.height, vs.nonaaZbufMax);

  // 13. The window is shown (the launcher's create_main_window on macOS; unless the program
  // shows it itself) and handed out.
  if (null_platform)
    drv.window = nullptr;
  else
  {
    // The main context is made and holds what the driver's warm-up set up: the helper ends on
    // its own while the start-up goes on (release_driver joins it).
    vxwnd::release_driver_warmup();
    vxwnd::set_window_proc(wnd_proc);
    vxwnd::set_size_handler(follow_window_size);
    if (!vxwnd::window_shown_by_program())
      vxwnd::show_window();
    drv.window = vxwnd::window_handle();
  }
  if (out_wnd)
    *out_wnd = drv.window;
  drv.inited = true;
  return true;
}

void set_null_platform(bool on) { null_platform_on = on; }
bool is_null_platform() { return null_platform_on; }
bool is_video_on_null_platform() { return drv.inited && drv.nullPlatform; }

void release_driver()
{
  intptr_t self = get_current_thread_id();
  if (drv.threadsRecorded && self != drv.renderThread)
    logerr("mainRenderThreadID = %X != currentThreadID = %X", unsigned(drv.renderThread), unsigned(self));
  if (!drv.nullPlatform)
    vxwnd::set_size_handler(nullptr);
  // The shared-context helper and the driver's warm-up (released at the start, it may still be
  // drawing) are joined before the driver goes: the driver's shut-down leaves no thread of its
  // own or of the platform's running.
  wait_for_shared_contexts();
  vxwnd::finish_driver_warmup();
  core_release();
  drv.inited = false;
}

bool is_inited() { return drv.inited; }

void detach_main_view(void *wnd)
{
  if (wnd && wnd == drv.window)
    drv.window = nullptr;
}

int get_context_count()
{
  wait_for_shared_contexts();
  int n = 0;
  for (int i = 0; i < drv.contextCount; i++)
    n += drv.contexts[i] != nullptr;
  return n;
}

void get_screen_size(int &w, int &h)
{
  w = drv.width;
  h = drv.height;
}

float get_screen_aspect_ratio() { return drv.height ? float(drv.width) / float(drv.height) : 1.f; }
float get_pixel_aspect_ratio(bool) { return 1.f; }
bool set_gamma(float) { return false; }
} // namespace d3d
