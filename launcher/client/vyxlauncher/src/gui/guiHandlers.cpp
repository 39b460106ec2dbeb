// The script handlers element events call, and the default runner on the Brinsel VM.
#include <gui/guiHandlers.h>

#include <debug/vx_log.h>
#include <vxGUIBs/vxGuiBsHandlers.h>
#include <vxGUIBs/vxGuiBsObject.h>

#include <brinselVM.h>

#include <string>

namespace
{
GuiHandlerRunner handler_runner = brinsel_gui_handler_runner;
} // namespace

GuiHandlerRunner set_gui_handler_runner(GuiHandlerRunner runner)
{
  GuiHandlerRunner old = handler_runner;
  handler_runner = runner;
  return old;
}

namespace
{
// The launcher's names in the GUI's handler table. Only the names are bound: the function is
// looked up in the current VM's root table at each call, so a name the script later points at
// something else is checked again, and no handle outlives the VM it came from.
vxguibs::HandlerTable &gui_handlers()
{
  static vxguibs::HandlerTable table;
  return table;
}

// Whether the current VM's root table holds a script function (not a native) of that name; true
// without a VM (the runner then decides).
bool is_script_function(const char *function)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (!v)
    return true;
  const BSInteger top = bs_gettop(v);
  bs_pushroottable(v);
  bs_pushstring(v, function, -1);
  const bool ok = BS_SUCCEEDED(bs_rawget(v, -2)) && bs_gettype(v, -1) == OT_CLOSURE;
  bs_settop(v, top);
  return ok;
}

// An element text shown in the log: printable ASCII only, at most 64 bytes.
std::string loggable_name(const char *s)
{
  std::string out;
  for (; *s && out.size() < 64; s++)
    out += (*s >= ' ' && *s <= '~') ? *s : '?';
  return out;
}
} // namespace

namespace
{
// Checked again when it runs: a queued call may find the names cleared or the script changed.
bool run_registered(const std::string &name, vxgui::Object *obj)
{
  GuiHandlerRunner runner = handler_runner;
  return runner && is_gui_handler(name.c_str()) && is_script_function(name.c_str()) && runner(name.c_str(), obj);
}
} // namespace

bool register_gui_handler(const char *function)
{
  if (!function || !*function || !is_script_function(function))
    return false;
  BrinselFunction named;
  named.vm = BrinselVM::GetVMPtr();
  gui_handlers().bind(function, named);
  return true;
}

bool is_gui_handler(const char *function) { return function && gui_handlers().has(function); }
void clear_gui_handlers() { gui_handlers().clear(); }
void run_raised_gui_handlers() { gui_handlers().runRaised(); }
size_t raised_gui_handler_count() { return gui_handlers().raisedCount(); }

bool run_gui_handler(const char *function, vxgui::Object *obj)
{
  if (!function || !*function || !handler_runner)
    return false;
  // A copy: the name may lie in the scene's string pool, which the call can move.
  const std::string name = function;
  if (!is_gui_handler(name.c_str()) || !is_script_function(name.c_str()))
  {
    logdbg("Gui: '%s' is no handler of the launcher's script: nothing is called", loggable_name(name.c_str()));
    return false;
  }
  // Under the scene's lock (an act's dispatch) the call waits until the act has let it go.
  vxgui::ObjScene *scene = obj ? obj->scene : nullptr;
  if (scene && vxguibs::holds_scene_lock(*scene))
  {
    gui_handlers().raise(scene, obj, [name](vxgui::Object *o) { run_registered(name, o); });
    return true;
  }
  return run_registered(name, obj);
}

bool brinsel_gui_handler_runner(const char *function, vxgui::Object *obj)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (!v || !function || !*function)
    return false;
  const BSInteger top = bs_gettop(v);
  bs_pushroottable(v);
  bs_pushstring(v, function, -1);
  // Script functions only: a native is never called by a name an element gives.
  if (BS_FAILED(bs_rawget(v, -2)) || bs_gettype(v, -1) != OT_CLOSURE)
  {
    bs_settop(v, top);
    return false;
  }
  bs_pushroottable(v);
  push_gui_object(v, obj);
  const bool ok = BS_SUCCEEDED(bs_call(v, 2, BSFalse, BSTrue));
  bs_settop(v, top);
  return ok;
}
