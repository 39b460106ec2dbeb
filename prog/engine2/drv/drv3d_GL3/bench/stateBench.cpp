// State-layer benchmark: frames of draws that switch among 20 render states and 4 render
// targets (two sizes), each draw one point on offscreen llvmpipe. The cached path is the
// driver's own (the per-draw steps send only what changed); the reference, in the same
// program, sends every render state, the framebuffer with its attachments and the viewport on
// every draw. Reported per frame size: GL calls per draw besides the draw itself (counted in a
// separate frame through a counting GL table) and the frame time, with the speed ratio.
// Goals: the cached path makes fewer calls and is faster (ratio >= 1).
#include "internal/stateLayer.h"

#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_glApi.h>
#include <3d/vx_renderState.h>
#include <3d/vx_renderTarget.h>
#include <benchCompare.h>
#include <vxTestVideo.h>

#include "internal/glTex.h"

#include <stdio.h>
#include <string.h>
#include <vector>

namespace
{
// ---- a GL table that counts every call before forwarding it ----
vxgl::GlFunctionTable real_table;
uint64_t call_counts[vxgl::GL_FUNCTION_COUNT];

#define VXGL_FN(ret, name, params, args) \
  ret APIENTRY counting_##name params    \
  {                                      \
    call_counts[vxgl::ID_##name]++;      \
    return real_table.name args;         \
  }
#include <3d/vx_glFunctionList.h>
#undef VXGL_FN

vxgl::GlFunctionTable counting_table()
{
  vxgl::GlFunctionTable t;
#define VXGL_FN(ret, name, params, args) t.name = counting_##name;
#include <3d/vx_glFunctionList.h>
#undef VXGL_FN
  return t;
}

uint64_t calls_besides_draws()
{
  uint64_t n = 0;
  for (int i = 0; i < vxgl::GL_FUNCTION_COUNT; i++)
    if (i != vxgl::ID_glDrawArrays)
      n += call_counts[i];
  return n;
}

// ---- the scene ----
GLuint program = 0, vao = 0;
BaseTexture *targets[4];
RenderStateId states[20];

struct Draw
{
  uint8_t state, target;
};

GLuint compile(GLenum kind, const char *text)
{
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  return s;
}

bool setup()
{
  if (!vxtest::start_test_video("video{resolution:t=\"256x256\"; vsync:b=no}", "state bench"))
    return false;
  GLuint vs = compile(GL_VERTEX_SHADER, "#version 330 core\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.5, 1.0); }\n");
  GLuint fs =
    compile(GL_FRAGMENT_SHADER, "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0, 0.5, 0.25, 1.0); }\n");
  program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glGenVertexArrays(1, &vao);
  glUseProgram(program);
  glBindVertexArray(vao);
  for (int i = 0; i < 4; i++)
  {
    int size = i < 2 ? 128 : 64;
    targets[i] = d3d::create_tex(nullptr, size, size, TEXCF_RTARGET, 1, "bench target");
    if (!targets[i])
      return false;
  }
  // 20 states: opaque and blended, depth functions, stencil, culling, depth bias.
  for (int i = 0; i < 20; i++)
  {
    RenderStateDesc d;
    d.word0 = RenderStateDesc::W0_DEPTH_TEST | (i % 3 ? RenderStateDesc::W0_DEPTH_WRITE : 0u) | uint32_t(2 + i % 6) << 2;
    d.word1 = uint32_t(BLENDOP_ADD) | uint32_t(BLENDOP_ADD) << 3 | uint32_t(1 + i % 3) << 6 | RenderStateDesc::W1_DEPTH_CLIP;
    if (i % 4 == 1)
    {
      d.word1 |= RenderStateDesc::W1_BLEND;
      d.word0 |= uint32_t(BLEND_SRCALPHA) << 14 | uint32_t(i % 8 == 1 ? BLEND_INVSRCALPHA : BLEND_ONE) << 18;
    }
    if (i % 5 == 2)
    {
      d.stencil = uint16_t(CMPF_EQUAL | (STNCLOP_KEEP - 1) << 4 | (STNCLOP_KEEP - 1) << 8 | (STNCLOP_REPLACE - 1) << 12);
      d.word0 |= uint32_t(i) << 6;
    }
    if (i % 7 == 3)
      d.depthBias = 0.0001f * float(i), d.slopeDepthBias = 1.f;
    if (i % 6 == 5)
      d.colorWriteMask = 0x7;
    states[i] = d3d::create_render_state(d);
  }
  return true;
}

std::vector<Draw> make_frame(int draws)
{
  std::vector<Draw> f;
  f.resize(size_t(draws));
  uint32_t seed = 12345;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 16; };
  int state = 0, target = 0;
  for (int i = 0; i < draws; i++)
  {
    if (i % 50 == 0)
      target = int(next() % 4); // a pass per target of 50 draws
    if (next() % 2)
      state = int(next() % 20); // half the draws change the state
    f[size_t(i)] = Draw{uint8_t(state), uint8_t(target)};
  }
  return f;
}

// ---- the reference: every state, the framebuffer and the viewport on every draw ----
GLuint ref_fbo = 0;

void send_everything()
{
  using namespace drv3d_gl;
  const GlStateRecord &R = requested_state;
  const RenderTargetState &rt = requested_render_targets();
  auto cap = [](GLenum c, bool on) { on ? glEnable(c) : glDisable(c); };
  cap(GL_SCISSOR_TEST, R.switches & SW_SCISSOR);
  glDepthMask((R.switches & SW_DEPTH_WRITE) ? GL_TRUE : GL_FALSE);
  cap(GL_DEPTH_TEST, R.switches & SW_DEPTH_TEST);
  uint32_t m = R.colorWriteMask;
  glColorMask(m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
  cap(GL_DEPTH_CLAMP, R.switches & SW_DEPTH_CLAMP);
  cap(GL_STENCIL_TEST, R.switches & SW_STENCIL);
  glStencilFunc(gl_compare_func(int(R.stencilFunc)), GLint(R.stencilRef), R.stencilMask);
  glStencilMask(R.stencilMask);
  glStencilOp(gl_stencil_op(int(R.stencilFail)) ? gl_stencil_op(int(R.stencilFail)) : GL_KEEP,
    gl_stencil_op(int(R.stencilZFail)) ? gl_stencil_op(int(R.stencilZFail)) : GL_KEEP,
    gl_stencil_op(int(R.stencilPass)) ? gl_stencil_op(int(R.stencilPass)) : GL_KEEP);
  cap(GL_BLEND, R.switches & SW_BLEND);
  glBlendFuncSeparate(R.blendSrc, R.blendDst, R.blendSrcA, R.blendDstA);
  glBlendEquationSeparate(R.blendOp, R.blendOpA);
  glDepthFunc(gl_compare_func(R.depthFunc));
  bool f = true; // always a texture target here
  bool s = f != ((R.switches & SW_CULL_FLIP) != 0);
  uint32_t c = R.cullMode == 1 ? 1u : s ? 5u - R.cullMode : R.cullMode;
  cap(GL_CULL_FACE, c != 1);
  glFrontFace(c == 2 ? GL_CCW : GL_CW);
  cap(GL_POLYGON_OFFSET_FILL, R.depthBias != 0.f || R.slopeBias != 0.f);
  glPolygonOffset(R.slopeBias, R.depthBias / 5e-8f);
  // The target.
  drv3d_gl3::BaseTex *t = drv3d_gl3::get_tex_gl(rt.slots[0].tex);
  glBindFramebuffer(GL_FRAMEBUFFER, ref_fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->glName, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, drv3d_gl::zbuffer_info().name);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, drv3d_gl::zbuffer_info().name);
  GLenum buf = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &buf);
  glViewport(0, 0, t->width, t->height);
  glDepthRange(0.0, 1.0);
}

