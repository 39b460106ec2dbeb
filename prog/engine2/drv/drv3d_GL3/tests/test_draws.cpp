// Buffers, vertex streams and draws on Mesa: primitive counts, immediate draws and their size
// limit, index buffers, structured buffers, copies, the stream slots, the default vertex
// buffer, draws from other threads, and the bind and VAO caches (no redundant GL state call
// for repeated draws, counted through the recorder).
#include <3d/vx_drvShaders.h>
#include <3d/vx_glRecorder.h>
#include <3d/vx_sbuffer.h>
#include <math/vx_color.h>
#include <osApiWrappers/vx_miscApi.h>

#include "coreTestUtil.h"
#include "internal/glCore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdio.h>
#include <thread>
#include <vector>

using coretest::Driver;
using drvtest::LogLines;

namespace
{
struct V
{
  float x, y, z;
  uint32_t c;
};
const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// GL calls other than draws and error reads: the state a draw sent.
size_t state_calls(const vxgl::GlRecorder &rec)
{
  static const std::set<std::string> not_state = {"glDrawArrays", "glDrawArraysInstanced", "glDrawRangeElements",
    "glDrawRangeElementsBaseVertex", "glDrawElementsInstanced", "glDrawElementsInstancedBaseVertex", "glGetError"};
  size_t n = 0;
  for (const std::string &name : rec.names())
    n += !not_state.count(name);
  return n;
}

std::string non_draw_calls(const vxgl::GlRecorder &rec)
{
  std::string s;
  for (const vxgl::GlCall &c : rec.calls())
    if (c.name != std::string("glGetError") && std::string(c.name).rfind("glDraw", 0) != 0)
      s += c.text() + "\n";
  return s;
}

class Draws : public Driver
{
protected:
  void SetUp() override
  {
    Driver::SetUp();
    d3d::set_const(STAGE_VS, 0, identity, 4);
    d3d::set_program(get_default_program());
    d3d::clear_view(d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER, E3DCOLOR(0, 0, 0, 255), 1.f, 0);
  }

  // A vertex buffer holding a quad over [x0, x1] x [y0, y1] in NDC as a strip.
  Sbuffer *quad_vb(float x0, float y0, float x1, float y1, E3DCOLOR c, int flags = 0)
  {
    V q[4] = {{x0, y0, 0, c.u}, {x0, y1, 0, c.u}, {x1, y0, 0, c.u}, {x1, y1, 0, c.u}};
    Sbuffer *vb = d3d::create_vb(sizeof(q), flags, "quad");
    EXPECT_NE(vb, nullptr);
    if (vb)
    {
      EXPECT_TRUE(vb->updateData(0, sizeof(q), q, 0));
    }
    return vb;
  }

  uint32_t pixel(int x, int y)
  {
    int w, h, stride, fmt;
    const void *p = d3d::capture_screen(w, h, stride, fmt);
    return p ? coretest::captured_pixel(p, stride, x, y) : 0;
  }
};
} // namespace

TEST_F(Draws, PrimitiveTypesGiveTheirVertexCounts)
{
  Sbuffer *vb = quad_vb(-1, -1, 1, 1, E3DCOLOR(255, 255, 255, 255));
  d3d::set_vertex_stream(0, vb, 0, sizeof(V));
  ASSERT_TRUE(d3d::draw(PRIM_TRISTRIP, 0, 2));
  vxgl::GlRecorder rec;
  struct Case
  {
    int prim, prims;
    const char *call;
  } cases[] = {
    {PRIM_POINTLIST, 3, "glDrawArrays(0, 0, 3)"},
    {PRIM_LINELIST, 2, "glDrawArrays(1, 0, 4)"},
    {PRIM_LINESTRIP, 2, "glDrawArrays(3, 0, 3)"},
    {PRIM_TRILIST, 2, "glDrawArrays(4, 0, 6)"},
    {PRIM_TRISTRIP, 2, "glDrawArrays(5, 0, 4)"},
    {PRIM_TRIFAN, 2, "glDrawArrays(6, 0, 4)"},
  };
  for (const Case &c : cases)
  {
    rec.clear();
    EXPECT_TRUE(d3d::draw(c.prim, 0, c.prims)) << c.call;
    std::vector<vxgl::GlCall> draws = rec.callsOf("glDrawArrays");
    ASSERT_EQ(draws.size(), 1u) << c.call;
    EXPECT_EQ(draws[0].text(), c.call);
  }
  rec.clear();
  d3d::set_stream_frequency(0, d3d::STREAM_INSTANCED, 3);
  EXPECT_TRUE(d3d::draw(PRIM_TRILIST, 0, 2));
  d3d::set_stream_frequency(0, d3d::STREAM_KEEP, 0);
  EXPECT_TRUE(d3d::draw(PRIM_TRILIST, 0, 1));
  d3d::set_stream_frequency(0, 0, 0);
  EXPECT_TRUE(d3d::draw(PRIM_TRILIST, 0, 1));
  std::vector<vxgl::GlCall> inst = rec.callsOf("glDrawArraysInstanced");
  ASSERT_EQ(inst.size(), 2u);
  EXPECT_EQ(inst[0].text(), "glDrawArraysInstanced(4, 0, 6, 3)");
  EXPECT_EQ(rec.count("glDrawArrays"), 1u);
  rec.clear();
  EXPECT_FALSE(d3d::draw(9, 0, 1));
  EXPECT_EQ(rec.count("glDrawArrays"), 0u);
  vb->destroy();
}

