#pragma once
// Whether the application has the focus: true at start; the main window's handler changes it
// on activation messages; the input devices and the profiler read it. Main thread only.
extern bool application_active;
