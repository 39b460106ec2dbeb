// The launcher's GUI in process over the headless renderer (the null driver: the real render
// driver and 2D renderer, every GL call recorded, no window): the whole set-up with the fonts of
// the launcher's image and the test skin, frames of the viewer as the work cycle runs them, a
// pause-button request of a download thread reaching the scene through the main thread, the
// dump option, and the shutdown.
// test labels: tsan
#include "guiKit.h"

#include <native/fileManager.h>
#include <native/launcherState.h>
#include <worker/projectCallbacks.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_nullDriver.h>
#include <3d/vx_texMgr.h>
#include <brinselVM.h>
#include <gui/vx_guiDriverMaterial.h>
#include <memory/vx_memBase.h>
#include <startup/vx_restart.h>
#include <osApiWrappers/vx_vromfs.h>
#include <util/vx_commandLine.h>
#include <util/vx_delayedAction.h>
#include <vxTestSettings.h>
#include <workCycle/vx_workCycle.h>

#include <string.h>
#include <thread>

using namespace vyxl_gui_test;

namespace
{
size_t draw_calls(const vxgl::GlRecorder &rec)
{
  size_t n = 0;
  for (const vxgl::GlCall &c : rec.calls())
    n += !strncmp(c.name, "glDrawElements", 14) || !strncmp(c.name, "glDrawRangeElements", 19);
  return n;
}
} // namespace

