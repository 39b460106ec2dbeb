#pragma once
// The windowed launcher's process entry: it prepares the engine (the executable's real path,
// the command line, the fatal-error alert, base paths, the root folder, the log files), then
// runs the launcher with the given steps of its script machine and GUI and ends the process
// with the run's code. It does not return.
#include <shell/launcherStages.h>

[[noreturn]] void launcher_process_main(int argc, char **argv, const LauncherStages &stages);
