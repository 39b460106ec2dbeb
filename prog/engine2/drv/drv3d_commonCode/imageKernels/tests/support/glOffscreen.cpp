/*
 * Sets up a hidden SDL window with an OpenGL context once per process and lets the GL
 * implementation decode BC7 blocks as a reference. The constructor works in steps and gives up at
 * the first failure, leaving the context null and the reason in why. GL functions are looked up at
 * run time into the table gl once a context is current. The context pointer is stored last, so a
 * non-null one means the whole table was loaded, and the other methods test it before calling GL.
 */
#include "glOffscreen.h"

#include <SDL2/SDL.h>
#include <stdlib.h>

namespace gltest
{
namespace
{
// The few GL entry points the tests need, by their GL types.
typedef unsigned int GLenum;
typedef unsigned int GLuint;
typedef int GLint;
typedef int GLsizei;
constexpr GLenum GL_TEXTURE_2D = 0x0DE1, GL_RGBA = 0x1908, GL_UNSIGNED_BYTE = 0x1401, GL_PACK_ALIGNMENT = 0x0D05,
                 GL_UNPACK_ALIGNMENT = 0x0CF5, GL_COMPRESSED_RGBA_BPTC_UNORM = 0x8E8C, GL_TEXTURE_MIN_FILTER = 0x2801,
                 GL_TEXTURE_MAG_FILTER = 0x2800, GL_NEAREST = 0x2600, GL_RENDERER = 0x1F01, GL_NO_ERROR = 0;

struct Gl
{
  void (*GenTextures)(GLsizei, GLuint *);
  void (*DeleteTextures)(GLsizei, const GLuint *);
  void (*BindTexture)(GLenum, GLuint);
  void (*TexParameteri)(GLenum, GLenum, GLint);
  void (*PixelStorei)(GLenum, GLint);
  void (*CompressedTexImage2D)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void *);
  void (*GetTexImage)(GLenum, GLint, GLenum, GLenum, void *);
  GLenum (*GetError)();
  const unsigned char *(*GetString)(GLenum);
} gl;

template <class F>
bool load(F &fn, const char *name)
{
  fn = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
  return fn != nullptr;
}
} // namespace

OffscreenGl &OffscreenGl::get()
{
  // Never deleted, so the destructor does not run at exit. The context is current on the thread
  // that first calls get(), and decodeBc7 has to run there too.
  static OffscreenGl *one = new OffscreenGl;
  return *one;
}

OffscreenGl::OffscreenGl()
{
  // The final 0 keeps a driver already chosen in the environment. SDL_Init reads the variable, so
  // this has to come first.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0)
  {
    why = std::string("SDL_Init: ") + SDL_GetError();
    return;
  }
  // SDL applies these attributes when it creates the window and context, so they must be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_Window *w = SDL_CreateWindow("bc7 reference", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!w)
  {
    why = std::string("SDL_CreateWindow: ") + SDL_GetError();
    return;
  }
  window = w;
  SDL_GLContext c = SDL_GL_CreateContext(w);
  if (!c)
  {
    why = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
    return;
  }
  bool all = load(gl.GenTextures, "glGenTextures") && load(gl.DeleteTextures, "glDeleteTextures") &&
             load(gl.BindTexture, "glBindTexture") && load(gl.TexParameteri, "glTexParameteri") &&
             load(gl.PixelStorei, "glPixelStorei") && load(gl.CompressedTexImage2D, "glCompressedTexImage2D") &&
             load(gl.GetTexImage, "glGetTexImage") && load(gl.GetError, "glGetError") && load(gl.GetString, "glGetString");
  if (!all)
  {
    why = "missing GL entry points";
    SDL_GL_DeleteContext(c);
    return;
  }
  context = c;
}

// The context and window stay until the process ends: destroying the last GL window unloads
// the driver, and the leak checker could then no longer name the driver's own allocations.
OffscreenGl::~OffscreenGl() = default;

std::string OffscreenGl::renderer() const
{
  const unsigned char *r = context ? gl.GetString(GL_RENDERER) : nullptr;
  return r ? std::string((const char *)r) : std::string();
}

std::vector<uint8_t> OffscreenGl::decodeBc7(const uint8_t *blocks, int width, int height)
{
  std::vector<uint8_t> out;
  if (!context)
    return out;
  GLuint tex = 0;
  gl.GenTextures(1, &tex);
  gl.BindTexture(GL_TEXTURE_2D, tex);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  // Sixteen bytes per block with partial blocks rounded up, since GL rejects any other size: 5x7
  // takes 2 * 2 * 16 = 64.
  GLsizei bytes = GLsizei(((width + 3) / 4) * ((height + 3) / 4) * 16);
  gl.CompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_BPTC_UNORM, width, height, 0, bytes, blocks);
  out.resize(size_t(width) * height * 4);
  gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  // GL keeps an error until it is read, so this one check covers both the upload and the
  // read-back.
  if (gl.GetError() != GL_NO_ERROR)
    out.clear();
  gl.DeleteTextures(1, &tex);
  return out;
}
} // namespace gltest
