#pragma once
// How launcher natives are bound into the script machine's root table, for every module that
// has natives of its own (the GUI set-up, the news feed).
//
// A native is a plain function whose parameters are const char * (a script string), int32_t
// (an integer or a float, truncated toward zero, its low 32 bits), bool (null, a number or a
// bool, by truth value) or HBSOBJECT (any value, unchecked), and whose result is void, bool,
// int32_t, const char * (copied into the VM at once; compose it in script_result_string) or
// vxgui::Object * (a VxGuiObject instance, null for null; the class must be registered).
// script::bind_native makes one root-table slot for it: a native closure over the dispatch
// thunk of its signature, with the function's address in an 8-byte userdata as its one free
// variable. A wrong or missing argument raises "Incorrect function argument" in the calling
// script and the function is not called; extra arguments are ignored.
//
// Two ways in:
// - script::bind_native(name, function) while the machine is open (the GUI set-up binds
//   find_element and set_focus_to this way after init_script_machine);
// - script::add_native_binder(binder) before init_script_machine: every binder added runs
//   inside init_script_machine, after the launcher's own natives and before the script is
//   compiled, in the order added (a native the script's top level needs goes here).
#include <script/nativeThunks.h>

#include <stdint.h>

namespace script
{
template <class R, class... A>
void bind_native(const char *name, R (*function)(A...))
{
  thunks::bind(name, &thunks::dispatch<R, A...>, reinterpret_cast<void *>(function));
}

// An integer slot of the root table (a value the script reads by name, such as the sign-in
// states): a misspelt name is an error in the script, never a silent default.
void bind_integer(const char *name, int32_t value);

typedef void (*NativeBinder)();
// A binder is added once (adding it again changes nothing); it stays for later machines.
void add_native_binder(NativeBinder binder);
void remove_native_binder(NativeBinder binder);
} // namespace script
