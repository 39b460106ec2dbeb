#pragma once
// Input scripts: a text that feeds a scene as the launcher's viewer would (pointer moves,
// button presses, the wheel, keys with their characters) and runs its frames with a time
// step, printing every event the scene raises. One command a line; "#" starts a comment:
//
//   move X Y            the pointer to (X, Y)
//   press [B]           button B (0 left, 1 right, 2 middle ...; default 0) down where the pointer is
//   release [B]         and up
//   click [B]           press and release
//   wheel AMOUNT        the wheel as the mouse driver reports it (-100: one notch away from the user)
//   keydown KEY [CHAR]  KEY: a key name ("A", "Enter", "LShift", "F5" ...) or a key number;
//   keyup KEY           CHAR: the typed character, 'x' or a number (none: 0)
//   key KEY [CHAR]      keydown and keyup
//   frame [MS]          one frame of MS milliseconds (default the options' step): the GUI clock
//                       moves on, then act, the recalculation and the draw pass
//   frames N [MS]       N such frames
//
// What is printed, one line each: "event NAME OBJECT" for the scene's object events (OBJECT is
// its "tag", with "#id" when it has one), "unhandled mouse|key|joystick ..." for input no
// object took, and "report KIND TEXT" for the scene's reports (kind 0 only when asked). Input
// still queued at the end gets one more frame. During the run the GUI clock is the script's.
namespace vxgui
{
struct ObjScene;

class IInputScriptOutput
{
public:
  virtual void line(const char *text) = 0;

protected:
  ~IInputScriptOutput() = default;
};

struct InputScriptOptions
{
  int frameMs = 16;
  bool printNotes = false;
  // Draws a frame; null: the scene's draw pass alone (it records what hit tests walk).
  void (*draw)(ObjScene &scene, void *ctx) = nullptr;
  void *drawCtx = nullptr;
};

// False at the first line that does not parse ("error: line N: ..." is printed); the lines
// before it have run.
bool run_input_script(ObjScene &scene, const char *text, IInputScriptOutput &out, const InputScriptOptions &opt = {});
} // namespace vxgui