TEST_F(Draws, VertexAndIndexBuffersDraw)
{
  Sbuffer *left = quad_vb(-1, -1, 0, 1, E3DCOLOR(255, 0, 0, 255));
  Sbuffer *right = quad_vb(0, -1, 1, 1, E3DCOLOR(0, 0, 255, 255));
  ASSERT_TRUE(d3d::set_vertex_stream(0, left, 0, sizeof(V)));
  ASSERT_TRUE(d3d::draw(PRIM_TRISTRIP, 0, 2)) << d3d::get_last_error();
  // The right quad as two triangles through 16-bit indices, then 32-bit ones with a base vertex.
  Sbuffer *ib16 = d3d::create_ib(6 * 2, 0);
  uint16_t i16[6] = {0, 1, 2, 2, 1, 3};
  ASSERT_TRUE(ib16->updateData(0, sizeof(i16), i16, 0));
  EXPECT_EQ(ib16->restype(), RES3D_IBUF);
  EXPECT_EQ(ib16->getFlags(), 0);
  d3d::set_vertex_stream(0, right, 0, sizeof(V));
  ASSERT_TRUE(d3d::set_index_buffer(ib16));
  ASSERT_TRUE(d3d::drawind(PRIM_TRILIST, 0, 4, 0, 2)) << d3d::get_last_error();
  EXPECT_EQ(pixel(16, 24), 0xFF0000FFu);
  EXPECT_EQ(pixel(48, 24), 0x0000FFFFu);

  // 32-bit indices, a base vertex of 4 into a buffer holding both quads (green on top).
  V both[8];
  E3DCOLOR g(0, 255, 0, 255);
  V top[4] = {{-1, 0, 0, g.u}, {-1, 1, 0, g.u}, {1, 0, 0, g.u}, {1, 1, 0, g.u}};
  memset(both, 0, sizeof(both));
  memcpy(both + 4, top, sizeof(top));
  Sbuffer *vb8 = d3d::create_vb(sizeof(both), SBCF_DYNAMIC, "both");
  ASSERT_TRUE(vb8->updateData(0, sizeof(both), both, VBLOCK_DISCARD));
  Sbuffer *ib32 = d3d::create_ib(6 * 4, SBCF_INDEX32);
  EXPECT_EQ(ib32->getFlags(), int(SBCF_INDEX32));
  uint32_t i32[6] = {0, 1, 2, 2, 1, 3};
  void *p = nullptr;
  ASSERT_TRUE(ib32->lock(0, 0, &p, VBLOCK_WRITEONLY));
  memcpy(p, i32, sizeof(i32));
  ib32->unlock();
  d3d::set_vertex_stream(0, vb8, 0, sizeof(V));
  d3d::set_index_buffer(ib32);
  ASSERT_TRUE(d3d::drawind(PRIM_TRILIST, 0, 4, 0, 2, 4)) << d3d::get_last_error();
  EXPECT_EQ(pixel(16, 10), 0x00FF00FFu);
  EXPECT_EQ(pixel(48, 10), 0x00FF00FFu);
  EXPECT_EQ(pixel(16, 40), 0xFF0000FFu);

  // Not an index buffer: refused, the slot keeps the previous one.
  EXPECT_FALSE(d3d::set_index_buffer(left));
  vxgl::GlRecorder rec;
  EXPECT_TRUE(d3d::drawind(PRIM_TRILIST, 0, 4, 0, 2, 4));
  EXPECT_EQ(rec.callsOf("glDrawRangeElementsBaseVertex").size(), 1u);
  EXPECT_EQ(rec.callsOf("glDrawRangeElementsBaseVertex")[0].text(),
    "glDrawRangeElementsBaseVertex(4, 0, 3, 6, 5125, null, 4)");
  rec.clear();
  d3d::set_index_buffer(ib16);
  EXPECT_TRUE(d3d::drawind(PRIM_TRILIST, 0, 4, 3, 1));
  EXPECT_EQ(rec.callsOf("glDrawRangeElements")[0].text(), "glDrawRangeElements(4, 0, 3, 3, 5123, 0x6)");
  d3d::set_index_buffer(nullptr);
  LogLines log;
  EXPECT_FALSE(d3d::drawind(PRIM_TRILIST, 0, 4, 0, 2));
  EXPECT_NE(strstr(d3d::get_last_error(), "no indices"), nullptr);
  for (Sbuffer *b : {left, right, ib16, vb8, ib32})
    b->destroy();
}

