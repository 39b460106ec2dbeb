// The reference side of the video benchmark: a bare SDL2 program that opens the same window
// with the same context and swaps the same way, with nothing of the engine around it.
#include "videoBench.h"

#include <SDL.h>
#include <SDL_opengl.h>

namespace videobench
{
namespace
{
SDL_Window *window = nullptr;
SDL_GLContext context = nullptr;
typedef void(APIENTRY *clear_fn_t)(GLbitfield);
typedef void(APIENTRY *clear_color_fn_t)(GLfloat, GLfloat, GLfloat, GLfloat);
clear_fn_t clear_fn = nullptr;
clear_color_fn_t clear_color_fn = nullptr;
} // namespace

bool bare_start(int w, int h)
{
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0)
    return false;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The engine's window asks for 8 bits per channel with alpha; the same pixel format here,
  // or the two sides would clear and swap different surfaces.
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  window = SDL_CreateWindow("bench", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_OPENGL);
  if (!window)
    return false;
  context = SDL_GL_CreateContext(window);
  if (!context)
    return false;
  SDL_GL_SetSwapInterval(0);
  clear_fn = (clear_fn_t)SDL_GL_GetProcAddress("glClear");
  clear_color_fn = (clear_color_fn_t)SDL_GL_GetProcAddress("glClearColor");
  clear_color_fn(0, 0, 0, 0);
  clear_fn(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  SDL_GL_SwapWindow(window);
  return true;
}

void bare_frame()
{
  SDL_Event e;
  while (SDL_PollEvent(&e))
  {}
  clear_fn(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  SDL_GL_SwapWindow(window);
}

void bare_sleep(int ms) { SDL_Delay(Uint32(ms)); }
} // namespace videobench
