#include <script/scriptMachine.h>
#include <script/scriptNatives.h>
#include <script/launcherNatives.h>
#include <script/accountNatives.h>

#include <app/appLayer.h>
#include <native/fileManager.h>
#include <native/launcherState.h>

#include <brinsel/bindBrinsel/bsBindDataBlock.h>
#include <brinsel/bindBrinsel/bsBindLocalization.h>
#include <brinsel/bindBrinsel/bsBindMath.h>
#include <brinsel/bindBrinsel/bsScriptManagement.h>
#include <brinsel/bindBrinsel/bsVyxorApi.h>
#include <brinselVM.h>
#include <bsplus.h>
#include <bsstdaux.h>
#include <bsstdblob.h>
#include <bsstdio.h>
#include <bsstdsystem.h>
#include <vxGUIBs/vxGuiBsErrors.h>
#include <vxGUIBs/vxGuiBsObject.h>
#include <vxGuiNames.h>

#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>

#include <algorithm>
#include <string.h>
#include <vector>

String script_result_string;

namespace
{
bool machine_open = false;

std::vector<script::NativeBinder> &binders()
{
  static std::vector<script::NativeBinder> list;
  return list;
}

bool fail_init(const char *message)
{
  logdbg("%s", message);
  app_exit_code = LAUNCHER_EXIT_FAILED;
  return false;
}

// Steps 1 to 3 of every call: the function, or null after the warning the case asks for.
bool find_function(const char *name, BrinselObject &fn)
{
  if (!name || !*name)
    return false;
  if (!machine_open || !BrinselVM::GetVMPtr())
  {
    logdbg("Warning: tried to call script function '%s', but VM is not initialized", name);
    return false;
  }
  fn = BrinselVM::GetRootTable()->getValue(name);
  if (fn.isNull())
  {
    logdbg("Brinsel function \"%s\" not found", name);
    return false;
  }
  return true;
}

// Pushes the function and the root table, lets push_arg push the argument (when there is
// one), calls, and reads the result's truth value when asked for.
template <class PushArg>
bool call(const BrinselObject &fn, int nargs, PushArg push_arg, bool *result)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  const BSInteger top = bs_gettop(v);
  bs_pushobject(v, fn.handle());
  bs_pushroottable(v);
  push_arg(v);
  if (BS_FAILED(bs_call(v, 1 + nargs, BSTrue, BSTrue)))
  {
    logdbg("Brinsel error %s", "BrinselFunction<> call failed");
    bsstd_printcallstack(v);
    bs_settop(v, top);
    return false;
  }
  if (result)
  {
    BSBool b = BSFalse;
    bs_tobool(v, -1, &b);
    *result = b != BSFalse;
  }
  bs_settop(v, top);
  return true;
}
} // namespace

bool init_script_machine() { return init_script_machine(application_services()); }

bool init_script_machine(LauncherServices &services)
{
  logdbg("Initializing script machine");
  MemGeneralLoadCB *file = load_launcher_file("script.brn");
  if (!file)
    return fail_init("Init Script: script source file not found");
  // The file need not end in a terminator of its own.
  const int size = std::max(file->getSize(), 0);
  std::vector<char> source(size_t(size) + 1, '\0');
  if (size > 0)
    memcpy(source.data(), file->getData(), size_t(size));

  init_script_vm(0);
  HBRINSELVM v = BrinselVM::GetVMPtr();
  machine_open = true;
  bs_pushroottable(v);
  bsstd_register_iolib(v);
  bsstd_register_bloblib(v);
  bsstd_register_systemlib(v);
  bs_poptop(v);

  register_math_bindings();
  register_datablock_binding();
  register_vyxor_api_bindings();
  register_localization_bindings(v);
  // GUI scripts are data: a misuse of a GUI object is a script error, never the end. The class
  // VxGuiObject itself comes with the GUI set-up (register_gui_object_bindings), which runs
  // after this and before the first element handler is called.
  vxgui::register_event_names();
  gui_bs_error_reporter = gui_bs_script_error_reporter;

  script::set_native_services(&services);
  script::bind_launcher_natives();
  script::bind_account_natives();
  for (script::NativeBinder b : std::vector<script::NativeBinder>(binders()))
    b();

  BrinselObject closure;
  if (!BrinselVM::CompileBuffer(source.data(), closure, ""))
  {
    closure = BrinselObject();
    shutdown_script_machine();
    return fail_init("Could not compile script source");
  }
  BrinselObject result;
  // A top level that fails has been reported by the VM's handler; what it defined stays.
  BrinselVM::RunScript(closure, result, nullptr);
  logdbg("Done initializing script machine");
  return true;
}

void shutdown_script_machine()
{
  logdbg("Shutting down script machine");
  script::shutdown_account_natives();
  if (machine_open)
  {
    BrinselVM::Shutdown(0);
    machine_open = false;
  }
  script::release_own_worker();
  script::set_native_services(nullptr);
  logdbg("Done shutting down script machine");
}

bool is_script_machine_open() { return machine_open; }

namespace script
{
void add_native_binder(NativeBinder binder)
{
  if (binder && std::find(binders().begin(), binders().end(), binder) == binders().end())
    binders().push_back(binder);
}

void remove_native_binder(NativeBinder binder)
{
  binders().erase(std::remove(binders().begin(), binders().end(), binder), binders().end());
}

namespace thunks
{
void bind(const char *name, BSFUNCTION thunk, void *function)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (!v || !name)
    return;
  bs_pushroottable(v);
  bs_pushstring(v, name, -1);
  void **slot = static_cast<void **>(bs_newuserdata(v, sizeof(void *)));
  *slot = function;
  bs_newclosure(v, thunk, 1);
  bs_setnativeclosurename(v, -1, name);
  bs_newslot(v, -3, BSFalse);
  bs_poptop(v);
}
} // namespace thunks

bool run_function(const char *name)
{
  BrinselObject fn;
  return find_function(name, fn) && call(
                                      fn, 0, [](HBRINSELVM) {}, nullptr);
}

bool run_function(const char *name, bool &result)
{
  BrinselObject fn;
  bool r = false;
  if (!find_function(name, fn) || !call(
                                    fn, 0, [](HBRINSELVM) {}, &r))
    return false;
  result = r;
  return true;
}

bool run_function(const char *name, VxGuiObject *object)
{
  BrinselObject fn;
  if (!find_function(name, fn))
    return false;
  if (!object)
    logdbg("Warning: script::run_function() object parameter is null");
  return call(
    fn, 1, [object](HBRINSELVM v) { push_gui_object(v, object); }, nullptr);
}

bool run_function(const char *name, bool &result, const DataBlock *block)
{
  BrinselObject fn;
  if (!find_function(name, fn))
    return false;
  if (!block)
    logdbg("Warning: script::run_function() object parameter is null");
  bool r = false;
  const bool ok = call(
    fn, 1,
    [block](HBRINSELVM v) {
      if (!block)
        bs_pushnull(v);
      // The instance points at the native block, without a copy and without a release hook.
      else if (!bsplus_create_instance(v, bsplus_class_name<DataBlock>(), const_cast<DataBlock *>(block), nullptr))
        bsplus_push_instance_failed(bsplus_class_name<DataBlock>());
    },
    &r);
  if (ok)
    result = r;
  return ok;
}
} // namespace script
