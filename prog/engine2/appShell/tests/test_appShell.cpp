// The application shell over the null driver (no window, no GL): the start-up order, three
// frames of the frame loop running every duty in its order (and doing its work: a queued DDSx
// file loaded, an unused picture given back), the layers' hooks and host services in place,
// and a shut-down that takes out all it put in.
// test labels: tsan
#include <appShell/vx_appShell.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_nullDriver.h>
#include <3d/vx_nullPlatform.h>
#include <3d/vx_picMgr.h>
#include <3d/vx_texLoadRequests.h>
#include <3d/vx_texMgr.h>
#include <debug/vx_fatal.h>
#include <gui/vx_stdGuiRender.h>
#include <humanInput/vx_humanInput.h>
#include <shaders/vx_shaderVars.h>
#include <startup/vx_restart.h>
#include <workCycle/vx_workCycle.h>

#include "ddsxWriter.h"

#include <gtest/gtest.h>
#include <vxLogCapture.h>
#include <vxTempDir.h>
#include <vxTestSettings.h>

#include <fstream>
#include <stdio.h>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> &ran()
{
  static std::vector<std::string> r;
  return r;
}

bool fatal_to_stderr(const char *message, const char *, const char *, int)
{
  fprintf(stderr, "FATAL: %s\n", message);
  return false;
}

// The "app shell: ..." steps and the start-up procedures' "initialized" lines, in order.
std::vector<std::string> start_order(VxLogCapture &log)
{
  std::vector<std::string> out;
  for (const CapturedLine &l : log.lines())
    if (l.text.rfind("app shell: ", 0) == 0)
      out.push_back(l.text.substr(11));
    else if (l.text.size() > 14 && l.text.compare(l.text.size() - 12, 12, " initialized") == 0)
      out.push_back("proc " + l.text.substr(4, l.text.size() - 16));
  return out;
}

class Shell : public ::testing::Test
{
protected:
  void SetUp() override
  {
    fatal_handler = fatal_to_stderr;
    vxtest::set_test_settings("video{resolution:t=\"320 x 240\"; vsync:b=no}");
    config.windowTitle = "shell test";
    config.shaderPrefix = SHELL_SHADER_DUMP_PREFIX;
  }
  void TearDown() override
  {
    appshell::set_duty_observer(nullptr);
    appshell::shutdown();
  }
  d3d_null::NullDriver null;
  appshell::Config config;
};
} // namespace

TEST_F(Shell, StartsTheRoadInItsOrder)
{
  VxLogCapture log;
  ASSERT_TRUE(appshell::startup(config));
  EXPECT_TRUE(appshell::is_started());
  EXPECT_TRUE(d3d::is_video_on_null_platform());
  std::vector<std::string> want = {"managed textures", "frame loop hooks", "video", "proc video", "pictures", "input",
    "shaders", "proc keyboard@WindMsg", "proc mouse@Windows", "proc mouseMode@Windows", "proc shaders", "GUI base",
    "proc GUIbase", "started"};
  EXPECT_EQ(start_order(log), want);
  // What the later steps started: the shader dump's variables, the renderer over its material,
  // the input drivers, the render driver's screen for the mouse.
  EXPECT_GE(get_shader_variable_id("viewportRect", true), 0);
  EXPECT_NE(StdGuiRender::get_draw_context(), nullptr);
  EXPECT_NE(HumanInput::keyboard_class_drv, nullptr);
  EXPECT_NE(HumanInput::pointing_class_drv, nullptr);
  EXPECT_EQ(HumanInput::get_host_services().getDriverCode(), d3d::GL33_DRIVER_CODE);
  EXPECT_FALSE(appshell::startup(config)) << "started already";
}

