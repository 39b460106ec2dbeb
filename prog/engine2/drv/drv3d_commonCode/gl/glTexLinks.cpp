// The texture layer's view of the state layer and the loaders (see internal/glTexLinks.h): a
// colour-target-0 render-target state with its framebuffer, the render states of rectangle
// copies, and the DDSx loader's entry points.
#include "internal/glTex.h"
#include "internal/glTexLinks.h"

#include <3d/vx_drv3d.h>
#include <debug/vx_log.h>

#include "internal/driverState.h"

#include <atomic>

namespace drv3d_gl3
{
namespace
{
RtState rt;
GLuint rt_fbo[16];
std::atomic<GLuint> current_fbo_record[16];
} // namespace

void rt_get_state(RtState &s) { s = rt; }
void rt_set_state(const RtState &s) { rt = s; }

int rt_find_color_target_index(BaseTex *t, int level) { return t && rt.color0 == t && rt.level == level ? 0 : -1; }

bool rt_set_default()
{
  rt.color0 = nullptr;
  rt.level = rt.layer = 0;
  return true;
}

bool rt_set_color_target(int index, BaseTex *t, int level, int layer)
{
  if (index != 0 || !t || !t->isRenderTarget() || (t->descFlags & DESC_DEPTH))
    return false;
  rt.color0 = t;
  rt.level = level;
  rt.layer = layer;
  return true;
}

bool rt_set_depth_target(BaseTex *t)
{
  rt.depth = t;
  rt.depthOff = t == nullptr;
  return true;
}

bool rt_apply()
{
  int ctx = current_context_index() & 15;
  if (!rt.color0)
  {
    d3d::set_default_render_target();
    current_fbo_record[ctx] = 0;
    return true;
  }
  GLuint &fbo = rt_fbo[ctx];
  if (!fbo)
    glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  GLenum img = rt.color0->isCube() ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + rt.layer % 6) : GL_TEXTURE_2D;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, img, rt.color0->glName, rt.level);
  GLenum da = rt.depth && (rt.depth->descFlags & DESC_STENCIL) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  if (rt.depth)
    glFramebufferTexture2D(GL_FRAMEBUFFER, da, GL_TEXTURE_2D, rt.depth->glName, 0);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glViewport(0, 0, rt.color0->levelWidth(rt.level), rt.color0->levelHeight(rt.level));
  current_fbo_record[ctx] = fbo;
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
  {
    DRV_ERROR("framebuffer of <%s> is not complete", rt.color0->name);
    return false;
  }
  return true;
}

bool rt_target_is_texture() { return rt.color0 != nullptr; }

void rt_forget_texture(BaseTex *t)
{
  if (rt.color0 == t)
    rt.color0 = nullptr;
  if (rt.depth == t)
    rt.depth = nullptr;
}

void rt_drop_framebuffers_of_texture(GLuint) {}

void rt_release_framebuffer_cache()
{
  int ctx = current_context_index() & 15;
  if (rt_fbo[ctx])
    glDeleteFramebuffers(1, &rt_fbo[ctx]);
  for (GLuint &f : rt_fbo)
    f = 0;
}

void rt_reset_state() { rt = RtState{}; }
bool rt_grow_shared_depth_buffer(int, int) { return false; }
GLuint rt_take_current_framebuffer_record() { return current_fbo_record[current_context_index() & 15].exchange(0); }

void rs_save(CopyRenderStates &s)
{
  s.blend = glIsEnabled(GL_BLEND);
  s.depthTest = glIsEnabled(GL_DEPTH_TEST);
  s.cull = glIsEnabled(GL_CULL_FACE);
  s.polyOffset = glIsEnabled(GL_POLYGON_OFFSET_FILL);
  GLboolean dw = GL_TRUE, cm[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  glGetBooleanv(GL_DEPTH_WRITEMASK, &dw);
  glGetBooleanv(GL_COLOR_WRITEMASK, cm);
  s.depthWrite = dw;
  for (int i = 0; i < 4; i++)
    s.colorMask[i] = cm[i];
  glGetFloatv(GL_POLYGON_OFFSET_UNITS, &s.depthBias);
  glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &s.slopeBias);
}

void rs_set_for_copy()
{
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(0.f, 0.f);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void rs_restore(const CopyRenderStates &s)
{
  auto set = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
  set(GL_BLEND, s.blend);
  set(GL_DEPTH_TEST, s.depthTest);
  set(GL_CULL_FACE, s.cull);
  set(GL_POLYGON_OFFSET_FILL, s.polyOffset);
  glDepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
  glColorMask(s.colorMask[0], s.colorMask[1], s.colorMask[2], s.colorMask[3]);
  glPolygonOffset(s.slopeBias, s.depthBias);
}

bool ddsx_load_2d(Tex *t, IGenLoad &, int, int)
{
  DRV_ERROR("invalid DDSx format, src=%s", t->name);
  return false;
}

bool ddsx_load_slice(ArrTex *t, int, const DdsxHeader &, IGenLoad &, int)
{
  DRV_ERROR("invalid DDSx format, src=%s", t->name);
  return false;
}

void genmip_reserve(int) {}
void init_tex_stubs() {}
void term_tex_stubs() {}
} // namespace drv3d_gl3
