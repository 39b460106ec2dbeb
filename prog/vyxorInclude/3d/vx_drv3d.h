#pragma once
// The OpenGL render driver: video start-up, contexts and presentation, display modes and
// screen metrics, occlusion query slots, resource counts and GPU information, the driver's
// identity, its last-error text and the multiplexed driver commands.
//
// Threads: everything runs on the main thread (the one that called d3d::init_driver), except
// driver commands 20 and 21, which give a worker thread a shared GL context of its own.
#include <stdint.h>

template <typename T>
class Tab;
class String;

// The object d3d::init_video takes from the video start-up. This driver never calls it.
class Driver3dInitCallback
{
public:
  virtual ~Driver3dInitCallback() = default;
  virtual void verifyResolutionSettings(int &w, int &h) const { (void)w, (void)h; }
  virtual bool desiredStereoRender() const { return false; }
  virtual int validateDesc(const void *desc) const { return desc ? 1 : 0; }
  virtual int compareDesc(const void *a, const void *b) const { return a == b ? 0 : 1; }
};

// The main window's message handler type (main_wnd_proc).
typedef intptr_t (*main_wnd_f)(void *wnd, unsigned msg, uintptr_t wparam, intptr_t lparam);

namespace d3d
{
// "GL33" as one 32-bit number, first character in the low byte.
inline constexpr uint32_t GL33_DRIVER_CODE = 0x33334C47u;
uint32_t get_driver_code();
const char *get_driver_name(); // "OpenGL3"
const char *get_device_name(); // the renderer, or "GL not initialized"
// The calling thread's last driver error ("" when none).
const char *get_last_error();

// False with "Driver is already created" while the driver is initialised; else records the
// calling thread as the main and render thread.
bool init_driver();
// Creates the window, the main context (4.1 core, else 3.2 core), the shared contexts and the
// driver's start-up state. On this platform only windowed (read once), title and out_wnd are
// used. False with the reason in get_last_error().
bool init_video(void *hinst, main_wnd_f wnd_proc, bool *windowed, const char *wcname, int ncmdshow, void **out_wnd,
  void *parent, void *hicon, const char *title, Driver3dInitCallback *cb, void *extra);
// Releases what the driver made and marks it uninitialised. The window and the contexts stay
// until the next init_video, which reuses the window and replaces the contexts.
void release_driver();
bool is_inited();
// Forgets the stored main window when it is the one given (the window is closing).
void detach_main_view(void *wnd);

// The main context lock, main thread only (does nothing elsewhere). Counted: nested locks keep
// it, the last unlock releases it. Both return true.
bool lock_main_context();
bool unlock_main_context();
// With false does nothing and returns false; with true swaps the back buffer, calls the
// frame-end callback and the per-frame work of the texture layer, and returns true.
bool present(bool wait);
// Whether the back buffer still holds the last frame's pixels after a present, so that a frame
// may redraw only what changed in it (scissored). False without a window.
bool back_buffer_kept();
// Says what the next present shows anew: count boxes of the back buffer (x, y, w, h in pixels
// from the top left, as set_draw_limit takes them; parts outside the back buffer are dropped).
// Where the back buffer is kept and the window system lets the driver put pixels into the
// window itself, that present puts these boxes there and does not swap, so the window shows
// the frame the back buffer holds; elsewhere it swaps as always. Boxes given again before that
// present add to these (up to 32, beyond them the present swaps); a call with no boxes makes
// the next present a swap whatever is given after it. A present that shows the frame forgets
// them; a present nothing was said for swaps. The frame counters and the frame-end callback
// are the same either way.
void set_present_boxes(const int *xywh, int count);
typedef void (*frame_end_callback_t)();
void set_frame_end_callback(frame_end_callback_t cb);
bool get_vsync();
// True when the swap interval read back agrees with the request.
bool set_vsync(bool on);
// The display gamma is never changed: false.
bool set_gamma(float gamma);

// Back-buffer size in pixels.
void get_screen_size(int &w, int &h);
float get_screen_aspect_ratio();
float get_pixel_aspect_ratio(bool);
// "%d x %d" texts of the display modes, no two equal.
void get_video_modes(Tab<String> &list);

// Occlusion query slots (nothing in this system adds one; operations on an index without a
// slot do nothing).
bool begin_query(int slot);
void end_query(int slot);
void begin_conditional_render(int slot);
void end_conditional_render(int slot);
void release_query(int slot);
// Takes a free slot (or appends one) with a new GL query; its index. The context must be current.
int alloc_query();

void get_resource_usage(int &tex, int &vs, int &ps, int &vdecl, int &vb, int &ib, int &stblk);
void get_resource_capacity(int &tex, int &vs, int &ps, int &vdecl, int &vb, int &ib, int &stblk);
void reserve_resource_entries(int tex, int unused, int vs, int ps, int vdecl, int vb, int ib);
// texStreaming/forceGpuMemMB in KB when set, else 0 (the GPU's own memory is not known here).
int get_gpu_memory_kb();
void begin_event_marker(const char *name);
void end_event_marker();

// Driver commands (p1, p2, p3; unlisted commands do nothing and return 0):
//   3 begin a samples-passed query (p1: GLuint slot, a query is made when it holds 0); 4 end it
//   (p1 not null); 5 its result (p1: query name as a value, p2: wait): -1 while not available
//   unless waiting; 6 delete the query in slot p1 (ending it first when it runs) and zero it.
//   9 / 10 multithreaded access on / off (counted; the GPU lock exists while on).
//   11 take the GPU lock (records the owner; only the main thread while access is off), 12
//   release it (p3 set: forced release of every level, p2: make the others wait while a fatal
//   error is handled; the result is the levels released, -1 when the lock was busy).
//   18 1 while a fatal error is being handled.
//   20 give the calling worker thread a shared context (nested calls counted; 1 when the
//   thread has one, 0 when none was free); 21 give it back.
//   27 p1 (uint64_t *) = timestamp ticks per second (1e9), result 1; 28 write a GPU timestamp
//   into the query in slot p1 (GLuint, made when 0); 29 p2 (uint64_t *) = the timestamp of
//   query p1 (a value) and 1 when it is available, else 0.
//   31 apply the pending states and the current program now, 1; 32 glFlush, 1.
//   34 p1 (const char **) renderer, p2 (const int **) the four driver version numbers, p3
//   (const char **) the driver version text; result the vendor code (D3D_VENDOR_*).
//   35 p1, p2 (int *) screen width and height, 1 (0 unless both are given).
enum
{
  DRV3D_COMMAND_OCCLUSION_BEGIN = 3,
  DRV3D_COMMAND_OCCLUSION_END = 4,
  DRV3D_COMMAND_OCCLUSION_RESULT = 5,
  DRV3D_COMMAND_QUERY_DELETE = 6,
  DRV3D_COMMAND_ENABLE_MT = 9,
  DRV3D_COMMAND_DISABLE_MT = 10,
  DRV3D_COMMAND_ACQUIRE_GPU = 11,
  DRV3D_COMMAND_RELEASE_GPU = 12,
  DRV3D_COMMAND_IS_FATAL_IN_PROGRESS = 18,
  DRV3D_COMMAND_ACQUIRE_THREAD_CONTEXT = 20,
  DRV3D_COMMAND_RELEASE_THREAD_CONTEXT = 21,
  DRV3D_COMMAND_TIMESTAMP_FREQ = 27,
  DRV3D_COMMAND_TIMESTAMP_ISSUE = 28,
  DRV3D_COMMAND_TIMESTAMP_GET = 29,
  DRV3D_COMMAND_FLUSH_STATES = 31,
  DRV3D_COMMAND_GL_FLUSH = 32,
  DRV3D_COMMAND_GET_VENDOR_INFO = 34,
  DRV3D_COMMAND_GET_SCREEN_SIZE = 35,
};
int driver_command(int command, void *p1 = nullptr, void *p2 = nullptr, void *p3 = nullptr);

// Contexts made by the last init_video (the main one and the shared ones).
int get_context_count();
} // namespace d3d

