// The one file that calls EGL: the contexts that share the main context's objects, made
// current on worker threads without a surface, and the GL driver's warm-up.
#include "internal/platformState.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <mutex>
#include <stdio.h>
#include <string.h>

namespace vxwnd
{
namespace
{
// Adopts the EGL display and context current on the calling thread, then makes up to 16 further
// contexts that share objects with that main one. The struct g carries what they have in common,
// so egl_adopt_current_display must succeed before create_shared_context, and egl_forget_display
// may run only once the shared contexts are gone, because destroying them needs the display.
// shared_guard covers just the shared table; the other fields are written without it, so adopting
// and forgetting must not overlap a creation on a helper thread. The driver warm-up at the end
// keeps its own display and context in warm and touches nothing in g.
struct EglState
{
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLContext main = EGL_NO_CONTEXT;
  int major = 0, minor = 0;
  EGLContext shared[16] = {};
} g;
// Shared contexts may be made on a helper thread while the main thread goes on.
std::mutex shared_guard;

// Call this straight after the EGL call that failed: eglGetError reports on the calling thread's
// latest EGL call and resets the code, so another EGL call in between would replace the reason.
void set_egl_error(const char *what)
{
  char buf[256];
  snprintf(buf, sizeof(buf), "%s (EGL error 0x%X)", what, unsigned(eglGetError()));
  set_layer_error(buf);
}
} // namespace

// Must run on the thread where the main context is current, since both handles are read from the
// current binding. create_main_context calls it right after SDL made the context.
bool egl_adopt_current_display(int major, int minor)
{
  g.display = eglGetCurrentDisplay();
  g.main = eglGetCurrentContext();
  if (g.display == EGL_NO_DISPLAY || g.main == EGL_NO_CONTEXT)
  {
    set_layer_error("the GL context is not an EGL context");
    return false;
  }
  EGLint id = 0, n = 0;
  eglQueryContext(g.display, g.main, EGL_CONFIG_ID, &id);
  // An EGL_CONFIG_ID request makes EGL ignore other attributes, so at most the one configuration
  // the main context was made with comes back.
  const EGLint attrs[] = {EGL_CONFIG_ID, id, EGL_NONE};
  if (!eglChooseConfig(g.display, attrs, &g.config, 1, &n) || n < 1)
    g.config = nullptr; // shared contexts then go without a configuration
  // Shared contexts ask for the same version as the main context.
  g.major = major;
  g.minor = minor;
  return true;
}

// Needs the main context current with its window surface and the display already adopted. False
// means the caller has to treat the back buffer as undefined after a swap.
bool egl_keep_back_buffer()
{
  // A software renderer's swap copies the whole window to the X server; a kept back buffer lets
  // a frame redraw only what changed and swap that (the surface then copies on hardware).
  const EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
  if (g.display == EGL_NO_DISPLAY || surface == EGL_NO_SURFACE || !g.config)
    return false;
  EGLint types = 0;
  // Preserved swaps are an optional ability of a configuration, so the bit is checked before the
  // surface is asked.
  if (!eglGetConfigAttrib(g.display, g.config, EGL_SURFACE_TYPE, &types) || !(types & EGL_SWAP_BEHAVIOR_PRESERVED_BIT))
    return false;
  if (!eglSurfaceAttrib(g.display, surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED))
  {
    eglGetError(); // the refusal is the answer; no error stays behind for the next call
    return false;
  }
  EGLint behaviour = 0;
  // The value is read back, so true is returned only when the surface itself reports the preserved
  // behaviour.
  return eglQuerySurface(g.display, surface, EGL_SWAP_BEHAVIOR, &behaviour) && behaviour == EGL_BUFFER_PRESERVED;
}

void egl_forget_display()
{
  g.display = EGL_NO_DISPLAY;
  g.main = EGL_NO_CONTEXT;
  g.config = nullptr;
}

// Runs on the helper thread of start_shared_contexts as well as on direct callers. Returns null
// with the layer error set when there is no display, the driver refuses or the table is full.
void *create_shared_context()
{
  if (g.display == EGL_NO_DISPLAY)
  {
    set_layer_error("no main context to share with");
    return nullptr;
  }
  // The bound API is per-thread state and starts as OpenGL ES, so a fresh helper thread must
  // choose desktop GL before it creates a context.
  eglBindAPI(EGL_OPENGL_API);
  const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, g.major, EGL_CONTEXT_MINOR_VERSION, g.minor,
    EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext c = eglCreateContext(g.display, g.config ? g.config : EGL_NO_CONFIG_KHR, g.main, attrs);
  if (c == EGL_NO_CONTEXT)
  {
    set_egl_error("shared context creation failed");
    return nullptr;
  }
  // The driver call above runs outside the lock; only the search for a slot and its filling are
  // guarded.
  std::lock_guard<std::mutex> lock(shared_guard);
  int slot = -1;
  for (int i = 0; i < 16 && slot < 0; i++)
    if (!g.shared[i])
      slot = i;
  if (slot < 0)
  {
    // With all 16 slots taken the new context could not be tracked for later destruction, so it is
    // destroyed again at once.
    eglDestroyContext(g.display, c);
    set_layer_error("too many shared contexts");
    return nullptr;
  }
  g.shared[slot] = c;
  // The lock table in platformWindow.cpp has 17 entries, enough for these 16 and the main context.
  register_context_lock(c);
  return c;
}

// Binds the context to the calling thread with no surface, so drawing there has to go to
// framebuffer objects. EGL refuses a context that is current on another thread.
bool make_current_without_surface(void *ctx)
{
  if (g.display == EGL_NO_DISPLAY || !ctx)
    return false;
  if (!eglMakeCurrent(g.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGLContext(ctx)))
  {
    set_egl_error("making a shared context current failed");
    return false;
  }
  return true;
}

// A null handle or one not in the table, such as the main context, is ignored.
void destroy_shared_context(void *ctx)
{
  std::lock_guard<std::mutex> lock(shared_guard);
  for (EGLContext &c : g.shared)
    if (c && c == ctx)
    {
      // The lock goes before the handle, so a later context that is given the same handle value
      // starts with a lock of its own.
      unregister_context_lock(c);
      eglDestroyContext(g.display, c);
      c = nullptr;
    }
}

// Needs the display still adopted, and no helper still creating contexts, which could fill a slot
// after this pass. destroy_contexts therefore joins the helper first.
void egl_destroy_all_shared()
{
  std::lock_guard<std::mutex> lock(shared_guard);
  for (EGLContext &c : g.shared)
    if (c)
    {
      unregister_context_lock(c);
      eglDestroyContext(g.display, c);
      c = nullptr;
    }
}

int egl_shared_count()
{
  std::lock_guard<std::mutex> lock(shared_guard);
  int n = 0;
  for (EGLContext c : g.shared)
    n += c != nullptr;
  return n;
}

// Gives null when the calling thread has no current context.
void *egl_current_context() { return eglGetCurrentContext(); }

// Affects only the calling thread. It unbinds on whatever display is current there, then drops
// EGL's per-thread state, which also resets the bound API.
void egl_release_current()
{
  EGLDisplay d = eglGetCurrentDisplay();
  if (d != EGL_NO_DISPLAY)
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglReleaseThread();
}
} // namespace vxwnd

