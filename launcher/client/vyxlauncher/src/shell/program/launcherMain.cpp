// vyxl_launcher: the launcher with its window. Laid out like the headless one: the program in
// <bundle>/MacOS, its image in <bundle>/Resources. Its script steps are the launcher's script
// machine, its GUI steps the launcher's GUI.
#include <gui/guiViewer.h>
#include <gui/launcherGui.h>
#include <script/launcherNatives.h>
#include <script/scriptMachine.h>
#include <shell/launcherEntry.h>
#include <shell/launcherRedraw.h>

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

// Element handlers ("on_click", "on_change") receive their element.
bool run_handler(const char *function, vxgui::Object *obj) { return script::run_function(function, obj); }

// The GUI comes up after the script machine: its object class and functions go into that VM.
void init_gui()
{
  set_gui_handler_runner(run_handler);
  script::set_element_content_setter(set_element_content);
  init_launcher_gui();
}

// The viewer's answer to the shell's redraw question.
bool gui_changed()
{
  GuiViewer *viewer = get_launcher_gui_viewer();
  if (viewer && take_launcher_redraw_whole())
    viewer->redrawWhole();
  return viewer && viewer->wantsFrame();
}

int gui_next_update_ms()
{
  const GuiViewer *viewer = get_launcher_gui_viewer();
  return viewer ? viewer->nextUpdateMs() : -1;
}

void shutdown_gui()
{
  script::set_element_content_setter(nullptr);
  shutdown_launcher_gui();
}
} // namespace

int main(int argc, char **argv)
{
  LauncherStages stages;
  stages.initScriptMachine = init_script;
  stages.shutdownScriptMachine = shutdown_script_machine;
  stages.runFunction = run_function;
  stages.initGui = init_gui;
  stages.shutdownGui = shutdown_gui;
  stages.guiChanged = gui_changed;
  stages.guiNextUpdateMs = gui_next_update_ms;
  launcher_process_main(argc, argv, stages);
}
