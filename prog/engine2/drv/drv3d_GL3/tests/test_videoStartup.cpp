// Video start-up on a real GL context (SDL's offscreen driver, Mesa llvmpipe): the driver's
// life cycle, the context slots, the main-context lock, present, worker contexts, restarts
// and the display.
// test labels: tsan
#include <3d/vx_drv3d.h>
#include <3d/vx_driverDesc.h>
#include <3d/vx_glApi.h>
#include <3d/vx_glInfo.h>
#include <3d/vx_glRecorder.h>
#include <3d/vx_platformWindow.h>
#include <generic/vx_tab.h>
#include <math/vx_color.h>

#include "driverTestUtil.h"
#include "internal/driverState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdlib.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using drvtest::set_settings;
using drvtest::start_video;

// One driver exists at a time: init_driver on a live one returns false, leaves a text for
// get_last_error and logs an error. release_driver brings the state back to where init_driver
// succeeds again.
TEST(VideoStartup, SecondInitDriverFails)
{
  set_settings("video{resolution:t=\"320x200\"}");
  ASSERT_TRUE(start_video()) << d3d::get_last_error();
  EXPECT_TRUE(d3d::is_inited());
  drvtest::LogLines log;
  EXPECT_FALSE(d3d::init_driver());
  EXPECT_NE(strstr(d3d::get_last_error(), "Driver is already created"), nullptr) << d3d::get_last_error();
  EXPECT_TRUE(log.has("error: "));
  d3d::release_driver();
  EXPECT_FALSE(d3d::is_inited());
  EXPECT_TRUE(d3d::init_driver());
}

// The back buffer takes the resolution, while the window's size depends on the mode. A windowed
// start makes both equal; a full-screen one spans the virtual screen, so 640 x 480 is drawn in a
// window of 800 x 600.
TEST(VideoStartup, ResolutionReachesTheBackBufferAndWindow)
{
  struct Case
  {
    const char *blk;
    bool windowed;
    int w, h, winW, winH;
  } cases[] = {
    {"video{testResolution:t=\"1024 x 768\"; resolution:t=\"1920 x 1080\"}", true, 1024, 768, 1024, 768},
    {"video{resolution:t=\"4000x3000\"; max_resolution:t=\"2560 x 1440\"; virtualScreen:ip2=3000,2000}", true, 2560, 1440,
      2560, 1440},
    {"video{resolution:t=\"800\"}", true, 1920, 1080, 1920, 1080}, // the virtual screen's default
    {"video{resolution:t=\"640 x 480\"; virtualScreen:ip2=800,600}", false, 640, 480, 800, 600}, // full screen
  };
  for (const Case &c : cases)
  {
    set_settings(c.blk);
    ASSERT_TRUE(start_video(c.windowed)) << c.blk << ": " << d3d::get_last_error();
    int w = 0, h = 0;
    d3d::get_screen_size(w, h);
    EXPECT_EQ(w, c.w) << c.blk;
    EXPECT_EQ(h, c.h) << c.blk;
    vxwnd::get_window_size(w, h);
    EXPECT_EQ(w, c.winW) << c.blk;
    EXPECT_EQ(h, c.winH) << c.blk;
    EXPECT_FLOAT_EQ(d3d::get_screen_aspect_ratio(), float(c.w) / float(c.h));
    d3d::release_driver();
  }
  EXPECT_EQ(vxwnd::window_count(), 1); // every start reused the window
}

