// GLSL shaders and programs on Mesa: the built-in program's triangle read back by
// capture_screen, shared reference-counted programs, compile errors, uniform reflection by the
// naming rule, the constant register files, blob forms, the #version rule, and every shader
// file of tests/data/glsl checked by glslangValidator beside the compile on Mesa.
#include <3d/vx_drvShaders.h>
#include <3d/vx_glRecorder.h>
#include <ioSys/vx_zlibIo.h>
#include <math/vx_color.h>

#include "coreTestUtil.h"
#include "internal/glCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <map>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using coretest::Driver;
using coretest::glsl;
using drvtest::LogLines;

namespace
{
struct V
{
  float x, y, z;
  uint32_t c;
};

const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

const uint64_t pos_only[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_END};

int find_uniform(const std::vector<drv3d_gl::UniformInfo> &u, int reg)
{
  for (size_t i = 0; i < u.size(); i++)
    if (u[i].reg == reg)
      return int(i);
  return -1;
}
} // namespace

// The built-in program draws a coloured triangle in the top-left quarter; the capture holds it
// where an independent test of each pixel centre against the triangle puts it, top row first.
TEST_F(Driver, BuiltinProgramTriangleReadBackByCapture)
{
  E3DCOLOR clear(32, 64, 96, 255), fill(200, 40, 10, 255);
  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER, clear, 1.f, 0));
  ASSERT_TRUE(d3d::set_const(STAGE_VS, 0, identity, 4));
  ASSERT_TRUE(d3d::set_program(get_default_program()));
  V tri[3] = {{-1, 1, 0, fill.u}, {0, 1, 0, fill.u}, {-1, 0, 0, fill.u}};
  ASSERT_TRUE(d3d::draw_up(PRIM_TRILIST, 1, tri, sizeof(V))) << d3d::get_last_error();

  int w = 0, h = 0, stride = 0, format = -1;
  const void *pix = d3d::capture_screen(w, h, stride, format);
  ASSERT_NE(pix, nullptr);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_EQ(stride, 64 * 4);
  EXPECT_EQ(format, 0);
  const uint32_t fill_rgba = 0xC8280AFFu, clear_rgba = 0x204060FFu;
  EXPECT_EQ(coretest::captured_pixel(pix, stride, 10, 8), fill_rgba);   // the triangle's centre
  EXPECT_EQ(coretest::captured_pixel(pix, stride, 10, 40), clear_rgba); // bottom left
  EXPECT_EQ(coretest::captured_pixel(pix, stride, 50, 8), clear_rgba);  // top right
  int inside = 0, wrong = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
    {
      double nx = (x + 0.5) / w * 2 - 1, ny = 1 - (y + 0.5) / h * 2;
      double d = (nx + 1) + (1 - ny) - 1; // < 0 inside the triangle's long edge
      if (fabs(d) < 0.02)
        continue; // on the edge: the rasteriser's tie rule decides
      bool in = d < 0 && nx >= -1 && ny <= 1;
      inside += in;
      wrong += coretest::captured_pixel(pix, stride, x, y) != (in ? fill_rgba : clear_rgba);
    }
  EXPECT_GT(inside, 200);
  EXPECT_EQ(wrong, 0);
  d3d::release_capture_buffer();
}

// Register changes between draws reach the uniforms of the next draw.
TEST_F(Driver, ConstantsChangeBetweenDraws)
{
  int vdecl = d3d::create_vdecl(pos_only);
  std::string vs_text = glsl("offset.vert"), ps_text = glsl("const_color.frag");
  int vs = create_vertex_shader_from_source(vs_text.c_str());
  int ps = create_pixel_shader_from_source(ps_text.c_str());
  ASSERT_GE(vs, 0);
  ASSERT_GE(ps, 0);
  int prog = d3d::create_program(vs, ps, vdecl);
  ASSERT_GE(prog, 0) << d3d::get_last_error();
  d3d::clear_view(d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER, E3DCOLOR(0, 0, 0, 255), 1.f, 0);
  d3d::set_program(prog);
  float quad[4][3] = {{-1, -1, 0}, {-1, 1, 0}, {-0.5f, -1, 0}, {-0.5f, 1, 0}}; // a quarter of the width
  struct Step
  {
    float ofs;
    float rgba[4];
  } steps[] = {{0.f, {1, 0, 0, 1}}, {0.5f, {0, 1, 0, 1}}, {1.0f, {0, 0, 1, 1}}, {1.5f, {1, 1, 0, 1}}};
  for (const Step &s : steps)
  {
    float ofs[4] = {s.ofs, 0, 0, 0};
    ASSERT_TRUE(d3d::set_const(STAGE_VS, 4, ofs, 1));
    ASSERT_TRUE(d3d::set_const(STAGE_PS, 2, s.rgba, 1));
    ASSERT_TRUE(d3d::draw_up(PRIM_TRISTRIP, 2, quad, 12)) << d3d::get_last_error();
  }
  int w, h, stride, fmt;
  const void *pix = d3d::capture_screen(w, h, stride, fmt);
  ASSERT_NE(pix, nullptr);
  const uint32_t expect[4] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFF00FFu};
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(coretest::captured_pixel(pix, stride, i * 16 + 8, 24), expect[i]) << "quarter " << i;
  d3d::delete_program(prog);
  d3d::delete_vertex_shader(vs);
  d3d::delete_pixel_shader(ps);
  d3d::delete_vdecl(vdecl);
}

