#pragma once
// The steps of the launcher's start-up and close that belong to its script machine and its GUI.
// The start-up sequence (launcherRun.h) calls them in its fixed order; the program's main fills
// them with the script machine's and the GUI's own functions, tests with recorders. A step
// left null does nothing (a missing script function call answers false).
class DataBlock;

struct LauncherStages
{
  // Brings the script machine up and loads the launcher's script; false ends the start-up
  // (app_exit_code says why).
  bool (*initScriptMachine)() = nullptr;
  void (*shutdownScriptMachine)() = nullptr;
  // Calls the script function name: "onApplicationStart" with config.blk, "scriptWorkCycle"
  // and "onApplicationClose" with a null block. Returns the function's bool result; false
  // also when it could not run (not defined, a script error).
  bool (*runFunction)(const char *name, DataBlock *config) = nullptr;
  // The GUI: its buffers and fonts, the viewer and the skin; a broken skin sets app_exit_code
  // and the start-up goes on.
  void (*initGui)() = nullptr;
  void (*shutdownGui)() = nullptr;
  // Whether the GUI has something new to show since its last draw (its scene marked changed,
  // an animation or a transition running, input it received); asking may apply the scene's
  // pending changes, the draw clears it. Null: nothing beyond what the shell sees itself.
  bool (*guiChanged)() = nullptr;
  // Milliseconds until the GUI's next timed change (an animation's frame, a caret's blink, a
  // tooltip's delay): 0 due now, -1 none. The idle wait ends by then. Null: none.
  int (*guiNextUpdateMs)() = nullptr;
};
