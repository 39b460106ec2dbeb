#pragma once
// The error reporter of the scripted GUI layer: every misuse that a script makes of a GUI
// object or a scripted scene (an unknown id, a missing handler function, a bad queue entry, a
// deleted object) is reported through it with its text.
//
// The default, gui_bs_script_error_reporter, logs the text and raises it as a script error in
// the script whose call caused the report, and the process goes on: GUI scripts and skins are
// data. A host that wants the old end of the process installs gui_bs_fatal_error_reporter.

typedef void (*GuiBsErrorReporter)(const char *text);

// The reporter in use (main thread only).
extern GuiBsErrorReporter gui_bs_error_reporter;

// Ends the process with the text as the fatal message.
void gui_bs_fatal_error_reporter(const char *text);
// Logs the text (level 1) and raises it in the calling script (gui_bs_raise_script_error).
void gui_bs_script_error_reporter(const char *text);

// Raises text as the script error of the binding call in progress: the native returns it as
// its error once its work is done. The first error of a call is the one raised; outside a
// binding call nothing happens.
void gui_bs_raise_script_error(const char *text);
