// The null driver: the video starts with no window, context or GL library; driver calls reach
// the recorder with their arguments; the main-context lock, present and the frame-end callback
// work; worker threads get no context; mapped blocks are reused; the virtual screen is the one
// display mode; the driver starts on GL again once the null driver is gone.
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_drvShaders.h>
#include <3d/vx_nullDriver.h>
#include <3d/vx_nullPlatform.h>
#include <3d/vx_platformWindow.h>
#include <3d/vx_sbuffer.h>
#include <generic/vx_tab.h>
#include <util/vx_string.h>

#include <gtest/gtest.h>
#include <vxTestSettings.h>

#include <string.h>
#include <string>
#include <thread>

namespace
{
class NullVideo : public ::testing::Test
{
protected:
  void SetUp() override
  {
    vxtest::set_test_settings("video{resolution:t=\"320 x 200\"; virtualScreen:ip2=800,600}");
    ASSERT_TRUE(null.startVideo()) << d3d::get_last_error();
  }
  d3d_null::NullDriver null;
};
} // namespace

TEST_F(NullVideo, StartsWithoutAWindowOrAContext)
{
  EXPECT_TRUE(d3d::is_inited());
  EXPECT_TRUE(d3d::is_video_on_null_platform());
  EXPECT_FALSE(vxwnd::is_initialised()) << "the platform layer was never started";
  EXPECT_EQ(vxwnd::window_count(), 0);
  EXPECT_EQ(vxwnd::context_count(), 0);
  int w = 0, h = 0;
  d3d::get_screen_size(w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  EXPECT_EQ(d3d::get_driver_code(), d3d::GL33_DRIVER_CODE) << "the layers above take their GL paths";
  // The start-up's own GL work went to the recorder: the identity queries, the built-in
  // programs and the state of a new context.
  EXPECT_GE(null.gl().count("glGetString"), 3u);
  EXPECT_GT(null.gl().count("glCreateShader"), 0u);
  std::string trace = null.gl().trace();
  EXPECT_NE(trace.find("glPixelStorei(3333, 1)"), std::string::npos) << "pack alignment";
  EXPECT_NE(trace.find("glPixelStorei(3317, 1)"), std::string::npos) << "unpack alignment";

  // One display mode: the virtual screen.
  Tab<String> modes;
  d3d::get_video_modes(modes);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_STREQ(modes[0].str(), "800 x 600");
}

TEST_F(NullVideo, DriverCallsReachTheRecorderWithTheirArguments)
{
  null.gl().clear();
  static const uint32_t pixels[2 + 4 * 2] = {4 | 2 << 16, 0, 1, 2, 3, 4, 5, 6, 7};
  BaseTexture *tex = d3d::create_tex((void *)pixels, 4, 2, TEXFMT_A8R8G8B8, 1, "null.tex");
  ASSERT_NE(tex, nullptr) << d3d::get_last_error();
  bool sized = false;
  for (const vxgl::GlCall &c : null.gl().calls())
    if (strstr(c.name, "glTex") && (strstr(c.name, "Image2D") || strstr(c.name, "Storage2D")))
      sized = sized || (c.text().find(", 4, 2") != std::string::npos);
  EXPECT_TRUE(sized) << null.gl().trace();

  Sbuffer *vb = d3d::create_vb(256, SBCF_DYNAMIC, "null.vb");
  ASSERT_NE(vb, nullptr) << d3d::get_last_error();
  void *data = nullptr;
  ASSERT_TRUE(vb->lock(0, 64, &data, VBLOCK_WRITEONLY | VBLOCK_DISCARD));
  ASSERT_NE(data, nullptr);
  memset(data, 0x5A, 64);
  vb->unlock();
  EXPECT_GE(null.gl().count("glBufferData") + null.gl().count("glNamedBufferData") + null.gl().count("glBufferStorage") +
              null.gl().count("glNamedBufferStorage"),
    1u)
    << null.gl().trace();

  null.gl().clear();
  d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0xFF102030u), 0.f, 0);
  EXPECT_EQ(null.gl().count("glClear") + null.gl().count("glClearBufferfv"), 1u) << null.gl().trace();
  vb->destroy();
  tex->destroy();
}

