#pragma once
// The script face of the scripted GUI scene: the INITIALIZER_ constants, the configuration class
// VxguiSceneConfig over the process-wide record, the class ScriptedGuiScene (its constructor
// makes a native scene that the instance owns) and the GUI's global functions (style-sheet
// settings, the mouse position, the screen size, the display scale). Needs the GUI object class
// (register_gui_object_bindings) and the DataBlock class registered too.
#include <stdint.h>

// Gamepad-driven cursor movement and the joystick axes of the cursor and of scrolling; nothing
// native reads it, scripts read and change it.
struct VxguiSceneConfig
{
  float gamepadCursorNonLin = 2.5f;
  float gamepadCursorDeadZone = 0.15f;
  float gamepadCursorSpeed = 1.0f;
  float gamepadCursorHoverMaxTime = 1.0f;
  float gamepadCursorHoverMinMul = 0.15f;
  float gamepadCursorHoverMaxMul = 0.8f;
  int32_t gamepadCursorAxisH = 0;
  int32_t gamepadCursorAxisV = 1;
  int32_t joystickScrollAxisH = 2;
  int32_t joystickScrollAxisV = 3;
};

// The process-wide record.
VxguiSceneConfig &vxgui_scene_config();

// Registers everything above into the current VM; once per VM, before scripts use the names.
void register_scripted_gui_scene_bindings();

// The platform's display scale as the globals see it (read once per process): -1 here.
float vxgui_display_scale_cache();
