#pragma once
// Hooks that see the main window's messages before the window handles them (the input
// devices register here while active). Main thread only.
#include <stdint.h>

class IWndProcComponent
{
public:
  enum
  {
    PROCEED_OTHER_COMPONENTS = 0, // not handled; offer to the next hook
    PROCEED_DEF_WND_PROC = 1,     // not handled; no further hook sees it
    IMMEDIATE_RETURN = 2,         // handled; result stored, the window's handling is skipped
  };
  virtual int processMessage(void *wnd, unsigned msg, uintptr_t param1, intptr_t param2, intptr_t &result) = 0;

protected:
  ~IWndProcComponent() = default;
};

inline constexpr int MAX_WND_PROC_COMPONENTS = 32;

void add_wnd_proc_component(IWndProcComponent *hook);
void del_wnd_proc_component(IWndProcComponent *hook);
int find_wnd_proc_component(IWndProcComponent *hook);
// True when a hook handled the message (result then holds its answer).
bool process_wnd_proc_components(void *wnd, unsigned msg, uintptr_t param1, intptr_t param2, intptr_t &result);
// Moves the slots into a new block and empties the registry; restore puts them back and
// frees the block (null is ignored).
void *save_wnd_proc_components();
void restore_wnd_proc_components(void *saved);
