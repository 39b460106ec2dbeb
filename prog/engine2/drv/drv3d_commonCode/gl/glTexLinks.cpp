// The texture layer's view of the rest of the driver (see internal/glTexLinks.h): GL error
// checks, the calling context, a colour-target-0 render-target state with its framebuffer, the
// render states and the blit draw of rectangle copies, and the DDSx loader's entry points.
#include "internal/glTex.h"
#include "internal/glTexLinks.h"

#include <3d/vx_drv3d.h>
#include <3d/vx_genmip.h>
#include <3d/vx_texMemMgr.h>
#include <debug/vx_log.h>

#include "internal/driverState.h"

#include <atomic>

namespace drv3d_gl3
{
namespace
{
const char *gl_error_name(GLenum e)
{
  switch (e)
  {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "GL error";
  }
}
} // namespace

// Returns true when no error was pending. Only the first error is reported with the caller's file
// and line; the others are drained so that they are not blamed on a later check.
bool check_gl_error_at(const char *file, int line, const char *label)
{
  GLenum e = glGetError();
  if (e == GL_NO_ERROR)
    return true;
  drv3d_gl::driver_error(file, line, "%s %s(code 0x%X)", label, gl_error_name(e), unsigned(e));
  int n = 0;
  // The limit matters because glGetError can go on returning an error, for instance with no
  // current context, and the loop would then never end.
  while (glGetError() != GL_NO_ERROR)
    if (++n >= 100)
    {
      logerr("can't clear errors");
      break;
    }
  return false;
}

void clear_gl_errors()
{
  for (int n = 0; n < 100 && glGetError() != GL_NO_ERROR; n++)
  {}
}

int current_context_index() { return drv3d_gl::current_context_slot(); }
// Slot 0 is not a worker, and neither is a negative slot.
bool on_worker_context() { return drv3d_gl::current_context_slot() > 0; }
bool sRGB_rw_allowed() { return drv3d_gl::drv.srgb; }

namespace
{
// The chosen targets are one state shared by all contexts. The setters change only this record; GL
// sees it at the next rt_apply.
RtState rt;
// One framebuffer per context slot, because framebuffer objects are not shared between GL
// contexts.
GLuint rt_fbo[16];
std::atomic<GLuint> current_fbo_record[16];
} // namespace

// Together with rt_set_state this saves and restores the targets around a temporary change. The
// copy holds bare pointers that rt_forget_texture does not clear, so its textures must outlive it.
void rt_get_state(RtState &s) { s = rt; }
void rt_set_state(const RtState &s) { rt = s; }

// The layer is not compared, so any face of the bound level counts as a match.
int rt_find_color_target_index(BaseTex *t, int level) { return t && rt.color0 == t && rt.level == level ? 0 : -1; }

// Clears the colour target only; the depth target stays recorded.
bool rt_set_default()
{
  rt.color0 = nullptr;
  rt.level = rt.layer = 0;
  return true;
}

// A refused call leaves the previous target in place, so the caller has to look at the result
// before rt_apply.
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

// Makes the recorded targets current in GL for the calling context. On false the incomplete
// framebuffer stays bound, and its id is already in current_fbo_record.
bool rt_apply()
{
  // Keeps the index inside the 16-entry arrays; a slot of -1 would become 15.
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
  // Cube faces follow GL's order from positive X, so layer 8 gives face 2, positive Y. Other
  // textures attach as 2D and ignore the layer.
  GLenum img = rt.color0->isCube() ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + rt.layer % 6) : GL_TEXTURE_2D;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, img, rt.color0->glName, rt.level);
  GLenum da = rt.depth && (rt.depth->descFlags & DESC_STENCIL) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  // The framebuffer is reused, so the old depth and stencil are both detached first. Otherwise a
  // depth-only target would be paired with the stencil of the previous one.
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