TEST_F(Draws, ImmediateDrawsAndTheirLimit)
{
  // drawind_up: a quad from four vertices and six indices, twice (the second one is placed
  // after the first).
  E3DCOLOR c(250, 120, 0, 255);
  V q[4] = {{-1, -1, 0, c.u}, {-1, 1, 0, c.u}, {0, -1, 0, c.u}, {0, 1, 0, c.u}};
  uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
  ASSERT_TRUE(d3d::drawind_up(PRIM_TRILIST, 0, 4, 2, idx, q, sizeof(V))) << d3d::get_last_error();
  for (V &v : q)
    v.x += 1, v.c = E3DCOLOR(0, 120, 250, 255).u;
  ASSERT_TRUE(d3d::drawind_up(PRIM_TRILIST, 0, 4, 2, idx, q, sizeof(V))) << d3d::get_last_error();
  EXPECT_EQ(pixel(16, 24), 0xFA7800FFu);
  EXPECT_EQ(pixel(48, 24), 0x0078FAFFu);

  // 2 MiB of vertices do not fit the 1 MiB immediate buffer.
  std::vector<V> big(2 * 1024 * 1024 / sizeof(V));
  vxgl::GlRecorder rec;
  EXPECT_FALSE(d3d::draw_up(PRIM_POINTLIST, int(big.size()), big.data(), sizeof(V)));
  EXPECT_NE(strstr(d3d::get_last_error(), "(v_num=131072)*(stride=16) > (genImmVbSz=1048576)"), nullptr)
    << d3d::get_last_error();
  EXPECT_EQ(rec.count("glDrawArrays"), 0u);
  EXPECT_EQ(rec.count("glMapBufferRange"), 0u);
  std::vector<uint16_t> many(600000);
  EXPECT_FALSE(d3d::drawind_up(PRIM_POINTLIST, 0, 4, int(many.size()), many.data(), q, sizeof(V)));
  EXPECT_NE(strstr(d3d::get_last_error(), "(i_num=600000)*(sizeof(*ind)=2) > (genImmIbSz=1048576)"), nullptr)
    << d3d::get_last_error();

  // Appends write after the previous data without synchronisation; data that does not fit
  // behind the fill starts again at 0 and discards, also when it would end exactly at the end.
  const GLbitfield append = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT,
                   restart = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
  const int size = drv3d_gl::immediate_vb_size();
  ASSERT_EQ(size, 1 << 20);
  const int vsz = int(sizeof(V));
  struct Step
  {
    int vertices;
    int64_t at;
    GLbitfield access;
  } steps[] = {
    {size / vsz - 1, 0, restart},       // behind the two quads there is no room
    {size / 2 / vsz, 0, restart},       // behind that neither
    {size / 4 / vsz, size / 2, append}, // fits behind the half
    {size / 4 / vsz, 0, restart},       // would end exactly at the end
  };
  rec.clear();
  for (const Step &st : steps)
    EXPECT_TRUE(d3d::draw_up(PRIM_POINTLIST, st.vertices, big.data(), vsz)) << d3d::get_last_error();
  std::vector<vxgl::GlCall> maps = rec.callsOf("glMapBufferRange");
  ASSERT_EQ(maps.size(), 4u);
  for (size_t i = 0; i < 4; i++)
  {
    EXPECT_EQ(maps[i].i(1), steps[i].at) << i;
    EXPECT_EQ(maps[i].i(2), int64_t(steps[i].vertices) * vsz) << i;
    EXPECT_EQ(GLbitfield(maps[i].i(3)), steps[i].access) << i;
  }
  // Each draw reads its vertices where they were written (the second one's are where the
  // first one's were: its arrays are already set).
  std::vector<int64_t> pos_ptrs;
  for (const vxgl::GlCall &c : rec.callsOf("glVertexAttribPointer"))
    if (c.i(0) == 0)
      pos_ptrs.push_back(int64_t(uintptr_t(c.ptr<void>(5))));
  EXPECT_EQ(pos_ptrs, (std::vector<int64_t>{0, size / 2, 0}));
}

