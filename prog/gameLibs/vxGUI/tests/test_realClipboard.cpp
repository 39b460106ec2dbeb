// test labels: window tsan
// The edit field against the real clipboard: the main window under a private Xvfb, text typed
// into one field with xdotool through the platform's event pump and the keyboard driver,
// Ctrl+C putting it on the X clipboard (the window layer lends SDL's clipboard while the window
// lives; the process-local one stays untouched), Ctrl+V pasting it into a second field.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <guiTestCallbacks.h>
#include <guiTestInput.h>
#include <guiTestRenderer.h>
#include <guiTestViewer.h>
#include <xvfbServer.h>

#include <3d/vx_platformWindow.h>
#include <humanInput/vx_keyboard.h>
#include <humanInput/vx_mouse.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_clipboard.h>
#include <osApiWrappers/vx_linuxLayer.h>
#include <workCycle/vx_initVideo.h>
#include <workCycle/vx_workCycle.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdlib.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace vxgui;
using vxgui_test::add_input_box;

namespace
{
vxtest::XvfbServer xserver;

class XvfbEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ASSERT_TRUE(xserver.start(800, 600)) << xserver.error();
    setenv("SDL_VIDEODRIVER", "x11", 1);
  }
  void TearDown() override
  {
    vxwnd::shutdown();
    xserver.stop();
  }
};
const auto *env = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

WorkCycleHooks input_hooks()
{
  WorkCycleHooks hooks = {};
  hooks.acquireAllDevices = HumanInput::acquire_all_devices;
  hooks.resetDeviceStates = HumanInput::reset_device_states;
  hooks.updateInputDevices = HumanInput::update_input_devices;
  return hooks;
}

bool xdo(const std::string &args) { return vxtest::run_x_command("xdotool " + args + " && echo ok") == "ok\n"; }

std::string text_of(const Object *o)
{
  const char *t = o->ownProps().getStr(PROP_TEXT);
  return t ? t : "";
}

class RealClipboard : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(vxwnd::init()) << vxwnd::last_error();
    ASSERT_STREQ(vxwnd::video_driver_name(), "x11");
    vxwnd::WindowDesc desc = {"clipboard", true, 100, 100, 400, 300};
    ASSERT_TRUE(vxwnd::create_window(desc)) << vxwnd::last_error();
    vxwnd::show_window();
    vxwnd::set_window_proc(main_wnd_proc);
    add_work_cycle_hooks(input_hooks());
    register_prop_names();
    register_event_names();
    register_std_gui_factory();
    unregister_all_behaviours();
    register_std_behaviours();

    HumanInput::keyboard_class_drv = HumanInput::create_keyboard_class_driver();
    HumanInput::pointing_class_drv = HumanInput::create_mouse_class_driver();
    scene = std::make_unique<ObjScene>(nullptr, 1 << 16);
    scene->errorHandler = &errors;
    scene->resetRoot();
    first = add_input_box(*scene, scene->root, "edit", 20, 20, 200, 30, {"edit"}, {{"id", "first"}});
    second = add_input_box(*scene, scene->root, "edit", 20, 80, 200, 30, {"edit"}, {{"id", "second"}});
    viewer = std::make_unique<vxgui_test::TestViewer>(*scene);
    viewer->connect();
    // The keys have their names now: the fields' hotkeys are parsed again.
    scene->unregisterHotkeys();
    scene->registerHotkeys();
    id = std::to_string(vxwnd::native_window_id());
    ASSERT_TRUE(xdo("windowfocus --sync " + id));
    frames(10);
  }
  void TearDown() override
  {
    viewer.reset();
    scene.reset();
    release_key_names();
    HumanInput::destroy_all_class_drivers();
    remove_work_cycle_hooks(input_hooks());
    vxwnd::set_window_proc(nullptr);
    vxwnd::destroy_window();
  }
  void frames(int n)
  {
    for (int i = 0; i < n; i++)
    {
      vxwnd::pump_events();
      viewer->frame(0.016f);
      usleep(5000);
    }
  }
  // Runs xdotool on a thread while the frames go on, until it is done and pred holds (bounded).
  template <typename P>
  bool drive(const std::string &args, P pred)
  {
    std::atomic<int> done{0};
    std::thread t([&] { done = xdo(args) ? 1 : 2; });
    bool met = false;
    for (int i = 0; i < 2000 && !(done && met); i++)
    {
      frames(1);
      met = pred();
    }
    t.join();
    return done == 1 && met;
  }

  vxgui_test::RecordingRenderer renderer;
  vxgui_test::ErrorRecorder errors;
  std::unique_ptr<ObjScene> scene;
  std::unique_ptr<vxgui_test::TestViewer> viewer;
  Object *first = nullptr, *second = nullptr;
  std::string id;
};
} // namespace

TEST_F(RealClipboard, TypedTextCopiedAndPastedThroughTheSystemClipboard)
{
  ASSERT_NE(clipboard_backend, nullptr) << "the window lends the system clipboard";
  scene->selectObject(first, false, false);
  ASSERT_TRUE(drive("type --delay 30 'hi there'", [&] { return text_of(first) == "hi there"; })) << text_of(first);
  ASSERT_TRUE(drive("key BackSpace", [&] { return text_of(first) == "hi ther"; }))
    << "one press, one character: " << text_of(first);
  frames(5);
  EXPECT_EQ(text_of(first), "hi ther");

  vxos::clipboard_clear();
  ASSERT_TRUE(drive("key ctrl+c", [&] {
    char buf[64] = "";
    return clipboard_get_utf8_text(buf, sizeof(buf)) && std::string(buf) == "hi ther";
  }));
  char local[64];
  EXPECT_FALSE(vxos::clipboard_copy(local, sizeof(local), false)) << "the process-local clipboard was not used";

  scene->selectObject(second, false, false);
  ASSERT_TRUE(drive("key ctrl+v", [&] { return text_of(second) == "hi ther"; })) << text_of(second);
  EXPECT_EQ(text_of(first), "hi ther");

  // Without the window the clipboard is the process-local one again.
  vxwnd::destroy_window();
  EXPECT_EQ(clipboard_backend, nullptr);
  clipboard_set_utf8_text("local");
  ASSERT_TRUE(vxos::clipboard_copy(local, sizeof(local), false));
  EXPECT_STREQ(local, "local");
}
