// The driver core: version and vendor parse, the extension table and capability record under
// Mesa and under recorded GL strings, driver errors and GL error checks (each error reported
// by the call that caused it), the GPU lock commands, timestamps, occlusion queries and fences.
#include <3d/vx_drv3d.h>
#include <3d/vx_driverDesc.h>
#include <3d/vx_glInfo.h>
#include <3d/vx_glRecorder.h>
#include <3d/vx_platformWindow.h>
#include <math/vx_color.h>
#include <osApiWrappers/vx_miscApi.h>

#include "coreTestUtil.h"
#include "internal/glCore.h"
#include "internal/glErrors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdio.h>
#include <thread>

using coretest::Driver;
using drvtest::LogLines;

// The version word holds the major number in its upper 16 bits and the minor in its lower 16, so
// 4.1 gives 0x40001 and an ES 3.0 string gives 0x30000. The driver text runs from the driver
// number to the end of the string, and up to four numbers are read from it.
TEST(DriverCore, VersionStringsGiveTheVersionWordAndDriverNumbers)
{
  struct Case
  {
    const char *text;
    uint32_t word;
    const char *driverText; // null: no driver token
    // Components that the text lacks are 0, and letters end a number: 310.42.25f02 gives 310, 42,
    // 25, 0.
    int nums[4];
  } cases[] = {
    {"4.1 NVIDIA-10.33.0 310.42.25f02", 0x40001, "310.42.25f02", {310, 42, 25, 0}},
    {"OpenGL ES 3.0 Mesa 20.0.8", 0x30000, "20.0.8", {20, 0, 8, 0}},
    {"4.1", 0x40001, nullptr, {0, 0, 0, 0}},
    {"4.5 (Core Profile) Mesa 22.3.6", 0x40005, "22.3.6", {22, 3, 6, 0}},
    {"3.3.0 - Build 27.20.100.8681", 0x30003, "27.20.100.8681", {27, 20, 100, 8681}},
    {"4.6.0 NVIDIA 460.32.03", 0x40006, "460.32.03", {460, 32, 3, 0}},
    {"4.1 ATI-4.5.14 extra", 0x40001, "4.5.14 extra", {4, 5, 14, 0}},
  };
  for (const Case &c : cases)
  {
    drv3d_gl::GlVersionInfo v = drv3d_gl::parse_gl_version(c.text);
    EXPECT_EQ(v.word, c.word) << c.text;
    EXPECT_EQ(v.hasDriverText, c.driverText != nullptr) << c.text;
    if (c.driverText)
    {
      EXPECT_EQ(v.driverText, c.driverText) << c.text;
    }
    // Checked for rows without a driver token too: there all four numbers must be 0.
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(v.driverVersion[i], c.nums[i]) << c.text << " number " << i;
  }
  LogLines log;
  // A string with no leading number gives the word 0 and two log lines, one for the major number
  // and one for the whole string.
  drv3d_gl::GlVersionInfo bad = drv3d_gl::parse_gl_version("abc");
  EXPECT_EQ(bad.word, 0u);
  EXPECT_TRUE(log.has("Invalid opengl major version: 0."));
  EXPECT_TRUE(log.has("Invalid opengl version string: abc."));
}

// The vendor string alone does not decide the code. With vendor "Apple" the renderer is what tells
// an Intel GPU from an unrecognized one, while an Intel vendor stays Intel even when the renderer
// begins with "Mesa".
TEST(DriverCore, VendorStringsOfOtherDrivers)
{
  struct Case
  {
    const char *vendor, *renderer;
    int code;
  } cases[] = {
    {"NVIDIA Corporation", "NVIDIA GeForce GT 750M OpenGL Engine", D3D_VENDOR_NVIDIA},
    {"ATI Technologies Inc.", "AMD Radeon Pro 560 OpenGL Engine", D3D_VENDOR_ATI},
    {"AMD", "Radeon RX 580", D3D_VENDOR_ATI},
    {"Intel Inc.", "Intel Iris Pro OpenGL Engine", D3D_VENDOR_INTEL},
    {"Apple", "Intel(R) HD Graphics 630", D3D_VENDOR_INTEL},
    {"Intel(R) Corporation", "Mesa Intel(R) UHD", D3D_VENDOR_INTEL},
    {"Mesa/X.org", "llvmpipe (LLVM 15.0.6, 256 bits)", D3D_VENDOR_MESA},
    {"Tungsten Graphics, Inc.", "Mesa DRI", D3D_VENDOR_MESA},
    {"Apple", "Apple M1", D3D_VENDOR_NONE},
  };
  for (const Case &c : cases)
  {
    // A new log for each row, so a warning from one row cannot count for the next.
    LogLines log;
    EXPECT_EQ(drv3d_gl::vendor_code(c.vendor, c.renderer), c.code) << c.vendor << " / " << c.renderer;
    // Both sides are booleans, so this checks two things: the warning appears for an unrecognized
    // vendor and stays out for a recognized one.
    EXPECT_EQ(log.has("Received unrecognized GL_VENDOR"), c.code == D3D_VENDOR_NONE) << c.vendor;
  }
}

