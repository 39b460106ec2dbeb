#pragma once
// The launcher's one script machine: the Brinsel VM with the standard library, the engine's
// bindings and the launcher's natives, running "script.brn" from the launcher's files (the GUI
// set-up adds the GUI object class and its own natives later). Native code calls into the
// script only through script::run_function. Main thread only.
#include <util/vx_string.h>

#include <string>

class DataBlock;
class LauncherServices;
namespace vxgui
{
struct Object;
}
using VxGuiObject = vxgui::Object;

// Opens the VM, binds everything and runs the script's top level; false (and app_exit_code 1)
// when "script.brn" is missing or does not compile. The natives work on the given services;
// the first form takes the application layer's.
bool init_script_machine();
bool init_script_machine(LauncherServices &services);
// Closes the VM (nothing when none is open).
void shutdown_script_machine();
bool is_script_machine_open();

// The one text buffer text results of natives are composed in; the thunk copies it into the
// VM before the next native runs.
extern String script_result_string;
// The launcher script's file name, which its compile errors and reports give.
extern const char *const SCRIPT_FILE_NAME;

namespace script
{
// While a call into the script runs (any thread may ask): where the script is, "the script's
// function 'tick' at script.brn line 12"; "" when no call runs. A script that does not return
// before the watchdog's time-out is reported with it.
std::string running_script_place();
// Each calls the root-table function name with `this` the root table. True when the function
// was found and returned without a script error; result is written only then. Errors are
// reported with the call stack and never end the process.
bool run_function(const char *name);
bool run_function(const char *name, bool &result);
// The object as a VxGuiObject instance (null when object is null); the GUI set-up has
// registered the class by then.
bool run_function(const char *name, VxGuiObject *object);
// A DataBlock instance that refers to block itself (the script may change it in place).
bool run_function(const char *name, bool &result, const DataBlock *block);
} // namespace script