// Two users of one (vertex shader, pixel shader, declaration) share one record, one pipeline
// and one GL program; the last release deletes the pipeline. A program made from blobs owns
// its shaders: its release deletes their GL programs.
TEST_F(Driver, ProgramsAreSharedAndReferenceCounted)
{
  int vdecl = get_default_vdecl();
  int vs = create_vertex_shader_from_source(drv3d_gl::builtin_shader_text(true));
  int ps = create_pixel_shader_from_source(drv3d_gl::builtin_shader_text(false));
  ASSERT_GE(vs, 0);
  ASSERT_GE(ps, 0);
  int a = d3d::create_program(vs, ps, vdecl);
  int b = d3d::create_program(vs, ps, vdecl);
  ASSERT_GE(a, 0);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, get_default_program()); // other shader ids
  GLuint vprog = drv3d_gl::vertex_variant_program(vs, vdecl), pprog = drv3d_gl::pixel_shader_program(ps);
  EXPECT_TRUE(glIsProgram(vprog));
  EXPECT_TRUE(glIsProgram(pprog));

  V tri[3] = {{-1, -1, 0, 0xFFFFFFFF}, {1, -1, 0, 0xFFFFFFFF}, {0, 1, 0, 0xFFFFFFFF}};
  d3d::set_const(STAGE_VS, 0, identity, 4);
  d3d::set_program(a);
  ASSERT_TRUE(d3d::draw_up(PRIM_TRILIST, 1, tri, sizeof(V))) << d3d::get_last_error();
  GLuint pipe = drv3d_gl::program_pipeline(a, 0);
  ASSERT_NE(pipe, 0u);
  EXPECT_TRUE(glIsProgramPipeline(pipe));

  d3d::delete_program(a); // one user left
  d3d::set_program(b);
  EXPECT_TRUE(d3d::draw_up(PRIM_TRILIST, 1, tri, sizeof(V))) << d3d::get_last_error();
  EXPECT_EQ(drv3d_gl::program_pipeline(b, 0), pipe);
  EXPECT_TRUE(glIsProgramPipeline(pipe));
  d3d::delete_program(b);
  EXPECT_FALSE(glIsProgramPipeline(pipe));
  EXPECT_EQ(drv3d_gl::program_pipeline(b, 0), 0u);
  EXPECT_TRUE(glIsProgram(vprog)); // the shaders are not the program's own
  d3d::set_program(b);
  LogLines log;
  EXPECT_FALSE(d3d::draw_up(PRIM_TRILIST, 1, tri, sizeof(V)));
  EXPECT_NE(strstr(d3d::get_last_error(), "draw: update_things() failed"), nullptr) << d3d::get_last_error();
  EXPECT_TRUE(log.has("invalid current prog -1"));
  d3d::delete_program(b); // already free: ignored
  d3d::delete_program(12345);

  // Made from blobs: the program owns both shaders.
  int vs_count = 0, ps_count = 0;
  get_shader_pool_counts(vs_count, ps_count);
  std::string vtext = drv3d_gl::builtin_shader_text(true), ptext = drv3d_gl::builtin_shader_text(false);
  std::vector<uint32_t> vblob((vtext.size() + 4) / 4 + 1, 0), pblob((ptext.size() + 4) / 4 + 1, 0);
  memcpy(vblob.data(), vtext.c_str(), vtext.size());
  memcpy(pblob.data(), ptext.c_str(), ptext.size());
  int owned = create_program_from_blobs(vblob.data(), pblob.data(), vdecl);
  ASSERT_GE(owned, 0);
  int vc2, pc2;
  get_shader_pool_counts(vc2, pc2);
  EXPECT_EQ(vc2, vs_count + 1);
  EXPECT_EQ(pc2, ps_count + 1);
  // Its GL programs: the stages of its pipeline.
  d3d::set_program(owned);
  EXPECT_TRUE(d3d::draw_up(PRIM_TRILIST, 1, tri, sizeof(V))) << d3d::get_last_error();
  GLuint owned_pipe = drv3d_gl::program_pipeline(owned, 0);
  GLint attached_vs = 0, attached_ps = 0;
  glGetProgramPipelineiv(owned_pipe, GL_VERTEX_SHADER, &attached_vs);
  glGetProgramPipelineiv(owned_pipe, GL_FRAGMENT_SHADER, &attached_ps);
  ASSERT_NE(attached_vs, 0);
  ASSERT_NE(attached_ps, 0);
  EXPECT_TRUE(glIsProgram(GLuint(attached_vs)));
  EXPECT_TRUE(glIsProgram(GLuint(attached_ps)));
  d3d::delete_program(owned);
  get_shader_pool_counts(vc2, pc2);
  EXPECT_EQ(vc2, vs_count);
  EXPECT_EQ(pc2, ps_count);
  EXPECT_FALSE(glIsProgram(GLuint(attached_vs))); // the last release deleted the GL programs
  EXPECT_FALSE(glIsProgram(GLuint(attached_ps)));
  EXPECT_FALSE(glIsProgramPipeline(owned_pipe));

  // Deleting a shader releases the programs that use it.
  int c = d3d::create_program(vs, ps, vdecl);
  ASSERT_GE(c, 0);
  d3d::delete_pixel_shader(ps);
  EXPECT_FALSE(glIsProgram(pprog));
  d3d::set_program(c);
  EXPECT_FALSE(d3d::draw_up(PRIM_TRILIST, 1, tri, sizeof(V)));
  d3d::delete_vertex_shader(vs);
  EXPECT_FALSE(glIsProgram(vprog));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Driver, ProgramRequestsWithoutShaderOrDeclarationFail)
{
  int vs = create_vertex_shader_from_source(drv3d_gl::builtin_shader_text(true));
  struct Case
  {
    int vs, ps, vdecl;
    const char *message;
  } cases[] = {{-1, 0, get_default_vdecl(), "vpr=-1 fsh=0 vdecl="}, {vs, 0, -1, "fsh=0 vdecl=-1"}};
  for (const Case &c : cases)
  {
    EXPECT_EQ(d3d::create_program(c.vs, c.ps, c.vdecl), -1);
    EXPECT_NE(strstr(d3d::get_last_error(), c.message), nullptr) << d3d::get_last_error();
  }
  EXPECT_EQ(d3d::create_program_cs(nullptr), -1);
  d3d::delete_vertex_shader(vs);
}

