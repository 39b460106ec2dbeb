#pragma once
// Shared by the two script classes: their type tags, instances pushed through the class-type
// table, and the property edits both make (own and final together, the changed marks).
#include <brinsel.h>

class ScriptedGuiScene;
namespace vxgui
{
struct Object;
}

namespace vxguibs
{
void *gui_object_tag();
void *scripted_scene_tag();

// A new instance of the class registered under tag in the class-type table, holding p with
// the release hook, left on the stack; false with the stack restored.
bool push_tagged_instance(HBRINSELVM v, void *tag, void *p, BSRELEASEHOOK hook);
// The scene as a ScriptedGuiScene instance that does not own it (null as null); fatal when
// the class is not registered.
void push_scripted_scene_view(HBRINSELVM v, ScriptedGuiScene *scene);

// Own and final id = text (null removes); true when either changed. The own list interns the
// text and the final list takes the own list's interned text, so a regather the interning
// causes cannot leave the second store reading a freed pool.
bool set_own_and_final(vxgui::Object *obj, int id, const char *text);
bool set_own_and_final_keyword(vxgui::Object *obj, int id, int keyword_ofs);
// The object's and its scene's changed marks.
void mark_changed(vxgui::Object *obj);
} // namespace vxguibs
