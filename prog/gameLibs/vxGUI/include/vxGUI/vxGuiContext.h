#pragma once
// The world a scene works in: the renderer its elements draw with, the picture source, the
// clock, the style sheets every load includes, and the key, button and pointer state its input
// leaves behind. A host that runs several scenes side by side (two windows, two renderers)
// makes a context for each and hands it to the scene; a scene made without one uses the
// process default, so a single-scene host never sees a context at all.
//
// The free functions (gui_renderer, set_gui_renderer, gui_time_msec, set_gui_msec_clock, the
// key state, set_pre_include_css ...) read and write the current context of the calling
// thread: the one of the scene whose act, input, update, draw or load is running, and the
// process default everywhere else. A scene makes its context current for the length of each
// such entry (GuiContextScope); code that works on a scene outside its entries, on a scene
// with a context of its own, makes that context current itself.
//
// Threads: a context is used by the thread that runs its scenes' entries (and a scene's
// detached jobs, which take the scene's lock); the current context is per thread.
#include <stdint.h>
#include <string>

namespace vxgui
{
class IGuiRenderer;
class IGuiPictureSource;
struct Object;

// The GUI's millisecond clock (double clicks, timers, animations); tests install their own.
typedef int (*gui_msec_clock_t)();

// What the keyboard has left held and typed (key numbers 0 to 255).
struct GuiKeyState
{
  uint32_t bits[8];
  uint32_t modifiers;
  int32_t chars[256];
  bool down(int k) const { return (bits[k >> 5] >> (k & 31)) & 1; }
};

struct GuiContext
{
  GuiContext();
  ~GuiContext();
  GuiContext(const GuiContext &) = delete;
  GuiContext &operator=(const GuiContext &) = delete;

  // ---- drawing: null is the engine's own (StdGuiRender's draw context and fonts, the
  // picture manager and managed textures)
  IGuiRenderer *renderer = nullptr;
  IGuiPictureSource *pictureSource = nullptr;

  // ---- time: null is the process's monotonic clock
  gui_msec_clock_t msecClock = nullptr;
  // The time every act adds to, moved into syncTime by each update (synchronised animations).
  float actTimeAccum = 0;
  float syncTime = 0;

  // ---- style sheets every scene load of this context includes ("a.css;b.css" lists and
  // sheet texts; empty: none)
  std::string preIncludeCss, preIncludeCssText, postIncludeCss, postIncludeCssText;

  // ---- input state
  GuiKeyState keys = {};
  uint32_t mouseButtons = 0;
  // The act's current button mask.
  uint32_t actMouseMask = 0;
  // Where the pointer last moved (onMouseMoved), and the same relative to that scene's root.
  int mouseX = 0, mouseY = 0, mouseRootX = 0, mouseRootY = 0;

  // ---- what behaviours hold across the calls of one gesture, and the guards that keep a
  // behaviour which forwards input to its companions from being entered again through them
  // The slide list's drag of its strip: the strip, where the press was and the strip's
  // position then.
  struct SlideListDrag
  {
    Object *obj = nullptr;
    int x = 0, y = 0;
    int posX = 0, posY = 0;
  };
  SlideListDrag slideListDrag;
  bool slideListMouseGuard = false, slideListShortcutGuard = false;
  bool spinnerListMouseGuard = false;
  bool optionDropLeftGuard = false, optionDropButtonGuard = false, optionDropShortcutGuard = false,
       optionDropAccessGuard = false;

  // ---- colour texts: "#RRGGBBAA" rather than "#AARRGGBB" (set_color_alpha_last)
  bool colorAlphaLast = false;
};

// The process default: what scenes made without a context use.
GuiContext &default_gui_context();
// The calling thread's current context (the default when none was made current).
GuiContext &gui_context();

// Makes a context current on this thread for the scope's life, then puts back the one before.
class GuiContextScope
{
public:
  explicit GuiContextScope(GuiContext &ctx);
  ~GuiContextScope();
  GuiContextScope(const GuiContextScope &) = delete;
  GuiContextScope &operator=(const GuiContextScope &) = delete;

private:
  GuiContext *saved;
};
} // namespace vxgui
