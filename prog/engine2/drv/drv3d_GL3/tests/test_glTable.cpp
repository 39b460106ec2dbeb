// The GL function table: the generated list, loading from a lookup, the missing-function
// stubs, and the recorder that tests of driver code use (shown on the query slots).
#include <3d/vx_drv3d.h>
#include <3d/vx_glApi.h>
#include <3d/vx_glRecorder.h>

#include "driverTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

TEST(GlTable, ListHoldsEveryCoreEntryPoint)
{
  // GL 1.0 to 4.5 core: 653 entry points in the Khronos header.
  EXPECT_EQ(int(vxgl::GL_FUNCTION_COUNT), 653);
  for (const char *name : {"glClear", "glCreateTextures", "glTextureStorage2D", "glClipControl", "glBindProgramPipeline",
         "glFenceSync", "glClientWaitSync", "glDebugMessageCallback", "glBeginConditionalRender", "glBlitNamedFramebuffer",
         "glGetTextureSubImage", "glMultiDrawElementsIndirect", "glCopyImageSubData", "glBufferStorage"})
  {
    int id = vxgl::gl_function_id(name);
    ASSERT_GE(id, 0) << name;
    EXPECT_STREQ(vxgl::gl_function_name(id), name);
  }
  EXPECT_EQ(vxgl::gl_function_id("glBegin"), -1); // not core
  EXPECT_EQ(vxgl::gl_function_name(-1), nullptr);
  EXPECT_EQ(vxgl::gl_function_name(vxgl::GL_FUNCTION_COUNT), nullptr);
}

namespace
{
int calls_of_fake_clear = 0;
void APIENTRY fake_clear(GLbitfield) { calls_of_fake_clear++; }
std::map<std::string, int> lookups;
void *lookup_only_clear(const char *name)
{
  lookups[name]++;
  return !strcmp(name, "glClear") ? (void *)&fake_clear : nullptr;
}
} // namespace

TEST(GlTable, LoadsOnceAndMissingEntriesStayStubs)
{
  drvtest::LogLines log;
  EXPECT_FALSE(vxgl::is_gl_function_table_loaded());
  EXPECT_EQ(vxgl::load_gl_function_table(nullptr), -1);
  EXPECT_EQ(glGetError(), 0u); // a stub before loading: logs and answers 0
  EXPECT_TRUE(log.has("GL function glGetError is not available"));

  int missing = vxgl::load_gl_function_table(lookup_only_clear);
  EXPECT_EQ(missing, vxgl::GL_FUNCTION_COUNT - 1);
  EXPECT_TRUE(vxgl::is_gl_function_table_loaded());
  EXPECT_EQ(int(lookups.size()), int(vxgl::GL_FUNCTION_COUNT));
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(calls_of_fake_clear, 1);
  // A missing entry logs once, however often it is called.
  glFlush();
  glFlush();
  int flushLines = 0;
  for (auto &l : log.all())
    flushLines += l == "GL function glFlush is not available";
  EXPECT_EQ(flushLines, 1);
  // Loaded once: a second lookup is not consulted.
  lookups.clear();
  EXPECT_EQ(vxgl::load_gl_function_table(lookup_only_clear), vxgl::GL_FUNCTION_COUNT - 1);
  EXPECT_TRUE(lookups.empty());
}

