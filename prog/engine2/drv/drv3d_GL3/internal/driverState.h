#pragma once
// The driver's process-wide state of video start-up, contexts and presentation.
#include <3d/vx_drv3d.h>
#include <debug/vx_log.h>

#include <stdint.h>

class CriticalSection;
class DataBlock;

namespace drv3d_gl
{
inline constexpr int MAX_CONTEXTS = 16;

struct DriverState
{
  bool inited = false;
  bool threadsRecorded = false;
  intptr_t mainThread = 0;
  intptr_t renderThread = 0;
  void *window = nullptr; // the main window handle given out by init_video
  // Slot 0 is the main context, 1..contextCount-1 the shared ones.
  void *contexts[MAX_CONTEXTS] = {};
  bool bound[MAX_CONTEXTS] = {};
  int contextCount = 0;
  CriticalSection *slotLock = nullptr; // guards the context slots
  int width = 0, height = 0, colorDepth = 32;
  int viewW = 0, viewH = 0;
  bool windowed = false; // the back buffer is the window's size and follows it
  bool srgb = true;
  int mainLockDepth = 0;
  bool vsync = false;
  d3d::frame_end_callback_t frameEnd = nullptr;
  // The running video has no window and no GL context (<3d/vx_nullPlatform.h>).
  bool nullPlatform = false;
};
extern DriverState drv;

// The main context's platform lock with making it current, and its release; on the null
// platform a recursive lock of the driver's own stands in.
void lock_main_platform_context();
void unlock_main_platform_context();
// The virtual screen of a headless run, from "video/virtualScreen" (default 1920 x 1080).
void virtual_screen_size(const DataBlock &settings, int &w, int &h);
// The null-platform switch (d3d::set_null_platform).
bool null_platform_requested();

bool on_main_thread();

// Last error of the calling thread: "%s, %d: %s" (file, line, message), logged "error: %s".
void driver_error_at(const char *file, int line, const char *format, const SafeFmtArg *args, int count);
template <typename... A>
inline void driver_error(const char *file, int line, const char *format, const A &...a)
{
  if constexpr (sizeof...(A) == 0)
    driver_error_at(file, line, format, nullptr, 0);
  else
  {
    const SafeFmtArg args[] = {SafeFmtArg(a)...};
    driver_error_at(file, line, format, args, int(sizeof...(A)));
  }
}
#define DRV_ERROR(...) drv3d_gl::driver_error(__FILE__, __LINE__, __VA_ARGS__)
void clear_driver_error();
// Replaces the calling thread's last error (at most 9215 characters kept).
void set_last_error_text(const char *text);
const char *thread_last_error();

// Driver commands 20 and 21: a worker thread takes a shared context (1 when it has one) or
// gives it back.
int acquire_thread_context();
int release_thread_context();

// The shared contexts are made by a helper thread started at video start-up; everything that
// reads their slots waits for it first.
void start_shared_context_creation();
void wait_for_shared_contexts();

// The settings block of the engine (an empty block when none is installed).
const DataBlock &settings_root();
} // namespace drv3d_gl
