// Rectangle copies: a 2D texture drawn (and scaled) into another or into the back buffer, and
// back-buffer pixels copied into a texture.
#include "internal/glTex.h"
#include "internal/glTexLinks.h"

#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_drvShaders.h>
#include <3d/vx_sbuffer.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_miscApi.h>

#include "internal/driverState.h"
#include "internal/glCore.h"

#include <algorithm>

namespace drv3d_gl3
{
// The blit's shaders, declaration and programs, made by the driver on the first copy.
namespace
{
// Used when the target is a texture. Negating y puts the corner given as y = 1 into row 0, the row
// that v near 0 reads, so a texture-to-texture copy keeps its row order. Texture coordinates are
// mapped as in plain_vs: u = -1 gives 0.0001 and u = 1 gives 1.0001, while v runs the other way,
// so v = 1 gives 0.0001.
const char *const flip_vs =
  "in vec2 attr_POS;\nin vec2 attr_TC0;\nout vec2 tc;\nvoid main(void) {\n  gl_Position = "
  "vec4(attr_POS.x, -attr_POS.y, 1.0, 1.0);\n  tc = attr_TC0*vec2(0.5, -0.5) + vec2(0.5001, 0.5001);\n}\n";
const char *const plain_vs =
  "in vec2 attr_POS;\nin vec2 attr_TC0;\nout vec2 tc;\nvoid main(void) {\n  gl_Position = "
  "vec4(attr_POS.x, attr_POS.y, 1.0, 1.0);\n  tc = attr_TC0*vec2(0.5, -0.5) + vec2(0.5001, 0.5001);\n}\n";
const char *const blit_ps_text =
  "uniform sampler2D tex_PS0;\nin vec2 tc;\nout vec4 xlat_oCol0;\nvoid main(void) {\n  xlat_oCol0 = "
  "texture(tex_PS0, tc);\n}\n";

// The blit's declaration, shaders and programs (plain, flipping): -2 until the first copy.
int blit_vdecl = -2, blit_vs[2] = {-2, -2}, blit_ps = -2, blit_prog[2] = {-2, -2};

// Makes both programs on the first call and answers from blit_prog after that: -2 is not tried
// yet, -1 is failed, 0 or more is usable. A failure lasts until blit_release() puts -2 back.
bool make_programs()
{
  if (blit_prog[0] >= 0 && blit_prog[1] >= 0)
    return true;
  if (blit_prog[0] == -1)
    return false; // failed once: not tried again on every copy
  // Two floats of position and two of texture coordinates make 16 bytes a vertex, the stride
  // blit_draw() passes to draw_up().
  const uint64_t words[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT2), VSD_REG(VSDR_TEXC0, VSDT_FLOAT2), VSD_END};
  blit_vdecl = d3d::create_vdecl(words);
  blit_vs[0] = create_vertex_shader_from_source(plain_vs);
  blit_vs[1] = create_vertex_shader_from_source(flip_vs);
  blit_ps = create_pixel_shader_from_source(blit_ps_text);
  for (int i = 0; i < 2; i++)
    blit_prog[i] = d3d::create_program(blit_vs[i], blit_ps, blit_vdecl);
  if (blit_prog[0] < 0 || blit_prog[1] < 0)
  {
    DRV_ERROR("stretch_rect: the blit programs cannot be made: %s", d3d::get_last_error());
    // Both entries are marked even if one program was made, because the test for an earlier
    // failure looks at blit_prog[0] alone.
    blit_prog[0] = blit_prog[1] = -1;
    return false;
  }
  return true;
}
} // namespace

// The source texture, render states and targets must be set before this call, as draw_source()
// does. The blit program stays selected afterwards.
bool blit_draw(bool flip, const float *xyuv, int vertex_count, int prim)
{
  if (!make_programs())
    return false;
  d3d::set_program(blit_prog[flip ? 1 : 0]);
  // draw_up() takes primitives, not vertices: a strip of 4 vertices is 2 triangles, a list of 3
  // vertices is 1.
  int prims = prim == PRIM_TRISTRIP ? vertex_count - 2 : vertex_count / 3;
  return d3d::draw_up(prim, prims, xyuv, 16);
}

