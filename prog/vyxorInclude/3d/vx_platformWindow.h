#pragma once
#include <stddef.h>
// The platform layer under the render driver: the main window, its OpenGL contexts, the
// display, the pointer and the event queue. On macOS these were AppKit, NSOpenGL/CGL and Core
// Graphics; here they are SDL2 with EGL under it (SDL's offscreen driver for headless runs,
// its X11 driver for a real window). The rest of the engine includes this header, never SDL or
// EGL. Main thread only, except the shared-context calls, which are for worker threads.
//
// In place of each macOS service:
// - main screen frame, display modes (Core Graphics): the SDL display 0; a headless run has a
//   virtual screen of set_virtual_screen_size (default 1920x1080) with that one mode; tests may
//   replace the mode list (set_display_modes_override);
// - NSOpenGLPixelFormat + NSOpenGLView + window: create_window (hidden until show_window) and
//   create_main_context (core profile, depth 24, stencil 8, double buffered);
// - shared NSOpenGLContexts: create_shared_context (an EGL context sharing the main one's
//   objects), made current on a worker without a surface (EGL_KHR_surfaceless_context);
// - CGLLockContext: lock_context / unlock_context, a recursive lock per context;
// - flushBuffer: swap_buffers; NSOpenGLCPSwapInterval: set_swap_interval / get_swap_interval;
// - the application's event queue (nextEventMatchingMask, sendEvent, updateWindows):
//   pump_events, which turns SDL events into the window messages of
//   <osApiWrappers/vx_wndMessages.h> and hands them to the window procedure; post_event puts
//   an event into the same queue;
// - pointer location in the window, the last mouse delta, cursor warping and hiding, mouse and
//   cursor (dis)association (AppKit/Core Graphics, for the mouse device): the pointer calls below.
#include <stdint.h>

