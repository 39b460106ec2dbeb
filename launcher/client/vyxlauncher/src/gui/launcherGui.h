#pragma once
// The launcher's GUI: one viewer showing one scene, built from the launcher's skin. Native code
// and scripts reach the scene's elements by their `id` through the operations below. Every
// operation runs on the main thread, which owns the scene; other threads post their requests
// (post_element_property). Each does nothing while there is no scene or root.
#include <brinsel.h>

namespace vxgui
{
struct ObjScene;
struct Object;
} // namespace vxgui

class GuiViewer;

// Set-up after the script machine exists: buffers, fonts, the GUI object class, the script
// functions, the style pre-include, then the viewer made current (which loads the skin).
void init_launcher_gui();
// The fonts the GUI start-up reads (init_launcher_gui asks with "rivova/fonts.blk"): the list
// and each font's plain file ("<name>.bin"). What is missing or does not read is shown in the
// content error box with its place; false then, and app_exit_code 1 (the start-up goes on).
bool check_launcher_fonts(const char *fonts_blk);
void shutdown_launcher_gui();

GuiViewer *get_launcher_gui_viewer();
// The current scene (owned by the viewer); null before the skin load and after shut-down.
vxgui::ObjScene *get_launcher_gui_scene();
void set_launcher_gui_scene(vxgui::ObjScene *scene);

// From the root: at each node all children are tested first, then each child's subtree in
// order; ids compared without case; the root itself never matches.
vxgui::Object *find_gui_element(const char *id);
// The element becomes the focused object; nothing for an unknown id.
void set_focus_to_element(const char *id);

// Content modes of set_element_content.
inline constexpr int ELEMENT_CONTENT_PREPEND = 0;
inline constexpr int ELEMENT_CONTENT_REPLACE = 2;
// Any other mode appends. The element keeps its own properties; text that is not BLK is
// reported to the scene's error handler and changes nothing.
void set_element_content(const char *id, const char *text, int mode);
// Names the news items ("news_item_%d" for 1..N-1 of the container's N children) and gives
// their children with a `link` the id "news_link_%d".
void fill_news_list(const char *container_id);
// One string property in the element's own and final properties, its changed mark set.
void setElementProperty(const char *id, const char *name, const char *value);
// From any thread: the same, performed on the main thread by the delayed actions.
void post_element_property(const char *id, const char *name, const char *value);

// The script functions of the GUI set-up ("find_element", "set_focus_to", "register_gui_handler")
// and of the news feed ("get_news") in the VM's root table.
void register_gui_natives(HBRINSELVM vm);

// Developer option: the scene dump mode run once after each skin load (-1: none). The launcher
// reads it from its "-guidump=<mode>" option.
void set_gui_dump_after_load(int mode);
int get_gui_dump_after_load();
// With that option, SIGUSR1 asks for the same dump of the scene as it is now (tests compare a
// screenshot after a change with it); the main thread runs it at its next act.
void run_requested_gui_dump();
