/*
 * Offers a window message to a fixed table of hooks in slot order until one of them settles it.
 * Adding takes the first free slot and removing empties a slot without shifting the rest, so call
 * order follows slots, not time of registration. Saving moves the table aside and leaves it empty;
 * restoring overwrites whatever was added since.
 */
#include <osApiWrappers/vx_wndProcComponent.h>
#include <stdlib.h>
#include <string.h>

namespace
{
IWndProcComponent *slots[MAX_WND_PROC_COMPONENTS];
// A hook that sends a message to the same window must not see it again.
bool dispatching = false;
} // namespace

void add_wnd_proc_component(IWndProcComponent *hook)
{
  if (!hook || find_wnd_proc_component(hook) >= 0)
    return;
  for (IWndProcComponent *&s : slots)
    if (!s)
    {
      s = hook;
      return;
    }
}

void del_wnd_proc_component(IWndProcComponent *hook)
{
  int i = find_wnd_proc_component(hook);
  if (i >= 0)
    slots[i] = nullptr;
}

int find_wnd_proc_component(IWndProcComponent *hook)
{
  // A null would otherwise match an empty slot and pass for a registered hook.
  if (!hook)
    return -1;
  for (int i = 0; i < MAX_WND_PROC_COMPONENTS; i++)
    if (slots[i] == hook)
      return i;
  return -1;
}

bool process_wnd_proc_components(void *wnd, unsigned msg, uintptr_t param1, intptr_t param2, intptr_t &result)
{
  if (dispatching)
    return false;
  struct Guard
  {
    Guard() { dispatching = true; }
    ~Guard() { dispatching = false; }
  } guard;
  for (IWndProcComponent *hook : slots)
  {
    if (!hook)
      continue;
    int r = hook->processMessage(wnd, msg, param1, param2, result);
    if (r == IWndProcComponent::PROCEED_DEF_WND_PROC)
      return false;
    if (r == IWndProcComponent::IMMEDIATE_RETURN)
      return true;
  }
  return false;
}

void *save_wnd_proc_components()
{
  void *copy = malloc(sizeof(slots));
  // On failure the table stays as it is, and restoring the null returned here changes nothing.
  if (!copy)
    return nullptr;
  memcpy(copy, slots, sizeof(slots));
  memset(slots, 0, sizeof(slots));
  return copy;
}

void restore_wnd_proc_components(void *saved)
{
  if (!saved)
    return;
  memcpy(slots, saved, sizeof(slots));
  free(saved);
}