double run_frame(const std::vector<Draw> &frame, bool cached)
{
  return bench::time_ms([&] {
    int target = -1;
    for (const Draw &d : frame)
    {
      if (d.target != target)
      {
        d3d::set_render_target(0, targets[d.target], 0, true);
        target = d.target;
      }
      d3d::set_render_state(states[d.state]);
      if (cached)
        drv3d_gl::apply_render_state(), drv3d_gl::flush_render_targets();
      else
        send_everything();
      glDrawArrays(GL_POINTS, 0, 1);
    }
    glFinish();
  });
}

// Puts GL back in step with the cache after the reference side changed it behind the cache.
void resync()
{
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  drv3d_gl::exchange_bound_fbo(0);
  drv3d_gl::reset_gl_state_cache();
  drv3d_gl::force_render_target_rebind();
  d3d::set_default_render_target();
  drv3d_gl::apply_render_state();
  drv3d_gl::flush_render_targets();
}

// An independent bound on what a draw must send: per draw, the GL calls that the values that
// changed since the previous draw need (one per switch turned, one per function whose
// arguments differ, and for a new target its framebuffer binding, attachments, draw buffers,
// status check and viewport).
double changed_state_calls_per_draw(const std::vector<Draw> &frame)
{
  using namespace drv3d_gl;
  resync();
  uint64_t calls = 0;
  GlStateRecord prev = applied_state(0);
  int prev_target = -1;
  bool first = true;
  for (const Draw &d : frame)
  {
    if (d.target != prev_target)
      d3d::set_render_target(0, targets[d.target], 0, true);
    d3d::set_render_state(states[d.state]);
    const GlStateRecord &R = requested_state;
    uint32_t turned = (R.switches ^ prev.switches) & (SW_SCISSOR | SW_DEPTH_WRITE | SW_DEPTH_TEST | SW_DEPTH_CLAMP);
    for (uint32_t b = turned; b; b &= b - 1)
      calls++;
    if (R.colorWriteMask != prev.colorWriteMask)
      calls += (R.colorWriteMask == 0 || R.colorWriteMask == 0xFFFFFFFFu) ? 1 : 8;
    bool stencil = R.switches & SW_STENCIL, was_stencil = prev.switches & SW_STENCIL;
    calls += stencil != was_stencil;
    if (stencil)
    {
      calls += R.stencilFunc != prev.stencilFunc || R.stencilRef != prev.stencilRef || R.stencilMask != prev.stencilMask;
      calls += R.stencilMask != prev.stencilMask;
      calls += R.stencilFail != prev.stencilFail || R.stencilZFail != prev.stencilZFail || R.stencilPass != prev.stencilPass;
    }
    bool blend = R.switches & SW_BLEND, was_blend = prev.switches & SW_BLEND;
    calls += blend != was_blend;
    if (blend)
    {
      calls += R.blendSrc != prev.blendSrc || R.blendDst != prev.blendDst || R.blendSrcA != prev.blendSrcA ||
               R.blendDstA != prev.blendDstA;
      calls += R.blendOp != prev.blendOp || R.blendOpA != prev.blendOpA;
    }
    calls += R.depthFunc != prev.depthFunc;
    if (R.cullMode != prev.cullMode || ((R.switches ^ prev.switches) & SW_CULL_FLIP))
      calls += 2;
    if (!(R.depthBias == prev.depthBias && R.slopeBias == prev.slopeBias))
      calls += (R.depthBias == 0.f && R.slopeBias == 0.f) ? 1 : 2;
    if (d.target != prev_target)
      calls += first ? 8 : 6; // bind, attach, draw buffers, status, viewport, depth range (+ depth once)
    // Values that stay in the record as sent: a state that is off keeps its old arguments.
    GlStateRecord next = R;
    if (!stencil)
    {
      next.stencilFunc = prev.stencilFunc, next.stencilRef = prev.stencilRef, next.stencilMask = prev.stencilMask;
      next.stencilFail = prev.stencilFail, next.stencilZFail = prev.stencilZFail, next.stencilPass = prev.stencilPass;
    }
    if (!blend)
    {
      next.blendSrc = prev.blendSrc, next.blendDst = prev.blendDst, next.blendSrcA = prev.blendSrcA;
      next.blendDstA = prev.blendDstA, next.blendOp = prev.blendOp, next.blendOpA = prev.blendOpA;
    }
    prev = next;
    prev_target = d.target;
    first = false;
  }
  return double(calls) / double(frame.size());
}

