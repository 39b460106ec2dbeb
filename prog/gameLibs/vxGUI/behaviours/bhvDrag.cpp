// Drag and drop: "draggable" on the object that can be picked up (the source) waits after a press
// until the pointer has moved far enough and offers "drag_start" to its ancestors; "drag" on an
// ancestor (the container) takes it, moves a copy of the source (the ghost) with the pointer,
// looks for a target under it and ends with a drop or a cancellation; "dragDrop" on a target
// accepts the drop and reports it.
//
// One drag runs at a time: its state is in the scene (the drag element by serial, the drag
// source by serial, the press point) and in the single instances. Every object a drag keeps is
// kept by serial, so a source, target or container deleted meanwhile is recognised.
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

namespace vxgui
{
namespace
{
constexpr uint32_t DRAG_RUN_BITS = BM_MOUSE_LEFT | BM_MOUSE_BUTTON | BM_MOUSE_MOVE | BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE;

// The drag element when an object with its serial is still in the tree.
Object *drag_element(ObjScene &s)
{
  if (!s.dragObj || s.dragObjSerial < 0)
    return nullptr;
  return s.findObjectBySerial(s.dragObjSerial);
}

Object *by_serial(ObjScene &s, int serial) { return serial < 0 ? nullptr : s.findObjectBySerial(serial); }

// The scene's drag source is held as serial + 1 (0: none).
int drag_source_serial(const ObjScene &s) { return int(s.dragData) - 1; }
void set_drag_source(ObjScene &s, const Object *o) { s.dragData = o ? intptr_t(o->serial) + 1 : 0; }

void tell_user(ObjScene &s, int event, Object *obj, void *param, int data)
{
  if (s.userEventNotify)
    s.userEventNotify->onUserEvent(event, obj, param, data);
}

// Offers an event to o's behaviours, the last first; the first result that has all of `want`
// (when want is BR_HANDLED: exactly it) is returned, else 0.
int offer(Object *o, int event, Object *source, void *arg, int data, int want)
{
  for (int64_t i = o->behaviours.size() - 1; i >= 0; i--)
  {
    if (i >= o->behaviours.size())
      continue;
    int r = o->behaviours[i]->onEvent(o, event, source, arg, data);
    if (want == BR_HANDLED ? r == BR_HANDLED : (r & want) != 0)
      return r;
  }
  return 0;
}

// Walks up from start offering the event until a behaviour answers BR_HANDLED.
void offer_up(Object *start, int event, Object *source, void *arg, int data)
{
  for (Object *o = start; o; o = o->parent)
  {
    const ObjGuard guard(o);
    if (offer(o, event, source, arg, data, BR_HANDLED))
      return;
    // An answer that destroyed the object ends the walk: the chain may be gone.
    if (!guard.alive())
      return;
  }
}
} // namespace

class DraggableBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "draggable"))
      return false;
    eventMask = BM_MOUSE_LEFT | BM_CAPTURE_INSIDE;
    return true;
  }

  int attach(Object *obj) override
  {
    if (obj->dynProps.getInt(PROP_POSITION, POS_STATIC) == POS_STATIC)
    {
      obj->setPropKeyword(PROP_POSITION, KW_RELATIVE);
      bhv::mark_changed(obj);
    }
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

  void detach(Object *obj) override
  {
    ObjScene &s = *obj->scene;
    Object *elem = drag_element(s);
    if (elem && elem != obj)
      return;
    bhv::release_capture(obj);
    if (elem == obj)
      offer_up(obj->parent, EV_DRAG_DROP_CANCEL, obj, nullptr, 2);
    s.setDragObject(nullptr);
    removeEventMask(obj, BM_MOUSE_MOVE);
    started = false;
  }

  int onMouseLeft(Object *obj, int x, int y, bool released, uint32_t flags) override
  {
    ObjScene &s = *obj->scene;
    if (released)
    {
      removeEventMask(obj, BM_MOUSE_MOVE);
      bhv::release_capture(obj);
      // A press that never became a drag leaves nothing behind.
      if (!started && drag_element(s) == obj)
        s.setDragObject(nullptr);
      started = false;
      return 0;
    }
    if (flags & MF_MOVE_OUTSIDE)
      return 0;
    s.dragStartPos[0] = int16_t(x);
    s.dragStartPos[1] = int16_t(y);
    s.setDragObject(obj);
    bhv::capture(obj);
    started = false;
    addEventMask(obj, BM_MOUSE_MOVE);
    return 0;
  }

  int onMouseMove(Object *obj, int x, int y, uint32_t) override
  {
    ObjScene &s = *obj->scene;
    Object *elem = drag_element(s);
    if (elem && elem != obj)
      return 0;
    if (!elem)
    {
      s.setDragObject(nullptr);
      bhv::release_capture(obj);
      removeEventMask(obj, BM_MOUSE_MOVE);
      return 0;
    }
    int dx = int16_t(x - s.dragStartPos[0]), dy = int16_t(y - s.dragStartPos[1]);
    int len = s.dragStartLen;
    if (dx * dx + dy * dy <= len * len)
      return 0;
    bhv::release_capture(obj);
    int32_t point[2] = {s.dragStartPos[0], s.dragStartPos[1]};
    removeEventMask(obj, BM_MOUSE_MOVE);
    started = true;
    offer_up(obj->parent, EV_DRAG_START, obj, point, 1);
    return 0;
  }

private:
  bool started = false;
};

class DragBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "drag"))
      return false;
    eventMask = 0;
    return true;
  }

  int onEvent(Object *obj, int event, Object *source, void *arg, int) override
  {
    if (event == EV_DRAG_START)
      return start(obj, source, static_cast<const int32_t *>(arg));
    if (event == EV_DRAG_DROP_CANCEL)
    {
      end(obj, true);
      return BR_HANDLED;
    }
    return 0;
  }

  int onMouseMove(Object *obj, int x, int y, uint32_t) override
  {
    ObjScene &s = *obj->scene;
    if (endOrphan(obj))
      return 0;
    if (drag_source_serial(s) < 0)
      return BR_HANDLED;
    Object *under = obj->childAt(x, y);
    Object *ghost = drag_element(s);
    if (!ghost)
    {
      s.reportError(REPORT_ERROR, "can't get drag element");
      return 0;
    }
    Object *drag_source = by_serial(s, drag_source_serial(s));
    targetSerial = -1;
    for (Object *o = under; o && o != obj; o = o->parent)
      if (offer(o, EV_DROP_TARGET_QUERY, ghost, drag_source, 1, BR_TAKEN))
      {
        targetSerial = o->serial;
        supportCleared = false;
        break;
      }
    if (targetSerial < 0 && !supportCleared)
    {
      ghost->setProp(PROP_DRAG_SUPPORT, nullptr);
      bhv::mark_changed(ghost);
      supportCleared = true;
    }
    int gx = 0, gy = 0;
    ghost->finalProps().getPoint(PROP_POS, gx, gy);
    bhv::set_prop_point(ghost, PROP_POS, gx + x - lastX, gy + y - lastY);
    bhv::scene_changed(ghost);
    lastX = x;
    lastY = y;
    return BR_HANDLED;
  }

  int onMouseLeft(Object *obj, int, int, bool released, uint32_t) override
  {
    ObjScene &s = *obj->scene;
    if (endOrphan(obj))
      return 0;
    if (!released)
    {
      if (sourceSerial < 0)
        return 0;
      end(obj, true);
      return BR_TAKEN;
    }
    bool accepted = false;
    if (Object *src = by_serial(s, sourceSerial))
    {
      src->setProp(PROP_DISPLAY, nullptr);
      bhv::mark_changed(src);
      if (Object *target = by_serial(s, targetSerial))
        accepted = offer(target, EV_DRAG_DROP, src, by_serial(s, drag_source_serial(s)), 1, BR_TAKEN) != 0;
    }
    end(obj, !accepted);
    return BR_TAKEN;
  }

  int onMouseButton(Object *obj, int, int, int button, bool released, uint32_t) override
  {
    if (endOrphan(obj))
      return 0;
    if (!released && (button & 2) && sourceSerial >= 0)
      end(obj, true);
    return 0;
  }

