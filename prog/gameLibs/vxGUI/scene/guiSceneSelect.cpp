// The selection with the focus and hover chains, disabling objects, modal windows, and the
// walks that offer shortcut and access keys to objects.
#include "internal/guiInputMatch.h"
#include <vxGUI/vxGuiScene.h>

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

void ObjScene::selectObject(Object *obj, bool notify, bool with_transition)
{
  if (obj && !notify)
    selChanged = 1;
  if (obj == selObj || (obj && obj->modalCounter > 0))
    return;
  Object *old = selObj;
  if (old)
    notifyLostFocus(old);
  Object *common = nullptr;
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
  selObj->dynProps.stateFlags |= OS_SELECTED;
  selObj->markForApplyLatent();
}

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
  obj->markForApplyLatent();
  uint8_t refresh = 1;
  obj->sendBhvCommandAll(BhvCmd::Refresh, VT_BOOL, &refresh);
  if (tooltip)
    tooltip->forget(obj);
  if (obj == selObj)
    selectObject(nullptr, false, true);
  flags |= SF_CHANGED;
}

void ObjScene::setSubtreeDisabled(Object *obj, bool enable)
{
  for (int64_t i = obj->children.size() - 1; i >= 0; i--)
  {
    if (i >= obj->children.size())
      continue;
    Object *c = obj->children[i];
    setObjectDisabled(c, enable, true);
    setSubtreeDisabled(c, enable);
  }
}

void ObjScene::endModal(Object *obj)
{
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
    int serial = savedSelStack.back();
    savedSelStack.pop_back();
    Object *target = serial >= 0 ? findObjectBySerial(serial) : nullptr;
    selectObject(target, true, false);
  }
  if (modalDepth > 0)
    modalDepth--;
}

void ObjScene::notifyLostFocus(Object *obj)
{
  if (!obj)
    return;
  if (obj->dynProps.stateFlags & OS_BY_TRANSITION)
    regTransitionEffect(obj, false);
  for (Object *o = obj; o; o = o->parent)
  {
    if (offer_focus(o, obj, BM_FOCUS_LOST))
      break;
    captureUpdate();
  }
  obj->dynProps.stateFlags &= ~uint32_t(OS_SELECTED);
  obj->markForApply();
}

void ObjScene::notifyFocusChain(Object *obj, bool lost)
{
  uint32_t kind = lost ? BM_FOCUS_LOST : BM_FOCUS_GOT;
  for (Object *o = obj; o; o = o->parent)
  {
    bool stop = offer_focus(o, obj, kind);
    captureUpdate();
    if (stop)
      break;
  }
}

void ObjScene::bringWindowsToFront(Object *obj)
{
  for (Object *o = obj; o && o->parent; o = o->parent)
    if (o->dynProps.stateFlags & OS_APPLICATION_WINDOW)
      o->bringToFront();
}

void ObjScene::beginModal(Object *window, Object *focus)
{
  if (!window)
    return;
  if (savedSelStack.capacity() < 16)
    savedSelStack.reserve(16);
  savedSelStack.push_back(selObj ? selObj->serial : -1);
  captureUpdate();
  window->enterModal();
  if (focus)
    selectObject(focus, true, true);
  modalDepth++;
}

namespace
{
bool skipped_for_keys(const Object *o) { return (o->dynProps.stateFlags & OS_ANY_DISABLED) || o->modalCounter > 0; }

// The behaviours of o with mask bit `bit`, last to first, through call; results ORed, the
// offer ends after a result with any of BR_SHORTCUT_STOP's bits or when o dies.
template <typename F>
int offer_keys(Object *o, uint32_t bit, bool skip_suspended, ObjGuard &guard, F call)
{
  int res = 0;
  for (int64_t i = o->behaviours.size() - 1; i >= 0 && guard.alive(); i--)
  {
    if (i >= o->behaviours.size())
      continue;
    IBehaviour *b = o->behaviours[i];
    if (!(b->eventMask & bit) || (skip_suspended && b->shortcutsSuspended))
      continue;
    int r = call(b);
    res |= r;
    if (r & BR_SHORTCUT_STOP)
      break;
  }
  return res;
}
} // namespace

bool ObjScene::dispatchShortcut(Object *obj, int combo, uint8_t pressed, int *out_result)
{
  for (Object *o = obj; o; o = o->parent)
  {
    if (skipped_for_keys(o))
      continue;
    int res = 0;
    bool died = false;
    if (o->eventMask & BM_SHORTCUT)
    {
      ObjGuard guard(o);
      res = offer_keys(o, BM_SHORTCUT, true, guard, [&](IBehaviour *b) { return b->onShortcut(o, combo, pressed != 0); });
      died = !guard.alive();
    }
    captureUpdate();
    if (res)
    {
      if (out_result)
        *out_result |= res;
      return true;
    }
    if (died)
      return false;
  }
  return false;
}

namespace
{
// The access key offered to the subtree of o: children (last first) with theirs, then o.
bool offer_access_subtree(ObjScene &scene, Object *o, int combo, uint8_t released, int *out_result)
{
  if (!o || o->isDisabled())
    return false;
  ObjGuard guard(o);
  for (int64_t i = o->children.size() - 1; i >= 0; i--)
  {
    if (i >= o->children.size())
      continue;
    if (offer_access_subtree(scene, o->children[i], combo, released, out_result))
      return true;
    if (!guard.alive())
      return false;
  }
  int res = 0;
  if (o->modalCounter <= 0 && (o->eventMask & BM_ACCESS_KEY))
    res = offer_keys(o, BM_ACCESS_KEY, false, guard, [&](IBehaviour *b) { return b->onAccessKey(o, combo, released != 0); });
  scene.captureUpdate();
  if (res)
  {
    if (out_result)
      *out_result |= res;
    return true;
  }
  return false;
}
} // namespace

bool ObjScene::dispatchAccessKey(Object *first, Object *second, int combo, uint8_t released, int *out_result)
{
  for (Object *o = first; o; o = o->parent)
  {
    if (skipped_for_keys(o))
      continue;
    int res = 0;
    bool died = false;
    if (o->eventMask & BM_ACCESS_KEY)
    {
      ObjGuard guard(o);
      res =
        offer_keys(o, BM_ACCESS_KEY, false, guard, [&](IBehaviour *b) { return b->onAccessKey(o, combo, released != 0); });
      died = !guard.alive();
    }
    captureUpdate();
    if (res || died)
    {
      if (out_result)
        *out_result |= res;
      return true;
    }
  }
  return offer_access_subtree(*this, second, combo, released, out_result);
}

void ObjScene::unregisterShortcutsOf(const Tab<Object *> &objs)
{
  for (Object *o : objs)
    if (o)
      o->unregisterShortcuts();
}

void ObjScene::registerShortcutsOf(const Tab<Object *> &objs)
{
  for (Object *o : objs)
    if (o)
      o->registerShortcuts();
}
} // namespace vxgui