// init_info over recorded GL strings: extension rows come from the list or from the context
// version; the driver text stays when the version has no driver token.
TEST(DriverCore, ExtensionRowsFromTheListAndFromTheContextVersion)
{
  // A row may be set although the list lacks it, when the context version already includes the
  // feature. Copy image is core from 4.3, buffer storage from 4.4, clip control and direct state
  // access from 4.5, so 4.5 with an empty list sets them all, and 4.3 sets copy image but not
  // buffer storage. The EXT rows are not implied by the version. Rows in neither vector are not
  // checked.
  struct Case
  {
    const char *version;
    std::vector<std::string> exts;
    std::vector<int> set, unset;
  } cases[] = {
    {"4.5", {},
      {GLEXT_ARB_DIRECT_STATE_ACCESS, GLEXT_ARB_CLIP_CONTROL, GLEXT_ARB_COPY_IMAGE, GLEXT_ARB_DEBUG_OUTPUT,
        GLEXT_ARB_BUFFER_STORAGE},
      {GLEXT_EXT_DIRECT_STATE_ACCESS, GLEXT_DEPTH_BOUNDS_TEST, GLEXT_TEXTURE_FILTER_ANISOTROPIC, GLEXT_EXT_BUFFER_STORAGE}},
    {"4.1", {"GL_ARB_clip_control", "GL_EXT_depth_bounds_test", "GL_EXT_texture_filter_anisotropic"},
      {GLEXT_ARB_CLIP_CONTROL, GLEXT_DEPTH_BOUNDS_TEST, GLEXT_TEXTURE_FILTER_ANISOTROPIC},
      {GLEXT_ARB_DIRECT_STATE_ACCESS, GLEXT_ARB_COPY_IMAGE, GLEXT_ARB_BUFFER_STORAGE}},
    {"4.3", {"GL_NV_texture_compression_vtc"},
      {GLEXT_ARB_COPY_IMAGE, GLEXT_ARB_DEBUG_OUTPUT, GLEXT_NV_TEXTURE_COMPRESSION_VTC},
      {GLEXT_ARB_CLIP_CONTROL, GLEXT_ARB_BUFFER_STORAGE}},
  };
  for (const Case &c : cases)
  {
    vxgl::GlRecorder rec;
    rec.setString(GL_VENDOR, "NVIDIA Corporation");
    rec.setString(GL_RENDERER, "Test GPU");
    rec.setString(GL_VERSION, c.version);
    rec.setExtensions(c.exts);
    // A core context gives its extension names by index up to this count, so it has to match the
    // list; in the first case it is 0.
    rec.setInteger(GL_NUM_EXTENSIONS, int64_t(c.exts.size()));
    rec.setInteger(GL_MAX_TEXTURE_SIZE, 8192);
    // A constant register has four components, so 1024 components must come out as 256 registers
    // below.
    rec.setInteger(GL_MAX_VERTEX_UNIFORM_COMPONENTS, 1024);
    LogLines log;
    const char *text_before = d3d::get_driver_version_text();
    // Copied before init_info runs, so the later comparison is of the text itself and not of a
    // pointer whose contents may have changed.
    std::string before = text_before;
    ASSERT_TRUE(drv3d_gl::init_info()) << c.version;
    EXPECT_EQ(gl_info.vendor, D3D_VENDOR_NVIDIA);
    EXPECT_EQ(gl_info.maxTextureSize, 8192);
    EXPECT_TRUE(gl_info.texLimitsKnown);
    EXPECT_EQ(gl_info.vertexConstRegs, 256);
    EXPECT_EQ(std::string(d3d::get_driver_version_text()), before) << "no driver token in " << c.version;
    for (int row : c.set)
    {
      EXPECT_TRUE(gl_info.ext[row]) << c.version << " row " << gl_ext_table_name(row);
      EXPECT_TRUE(log.has(std::string("ext = ") + gl_ext_table_name(row))) << gl_ext_table_name(row);
    }
    for (int row : c.unset)
    {
      EXPECT_FALSE(gl_info.ext[row]) << c.version << " row " << gl_ext_table_name(row);
      EXPECT_FALSE(log.has(std::string("ext = ") + gl_ext_table_name(row))) << gl_ext_table_name(row);
    }
    // The descriptor is built from gl_info, so this has to follow init_info. The same log is still
    // open and catches the depth bounds line.
    drv3d_gl::init_driver_desc();
    const DriverDesc &d = d3d::get_driver_desc();
    bool aniso = gl_info.ext[GLEXT_TEXTURE_FILTER_ANISOTROPIC], bounds = gl_info.ext[GLEXT_DEPTH_BOUNDS_TEST];
    // Anisotropic filtering accounts for two bits, 0x80000000 and 0x8: 0x68000741 becomes
    // 0xE8000749. Depth bounds adds 0x10000 to caps2, which makes 0x429EBD1B into 0x429FBD1B. Of
    // the three cases only the 4.1 one lists these extensions.
    EXPECT_EQ(d.caps, aniso ? 0xE8000749u : 0x68000741u) << c.version;
    EXPECT_EQ(d.caps2, 0x429EBD1Bu | (bounds ? 0x10000u : 0u)) << c.version;
    EXPECT_EQ(d3d::is_depth_bounds_supported(), bounds);
    EXPECT_EQ(log.has("openGL depth bounds supported"), bounds);
  }
}