TEST_F(Draws, StructuredBuffersAndCopies)
{
  EXPECT_EQ(d3d::create_sbuffer(16, 4, 0, 0, "none"), nullptr);
  Sbuffer *tb = d3d::create_sbuffer(16, 4, 0, 0x05u << 24, "texbuf");
  ASSERT_NE(tb, nullptr) << d3d::get_last_error();
  EXPECT_EQ(tb->restype(), RES3D_SBUF);
  EXPECT_EQ(tb->ressize(), 64);
  EXPECT_EQ(tb->getElementSize(), 16);
  EXPECT_EQ(tb->getNumElements(), 4);
  GLuint tex = drv3d_gl::buffer_texture(tb);
  EXPECT_TRUE(glIsTexture(tex));
  GLint fmt = 0;
  glBindTexture(GL_TEXTURE_BUFFER, tex);
  glGetTexLevelParameteriv(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_INTERNAL_FORMAT, &fmt);
  EXPECT_EQ(fmt, GL_RGBA32F);
  Sbuffer *ub = d3d::create_sbuffer(16, 2, SBCF_BIND_CONSTANT, 0, "consts");
  ASSERT_NE(ub, nullptr);
  EXPECT_EQ(drv3d_gl::buffer_texture(ub), 0u);
  EXPECT_TRUE(d3d::set_const_buffer(STAGE_VS, 1, ub));
  GLint bound = 0;
  glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 9, &bound);
  EXPECT_EQ(GLuint(bound), drv3d_gl::buffer_gl_name(ub));
  EXPECT_TRUE(d3d::set_const_buffer(STAGE_VS, 1, nullptr));
  glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 9, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_FALSE(d3d::set_const_buffer(STAGE_PS, 0, ub, 16, 0));

  // Copies: into an index buffer fails; more bytes than fit are cut to what remains.
  int memory = drv3d_gl::get_buffers_memory();
  Sbuffer *src = d3d::create_vb(64, 0, "src");
  Sbuffer *dst = d3d::create_vb(32, 0, "dst");
  Sbuffer *ib = d3d::create_ib(64, 0);
  EXPECT_EQ(drv3d_gl::get_buffers_memory(), memory + 160);
  uint8_t a[64], z[32] = {};
  for (int i = 0; i < 64; i++)
    a[i] = uint8_t(i + 1);
  src->updateData(0, 64, a, 0);
  dst->updateData(0, 32, z, 0);
  EXPECT_FALSE(src->copyTo(ib));
  EXPECT_FALSE(src->copyTo(nullptr));
  EXPECT_FALSE(ib->copyTo(dst));
  EXPECT_TRUE(src->copyTo(dst, 20, 8, 64)); // 12 bytes fit
  void *p = nullptr;
  ASSERT_TRUE(dst->lock(0, 0, &p, VBLOCK_READONLY));
  uint8_t got[32];
  memcpy(got, p, 32);
  dst->unlock();
  for (int i = 0; i < 32; i++)
    EXPECT_EQ(got[i], i < 20 ? 0 : a[8 + i - 20]) << i;
  EXPECT_FALSE(src->copyTo(dst, 40, 0, 4)); // past the destination
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  for (Sbuffer *b : {tb, ub, src, dst, ib})
    b->destroy();
}

