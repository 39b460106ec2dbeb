#pragma once
// The render driver without a platform: no window, no GL context and no GL library. With the
// switch on, the next d3d::init_video starts the driver as it always does but makes no window
// or context and loads no GL function table: every GL call goes to the table current at the
// time (the null driver, <3d/vx_nullDriver.h>, installs one that records each call and answers
// with fixed results). The screen is the virtual one ("video/virtualScreen", default
// 1920 x 1080) with that single display mode; the main-context lock is a lock of the driver's
// own; present swaps nothing; vertical sync stays off; there are no shared contexts, so worker
// threads get none (driver command 20 gives 0); the main window handle is null. The driver
// code stays "GL33", so the layers above take their GL paths.
//
// Threads: the main thread, before the video starts.
namespace d3d
{
void set_null_platform(bool on);
// The switch as set.
bool is_null_platform();
// Whether the running video was started on the null platform.
bool is_video_on_null_platform();
} // namespace d3d