TEST_F(Driver, MesaIdentityExtensionsAndCapabilities)
{
  // Started again with the log watched.
  d3d::unlock_main_context();
  // The main context is unlocked before the release and locked again after the restart, ahead of
  // the direct GL calls below, which need a current context.
  d3d::release_driver();
  LogLines log;
  ASSERT_TRUE(drvtest::start_video()) << d3d::get_last_error();
  d3d::lock_main_context();

  const char *version = (const char *)glGetString(GL_VERSION);
  int a = 0, b = 0, c = 0;
  // Without "Mesa " in the version, sscanf reads an empty string and does not return 3, so the
  // assert stops the test before a null pointer is offset by 5. "4.5 (Core Profile) Mesa 22.3.6"
  // gives 22, 3 and 6.
  ASSERT_EQ(sscanf(strstr(version, "Mesa ") ? strstr(version, "Mesa ") + 5 : "", "%d.%d.%d", &a, &b, &c), 3) << version;
  char expect_version[256];
  snprintf(expect_version, sizeof(expect_version), "glversion = %s -> 00040005 : %d.%d.%d(%d.%d.%d.0)", version, a, b, c, a,
    b, c);
  EXPECT_TRUE(log.has(expect_version)) << expect_version;
  EXPECT_TRUE(log.has(std::string("glvendor = Mesa/X.org:") + (const char *)glGetString(GL_RENDERER)));
  for (const char *e : {"GL_EXT_texture_filter_anisotropic", "GL_ARB_texture_gather", "GL_ARB_direct_state_access",
         "GL_ARB_clip_control", "GL_ARB_buffer_storage"})
    EXPECT_TRUE(log.has(std::string("ext = ") + e)) << e;
  EXPECT_FALSE(log.has("ext = GL_EXT_depth_bounds_test"));
  EXPECT_FALSE(log.has("openGL depth bounds supported"));
  EXPECT_FALSE(d3d::is_depth_bounds_supported());

  const DriverDesc &d = d3d::get_driver_desc();
  // These limits are read from GL directly, so the expected values follow the machine that runs
  // the test instead of being fixed numbers.
  GLint vs_components = 0, attachments = 0, max_tex = 0;
  glGetIntegerv(GL_MAX_VERTEX_UNIFORM_COMPONENTS, &vs_components);
  glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &attachments);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_tex);
  EXPECT_EQ(d.caps, 0xE8000749u);
  // The sum is 0x529EBD1B. The depth bounds bit 0x10000 is absent, in line with the missing
  // extension row above.
  EXPECT_EQ(d.caps2, 0x429EBD1Bu | 0x10000000u); // texture gather, no depth bounds
  EXPECT_EQ(d.shaderModels, 0x1CFu);
  EXPECT_EQ(d.maxVsConsts, vs_components / 4);
  EXPECT_TRUE(log.has("maxvp " + std::to_string(vs_components / 4)));
  EXPECT_EQ(d.maxSimRT, attachments);
  EXPECT_EQ(d.maxTexW, max_tex);
  EXPECT_EQ(d.maxSimTex, 16);
  EXPECT_EQ(d.vsVersion, 0xFFFE0300u);

  const char *renderer = nullptr, *text = nullptr;
  const int *nums = nullptr;
  // The command writes pointers through the addresses it is given, in the order renderer, numbers,
  // text. Its return value 1 means only that the command was handled.
  EXPECT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_GET_VENDOR_INFO, &renderer, &nums, &text), 1);
  ASSERT_TRUE(renderer && nums && text);
  EXPECT_STREQ(renderer, (const char *)glGetString(GL_RENDERER));
  EXPECT_EQ(nums[0], a);
  EXPECT_EQ(nums[1], b);
  EXPECT_EQ(nums[2], c);
  EXPECT_EQ(nums[3], 0);
  // The three output addresses may be left out here, but the screen size command below returns 0
  // when the height address is missing. An unknown command number also returns 0.
  EXPECT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_GET_VENDOR_INFO), 1);
  int w = 0, h = 0;
  EXPECT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_GET_SCREEN_SIZE, &w, &h), 1);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_GET_SCREEN_SIZE, &w), 0);
  EXPECT_EQ(d3d::driver_command(77), 0);
}

