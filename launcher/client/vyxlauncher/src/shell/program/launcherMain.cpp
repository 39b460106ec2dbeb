// vyxl_launcher: the launcher with its window. Laid out like the headless one: the program in
// <bundle>/MacOS, its image in <bundle>/Resources.
//
// Its script machine and GUI steps are the ones below: until they are joined to the script
// machine and the launcher's GUI, the start-up succeeds and the window shows the frame loop's
// empty frame until it is closed.
#include <shell/launcherEntry.h>

#include <string.h>

namespace
{
bool run_function(const char *name, DataBlock *) { return strcmp(name, "onApplicationStart") == 0; }
} // namespace

int main(int argc, char **argv)
{
  LauncherStages stages;
  stages.runFunction = run_function;
  launcher_process_main(argc, argv, stages);
}