// Has to run before the texture is destroyed, as rt_apply dereferences these pointers. Losing the
// colour target sends the next rt_apply to the default render target.
void rt_forget_texture(BaseTex *t)
{
  if (rt.color0 == t)
    rt.color0 = nullptr;
  if (rt.depth == t)
    rt.depth = nullptr;
}

// Nothing is cached per texture: the framebuffer of a context gets its attachments anew in
// rt_apply.
void rt_drop_framebuffers_of_texture(GLuint) {}

void rt_release_framebuffer_cache()
{
  // A framebuffer id means something only in its own context, so just the caller's is deleted. The
  // other entries are zeroed, and rt_apply generates a new id when it finds zero.
  int ctx = current_context_index() & 15;
  if (rt_fbo[ctx])
    glDeleteFramebuffers(1, &rt_fbo[ctx]);
  for (GLuint &f : rt_fbo)
    f = 0;
}

void rt_reset_state() { rt = RtState{}; }
bool rt_grow_shared_depth_buffer(int, int) { return false; }
// Reading also clears the record, so a second call returns 0 until rt_apply binds a framebuffer
// again.
GLuint rt_take_current_framebuffer_record() { return current_fbo_record[current_context_index() & 15].exchange(0); }

// Queries GL itself and not a driver-side copy. Call it before rs_set_for_copy, which overwrites
// all of these states.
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
  // glPolygonOffset takes the factor first and the units second, hence slope before bias.
  glPolygonOffset(s.slopeBias, s.depthBias);
}

namespace
{
// Texture coordinates arrive in the -1..1 range of positions: (-1, 1) becomes (0.0001, 0.0001) and
// (1, -1) becomes (1.0001, 1.0001). Only the sign of the output y differs from plain_vs.
const char *const flip_vs = "in vec2 attr_POS;\nin vec2 attr_TC0;\nout vec2 tc;\nvoid main(void) {\n  gl_Position = "
                            "vec4(attr_POS.x, -attr_POS.y, 1.0, 1.0);\n  tc = attr_TC0*vec2(0.5, -0.5) + vec2(0.5001, 0.5001);\n}\n";
const char *const plain_vs = "in vec2 attr_POS;\nin vec2 attr_TC0;\nout vec2 tc;\nvoid main(void) {\n  gl_Position = "
                             "vec4(attr_POS.x, attr_POS.y, 1.0, 1.0);\n  tc = attr_TC0*vec2(0.5, -0.5) + vec2(0.5001, 0.5001);\n}\n";
const char *const blit_ps = "uniform sampler2D tex_PS0;\nin vec2 tc;\nout vec4 xlat_oCol0;\nvoid main(void) {\n  xlat_oCol0 = "
                            "texture(tex_PS0, tc);\n}\n";

GLuint programs[2] = {0, 0}; // plain, flipping
// Remembers a failed build, so that later copies do not compile and log again; blit_release clears
// it.
bool programs_failed = false;
GLuint blit_vbo = 0;
// Vertex arrays are not shared between contexts, unlike programs and buffers, so there is one per
// slot.
GLuint blit_vao[16];

GLuint compile(GLenum kind, const char *text)
{
  // The version line must come first in the source, so it is passed as a separate string ahead of
  // the shared shader text.
  const char *parts[2] = {"#version 330 core\n", text};
  GLuint sh = glCreateShader(kind);
  glShaderSource(sh, 2, parts, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok)
  {
    char info[1024] = {};
    glGetShaderInfoLog(sh, sizeof(info) - 1, nullptr, info);
    DRV_ERROR("blit shader: %s", info);
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}

bool make_programs()
{
  if (programs[0] && programs[1])
    return true;
  if (programs_failed)
    return false;
  GLuint vs[2] = {compile(GL_VERTEX_SHADER, plain_vs), compile(GL_VERTEX_SHADER, flip_vs)};
  GLuint ps = compile(GL_FRAGMENT_SHADER, blit_ps);
  bool ok = vs[0] && vs[1] && ps;
  for (int i = 0; i < 2 && ok; i++)
  {
    GLuint p = glCreateProgram();
    glAttachShader(p, vs[i]);
    glAttachShader(p, ps);
    // Locations take effect at link time, so they are bound before it. They have to agree with
    // attributes 0 and 1 in blit_draw.
    glBindAttribLocation(p, 0, "attr_POS");
    glBindAttribLocation(p, 1, "attr_TC0");
    glBindFragDataLocation(p, 0, "xlat_oCol0");
    glLinkProgram(p);
    GLint linked = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &linked);
    if (!linked)
    {
      DRV_ERROR("blit program does not link");
      glDeleteProgram(p);
      ok = false;
      break;
    }
    // glUniform1i writes to the current program, so the new one is made current for a moment and
    // the caller's is put back.
    GLint prev = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &prev);
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "tex_PS0"), 0);
    glUseProgram(GLuint(prev));
    programs[i] = p;
  }
  // The linked programs keep their attached shaders alive, so the shader names can be released on
  // success and failure alike.
  for (GLuint s : vs)
    if (s)
      glDeleteShader(s);
  if (ps)
    glDeleteShader(ps);
  programs_failed = !ok;
  return ok;
}
} // namespace

