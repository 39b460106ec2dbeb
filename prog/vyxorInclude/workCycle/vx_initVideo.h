#pragma once
// Video start-up as one of the engine's start-up procedures ("video"), and the main window's
// message handler.
//
// vyxor_init_video registers the procedure; start_registered_subsystems (or a restart of the
// procedures) starts it: it reads the "video", "graphics" and "workcycle" settings, sets up the
// frame loop, creates the driver and the window, draws and presents a first frame, and applies
// gamma, anisotropy and texture quality (tex_quality and anisotropy_base, <3d/vx_texMemHooks.h>).
#include <stdint.h>

// mode: negative takes the window mode from the settings ("video/mode"), 0 full screen,
// positive windowed. The platform values are passed through to d3d::init_video.
void vyxor_init_video(const char *platform_text, int platform_value, void *platform_pointer_1, const char *window_title,
  int mode, void *platform_pointer_2);
void start_registered_subsystems();

// The main window's message handler: offers the message to the window-procedure components,
// then follows activation (message 6).
intptr_t main_wnd_proc(void *wnd, unsigned msg, uintptr_t wparam, intptr_t lparam);

// True while the video start-up runs (activation messages are then ignored).
bool is_video_startup_in_progress();