double counted_calls_per_draw(const std::vector<Draw> &frame, bool cached)
{
  resync();
  run_frame(frame, cached); // warm: the framebuffer records exist
  resync();
  memset(call_counts, 0, sizeof(call_counts));
  vxgl::GlFunctionTable prev = vxgl::set_gl_function_table(counting_table());
  run_frame(frame, cached);
  vxgl::set_gl_function_table(prev);
  return double(calls_besides_draws() - 1) / double(frame.size()); // less the glFinish
}
} // namespace

int main()
{
  if (!setup())
  {
    printf("state bench: video start failed: %s\n", d3d::get_last_error());
    return 1;
  }
  real_table = vxgl::loaded_gl_function_table();
  glGenFramebuffers(1, &ref_fbo);
  printf("State layer: frames of draws over 20 render states and 4 render targets (one point each, llvmpipe)\n");
  bench::Goals goals;
  for (int draws : bench::sizes({1000, 5000, 20000}))
  {
    std::vector<Draw> frame = make_frame(draws);
    double cached_calls = counted_calls_per_draw(frame, true);
    double ref_calls = counted_calls_per_draw(frame, false);
    double changed = changed_state_calls_per_draw(frame);
    printf("%d draws: GL calls per draw besides the draw: cached %.2f, every state %.2f, what changed needs %.2f\n", draws,
      cached_calls, ref_calls, changed);
    char what[96];
    snprintf(what, sizeof(what), "%d draws: GL calls per draw, cached, at most what changed needs", draws);
    goals.atMost(what, cached_calls, "", changed);
    int rounds = draws >= 20000 ? 7 : 15;
    bench::Pair p = bench::compare_self_timed(
      rounds, bench::Order::ALTERNATE,
      [&] {
        resync();
        return run_frame(frame, true);
      },
      [&] {
        resync();
        return run_frame(frame, false);
      },
      2);
    snprintf(what, sizeof(what), "%d draws: frame time", draws);
    goals.ratio(what, "cached", "every state", p, 1.0);
    bench::Goals::spread("cached", "every state", p);
  }
  goals.summary();
  resync();
  glDeleteFramebuffers(1, &ref_fbo);
  for (BaseTexture *t : targets)
    t->destroy();
  d3d::unlock_main_context();
  d3d::release_driver();
  return 0;
}
