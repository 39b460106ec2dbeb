// The reference program of the launcher benchmark: a bare SDL2 program that opens a window of
// the launcher's size with the context the engine asks for, clears it once, presents it and
// waits on its events until it is closed or killed - nothing of the engine around it.
//   vyxl_bareSdlWindow WIDTH HEIGHT
#include <SDL.h>
#include <SDL_opengl.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
  const int w = argc > 2 ? atoi(argv[1]) : 900, h = argc > 2 ? atoi(argv[2]) : 700;
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0)
    return 1;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_Window *window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_OPENGL);
  if (!window)
    return 1;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context)
    return 1;
  SDL_GL_SetSwapInterval(0);
  typedef void(APIENTRY * clear_fn_t)(GLbitfield);
  typedef void(APIENTRY * clear_color_fn_t)(GLfloat, GLfloat, GLfloat, GLfloat);
  auto clear = (clear_fn_t)SDL_GL_GetProcAddress("glClear");
  auto clear_color = (clear_color_fn_t)SDL_GL_GetProcAddress("glClearColor");
  // The launcher's own clear colour, so both programs' first frames look alike.
  clear_color(0xD4 / 255.f, 0xD0 / 255.f, 0xC8 / 255.f, 1.f);
  clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  SDL_GL_SwapWindow(window);
  // Drawn again when the server shows it anew.
  SDL_Event e;
  while (SDL_WaitEvent(&e))
  {
    if (e.type == SDL_QUIT)
      break;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)
    {
      clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      SDL_GL_SwapWindow(window);
    }
  }
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
