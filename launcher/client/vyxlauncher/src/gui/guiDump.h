#pragma once
// A diagnostic of the launcher's GUI: the current scene's tree written to the log or to the
// BLK file "vxgui-dump.blk", optionally only the objects under the GUI mouse position. It
// reads the scene and changes nothing.
//
// mode's units digit: 0 or 2 everything, 1 own and final string properties and behaviour
// names, 3 the BLK file, 4 to 9 the object lines only; tens digit not 0: only objects under
// the mouse; mode 100 or more: properties only "_on..." and "id", no state words or behaviours.
#include <vxGuiRenderElem.h>

namespace vxgui
{
struct Object;
struct ObjScene;
} // namespace vxgui

inline constexpr const char *GUI_DUMP_FILE = "vxgui-dump.blk";

void dump_gui_scene(int mode);

// The parts, on any scene and point (null: every object).
void dump_scene_to_log(vxgui::ObjScene *scene, int flags, const vxgui::IPoint2i *point);
bool dump_scene_to_blk(vxgui::ObjScene *scene, const vxgui::IPoint2i *point, const char *path);
void dump_object_to_log(vxgui::Object *obj, int flags, int depth, int index, const vxgui::IPoint2i *point);