// A resize has to reach the back buffer, the render target size, the viewport and the aspect ratio
// together. In the windowed case all go from 160 x 120 to 300 x 200; in full screen the window
// changes but the chosen mode stays.
TEST(VideoStartup, AWindowsBackBufferFollowsItsSize)
{
  // The window resized as the window manager does it; the pump reports the change.
  struct Case
  {
    const char *blk;
    bool windowed;
    int w, h; // the back buffer and the viewport after the window became 300 x 200
  } cases[] = {
    {"video{resolution:t=\"160 x 120\"}", true, 300, 200},
    {"video{resolution:t=\"160 x 120\"; virtualScreen:ip2=640,480}", false, 160, 120}, // full screen keeps its mode
  };
  for (const Case &c : cases)
  {
    set_settings(c.blk);
    ASSERT_TRUE(start_video(c.windowed)) << c.blk << ": " << d3d::get_last_error();
    // Handles what the start-up itself queued, so that the pump after the resize deals with the
    // resize alone.
    vxwnd::pump_events();
    // A window is already open, so this call changes its size. The driver learns of it through the
    // pump that follows.
    ASSERT_TRUE(vxwnd::create_window(vxwnd::WindowDesc{"vx driver test", c.windowed, 0, 0, 300, 200}));
    vxwnd::pump_events();
    int w = 0, h = 0;
    d3d::get_screen_size(w, h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.w, c.h)) << c.blk;
    d3d::get_target_size(w, h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.w, c.h)) << c.blk;
    // Starting from -1 shows that the zeros expected below were really written by get_viewport.
    int x = -1, y = -1;
    float zn = 0, zf = 0;
    d3d::get_viewport(x, y, w, h, zn, zf);
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 0, c.w, c.h})) << c.blk;
    EXPECT_FLOAT_EQ(d3d::get_screen_aspect_ratio(), float(c.w) / float(c.h)) << c.blk;
    d3d::release_driver();
  }
  // A released driver no longer follows; the next start takes the settings' size again.
  ASSERT_TRUE(vxwnd::create_window(vxwnd::WindowDesc{"vx driver test", true, 0, 0, 320, 240}));
  vxwnd::pump_events();
  set_settings("video{resolution:t=\"160 x 120\"}");
  ASSERT_TRUE(start_video(true)) << d3d::get_last_error();
  // Delivers whatever the start and the earlier 320 x 240 window left queued; none of it may move
  // the back buffer away from 160 x 120.
  vxwnd::pump_events();
  int w = 0, h = 0;
  d3d::get_screen_size(w, h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(160, 120));
  d3d::release_driver();
}

// The number of contexts includes the main one, which workers cannot get. With 4 contexts, 4
// workers ask, 3 are served and 1 is refused; with 1 context the only worker is refused. Shared
// slots are numbered from 1, and find_free_shared_context gives -1 when none is free.
TEST(VideoStartup, ContextSlots)
{
  struct Case
  {
    int maxThreads, contexts;
  } cases[] = {{40, 16}, {4, 4}, {1, 1}};
  for (const Case &c : cases)
  {
    char blk[128];
    snprintf(blk, sizeof(blk), "video{resolution:t=\"64x64\"; maxThreads:i=%d}", c.maxThreads);
    set_settings(blk);
    ASSERT_TRUE(start_video()) << d3d::get_last_error();
    // This call waits for the shared contexts still being made on the helper, so it has to come
    // before the platform's count and the search for a free slot.
    EXPECT_EQ(d3d::get_context_count(), c.contexts) << c.maxThreads;
    EXPECT_EQ(vxwnd::context_count(), c.contexts) << c.maxThreads;
    EXPECT_EQ(find_free_shared_context(), c.contexts > 1 ? 1 : -1);
    // Every shared context can be held by a worker at once; one more gets none.
    std::vector<std::thread> workers;
    std::atomic<int> got{0}, refused{0};
    // Counts the workers that have their answer, refused ones included. The main thread waits for
    // all of them before it checks, and nobody lets go before that; otherwise a late worker could
    // get a slot an early one had given back, and no one would be refused.
    std::atomic<int> holding{0};
    std::atomic<bool> release{false};
    for (int i = 0; i < c.contexts; i++)
      workers.emplace_back([&] {
        if (d3d::driver_command(d3d::DRV3D_COMMAND_ACQUIRE_THREAD_CONTEXT))
        {
          got++;
          // Nested requests share the one context.
          EXPECT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_ACQUIRE_THREAD_CONTEXT), 1);
          EXPECT_NE(glGetString(GL_VERSION), nullptr);
          // Undoes only the nested request. The slot stays with this thread until the second
          // release at the end, so GL calls still have a current context.
          d3d::driver_command(d3d::DRV3D_COMMAND_RELEASE_THREAD_CONTEXT);
          EXPECT_NE(glGetString(GL_VERSION), nullptr); // still held once
        }
        else
          refused++;
        holding++;
        while (!release)
          std::this_thread::yield();
        // The refused worker makes this call too, holding nothing. The free slot found after the
        // join shows that the slots come out right in either case.
        d3d::driver_command(d3d::DRV3D_COMMAND_RELEASE_THREAD_CONTEXT);
      });
    while (holding < c.contexts)
      std::this_thread::yield();
    EXPECT_EQ(got, c.contexts - 1);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(find_free_shared_context(), -1);
    release = true;
    // The threads use locals of this loop by reference and hold contexts of the driver, so they
    // must end before the round does and before release_driver.
    for (auto &t : workers)
      t.join();
    EXPECT_EQ(find_free_shared_context(), c.contexts > 1 ? 1 : -1);
    d3d::release_driver();
  }
}