void blit_release()
{
  // The driver core frees its programs, shaders and declarations itself; a restart makes new ones.
  blit_vdecl = blit_ps = -2;
  blit_vs[0] = blit_vs[1] = blit_prog[0] = blit_prog[1] = -2;
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

namespace
{
// Positions and texture coordinates share the -1..1 space; the shaders map the latter.
const float full_screen_triangle[12] = {-1, 1, -1, 1, -1, -3, -1, -3, 3, 1, 3, 1};

// The drawing state that a copy changes. Once save() has run, each way out of stretch_rect() has
// to go through restore(). The program is not among the fields: restore() sets -1, so the caller
// must select its own program again before drawing.
struct SavedDrawing
{
  D3dResource *ps0;
  RtState rt;
  CopyRenderStates rs;
  int vx, vy, vw, vh;
  float vminz, vmaxz;

  void save()
  {
    ps0 = d3d::get_tex_slot(STAGE_PS, 0);
    rt_get_state(rt);
    rs_save(rs);
    d3d::get_viewport(vx, vy, vw, vh, vminz, vmaxz);
  }
  void restore()
  {
    rs_restore(rs);
    d3d::set_tex(STAGE_PS, 0, ps0);
    d3d::set_program(-1);
    rt_set_state(rt);
    rt_apply();
    // Set after the targets are applied, so that the saved rectangle and depth range are what the
    // next draw finds.
    d3d::set_viewport(vx, vy, vw, vh, vminz, vmaxz);
  }
};

bool is_2d(BaseTexture *t) { return t && t->restype() == RES3D_TEX; }

// A caller that is not the GPU owner is reported; the copy goes on.
void check_owner_thread() { drv3d_gl::check_render_thread(); }

bool draw_source(BaseTexture *from, const float *xyuv, int count, int prim)
{
  d3d::set_tex(STAGE_PS, 0, from);
  rs_set_for_copy();
  // The flip is asked for after rt_apply() has succeeded, since && runs left to right. If the
  // targets cannot be applied, nothing is drawn.
  return rt_apply() && blit_draw(rt_target_is_texture(), xyuv, count, prim);
}

// Copies pixels without scaling. The size comes from to_rect, cut to the texture, or else from the
// whole texture; the pixels land at texel 0,0.
bool copy_from_back_buffer(BaseTexture *to_tex, const RectInt *from_rect, const RectInt *to_rect)
{
  BaseTex *to = get_tex_gl(to_tex);
  int W = 0, H = 0;
  d3d::get_screen_size(W, H);
  int cw = to->width, ch = to->height;
  if (to_rect)
  {
    cw = std::min(to_rect->right - to_rect->left, int(to->width));
    ch = std::min(to_rect->bottom - to_rect->top, int(to->height));
  }
  if (cw <= 0 || ch <= 0)
    return false;
  // With no from_rect the area starts at the top left corner of the screen. bottom is counted
  // downwards from the top, like the rectangles.
  int left = 0, bottom = ch;
  if (from_rect && from_rect->right - from_rect->left == cw && from_rect->bottom - from_rect->top == ch)
  {
    left = from_rect->left;
    bottom = from_rect->top + ch;
  }
  else if (from_rect)
  {
    // The sizes differ and this copy cannot scale, so an area as large as the texture is centred
    // on from_rect. With from_rect 100..300 across and a texture 100 wide, left is 200 - 50 = 150.
    left = std::clamp((from_rect->left + from_rect->right) / 2 - to->width / 2, 0, W);
    bottom = std::clamp((from_rect->top + from_rect->bottom) / 2 + to->height / 2, 0, H);
  }
  // GL counts window rows from the bottom. With H = 1080 and bottom = 300 the copy starts at row
  // 780.
  int lower_row = std::max(0, H - bottom);

  bind_texture_for_edit(GL_TEXTURE_2D, to->glName);
  // glCopyTexSubImage2D writes into existing storage and does not create it, so this has to come
  // first.
  allocate_tex_space(to, false, to->name);
  GLint prev_read = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prev_read);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  GLint back = GL_BACK;
  glGetIntegerv(GL_DRAW_BUFFER, &back); // the window's own buffer (a pbuffer has no back buffer)
  glReadBuffer(GLenum(back));
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, left, lower_row, cw, ch);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prev_read));
  return TEX_CHECK_GL("stretch_rect");
}
} // namespace

