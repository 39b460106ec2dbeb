// The back buffer as the render target, the viewport and clears.
#include "internal/driverState.h"

#include <3d/vx_glApi.h>
#include <math/vx_color.h>

using namespace drv3d_gl;

namespace
{
// Clears the back buffer, reports its size and turns viewports measured from the top left into
// GL's bottom-left ones. A viewport is recorded as it goes to GL, so it reads back as it was
// given. Returning to the default target binds framebuffer 0 and sets a full-size viewport through
// the same function.
struct Viewport
{
  int x, y, w, h;
  float minz, maxz;
} viewport;
} // namespace

namespace d3d
{
bool clear_view(int what, E3DCOLOR c, float z, uint32_t stencil)
{
  if (!drv.inited)
    return false;
  GLbitfield mask = 0;
  if (what & CLEAR_TARGET)
  {
    glClearColor(c.r() / 255.f, c.g() / 255.f, c.b() / 255.f, c.a() / 255.f);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (what & CLEAR_ZBUFFER)
  {
    glClearDepth(z);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (what & CLEAR_STENCIL)
  {
    glClearStencil(GLint(stencil));
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  if (mask)
    glClear(mask);
  return true;
}

bool get_target_size(int &w, int &h)
{
  w = drv.width;
  h = drv.height;
  return drv.inited;
}

bool set_viewport(int x, int y, int w, int h, float minz, float maxz)
{
  // Stored before the row flip: with drv.height 720, y 10 and h 100, GL gets y 610 while
  // get_viewport returns 10.
  viewport = Viewport{x, y, w, h, minz, maxz};
  // GL counts rows from the bottom.
  glViewport(x, drv.height - (y + h), w, h);
  glDepthRange(minz, maxz);
  return true;
}

bool get_viewport(int &x, int &y, int &w, int &h, float &minz, float &maxz)
{
  x = viewport.x, y = viewport.y, w = viewport.w, h = viewport.h, minz = viewport.minz, maxz = viewport.maxz;
  return true;
}

bool set_default_render_target()
{
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return set_viewport(0, 0, drv.width, drv.height, 0.f, 1.f);
}
} // namespace d3d
