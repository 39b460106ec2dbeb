// The one file that calls EGL: the contexts that share the main context's objects, made
// current on worker threads without a surface.
#include "internal/platformState.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <mutex>
#include <stdio.h>
#include <string.h>

namespace vxwnd
{
namespace
{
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

void set_egl_error(const char *what)
{
  char buf[256];
  snprintf(buf, sizeof(buf), "%s (EGL error 0x%X)", what, unsigned(eglGetError()));
  set_layer_error(buf);
}
} // namespace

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
  const EGLint attrs[] = {EGL_CONFIG_ID, id, EGL_NONE};
  if (!eglChooseConfig(g.display, attrs, &g.config, 1, &n) || n < 1)
    g.config = nullptr; // shared contexts then go without a configuration
  g.major = major;
  g.minor = minor;
  return true;
}

bool egl_keep_back_buffer()
{
  // A software renderer's swap copies the whole window to the X server; a kept back buffer lets
  // a frame redraw only what changed and swap that (the surface then copies on hardware).
  const EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
  if (g.display == EGL_NO_DISPLAY || surface == EGL_NO_SURFACE || !g.config)
    return false;
  EGLint types = 0;
  if (!eglGetConfigAttrib(g.display, g.config, EGL_SURFACE_TYPE, &types) || !(types & EGL_SWAP_BEHAVIOR_PRESERVED_BIT))
    return false;
  if (!eglSurfaceAttrib(g.display, surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED))
  {
    eglGetError(); // the refusal is the answer; no error stays behind for the next call
    return false;
  }
  EGLint behaviour = 0;
  return eglQuerySurface(g.display, surface, EGL_SWAP_BEHAVIOR, &behaviour) && behaviour == EGL_BUFFER_PRESERVED;
}

void egl_forget_display()
{
  g.display = EGL_NO_DISPLAY;
  g.main = EGL_NO_CONTEXT;
  g.config = nullptr;
}

void *create_shared_context()
{
  if (g.display == EGL_NO_DISPLAY)
  {
    set_layer_error("no main context to share with");
    return nullptr;
  }
  eglBindAPI(EGL_OPENGL_API);
  const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, g.major, EGL_CONTEXT_MINOR_VERSION, g.minor,
    EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext c = eglCreateContext(g.display, g.config ? g.config : EGL_NO_CONFIG_KHR, g.main, attrs);
  if (c == EGL_NO_CONTEXT)
  {
    set_egl_error("shared context creation failed");
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(shared_guard);
  int slot = -1;
  for (int i = 0; i < 16 && slot < 0; i++)
    if (!g.shared[i])
      slot = i;
  if (slot < 0)
  {
    eglDestroyContext(g.display, c);
    set_layer_error("too many shared contexts");
    return nullptr;
  }
  g.shared[slot] = c;
  register_context_lock(c);
  return c;
}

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

void destroy_shared_context(void *ctx)
{
  std::lock_guard<std::mutex> lock(shared_guard);
  for (EGLContext &c : g.shared)
    if (c && c == ctx)
    {
      unregister_context_lock(c);
      eglDestroyContext(g.display, c);
      c = nullptr;
    }
}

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

void *egl_current_context() { return eglGetCurrentContext(); }

void egl_release_current()
{
  EGLDisplay d = eglGetCurrentDisplay();
  if (d != EGL_NO_DISPLAY)
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglReleaseThread();
}
} // namespace vxwnd
