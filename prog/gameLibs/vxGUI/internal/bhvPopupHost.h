#pragma once
// The popup child that a drop-down and a context menu show and hide: the last child whose
// final "class" is "popup", its index kept in a numeric property of the object, the popup's
// looks while attached, and the index kept right while children come and go.
#include <vxGUI/vxGuiBehaviour.h>

namespace vxgui
{
struct Object;
namespace bhv
{
// Saves the object's properties, finds the popup, saves its properties and hides it out of the
// flow and on top. BR_TAKEN | BR_TAKEN_GO_ON with a popup, 0 without one (no index kept).
int attach_popup_host(Object *obj, int index_id);
// Restores the popup's and then the object's saved properties.
void detach_popup_host(Object *obj, int index_id);
// The child at the stored index, null when the index is absent or names no child.
Object *popup_of(const Object *obj, int index_id);
// The child bookkeeping of onChildAdded and onChildRemoved.
bool popup_host_child_added(Object *obj, Object *child, int index, int index_id);
bool popup_host_child_removed(const IBehaviour *bhv, Object *obj, int index, int index_id);
} // namespace bhv
} // namespace vxgui
