// The main-context lock, presentation, vertical sync and the shared contexts of worker
// threads (driver commands 20 and 21).
#include "internal/driverCore.h"
#include "internal/driverState.h"
#include "internal/glErrors.h"
#include "internal/glCore.h"

#include <3d/vx_driverDesc.h>

#include <3d/vx_glApi.h>
#include <3d/vx_platformWindow.h>
#include <debug/vx_fatal.h>
#include <osApiWrappers/vx_critSec.h>
#include <osApiWrappers/vx_miscApi.h>

#include <algorithm>
#include <mutex>
#include <stdint.h>
#include <string.h>
#include <vector>

using namespace drv3d_gl;

namespace
{
// A worker's shared context: its slot and how many nested requests hold it.
thread_local int thread_slot = -1;
thread_local int thread_slot_refs = 0;

// The null platform's stand-in for the main context's lock.
std::recursive_mutex null_main_context_lock;

// What the next present shows anew, as set_present_boxes said since the last one.
struct PresentBoxes
{
  static constexpr int MAX = 32;
  enum Say
  {
    NOTHING_SAID,
    BOXES,
    WHOLE,
  } say = NOTHING_SAID;
  int count = 0;
  int xywh[4 * MAX];
  // The back buffer's size the boxes were cut to: a present at another size swaps.
  int w = 0, h = 0;
} next_present;
// The boxes' pixels on their way to the window, and the row their flip swaps through (both
// kept for their storage).
std::vector<uint8_t> box_pixels;
std::vector<uint8_t> box_row;

// Reads the boxes back from the kept back buffer and has the platform put them into the
// window; true when it did (the swap is then skipped: the back buffer holds the whole frame
// still, and the window shows it). False, with nothing put, where only a swap can show it.
bool present_given_boxes()
{
  if (next_present.say != PresentBoxes::BOXES || next_present.w != drv.width || next_present.h != drv.height ||
      !vxwnd::back_buffer_kept() || !vxwnd::can_present_boxes())
    return false;
  const int count = next_present.count;
  size_t bytes = 0;
  for (int i = 0; i < count; i++)
    bytes += size_t(next_present.xywh[4 * i + 2]) * size_t(next_present.xywh[4 * i + 3]) * 4;
  box_pixels.resize(bytes);
  GLint read_fb = 0, pack_buffer = 0, pack_alignment = 1;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
  glGetIntegerv(GL_PACK_ALIGNMENT, &pack_alignment);
  if (read_fb)
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (pack_buffer)
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  uint8_t *at = box_pixels.data();
  for (int i = 0; i < count; i++)
  {
    const int *b = next_present.xywh + 4 * i;
    const size_t pitch = size_t(b[2]) * 4;
    // GL's rows go from the bottom; the window's from the top.
    glReadPixels(b[0], drv.height - b[1] - b[3], b[2], b[3], GL_BGRA, GL_UNSIGNED_BYTE, at);
    box_row.resize(pitch);
    for (int top = 0, bottom = b[3] - 1; top < bottom; top++, bottom--)
    {
      memcpy(box_row.data(), at + pitch * top, pitch);
      memcpy(at + pitch * top, at + pitch * bottom, pitch);
      memcpy(at + pitch * bottom, box_row.data(), pitch);
    }
    at += pitch * size_t(b[3]);
  }
  glPixelStorei(GL_PACK_ALIGNMENT, pack_alignment);
  if (pack_buffer)
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(pack_buffer));
  if (read_fb)
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fb));
  if (!GL_CHECK("present: reading the boxes back"))
    return false;
  return vxwnd::present_boxes(next_present.xywh, count, box_pixels.data());
}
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
  if (!drv.nullPlatform && !present_given_boxes())
    vxwnd::swap_buffers();
  next_present.say = PresentBoxes::NOTHING_SAID;
  next_present.count = 0;
  driver_frame_stats.frames++;
  if (drv.frameEnd)
    drv.frameEnd();
  core_after_present();
  return true;
}

bool back_buffer_kept() { return !drv.nullPlatform && vxwnd::back_buffer_kept(); }

void set_present_boxes(const int *xywh, int count)
{
  if (!xywh || count <= 0)
  {
    next_present.say = PresentBoxes::WHOLE;
    return;
  }
  if (next_present.say == PresentBoxes::WHOLE)
    return;
  if (next_present.say == PresentBoxes::NOTHING_SAID)
  {
    next_present.w = drv.width;
    next_present.h = drv.height;
  }
  else if (next_present.w != drv.width || next_present.h != drv.height)
  {
    // The back buffer changed size between the boxes: only a whole frame is sure.
    next_present.say = PresentBoxes::WHOLE;
    return;
  }
  next_present.say = PresentBoxes::BOXES;
  for (int i = 0; i < count; i++)
  {
    const int *b = xywh + 4 * i;
    // Within the back buffer, in 64-bit steps so that no sum of outside numbers overflows.
    const int64_t x0 = std::max<int64_t>(0, b[0]), y0 = std::max<int64_t>(0, b[1]);
    const int64_t x1 = std::min<int64_t>(drv.width, int64_t(b[0]) + b[2]);
    const int64_t y1 = std::min<int64_t>(drv.height, int64_t(b[1]) + b[3]);
    if (x1 <= x0 || y1 <= y0)
      continue;
    if (next_present.count == PresentBoxes::MAX)
    {
      // So many places changed that the swap costs no more than they would.
      next_present.say = PresentBoxes::WHOLE;
      next_present.count = 0;
      return;
    }
    int *to = next_present.xywh + 4 * next_present.count++;
    to[0] = int(x0), to[1] = int(y0), to[2] = int(x1 - x0), to[3] = int(y1 - y0);
  }
}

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
