#pragma once
// The application shell: one start-up call that brings up the graphics road in its one order,
// and the matching shut-down. A program (the windowed launcher, guiSnapshot --window) calls
// app_shell_startup once, runs work_cycle_frame in its main loop, and calls app_shell_shutdown
// before it exits.
//
// Start-up, in this order:
//   1. the managed textures;
//   2. every layer's frame-loop hooks (<workCycle/vx_workCycle.h>): the input devices' update,
//      acquisition and reset, the shader layer's cached state block and frame block, the
//      texture layer's display gamma, the shell's per-frame duties, and the profiler when the
//      settings switch it on; the input layer's host services (the render driver's screen
//      size and code, the per-frame hook of the shortcuts);
//   3. the video: the "video" start-up procedure, started with the procedures registered so far
//      (a video that does not start ends the start-up: false);
//   4. the picture manager (after the video, whose driver it needs);
//   5. the keyboard and mouse drivers' start-up procedures (with input);
//   6. the shaders' start-up procedure with the dump, the procedures started again and the
//      registered subsystems;
//   7. the GUI base (its buffers, the fonts BLK, the 2D renderer), started with the procedures.
//
// The per-frame duties, in the order they run: each frame, before the platform events are
// pumped, the texture load request ring (ddsx::load_queued_ddsx_files), the texture packs'
// pending data (tex_pack2_perform_delayed_data_loading, serial) and the picture manager's
// discarding of unused pictures; each act, the input devices' update
// (HumanInput::update_input_devices).
//
// Shut-down: the picture manager and the texture packs released, the start-up procedures shut
// down (flags 4, then all: the GUI base, the shaders, the input drivers and the video with the
// profiler) and taken out of the registry, then every hook and host service the start-up
// installed is taken out. A game scene the program selected is its own to deselect first. The
// shell starts once per process.
//
// Threads: the main thread.
namespace appshell
{
struct Config
{
  // vyxor_init_video's window class text and title, and its mode: negative from the settings
  // ("video/mode"), 0 full screen, positive windowed.
  const char *appId = "vyxor";
  const char *windowTitle = "Vyxor";
  int windowMode = 1;
  // The shader dump "<prefix>GL.<model>.shdump.bin"; null or "" loads none (then nothing that
  // needs a shader material can start, the GUI base included, unless another material system
  // is set first).
  const char *shaderPrefix = nullptr;
  int shaderModel = 255;
  // The GUI base: started when set; its fonts BLK (null or "" loads no fonts) and its buffer
  // size in quads (0 keeps the renderer's default).
  bool guiBase = true;
  const char *fontsBlk = nullptr;
  int guiBufQuads = 0;
  // The keyboard and mouse drivers.
  bool input = true;
};

// False, with an error logged and everything started so far shut down again, when the video
// does not start; false when the shell was started before.
bool startup(const Config &config);
void shutdown();
bool is_started();

// Whether the per-frame duties brought texture data in since the last call (a picture that
// was drawn with its stub can now be drawn whole): a program that redraws only on change asks
// it once a pass.
bool take_late_loads();

// The duties' names in the order they run (count of them in count).
const char *const *duty_names(int &count);
// Called with a duty's name right before it runs (null: none). For tests and tracing.
void set_duty_observer(void (*observer)(const char *duty));
} // namespace appshell