// The lock is nested and belongs to a thread, so the thread holding it cannot tell by locking
// again whether it is held. A second thread has to try, and it succeeds only once every lock has
// been matched by an unlock.
TEST(VideoStartup, MainContextLockCounts)
{
  set_settings("video{resolution:t=\"64x64\"}");
  ASSERT_TRUE(start_video()) << d3d::get_last_error();
  void *ctx = vxwnd::main_context();
  // Tries the lock on a fresh thread and gives it back at once, leaving the state as it was. The
  // plain bool needs no atomic: join orders the thread's write before the read.
  auto other_thread_can_lock = [&] {
    bool ok = false;
    std::thread t([&] {
      ok = vxwnd::try_lock_context(ctx);
      if (ok)
        vxwnd::unlock_context(ctx);
    });
    t.join();
    return ok;
  };
  EXPECT_TRUE(other_thread_can_lock());
  EXPECT_TRUE(d3d::lock_main_context());
  EXPECT_TRUE(d3d::lock_main_context());
  EXPECT_FALSE(other_thread_can_lock());
  EXPECT_TRUE(d3d::unlock_main_context());
  EXPECT_FALSE(other_thread_can_lock()); // nested: still held
  EXPECT_TRUE(d3d::unlock_main_context());
  EXPECT_TRUE(other_thread_can_lock());
  EXPECT_TRUE(d3d::unlock_main_context()); // an extra unlock changes nothing
  // The depth stops at 0. Had the extra unlock taken it to -1, the next lock would bring it only
  // to 0 and look like no lock at all.
  EXPECT_EQ(drv3d_gl::drv.mainLockDepth, 0);
  // Other threads: no effect.
  std::thread t([] {
    EXPECT_TRUE(d3d::lock_main_context());
    EXPECT_TRUE(d3d::unlock_main_context());
  });
  t.join();
  EXPECT_EQ(drv3d_gl::drv.mainLockDepth, 0);
}

namespace
{
// The frame-end callback is a plain function without arguments, so its count has to live outside
// the tests. A test that follows another user of the counter sets it to 0 first.
int presents_seen = 0;
void count_present() { presents_seen++; }
} // namespace

TEST(VideoStartup, ClearPresentAndReadBack)
{
  set_settings("video{resolution:t=\"96x64\"; vsync:b=no}");
  ASSERT_TRUE(start_video()) << d3d::get_last_error();
  EXPECT_FALSE(d3d::get_vsync());
  d3d::set_frame_end_callback(count_present);
  d3d::lock_main_context();
  {
    // The recorder lives only in this block, so it sees the GL calls of present(false) and none of
    // the drawing below.
    vxgl::GlRecorder rec;
    EXPECT_FALSE(d3d::present(false)); // swaps nothing, calls nothing
    EXPECT_EQ(rec.count(), 0u);
  }
  EXPECT_EQ(presents_seen, 0);
  // Read back, the pixel is one number with red in the highest byte and alpha in the lowest: 0x20,
  // 0x80, 0xC0, 0xFF give 0x2080C0FF. The second pixel read, (95, 63), is the last one of the 96 x
  // 64 buffer.
  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER, E3DCOLOR(0x20, 0x80, 0xC0, 0xFF), 1.f, 0));
  EXPECT_EQ(drvtest::read_pixel(10, 10), 0x2080C0FFu);
  EXPECT_EQ(drvtest::read_pixel(95, 63), 0x2080C0FFu);
  EXPECT_TRUE(d3d::present(true));
  EXPECT_EQ(presents_seen, 1);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  d3d::unlock_main_context();
  EXPECT_STREQ(d3d::get_driver_name(), "OpenGL3");
  EXPECT_EQ(d3d::get_driver_code(), 0x33334C47u);
  EXPECT_NE(strstr(d3d::get_device_name(), "llvmpipe"), nullptr) << d3d::get_device_name();
  EXPECT_EQ(gl_info.vendor, D3D_VENDOR_MESA);
  // The major version sits above the low 16 bits and the minor in them: 4.1 is 0x40001 and 3.3 is
  // 0x30003. That makes a plain comparison order versions correctly.
  EXPECT_GE(gl_info.versionWord, 0x40001u);
}