TEST(DriverErrors, CheckFormatsTheGlErrorAndDrainsTheQueue)
{
  vxgl::GlRecorder rec;
  struct Case
  {
    GLenum code;
    const char *name;
  } cases[] = {
    {GL_INVALID_ENUM, "GL_INVALID_ENUM(code 0x500)"},
    {GL_INVALID_VALUE, "GL_INVALID_VALUE(code 0x501)"},
    {GL_INVALID_OPERATION, "GL_INVALID_OPERATION(code 0x502)"},
    {GL_OUT_OF_MEMORY, "GL_OUT_OF_MEMORY(code 0x505)"},
    {GL_INVALID_FRAMEBUFFER_OPERATION, "GL_INVALID_FRAMEBUFFER_OPERATION(code 0x506)"},
    {0x1234, "unrecognized(code 0x1234)"},
  };
  for (const Case &c : cases)
  {
    // The error, two more queued, then none.
    int pending = 3;
    GLenum code = c.code;
    // The lambda holds references to pending and code, which live for one round of the loop. The
    // answer is therefore replaced in the next round, and once more after the loop, before any
    // further GL check.
    rec.answer("glGetError", [&](vxgl::GlCall &) -> uint64_t { return pending-- > 0 ? code : GL_NO_ERROR; });
    // Resets the call counts but keeps the answer just set, so the count below covers this one
    // check.
    rec.clear();
    LogLines log;
    // The expected message contains the line of the GL_CHECK. The two statements must stay on
    // adjacent lines: anything put between them, even a comment, makes the expected number wrong.
    int line = __LINE__ + 1;
    EXPECT_FALSE(GL_CHECK("step %d", 7));
    std::string expect = "test_driverCore.cpp, " + std::to_string(line) + ": step 7 " + c.name;
    EXPECT_EQ(std::string(d3d::get_last_error()), expect);
    EXPECT_TRUE(log.has("error: " + expect + " thread=")) << expect;
    EXPECT_EQ(log.has("Unrecognied GL error 0x00001234"), c.code == 0x1234);
    EXPECT_EQ(rec.count("glGetError"), 4u); // the error, two drained, the empty read
  }

  // No pending error: true, the last error stays.
  rec.answer("glGetError", [](vxgl::GlCall &) -> uint64_t { return GL_NO_ERROR; });
  DRV_REPORT("earlier %s", "failure");
  std::string earlier = d3d::get_last_error();
  EXPECT_NE(earlier.find("earlier failure"), std::string::npos);
  EXPECT_TRUE(GL_CHECK("nothing"));
  EXPECT_EQ(std::string(d3d::get_last_error()), earlier);
  EXPECT_TRUE(drv3d_gl::check_gl_error_code(0, "no code"));
  // The code comes from the caller here. The check fails although glGetError would answer
  // GL_NO_ERROR, and a given code of 0 passes.
  EXPECT_FALSE(drv3d_gl::check_gl_error_code(GL_INVALID_VALUE, "given code"));
  EXPECT_NE(std::string(d3d::get_last_error()).find("given code GL_INVALID_VALUE(code 0x501)"), std::string::npos);

  // A queue that never empties is read 100 times.
  rec.answer("glGetError", [](vxgl::GlCall &) -> uint64_t { return GL_INVALID_ENUM; });
  rec.clear();
  LogLines log;
  // The answer above never runs out, so only the read limit ends the loop, and giving up is shown
  // by the log line.
  drv3d_gl::clear_gl_errors();
  EXPECT_EQ(rec.count("glGetError"), 100u);
  EXPECT_TRUE(log.has("can't clear errors"));
}

