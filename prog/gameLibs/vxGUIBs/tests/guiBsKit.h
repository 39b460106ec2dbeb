#pragma once
// A script VM with the engine bindings, the GUI object class and the scripted scene binding,
// its print and error output captured, the reporter of a host that treats GUI scripts as data
// (reports logged, recorded here and raised in the calling script), the engine log captured,
// and scripts compiled and run from source through the real compiler and VM.
#include <vxGUIBs/vxGuiBsErrors.h>
#include <vxGUIBs/vxGuiBsObject.h>
#include <vxGUIBs/vxGuiBsScene.h>
#include <vxGUIBs/vxGuiBsSceneBinding.h>

#include <guiTestRenderElem.h>
#include <vxLogCapture.h>

#include <brinsel/bindBrinsel/bsBindDataBlock.h>
#include <brinsel/bindBrinsel/bsBindMath.h>
#include <brinselVM.h>
#include <bsstdlib.h>
#include <debug/vx_fatal.h>
#include <ioSys/vx_dataBlock.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

namespace guibs_test
{
inline std::string &out()
{
  static std::string s;
  return s;
}
inline void print_out(HBRINSELVM, const BSChar *fmt, ...)
{
  char buf[8192];
  va_list a;
  va_start(a, fmt);
  vsnprintf(buf, sizeof(buf), fmt, a);
  va_end(a);
  out() += buf;
}
inline bool fatal_to_stderr(const char *message, const char *, const char *, int)
{
  fprintf(stderr, "FATAL<%s>\n", message);
  fflush(stderr);
  return false;
}
inline std::vector<std::string> &reports()
{
  static std::vector<std::string> r;
  return r;
}
// The host's reporter: recorded, then logged and raised in the calling script.
inline void recording_reporter(const char *text)
{
  reports().push_back(text ? text : "");
  gui_bs_script_error_reporter(text);
}

// Shows a value as text for comparisons: arrays in brackets, null as "null".
inline const char *const SHOW_PRELUDE = R"(
::show <- function(v) {
  if (typeof v == "array") {
    local s = "["
    foreach (i, e in v) { if (i) s += ","; s += ::show(e) }
    return s + "]"
  }
  if (v == null) return "null"
  if (typeof v == "string") return "\"" + v + "\""
  return v.tostring()
}
)";

struct GuiBsTest : ::testing::Test
{
  void SetUp() override
  {
    out().clear();
    reports().clear();
    log = std::make_unique<VxLogCapture>();
    fatal_handler = fatal_to_stderr;
    DataBlock::fatalOnFileMissing = DataBlock::fatalOnLoadError = false;
    DataBlock::fatalOnTypeConflict = DataBlock::fatalOnParamMissing = false;
    vxgui::register_prop_names();
    vxgui::register_event_names();
    vxgui_test::TestElemFactory::install();
    BrinselVM::Init(0);
    v = BrinselVM::GetVMPtr();
    bs_setprintfunc(v, print_out, print_out);
    bs_pushroottable(v);
    bsstd_register_bloblib(v);
    bsstd_register_iolib(v);
    bsstd_register_systemlib(v);
    bs_poptop(v);
    register_math_bindings();
    register_datablock_binding();
    register_gui_object_bindings();
    register_scripted_gui_scene_bindings();
    gui_bs_error_reporter = recording_reporter;
    ASSERT_TRUE(run(SHOW_PRELUDE)) << out();
    out().clear();
  }
  void TearDown() override
  {
    EXPECT_EQ(bs_gettop(v), 0) << "the stack is left as found";
    hostScene.reset();
    BrinselVM::Shutdown(0);
    gui_bs_error_reporter = gui_bs_script_error_reporter;
    log.reset();
  }

  bool run(const std::string &src)
  {
    BrinselObject closure, result;
    return BrinselVM::CompileBuffer(src.c_str(), closure, "test.brn") && BrinselVM::RunScript(closure, result, nullptr);
  }
  // The value the source returns (a null handle on failure, the error in out()).
  BrinselObject eval(const std::string &src)
  {
    BrinselObject closure, result;
    if (!BrinselVM::CompileBuffer(src.c_str(), closure, "test.brn") || !BrinselVM::RunScript(closure, result, nullptr))
      return BrinselObject();
    return result;
  }
  // The text a source returns through ::show; "<error>" when it fails.
  std::string shown(const std::string &body)
  {
    BrinselObject r = eval("return ::show((function() {\n" + body + "\n})())");
    const char *s = r.getStringValue();
    return s ? s : "<error>";
  }
  // Sets a root-table global to an object (pushed as a VxGuiObject) or to any value.
  void setGlobal(const char *name, vxgui::Object *obj)
  {
    push_gui_object(v, obj);
    BrinselObject val;
    val.setFromStack(-1);
    bs_poptop(v);
    BrinselVM::GetRootTable()->setValue(name, val);
  }
  BrinselObject global(const char *name) { return BrinselVM::GetRootTable()->getValue(name); }
  bool errorSaid(const std::string &part) const { return out().find(part) != std::string::npos; }
  bool reported(const std::string &part) const
  {
    for (const std::string &r : reports())
      if (r.find(part) != std::string::npos)
        return true;
    return false;
  }
  int logCount(const std::string &part) { return log->count(part); }

  // The native scene of a ScriptedGuiScene instance held in a root-table global.
  ScriptedGuiScene *sceneOf(const char *name)
  {
    BrinselObject inst = global(name);
    bs_pushobject(v, inst.handle());
    ScriptedGuiScene *s = get_scripted_gui_scene(v, -1);
    bs_poptop(v);
    return s;
  }
  // An object of a scripted scene by id.
  vxgui::Object *find(ScriptedGuiScene *s, const char *id)
  {
    vxgui::ObjScene *gs = s ? s->getGuiScene() : nullptr;
    return gs && gs->root ? gs->findObject(id, gs->root) : nullptr;
  }
  // An object event raised the way behaviours raise them for the application.
  static void raise(vxgui::Object *obj, int event, void *param = nullptr)
  {
    obj->dispatchEvent(event, 1, param, nullptr, nullptr, 2);
  }

  // A scene of the host (not a scripted scene), for the object class.
  vxgui::ObjScene &host()
  {
    if (!hostScene)
      hostScene = std::make_unique<vxgui::ObjScene>(nullptr, 1 << 16);
    return *hostScene;
  }

  HBRINSELVM v = nullptr;
  std::unique_ptr<VxLogCapture> log;
  std::unique_ptr<vxgui::ObjScene> hostScene;
};
} // namespace guibs_test
