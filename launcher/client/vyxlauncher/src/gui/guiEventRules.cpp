// The viewer's event rules: the event lines of the log (what a user types masked), the handler
// calls of element events, the navigation of edit box holders and horizontal selectors, and
// the visible-text mirror of the "edit_visible" field.
#include <gui/guiViewer.h>
#include <gui/launcherGui.h>
#include "internal/guiLogMask.h"
#include "internal/guiNavigation.h"
#include "internal/guiSkin.h"

#include <debug/vx_log.h>
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiHandle.h>
#include <vxGUI/vxGuiIds.h>
#include <vxGUI/vxGuiNames.h>

#include <string.h>

#include <string>

using namespace gui_log_mask;

void GuiViewer::focusElement(const char *id)
{
  // A holder or edit box naming no element leaves the focus where it is.
  vxgui::Object *target = find_gui_element(id);
  if (!target)
    return;
  target->scene->selectObject(target, true, true);
  target->scrollIntoView(false, true);
}

void GuiViewer::setNavigationActive(vxgui::Object *obj, bool active)
{
  if (!obj->behaviours.empty())
    obj->behaviours.back()->shortcutsSuspended = active;
  obj->setProp(vxgui::PROP_BORDER_COLOR, active ? "#FFD12C00" : "#FF777777");
  obj->setPropKeyword(vxgui::PROP_IS_ACTIVE, active ? vxgui::KW_YES : vxgui::KW_NO);
  obj->markForApply();
}

void GuiViewer::onUserEvent(int event, vxgui::Object *obj, void *param, int extra)
{
  if (!obj)
    return;
  vxgui::ObjScene *scene = obj->scene;
  const std::string tag = tag_of(obj);
  const int nav_event = vxgui::get_event_id("navEvent");

  if (nav_event >= 0 && event == nav_event)
  {
    if (tag == "editboxHolder")
      focusElement(final_prop(obj, "editbox_id"));
    else if (intptr_t(param) == vxgui::get_name_id("navActivate"))
    {
      if (tag == "selectHorizontal")
        gui_navigation::begin_select_horizontal(value_text(obj));
      setNavigationActive(obj, true);
    }
    // Without a navigator the event id matches nothing else below.
    return;
  }

  if (event == vxgui::EV_SELECT)
  {
    std::string text = "[" + tag + "][" + shown_prop(obj, "value") + "]";
    // Event data may be any pointer: an object of the scene only.
    vxgui::Object *data = vxgui::is_live_object_of(scene, param) ? static_cast<vxgui::Object *>(param) : nullptr;
    if (data)
      text += std::string(" data: [") + tag_of(data) + "][" + shown_prop(data, "value") + "]";
    logdbg("event: EVENT_SELECT %s", text);
    if (extra == 1 && !gui_select_horizontal_active())
      run_gui_handler(final_prop(obj, "on_change"), data);
  }
  if (event == vxgui::EV_CHANGE_VALUE)
  {
    // Edit fields and check boxes have no number value: asked for one they report a warning
    // that a user reads as a fault, so a check box gives its on state and an edit field 0.
    int v = 0;
    bool on = false;
    if (is_edit_field(obj))
      v = 0;
    else if (has_behaviour(obj, "check") || has_behaviour(obj, "radiobutton"))
      v = obj->getValueBool(on) && on ? 1 : 0;
    else if (!obj->getValue(v))
      v = 0;
    logdbg("event: CHANGE VALUE [%s][%s][%d][%s]", tag, shown_value(obj), v, shown_text(obj));
    if (extra == 1)
      run_gui_handler(final_prop(obj, "on_change"), obj);
  }
  switch (event)
  {
    case vxgui::EV_CLICK:
      obj->markForApply();
      logdbg("mouse: click on [%s][%s]", str_or_empty(final_prop(obj, "id")), str_or_empty(final_prop(obj, "on_click")));
      run_gui_handler(final_prop(obj, "on_click"), obj);
      break;
    case vxgui::EV_ACTIVATE:
      logdbg("event: ACTIVATE [%s][%s][%s]", tag, shown_value(obj), shown_text(obj));
      // A field's "shortcutActivate" (Enter in the login field): the skin's handler, if any.
      run_gui_handler(final_prop(obj, "on_activate"), obj);
      break;
    case vxgui::EV_END_EDIT: logdbg("event: END EDIT [%s][%s][%s]", tag, shown_value(obj), shown_text(obj)); break;
    case vxgui::EV_CANCEL_EDIT:
      logdbg("event: CANCEL EDIT [%s][%s][%s]", tag, shown_value(obj), shown_text(obj));
      if (tag == "editbox")
        focusElement(final_prop(obj, "holder_id"));
      else
      {
        setNavigationActive(obj, false);
        if (tag == "selectHorizontal" && gui_navigation::end_select_horizontal(value_text(obj)))
          run_gui_handler(final_prop(obj, "on_change"), obj);
      }
      break;
    default: break;
  }
  if (event == vxgui::EV_CHANGE_VALUE)
  {
    const char *own_id = obj->ownProps().getStr(vxgui::PROP_ID);
    if (own_id && strcasecmp(own_id, "edit_visible") == 0 && scene->root)
    {
      if (vxgui::Object *mirror = find_gui_element_by("visible_text", vxgui::PROP_NAME))
        mirror->setValueStr(obj->ownProps().getStr(vxgui::PROP_TEXT));
      scene->flags |= vxgui::SF_CHANGED;
    }
  }
}