// The offscreen driver has no window to put boxes into: a present given boxes swaps as any
// other (nothing is read back for it), counts its frame and calls the frame-end callback, and
// the back buffer keeps what was drawn.
TEST(VideoStartup, APresentGivenBoxesWithoutAWindowToPutThemInSwaps)
{
  set_settings("video{resolution:t=\"96x64\"; vsync:b=no}");
  ASSERT_TRUE(start_video()) << d3d::get_last_error();
  EXPECT_FALSE(vxwnd::can_present_boxes());
  const int box[] = {0, 0, 8, 8};
  // The box and its pixels (8 x 8, four bytes each) are well formed, so the refusal comes from the
  // platform's lack of a window to put them into.
  EXPECT_FALSE(vxwnd::present_boxes(box, 1, std::vector<uint8_t>(8 * 8 * 4).data()));
  presents_seen = 0;
  d3d::set_frame_end_callback(count_present);
  // The counter is compared by its growth from here, so frames counted earlier do not matter.
  const uint32_t frames = driver_frame_stats.frames;
  d3d::lock_main_context();
  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0x20, 0x80, 0xC0, 0xFF), 1.f, 0));
  const int given[] = {4, 4, 10, 10, 50, 30, 20, 20};
  for (int frame = 1; frame <= 3; frame++)
  {
    // Given anew in every round, because boxes count for the next present only. The array holds x,
    // y, width and height for each box, so eight numbers make two.
    d3d::set_present_boxes(given, 2);
    vxgl::GlRecorder rec;
    EXPECT_TRUE(d3d::present(true));
    EXPECT_EQ(rec.count("glReadPixels"), 0u) << frame;
    EXPECT_EQ(presents_seen, frame);
    EXPECT_EQ(driver_frame_stats.frames, frames + uint32_t(frame));
  }
  // This pixel lies inside the second box, which covers x 50 to 69 and y 30 to 49. It still has
  // the colour cleared before the three presents.
  EXPECT_EQ(drvtest::read_pixel(60, 40), 0x2080C0FFu);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  d3d::unlock_main_context();
  d3d::set_frame_end_callback(nullptr);
}

// Textures are shared between the contexts and framebuffers are not. The texture is made on the
// main context, cleared by a worker on a shared one and read back on the main one, each step
// finished before the next context begins.
TEST(VideoStartup, WorkerClearsASharedTextureTheMainContextReads)
{
  set_settings("video{resolution:t=\"64x64\"; maxThreads:i=2}");
  ASSERT_TRUE(start_video()) << d3d::get_last_error();
  d3d::lock_main_context();
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Completes the texture's creation in this context before another one uses it; GL gives no order
  // between the commands of different contexts by itself.
  glFinish();
  d3d::unlock_main_context();

  std::thread worker([tex] {
    // Inside a lambda a failed ASSERT leaves only the lambda. The worker then ends early, the
    // failure is recorded, and the test goes on to the join.
    ASSERT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_ACQUIRE_THREAD_CONTEXT), 1);
    // Framebuffers are not shared: the worker makes its own around the shared texture.
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, 16, 16);
    glClearColor(1.f, 0.5f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The flush bit sends the fence to the GL with the commands before it; an unflushed fence
    // might never be signalled. The wait is limited to 5000000000 ns, which is 5 seconds.
    EXPECT_NE(glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 5000000000ull), GLenum(GL_WAIT_FAILED));
    glDeleteSync(fence);
    // Unbinds and deletes the worker's framebuffer while its context is still current: after the
    // release it could no longer be reached from this thread.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    d3d::driver_command(d3d::DRV3D_COMMAND_RELEASE_THREAD_CONTEXT);
  });
  worker.join();

  d3d::lock_main_context();
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  // Attaching the texture here, after the worker has finished, is what makes its new contents
  // certain to be seen: GL promises changes made in another context only once the object is bound
  // or attached again.
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  // The worker's green of 0.5 is stored in 8 bits as 0x80 (0.5 x 255 = 127.5, rounded up), so the
  // colour reads FF 80 00 FF.
  EXPECT_EQ(drvtest::read_pixel(3, 7), 0xFF8000FFu);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &tex);
  d3d::unlock_main_context();
}

