#pragma once
// The script handlers GUI elements name (their "on_click", "on_change", "on_activate" texts):
// the names the launcher's script registered, and the runner that calls them. Main thread.
#include <vxGUI/vxGuiObject.h>

#include <stddef.h>

// Calls the script function named by a GUI element with the element; nothing for a null or
// empty name or a missing function. The launcher's script machine supplies it; the default
// calls the root-table function of the current Brinsel VM with the object as a VxGuiObject.
typedef bool (*GuiHandlerRunner)(const char *function, vxgui::Object *obj);
GuiHandlerRunner set_gui_handler_runner(GuiHandlerRunner runner);
// The runner's call, for registered handlers only: a name the launcher's script has not
// registered (register_gui_handler), or one that is no script function of the current VM's
// root table (a native above all), is logged and runs nothing. Element texts name handlers,
// and element texts may come from the network.
// Raised while the calling thread holds the lock of the object's scene (the dispatch of an act),
// the call is queued (true) and runs in run_raised_gui_handlers, which the viewer calls once its
// act has released the lock: no script runs under the scene lock.
bool run_gui_handler(const char *function, vxgui::Object *obj);
void run_raised_gui_handlers();
size_t raised_gui_handler_count();
bool brinsel_gui_handler_runner(const char *function, vxgui::Object *obj);

// The handler names element events may call. register_gui_handler refuses an empty name and,
// while a VM is open, a name that is not a script function of its root table (false then).
bool register_gui_handler(const char *function);
bool is_gui_handler(const char *function);
// Drops the names and the calls still queued.
void clear_gui_handlers();