TEST(ViewerRun, TheLauncherGuiRunsOverTheHeadlessRenderer)
{
  std::unique_ptr<VxLogCapture> log = std::make_unique<VxLogCapture>();
  fatal_handler = fatal_to_stderr;
  d3d_null::NullDriver null;
  vxtest::set_test_settings("video{resolution:t=\"900 x 700\"; vsync:b=no}");
  ASSERT_TRUE(null.startVideo("launcher gui")) << d3d::get_last_error();
  init_managed_textures();
  ASSERT_TRUE(StdGuiRender::install_gui_driver_materials());

  // The fonts from the launcher's built image (it stays mounted), the skin from the fixtures.
  const std::string image = std::string(VYXL_BUNDLE_DIR) + "/Resources/launcher.vromfs.bin";
  int mounted_before = 0;
  get_mounted_vromfs_list(mounted_before);
  auto image_files = std::make_unique<FileManager>(image.c_str());
  ASSERT_TRUE(image_files->usesImage()) << image;
  FileManager skin_files((std::string(VYXL_GUI_FIXTURES) + "/skin").c_str());
  set_launcher_file_manager(&skin_files);
  app_exit_code = LAUNCHER_EXIT_OK;

  // The developer option: the log dump of object lines after the skin load.
  char arg0[] = "vyxlauncher", arg1[] = "-guidump=5";
  char *argv[] = {arg0, arg1, nullptr};
  store_command_line(2, argv);

  BrinselVM::Init(0);
  init_launcher_gui();
  GuiViewer *viewer = get_launcher_gui_viewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(get_current_game_scene(), viewer);
  ASSERT_NE(get_launcher_gui_scene(), nullptr);
  EXPECT_EQ(app_exit_code, LAUNCHER_EXIT_OK);
  EXPECT_EQ(log->count("GUI buffers: 8192 quads"), 1);
  EXPECT_EQ(get_gui_dump_after_load(), 5);
  EXPECT_GE(log->count("dump scene ["), 1);
  EXPECT_GE(log->count("]: 'caption'"), 1);
  ASSERT_NE(find_gui_element("caption"), nullptr);

  // Frames as the work cycle runs them: act, recalculation, draw.
  null.gl().clear();
  for (int i = 0; i < 3; i++)
  {
    viewer->actScene();
    viewer->beforeDrawScene(16000, 1 / 60.f);
    viewer->drawScene();
  }
  EXPECT_GT(null.gl().count("glClear"), 0u);
  EXPECT_GT(draw_calls(null.gl()), 0u) << "the caption's text is drawn";
  vxgui::Object *caption = find_gui_element("caption");
  EXPECT_TRUE(caption->re && caption->re->w > 0) << "laid out with the launcher's fonts";
  EXPECT_EQ(log->count("[GUI/F]"), 0);

  // Redraw on change: after a frame nothing is new until something changes the scene; each
  // change makes exactly one frame new.
  auto frame = [&] {
    viewer->actScene();
    viewer->beforeDrawScene(16000, 1 / 60.f);
    viewer->drawScene();
  };
  frame();
  EXPECT_FALSE(viewer->hasNewFrame()) << "an idle scene has nothing new";
  struct Change
  {
    const char *what;
    void (*apply)();
  } changes[] = {
    {"a property set by the script or a callback", [] { setElementProperty("caption", "text", "Kalvorn 2"); }},
    {"content that came late (news)",
      [] { set_element_content("newsList", "item { re-type:t=\"text\"; text:t=\"late news\"; }", 1); }},
    {"a property handed over by another thread",
      [] {
        std::thread t([] { post_element_property("moreNewsLink", "display", "yes"); });
        t.join();
        perform_delayed_actions();
      }},
    {"the focus moved", [] { set_focus_to_element("nameEdit"); }},
  };
  for (const Change &c : changes)
  {
    c.apply();
    EXPECT_TRUE(viewer->hasNewFrame()) << c.what;
    frame();
    EXPECT_FALSE(viewer->hasNewFrame()) << c.what << ": one frame shows it";
    EXPECT_FALSE(find_gui_element("caption")->dynProps.stateFlags & vxgui::OS_APPLY_NEEDED) << c.what;
    frame();
    EXPECT_FALSE(viewer->hasNewFrame()) << c.what;
  }

  // The redraw question applies a change of the scene and compares the picture it gives with
  // the one drawn: a text set to the text it has asks for no frame, another text for one.
  struct Same
  {
    const char *what, *text;
    bool frame;
  } sets[] = {
    {"the caption's own text again", "Kalvorn 2", false},
    {"another text", "Kalvorn 3", true},
    {"that text again", "Kalvorn 3", false},
  };
  for (const Same &c : sets)
  {
    frame();
    setElementProperty("caption", "text", c.text);
    EXPECT_EQ(viewer->wantsFrame(), c.frame) << c.what;
    if (c.frame)
      frame();
    EXPECT_FALSE(viewer->wantsFrame()) << c.what << ": shown";
  }

  // A download callback asks for the pause button from its own thread: the scene changes only
  // when the main thread performs its delayed actions.
  std::thread worker([] { set_gui_element_property("pauseButton", "display", "yes"); });
  worker.join();
  EXPECT_EQ(LauncherGuiTest::prop(find_gui_element("pauseButton"), "display"), "hide");
  perform_delayed_actions();
  EXPECT_EQ(LauncherGuiTest::prop(find_gui_element("pauseButton"), "display"), "yes");

  shutdown_launcher_gui();
  EXPECT_EQ(get_launcher_gui_viewer(), nullptr);
  EXPECT_EQ(get_launcher_gui_scene(), nullptr);
  EXPECT_EQ(log->count("Gui shutdown finished"), 1);
  // After the GUI left, a request is only logged.
  set_gui_element_property("pauseButton", "display", "hide");
  EXPECT_EQ(get_delayed_actions_count(), 0);
  BrinselVM::Shutdown(0);
  set_gui_dump_after_load(-1);
  // The engine's part of the exit: the GUI base procedure (fonts, renderer) before the driver.
  shutdown_restart_procs(0x3FFFFFFF);
  StdGuiRender::release_gui_driver_materials();

  set_launcher_file_manager(nullptr);
  image_files.reset();
  int count = 0;
  VromfsImage *const *list = get_mounted_vromfs_list(count);
  std::vector<VromfsImage *> images(list + mounted_before, list + count);
  for (VromfsImage *img : images)
    if (img && !img->isPack())
    {
      remove_vromfs(img);
      default_allocator->free(img);
    }
}
