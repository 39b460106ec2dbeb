#pragma once
// Script files and script output: opening the script VM with its print and error output on
// the engine log (channel "BSRL"), running script files (source text, compiled on every run)
// and source buffers, and the list of script files that have run.
#include <brinsel.h>
#include <generic/vx_tab.h>

class BrinselObject;

// BrinselVM::Init with the flags, then the VM's print and error output go to the log.
void init_script_vm(int flags);
HBRINSELVM get_script_vm();
// Empties the loaded-script list, then closes the VM.
void shutdown_script_vm(int flag);
// One log line on the channel "BSRL".
void script_print_handler(HBRINSELVM v, const BSChar *fmt, ...) __attribute__((format(printf, 2, 3)));

// Loads, compiles and runs a script file (path, else path + ".brn") with the root table as
// `this`. A missing file: an error line and false. A compile or run-time error ends the
// process through the fatal path ("Error in script '%s': %s").
bool run_script_file(const char *path);
// Runs the include folder + name unless a file of that name has already run.
void include_script_once(const char *name);
// Compiles and runs text as "console_buffer"; null on success (the value in *result when
// given), else the error's description (valid until the next call).
const char *run_script_buffer(const char *text, BrinselObject *result, const BrinselObject *this_obj);
// The folder include_script_once prefixes (at most 515 characters, ending in "/").
void set_script_include_folder(const char *path);
// The names of the files that have run, in order.
void get_loaded_script_names(Tab<const char *> &names);