TEST_F(NullVideo, LocksPresentsAndCountsFramesWithoutSwapping)
{
  static int frames = 0;
  frames = 0;
  d3d::set_frame_end_callback([] { frames++; });
  EXPECT_TRUE(d3d::lock_main_context());
  EXPECT_TRUE(d3d::lock_main_context());
  EXPECT_TRUE(d3d::unlock_main_context());
  EXPECT_FALSE(d3d::present(false));
  EXPECT_TRUE(d3d::present(true));
  EXPECT_TRUE(d3d::present(true));
  EXPECT_EQ(frames, 2);
  d3d::set_frame_end_callback(nullptr);
  EXPECT_TRUE(d3d::unlock_main_context());
  EXPECT_FALSE(d3d::get_vsync());
  EXPECT_FALSE(d3d::set_vsync(true)) << "there is no swap interval to set";
  // The context lock is the driver's own: another thread takes it once the main one lets go.
  bool taken = false;
  std::thread([&] { taken = d3d::driver_command(d3d::DRV3D_COMMAND_ACQUIRE_THREAD_CONTEXT) == 0; }).join();
  EXPECT_TRUE(taken) << "a worker gets no shared context";
}

TEST_F(NullVideo, UnmappedBlocksAreReusedZeroed)
{
  Sbuffer *vb = d3d::create_vb(4096, SBCF_DYNAMIC, "null.reuse");
  ASSERT_NE(vb, nullptr) << d3d::get_last_error();
  void *first = nullptr, *again = nullptr;
  ASSERT_TRUE(vb->lock(0, 4096, &first, VBLOCK_WRITEONLY | VBLOCK_DISCARD));
  memset(first, 0xFF, 4096);
  vb->unlock();
  for (int i = 0; i < 1000; i++)
  {
    ASSERT_TRUE(vb->lock(0, 4096, &again, VBLOCK_WRITEONLY | VBLOCK_DISCARD));
    vb->unlock();
  }
  ASSERT_GE(null.gl().count("glMapBufferRange"), 1001u) << "a dynamic buffer's lock maps its range";
  EXPECT_EQ(again, first) << "one block serves every mapping of the buffer";
  ASSERT_TRUE(vb->lock(0, 4096, &again, VBLOCK_WRITEONLY | VBLOCK_DISCARD));
  EXPECT_EQ(static_cast<uint8_t *>(again)[4095], 0) << "a reused block starts zeroed";
  vb->unlock();
  vb->destroy();
}

// The switch is the null driver's: once it is gone the next start is on real (offscreen) GL.
TEST(NullDriver, TheNextStartAfterItIsOnGl)
{
  vxtest::set_test_settings("video{resolution:t=\"64 x 48\"}");
  {
    d3d_null::NullDriver null;
    EXPECT_TRUE(d3d::is_null_platform());
    ASSERT_TRUE(null.startVideo()) << d3d::get_last_error();
  }
  EXPECT_FALSE(d3d::is_null_platform());
  EXPECT_FALSE(d3d::is_inited()) << "the null driver released the video it started";
  ASSERT_TRUE(d3d::init_driver());
  bool windowed = true;
  void *wnd = nullptr;
  ASSERT_TRUE(d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, "gl again", nullptr, nullptr))
    << d3d::get_last_error();
  EXPECT_FALSE(d3d::is_video_on_null_platform());
  EXPECT_TRUE(vxwnd::is_initialised());
  EXPECT_EQ(vxwnd::window_count(), 1);
  EXPECT_STRNE(d3d::get_driver_name(), "");
  d3d::release_driver();
}
