// The popup child of drop-downs and context menus (internal/bhvPopupHost.h).
#include "internal/bhvPopupHost.h"
#include "internal/bhvUtil.h"

namespace vxgui
{
namespace bhv
{
namespace
{
// Tells the object before its children, and the children from last to first. The index is checked
// again on each step because a handler may have removed children meanwhile.
void tell_removal(Object *o)
{
  o->notifyBehaviours(o, EV_NAV, EV_NAV_DATA_REMOVAL, nullptr);
  for (int64_t i = o->children.size() - 1; i >= 0; i--)
    if (i < o->children.size())
      tell_removal(o->children[i]);
}
} // namespace

// Searches from the end, so the last child of class "popup" wins. Without one the index is removed
// and 0 is returned, but obj's properties have been pushed either way, which detach_popup_host
// undoes.
int attach_popup_host(Object *obj, int index_id)
{
  obj->pushProps();
  obj->scene->reportError(REPORT_NOTE, "attached dropDown");
  for (int64_t i = obj->children.size() - 1; i >= 0; i--)
  {
    Object *popup = obj->children[i];
    if (!popup->finalProps().getStr(PROP_CLASS) || !popup->finalProps().isStr(PROP_CLASS, "popup"))
      continue;
    obj->dynProps.setInt(index_id, int(i));
    popup->pushProps();
    set_prop_kw(popup, PROP_DISPLAY, KW_NONE);
    popup->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
    set_prop_kw(popup, PROP_ORDER_POPUP, KW_YES);
    popup->setStateBits(OS_ORDER_POPUP, 0);
    restyle(popup);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }
  obj->dynProps.remove(index_id);
  return 0;
}

void detach_popup_host(Object *obj, int index_id)
{
  // The popup is found through the index in obj's dynProps, so this comes before obj's own
  // properties are popped.
  if (Object *popup = popup_of(obj, index_id))
    popup->popProps();
  obj->popProps();
}

// Null when no index is stored or it is out of range. The index is a plain position, so the add
// and remove functions below must adjust it whenever children shift.
Object *popup_of(const Object *obj, int index_id)
{
  int i;
  if (!obj->dynProps.get(index_id, i) || i < 0 || i >= obj->children.size())
    return nullptr;
  return obj->children[i];
}

// Returns false, having done nothing, when obj has no popup.
bool popup_host_child_added(Object *obj, Object *child, int index, int index_id)
{
  if (!popup_of(obj, index_id))
    return false;
  int popup_index = obj->dynProps.getInt(index_id, -1);
  // A negative index appends: after the popup, which keeps its place.
  int at = index < 0 || index > obj->children.size() ? int(obj->children.size()) : index;
  // With the popup at 2, an insert at 1 or 2 pushes it to 3; an insert at 3 leaves it at 2.
  if (popup_index >= at)
    obj->dynProps.setInt(index_id, popup_index + 1);
  obj->scene->insertChild(obj, child, at);
  return true;
}

// False means nothing was done: index -1 or no popup. An index out of range is reported but still
// returns true.
bool popup_host_child_removed(const IBehaviour *bhv, Object *obj, int index, int index_id)
{
  if (index == -1 || !popup_of(obj, index_id))
    return false;
  if (index < 0 || index >= obj->children.size())
  {
    obj->scene->reportError(REPORT_WARNING, "behaviour: '%s' error in removing children index", get_behaviour_name(bhv));
    return true;
  }
  int popup_index = obj->dynProps.getInt(index_id, -1);
  if (popup_index == index)
    // The popup itself goes: nothing is left to show.
    obj->dynProps.remove(index_id);
  else if (popup_index > index)
    obj->dynProps.setInt(index_id, popup_index - 1);
  Object *child = obj->children[index];
  // The order matters: the notice goes through the behaviours, so it comes before they are
  // detached and cleared, and the child leaves obj's list before it is destroyed.
  tell_removal(child);
  for (int64_t i = 0; i < child->behaviours.size(); i++)
    child->behaviours[i]->detach(child);
  child->behaviours.clear();
  child->eventMask = 0;
  obj->takeChild(child);
  ObjScene::destroyObject(child);
  mark_changed(obj);
  return true;
}
} // namespace bhv
} // namespace vxgui