TEST(GlTable, RecorderRecordsAndRestores)
{
  vxgl::load_gl_function_table(lookup_only_clear);
  {
    vxgl::GlRecorder rec;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0.25f, 0.5f, 1.f, 0.f);
    GLuint tex[3] = {};
    glGenTextures(3, tex);
    EXPECT_EQ(tex[0], 1u);
    EXPECT_EQ(tex[2], 3u);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    rec.setString(GL_RENDERER, "fake renderer");
    EXPECT_STREQ((const char *)glGetString(GL_RENDERER), "fake renderer");
    rec.setInteger(GL_MAX_TEXTURE_SIZE, 4096);
    GLint v = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
    EXPECT_EQ(v, 4096);
    ASSERT_TRUE(rec.answer("glCheckFramebufferStatus", [](vxgl::GlCall &) { return GL_FRAMEBUFFER_UNSUPPORTED; }));
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_UNSUPPORTED));
    EXPECT_FALSE(rec.answer("glNoSuchFunction", nullptr));
    void *p = glMapBufferRange(GL_ARRAY_BUFFER, 0, 256, GL_MAP_WRITE_BIT);
    ASSERT_NE(p, nullptr);
    memset(p, 0xAB, 256); // the block is real memory of the mapped length

    EXPECT_EQ(rec.count("glCheckFramebufferStatus"), 2u);
    std::vector<vxgl::GlCall> calls = rec.calls();
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[0].text(), "glClear(16640)");
    EXPECT_EQ(calls[1].text(), "glClearColor(0.25, 0.5, 1, 0)");
    EXPECT_EQ(calls[2].i(0), 3);
    EXPECT_EQ(calls[2].ptr<GLuint>(1), tex);
    // Calls from other threads are recorded with their thread.
    std::thread t([] { glFinish(); });
    t.join();
    auto fin = rec.callsOf("glFinish");
    ASSERT_EQ(fin.size(), 1u);
    EXPECT_NE(fin[0].thread, uint64_t(pthread_self()));
    rec.clear();
    EXPECT_EQ(rec.count(), 0u);
  }
  // The loaded table is back.
  glClear(0);
  EXPECT_EQ(calls_of_fake_clear, 1);
}

TEST(GlTable, QuerySlotsIssueExactlyTheirCalls)
{
  vxgl::GlRecorder rec;
  // Nothing adds a slot in this system: every operation on an index without one does nothing.
  EXPECT_FALSE(d3d::begin_query(0));
  d3d::end_query(0);
  d3d::begin_conditional_render(0);
  d3d::end_conditional_render(0);
  d3d::release_query(0);
  d3d::begin_query(-1);
  EXPECT_EQ(rec.count(), 0u);

  int s = d3d::alloc_query();
  EXPECT_EQ(s, 0);
  ASSERT_EQ(rec.count("glGenQueries"), 1u); // the recorder names it 1
  rec.clear();

  d3d::begin_conditional_render(s); // never ended: nothing
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_TRUE(d3d::begin_query(s));
  EXPECT_FALSE(d3d::begin_query(s)); // running: refused, no call
  d3d::end_query(s);
  d3d::end_query(s); // not running any more: nothing
  d3d::begin_conditional_render(s);
  EXPECT_FALSE(d3d::begin_query(s)); // conditional rendering runs
  d3d::end_conditional_render(s);
  d3d::end_conditional_render(s);
  EXPECT_EQ(rec.trace(), "glBeginQuery(35887, 1)\n"
                         "glEndQuery(35887)\n"
                         "glBeginConditionalRender(1, 36373)\n"
                         "glEndConditionalRender()\n");
  rec.clear();
  d3d::release_query(s);
  d3d::release_query(s); // no GL query any more: nothing, and no second free-list entry
  EXPECT_EQ(rec.names(), std::vector<std::string>{"glDeleteQueries"});
  // The freed slot is taken again before a new one is appended.
  EXPECT_EQ(d3d::alloc_query(), s);
  EXPECT_EQ(d3d::alloc_query(), s + 1);
}

TEST(GlTable, VendorTableAndGpuMemory)
{
  struct Row
  {
    int index;
    const char *name;
    uint32_t pci;
  } rows[] = {{0, "Unknown", 0}, {1, "Mesa", 1}, {3, "ATI", 0x1002}, {4, "NVIDIA", 0x10DE}, {5, "Intel", 0x8086},
    {6, "Apple", 0x05AC}, {7, "Shim driver", 3}, {9, "Qualcomm", 0x5143}, {10, "Unknown", 0}, {-1, "Unknown", 0}};
  for (const Row &r : rows)
  {
    EXPECT_STREQ(get_gpu_vendor_name(r.index), r.name) << r.index;
    EXPECT_EQ(get_gpu_vendor_pci_id(r.index), r.pci) << r.index;
  }
  drvtest::set_settings("");
  EXPECT_EQ(d3d::get_gpu_memory_kb(), 0);
  drvtest::set_settings("texStreaming{forceGpuMemMB:i=512}");
  EXPECT_EQ(d3d::get_gpu_memory_kb(), 512 * 1024);
  EXPECT_EQ(get_main_screen_physical_size(), -1.0f);
  drvtest::set_settings("video{use_retina:b=no}");
  EXPECT_FALSE(get_use_retina_setting());
  drvtest::set_settings("");
  EXPECT_TRUE(get_use_retina_setting());
}