TEST(DriverErrors, MessagesAreCutAndKeptPerThread)
{
  std::string big(10000, 'x');
  DRV_REPORT("%s", big.c_str());
  std::string mine = d3d::get_last_error();
  // The limit is on the message, not on the whole text: the source position is added to the 8191
  // characters, and the total still stays under 9216.
  EXPECT_LT(mine.size(), 9216u);
  EXPECT_EQ(mine.find(std::string(8191, 'x') + "x"), std::string::npos); // at most 8191 characters of message
  EXPECT_NE(mine.find(std::string(8191, 'x')), std::string::npos);
  std::string other;
  // The worker reads its last error before it reports one, so it must see an empty text and not
  // the main thread's. Its own report must then leave the main thread's text unchanged.
  std::thread t([&] {
    other = d3d::get_last_error();
    DRV_REPORT("worker error");
  });
  t.join();
  EXPECT_EQ(other, "");
  EXPECT_EQ(std::string(d3d::get_last_error()), mine);
}

// Each call that makes GL raise an error reports it itself; the next call that is fine
// reports nothing and finds the error queue empty.
TEST_F(Driver, EveryGlErrorIsReportedByTheCallThatCausedIt)
{
  // Each of the three buffers is 64 bytes (the constant buffer is 16 x 4), and the ranges in the
  // table are chosen against that size.
  Sbuffer *vb = d3d::create_vb(64, 0, "err_vb");
  Sbuffer *dyn = d3d::create_vb(64, SBCF_DYNAMIC, "err_dyn");
  Sbuffer *ub = d3d::create_sbuffer(16, 4, SBCF_BIND_CONSTANT, 0, "err_ub");
  ASSERT_TRUE(vb && dyn && ub) << d3d::get_last_error();
  // Larger than the longest update of 128 bytes, so an update overruns its destination but not its
  // source.
  uint8_t data[256] = {};
  void *ptr = nullptr;
  // Each call must return false and leave message somewhere in the last error. The ranges end past
  // 64 bytes: 32 + 64 = 96, 16 + 128 = 144 and 60 + 8 = 68.
  struct Case
  {
    const char *what;
    std::function<bool()> call;
    const char *message;
  } cases[] = {
    {"lock past the end", [&] { return vb->lock(32, 64, &ptr, VBLOCK_WRITEONLY); },
      "lock err_vb ofs=32 size=64 flags=0x4 GL_INVALID_VALUE"},
    {"static update past the end", [&] { return vb->updateData(16, 128, data, 0); },
      "updateData err_vb ofs=16 size=128 GL_INVALID_VALUE"},
    {"dynamic update past the end", [&] { return dyn->updateData(60, 8, data, 0); },
      "updateData err_dyn map ofs=60 size=8 GL_INVALID_VALUE"},
    {"constant buffer slot past the bindings", [&] { return d3d::set_const_buffer(STAGE_PS, 100000, ub); },
      "set_const_buffer stage 1 slot 100000 GL_INVALID_VALUE"},
    {"result of a query never made",
      [&] {
        // The command's own result is not looked at. The lambda returns a fixed false to fit the
        // table, so this row rests on the message alone.
        d3d::driver_command(d3d::DRV3D_COMMAND_OCCLUSION_RESULT, (void *)uintptr_t(999), (void *)1);
        return false;
      },
      "driver_command(5) result GL_INVALID_OPERATION"},
  };
  // Three vertices of 16 bytes, all zero: the triangle has no area, as only the errors of the draw
  // matter.
  float verts[3][4] = {};
  for (const Case &c : cases)
  {
    LogLines log;
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_NE(strstr(d3d::get_last_error(), c.message), nullptr) << c.what << ": " << d3d::get_last_error();
    // The condition picks whichever file name is present, so the result is null only when the
    // message names neither file.
    EXPECT_NE(strstr(d3d::get_last_error(), "glVb.cpp") ? strstr(d3d::get_last_error(), "glVb.cpp")
                                                        : strstr(d3d::get_last_error(), "glDrvCmd.cpp"),
      nullptr)
      << c.what << ": the position is the call's own: " << d3d::get_last_error();
    // Copied so that the text can be compared after the draw: a successful operation must not
    // overwrite the last error.
    std::string reported = d3d::get_last_error();
    // The next operation is not blamed.
    d3d::set_program(get_default_program());
    EXPECT_TRUE(d3d::draw_up(PRIM_TRILIST, 1, verts, 16)) << c.what << ": " << d3d::get_last_error();
    EXPECT_EQ(std::string(d3d::get_last_error()), reported) << c.what;
    // Asks GL itself. The failing call must have emptied the queue, or its error would turn up
    // here.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.what;
  }
  vb->destroy();
  dyn->destroy();
  ub->destroy();
}