// Draws into whatever framebuffer and viewport are current. A vertex is four floats, x y u v, 16
// bytes. The vertex array and buffer bindings are restored, but the program is left at 0 and the
// texture stays on unit 0.
bool blit_draw(bool flip, GLuint tex, const float *xyuv, int vertex_count, GLenum prim)
{
  if (!make_programs())
    return false;
  int ctx = current_context_index() & 15;
  GLint prev_vao = 0, prev_buf = 0, prev_prog = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &prev_vao);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &prev_buf);
  glGetIntegerv(GL_CURRENT_PROGRAM, &prev_prog);
  if (!blit_vbo)
    glGenBuffers(1, &blit_vbo);
  // glVertexAttribPointer records the buffer bound at that moment, so blit_vbo has to exist and be
  // bound before the layout is set.
  if (!blit_vao[ctx])
  {
    glGenVertexArrays(1, &blit_vao[ctx]);
    glBindVertexArray(blit_vao[ctx]);
    glBindBuffer(GL_ARRAY_BUFFER, blit_vbo);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, (const void *)0);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, (const void *)8);
  }
  glBindVertexArray(blit_vao[ctx]);
  // The array buffer binding is not part of the vertex array, so it must be set again for the
  // upload.
  glBindBuffer(GL_ARRAY_BUFFER, blit_vbo);
  glBufferData(GL_ARRAY_BUFFER, vertex_count * 16, xyuv, GL_STREAM_DRAW);
  glUseProgram(programs[flip ? 1 : 0]);
  bind_texture_on_unit(0, GL_TEXTURE_2D, tex);
  glDrawArrays(prim, 0, vertex_count);
  glUseProgram(0);
  glBindVertexArray(GLuint(prev_vao));
  glBindBuffer(GL_ARRAY_BUFFER, GLuint(prev_buf));
  (void)prev_prog; // no program stays current after a copy
  return true;
}

void blit_release()
{
  for (int i = 0; i < 2; i++)
    if (programs[i])
      glDeleteProgram(programs[i]);
  programs[0] = programs[1] = 0;
  // Allows a new attempt at building the programs after a device reset or restart.
  programs_failed = false;
  if (blit_vbo)
    glDeleteBuffers(1, &blit_vbo);
  blit_vbo = 0;
  int ctx = current_context_index() & 15;
  if (blit_vao[ctx])
    glDeleteVertexArrays(1, &blit_vao[ctx]);
  for (GLuint &v : blit_vao)
    v = 0;
}

void genmip_reserve(int size) { d3d_genmip_reserve(size); }
void init_tex_stubs() { ::initTexStubs(); }
// Without the leading :: the name would resolve to this function itself and recurse without end.
void term_tex_stubs() { ::term_tex_stubs(); }
} // namespace drv3d_gl3
