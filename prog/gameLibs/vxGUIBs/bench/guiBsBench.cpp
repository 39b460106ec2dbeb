// The scripted GUI's two hot paths against their native references, both sides in one run, in
// turn, at 1,000 and 10,000:
// - a script setting properties of a GUI object through VxGuiObject (by name, and by id
//   constant) against StProps::setStr of the same values from native code (goal at 10,000:
//   at most 5x the native time, speed ratio >= 0.20);
// - clicks dispatched through the GUI scene to a script handler against calling the same
//   script function with the same arguments from native code through the VM's call interface,
//   the object pushed as native code pushes GUI objects (goal at 10,000: at most 1.5x, speed
//   ratio >= 0.67); and, for comparison, against the call with an instance made beforehand.
// An argument "props" or "clicks" runs only that part.
#include <vxGUIBs/vxGuiBsErrors.h>
#include <vxGUIBs/vxGuiBsObject.h>
#include <vxGUIBs/vxGuiBsScene.h>
#include <vxGUIBs/vxGuiBsSceneBinding.h>

#include <brinsel/bindBrinsel/bsBindDataBlock.h>
#include <brinsel/bindBrinsel/bsBindMath.h>
#include <brinselVM.h>
#include <debug/vx_fatal.h>
#include <vxGUI/vxGuiIds.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiRenderElem.h>
#include <vxGUI/vxGuiScene.h>

#include <benchCompare.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

using vxgui::Object;
using vxgui::ObjScene;

namespace
{
volatile long sink;

void quiet(HBRINSELVM, const BSChar *, ...) {}

// Plain elements for every type: the scene's side of the work, with nothing drawn.
class BenchElemFactory : public vxgui::IRenderElemFactory
{
public:
  void registerTypes() override { vxgui::add_rend_elem_type_name("box"); }
  vxgui::IRenderElem *createElem(int type_id) override
  {
    vxgui::IRenderElem *e = new vxgui::IRenderElem;
    e->typeId = type_id;
    e->addRef();
    return e;
  }
};

bool fatal_to_stderr(const char *message, const char *, const char *, int)
{
  fprintf(stderr, "fatal: %s\n", message);
  return false;
}

bool run(const std::string &src)
{
  BrinselObject closure, result;
  return BrinselVM::CompileBuffer(src.c_str(), closure, "bench.brn") && BrinselVM::RunScript(closure, result, nullptr);
}

// Calls the root-table function name with this = root and the given arguments.
void call_global(HBRINSELVM v, const char *name, const BrinselObject &a, const BrinselObject &b)
{
  BSInteger top = bs_gettop(v);
  bs_pushobject(v, BrinselVM::GetRootTable()->getValue(name).handle());
  bs_pushroottable(v);
  bs_pushobject(v, a.handle());
  bs_pushobject(v, b.handle());
  if (BS_FAILED(bs_call(v, 3, BSFalse, BSTrue)))
  {
    fprintf(stderr, "the script function %s failed\n", name);
    exit(1);
  }
  bs_settop(v, top);
}

BrinselObject instance_of(HBRINSELVM v, Object *obj)
{
  push_gui_object(v, obj);
  BrinselObject o;
  o.setFromStack(-1);
  bs_poptop(v);
  return o;
}

void bench_properties(bench::Goals &goals, int count)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  ObjScene scene(nullptr, 4 << 20);
  scene.resetRoot();
  Object *obj = scene.createObject(scene.root);
  scene.insertChild(scene.root, obj, -1);
  Object *native = scene.createObject(scene.root);
  scene.insertChild(scene.root, native, -1);

  std::vector<std::string> values;
  BrinselObject array = BrinselVM::CreateArray(0);
  char buf[64];
  for (int i = 0; i < count; i++)
  {
    snprintf(buf, sizeof(buf), "caption %05d", i);
    values.push_back(buf);
    array.arrayAppend(buf);
  }
  BrinselObject inst = instance_of(v, obj);

  auto by_name = [&] { call_global(v, "setByName", inst, array); };
  auto by_id = [&] { call_global(v, "setById", inst, array); };
  // The reference writes a list of the scene's own strings, as an object's list is written.
  vxgui::StProps props(native->ownProps().strTable);
  auto reference = [&] {
    long changed = 0;
    for (const std::string &s : values)
      changed += props.setStr(vxgui::PROP_TEXT, s.c_str());
    sink = changed;
  };
  char what[200];
  bench::Pair p = bench::compare(11, bench::Order::ALTERNATE, by_name, reference, 2);
  snprintf(what, sizeof(what), "%d properties set by a script (obj.text = v) vs StProps::setStr", count);
  goals.ratioWithRuns(what, "VxGuiObject", "setStr", p, count == 10000 ? 0.20 : 0);
  p = bench::compare(11, bench::Order::ALTERNATE, by_id, reference, 2);
  snprintf(what, sizeof(what), "%d properties set by a script (obj[VXGUI_PROPID_TEXT] = v) vs StProps::setStr", count);
  goals.ratioWithRuns(what, "VxGuiObject", "setStr", p, count == 10000 ? 0.20 : 0);
}

