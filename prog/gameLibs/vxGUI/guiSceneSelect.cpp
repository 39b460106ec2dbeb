// The selection with the focus and hover chains, disabling objects, and closing modal windows.
#include <vxGuiScene.h>

namespace vxgui
{
namespace
{
// Offers a focus notice to o's behaviours that want it (last to first); true when one stopped it.
bool offer_focus(Object *o, Object *subject, uint32_t kind)
{
  if (!(o->eventMask & kind))
    return false;
  for (int64_t i = o->behaviours.size() - 1; i >= 0; i--)
    if (i < o->behaviours.size() && (o->behaviours[i]->eventMask & kind) &&
        o->behaviours[i]->onFocusNotify(o, subject, kind) == BR_HANDLED)
      return true;
  return false;
}
} // namespace

// Notices to behaviours and the user can change the selection while this runs, so selObj is tested
// again after each such stage. The notify argument governs the user event; behaviours get their
// focus notices either way.
void ObjScene::selectObject(Object *obj, bool notify, bool with_transition)
{
  // Set ahead of the early return, so selecting the current object again without notice counts
  // too.
  if (obj && !notify)
    selChanged = 1;
  // An object with a modalCounter above 0 can't be selected, and the old selection then stays as
  // it is.
  if (obj == selObj || (obj && obj->modalCounter > 0))
    return;
  Object *old = selObj;
  if (old)
  {
    if (old->dynProps.stateFlags & OS_BY_TRANSITION)
      regTransitionEffect(old, false);
    // The notice climbs from the old object to the root until a behaviour handles it. OS_SELECTED
    // is cleared only afterwards, so the behaviours still find it set.
    for (Object *o = old; o; o = o->parent)
    {
      if (offer_focus(o, old, BM_FOCUS_LOST))
        break;
      captureUpdate();
    }
    old->dynProps.stateFlags &= ~uint32_t(OS_SELECTED);
    old->markForApply();
  }
  Object *common = nullptr;
  // The new chain is marked before the old one is cleared, because the first ancestor already
  // marked is where the two meet. With old path root, A, B and new path root, A, C, the walk marks
  // C and stops at A.
  for (Object *o = obj; o; o = o->parent)
  {
    if (o->dynProps.cssState & CS_FOCUS_CHAIN)
    {
      common = o;
      break;
    }
    o->dynProps.cssState |= CS_FOCUS_CHAIN;
    o->markForApply();
  }
  markChain(old, common, CS_FOCUS_CHAIN, false);
  if (old)
    old->markForApply();
  // Assigned before the focus notices, so that a behaviour asking for the selection finds the new
  // object.
  selObj = obj;
  if (!obj)
    return;

  for (Object *o = obj; o; o = o->parent)
  {
    if (offer_focus(o, obj, BM_FOCUS_GOT))
      break;
    captureUpdate();
  }
  if (notify && userEventNotify)
    userEventNotify->onUserEvent(EV_SET_FOCUS, obj, nullptr, 1);
  if (!selObj)
  {
    reportError(REPORT_ERROR, "notifyBhvOnFocus or event deselected obj");
    return;
  }
  for (Object *o = selObj; o && o->parent; o = o->parent)
    if (o->dynProps.stateFlags & OS_APPLICATION_WINDOW)
      o->bringToFront();
  if (!selObj)
  {
    reportError(REPORT_ERROR, "bringWindow deselected obj");
    return;
  }
  flags |= SF_CHANGED;
  if ((selObj->dynProps.stateFlags & OS_TAB_STOP) && with_transition)
  {
    if (obj->dynProps.stateFlags & OS_BY_TRANSITION)
      regTransitionEffect(obj, false);
    if (!selObj)
    {
      reportError(REPORT_ERROR, "regTransitionEffect deselected obj");
      return;
    }
  }
  // Goes to the object selected by now, which the calls above may have changed.
  selObj->dynProps.stateFlags |= OS_SELECTED | OS_APPLY_NEEDED;
}

// Uses the same meeting-point walk as selectObject and returns that ancestor, or null if the
// chains share none. If obj is already hovered, it is its own meeting point.
Object *ObjScene::setHoverChain(Object *obj)
{
  Object *common = nullptr;
  for (Object *o = obj; o; o = o->parent)
  {
    if (o->dynProps.cssState & CS_HOVER_CHAIN)
    {
      common = o;
      break;
    }
    o->dynProps.cssState |= CS_HOVER_CHAIN;
    o->markForApply();
  }
  markChain(hoverObj, common, CS_HOVER_CHAIN, false);
  if (hoverObj)
    hoverObj->markForApply();
  hoverObj = obj;
  return common;
}

// Two bits record an object's own disabling and that through an ancestor, and it works again only
// when both are clear. With both set, enabling through the ancestor clears one and returns early
// without a refresh.
void ObjScene::setObjectDisabled(Object *obj, bool enable, bool through_ancestor)
{
  if (!obj)
    return;
  uint32_t &sf = obj->dynProps.stateFlags;
  uint32_t bit = through_ancestor ? OS_DISABLED_BY_ANCESTOR : OS_DISABLED;
  if (enable)
  {
    sf &= ~bit;
    if (sf & (OS_ANY_DISABLED & ~bit))
      return;
  }
  else
  {
    obj->notifyBehaviours(obj, EV_NAV, EV_NAV_DATA_REMOVAL, nullptr);
    obj->dynProps.cssState &= ~uint32_t(CS_FORGET_MASK);
    sf &= ~uint32_t(OS_SELECTED);
    sf |= bit;
  }
  sf |= OS_APPLY_NEEDED;
  uint8_t refresh = 1;
  obj->sendBhvCommandAll(CMD_REFRESH, VT_BOOL, &refresh);
  if (tooltip)
    tooltip->forget(obj);
  if (obj == selObj)
    selectObject(nullptr, false, true);
  flags |= SF_CHANGED;
}

// Covers the descendants but not obj itself. It uses the ancestor bit, so a child disabled on its
// own stays disabled when the subtree is enabled again.
void ObjScene::setSubtreeDisabled(Object *obj, bool enable)
{
  for (int64_t i = obj->children.size() - 1; i >= 0; i--)
  {
    // setObjectDisabled runs behaviour code, which may shorten the child list, so the index is
    // tested again.
    if (i >= obj->children.size())
      continue;
    Object *c = obj->children[i];
    setObjectDisabled(c, enable, true);
    setSubtreeDisabled(c, enable);
  }
}

void ObjScene::endModal(Object *obj)
{
  // Read before leaveModal, because the choice below needs the counter as it was while the window
  // was still modal.
  int counter = obj->modalCounter;
  obj->leaveModal();
  if (counter != 0)
  {
    // A later window still blocks this one: its saved selection is dropped, not restored.
    if (savedSelStack.size() > modalDepth && modalDepth > 0)
      savedSelStack.erase(modalDepth - 1);
    else if (!savedSelStack.empty())
      savedSelStack.pop_back();
  }
  else if (!savedSelStack.empty())
  {
    // The saved selection is a serial number, and a negative one stands for no object, in which
    // case selectObject clears the selection.
    int serial = savedSelStack.back();
    savedSelStack.pop_back();
    Object *target = serial >= 0 ? findObjectBySerial(serial) : nullptr;
    selectObject(target, true, false);
  }
  if (modalDepth > 0)
    modalDepth--;
}
} // namespace vxgui