private:
  int32_t sourceSerial = -1;
  int32_t targetSerial = -1;
  int32_t containerSerial = -1;
  int32_t lastX = 0, lastY = 0;
  // The ghost's "dragSupport" was taken away since it last left a target.
  bool supportCleared = false;

  // The container of the running drag was deleted before the drag ended (its run bits are still
  // in the class's mask, so another container hears the pointer): the drag ends here, cancelled.
  bool endOrphan(Object *obj)
  {
    if (containerSerial < 0 || obj->serial == containerSerial || by_serial(*obj->scene, containerSerial))
      return false;
    end(obj, true);
    return true;
  }

  int start(Object *obj, Object *src, const int32_t *point)
  {
    ObjScene &s = *obj->scene;
    if (!drag_element(s) || !src || !src->parent)
    {
      s.setDragObject(nullptr);
      s.reportError(REPORT_ERROR, "can't get drag element");
      return 0;
    }
    sourceSerial = src->serial;
    containerSerial = obj->serial;
    targetSerial = -1;
    supportCleared = false;
    Object *parent = src->parent;
    const char *effect = src->finalProps().getStr(PROP_DRAGGABLE_EFFECT_CONTINUE);
    int flags = CLONE_PROPS | CLONE_DYN_PROPS | CLONE_TRANSITION | CLONE_CHILDREN | CLONE_NOTIFY;
    if (!effect || !*effect)
      flags &= ~CLONE_TRANSITION;
    Object *ghost = s.cloneObject(src, parent, flags);
    s.insertChild(parent, ghost, -1);
    s.setDragObject(ghost);

    bhv::set_prop(ghost, PROP_TOOLTIP, nullptr);
    ghost->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
    ghost->dynProps.setInt(PROP_POSITION, POS_ABSOLUTE);
    ghost->setStateBits(OS_ORDER_POPUP, 0);
    bhv::set_prop_kw(ghost, PROP_ORDER_POPUP, KW_YES);
    IPoint2i sp = src->getPos(), pp = parent->getPos();
    bhv::set_prop_point(ghost, PROP_POS, sp.x - pp.x, sp.y - pp.y);
    ghost->setCssStateBits(CS_DRAG, 0);
    bhv::mark_changed(ghost);

    if (!src->finalProps().isStrOfs(PROP_DRAG_CLONE, KW_YES))
      src->setPropKeyword(PROP_DISPLAY, KW_NONE);
    bhv::mark_changed(src);

    lastX = point ? point[0] : 0;
    lastY = point ? point[1] : 0;
    if (drag_source_serial(s) < 0)
      set_drag_source(s, src);
    bhv::capture(obj);
    tell_user(s, EV_DRAG_START, src, ghost, 1);
    addEventMask(obj, DRAG_RUN_BITS);
    return BR_HANDLED;
  }

  void end(Object *obj, bool notify)
  {
    ObjScene &s = *obj->scene;
    Object *src = by_serial(s, sourceSerial);
    int data = 1;
    if (!src)
    {
      targetSerial = sourceSerial = -1;
      data = 2;
      notify = true;
    }
    removeEventMask(obj, DRAG_RUN_BITS);
    bhv::release_capture(obj);
    if (s.capturedObj == obj)
      s.capturedObj = nullptr;
    // Without a drag element there is no ghost to take down; the drag still ends and is told.
    if (Object *ghost = drag_element(s); ghost && src)
    {
      handBackEffect(s, ghost, src);
      // The ghost's own copy of the source's behaviours must not take it for the dragged one.
      s.setDragObject(src);
      s.deleteChild(ghost->parent, ghost, true);
    }
    else if (ghost && ghost->parent)
      s.deleteChild(ghost->parent, ghost, true);
    if (notify)
    {
      tell_user(s, EV_DRAG_DROP_CANCEL, src, nullptr, data);
      if (src)
      {
        src->setProp(PROP_DISPLAY, nullptr);
        bhv::mark_changed(src);
      }
    }
    s.setDragObject(nullptr);
    set_drag_source(s, nullptr);
    targetSerial = sourceSerial = containerSerial = -1;
    s.flags |= SF_CHANGED;
  }

  // A running effect that travels with the ghost continues on the source; else the source's
  // effect stops. The children pair off when the two have as many.
  void handBackEffect(ObjScene &s, Object *ghost, Object *src)
  {
    const char *effect = src->finalProps().getStr(PROP_DRAGGABLE_EFFECT_CONTINUE);
    if (!effect || !*effect || !s.transitionMgr)
      return;
    if (!(ghost->dynProps.stateFlags & OS_TRANSITION_RUNNING) || !s.transitionMgr->transferEffect(ghost, src))
      s.stopTransition(src, false);
    else if (!(src->dynProps.stateFlags & OS_TRANSITION_REGISTERED))
      s.regTransitionEffect(src, false);
    if (ghost->children.size() == src->children.size())
      for (int64_t i = ghost->children.size() - 1; i >= 0; i--)
        handBackEffect(s, ghost->children[i], src->children[i]);
  }
};

class DragDropBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "dragDrop"))
      return false;
    eventMask = BM_MOUSE_HOVER;
    return true;
  }

  int onEvent(Object *obj, int event, Object *source, void *, int) override
  {
    ObjScene &s = *obj->scene;
    if (event == EV_DROP_TARGET_QUERY)
    {
      if (Object *ghost = drag_element(s))
      {
        ghost->setPropKeyword(PROP_DRAG_SUPPORT, KW_YES);
        bhv::mark_changed(ghost);
      }
      return BR_TAKEN;
    }
    if (event == EV_DRAG_DROP)
    {
      tell_user(s, EV_DRAG_DROP, source, obj, 1);
      return BR_HANDLED;
    }
    return 0;
  }

  int onMouseHover(Object *obj, bool over) override
  {
    if (!over)
      if (Object *ghost = drag_element(*obj->scene))
      {
        ghost->setProp(PROP_DRAG_SUPPORT, nullptr);
        bhv::mark_changed(ghost);
      }
    return 0;
  }
};

namespace
{
DraggableBhv draggable;
DragBhv drag;
DragDropBhv drag_drop;
} // namespace
IBehaviour &draggable_bhv() { return draggable; }
IBehaviour &drag_bhv() { return drag; }
IBehaviour &drag_drop_bhv() { return drag_drop; }
} // namespace vxgui