void bench_clicks(bench::Goals &goals, int count)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  ScriptedGuiScene scene(ScriptedGuiScene::DEFAULT_STRING_TABLE_SIZE);
  BrinselObject handlers = BrinselVM::GetRootTable()->getValue("handlers");
  const char markup[] = "box{ id:t='button'; on_click:t='click' }";
  scene.loadSceneFromText(markup, int(sizeof(markup) - 1), handlers);
  Object *button = scene.getGuiScene()->findObject("button", scene.getGuiScene()->root);
  if (!button || scene.handlerCount(vxgui::EV_CLICK) != 1)
  {
    fprintf(stderr, "the click handler is not bound\n");
    exit(1);
  }
  BrinselObject fn = handlers.getValue("click");
  BrinselObject inst = instance_of(v, button);

  auto ours = [&] {
    for (int i = 0; i < count; i++)
      button->dispatchEvent(vxgui::EV_CLICK, 1, nullptr, nullptr, nullptr, 2);
  };
  // The same call made by native code: the handler, its `this` and the object pushed as every
  // native caller pushes a GUI object (a new VxGuiObject instance).
  auto reference = [&] {
    for (int i = 0; i < count; i++)
    {
      BSInteger top = bs_gettop(v);
      bs_pushobject(v, fn.handle());
      bs_pushobject(v, handlers.handle());
      push_gui_object(v, button);
      bs_call(v, 2, BSFalse, BSTrue);
      bs_settop(v, top);
    }
  };
  // For comparison only: the call alone, with one instance made beforehand.
  auto bare_call = [&] {
    for (int i = 0; i < count; i++)
    {
      BSInteger top = bs_gettop(v);
      bs_pushobject(v, fn.handle());
      bs_pushobject(v, handlers.handle());
      bs_pushobject(v, inst.handle());
      bs_call(v, 2, BSFalse, BSTrue);
      bs_settop(v, top);
    }
  };
  bench::Pair p = bench::compare(11, bench::Order::ALTERNATE, ours, reference, 2);
  char what[200];
  snprintf(what, sizeof(what), "%d clicks dispatched to a script handler vs bs_call of the handler", count);
  goals.ratioWithRuns(what, "dispatch", "bs_call", p, count == 10000 ? 0.67 : 0);
  p = bench::compare(11, bench::Order::ALTERNATE, ours, bare_call, 2);
  snprintf(what, sizeof(what), "  the same vs bs_call with an instance made beforehand");
  goals.ratio(what, "dispatch", "bare bs_call", p, 0);
  sink = long(BrinselVM::GetRootTable()->getInt("clicks", 0));
}
} // namespace

int main(int argc, char **argv)
{
  // "props" or "clicks" runs one of the two; nothing runs both.
  const char *only = argc > 1 ? argv[1] : "";
  fatal_handler = fatal_to_stderr;
  static BenchElemFactory factory;
  vxgui::add_create_gui_factory(&factory);
  vxgui::register_prop_names();
  vxgui::register_event_names();
  BrinselVM::Init(0);
  HBRINSELVM v = BrinselVM::GetVMPtr();
  bs_setprintfunc(v, quiet, quiet);
  register_math_bindings();
  register_datablock_binding();
  register_gui_object_bindings();
  register_scripted_gui_scene_bindings();
  gui_bs_error_reporter = gui_bs_script_error_reporter;
  if (!run("::setByName <- function(o, vals) { foreach (s in vals) o.text = s }\n"
           "::setById <- function(o, vals) { foreach (s in vals) o[VXGUI_PROPID_TEXT] = s }\n"
           "::clicks <- 0\n"
           "::handlers <- { click = function(o) { ::clicks++ } }\n"))
  {
    fprintf(stderr, "the bench scripts do not compile\n");
    return 1;
  }
  bench::Goals goals;
  for (int count : bench::sizes({1000, 10000}))
    if (strcmp(only, "clicks") != 0)
      bench_properties(goals, count);
  for (int count : bench::sizes({1000, 10000}))
    if (strcmp(only, "props") != 0)
      bench_clicks(goals, count);
  goals.summary();
  BrinselVM::Shutdown(0);
  return 0;
}
