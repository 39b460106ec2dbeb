// Notifications, object events, modal counters and the shortcut walks.
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiScene.h>

namespace vxgui
{
namespace
{
// The target n levels above start (n from the object's numeric "notify"); null when missing.
Object *climb(Object *start, const Object *from)
{
  int n;
  // Without a numeric "notify" the start object itself is the target.
  if (!from->dynProps.get(PROP_NOTIFY, n))
    return start;
  // Starting from the parent, 0 gives the parent and 2 the great-grandparent; climbing past the
  // root ends with null.
  for (int i = 0; i < n && start; i++)
    start = start->parent;
  return start;
}

void tell_modal(Object *o, int value) { o->sendBhvCommand(BhvCmd::ModalChanged, VT_INT, &value); }
} // namespace

void Object::sendNotify(int code, int data)
{
  // The object's own behaviours are all told, whatever they return; at the target the first
  // BR_HANDLED ends the round.
  for (int64_t i = 0; i < behaviours.size(); i++)
    behaviours[i]->onNotify(this, code, this, data);
  Object *target = climb(parent, this);
  if (scene)
    scene->reportError(REPORT_NOTE, "%p.sendNotify to %p", this, target);
  if (!target)
    return;
  for (int64_t i = 0; i < target->behaviours.size(); i++)
    if (target->behaviours[i]->onNotify(target, code, this, data) == BR_HANDLED)
      break;
}

// All behaviours get the event; a non-zero answer does not stop the loop.
bool Object::notifyBehaviours(Object *sender, int event, int data, void *argument)
{
  bool any = false;
  for (int64_t i = 0; i < behaviours.size(); i++)
    if (behaviours[i]->onEvent(this, event, sender, argument, data) != 0)
      any = true;
  return any;
}

bool Object::dispatchEvent(int event, int data, void *argument, Object *start, Object *sender, int mode, int user_event)
{
  // The mode is a set of bits: 1 for the target above, 2 for the user listener, 4 for the object's
  // own behaviours. With 0 the "notify" property chooses, and KW_TILDE there drops the event.
  if (mode != 0)
  {
    if (mode & 4)
      for (int64_t i = 0; i < behaviours.size(); i++)
        behaviours[i]->onEvent(this, event, this, argument, data);
  }
  else
  {
    if (finalProps().isStrOfs(PROP_NOTIFY, KW_TILDE))
      return false;
    mode = finalProps().isStrOfs(PROP_NOTIFY, KW_NOT_HASH) ? 1 : 3;
  }
  if (mode & 1)
  {
    Object *target = climb(start ? start : parent, this);
    if (!target)
      return false;
    // Answers are combined, so all the target's behaviours see the event before BR_TAKEN can keep
    // it from the user listener.
    int results = 0;
    for (int64_t i = 0; i < target->behaviours.size(); i++)
      results |= target->behaviours[i]->onEvent(target, event, sender ? sender : this, argument, data);
    if (results & BR_TAKEN)
      return true;
  }
  // A negative user_event means the event's own code is passed on. The listener gives no answer,
  // so the result stays false.
  if ((mode & 2) && scene && scene->userEventNotify)
    scene->userEventNotify->onUserEvent(user_event >= 0 ? user_event : event, this, argument, data);
  return false;
}

void Object::enterModal()
{
  if (Object *cap = scene->capturedObj)
  {
    IPoint2i m = get_mouse_cursor_pos();
    for (int64_t i = cap->behaviours.size() - 1; i >= 0; i--)
      if (i < cap->behaviours.size() && (cap->behaviours[i]->eventMask & BM_MOUSE_LEFT))
        cap->behaviours[i]->onMouseLeft(cap, m.x, m.y, true, 0);
  }
  // Brings the object's own counter to 0. Each pass also lowers its whole subtree by one.
  while (modalCounter > 0)
    decModalCounter();
  if (!parent)
    return;
  parent->modalCounter++;
  if (scene->selObj == parent)
    scene->selectObject(nullptr, true, true);
  tell_modal(parent, 1);
  if (scene->tooltip)
    scene->tooltip->forget(parent);
  // With children A, B and this one, the parent and the subtrees of A and B go up by one, while
  // this subtree stays as it is.
  for (int64_t i = 0; i < parent->children.size(); i++)
    if (parent->children[i] != this)
      parent->children[i]->incModalCounter();
}

void Object::leaveModal()
{
  if (!parent)
    return;
  // Stops at 0, so a leave without a matching enter cannot make the counter negative.
  parent->modalCounter = parent->modalCounter > 0 ? int16_t(parent->modalCounter - 1) : int16_t(0);
  tell_modal(parent, 0);
  for (int64_t i = 0; i < parent->children.size(); i++)
    if (parent->children[i] != this)
      parent->children[i]->decModalCounter();
}

void Object::incModalCounter()
{
  if (scene->selObj == this)
    scene->selectObject(nullptr, true, true);
  // A count rather than a flag, so with nested modals an object stays blocked until each has been
  // left.
  modalCounter++;
  tell_modal(this, 1);
  if (scene->tooltip)
    scene->tooltip->forget(this);
  dynProps.cssState &= ~uint32_t(0x60000);
  for (int64_t i = 0; i < children.size(); i++)
    children[i]->incModalCounter();
}

void Object::decModalCounter()
{
  modalCounter = modalCounter > 0 ? int16_t(modalCounter - 1) : int16_t(0);
  tell_modal(this, 0);
  for (int64_t i = 0; i < children.size(); i++)
    children[i]->decModalCounter();
}

void Object::registerShortcuts()
{
  // Children go before the object's own behaviours, so the deepest objects register first;
  // unregisterShortcuts walks in the same order.
  for (int64_t i = 0; i < children.size(); i++)
    children[i]->registerShortcuts();
  for (int64_t i = 0; i < behaviours.size(); i++)
    behaviours[i]->registerShortcuts(this);
}

void Object::unregisterShortcuts()
{
  for (int64_t i = 0; i < children.size(); i++)
    children[i]->unregisterShortcuts();
  for (int64_t i = 0; i < behaviours.size(); i++)
    behaviours[i]->unregisterShortcuts(this);
}
} // namespace vxgui