TEST_F(Driver, GpuLockCommands)
{
  using namespace d3d;
  // Access off: acquire and release only name the main thread as owner.
  {
    LogLines log;
    EXPECT_EQ(driver_command(DRV3D_COMMAND_DISABLE_MT), 0);
    EXPECT_TRUE(log.has("incorrect needMtSync refcount=0"));
  }
  // Joined at once, so the worker is finished before the owner is read. With access off its
  // acquire returns 0 and does not make it the owner.
  std::thread([] { EXPECT_EQ(driver_command(DRV3D_COMMAND_ACQUIRE_GPU), 0); }).join();
  EXPECT_EQ(drv3d_gl::gpu_owner_thread(), get_current_thread_id());
  EXPECT_EQ(gpu_release_all(), 0);

  // Stays open to the end of the test; the checks for the "disabled" line near the end cover
  // everything from here on.
  LogLines log;
  driver_command(DRV3D_COMMAND_ENABLE_MT);
  EXPECT_TRUE(log.has("multithreaded D3D access enabled"));
  driver_command(DRV3D_COMMAND_ACQUIRE_GPU);
  driver_command(DRV3D_COMMAND_ACQUIRE_GPU);
  // The lock is recursive. Releasing everything returns the number of levels held, 2 here, and
  // gpu_reacquire takes the same number back, so the two releases below balance the two acquires.
  EXPECT_EQ(gpu_release_all(), 2);
  gpu_reacquire(2);
  driver_command(DRV3D_COMMAND_RELEASE_GPU);
  driver_command(DRV3D_COMMAND_RELEASE_GPU);

  // A worker holds the lock: the main thread waits for it and the worker is the owner meanwhile.
  std::atomic<int> step{0};
  // A plain variable shared by both threads. The worker writes it before it sets step to 1, and
  // the main thread reads it only after seeing 1, so the atomic step puts the write before the
  // read.
  intptr_t worker_id = 0;
  std::thread worker([&] {
    worker_id = get_current_thread_id();
    driver_command(DRV3D_COMMAND_ACQUIRE_GPU);
    driver_command(DRV3D_COMMAND_ACQUIRE_GPU);
    step = 1;
    while (step != 2)
      sleep_msec(1);
    EXPECT_EQ(drv3d_gl::gpu_owner_thread(), worker_id);
    // A forced release gives up every level at once.
    EXPECT_EQ(driver_command(DRV3D_COMMAND_RELEASE_GPU, nullptr, nullptr, (void *)1), 2);
  });
  // From step 1 until step 2 the worker holds the lock at two levels, which is the time in which
  // the main thread's draw is tested.
  while (step != 1)
    sleep_msec(1);
  {
    // The main thread is not the owner now: a draw says so (and still runs: it has a context).
    d3d::set_program(get_default_program());
    float verts[3][4] = {};
    EXPECT_TRUE(d3d::draw_up(PRIM_TRILIST, 1, verts, 16)) << d3d::get_last_error();
    char expect[96];
    // The owner's id comes first and the drawing thread's second, both cut to unsigned to fit %X.
    snprintf(expect, sizeof(expect), "mainRenderThreadID = %X != currentThreadID = %X", unsigned(worker_id),
      unsigned(get_current_thread_id()));
    EXPECT_TRUE(log.has(expect)) << expect;
  }
  // Must come before the acquire. The worker keeps the lock until it sees 2, so with the two lines
  // swapped each thread would wait for the other.
  step = 2;
  driver_command(DRV3D_COMMAND_ACQUIRE_GPU); // waits for the worker's forced release
  EXPECT_EQ(drv3d_gl::gpu_owner_thread(), get_current_thread_id());
  worker.join();
  // The main thread's own forced release does nothing.
  EXPECT_EQ(driver_command(DRV3D_COMMAND_RELEASE_GPU, nullptr, nullptr, (void *)1), 0);
  // The forced release above returned 0 and gave up nothing, so the level taken by the acquire is
  // still held and needs this ordinary release.
  driver_command(DRV3D_COMMAND_RELEASE_GPU);

  // Enabling is counted. The count goes from 1 to 2 here and back to 1 on the next line, which
  // logs nothing; only the second disable brings it to 0 and turns access off.
  driver_command(DRV3D_COMMAND_ENABLE_MT);
  driver_command(DRV3D_COMMAND_DISABLE_MT);
  EXPECT_FALSE(log.has("multithreaded D3D access disabled"));
  driver_command(DRV3D_COMMAND_DISABLE_MT);
  EXPECT_TRUE(log.has("multithreaded D3D access disabled"));
  EXPECT_EQ(drv3d_gl::gpu_owner_thread(), get_current_thread_id());
}

