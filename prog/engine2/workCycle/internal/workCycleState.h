#pragma once
// What the work cycle's files share beyond the public state.
#include <workCycle/vx_workCycle.h>

#include <stdint.h>

namespace workcycle
{
// The handlers of one event, in the order added (no allocation: the loop calls them every
// frame). A call runs over a copy, so a handler may add or remove handlers.
template <typename F>
class HookList
{
public:
  static constexpr int CAPACITY = 16;
  bool add(F f)
  {
    if (has(f))
      return true;
    if (count == CAPACITY)
      return false;
    fns[count++] = f;
    return true;
  }
  void remove(F f)
  {
    for (int i = 0; i < count; i++)
      if (fns[i] == f)
      {
        for (int j = i + 1; j < count; j++)
          fns[j - 1] = fns[j];
        fns[--count] = nullptr;
        return;
      }
  }
  bool has(F f) const
  {
    for (int i = 0; i < count; i++)
      if (fns[i] == f)
        return true;
    return false;
  }
  bool empty() const { return count == 0; }
  template <typename... A>
  void call(A... a) const
  {
    HookList copy = *this;
    for (int i = 0; i < copy.count; i++)
      copy.fns[i](a...);
  }
  template <typename... A>
  void callReversed(A... a) const
  {
    HookList copy = *this;
    for (int i = copy.count - 1; i >= 0; i--)
      copy.fns[i](a...);
  }

private:
  F fns[CAPACITY] = {};
  int count = 0;
};

// The events of WorkCycleHooks, each with the type of its handler.
#define WORK_CYCLE_HOOK_EVENTS(X)                               \
  X(updateInputDevices, void (*)())                             \
  X(acquireAllDevices, void (*)())                              \
  X(resetDeviceStates, void (*)(bool))                          \
  X(profilerTickFrame, void (*)(bool))                          \
  X(profilerBeginEvent, void (*)(const char *, uint32_t, bool)) \
  X(profilerEndEvent, void (*)())                               \
  X(profilerFrameEndHook, void (*)())                           \
  X(profilerShutdown, void (*)())                               \
  X(resetCachedStateBlock, void (*)())                          \
  X(resetFrameShaderBlock, void (*)())                          \
  X(setDisplayGamma, void (*)(float))                           \
  X(perFrame, void (*)())                                       \
  X(inactive, void (*)())

struct HookLists
{
#define WORK_CYCLE_HOOK_LIST(name, type) HookList<type> name;
  WORK_CYCLE_HOOK_EVENTS(WORK_CYCLE_HOOK_LIST)
#undef WORK_CYCLE_HOOK_LIST
};

extern uint64_t act_clock, draw_clock;
extern bool presented;
extern bool present_suppressed;
extern VyxorGameScene *current_scene;
extern IVyxorFrameRenderer *frame_renderer;
extern HookLists hooks;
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