// The GL driver's warm-up (start_driver_warmup): a display of its own without a window system,
// one context on it and a first textured, blended draw. The GL functions come through EGL.
namespace vxwnd
{
namespace
{
struct WarmDriver
{
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  // The pixel read back by warm_draw, meaningful only when drew is true.
  uint32_t pixel = 0;
  bool drew = false;
} warm;

// A 2x2 texture drawn over a cleared 4x4 target: the draw runs every stage a GUI frame runs
// (vertex and fragment shaders, a texture fetch, blending, a read-back).
void warm_draw()
{
  // Stays true only while each lookup gives a non-null pointer; one missing function skips the
  // whole draw and leaves drew false.
  bool found = true;
#define VX_WARM_GL(type, name)                      \
  const auto name = (type)eglGetProcAddress(#name); \
  found = found && name
  VX_WARM_GL(GLuint(*)(GLenum), glCreateShader);
  VX_WARM_GL(void (*)(GLuint, GLsizei, const char *const *, const GLint *), glShaderSource);
  VX_WARM_GL(void (*)(GLuint), glCompileShader);
  VX_WARM_GL(GLuint(*)(), glCreateProgram);
  VX_WARM_GL(void (*)(GLuint, GLuint), glAttachShader);
  VX_WARM_GL(void (*)(GLuint), glLinkProgram);
  VX_WARM_GL(void (*)(GLuint), glUseProgram);
  VX_WARM_GL(void (*)(GLuint), glDeleteProgram);
  VX_WARM_GL(void (*)(GLuint), glDeleteShader);
  VX_WARM_GL(void (*)(GLsizei, GLuint *), glGenFramebuffers);
  VX_WARM_GL(void (*)(GLenum, GLuint), glBindFramebuffer);
  VX_WARM_GL(void (*)(GLenum, GLenum, GLenum, GLuint, GLint), glFramebufferTexture2D);
  VX_WARM_GL(void (*)(GLsizei, const GLuint *), glDeleteFramebuffers);
  VX_WARM_GL(void (*)(GLsizei, GLuint *), glGenVertexArrays);
  VX_WARM_GL(void (*)(GLuint), glBindVertexArray);
  VX_WARM_GL(void (*)(GLsizei, const GLuint *), glDeleteVertexArrays);
  VX_WARM_GL(void (*)(GLsizei, GLuint *), glGenTextures);
  VX_WARM_GL(void (*)(GLenum, GLuint), glBindTexture);
  VX_WARM_GL(void (*)(GLsizei, const GLuint *), glDeleteTextures);
  VX_WARM_GL(void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *), glTexImage2D);
  VX_WARM_GL(void (*)(GLenum, GLenum, GLint), glTexParameteri);
  VX_WARM_GL(void (*)(GLint, GLint, GLsizei, GLsizei), glViewport);
  VX_WARM_GL(void (*)(GLfloat, GLfloat, GLfloat, GLfloat), glClearColor);
  VX_WARM_GL(void (*)(GLbitfield), glClear);
  VX_WARM_GL(void (*)(GLenum), glEnable);
  VX_WARM_GL(void (*)(GLenum, GLenum), glBlendFunc);
  VX_WARM_GL(void (*)(GLenum, GLint, GLsizei), glDrawArrays);
  VX_WARM_GL(void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void *), glReadPixels);
#undef VX_WARM_GL
  if (!found)
    return;
  // The corners come from gl_VertexID alone, so no vertex buffer is needed: ids 0 to 3 give (0,0),
  // (1,0), (0,1), (1,1), which the scaling turns into a strip over the whole target.
  const char *vs = "#version 330 core\nout vec2 uv;\nout vec4 col;\n"
                   "void main() { vec2 p = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));\n"
                   "  uv = p; col = vec4(1.0, 1.0, 1.0, 0.5); gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0); }\n";
  const char *fs = "#version 330 core\nin vec2 uv;\nin vec4 col;\nuniform sampler2D tex;\nout vec4 o;\n"
                   "void main() { o = texture(tex, uv) * col; }\n";
  const GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
  glShaderSource(v, 1, &vs, nullptr);
  glShaderSource(f, 1, &fs, nullptr);
  glCompileShader(v);
  glCompileShader(f);
  const GLuint program = glCreateProgram();
  glAttachShader(program, v);
  glAttachShader(program, f);
  glLinkProgram(program);