TEST_F(Driver, TimestampCommands)
{
  uint64_t freq = 0;
  // GL timestamps are in nanoseconds, hence 1000000000 ticks per second.
  EXPECT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_TIMESTAMP_FREQ, &freq), 1);
  EXPECT_EQ(freq, 1000000000ull);
  // A slot of 0 means no query yet: the issue command creates one and writes its name into the
  // slot.
  GLuint q1 = 0, q2 = 0;
  EXPECT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_TIMESTAMP_ISSUE, &q1), 0);
  d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(10, 20, 30, 255), 1.f, 0);
  EXPECT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_TIMESTAMP_ISSUE, &q2), 0);
  ASSERT_NE(q1, 0u);
  ASSERT_NE(q2, 0u);
  EXPECT_NE(q1, q2);
  // Waits for the GPU, so both results are available when they are asked for once below.
  glFinish();
  uint64_t t1 = 0, t2 = 0;
  // Reading takes the query name itself, cast to a pointer, while issuing and deleting take the
  // address of the slot because they may change it.
  EXPECT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_TIMESTAMP_GET, (void *)uintptr_t(q1), &t1), 1);
  EXPECT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_TIMESTAMP_GET, (void *)uintptr_t(q2), &t2), 1);
  EXPECT_GT(t1, 0u);
  // Equal times are allowed, as the clear between the stamps may be shorter than the timer can
  // resolve.
  EXPECT_GE(t2, t1);
  EXPECT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_TIMESTAMP_GET, (void *)uintptr_t(q1)), 0);
  EXPECT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_TIMESTAMP_GET, nullptr, &t1), 0);
  // Reusing a slot keeps its query.
  GLuint again = q1;
  d3d::driver_command(d3d::DRV3D_COMMAND_TIMESTAMP_ISSUE, &again);
  EXPECT_EQ(again, q1);
  // Deleting sets the slot to 0. The copy in again names the same query as q1, so it needs no
  // delete of its own.
  d3d::driver_command(d3d::DRV3D_COMMAND_QUERY_DELETE, &q1);
  d3d::driver_command(d3d::DRV3D_COMMAND_QUERY_DELETE, &q2);
  EXPECT_EQ(q1, 0u);
  EXPECT_EQ(q2, 0u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Driver, OcclusionCommandsCountTheSamplesOfADraw)
{
  GLuint q = 0;
  // Depth is cleared to 1 so that the quad at depth 0 is not hidden by what was there before; a
  // rejected sample would not be counted.
  d3d::clear_view(d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER, E3DCOLOR(0, 0, 0, 255), 1.f, 0);
  d3d::driver_command(d3d::DRV3D_COMMAND_OCCLUSION_BEGIN, &q);
  ASSERT_NE(q, 0u);
  // A quad over the left half of the 64x48 screen: 32 x 48 samples.
  struct V
  {
    float x, y, z;
    uint32_t c;
  } quad[4] = {{-1, -1, 0, 0xFFFFFFFF}, {-1, 1, 0, 0xFFFFFFFF}, {0, -1, 0, 0xFFFFFFFF}, {0, 1, 0, 0xFFFFFFFF}};
  // An identity matrix in vertex constants 0 to 3 leaves the positions as given. x from -1 to 0 is
  // then half of the 64 columns and y from -1 to 1 all 48 rows, 1536 samples in all.
  float ident[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  d3d::set_const(STAGE_VS, 0, ident, 4);
  d3d::set_program(get_default_program());
  ASSERT_TRUE(d3d::draw_up(PRIM_TRISTRIP, 2, quad, sizeof(V))) << d3d::get_last_error();
  d3d::driver_command(d3d::DRV3D_COMMAND_OCCLUSION_END, &q);
  EXPECT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_OCCLUSION_RESULT, (void *)uintptr_t(q), (void *)1), 32 * 48);
  // Query 0 gives the result 0 and, as the last check shows, no GL error.
  EXPECT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_OCCLUSION_RESULT, nullptr, (void *)1), 0);
  // Deleting the running query ends it first.
  GLuint running = 0;
  d3d::driver_command(d3d::DRV3D_COMMAND_OCCLUSION_BEGIN, &running);
  d3d::driver_command(d3d::DRV3D_COMMAND_QUERY_DELETE, &running);
  EXPECT_EQ(running, 0u);
  d3d::driver_command(d3d::DRV3D_COMMAND_QUERY_DELETE, &q);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Driver, EventQueries)
{
  D3dEventQuery *q = d3d::create_event_query();
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(d3d::get_event_query_status(q, false)); // never issued
  d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(1, 2, 3, 255), 1.f, 0);
  EXPECT_TRUE(d3d::issue_event_query(q));
  // With true the query must be done right after the issue, with no glFinish between. The later
  // call with false only polls, so glFinish comes before it.
  EXPECT_TRUE(d3d::get_event_query_status(q, true));
  EXPECT_TRUE(d3d::issue_event_query(q)); // replaces the fence
  glFinish();
  EXPECT_TRUE(d3d::get_event_query_status(q, false));
  d3d::release_event_query(q);
  // Null is accepted: releasing it does nothing, and its status reads as finished.
  d3d::release_event_query(nullptr);
  EXPECT_TRUE(d3d::get_event_query_status(nullptr, false));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Driver, FlushCommands)
{
  d3d::set_program(get_default_program());
  float verts[3][4] = {};
  ASSERT_TRUE(d3d::draw_up(PRIM_TRILIST, 1, verts, 16)) << d3d::get_last_error();
  d3d::set_program(-1); // unbinds the pipeline
  d3d::set_program(get_default_program());
  // Created after set_program, so its counts cover only the commands below. Exactly one pipeline
  // bind shows that the flush command itself binds the pending program, with no draw needed.
  vxgl::GlRecorder rec;
  EXPECT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_FLUSH_STATES), 1);
  EXPECT_EQ(rec.count("glBindProgramPipeline"), 1u); // the current program is bound now
  EXPECT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_GL_FLUSH), 1);
  EXPECT_EQ(rec.count("glFlush"), 1u);
}

// Worker-context commands on the main thread leave its main context current.
TEST_F(Driver, WorkerContextCommandsOnTheMainThreadChangeNothing)
{
  void *before = vxwnd::current_context();
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_ACQUIRE_THREAD_CONTEXT), 1);
  // Index 0 is the main context: the acquire must not give this thread a worker context.
  EXPECT_EQ(drv3d_gl::thread_context_index(), 0);
  d3d::driver_command(d3d::DRV3D_COMMAND_RELEASE_THREAD_CONTEXT);
  EXPECT_EQ(vxwnd::current_context(), before);
  // A draw shows that the context still works after the release, beyond the pointer being the
  // same.
  d3d::set_program(get_default_program());
  float verts[3][4] = {};
  EXPECT_TRUE(d3d::draw_up(PRIM_TRILIST, 1, verts, 16)) << d3d::get_last_error();
}