// The display.
void list_display_modes(Tab<String> &list);
void get_main_screen_size(int &w, int &h);
// -1.0: no physical size is available.
float get_main_screen_physical_size();
bool get_use_retina_setting();
// The layer-backed (Metal) view is not available on this platform: the calls are logged and
// keep only the state they return.
bool create_layer_view_window(const char *title, bool windowed, int w, int h);
void forget_layer_view_window();
void *get_layer_view_window();
void *get_layer_view();

// The GPU vendor table, indices 0 to 9 ("Unknown", 0 for others).
const char *get_gpu_vendor_name(int vendor);
uint32_t get_gpu_vendor_pci_id(int vendor);

// The shared-context slots behind driver commands 20 and 21 (the caller holds the slot lock).
int find_free_shared_context();
void bind_shared_context(int slot, bool bind);

// The default render target, the viewport and clears (the viewport in target coordinates, top
// left origin). Texture targets, depth targets and the scissor: 3d/vx_renderTarget.h; render
// states: 3d/vx_renderState.h; transforms: 3d/vx_transforms.h. clear_view's buffer bits 3-5
// are ignored (a call with no other bit does nothing); it clears inside the viewport only.
struct E3DCOLOR;
namespace d3d
{
enum
{
  CLEAR_TARGET = 1,
  CLEAR_ZBUFFER = 2,
  CLEAR_STENCIL = 4,
};
bool clear_view(int what, E3DCOLOR color, float z, uint32_t stencil);
bool get_target_size(int &w, int &h);
bool set_viewport(int x, int y, int w, int h, float minz, float maxz);
bool get_viewport(int &x, int &y, int &w, int &h, float &minz, float &maxz);
bool set_default_render_target();
} // namespace d3d
