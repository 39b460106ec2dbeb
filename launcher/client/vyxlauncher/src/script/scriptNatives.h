#pragma once
// How launcher natives are bound into the script machine's root table, for every module that
// has natives of its own (the GUI set-up, the news feed).
//
// A native is a plain function bound through the binding library's typed thunks
// (brinsel/bindBrinsel/bsNativeThunks.h says the argument and result rules): const char *,
// int32_t, bool or HBSOBJECT parameters; a void, bool, int32_t, const char * (composed in
// script_result_string) or vxgui::Object * result. A wrong or missing argument raises
// "Incorrect function argument" in the calling script and the function is not called; extra
// arguments are ignored.
//
// Two ways in:
// - script::bind_native(name, function) while the machine is open (the GUI set-up binds
//   find_element, set_focus_to, get_news and register_gui_handler this way after
//   init_script_machine);
// - script::add_native_binder(binder) before init_script_machine: every binder added runs
//   inside init_script_machine, after the launcher's own natives and before the script is
//   compiled, in the order added (a native the script's top level needs goes here).
#include <vxGUIBs/vxGuiBsNatives.h>

#include <stdint.h>

namespace script
{
inline constexpr const char *INCORRECT_ARGUMENT = bsnative::INCORRECT_ARGUMENT;

template <class R, class... A>
void bind_native(const char *name, R (*function)(A...))
{
  bsnative::bind_native(name, function);
}

// An integer slot of the root table (a value the script reads by name, such as the sign-in
// states): a misspelt name is an error in the script, never a silent default.
void bind_integer(const char *name, int32_t value);

typedef void (*NativeBinder)();
// A binder is added once (adding it again changes nothing); it stays for later machines.
void add_native_binder(NativeBinder binder);
void remove_native_binder(NativeBinder binder);
} // namespace script