// A compile error gives the source, the prefix and the driver's log, and no shader or program.
TEST_F(Driver, CompileErrorsAreLoggedWithTheDriversLog)
{
  struct Case
  {
    const char *file;
    bool vertex;
  } cases[] = {{"bad_syntax.frag", false}, {"bad_type.vert", true}};
  for (const Case &c : cases)
  {
    std::string text = glsl(c.file);
    int vs_before, ps_before;
    get_shader_pool_counts(vs_before, ps_before);
    LogLines log;
    std::vector<uint32_t> blob((text.size() + 4) / 4 + 1, 0);
    memcpy(blob.data(), text.c_str(), text.size());
    std::string good_vs = drv3d_gl::builtin_shader_text(true), good_ps = drv3d_gl::builtin_shader_text(false);
    std::vector<uint32_t> other((std::max(good_vs.size(), good_ps.size()) + 4) / 4 + 1, 0);
    memcpy(other.data(), c.vertex ? good_ps.c_str() : good_vs.c_str(), c.vertex ? good_ps.size() : good_vs.size());
    int prog = c.vertex ? create_program_from_blobs(blob.data(), other.data(), get_default_vdecl())
                        : create_program_from_blobs(other.data(), blob.data(), get_default_vdecl());
    EXPECT_EQ(prog, -1) << c.file;
    EXPECT_TRUE(log.has("shader (prefix): #version 330\n#extension GL_ARB_separate_shader_objects : require\n")) << c.file;
    EXPECT_TRUE(log.has("shader (" + std::to_string(text.size()) + " bytes):\n" + text)) << c.file;
    bool driver_log = false;
    for (const std::string &l : log.all())
      if (l.rfind("error <", 0) == 0 && l.find("error") != std::string::npos && l.size() > 10)
        driver_log = true;
    EXPECT_TRUE(driver_log) << c.file;
    int vs_after, ps_after;
    get_shader_pool_counts(vs_after, ps_after);
    EXPECT_EQ(vs_after, vs_before) << c.file;
    EXPECT_EQ(ps_after, ps_before) << c.file;
    EXPECT_EQ(c.vertex ? d3d::create_vertex_shader(blob.data()) : d3d::create_pixel_shader(blob.data()), -1);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Uniforms by the naming rule: samplers get units in the order GL reports them (pixel shaders
// from 0 up, vertex shaders from 15 down), registers come from the names, refused names and
// types are counted and logged with the source, and the shader still works.
TEST_F(Driver, UniformReflectionByTheNamingRule)
{
  LogLines log;
  std::string ps_text = glsl("reflect.frag");
  int ps = create_pixel_shader_from_source(ps_text.c_str());
  ASSERT_GE(ps, 0);
  EXPECT_TRUE(log.has("bad GLSL uniform name: color (must be in form <name>_{V|P|A}{S|F|U|I|B}<NUM_IDX> )"));
  EXPECT_TRUE(log.has("bad GLSL uniform sampler: tex_PS16 maxtes=16"));
  EXPECT_TRUE(log.has("2 error(s) in P shader:\n" + ps_text));

  // The order GL reports the samplers in, read here on its own.
  GLuint pprog = drv3d_gl::pixel_shader_program(ps);
  std::vector<std::string> sampler_order;
  GLint n = 0;
  glGetProgramiv(pprog, GL_ACTIVE_UNIFORMS, &n);
  for (GLint i = 0; i < n; i++)
  {
    char name[128];
    GLint size;
    GLenum type;
    glGetActiveUniform(pprog, GLuint(i), sizeof(name), nullptr, &size, &type, name);
    if (type == GL_SAMPLER_2D && strcmp(name, "tex_PS16"))
      sampler_order.push_back(name);
  }
  ASSERT_EQ(sampler_order.size(), 2u);
  int unit_of_3 = sampler_order[0] == "tex_PS3" ? 0 : 1;

  int vs = create_vertex_shader_from_source(glsl("mat3x4.vert").c_str());
  ASSERT_GE(vs, 0);
  int vdecl = d3d::create_vdecl(pos_only);
  int prog = d3d::create_program(vs, ps, vdecl);
  ASSERT_GE(prog, 0);
  d3d::set_program(prog);
  EXPECT_EQ(drv3d_gl::get_program_sampler_unit(STAGE_PS, vdecl, 3), unit_of_3);
  EXPECT_EQ(drv3d_gl::get_program_sampler_unit(STAGE_PS, vdecl, 5), 1 - unit_of_3);
  EXPECT_EQ(drv3d_gl::get_program_sampler_unit(STAGE_PS, vdecl, 16), -1);
  EXPECT_EQ(drv3d_gl::get_program_sampler_unit(STAGE_PS, vdecl, 0), -1);
  EXPECT_EQ(drv3d_gl::get_program_sampler_unit(STAGE_VS, vdecl, 0), 15);
  EXPECT_EQ(drv3d_gl::get_program_sampler_unit(STAGE_VS, vdecl + 100, 0), -1); // no such variant
  EXPECT_EQ(drv3d_gl::get_program_sampler_unit(STAGE_CS, vdecl, 0), -1);
  GLint unit = -1;
  glGetUniformiv(pprog, glGetUniformLocation(pprog, "tex_PS3"), &unit);
  EXPECT_EQ(unit, unit_of_3);

  struct Expect
  {
    int reg, arraySize, type, comps;
  } pixel[] = {{7, 1, 3, 4}, {10, 3, 3, 12}, {20, 1, 7, 4}, {21, 1, 8, 1}};
  std::vector<drv3d_gl::UniformInfo> pu = drv3d_gl::shader_uniforms(false, ps, -1);
  EXPECT_EQ(pu.size(), 4u); // vert_VF1 belongs to the other stage
  for (const Expect &e : pixel)
  {
    int i = find_uniform(pu, e.reg);
    ASSERT_GE(i, 0) << "register " << e.reg;
    EXPECT_EQ(pu[size_t(i)].arraySize, e.arraySize) << e.reg;
    EXPECT_EQ(pu[size_t(i)].type, e.type) << e.reg;
    EXPECT_EQ(pu[size_t(i)].comps, e.comps) << e.reg;
  }
  std::vector<drv3d_gl::UniformInfo> vu = drv3d_gl::shader_uniforms(true, vs, vdecl);
  ASSERT_EQ(vu.size(), 1u);
  EXPECT_EQ(vu[0].type, 0x21);
  EXPECT_EQ(vu[0].arraySize, 4);
  EXPECT_EQ(vu[0].comps, 48);

  // Five mat3 elements are refused; the shader is still made.
  int vs5 = create_vertex_shader_from_source(glsl("mat3x5.vert").c_str());
  ASSERT_GE(vs5, 0);
  EXPECT_TRUE(drv3d_gl::shader_uniforms(true, vs5, vdecl).empty());
  EXPECT_TRUE(log.has("unsupported type/size 35675[5] of GLSL uniform m_VF0"));

  // The shader with a bad name still draws.
  d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0, 0, 0, 255), 1.f, 0);
  float quad[4][3] = {{-1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}};
  EXPECT_TRUE(d3d::draw_up(PRIM_TRISTRIP, 2, quad, 12)) << d3d::get_last_error();
  d3d::delete_program(prog);
  d3d::delete_vertex_shader(vs);
  d3d::delete_vertex_shader(vs5);
  d3d::delete_pixel_shader(ps);
  d3d::delete_vdecl(vdecl);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(ShaderConstants, RegisterRanges)
{
  float data[4 * 4] = {1, 2, 3, 4};
  struct Case
  {
    int stage, first, count;
    bool ok;
  } cases[] = {
    {STAGE_PS, 78, 3, false},
    {STAGE_PS, 77, 3, true},
    {STAGE_PS, 79, 1, true},
    {STAGE_PS, 80, 1, false},
    {STAGE_VS, 509, 3, true},
    {STAGE_VS, 510, 3, false},
    {STAGE_VS, 0, 0, true},
    {STAGE_PS, -1, 1, false},
    {STAGE_CS, 0, 1, false},
    {3, 0, 1, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(d3d::set_const(c.stage, c.first, data, c.count), c.ok) << c.stage << " " << c.first << " " << c.count;
  struct Max
  {
    int req, expect;
  } max[] = {{0, 0}, {-5, 0}, {100, 100}, {4000, 512}};
  gl_info.vertexConstRegs = 4096;
  for (const Max &m : max)
    EXPECT_EQ(get_max_vertex_consts(m.req), m.expect) << m.req;
  gl_info.vertexConstRegs = 256;
  EXPECT_EQ(get_max_vertex_consts(400), 256);
}

// Unchanged constants are not uploaded again; a changed register is.
TEST_F(Driver, UnchangedConstantsAreNotUploaded)
{
  V tri[3] = {{-1, -1, 0, 0xFFFFFFFF}, {1, -1, 0, 0xFFFFFFFF}, {0, 1, 0, 0xFFFFFFFF}};
  d3d::set_const(STAGE_VS, 0, identity, 4);
  d3d::set_program(get_default_program());
  ASSERT_TRUE(d3d::draw_up(PRIM_TRILIST, 1, tri, sizeof(V)));
  vxgl::GlRecorder rec;
  struct Step
  {
    float m0;
    size_t uploads;
  } steps[] = {{1.f, 0}, {1.f, 0}, {0.5f, 1}, {0.5f, 0}, {1.f, 1}};
  for (const Step &s : steps)
  {
    float m[16];
    memcpy(m, identity, sizeof(m));
    m[0] = s.m0;
    d3d::set_const(STAGE_VS, 0, m, 4);
    rec.clear();
    d3d::driver_command(d3d::DRV3D_COMMAND_FLUSH_STATES);
    EXPECT_EQ(rec.count("glProgramUniformMatrix4fv"), s.uploads) << s.m0;
  }
  float imm[4] = {};
  uint32_t words[2] = {1, 2};
  set_immediate_const(STAGE_VS, words, 2);
  rec.clear();
  d3d::driver_command(d3d::DRV3D_COMMAND_FLUSH_STATES);
  EXPECT_EQ(rec.count("glProgramUniformMatrix4fv"), 1u); // register 79 changed: the stage's uniforms go again
  (void)imm;
}

// Blob forms: "#ver" text, an 8-byte header (first word below 4097), plain text, and a zlib
// stream "GL.z" (word 1 its size) holding three words, the third the text length.
TEST_F(Driver, ShaderBlobForms)
{
  std::string text = drv3d_gl::builtin_shader_text(false);
  auto words = [](const std::string &bytes) {
    std::vector<uint32_t> w((bytes.size() + 4) / 4 + 1, 0);
    memcpy(w.data(), bytes.data(), bytes.size());
    return w;
  };
  std::string header4096("\x00\x10\x00\x00\x07\x00\x00\x00", 8), header4097("\x01\x10\x00\x00", 4);
  std::string versioned = glsl("versioned.frag");

  // The zlib form.
  std::string inner(12, '\0');
  uint32_t len = uint32_t(text.size());
  memcpy(&inner[8], &len, 4);
  inner += text;
  std::vector<unsigned char> packed(zlib_compress_bound(inner.size()));
  unsigned long packed_len = packed.size();
  ASSERT_EQ(zlib_compress(packed.data(), &packed_len, inner.data(), inner.size(), 6), 0);
  std::string gz("GL.z", 4);
  uint32_t psz = uint32_t(packed_len);
  gz.append((const char *)&psz, 4);
  gz.append((const char *)packed.data(), packed_len);
  // Claims a text longer than the stream holds.
  std::string short_inner = inner;
  uint32_t too_long = len + 100;
  memcpy(&short_inner[8], &too_long, 4);
  std::vector<unsigned char> packed2(zlib_compress_bound(short_inner.size()));
  unsigned long packed2_len = packed2.size();
  ASSERT_EQ(zlib_compress(packed2.data(), &packed2_len, short_inner.data(), short_inner.size(), 6), 0);
  std::string gz_short("GL.z", 4);
  uint32_t psz2 = uint32_t(packed2_len);
  gz_short.append((const char *)&psz2, 4);
  gz_short.append((const char *)packed2.data(), packed2_len);
  std::string gz_damaged = gz;
  for (size_t i = 12; i < gz_damaged.size(); i++)
    gz_damaged[i] = char(gz_damaged[i] ^ 0x5A);

  struct Case
  {
    const char *what;
    std::string blob;
    bool ok;
  } cases[] = {
    {"text", text, true},
    {"#version text", versioned, true},
    {"header word 4096", header4096 + text, true},
    {"first word 4097: text from byte 0", header4097 + text, false}, // the 4 bytes are not GLSL
    {"GL.z", gz, true},
    {"GL.z with a text length past the stream", gz_short, false},
    {"GL.z damaged", gz_damaged, false},
  };
  for (const Case &c : cases)
  {
    std::vector<uint32_t> w = words(c.blob);
    int ps = d3d::create_pixel_shader(w.data());
    EXPECT_EQ(ps >= 0, c.ok) << c.what;
    if (c.what[0] == 'G' && !c.ok)
    {
      EXPECT_NE(strstr(d3d::get_last_error(), "failed to unpack shader"), nullptr)
        << c.what << ": " << d3d::get_last_error();
    }
    d3d::delete_pixel_shader(ps);
  }
  EXPECT_EQ(d3d::create_pixel_shader(nullptr), -1);
}

// The #version rule: the prefix and gl_PerVertex only for texts without their own version
// line; the empty main for a short text that declares one.
TEST(ShaderText, VersionPrefixRule)
{
  struct Case
  {
    const char *text;
    bool vertex;
    const char *prefix, *perVertex, *suffix;
  } cases[] = {
    {"void main() {}", false, "#version 330\n#extension GL_ARB_separate_shader_objects : require\n", "", ""},
    {"void main() {}", true, "#version 330\n#extension GL_ARB_separate_shader_objects : require\n",
      "out gl_PerVertex { vec4 gl_Position; };\n", ""},
    {"#version 410 core\nvoid main() {}", true, "", "", ""},
    {"#version 150\nvoid main() {}\n", false, "", "", ""},
    {"out vec4 c;\nvoid main ();", false, "#version 330\n#extension GL_ARB_separate_shader_objects : require\n", "",
      "\nvoid main () {}\n"},
  };
  for (const Case &c : cases)
  {
    const char *parts[4];
    drv3d_gl::compose_glsl(c.vertex, c.text, parts);
    EXPECT_STREQ(parts[0], c.prefix) << c.text;
    EXPECT_STREQ(parts[1], c.perVertex) << c.text;
    EXPECT_STREQ(parts[2], c.text);
    EXPECT_STREQ(parts[3], c.suffix) << c.text;
  }
  std::string long_text = std::string(200, ' ') + "void main ();";
  const char *parts[4];
  drv3d_gl::compose_glsl(false, long_text.c_str(), parts);
  EXPECT_STREQ(parts[3], ""); // only short texts
}

// Every shader file: glslangValidator and Mesa agree (the bad_ files fail in both), and the
// built-in program's files are the driver's own texts.
TEST_F(Driver, ShaderFilesPassGlslangAndMesa)
{
  EXPECT_EQ(glsl("builtin.vert"), drv3d_gl::builtin_shader_text(true));
  EXPECT_EQ(glsl("builtin.frag"), drv3d_gl::builtin_shader_text(false));
  std::vector<std::string> files;
  DIR *d = opendir(coretest::glsl_dir().c_str());
  ASSERT_NE(d, nullptr);
  while (dirent *e = readdir(d))
  {
    std::string n = e->d_name;
    if (n.size() > 5 && (n.substr(n.size() - 5) == ".vert" || n.substr(n.size() - 5) == ".frag"))
      files.push_back(n);
  }
  closedir(d);
  ASSERT_GE(files.size(), 10u);
  char dir_template[] = "/tmp/vx_glsl_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  for (const std::string &f : files)
  {
    bool vertex = f.substr(f.size() - 5) == ".vert";
    bool bad = f.rfind("bad_", 0) == 0;
    std::string text = glsl(f.c_str());
    std::string composed = drv3d_gl::composed_glsl(vertex, text.c_str());
    std::string path = std::string(dir_template) + "/" + f;
    FILE *out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(composed.data(), 1, composed.size(), out);
    fclose(out);
    std::string cmd = "glslangValidator " + path + " > " + path + ".log 2>&1";
    int rc = system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc)) << cmd;
    EXPECT_EQ(WEXITSTATUS(rc) == 0, !bad) << f << ": " << coretest::read_file(path + ".log");
    int id = vertex ? create_vertex_shader_from_source(text.c_str()) : create_pixel_shader_from_source(text.c_str());
    EXPECT_EQ(id >= 0, !bad) << f << " on Mesa";
    if (vertex)
      d3d::delete_vertex_shader(id);
    else
      d3d::delete_pixel_shader(id);
    unlink(path.c_str());
    unlink((path + ".log").c_str());
  }
  rmdir(dir_template);
}

// Texts with their own version line draw (no prefix was added to them).
TEST_F(Driver, VersionedShadersDraw)
{
  int vdecl = d3d::create_vdecl(pos_only);
  int prog = -1;
  {
    std::string v = glsl("versioned.vert"), p = glsl("versioned.frag");
    int vs = create_vertex_shader_from_source(v.c_str()), ps = create_pixel_shader_from_source(p.c_str());
    ASSERT_GE(vs, 0);
    ASSERT_GE(ps, 0);
    prog = d3d::create_program(vs, ps, vdecl);
  }
  ASSERT_GE(prog, 0);
  d3d::clear_view(d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER, E3DCOLOR(0, 0, 0, 255), 1.f, 0);
  d3d::set_program(prog);
  float quad[4][3] = {{-1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}};
  ASSERT_TRUE(d3d::draw_up(PRIM_TRISTRIP, 2, quad, 12)) << d3d::get_last_error();
  int w, h, stride, fmt;
  const void *pix = d3d::capture_screen(w, h, stride, fmt);
  ASSERT_NE(pix, nullptr);
  EXPECT_EQ(coretest::captured_pixel(pix, stride, 32, 24), 0x00FF00FFu);
  d3d::delete_vdecl(vdecl); // releases the program made with it
  d3d::set_program(prog);
  EXPECT_FALSE(d3d::draw_up(PRIM_TRISTRIP, 2, quad, 12));
}
