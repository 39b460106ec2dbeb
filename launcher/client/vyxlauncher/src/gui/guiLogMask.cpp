// What the viewer's event lines show of an object.
#include "internal/guiLogMask.h"

#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiIds.h>
#include <vxGUI/vxGuiNames.h>

#include <string.h>

namespace gui_log_mask
{
namespace
{
bool is_password(vxgui::Object *obj) { return obj->finalProps().isStrNoCase(vxgui::PROP_TYPE, "password"); }

// A password hides even its length; other fields show how many characters they hold.
std::string masked(vxgui::Object *obj, const char *text)
{
  if (is_password(obj))
    return "<hidden>";
  // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "aé" is three bytes and
  // gives "<hidden:2>".
  size_t chars = 0;
  for (const char *c = str_or_empty(text); *c; c++)
    chars += (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
  return "<hidden:" + std::to_string(chars) + ">";
}
} // namespace

const char *str_or_empty(const char *s) { return s ? s : ""; }

// Null both for a name the table does not know and for a property that is not set, so callers must
// handle null.
const char *final_prop(vxgui::Object *obj, const char *name)
{
  const int id = vxgui::get_name_id(name);
  return id < 0 ? nullptr : obj->finalProps().getStr(id);
}

const char *tag_of(vxgui::Object *obj) { return str_or_empty(obj->finalProps().getStr(vxgui::PROP_TAG)); }

bool has_behaviour(vxgui::Object *obj, const char *name)
{
  for (const vxgui::IBehaviour *b : obj->behaviours)
    if (const char *n = vxgui::get_behaviour_name(b); n && strcmp(n, name) == 0)
      return true;
  return false;
}

// Returns the text unmasked, for navigation to compare; log lines must go through shown_value.
std::string value_text(vxgui::Object *obj)
{
  const char *s = nullptr;
  if (has_behaviour(obj, "check"))
    return str_or_empty(obj->ownProps().getStr(vxgui::PROP_VALUE));
  return obj->getValueStr(s) && s ? std::string(s) : std::string();
}

// Any one sign is enough, so a password type counts even without the "edit" behaviour.
bool is_edit_field(vxgui::Object *obj)
{
  if (is_password(obj) || obj->finalProps().isStrNoCase(vxgui::PROP_RE_TYPE, "edit") ||
      obj->finalProps().isStrNoCase(vxgui::PROP_RE_TYPE, "multiEdit") || strcasecmp(tag_of(obj), "editbox") == 0)
    return true;
  return has_behaviour(obj, "edit");
}

std::string shown_value(vxgui::Object *obj)
{
  std::string v = value_text(obj);
  return is_edit_field(obj) ? masked(obj, v.c_str()) : v;
}

// Masks whichever property is asked for once the object is an edit field, not just its text.
std::string shown_prop(vxgui::Object *obj, const char *name)
{
  const char *t = final_prop(obj, name);
  return is_edit_field(obj) ? masked(obj, t) : std::string(str_or_empty(t));
}

std::string shown_text(vxgui::Object *obj) { return shown_prop(obj, "text"); }
} // namespace gui_log_mask