TEST_F(Shell, ThreeFramesRunEachDutyInOrder)
{
  ASSERT_TRUE(appshell::startup(config));
  appshell::set_duty_observer([](const char *duty) { ran().push_back(duty); });

  // A DDSx file too big to load when its texture is made (it waits in the load request ring),
  // and a picture nobody uses.
  VxTempDir dir;
  std::vector<uint8_t> file;
  std::string err;
  DdsxMakeOptions o;
  o.w = o.h = 256;
  ASSERT_TRUE(ddsx_write(o, std::vector<uint8_t>(256 * 256 * 4, 0x7F), file, err)) << err;
  std::string path = dir / "queued.ddsx";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
  TextureId qid = add_managed_texture(path.c_str());
  ASSERT_NE(acquire_managed_texture(qid), nullptr);
  ASSERT_EQ(texLoadRequests.size(), 1u) << "made from its header, the data left for the ring";
  BaseTexture *mine = d3d::create_tex(nullptr, 8, 4, TEXFMT_A8R8G8B8, 1, "shell.pic");
  ASSERT_NE(mine, nullptr);
  PictureId pic = PictureManager::add_picture(mine, "shell.pic", true);
  ASSERT_GE(pic, 0);
  PictureManager::free_picture(pic);
  ASSERT_NE(get_managed_texture_id("shell.pic"), BAD_TEXTUREID);

  // A variable act rate: one act and one draw each pass.
  set_game_act_rate(-30);
  reset_work_cycle_timers();
  ran().clear();
  null.gl().clear();
  for (int frame = 0; frame < 3; frame++)
    work_cycle_frame();

  int count = 0;
  const char *const *names = appshell::duty_names(count);
  ASSERT_EQ(count, 4);
  std::vector<std::string> want;
  for (int frame = 0; frame < 3; frame++)
    want.insert(want.end(), names, names + count);
  EXPECT_EQ(ran(), want);
  EXPECT_EQ(ran()[0], "ddsx::load_queued_ddsx_files");
  EXPECT_EQ(ran()[3], "HumanInput::update_input_devices");
  // The duties did their work: the queued file was read into its texture, the unused picture
  // was given back with its record.
  EXPECT_EQ(texLoadRequests.size(), 0u);
  EXPECT_GT(null.gl().count("glTexSubImage2D") + null.gl().count("glTextureSubImage2D"), 0u) << null.gl().trace();
  EXPECT_EQ(get_managed_texture_id("shell.pic"), BAD_TEXTUREID);
  // The three frames were drawn and presented.
  EXPECT_GE(frame_counter, 3);
  release_managed_texture(qid);
  mine->destroy();
}

TEST_F(Shell, ShutDownTakesOutWhatStartUpPutIn)
{
  ASSERT_TRUE(appshell::startup(config));
  // The input layer's per-frame hook (the shortcuts') joins the frame loop through the shell.
  static int input_frames = 0;
  input_frames = 0;
  HumanInput::get_host_services().setFrameHook([] { input_frames++; });
  set_game_act_rate(-30);
  work_cycle_frame();
  EXPECT_EQ(input_frames, 1);
  appshell::shutdown();
  EXPECT_FALSE(appshell::is_started());
  EXPECT_FALSE(d3d::is_inited()) << "the video start-up procedure released the driver";
  EXPECT_EQ(HumanInput::keyboard_class_drv, nullptr);
  EXPECT_EQ(HumanInput::get_host_services().setFrameHook, nullptr);
  appshell::set_duty_observer([](const char *duty) { ran().push_back(duty); });
  ran().clear();
  work_cycle_frame();
  EXPECT_TRUE(ran().empty()) << "no duty left in the frame loop";
  EXPECT_EQ(input_frames, 1);
  EXPECT_EQ(get_restart_proc_count(), 0) << "every start-up procedure was taken out";
  EXPECT_FALSE(appshell::startup(config)) << "once per process";
}

// Without a driver to start, the shell says so and leaves nothing behind.
TEST(ShellWithoutVideo, AVideoThatDoesNotStartEndsTheStartUp)
{
  fatal_handler = fatal_to_stderr;
  // The null platform with no GL table to answer: the driver's start-up fails.
  vxtest::set_test_settings("video{resolution:t=\"64 x 48\"; fatalOnInitFailure:b=no}");
  d3d::set_null_platform(true);
  VxLogCapture log;
  appshell::Config c;
  EXPECT_FALSE(appshell::startup(c));
  d3d::set_null_platform(false);
  EXPECT_TRUE(log.has("app shell: the video did not start"));
  EXPECT_FALSE(appshell::is_started());
  EXPECT_EQ(HumanInput::get_host_services().getScreenSize, nullptr);
}
