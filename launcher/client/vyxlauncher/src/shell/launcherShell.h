#pragma once
// The application shell over the platform layer: what the main window does beyond the engine's
// event pump (which turns the platform's events into the window messages of
// <osApiWrappers/vx_wndMessages.h>). Activation clears the shortcut keyboard state before the
// engine hears of it; after a fatal alert no message reaches the engine; closing the window ends
// the process with code 0 through the engine's quit routine (which closes the launcher); while
// a real window exists, message boxes are the platform's own (the headless backend answers
// before and after it, and in runs without a display). Main thread.
#include <osApiWrappers/vx_messageBox.h>

#include <stdint.h>

// The main window's message procedure: the engine's (main_wnd_proc) behind the shell's rules.
intptr_t shell_window_proc(void *wnd, unsigned msg, uintptr_t wparam, intptr_t lparam);

// Installs the close handler before the window exists: a close asked while the video starts
// (its first frame pumps the events) is not lost.
void prepare_shell_for_main_window();
// Installs the window's close handler, its message procedure and, with a display, the platform's
// message boxes; detach undoes all three.
void attach_shell_to_main_window();
void detach_shell_from_main_window();

// The close handler: logs "main window close signal received!", forgets the window and quits
// with code 0.
void on_main_window_close(void *wnd);

// Shows a message box over the main window. The box suspends the watchdog while it is open:
// the main thread waits in it, not in a hang.
int shell_message_box(const char *text, const char *caption, int flags, const char *const *labels, int count);
// What shows the box (null: the platform's, sdl_message_box); for tests.
void set_shell_message_box_shower(message_box_backend_t shower);
// The platform's box over the main window (sdlMessageBox.cpp); the first button when the
// platform cannot show one.
int sdl_message_box(const char *text, const char *caption, int flags, const char *const *labels, int count);
// A notice the desktop shows before the launcher's window exists (a second launcher's "already
// running"); without a display it goes to the message box layer, which logs it.
void sdl_notice_box(const char *text, const char *caption);

// The engine's post-fatal hook: logs, gets the window out of the way, shows the message as an
// error alert.
void messagebox_win_report_fatal_error(const char *title, const char *message, const char *call_stack);
void macosx_hide_windows_on_alert();
bool shell_fatal_alert_shown();
// Logs the message and allows the abort.
bool mbox_user_allows_abort(const char *message, const char *call_stack);
