// Draw benchmark: frames of small draws through the driver beside the same draws issued as
// bare GL calls in the same program and context (offscreen Mesa llvmpipe).
//   constants: one program, each draw changes a vertex and a pixel constant (d3d::set_const,
//              d3d::draw) against glProgramUniform4fv twice and glDrawArrays;
//   identical: draws with nothing changed (d3d::draw) against glDrawArrays alone.
// Each frame ends with glFinish on both sides. Sizes: 1,000 and 10,000 draws a frame; the two
// sides alternate, 25 frames each, after 5 warm-up frames; medians with min and max.
// Goals: at least 0.8 of the bare rate; the identical draws send no GL state call at all
// (every call but the draw and the error check is counted through the GL recorder).
#include <3d/vx_drv3d.h>
#include <3d/vx_drvShaders.h>
#include <3d/vx_glApi.h>
#include <3d/vx_glRecorder.h>
#include <3d/vx_sbuffer.h>
#include "internal/glCore.h"
#include <benchCompare.h>
#include <vxTestVideo.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vxBareGlProgram.h>

namespace
{

const char *const vs_text = "in vec3 attr_POS;\nuniform vec4 ofs_VF4;\n"
                            "void main(void) { gl_Position = vec4(attr_POS.xy + ofs_VF4.xy, attr_POS.z, 1.0); }\n";
const char *const ps_text = "uniform vec4 color_PF2;\nlayout(location = 0) out vec4 oCol;\n"
                            "void main(void) { oCol = color_PF2; }\n";

struct Scene
{
  // Ours.
  int prog = -1, vdecl = -1;
  Sbuffer *vb = nullptr;
  // Bare GL: the same texts, prefixed the same way, in programs of their own.
  GLuint vsProg = 0, psProg = 0, pipeline = 0, vao = 0, buf = 0;
  GLint ofsLoc = -1, colorLoc = -1;
};
Scene scene;

// A triangle of about two pixels near the centre.
const float tri[3][3] = {{0.f, 0.f, 0.f}, {0.04f, 0.f, 0.f}, {0.f, 0.04f, 0.f}};

bool setup()
{
  if (!vxtest::start_test_video("video{resolution:t=\"256x256\"}", "draw bench"))
  {
    fprintf(stderr, "video: %s\n", d3d::get_last_error());
    return false;
  }

  static const uint64_t decl[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_END};
  scene.vdecl = d3d::create_vdecl(decl);
  int vs = create_vertex_shader_from_source(vs_text), ps = create_pixel_shader_from_source(ps_text);
  scene.prog = d3d::create_program(vs, ps, scene.vdecl);
  scene.vb = d3d::create_vb(sizeof(tri), 0, "bench");
  if (scene.prog < 0 || !scene.vb)
  {
    fprintf(stderr, "driver objects: %s\n", d3d::get_last_error());
    return false;
  }
  scene.vb->updateData(0, sizeof(tri), tri, 0);

  scene.vsProg = vxtest::bare_program(GL_VERTEX_SHADER, vs_text);
  scene.psProg = vxtest::bare_program(GL_FRAGMENT_SHADER, ps_text);
  scene.ofsLoc = glGetUniformLocation(scene.vsProg, "ofs_VF4");
  scene.colorLoc = glGetUniformLocation(scene.psProg, "color_PF2");
  glGenProgramPipelines(1, &scene.pipeline);
  glUseProgramStages(scene.pipeline, GL_VERTEX_SHADER_BIT, scene.vsProg);
  glUseProgramStages(scene.pipeline, GL_FRAGMENT_SHADER_BIT, scene.psProg);
  glGenVertexArrays(1, &scene.vao);
  glGenBuffers(1, &scene.buf);
  glBindVertexArray(scene.vao);
  glBindBuffer(GL_ARRAY_BUFFER, scene.buf);
  glBufferData(GL_ARRAY_BUFFER, sizeof(tri), tri, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
  glBindVertexArray(0);
  return glGetError() == GL_NO_ERROR;
}

void ours_begin()
{
  d3d::set_program(-1);
  d3d::set_program(scene.prog);
  d3d::set_vertex_stream(0, scene.vb, 0, 12);
  // The bare side bound its own pipeline and VAO behind the driver's back.
  drv3d_gl::forget_context_bindings();
}

double ours_constants(int draws)
{
  ours_begin();
  return bench::time_ms([&] {
    for (int i = 0; i < draws; i++)
    {
      float ofs[4] = {float(i % 97) * 0.01f - 0.5f, float(i % 89) * 0.01f - 0.5f, 0, 0};
      float col[4] = {float(i & 255) / 255.f, 0.5f, 0.25f, 1.f};
      d3d::set_const(STAGE_VS, 4, ofs, 1);
      d3d::set_const(STAGE_PS, 2, col, 1);
      d3d::draw(PRIM_TRILIST, 0, 1);
    }
    glFinish();
  });
}

double ours_identical(int draws)
{
  ours_begin();
  d3d::draw(PRIM_TRILIST, 0, 1); // the state is set once, outside the timing
  return bench::time_ms([&] {
    for (int i = 0; i < draws; i++)
      d3d::draw(PRIM_TRILIST, 0, 1);
    glFinish();
  });
}

void bare_begin()
{
  glBindProgramPipeline(scene.pipeline);
  glBindVertexArray(scene.vao);
}

double bare_constants(int draws)
{
  bare_begin();
  return bench::time_ms([&] {
    for (int i = 0; i < draws; i++)
    {
      float ofs[4] = {float(i % 97) * 0.01f - 0.5f, float(i % 89) * 0.01f - 0.5f, 0, 0};
      float col[4] = {float(i & 255) / 255.f, 0.5f, 0.25f, 1.f};
      glProgramUniform4fv(scene.vsProg, scene.ofsLoc, 1, ofs);
      glProgramUniform4fv(scene.psProg, scene.colorLoc, 1, col);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glFinish();
  });
}

double bare_identical(int draws)
{
  bare_begin();
  glDrawArrays(GL_TRIANGLES, 0, 3);
  return bench::time_ms([&] {
    for (int i = 0; i < draws; i++)
      glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();
  });
}

// GL calls of the driver's identical draws other than the draw and the error check.
size_t redundant_calls(int draws, std::string &names)
{
  ours_begin();
  d3d::draw(PRIM_TRILIST, 0, 1);
  vxgl::GlRecorder rec;
  for (int i = 0; i < draws; i++)
    d3d::draw(PRIM_TRILIST, 0, 1);
  size_t n = 0;
  for (const std::string &c : rec.names())
    if (c != "glDrawArrays" && c != "glGetError")
    {
      if (!n)
        names = c;
      n++;
    }
  return n;
}

// The same for the constant draws: what each draw sends besides the draw itself.
double calls_per_constant_draw(int draws)
{
  ours_begin();
  d3d::draw(PRIM_TRILIST, 0, 1);
  vxgl::GlRecorder rec;
  for (int i = 0; i < draws; i++)
  {
    float ofs[4] = {float(i % 97) * 0.01f - 0.5f, float(i % 89) * 0.01f - 0.5f, 0, 0};
    float col[4] = {float(i & 255) / 255.f, 0.5f, 0.25f, 1.f};
    d3d::set_const(STAGE_VS, 4, ofs, 1);
    d3d::set_const(STAGE_PS, 2, col, 1);
    d3d::draw(PRIM_TRILIST, 0, 1);
  }
  size_t n = 0;
  for (const std::string &c : rec.names())
    n += c != "glDrawArrays" && c != "glGetError";
  return double(n) / draws;
}
} // namespace

int main()
{
  if (!setup())
    return 1;
  bench::Goals goals;
  printf("draw benchmark: driver draws beside bare GL draws, offscreen %s\n", (const char *)glGetString(GL_RENDERER));
  for (int draws : bench::sizes({1000, 10000}))
  {
    char what[128];
    bench::Pair c = bench::compare_self_timed(
      25, bench::Order::ALTERNATE, [&] { return ours_constants(draws); }, [&] { return bare_constants(draws); }, 5);
    snprintf(what, sizeof(what), "%d draws a frame, constants changed per draw", draws);
    goals.ratio(what, "driver", "bare GL", c, 0.8);
    bench::Goals::spread("driver", "bare GL", c);
    bench::Pair s = bench::compare_self_timed(
      25, bench::Order::ALTERNATE, [&] { return ours_identical(draws); }, [&] { return bare_identical(draws); }, 5);
    snprintf(what, sizeof(what), "%d draws a frame, nothing changed between draws", draws);
    goals.ratio(what, "driver", "bare GL", s, 0.8);
    bench::Goals::spread("driver", "bare GL", s);
  }
  std::string first;
  size_t redundant = redundant_calls(10000, first);
  printf("GL state calls of 10000 identical draws (besides the draws and error checks): %zu%s%s  (goal 0: %s)\n", redundant,
    redundant ? ", first " : "", first.c_str(), redundant ? "MISSED" : "met");
  (redundant ? goals.missed : goals.met)++;
  printf("GL calls per draw with changed constants, besides the draw: %.2f (the two uniform uploads)\n",
    calls_per_constant_draw(10000));
  goals.summary();
  d3d::unlock_main_context();
  d3d::release_driver();
  return 0;
}