namespace vxwnd
{
// Starts the video subsystem once (later calls return the first result). SDL_VIDEODRIVER picks
// the driver; X11 is asked to use EGL so every context comes from one EGL display.
bool init();
// Ends everything: contexts, window, the video subsystem. init() may be called again.
void shutdown();
bool is_initialised();
// For a program that must show its window (the launcher), set before init(): init() then
// fails with last_error() "no display to open a window on (...)" when no display answers,
// also where SDL would fall back to a driver without one (offscreen, dummy). A driver that
// SDL_VIDEODRIVER names is taken as chosen, offscreen included (tests and tools run so).
void set_display_required(bool required);
// True after init() failed for want of a display (until the next init()).
bool no_display();
// The reason of the last failure of this layer ("" when none).
const char *last_error();
// True under SDL's offscreen driver (no display server).
bool is_headless();
const char *video_driver_name();

// Screen (display 0); in a headless run the virtual screen. 0 x 0 before init or without a display.
void set_virtual_screen_size(int w, int h);
void get_screen_size(int &w, int &h);

struct DisplayMode
{
  int w, h, refresh;
};
// Fills up to max modes in the platform's order; returns how many the display has.
int get_display_modes(DisplayMode *out, int max);
// Replaces the display's list for tests (count < 0 removes the override).
void set_display_modes_override(const DisplayMode *modes, int count);

// The main window. x, y are screen coordinates of the content's top-left corner.
struct WindowDesc
{
  const char *title;
  bool windowed; // false: borderless, covering the screen
  int x, y, w, h;
};
// Creates the window, hidden; when one exists it is reused: moved, resized, re-styled and
// retitled. Returns false with last_error() set on failure.
bool create_window(const WindowDesc &desc);
void show_window();
// Whether show_window() showed the window that exists now.
bool window_shown();
// The video's start-up shows the window once it has drawn into it (a black frame). A program
// that has its own first picture to draw (the launcher's view) sets this before the video
// starts and shows the window itself when that picture is drawn: no black window first.
void set_window_shown_by_program(bool on);
bool window_shown_by_program();
void destroy_window();
bool has_window();
// Windows this layer created and has not destroyed (0 or 1).
int window_count();
// Opaque window handle (the main window handle of the engine); null without a window.
void *window_handle();
// The window's X11 id under the X11 driver, 0 otherwise.
uint64_t native_window_id();
void set_window_title(const char *utf8);
// What a window manager and a taskbar show of the window. The class (the X11 WM_CLASS, name
// and class alike) is put on the window when it is made: set it before. A resizable
// window keeps at least the minimum size (0 x 0: none). The icon is a BMP file in memory (32
// bits with alpha, or 24); false when it is not one or there is no window.
void set_window_class(const char *name);
void set_window_resizable(bool resizable);
void set_window_min_size(int w, int h);
bool set_window_icon_bmp(const void *data, size_t size);
void get_window_size(int &w, int &h);
// The size in pixels of what the main context draws into (the window's back buffer); 0 x 0
// without a window.
void get_drawable_size(int &w, int &h);

// Contexts. The main context belongs to the window; create_main_context asks the given core
// version and makes it current on the calling thread.
bool create_main_context(int major, int minor);
void *main_context();
// Destroys the shared contexts and then the main context.
void destroy_contexts();
bool make_main_context_current();
// Clears the calling thread's current context.
void clear_current_context();
// A new context sharing objects with the main one, of the same version; null on failure.
void *create_shared_context();
bool make_current_without_surface(void *ctx);
// The context current on the calling thread (the main one or a shared one), null when none.
void *current_context();
void destroy_shared_context(void *ctx);
// Makes count shared contexts on a helper thread (the caller goes on meanwhile);
// wait_shared_contexts waits for it and hands them out in order (null where one failed),
// returning how many were asked. Destroying the contexts waits for the helper first.
void start_shared_contexts(int count);
int wait_shared_contexts(void **out, int max);
// The GL driver started on a helper thread before the window exists, while the program reads
// its files and opens its display: the driver's libraries loaded, its shader compiler set up
// and its code generator run once, on a display and context of the helper's own (none of the
// window's). The main context's start then finds them ready. release_driver_warmup says the
// main context is made (the shader compiler is kept while one context lives): the helper then
// lets its display go on its own thread once its draw is done, and the caller goes on.
// finish_driver_warmup releases it too and waits for it: call it when no window comes, and
// before reading what the warm-up did. A fork releases the helper and waits for it. Nothing of
// it is seen but the time: a driver that cannot start there fails later as it would without.
void start_driver_warmup();
void release_driver_warmup();
void finish_driver_warmup();
// Contexts this layer created and has not destroyed (main one included).
int context_count();
// The per-context lock (recursive; the CGL lock's stand-in).
void lock_context(void *ctx);
void unlock_context(void *ctx);
bool try_lock_context(void *ctx);

void swap_buffers();
// Whether the main context's window surface keeps its back buffer's pixels across a swap (asked
// for when the context was made, where the window system offers it).
bool back_buffer_kept();
// Putting boxes of a frame into the window without a swap (X11 windows of the common 24-bit
// TrueColor layout; not the offscreen driver): where a software GL's swap sends the whole
// window to the display server, a frame that changed a few boxes sends only those.
// can_present_boxes says whether the main window takes them. present_boxes puts count boxes
// (x, y, w, h in drawable pixels from the top left, inside the drawable); pixels holds each box
// in turn, w * 4 bytes a row, rows from the top, bytes B, G, R, A (A unused). The boxes reach
// the screen after every earlier swap. False, putting nothing, when it cannot.
bool can_present_boxes();
bool present_boxes(const int *xywh, int count, const void *pixels);
bool set_swap_interval(int interval);
int get_swap_interval();
// Address of a GL entry point for the current EGL display.
void *gl_proc_address(const char *name);

// The event pump.
typedef intptr_t (*wnd_proc_t)(void *wnd, unsigned msg, uintptr_t wparam, intptr_t lparam);
void set_window_proc(wnd_proc_t proc);
wnd_proc_t get_window_proc();
// Called when the user asks to close the main window (the window stays until destroyed).
typedef void (*close_handler_t)(void *wnd);
void set_close_handler(close_handler_t handler);
// Called by the pump when the main window's size changed (by the user, the window manager or
// create_window), with its drawable size at that moment.
typedef void (*size_handler_t)(void *wnd, int w, int h);
void set_size_handler(size_handler_t handler);
// Takes every queued event without waiting and delivers its messages; returns the number of
// messages delivered.
int pump_events();

// Events as this layer reads them from the platform, for post_event and the translation.
struct InputEvent
{
  enum Kind
  {
    KEY_DOWN,   // scancode (SDL scancode), repeat
    KEY_UP,     // scancode
    TEXT,       // text: UTF-8
    MOUSE_MOVE, // x, y in the window, dx, dy; button: platform number of a held button or 0
    BUTTON_DOWN,
    BUTTON_UP, // button: platform button number
    WHEEL,     // wheel_x, wheel_y: SDL's precise amounts (positive y away from the user)
    FOCUS_GAINED,
    FOCUS_LOST,
    CLOSE,
  } kind;
  int scancode;
  bool repeat;
  char text[32];
  int x, y, dx, dy;
  unsigned button;
  float wheel_x, wheel_y;
};
// Puts an event into the platform's queue (as if the user had made it). False before init.
bool post_event(const InputEvent &ev);

// The macOS virtual key code of an SDL scancode; -1 for a key without one.
int mac_key_code(int sdl_scancode);
// The SDL scancode of a macOS virtual key code (the first in the table); -1 when none.
int sdl_scancode_of_mac_key(int mac_code);

// Pointer, in pixels of the window's content, origin top-left.
bool get_pointer_position(int &x, int &y);
// Movement of the last mouse event (0, 0 before any).
void get_last_pointer_delta(int &dx, int &dy);
void warp_pointer(int x, int y);
void show_cursor(bool show);
bool is_cursor_shown();
// Relative mode: the cursor stays and the mouse only reports movement (Core Graphics'
// mouse-cursor association off).
void set_pointer_relative(bool on);
} // namespace vxwnd
