#include <script/scriptMachine.h>
#include <script/scriptNatives.h>
#include <script/launcherNatives.h>
#include <script/accountNatives.h>

#include <app/appLayer.h>
#include <native/fileManager.h>
#include <native/launcherPlatform.h>
#include <native/launcherServices.h>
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
#include <vxGUI/vxGuiNames.h>

#include <debug/vx_log.h>
#include <foundation/KyLog.h>
#include <foundation/KyWatchdog.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>

#include <algorithm>
#include <atomic>
#include <string.h>
#include <string>
#include <vector>

String script_result_string;
const char *const SCRIPT_FILE_NAME = "script.brn";

namespace
{
bool machine_open = false;
KyWatchdog *hang_watchdog = nullptr;

// Where the script is while a call into it runs, kept by the VM's line hook for the report of
// a script that never returns (made on the watchdog's thread while the main thread is stuck in
// the script): the VM's own texts of the function and source, which live as long as the code
// running them.
std::atomic<int> call_depth{0};
std::atomic<const char *> entry_function{nullptr};
std::atomic<const char *> line_function{nullptr};
std::atomic<const char *> line_source{nullptr};
std::atomic<int> line_number{0};

void line_hook(HBRINSELVM, BSInteger type, const BSChar *source, BSInteger line, const BSChar *function)
{
  if (type != 'l')
    return;
  line_function.store(function, std::memory_order_relaxed);
  line_source.store(source, std::memory_order_relaxed);
  line_number.store(int(line), std::memory_order_relaxed);
}

// The outermost call into the script installs the hook and names the function called.
struct ScriptCallScope
{
  ScriptCallScope(HBRINSELVM vm, const char *function) : v(vm)
  {
    if (call_depth.fetch_add(1) > 0)
      return;
    entry_function.store(function);
    line_function.store(nullptr);
    line_source.store(nullptr);
    line_number.store(0);
    bs_setnativedebughook(v, line_hook);
  }
  ~ScriptCallScope()
  {
    if (call_depth.fetch_sub(1) > 1)
      return;
    bs_setnativedebughook(v, nullptr);
    entry_function.store(nullptr);
  }
  ScriptCallScope(const ScriptCallScope &) = delete;
  ScriptCallScope &operator=(const ScriptCallScope &) = delete;
  HBRINSELVM v;
};

// The watchdog ends a process that stopped answering: when the script is why, say where it is.
void report_script_hang()
{
  const std::string where = script::running_script_place();
  if (!where.empty())
    KyLog::printUnlocked("Script error: %s did not return before the watchdog's time-out", where.c_str());
}

// The first compile error of the launcher's script, caught on its way to the VM's handler.
struct CompileError
{
  std::string message, source;
  int line = 0, column = 0;
  bool seen = false;
} compile_error;
BSCOMPILERERROR vm_compile_handler = nullptr;

void catch_compile_error(HBRINSELVM v, const BSChar *desc, const BSChar *source, BSInteger line, BSInteger column)
{
  if (!compile_error.seen)
    compile_error = CompileError{desc ? desc : "", source ? source : "", int(line), int(column), true};
  if (vm_compile_handler)
    vm_compile_handler(v, desc, source, line, column);
}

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
bool call(const char *name, const BrinselObject &fn, int nargs, PushArg push_arg, bool *result)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  const BSInteger top = bs_gettop(v);
  ScriptCallScope scope(v, name);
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
  MemGeneralLoadCB *file = load_launcher_file(SCRIPT_FILE_NAME);
  if (!file)
  {
    report_content_error(SCRIPT_FILE_NAME, 0, 0, "the file is missing");
    return fail_init("Init Script: script source file not found");
  }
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
  compile_error = CompileError();
  vm_compile_handler = bs_getcompilererrorhandler(v);
  bs_setcompilererrorhandler(v, catch_compile_error);
  // With line information, so that a script that does not return can be placed by its line.
  bs_enabledebuginfo(v, BSTrue);
  const bool compiled = BrinselVM::CompileBuffer(source.data(), closure, SCRIPT_FILE_NAME);
  bs_enabledebuginfo(v, BSFalse);
  bs_setcompilererrorhandler(v, vm_compile_handler);
  if (!compiled)
  {
    closure = BrinselObject();
    shutdown_script_machine();
    report_content_error(compile_error.source.empty() ? SCRIPT_FILE_NAME : compile_error.source.c_str(), compile_error.line,
      compile_error.column, compile_error.seen ? compile_error.message.c_str() : "it does not compile");
    return fail_init("Could not compile script source");
  }
  hang_watchdog = services.watchdog;
  if (hang_watchdog)
    hang_watchdog->setFallbackCallback(report_script_hang);
  BrinselObject result;
  // A top level that fails has been reported by the VM's handler; what it defined stays.
  {
    ScriptCallScope scope(v, "the script's top level");
    BrinselVM::RunScript(closure, result, nullptr);
  }
  logdbg("Done initializing script machine");
  return true;
}

void shutdown_script_machine()
{
  logdbg("Shutting down script machine");
  if (hang_watchdog)
    hang_watchdog->setFallbackCallback(nullptr);
  hang_watchdog = nullptr;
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
std::string running_script_place()
{
  const char *entry = entry_function.load();
  if (call_depth.load() <= 0 || !entry)
    return std::string();
  const char *function = line_function.load(std::memory_order_relaxed);
  const char *source = line_source.load(std::memory_order_relaxed);
  const int line = line_number.load(std::memory_order_relaxed);
  std::string where = std::string("the script's function '") + (function && *function ? function : entry) + "'";
  if (function && strcmp(function, entry) != 0 && *entry)
    where += std::string(" (called from '") + entry + "')";
  if (line > 0)
    where += std::string(" at ") + (source && *source ? source : SCRIPT_FILE_NAME) + " line " + std::to_string(line);
  return where;
}

void add_native_binder(NativeBinder binder)
{
  if (binder && std::find(binders().begin(), binders().end(), binder) == binders().end())
    binders().push_back(binder);
}

void remove_native_binder(NativeBinder binder)
{
  binders().erase(std::remove(binders().begin(), binders().end(), binder), binders().end());
}

void bind_integer(const char *name, int32_t value)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (!v || !name)
    return;
  bs_pushroottable(v);
  bs_pushstring(v, name, -1);
  bs_pushinteger(v, value);
  bs_newslot(v, -3, BSFalse);
  bs_poptop(v);
}

bool run_function(const char *name)
{
  BrinselObject fn;
  return find_function(name, fn) && call(
                                      name, fn, 0, [](HBRINSELVM) {}, nullptr);
}

bool run_function(const char *name, bool &result)
{
  BrinselObject fn;
  bool r = false;
  if (!find_function(name, fn) || !call(
                                    name, fn, 0, [](HBRINSELVM) {}, &r))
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
    name, fn, 1, [object](HBRINSELVM v) { push_gui_object(v, object); }, nullptr);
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
    name, fn, 1,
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