TEST_F(Draws, StreamSlotsFollowTheirBuffers)
{
  Sbuffer *b[4];
  for (int i = 0; i < 4; i++)
  {
    b[i] = d3d::create_vb(64, 0, "s");
    d3d::set_vertex_stream(i, b[i], 0, 16);
  }
  int lo, hi;
  drv3d_gl::stream_range(lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 3);
  b[3]->destroy();
  drv3d_gl::stream_range(lo, hi);
  EXPECT_EQ(hi, 2);
  d3d::set_vertex_stream(0, nullptr, 0, 0);
  drv3d_gl::stream_range(lo, hi);
  EXPECT_EQ(lo, 1);
  EXPECT_FALSE(d3d::set_vertex_stream(16, b[0], 0, 16));
  Sbuffer *ib = d3d::create_ib(12, 0);
  EXPECT_FALSE(d3d::set_vertex_stream(0, ib, 0, 16));
  for (int i = 0; i < 3; i++)
    b[i]->destroy();
  ib->destroy();
  drv3d_gl::stream_range(lo, hi);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, -1);
}

// With a declaration but no buffer in its streams, attribute 0 comes from the driver's
// default vertex buffer.
TEST_F(Draws, DrawWithoutBuffersUsesTheDefaultVertexBuffer)
{
  vxgl::GlRecorder rec;
  ASSERT_TRUE(d3d::draw(PRIM_TRILIST, 0, 1)) << d3d::get_last_error();
  std::vector<vxgl::GlCall> ptr = rec.callsOf("glVertexAttribPointer");
  ASSERT_EQ(ptr.size(), 1u);
  EXPECT_EQ(ptr[0].text(), "glVertexAttribPointer(0, 2, 5122, 0, 4, null)");
  EXPECT_EQ(rec.count("glBufferData"), 1u); // the 128-byte default buffer, made on first use
  EXPECT_EQ(rec.callsOf("glBufferData")[0].i(1), 128);
  EXPECT_EQ(rec.count("glDrawArrays"), 1u);
}

TEST_F(Draws, DrawsFromOtherThreads)
{
  V tri[3] = {};
  LogLines log;
  bool no_context = true, with_context = false;
  std::string error;
  std::thread([&] {
    no_context = d3d::draw_up(PRIM_TRILIST, 1, tri, sizeof(V));
    error = d3d::get_last_error();
  }).join();
  EXPECT_FALSE(no_context);
  EXPECT_NE(error.find("draw_up: the calling thread has no GL context"), std::string::npos) << error;
  char expect[96];
  snprintf(expect, sizeof(expect), "mainRenderThreadID = %X != currentThreadID = ", unsigned(get_current_thread_id()));
  EXPECT_TRUE(log.has(expect));

  // A worker with a shared context of its own draws (logged: it is not the GPU owner), with
  // its own pipeline and vertex arrays, into a framebuffer of its own (a context without a
  // surface has no default one).
  uint32_t worker_pixel = 0;
  std::thread([&] {
    ASSERT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_ACQUIRE_THREAD_CONTEXT), 1);
    GLuint tex = 0, fbo = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    glViewport(0, 0, 8, 8);
    E3DCOLOR c(10, 200, 30, 255);
    V quad[4] = {{-1, -1, 0, c.u}, {-1, 1, 0, c.u}, {1, -1, 0, c.u}, {1, 1, 0, c.u}};
    Sbuffer *vb = d3d::create_vb(sizeof(quad), 0, "worker");
    vb->updateData(0, sizeof(quad), quad, 0);
    d3d::set_vertex_stream(0, vb, 0, sizeof(V));
    with_context = d3d::draw(PRIM_TRISTRIP, 0, 2);
    error = d3d::get_last_error();
    worker_pixel = drvtest::read_pixel(4, 4);
    EXPECT_NE(drv3d_gl::program_pipeline(get_default_program(), drv3d_gl::thread_context_index()), 0u);
    d3d::set_vertex_stream(0, nullptr, 0, 0);
    vb->destroy();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    d3d::driver_command(d3d::DRV3D_COMMAND_RELEASE_THREAD_CONTEXT);
  }).join();
  EXPECT_EQ(worker_pixel, 0x0AC81EFFu);
  EXPECT_TRUE(with_context) << error;
}

