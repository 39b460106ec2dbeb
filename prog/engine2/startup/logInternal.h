#pragma once
// Private seam between the log and the crash-signal handler.

// Writes text to the main log file and standard error using only async-signal-safe calls
// (no lock, no stdio). The scrambled log gets only standard error.
void log_write_signal_safe(const char *text, int length);
