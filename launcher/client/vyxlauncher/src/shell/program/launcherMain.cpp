// vyxl_launcher: the launcher with its window. Laid out like the headless one: the program in
// <bundle>/MacOS, its image in <bundle>/Resources. Its script steps are the launcher's script
// machine; the GUI steps are joined when the launcher's GUI is built.
#include <script/scriptMachine.h>
#include <shell/launcherEntry.h>

namespace
{
bool init_script() { return init_script_machine(); }

// "onApplicationStart" answers with its bool; the other functions count as done when they ran.
bool run_function(const char *name, DataBlock *config)
{
  if (!config)
    return script::run_function(name);
  bool result = false;
  return script::run_function(name, result, config) && result;
}
} // namespace

int main(int argc, char **argv)
{
  LauncherStages stages;
  stages.initScriptMachine = init_script;
  stages.shutdownScriptMachine = shutdown_script_machine;
  stages.runFunction = run_function;
  launcher_process_main(argc, argv, stages);
}
