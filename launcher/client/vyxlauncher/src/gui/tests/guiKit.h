#pragma once
// The launcher GUI's test fixture: the GUI's name tables and the test element factory, the
// engine log captured, a viewer (not selected as the game scene) whose scene is built from BLK
// text as the skin load builds it, and the script handler calls recorded.
#include <gui/guiViewer.h>
#include <gui/launcherGui.h>

#include <guiTestRenderElem.h>
#include <vxLogCapture.h>

#include <debug/vx_fatal.h>
#include <ioSys/vx_dataBlock.h>
#include <vxGUI/vxGuiIds.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vyxl_gui_test
{
struct HandlerCall
{
  std::string function;
  vxgui::Object *obj;
};
inline std::vector<HandlerCall> &handler_calls()
{
  static std::vector<HandlerCall> calls;
  return calls;
}
inline bool recording_runner(const char *function, vxgui::Object *obj)
{
  handler_calls().push_back({function, obj});
  return true;
}
inline bool fatal_to_stderr(const char *message, const char *, const char *, int)
{
  fprintf(stderr, "FATAL<%s>\n", message);
  return false;
}

struct LauncherGuiTest : ::testing::Test
{
  void SetUp() override
  {
    log = std::make_unique<VxLogCapture>();
    fatal_handler = fatal_to_stderr;
    DataBlock::fatalOnFileMissing = DataBlock::fatalOnLoadError = false;
    DataBlock::fatalOnTypeConflict = DataBlock::fatalOnParamMissing = false;
    DataBlock::allowUntypedParams = true;
    vxgui::register_prop_names();
    vxgui::register_event_names();
    vxgui_test::TestElemFactory::install();
    handler_calls().clear();
    oldRunner = set_gui_handler_runner(recording_runner);
    // The handler names the tests' skins give, registered as the launcher's script registers
    // its own (without a VM any name can be registered).
    clear_gui_handlers();
    for (const char *h : {"onEdit", "onList", "onLogin", "onPick", "onSel", "h", "onOk", "onPause", "onSignInClick"})
      register_gui_handler(h);
    reset_gui_navigation_state();
    viewer = new GuiViewer(false, "gui.blk");
  }
  void TearDown() override
  {
    delete viewer;
    EXPECT_EQ(get_launcher_gui_scene(), nullptr);
    set_gui_handler_runner(oldRunner);
    clear_gui_handlers();
    log.reset();
  }

  // A scene from BLK text as the skin load makes it, current for the element operations.
  vxgui::ObjScene *load(const char *text)
  {
    delete get_launcher_gui_scene();
    DataBlock blk;
    EXPECT_TRUE(blk.loadFromText(text, int(strlen(text)))) << text;
    auto *scene = new vxgui::ObjScene(nullptr, 1 << 16);
    scene->errorHandler = viewer;
    scene->inputCallback = viewer;
    set_launcher_gui_scene(scene);
    scene->loadScene(blk, viewer, nullptr);
    scene->userEventNotify = viewer;
    scene->applyRootProps(true);
    scene->recalcRoot();
    return scene;
  }
  vxgui::ObjScene *scene() { return get_launcher_gui_scene(); }
  static std::string prop(vxgui::Object *o, const char *name, bool own = false)
  {
    const int id = vxgui::get_name_id(name);
    const char *s = id < 0 || !o ? nullptr : own ? o->ownProps().getStr(id) : o->finalProps().getStr(id);
    return s ? s : "<none>";
  }
  // The children's ids (their tag when they have none), in order.
  static std::string childIds(vxgui::Object *o)
  {
    std::string s;
    for (vxgui::Object *c : o->children)
    {
      std::string id = prop(c, "id");
      s += (s.empty() ? "" : " ") + (id == "<none>" ? prop(c, "tag") : id);
    }
    return s;
  }
  int logged(const std::string &part) { return log->count(part); }

  std::unique_ptr<VxLogCapture> log;
  GuiViewer *viewer = nullptr;
  GuiHandlerRunner oldRunner = nullptr;
};
} // namespace vyxl_gui_test