TEST(VideoStartup, RestartKeepsOneWindowAndNoLeakedContexts)
{
  set_settings("video{resolution:t=\"128x96\"; maxThreads:i=3}");
  ASSERT_TRUE(start_video()) << d3d::get_last_error();
  // One full cycle goes before the count of open files, so that whatever is opened once and kept
  // for the process is not taken for a leak.
  d3d::release_driver();
  ASSERT_TRUE(start_video()) << d3d::get_last_error();
  int fds = drvtest::open_fd_count();
  int contexts = d3d::get_context_count(); // waits for the shared ones
  EXPECT_EQ(vxwnd::context_count(), contexts);
  EXPECT_EQ(contexts, 3);
  for (int i = 0; i < 20; i++)
  {
    d3d::release_driver();
    ASSERT_TRUE(start_video()) << i << ": " << d3d::get_last_error();
    EXPECT_EQ(vxwnd::window_count(), 1);
    // Waits for this round's shared contexts, so the platform's count on the next line sees them
    // all, and the next release finds none half made.
    EXPECT_EQ(d3d::get_context_count(), contexts);
    EXPECT_EQ(vxwnd::context_count(), contexts);
  }
  EXPECT_EQ(drvtest::open_fd_count(), fds);
  // The driver still draws after the restarts.
  d3d::lock_main_context();
  d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0, 0xFF, 0, 0xFF), 1.f, 0);
  EXPECT_EQ(drvtest::read_pixel(1, 1), 0x00FF00FFu);
  d3d::unlock_main_context();
}