// Repeated draws with nothing changed send no GL state: only the draw itself (and the error
// check). A change sends only what changed.
TEST_F(Draws, RepeatedDrawsSendNoRedundantState)
{
  Sbuffer *a = quad_vb(-1, -1, 0, 1, E3DCOLOR(255, 0, 0, 255));
  Sbuffer *b = quad_vb(0, -1, 1, 1, E3DCOLOR(0, 255, 0, 255));
  Sbuffer *ib = d3d::create_ib(12, 0);
  uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
  ib->updateData(0, sizeof(idx), idx, 0);
  // First draws set everything up.
  d3d::set_vertex_stream(0, a, 0, sizeof(V));
  ASSERT_TRUE(d3d::draw(PRIM_TRISTRIP, 0, 2));
  d3d::set_vertex_stream(0, b, 0, sizeof(V));
  ASSERT_TRUE(d3d::draw(PRIM_TRISTRIP, 0, 2));
  d3d::set_index_buffer(ib);
  ASSERT_TRUE(d3d::drawind(PRIM_TRILIST, 0, 4, 0, 2));

  vxgl::GlRecorder rec;
  for (int i = 0; i < 50; i++)
    ASSERT_TRUE(d3d::drawind(PRIM_TRILIST, 0, 4, 0, 2));
  EXPECT_EQ(state_calls(rec), 0u) << non_draw_calls(rec);
  EXPECT_EQ(rec.count("glDrawRangeElements"), 50u);

  rec.clear();
  for (int i = 0; i < 50; i++)
  {
    d3d::set_vertex_stream(0, i % 2 ? a : b, 0, sizeof(V));
    d3d::set_program(get_default_program());
    ASSERT_TRUE(d3d::draw(PRIM_TRISTRIP, 0, 2));
  }
  // Each buffer has its VAO: switching buffers binds a ready VAO and nothing else.
  EXPECT_EQ(state_calls(rec), rec.count("glBindVertexArray")) << non_draw_calls(rec);
  EXPECT_EQ(rec.count("glVertexAttribPointer"), 0u);

  rec.clear();
  float m[16];
  memcpy(m, identity, sizeof(m));
  for (int i = 0; i < 20; i++)
  {
    m[12] = float(i % 2 + 1) * 0.25f; // never the value set before the loop
    d3d::set_const(STAGE_VS, 0, m, 4);
    ASSERT_TRUE(d3d::draw(PRIM_TRISTRIP, 0, 2));
  }
  // Changing constants: one upload per draw, nothing else.
  EXPECT_EQ(rec.count("glProgramUniformMatrix4fv"), 20u);
  EXPECT_EQ(state_calls(rec), 20u) << non_draw_calls(rec);
  for (Sbuffer *x : {a, b, ib})
    x->destroy();
}

// A destroyed buffer's VAOs go with it: a new buffer that gets the same GL name is set up anew.
TEST_F(Draws, DestroyedBuffersLeaveNoStaleVertexArrays)
{
  Sbuffer *a = quad_vb(-1, -1, 1, 1, E3DCOLOR(255, 0, 0, 255));
  Sbuffer *b = quad_vb(-1, -1, 0, 1, E3DCOLOR(0, 0, 255, 255));
  d3d::set_vertex_stream(0, a, 0, sizeof(V));
  d3d::set_vertex_stream(1, b, 0, sizeof(V)); // two buffers: the context's shared VAO
  ASSERT_TRUE(d3d::draw(PRIM_TRISTRIP, 0, 2));
  GLuint name = drv3d_gl::buffer_gl_name(a);
  a->destroy();
  Sbuffer *c = quad_vb(0, -1, 1, 1, E3DCOLOR(0, 255, 0, 255));
  (void)name;
  d3d::set_vertex_stream(0, c, 0, sizeof(V));
  d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0, 0, 0, 255), 1.f, 0);
  ASSERT_TRUE(d3d::draw(PRIM_TRISTRIP, 0, 2));
  EXPECT_EQ(pixel(48, 24), 0x00FF00FFu);
  EXPECT_EQ(pixel(16, 24), 0x000000FFu);
  d3d::set_vertex_stream(1, nullptr, 0, 0);
  b->destroy();
  c->destroy();
}

