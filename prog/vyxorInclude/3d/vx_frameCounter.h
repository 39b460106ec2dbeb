#pragma once
// The engine's frame number: the count of presented frames. The frame loop advances it from
// the driver's frame-end callback (on_frame_presented, <workCycle/vx_workCycle.h>); the
// texture, picture and GUI layers stamp what a frame used with it. Written on the main thread,
// read anywhere (relaxed).
extern int frame_counter;
