// The platform's side of the redraw decision: SDL's window events that show the window's
// content anew, and the wait on SDL's event queue.
#include <shell/launcherRedraw.h>

#include <SDL.h>

namespace
{
bool watching = false;
Uint32 wake_event = 0;

int on_event(void *, SDL_Event *e)
{
  if (e->type != SDL_WINDOWEVENT)
    return 0;
  switch (e->window.event)
  {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED: mark_launcher_redraw(); break;
    default: break;
  }
  return 0;
}
} // namespace

void watch_window_changes(bool on)
{
  if (on == watching || !SDL_WasInit(SDL_INIT_VIDEO))
    return;
  watching = on;
  if (on)
  {
    SDL_AddEventWatch(on_event, nullptr);
    if (!wake_event)
      wake_event = SDL_RegisterEvents(1);
  }
  else
    SDL_DelEventWatch(on_event, nullptr);
}

bool wait_for_window_events(unsigned usec)
{
  if (!SDL_WasInit(SDL_INIT_VIDEO))
  {
    SDL_Delay((usec + 999) / 1000);
    return false;
  }
  // Leaves the event in the queue: the engine's pump takes it in order with the rest.
  const int ms = int((usec + 999) / 1000);
  const bool any = SDL_WaitEventTimeout(nullptr, ms) == 1;
  // The wake-up event only ends the wait.
  if (any && wake_event && wake_event != Uint32(-1))
    SDL_FlushEvent(wake_event);
  return any;
}

void wake_window_event_wait()
{
  if (!watching || !wake_event || wake_event == Uint32(-1))
    return;
  SDL_Event e;
  SDL_zero(e);
  e.type = wake_event;
  SDL_PushEvent(&e);
}
