// The main-context lock, presentation, vertical sync and the shared contexts of worker
// threads (driver commands 20 and 21).
#include "internal/driverCore.h"
#include "internal/driverState.h"
#include "internal/glCore.h"

#include <3d/vx_driverDesc.h>

#include <3d/vx_glApi.h>
#include <3d/vx_platformWindow.h>
#include <debug/vx_fatal.h>
#include <osApiWrappers/vx_critSec.h>
#include <osApiWrappers/vx_miscApi.h>

#include <mutex>

using namespace drv3d_gl;

namespace
{
// A worker's shared context: its slot and how many nested requests hold it.
thread_local int thread_slot = -1;
thread_local int thread_slot_refs = 0;

// The null platform's stand-in for the main context's lock.
std::recursive_mutex null_main_context_lock;
} // namespace

namespace drv3d_gl
{
void lock_main_platform_context()
{
  if (drv.nullPlatform)
  {
    null_main_context_lock.lock();
    return;
  }
  vxwnd::lock_context(drv.contexts[0]);
  vxwnd::make_main_context_current();
}

void unlock_main_platform_context()
{
  if (drv.nullPlatform)
    null_main_context_lock.unlock();
  else
    vxwnd::unlock_context(drv.contexts[0]);
}

int thread_context_index()
{
  if (thread_slot > 0)
    return thread_slot;
  return on_main_thread() ? 0 : -1;
}

int acquire_thread_context()
{
  // The main thread keeps its main context.
  if (on_main_thread())
    return 1;
  if (thread_slot >= 0)
  {
    thread_slot_refs++;
    return 1;
  }
  if (!drv.slotLock)
    return 0;
  int slot;
  {
    WinAutoLock lock(drv.slotLock);
    slot = find_free_shared_context();
    if (slot >= 0)
      bind_shared_context(slot, true);
  }
  if (slot < 0)
    return 0;
  thread_slot = slot;
  thread_slot_refs = 1;
  core_reset_thread_state();
  return 1;
}

int release_thread_context()
{
  if (on_main_thread() || thread_slot < 0)
    return 0;
  release_thread_vertex_arrays();
  glFinish();
  if (--thread_slot_refs > 0)
    return 0;
  core_release_thread_state();
  // Without the slot lock: the context lock is let go first, the slot lock taken after it, so
  // the two are never taken in the order opposite to binding (slot lock, then context).
  bind_shared_context(thread_slot, false);
  thread_slot = -1;
  return 0;
}
} // namespace drv3d_gl

namespace d3d
{
bool lock_main_context()
{
  if (!on_main_thread() || !drv.contexts[0])
    return true;
  if (drv.mainLockDepth++ == 0)
    lock_main_platform_context();
  return true;
}

bool unlock_main_context()
{
  if (!on_main_thread() || !drv.contexts[0])
    return true;
  if (drv.mainLockDepth > 0 && --drv.mainLockDepth == 0)
    unlock_main_platform_context();
  return true;
}

bool present(bool wait)
{
  if (!wait)
    return false;
  if (!drv.nullPlatform)
    vxwnd::swap_buffers();
  driver_frame_stats.frames++;
  if (drv.frameEnd)
    drv.frameEnd();
  core_after_present();
  return true;
}

bool back_buffer_kept() { return !drv.nullPlatform && vxwnd::back_buffer_kept(); }

void set_frame_end_callback(frame_end_callback_t cb) { drv.frameEnd = cb; }

bool get_vsync() { return drv.vsync; }

bool set_vsync(bool on)
{
  if (!drv.nullPlatform)
  {
    vxwnd::set_swap_interval(on ? 1 : 0);
    drv.vsync = vxwnd::get_swap_interval() > 0;
  }
  return drv.vsync == on;
}

} // namespace d3d

int find_free_shared_context()
{
  wait_for_shared_contexts();
  for (int i = 1; i < MAX_CONTEXTS; i++)
    if (i < drv.contextCount && drv.contexts[i] && !drv.bound[i])
      return i;
  return -1;
}

void bind_shared_context(int slot, bool bind)
{
  if (slot < 1 || slot >= MAX_CONTEXTS || !drv.contexts[slot])
    return;
  void *ctx = drv.contexts[slot];
  if (bind)
  {
    logdbg("create threadid %X(%X) threadRC=%p, mainRC=%p", unsigned(get_current_thread_id()), unsigned(drv.mainThread), ctx,
      drv.contexts[0]);
    if (!vxwnd::make_current_without_surface(ctx))
      logerr("%s", vxwnd::last_error());
    drv.bound[slot] = true;
    vxwnd::lock_context(ctx);
  }
  else
  {
    glFlush();
    vxwnd::clear_current_context();
    vxwnd::unlock_context(ctx);
    if (drv.slotLock)
    {
      WinAutoLock lock(drv.slotLock);
      drv.bound[slot] = false;
    }
    else
      drv.bound[slot] = false;
  }
}
