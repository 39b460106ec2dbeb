#pragma once
// What the viewer's event lines and rules read of an object (its tag, its final properties, its
// value as text) and what the log may show of them: what a user types is a secret for the log
// (a login name as much as a password), so a password field shows nothing of it and any other
// edit field only its length in characters.
#include <vxGUI/vxGuiObject.h>

#include <string>

namespace gui_log_mask
{
const char *str_or_empty(const char *s);
// A final property by name (null when the name is unknown or the property unset).
const char *final_prop(vxgui::Object *obj, const char *name);
const char *tag_of(vxgui::Object *obj);
bool has_behaviour(vxgui::Object *obj, const char *name);
// The value as text; a check box's own "value" (asked for a text value it reports a warning).
std::string value_text(vxgui::Object *obj);
// A password field, an edit or multi-line edit element, an "editbox" or an object with the
// edit behaviour.
bool is_edit_field(vxgui::Object *obj);
// The value, a property and the "text" property as an event line shows them.
std::string shown_value(vxgui::Object *obj);
std::string shown_prop(vxgui::Object *obj, const char *name);
std::string shown_text(vxgui::Object *obj);
} // namespace gui_log_mask