  // The texture is opaque blue; drawn at half strength over opaque black it gives 0x80 blue.
  const uint32_t blue[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
  GLuint tex[2] = {}, fb = 0, vao = 0;
  glGenTextures(2, tex);
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  // This texture is the render target, so it needs storage but no pixel data.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, tex[1]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, blue);
  // The default minifying filter expects mipmaps; without a plain filter this single-level texture
  // would be incomplete and would not sample as blue.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex[0], 0);
  // A core profile refuses to draw without a bound vertex array, even when no attribute is used.
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glViewport(0, 0, 4, 4);
  glClearColor(0.f, 0.f, 0.f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(program);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  uint32_t pixel = 0;
  // The read-back makes the driver finish the draw. Blue blends as 1.0 * 0.5 + 0 * 0.5 and alpha
  // as 0.5 * 0.5 + 1.0 * 0.5 = 0.75.
  glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
  warm.pixel = pixel;
  warm.drew = true;

  glUseProgram(0);
  glBindVertexArray(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(1, &fb);
  glDeleteTextures(2, tex);
  glDeleteProgram(program);
  glDeleteShader(v);
  glDeleteShader(f);
}
} // namespace

// Runs on the warm-up helper and leaves display and context in warm for egl_end_warm_driver.
// Failure at any step is silent and shows only as drew staying false.
void egl_warm_driver(void (*displayUp)())
{
  warm = WarmDriver{};
  const EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  const bool up = d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor);
  if (up)
  {
    warm.display = d;
    keep_loaded_libraries();
  }
  // Called on failure too, as create_window blocks in wait_warm_driver_display until it happens.
  // It comes before the context and the draw, so a waiter is held up only for the display's start.
  displayUp();
  if (!up)
  {
    eglReleaseThread();
    return;
  }
  const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
    EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  if (eglBindAPI(EGL_OPENGL_API))
    warm.context = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
  if (warm.context != EGL_NO_CONTEXT && eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, warm.context))
  {
    warm_draw();
    // The context is unbound so that egl_end_warm_driver can destroy it at once; EGL puts off
    // destroying a context that is still current.
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglReleaseThread();
}

// Does nothing when the display never came up or was already ended. The pixel and drew survive for
// egl_warm_driver_drew.
void egl_end_warm_driver()
{
  if (warm.display == EGL_NO_DISPLAY)
    return;
  if (warm.context != EGL_NO_CONTEXT)
    eglDestroyContext(warm.display, warm.context);
  // The driver stays loaded for the window's display, which holds it too.
  eglTerminate(warm.display);
  warm.display = EGL_NO_DISPLAY;
  warm.context = EGL_NO_CONTEXT;
}

bool egl_warm_driver_drew(uint32_t &pixel)
{
  pixel = warm.pixel;
  return warm.drew;
}
} // namespace vxwnd
