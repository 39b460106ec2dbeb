#pragma once
// What the work cycle's files share beyond the public state.
#include <workCycle/vx_workCycle.h>

#include <stdint.h>

namespace workcycle
{
extern uint64_t act_clock, draw_clock;
extern bool presented;
extern bool present_suppressed;
extern VyxorGameScene *current_scene;
extern IVyxorFrameRenderer *frame_renderer;
extern WorkCycleHooks hooks;
extern bool video_startup_in_progress;

uint64_t now();
int usec_since(uint64_t t);
uint64_t add_usec(uint64_t t, int usec);
void sleep_ms(int ms);
void set_clock(const WorkCycleClock *c);
IVyxorGameSceneRenderer *&renderer_slot();
IVyxorGameSceneRenderer *default_scene_renderer();

// The draw without a scene or frame renderer: viewport over the target, clear of colour
// (black), depth (1) and stencil (0). draw_empty_frame's: the back buffer cleared black.
void clear_whole_target();
void clear_back_buffer_black();
} // namespace workcycle