namespace d3d
{
// A null from means the back buffer is read, a null to means it is drawn into. Both null is
// refused. The route from the back buffer returns before any state is saved, as it draws nothing.
bool stretch_rect(BaseTexture *from, BaseTexture *to, const RectInt *from_rect, const RectInt *to_rect)
{
  check_owner_thread();
  bool no_rects = !from_rect && !to_rect;
  if (!from && !to)
  {
    logdbg("n/a: from=%p to=%p from_rect=%p to_rect=%p", (const void *)from, (const void *)to, (const void *)from_rect,
      (const void *)to_rect);
    return false;
  }
  if (!from)
  {
    if (!is_2d(to))
    {
      logdbg("n/a");
      return false;
    }
    return copy_from_back_buffer(to, from_rect, to_rect);
  }

  SavedDrawing saved;
  saved.save();
  bool done = false;
  if (to && no_rects)
  {
    if (!is_2d(from) || !is_2d(to))
    {
      logdbg("wrong tex formats");
      saved.restore();
      return false;
    }
    done = rt_set_default() && rt_set_color_target(0, get_tex_gl(to), 0, 0);
    // One triangle reaching to -3 and 3 covers the whole -1..1 square, so no diagonal edge runs
    // through the picture.
    done = done && draw_source(from, full_screen_triangle, 3, PRIM_TRILIST);
  }
  else if (no_rects)
  {
    if (!is_2d(from))
    {
      logdbg("n/a");
      saved.restore();
      return false;
    }
    rt_set_default();
    rt_set_depth_target(nullptr);
    done = draw_source(from, full_screen_triangle, 3, PRIM_TRILIST);
  }
  else
  {
    if (!is_2d(from) || (to && !is_2d(to)))
    {
      logdbg("n/a");
      saved.restore();
      return false;
    }
    done = rt_set_default();
    if (to && done)
      done = rt_set_color_target(0, get_tex_gl(to), 0, 0);
    rt_set_depth_target(nullptr);
    float tw, th;
    if (to)
    {
      BaseTex *t = get_tex_gl(to);
      // A zero size becomes 1 because the rectangle is divided by it below.
      tw = float(t->width ? t->width : 1), th = float(t->height ? t->height : 1);
    }
    else
    {
      int w = 0, h = 0;
      d3d::get_screen_size(w, h);
      tw = float(w ? w : 1), th = float(h ? h : 1);
    }
    BaseTex *f = get_tex_gl(from);
    float sw = float(f->width), sh = float(f->height);
    float x0 = -1, x1 = 1, yt = 1, yb = -1, u0 = -1, u1 = 1, vt = 1, vb = -1;
    if (to_rect)
    {
      // Pixels become the -1..1 space: in a target 200 wide, 50..150 gives x0 = -0.5 and x1 = 0.5.
      // Rows count downwards, hence the 1 - for y.
      x0 = float(to_rect->left) / tw * 2 - 1, x1 = float(to_rect->right) / tw * 2 - 1;
      yt = 1 - float(to_rect->top) / th * 2, yb = 1 - float(to_rect->bottom) / th * 2;
    }
    if (from_rect)
    {
      // The same mapping by the source's size: left = 64 of 256 gives -0.5, which the shader turns
      // into 0.2501.
      u0 = float(from_rect->left) / sw * 2 - 1, u1 = float(from_rect->right) / sw * 2 - 1;
      vt = 1 - float(from_rect->top) / sh * 2, vb = 1 - float(from_rect->bottom) / sh * 2;
    }
    // Strip order: top left, top right, bottom left, bottom right.
    const float quad[16] = {x0, yt, u0, vt, x1, yt, u1, vt, x0, yb, u0, vb, x1, yb, u1, vb};
    done = done && draw_source(from, quad, 4, PRIM_TRISTRIP);
  }
  saved.restore();
  return done;
}

bool copy_from_current_render_target(BaseTexture *tex)
{
  check_owner_thread();
  RtState rt;
  rt_get_state(rt);
  // Without a colour texture in target 0 the source is null, which makes stretch_rect() read the
  // back buffer.
  bool done = stretch_rect(rt.color0 ? rt.color0->asTexture() : nullptr, tex, nullptr, nullptr);
  rt_set_state(rt);
  rt_apply();
  return done;
}
} // namespace d3d