TEST_F(Draws, LocksMapTheRangesAsAsked)
{
  Sbuffer *vb = d3d::create_vb(256, SBCF_DYNAMIC, "locks");
  vxgl::GlRecorder rec;
  struct Case
  {
    uint32_t ofs, size;
    int flags;
    int64_t len;
    GLbitfield access;
  } cases[] = {
    {0, 0, VBLOCK_WRITEONLY, 256, GL_MAP_WRITE_BIT},
    {16, 0, VBLOCK_READONLY, 240, GL_MAP_READ_BIT},
    {0, 64, 0, 64, GL_MAP_READ_BIT | GL_MAP_WRITE_BIT},
    {0, 64, VBLOCK_DISCARD, 64, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT},
    {32, 64, VBLOCK_WRITEONLY | VBLOCK_NOOVERWRITE, 64, GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT},
    {32, 64, VBLOCK_WRITEONLY | VBLOCK_NOSYSLOCK, 64, GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT},
  };
  for (const Case &c : cases)
  {
    rec.clear();
    void *p = nullptr;
    EXPECT_TRUE(vb->lock(c.ofs, c.size, &p, c.flags));
    EXPECT_NE(p, nullptr);
    vb->unlock();
    std::vector<vxgl::GlCall> m = rec.callsOf("glMapBufferRange");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].i(1), int64_t(c.ofs));
    EXPECT_EQ(m[0].i(2), c.len);
    EXPECT_EQ(GLbitfield(m[0].i(3)), c.access) << c.flags;
    EXPECT_EQ(rec.count("glUnmapBuffer"), 1u);
  }
  vb->destroy();
}

// Declarations and programs made and freed on a worker context while the main thread draws:
// the tables grow under the draws without moving what they read.
TEST_F(Draws, TablesGrowOnAWorkerWhileTheMainThreadDraws)
{
  std::atomic<bool> done{false};
  std::atomic<int> made{0};
  std::thread worker([&] {
    ASSERT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_ACQUIRE_THREAD_CONTEXT), 1);
    int vs = create_vertex_shader_from_source(drv3d_gl::builtin_shader_text(true));
    int ps = create_pixel_shader_from_source(drv3d_gl::builtin_shader_text(false));
    std::vector<int> decls, progs;
    for (int i = 0; i < 1500; i++)
    {
      // Different skips and channels make different declarations (more than one chunk).
      uint64_t w[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_SKIP(i % 16),
        VSD_REG(VSDR_TEXC0 + (i / 256) % 6, VSDT_FLOAT2), VSD_STREAM(1), VSD_REG(VSDR_DIFF, VSDT_E3DCOLOR),
        VSD_SKIP(i / 16 % 16), VSD_REG(VSDR_TEXC15, VSDT_FLOAT1), VSD_END};
      int d = d3d::create_vdecl(w);
      decls.push_back(d);
      if (i % 100 == 0)
        progs.push_back(d3d::create_program(vs, ps, d));
      made++;
    }
    std::set<int> distinct(decls.begin(), decls.end());
    EXPECT_GT(distinct.size(), 1024u);
    for (int p : progs)
      d3d::delete_program(p);
    for (int d : decls)
      d3d::delete_vdecl(d);
    d3d::delete_vertex_shader(vs);
    d3d::delete_pixel_shader(ps);
    d3d::driver_command(d3d::DRV3D_COMMAND_RELEASE_THREAD_CONTEXT);
    done = true;
  });
  V tri[3] = {{-1, -1, 0, 0xFFFFFFFF}, {1, -1, 0, 0xFFFFFFFF}, {0, 1, 0, 0xFFFFFFFF}};
  int draws = 0, failed = 0;
  while (!done || draws < 100)
  {
    d3d::set_program(get_default_program());
    failed += !d3d::draw_up(PRIM_TRILIST, 1, tri, sizeof(V));
    draws++;
  }
  worker.join();
  EXPECT_EQ(failed, 0) << d3d::get_last_error();
  EXPECT_EQ(made, 1500);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