// The shared contexts are made on a helper while the start-up goes on; a fork meanwhile (a
// message box's child, a started program) waits for them. The child finds them all made and
// allocates freely: no allocator lock of the helper's came with it.
TEST(VideoStartup, AForkWaitsForTheSharedContextsBeingMade)
{
  set_settings("video{resolution:t=\"128x96\"; maxThreads:i=3}");
  ASSERT_TRUE(start_video()) << d3d::get_last_error();
  // The fork follows the start-up directly. Asking get_context_count first would itself wait for
  // the helper, and the wait inside fork would no longer be tested.
  const pid_t child = fork();
  if (child == 0)
  {
    // A child stuck on an inherited lock would hang the test for good. The alarm ends it after 20
    // seconds, and the parent then reports the signal through WIFEXITED.
    alarm(20);
    // Only the forking thread exists in the child, so a context not made by now would never be.
    const int made = vxwnd::context_count();
    std::vector<std::unique_ptr<char[]>> blocks;
    // Doubles from 16 bytes to 4 MiB, eight blocks of each size, all kept until the end, so that
    // small and large requests alike must get past the allocator's locks.
    for (size_t size = 16; size <= (size_t(4) << 20); size *= 2)
      for (int i = 0; i < 8; i++)
        blocks.emplace_back(new char[size]());
    // _exit skips the exit handlers and static destructors, which would act on the window and GL
    // state copied from the parent. A wrong count travels in the status: 1 context gives 11, from
    // which the parent takes 10 off again.
    _exit(made == 3 ? 0 : 10 + made);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was stopped by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "contexts the child found: " << WEXITSTATUS(status) - 10;
  EXPECT_EQ(d3d::get_context_count(), 3);
  d3d::release_driver();
}

// Runs with MESA_GL_VERSION_OVERRIDE=3.3 (its own ctest entry): Mesa then refuses 4.1 core.
TEST(VideoStartup, FallsBackTo32CoreWhen41IsRefused)
{
  const char *v = getenv("MESA_GL_VERSION_OVERRIDE");
  if (!v || strcmp(v, "3.3"))
    GTEST_SKIP() << "needs MESA_GL_VERSION_OVERRIDE=3.3";
  drvtest::LogLines log;
  set_settings("video{resolution:t=\"64x64\"; maxThreads:i=2}");
  ASSERT_TRUE(start_video()) << d3d::get_last_error();
  EXPECT_TRUE(log.has("failed to alloc 4.1core, fallback to 3.2core"));
  // The fallback asks for 3.2, yet the context reports 3.3: a GL may answer with a later
  // compatible version, and here that is the one the override sets.
  EXPECT_EQ(gl_info.versionWord, 0x30003u) << gl_info.version;
  // The shared context has the main one's version.
  std::thread t([] {
    ASSERT_EQ(d3d::driver_command(d3d::DRV3D_COMMAND_ACQUIRE_THREAD_CONTEXT), 1);
    EXPECT_EQ(strncmp((const char *)glGetString(GL_VERSION), "3.3", 3), 0);
    d3d::driver_command(d3d::DRV3D_COMMAND_RELEASE_THREAD_CONTEXT);
  });
  t.join();
}

// A knob the platform cannot honour must not stop the start: the request for the multi-threaded
// engine ends in a log line, and the video still comes up.
TEST(VideoStartup, StartUpLogAndUnsupportedKnobs)
{
  drvtest::LogLines log;
  set_settings("video{resolution:t=\"64x48\"; vsync:b=yes; mpGLEngine:b=yes}");
  ASSERT_TRUE(start_video(false)) << d3d::get_last_error();
  EXPECT_TRUE(log.has("OpenGL init fullscreen: 64x48 VSYNC"));
  EXPECT_TRUE(log.has("src_wd=64 scr_ht=48"));
  EXPECT_TRUE(log.has("NSOpenGLCPMPSwapsInFlight=-1"));
  EXPECT_TRUE(log.has("failed to enable Multi-threaded OpenGL Execution"));
  // vsync: the flag follows what the context reads back.
  EXPECT_EQ(d3d::get_vsync(), vxwnd::get_swap_interval() > 0);
  EXPECT_EQ(d3d::set_vsync(false), true);
  EXPECT_FALSE(d3d::get_vsync());
  EXPECT_FALSE(d3d::set_gamma(2.2f));
  // The window handle goes out and is forgotten when that window closes.
  void *wnd = vxwnd::window_handle();
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(drv3d_gl::drv.window, wnd);
  // A handle that is not the driver's own leaves the stored one alone; only the matching handle
  // clears it.
  d3d::detach_main_view((void *)1);
  EXPECT_EQ(drv3d_gl::drv.window, wnd);
  d3d::detach_main_view(wnd);
  EXPECT_EQ(drv3d_gl::drv.window, nullptr);
}

// Without an override, the virtual screen gives both the screen size and the single mode in the
// list. The override then feeds the list directly: a count of 0 means a display without modes, and
// -1 takes the override away.
TEST(Display, ModesAndScreen)
{
  set_settings("video{virtualScreen:ip2=1600,900}");
  ASSERT_TRUE(start_video()) << d3d::get_last_error();
  int w = 0, h = 0;
  get_main_screen_size(w, h);
  EXPECT_EQ(w, 1600);
  EXPECT_EQ(h, 900);
  Tab<String> list;
  list_display_modes(list);
  ASSERT_EQ(list.size(), 1);
  EXPECT_STREQ(list[0].str(), "1600 x 900");
  // Two modes of one size (refresh rates) give one entry; a refill replaces the list.
  const vxwnd::DisplayMode modes[] = {{1920, 1080, 60}, {1920, 1080, 144}, {1280, 720, 60}, {1920, 1080, 30}};
  // The 1920 x 1080 modes are not all neighbours: one comes after the 1280 x 720. Two entries in
  // order of first appearance show that the whole list is searched for a size, not just the entry
  // before.
  vxwnd::set_display_modes_override(modes, 4);
  d3d::get_video_modes(list);
  ASSERT_EQ(list.size(), 2);
  EXPECT_STREQ(list[0].str(), "1920 x 1080");
  EXPECT_STREQ(list[1].str(), "1280 x 720");
  // Starts at the third mode and takes one, so only 1280 x 720 may remain; the two entries from
  // before must not be added to.
  vxwnd::set_display_modes_override(modes + 2, 1);
  list_display_modes(list);
  ASSERT_EQ(list.size(), 1);
  EXPECT_STREQ(list[0].str(), "1280 x 720");
  vxwnd::set_display_modes_override(nullptr, 0);
  list_display_modes(list);
  EXPECT_EQ(list.size(), 0);
  vxwnd::set_display_modes_override(nullptr, -1);
  list_display_modes(list);
  EXPECT_EQ(list.size(), 1);
  EXPECT_FLOAT_EQ(d3d::get_pixel_aspect_ratio(true), 1.f);
  // The request for a layer window reports success, although no layer view exists afterwards.
  EXPECT_TRUE(create_layer_view_window("x", true, 10, 10));
  EXPECT_EQ(get_layer_view(), nullptr);
}
